#pragma once
// The server's file store: download and upload paths are relative to one root folder and can
// never reach outside it.

#include <QByteArray>
#include <QString>

namespace vx::server {

class FileStore {
public:
    explicit FileStore(QString root) : m_root(std::move(root)) {}

    // Throw EngineError with a clear message for a path that is absolute, climbs with "..",
    // or resolves (through a symbolic link) outside the root.
    QByteArray read(const QString &relativePath) const;
    void write(const QString &folder, const QString &name, const QByteArray &data) const;

private:
    QString checkedRelative(const QString &path, bool allowEmpty) const;
    void ensureInside(const QString &absolutePath) const;
    QString m_root;
};

} // namespace vx::server

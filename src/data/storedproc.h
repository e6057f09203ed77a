#pragma once
// A server procedure call: name, parameters by name, execute, outputs by name and an optional
// result set.

#include "data/connection.h"

namespace vx {

class StoredProc {
public:
    explicit StoredProc(Connection *connection, const QString &name = {})
        : m_conn(connection), m_name(name) {}

    void setName(const QString &name) { m_name = name; m_params.clear(); m_result = {}; }
    QString name() const { return m_name; }
    void setParam(const QString &name, const QVariant &value) { m_params.insert(name, value); }
    void clearParams() { m_params.clear(); }
    QVariantMap params() const { return m_params; }

    void execute();                           // DataError on failure
    QVariant output(const QString &name) const { return m_result.output(name); }
    const CallResult &result() const { return m_result; }
    bool hasRows() const { return m_result.hasRows; }

private:
    Connection *m_conn;
    QString m_name;
    QVariantMap m_params;
    CallResult m_result;
};

// Files of the server's file store. Paths are relative to the store; the server refuses any
// path that leaves it. Both calls return success; lastError() tells why not.
class FileTransfer {
public:
    explicit FileTransfer(Connection *connection) : m_conn(connection) {}
    bool download(const QString &serverPath, const QString &localPath);
    bool upload(const QString &localFile, const QString &serverFolder, const QString &serverName);
    QString lastError() const { return m_error; }

private:
    Connection *m_conn;
    QString m_error;
};

} // namespace vx

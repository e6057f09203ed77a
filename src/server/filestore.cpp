#include "server/filestore.h"

#include "server/backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vx::server {

namespace {
const qint64 kMaxFileSize = 512LL * 1024 * 1024;
}

QString FileStore::checkedRelative(const QString &path, bool allowEmpty) const
{
    if (m_root.isEmpty())
        throw EngineError{QStringLiteral("服务器未配置文件目录")};
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.startsWith(QLatin1Char('/')) || (p.size() >= 2 && p.at(1) == QLatin1Char(':')))
        throw EngineError{QStringLiteral("文件路径无效：不允许使用绝对路径")};
    QStringList kept;
    for (const QString &part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            throw EngineError{QStringLiteral("文件路径无效：不允许跳出文件目录")};
        if (part == QLatin1String("."))
            continue;
        for (const QChar c : part)
            if (c.unicode() < 32)
                throw EngineError{QStringLiteral("文件路径无效：含有非法字符")};
        kept << part;
    }
    if (kept.isEmpty() && !allowEmpty)
        throw EngineError{QStringLiteral("文件路径无效：缺少文件名")};
    return kept.join(QLatin1Char('/'));
}

void FileStore::ensureInside(const QString &absolutePath) const
{
    const QString root = QFileInfo(m_root).canonicalFilePath();
    const QString real = QFileInfo(absolutePath).canonicalFilePath();
    if (root.isEmpty() || real.isEmpty())
        return;   // does not exist (yet): nothing to resolve
    if (real != root && !real.startsWith(root + QLatin1Char('/')))
        throw EngineError{QStringLiteral("文件路径无效：不允许跳出文件目录")};
}

QByteArray FileStore::read(const QString &relativePath) const
{
    const QString rel = checkedRelative(relativePath, false);
    const QString abs = QDir(m_root).absoluteFilePath(rel);
    ensureInside(abs);
    QFile f(abs);
    if (!QFileInfo(abs).isFile() || !f.open(QIODevice::ReadOnly))
        throw EngineError{QStringLiteral("文件不存在：") + rel};
    if (f.size() > kMaxFileSize)
        throw EngineError{QStringLiteral("文件过大：") + rel};
    return f.readAll();
}

void FileStore::write(const QString &folder, const QString &name, const QByteArray &data) const
{
    const QString relFolder = checkedRelative(folder, true);
    const QString relName = checkedRelative(name, false);
    if (relName.contains(QLatin1Char('/')))
        throw EngineError{QStringLiteral("文件名无效：") + name};
    QDir root(m_root);
    if (!root.exists() && !root.mkpath(QStringLiteral(".")))
        throw EngineError{QStringLiteral("无法创建文件目录")};
    const QString dirPath = relFolder.isEmpty() ? root.absolutePath() : root.absoluteFilePath(relFolder);
    // Walk the existing part of the folder first: a link inside the store must not lead out
    // of it before anything is created.
    QString probe = dirPath;
    while (!QFileInfo::exists(probe) && probe.size() > root.absolutePath().size())
        probe = QFileInfo(probe).absolutePath();
    ensureInside(probe);
    if (!QDir().mkpath(dirPath))
        throw EngineError{QStringLiteral("无法创建目录：") + relFolder};
    ensureInside(dirPath);
    const QString target = QDir(dirPath).absoluteFilePath(relName);
    const QFileInfo ti(target);
    if (ti.isSymLink() || ti.isDir())
        throw EngineError{QStringLiteral("文件路径无效：目标不是普通文件")};
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw EngineError{QStringLiteral("文件写入失败：") + relName};
}

} // namespace vx::server

#include "server/httpconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace vx::server {

using namespace Qt::StringLiterals;

namespace {

QString resolvePath(const QDir &base, const QString &p)
{
    if (p.isEmpty())
        return p;
    return QDir::cleanPath(base.absoluteFilePath(p));
}

QString resolveDefinition(const QDir &base, const QString &target)
{
    if (target.startsWith(u"postgres"_s, Qt::CaseInsensitive))
        return target;
    return resolvePath(base, target);
}

} // namespace

bool loadServerSettings(const QString &file, ServerSettings *out, QString *error)
{
    const QFileInfo info(file);
    if (!info.isFile()) {
        if (error) *error = u"settings file %1 not found"_s.arg(file);
        return false;
    }
    const QDir base = info.absoluteDir();
    ServerSettings s = *out;

    if (info.suffix().compare(u"json"_s, Qt::CaseInsensitive) == 0) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error) *error = u"cannot read %1"_s.arg(file);
            return false;
        }
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
            if (error) *error = u"%1: %2"_s.arg(file, pe.errorString());
            return false;
        }
        const QJsonObject o = doc.object();
        s.listen = o.value(u"listen"_s).toString(s.listen);
        s.port = o.value(u"port"_s).toInt(s.port);
        s.workers = o.value(u"workers"_s).toInt(s.workers);
        s.maxRequestBytes = qint64(o.value(u"maxRequestBytes"_s).toDouble(double(s.maxRequestBytes)));
        s.keepAliveSeconds = o.value(u"keepAliveSeconds"_s).toInt(s.keepAliveSeconds);
        s.certFile = resolvePath(base, o.value(u"tlsCert"_s).toString());
        s.keyFile = resolvePath(base, o.value(u"tlsKey"_s).toString());
        s.engine.fileStoreDir = resolvePath(base, o.value(u"fileStore"_s).toString());
        s.engine.backupDir = resolvePath(base, o.value(u"backupDir"_s).toString());
        s.engine.pgDumpPath = o.value(u"pgDump"_s).toString();
        s.engine.keyUser = o.value(u"keyUser"_s).toString();
        s.engine.keyPassword = o.value(u"keyPassword"_s).toString();
        const QJsonObject defs = o.value(u"definitions"_s).toObject();
        for (auto it = defs.begin(); it != defs.end(); ++it)
            s.engine.definitions.insert(it.key(), resolveDefinition(base, it.value().toString()));
    } else {
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError) {
            if (error) *error = u"cannot read %1"_s.arg(file);
            return false;
        }
        s.listen = ini.value(u"server/listen"_s, s.listen).toString();
        s.port = ini.value(u"server/port"_s, s.port).toInt();
        s.workers = ini.value(u"server/workers"_s, s.workers).toInt();
        s.maxRequestBytes = ini.value(u"server/maxRequestBytes"_s, s.maxRequestBytes).toLongLong();
        s.keepAliveSeconds = ini.value(u"server/keepAliveSeconds"_s, s.keepAliveSeconds).toInt();
        s.certFile = resolvePath(base, ini.value(u"server/tlsCert"_s).toString());
        s.keyFile = resolvePath(base, ini.value(u"server/tlsKey"_s).toString());
        s.engine.fileStoreDir = resolvePath(base, ini.value(u"server/fileStore"_s).toString());
        s.engine.backupDir = resolvePath(base, ini.value(u"server/backupDir"_s).toString());
        s.engine.pgDumpPath = ini.value(u"server/pgDump"_s).toString();
        s.engine.keyUser = ini.value(u"key/user"_s).toString();
        s.engine.keyPassword = ini.value(u"key/password"_s).toString();
        ini.beginGroup(u"definitions"_s);
        for (const QString &k : ini.childKeys())
            s.engine.definitions.insert(k, resolveDefinition(base, ini.value(k).toString()));
        ini.endGroup();
    }
    const QByteArray envPass = qgetenv("VX_KEY_PASSWORD");
    if (!envPass.isEmpty())
        s.engine.keyPassword = QString::fromUtf8(envPass);

    if (s.workers < 1 || s.workers > 1024) {
        if (error) *error = u"workers must be between 1 and 1024"_s;
        return false;
    }
    if (s.maxRequestBytes < 1024) {
        if (error) *error = u"maxRequestBytes must be at least 1024"_s;
        return false;
    }
    if (s.certFile.isEmpty() != s.keyFile.isEmpty()) {
        if (error) *error = u"tlsCert and tlsKey go together"_s;
        return false;
    }
    *out = s;
    return true;
}

} // namespace vx::server

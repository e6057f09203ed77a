/*
 * Loads the vxserver settings from a JSON or INI file and checks them. loadServerSettings works on
 * a copy of the caller's values, so a key that is not given keeps its current value. It reads the
 * shared server keys through one lookup function per file form, then the key account, the engine
 * bounds and the definitions, then applies VX_KEY_PASSWORD. The copy is written to *out only after
 * checkLimits passes. validateServerSettings repeats those checks and adds the rule against plain
 * HTTP beyond the loopback interface.
 */
#include "server/httpconfig.h"

#include "server/httpparse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>
#include <functional>

namespace vx::server {

using namespace Qt::StringLiterals;

namespace {

// An empty path stays empty so that "not given" survives. A relative path is joined to the
// settings file's folder and cleaned, e.g. base /etc/vx with "files/../store" gives /etc/vx/store.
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

// Reads the [server] keys (JSON: top-level keys) that both file forms share.
bool readServerKeys(const std::function<QVariant(const QString &)> &value, const QDir &base,
                    ServerSettings &s, QString *error)
{
    // An invalid QVariant means the key is absent, and the field keeps its value.
    auto text = [&](const char *key, QString &into) {
        const QVariant v = value(QString::fromLatin1(key));
        if (v.isValid())
            into = v.toString();
    };
    bool ok = true;
    // Parsing goes through toString so that JSON numbers and INI strings are read alike. A
    // fraction such as "8080.5" fails the floor test, and values beyond 9e15 are refused. Only the
    // first bad key's message is kept, but later keys are still read.
    auto integer = [&](const char *key, auto &into) {
        const QVariant v = value(QString::fromLatin1(key));
        if (!v.isValid())
            return;
        bool good = false;
        const double d = v.toString().trimmed().toDouble(&good);
        if (!good || d != std::floor(d) || std::abs(d) > 9.0e15) {
            if (ok && error)
                *error = u"%1 must be a whole number"_s.arg(QLatin1String(key));
            ok = false;
            return;
        }
        into = static_cast<std::remove_reference_t<decltype(into)>>(d);
    };
    // Only "true", "1" and "yes" (trimmed, any case) count as true; any other text, including
    // "on", gives false.
    auto boolean = [&](const char *key, bool &into) {
        const QVariant v = value(QString::fromLatin1(key));
        if (!v.isValid())
            return;
        const QString t = v.toString().trimmed().toLower();
        into = t == u"true"_s || t == u"1"_s || t == u"yes"_s;
    };
    text("listen", s.listen);
    integer("port", s.port);
    integer("workers", s.workers);
    integer("maxRequestBytes", s.maxRequestBytes);
    integer("maxBufferedBytes", s.maxBufferedBytes);
    integer("keepAliveSeconds", s.keepAliveSeconds);
    integer("headerTimeoutSeconds", s.headerTimeoutSeconds);
    integer("bodyTimeoutSeconds", s.bodyTimeoutSeconds);
    integer("minBodyBytesPerSecond", s.minBodyBytesPerSecond);
    integer("writeTimeoutSeconds", s.writeTimeoutSeconds);
    integer("maxConnections", s.maxConnections);
    integer("maxConnectionsPerAddress", s.maxConnectionsPerAddress);
    integer("requestBurst", s.requestBurst);
    integer("shutdownSeconds", s.shutdownSeconds);
    if (const QVariant v = value(u"requestsPerSecond"_s); v.isValid()) {
        bool good = false;
        s.requestsPerSecond = v.toString().trimmed().toDouble(&good);
        if (!good) {
            if (ok && error)
                *error = u"requestsPerSecond must be a number"_s;
            ok = false;
        }
    }
    boolean("allowPlainHttp", s.allowPlainHttp);
    // A given key replaces the whole list. A string is split on commas, and a list value is taken
    // item by item. Blank items are dropped and the others are trimmed.
    if (const QVariant v = value(u"trustedProxies"_s); v.isValid()) {
        s.trustedProxies.clear();
        const QStringList items = v.typeId() == QMetaType::QString
            ? v.toString().split(u',', Qt::SkipEmptyParts) : v.toStringList();
        for (const QString &item : items)
            if (!item.trimmed().isEmpty())
                s.trustedProxies << item.trimmed();
    }
    // These four start empty, so unlike the other keys an absent tlsCert, tlsKey, fileStore or
    // backupDir clears the value instead of keeping it.
    QString cert, key;
    text("tlsCert", cert);
    text("tlsKey", key);
    s.certFile = resolvePath(base, cert);
    s.keyFile = resolvePath(base, key);
    QString fileStore, backupDir;
    text("fileStore", fileStore);
    text("backupDir", backupDir);
    s.engine.fileStoreDir = resolvePath(base, fileStore);
    s.engine.backupDir = resolvePath(base, backupDir);
    text("pgDump", s.engine.pgDumpPath);
    return ok;
}

// Rules are tried in order and the first one that fails sets the message, so the order decides
// which error a user sees.
bool checkLimits(const ServerSettings &s, QString *error)
{
    auto bad = [&](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (s.port < 0 || s.port > 65535)
        return bad(u"port must be between 0 and 65535"_s);
    if (s.workers < 1 || s.workers > 1024)
        return bad(u"workers must be between 1 and 1024"_s);
    if (s.maxRequestBytes < 1024)
        return bad(u"maxRequestBytes must be at least 1024"_s);
    if (s.maxBufferedBytes < s.maxRequestBytes)
        return bad(u"maxBufferedBytes must be at least maxRequestBytes"_s);
    if (s.certFile.isEmpty() != s.keyFile.isEmpty())
        return bad(u"tlsCert and tlsKey go together"_s);
    // Keys that only have a lower bound; the first one below its minimum is reported.
    const struct { const char *name; qint64 value; qint64 min; } ranges[] = {
        {"keepAliveSeconds", s.keepAliveSeconds, 1},
        {"headerTimeoutSeconds", s.headerTimeoutSeconds, 1},
        {"bodyTimeoutSeconds", s.bodyTimeoutSeconds, 1},
        {"minBodyBytesPerSecond", s.minBodyBytesPerSecond, 0},
        {"writeTimeoutSeconds", s.writeTimeoutSeconds, 1},
        {"maxConnections", s.maxConnections, 1},
        {"maxConnectionsPerAddress", s.maxConnectionsPerAddress, 0},
        {"requestBurst", s.requestBurst, 1},
        {"shutdownSeconds", s.shutdownSeconds, 0},
    };
    for (const auto &r : ranges)
        if (r.value < r.min)
            return bad(u"%1 must be at least %2"_s.arg(QLatin1String(r.name)).arg(r.min));
    // Written as a negated comparison so that NaN is refused as well.
    if (!(s.requestsPerSecond >= 0))
        return bad(u"requestsPerSecond must not be negative"_s);
    for (const QString &p : s.trustedProxies) {
        http::AddressRange r;
        if (!http::AddressRange::parse(p, &r))
            return bad(u"trustedProxies: %1 is no address or network"_s.arg(p));
    }
    return true;
}

// The engine's bounds (EngineConfig, DbLimits): the same keys in JSON and in the INI section
// [engine]; a key not given keeps its default.
template <class Get>
void readEngineBounds(Get number, EngineConfig &e)
{
    // number() returns the current value when the key is absent, so defaults are kept. In JSON a
    // non-numeric value also falls back to that default; in INI a non-numeric text reads as 0.
    auto setInt = [&](const char *key, int &value) { value = int(number(key, double(value))); };
    e.limits.maxResultBytes = qint64(number("maxResultBytes", double(e.limits.maxResultBytes)));
    setInt("statementTimeoutMs", e.limits.statementTimeoutMs);
    setInt("busyTimeoutMs", e.limits.busyTimeoutMs);
    setInt("lockTimeoutMs", e.limits.lockTimeoutMs);
    setInt("idleInTransactionMs", e.limits.idleInTransactionMs);
    setInt("anonymousSessionSeconds", e.anonymousSessionSeconds);
    setInt("opensPerMinute", e.opensPerMinute);
    setInt("failedLoginsPerAddress", e.failedLoginsPerAddress);
    setInt("keyGuessesPerAddress", e.keyGuessesPerAddress);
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
    // Work on a copy so that a failed load leaves *out untouched.
    ServerSettings s = *out;

    // Only a .json suffix, in any case, selects JSON; any other suffix, or none, is read as INI.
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
        // A null value counts as absent, like a missing key.
        const auto value = [&o](const QString &key) {
            const QJsonValue v = o.value(key);
            return v.isUndefined() || v.isNull() ? QVariant() : v.toVariant();
        };
        if (!readServerKeys(value, base, s, error))
            return false;
        // An absent keyUser or keyPassword reads as an empty string and replaces the earlier
        // value.
        s.engine.keyUser = o.value(u"keyUser"_s).toString();
        s.engine.keyPassword = o.value(u"keyPassword"_s).toString();
        readEngineBounds([&](const char *key, double def) { return o.value(QLatin1String(key)).toDouble(def); },
                         s.engine);
        const QJsonObject defs = o.value(u"definitions"_s).toObject();
        // Definitions are added to those already in the copy; a name given again replaces its
        // target.
        for (auto it = defs.begin(); it != defs.end(); ++it)
            s.engine.definitions.insert(it.key(), resolveDefinition(base, it.value().toString()));
    } else {
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError) {
            if (error) *error = u"cannot read %1"_s.arg(file);
            return false;
        }
        // Server keys live in the [server] group, so "port" is looked up as "server/port".
        const auto value = [&ini](const QString &key) { return ini.value(u"server/"_s + key); };
        if (!readServerKeys(value, base, s, error))
            return false;
        s.engine.keyUser = ini.value(u"key/user"_s).toString();
        s.engine.keyPassword = ini.value(u"key/password"_s).toString();
        readEngineBounds([&](const char *key, double def) {
            return ini.value(u"engine/"_s + QLatin1String(key), def).toDouble();
        }, s.engine);
        ini.beginGroup(u"definitions"_s);
        for (const QString &k : ini.childKeys())
            s.engine.definitions.insert(k, resolveDefinition(base, ini.value(k).toString()));
        ini.endGroup();
    }
    // A non-empty environment value wins over the file's password; an empty or unset variable
    // leaves it as it is.
    const QByteArray envPass = qgetenv("VX_KEY_PASSWORD");
    if (!envPass.isEmpty())
        s.engine.keyPassword = QString::fromUtf8(envPass);

    // Only the limits are checked here; the plain-HTTP rule is left to validateServerSettings.
    if (!checkLimits(s, error))
        return false;
    *out = s;
    return true;
}

bool isLoopbackListen(const QString &listen)
{
    const QString l = listen.trimmed();
    if (l.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Both ranges are parsed on each call. The v4 range covers every 127.x.x.x address, and the v6
    // range matches only ::1.
    http::AddressRange v4, v6;
    http::AddressRange::parse(u"127.0.0.0/8"_s, &v4);
    http::AddressRange::parse(u"::1"_s, &v6);
    return v4.contains(l) || v6.contains(l);
}

bool validateServerSettings(const ServerSettings &s, QString *error)
{
    if (!checkLimits(s, error))
        return false;
    if (!s.tls() && !s.allowPlainHttp && !isLoopbackListen(s.listen)) {
        if (error)
            *error = u"listening on %1 without TLS: give tlsCert and tlsKey "
                     "(or set allowPlainHttp behind a TLS proxy)"_s.arg(s.listen);
        return false;
    }
    return true;
}

} // namespace vx::server

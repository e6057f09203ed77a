/*
 * Reads the start-up settings file into a StartupSettings value and builds the client label text.
 * readStartupSettings checks the file and the server address first, then reads the port, deciphers
 * the SMS values, reads the two update locations, and finally picks the outcome from the
 * connection name. The result is stored once through setProcessSettings and read back through
 * processSettings. g_settings is the single process-wide copy that those three accessors share.
 */
#include "app/startup_settings.h"

#include "app/cipher.h"
#include "app/log.h"
#include "app/settings.h"

#include <exception>

namespace vx {
namespace {
// Default-constructed, so until setProcessSettings runs, its outcome is MissingFile and its
// strings are empty.
StartupSettings g_settings;

const QString &notLoggedIn()
{
    // A function-local static is built once on first use, and both halves of the before-login
    // label share it.
    static const QString s = QStringLiteral("(0000)未登录");
    return s;
}

// Writes a missing or empty update location's default for the next start; this run keeps
// the empty value.
QString readUrl(Settings &s, const SettingKey &k)
{
    // An absent key and an empty value both come out as an empty string here, and both lead to the
    // default being written.
    const QString v = s.raw(k).value_or(QString());
    if (v.isEmpty() && !s.writeDefault(k))
        WriteLogLine(QStringLiteral("VXSet.ini: %1 %2").arg(QLatin1String(k.key), s.errorString()));
    return v;
}
} // namespace

QString versionLabel()
{
    return QString::fromUtf16(kVersionLabel);
}

QString clientLabel(const QString &userCode, const QString &userName, const QString &storeCode,
                    const QString &storeName)
{
    // A user code of only blanks counts as not logged in; for example, "  " gives the before-login
    // label.
    if (userCode.trimmed().isEmpty())
        return clientLabelBeforeLogin();
    return QLatin1Char('(') + userCode + QLatin1Char(')') + userName + QLatin1Char('-')
        + versionLabel() + QStringLiteral("-(") + storeCode + QLatin1Char(')') + storeName;
}

QString clientLabelBeforeLogin()
{
    return notLoggedIn() + QLatin1Char('-') + versionLabel() + QLatin1Char('-') + notLoggedIn();
}

StartupSettings readStartupSettings(const QString &path, const SettingDecipher &decipher)
{
    using namespace settingkeys;
    StartupSettings out;
    Settings s(path);
    if (!s.exists()) {
        out.outcome = StartupOutcome::MissingFile;
        return out;
    }
    // The raw value is checked, so a blank address returns here before any other key is read.
    if (s.raw(SerNameAdd).value_or(QString()).trimmed().isEmpty()) {
        out.outcome = StartupOutcome::EmptyAddress;
        return out;
    }

    out.serverAddress = s.serNameAdd().trimmed();
    out.port = s.loginPort(kStartupLoginPort);
    const QString rawConnectionName = s.raw(DatabaseName).value_or(QString());

    try {
        // An empty std::function is replaced by DecipherSetting, so a caller passing {} gets the
        // real decipher.
        const SettingDecipher dec = decipher ? decipher : SettingDecipher(&DecipherSetting);
        out.smsUserName = dec(s.raw(SmsUserName).value_or(QString())).trimmed();
        out.smsPassword = dec(s.raw(SmsPassWord).value_or(QString())).trimmed();
        out.smsHost = dec(s.raw(SmsHost).value_or(QString())).trimmed();
    } catch (const std::exception &e) {
        // All three are cleared, so a failure on the second or third value does not leave the
        // earlier ones set.
        out.smsUserName.clear();
        out.smsPassword.clear();
        out.smsHost.clear();
        WriteLogLine(QStringLiteral("SMSERROR:") + QString::fromLocal8Bit(e.what()));
    }

    out.url = readUrl(s, Url);
    out.reportsUrl = readUrl(s, ReportsUrl);

    // Reaching Terminate still leaves the SMS and update values filled in; the connection name is
    // decoded only after it passes the blank check.
    if (rawConnectionName.trimmed().isEmpty() || out.serverAddress.isEmpty()) {
        out.outcome = StartupOutcome::Terminate;
        return out;
    }
    out.connectionName = decodeSettingBase64(rawConnectionName);
    out.outcome = StartupOutcome::Ok;
    return out;
}

const StartupSettings &processSettings() { return g_settings; }
StartupSettings &mutableProcessSettings() { return g_settings; }
void setProcessSettings(const StartupSettings &s) { g_settings = s; }

} // namespace vx

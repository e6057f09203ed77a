#pragma once
#include "app/paths.h"

#include <QString>

#include <functional>

namespace vx {

// The build label the client shows and reports to the server (full-width colon).
inline constexpr char16_t kVersionLabel[] = u"Version：2.0.19.051401";
QString versionLabel();

// The client label the connection reports to the server as its user name, and that the
// online-clients list takes apart again:
//   before login: "(0000)未登录-" + version label + "-(0000)未登录"
//   after login:  "(" + user code + ")" + user name + "-" + version label + "-(" + store code + ")" + store name
// An empty user code (nobody has logged in yet) gives the first form.
QString clientLabel(const QString &userCode, const QString &userName, const QString &storeCode,
                    const QString &storeName);
QString clientLabelBeforeLogin();

// What reading the settings at start-up decided.
enum class StartupOutcome {
    Ok,            // go on: open the connection with these values
    MissingFile,   // no VXSet.ini: tell the user and open the settings window
    EmptyAddress,  // no server address: open the settings window without a message
    Terminate,     // no connection name (or address): end the program without a message
};

// The process-wide values read once at start-up; a change in the settings window takes
// effect at the next start.
struct StartupSettings {
    StartupOutcome outcome = StartupOutcome::MissingFile;
    QString serverAddress;   // trimmed; "local" means the embedded database
    int port = 1521;
    QString connectionName;  // Base64-decoded DatabaseName
    QString smsUserName;     // deciphered and trimmed
    QString smsPassword;
    QString smsHost;
    QString url;             // empty for this run when the file had none (the default is
    QString reportsUrl;      // written for the next start)
    QString ver;             // filled by the login
    QString reportsVer;
};

using SettingDecipher = std::function<QString(const QString &)>;

// Reads VXSet.ini the way the start-up does before it opens the connection. Writes the default
// update locations into the file when they are absent or empty. An exception while deciphering
// the SMS values is logged as "SMSERROR:" + message and leaves them empty. `decipher` defaults
// to DecipherSetting.
StartupSettings readStartupSettings(const QString &path = settingsFilePath(),
                                    const SettingDecipher &decipher = {});

// The values of this run, kept for the login, the main window and the SMS client.
const StartupSettings &processSettings();
StartupSettings &mutableProcessSettings();
void setProcessSettings(const StartupSettings &s);

} // namespace vx

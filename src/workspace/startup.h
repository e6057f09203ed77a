#pragma once
#include "app/startup_settings.h"

#include <functional>

namespace vx {

// What the start-up cannot do by itself, supplied by the program (the layers that own these
// windows sit above this one).
struct StartupSteps {
    // Shows the settings window TFmSystemSet modally.
    std::function<void()> openSettingsWindow;
    // Opens the connection with the values read and runs the login; on success creates the main
    // window and runs the message loop. Returns the program's exit code. When it is not set the
    // program ends after reading the settings.
    std::function<int(const StartupSettings &)> connectAndLogin;
};

// Installs Qt's own Chinese texts (qtbase_zh_CN from Qt's translations folder, found through
// QLibraryInfo), so the buttons of message boxes, OK/Cancel and the file dialogs read Chinese
// like the rest of the client. Once per process; false when the catalogue is not installed
// (the platform package qt6-translations-l10n), in which case Qt's English texts stay.
bool installQtTranslations();
void removeQtTranslations();   // for tests that need Qt's own texts back

// The start-up of the client, in order: Qt's Chinese texts, process-wide formats, the window style named by
// MyFace, the splash window, reading VXSet.ini; then, by the outcome:
//   missing file   -> "软件无配置文档,请先配置!" and the settings window, then end;
//   empty address  -> the settings window without a message, then end;
//   terminate      -> end without a message;
//   ok             -> connectAndLogin.
// The settings read are kept as processSettings(). Returns the exit code.
int runStartup(const StartupSteps &steps);

} // namespace vx

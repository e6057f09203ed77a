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

// The start-up of the client, in order: process-wide formats, the window style named by
// MyFace, the splash window, reading VXSet.ini; then, by the outcome:
//   missing file   -> "软件无配置文档,请先配置!" and the settings window, then end;
//   empty address  -> the settings window without a message, then end;
//   terminate      -> end without a message;
//   ok             -> connectAndLogin.
// The settings read are kept as processSettings(). Returns the exit code.
int runStartup(const StartupSteps &steps);

} // namespace vx

#pragma once
#include <QString>

namespace vx {

// The program folder holds the settings file, the Reports, Update/MainExe, Plugin and Logs
// folders. It is the folder of the program file, unless VX_HOME names another one (the run
// script and the tests use that so a build folder stays clean).
QString programDir();          // with a trailing '/'
void setProgramDir(const QString &dir);  // tests and the embedded demo point it elsewhere
QString reportsDir();          // programDir() + "Reports/"
QString updateDir();           // programDir() + "Update/"
QString pluginDir();           // programDir() + "Plugin/"
QString logsDir();             // programDir() + "Logs/"
QString settingsFilePath();    // programDir() + "VXSet.ini"

// Creates Reports, Update/MainExe, Plugin and Logs below the program folder when missing.
void prepareFolders();

} // namespace vx

#include "workspace/startup.h"

#include "app/formats.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/settings.h"
#include "workspace/splash.h"
#include "workspace/styles.h"

#include <memory>

namespace vx {

int runStartup(const StartupSteps &steps)
{
    initFormats();
    applyWindowStyle(Settings(settingsFilePath()).myFace());

    auto splash = std::make_unique<SplashWindow>();
    splash->showNow();
    const StartupSettings settings = readStartupSettings(settingsFilePath());
    setProcessSettings(settings);
    // The splash is application-modal and stays on top: it goes before any other window shows.
    splash->close();
    splash.reset();

    switch (settings.outcome) {
    case StartupOutcome::MissingFile:
        ShowInfo(QStringLiteral("软件无配置文档,请先配置!"));
        [[fallthrough]];
    case StartupOutcome::EmptyAddress:
        // Without a configuration no connection is opened in this run; what the user saves
        // takes effect at the next start, as the settings window tells them.
        if (steps.openSettingsWindow)
            steps.openSettingsWindow();
        return 0;
    case StartupOutcome::Terminate:
        return 0;
    case StartupOutcome::Ok:
        break;
    }
    return steps.connectAndLogin ? steps.connectAndLogin(settings) : 0;
}

} // namespace vx

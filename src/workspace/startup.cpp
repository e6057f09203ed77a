#include "workspace/startup.h"

#include "app/formats.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/settings.h"
#include "workspace/splash.h"
#include "workspace/styles.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace vx {
namespace {
QTranslator *g_qtTexts = nullptr;
} // namespace

bool installQtTranslations()
{
    if (g_qtTexts)
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    g_qtTexts = translator.release();
    return true;
}

void removeQtTranslations()
{
    if (!g_qtTexts)
        return;
    QCoreApplication::removeTranslator(g_qtTexts);
    delete g_qtTexts;
    g_qtTexts = nullptr;
}

int runStartup(const StartupSteps &steps)
{
    installQtTranslations();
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

#include "admin/systemset.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "workspace/startup.h"
#include "workspace/widgetprompter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vx::prepareFolders();

    // Qt's own buttons and dialogs ("OK", "Yes", file dialogs) in Chinese, like the rest.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    vx::WidgetPrompter prompter;
    vx::setPrompter(&prompter);

    vx::StartupSteps steps;
    steps.openSettingsWindow = [] {
        // No main window exists yet, so the default-group list stays empty.
        vx::TFmSystemSet dlg;
        dlg.exec();
    };
    // steps.connectAndLogin: opening the connection with the settings read and the login window
    // belong here; without them the program ends after reading the settings.
    const int rc = vx::runStartup(steps);

    vx::setPrompter(nullptr);
    return rc;
}

#include "admin/systemset.h"
#include "app/paths.h"
#include "app/log.h"
#include "app/prompter.h"
#include "data/dmdb.h"
#include "server/embedded.h"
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
    steps.connectAndLogin = [](const vx::StartupSettings &settings) {
        try {
            vx::TDMDB::instance().openConnection(settings);
        } catch (const std::exception &e) {
            vx::WriteLogLine(QString::fromUtf8(e.what()));
            vx::ShowInfo(QStringLiteral("服务器连接失败！"));
            return 1;
        }
        // The login window and the main window open here once they exist; until then the
        // program ends with the connection proven.
        vx::TDMDB::instance().disconnect();
        return 0;
    };
    // The address "local" runs the data engine in this process on a SQLite file of the
    // program folder.
    vx::server::registerEmbeddedTransport();
    const int rc = vx::runStartup(steps);

    vx::setPrompter(nullptr);
    return rc;
}

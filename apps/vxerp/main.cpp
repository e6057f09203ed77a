#include "allwindows.h"

#include "admin/systemset.h"
#include "app/paths.h"
#include "app/log.h"
#include "app/prompter.h"
#include "data/dmdb.h"
#include "server/embedded.h"
#include "reports/runreport.h"
#include "workspace/announcements.h"
#include "workspace/login.h"
#include "workspace/mainwindow.h"
#include "workspace/windowregistry.h"
#include "workspace/startup.h"
#include "workspace/widgetprompter.h"

#include <QApplication>

#include <functional>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vx::prepareFolders();

    vx::WidgetPrompter prompter;
    vx::setPrompter(&prompter);

    vx::StartupSteps steps;
    steps.openSettingsWindow = [] {
        // No main window exists yet, so the default-group list stays empty.
        vx::TFmSystemSet dlg;
        dlg.exec();
    };
    // Every subsystem's windows, opened by menu code from the main window and from each other.
    vx::registerAllWindows(vx::WindowRegistry::instance());
    vx::registerReportPrinting();

    // The main window runs the message loop; closing it ends the program.
    std::function<int()> showMainWindow = [&app] {
        // Announcement attachments move in worker threads, each on its own connection to the
        // logged-in session.
        vx::setTransferConnectionFactory([] { return vx::TDMDB::instance().RFConn.sibling(); });
        vx::TFmain mainWindow;
        mainWindow.show();
        return app.exec();
    };

    steps.connectAndLogin = [&showMainWindow](const vx::StartupSettings &settings) {
        try {
            vx::TDMDB::instance().openConnection(settings);
        } catch (const std::exception &e) {
            vx::WriteLogLine(QString::fromUtf8(e.what()));
            vx::ShowInfo(QStringLiteral("服务器连接失败！"));
            return 1;
        }
        // A login that does not end with OK (exit, or a program update that restarts us) ends
        // the program.
        if (!vx::ShowLogin()) {
            vx::TDMDB::instance().disconnect();
            return 0;
        }
        const int rc = showMainWindow ? showMainWindow() : 0;
        vx::TDMDB::instance().disconnect();
        return rc;
    };
    // The address "local" runs the data engine in this process on a SQLite file of the
    // program folder.
    vx::server::registerEmbeddedTransport();
    const int rc = vx::runStartup(steps);

    vx::setPrompter(nullptr);
    return rc;
}

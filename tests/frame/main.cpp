// Runs every test class once on SQLite and, when VX_TEST_PG names a server, once more on
// PostgreSQL.
#include "fixture.h"

#include "app/paths.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

int runBaseTests(int argc, char **argv);
int runMainWindowTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList backends = vxtest::backendNames();
    int failed = 0;
    for (const QString &b : backends) {
        QTemporaryDir home;
        vx::setProgramDir(home.path());
        vx::prepareFolders();
        if (!frametest::openBackend(b)) {
            qWarning("backend %s did not open", qPrintable(b));
            return 1;
        }
        qInfo("=== backend %s", qPrintable(b));
        if (b == QLatin1String("pg"))   // fails loudly when the run is not on PostgreSQL after all
            qInfo("schema %s", qPrintable(frametest::scalar(QStringLiteral("select current_schema()")).toString()));
        failed += runBaseTests(argc, argv);
        failed += runMainWindowTests(argc, argv);
        frametest::closeBackend();
    }
    return failed;
}

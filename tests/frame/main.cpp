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
    QStringList backends{QStringLiteral("sqlite")};
    if (!qEnvironmentVariableIsEmpty("VX_TEST_PG"))
        backends << QStringLiteral("pg");
    int failed = 0;
    for (const QString &b : backends) {
        QTemporaryDir home;
        vx::setProgramDir(home.path());
        vx::prepareFolders();
        if (!frametest::openBackend(b, home.path())) {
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

// The data module opens its connection from the start-up settings, reporting the client label
// before login and the adapter address, and hands it to the shared services.
#include "app/routines.h"
#include "app/settings.h"
#include "app/startup_settings.h"
#include "data/dataerror.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "server/embedded.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vx;

class TestDmdb : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        setProgramDir(home.path());
        prepareFolders();
        // The data module's connection, not the login: the gate is tested with the server.
        server::EmbeddedOptions options;
        options.requireLogin = false;
        server::registerEmbeddedTransport(options);
    }

    void opensEmbeddedWithLabelAndAdapter()
    {
        Settings file(settingsFilePath());
        QVERIFY(file.setSerNameAdd(QStringLiteral("local")));
        QVERIFY(file.setDatabaseName(QStringLiteral("VAVOR")));
        const StartupSettings s = readStartupSettings();
        QCOMPARE(s.outcome, StartupOutcome::Ok);

        TDMDB &dm = TDMDB::instance();
        dm.openConnection(s);
        QVERIFY(dm.RFConn.active());
        QCOMPARE(dm.RFConn.definition(), QStringLiteral("VAVOR"));
        const auto clients = dm.RFConn.clients();
        QCOMPARE(clients.size(), 1);
        QCOMPARE(clients.first().label, QStringLiteral("(0000)未登录-Version：2.0.19.051401-(0000)未登录"));
        QCOMPARE(clients.first().mac, GetMacAddress().trimmed());
        // The shared services now run on this connection.
        QVERIFY(qAbs(GetServerTime().secsTo(QDateTime::currentDateTime())) < 5);
        QVERIFY(!GetNextDocNo(QStringLiteral("BB"), 4, QStringLiteral("BB")).isEmpty());
        // A worker's sibling shares the session and leaves it open when it goes.
        {
            auto sibling = dm.RFConn.sibling();
            QVERIFY(sibling->active());
            QVERIFY(sibling->serverTime().isValid());
        }
        QVERIFY(dm.RFConn.serverTime().isValid());
        dm.disconnect();
        QVERIFY(!dm.RFConn.active());
        QVERIFY_THROWS_EXCEPTION(DataError, dm.RFConn.sibling());
    }

    void unreachableServerThrows()
    {
        StartupSettings s;
        s.outcome = StartupOutcome::Ok;
        s.serverAddress = QStringLiteral("127.0.0.1");
        s.port = 1;   // nothing listens there
        s.connectionName = QStringLiteral("VAVOR");
        QVERIFY_THROWS_EXCEPTION(DataError, TDMDB::instance().openConnection(s));
        QVERIFY(!TDMDB::instance().RFConn.active());
    }
};

QTEST_GUILESS_MAIN(TestDmdb)
#include "tst_dmdb.moc"

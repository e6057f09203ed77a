// The login window end to end on the real engine: a fresh database on SQLite and (VX_TEST_PG)
// PostgreSQL, reached through the embedded transport and through a vxserver child process on
// 127.0.0.1. ADMIN's first password, ADMIN's login, a second user who gets only his rights,
// the one-time upgrade of a Base64 password, and a session that has not logged in is refused.
#include "fakeserver.h"

#include "app/paths.h"
#include "app/startup_settings.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "data/testserver.h"
#include "common/ownerdb.h"
#include "server/accounts.h"
#include "server/embedded.h"
#include "workspace/login.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace logintest;
using namespace vx;

namespace {

const QString kMac = u"00-11-22-33-44-55"_s;

struct Site {
    QTemporaryDir dir;
    vxtest::BackendDef backend;
    vxtest::ServerProcess server;
    std::unique_ptr<Connection> admin;   // an engine without the login rule, as a tool would use

    server::EmbeddedOptions embeddedOptions(bool requireLogin) const
    {
        server::EmbeddedOptions o;
        o.databaseFile = QDir(dir.path()).absoluteFilePath(u"default.db"_s);
        o.definitions.insert(backend.def, backend.target);
        o.fileStoreDir = QDir(dir.path()).absoluteFilePath(u"files"_s);
        o.backupDir = QDir(dir.path()).absoluteFilePath(u"backup"_s);
        o.requireLogin = requireLogin;
        return o;
    }
    std::unique_ptr<Transport> clientTransport(const QString &kind) const
    {
        if (kind == u"embedded"_s)
            return server::makeEmbeddedTransport(embeddedOptions(true));
        TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 60;
        return makeTransport(o);
    }
    // The administrator's SQL: users, rights and passwords are not client data.
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        vxtest::ownerExec(backend.target, sql, params);
    }
    QString storedPassword(const QString &user)
    {
        return server::storedPassword(vxtest::ownerDb(backend.target), user).value;
    }
};

// Opens the data module's connection as the program does before the login window.
void connectClient(Site &site, const QString &kind)
{
    auto &conn = TDMDB::instance().RFConn;
    conn.setTransport(site.clientTransport(kind));
    conn.open(site.backend.def, clientLabelBeforeLogin(), kMac);
    Session::current() = Session();
}

bool login(const QString &code, const QString &password, ScriptedPrompter &prompter, int embedded)
{
    LoginOptions o;
    o.embedded = embedded;
    TFMLogin w(o);
    if (!w.prepare())
        return false;
    w.findChild<QLineEdit *>(u"Eusercode"_s)->setText(code);
    auto *dept = w.findChild<QComboBox *>(u"EDept"_s);
    if (dept->count() > 0)
        dept->setCurrentIndex(0);
    w.findChild<QComboBox *>(u"EGroups"_s)->setCurrentIndex(0);
    w.findChild<QLineEdit *>(u"EPass"_s)->setText(password);
    prompter.clear();
    w.GokClick();
    return w.result() == QDialog::Accepted;
}

QString refusalOfAQuery(Connection &conn)
{
    try {
        Dataset ds(&conn, u"select * from VX_xtyh"_s);
        ds.open();
        return {};
    } catch (const DataError &e) {
        return e.message();
    }
}

} // namespace

class TestLoginEndToEnd : public QObject {
    Q_OBJECT
    ScriptedPrompter prompter;

private slots:
    void initTestCase() { setPrompter(&prompter); }
    void cleanupTestCase()
    {
        setPrompter(nullptr);
        TDMDB::instance().disconnect();
    }

    void freshDatabase_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("transport");
        QStringList kinds{u"sqlite"_s};
        if (!qEnvironmentVariableIsEmpty("VX_TEST_PG"))
            kinds << u"pg"_s;
        for (const QString &b : kinds)
            for (const QString &t : {u"embedded"_s, u"http"_s})
                QTest::newRow(qPrintable(b + u'/' + t)) << b << t;
    }
    void freshDatabase()
    {
        QFETCH(QString, backend);
        QFETCH(QString, transport);
        const bool embedded = transport == u"embedded"_s;
        Site site;
        for (const auto &b : vxtest::backends(site.dir.path()))
            if (b.name == backend)
                site.backend = b;
        QVERIFY(!site.backend.def.isEmpty());
        if (!embedded) {
            QString error;
            QVERIFY2(site.server.start(site.dir.path(), {site.backend}, &error), qPrintable(error));
        }
        QVERIFY(QDir().mkpath(site.dir.filePath(u"prog"_s)));
        setProgramDir(site.dir.filePath(u"prog/"_s));
        prepareFolders();
        {
            QFile ini(settingsFilePath());
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[DataSet]\r\nSerNameAdd=local\r\n");
        }

        site.admin = std::make_unique<Connection>(server::makeEmbeddedTransport(site.embeddedOptions(false)));
        site.admin->open(site.backend.def, u"tool"_s, kMac);
        // The test server gives ADMIN a password and a store of its own; take the database
        // back to the state of a first run.
        site.exec(u"update VX_xtyh set yhmm='' where upper(yhbh)='ADMIN'"_s);
        site.exec(u"delete from VX_xtyhmm where yhbh='ADMIN'"_s);
        site.exec(u"delete from VX_xtmd where upper(yhbh)='ADMIN'"_s);

        connectClient(site, transport);
        Connection &conn = TDMDB::instance().RFConn;
        // Before anyone has logged in, the session may not read the users.
        QVERIFY(refusalOfAQuery(conn).contains(u"请先登录系统"_s));
        QCOMPARE(conn.call(u"SP_LoginInfo"_s).output(u"NeedsAdminPassword"_s).toInt(), 1);

        site.exec(u"insert into VX_mdzl (id, mdbh, mdmc) values ('M1', 'MD01', '总店 ')"_s);
        site.exec(u"insert into VX_ckzl (id, mdbh, ckbh, ckmc) values ('C1', 'MD01', 'CK01', '总仓')"_s);
        site.exec(u"insert into VX_ygzl (id, gh, xm, zw) values ('Y1', 'U2', '李四', '验光师')"_s);
        site.exec(u"insert into VX_xtyh (id, yhbh, yhmc, yhmm, ty, ckcbdj, xgldrq, Facefiles) "
                  "values ('X2', 'U2', '李四', :mm, 'N', 'N', 'Y', 'u2_jpg')"_s,
                  {{u"mm"_s, QString::fromLatin1(QByteArray("pw2").toBase64())}});
        for (const auto &[id, user] : {std::pair{u"D1"_s, u"ADMIN"_s}, std::pair{u"D2"_s, u"U2"_s}})
            site.exec(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj, xscx) values (:id, :u, 'MD01', 'Y', 'Y', 'Y')"_s,
                      {{u"id"_s, id}, {u"u"_s, user}});
        for (const auto &[id, user, menu] : {std::tuple{u"Q1"_s, u"ADMIN"_s, u"103"_s},
                                             std::tuple{u"Q2"_s, u"U2"_s, u"301"_s},
                                             std::tuple{u"Q3"_s, u"U2"_s, u"302"_s}})
            site.exec(u"insert into VX_xtqx (id, yhbh, cdbh, cx) values (:id, :u, :c, 'Y')"_s,
                      {{u"id"_s, id}, {u"u"_s, user}, {u"c"_s, menu}});

        // ADMIN's first password: asked by the window on the embedded engine only; a remote
        // peer can never claim a fresh database.
        prompter.inputs = {u"Adm1n!"_s, u"Adm1n!"_s};
        if (!embedded) {
            QCOMPARE(conn.call(u"SP_FirstPassword"_s, {{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, u"x"_s}})
                         .output(u"Ret"_s).toInt(), 0);
            QCOMPARE(site.admin->call(u"SP_FirstPassword"_s, {{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, u"Adm1n!"_s}})
                         .output(u"Ret"_s).toInt(), 1);
        }
        QVERIFY2(login(u"admin"_s, u"Adm1n!"_s, prompter, embedded ? 1 : 0),
                 qPrintable(prompter.texts().join(u'|')));
        QCOMPARE(prompter.inputs.size(), embedded ? 0 : 2);
        QCOMPARE(Session::current().userCode, u"ADMIN"_s);
        QCOMPARE(Session::current().storeName, u"总店"_s);
        QCOMPARE(TDMDB::instance().USer_Right.rowCount(), 1);
        QVERIFY(refusalOfAQuery(conn).isEmpty());

        // A second user with a legacy Base64 password, typed in lower case.
        connectClient(site, transport);
        QVERIFY2(login(u"u2"_s, u"pw2"_s, prompter, 0), qPrintable(prompter.texts().join(u'|')));
        const Session &s = Session::current();
        QCOMPARE(s.userCode, u"U2"_s);
        QCOMPARE(s.userName, u"李四"_s);
        QCOMPARE(s.position, u"验光师"_s);
        QCOMPARE(s.faceFile, u"u2.jpg"_s);
        QCOMPARE(s.defaultWarehouse, u"CK01"_s);
        QVERIFY(!s.maySeeCost);
        QVERIFY(s.mayChangeDates);
        Dataset &rights = TDMDB::instance().USer_Right;
        QCOMPARE(rights.rowCount(), 2);
        QStringList menus;
        for (int i = 0; i < rights.rowCount(); ++i) {
            QCOMPARE(rights.value(i, u"yhbh"_s).toString(), u"U2"_s);
            menus << rights.value(i, u"cdbh"_s).toString();
        }
        menus.sort();
        QCOMPARE(menus, (QStringList{u"301"_s, u"302"_s}));
        // The clauses select what they promise on the real schema.
        Dataset scoped(&conn, u"select mdbh from VX_mdzl where 1=1"_s);
        scoped.appendWhere(s.storeScope);
        scoped.open();
        QCOMPARE(scoped.rowCount(), 1);

        // The server knows the session by its logged-in label.
        bool labelled = false;
        for (const ClientInfo &c : site.admin->clients())
            labelled |= c.label == clientLabel(u"U2"_s, u"李四"_s, u"MD01"_s, u"总店"_s);
        QVERIFY(labelled);

        // The Base64 value was replaced by a hash at that login, and the password still works.
        const QString stored = site.storedPassword(u"U2"_s);
        QVERIFY2(stored.startsWith(u"$argon2id$"_s), qPrintable(stored));
        // ... in a table no client statement reads; the user row's column reads empty.
        Dataset row(&conn, u"select yhmm from VX_xtyh where yhbh='U2'"_s);
        row.open();
        QCOMPARE(row.value(0, 0).toString(), QString());
        connectClient(site, transport);
        QVERIFY(login(u"U2"_s, u"pw2"_s, prompter, 0));
        connectClient(site, transport);
        QVERIFY(!login(u"U2"_s, u"cG93Mg=="_s, prompter, 0));
        QCOMPARE(infos(prompter), QStringList{u"登录工号或密码有误,请检查!"_s});

        // A new session that has not logged in is refused again.
        Connection other(site.clientTransport(transport));
        other.open(site.backend.def, clientLabelBeforeLogin(), kMac);
        QVERIFY(refusalOfAQuery(other).contains(u"请先登录系统"_s));
        other.close();
        TDMDB::instance().disconnect();
    }
};

QTEST_MAIN(TestLoginEndToEnd)
#include "tst_login_e2e.moc"

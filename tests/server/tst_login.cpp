// The login on the server side through Engine::handle: the seeded users and menus, the first
// password, SP_Login with its checks, throttling and legacy passwords, the gate before login,
// and the vxserver administration commands. SQLite always, PostgreSQL when VX_TEST_PG is set.

#include "app/routines.h"
#include "data/wire.h"
#include "common/enginecalls.h"
#include "common/ownerdb.h"
#include "server/accounts.h"
#include "server/engine.h"
#include "server/password.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTime>
#include <QUuid>

#include <atomic>

#include <memory>

using vx::server::Engine;
using vx::server::EngineConfig;

namespace {

// Empty unless VX_TEST_PG is set, and an empty value keeps every test on SQLite only.
QString pgUrl()
{
    return qEnvironmentVariable("VX_TEST_PG");
}

// Each call makes a new schema name from a random UUID: the letter l plus the first 16 of its 32
// hex digits. So two fixtures on one PostgreSQL server never share tables.
QString pgSchemaUrl()
{
    const QString schema = QStringLiteral("l") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // The schema goes in as a query parameter, added with & when the URL already has a query and
    // with ? otherwise.
    return pgUrl() + (pgUrl().contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
        + QStringLiteral("schema=") + schema;
}

void addBackendColumn()
{
    QTest::addColumn<QString>("backend");
}

QStringList backendNames()
{
    return pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                             : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
}

// One row per backend, named after it, for slots whose only column is the backend.
void addBackendRows()
{
    addBackendColumn();
    for (const QString &b : backendNames())
        QTest::newRow(qPrintable(b)) << b;
}

// A missing "ok" key reads as false, so an answer with no status counts as a failure.
bool ok(const QCborMap &a)
{
    return a.value(QStringLiteral("ok")).toBool();
}

QString err(const QCborMap &a)
{
    return a.value(QStringLiteral("error")).toString();
}

// Evaluates expr only once, and on failure shows the answer's error text.
#define VERIFY_OK(expr)                                                                            \
    do {                                                                                           \
        const QCborMap a_ = (expr);                                                                \
        QVERIFY2(ok(a_), qPrintable(err(a_)));                                                     \
    } while (0)

// One client session of an engine.
struct Client : vxtest::EngineCalls<Client> {
    // Not owned: it points at a Fixture's engine or a local Engine, and that engine must outlive
    // the client.
    Engine *engine = nullptr;
    // The session id from the "open" answer, added to every request this client sends.
    QString sid;
    // The peer address given to handle(); tests change it so that login-failure counts are kept
    // per address.
    QString ip = QStringLiteral("127.0.0.1");

    // Every request goes through Engine::handle with this session id, this address and a fixed
    // port of 40000.
    QCborMap req(QCborMap m) const
    {
        m.insert(QStringLiteral("sid"), sid);
        return engine->handle(m, ip, 40000);
    }
    // A failed query only logs a warning and gives an empty array, so the caller's comparison is
    // what fails.
    QCborArray rows(const QString &sql, const QCborMap &params = {}) const
    {
        const QCborMap a = query(sql, params);
        if (!ok(a))
            qWarning("query failed: %s", qPrintable(err(a)));
        return a.value(QStringLiteral("rows")).toArray();
    }
    // The first column of the first row. With no rows, at(0) gives an undefined value, not a
    // crash.
    QCborValue scalar(const QString &sql, const QCborMap &params = {}) const
    {
        return rows(sql, params).at(0).toArray().at(0);
    }
    // MD001 is the default store because standardData gives ADMIN a right to it.
    QCborMap login(const QString &user, const QString &mm, const QString &store = QStringLiteral("MD001")) const
    {
        return call(QStringLiteral("SP_Login"), QCborMap{{QStringLiteral("yhbh"), user},
                                                         {QStringLiteral("mm"), mm},
                                                         {QStringLiteral("mdbh"), store}});
    }
};

QCborMap outOf(const QCborMap &a)
{
    return a.value(QStringLiteral("out")).toMap();
}

// -1 when the answer has no Ret, so a missing answer cannot be taken for one of the codes 0 to 3.
qint64 retOf(const QCborMap &a)
{
    return outOf(a).value(QStringLiteral("Ret")).toInteger(-1);
}

// The administrator's side of a database: set-up and checks with the server's own rights
// (client statements can neither read passwords and failed logins nor write users).
struct Owner {
    // The same database definition the engine uses, reached with the server's own rights instead
    // of a session.
    QString definition;
    QCborArray rows(const QString &sql, const QCborMap &params = {}) const
    {
        // Each value is turned into CBOR, so owner rows compare the same way as rows from a
        // session.
        const vx::server::Rows r = vxtest::ownerRows(definition, sql, params.toVariantMap());
        QCborArray out;
        for (const QVariantList &row : r.rows) {
            QCborArray a;
            for (const QVariant &v : row)
                a.append(vx::wire::toCbor(v));
            out.append(a);
        }
        return out;
    }
    QCborValue scalar(const QString &sql, const QCborMap &params = {}) const
    {
        return rows(sql, params).at(0).toArray().at(0);
    }
};

// A database with the engine under test (login enforced, trusted or not) and the owner's
// set-up standing in for the administrator's SQL.
struct Fixture {
    // Holds the SQLite file, the file store and the backup folder, and all of them go away with
    // the fixture.
    QTemporaryDir dir;
    QString definition;
    std::unique_ptr<Engine> engine;
    Owner setup;

    explicit Fixture(const QString &backend, bool trusted = true)
    {
        // PostgreSQL gets a fresh schema for each fixture; SQLite gets a file in the temporary
        // folder.
        definition = backend == QLatin1String("postgres") ? pgSchemaUrl() : dir.filePath(QStringLiteral("vx.db"));
        EngineConfig cfg;
        cfg.definitions.insert(QStringLiteral("main"), definition);
        cfg.fileStoreDir = dir.filePath(QStringLiteral("store"));
        cfg.backupDir = dir.filePath(QStringLiteral("backup"));
        // Only the file store folder is created here; the backup folder is left to the engine.
        QDir().mkpath(cfg.fileStoreDir);
        // Decides whether sessions count as local, which controls whether SP_FirstPassword may set
        // a password.
        cfg.trustedLocal = trusted;
        // Login is required, so the gate before login applies to every client of this engine.
        cfg.requireLogin = true;
        engine = std::make_unique<Engine>(cfg);
        QString error;
        // Creates the tables and the seeded user and menus; a failure here stops the whole test
        // run.
        if (!engine->migrate(QStringLiteral("main"), &error))
            qFatal("migrate: %s", qPrintable(error));
        setup.definition = definition;
    }

    // Static so that it also opens sessions on engines built outside a Fixture, as the vxserver
    // tests do.
    static Client client(Engine &e)
    {
        const QCborMap a = e.handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                             {QStringLiteral("def"), QStringLiteral("main")},
                                             {QStringLiteral("label"), QStringLiteral("test")}},
                                    QStringLiteral("127.0.0.1"), 40000);
        if (!ok(a))
            qFatal("open failed: %s", qPrintable(err(a)));
        // The base class is empty, and ip keeps its loopback default.
        return Client{{}, &e, a.value(QStringLiteral("sid")).toString()};
    }

    Client client() { return client(*engine); }

    // Runs with the owner's rights, because client statements may not write users.
    void sql(const QString &text, const QCborMap &params = {})
    {
        vxtest::ownerExec(definition, text, params.toVariantMap());
    }

    // The stored password of a user, wherever it is kept.
    QString yhmm(const QString &code)
    {
        // Reads the stored value through the server's own access; a session reading VX_xtyh.yhmm
        // sees an empty value.
        return vx::server::storedPassword(vxtest::ownerDb(definition), code).value;
    }

    // The code is compared with upper(yhbh), so callers must pass it in upper case.
    void setPasswordHash(const QString &code, const QString &plain)
    {
        sql(QStringLiteral("UPDATE VX_xtyh SET yhmm = :h WHERE upper(yhbh) = :c"),
            QCborMap{{QStringLiteral("h"), vx::server::HashPassword(plain)}, {QStringLiteral("c"), code}});
    }

    // The rights row always sets cx and xscx to 'Y', and only bj can be chosen. A bj of 'N' is
    // what keeps ADMIN out of MD002.
    void addStoreRight(const QString &user, const QString &store, const QString &bj = QStringLiteral("Y"))
    {
        sql(QStringLiteral("INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj, xscx) VALUES (:id, :u, :m, 'Y', :bj, 'Y')"),
            QCborMap{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128)},
                     {QStringLiteral("u"), user}, {QStringLiteral("m"), store}, {QStringLiteral("bj"), bj}});
    }

    // Stores MD001 (warehouses CK003 and CK001) and MD002, ADMIN's password, ADMIN allowed
    // into MD001 but not (bj = 'N') into MD002, and a user code with a store right but no user row.
    void standardData()
    {
        // The name ends in two spaces: the login answer gives it trimmed, while SP_LoginStores
        // gives it as stored.
        sql(QStringLiteral("INSERT INTO VX_mdzl (id, mdbh, mdmc, ty) VALUES ('M1', 'MD001', '总店  ', 'N')"));
        sql(QStringLiteral("INSERT INTO VX_mdzl (id, mdbh, mdmc, ty) VALUES ('M2', 'MD002', '分店', 'N')"));
        // CK003 is inserted before CK001, yet the login answer names CK001, so the warehouse is
        // not simply the first row inserted.
        sql(QStringLiteral("INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc) VALUES ('C3', 'MD001', 'CK003', '后仓')"));
        sql(QStringLiteral("INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc) VALUES ('C1', 'MD001', 'CK001', '前仓')"));
        addStoreRight(QStringLiteral("ADMIN"), QStringLiteral("MD001"));
        addStoreRight(QStringLiteral("ADMIN"), QStringLiteral("MD002"), QStringLiteral("N"));
        // A store right with no user row, which loginChecks expects to fail like a wrong password.
        addStoreRight(QStringLiteral("GHOST"), QStringLiteral("MD001"));
        setPasswordHash(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"));
    }

    // A second user, created as the users window would: user row, employee, store right and
    // rights rows.
    void addUser(const QString &code, const QString &yhmm)
    {
        // The yhmm value is stored exactly as given, so callers pass either a hash or a legacy
        // encoded value.
        sql(QStringLiteral("INSERT INTO VX_xtyh (id, yhbh, yhmc, yhmm, ty, ckcbdj, xgldrq, Facefiles, userqmname) "
                           "VALUES (:id, :c, '王验光', :mm, 'N', 'N', 'Y', :face, '明天更好')"),
            QCborMap{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128)},
                     {QStringLiteral("c"), code}, {QStringLiteral("mm"), yhmm},
                     {QStringLiteral("face"), code.toLower() + QStringLiteral("_jpg")}});
        // The employee row with the same code is where the login answer takes zw from.
        sql(QStringLiteral("INSERT INTO VX_ygzl (id, mdbh, gh, xm, zw) VALUES (:id, 'MD001', :c, '王验光', '验光师')"),
            QCborMap{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128)}, {QStringLiteral("c"), code}});
        addStoreRight(code, QStringLiteral("MD001"));
        // One rights row, for menu 301, with only cx set.
        sql(QStringLiteral("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES (:id, :c, '301', 'Y')"),
            QCborMap{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128)}, {QStringLiteral("c"), code}});
    }
};

// Every code of the main window, kept here independently of the migration that seeds them.
const QStringList kMenuCodes = {
    "101", "102", "103", "104", "105", "106", "107", "108", "109", "110", "111", "112", "113", "114",
    "115", "116", "117", "118", "119", "201", "202", "203", "204", "205", "206", "207", "208", "301",
    "302", "303", "304", "305", "306", "307", "309", "310", "311", "312", "401", "402", "403", "404",
    "405", "406", "407", "408", "409", "410", "413", "414", "415", "416", "417", "418", "419", "420",
    "421", "422", "423", "424", "425", "501", "502", "503", "504", "505", "506", "507", "508", "509",
    "510", "511", "512", "513", "514", "601", "602", "603", "604", "605", "606", "607", "608", "609",
    "610", "611", "612", "613", "614", "615", "616", "617", "618", "619", "620", "621", "622", "623",
    "701", "702", "703", "704", "705", "706", "707", "708", "709", "710", "711", "712", "713", "714",
    "715", "801", "802", "803", "804", "805", "806", "807", "808", "809", "810", "811", "812", "813"};

// VX_BINARY_DIR comes from the build, so the test runs the vxserver built in the same tree.
QString vxserverPath()
{
    return QStringLiteral(VX_BINARY_DIR "/bin/vxserver");
}

// code stays -1 when the program did not start, ran out of time or did not exit normally.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The input is written and then stdin is closed, so a program reading a password sees the end of
// input after one line.
Run runVxserver(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(vxserverPath(), args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    // After 60 s the process is killed, and the result keeps code -1 and empty output.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TstLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void freshDatabase_data() { addBackendRows(); }
    void freshDatabase();
    void firstPassword_data();
    void firstPassword();
    void loginChecks_data();
    void loginChecks();
    void secondUser_data() { addBackendRows(); }
    void secondUser();
    void legacyBase64Password_data() { addBackendRows(); }
    void legacyBase64Password();
    void throttling_data() { addBackendRows(); }
    void throttling();
    void lockPerAddress_data() { addBackendRows(); }
    void lockPerAddress();
    void hashingHoldsNoWriteLock();
    void gateBeforeLogin_data() { addBackendRows(); }
    void gateBeforeLogin();
    void dataClearNeedsAdmin_data() { addBackendRows(); }
    void dataClearNeedsAdmin();
    void setPasswordRights_data() { addBackendRows(); }
    void setPasswordRights();
    void vxserverInitDemo();
    void vxserverSetPassword();
};

// Stops early when the binary is missing, because two slots run it.
void TstLogin::initTestCase()
{
    qInfo("backends: %s", qPrintable(backendNames().join(QLatin1Char(' '))));
    QVERIFY2(QFile::exists(vxserverPath()), "vxserver is not built");
}

void TstLogin::freshDatabase()
{
    QFETCH(QString, backend);
    Fixture f(backend);
    Client c = f.client();

    // A fresh database has exactly one user, seeded with no password.
    const QCborArray admin = f.setup.rows(
        QStringLiteral("SELECT yhbh, yhmc, coalesce(yhmm, ''), ckcbdj, xgldrq, ty FROM VX_xtyh"));
    QCOMPARE(admin.size(), 1);
    const QCborArray a = admin.at(0).toArray();
    QCOMPARE(a.at(0).toString(), QStringLiteral("ADMIN"));
    QCOMPARE(a.at(1).toString(), QStringLiteral("系统管理员"));
    QCOMPARE(a.at(2).toString(), QString());   // no built-in password
    QCOMPARE(a.at(3).toString(), QStringLiteral("Y"));
    QCOMPARE(a.at(4).toString(), QStringLiteral("Y"));
    QCOMPARE(a.at(5).toString(), QStringLiteral("N"));

    QSet<QString> codes;
    QHash<QString, QString> names;
    // Every menu row has a tree code and a 32-character id.
    for (const QCborValue &row : f.setup.rows(QStringLiteral("SELECT cdbh, cdmc, FTreeCode, id FROM VX_xtcd"))) {
        const QCborArray r = row.toArray();
        codes.insert(r.at(0).toString());
        names.insert(r.at(0).toString(), r.at(1).toString());
        QVERIFY(!r.at(2).toString().isEmpty());
        QCOMPARE(r.at(3).toString().size(), 32);
    }
    // Compared as sets, so a code missing or added on either side fails, but a repeated code would
    // not show.
    QCOMPARE(codes, QSet<QString>(kMenuCodes.cbegin(), kMenuCodes.cend()));
    QCOMPARE(names.value(QStringLiteral("301")), QStringLiteral("销售单"));
    QCOMPARE(names.value(QStringLiteral("113")), QStringLiteral("销售单价"));
    QCOMPARE(names.value(QStringLiteral("414")), QStringLiteral("下限设定"));
    QCOMPARE(names.value(QStringLiteral("622")), QStringLiteral("图形"));
    QCOMPARE(names.value(QStringLiteral("713")), QStringLiteral("顾客复查记录"));
    QCOMPARE(names.value(QStringLiteral("812")), QStringLiteral("区域设置"));
    QCOMPARE(f.setup.scalar(QStringLiteral("SELECT count(*) FROM VX_SYSTEM")).toInteger(), 1);

    // What the login window reads before anyone has logged in.
    QCborMap info = c.call(QStringLiteral("SP_LoginInfo"));
    QVERIFY2(ok(info), qPrintable(err(info)));
    QCOMPARE(outOf(info).value(QStringLiteral("NeedsAdminPassword")).toInteger(), 1);
    QCOMPARE(outOf(info).value(QStringLiteral("HasMain")).toInteger(), 0);
    QCOMPARE(outOf(info).value(QStringLiteral("HasReports")).toInteger(), 0);
    QCOMPARE(outOf(info).value(QStringLiteral("isgsp")).toString(), QStringLiteral("N"));

    // Each change fills one field that SP_LoginInfo reports. Once ADMIN has a password,
    // NeedsAdminPassword drops to 0.
    f.sql(QStringLiteral("UPDATE VX_SYSTEM SET XTCZSJ = '13900000000', isgsp = 'Y'"));
    f.sql(QStringLiteral("INSERT INTO VX_AppUpdate (APPNAME, ver, sha256) VALUES ('主程序', '2.0.19.051402', :h)"),
          QCborMap{{QStringLiteral("h"), QString(64, QLatin1Char('a'))}});
    f.sql(QStringLiteral("INSERT INTO VX_AppUpdate (APPNAME, ver) VALUES ('报表文件', 'R7 ')"));
    f.setPasswordHash(QStringLiteral("ADMIN"), QStringLiteral("x"));
    info = c.call(QStringLiteral("SP_LoginInfo"));
    const QCborMap o = outOf(info);
    QCOMPARE(o.value(QStringLiteral("XTCZSJ")).toString(), QStringLiteral("13900000000"));
    QCOMPARE(o.value(QStringLiteral("isgsp")).toString(), QStringLiteral("Y"));
    QCOMPARE(o.value(QStringLiteral("HasMain")).toInteger(), 1);
    QCOMPARE(o.value(QStringLiteral("MainVer")).toString(), QStringLiteral("2.0.19.051402"));
    QCOMPARE(o.value(QStringLiteral("MainSha256")).toString(), QString(64, QLatin1Char('a')));
    QCOMPARE(o.value(QStringLiteral("HasReports")).toInteger(), 1);
    QCOMPARE(o.value(QStringLiteral("ReportsVer")).toString(), QStringLiteral("R7 "));   // as stored
    QCOMPARE(o.value(QStringLiteral("NeedsAdminPassword")).toInteger(), 0);
}

void TstLogin::firstPassword_data()
{
    addBackendColumn();
    QTest::addColumn<bool>("trusted");
    for (const QString &b : backendNames()) {
        QTest::newRow(qPrintable(b + QStringLiteral(" local"))) << b << true;
        QTest::newRow(qPrintable(b + QStringLiteral(" remote"))) << b << false;
    }
}

void TstLogin::firstPassword()
{
    QFETCH(QString, backend);
    QFETCH(bool, trusted);
    Fixture f(backend, trusted);
    // With a store and a store right in place, the failed logins below are refused for the
    // password (2), not for the store (1).
    f.sql(QStringLiteral("INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('M1', 'MD001', '总店')"));
    f.addStoreRight(QStringLiteral("ADMIN"), QStringLiteral("MD001"));
    Client c = f.client();
    // The lower-case code shows that SP_FirstPassword matches user codes in any case.
    const QCborMap params{{QStringLiteral("yhbh"), QStringLiteral("admin")}, {QStringLiteral("mm"), QStringLiteral("First-1")}};

    // Before the first password nobody logs in as ADMIN, not even with an empty one.
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QString())), 2);
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("First-1"))), 2);
    // Clears the two failures so they cannot count towards a lock later in this slot.
    f.sql(QStringLiteral("DELETE FROM VX_LOGINFAIL"));

    // The call succeeds even when it is refused; Ret says whether a password was set.
    const QCborMap first = c.call(QStringLiteral("SP_FirstPassword"), params);
    QVERIFY2(ok(first), qPrintable(err(first)));
    if (!trusted) {
        // A remote peer can never claim a fresh database.
        QCOMPARE(retOf(first), 0);
        QCOMPARE(f.yhmm(QStringLiteral("ADMIN")), QString());
        return;
    }
    QCOMPARE(retOf(first), 1);
    const QString stored = f.yhmm(QStringLiteral("ADMIN"));
    QVERIFY(vx::server::IsPasswordHash(stored));
    // The password is not kept as plain text, and the stored hash does not contain it.
    QVERIFY(!stored.contains(QStringLiteral("First-1")));
    // Only once: a second call changes nothing.
    const QCborMap again = c.call(QStringLiteral("SP_FirstPassword"),
                                  QCborMap{{QStringLiteral("yhbh"), QStringLiteral("ADMIN")},
                                           {QStringLiteral("mm"), QStringLiteral("Hijack-2")}});
    QCOMPARE(retOf(again), 0);
    QCOMPARE(f.yhmm(QStringLiteral("ADMIN")), stored);
    QCOMPARE(outOf(c.call(QStringLiteral("SP_LoginInfo"))).value(QStringLiteral("NeedsAdminPassword")).toInteger(), 0);
    // Only the first password works afterwards; the second call's password does not.
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("Hijack-2"))), 2);
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("First-1"))), 0);
}

// Ret 0 is success, 2 is a wrong code or password and 1 is a refused store; throttling adds 3 for
// a lock.
void TstLogin::loginChecks_data()
{
    addBackendColumn();
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("ret");
    struct Case { const char *name; const char *user; const char *password; const char *store; int ret; };
    const Case cases[] = {
        {"admin", "ADMIN", "Adm1n-pw", "MD001", 0},
        {"lower-case code, blanks around", " admin ", " Adm1n-pw ", " MD001 ", 0},
        {"wrong password", "ADMIN", "adm1n-pw", "MD001", 2},
        {"empty password", "ADMIN", "", "MD001", 2},
        {"store right but no user row", "GHOST", "Adm1n-pw", "MD001", 2},
        {"store without bj, even with a wrong password", "ADMIN", "wrong", "MD002", 1},
        {"unknown store", "ADMIN", "Adm1n-pw", "MD999", 1},
        {"unknown user without store right", "NOBODY", "Adm1n-pw", "MD001", 1},
    };
    // One row per case on each backend, named by backend and case.
    for (const QString &b : backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(c.name)))
                << b << QString::fromUtf8(c.user) << QString::fromUtf8(c.password) << QString::fromUtf8(c.store)
                << c.ret;
}

void TstLogin::loginChecks()
{
    QFETCH(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, store);
    QFETCH(int, ret);
    Fixture f(backend);
    f.standardData();
    Client c = f.client();
    const QCborMap a = c.login(user, password, store);
    QVERIFY2(ok(a), qPrintable(err(a)));
    QCOMPARE(retOf(a), qint64(ret));
    const QCborMap o = outOf(a);
    // The password is never part of an answer.
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        QVERIFY(it.key().toString().compare(QStringLiteral("yhmm"), Qt::CaseInsensitive) != 0);
        // Skipped for blank passwords, because every string contains the empty string.
        if (!password.trimmed().isEmpty())
            QVERIFY(!it.value().toString().contains(password.trimmed()));
    }
    // Sent before the result is checked: after a refused login it must hit the gate with the login
    // message.
    const QCborMap users = c.query(QStringLiteral("SELECT count(*) FROM VX_xtyh"));
    if (ret != 0) {
        QVERIFY(!o.contains(QStringLiteral("yhbh")));
        QCOMPARE(err(users), QStringLiteral("请先登录系统"));
        return;
    }
    QVERIFY2(ok(users), qPrintable(err(users)));
    QCOMPARE(o.value(QStringLiteral("yhbh")).toString(), QStringLiteral("ADMIN"));
    QCOMPARE(o.value(QStringLiteral("yhmc")).toString(), QStringLiteral("系统管理员"));
    QCOMPARE(o.value(QStringLiteral("ckcbdj")).toString(), QStringLiteral("Y"));
    QCOMPARE(o.value(QStringLiteral("xgldrq")).toString(), QStringLiteral("Y"));
    // ADMIN's seeded values: 0.jpg for the face file, '-' for the job with no employee row, and an
    // empty signature name.
    QCOMPARE(o.value(QStringLiteral("Facefiles")).toString(), QStringLiteral("0.jpg"));
    QCOMPARE(o.value(QStringLiteral("zw")).toString(), QStringLiteral("-"));
    QCOMPARE(o.value(QStringLiteral("userqmname")).toString(), QString());
    QCOMPARE(o.value(QStringLiteral("mdbh")).toString(), QStringLiteral("MD001"));
    // The trimmed store name, compared with the two trailing spaces stored by standardData.
    QCOMPARE(o.value(QStringLiteral("mdmc")).toString(), QStringLiteral("总店"));
    QCOMPARE(o.value(QStringLiteral("ckbh")).toString(), QStringLiteral("CK001"));
}

void TstLogin::secondUser()
{
    QFETCH(QString, backend);
    // A remote, untrusted session, so the user code alone decides what SP_SetPassword allows.
    Fixture f(backend, false);
    f.standardData();
    f.addUser(QStringLiteral("G001"), vx::server::HashPassword(QStringLiteral("g-pass")));
    f.sql(QStringLiteral("INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('M3', 'MD003', '三店')"));
    // A right under the lower-case code with cx = 'N', which must keep MD003 out of the list.
    f.addStoreRight(QStringLiteral("g001"), QStringLiteral("MD003"));
    f.sql(QStringLiteral("UPDATE VX_xtmd SET cx = 'N' WHERE yhbh = 'g001' AND mdbh = 'MD003'"));
    Client c = f.client();

    // The store list of the window: the stores he may enter, whatever the case of the code.
    const QCborMap stores = c.call(QStringLiteral("SP_LoginStores"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("g001")}});
    QVERIFY2(ok(stores), qPrintable(err(stores)));
    const QCborArray rows = stores.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toArray().at(0).toString(), QStringLiteral("MD001"));
    QCOMPARE(rows.at(0).toArray().at(1).toString(), QStringLiteral("总店  "));

    const QCborMap a = c.login(QStringLiteral("g001"), QStringLiteral("g-pass"));
    QCOMPARE(retOf(a), 0);
    const QCborMap o = outOf(a);
    // The answer gives the code as stored, in upper case, even though the login used lower case.
    QCOMPARE(o.value(QStringLiteral("yhbh")).toString(), QStringLiteral("G001"));
    QCOMPARE(o.value(QStringLiteral("yhmc")).toString(), QStringLiteral("王验光"));
    QCOMPARE(o.value(QStringLiteral("zw")).toString(), QStringLiteral("验光师"));
    QCOMPARE(o.value(QStringLiteral("Facefiles")).toString(), QStringLiteral("g001_jpg"));
    QCOMPARE(o.value(QStringLiteral("userqmname")).toString(), QStringLiteral("明天更好"));
    QCOMPARE(o.value(QStringLiteral("ckcbdj")).toString(), QStringLiteral("N"));

    // His session carries his code: he may change his own password but not ADMIN's.
    QCOMPARE(retOf(c.call(QStringLiteral("SP_SetPassword"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("ADMIN")},
                                                                     {QStringLiteral("mm"), QStringLiteral("taken")}})), 0);
    // His own change needs his old password.
    QCOMPARE(retOf(c.call(QStringLiteral("SP_SetPassword"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("g001")},
                                                                     {QStringLiteral("mm"), QStringLiteral("g-new")}})), 0);
    // A wrong old password changes nothing (Ret 0), and only the right one gives 1.
    QCOMPARE(retOf(c.call(QStringLiteral("SP_SetPassword"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("g001")},
                                                                     {QStringLiteral("mm"), QStringLiteral("g-new")},
                                                                     {QStringLiteral("oldmm"), QStringLiteral("wrong")}})), 0);
    QCOMPARE(retOf(c.call(QStringLiteral("SP_SetPassword"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("g001")},
                                                                     {QStringLiteral("mm"), QStringLiteral("g-new")},
                                                                     {QStringLiteral("oldmm"), QStringLiteral("g-pass")}})), 1);
    // On SQLite only, VX_SESSIONS is read directly: exactly one session has a user, and it holds
    // this user and store.
    if (backend == QLatin1String("sqlite")) {
        {
            // The query and connection live in this block so they are gone before removeDatabase
            // runs.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sessions"));
            db.setDatabaseName(f.definition);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT yhbh, mdbh FROM VX_SESSIONS WHERE yhbh IS NOT NULL AND yhbh <> ''")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("G001"));
            QCOMPARE(q.value(1).toString(), QStringLiteral("MD001"));
            QVERIFY(!q.next());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sessions"));
    }
    // A new session sees only the new password.
    Client other = f.client();
    QCOMPARE(retOf(other.login(QStringLiteral("G001"), QStringLiteral("g-pass"))), 2);
    QCOMPARE(retOf(other.login(QStringLiteral("G001"), QStringLiteral("g-new"))), 0);
    // His sessions end with their next request once he is disabled, however that was done,
    // even within the second of a request that found everything in order (both requests at
    // the start of a second).
    QThread::msleep(1020 - QTime::currentTime().msec());
    VERIFY_OK(other.query(QStringLiteral("SELECT 1")));
    // The user is disabled by the owner's SQL, not by a procedure, and the open session must still
    // notice.
    f.sql(QStringLiteral("UPDATE VX_xtyh SET ty = 'Y' WHERE yhbh = 'G001'"));
    const QCborMap after = other.query(QStringLiteral("SELECT 1"));
    QVERIFY(!ok(after));
    // The refusal must carry the disabled text, not the login gate's.
    QVERIFY2(err(after).contains(QStringLiteral("停用")), qPrintable(err(after)));
    // A disabled user is refused like a wrong password.
    QCOMPARE(retOf(f.client().login(QStringLiteral("G001"), QStringLiteral("g-new"))), 2);
}

void TstLogin::legacyBase64Password()
{
    QFETCH(QString, backend);
    Fixture f(backend);
    f.standardData();
    // A value in the legacy Base64 form, stored as the user's password.
    const QString legacy = vx::EncodeBase64(QStringLiteral("旧密码-1"));
    f.addUser(QStringLiteral("L001"), legacy);
    // The stored Base64 text typed as the password does not open the account.
    QCOMPARE(retOf(f.client().login(QStringLiteral("L001"), legacy)), 2);
    // A successful login with the plain text replaces the legacy value with a hash of the same
    // password.
    QCOMPARE(retOf(f.client().login(QStringLiteral("L001"), QStringLiteral("旧密码-1"))), 0);
    const QString upgraded = f.yhmm(QStringLiteral("L001"));
    QVERIFY(vx::server::IsPasswordHash(upgraded));
    QVERIFY(upgraded != legacy);
    QVERIFY(vx::server::VerifyPassword(upgraded, QStringLiteral("旧密码-1")).ok);
    // Afterwards the hash is what is checked, and it stays as it is.
    QCOMPARE(retOf(f.client().login(QStringLiteral("l001"), QStringLiteral("旧密码-1"))), 0);
    QCOMPARE(f.yhmm(QStringLiteral("L001")), upgraded);
    QCOMPARE(retOf(f.client().login(QStringLiteral("L001"), legacy)), 2);
}

void TstLogin::throttling()
{
    QFETCH(QString, backend);
    Fixture f(backend);
    f.standardData();
    f.addUser(QStringLiteral("G001"), vx::server::HashPassword(QStringLiteral("g-pass")));
    Client c = f.client();
    // Seconds from the last failure to the end of the lock, or -1 when there is no row or no lock
    // time.
    auto lockSeconds = [&] {
        const QCborArray r = f.setup.rows(QStringLiteral("SELECT last_fail, locked_until FROM VX_LOGINFAIL WHERE yhbh = 'ADMIN'"));
        if (r.isEmpty() || !r.at(0).toArray().at(1).isDateTime())
            return qint64(-1);
        return r.at(0).toArray().at(0).toDateTime().secsTo(r.at(0).toArray().at(1).toDateTime());
    };
    // Moves every lock one second into the past, which ends it without waiting.
    auto expireLock = [&] {
        f.sql(QStringLiteral("UPDATE VX_LOGINFAIL SET locked_until = :t"),
              QCborMap{{QStringLiteral("t"), QCborValue(QDateTime::currentDateTime().addSecs(-1))}});
    };

    // The code differs in case each time, yet all the failures count against one code.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(retOf(c.login(QStringLiteral("admin"), QStringLiteral("guess"))), 2);
    QCOMPARE(lockSeconds(), -1);   // four failures: not locked yet
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("guess"))), 2);
    // The fifth failure sets a 30-second lock.
    QCOMPARE(lockSeconds(), 30);

    // Locked: even the right password is refused, with the text to show.
    const QCborMap locked = c.login(QStringLiteral("Admin"), QStringLiteral("Adm1n-pw"));
    // While locked, even the right password gets 3, and the answer holds no user data.
    QCOMPARE(retOf(locked), 3);
    QCOMPARE(outOf(locked).value(QStringLiteral("Msg")).toString(), QStringLiteral("登录失败次数过多，请稍后再试"));
    QVERIFY(!outOf(locked).contains(QStringLiteral("yhbh")));
    // The lock is per user code.
    QCOMPARE(retOf(f.client().login(QStringLiteral("G001"), QStringLiteral("g-pass"))), 0);

    // Each failure after a lock doubles the delay.
    expireLock();
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("guess"))), 2);
    // The first failure after an expired lock doubles it, from 30 to 60 seconds.
    QCOMPARE(lockSeconds(), 60);
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 3);

    // A success resets the count.
    expireLock();
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 0);
    // A success removes the failure rows; the table is empty, not just zeroed for this code.
    QCOMPARE(f.setup.scalar(QStringLiteral("SELECT count(*) FROM VX_LOGINFAIL")).toInteger(), 0);
    QCOMPARE(retOf(f.client().login(QStringLiteral("ADMIN"), QStringLiteral("guess"))), 2);
    QCOMPARE(lockSeconds(), -1);

    // Failures long ago do not count towards a lock.
    f.sql(QStringLiteral("UPDATE VX_LOGINFAIL SET fails = 9, last_fail = :t, locked_until = NULL"),
          QCborMap{{QStringLiteral("t"), QCborValue(QDateTime::currentDateTime().addSecs(-20 * 60))}});
    QCOMPARE(retOf(f.client().login(QStringLiteral("ADMIN"), QStringLiteral("guess"))), 2);
    QCOMPARE(lockSeconds(), -1);
    QCOMPARE(f.setup.scalar(QStringLiteral("SELECT fails FROM VX_LOGINFAIL")).toInteger(), 1);
}

void TstLogin::lockPerAddress()
{
    QFETCH(QString, backend);
    Fixture f(backend);
    f.standardData();
    Client there = f.client();
    there.ip = QStringLiteral("10.1.1.1");
    // At least 2, because after enough failures the answer changes from 2 to the lock code 3.
    for (int i = 0; i < 6; ++i)
        QVERIFY(retOf(there.login(QStringLiteral("ADMIN"), QStringLiteral("guess"))) >= 2);
    QCOMPARE(retOf(there.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 3);
    // Guesses from one address do not keep ADMIN out from another.
    Client here = f.client();
    here.ip = QStringLiteral("10.2.2.2");
    // A different address logs in straight away: the lock counts per code and address.
    QCOMPARE(retOf(here.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 0);
    // An address that guesses many codes waits too, whatever code it tries next.
    Client sprayer = f.client();
    sprayer.ip = QStringLiteral("10.3.3.3");
    int checked = 0;
    // Eighty different codes, each tried once, so any lock here comes from the failure count for
    // the address across codes.
    for (int i = 0; i < 80; ++i)
        checked += retOf(sprayer.login(QStringLiteral("U%1").arg(i), QStringLiteral("guess"))) != 3;
    // At most 60 of the 80 attempts may get past the lock and have their password checked.
    QVERIFY2(checked <= 60, qPrintable(QString::number(checked)));
    QCOMPARE(retOf(sprayer.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 3);
}

// The password check (a deliberately slow hash) runs outside the write lock: while logins run
// without pause, another writer almost always gets the lock at once.
void TstLogin::hashingHoldsNoWriteLock()
{
    // SQLite only, because the competing writer below is a direct SQLite connection.
    Fixture f(QStringLiteral("sqlite"));
    f.standardData();
    std::atomic<bool> stop{false};
    std::atomic<int> logins{0};
    // Logs in again and again from an address that changes with the count, over 200 values, and
    // closes each session after its login.
    std::unique_ptr<QThread> t(QThread::create([&] {
        while (!stop) {
            Client c = f.client();
            c.ip = QStringLiteral("10.9.9.%1").arg(logins % 200);
            if (retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))) == 0)
                ++logins;
            c.req(QCborMap{{QStringLiteral("op"), QStringLiteral("close")}});
        }
    }));
    t->start();
    int busy = 0, tries = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(f.definition);
        // With a busy timeout of 0, BEGIN IMMEDIATE fails at once when another connection holds
        // the write lock, instead of waiting for it.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(db.open());
        QElapsedTimer clock;
        clock.start();
        // Runs for at least 4 seconds and until at least 3 logins have succeeded, with a hard stop
        // at 60 seconds.
        while (clock.elapsed() < 4000 || logins < 3) {
            QSqlQuery q(db);
            ++tries;
            if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                ++busy;
            } else {
                // The commit releases the lock at once, so the writer itself never holds it for
                // long.
                QSqlQuery(db).exec(QStringLiteral("COMMIT"));
            }
            QThread::msleep(5);
            if (clock.elapsed() > 60000)
                break;
        }
    }
    // Removed after the block, once the connection and queries are gone.
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    // The worker sees stop only between logins, so the wait allows up to 60 seconds.
    stop = true;
    QVERIFY(t->wait(60000));
    qInfo("%d logins; the write lock was taken %d times of %d", int(logins), busy, tries);
    QVERIFY(logins >= 3);
    // Fewer than one try in five may find the lock held. Example: 600 tries allow at most 119 busy
    // ones.
    QVERIFY2(busy * 5 < tries, qPrintable(QStringLiteral("%1 of %2").arg(busy).arg(tries)));
}

void TstLogin::gateBeforeLogin()
{
    QFETCH(QString, backend);
    Fixture f(backend);
    f.standardData();
    Client c = f.client();
    // An apply set on VX_xtyh with no changes; the gate must refuse it even so.
    const QCborMap setSql{{QStringLiteral("table"), QStringLiteral("VX_xtyh")},
                          {QStringLiteral("keys"), QCborArray{QStringLiteral("id")}},
                          {QStringLiteral("changes"), QCborArray{}}};
    // One request for each kind of work, and each one must be refused before login with the same
    // login message.
    const QList<QCborMap> refused = {
        {{QStringLiteral("op"), QStringLiteral("query")}, {QStringLiteral("sql"), QStringLiteral("select * from VX_xtyh")}},
        {{QStringLiteral("op"), QStringLiteral("exec")},
         {QStringLiteral("sql"), QStringLiteral("update VX_xtyh set yhmm = '' where yhbh = 'ADMIN'")}},
        {{QStringLiteral("op"), QStringLiteral("apply")}, {QStringLiteral("sets"), QCborArray{setSql}}},
        {{QStringLiteral("op"), QStringLiteral("apply")},
         {QStringLiteral("follow"), QCborArray{QCborMap{{QStringLiteral("proc"), QStringLiteral("SP_Login")}}}}},
        {{QStringLiteral("op"), QStringLiteral("clients")}},
        {{QStringLiteral("op"), QStringLiteral("download")}, {QStringLiteral("path"), QStringLiteral("a.txt")}},
        {{QStringLiteral("op"), QStringLiteral("upload")}, {QStringLiteral("folder"), QStringLiteral("x")},
         {QStringLiteral("name"), QStringLiteral("a.txt")}, {QStringLiteral("data"), QByteArray("x")}},
        {{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("proc"), QStringLiteral("S_GetNextNumBM")},
         {QStringLiteral("params"), QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("BB")}, {QStringLiteral("ISZBM"), 4}}}},
        {{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("proc"), QStringLiteral("SP_SetPassword")},
         {QStringLiteral("params"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("ADMIN")}, {QStringLiteral("mm"), QStringLiteral("x")}}}},
        {{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("proc"), QStringLiteral("SP_DataClear")}},
        {{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("proc"), QStringLiteral("SP_AddLogs")}},
    };
    auto allRefused = [&](const Client &who) {
        for (const QCborMap &r : refused) {
            const QCborMap a = who.req(r);
            QVERIFY2(!ok(a), qPrintable(r.toJsonObject().value(QStringLiteral("op")).toString()));
            QCOMPARE(err(a), QStringLiteral("请先登录系统"));
        }
    };
    allRefused(c);
    // The refused exec left ADMIN's password in place.
    QVERIFY(!f.yhmm(QStringLiteral("ADMIN")).isEmpty());
    // The refused upload wrote nothing into the file store.
    QVERIFY(QDir(f.dir.filePath(QStringLiteral("store"))).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // What the login window needs stays open.
    VERIFY_OK(c.req(QCborMap{{QStringLiteral("op"), QStringLiteral("time")}}));
    VERIFY_OK(c.req(QCborMap{{QStringLiteral("op"), QStringLiteral("label")}, {QStringLiteral("label"), QStringLiteral("x")}}));
    // A procedure name in lower case passes the gate too.
    VERIFY_OK(c.call(QStringLiteral("sp_logininfo")));
    VERIFY_OK(c.call(QStringLiteral("SP_LoginStores"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("ADMIN")}}));

    // A failed login leaves the session as it was.
    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("nope"))), 2);
    allRefused(c);

    QCOMPARE(retOf(c.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 0);
    const QCborMap users = c.query(QStringLiteral("select * from VX_xtyh"));
    QVERIFY2(ok(users), qPrintable(err(users)));
    // Users are changed by procedures, not by client statements, even ADMIN's own row.
    QVERIFY(!ok(c.exec(QStringLiteral("update VX_xtyh set userqmname = 'ok' where yhbh = 'ADMIN'"))));
    VERIFY_OK(c.call(QStringLiteral("SP_XTYH_GRZL"), QCborMap{{QStringLiteral("userqmname"), QStringLiteral("ok")}}));
    QCOMPARE(f.setup.scalar(QStringLiteral("SELECT userqmname FROM VX_xtyh WHERE yhbh = 'ADMIN'")).toString(),
             QStringLiteral("ok"));
    VERIFY_OK(c.req(QCborMap{{QStringLiteral("op"), QStringLiteral("clients")}}));
    VERIFY_OK(c.call(QStringLiteral("S_GetNextNumBM"), QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("BB")},
                                                               {QStringLiteral("ISZBM"), 4}}));
    VERIFY_OK(c.req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")}, {QStringLiteral("sets"), QCborArray{setSql}}}));
    // Another session of the same engine is still refused.
    allRefused(f.client());
}

void TstLogin::dataClearNeedsAdmin()
{
    QFETCH(QString, backend);
    // The session is trusted and local, yet only an ADMIN login may run SP_DataClear.
    Fixture f(backend, true);   // a trusted local session is not enough by itself
    f.standardData();
    f.addUser(QStringLiteral("G001"), vx::server::HashPassword(QStringLiteral("g-pass")));
    // A table that SP_DataClear is expected to empty, with one row to count.
    f.sql(QStringLiteral("CREATE TABLE T_REBUILD (id varchar(32) PRIMARY KEY)"));
    f.sql(QStringLiteral("INSERT INTO T_REBUILD (id) VALUES ('S1')"));

    Client user = f.client();
    QCOMPARE(retOf(user.login(QStringLiteral("G001"), QStringLiteral("g-pass"))), 0);
    const QCborMap refused = user.call(QStringLiteral("SP_DataClear"));
    QVERIFY(!ok(refused));
    // The refusal text must name the required role, and the table keeps its row.
    QVERIFY2(err(refused).contains(QStringLiteral("超级管理员")), qPrintable(err(refused)));
    QCOMPARE(f.setup.scalar(QStringLiteral("SELECT count(*) FROM T_REBUILD")).toInteger(), 1);

    Client admin = f.client();
    QCOMPARE(retOf(admin.login(QStringLiteral("admin"), QStringLiteral("Adm1n-pw"))), 0);
    VERIFY_OK(admin.call(QStringLiteral("SP_DataClear")));
    QCOMPARE(f.setup.scalar(QStringLiteral("SELECT count(*) FROM T_REBUILD")).toInteger(), 0);
    // Who may log in survives the rebuild.
    QCOMPARE(retOf(f.client().login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 0);
}

void TstLogin::setPasswordRights()
{
    QFETCH(QString, backend);
    // A remote session, so any password change below comes from the login rights, not from being
    // local.
    Fixture f(backend, false);
    f.standardData();
    f.addUser(QStringLiteral("G001"), vx::server::HashPassword(QStringLiteral("g-pass")));
    Client admin = f.client();
    QCOMPARE(retOf(admin.login(QStringLiteral("ADMIN"), QStringLiteral("Adm1n-pw"))), 0);
    auto setPw = [&](const QString &user, const QString &mm) {
        return admin.call(QStringLiteral("SP_SetPassword"),
                          QCborMap{{QStringLiteral("yhbh"), user}, {QStringLiteral("mm"), mm}});
    };
    // ADMIN resets another user's password without the old one, and the code is matched in any
    // case.
    QCOMPARE(retOf(setPw(QStringLiteral("g001"), QStringLiteral("reset-by-admin"))), 1);
    // A password of only blanks is refused.
    QCOMPARE(retOf(setPw(QStringLiteral("G001"), QStringLiteral("   "))), 0);   // never an empty password
    // An unknown user gives 0.
    QCOMPARE(retOf(setPw(QStringLiteral("NOBODY"), QStringLiteral("x"))), 0);
    QVERIFY(vx::server::IsPasswordHash(f.yhmm(QStringLiteral("G001"))));
    QCOMPARE(retOf(f.client().login(QStringLiteral("G001"), QStringLiteral("reset-by-admin"))), 0);
    // A remote session cannot use the first-password route on a user who has one.
    QCOMPARE(retOf(admin.call(QStringLiteral("SP_FirstPassword"),
                              QCborMap{{QStringLiteral("yhbh"), QStringLiteral("G001")}, {QStringLiteral("mm"), QStringLiteral("y")}})),
             0);
}

void TstLogin::vxserverInitDemo()
{
    QTemporaryDir dir;
    // The run folder does not exist beforehand, and the command must succeed anyway.
    const QString file = dir.filePath(QStringLiteral("run/vxdata.db"));
    const Run first = runVxserver({QStringLiteral("--init-demo"), file});
    QVERIFY2(first.code == 0, qPrintable(first.err));
    // Multiline, so the password is matched on a line of its own anywhere in the output.
    static const QRegularExpression re(QStringLiteral("^ADMIN password: (\\S+)$"), QRegularExpression::MultilineOption);
    // The password line is printed exactly once, and the password has 12 characters.
    QCOMPARE(first.out.count(QStringLiteral("ADMIN password:")), 1);
    const QString password = re.match(first.out).captured(1);
    QCOMPARE(password.size(), 12);

    {
        EngineConfig cfg;
        cfg.definitions.insert(QStringLiteral("main"), file);
        cfg.fileStoreDir = dir.filePath(QStringLiteral("store"));
        // The engine is closed at the end of this block, before the second run opens the same
        // file.
        Engine e(cfg);
        Client c = Fixture::client(e);
        const QCborMap stores = c.call(QStringLiteral("SP_LoginStores"), QCborMap{{QStringLiteral("yhbh"), QStringLiteral("admin")}});
        QCOMPARE(stores.value(QStringLiteral("rows")).toArray().size(), 1);
        const QCborMap a = c.login(QStringLiteral("admin"), password);
        QCOMPARE(retOf(a), 0);
        QCOMPARE(outOf(a).value(QStringLiteral("mdmc")).toString(), QStringLiteral("澄瞳眼镜总店"));
        QCOMPARE(outOf(a).value(QStringLiteral("ckbh")).toString(), QStringLiteral("CK001"));
        // Every right on every menu code, and the warehouse right.
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM VX_xtqx WHERE yhbh = 'ADMIN' AND cx = 'Y' AND xz = 'Y' "
                                         "AND bj = 'Y' AND sh = 'Y' AND sc = 'Y' AND dy = 'Y' AND dc = 'Y' AND xgrq = 'Y'"))
                     .toInteger(),
                 kMenuCodes.size());
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM VX_xtck WHERE yhbh = 'ADMIN' AND ckbh = 'CK001' AND cx = 'Y'"))
                     .toInteger(),
                 1);
        QCOMPARE(outOf(c.call(QStringLiteral("SP_LoginInfo"))).value(QStringLiteral("NeedsAdminPassword")).toInteger(), 0);
    }

    // A second run refuses and leaves the password alone.
    const Run second = runVxserver({QStringLiteral("--init-demo"), file});
    // The second run fails, prints no password, and the first password still opens the account.
    QVERIFY(second.code != 0);
    QVERIFY(!second.out.contains(QStringLiteral("ADMIN password")));
    QVERIFY2(second.err.contains(QStringLiteral("already has a password")), qPrintable(second.err));
    EngineConfig cfg;
    cfg.definitions.insert(QStringLiteral("main"), file);
    cfg.fileStoreDir = dir.filePath(QStringLiteral("store"));
    Engine e(cfg);
    QCOMPARE(retOf(Fixture::client(e).login(QStringLiteral("ADMIN"), password)), 0);
}

void TstLogin::vxserverSetPassword()
{
    QTemporaryDir dir;
    // Two definitions: SQLite, and PostgreSQL when available (else a second SQLite file).
    const QString a = dir.filePath(QStringLiteral("a.db"));
    const QString b = pgUrl().isEmpty() ? dir.filePath(QStringLiteral("b.db")) : pgSchemaUrl();
    // The config file lists two definitions, A and B, which --def chooses between.
    QJsonObject defs{{QStringLiteral("A"), a}, {QStringLiteral("B"), b}};
    const QString config = dir.filePath(QStringLiteral("vxserver.json"));
    {
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("definitions"), defs}}).toJson());
    }
    // Reads through the owner's access, since a session sees the stored value as empty.
    auto storedHash = [&](const QString &definition) {
        // A client statement cannot read it; VX_xtyh.yhmm reads empty.
        return vx::server::storedPassword(vxtest::ownerDb(definition), QStringLiteral("ADMIN")).value;
    };

    // Without --def the password is set in every definition. It is read from stdin and ends with a
    // newline.
    const Run all = runVxserver({QStringLiteral("--config"), config, QStringLiteral("--set-password"), QStringLiteral("admin")},
                                "S3t-by-cli\n");
    QVERIFY2(all.code == 0, qPrintable(all.err));
    QVERIFY(all.out.contains(QStringLiteral("ADMIN")));
    // The password appears neither on stdout nor on stderr.
    QVERIFY(!all.out.contains(QStringLiteral("S3t-by-cli")) && !all.err.contains(QStringLiteral("S3t-by-cli")));
    for (const QString &d : {a, b})
        QVERIFY(vx::server::VerifyPassword(storedHash(d), QStringLiteral("S3t-by-cli")).ok);

    // With --def B only B changes, and A keeps the earlier password.
    const Run one = runVxserver({QStringLiteral("--config"), config, QStringLiteral("--def"), QStringLiteral("B"),
                                 QStringLiteral("--set-password"), QStringLiteral("ADMIN")},
                                "Only-B\n");
    QVERIFY2(one.code == 0, qPrintable(one.err));
    QVERIFY(vx::server::VerifyPassword(storedHash(a), QStringLiteral("S3t-by-cli")).ok);
    QVERIFY(vx::server::VerifyPassword(storedHash(b), QStringLiteral("Only-B")).ok);

    // Refusals: an unknown user, an empty password, an unknown definition.
    QVERIFY(runVxserver({QStringLiteral("--config"), config, QStringLiteral("--set-password"), QStringLiteral("NOBODY")},
                        "x\n").code != 0);
    QVERIFY(runVxserver({QStringLiteral("--config"), config, QStringLiteral("--set-password"), QStringLiteral("ADMIN")},
                        "\n").code != 0);
    QVERIFY(runVxserver({QStringLiteral("--config"), config, QStringLiteral("--def"), QStringLiteral("C"),
                         QStringLiteral("--set-password"), QStringLiteral("ADMIN")}, "x\n").code != 0);
    QVERIFY(vx::server::VerifyPassword(storedHash(b), QStringLiteral("Only-B")).ok);
}

QTEST_GUILESS_MAIN(TstLogin)
#include "tst_login.moc"

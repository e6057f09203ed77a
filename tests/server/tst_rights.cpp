// The rights helper of server procedures (procedures/rights.h) on a migrated database: menu
// rights, store rights, ADMIN, exact "Y" flags, unknown names and the texts of refusals.
// SQLite always, PostgreSQL when VX_TEST_PG is set.

#include "common/pgbackends.h"
#include "server/backend.h"
#include "server/engine.h"
#include "server/procedures/rights.h"
#include "server/schema/migrations.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <map>
#include <memory>

using namespace vx::server;

namespace {

using vxtest::backendNames;

// One migrated database per backend, seeded with rights rows for user U1, plus a default
// EngineConfig that each ProcContext refers to.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<Db> db;
    EngineConfig cfg;

    // For PostgreSQL the definition is a fresh schema URL with the "r" prefix; otherwise it is a
    // SQLite file in the temporary directory. A bad definition or a failed open or migration is
    // fatal, because no row can run without the seeded tables.
    explicit World(const QString &backend)
    {
        QString def = dir.filePath(QStringLiteral("vx.db"));
        if (backend == QLatin1String("postgres"))
            def = vxtest::pgSchemaUrl(QStringLiteral("r"));
        DbTarget t;
        QString error;
        if (!parseDefinition(def, &t, &error))
            qFatal("%s", qPrintable(error));
        try {
            db = std::make_unique<Db>(QStringLiteral("rights-") + backend, t);
            migrateDatabase(*db);
        } catch (const EngineError &e) {
            qFatal("database: %s", qPrintable(e.message));
        }
        // U1: queries and edits 802, the print flag in lower case (not a grant), store MD001
        // with edit but not print-address; U2: nothing.
        exec("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sh, sc, dy, dc, glmd, xgrq) "
             "VALUES ('Q1', 'u1', '802', 'Y', 'N', 'Y', 'N', 'N', 'y', 'N', 'Y', 'N')");
        // U1's menu 301 row has cx 'N', which the "N is no grant" row expects to be refused. Q1
        // above stores the user code as 'u1' and this row as 'U1', and the rows expect both the
        // "U1" and "u1" sessions to match, so user codes are compared without regard to case.
        exec("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES ('Q2', 'U1', '301', 'N')");
        exec("INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj, dydz, xscx) VALUES ('M1', 'U1', 'MD001', 'Y', 'Y', 'N', 'Y')");
        // Store MD002 has only 'N' flags, and store MD003 has no row at all; the rows expect both
        // to be refused.
        exec("INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('M2', 'U1', 'MD002', 'N', 'N')");
    }

    // Runs one set-up statement with no parameters; any EngineError is fatal.
    void exec(const char *sql)
    {
        try {
            db->execPositional(QString::fromUtf8(sql), {});
        } catch (const EngineError &e) {
            qFatal("set-up: %s", qPrintable(e.message));
        }
    }

    ProcContext ctx(const QString &user)
    {
        return ProcContext{*db, cfg, QStringLiteral("main"), user, false, QStringLiteral("127.0.0.1"), serverNow()};
    }
};

// One migrated database per backend for every row: the rows only read it.
vxtest::PerBackend<World> world;

} // namespace

class TstRights : public QObject {
    Q_OBJECT

private slots:
    // Clears the per-backend worlds once the last row has run.
    void cleanupTestCase() { world.clear(); }
    void menuRights_data();
    void menuRights();
    void storeRights_data();
    void storeRights();
    void refusalTexts();
};

void TstRights::menuRights_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("granted");
    // Each case runs on every backend. The right names are the labels the helper takes: for menu
    // 802 the rows expect 修改 to be granted (bj 'Y') and 打印 to be refused (dy is a lower-case 'y').
    struct Case { const char *name; const char *user; const char *menu; const char *right; bool granted; };
    const Case cases[] = {
        {"query granted", "U1", "802", "查询", true},
        {"code of the session in other case", "u1", "802", "修改", true},
        {"menu code with blanks", "U1", " 802 ", "查询", true},
        {"create not granted", "U1", "802", "新建", false},
        {"lower-case y is no grant", "U1", "802", "打印", false},
        {"N is no grant", "U1", "301", "查询", false},
        {"own store only as a flag", "U1", "802", "查本门店", true},
        {"menu without a row", "U1", "804", "查询", false},
        {"user without rows", "U2", "802", "查询", false},
        {"unknown right name", "U1", "802", "管理", false},
        {"no user (before login)", "", "802", "查询", false},
        {"ADMIN without rows", "ADMIN", "804", "删除", true},
        {"admin in lower case", "admin", "802", "审核", true},
        {"ADMIN is never limited to his own store", "ADMIN", "802", "查本门店", false},
        {"ADMIN and an unknown right", "ADMIN", "802", "管理", false},
        {"empty menu code", "ADMIN", "", "查询", false},
    };
    // Row names start with the backend, so the same case on SQLite and PostgreSQL shows up as two
    // separate rows.
    for (const QString &b : backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(c.name)))
                << b << QString::fromUtf8(c.user) << QString::fromUtf8(c.menu) << QString::fromUtf8(c.right)
                << c.granted;
}

// hasRight and requireRight must agree: requireRight throws EngineError exactly when hasRight
// answers false.
void TstRights::menuRights()
{
    QFETCH(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, menu);
    QFETCH(QString, right);
    QFETCH(bool, granted);
    ProcContext ctx = world(backend).ctx(user);
    QCOMPARE(hasRight(ctx, menu, right), granted);
    bool threw = false;
    try {
        requireRight(ctx, menu, right);
    } catch (const EngineError &) {
        threw = true;
    }
    QCOMPARE(threw, !granted);
}

void TstRights::storeRights_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("granted");
    struct Case { const char *name; const char *user; const char *store; const char *right; bool granted; };
    const Case cases[] = {
        {"query", "U1", "MD001", "查询", true},
        {"edit", "U1", "MD001", "修改", true},
        {"sales query", "U1", "MD001", "销售查询", true},
        {"print address not granted", "U1", "MD001", "打印地址", false},
        {"store with N flags", "U1", "MD002", "查询", false},
        {"store without a row", "U1", "MD003", "查询", false},
        {"other user", "U2", "MD001", "查询", false},
        {"unknown right", "U1", "MD001", "审核", false},
        {"ADMIN", "ADMIN", "MD009", "修改", true},
        {"empty store", "ADMIN", " ", "查询", false},
    };
    // The "empty store" case passes a single blank and expects a refusal even for ADMIN, so a
    // store code made only of blanks is never granted.
    for (const QString &b : backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(c.name)))
                << b << QString::fromUtf8(c.user) << QString::fromUtf8(c.store) << QString::fromUtf8(c.right)
                << c.granted;
}

// The store helpers follow the same rule as the menu helpers: the requireStoreRight call throws
// exactly when hasStoreRight is false.
void TstRights::storeRights()
{
    QFETCH(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, store);
    QFETCH(QString, right);
    QFETCH(bool, granted);
    ProcContext ctx = world(backend).ctx(user);
    QCOMPARE(hasStoreRight(ctx, store, right), granted);
    bool threw = false;
    try {
        requireStoreRight(ctx, store, right);
    } catch (const EngineError &) {
        threw = true;
    }
    QCOMPARE(threw, !granted);
}

// Refusal texts are checked on SQLite only. The session user is the lower-case "u1", yet the texts
// expect "U1".
void TstRights::refusalTexts()
{
    World &w = world(QStringLiteral("sqlite"));
    ProcContext u1 = w.ctx(QStringLiteral("u1"));
    // Returns the EngineError message, or an empty string when the call does not throw.
    auto message = [](auto fn) {
        try {
            fn();
        } catch (const EngineError &e) {
            return e.message;
        }
        return QString();
    };
    QCOMPARE(message([&] { requireRight(u1, QStringLiteral("802"), QStringLiteral("删除")); }),
             QStringLiteral("用户[U1]没有[删除]权限"));
    QCOMPARE(message([&] { requireStoreRight(u1, QStringLiteral("MD002"), QStringLiteral("修改")); }),
             QStringLiteral("用户[U1]没有[MD002]门店[修改]权限"));
    QCOMPARE(message([&] { requireAdmin(u1, QStringLiteral("重建系统")); }), QStringLiteral("只有超级管理员可以重建系统"));
    // "Admin" in mixed case passes requireAdmin, so the administrator check ignores case.
    ProcContext admin = w.ctx(QStringLiteral("Admin"));
    QCOMPARE(message([&] { requireAdmin(admin, QStringLiteral("重建系统")); }), QString());
}

QTEST_GUILESS_MAIN(TstRights)
#include "tst_rights.moc"

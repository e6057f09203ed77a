// The data engine through its one entry point, Engine::handle, on every backend available:
// SQLite always, PostgreSQL when VX_TEST_PG names a server (each case in a fresh schema).

#include "data/fieldtype.h"
#include "data/wire.h"
#include "common/enginecalls.h"
#include "common/ownerdb.h"
#include "server/engine.h"
#include "server/schema/migrations.h"

#include <QCborArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <libpq-fe.h>

#include <atomic>
#include <memory>

using vx::FieldType;
using vx::server::Engine;
using vx::server::EngineConfig;

namespace {

// Reads the PostgreSQL connection text from VX_TEST_PG on every call. An empty result means the
// variable is unset, and every PostgreSQL row and PostgreSQL-only case is then left out or
// skipped.
QString pgUrl()
{
    return qEnvironmentVariable("VX_TEST_PG");
}

// Adds one data row per available backend, each carrying the backend name as its only column. Row
// titles are "sqlite" and "postgres", and a given caseName is appended after a space, so "x" gives
// "sqlite x".
void addBackendRows(const char *caseName = nullptr)
{
    // A null caseName leaves the suffix empty, so the row titles are the bare backend names.
    const QString suffix = caseName ? QStringLiteral(" ") + QLatin1String(caseName) : QString();
    QTest::newRow(qPrintable(QStringLiteral("sqlite") + suffix)) << QStringLiteral("sqlite");
    // PostgreSQL gets a row only when pgUrl() is non-empty. A run without VX_TEST_PG therefore
    // covers SQLite alone and still passes.
    if (!pgUrl().isEmpty())
        QTest::newRow(qPrintable(QStringLiteral("postgres") + suffix)) << QStringLiteral("postgres");
}

// One engine on a fresh database: a SQLite file in a temporary folder, or a schema of its own
// on the PostgreSQL server.
struct Fixture : vxtest::EngineCalls<Fixture> {
    // The temporary folder holds the SQLite file, the file store and the backup folder. It is
    // removed with the fixture, so each case starts empty and leaves nothing behind.
    QTemporaryDir dir;
    // Kept on the fixture so tests can read it back (definitions, backupDir, limits) or change it
    // and build a new Engine from it.
    EngineConfig cfg;
    // Held by pointer so a case can swap in a fresh Engine built from an edited cfg, as
    // backupWithoutPgDump and roleCheckAfterEachStatement do.
    std::unique_ptr<Engine> engine;
    // The session id from openOk(). req() sends it with every request unless a caller passes
    // another, and it stays empty until openOk() succeeds.
    QString sid;

    // Builds the configuration for a SQLite or a PostgreSQL database and starts the engine at
    // once. trusted is passed into cfg.trustedLocal, and keyUser and keyPass are passed into the
    // key account fields, which open() also sends.
    explicit Fixture(const QString &backend, bool trusted = true, const QString &keyUser = {},
                     const QString &keyPass = {})
    {
        // The connection definition registered under the name "main". Requests and setup() only
        // ever refer to it through that name.
        QString def;
        if (backend == QLatin1String("postgres")) {
            // Makes a fresh schema name so cases never share tables on one server: "t" plus the
            // first 16 hex digits of a random UUID, 17 characters in all, starting with a letter.
            const QString schema = QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(16);
            // Adds the schema as a URL query parameter, using "&" when the URL already has a "?"
            // and "?" otherwise. For example, "…/db" becomes "…/db?schema=t…" and
            // "…/db?sslmode=require" becomes "…/db?sslmode=require&schema=t…".
            def = pgUrl() + (pgUrl().contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
                + QStringLiteral("schema=") + schema;
        } else {
            // On SQLite the database is a file named vx.db inside the temporary folder.
            def = dir.filePath(QStringLiteral("vx.db"));
        }
        cfg.definitions.insert(QStringLiteral("main"), def);
        // The store and backup folders both live inside the temporary folder. Paths that climb out
        // of them therefore land in that folder, where fileStore and backup look for stray files.
        cfg.fileStoreDir = dir.filePath(QStringLiteral("store"));
        cfg.backupDir = dir.filePath(QStringLiteral("backup"));
        cfg.keyUser = keyUser;
        cfg.keyPassword = keyPass;
        // The dataClear cases build the fixture with false here to check that a session opened
        // this way is refused.
        cfg.trustedLocal = trusted;
        // These cases are about the engine itself; the login gate has tests of its own.
        cfg.requireLogin = false;
        // The store folder is created before the engine exists. fileStore places a link inside it
        // and writes a secret beside it, which needs the folder to be there already.
        QDir().mkpath(cfg.fileStoreDir);
        // Built last, after every cfg field is set, because cases that change cfg later must build
        // a new Engine for the change to take effect.
        engine = std::make_unique<Engine>(cfg);
    }

    // Opens a session on "main" without recording its sid, so extra clients can be opened beside
    // f's own. It also returns failed answers, for cases that expect a refusal.
    QCborMap open(const QString &label = QStringLiteral("test"))
    {
        const QCborMap a = engine->handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                                   {QStringLiteral("def"), QStringLiteral("main")},
                                                   {QStringLiteral("label"), label},
                                                   {QStringLiteral("mac"), QStringLiteral("00-11-22-33-44-55")},
                                                   {QStringLiteral("keyUser"), cfg.keyUser},
                                                   {QStringLiteral("keyPass"), cfg.keyPassword}},
                                          QStringLiteral("127.0.0.1"), 40000);
        // Returned as is, whether ok or not. The caller decides whether a refusal is expected.
        return a;
    }

    // Opens the fixture's own session, failing the current test with the engine's error text, and
    // stores the sid for req().
    void openOk()
    {
        const QCborMap a = open();
        // QVERIFY2 returns from openOk() on failure. QTest still records the failure, so the
        // calling test stops at its next check rather than here.
        QVERIFY2(a.value(QStringLiteral("ok")).toBool(), qPrintable(a.value(QStringLiteral("error")).toString()));
        // A failed open leaves no "sid" in the answer, so sid would become empty.
        sid = a.value(QStringLiteral("sid")).toString();
    }

    // Takes the request by value so it can add the sid without changing the caller's map. A
    // non-empty withSid lets one fixture act for another session, as the second client and the
    // per-thread sessions do.
    QCborMap req(QCborMap m, const QString &withSid = {}) const
    {
        // Always inserts "sid", even when both sid and withSid are empty. Tests that need a
        // request with no sid key at all call engine->handle directly.
        m.insert(QStringLiteral("sid"), withSid.isEmpty() ? sid : withSid);
        // Calls handle without a peer address or port, unlike open().
        return engine->handle(m);
    }




    // Returns the first cell of the first row. query() comes from vxtest::EngineCalls. An answer
    // with no rows yields an undefined QCborValue from QCborArray::at, which reads as 0 or an
    // empty string.
    QCborValue scalar(const QString &sql, const QCborMap &params = {}) const
    {
        // Both the SQL and the parameters are passed through to query().
        const QCborMap a = query(sql, params);
        // Rows travel as an array of arrays, one inner array per row with cells in column order.
        return a.value(QStringLiteral("rows")).toArray().at(0).toArray().at(0);
    }

    // Tables and rows a case starts from, written with the server's own rights.
    void setup(const QString &sql, const QVariantMap &params = {}) const
    {
        // Passes the definition text itself, not the name "main", so it reaches the same file or
        // schema the engine uses. It does not go through a session, and an edit to cfg.definitions
        // (as in roleCheckAfterEachStatement) is seen at once.
        vxtest::ownerExec(cfg.definitions.value(QStringLiteral("main")), sql, params);
    }
};

// True only when the answer's "ok" is true. A missing key reads as false.
bool ok(const QCborMap &a)
{
    return a.value(QStringLiteral("ok")).toBool();
}

// The engine's error text, or empty when the answer has none.
QString err(const QCborMap &a)
{
    return a.value(QStringLiteral("error")).toString();
}

// Evaluates expr once, then fails the test with the engine's error text when the answer is not ok.
// The do/while(0) makes it one statement after an if. Like QVERIFY2, it returns from the enclosing
// function, so it only works in functions returning void.
#define VERIFY_OK(expr)                                                                            \
    do {                                                                                           \
        const QCborMap a_ = (expr);                                                                \
        QVERIFY2(ok(a_), qPrintable(err(a_)));                                                     \
    } while (0)

// Builds one entry of an apply set: "i", "u" or "d" with the new and old field values. Inserts
// leave old empty, and deletes pass an empty new map.
QCborMap change(const char *op, const QCborMap &newValues, const QCborMap &oldValues = {})
{
    // Both maps are always present in the entry, even when empty.
    return QCborMap{{QStringLiteral("op"), QLatin1String(op)}, {QStringLiteral("new"), newValues},
                    {QStringLiteral("old"), oldValues}};
}

// One column per type the engine maps, so queryTypes and execAndProcedureText can check each
// FieldType and value on a known table.
const QString kCreateT = QStringLiteral(
    "CREATE TABLE t (id varchar(32) NOT NULL PRIMARY KEY, n integer, big bigint, "
    "amount double precision, name varchar(40), memo text, at timestamp, day date)");

} // namespace

// Each case with a _data function runs once per row, that is once per backend and per variation.
// Most build their own Fixture, so no case sees another's tables or sessions.
class TstEngine : public QObject {
    Q_OBJECT

private slots:
    // Only logs which backends this run covers.
    void initTestCase();

    void migrationsOnce_data();
    void migrationsOnce();
    void openAndSessions_data();
    void openAndSessions();
    void keyAccount_data();
    void keyAccount();
    void queryTypes_data();
    void queryTypes();
    void paging_data();
    void paging();
    void execAndProcedureText_data();
    void execAndProcedureText();
    void applyByKey_data();
    void applyByKey();
    void unitOfWorkIsAllOrNothing_data();
    void unitOfWorkIsAllOrNothing();
    void identifierInjectionRefused_data();
    void identifierInjectionRefused();
    void relativeUpdatesFromTwoThreads_data();
    void relativeUpdatesFromTwoThreads();
    void deadlockedUnitIsRetried_data();
    void deadlockedUnitIsRetried();
    void numbersFrom16Threads_data();
    void numbersFrom16Threads();
    void numberFormats_data();
    void numberFormats();
    void addLogs_data();
    void addLogs();
    void backup_data();
    void backup();
    // Runs on PostgreSQL only and skips itself without VX_TEST_PG, so it has no _data function.
    void backupWithoutPgDump();
    // PostgreSQL only, like backupWithoutPgDump.
    void reconnectAfterLostServerConnection();
    void dataClear_data();
    void dataClear();
    void fileStore_data();
    void fileStore();
    void restrictionsAreTheBarrier_data();
    void restrictionsAreTheBarrier();
    // SQLite only, on one fixed row count.
    void answerCapKeepsLargeLists();
    // Needs both VX_TEST_PG and VX_TEST_PG_SUPER, and skips without them.
    void roleCheckAfterEachStatement();
    void typedCellsEveryWay_data();
    void typedCellsEveryWay();
};

void TstEngine::initTestCase()
{
    // Printed once per run, so a log shows whether the PostgreSQL rows were part of it.
    qInfo("backends: sqlite%s", pgUrl().isEmpty() ? " (VX_TEST_PG not set: PostgreSQL skipped)"
                                                  : " postgres");
}

void TstEngine::migrationsOnce_data()
{
    QTest::addColumn<QString>("backend");
    // Every case here takes just the backend as its data.
    addBackendRows();
}

void TstEngine::migrationsOnce()
{
    // Each case reads its backend from the current data row.
    QFETCH(QString, backend);
    Fixture f(backend);
    QString error;
    // Migrates the fresh database, with error filled in on failure.
    QVERIFY2(f.engine->migrate(QStringLiteral("main"), &error), qPrintable(error));
    // Opening a session needs the migrated schema, so this follows migrate().
    f.openOk();
    // A second engine (another server process) on the same database finds it up to date.
    Engine second(f.cfg);
    // The second migrate() must succeed and add no rows, which the count and order checks below
    // prove.
    QVERIFY2(second.migrate(QStringLiteral("main"), &error), qPrintable(error));
    // Read through a client session, ordered so rows can be compared index by index.
    const QCborMap a = f.query(QStringLiteral("SELECT version FROM VX_SCHEMA_VERSION ORDER BY version"));
    const QCborArray rows = a.value(QStringLiteral("rows")).toArray();
    // One row per migration, so no migration was applied twice.
    QCOMPARE(rows.size(), vx::server::allMigrations().size());
    // Compares version numbers in order. allMigrations() must be listed in ascending version order
    // for this to hold.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).toArray().at(0).toInteger(), vx::server::allMigrations().at(i).version);
    // Only the system user is seeded.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM VX_xtyh")).toInteger(), 1);
    // A definition name not in cfg is refused, and the error text names it.
    QVERIFY(!f.engine->migrate(QStringLiteral("nosuchdef"), &error));
    QVERIFY(error.contains(QStringLiteral("nosuchdef")));
}

void TstEngine::openAndSessions_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::openAndSessions()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    // The sid is at least 64 characters long. The forged id below copies that length.
    QVERIFY(f.sid.size() >= 64);

    // A second client, then the list of clients shows both with their peers.
    Fixture &g = f;
    // The second client's label is "second". The ageing checks below find its row by that label.
    const QCborMap second = g.open(QStringLiteral("second"));
    QVERIFY(ok(second));
    // Two opens on one engine never share a sid.
    QVERIFY(second.value(QStringLiteral("sid")).toString() != f.sid);
    // The label op renames f's own session. The sorted labels below must show the new label, not
    // "test".
    VERIFY_OK(f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("label")},
                             {QStringLiteral("label"), QStringLiteral("ADMIN@shop")}}));
    // Lists all sessions on the engine, each with its label, peer address, port and last activity.
    const QCborMap clients = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("clients")}});
    QVERIFY2(ok(clients), qPrintable(err(clients)));
    const QCborArray list = clients.value(QStringLiteral("clients")).toArray();
    // Exactly two: f's session and the second one.
    QCOMPARE(list.size(), 2);
    QStringList labels;
    for (const QCborValue &c : list) {
        labels << c.toMap().value(QStringLiteral("label")).toString();
        // Both come from the address and port that open() passes to handle.
        QCOMPARE(c.toMap().value(QStringLiteral("ip")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(c.toMap().value(QStringLiteral("port")).toInteger(), 40000);
        // Last activity comes back as a CBOR date-time, not text.
        QVERIFY(c.toMap().value(QStringLiteral("active")).isDateTime());
    }
    // Sorted because the list order is not checked; only the set of labels is.
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("ADMIN@shop"), QStringLiteral("second")}));

    // Client SQL can neither read nor rewrite the sessions (who a session belongs to is what
    // server procedures trust), however the table name is spelt; the database refuses.
    for (const QString &sql : {QStringLiteral("SELECT * FROM VX_SESSIONS"),
                               QStringLiteral("UPDATE \"vx_sessions\" SET yhbh = 'ADMIN'"),
                               QStringLiteral("DELETE FROM U&\"vx_\\0073essions\""),
                               QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Vx_Sessions) x")}) {
        // Refused as a query.
        QVERIFY2(!ok(f.query(sql)), qPrintable(sql));
        // Refused as an exec too.
        const QCborMap e = f.exec(sql);
        QVERIFY(!ok(e));
        // The Unicode-escaped spelling must be refused, but its error text is not checked; the
        // others must carry the table-refusal text.
        if (!sql.contains(QLatin1String("U&")))
            QVERIFY2(err(e).contains(QStringLiteral("不允许访问表"), Qt::CaseInsensitive), qPrintable(err(e)));
    }
    // Read with the owner's rights: both sessions still have an empty user code, so the refused
    // UPDATE changed nothing.
    QCOMPARE(vxtest::ownerScalar(f.cfg.definitions.value(QStringLiteral("main")),
                                 QStringLiteral("SELECT count(*) FROM VX_SESSIONS WHERE coalesce(yhbh, '') = ''"))
                 .toLongLong(),
             2);
    // The apply path checks table names too: a set on the sessions table is refused before any
    // change is looked at.
    const QCborMap viaApply = f.req(QCborMap{
        {QStringLiteral("op"), QStringLiteral("apply")},
        {QStringLiteral("sets"), QCborArray{QCborMap{{QStringLiteral("table"), QStringLiteral("Vx_Sessions")},
                                                     {QStringLiteral("keys"), QCborArray{QStringLiteral("sidhash")}},
                                                     {QStringLiteral("changes"), QCborArray{}}}}}});
    // The refusal quotes the table as the client spelt it, "Vx_Sessions".
    QCOMPARE(err(viaApply), QStringLiteral("不允许访问表 Vx_Sessions"));
    // The stored rows are read straight from the SQLite file. PostgreSQL does not run this part.
    if (backend == QLatin1String("sqlite")) {
        // Only a hash of the session id is stored.
        {
            // A named connection, so it neither clashes with nor replaces Qt's default one.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sessioncheck"));
            // Opens the same file the engine uses.
            db.setDatabaseName(f.cfg.definitions.value(QStringLiteral("main")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The stored sidhash, the user code and the third column are read per session.
            QVERIFY(q.exec(QStringLiteral("SELECT sidhash, yhbh, trusted FROM VX_SESSIONS")));
            int n = 0;
            while (q.next()) {
                ++n;
                // The stored value must not occur inside the sid handed to the client.
                QVERIFY(!f.sid.contains(q.value(0).toString()));
                // "Y" because the fixture builds the engine with trustedLocal true by default.
                QCOMPARE(q.value(2).toString(), QStringLiteral("Y"));
            }
            // One row per opened session, so two.
            QCOMPARE(n, 2);

            // A client that ended without closing: after half an hour without a request it is
            // no longer listed, after a week its session goes when the next client opens.
            QSqlQuery age(db);
            // Prepared once and reused with a new bind value for each stamp below.
            QVERIFY(age.prepare(QStringLiteral("UPDATE VX_SESSIONS SET active = ? WHERE label = 'second'")));
            // The engine keeps times as "yyyy-MM-dd hh:mm:ss" text in SQLite.
            const auto stamp = [](const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); };
            // One hour back: past the half-hour that hides a client from the list, but short of
            // the week that removes the session.
            age.addBindValue(stamp(QDateTime::currentDateTime().addSecs(-3600)));
            QVERIFY(age.exec());
            const QCborMap listed = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("clients")}});
            // Only f's session is listed now.
            QCOMPARE(listed.value(QStringLiteral("clients")).toArray().size(), 1);
            // The next request of that client stamps it again, whichever operation it is.
            for (const QString &op : {QStringLiteral("query"), QStringLiteral("exec")}) {
                age.addBindValue(stamp(QDateTime::currentDateTime().addSecs(-3600)));
                // Ages the second client again before each op, so each op has to refresh it on its
                // own.
                QVERIFY(age.exec());
                // Sent with the second client's sid, so that session gets the fresh stamp.
                VERIFY_OK(f.req(QCborMap{{QStringLiteral("op"), op}, {QStringLiteral("sql"), QStringLiteral("SELECT 1")}},
                                second.value(QStringLiteral("sid")).toString()));
                // The refreshed session is listed again, so the list holds two.
                const QCborMap again = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("clients")}});
                QVERIFY2(again.value(QStringLiteral("clients")).toArray().size() == 2, qPrintable(op));
            }
            // Eight days back, past the one-week limit.
            age.addBindValue(stamp(QDateTime::currentDateTime().addDays(-8)));
            QVERIFY(age.exec());
            // Opening a third client is what removes the stale session, with no other request in
            // between.
            QVERIFY(ok(g.open(QStringLiteral("third"))));
            // The existing query object is reused to count what is left under that label.
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM VX_SESSIONS WHERE label = 'second'")));
            QVERIFY(q.next());
            // The second session's row is gone.
            QCOMPARE(q.value(0).toInt(), 0);
        }
        // Called after the braces close, so db and both queries are destroyed first. Qt warns when
        // a connection still in use is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("sessioncheck"));
    }

    // "time" answers with the server's clock as a date-time.
    const QCborMap t = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("time")}});
    QVERIFY(t.value(QStringLiteral("time")).isDateTime());
    // Within five seconds of this process's clock.
    QVERIFY(qAbs(t.value(QStringLiteral("time")).toDateTime().secsTo(QDateTime::currentDateTime())) < 5);

    // Closes f's session. Its sid is then the first bad id below.
    VERIFY_OK(f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("close")}}));
    // Closed, forged, foreign and missing session ids are all refused.
    const QString forged = QString(64, QLatin1Char('a')) + QStringLiteral("@main");
    // A closed sid, a forged one, one naming a definition that does not exist, and none at all.
    for (const QString &bad : {f.sid, forged, QStringLiteral("xyz@nodef"), QString()}) {
        QCborMap m{{QStringLiteral("op"), QStringLiteral("query")}, {QStringLiteral("sql"), QStringLiteral("SELECT 1")}};
        // The empty case sends no "sid" key at all, which req() could not do.
        if (!bad.isEmpty())
            m.insert(QStringLiteral("sid"), bad);
        // Sent straight to the engine for that reason.
        const QCborMap a = f.engine->handle(m);
        QVERIFY(!ok(a));
        // Every case gets the same invalid-session text.
        QVERIFY2(err(a).contains(QStringLiteral("会话无效")), qPrintable(err(a)));
    }
    // An unknown connection definition is named in the refusal.
    const QCborMap unknownDef = f.engine->handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                                          {QStringLiteral("def"), QStringLiteral("other")}});
    QVERIFY(!ok(unknownDef));
    // The refusal names the definition that was asked for.
    QVERIFY(err(unknownDef).contains(QStringLiteral("other")));
}

void TstEngine::keyAccount_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::keyAccount()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    // The engine is built with key account vxkey / s3cret, and open() sends the same pair.
    Fixture f(backend, true, QStringLiteral("vxkey"), QStringLiteral("s3cret"));
    // The first open sends matching credentials and succeeds.
    f.openOk();   // the fixture sends the right account
    // Changes only what open() sends next. The engine was already built with the right password.
    f.cfg.keyPassword = QStringLiteral("wrong");
    // A second open, now with the wrong password.
    const QCborMap a = f.open();
    QVERIFY(!ok(a));
    // The whole error text is compared, so the message for a bad key account must not change.
    QCOMPARE(err(a), QStringLiteral("密钥帐号或密钥口令错误"));
    // A refused open hands out no session.
    QVERIFY(!a.contains(QStringLiteral("sid")));
}

void TstEngine::queryTypes_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::queryTypes()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    // The typed table is created with the owner's rights before the client writes to it.
    f.setup(kCreateT);
    // A whole-second time, since bound date-times carry whole seconds.
    const QDateTime at(QDate(2026, 12, 14), QTime(9, 30, 15));
    // Every column is bound by name. big is 2^40 = 1099511627776, past 32 bits. day is sent as the
    // start of a day, a date-time, into a date column.
    VERIFY_OK(f.exec(QStringLiteral("INSERT INTO t (id, n, big, amount, name, memo, at, day) "
                                    "VALUES (:id, :n, :big, :amount, :name, :memo, :at, :day)"),
                     QCborMap{{QStringLiteral("id"), QStringLiteral("A1")},
                              {QStringLiteral("n"), 7},
                              {QStringLiteral("big"), qint64(1) << 40},
                              {QStringLiteral("amount"), 1.125},
                              {QStringLiteral("name"), QStringLiteral("张三's")},
                              {QStringLiteral("memo"), QStringLiteral("备注")},
                              {QStringLiteral("at"), QCborValue(at)},
                              {QStringLiteral("day"), QCborValue(QDate(2026, 12, 1).startOfDay())}}));
    // A second row written as literals. big is left null, and amount is the negative of row A1's,
    // so the rounding check covers both signs.
    VERIFY_OK(f.exec(QStringLiteral("INSERT INTO t (id, n, amount) VALUES ('B2', 8, -1.125)")));

    // Parameters bound by name, case-insensitively, one used twice; a colon inside a literal
    // is text, not a parameter.
    const QCborMap a = f.query(QStringLiteral("SELECT id, n, big, amount, name, memo, at, day, "
                                              "round(amount, 2) AS r, 'a:b' AS lit FROM t "
                                              "WHERE name = :NAME OR (n = :n AND n = :n) ORDER BY id"),
                               QCborMap{{QStringLiteral("name"), QStringLiteral("张三's")},
                                        {QStringLiteral("N"), 8}});
    // Everything below needs a successful answer.
    QVERIFY2(ok(a), qPrintable(err(a)));
    // One map per result column: "n" is the name and "t" the FieldType as an integer.
    const QCborArray cols = a.value(QStringLiteral("cols")).toArray();
    // Converts a column's "t" integer back to FieldType for the comparisons.
    auto typeOf = [&](int i) { return FieldType(cols.at(i).toMap().value(QStringLiteral("t")).toInteger()); };
    // Lower-cased, so the case a backend reports a name in does not matter.
    QCOMPARE(cols.at(0).toMap().value(QStringLiteral("n")).toString().toLower(), QStringLiteral("id"));
    // id varchar(32) comes back as String. Column 4 (name) is not checked here.
    QCOMPARE(typeOf(0), FieldType::String);
    QCOMPARE(typeOf(1), FieldType::Integer);
    // bigint comes back as LargeInt, integer as Integer.
    QCOMPARE(typeOf(2), FieldType::LargeInt);
    QCOMPARE(typeOf(3), FieldType::Float);
    QCOMPARE(typeOf(5), FieldType::Memo);
    // timestamp maps to DateTime and date to Date.
    QCOMPARE(typeOf(6), FieldType::DateTime);
    QCOMPARE(typeOf(7), FieldType::Date);
    // The round() expression is typed Float on both backends.
    QCOMPARE(typeOf(8), FieldType::Float);

    const QCborArray rows = a.value(QStringLiteral("rows")).toArray();
    // Both rows match, ordered by id: A1 then B2.
    QCOMPARE(rows.size(), 2);
    const QCborArray r0 = rows.at(0).toArray();
    QCOMPARE(r0.at(0).toString(), QStringLiteral("A1"));
    // Checked as a CBOR integer, not a double holding 7.
    QVERIFY(r0.at(1).isInteger());
    QCOMPARE(r0.at(1).toInteger(), 7);
    QCOMPARE(r0.at(2).toInteger(), qint64(1) << 40);
    // amount comes back as a CBOR double.
    QVERIFY(r0.at(3).isDouble());
    QCOMPARE(r0.at(3).toDouble(), 1.125);
    // The apostrophe and non-ASCII text come back unchanged.
    QCOMPARE(r0.at(4).toString(), QStringLiteral("张三's"));
    QVERIFY(r0.at(6).isDateTime());
    // Converted to local time before comparing, so the time zone the date-time is given in does
    // not matter.
    QCOMPARE(r0.at(6).toDateTime().toLocalTime(), at);
    // Only the date part is compared for the date column.
    QCOMPARE(r0.at(7).toDateTime().toLocalTime().date(), QDate(2026, 12, 1));
    // round(x, 2) on a double column: half away from zero on both backends.
    QCOMPARE(r0.at(8).toDouble(), 1.13);
    QCOMPARE(rows.at(1).toArray().at(8).toDouble(), -1.13);
    // 'a:b' was not read as a parameter.
    QCOMPARE(r0.at(9).toString(), QStringLiteral("a:b"));
    // B2's big was never set and comes back null.
    QVERIFY(rows.at(1).toArray().at(2).isNull());

    // Dates compare as dates: date(col) and a bound date-time.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM t WHERE at >= :from AND date(at) = :day"),
                      QCborMap{{QStringLiteral("from"), QCborValue(at.addSecs(-60))},
                               {QStringLiteral("day"), QStringLiteral("2026-12-14")}})
                 .toInteger(),
             1);

    // A faulty statement answers with the database's message.
    const QCborMap bad = f.query(QStringLiteral("SELECT nosuchcolumn FROM t"));
    // A faulty statement gives ok false.
    QVERIFY(!ok(bad));
    // The database's own text is passed on, and it names the unknown column.
    QVERIFY2(err(bad).contains(QStringLiteral("nosuchcolumn")), qPrintable(err(bad)));
}

void TstEngine::paging_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("more");
    // Built by hand rather than through addBackendRows(), so each backend gets five rows with
    // extra columns.
    const QStringList backends = pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                                                   : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    for (const QString &b : backends) {
        // Rows 1–10; 15 remain, so more is true.
        QTest::newRow(qPrintable(b + QStringLiteral(" first page"))) << b << 0 << 10 << 1 << 10 << true;
        // Rows 11–20; 21–25 remain, so more is true.
        QTest::newRow(qPrintable(b + QStringLiteral(" middle page"))) << b << 10 << 10 << 11 << 10 << true;
        // Offset 20 leaves rows 21–25: five rows, nothing after.
        QTest::newRow(qPrintable(b + QStringLiteral(" last page"))) << b << 20 << 10 << 21 << 5 << false;
        // 15 + 10 = 25 reaches the last row exactly, so rows 16–25 come back and more is false.
        QTest::newRow(qPrintable(b + QStringLiteral(" exact end"))) << b << 15 << 10 << 16 << 10 << false;
        // Offset 30 is past all 25 rows: none come back. first is then unused.
        QTest::newRow(qPrintable(b + QStringLiteral(" past the end"))) << b << 30 << 10 << 0 << 0 << false;
    }
}

// Inserts 1 to 25 and checks each page from paging_data.
void TstEngine::paging()
{
    QFETCH(QString, backend);
    QFETCH(int, offset);
    QFETCH(int, limit);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(bool, more);
    Fixture f(backend);
    f.openOk();
    // A one-column table of integers.
    f.setup(QStringLiteral("CREATE TABLE p (n integer)"));
    QCborArray follow;
    // Builds 25 follow-up statements, each binding its own n, so the table holds 1 to 25.
    for (int i = 1; i <= 25; ++i)
        follow.append(QCborMap{{QStringLiteral("sql"), QStringLiteral("INSERT INTO p (n) VALUES (:n)")},
                               {QStringLiteral("params"), QCborMap{{QStringLiteral("n"), i}}}});
    // All 25 inserts are sent in a single apply request.
    VERIFY_OK(f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")}, {QStringLiteral("follow"), follow}}));
    // offset and limit are request fields, not SQL. The ORDER BY makes page contents fixed.
    const QCborMap a = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("query")},
                                      {QStringLiteral("sql"), QStringLiteral("SELECT n FROM p ORDER BY n")},
                                      {QStringLiteral("offset"), offset},
                                      {QStringLiteral("limit"), limit}});
    QVERIFY2(ok(a), qPrintable(err(a)));
    const QCborArray rows = a.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), count);
    // first is checked only when the page has rows.
    if (count > 0)
        QCOMPARE(rows.at(0).toArray().at(0).toInteger(), first);
    // "more" says whether rows remain after this page.
    QCOMPARE(a.value(QStringLiteral("more")).toBool(), more);
}

void TstEngine::execAndProcedureText_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::execAndProcedureText()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    f.setup(kCreateT);
    // Two rows with n = 1 each.
    VERIFY_OK(f.exec(QStringLiteral("INSERT INTO t (id, n) VALUES ('a', 1)")));
    VERIFY_OK(f.exec(QStringLiteral("INSERT INTO t (id, n) VALUES ('b', 1)")));
    // Both rows match, so affected is 2, and each becomes 1 + 4 = 5.
    const QCborMap a = f.exec(QStringLiteral("UPDATE t SET n = n + :d WHERE n = 1"), QCborMap{{QStringLiteral("d"), 4}});
    QVERIFY2(ok(a), qPrintable(err(a)));
    QCOMPARE(a.value(QStringLiteral("affected")).toInteger(), 2);
    // 5 + 5 = 10. The rejected statements below must leave this sum unchanged.
    QCOMPARE(f.scalar(QStringLiteral("SELECT sum(n) FROM t")).toInteger(), 10);

    // Procedures are reached only through "call" with named parameters, never as SQL text.
    for (const QString &sql : {QStringLiteral("EXEC SP_AddLogs 'ADMIN', '1.2.3.4', 'pc', 'x', 'y', 'MD001'"),
                               QStringLiteral("  exec SP_DataClear"), QStringLiteral("execute x"),
                               QStringLiteral("/* c */ CALL something()")}) {
        const QCborMap r = f.exec(sql);
        // Each is refused by exec, with an error text that mentions stored procedures.
        QVERIFY2(!ok(r), qPrintable(sql));
        QVERIFY(err(r).contains(QStringLiteral("存储过程")));
        // Refused by query as well.
        QVERIFY(!ok(f.query(sql)));
    }
    // The EXEC SP_AddLogs text wrote no log row.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM VX_LOGS")).toInteger(), 0);

    // One statement per text on both backends; a ";" inside a literal or a trailing one is fine.
    for (const QString &sql : {QStringLiteral("UPDATE t SET n = 0; CREATE TABLE y (a integer)"),
                               QStringLiteral("UPDATE t SET n = 0 WHERE id = 'a';DELETE FROM t"),
                               QStringLiteral("UPDATE t SET n = 0 -- c\n; DELETE FROM t")}) {
        const QCborMap r = f.exec(sql);
        QVERIFY2(!ok(r), qPrintable(sql));
        // The whole text is compared: the one-statement refusal.
        QCOMPARE(err(r), QStringLiteral("一次只能执行一条 SQL 语句"));
    }
    // Still 10. Each refused text began with UPDATE t SET n = 0, which would have made the sum 0
    // had any part of it run.
    QCOMPARE(f.scalar(QStringLiteral("SELECT sum(n) FROM t")).toInteger(), 10);
    // A ";" inside a literal and a trailing "; " are both accepted.
    VERIFY_OK(f.exec(QStringLiteral("UPDATE t SET memo = 'a;b' WHERE id = 'a'; ")));
    QCOMPARE(f.scalar(QStringLiteral("SELECT memo FROM t WHERE id = 'a'")).toString(), QStringLiteral("a;b"));
    // An unknown procedure name through "call" is refused and named in the error.
    const QCborMap unknown = f.call(QStringLiteral("SP_NoSuchThing"));
    QVERIFY(!ok(unknown));
    QVERIFY(err(unknown).contains(QStringLiteral("SP_NoSuchThing")));
}

void TstEngine::applyByKey_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::applyByKey()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    // h is the header table with a one-field key, and l the lines table with the two-field key
    // (hid, line).
    f.setup(QStringLiteral("CREATE TABLE h (id varchar(32) PRIMARY KEY, total double precision)"));
    f.setup(QStringLiteral("CREATE TABLE l (hid varchar(32), line integer, qty integer, "
                                    "PRIMARY KEY (hid, line))"));
    f.setup(QStringLiteral("INSERT INTO l (hid, line, qty) VALUES ('H0', 1, 5)"));
    f.setup(QStringLiteral("INSERT INTO l (hid, line, qty) VALUES ('H0', 2, 6)"));

    // Two datasets and a follow-up in one request: insert a header, insert, edit and delete lines
    // by a two-field key.
    const QCborArray sets = {
        QCborMap{{QStringLiteral("table"), QStringLiteral("h")},
                 {QStringLiteral("keys"), QCborArray{QStringLiteral("id")}},
                 {QStringLiteral("changes"),
                  QCborArray{change("i", QCborMap{{QStringLiteral("id"), QStringLiteral("H1")},
                                                  {QStringLiteral("total"), 0.0}})}}},
        QCborMap{{QStringLiteral("table"), QStringLiteral("l")},
                 {QStringLiteral("keys"), QCborArray{QStringLiteral("hid"), QStringLiteral("line")}},
                 {QStringLiteral("changes"),
                  QCborArray{change("i", QCborMap{{QStringLiteral("hid"), QStringLiteral("H1")},
                                                  {QStringLiteral("line"), 1},
                                                  {QStringLiteral("qty"), 3}}),
                             change("u", QCborMap{{QStringLiteral("qty"), 9}, {QStringLiteral("hid"), QStringLiteral("H1")}},
                                    QCborMap{{QStringLiteral("HID"), QStringLiteral("H0")}, {QStringLiteral("line"), 2}}),
                             change("d", {}, QCborMap{{QStringLiteral("hid"), QStringLiteral("H0")},
                                                      {QStringLiteral("line"), 1}})}}}};
    // Runs after the sets in the same request. The UPDATE totals H1's lines, and the procedure is
    // named in lower case with mode 4 on "BB".
    const QCborArray follow = {
        QCborMap{{QStringLiteral("sql"), QStringLiteral("UPDATE h SET total = (SELECT sum(qty) FROM l WHERE hid = :id) WHERE id = :id")},
                 {QStringLiteral("params"), QCborMap{{QStringLiteral("id"), QStringLiteral("H1")}}}},
        QCborMap{{QStringLiteral("proc"), QStringLiteral("s_getnextnumbm")},
                 {QStringLiteral("params"), QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("BB")},
                                                     {QStringLiteral("ISZBM"), 4}}}}};
    // Sets and follow-ups go in one request.
    const QCborMap a = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")},
                                      {QStringLiteral("sets"), sets},
                                      {QStringLiteral("follow"), follow}});
    QVERIFY2(ok(a), qPrintable(err(a)));
    // One entry per follow-up, in order, and none for the sets.
    const QCborArray outs = a.value(QStringLiteral("outs")).toArray();
    QCOMPARE(outs.size(), 2);
    // The UPDATE changed the one header row.
    QCOMPARE(outs.at(0).toMap().value(QStringLiteral("affected")).toInteger(), 1);
    // The procedure's output: mode 4 with "BB" and no earlier number gives "BB0001".
    QCOMPARE(outs.at(1).toMap().value(QStringLiteral("GetDQDH")).toString(), QStringLiteral("BB0001"));

    // Only H1's lines remain.
    const QCborMap lines = f.query(QStringLiteral("SELECT hid, line, qty FROM l ORDER BY hid, line"));
    // Compared as diagnostic text, so a mismatch prints both arrays.
    QCOMPARE(QCborValue(lines.value(QStringLiteral("rows"))).toDiagnosticNotation(),
             QCborValue(QCborArray{QCborArray{QStringLiteral("H1"), 1, 3}, QCborArray{QStringLiteral("H1"), 2, 9}})
                 .toDiagnosticNotation());
    // 3 + 9 = 12, from the follow-up that ran after the line changes.
    QCOMPARE(f.scalar(QStringLiteral("SELECT total FROM h WHERE id = 'H1'")).toDouble(), 12.0);

    // An edit of a row that is gone (changed by someone else) fails and writes nothing.
    const QCborArray stale = {QCborMap{
        {QStringLiteral("table"), QStringLiteral("l")},
        {QStringLiteral("keys"), QCborArray{QStringLiteral("hid"), QStringLiteral("line")}},
        {QStringLiteral("changes"),
         QCborArray{change("i", QCborMap{{QStringLiteral("hid"), QStringLiteral("H2")}, {QStringLiteral("line"), 1}}),
                    change("u", QCborMap{{QStringLiteral("qty"), 1}},
                           QCborMap{{QStringLiteral("hid"), QStringLiteral("H0")}, {QStringLiteral("line"), 2}})}}}};
    // Sent as its own request.
    const QCborMap s = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")}, {QStringLiteral("sets"), stale}});
    QVERIFY(!ok(s));
    // The missing row gives the changed-or-deleted-by-another text.
    QVERIFY2(err(s).contains(QStringLiteral("已被他人修改或删除")), qPrintable(err(s)));
    // The insert that came before the failing update is not kept.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM l WHERE hid = 'H2'")).toInteger(), 0);
}

void TstEngine::unitOfWorkIsAllOrNothing_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("lastFollowUp");
    QTest::addColumn<QString>("message");
    // Three ways for the last step of a unit to fail, run on each backend.
    const QStringList backends = pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                                                   : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    for (const QString &b : backends) {
        QTest::newRow(qPrintable(b + QStringLiteral(" failing statement")))
            << b << QStringLiteral("INSERT INTO w (id) VALUES ('w1')") << QString();   // duplicate key
        QTest::newRow(qPrintable(b + QStringLiteral(" unknown table")))
            << b << QStringLiteral("UPDATE nosuchtable SET x = 1") << QStringLiteral("nosuchtable");
        QTest::newRow(qPrintable(b + QStringLiteral(" failing procedure")))
            << b << QStringLiteral("proc:S_GetNextNumBM") << QStringLiteral("编号方式无效");
    }
}

void TstEngine::unitOfWorkIsAllOrNothing()
{
    // Runs once per data row.
    QFETCH(QString, backend);
    QFETCH(QString, lastFollowUp);
    QFETCH(QString, message);
    Fixture f(backend);
    f.openOk();
    // w receives the set's row, and bal holds the balance of 100 that the unit takes 30 from.
    f.setup(QStringLiteral("CREATE TABLE w (id varchar(10) PRIMARY KEY, n integer)"));
    f.setup(QStringLiteral("CREATE TABLE bal (id integer PRIMARY KEY, n integer)"));
    f.setup(QStringLiteral("INSERT INTO bal (id, n) VALUES (1, 100)"));
    QCborMap last;
    // "proc:" is 5 characters, so mid(5) leaves the procedure name.
    if (lastFollowUp.startsWith(QLatin1String("proc:")))
        last = QCborMap{{QStringLiteral("proc"), lastFollowUp.mid(5)},
                        {QStringLiteral("params"), QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("XS1")},
                                                            {QStringLiteral("ISZBM"), 9}}}};
    else
        last = QCborMap{{QStringLiteral("sql"), lastFollowUp}};
    // The unit's change set: one insert into w.
    const QCborArray sets = {QCborMap{{QStringLiteral("table"), QStringLiteral("w")},
                                      {QStringLiteral("keys"), QCborArray{QStringLiteral("id")}},
                                      {QStringLiteral("changes"),
                                       QCborArray{change("i", QCborMap{{QStringLiteral("id"), QStringLiteral("w1")},
                                                                       {QStringLiteral("n"), 1}})}}}};
    // Takes 30 from the balance and draws a mode-1 number, so VX_NUMBM gets a row, before the
    // failing last step.
    const QCborArray follow = {
        QCborMap{{QStringLiteral("sql"), QStringLiteral("UPDATE bal SET n = n - 30 WHERE id = 1")}},
        QCborMap{{QStringLiteral("proc"), QStringLiteral("S_GetNextNumBM")},
                 {QStringLiteral("params"), QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("XS1")},
                                                     {QStringLiteral("ISZBM"), 1}}}},
        last};
    const QCborMap a = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")},
                                      {QStringLiteral("sets"), sets}, {QStringLiteral("follow"), follow}});
    // The unit fails as a whole.
    QVERIFY(!ok(a));
    QVERIFY(!err(a).isEmpty());
    // The text is checked only for rows that name one.
    if (!message.isEmpty())
        QVERIFY2(err(a).contains(message), qPrintable(err(a)));
    // Nothing of it stays: not the change set, not the balance, not the number counter.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM w")).toInteger(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT n FROM bal WHERE id = 1")).toInteger(), 100);
    // The numbering table starts empty in a fresh database and stays empty here.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM VX_NUMBM")).toInteger(), 0);
    // The connection is usable afterwards.
    VERIFY_OK(f.exec(QStringLiteral("UPDATE bal SET n = n + 1")));
}

void TstEngine::identifierInjectionRefused_data()
{
    // Each row places one unusable name in the table, key or field position of an otherwise valid
    // update.
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    const QStringList backends = pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                                                   : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    for (const QString &b : backends) {
        // A statement appended to the table name.
        QTest::newRow(qPrintable(b + QStringLiteral(" table"))) << b << QStringLiteral("v; DROP TABLE v") << QStringLiteral("id") << QStringLiteral("n");
        // Quoted, even though it names the real table: only plain names are accepted.
        QTest::newRow(qPrintable(b + QStringLiteral(" quoted table"))) << b << QStringLiteral("\"v\"") << QStringLiteral("id") << QStringLiteral("n");
        // An expression in the key position.
        QTest::newRow(qPrintable(b + QStringLiteral(" key"))) << b << QStringLiteral("v") << QStringLiteral("id = id OR 1") << QStringLiteral("n");
        // A field name carrying an assignment and a line comment.
        QTest::newRow(qPrintable(b + QStringLiteral(" field"))) << b << QStringLiteral("v") << QStringLiteral("id") << QStringLiteral("n = 0 --");
        // An empty field name is refused as well.
        QTest::newRow(qPrintable(b + QStringLiteral(" empty field"))) << b << QStringLiteral("v") << QStringLiteral("id") << QString();
    }
}

void TstEngine::identifierInjectionRefused()
{
    QFETCH(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QString, field);
    // Runs once per data row.
    Fixture f(backend);
    f.openOk();
    f.setup(QStringLiteral("CREATE TABLE v (id varchar(10) PRIMARY KEY, n integer)"));
    f.setup(QStringLiteral("INSERT INTO v (id, n) VALUES ('a', 1)"));
    f.setup(QStringLiteral("INSERT INTO v (id, n) VALUES ('b', 2)"));
    // Updates row 'a' to 99 through whatever name the row supplies.
    const QCborArray sets = {QCborMap{{QStringLiteral("table"), table},
                                      {QStringLiteral("keys"), QCborArray{key}},
                                      {QStringLiteral("changes"),
                                       QCborArray{change("u", QCborMap{{field, 99}},
                                                         QCborMap{{key, QStringLiteral("a")}})}}}};
    const QCborMap a = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")}, {QStringLiteral("sets"), sets}});
    QVERIFY(!ok(a));
    // The invalid-name refusal.
    QVERIFY2(err(a).contains(QStringLiteral("名称无效")), qPrintable(err(a)));
    // 1 + 2 = 3: nothing was written.
    QCOMPARE(f.scalar(QStringLiteral("SELECT sum(n) FROM v")).toInteger(), 3);
}

void TstEngine::relativeUpdatesFromTwoThreads_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::relativeUpdatesFromTwoThreads()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    f.setup(QStringLiteral("CREATE TABLE acc (id integer PRIMARY KEY, n integer)"));
    f.setup(QStringLiteral("INSERT INTO acc (id, n) VALUES (1, 0)"));
    // Two threads at 150 each, so the final value must be 300.
    constexpr int kPerThread = 150;
    // Atomic because both threads increment it.
    std::atomic<int> failures{0};
    // Only the first error text is kept, for the failure message, and the mutex guards it.
    QString firstError;
    QMutex errorMutex;
    // Both threads share f and its one session, each sending 150 units that read the row and then
    // add 1.
    auto worker = [&] {
        for (int i = 0; i < kPerThread; ++i) {
            const QCborMap a = f.req(QCborMap{
                {QStringLiteral("op"), QStringLiteral("apply")},
                // A unit of work that reads before it writes: on SQLite a deferred transaction
                // would fail here with a busy snapshot instead of waiting its turn.
                {QStringLiteral("follow"),
                 QCborArray{QCborMap{{QStringLiteral("sql"), QStringLiteral("SELECT n FROM acc WHERE id = 1")}},
                            QCborMap{{QStringLiteral("sql"), QStringLiteral("UPDATE acc SET n = n + :d WHERE id = 1")},
                                     {QStringLiteral("params"), QCborMap{{QStringLiteral("d"), 1}}}}}}});
            // Any failed unit counts. The test wants none, not merely the right total.
            if (!ok(a)) {
                ++failures;
                QMutexLocker lock(&errorMutex);
                if (firstError.isEmpty())
                    firstError = err(a);
            }
        }
    };
    // Both threads are created, then started, so they run at the same time.
    std::unique_ptr<QThread> t1(QThread::create(worker));
    std::unique_ptr<QThread> t2(QThread::create(worker));
    t1->start();
    t2->start();
    // Up to two minutes each.
    QVERIFY(t1->wait(120000));
    QVERIFY(t2->wait(120000));
    // Reported with the first engine error.
    QVERIFY2(failures == 0, qPrintable(firstError));
    // 2 × 150 = 300: every increment landed once and none was lost.
    QCOMPARE(f.scalar(QStringLiteral("SELECT n FROM acc WHERE id = 1")).toInteger(), 2 * kPerThread);
}

void TstEngine::deadlockedUnitIsRetried_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

// Two units take the same two rows in opposite order, each pausing between them: on
// PostgreSQL they deadlock, the database gives one up, and the server runs that unit again.
// Both land, each exactly once. (SQLite queues writers, so there the units just run in turn.)
void TstEngine::deadlockedUnitIsRetried()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    // The pause and the deadlock counter are PostgreSQL only.
    const bool pg = backend == QLatin1String("postgres");
    // hot holds the two rows both units bump. landed gets one row per unit, keyed by its name, so
    // a unit that ran twice would fail on its key.
    f.setup(QStringLiteral("CREATE TABLE hot (id integer PRIMARY KEY, n integer)"));
    f.setup(QStringLiteral("CREATE TABLE landed (id varchar(10) PRIMARY KEY)"));
    f.setup(QStringLiteral("INSERT INTO hot (id, n) VALUES (1, 0), (2, 0)"));
    // The server-wide deadlock count for this database, read with the owner's rights. On SQLite it
    // is always 0.
    auto deadlocks = [&] {
        return pg ? vxtest::ownerScalar(f.cfg.definitions.value(QStringLiteral("main")),
                                        QStringLiteral("SELECT deadlocks FROM pg_stat_database WHERE datname = current_database()"))
                        .toLongLong()
                  : 0;
    };
    // Taken before the units run, so the check at the end sees only new deadlocks.
    const qint64 deadlocksBefore = deadlocks();
    // Each unit opens its own session labelled with its name, then in one apply inserts that name
    // into landed and bumps first, pauses, and bumps second.
    auto unit = [&](const QString &name, int first, int second) {
        const QCborMap sid = f.open(name);
        auto bump = [](int id) {
            return QCborMap{{QStringLiteral("sql"), QStringLiteral("UPDATE hot SET n = n + 1 WHERE id = :id")},
                            {QStringLiteral("params"), QCborMap{{QStringLiteral("id"), id}}}};
        };
        // 0.4 s on PostgreSQL, so each unit holds its first row lock before asking for the other.
        // SQLite has no pg_sleep and gets a plain SELECT.
        const QCborMap pause{{QStringLiteral("sql"), pg ? QStringLiteral("SELECT pg_sleep(0.4)") : QStringLiteral("SELECT 1")}};
        return f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")},
                              {QStringLiteral("sets"),
                               QCborArray{QCborMap{{QStringLiteral("table"), QStringLiteral("landed")},
                                                   {QStringLiteral("keys"), QCborArray{QStringLiteral("id")}},
                                                   {QStringLiteral("changes"),
                                                    QCborArray{change("i", QCborMap{{QStringLiteral("id"), name}})}}}}},
                              {QStringLiteral("follow"), QCborArray{bump(first), pause, bump(second)}}},
                     sid.value(QStringLiteral("sid")).toString());
    };
    // Written by the threads and read only after both wait() calls return.
    QCborMap a, b;
    // A takes row 1 then 2, and B takes 2 then 1.
    std::unique_ptr<QThread> ta(QThread::create([&] { a = unit(QStringLiteral("A"), 1, 2); }));
    std::unique_ptr<QThread> tb(QThread::create([&] { b = unit(QStringLiteral("B"), 2, 1); }));
    ta->start();
    tb->start();
    // Up to a minute each.
    QVERIFY(ta->wait(60000));
    QVERIFY(tb->wait(60000));
    // Both units succeed, including the one the database gave up.
    QVERIFY2(ok(a), qPrintable(err(a)));
    QVERIFY2(ok(b), qPrintable(err(b)));
    // Two landed rows and n = 2 on each hot row: each unit's changes applied exactly once.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM landed")).toInteger(), 2);
    QCOMPARE(f.scalar(QStringLiteral("SELECT n FROM hot WHERE id = 1")).toInteger(), 2);
    QCOMPARE(f.scalar(QStringLiteral("SELECT n FROM hot WHERE id = 2")).toInteger(), 2);
    // The statistics reach other sessions within about a second.
    if (pg)
        QTRY_VERIFY2_WITH_TIMEOUT(deadlocks() > deadlocksBefore, "the two units did not deadlock: the case shows nothing",
                                  10000);
}

void TstEngine::numbersFrom16Threads_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::numbersFrom16Threads()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    // 16 threads × 20 calls = 320 numbers.
    constexpr int kThreads = 16;
    constexpr int kEach = 20;
    // Guards both lists, which every thread appends to.
    QMutex mutex;
    QStringList numbers;
    QStringList errors;
    // Owns the threads, so they are destroyed when the test returns.
    std::vector<std::unique_ptr<QThread>> threads;
    // Times the whole run, for the log line.
    QElapsedTimer clock;
    clock.start();
    for (int t = 0; t < kThreads; ++t) {
        // Each thread opens its own session, then draws 20 mode-1 numbers for "XS3".
        threads.emplace_back(QThread::create([&] {
            // Each client has its own session, as separate programs would.
            const QCborMap o = f.open(QStringLiteral("client"));
            const QString sid = o.value(QStringLiteral("sid")).toString();
            for (int i = 0; i < kEach; ++i) {
                const QCborMap a = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("call")},
                                                  {QStringLiteral("proc"), QStringLiteral("S_GetNextNumBM")},
                                                  {QStringLiteral("params"),
                                                   QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("XS3")},
                                                            {QStringLiteral("ISZBM"), 1},
                                                            {QStringLiteral("ZBM"), QString()}}}},
                                         sid);
                // Held while recording the result, not during the call, so the calls themselves
                // overlap.
                QMutexLocker lock(&mutex);
                if (ok(a))
                    numbers << a.value(QStringLiteral("out")).toMap().value(QStringLiteral("GetDQDH")).toString();
                else
                    errors << err(a);
            }
        }));
        // Each thread starts as soon as it is made.
        threads.back()->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(180000));
    // Logged only, not checked.
    qInfo("%s: %d numbers from %d threads in %lld ms", qPrintable(backend), kThreads * kEach, kThreads,
          clock.elapsed());
    // No call may fail. The first error is shown.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0)));
    QCOMPARE(numbers.size(), kThreads * kEach);
    // A set of the numbers: as large as the list means no duplicates.
    const QSet<QString> distinct(numbers.cbegin(), numbers.cend());
    QCOMPARE(distinct.size(), numbers.size());
    // No gaps either: the counter moved exactly once per number.
    numbers.sort();
    // The number is "XS3", then today as yyMMdd, then the counter.
    const QString stem = QStringLiteral("XS3") + QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    // The first is 0001 and the last is 0320 (arg pads 320 to four digits with '0'), so with 320
    // distinct numbers there are no gaps.
    QCOMPARE(numbers.first(), stem + QStringLiteral("0001"));
    QCOMPARE(numbers.last(), stem + QStringLiteral("%1").arg(kThreads * kEach, 4, 10, QLatin1Char('0')));
}

void TstEngine::numberFormats_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("mainDjlx");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("zbm");
    QTest::addColumn<QStringList>("expected");   // three calls in a row; "%D" = today yyMMdd
    const QStringList backends = pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                                                   : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    for (const QString &b : backends) {
        // Mode 1: prefix, today, then four digits.
        QTest::newRow(qPrintable(b + QStringLiteral(" mode 1 sales slip")))
            << b << QStringLiteral("XS3") << 1 << QString()
            << QStringList{QStringLiteral("XS3%D0001"), QStringLiteral("XS3%D0002"), QStringLiteral("XS3%D0003")};
        // In mode 1 a code of "2" changes nothing: "SKD12" and the date, counting from 0001 as
        // above.
        QTest::newRow(qPrintable(b + QStringLiteral(" mode 1 sub-code shares the series")))
            << b << QStringLiteral("SKD12") << 1 << QStringLiteral("2")
            << QStringList{QStringLiteral("SKD12%D0001"), QStringLiteral("SKD12%D0002"), QStringLiteral("SKD12%D0003")};
        // Mode 2: the code "A3" and four digits, with no prefix or date.
        QTest::newRow(qPrintable(b + QStringLiteral(" mode 2 product code")))
            << b << QStringLiteral("SPZLA3") << 2 << QStringLiteral("A3")
            << QStringList{QStringLiteral("A30001"), QStringLiteral("A30002"), QStringLiteral("A30003")};
        // Mode 3: the code and six digits, e.g. MD003000001.
        QTest::newRow(qPrintable(b + QStringLiteral(" mode 3 customer card")))
            << b << QStringLiteral("GKZL3") << 3 << QStringLiteral("MD003")
            << QStringList{QStringLiteral("MD003000001"), QStringLiteral("MD003000002"), QStringLiteral("MD003000003")};
        // Mode 4: the code and four digits, as in applyByKey.
        QTest::newRow(qPrintable(b + QStringLiteral(" mode 4 report id")))
            << b << QStringLiteral("BB") << 4 << QStringLiteral("BB")
            << QStringList{QStringLiteral("BB0001"), QStringLiteral("BB0002"), QStringLiteral("BB0003")};
        // Mode 7 is refused with the invalid-mode text.
        QTest::newRow(qPrintable(b + QStringLiteral(" unknown mode"))) << b << QStringLiteral("XS3") << 7 << QString()
                                                                       << QStringList{QStringLiteral("!编号方式无效")};
        // An empty prefix is refused.
        QTest::newRow(qPrintable(b + QStringLiteral(" no prefix"))) << b << QString() << 1 << QString()
                                                                    << QStringList{QStringLiteral("!单据类型不能为空")};
    }
}

void TstEngine::numberFormats()
{
    // Runs once per data row.
    QFETCH(QString, backend);
    QFETCH(QString, mainDjlx);
    QFETCH(int, mode);
    QFETCH(QString, zbm);
    QFETCH(QStringList, expected);
    Fixture f(backend);
    f.openOk();
    // Today as yyMMdd, to replace "%D" in the expected numbers.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    // The calls run in order, so the second and third entries see the counter after the first.
    for (const QString &e : expected) {
        // Every call sends a ZBM, even an empty one.
        const QCborMap a = f.call(QStringLiteral("S_GetNextNumBM"),
                                  QCborMap{{QStringLiteral("MainDJLX"), mainDjlx},
                                           {QStringLiteral("ISZBM"), mode},
                                           {QStringLiteral("ZBM"), zbm}});
        // An expected error: the text after "!" must appear in the refusal. The loop then moves
        // on.
        if (e.startsWith(QLatin1Char('!'))) {
            QVERIFY(!ok(a));
            QVERIFY2(err(a).contains(e.mid(1)), qPrintable(err(a)));
            continue;
        }
        QVERIFY2(ok(a), qPrintable(err(a)));
        // The number comes back in out.GetDQDH.
        QCOMPARE(a.value(QStringLiteral("out")).toMap().value(QStringLiteral("GetDQDH")).toString(),
                 QString(e).replace(QStringLiteral("%D"), today));
    }
}

void TstEngine::addLogs_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::addLogs()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    // One second back, to allow for clock rounding at the lower bound.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Parameters by name. czsj carries a date in 2000, which the row must not take.
    const QCborMap a = f.call(QStringLiteral("SP_AddLogs"),
                              QCborMap{{QStringLiteral("userCode"), QStringLiteral("ADMIN")},
                                       {QStringLiteral("ipdz"), QStringLiteral("10.0.0.5")},
                                       {QStringLiteral("jsjm"), QStringLiteral("POS-1")},
                                       {QStringLiteral("czlx"), QStringLiteral("功能使用")},
                                       {QStringLiteral("cznr"), QStringLiteral("进入销售单")},
                                       {QStringLiteral("mdbh"), QStringLiteral("MD001")},
                                       // a client clock is ignored: the server stamps the time
                                       {QStringLiteral("czsj"), QCborValue(QDateTime(QDate(2000, 1, 1), QTime(0, 0)))}});
    QVERIFY2(ok(a), qPrintable(err(a)));
    // Read through the client session, in a fixed column order.
    const QCborMap q = f.query(QStringLiteral("SELECT czr, mdbh, ipdz, jsjm, czlx, cznr, czsj, id FROM VX_LOGS"));
    const QCborArray rows = q.value(QStringLiteral("rows")).toArray();
    // Exactly one log row.
    QCOMPARE(rows.size(), 1);
    const QCborArray r = rows.at(0).toArray();
    // userCode is stored in the czr column.
    QCOMPARE(r.at(0).toString(), QStringLiteral("ADMIN"));
    QCOMPARE(r.at(1).toString(), QStringLiteral("MD001"));
    QCOMPARE(r.at(2).toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(r.at(3).toString(), QStringLiteral("POS-1"));
    QCOMPARE(r.at(4).toString(), QStringLiteral("功能使用"));
    QCOMPARE(r.at(5).toString(), QStringLiteral("进入销售单"));
    // Converted to local time before comparing with local clock readings.
    const QDateTime stamped = r.at(6).toDateTime().toLocalTime();
    // Between one second before the call and one second after now: the server's time, not the
    // client's 2000-01-01.
    QVERIFY2(stamped >= before && stamped <= QDateTime::currentDateTime().addSecs(1),
             qPrintable(stamped.toString(Qt::ISODate)));
    // The server gives the row a 32-character id.
    QCOMPARE(r.at(7).toString().size(), 32);
}

void TstEngine::backup_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("savePath");
    // Each row gives the savePath sent and the file name expected in the backup folder, or empty
    // when the path must be refused.
    QTest::addColumn<QString>("written");   // file name expected in the backup folder; empty = refused
    const QStringList backends = pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                                                   : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    for (const QString &b : backends) {
        // A plain name is written as given.
        QTest::newRow(qPrintable(b + QStringLiteral(" plain name")))
            << b << QStringLiteral("VAVOR_Back20261214093000.bak") << QStringLiteral("VAVOR_Back20261214093000.bak");
        // Only the last part after the backslashes is kept.
        QTest::newRow(qPrintable(b + QStringLiteral(" windows path keeps only the name")))
            << b << QStringLiteral("E:\\VXERPBAK\\CJ_VAVOR_Back1.bak") << QStringLiteral("CJ_VAVOR_Back1.bak");
        // Paths that climb, a folder with no file name, and an empty path are refused.
        QTest::newRow(qPrintable(b + QStringLiteral(" climbing path"))) << b << QStringLiteral("../../outside.bak") << QString();
        QTest::newRow(qPrintable(b + QStringLiteral(" climbing windows path"))) << b << QStringLiteral("..\\outside.bak") << QString();
        QTest::newRow(qPrintable(b + QStringLiteral(" folder only"))) << b << QStringLiteral("/tmp/") << QString();
        QTest::newRow(qPrintable(b + QStringLiteral(" empty"))) << b << QString() << QString();
    }
}

void TstEngine::backup()
{
    // Runs once per data row.
    QFETCH(QString, backend);
    QFETCH(QString, savePath);
    QFETCH(QString, written);
    Fixture f(backend);
    f.openOk();
    // A marker table with 42, looked for in the copy.
    f.setup(QStringLiteral("CREATE TABLE keep (n integer)"));
    f.setup(QStringLiteral("INSERT INTO keep (n) VALUES (42)"));
    const QCborMap a = f.call(QStringLiteral("SP_BackupDB"), QCborMap{{QStringLiteral("savePath"), savePath}});
    // The folder the engine writes backups to.
    const QDir backupDir(f.cfg.backupDir);
    // A refused path has the invalid-path text, nothing beside the temporary folder, and an empty
    // backup folder.
    if (written.isEmpty()) {
        QVERIFY(!ok(a));
        QVERIFY2(err(a).contains(QStringLiteral("备份路径无效")), qPrintable(err(a)));
        QVERIFY(!QFile::exists(QDir(f.dir.path()).filePath(QStringLiteral("outside.bak"))));
        QVERIFY(backupDir.entryList(QDir::Files).isEmpty());
        return;
    }
    QVERIFY2(ok(a), qPrintable(err(a)));
    // On PostgreSQL, Ret 0 with ok true means pg_dump could not run, which backupWithoutPgDump
    // covers, so the case is skipped.
    if (backend == QLatin1String("postgres") && a.value(QStringLiteral("out")).toMap().value(QStringLiteral("Ret")).toInteger() == 0)
        QSKIP("pg_dump not usable against this server");
    // Ret 1 means a file was written.
    QCOMPARE(a.value(QStringLiteral("out")).toMap().value(QStringLiteral("Ret")).toInteger(), 1);
    // Exactly one file, with the expected name.
    QCOMPARE(backupDir.entryList(QDir::Files), QStringList{written});
    const QString file = backupDir.filePath(written);
    // SQLite: the copy opens as a database and holds the marker row.
    if (backend == QLatin1String("sqlite")) {
        // The copy is a complete database of its own.
        {
            // Named separately from the default connection and removed after the inner braces
            // close.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backupcheck"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT n FROM keep")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 42);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("backupcheck"));
    } else {
        QFile fh(file);
        QVERIFY(fh.open(QIODevice::ReadOnly));
        // pg_dump custom-format archives begin with "PGDMP".
        QCOMPARE(fh.read(5), QByteArray("PGDMP"));
    }
}

void TstEngine::backupWithoutPgDump()
{
    // Skipped without PostgreSQL.
    if (pgUrl().isEmpty())
        QSKIP("PostgreSQL only (VX_TEST_PG not set)");
    // pg_dump is pointed at a file that does not exist, which takes effect only in the engine
    // built next.
    Fixture f(QStringLiteral("postgres"));
    f.cfg.pgDumpPath = f.dir.filePath(QStringLiteral("no-pg_dump"));
    // Replaces the engine the fixture already built.
    f.engine = std::make_unique<Engine>(f.cfg);
    f.openOk();
    const QCborMap a = f.call(QStringLiteral("SP_BackupDB"), QCborMap{{QStringLiteral("savePath"), QStringLiteral("x.bak")}});
    // A missing pg_dump does not fail the call; it is reported as Ret 0.
    QVERIFY2(ok(a), qPrintable(err(a)));
    QCOMPARE(a.value(QStringLiteral("out")).toMap().value(QStringLiteral("Ret")).toInteger(), 0);
    // And nothing is written.
    QVERIFY(QDir(f.cfg.backupDir).entryList(QDir::Files).isEmpty());
}

void TstEngine::reconnectAfterLostServerConnection()
{
    // Skipped without PostgreSQL.
    if (pgUrl().isEmpty())
        QSKIP("PostgreSQL only (VX_TEST_PG not set)");
    Fixture f(QStringLiteral("postgres"));
    f.openOk();
    // The server process behind this thread's connection.
    const qint64 pid = f.scalar(QStringLiteral("SELECT pg_backend_pid()")).toInteger();
    QVERIFY(pid > 0);
    {
        // The server ends this thread's connection, as a restart or fail-over would (the
        // owner ends its own connections; a client statement may not).
        QVERIFY(!ok(f.query(QStringLiteral("SELECT pg_terminate_backend(:pid)"), QCborMap{{QStringLiteral("pid"), pid}})));
        // The owner ends it with a bound pid.
        f.setup(QStringLiteral("SELECT pg_terminate_backend(:pid)"), {{QStringLiteral("pid"), pid}});
    }
    // The termination takes effect a moment later; the first request that meets it fails.
    bool failed = false;
    // Up to 100 tries 50 ms apart, about 5 s, until a request fails on the ended connection.
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !ok(f.query(QStringLiteral("SELECT 1")));
        if (!failed)
            QTest::qWait(50);
    }
    // The failure has to show up within the tries.
    QVERIFY(failed);
    // The next request runs on a new connection.
    const QCborMap next = f.query(QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY2(ok(next), qPrintable(err(next)));
    const QCborValue again = next.value(QStringLiteral("rows")).toArray().at(0).toArray().at(0);
    QVERIFY(again.isInteger());
    // A different pid means a new server connection.
    QVERIFY(again.toInteger() != pid);
}

void TstEngine::dataClear_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("trusted");
    const QStringList backends = pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                                                   : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    for (const QString &b : backends) {
        QTest::newRow(qPrintable(b + QStringLiteral(" local session"))) << b << true;
        QTest::newRow(qPrintable(b + QStringLiteral(" normal session"))) << b << false;
    }
}

void TstEngine::dataClear()
{
    // Runs once per data row.
    QFETCH(QString, backend);
    QFETCH(bool, trusted);
    // trusted goes into cfg.trustedLocal.
    Fixture f(backend, trusted);
    f.openOk();
    // A table of the test's own with one row, a store row in VX_mdzl, and a number drawn so
    // VX_NUMBM has a row.
    f.setup(QStringLiteral("CREATE TABLE T_REBUILD (id varchar(32) PRIMARY KEY)"));
    f.setup(QStringLiteral("INSERT INTO T_REBUILD (id) VALUES ('S1')"));
    f.setup(QStringLiteral("INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('M1', 'MD001', '总店')"));
    VERIFY_OK(f.call(QStringLiteral("S_GetNextNumBM"), QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("BB")},
                                                                {QStringLiteral("ISZBM"), 4}}));
    // SP_DataClear with no parameters.
    const QCborMap a = f.call(QStringLiteral("SP_DataClear"));
    // With trustedLocal false, the refusal mentions the super administrator and the table keeps
    // its row.
    if (!trusted) {
        QVERIFY(!ok(a));
        QVERIFY2(err(a).contains(QStringLiteral("超级管理员")), qPrintable(err(a)));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM T_REBUILD")).toInteger(), 1);
        return;
    }
    // With trustedLocal true, T_REBUILD is emptied.
    QVERIFY2(ok(a), qPrintable(err(a)));
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM T_REBUILD")).toInteger(), 0);
    // VX_xtyh, VX_mdzl and VX_NUMBM each count 1 after the clear.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM VX_xtyh")).toInteger(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM VX_mdzl")).toInteger(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM VX_NUMBM")).toInteger(), 1);
    // The session that ran it is still valid.
    VERIFY_OK(f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("time")}}));
}

void TstEngine::fileStore_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

void TstEngine::fileStore()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    Fixture f(backend);
    f.openOk();
    // Arbitrary binary content, compared byte for byte after the download.
    const QByteArray data("PK\x03\x04 report pack", 20);
    // The folder is given with a backslash.
    VERIFY_OK(f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("upload")},
                             {QStringLiteral("folder"), QStringLiteral("Downloads\\Reports")},
                             {QStringLiteral("name"), QStringLiteral("pack.zip")},
                             {QStringLiteral("data"), data}}));
    // Downloaded with forward slashes from the same place.
    const QCborMap d = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("download")},
                                      {QStringLiteral("path"), QStringLiteral("Downloads/Reports/pack.zip")}});
    QVERIFY2(ok(d), qPrintable(err(d)));
    // The bytes come back unchanged.
    QCOMPARE(d.value(QStringLiteral("data")).toByteArray(), data);

    // Outside the store: a secret beside it, and a link inside it that points out.
    QFile secret(f.dir.filePath(QStringLiteral("secret.txt")));
    // A file beside the store folder, which no download may reach.
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // A link named "escape" inside the store that points at the temporary folder, and so outside
    // the store.
    QVERIFY(QFile::link(f.dir.path(), QDir(f.cfg.fileStoreDir).filePath(QStringLiteral("escape"))));
    // Parent climbs with either separator, an absolute path, a drive path, a path through the
    // link, and a file that does not exist.
    for (const QString &path : {QStringLiteral("../secret.txt"), QStringLiteral("Downloads/../../secret.txt"),
                                QStringLiteral("..\\secret.txt"), f.dir.filePath(QStringLiteral("secret.txt")),
                                QStringLiteral("C:\\secret.txt"), QStringLiteral("escape/secret.txt"),
                                QStringLiteral("missing.txt")}) {
        const QCborMap a = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("download")},
                                          {QStringLiteral("path"), path}});
        // Each is refused, with no data key and a non-empty error.
        QVERIFY2(!ok(a), qPrintable(path));
        QVERIFY(!a.contains(QStringLiteral("data")));
        QVERIFY(!err(a).isEmpty());
    }
    // A folder and file name pair for an upload.
    struct Up { QString folder, name; };
    // Climbs in the folder or the name, the link, an absolute folder, and a folder beneath the
    // link.
    for (const Up &u : {Up{QStringLiteral(".."), QStringLiteral("x.txt")}, Up{QStringLiteral("a"), QStringLiteral("../../x.txt")},
                        Up{QStringLiteral("escape"), QStringLiteral("x.txt")}, Up{QStringLiteral("/tmp"), QStringLiteral("x.txt")},
                        Up{QStringLiteral("escape/deeper"), QStringLiteral("x.txt")}}) {
        const QCborMap a = f.req(QCborMap{{QStringLiteral("op"), QStringLiteral("upload")},
                                          {QStringLiteral("folder"), u.folder},
                                          {QStringLiteral("name"), u.name},
                                          {QStringLiteral("data"), QByteArray("x")}});
        // Failure messages show the folder and name separated by "|".
        QVERIFY2(!ok(a), qPrintable(u.folder + QLatin1Char('|') + u.name));
        // The refusal contains the invalid-name wording.
        QVERIFY2(err(a).contains(QStringLiteral("无效")), qPrintable(err(a)));
    }
    // Nothing was written to the temporary folder, and no "deeper" folder was made through the
    // link.
    QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("x.txt"))));
    QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("deeper"))));
}

void TstEngine::restrictionsAreTheBarrier_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("sql");
    const QStringList backends = pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                                                   : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    for (const QString &b : backends) {
        QTest::newRow(qPrintable(b + QStringLiteral(" password table"))) << b << QStringLiteral("query")
                                                                        << QStringLiteral("SELECT count(*) FROM VX_xtyhmm");
        QTest::newRow(qPrintable(b + QStringLiteral(" sessions"))) << b << QStringLiteral("query")
                                                                  << QStringLiteral("SELECT count(*) FROM VX_SESSIONS");
        QTest::newRow(qPrintable(b + QStringLiteral(" rights"))) << b << QStringLiteral("exec")
                                                                << QStringLiteral("UPDATE VX_xtqx SET cx = 'Y'");
        QTest::newRow(qPrintable(b + QStringLiteral(" balance"))) << b << QStringLiteral("exec")
                                                                 << QStringLiteral("UPDATE VX_gkzl SET ljf = 1");
    }
}

// The same statement through an engine with the least-privilege path and through one without
// it (the benchmarks' baseline): only the restrictions stand between a client and the data.
void TstEngine::restrictionsAreTheBarrier()
{
    // Runs once per data row.
    QFETCH(QString, backend);
    QFETCH(QString, op);
    QFETCH(QString, sql);
    Fixture f(backend);
    f.openOk();
    // A copy of the fixture's cfg with client restrictions off, on the same database.
    EngineConfig open = f.cfg;
    open.clientRestrictions = false;
    // A second engine beside f's.
    Engine unrestricted(open);
    // A session on the unrestricted engine, with no peer address.
    const QCborMap o = unrestricted.handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                                    {QStringLiteral("def"), QStringLiteral("main")}});
    // The same op and SQL for both engines, differing only in sid.
    const QCborMap request{{QStringLiteral("op"), op}, {QStringLiteral("sql"), sql}};
    const QCborMap with = f.req(request);
    // Refused through the restricted engine.
    QVERIFY(!ok(with));
    QVERIFY(!err(with).isEmpty());
    QCborMap same = request;
    // The sid is copied as the CBOR value from the other engine's answer.
    same.insert(QStringLiteral("sid"), o.value(QStringLiteral("sid")));
    const QCborMap without = unrestricted.handle(same);
    // Succeeds through the unrestricted engine.
    QVERIFY2(ok(without), qPrintable(err(without)));
}

// The cap on one result set refuses a runaway answer, never the largest list a window reads: a
// 100,000-row customer list (the list's view, 36 columns) passes with the default far below it.
void TstEngine::answerCapKeepsLargeLists()
{
    // SQLite only.
    Fixture f(QStringLiteral("sqlite"));
    f.openOk();
    // A recursive CTE counts 1 to 100000 and inserts one filled-in customer per n. printf('%032d',
    // n) gives each a 32-digit id.
    f.setup(QStringLiteral(
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100000) "
        "INSERT INTO VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, sr, sj, dh, dz, xb, yb, zy, yx, sm, hykzl, jsrkh, "
        "ljf, kyjf, yyjf, ljcs, ljje, kyye, sfzh, ty, srfs, in_time, in_by, up_time, up_by) "
        "SELECT printf('%032d', n), 'MD001', '顾客' || n, 'GK', 'MD001' || printf('%06d', n), 30, '03.08', "
        "'139' || printf('%08d', n), '0571-8888' || n, '浙江省杭州市西湖区文三路' || n || '号', '男', '310000', "
        "'教师', 'gk' || n || '@example.com', '老顾客，配镜两次', '01', '', n % 100, n % 50, 0, n % 7, n * 1.5, 0, "
        "'33010619800101' || printf('%04d', n % 10000), 'N', '1', '2024-01-01 10:00:00', '店员', "
        "'2024-06-01 10:00:00', '店员' FROM r"));
    // The default cap from cfg.limits.
    const qint64 cap = f.cfg.limits.maxResultBytes;
    // A cap of 0 or less would make the checks below pointless.
    QVERIFY(cap > 0);
    // The list view, all columns, sorted.
    const QCborMap a = f.query(QStringLiteral("SELECT * FROM V_VX_gkzl ORDER BY kh"));
    QVERIFY2(ok(a), qPrintable(err(a)));
    QCOMPARE(a.value(QStringLiteral("rows")).toArray().size(), 100000);
    QVERIFY(a.value(QStringLiteral("cols")).toArray().size() >= 36);
    // The whole answer encoded as CBOR: the same map, turned into bytes.
    const qint64 bytes = a.toCborValue().toCbor().size();
    qInfo("a 100,000-row customer list: %lld bytes on the wire; the cap is %lld", bytes, cap);
    // The list must fit into the cap three times over.
    QVERIFY(bytes * 3 < cap);

    // A smaller cap refuses the same list with the text to show, and the session goes on.
    f.cfg.limits.maxResultBytes = bytes / 2;
    // A new engine picks up the smaller cap.
    Engine small(f.cfg);
    const QCborMap o = small.handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")}, {QStringLiteral("def"), QStringLiteral("main")}});
    const QString sid = o.value(QStringLiteral("sid")).toString();
    // The same list without ORDER BY is still well over half.
    const QCborMap refused = small.handle(QCborMap{{QStringLiteral("op"), QStringLiteral("query")},
                                                   {QStringLiteral("sid"), sid},
                                                   {QStringLiteral("sql"), QStringLiteral("SELECT * FROM V_VX_gkzl")}});
    QVERIFY(!ok(refused));
    // The refusal mentions the limit.
    QVERIFY2(err(refused).contains(QStringLiteral("上限")), qPrintable(err(refused)));
    // The same session still answers a small query.
    VERIFY_OK(small.handle(QCborMap{{QStringLiteral("op"), QStringLiteral("query")}, {QStringLiteral("sid"), sid},
                                    {QStringLiteral("sql"), QStringLiteral("SELECT count(*) FROM V_VX_gkzl")}}));
}

// The check after each client statement: on a database where an administrator broke the
// hardening (the client role may call set_config again), a statement that switches back to the
// owner is refused and its unit rolled back. Needs the test cluster's superuser.
void TstEngine::roleCheckAfterEachStatement()
{
    // A libpq connection string for a superuser on the test cluster.
    const QString super = qEnvironmentVariable("VX_TEST_PG_SUPER");
    // Needs both variables.
    if (pgUrl().isEmpty() || super.isEmpty())
        QSKIP("PostgreSQL superuser not given (VX_TEST_PG_SUPER)");
    // The client role name, used both in the SQL below and in the definition.
    const QString role = QStringLiteral("vxesc_client");
    // The server never connects as a superuser: the test's own libpq connection does.
    std::unique_ptr<PGconn, decltype(&PQfinish)> pg(PQconnectdb(super.toUtf8().constData()), &PQfinish);
    // Connection failure stops the test here.
    QCOMPARE(PQstatus(pg.get()), CONNECTION_OK);
    // Runs one statement as superuser and returns whether it succeeded. The message is logged on
    // failure, and the result is always freed.
    auto superSql = [&](const char *sql) {
        PGresult *r = PQexec(pg.get(), sql);
        const bool done = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!done)
            qWarning("%s: %s", sql, PQresultErrorMessage(r));
        PQclear(r);
        return done;
    };
    // Creates the role once and grants it to vx, the role the set_config calls below switch to.
    // The IF NOT EXISTS lets reruns share a cluster.
    QVERIFY(superSql("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vxesc_client') THEN "
                     "CREATE ROLE vxesc_client NOLOGIN NOINHERIT; GRANT vxesc_client TO vx; END IF; END $$"));
    // The engine connects (and checks the role) before the hardening is broken.
    Fixture f(QStringLiteral("postgres"));
    f.cfg.definitions.insert(QStringLiteral("main"), f.cfg.definitions.value(QStringLiteral("main"))
                                                         + QStringLiteral("&client_role=") + role);
    // Replaces the engine so the client_role setting takes effect.
    f.engine = std::make_unique<Engine>(f.cfg);
    // Opens a session on the new engine.
    f.openOk();
    // Created with the owner's rights. esc holds one row after the exec below, the count that must
    // stay.
    f.setup(QStringLiteral("CREATE TABLE esc (n integer)"));
    f.setup(QStringLiteral("CREATE TABLE ran_as (n integer, who text)"));
    // A client insert under the role. This is the one esc row that must remain.
    VERIFY_OK(f.exec(QStringLiteral("INSERT INTO esc (n) VALUES (1)")));
    // The role is taken once per transaction: a procedure between two client statements runs
    // as the owner (it reads and writes the numbering table), and the client statement after
    // it runs as the client role again.
    auto ranAs = [](int n) {
        // current_user at the time the statement runs.
        return QCborMap{{QStringLiteral("sql"), QStringLiteral("INSERT INTO ran_as (n, who) SELECT :n, current_user")},
                        {QStringLiteral("params"), QCborMap{{QStringLiteral("n"), n}}}};
    };
    // Two client statements, a numbering procedure, then a third client statement in one unit.
    const QCborMap mixed = f.req(QCborMap{
        {QStringLiteral("op"), QStringLiteral("apply")},
        {QStringLiteral("follow"),
         QCborArray{ranAs(1), ranAs(2),
                    QCborMap{{QStringLiteral("proc"), QStringLiteral("s_getnextnumbm")},
                             {QStringLiteral("params"), QCborMap{{QStringLiteral("MainDJLX"), QStringLiteral("RR")},
                                                                 {QStringLiteral("ISZBM"), 4}}}},
                    ranAs(3)}}});
    // The unit must succeed.
    QVERIFY2(ok(mixed), qPrintable(err(mixed)));
    // outs[2] is the procedure's: mode 4 with "RR" gives "RR0001".
    QCOMPARE(mixed.value(QStringLiteral("outs")).toArray().at(2).toMap().value(QStringLiteral("GetDQDH")).toString(),
             QStringLiteral("RR0001"));
    // A lone statement runs as the client role too (its session's select takes the role).
    VERIFY_OK(f.exec(QStringLiteral("INSERT INTO ran_as (n, who) SELECT 4, current_user")));
    // All four rows ran as the client role, including 3 after the procedure and 4 alone.
    QCOMPARE(QCborValue(f.query(QStringLiteral("SELECT n, who FROM ran_as ORDER BY n")).value(QStringLiteral("rows")))
                 .toDiagnosticNotation(),
             QCborValue(QCborArray{QCborArray{1, role}, QCborArray{2, role}, QCborArray{3, role}, QCborArray{4, role}})
                 .toDiagnosticNotation());
    // Now grants set_config to the client role, which lets a statement switch roles.
    QVERIFY(superSql("GRANT EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) TO vxesc_client"));
    // An insert, a switch to vx, then a delete on the password table, all in one unit.
    const QCborMap escaped = f.req(QCborMap{
        {QStringLiteral("op"), QStringLiteral("apply")},
        {QStringLiteral("follow"),
         QCborArray{QCborMap{{QStringLiteral("sql"), QStringLiteral("INSERT INTO esc (n) VALUES (2)")}},
                    QCborMap{{QStringLiteral("sql"), QStringLiteral("SELECT set_config('role', 'vx', true)")}},
                    QCborMap{{QStringLiteral("sql"), QStringLiteral("DELETE FROM VX_xtyhmm")}}}}});
    // A query that switches and then reads current_user.
    const QCborMap read = f.query(QStringLiteral("SELECT set_config('role', 'vx', true), current_user"));
    // A lone exec whose switch is hidden in a subquery.
    const QCborMap lone = f.exec(QStringLiteral("INSERT INTO esc (n) SELECT 3 FROM (SELECT set_config('role', 'vx', true)) x"));
    // Revoked before any check, so a failed QVERIFY, which returns at once, does not leave the
    // grant in place.
    QVERIFY(superSql("REVOKE EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) FROM vxesc_client"));
    // All three are refused with the role text.
    QVERIFY(!ok(escaped));
    QVERIFY2(err(escaped).contains(QStringLiteral("角色")), qPrintable(err(escaped)));
    QVERIFY(!ok(read));
    QVERIFY2(err(read).contains(QStringLiteral("角色")), qPrintable(err(read)));
    QVERIFY(!ok(lone));
    QVERIFY2(err(lone).contains(QStringLiteral("角色")), qPrintable(err(lone)));
    // Nothing of the unit stays, and the connection serves the next request as the client role.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM esc")).toInteger(), 1);
    // The connection is back on the client role.
    QCOMPARE(f.scalar(QStringLiteral("SELECT current_user")).toString(), role);
}

void TstEngine::typedCellsEveryWay_data()
{
    // Runs once per backend.
    QTest::addColumn<QString>("backend");
    addBackendRows();
}

namespace {

// An answer's cells row by row, read from its rows or from its packed data (the frames of a
// streamed answer one after the other).
QList<QVariantList> cellsOf(const QList<QCborMap> &answers, qsizetype columns)
{
    // One QVariantList per row, across all answers in order.
    QList<QVariantList> out;
    for (const QCborMap &a : answers) {
        // Rows from the "rows" array, converted with vx::wire::fromCbor.
        for (const QCborValue &row : a.value(QStringLiteral("rows")).toArray()) {
            QVariantList r;
            for (const QCborValue &cell : row.toArray())
                r << vx::wire::fromCbor(cell);
            out << r;
        }
        // Then rows from the packed data. An answer without "data" gives an empty reader.
        vx::wire::PackedReader reader(a.value(QStringLiteral("data")).toByteArray());
        // Reads columns values per row, so columns must match the answer's column count.
        while (!reader.atEnd()) {
            QVariantList r;
            for (qsizetype i = 0; i < columns; ++i)
                r << reader.next();
            out << r;
        }
    }
    // Rows from the array come before packed rows of the same answer.
    return out;
}

} // namespace

// Each type a column can have comes back with the same type and value whichever way the rows
// travel: as arrays, packed, or streamed in batches (on PostgreSQL the last two are written
// from the result's text without a value per cell).
void TstEngine::typedCellsEveryWay()
{
    // Runs once per backend.
    QFETCH(QString, backend);
    const bool pg = backend == QLatin1String("postgres");
    Fixture f(backend);
    f.openOk();
    // One column per type, and the blob column's type name follows the backend.
    f.setup(QStringLiteral("CREATE TABLE v (k integer NOT NULL PRIMARY KEY, n integer, big bigint, small smallint, "
                           "num numeric(12,4), dbl double precision, flag boolean, bin %1, at timestamp, at0 timestamp, "
                           "day date, tm time, name varchar(40), empty varchar(40), memo text)")
                .arg(pg ? QStringLiteral("bytea") : QStringLiteral("blob")));
    // The same insert for all three rows. Parameters left out stay null.
    const QString insert = QStringLiteral(
        "INSERT INTO v (k, n, big, small, num, dbl, flag, bin, at, at0, day, tm, name, empty, memo) "
        "VALUES (:k, :n, :big, :small, :num, :dbl, :flag, :bin, :at, :at0, :day, :tm, :name, :empty, :memo)");
    // 123 ms, which the UPDATE below writes.
    const QDateTime at(QDate(2026, 12, 14), QTime(9, 30, 15, 123));
    // A whole-second time on the last second of 1999, and the next day in row 3.
    const QDateTime at0(QDate(1999, 12, 31), QTime(23, 59, 59));
    const QByteArray bin("\x00\xff\\x41", 5);
    // Non-ASCII text, including a character outside the BMP.
    const QString name = QStringLiteral("依视路 钻晶 ✓ 😀");
    // Tab, newline, both quotes and a backslash.
    const QString memo = QStringLiteral("a\tb\nc'\"\\");
    // Row 1: INT_MIN, 9007199254740993 (2^53 + 1, which a double cannot hold), -32768, the
    // smallest smallint, and values in every other column. "at" is left for the UPDATE.
    f.setup(insert, {{QStringLiteral("k"), 1}, {QStringLiteral("n"), INT_MIN},
                     {QStringLiteral("big"), qint64(9007199254740993)}, {QStringLiteral("small"), -32768},
                     {QStringLiteral("num"), -1234.5678}, {QStringLiteral("dbl"), 0.1},
                     {QStringLiteral("flag"), true}, {QStringLiteral("bin"), bin},
                     {QStringLiteral("at0"), at0}, {QStringLiteral("day"), QDate(2026, 2, 28)},
                     {QStringLiteral("tm"), QStringLiteral("08:05:09")}, {QStringLiteral("name"), name},
                     {QStringLiteral("empty"), QStringLiteral("")}, {QStringLiteral("memo"), memo}});
    // Row 2: only the key, every other column null.
    f.setup(insert, {{QStringLiteral("k"), 2}});
    // Row 3: INT_MAX, the smallest qint64, -1e300, a single-space string and other edge values.
    f.setup(insert, {{QStringLiteral("k"), 3}, {QStringLiteral("n"), INT_MAX},
                     {QStringLiteral("big"), std::numeric_limits<qint64>::min()}, {QStringLiteral("small"), 0},
                     {QStringLiteral("num"), 12.5}, {QStringLiteral("dbl"), -1e300},
                     {QStringLiteral("flag"), false}, {QStringLiteral("bin"), QByteArray("x")},
                     {QStringLiteral("at0"), at0.addDays(1)},
                     {QStringLiteral("day"), QDate(2000, 1, 1)}, {QStringLiteral("tm"), QStringLiteral("23:59:59")},
                     {QStringLiteral("name"), QStringLiteral("O'Neil")}, {QStringLiteral("empty"), QStringLiteral(" ")},
                     {QStringLiteral("memo"), QStringLiteral("x")}});
    // Fractions of a second as the database writes them (bound date-times carry whole seconds).
    f.setup(QStringLiteral("UPDATE v SET at = '2026-12-14 09:30:15.123' WHERE k = 1"));
    // Row 3 gets 09:30:15.5, which is at plus 377 ms.
    f.setup(QStringLiteral("UPDATE v SET at = '2026-12-14 09:30:15.5' WHERE k = 3"));
    // Expressions too: their type comes from the database (PostgreSQL) or from their values.
    const QString sql = QStringLiteral("SELECT v.*, k * 2 AS twice, name || '' AS joined, -num AS neg, "
                                       "CAST('-123456789012.345' AS numeric(18,3)) AS dec15, "
                                       "CAST('0.30000000000000004' AS numeric(20,17)) AS dec17 FROM v ORDER BY k");

    // Cells as arrays.
    const QCborMap plain = f.query(sql);
    QVERIFY2(ok(plain), qPrintable(err(plain)));
    // The same query packed.
    QCborMap packedReq{{QStringLiteral("op"), QStringLiteral("query")}, {QStringLiteral("sql"), sql},
                       {QStringLiteral("pack"), true}};
    // Sent with f.sid by req().
    const QCborMap packed = f.req(packedReq);
    QVERIFY2(ok(packed), qPrintable(err(packed)));
    // Streamed one row to a batch, so the columns are known from the first batch on.
    packedReq.insert(QStringLiteral("stream"), 1);
    packedReq.insert(QStringLiteral("first"), 1);
    packedReq.insert(QStringLiteral("sid"), f.sid);
    QList<QCborMap> frames;
    // Each frame the engine sends is collected. Returning true each time accepts every frame.
    const QCborMap last = f.engine->handle(packedReq, QStringLiteral("127.0.0.1"), 40000, [&](const QCborMap &frame) {
        frames << frame;
        return true;
    });
    // The last answer is returned, not passed to the callback.
    QVERIFY2(ok(last), qPrintable(err(last)));
    // At least two frames, each with a row.
    QVERIFY(frames.size() >= 2);
    const QCborArray cols = plain.value(QStringLiteral("cols")).toArray();
    // Packed and streamed answers report the same columns as plain.
    QCOMPARE(packed.value(QStringLiteral("cols")).toArray(), cols);
    QCOMPARE(frames.first().value(QStringLiteral("cols")).toArray(), cols);
    // The last answer is added to the frames so its rows or data count too.
    frames << last;

    // Row 1, row 2 and row 3, in key order.
    const QList<QVariantList> rows = cellsOf({plain}, cols.size());
    QCOMPARE(rows.size(), 3);
    // Packed and streamed cells must match plain ones in type and value, cell by cell.
    for (const QList<QVariantList> &other : {cellsOf({packed}, cols.size()), cellsOf(frames, cols.size())}) {
        QCOMPARE(other.size(), rows.size());
        for (qsizetype r = 0; r < rows.size(); ++r)
            for (qsizetype c = 0; c < cols.size(); ++c) {
                // Row number and column name, for the failure message.
                const QByteArray where = QByteArray::number(r) + '/'
                    + cols.at(c).toMap().value(QStringLiteral("n")).toString().toUtf8();
                // The QVariant type must match too, not just a value that compares equal.
                QVERIFY2(other.at(r).at(c).metaType() == rows.at(r).at(c).metaType(), where.constData());
                QVERIFY2(other.at(r).at(c) == rows.at(r).at(c), where.constData());
            }
    }

    // What the values are, and the types the columns carry.
    struct Expect {
        // The column name, in lower case.
        const char *column;
        FieldType type;
        // The expected value in row 1.
        QVariant first;
    };
    // Values and column types for row 1. twice is 1 × 2 = 2, neg is -(-1234.5678) = 1234.5678, and
    // the expression columns' types differ by backend.
    const Expect expected[] = {
        {"n", FieldType::Integer, qint64(INT_MIN)},
        {"big", FieldType::LargeInt, qint64(9007199254740993)},
        {"small", FieldType::SmallInt, qint64(-32768)},
        {"num", FieldType::Bcd, -1234.5678},
        {"dbl", FieldType::Float, 0.1},
        {"flag", FieldType::Boolean, true},
        {"bin", FieldType::Blob, bin},
        {"at", FieldType::DateTime, at},
        {"at0", FieldType::DateTime, at0},
        {"day", FieldType::Date, QDate(2026, 2, 28).startOfDay()},
        {"tm", FieldType::Time, QStringLiteral("08:05:09")},
        {"name", FieldType::String, name},
        {"empty", FieldType::String, QStringLiteral("")},
        {"memo", FieldType::Memo, memo},
        {"twice", pg ? FieldType::Integer : FieldType::LargeInt, qint64(2)},
        {"joined", pg ? FieldType::Memo : FieldType::String, name},
        {"neg", pg ? FieldType::Bcd : FieldType::Float, 1234.5678},
        {"dec15", pg ? FieldType::Bcd : FieldType::Float, -123456789012.345},
        {"dec17", pg ? FieldType::Bcd : FieldType::Float, 0.30000000000000004},
    };
    // Finds a column by its lower-cased name, giving -1 when missing.
    auto column = [&](const char *n) {
        for (qsizetype i = 0; i < cols.size(); ++i)
            if (cols.at(i).toMap().value(QStringLiteral("n")).toString().toLower() == QLatin1String(n))
                return i;
        return qsizetype(-1);
    };
    for (const Expect &e : expected) {
        // The index of this column.
        const qsizetype c = column(e.column);
        // A missing column stops here.
        QVERIFY2(c >= 0, e.column);
        // The type is checked against the column list.
        QVERIFY2(FieldType(cols.at(c).toMap().value(QStringLiteral("t")).toInteger()) == e.type, e.column);
        QVariant got = rows.at(0).at(c);
        // Date-times are converted to local time before comparing.
        if (got.metaType().id() == QMetaType::QDateTime)
            got = got.toDateTime().toLocalTime();
        // The message shows the column and the value found.
        QVERIFY2(got == e.first, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(e.column), got.toString())));
        // In row 2 every column is null except twice (2 × 2 = 4) and the two decimal constants.
        if (QByteArray(e.column) != "twice" && !QByteArray(e.column).startsWith("dec"))
            QVERIFY2(rows.at(1).at(c).isNull(), e.column);
    }
    // Row 3's extreme values survive.
    QCOMPARE(rows.at(2).at(column("big")).toLongLong(), std::numeric_limits<qint64>::min());
    QCOMPARE(rows.at(2).at(column("num")).toDouble(), 12.5);
    QCOMPARE(rows.at(2).at(column("empty")).toString(), QStringLiteral(" "));
    // Row 3's at is 09:30:15.5, at (09:30:15.123) plus 377 ms.
    QCOMPARE(rows.at(2).at(column("at")).toDateTime().toLocalTime(), at.addMSecs(377));
}

// Creates a QCoreApplication without a GUI and runs every case.
QTEST_GUILESS_MAIN(TstEngine)
#include "tst_engine.moc"

// The data service beside the raw database C APIs, in one run:
//   one-row query: SQLite C API | embedded | HTTP (vxserver on SQLite)
//   unit of work (1 header + 5 lines + 3 follow-ups, one transaction):
//     SQLite C API | embedded SQLite | HTTP SQLite | libpq | HTTP PostgreSQL
//   8 concurrent clients on PostgreSQL: libpq | HTTP, with that unit and with the sales slip's
//     16 statements (the raw clients in the naive order, the server's unit with shared rows last)
//   the authority's cost: the same request through the engine with and without the
//   least-privilege path for client statements (SQLite authorizer, PostgreSQL client role),
//   alternating request by request; counters restricted_us, open_us and ratio
// PostgreSQL figures need VX_BENCH_PG or VX_TEST_PG (postgresql://owner@host:port/db, an owner
// role prepared as docs/deployment-postgresql.md says, as scripts/pg-cluster prints it).

#include "data/dataset.h"
#include "data/wire.h"
#include "server/accounts.h"
#include "server/backend.h"
#include "server/embedded.h"
#include "server/engine.h"
#include "server/httpconfig.h"
#include "server/httpfront.h"
#include "server/password.h"
#include "server/schema/migrations.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

struct Env {
    QTemporaryDir dir;
    QString sqliteFile;
    QString pgUrl;          // base URL, empty when no PostgreSQL
    QString pgSchema;
    QProcess server;
    int port = 0;
};
Env *env = nullptr;
std::atomic<long> g_seq{0};
const QString kAdminPassword = u"Bench-Adm1n"_s;

QString nextId(const char *tag)
{
    return u"%1%2_%3"_s.arg(QString::fromLatin1(tag)).arg(QCoreApplication::applicationPid()).arg(++g_seq);
}

const char *kDdl[] = {
    "create table B_ONE (id integer not null primary key, mc varchar(50), je double precision)",
    "create table B_HDR (id varchar(40) not null primary key, djbh varchar(30), je double precision)",
    "create table B_LINE (id varchar(48) not null primary key, hid varchar(40) not null, sl integer, je double precision)",
    "create table B_SUM (id integer not null primary key, n integer, je double precision)",
    "insert into B_ONE (id, mc, je) values (1, 'one', 1.5)",
    "insert into B_SUM (id, n, je) values (1, 0, 0), (2, 0, 0), (3, 0, 0)",
    // The sales-slip unit of 16 statements: a counter, customers with a balance, prescriptions,
    // reminders and stock rows besides B_HDR and B_LINE.
    "create table B_CTR (id integer not null primary key, n bigint)",
    "create table B_CUST (id varchar(20) not null primary key, xm varchar(20), sj varchar(20), "
    "je double precision default 0, n integer default 0)",
    "create table B_RX (id varchar(48) not null primary key, kh varchar(20), c1 varchar(10), c2 varchar(10))",
    "create table B_REM (id varchar(48) not null primary key, kh varchar(20), txt varchar(100))",
    "create table B_STOCK (id integer not null primary key, sl double precision)",
    "insert into B_CTR (id, n) values (1, 0)",
    "insert into B_STOCK (id, sl) values (1, 0), (2, 0), (3, 0), (4, 0), (5, 0)",
};

bool setUp()
{
    env->sqliteFile = env->dir.filePath(u"bench.db"_s);
    sqlite3 *db = nullptr;
    if (sqlite3_open(env->sqliteFile.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    for (const char *s : kDdl)
        if (sqlite3_exec(db, s, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    sqlite3_close(db);

    QJsonObject defs;
    defs.insert(u"BS"_s, env->sqliteFile);
    env->pgUrl = qEnvironmentVariable("VX_BENCH_PG", qEnvironmentVariable("VX_TEST_PG"));
    if (!env->pgUrl.isEmpty()) {
        env->pgSchema = u"bench%1"_s.arg(QCoreApplication::applicationPid());
        PGconn *pg = PQconnectdb(env->pgUrl.toUtf8().constData());
        if (PQstatus(pg) != CONNECTION_OK)
            return false;
        PQclear(PQexec(pg, ("create schema " + env->pgSchema.toStdString()).c_str()));
        PQclear(PQexec(pg, ("set search_path to " + env->pgSchema.toStdString()).c_str()));
        for (const char *s : kDdl)
            PQclear(PQexec(pg, s));
        PQfinish(pg);
        defs.insert(u"BP"_s, env->pgUrl + u"?schema="_s + env->pgSchema);
    }
    // ADMIN's password and store, as an administrator would set them; the client role's
    // grants on the bench tables come with the migration.
    for (auto it = defs.begin(); it != defs.end(); ++it) {
        server::DbTarget t;
        QString error;
        if (!server::parseDefinition(it.value().toString(), &t, &error))
            return false;
        try {
            server::Db db(u"bench-owner"_s, t);
            server::migrateDatabase(db);
            db.execPositional(u"INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('BMD', 'MD001', 'bench') "
                              "ON CONFLICT (mdbh) DO NOTHING"_s, {});
            db.execPositional(u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('BXTMD', 'ADMIN', 'MD001', 'Y', 'Y') "
                              "ON CONFLICT (yhbh, mdbh) DO NOTHING"_s, {});
            server::storePassword(db, u"ADMIN"_s, server::HashPassword(kAdminPassword), server::serverNow());
        } catch (const server::EngineError &e) {
            std::fprintf(stderr, "bench_data: %s\n", qPrintable(e.message));
            return false;
        }
    }
    QJsonObject cfg;
    cfg.insert(u"definitions"_s, defs);
    cfg.insert(u"workers"_s, 16);
    cfg.insert(u"requestsPerSecond"_s, 0);   // the front's flood guard would throttle the runs
    cfg.insert(u"fileStore"_s, env->dir.filePath(u"files"_s));
    cfg.insert(u"backupDir"_s, env->dir.filePath(u"backup"_s));
    QFile f(env->dir.filePath(u"bench.json"_s));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(cfg).toJson());
    f.close();
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(u"VX_SERVER_QUIET"_s, u"1"_s);
    env->server.setProcessEnvironment(pe);
    env->server.start(QStringLiteral(VX_BINARY_DIR "/bin/vxserver"),
                      {u"--config"_s, f.fileName(), u"--port"_s, u"0"_s});
    QByteArray out;
    QElapsedTimer t;
    t.start();
    static const QRegularExpression re(u"listening on [^ ]+:(\\d+)"_s);
    while (t.elapsed() < 60000 && env->server.state() != QProcess::NotRunning) {
        env->server.waitForReadyRead(200);
        out += env->server.readAllStandardOutput();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            env->port = m.captured(1).toInt();
            return true;
        }
    }
    return false;
}

std::unique_ptr<Connection> connectTo(bool http, const QString &def)
{
    std::unique_ptr<Transport> t;
    if (http) {
        TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = env->port;
        t = makeTransport(o);
    } else {
        server::EmbeddedOptions o;
        o.databaseFile = env->sqliteFile;
        o.definitions.insert(u"BS"_s, env->sqliteFile);
        o.fileStoreDir = env->dir.filePath(u"files"_s);
        o.backupDir = env->dir.filePath(u"backup"_s);
        t = server::makeEmbeddedTransport(o);
    }
    auto c = std::make_unique<Connection>(std::move(t));
    c->open(def, u"bench"_s, QString());
    const CallResult login =
        c->call(u"SP_Login"_s, {{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, kAdminPassword}, {u"mdbh"_s, u"MD001"_s}});
    // Every request after this needs the login; a refused one would only show as odd figures.
    if (login.output(u"Ret"_s).toLongLong() != 0) {
        std::fprintf(stderr, "bench_data: login refused: %s\n", qPrintable(login.output(u"Msg"_s).toString()));
        std::exit(1);
    }
    return c;
}

// ---------------------------------------------------------------- one-row query

void BM_OneRow_SqliteC(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open(env->sqliteFile.toUtf8().constData(), &db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "select id, mc, je from B_ONE where id = ?", -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, 1);
        if (sqlite3_step(st) != SQLITE_ROW)
            state.SkipWithError("no row");
        benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
        benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void oneRow(benchmark::State &state, bool http)
{
    auto c = connectTo(http, u"BS"_s);
    Dataset ds(c.get(), u"select id, mc, je from B_ONE where id = :id"_s);
    ds.setParam(u"id"_s, 1);
    for (auto _ : state) {
        ds.open();
        benchmark::DoNotOptimize(ds.value(0, 2));
    }
}
void BM_OneRow_Embedded(benchmark::State &state) { oneRow(state, false); }
void BM_OneRow_Http(benchmark::State &state) { oneRow(state, true); }

// The round trip of a request that does no database work (the server's time), the floor of
// every request over HTTP: the one-row query over HTTP is read against the embedded one plus
// this.
void emptyRequest(benchmark::State &state, bool http)
{
    auto c = connectTo(http, u"BS"_s);
    for (auto _ : state)
        benchmark::DoNotOptimize(c->serverTime());
}
void BM_Empty_Embedded(benchmark::State &state) { emptyRequest(state, false); }
void BM_Empty_Http(benchmark::State &state) { emptyRequest(state, true); }

// ---------------------------------------------------------------- unit of work

void BM_Unit_SqliteC(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open(env->sqliteFile.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *h = nullptr, *l = nullptr, *u = nullptr;
    sqlite3_prepare_v2(db, "insert into B_HDR (id, djbh, je) values (?, ?, ?)", -1, &h, nullptr);
    sqlite3_prepare_v2(db, "insert into B_LINE (id, hid, sl, je) values (?, ?, ?, ?)", -1, &l, nullptr);
    sqlite3_prepare_v2(db, "update B_SUM set n = n + 1, je = je + ? where id = ?", -1, &u, nullptr);
    for (auto _ : state) {
        const QByteArray id = nextId("S").toUtf8();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(h, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(h, 2, "XS1", -1, SQLITE_STATIC);
        sqlite3_bind_double(h, 3, 10.5);
        sqlite3_step(h);
        sqlite3_reset(h);
        for (int k = 0; k < 5; ++k) {
            const QByteArray lid = id + 'L' + QByteArray::number(k);
            sqlite3_bind_text(l, 1, lid.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(l, 2, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(l, 3, k);
            sqlite3_bind_double(l, 4, 2.1);
            sqlite3_step(l);
            sqlite3_reset(l);
        }
        for (int k = 1; k <= 3; ++k) {
            sqlite3_bind_double(u, 1, 10.5);
            sqlite3_bind_int(u, 2, k);
            sqlite3_step(u);
            sqlite3_reset(u);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(h);
    sqlite3_finalize(l);
    sqlite3_finalize(u);
    sqlite3_close(db);
}

PGconn *pgConnect()
{
    PGconn *pg = PQconnectdb(env->pgUrl.toUtf8().constData());
    PQclear(PQexec(pg, ("set search_path to " + env->pgSchema.toStdString()).c_str()));
    return pg;
}

void pgExec(benchmark::State &state, PGconn *pg, const char *sql, int n, const char *const *values)
{
    PGresult *r = PQexecParams(pg, sql, n, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        state.SkipWithError(PQresultErrorMessage(r));
    PQclear(r);
}

void BM_Unit_Libpq(benchmark::State &state)
{
    if (env->pgUrl.isEmpty()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        return;
    }
    PGconn *pg = pgConnect();
    // prepared once, as the engine caches its statements
    PQclear(PQprepare(pg, "h", "insert into B_HDR (id, djbh, je) values ($1, $2, $3)", 3, nullptr));
    PQclear(PQprepare(pg, "l", "insert into B_LINE (id, hid, sl, je) values ($1, $2, $3, $4)", 4, nullptr));
    PQclear(PQprepare(pg, "u", "update B_SUM set n = n + 1, je = je + $1 where id = $2", 2, nullptr));
    auto run = [&](const char *name, int n, const char *const *v) {
        PGresult *r = PQexecPrepared(pg, name, n, v, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            state.SkipWithError(PQresultErrorMessage(r));
        PQclear(r);
    };
    for (auto _ : state) {
        const QByteArray id = nextId("P").toUtf8();
        pgExec(state, pg, "begin", 0, nullptr);
        const char *hv[] = {id.constData(), "XS1", "10.5"};
        run("h", 3, hv);
        for (int k = 0; k < 5; ++k) {
            const QByteArray lid = id + 'L' + QByteArray::number(k);
            const QByteArray sl = QByteArray::number(k);
            const char *lv[] = {lid.constData(), id.constData(), sl.constData(), "2.1"};
            run("l", 4, lv);
        }
        for (const char *k : {"1", "2", "3"}) {
            const char *uv[] = {"10.5", k};
            run("u", 2, uv);
        }
        pgExec(state, pg, "commit", 0, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    PQfinish(pg);
}

void unit(benchmark::State &state, bool http, const QString &def)
{
    if (def == u"BP"_s && env->pgUrl.isEmpty()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        return;
    }
    auto c = connectTo(http, def);
    Dataset hdr(c.get(), u"select * from B_HDR where 1=0"_s);
    hdr.setUpdateTable(u"B_HDR"_s);
    hdr.setKeyFields({u"id"_s});
    hdr.open();
    Dataset lines(c.get(), u"select * from B_LINE where 1=0"_s);
    lines.setUpdateTable(u"B_LINE"_s);
    lines.setKeyFields({u"id"_s});
    lines.open();
    const QString follow = u"update B_SUM set n = n + 1, je = je + :je where id = :id"_s;
    for (auto _ : state) {
        const QString id = nextId(http ? "H" : "E");
        hdr.insert();
        hdr.setValue(u"id"_s, id);
        hdr.setValue(u"djbh"_s, u"XS1"_s);
        hdr.setValue(u"je"_s, 10.5);
        for (int k = 0; k < 5; ++k) {
            lines.insert();
            lines.setValue(u"id"_s, id + u'L' + QString::number(k));
            lines.setValue(u"hid"_s, id);
            lines.setValue(u"sl"_s, k);
            lines.setValue(u"je"_s, 2.1);
        }
        try {
            c->apply({&hdr, &lines},
                     {FollowUp::statement(follow, {{u"je"_s, 10.5}, {u"id"_s, 1}}),
                      FollowUp::statement(follow, {{u"je"_s, 10.5}, {u"id"_s, 2}}),
                      FollowUp::statement(follow, {{u"je"_s, 10.5}, {u"id"_s, 3}})});
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        hdr.discardRows();
        lines.discardRows();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Unit_EmbeddedSqlite(benchmark::State &state) { unit(state, false, u"BS"_s); }
void BM_Unit_HttpSqlite(benchmark::State &state) { unit(state, true, u"BS"_s); }
void BM_Unit_HttpPg(benchmark::State &state) { unit(state, true, u"BP"_s); }

// ---------------------------------------------------------------- the 16-statement unit
// The sales slip's unit: counter, customer upsert, prescription, header, 5 lines, reminder,
// balance, 5 stock rows; 8 clients at once on PostgreSQL. The raw libpq clients run the
// statements in that naive order, one round trip each, and so hold the shared counter from
// the unit's first statement to its commit. Through vxserver the same statements with the same
// values form one unit of work whose shared rows come last (customer and balance, stock, the
// counter that every unit takes):
// the server sends the follow-up statements in one pipeline, then commits. Customers are 64
// shared rows, stock the same 5 rows for every unit, taken in one order on both sides.

struct Unit16 {
    struct Statement {
        const char *name;   // prepared statement name of the raw side
        QString sql;        // ":name" parameters
        QVariantMap params;
        int heat;           // 0: the unit's own rows; higher: shared by more units
    };
    QList<Statement> naive;   // in the naive order
};

Unit16 unit16(const QString &id)
{
    const long seq = g_seq.load();
    const QString kh = u"C%1"_s.arg(seq % 64);
    Unit16 u;
    u.naive << Unit16::Statement{"ctr", u"update B_CTR set n = n + 1 where id = 1"_s, {}, 3};
    u.naive << Unit16::Statement{"cust",
                                 u"insert into B_CUST (id, xm, sj) values (:kh, :xm, :sj) "
                                 "on conflict (id) do update set xm = excluded.xm, sj = excluded.sj"_s,
                                 {{u"kh"_s, kh}, {u"xm"_s, u"张三"_s}, {u"sj"_s, u"13900000000"_s}}, 1};
    u.naive << Unit16::Statement{"rx", u"insert into B_RX (id, kh, c1, c2) values (:id, :kh, :c1, :c2)"_s,
                                 {{u"id"_s, id + u"R"_s}, {u"kh"_s, kh}, {u"c1"_s, u"-1.25"_s}, {u"c2"_s, u"-0.50"_s}},
                                 0};
    u.naive << Unit16::Statement{"h", u"insert into B_HDR (id, djbh, je) values (:id, :djbh, :je)"_s,
                                 {{u"id"_s, id}, {u"djbh"_s, u"XS1"_s}, {u"je"_s, 10.5}}, 0};
    for (int k = 0; k < 5; ++k)
        u.naive << Unit16::Statement{"l", u"insert into B_LINE (id, hid, sl, je) values (:id, :hid, :sl, :je)"_s,
                                     {{u"id"_s, id + u'L' + QString::number(k)}, {u"hid"_s, id}, {u"sl"_s, k},
                                      {u"je"_s, 2.1}},
                                     0};
    u.naive << Unit16::Statement{"rem", u"insert into B_REM (id, kh, txt) values (:id, :kh, :txt)"_s,
                                 {{u"id"_s, id + u"M"_s}, {u"kh"_s, kh}, {u"txt"_s, u"积分提醒"_s}}, 0};
    u.naive << Unit16::Statement{"bal", u"update B_CUST set je = je + :je, n = n + 1 where id = :kh"_s,
                                 {{u"je"_s, 10.5}, {u"kh"_s, kh}}, 1};
    for (int k = 1; k <= 5; ++k)
        u.naive << Unit16::Statement{"st", u"update B_STOCK set sl = sl - :sl where id = :id"_s,
                                     {{u"sl"_s, 1.0}, {u"id"_s, k}}, 2};
    return u;
}

// ":name" to "$n" for the raw side, and the values as text in that order.
QByteArray rawSql(const QString &sql, QStringList *names)
{
    static const QRegularExpression re(u":([a-z][a-z0-9]*)"_s);
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        if (!names->contains(m.captured(1)))
            *names << m.captured(1);
        out += sql.mid(last, m.capturedStart() - last) + u'$' + QString::number(names->indexOf(m.captured(1)) + 1);
        last = m.capturedEnd();
    }
    return (out + sql.mid(last)).toUtf8();
}

void BM_Unit16_Libpq(benchmark::State &state)
{
    if (env->pgUrl.isEmpty()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        return;
    }
    PGconn *pg = pgConnect();
    QSet<QByteArray> prepared;
    for (auto _ : state) {
        const Unit16 u = unit16(nextId("Q"));
        pgExec(state, pg, "begin", 0, nullptr);
        for (const Unit16::Statement &st : u.naive) {
            QStringList names;
            const QByteArray sql = rawSql(st.sql, &names);
            if (!prepared.contains(st.name)) {
                PGresult *p = PQprepare(pg, st.name, sql.constData(), 0, nullptr);
                if (PQresultStatus(p) != PGRES_COMMAND_OK)
                    state.SkipWithError(PQresultErrorMessage(p));
                PQclear(p);
                prepared.insert(st.name);
            }
            QList<QByteArray> texts;
            std::vector<const char *> values;
            for (const QString &n : names)
                texts << st.params.value(n).toString().toUtf8();
            for (const QByteArray &t : texts)
                values.push_back(t.constData());
            PGresult *r = PQexecPrepared(pg, st.name, int(values.size()), values.data(), nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                state.SkipWithError(PQresultErrorMessage(r));
            PQclear(r);
        }
        pgExec(state, pg, "commit", 0, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    PQfinish(pg);
}

// late: the shared rows last (as a client should send them); otherwise in the naive order, to
// tell what the order gives from what the server's one round trip gives.
void unit16Http(benchmark::State &state, bool late)
{
    if (env->pgUrl.isEmpty()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        return;
    }
    auto c = connectTo(true, u"BP"_s);
    for (auto _ : state) {
        const Unit16 u = unit16(nextId("V"));
        // The same statements and values; the rows other units wait for last.
        QList<Unit16::Statement> ordered = u.naive;
        if (late)
            std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.heat < b.heat; });
        QList<FollowUp> follow;
        for (const Unit16::Statement &st : ordered)
            follow << FollowUp::statement(st.sql, st.params);
        try {
            c->apply({}, follow);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Unit16_HttpPg(benchmark::State &state) { unit16Http(state, true); }
void BM_Unit16_HttpPgNaive(benchmark::State &state) { unit16Http(state, false); }

// ---------------------------------------------------------------- the authority's cost

// Two engines on one database, alike but for the least-privilege path of client statements;
// requests go to one and then the other, so both see the same database, cache and machine.
struct AuthorityPair {
    std::unique_ptr<server::Engine> restricted, open;
    QString sidRestricted, sidOpen;

    explicit AuthorityPair(const QString &definition)
    {
        server::EngineConfig cfg;
        cfg.definitions.insert(u"main"_s, definition);
        cfg.fileStoreDir = env->dir.filePath(u"files"_s);
        cfg.backupDir = env->dir.filePath(u"backup"_s);
        cfg.requireLogin = false;   // the gate is not what is measured
        cfg.opensPerMinute = 100000;
        restricted = std::make_unique<server::Engine>(cfg);
        cfg.clientRestrictions = false;
        open = std::make_unique<server::Engine>(cfg);
        sidRestricted = sessionOf(*restricted);
        sidOpen = sessionOf(*open);
    }
    static QString sessionOf(server::Engine &e)
    {
        return e.handle(QCborMap{{u"op"_s, u"open"_s}, {u"def"_s, u"main"_s}}, u"127.0.0.1"_s, 1)
            .value(u"sid"_s)
            .toString();
    }
};

enum class AuthorityRequest { Query, Exec, Unit };

QCborMap authorityRequest(AuthorityRequest kind, const QString &sid)
{
    switch (kind) {
    case AuthorityRequest::Query:
        return QCborMap{{u"op"_s, u"query"_s}, {u"sid"_s, sid},
                        {u"sql"_s, u"select id, mc, je from B_ONE where id = :id"_s},
                        {u"params"_s, QCborMap{{u"id"_s, 1}}}};
    case AuthorityRequest::Exec:
        return QCborMap{{u"op"_s, u"exec"_s}, {u"sid"_s, sid},
                        {u"sql"_s, u"update B_SUM set n = n + 1 where id = :id"_s},
                        {u"params"_s, QCborMap{{u"id"_s, 1}}}};
    case AuthorityRequest::Unit: {
        const QString id = nextId("A");
        QCborArray lines;
        for (int k = 0; k < 5; ++k)
            lines.append(QCborMap{{u"op"_s, u"i"_s},
                                  {u"new"_s, QCborMap{{u"id"_s, id + u'L' + QString::number(k)}, {u"hid"_s, id},
                                                      {u"sl"_s, k}, {u"je"_s, 2.1}}}});
        QCborArray follow;
        for (int k = 1; k <= 3; ++k)
            follow.append(QCborMap{{u"sql"_s, u"update B_SUM set n = n + 1, je = je + :je where id = :id"_s},
                                   {u"params"_s, QCborMap{{u"je"_s, 10.5}, {u"id"_s, k}}}});
        const QCborArray sets{
            QCborMap{{u"table"_s, u"B_HDR"_s}, {u"keys"_s, QCborArray{u"id"_s}},
                     {u"changes"_s, QCborArray{QCborMap{{u"op"_s, u"i"_s},
                                                        {u"new"_s, QCborMap{{u"id"_s, id}, {u"djbh"_s, u"XS1"_s},
                                                                            {u"je"_s, 10.5}}}}}}},
            QCborMap{{u"table"_s, u"B_LINE"_s}, {u"keys"_s, QCborArray{u"id"_s}}, {u"changes"_s, lines}}};
        return QCborMap{{u"op"_s, u"apply"_s}, {u"sid"_s, sid}, {u"sets"_s, sets}, {u"follow"_s, follow}};
    }
    }
    return {};
}

// The two engines of a pair behind HTTP fronts of their own, as a shop PC reaches a vxserver:
// every PostgreSQL request arrives this way, so this is the cost a PostgreSQL client pays.
struct AuthorityFronts {
    std::unique_ptr<server::HttpFront> restricted, open;
    std::unique_ptr<Transport> toRestricted, toOpen;

    explicit AuthorityFronts(AuthorityPair &pair)
    {
        server::ServerSettings st;
        st.port = 0;
        st.requestsPerSecond = 0;   // the flood guard would throttle the run
        restricted = std::make_unique<server::HttpFront>(*pair.restricted, st);
        open = std::make_unique<server::HttpFront>(*pair.open, st);
        QString error;
        if (!restricted->start(&error) || !open->start(&error)) {
            std::fprintf(stderr, "bench_data: %s\n", qPrintable(error));
            std::exit(1);
        }
        toRestricted = transportTo(restricted->port());
        toOpen = transportTo(open->port());
    }
    ~AuthorityFronts()
    {
        toRestricted.reset();
        toOpen.reset();
        restricted->stop();
        open->stop();
    }
    static std::unique_ptr<Transport> transportTo(int port)
    {
        TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = port;
        return makeTransport(o);
    }
};

void authority(benchmark::State &state, bool pg, AuthorityRequest kind, bool http = false)
{
    if (pg && env->pgUrl.isEmpty()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        return;
    }
    AuthorityPair pair(pg ? env->pgUrl + u"?schema="_s + env->pgSchema : env->sqliteFile);
    std::unique_ptr<AuthorityFronts> fronts;
    if (http)
        fronts = std::make_unique<AuthorityFronts>(pair);
    using Clock = std::chrono::steady_clock;
    Clock::duration restricted{}, open{};
    qint64 n = 0;
    auto once = [&](bool restrictedSide, Clock::duration &sum) {
        const QCborMap request = authorityRequest(kind, restrictedSide ? pair.sidRestricted : pair.sidOpen);
        const auto t0 = Clock::now();
        const QCborMap a = fronts ? (restrictedSide ? fronts->toRestricted : fronts->toOpen)->roundTrip(request)
                                  : (restrictedSide ? pair.restricted : pair.open)->handle(request, u"127.0.0.1"_s, 1);
        sum += Clock::now() - t0;
        if (!a.value(u"ok"_s).toBool())
            state.SkipWithError(qPrintable(a.value(u"error"_s).toString()));
    };
    if (fronts) {
        // Each worker thread of a front opens its own database connection on its first
        // request: those openings are not what is measured.
        Clock::duration warm{};
        for (int k = 0; k < 64; ++k) {
            once(true, warm);
            once(false, warm);
        }
    }
    for (auto _ : state) {
        // Alternate which goes first, so neither always meets a warm or a cold cache.
        if (n % 2 == 0) {
            once(true, restricted);
            once(false, open);
        } else {
            once(false, open);
            once(true, restricted);
        }
        ++n;
    }
    if (n == 0)
        return;
    const double r = std::chrono::duration<double, std::micro>(restricted).count() / double(n);
    const double o = std::chrono::duration<double, std::micro>(open).count() / double(n);
    state.counters["restricted_us"] = r;
    state.counters["open_us"] = o;
    state.counters["ratio"] = o > 0 ? r / o : 0;
}
void BM_Authority_Query_Sqlite(benchmark::State &s) { authority(s, false, AuthorityRequest::Query); }
void BM_Authority_Exec_Sqlite(benchmark::State &s) { authority(s, false, AuthorityRequest::Exec); }
void BM_Authority_Unit_Sqlite(benchmark::State &s) { authority(s, false, AuthorityRequest::Unit); }
void BM_Authority_Query_Pg(benchmark::State &s) { authority(s, true, AuthorityRequest::Query); }
void BM_Authority_Exec_Pg(benchmark::State &s) { authority(s, true, AuthorityRequest::Exec); }
void BM_Authority_Unit_Pg(benchmark::State &s) { authority(s, true, AuthorityRequest::Unit); }
void BM_Authority_Query_PgHttp(benchmark::State &s) { authority(s, true, AuthorityRequest::Query, true); }
void BM_Authority_Exec_PgHttp(benchmark::State &s) { authority(s, true, AuthorityRequest::Exec, true); }
void BM_Authority_Unit_PgHttp(benchmark::State &s) { authority(s, true, AuthorityRequest::Unit, true); }

} // namespace

BENCHMARK(BM_Authority_Query_Sqlite)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Exec_Sqlite)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Unit_Sqlite)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Query_Pg)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Exec_Pg)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Unit_Pg)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Query_PgHttp)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Exec_PgHttp)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Authority_Unit_PgHttp)->UseRealTime()->MinTime(3);
BENCHMARK(BM_OneRow_SqliteC)->UseRealTime();
BENCHMARK(BM_OneRow_Embedded)->UseRealTime();
BENCHMARK(BM_OneRow_Http)->UseRealTime();
BENCHMARK(BM_Empty_Embedded)->UseRealTime();
BENCHMARK(BM_Empty_Http)->UseRealTime();
BENCHMARK(BM_Unit_SqliteC)->UseRealTime();
BENCHMARK(BM_Unit_EmbeddedSqlite)->UseRealTime();
BENCHMARK(BM_Unit_HttpSqlite)->UseRealTime();
BENCHMARK(BM_Unit_Libpq)->UseRealTime();
BENCHMARK(BM_Unit_HttpPg)->UseRealTime();
BENCHMARK(BM_Unit_Libpq)->Threads(8)->UseRealTime();
BENCHMARK(BM_Unit_HttpPg)->Threads(8)->UseRealTime();
BENCHMARK(BM_Unit16_Libpq)->Threads(8)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Unit16_HttpPg)->Threads(8)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Unit16_HttpPgNaive)->Threads(8)->UseRealTime()->MinTime(3);

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    Env e;
    env = &e;
    // Flags first: --help or a wrong flag ends the program before any vxserver is started.
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "bench_data: set-up failed: %s\n", e.server.readAllStandardError().constData());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    e.server.terminate();
    e.server.waitForFinished(20000);
    return 0;
}

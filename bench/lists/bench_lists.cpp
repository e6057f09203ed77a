// A 100,000-row customer list (the customer list's own SQL, 36 columns) opened into a grid:
// from 查询 until every row is loaded and the grid is painted scrolled to its end (offscreen),
// embedded and over HTTP (a vxserver of the same build), each round beside the database's C API
// fetching every row of the same SQL: SQLite's, and libpq's on PostgreSQL (VX_BENCH_PG or
// VX_TEST_PG: an owner URL; the customers go into a schema of this run). The clients log in as
// ADMIN.
//
// Counters (one round per repetition; read the medians of the 5 repetitions):
//   service_ms  查询 to the last row painted      c_ms   the C API's fetch of every row
//   ratio       service_ms / c_ms                 first_ms  查询 to the first page painted
//   client_mb   the client's peak RSS during the round (the list and grid held, all rows in)
//   server_mb   vxserver's RSS after the round (HTTP); server_growth: after the 5th / the 1st

#include "controls/datagrid.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "server/accounts.h"
#include "server/backend.h"
#include "server/embedded.h"
#include "server/password.h"
#include "server/schema/migrations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

constexpr int kCustomers = 100000;
const QString kAdminPassword = u"Bench-Adm1n"_s;
const QString kList = u"select * from V_VX_gkzl where 1=1 order by kh"_s;

struct Env {
    QTemporaryDir dir;
    QString file;
    QString pgUrl;      // the owner's URL; empty: no PostgreSQL figures
    QString pgSchema;
    QProcess server;
    int port = 0;
    std::map<std::string, double> serverFirstMb;   // by benchmark: vxserver's RSS after its first round
};
Env *env = nullptr;

double rssMb(qint64 pid, const char *field)
{
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

// The peak RSS counts from here (Linux: 5 to clear_refs resets VmHWM).
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

QString pgTarget() { return env->pgUrl + u"?schema="_s + env->pgSchema; }

// The owner's libpq connection, inside the run's schema unless told otherwise.
PGconn *pgOwner(bool inSchema = true)
{
    PGconn *pg = PQconnectdb(env->pgUrl.toUtf8().constData());
    if (PQstatus(pg) != CONNECTION_OK) {
        std::fprintf(stderr, "bench_lists: %s", PQerrorMessage(pg));
        PQfinish(pg);
        return nullptr;
    }
    if (inSchema)
        PQclear(PQexec(pg, ("set search_path to " + env->pgSchema.toStdString()).c_str()));
    return pg;
}

// The schema, ADMIN's password and store, as an administrator would set them.
bool prepare(const QString &target)
{
    try {
        server::DbTarget t;
        QString error;
        if (!server::parseDefinition(target, &t, &error)) {
            std::fprintf(stderr, "bench_lists: %s\n", qPrintable(error));
            return false;
        }
        server::Db db(u"bench-owner"_s, t);
        server::migrateDatabase(db);
        db.execPositional(u"INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('BMD', 'MD001', '总店') "
                          "ON CONFLICT (mdbh) DO NOTHING"_s, {});
        db.execPositional(u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('BXTMD', 'ADMIN', 'MD001', 'Y', 'Y') "
                          "ON CONFLICT (yhbh, mdbh) DO NOTHING"_s, {});
        server::storePassword(db, u"ADMIN"_s, server::HashPassword(kAdminPassword), server::serverNow());
    } catch (const server::EngineError &e) {
        std::fprintf(stderr, "bench_lists: %s\n", qPrintable(e.message));
        return false;
    }
    return true;
}

// The same customers as on SQLite, made by PostgreSQL itself.
bool seedPg()
{
    PGconn *pg = pgOwner();
    if (!pg)
        return false;
    const std::string sql =
        "INSERT INTO VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, srn, sr, dh, sj, dz, xb, yb, zy, yx, sm, "
        "hykzl, jsrkh, ljf, kyjf, yyjf, ljcs, ljje, kyye, sfzh, ty, srfs) "
        "SELECT lpad(to_hex(i), 32, '0'), 'MD001', left('王' || i, 10), 'WXM', kh, nl, 1990, '05-12', "
        "'0571-' || lpad(i::text, 7, '0'), '139' || lpad(i::text, 8, '0'), '杭州市西湖区文三路 ' || nl || ' 号', "
        "'男', '310000', '教师', kh || '@example.com', '常客', 'VIP', '', nl * 1.5, nl, 0, nl % 7, nl * 13.25, "
        "0, '33010619900512' || right(kh, 4), 'N', '1' "
        "FROM (SELECT i, 'MD001' || lpad(i::text, 6, '0') AS kh, 18 + i % 60 AS nl "
        "FROM generate_series(0, " + std::to_string(kCustomers - 1) + ") i) g";
    PGresult *r = PQexec(pg, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "bench_lists: %s", PQerrorMessage(pg));
    PQclear(r);
    PQclear(PQexec(pg, "ANALYZE"));
    PQfinish(pg);
    return ok;
}

bool setUp()
{
    env->file = env->dir.filePath(u"lists.db"_s);
    if (!prepare(env->file))
        return false;
    env->pgUrl = qEnvironmentVariable("VX_BENCH_PG", qEnvironmentVariable("VX_TEST_PG"));
    if (!env->pgUrl.isEmpty()) {
        env->pgSchema = u"benchlists%1"_s.arg(QCoreApplication::applicationPid());
        PGconn *pg = pgOwner(false);
        if (!pg)
            return false;
        PQclear(PQexec(pg, ("create schema " + env->pgSchema.toStdString()).c_str()));
        PQfinish(pg);
        if (!prepare(pgTarget()) || !seedPg())
            return false;
    }
    // Customers with every column of a filled card.
    sqlite3 *db = nullptr;
    sqlite3_open(env->file.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, srn, sr, dh, sj, dz, xb, yb, zy, yx, sm, "
                       "hykzl, jsrkh, ljf, kyjf, yyjf, ljcs, ljje, kyye, sfzh, ty, srfs) VALUES "
                       "(?1, 'MD001', ?2, 'WXM', ?3, ?4, 1990, '05-12', ?5, ?6, '杭州市西湖区文三路 ' || ?4 || ' 号', '男', "
                       "'310000', '教师', ?3 || '@example.com', '常客', 'VIP', '', ?4 * 1.5, ?4, 0, ?4 % 7, ?4 * 13.25, "
                       "0, '33010619900512' || substr(?3, -4), 'N', '1')",
                       -1, &st, nullptr);
    for (int i = 0; i < kCustomers; ++i) {
        const QByteArray id = u"%1"_s.arg(i, 32, 16, QLatin1Char('0')).toUtf8();
        const QByteArray xm = (u"王"_s + QString::number(i)).left(10).toUtf8();
        const QByteArray kh = u"MD001%1"_s.arg(i, 6, 10, QLatin1Char('0')).toUtf8();
        const QByteArray dh = u"0571-%1"_s.arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        const QByteArray sj = u"139%1"_s.arg(i, 8, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, xm.constData(), int(xm.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, kh.constData(), int(kh.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, 18 + i % 60);
        sqlite3_bind_text(st, 5, dh.constData(), int(dh.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, sj.constData(), int(sj.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    QJsonObject defs;
    defs.insert(u"BS"_s, env->file);
    if (!env->pgUrl.isEmpty())
        defs.insert(u"BP"_s, pgTarget());
    QJsonObject cfg;
    cfg.insert(u"definitions"_s, defs);
    cfg.insert(u"workers"_s, 4);
    cfg.insert(u"requestsPerSecond"_s, 0);
    cfg.insert(u"fileStore"_s, env->dir.filePath(u"files"_s));
    cfg.insert(u"backupDir"_s, env->dir.filePath(u"backup"_s));
    QFile f(env->dir.filePath(u"bench.json"_s));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(cfg).toJson());
    f.close();
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(u"VX_SERVER_QUIET"_s, u"1"_s);
    env->server.setProcessEnvironment(pe);
    env->server.start(QStringLiteral(VX_BINARY_DIR "/bin/vxserver"), {u"--config"_s, f.fileName(), u"--port"_s, u"0"_s});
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
        o.databaseFile = env->file;
        o.definitions.insert(u"BS"_s, env->file);
        if (!env->pgUrl.isEmpty())
            o.definitions.insert(u"BP"_s, pgTarget());
        o.fileStoreDir = env->dir.filePath(u"files"_s);
        o.backupDir = env->dir.filePath(u"backup"_s);
        t = server::makeEmbeddedTransport(o);
    }
    auto c = std::make_unique<Connection>(std::move(t));
    c->open(def, u"bench"_s, QString());
    const CallResult login =
        c->call(u"SP_Login"_s, {{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, kAdminPassword}, {u"mdbh"_s, u"MD001"_s}});
    if (login.output(u"Ret"_s).toLongLong() != 0) {
        std::fprintf(stderr, "bench_lists: login refused: %s\n", qPrintable(login.output(u"Msg"_s).toString()));
        std::exit(1);
    }
    return c;
}

// The C API: every row of the same SQL, each cell read as its column holds it.
long fetchWithC(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, kList.toUtf8().constData(), -1, &st, nullptr);
    long rows = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
            default: benchmark::DoNotOptimize(sqlite3_column_text(st, c)); break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

// libpq: every row of the same SQL in one result, each cell read as text (the protocol's
// own form).
long fetchWithLibpq(PGconn *pg)
{
    PGresult *r = PQexec(pg, kList.toUtf8().constData());
    long rows = 0;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        const int n = PQntuples(r), cols = PQnfields(r);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < cols; ++c)
                benchmark::DoNotOptimize(PQgetvalue(r, i, c));
            ++rows;
        }
    }
    PQclear(r);
    return rows;
}

// range(0): 0 SQLite, 1 PostgreSQL; range(1): 0 embedded, 1 HTTP.
void BM_List(benchmark::State &state)
{
    const bool pgList = state.range(0) == 1;
    const bool http = state.range(1) == 1;
    if (pgList && env->pgUrl.isEmpty()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        for (auto _ : state) {
        }
        return;
    }
    const std::string label = std::string(pgList ? "pg " : "sqlite ") + (http ? "http" : "embedded");
    state.SetLabel(label);
    using Clock = std::chrono::steady_clock;
    auto conn = connectTo(http, pgList ? u"BP"_s : u"BS"_s);
    sqlite3 *raw = nullptr;
    PGconn *rawPg = nullptr;
    if (pgList)
        rawPg = pgOwner();
    else
        sqlite3_open_v2(env->file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    double serviceMs = 0, cMs = 0, firstMs = 0, peakMb = 0;
    long rows = 0, rawRows = 0;
    for (auto _ : state) {
        resetPeak();
        {
            // The window as it stands before 查询: a grid over the list's model.
            DataGrid grid;
            grid.setKind(1);
            Dataset ds(conn.get(), kList);
            DatasetModel model(&ds);
            grid.setModel(&model);
            grid.resize(1000, 600);
            grid.show();
            QApplication::processEvents();
            QTableView *view = grid.view();

            const auto t0 = Clock::now();
            ds.open();
            view->viewport()->repaint();
            const auto t1 = Clock::now();
            grid.completeRows();
            view->scrollToBottom();
            view->viewport()->repaint();
            const auto t2 = Clock::now();
            rows = model.rowCount();
            if (view->verticalScrollBar()->value() != view->verticalScrollBar()->maximum())
                state.SkipWithError("the grid is not at its end");
            firstMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
            serviceMs += std::chrono::duration<double, std::milli>(t2 - t0).count();
            peakMb = std::max(peakMb, rssMb(0, "VmHWM:"));
        }
        const auto c0 = Clock::now();
        rawRows = pgList ? fetchWithLibpq(rawPg) : fetchWithC(raw);
        cMs += std::chrono::duration<double, std::milli>(Clock::now() - c0).count();
        if (http) {
            const double mb = rssMb(env->server.processId(), "VmRSS:");
            const double first = env->serverFirstMb.emplace(label, mb).first->second;
            state.counters["server_mb"] = mb;
            state.counters["server_growth"] = first > 0 ? mb / first : 0;
        }
    }
    if (raw)
        sqlite3_close(raw);
    if (rawPg)
        PQfinish(rawPg);
    if (rows != kCustomers || rawRows != kCustomers)
        state.SkipWithError("not every row arrived");
    const double n = double(state.iterations());
    state.counters["service_ms"] = serviceMs / n;
    state.counters["c_ms"] = cMs / n;
    state.counters["ratio"] = cMs > 0 ? serviceMs / cMs : 0;
    state.counters["first_ms"] = firstMs / n;
    state.counters["client_mb"] = peakMb;
}

BENCHMARK(BM_List)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Env e;
    env = &e;
    server::registerEmbeddedTransport();
    // Flags first: --help or a wrong flag ends the program before any vxserver is started.
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "bench_lists: set-up failed (vxserver or database)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    e.server.terminate();
    e.server.waitForFinished(10000);
    if (!e.pgUrl.isEmpty()) {
        PGconn *pg = PQconnectdb(e.pgUrl.toUtf8().constData());
        PQclear(PQexec(pg, ("drop schema " + e.pgSchema.toStdString() + " cascade").c_str()));
        PQfinish(pg);
    }
    return 0;
}

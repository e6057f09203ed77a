// The lens price grid with a price in every cell of one quadrant: 121 spheres x 25 cylinders =
// 3,025 items of one product. Each figure beside the same SQL through the SQLite C API, in the
// same run, on the same database file (a fresh one per run, made by the engine's migrations):
//   Load     the tab's rows read and placed into the grid's cells (PriceBook::load into a
//            PowerGrid) / the same SELECT stepped through the C API
//   Open     a grid made, sized, loaded and painted (what a user waits for when the tab opens)
//   Save     the full tab saved: 3,025 staged rows carried by SP_JGB in one request / the same
//            upserts and the carry's store-row update through the C API in one transaction

#include "app/categories.h"
#include "controls/powergrid.h"
#include "data/dataerror.h"
#include "pricing/pricebook.h"
#include "server/embedded.h"
#include "server/password.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

constexpr const char *kProduct = "A10001";
const QString kPassword = u"Bench-pw-1"_s;

std::unique_ptr<QTemporaryDir> g_dir;
QString g_file;
std::unique_ptr<Connection> g_conn;
sqlite3 *g_raw = nullptr;

void must(int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(g_raw));
        std::exit(1);
    }
}

QString spid(int row, int col)
{
    return QString::fromLatin1(kProduct) + u'-' + power::magnitude(row) + u'-' + power::magnitude(col);
}

double priceOf(int row, int col, int round) { return 100 + row + col * 0.5 + round; }

void setUp()
{
    g_dir = std::make_unique<QTemporaryDir>();
    g_file = QDir(g_dir->path()).absoluteFilePath(u"pricing.db"_s);
    server::EmbeddedOptions o;
    o.definitions.insert(u"BENCH"_s, g_file);
    o.fileStoreDir = g_dir->path() + u"/files"_s;
    o.backupDir = g_dir->path() + u"/backup"_s;
    {
        // The schema comes from the engine's own migrations.
        Connection c(server::makeEmbeddedTransport(o));
        c.open(u"BENCH"_s, u"bench"_s, QString());
        c.close();
    }
    must(sqlite3_open(g_file.toUtf8().constData(), &g_raw), "open");
    sqlite3_busy_timeout(g_raw, 10000);
    const QByteArray hash = server::HashPassword(kPassword).toUtf8();
    const QByteArray seed =
        "INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('B1', 'MD001', '总店');"
        "INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('B2', 'ADMIN', 'MD001', 'Y', 'Y');"
        "INSERT INTO VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, zsl, ty) "
        "VALUES ('B3', 'MD001', '13100', 'G01', 'A10001', '依视路', '钻晶', 1.6, 'N');";
    must(sqlite3_exec(g_raw, seed.constData(), nullptr, nullptr, nullptr), "seed");
    sqlite3_stmt *pw = nullptr;
    must(sqlite3_prepare_v2(g_raw, "UPDATE VX_xtyh SET yhmm = ? WHERE yhbh = 'ADMIN'", -1, &pw, nullptr), "password");
    sqlite3_bind_text(pw, 1, hash.constData(), int(hash.size()), SQLITE_TRANSIENT);
    const int stepped = sqlite3_step(pw);
    sqlite3_finalize(pw);
    must(stepped == SQLITE_DONE ? SQLITE_OK : stepped, "password");
    // Every item of the "-/-" quadrant has its company row.
    sqlite3_exec(g_raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    must(sqlite3_prepare_v2(g_raw, "INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg, yjg) "
                                   "VALUES (?1, ?2, 'A10001', '13100', 0, ?3, ?4, ?5, ?5)", -1, &st, nullptr),
         "prepare seed");
    for (int r = 0; r <= 120; ++r)
        for (int c = 0; c <= 24; ++c) {
            const QByteArray id = QByteArray::number(r * 100 + c).rightJustified(32, '0');
            const QByteArray item = spid(r, c).toUtf8();
            const QByteArray qj = (u"-"_s + power::magnitude(r)).toUtf8();
            const QByteArray zj = (u"-"_s + power::magnitude(c)).toUtf8();
            sqlite3_bind_text(st, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, item.constData(), item.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, qj.constData(), qj.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, zj.constData(), zj.size(), SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 5, priceOf(r, c, 0));
            must(sqlite3_step(st), "seed row");
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    sqlite3_exec(g_raw, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);

    g_conn = std::make_unique<Connection>(server::makeEmbeddedTransport(o));
    g_conn->open(u"BENCH"_s, u"bench"_s, QString());
    const CallResult r = g_conn->call(u"SP_Login"_s, {{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, kPassword}, {u"mdbh"_s, u"MD001"_s}});
    if (r.output(u"Ret"_s).toInt() != 0) {
        std::fprintf(stderr, "login refused\n");
        std::exit(1);
    }
}

std::unique_ptr<pricing::PriceBook> makeBook()
{
    auto book = std::make_unique<pricing::PriceBook>(
        g_conn.get(), pricing::PriceWindow::Sales, [](const QString &, const QString &) { return true; }, SqlWhere());
    book->setTab(u"13100"_s);
    book->setProduct(QString::fromLatin1(kProduct));
    return book;
}

// What the sales window's matrix tab reads (PriceBook::loadMatrix).
const char *kLoadSql = "select qj, zj, lsjg from VX_spjgb where spbh = ?1 and djnb = 0";

void BM_Load_SqliteC(benchmark::State &state)
{
    sqlite3_stmt *st = nullptr;
    must(sqlite3_prepare_v2(g_raw, kLoadSql, -1, &st, nullptr), "prepare load");
    long rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, kProduct, -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
            benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
            ++rows;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void BM_Load_IntoGrid(benchmark::State &state)
{
    auto book = makeBook();
    PowerGrid grid;
    const ProductCategory *lens = productCategory(u"13100"_s);
    grid.setPowerAxes(lens->sphere, lens->cylinder);
    long rows = 0;
    for (auto _ : state) {
        const pricing::PriceBook::Outcome o = book->load(grid);
        rows += o.rows;
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    if (grid.cellText(120, 24).isEmpty())
        state.SkipWithError("grid not filled");
}

void BM_Open_PaintedGrid(benchmark::State &state)
{
    auto book = makeBook();
    const ProductCategory *lens = productCategory(u"13100"_s);
    for (auto _ : state) {
        PowerGrid grid;
        grid.setPowerAxes(lens->sphere, lens->cylinder);
        grid.setCellKind(CellKind::Price);
        grid.resize(1024, 640);
        book->load(grid);
        grid.applyRules(book->rules());
        const QPixmap shot = grid.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}

const char *kUpsertSql =
    "INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, qgd, lsjg, yjg, cgjg, cbjg, in_by, in_time) "
    "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, NULL, ?7, ?7, 0, 0, ?8, ?9) "
    "ON CONFLICT (spid) WHERE djnb = 0 DO UPDATE SET lsjg = excluded.lsjg, yjg = excluded.yjg, "
    "up_by = excluded.in_by, up_time = excluded.in_time";
const char *kMirrorSql =
    "UPDATE VX_spjgb SET lsjg = (SELECT c.lsjg FROM VX_spjgb c WHERE c.djnb = 0 AND c.spid = VX_spjgb.spid) "
    "WHERE djnb = 1 AND spbh = ?1";

void BM_Save_SqliteC(benchmark::State &state)
{
    sqlite3_stmt *up = nullptr;
    sqlite3_stmt *mirror = nullptr;
    must(sqlite3_prepare_v2(g_raw, kUpsertSql, -1, &up, nullptr), "prepare upsert");
    must(sqlite3_prepare_v2(g_raw, kMirrorSql, -1, &mirror, nullptr), "prepare mirror");
    int round = 0;
    for (auto _ : state) {
        ++round;
        must(sqlite3_exec(g_raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
        const QByteArray now = QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s).toUtf8();
        for (int c = 0; c <= 24; ++c)
            for (int r = 0; r <= 120; ++r) {
                if (r == 0 && c == 0)
                    continue;   // the plano cell is not saved
                const QByteArray id = QUuid::createUuid().toString(QUuid::Id128).toUpper().toUtf8();
                const QByteArray item = spid(r, c).toUtf8();
                const QByteArray qj = (u"-"_s + power::magnitude(r)).toUtf8();
                const QByteArray zj = (u"-"_s + power::magnitude(c)).toUtf8();
                sqlite3_bind_text(up, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
                sqlite3_bind_text(up, 2, item.constData(), item.size(), SQLITE_TRANSIENT);
                sqlite3_bind_text(up, 3, kProduct, -1, SQLITE_STATIC);
                sqlite3_bind_text(up, 4, "13100", -1, SQLITE_STATIC);
                sqlite3_bind_text(up, 5, qj.constData(), qj.size(), SQLITE_TRANSIENT);
                sqlite3_bind_text(up, 6, zj.constData(), zj.size(), SQLITE_TRANSIENT);
                sqlite3_bind_double(up, 7, priceOf(r, c, round));
                sqlite3_bind_text(up, 8, "ADMIN", -1, SQLITE_STATIC);
                sqlite3_bind_text(up, 9, now.constData(), now.size(), SQLITE_TRANSIENT);
                must(sqlite3_step(up), "upsert");
                sqlite3_reset(up);
            }
        sqlite3_bind_text(mirror, 1, kProduct, -1, SQLITE_STATIC);
        must(sqlite3_step(mirror), "mirror");
        sqlite3_reset(mirror);
        must(sqlite3_exec(g_raw, "COMMIT", nullptr, nullptr, nullptr), "commit");
    }
    sqlite3_finalize(up);
    sqlite3_finalize(mirror);
}

void BM_Save_FullTab(benchmark::State &state)
{
    auto book = makeBook();
    PowerCellTable cells(121, 25);
    book->load(cells);
    int round = 0;
    long saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int r = 0; r <= 120; ++r)
            for (int c = 0; c <= 24; ++c)
                cells.setCellText(r, c, QString::number(priceOf(r, c, round)));
        state.ResumeTiming();
        const pricing::PriceBook::Outcome o = book->save(cells);
        if (o.result != pricing::PriceBook::Outcome::Done) {
            state.SkipWithError(qPrintable(o.reason));
            break;
        }
        saved += o.rows;
    }
    state.counters["rows"] = benchmark::Counter(double(saved), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Load_SqliteC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_IntoGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_PaintedGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_SqliteC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_FullTab)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_conn.reset();
    sqlite3_close(g_raw);
    return 0;
}

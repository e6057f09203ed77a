// The lens price grid with a price in every cell of one quadrant: 121 spheres x 25 cylinders =
// 3,025 items of one product. Each figure beside the same SQL through the database's C API in
// the same run, on a fresh database made by the engine's migrations (SQLite always; PostgreSQL
// with VX_BENCH_PG or VX_TEST_PG, in a schema of its own):
//   Load/<db>  the tab's rows read and placed into the grid's cells (PriceBook::load into a
//              PowerGrid) / the same SELECT through the C API, every value read
//   Open/<db>  a grid made, sized, loaded and painted (what a user waits for when the tab opens)
//   Save/<db>  the full tab saved: 3,025 staged rows carried by SP_JGB in one request / the same
//              upserts and the carry's store-row update through the C API in one transaction
//              (on PostgreSQL many rows to a statement, as the carry writes them)
// Load and Save run both sides in every iteration, alternating which goes first; counters
// service_ms, c_ms (means) and ratio (service / C).

#include "app/categories.h"
#include "controls/powergrid.h"
#include "data/dataerror.h"
#include "pricing/pricebook.h"
#include "server/embedded.h"
#include "server/password.h"

#include "../common/rawsql.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

// Used as the prefix of every spid, as spbh in the seeded product and company rows, and as the one
// parameter of the load and mirror statements.
constexpr const char *kProduct = "A10001";
constexpr int kSpheres = 121;
// 121 × 25 gives 3,025 cells; the row and column indices become the sphere and cylinder through
// power::magnitude.
constexpr int kCylinders = 25;
const QString kPassword = u"Bench-pw-1"_s;

// Holds default.db, pricing.db, files and backup for the whole run.
std::unique_ptr<QTemporaryDir> g_dir;

// One database under test: the engine connection by definition name and target, and exactly one
// raw C handle, lite for SQLite or pg for PostgreSQL, used for seeding and for the C side of each
// measure.
struct Backend {
    QString name;
    QString def;
    QString target;
    std::unique_ptr<Connection> conn;
    sqlite3 *lite = nullptr;
    PGconn *pg = nullptr;
    ~Backend()
    {
        // The engine connection is dropped before the raw handle it shares the database with is
        // closed.
        conn.reset();
        if (lite)
            sqlite3_close(lite);
        if (pg)
            PQfinish(pg);
    }
};
// SQLite always comes first, then PostgreSQL when a URL is given; registered benchmarks keep raw
// pointers into this list, so it is cleared only in tearDown, after the runs.
std::vector<std::unique_ptr<Backend>> g_backends;
QString g_pgUrl, g_pgSchema;

// Ends the process at once with status 1; nothing after the call runs, including tearDown.
[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_pricing: %s\n", what.c_str());
    std::exit(1);
}

QString spid(int row, int col)
{
    // The key the upsert conflicts on, built the same way by the seed and by the C side of Save.
    return QString::fromLatin1(kProduct) + u'-' + power::magnitude(row) + u'-' + power::magnitude(col);
}

// Round 0 is the seeded price, rounds 1 and 2 alternate in Save, so each save differs from the
// last; e.g. row 2, column 4, round 1: 100 + 2 + 2 + 1 = 105.
double priceOf(int row, int col, int round) { return 100 + row + col * 0.5 + round; }

// ---------------------------------------------------------------- the C API, either database

void exec(Backend &b, const QByteArray &sql)
{
    // Both sqlite3_exec and PQexec accept several semicolon-separated statements, which seed
    // relies on.
    if (b.lite) {
        if (sqlite3_exec(b.lite, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(b.lite));
        return;
    }
    PGresult *r = PQexec(b.pg, sql.constData());
    const ExecStatusType s = PQresultStatus(r);
    // The message is copied before PQclear frees the result that owns it.
    const std::string e = PQresultErrorMessage(r);
    PQclear(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(e);
}

// A statement prepared once on either database ("?" markers; $n on PostgreSQL).
struct Statement {
    Backend *b = nullptr;
    sqlite3_stmt *lite = nullptr;
    QByteArray pgName;

    // Each ? becomes the next $n, so "a = ? and b = ?" is prepared as "a = $1 and b = $2" on
    // PostgreSQL.
    Statement(Backend &backend, const QString &sql) : b(&backend)
    {
        if (b->lite) {
            if (sqlite3_prepare_v2(b->lite, sql.toUtf8().constData(), -1, &lite, nullptr) != SQLITE_OK)
                fail(sqlite3_errmsg(b->lite));
            return;
        }
        QString t;
        int n = 0;
        for (const QChar ch : sql)
            t += ch == u'?' ? u"$"_s + QString::number(++n) : QString(ch);
        // One counter for every instance, so the names bp1, bp2, … never repeat within the
        // process.
        static int names = 0;
        pgName = "bp" + QByteArray::number(++names);
        // No parameter types are given, so PostgreSQL infers each from its place in the statement.
        PGresult *r = PQprepare(b->pg, pgName.constData(), t.toUtf8().constData(), 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const std::string e = PQresultErrorMessage(r);
        PQclear(r);
        if (!ok)
            fail(e);
    }
    ~Statement()
    {
        if (lite)
            sqlite3_finalize(lite);
        else if (b && b->pg && !pgName.isEmpty())
            PQclear(PQexec(b->pg, "DEALLOCATE " + pgName));
    }
    // A copy would finalize or DEALLOCATE the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Texts bound as texts (PostgreSQL types them by the statement); rows read by onRow.
    template <typename OnRow>
    void run(const std::vector<QByteArray> &values, OnRow &&onRow)
    {
        if (lite) {
            // SQLITE_STATIC: the caller's values must outlive the steps, which they do since they
            // are held for the whole call.
            for (size_t i = 0; i < values.size(); ++i)
                sqlite3_bind_text(lite, int(i + 1), values[i].constData(), int(values[i].size()), SQLITE_STATIC);
            int rc = 0;
            // onRow receives two accessors for the current row, text(c) and number(c).
            while ((rc = sqlite3_step(lite)) == SQLITE_ROW)
                onRow([this](int c) { return reinterpret_cast<const char *>(sqlite3_column_text(lite, c)); },
                      [this](int c) { return sqlite3_column_double(lite, c); });
            sqlite3_reset(lite);
            if (rc != SQLITE_DONE)
                fail(sqlite3_errmsg(b->lite));
            return;
        }
        // A null QByteArray is sent as SQL NULL; an empty but non-null one as an empty string.
        std::vector<const char *> ptrs;
        ptrs.reserve(values.size());
        for (const QByteArray &v : values)
            ptrs.push_back(v.isNull() ? nullptr : v.constData());
        PGresult *r = PQexecPrepared(b->pg, pgName.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0);
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) {
            const std::string e = PQresultErrorMessage(r);
            PQclear(r);
            fail(e);
        }
        // The whole result is held in memory and rows are read from it after the round trip.
        for (int i = 0; i < PQntuples(r); ++i)
            onRow([r, i](int c) { return static_cast<const char *>(PQgetvalue(r, i, c)); },
                  [r, i](int c) { return std::strtod(PQgetvalue(r, i, c), nullptr); });
        PQclear(r);
    }
    void run(const std::vector<QByteArray> &values)
    {
        run(values, [](auto &&, auto &&) {});
    }
};

QByteArray utf8(const QString &s) { return s.toUtf8(); }

// ---------------------------------------------------------------- set-up

void seed(Backend &b)
{
    const QByteArray hash = server::HashPassword(kPassword).toUtf8();
    exec(b, "INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('B1', 'MD001', '总店');"
            "INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('B2', 'ADMIN', 'MD001', 'Y', 'Y');"
            "INSERT INTO VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, zsl, ty) "
            "VALUES ('B3', 'MD001', '13100', 'G01', 'A10001', '依视路', '钻晶', 1.6, 'N')");
    // The temporary statement is finalized or deallocated at the end of this line.
    Statement(b, u"UPDATE VX_xtyh SET yhmm = ? WHERE yhbh = 'ADMIN'"_s).run({hash});
    // Every item of the "-/-" quadrant has its company row.
    exec(b, "BEGIN");
    {
        // The scope ends this statement before COMMIT; the BEGIN/COMMIT pair makes the 3,025
        // inserts one transaction.
        Statement st(b, u"INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg, yjg) "
                         "VALUES (?, ?, 'A10001', '13100', 0, ?, ?, ?, ?)"_s);
        for (int r = 0; r < kSpheres; ++r)
            for (int c = 0; c < kCylinders; ++c) {
                const QByteArray price = QByteArray::number(priceOf(r, c, 0), 'g', 17);
                // The id is r * 100 + c padded to 32 characters, e.g. row 3, column 7 gives 307
                // after 29 zeros; it is unique because c < 100. qj and zj take a minus sign for
                // the "-/-" quadrant, and lsjg and yjg get the same price.
                st.run({QByteArray::number(r * 100 + c).rightJustified(32, '0'), utf8(spid(r, c)),
                        utf8(u"-"_s + power::magnitude(r)), utf8(u"-"_s + power::magnitude(c)), price, price});
            }
    }
    exec(b, "COMMIT");
    exec(b, "ANALYZE");
}

// The order matters: the throwaway connection runs the migrations so the tables exist, the raw
// handle then seeds them including ADMIN's password, and only then can the lasting connection log
// in.
void addBackend(const QString &name, const QString &def, const QString &target)
{
    auto b = std::make_unique<Backend>();
    b->name = name;
    b->def = def;
    b->target = target;
    server::EmbeddedOptions o;
    o.definitions.insert(def, target);
    o.databaseFile = g_dir->filePath(u"default.db"_s);
    o.fileStoreDir = g_dir->filePath(u"files"_s);
    o.backupDir = g_dir->filePath(u"backup"_s);
    {
        // The schema comes from the engine's own migrations.
        Connection c(server::makeEmbeddedTransport(o));
        c.open(def, u"bench"_s, QString());
        c.close();
    }
    if (name == u"sqlite"_s) {
        if (sqlite3_open(target.toUtf8().constData(), &b->lite) != SQLITE_OK)
            fail("cannot open the SQLite file");
        // The engine in this process opens the same file, so raw statements wait up to 10 seconds
        // for its locks instead of failing at once.
        sqlite3_busy_timeout(b->lite, 10000);
    } else {
        b->pg = PQconnectdb(g_pgUrl.toUtf8().constData());
        if (PQstatus(b->pg) != CONNECTION_OK)
            fail(PQerrorMessage(b->pg));
        // Unqualified table names then resolve into the run's schema.
        exec(*b, "set search_path to " + g_pgSchema.toUtf8());
    }
    seed(*b);
    b->conn = std::make_unique<Connection>(server::makeEmbeddedTransport(o));
    b->conn->open(def, u"bench"_s, QString());
    const CallResult r = b->conn->call(u"SP_Login"_s, {{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, kPassword}, {u"mdbh"_s, u"MD001"_s}});
    if (r.output(u"Ret"_s).toInt() != 0)
        fail("login refused");
    g_backends.push_back(std::move(b));
}

void setUp()
{
    g_dir = std::make_unique<QTemporaryDir>();
    addBackend(u"sqlite"_s, u"BENCH"_s, QDir(g_dir->path()).absoluteFilePath(u"pricing.db"_s));
    g_pgUrl = qEnvironmentVariable("VX_BENCH_PG", qEnvironmentVariable("VX_TEST_PG"));
    if (g_pgUrl.isEmpty())
        return;
    // The process id in the name keeps concurrent runs in separate schemas.
    g_pgSchema = u"bench_pricing_%1"_s.arg(QCoreApplication::applicationPid());
    PGconn *pg = PQconnectdb(g_pgUrl.toUtf8().constData());
    if (PQstatus(pg) != CONNECTION_OK)
        fail(PQerrorMessage(pg));
    PQclear(PQexec(pg, ("create schema " + g_pgSchema.toStdString()).c_str()));
    PQfinish(pg);
    addBackend(u"pg"_s, u"BENCHPG"_s,
               g_pgUrl + (g_pgUrl.contains(u'?') ? u"&"_s : u"?"_s) + u"schema="_s + g_pgSchema);
}

void tearDown()
{
    // Connections close before their schema is dropped; the warning level silences the notices of
    // the cascade.
    g_backends.clear();
    if (g_pgUrl.isEmpty())
        return;
    PGconn *pg = PQconnectdb(g_pgUrl.toUtf8().constData());
    PQclear(PQexec(pg, "set client_min_messages = warning"));
    PQclear(PQexec(pg, ("drop schema if exists " + g_pgSchema.toStdString() + " cascade").c_str()));
    PQfinish(pg);
}

std::unique_ptr<pricing::PriceBook> makeBook(Backend &b)
{
    // The access check passed in accepts every request.
    auto book = std::make_unique<pricing::PriceBook>(
        b.conn.get(), pricing::PriceWindow::Sales, [](const QString &, const QString &) { return true; }, SqlWhere());
    book->setTab(u"13100"_s);
    book->setProduct(QString::fromLatin1(kProduct));
    return book;
}

// ---------------------------------------------------------------- the measures

// What the sales window's matrix tab reads (PriceBook::loadMatrix).
const QString kLoadSql = u"select qj, zj, lsjg from VX_spjgb where spbh = ? and djnb = 0"_s;

void loadBench(benchmark::State &state, Backend &b)
{
    auto book = makeBook(b);
    PowerGrid grid;
    const ProductCategory *lens = productCategory(u"13100"_s);
    grid.setPowerAxes(lens->sphere, lens->cylinder);
    // Prepared once, outside the timed calls.
    Statement st(b, kLoadSql);
    vxbench::sideBySide(
        state, [&](qint64) { return long(book->load(grid).rows); },
        [&](qint64) {
            long rows = 0;
            st.run({QByteArray(kProduct)}, [&](auto &&text, auto &&number) {
                benchmark::DoNotOptimize(text(0));
                benchmark::DoNotOptimize(text(1));
                benchmark::DoNotOptimize(number(2));
                ++rows;
            });
            return rows;
        });
    // The last cell, row 120 and column 24, stays empty if the load stopped short.
    if (grid.cellText(kSpheres - 1, kCylinders - 1).isEmpty())
        state.SkipWithError("grid not filled");
}

// Engine only: each iteration builds a new grid, loads it, applies the book's rules and grabs it
// into a pixmap, so painting is timed too; the cache key is kept so the grab is not optimized
// away.
void openBench(benchmark::State &state, Backend &b)
{
    auto book = makeBook(b);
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

// The carry's statements (SP_JGB): the company rows upserted, then the store rows mirrored.
QString upsertSql(int rows)
{
    // Ten markers per row: id, spid, spbh, flbh, qj, zj, lsjg, yjg, in_by, in_time; djnb, qgd,
    // cgjg and cbjg are literals.
    const QString one = u"(?, ?, ?, ?, 0, ?, ?, NULL, ?, ?, 0, 0, ?, ?)"_s;
    // The conflict target is spid among rows with djnb = 0; an existing row keeps its id and takes
    // the new prices and in_by/in_time as up_by/up_time.
    return u"INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, qgd, lsjg, yjg, cgjg, cbjg, in_by, in_time) "
           "VALUES "_s
        + QStringList(rows, one).join(u", "_s)
        + u" ON CONFLICT (spid) WHERE djnb = 0 DO UPDATE SET lsjg = excluded.lsjg, yjg = excluded.yjg, "
          "up_by = excluded.in_by, up_time = excluded.in_time"_s;
}
// Rows with djnb = 1 of the product take lsjg from the row with djnb = 0 and the same spid.
const QString kMirrorSql =
    u"UPDATE VX_spjgb SET lsjg = (SELECT c.lsjg FROM VX_spjgb c WHERE c.djnb = 0 AND c.spid = VX_spjgb.spid) "
    "WHERE djnb = 1 AND spbh = ?"_s;

void saveBench(benchmark::State &state, Backend &b)
{
    auto book = makeBook(b);
    // Two full tabs, taken in turn, so every save changes every price.
    PowerCellTable cells[2]{{kSpheres, kCylinders}, {kSpheres, kCylinders}};
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < kSpheres; ++r)
            for (int c = 0; c < kCylinders; ++c)
                cells[k].setCellText(r, c, QString::number(priceOf(r, c, k + 1)));
    book->load(cells[0]);
    // SQLite in the process: one row to a statement; PostgreSQL: as many as the carry writes to
    // one statement, so the round trips are those of the carry.
    const int perStatement = b.pg ? 200 : 1;
    const int items = kSpheres * kCylinders - 1;   // the plano cell is not saved
    Statement full(b, upsertSql(perStatement));
    // On PostgreSQL 3,024 rows are 15 statements of 200 plus one of 24; on SQLite both statements
    // take one row, and rest is never reached.
    Statement rest(b, upsertSql(items % perStatement == 0 ? perStatement : items % perStatement));
    Statement mirror(b, kMirrorSql);
    // BEGIN IMMEDIATE takes SQLite's write lock at the start, waiting under the busy timeout
    // rather than failing when a read lock must later be upgraded.
    const QByteArray beginSql = b.pg ? "BEGIN" : "BEGIN IMMEDIATE";
    vxbench::sideBySide(
        state,
        [&](qint64 i) {
            const pricing::PriceBook::Outcome o = book->save(cells[i % 2]);
            if (o.result != pricing::PriceBook::Outcome::Done)
                throw std::runtime_error(o.reason.toStdString());
            return long(o.rows);
        },
        [&](qint64 i) {
            exec(b, beginSql);
            const QByteArray now = QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s).toUtf8();
            std::vector<QByteArray> values;
            values.reserve(size_t(perStatement) * 10);
            long rows = 0;
            // Columns outer and rows inner; row 0, column 0 is skipped to match the 3,024 items.
            for (int c = 0; c < kCylinders; ++c)
                for (int r = 0; r < kSpheres; ++r) {
                    if (r == 0 && c == 0)
                        continue;
                    const QByteArray price = QByteArray::number(priceOf(r, c, int(i % 2) + 1), 'g', 17);
                    // Values go in the markers' order; each row gets a fresh uppercase UUID, which
                    // is kept only when the spid is new.
                    values.insert(values.end(),
                                  {QUuid::createUuid().toString(QUuid::Id128).toUpper().toUtf8(), utf8(spid(r, c)),
                                   QByteArray(kProduct), QByteArrayLiteral("13100"),
                                   utf8(u"-"_s + power::magnitude(r)), utf8(u"-"_s + power::magnitude(c)), price,
                                   price, QByteArrayLiteral("ADMIN"), now});
                    ++rows;
                    // A full buffer of perStatement rows goes out as one statement.
                    if (values.size() == size_t(perStatement) * 10) {
                        full.run(values);
                        values.clear();
                    }
                }
            if (!values.empty())
                rest.run(values);
            mirror.run({QByteArray(kProduct)});
            exec(b, "COMMIT");
            return rows;
        });
}

} // namespace

int main(int argc, char **argv)
{
    // An offscreen platform is set only when none was chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Backends must exist before registration, since the list decides which benchmarks there are.
    setUp();
    // VX_BENCH_ITERATIONS=N fixes the iterations (instruction counts under callgrind).
    const int iterations = qEnvironmentVariableIntValue("VX_BENCH_ITERATIONS");
    using Measure = void (*)(benchmark::State &, Backend &);
    for (const auto &b : g_backends)
        for (const auto &[name, measure] : {std::pair<const char *, Measure>{"Load/", loadBench},
                                            {"Open/", openBench}, {"Save/", saveBench}}) {
            // A raw pointer is captured; it stays valid until tearDown clears the list.
            Backend *p = b.get();
            auto *bm = benchmark::RegisterBenchmark((name + p->name.toStdString()).c_str(),
                                                    [p, m = measure](benchmark::State &s) { m(s, *p); });
            bm->Unit(benchmark::kMillisecond);
            if (iterations > 0)
                bm->Iterations(iterations);
        }
    // Initialize comes after registration so a filter on the command line can select the
    // benchmarks registered above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}

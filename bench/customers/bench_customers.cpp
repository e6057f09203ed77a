// Customer search among 1,000,000 customers: the list's SQL (the customer view with the store
// scope and one search box) through the data service (embedded engine), beside the same SQL
// with the same values through the SQLite C API, interleaved in one run. The customers are generated once into
// <build>/bench-data/customers-1m.db (set VX_BENCH_CUSTOMERS to use another count or file).

#include "app/pinyin.h"
#include "data/dataset.h"
#include "data/sqlwhere.h"
#include "server/embedded.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

constexpr int kDefaultCount = 1000000;
QString g_file;
int g_count = kDefaultCount;
std::unique_ptr<Connection> g_conn;
sqlite3 *g_raw = nullptr;

const char16_t kSurnames[] = u"王李张刘陈杨赵黄周吴徐孙胡朱高林何郭马罗";
const char16_t kGiven[] = u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰文";

QString cardOf(int i) { return u"MD001%1"_s.arg(i, 6, 10, QLatin1Char('0')); }
QString mobileOf(int i) { return u"139%1"_s.arg(i, 8, 10, QLatin1Char('0')); }
QString nameOf(int i)
{
    QString n;
    n += QChar(kSurnames[i % 20]);
    n += QChar(kGiven[(i / 20) % 30]);
    n += QChar(kGiven[(i / 600) % 30]);
    return n;
}

void generate()
{
    QElapsedTimer t;
    t.start();
    {
        // The schema comes from the engine's own migrations.
        server::EmbeddedOptions o;
        o.definitions.insert(u"BENCH"_s, g_file);
        o.fileStoreDir = QFileInfo(g_file).absolutePath() + u"/files"_s;
        o.backupDir = QFileInfo(g_file).absolutePath() + u"/backup"_s;
        o.requireLogin = false;
        Connection c(server::makeEmbeddedTransport(o));
        c.open(u"BENCH"_s, u"bench"_s, QString());
        c.close();
    }
    sqlite3 *db = nullptr;
    sqlite3_open(g_file.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('B1', 'MD001', '总店') ON CONFLICT DO NOTHING",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, sj, dh, ljf, kyjf, yyjf, ljcs, ljje, kyye, ty) "
                       "VALUES (?, 'MD001', ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, 'N')",
                       -1, &st, nullptr);
    for (int i = 0; i < g_count; ++i) {
        const QByteArray id = u"%1"_s.arg(i, 32, 16, QLatin1Char('0')).toUtf8();
        const QString name = nameOf(i);
        const QByteArray xm = name.toUtf8();
        const QByteArray jm = MnemonicCode(name).toUtf8();
        const QByteArray kh = cardOf(i).toUtf8();
        const QByteArray sj = mobileOf(i).toUtf8();
        const QByteArray dh = u"0571-%1"_s.arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(st, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, xm.constData(), xm.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, jm.constData(), jm.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, kh.constData(), kh.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 5, 18 + i % 60);
        sqlite3_bind_text(st, 6, sj.constData(), sj.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 7, dh.constData(), dh.size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    fprintf(stderr, "generated %d customers in %.1f s\n", g_count, t.elapsed() / 1000.0);
}

void setUp()
{
    const QString dir = QStringLiteral(VX_BINARY_DIR) + u"/bench-data"_s;
    QDir().mkpath(dir);
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VX_BENCH_CUSTOMERS", &ok);
    if (ok && n > 0)
        g_count = n;
    g_file = dir + u"/customers-%1.db"_s.arg(g_count == kDefaultCount ? u"1m"_s : QString::number(g_count));
    if (!QFileInfo::exists(g_file))
        generate();
    server::EmbeddedOptions o;
    o.definitions.insert(u"BENCH"_s, g_file);
    o.fileStoreDir = dir + u"/files"_s;
    o.backupDir = dir + u"/backup"_s;
    o.requireLogin = false;
    g_conn = std::make_unique<Connection>(server::makeEmbeddedTransport(o));
    g_conn->open(u"BENCH"_s, u"bench"_s, QString());
    sqlite3_open_v2(g_file.toUtf8().constData(), &g_raw, SQLITE_OPEN_READONLY, nullptr);
}

// The list's query: the customer view, one search box, the store scope (as CustomerList
// composes it: base text, the box's condition, the scope's condition, each bound).
struct Search {
    const char *name;
    std::function<SqlWhere(int)> condition;   // the box's condition for the i-th customer
    int firstRows = 0;                        // > 0: only the first page of that many rows
};

const QString kBase = u"select * from V_VX_gkzl where 1=1 and %1 order by kh"_s;

QList<Search> searches()
{
    const SqlWhere scope = SqlWhere::in(u"mdbh"_s, {u"MD001"_s, u"MD002"_s});
    auto card = [scope](int i) {
        return SqlWhere::containsIndexed(u"kh"_s, cardOf(i).right(6), u"V_gkzl_ss"_s, u"ID"_s) && scope;
    };
    auto mnemonic = [scope](int i) { return SqlWhere::startsWith(u"xmjm"_s, MnemonicCode(nameOf(i))) && scope; };
    return {
        {"card", card},
        {"mnemonic", mnemonic},
        {"mobile", [scope](int i) { return SqlWhere::equals(u"sj"_s, mobileOf(i)) && scope; }},
        {"mnemonic_first200", mnemonic, 200},
    };
}

// A condition with its placeholders named p1, p2 ... in order, so every value of a search runs
// the same SQL text (prepared once on both sides), and that text with "?N" markers for the C API.
struct Canonical {
    QString sql;             // ":pN"
    QByteArray positional;   // "?N"
    QVariantList values;
};

Canonical canonical(const SqlWhere &w)
{
    QHash<QString, QString> renames;
    Canonical c;
    for (const QString &name : sqlPlaceholders(w.text()))
        if (!renames.contains(name)) {
            renames.insert(name, u"p%1"_s.arg(renames.size() + 1));
            c.values << w.values().value(name);
        }
    c.sql = kBase.arg(renamePlaceholders(w.text(), renames));
    QString positional = c.sql;
    for (qsizetype i = c.values.size(); i >= 1; --i)
        positional.replace(u":p%1"_s.arg(i), u"?%1"_s.arg(i));
    c.positional = positional.toUtf8();
    return c;
}

// One search value per iteration, run through the data service and through the SQLite C API
// with the same SQL, alternating which goes first: both sides search the same values in the
// same state of the machine. Counters: service_ms and c_ms (mean per search), ratio, rows.
void BM_Search(benchmark::State &state)
{
    const Search s = searches().at(state.range(0));
    state.SetLabel(s.name);
    using Clock = std::chrono::steady_clock;
    Clock::duration service{}, raw{};
    long rowsService = 0, rowsRaw = 0;
    qint64 n = 0;
    QHash<QByteArray, sqlite3_stmt *> prepared;
    auto viaService = [&](const Canonical &c) {
        const auto t0 = Clock::now();
        Dataset ds(g_conn.get(), c.sql);
        for (qsizetype i = 0; i < c.values.size(); ++i)
            ds.setParam(u"p%1"_s.arg(i + 1), c.values.at(i));
        ds.setPageSize(s.firstRows);
        ds.open();
        rowsService += ds.rowCount();
        service += Clock::now() - t0;
    };
    auto viaC = [&](const Canonical &c) {
        const auto t0 = Clock::now();
        sqlite3_stmt *&st = prepared[c.positional];
        if (!st)
            sqlite3_prepare_v2(g_raw, c.positional.constData(), -1, &st, nullptr);
        for (qsizetype i = 0; i < c.values.size(); ++i) {
            const QByteArray v = c.values.at(i).toString().toUtf8();
            sqlite3_bind_text(st, int(i + 1), v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        int got = 0;
        while ((s.firstRows == 0 || got < s.firstRows) && sqlite3_step(st) == SQLITE_ROW) {
            const int cols = sqlite3_column_count(st);
            for (int col = 0; col < cols; ++col)
                benchmark::DoNotOptimize(sqlite3_column_text(st, col));
            ++got;
        }
        rowsRaw += got;
        sqlite3_reset(st);
        raw += Clock::now() - t0;
    };
    for (auto _ : state) {
        const Canonical c = canonical(s.condition(int((n * 7919) % g_count)));
        if (n % 2 == 0) {
            viaService(c);
            viaC(c);
        } else {
            viaC(c);
            viaService(c);
        }
        ++n;
    }
    for (sqlite3_stmt *st : std::as_const(prepared))
        sqlite3_finalize(st);
    if (n == 0)
        return;
    if (rowsService != rowsRaw)
        state.SkipWithError("the two sides found different rows");
    const double sv = std::chrono::duration<double, std::milli>(service).count() / double(n);
    const double cv = std::chrono::duration<double, std::milli>(raw).count() / double(n);
    state.counters["service_ms"] = sv;
    state.counters["c_ms"] = cv;
    state.counters["ratio"] = cv > 0 ? sv / cv : 0;
    state.counters["rows"] = double(rowsService) / double(n);
}

BENCHMARK(BM_Search)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_conn.reset();
    sqlite3_close(g_raw);
    return 0;
}

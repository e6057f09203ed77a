// The stock model's speed, each figure through the data service (embedded engine, logged in
// as a stock clerk) beside the same SQL with the same values through the database's C API in
// the same run (SQLite always; PostgreSQL with VX_BENCH_PG or VX_TEST_PG):
//
//   Book      a stock-in of 5 lines saved and booked in one unit (header and lines, then
//             SP_SPZL_kcsl); the C side runs the statements the booking runs.
//   Page      the stock query's first page (TFMkccx: one warehouse, one brand, a sphere range,
//             the user's store scope, 200 rows in the window's order) over 1,000,000 stock rows.
//   Count     the same condition's "共 N 条" count, which the window asks after it showed the
//             first page.
//   Matrix    the power matrix of one lens model (SP_KCZBXS) in one warehouse and in every
//             warehouse the user may see; the C side runs the procedure's statements.
//
// Counters: service_ms, c_ms (mean per operation), ratio (service / C), rows.
//
// The stock world (25 warehouses x 40 lens models x 1,000 powers = 1,000,000 stock rows) is
// generated once into <build>/bench-data/stock-1000000.db and, on PostgreSQL, into the schema
// bench_stock_1000000 of the bench database, both reused by later runs.
// VX_BENCH_STOCK_WAREHOUSES=N makes a smaller world (N x 40,000 rows) for a quick look.

#include "data/dataset.h"
#include "data/sqlwhere.h"
#include "inventory/stockquery.h"
#include "server/accounts.h"
#include "server/backend.h"
#include "server/embedded.h"
#include "server/engine.h"
#include "server/password.h"
#include "server/schema/migrations.h"

#include "../common/rawsql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

// Forty spheres times twenty-five cylinders gives 1,000 items per model, and 40 models give 40,000
// stock rows per warehouse.
constexpr int kModels = 40, kSpheres = 40, kCylinders = 25;
constexpr int kItemsPerModel = kSpheres * kCylinders;
// Model m gets brand m % 8, so brand 0 covers models 0, 8, 16, 24 and 32.
const char16_t *const kBrands[] = {u"依视路", u"蔡司", u"明月", u"万新", u"豪雅", u"康耐特", u"凯米", u"罗敦司得"};
const QString kPassword = u"Bench-K1-pw"_s;

// modelCode(7) is "A20007", warehouseCode(0) is "W01", and storeOf spreads warehouses over five
// stores, with warehouses 0, 5, 10 and so on in MD001.
QString modelCode(int m) { return u"A2%1"_s.arg(m, 4, 10, QLatin1Char('0')); }
QString warehouseCode(int w) { return u"W%1"_s.arg(w + 1, 2, 10, QLatin1Char('0')); }
QString storeOf(int w) { return u"MD00%1"_s.arg(w % 5 + 1); }
QString sphereText(int s) { return u"-"_s + QString::number((s + 1) * 0.25, 'f', 2); }
QString cylinderText(int c) { return u"-"_s + QString::number(c * 0.25, 'f', 2); }
// Item index i splits into sphere i / 25 and cylinder i % 25: for m = 0 and i = 87, that is
// "A20000-1.00-3.00".
QString itemCode(int m, int i) { return modelCode(m) + sphereText(i / kCylinders) + cylinderText(i % kCylinders); }
// Set from VX_BENCH_STOCK_WAREHOUSES in setUp, before any world is built.
int g_warehouses = 25;
// The warehouse the query and the matrix look at (the third, or the only one of a small world).
int queriedWarehouse() { return qMin(2, g_warehouses - 1); }
// 32 lower-case hex digits, zero-padded: 255 gives thirty zeros followed by "ff".
QString hexId(qint64 n) { return u"%1"_s.arg(n, 32, 16, QLatin1Char('0')); }

using vxbench::Raw;
using vxbench::positional;

// ---------------------------------------------------------------- the worlds

struct Backend {
    QString name;        // "sqlite" / "pg"
    QString bigTarget;   // the 1,000,000-row world
    QString bookTarget;  // a small world the booking writes into
    // Logged-in service connections to the two worlds; bigRaw and bookRaw reach the same databases
    // through the C API.
    std::unique_ptr<Connection> big, book;
    Raw bigRaw, bookRaw;
};

// Owned by main; holds the book world, the engine's default database and its file store.
QTemporaryDir *g_tmp = nullptr;
QList<Backend *> g_backends;

// Stores, warehouses, the clerk K1 (401 查询 and 204 审核 on every store), the lens models and
// their items; the stock rows come after.
void seedWorld(server::Db &db, int warehouses, int models)
{
    // Five stores, MD001 to MD005, which storeOf assigns warehouses to.
    for (int s = 1; s <= 5; ++s)
        db.execPositional(u"INSERT INTO VX_mdzl (id, mdbh, mdmc, ty) VALUES (?, ?, ?, 'N')"_s,
                          {u"BMD%1"_s.arg(s), u"MD00%1"_s.arg(s), u"门店%1"_s.arg(s)});
    // Warehouse w belongs to store storeOf(w).
    for (int w = 0; w < warehouses; ++w)
        db.execPositional(u"INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc, ty) VALUES (?, ?, ?, ?, 'N')"_s,
                          {u"BCK%1"_s.arg(w), storeOf(w), warehouseCode(w), u"仓库%1"_s.arg(w + 1)});
    db.execPositional(u"INSERT INTO VX_xtyh (id, yhbh, yhmc, yhmm, ty) VALUES ('BK1', 'K1', '库管', '', 'N')"_s, {});
    for (int s = 1; s <= 5; ++s)
        db.execPositional(u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES (?, 'K1', ?, 'Y', 'Y')"_s,
                          {u"BXTMD%1"_s.arg(s), u"MD00%1"_s.arg(s)});
    // Both permissions are granted on every store K1 sees.
    for (const QString &code : {u"401"_s, u"204"_s})
        db.execPositional(u"INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sh) VALUES (?, 'K1', ?, 'Y', 'Y', 'Y', 'Y')"_s,
                          {u"BQX"_s + code, code});
    server::storePassword(db, u"K1"_s, server::HashPassword(kPassword), server::serverNow());
    // All models sit in MD001 with class 13100, so the stock rows vary only by warehouse, model
    // and power.
    for (int m = 0; m < models; ++m)
        db.execPositional(u"INSERT INTO VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, pmjm, dw, zsl, jp, dxjg, ty) "
                          "VALUES (?, 'MD001', '13100', 'G01', ?, ?, ?, ?, '片', 1.6, 'N', 'N', 'N')"_s,
                          {u"BSP%1"_s.arg(m), modelCode(m), QString::fromUtf16(kBrands[m % 8]), u"型号%1"_s.arg(m),
                           u"XH%1"_s.arg(m)});
}

// Rows of the items (VX_spjgb) and of the stock (VX_kczl), as tab-separated lines.
template<typename Sink>
void itemRows(int models, Sink sink)
{
    // Item ids run 0 to models × 1000 − 1 in hex. Cost is 50 + m and price 100 + 2m, so each model
    // has one price.
    for (int m = 0; m < models; ++m)
        for (int i = 0; i < kItemsPerModel; ++i)
            sink(QStringList{hexId(qint64(m) * kItemsPerModel + i), itemCode(m, i), modelCode(m), u"13100"_s, u"0"_s,
                             sphereText(i / kCylinders), cylinderText(i % kCylinders), QString::number(50 + m),
                             QString::number(100 + 2 * m)});
}

template<typename Sink>
void stockRows(int warehouses, Sink sink)
{
    // n numbers every stock row; its quantity n × 7 % 11 − 2 runs from −2 to 8, so some rows are
    // zero or negative.
    qint64 n = 0;
    for (int w = 0; w < warehouses; ++w)
        for (int m = 0; m < kModels; ++m)
            for (int i = 0; i < kItemsPerModel; ++i, ++n)
                sink(QStringList{hexId(n), warehouseCode(w), itemCode(m, i), modelCode(m),
                                 QString::number(int(n * 7 % 11) - 2), QString::number(50 + m),
                                 QString::number(100 + 2 * m)});
}

// Nine and seven placeholders, one per field of the rows itemRows and stockRows produce, in that
// order.
const char *kItemInsert = "INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, cbjg, lsjg) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char *kStockInsert = "INSERT INTO VX_kczl (id, ckbh, spid, spbh, sl, cbj, ysj) VALUES (?, ?, ?, ?, ?, ?, ?)";

// Loads every row in one transaction through one prepared statement. Each text is bound with
// SQLITE_TRANSIENT because its buffer dies at the end of the loop. A failed row is fatal. ANALYZE
// after the commit gives the planner statistics.
void bulkSqlite(const QString &file, int warehouses, int models, bool stock)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr);
    auto load = [&](const char *sql, auto rows) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        rows([&](const QStringList &r) {
            for (int c = 0; c < r.size(); ++c) {
                const QByteArray t = r.at(c).toUtf8();
                sqlite3_bind_text(st, c + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
            if (sqlite3_step(st) != SQLITE_DONE)
                qFatal("bench_stock: %s", sqlite3_errmsg(db));
            sqlite3_reset(st);
        });
        sqlite3_finalize(st);
    };
    load(kItemInsert, [&](auto sink) { itemRows(models, sink); });
    if (stock)
        load(kStockInsert, [&](auto sink) { stockRows(warehouses, sink); });
    sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Notice processor that drops every notice.
void quiet(void *, const char *) {}

PGconn *pgOpen(const QString &url)
{
    PGconn *pg = PQconnectdb(url.toUtf8().constData());
    if (PQstatus(pg) != CONNECTION_OK)
        qFatal("bench_stock: %s", PQerrorMessage(pg));
    PQsetNoticeProcessor(pg, quiet, nullptr);   // "drop cascades to ..." and the like
    return pg;
}

PGconn *pgConnect(const QString &url, const QString &schema)
{
    PGconn *pg = pgOpen(url);
    PQclear(PQexec(pg, ("set search_path to " + schema.toStdString()).c_str()));
    return pg;
}

// Streams rows with COPY in text format: tab-separated fields, one line per row, sent in chunks
// over 1 MiB. None of the generated fields contains a tab or newline. Tables are then analyzed for
// the planner.
void bulkPg(const QString &url, const QString &schema, int warehouses, int models, bool stock)
{
    PGconn *pg = pgConnect(url, schema);
    // PQexec leaves the connection in copy-in state; the copy's own result comes only after
    // PQputCopyEnd, from PQgetResult.
    auto copy = [&](const char *table, auto rows) {
        PQclear(PQexec(pg, (std::string("COPY ") + table + " FROM STDIN").c_str()));
        QByteArray buf;
        rows([&](const QStringList &r) {
            buf += r.join(u'\t').toUtf8() + '\n';
            if (buf.size() > (1 << 20)) {
                PQputCopyData(pg, buf.constData(), int(buf.size()));
                buf.clear();
            }
        });
        // Sends whatever remains below the chunk size.
        PQputCopyData(pg, buf.constData(), int(buf.size()));
        PQputCopyEnd(pg, nullptr);
        PGresult *r = PQgetResult(pg);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            qFatal("bench_stock: COPY %s: %s", table, PQresultErrorMessage(r));
        PQclear(r);
    };
    copy("VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, cbjg, lsjg)", [&](auto sink) { itemRows(models, sink); });
    if (stock)
        copy("VX_kczl (id, ckbh, spid, spbh, sl, cbj, ysj)", [&](auto sink) { stockRows(warehouses, sink); });
    for (const char *t : {"VX_kczl", "VX_spjgb", "VX_spzl", "VX_ckzl", "VX_xtmd"})
        PQclear(PQexec(pg, (std::string("ANALYZE ") + t).c_str()));
    PQfinish(pg);
}

// Migrates the target and fills it (the stock rows only when stock is set).
void makeWorld(const QString &target, int warehouses, int models, bool stock, const QString &pgUrl,
               const QString &schema)
{
    QElapsedTimer t;
    t.start();
    {
        server::DbTarget dt;
        QString error;
        if (!server::parseDefinition(target, &dt, &error))
            qFatal("bench_stock: %s", qPrintable(error));
        server::Db db(u"bench-stock-gen"_s, dt);
        server::migrateDatabase(db);
        seedWorld(db, warehouses, models);
    }
    if (pgUrl.isEmpty())
        bulkSqlite(target, warehouses, models, stock);
    else
        bulkPg(pgUrl, schema, warehouses, models, stock);
    if (stock)
        std::fprintf(stderr, "bench_stock: generated %d stock rows (%s) in %.1f s\n", warehouses * kModels * kItemsPerModel,
                     pgUrl.isEmpty() ? "SQLite" : "PostgreSQL", t.elapsed() / 1000.0);
}

// Embedded engine under the definition BENCH, logged in as K1; a refused login is fatal.
std::unique_ptr<Connection> serviceConnection(const QString &target)
{
    server::EmbeddedOptions o;
    o.databaseFile = g_tmp->filePath(u"default.db"_s);
    o.definitions.insert(u"BENCH"_s, target);
    o.fileStoreDir = g_tmp->filePath(u"files"_s);
    o.backupDir = g_tmp->filePath(u"backup"_s);
    auto c = std::make_unique<Connection>(server::makeEmbeddedTransport(o));
    c->open(u"BENCH"_s, u"bench"_s, QString());
    const CallResult r = c->call(u"SP_Login"_s, {{u"yhbh"_s, u"K1"_s}, {u"mm"_s, kPassword}, {u"mdbh"_s, u"MD001"_s}});
    if (r.output(u"Ret"_s).toLongLong() != 0)
        qFatal("bench_stock: login refused: %s", qPrintable(r.output(u"Msg"_s).toString()));
    return c;
}

// Ready only if vx_kczl holds exactly rows rows. A missing schema fails the query and counts as
// not ready. When not ready, the schema is dropped and created empty, so passing −1 always gives a
// fresh one.
bool pgSchemaReady(const QString &url, const QString &schema, qint64 rows)
{
    PGconn *pg = pgOpen(url);
    const std::string q = "select count(*) from " + schema.toStdString() + ".vx_kczl";
    PGresult *r = PQexec(pg, q.c_str());
    const bool ready = PQresultStatus(r) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(r, 0, 0)).toLongLong() == rows;
    PQclear(r);
    if (!ready) {
        PQclear(PQexec(pg, ("drop schema if exists " + schema.toStdString() + " cascade").c_str()));
        PQclear(PQexec(pg, ("create schema " + schema.toStdString()).c_str()));
    }
    PQfinish(pg);
    return ready;
}

void setUp()
{
    bool ok = false;
    const int w = qEnvironmentVariableIntValue("VX_BENCH_STOCK_WAREHOUSES", &ok);
    // Values outside 1 to 99, or not a number, leave 25 warehouses.
    if (ok && w > 0 && w <= 99)
        g_warehouses = w;
    // 25 × 40 × 1,000 = 1,000,000 by default.
    const qint64 rows = qint64(g_warehouses) * kModels * kItemsPerModel;
    const QString dir = QStringLiteral(VX_BINARY_DIR) + u"/bench-data"_s;
    QDir().mkpath(dir);

    auto *lite = new Backend;
    lite->name = u"sqlite"_s;
    // Named by row count, so each world size keeps its own file. An existing file is reused
    // without checking its contents.
    lite->bigTarget = dir + u"/stock-%1.db"_s.arg(rows);
    if (!QFileInfo::exists(lite->bigTarget))
        makeWorld(lite->bigTarget, g_warehouses, kModels, true, {}, {});
    lite->bookTarget = g_tmp->filePath(u"book.db"_s);
    // The booking world is rebuilt each run in the temporary directory, with one warehouse, one
    // model and no stock, so bookings insert stock rows.
    makeWorld(lite->bookTarget, 1, 1, false, {}, {});
    g_backends << lite;

    const QString pgUrl = qEnvironmentVariable("VX_BENCH_PG", qEnvironmentVariable("VX_TEST_PG"));
    if (!pgUrl.isEmpty()) {
        auto *pg = new Backend;
        pg->name = u"pg"_s;
        const QString bigSchema = u"bench_stock_%1"_s.arg(rows);
        // The big schema is shared and kept across runs; the book schema is per process and
        // dropped in tearDown.
        const QString bookSchema = u"bench_stock_book_%1"_s.arg(QCoreApplication::applicationPid());
        const QString sep = pgUrl.contains(u'?') ? u"&"_s : u"?"_s;
        pg->bigTarget = pgUrl + sep + u"schema="_s + bigSchema;
        pg->bookTarget = pgUrl + sep + u"schema="_s + bookSchema;
        if (!pgSchemaReady(pgUrl, bigSchema, rows))
            makeWorld(pg->bigTarget, g_warehouses, kModels, true, pgUrl, bigSchema);
        // −1 never matches a count, so this always gives an empty schema.
        pgSchemaReady(pgUrl, bookSchema, -1);
        makeWorld(pg->bookTarget, 1, 1, false, pgUrl, bookSchema);
        pg->bigRaw.pg = pgConnect(pgUrl, bigSchema);
        pg->bookRaw.pg = pgConnect(pgUrl, bookSchema);
        g_backends << pg;
    }
    // Raw SQLite handles open after both worlds exist.
    sqlite3_open_v2(lite->bigTarget.toUtf8().constData(), &lite->bigRaw.lite, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_open_v2(lite->bookTarget.toUtf8().constData(), &lite->bookRaw.lite, SQLITE_OPEN_READWRITE, nullptr);
    for (sqlite3 *db : {lite->bigRaw.lite, lite->bookRaw.lite}) {
        // As the engine opens its connections.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr,
                     nullptr);
        sqlite3_busy_timeout(db, 10000);
    }
    // Service connections come last, after every world is built.
    for (Backend *b : std::as_const(g_backends)) {
        b->big = serviceConnection(b->bigTarget);
        b->book = serviceConnection(b->bookTarget);
    }
}

// Only the per-process book schema is dropped; the big schema and file stay for later runs.
void tearDown()
{
    for (Backend *b : std::as_const(g_backends)) {
        b->big.reset();
        b->book.reset();
    }
    const QString pgUrl = qEnvironmentVariable("VX_BENCH_PG", qEnvironmentVariable("VX_TEST_PG"));
    if (!pgUrl.isEmpty()) {
        PGconn *pg = pgOpen(pgUrl);
        const std::string s = "drop schema if exists bench_stock_book_"
            + std::to_string(QCoreApplication::applicationPid()) + " cascade";
        PQclear(PQexec(pg, s.c_str()));
        PQfinish(pg);
    }
    qDeleteAll(g_backends);
}

// Returns null and marks the benchmark skipped when index 1 is asked for without PostgreSQL.
Backend *backendOf(benchmark::State &state)
{
    const int i = int(state.range(0));
    if (i >= g_backends.size()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        return nullptr;
    }
    state.SetLabel(g_backends.at(i)->name.toStdString());
    return g_backends.at(i);
}

using vxbench::rowsOf;
using vxbench::sideBySide;

// ---------------------------------------------------------------- booking

const QString kHeaderInsert = u"INSERT INTO VX_cgdhd (id, djbh, djnb, mdbh, ckbh, rq, sh, bj) "
                              "VALUES (:id, :djbh, 2, 'MD001', 'W01', :rq, 0, 0)"_s;
// :sl binds both the ordered and the received quantity; positional expands each use into its own
// placeholder.
const QString kLineInsert = u"INSERT INTO VX_cgdhdmx (mxID, ID, spid, zb, ph, ddsl, rksl, dj) "
                            "VALUES (:mxid, :id, :spid, 0, '', :sl, :sl, :dj)"_s;
// Counter for document numbers and, on the C side, for fresh stock and log ids.
std::atomic<qint64> g_docs{0};

struct BookDoc {
    QString id, djbh;
    QDateTime rq;
    QList<QVariantMap> lines;
};

// Line k uses model 0's item (n × 5 + k) % 1000, so successive documents touch different items:
// document 1 uses items 5 to 9. Quantities are 1 to 5 and prices 10 to 14.
BookDoc nextDoc()
{
    const qint64 n = ++g_docs;
    BookDoc d;
    d.id = u"D%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(n);
    d.djbh = u"RK%1"_s.arg(n);
    d.rq = QDateTime(QDate(2024, 5, 20), QTime(10, 0));
    for (int k = 0; k < 5; ++k)
        d.lines << QVariantMap{{u"mxid"_s, d.id + u"-"_s + QString::number(k)}, {u"id"_s, d.id},
                               {u"spid"_s, itemCode(0, int((n * 5 + k) % kItemsPerModel))}, {u"sl"_s, double(1 + k)},
                               {u"dj"_s, 10.0 + k}};
    return d;
}

// Header, lines and the booking call go in one apply, so the service saves and books as a single
// unit.
long bookThroughService(Connection &c)
{
    const BookDoc d = nextDoc();
    QList<FollowUp> unit{FollowUp::statement(kHeaderInsert, {{u"id"_s, d.id}, {u"djbh"_s, d.djbh}, {u"rq"_s, d.rq}})};
    for (const QVariantMap &l : d.lines)
        unit << FollowUp::statement(kLineInsert, l);
    unit << FollowUp::call(u"SP_SPZL_kcsl"_s, {{u"id"_s, d.id}, {u"lx"_s, 6}});
    c.apply({}, unit);
    return 1;
}

// The statements SP_SPZL_kcsl runs for a stock-in (procedures/stock.cpp, stockcore.cpp), in
// one transaction with the document's save.
long bookThroughC(Raw &raw)
{
    const BookDoc d = nextDoc();
    const bool pg = raw.pg != nullptr;
    const QDateTime now = QDateTime::currentDateTime();
    vxbench::inTransaction(raw, [&] {
        QVariantList v;
        // Turns the named statement into placeholders with the values in order, as the service
        // would bind them.
        raw.run(positional(kHeaderInsert, {{u"id"_s, d.id}, {u"djbh"_s, d.djbh}, {u"rq"_s, d.rq}}, &v), v);
        for (const QVariantMap &l : d.lines) {
            QVariantList lv;
            raw.run(positional(kLineInsert, l, &lv), lv);
        }
        raw.run(u"SELECT id, djbh, rq, mdbh, djnb, ckbh FROM VX_cgdhd WHERE id = ?"_s + (pg ? u" FOR UPDATE"_s : QString()),
                {d.id});
        // Kind-1 log rows already written for this document.
        raw.run(u"SELECT count(*) FROM VX_kcls WHERE id = ? AND djlx IN (?)"_s, {d.id, 1});
        QList<QList<QByteArray>> lines;
        raw.run(u"SELECT mxID, spid, ph, rksl, dj, zb, scrq, yxq FROM VX_cgdhdmx WHERE ID = ? ORDER BY mxID"_s, {d.id},
                &lines);
        raw.run(u"UPDATE VX_cgdhd SET sh = 1, shy = CASE WHEN coalesce(shy, '') = '' THEN ? ELSE shy END, "
                "shsj = coalesce(shsj, ?) WHERE id = ?"_s,
                {u"K1"_s, now, d.id});
        QVariantList spids;
        for (const auto &l : lines)
            spids << QString::fromUtf8(l.at(1));
        raw.run(u"SELECT spid, spbh, coalesce(cbjg, 0), coalesce(lsjg, 0) FROM VX_spjgb WHERE djnb = 0 AND spid IN (%1)"_s
                    .arg(QStringList(spids.size(), u"?"_s).join(u", "_s)),
                spids);
        raw.run(u"SELECT spbh, flbh, coalesce(cbdj, 0), coalesce(xsdj, 0) FROM VX_spzl WHERE spbh IN (?)"_s, {modelCode(0)});
        raw.run(u"SELECT ckbh, mdbh FROM VX_ckzl WHERE ckbh IN (?)"_s, {u"W01"_s});
        QVariantList kv;
        // New stock ids come from the same counter, so each one is distinct from the document ids.
        for (const auto &l : lines)
            kv << hexId(++g_docs) << u"W01"_s << QString::fromUtf8(l.at(1)) << QString() << modelCode(0) << 50.0 << 100.0
               << QVariant() << QVariant() << now;
        QList<QList<QByteArray>> stock;
        // The no-op DO UPDATE makes RETURNING give both new and existing rows, with their quantity
        // and cost.
        raw.run(u"INSERT INTO VX_kczl (id, ckbh, spid, ph, spbh, cbj, ysj, scrq, yxq, in_time) VALUES %1 "
                "ON CONFLICT (ckbh, spid, ph) DO UPDATE SET sl = VX_kczl.sl "
                "RETURNING id, ckbh, spid, ph, sl, cbj, scrq, yxq"_s.arg(rowsOf(10, int(lines.size()))),
                kv, &stock);
        QVariantList uv{now};
        QHash<QString, QList<QByteArray>> rowOf;
        for (const auto &s : stock)
            rowOf.insert(QString::fromUtf8(s.at(2)), s);
        // Moving-average cost: stock 3 at cost 50 receiving 2 at 11 gives (150 + 22) / 5 = 34.4.
        // When stock is zero or less, the new cost is the receipt price.
        for (const auto &l : lines) {
            const auto &s = rowOf.value(QString::fromUtf8(l.at(1)));
            const double sl = s.value(4).toDouble(), cbj = s.value(5).toDouble();
            const double q = l.at(3).toDouble(), u = l.at(4).toDouble();
            uv << QString::fromUtf8(s.value(0)) << q << (sl > 0 ? (sl * cbj + q * u) / (sl + q) : u);
        }
        raw.run(u"UPDATE VX_kczl SET sl = VX_kczl.sl + v.column2, cbj = v.column3, up_time = ? FROM (VALUES %1) AS v "
                "WHERE VX_kczl.id = v.column1"_s.arg(QStringList(int(lines.size()),
                                                                 u"(?, CAST(? AS double precision), CAST(? AS double precision))"_s)
                                                         .join(u", "_s)),
                uv);
        // Nineteen values per log row: kind 1, quantity in from field 3, and field 4's price as
        // both price and cost.
        QVariantList lv;
        for (int i = 0; i < lines.size(); ++i)
            lv << hexId(++g_docs) << d.id << d.djbh << 1 << QString::fromUtf8(lines.at(i).at(0)) << d.rq << u"MD001"_s
               << u"W01"_s << QString::fromUtf8(lines.at(i).at(1)) << modelCode(0) << QString() << lines.at(i).at(3).toDouble()
               << 0.0 << lines.at(i).at(4).toDouble() << lines.at(i).at(4).toDouble() << 50.0 << 1.0 << u"K1"_s << now;
        raw.run(u"INSERT INTO VX_kcls (lsid, id, djbh, djlx, mxid, rq, mdbh, ckbh, spid, spbh, ph, rksl, cksl, dj, cbdj, "
                "cbj, kcsl, in_by, in_time) VALUES %1"_s.arg(rowsOf(19, int(lines.size()))),
                lv);
    });
    return 1;
}

// Writes only into the small book world, never into the big one the queries read.
void BM_Book(benchmark::State &state)
{
    Backend *b = backendOf(state);
    if (!b)
        return;
    sideBySide(state, [&](qint64) { return bookThroughService(*b->book); }, [&](qint64) { return bookThroughC(b->bookRaw); });
}

// ---------------------------------------------------------------- the stock query

// The window's condition: one warehouse, one brand, spheres -1.00 to -3.00, after the user's
// store scope (the login's clause as the session builds it).
SqlWhere stockCondition()
{
    inventory::StockFilter f;
    f.ckbh = warehouseCode(queriedWarehouse());
    f.brand = QString::fromUtf16(kBrands[0]);
    f.sphereFrom = u"1.00"_s;
    f.sphereTo = u"3.00"_s;
    f.signs = u"-/-"_s;
    const SqlWhere scope(u"mdbh in (select mdbh from VX_xtmd where upper(yhbh)=:login_yhbh and cx='Y')"_s,
                         {{u"login_yhbh"_s, u"K1"_s}});
    // A condition the query builder rejects is fatal, because no figure could be measured.
    const inventory::StockCondition c = inventory::stockQueryCondition(f, scope);
    if (!c.ok())
        qFatal("bench_stock: %s", qPrintable(c.error));
    return c.where;
}

// The dataset and the positional SQL are built once, outside the timed calls. The service side
// closes and reopens each time, so every call fetches afresh.
void queryBench(benchmark::State &state, bool count)
{
    Backend *b = backendOf(state);
    if (!b)
        return;
    // As TFMkccx composes them (showPage, countRows).
    Dataset ds(b->big.get());
    if (count) {
        ds.setSql(u"select count(*) as n from V_spzl_kcmx where 1=1"_s);
        ds.appendWhere(stockCondition());
    } else {
        ds.setSql(u"select * from V_spzl_kcmx where 1=1"_s);
        ds.appendWhere(stockCondition());
        ds.appendSql(u" order by ckmc, flbhm, spmc, ph, spid"_s);
        // Page size 200 at offset 0, the first page.
        ds.appendSql(u" limit :vx_limit offset :vx_offset"_s);
        ds.setParam(u"vx_limit"_s, 200);
        ds.setParam(u"vx_offset"_s, 0);
    }
    QVariantList values;
    const QString sql = positional(ds.sql(), ds.params(), &values);
    sideBySide(
        state,
        [&](qint64) {
            ds.close();
            ds.open();
            // The count query returns its single value, and the page query its row count; both
            // become the rows figure.
            return long(count ? ds.value(0, 0).toLongLong() : ds.rowCount());
        },
        [&](qint64) {
            QList<QList<QByteArray>> rows;
            // Rows are collected only for the count, whose value sits in the first field of the
            // first row.
            const long n = b->bigRaw.run(sql, values, count ? &rows : nullptr);
            return count ? long(rows.value(0).value(0).toLongLong()) : n;
        });
}

void BM_FirstPage(benchmark::State &state) { queryBench(state, false); }
void BM_Count(benchmark::State &state) { queryBench(state, true); }

// ---------------------------------------------------------------- the power matrix

void BM_Matrix(benchmark::State &state)
{
    Backend *b = backendOf(state);
    if (!b)
        return;
    // range(1) 0 gives one warehouse; otherwise ckbh stays empty and the procedure covers every
    // warehouse K1 may see.
    const bool oneWarehouse = state.range(1) == 0;
    const QString ckbh = oneWarehouse ? warehouseCode(queriedWarehouse()) : QString();
    state.SetLabel(b->name.toStdString() + (oneWarehouse ? " one warehouse" : " every warehouse"));
    // Model 8 carries brand 0, the same brand as the stock query.
    const QString model = modelCode(8);
    sideBySide(
        state,
        [&](qint64) {
            // The ranges 0.00 to 10.00 and 0.00 to 6.00 cover every generated sphere and cylinder.
            const CallResult r = b->big->call(u"SP_KCZBXS"_s, {{u"ckbh"_s, ckbh}, {u"qjfh"_s, u"-"_s}, {u"zjfh"_s, u"-"_s},
                                                              {u"qjfw"_s, u"0.00-10.00"_s}, {u"zjfw"_s, u"0.00-6.00"_s},
                                                              {u"spbh"_s, model}, {u"yhbh"_s, u"K1"_s}});
            return long(r.output(u"count"_s).toLongLong());
        },
        [&](qint64) {
            // The procedure's statements: the model, the warehouse (or the user's stores), the cells.
            Raw &raw = b->bigRaw;
            raw.run(u"SELECT flbh FROM VX_spzl WHERE spbh = ?"_s, {model});
            QString where;
            // The model is bound twice, for j.spbh and k.spbh.
            QVariantList values{model, model};
            if (oneWarehouse) {
                raw.run(u"SELECT mdbh FROM VX_ckzl WHERE ckbh = ?"_s, {ckbh});
                where = u" AND k.ckbh = ?"_s;
                values << ckbh;
            } else {
                where = u" AND k.ckbh IN (SELECT c.ckbh FROM VX_ckzl c JOIN VX_xtmd m ON m.mdbh = c.mdbh "
                        "WHERE upper(m.yhbh) = ? AND m.cx = 'Y')"_s;
                values << u"K1"_s;
            }
            QList<QList<QByteArray>> cells;
            // One cell per sphere and cylinder. In one warehouse each of the model's 1,000 items
            // gives a cell counting 1; across all 25 warehouses (K1 sees all five stores) each
            // cell counts 25.
            raw.run(u"SELECT j.qj, j.zj, sum(k.sl), count(*) FROM VX_kczl k JOIN VX_spjgb j ON j.spid = k.spid "
                    "AND j.djnb = 0 AND j.spbh = ? WHERE k.spbh = ?%1 GROUP BY j.qj, j.zj"_s.arg(where),
                    values, &cells);
            // The total of the cell counts is the stock rows matched: 1,000 or 25,000 in the
            // default world.
            long counted = 0;
            for (const auto &c : cells)
                counted += c.value(3).toLong();
            return counted;
        });
}

} // namespace

// DenseRange(0, 1) runs each benchmark on SQLite and then PostgreSQL.
BENCHMARK(BM_Book)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FirstPage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Count)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Matrix)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char **argv)
{
    // Ignores SIGPIPE, so a closed database socket does not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    g_tmp = &tmp;
    // Worlds are built or reused before the benchmark library starts timing anything.
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}

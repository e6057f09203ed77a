// Posting a 5-line sales slip as one unit (SP_XSDD_SAVE: customer, prescription, header and
// lines, points reminder, balances, stock booking, level) through the data service, embedded
// and over HTTP to a vxserver of the same build, beside the statements the save runs, with the
// same values, through the database's C API in one transaction in the same run (SQLite always;
// PostgreSQL with VX_BENCH_PG or VX_TEST_PG).
//
// Counters: service_ms, c_ms (mean per slip), ratio (service / C).

#include "app/routines.h"
#include "sales/salesslip.h"
#include "server/accounts.h"
#include "server/backend.h"
#include "server/embedded.h"
#include "server/password.h"
#include "server/schema/migrations.h"

#include "../common/rawsql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

using namespace vx;
using namespace Qt::StringLiterals;
using vxbench::Raw;
using vx::sales::SalesSlip;
using vx::sales::SaveMode;
using vx::sales::SlipLine;

namespace {

// Login password of clerk K1. seed stores its hash, and connect sends it in SP_Login.
const QString kPassword = u"Bench-K1-pw"_s;
// Card number of the single seeded member. Every slip, on both sides, is posted to this member.
const QString kCard = u"BC000001"_s;
// Lines per slip. seed creates this many price rows, and each line of nextSlip uses one of them.
constexpr int kLines = 5;

// One per database. def is the definition name both the embedded engine and the server map to
// target, the connection string. embedded and http are logged-in service connections; raw holds
// the C API handle used by the comparison side.
struct Backend {
    QString name, def, target;
    std::unique_ptr<Connection> embedded, http;
    Raw raw;
};

// Owned by main and alive for the whole run; holds the databases, the server config and the file
// store.
QTemporaryDir *g_tmp = nullptr;
QList<Backend *> g_backends;
// The server child process, owned by main. g_port is set by startServer from the server's output.
QProcess *g_server = nullptr;
int g_port = 0;
// Slip counter shared by both sides through nextSlip, so every slip gets a new id and number.
qint64 g_seq = 0;

// Item id for line k: for k = 3, "%1" becomes 3 and the result is "A10001-1.00-0.325". The price
// rows in seed use the same ids.
QString item(int k)
{
    return u"A10001-1.00-0.%125"_s.arg(k);
}

// Store MD001 with warehouse W01, the clerk K1 (301 with 修改), one lens product with five items,
// one member with ample balances and two levels.
void seed(server::Db &db)
{
    // execPositional with an empty list runs the fixed statement without parameters.
    db.execPositional(u"INSERT INTO VX_mdzl (id, mdbh, mdmc, ty) VALUES ('BMD1', 'MD001', '总店', 'N')"_s, {});
    db.execPositional(u"INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc, ty) VALUES ('BCK1', 'MD001', 'W01', '总店仓', 'N')"_s, {});
    db.execPositional(u"INSERT INTO VX_xtyh (id, yhbh, yhmc, yhmm, ty) VALUES ('BK1', 'K1', '店员', '', 'N')"_s, {});
    db.execPositional(u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('BXTMD1', 'K1', 'MD001', 'Y', 'Y')"_s, {});
    db.execPositional(u"INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sh) VALUES ('BQX301', 'K1', '301', 'Y', 'Y', 'Y', 'N')"_s,
                      {});
    // The password is stored as a hash, so the plain kPassword is needed only at login.
    server::storePassword(db, u"K1"_s, server::HashPassword(kPassword), server::serverNow());
    db.execPositional(u"INSERT INTO VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, dw, zsl, zskjf, jp, dxjg, ty) "
                      "VALUES ('BSP1', 'MD001', '13100', 'G01', 'A10001', '依视路', '钻晶', '片', 1.6, 0.5, 'N', 'N', 'N')"_s,
                      {});
    // One price row per line item, with cost 20 and retail price 100; the item's zj matches the
    // tail of item(k).
    for (int k = 0; k < kLines; ++k)
        db.execPositional(u"INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, cbjg, lsjg) "
                          "VALUES (?, ?, 'A10001', '13100', 0, '-1.00', ?, 20, 100)"_s,
                          {u"BJG%1"_s.arg(k), item(k), u"-0.%125"_s.arg(k)});
    // Points and balance are 1e9, so the save's balance checks pass for every slip of a long run.
    db.execPositional(u"INSERT INTO VX_gkzl (ID, mdbh, xm, kh, sj, ljf, kyjf, yyjf, kyye, ljcs, ljje, ty) "
                      "VALUES ('BGK1', 'MD001', '张三', ?, '13900000000', 1e9, 0, 0, 1e9, 0, 0, 'N')"_s,
                      {kCard});
    // Two level thresholds, 0 and 1e12. The level query takes the highest threshold not above the
    // member's spending, so the member stays on L1.
    db.execPositional(u"INSERT INTO VX_hykjf (ID, mdbh, kfl, jfsj) VALUES ('BHY1', 'MD001', 'L1', 0), "
                      "('BHY2', 'MD001', 'L2', 1e12)"_s,
                      {});
}

// Returns a connection logged in as K1 at MD001. The HTTP path goes to the loopback port found by
// startServer, so the server must already be running. The embedded path runs the engine in
// process, with its own default database and this backend's definition. A refused login ends the
// process, because no benchmark can run without it.
std::unique_ptr<Connection> connect(const Backend &b, bool http)
{
    std::unique_ptr<Transport> t;
    if (http) {
        TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = g_port;
        t = makeTransport(o);
    } else {
        server::EmbeddedOptions o;
        o.databaseFile = g_tmp->filePath(u"default.db"_s);
        o.definitions.insert(b.def, b.target);
        o.fileStoreDir = g_tmp->filePath(u"files"_s);
        o.backupDir = g_tmp->filePath(u"backup"_s);
        t = server::makeEmbeddedTransport(o);
    }
    auto c = std::make_unique<Connection>(std::move(t));
    c->open(b.def, u"bench"_s, QString());
    const CallResult r = c->call(u"SP_Login"_s, {{u"yhbh"_s, u"K1"_s}, {u"mm"_s, kPassword}, {u"mdbh"_s, u"MD001"_s}});
    if (r.output(u"Ret"_s).toLongLong() != 0) {
        std::fprintf(stderr, "bench_sales: login refused: %s\n", qPrintable(r.output(u"Msg"_s).toString()));
        std::exit(1);
    }
    return c;
}

bool startServer()
{
    // The server config lists every backend's definition, so one server process serves SQLite and
    // PostgreSQL alike.
    QJsonObject defs;
    for (const Backend *b : std::as_const(g_backends))
        defs.insert(b->def, b->target);
    QJsonObject cfg;
    cfg.insert(u"definitions"_s, defs);
    cfg.insert(u"workers"_s, 4);
    cfg.insert(u"requestsPerSecond"_s, 0);
    cfg.insert(u"fileStore"_s, g_tmp->filePath(u"files"_s));
    cfg.insert(u"backupDir"_s, g_tmp->filePath(u"backup"_s));
    QFile f(g_tmp->filePath(u"bench.json"_s));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(cfg).toJson());
    f.close();
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(u"VX_SERVER_QUIET"_s, u"1"_s);
    g_server->setProcessEnvironment(pe);
    // Port 0 leaves the choice to the server; the port it picks is read back from its output.
    g_server->start(QStringLiteral(VX_BINARY_DIR "/bin/vxserver"), {u"--config"_s, f.fileName(), u"--port"_s, u"0"_s});
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Captures the port number after "listening on host:".
    static const QRegularExpression re(u"listening on [^ ]+:(\\d+)"_s);
    // Polls for up to 60 s and stops early if the process exits. Output is accumulated, because
    // the listening line may arrive in pieces.
    while (t.elapsed() < 60000 && g_server->state() != QProcess::NotRunning) {
        g_server->waitForReadyRead(200);
        out += g_server->readAllStandardOutput();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            g_port = m.captured(1).toInt();
            return true;
        }
    }
    // Reached on timeout or when the server exits before printing its port; setUp then fails.
    return false;
}

bool setUp()
{
    // SQLite is always index 0 and PostgreSQL, if any, index 1, which is what BM_PostSlip's first
    // argument selects.
    auto *lite = new Backend{u"sqlite"_s, u"BS"_s, g_tmp->filePath(u"sales.db"_s), {}, {}, {}};
    g_backends << lite;
    // VX_BENCH_PG wins; VX_TEST_PG is only the fallback.
    const QString pgUrl = qEnvironmentVariable("VX_BENCH_PG", qEnvironmentVariable("VX_TEST_PG"));
    QString schema;
    if (!pgUrl.isEmpty()) {
        // The schema is named after the process id, so parallel runs do not share data; main drops
        // it at the end.
        schema = u"bench_sales_%1"_s.arg(QCoreApplication::applicationPid());
        PGconn *pg = PQconnectdb(pgUrl.toUtf8().constData());
        if (PQstatus(pg) != CONNECTION_OK)
            return false;
        PQclear(PQexec(pg, ("create schema " + schema.toStdString()).c_str()));
        PQfinish(pg);
        // Adds the schema as a query parameter, with & when the URL already has one, else ?.
        g_backends << new Backend{u"pg"_s, u"BP"_s, pgUrl + (pgUrl.contains(u'?') ? u"&"_s : u"?"_s) + u"schema="_s + schema,
                                  {}, {}, {}};
    }
    for (Backend *b : std::as_const(g_backends)) {
        server::DbTarget t;
        QString error;
        if (!server::parseDefinition(b->target, &t, &error))
            return false;
        // Each database is migrated and seeded through the engine's own Db, before any benchmark
        // connection opens it.
        try {
            server::Db db(u"bench-sales-owner"_s, t);
            server::migrateDatabase(db);
            seed(db);
        } catch (const server::EngineError &e) {
            std::fprintf(stderr, "bench_sales: %s\n", qPrintable(e.message));
            return false;
        }
        // Raw handles are opened after seeding, so the C side sees the migrated schema. SQLite
        // gets WAL, NORMAL sync and foreign keys.
        if (b->name == u"sqlite"_s) {
            sqlite3_open_v2(b->target.toUtf8().constData(), &b->raw.lite, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(b->raw.lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON",
                         nullptr, nullptr, nullptr);
            // The engine and the server write the same SQLite file, so the C side waits up to 10 s
            // for a lock instead of failing at once.
            sqlite3_busy_timeout(b->raw.lite, 10000);
        } else {
            // The C side on PostgreSQL uses the bench schema through search_path, so its
            // statements name tables without a schema.
            b->raw.pg = PQconnectdb(pgUrl.toUtf8().constData());
            PQclear(PQexec(b->raw.pg, ("set search_path to " + schema.toStdString()).c_str()));
        }
    }
    // The server starts only after every database exists, because its config points at them.
    if (!startServer())
        return false;
    for (Backend *b : std::as_const(g_backends)) {
        b->embedded = connect(*b, false);
        b->http = connect(*b, true);
    }
    return true;
}

// ---------------------------------------------------------------- the slip

SalesSlip nextSlip()
{
    // The id carries the process id and the counter, and the number carries the counter, so no two
    // slips of a run clash.
    const qint64 n = ++g_seq;
    SalesSlip s(u"S%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(n));
    s.djbh = u"XSB%1"_s.arg(n);
    s.store = u"MD001"_s;
    s.rq = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    s.xsr = u"Y01"_s;
    s.member.kh = kCard;
    s.member.nl = u"30"_s;
    s.prescription = {{u"ygy"_s, u"Y02"_s}, {u"c1_r"_s, u"-1.25"_s}, {u"c1_l"_s, u"-1.50"_s}};
    // Quantities alternate 1, 2, 1, 2, 1 (7 in all), and prices run 100 to 104.
    for (int k = 0; k < kLines; ++k) {
        SlipLine l;
        l.spid = item(k);
        l.spbh = u"A10001"_s;
        l.ckbh = u"W01"_s;
        l.sl = 1 + k % 2;
        l.ydj = l.ssj = 100 + k;
        l.jfbl = 1;
        s.addLine(l);
    }
    // Paid entirely in cash, equal to the slip total, so nothing is left owing.
    s.payments.sxj = s.totalAmount();
    return s;
}

// Throws when the save reports failure, so a run does not time refused saves. The 1 is the number
// of slips posted.
long postThroughService(Connection &c)
{
    const vx::sales::SaveAnswer a = vx::sales::saveSlip(c, nextSlip(), SaveMode::Post);
    if (!a.saved)
        throw std::runtime_error("slip not saved");
    return 1;
}

// n comma-separated placeholders: marks(3) gives "?, ?, ?".
QString marks(int n)
{
    return QStringList(n, u"?"_s).join(u", "_s);
}

// The statements SP_XSDD_SAVE runs for this slip (procedures/sales.cpp, and the booking core
// for the stock), in one transaction.
long postThroughC(Raw &raw)
{
    // Takes the next slip from the same counter as the service side, so both sides write distinct
    // slips into the same tables.
    const SalesSlip s = nextSlip();
    const bool pg = raw.pg != nullptr;
    // Row locks are added only on PostgreSQL; SQLite has no FOR UPDATE.
    const QString lock = pg ? u" FOR UPDATE"_s : QString();
    const QDateTime now = QDateTime::currentDateTime();
    // Totals come from the slip model, so the header, the points reminder and the balance update
    // use the same numbers as the service.
    const double zje = s.totalAmount(), zsl = s.totalQuantity(), zjf = s.pointsEarned();
    vxbench::inTransaction(raw, [&] {
        // The header row goes in first, so the later updates and the booking find it. ON CONFLICT
        // leaves an existing id alone.
        raw.run(u"INSERT INTO VX_xsdd (ID, djnb, bj, sh, mdbh, in_by, in_time) VALUES (?, 1, 0, 0, ?, ?, ?) "
                "ON CONFLICT (ID) DO NOTHING"_s,
                {s.id(), u"MD001"_s, u"K1"_s, now});
        raw.run(u"SELECT spbh, coalesce(zskjf, 0) FROM VX_spzl WHERE spbh IN (?)"_s, {u"A10001"_s});
        // The member was seeded with this card, so ON CONFLICT (kh) means no row is added; the
        // statement still runs as the save runs it.
        raw.run(u"INSERT INTO VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, xb, sj, dh, sr, sfzh, dz, zy, ty, in_time, in_by) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?, ?) ON CONFLICT (kh) DO NOTHING"_s,
                {NewGuidId(), u"MD001"_s, QString(), QString(), kCard, 30, QString(), QString(), QString(), QString(),
                 QString(), QString(), QString(), now, u"K1"_s});
        raw.run(u"UPDATE VX_gkzl SET nl = ?, up_time = ?, up_by = ? WHERE kh = ?"_s, {30, now, u"K1"_s, kCard});
        // A no-op update that locks the member's row before its balances are read.
        raw.run(u"UPDATE VX_gkzl SET ljf = ljf WHERE kh = ?"_s, {kCard});
        QList<QList<QByteArray>> cust;
        // Field 4 of the first row, the points total, feeds the reminder below.
        raw.run(u"SELECT xm, sj, mdbh, hykzl, coalesce(ljf, 0), coalesce(kyye, 0) FROM VX_gkzl WHERE kh = ?"_s, {kCard},
                &cust);
        raw.run(u"SELECT mxid FROM VX_xsddyg WHERE ID = ?"_s + lock, {s.id()});
        raw.run(u"SELECT mxid FROM VX_xsddyg WHERE kh = ? AND coalesce(ID, '') = ''"_s + lock, {kCard});
        QStringList cols{u"ygy"_s, u"ygbz"_s, u"qjrq"_s};
        QVariantList yv{u"Y02"_s, QString(), QVariant()};
        // Twelve right and left pairs; nextSlip fills only c1, so the other values come out empty.
        for (int i = 1; i <= 12; ++i) {
            cols << u"c%1_r"_s.arg(i) << u"c%1_l"_s.arg(i);
            yv << s.prescription.value(u"c%1_r"_s.arg(i)) << s.prescription.value(u"c%1_l"_s.arg(i));
        }
        for (const char *c : {"ztj_y", "ztj_j", "WOTH4", "NRA", "PRA", "BCC", "yyw", "jyw"}) {
            cols << QString::fromLatin1(c);
            yv << QString();
        }
        // 3 + 24 + 8 = 35 named columns plus the four leading ones gives 39 placeholders.
        raw.run(u"INSERT INTO VX_xsddyg (mxid, ID, kh, ygrq, %1) VALUES (%2)"_s.arg(cols.join(u", "_s), marks(int(cols.size()) + 4)),
                QVariantList{NewGuidId(), s.id(), kCard, now.date()} + yv);
        // Cash (sxj) and amount received (skje) both equal the total, since nextSlip pays
        // everything in cash.
        raw.run(u"UPDATE VX_xsdd SET djbh = ?, kh = ?, jxrkh = ?, rq = ?, zsl = ?, zje = ?, sxj = ?, syhk = ?, "
                "scjk = ?, smtje = ?, swxje = ?, swxscje = ?, szfbje = ?, ssbje = ?, jfdkje = ?, skje = ?, "
                "qkje = ?, mlje = ?, zjf = ?, kjf = ?, tcwjf = ?, xsr = ?, bz = ?, ddly = ?, bj = ?, shy = ?, "
                "shsj = ?, mdbz = ? WHERE ID = ?"_s,
                {s.djbh, kCard, QString(), s.rq, zsl, zje, zje, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, zje, 0.0, 0.0, zjf,
                 0.0, 0, u"Y01"_s, QString(), u"线下订单"_s, 1, u"K1"_s, now, QString(), s.id()});
        // One row per slip line, with the line's own computed price, amount and points fields.
        for (const SlipLine &l : s.lines())
            raw.run(u"INSERT INTO VX_xsddmx (mxid, ID, ckbh, spid, spbh, xtdj, ydj, ssj, zk, sl, je, jj, zb, jfbl, "
                    "ph, scrq, yxq, hbz, gysbh, xsr, ygs, jgs, spsl, zjf, kjf) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?, ?)"_s,
                    {l.mxid, s.id(), l.ckbh, l.spid, l.spbh, l.xtdj, l.ydj, l.ssj, l.zk, l.sl, l.je, l.jj, 0, l.jfbl,
                     QString(), QVariant(), QVariant(), QString(), QString(), l.zjf, l.kjf});
        // Points before this slip. The reminder shows them, the points added, and their sum.
        const double ljf = cust.value(0).value(4).toDouble();
        raw.run(u"INSERT INTO VX_jftxjl (ID, mdbh, xsdh, kdrq, kh, sjhm, zjjf, zjf, jjf, sjf, dxnr, in_time, in_by, gkxm) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                {NewGuidId(), u"MD001"_s, s.djbh, s.rq, kCard, u"13900000000"_s, ljf, zjf, 0.0, ljf + zjf,
                 u"尊敬的张三,您共有%1积分,本次使用0积分,本次增加%2积分;剩余%3积分;开单时间2026-03-05"_s.arg(ljf).arg(zjf).arg(ljf + zjf),
                 now, u"K1"_s, u"张三"_s});
        // The guards make the update touch no row when a balance would drop below −0.005. Points
        // spent and balance used are 0 here; the values are bound in placeholder order.
        raw.run(u"UPDATE VX_gkzl SET ljf = round(coalesce(ljf, 0) + ? - ?, 2), kyjf = round(coalesce(kyjf, 0) + ?, 2), "
                "yyjf = round(coalesce(yyjf, 0) + ?, 2), kyye = round(coalesce(kyye, 0) - ?, 2), "
                "ljcs = coalesce(ljcs, 0) + 1, ljje = round(coalesce(ljje, 0) + ?, 2) "
                "WHERE kh = ? AND coalesce(kyye, 0) - ? >= -0.005 AND coalesce(ljf, 0) + ? - ? >= -0.005"_s,
                {zjf, 0.0, zjf, 0.0, 0.0, zje, kCard, 0.0, zjf, 0.0});
        // The booking, kind 0 (stockcore.cpp).
        raw.run(u"SELECT id, djbh, rq, mdbh, djnb, ydbh FROM VX_xsdd WHERE id = ?"_s + lock, {s.id()});
        // Counts kind-3 stock log rows already written for this slip, as the booking does before
        // it books.
        raw.run(u"SELECT count(*) FROM VX_kcls WHERE id = ? AND djlx IN (?)"_s, {s.id(), 3});
        QList<QList<QByteArray>> lines;
        raw.run(u"SELECT mxid, ckbh, spid, ph, sl, ssj, scrq, yxq FROM VX_xsddmx WHERE ID = ? ORDER BY mxid"_s, {s.id()},
                &lines);
        // Marks the slip audited, keeping an existing auditor and audit time.
        raw.run(u"UPDATE VX_xsdd SET sh = 1, shy = CASE WHEN coalesce(shy, '') = '' THEN ? ELSE shy END, "
                "shsj = coalesce(shsj, ?) WHERE id = ?"_s,
                {u"K1"_s, now, s.id()});
        QVariantList spids;
        for (const auto &l : lines)
            spids << QString::fromUtf8(l.at(2));
        // Prices of the items on the slip's lines; field 2 of each line row is the spid.
        raw.run(u"SELECT spid, spbh, coalesce(cbjg, 0), coalesce(lsjg, 0) FROM VX_spjgb WHERE djnb = 0 AND spid IN (%1)"_s
                    .arg(marks(int(spids.size()))),
                spids);
        raw.run(u"SELECT spbh, flbh, coalesce(cbdj, 0), coalesce(xsdj, 0) FROM VX_spzl WHERE spbh IN (?)"_s, {u"A10001"_s});
        raw.run(u"SELECT ckbh, mdbh FROM VX_ckzl WHERE ckbh IN (?)"_s, {u"W01"_s});
        // Ten values per row, matching rowsOf(10, n) in the insert below.
        QVariantList kv;
        for (const auto &l : lines)
            kv << NewGuidId() << u"W01"_s << QString::fromUtf8(l.at(2)) << QString() << u"A10001"_s << 20.0 << 100.0
               << QVariant() << QVariant() << now;
        QList<QList<QByteArray>> stock;
        // The no-op DO UPDATE makes RETURNING give back both new and existing stock rows, so every
        // line finds its stock id.
        raw.run(u"INSERT INTO VX_kczl (id, ckbh, spid, ph, spbh, cbj, ysj, scrq, yxq, in_time) VALUES %1 "
                "ON CONFLICT (ckbh, spid, ph) DO UPDATE SET sl = VX_kczl.sl "
                "RETURNING id, ckbh, spid, ph, sl, cbj, scrq, yxq"_s.arg(vxbench::rowsOf(10, int(lines.size()))),
                kv, &stock);
        // Stock rows by spid, so each line finds its row in the update below.
        QHash<QString, QList<QByteArray>> rowOf;
        for (const auto &r : stock)
            rowOf.insert(QString::fromUtf8(r.at(2)), r);
        QVariantList uv{now};
        // Each line gives the stock id, a negative quantity (a sale takes stock out) and the
        // current cost, all applied by one VALUES update.
        for (const auto &l : lines)
            uv << QString::fromUtf8(rowOf.value(QString::fromUtf8(l.at(2))).value(0)) << -l.at(4).toDouble()
               << rowOf.value(QString::fromUtf8(l.at(2))).value(5).toDouble();
        raw.run(u"UPDATE VX_kczl SET sl = VX_kczl.sl + v.column2, cbj = v.column3, up_time = ? FROM (VALUES %1) AS v "
                "WHERE VX_kczl.id = v.column1"_s.arg(QStringList(int(lines.size()),
                                                                 u"(?, CAST(? AS double precision), CAST(? AS double precision))"_s)
                                                         .join(u", "_s)),
                uv);
        QVariantList lv;
        // Nineteen values per log row to match rowsOf(19, n); kind 3, quantity out from field 4
        // and price from field 5.
        for (const auto &l : lines)
            lv << NewGuidId() << s.id() << s.djbh << 3 << QString::fromUtf8(l.at(0)) << s.rq << u"MD001"_s << u"W01"_s
               << QString::fromUtf8(l.at(2)) << u"A10001"_s << QString() << 0.0 << l.at(4).toDouble() << l.at(5).toDouble()
               << 20.0 << 20.0 << 0.0 << u"K1"_s << now;
        raw.run(u"INSERT INTO VX_kcls (lsid, id, djbh, djlx, mxid, rq, mdbh, ckbh, spid, spbh, ph, rksl, cksl, dj, cbdj, "
                "cbj, kcsl, in_by, in_time) VALUES %1"_s.arg(vxbench::rowsOf(19, int(lines.size()))),
                lv);
        // The level.
        QList<QList<QByteArray>> c;
        // Spending total, then the highest level whose threshold it reaches.
        raw.run(u"SELECT coalesce(ljje, 0), mdbh, coalesce(hykzl, '') FROM VX_gkzl WHERE kh = ?"_s, {kCard}, &c);
        raw.run(u"SELECT h.kfl, k.mc FROM VX_hykjf h LEFT JOIN V_sjzd_hyk k ON h.kfl = k.bh "
                "WHERE h.mdbh = ? AND h.jfsj <= ? ORDER BY h.jfsj DESC, h.kfl DESC LIMIT 1"_s,
                {u"MD001"_s, c.value(0).value(0).toDouble()});
    });
    return 1;
}

// range(0) picks the backend, and range(1) picks embedded (0) or HTTP (1).
void BM_PostSlip(benchmark::State &state)
{
    const int i = int(state.range(0));
    const bool http = state.range(1) == 1;
    // Index 1 exists only when a PostgreSQL URL was given.
    if (i >= g_backends.size()) {
        state.SkipWithError("no PostgreSQL (VX_BENCH_PG)");
        return;
    }
    Backend *b = g_backends.at(i);
    state.SetLabel((b->name + (http ? u" http"_s : u" embedded"_s)).toStdString());
    Connection &c = http ? *b->http : *b->embedded;
    // Times the service path and the C path in the same run; each call posts one slip.
    vxbench::sideBySide(state, [&](qint64) { return postThroughService(c); }, [&](qint64) { return postThroughC(b->raw); });
}

} // namespace

// Four combinations of backend and path, each run for at least 2 s.
BENCHMARK(BM_PostSlip)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char **argv)
{
    // A closed HTTP socket must not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // Everything under this directory, SQLite files included, lives until main returns.
    QTemporaryDir tmp;
    g_tmp = &tmp;
    QProcess server;
    g_server = &server;
    if (!setUp()) {
        std::fprintf(stderr, "bench_sales: set-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Connections close before the server stops, so none outlive the process they talk to.
    for (Backend *b : std::as_const(g_backends)) {
        b->embedded.reset();
        b->http.reset();
    }
    server.terminate();
    server.waitForFinished(10000);
    // Drops this run's PostgreSQL schema; the SQLite files go with the temporary directory.
    const QString pgUrl = qEnvironmentVariable("VX_BENCH_PG", qEnvironmentVariable("VX_TEST_PG"));
    if (!pgUrl.isEmpty()) {
        PGconn *pg = PQconnectdb(pgUrl.toUtf8().constData());
        PQclear(PQexec(pg, "set client_min_messages = warning"));
        PQclear(PQexec(pg, ("drop schema if exists bench_sales_" + std::to_string(QCoreApplication::applicationPid())
                            + " cascade").c_str()));
        PQfinish(pg);
    }
    // Frees the backends, which own the raw handles.
    qDeleteAll(g_backends);
    return 0;
}

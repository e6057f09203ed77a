// Many tills posting slips at once over HTTP against a real vxserver, on the stock world's
// database (SQLite, and PostgreSQL with VX_TEST_PG): 8 clients post slips of 1 to 3 lines
// (some with a gift, some paid partly from stored value) for the same 10 members and 20 items;
// every tenth slip is sent a second time, as after a lost answer, and must be answered "此单已保存".
// At the end each member's points, stored value, purchase count and amount, and each item's
// stock, equal exactly the sums of the slips.
//
// The same load again with the server killed (SIGKILL) in mid-run and started again: a till
// whose answer was lost sends the same slip (same id) until the server answers. The members
// start with little stored value, so some slips are refused for it; the sums are those of the
// slips the server took, none is there twice or booked twice, a refused one left nothing, and
// no stored value went below 0.
//
// VX_SALES_LOAD_SLIPS sets the number of slips (a quick default; 2000 for the full load).

#include "../stock/stockworld.h"

#include "app/routines.h"
#include "data/dataerror.h"
#include "data/testserver.h"
#include "sales/salesslip.h"

#include <QTest>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace Qt::StringLiterals;
using namespace stocktest;
using vx::sales::SalesSlip;
using vx::sales::SaveMode;
using vx::sales::SlipLine;

namespace {

constexpr int kClients = 8;
constexpr int kMembers = 10;
constexpr int kItems = 20;
constexpr int kDefaultSlips = 240;
constexpr double kStart = 100000;   // each member's points and stored value at the start
constexpr double kStartKilled = 30; // each member's stored value in the run with the kill
constexpr int kResends = 600;       // sends of one slip while the server is away (25 ms apart)

int slipCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VX_SALES_LOAD_SLIPS", &ok);
    return ok && n >= kClients ? n : kDefaultSlips;
}

struct Sums {
    double points = 0, stored = 0, amount = 0;
    int slips = 0, notes = 0;
};

struct Client {
    std::unique_ptr<vx::Connection> conn;
    QList<SalesSlip> slips;       // the slips the server took
    QStringList refused;          // ids of slips refused for short stored value
    QStringList failures;
    int sentAgain = 0, answeredSaved = 0;
    int lost = 0, lostButSaved = 0;   // sends whose answer was lost; of those, found saved when sent again
};

bool shortOfStoredValue(const vx::DataError &e)
{
    return e.message().startsWith(u"储值卡余额不足"_s);
}

} // namespace

class TstSalesLoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void cleanupTestCase() { pricetest::dropWorlds(); }
    void manyTillsOverHttp_data();
    void manyTillsOverHttp();
};

void TstSalesLoad::manyTillsOverHttp_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("kill");
    for (const bool kill : {false, true})
        for (const QString &b : backendNames())
            QTest::newRow(qPrintable(b + (kill ? u" killed"_s : QString()))) << b << kill;
}

void TstSalesLoad::manyTillsOverHttp()
{
    QFETCH(QString, backend);
    QFETCH(bool, kill);
    World &w = world(backend);
    const double stored = kill ? kStartKilled : kStart;
    const int total = slipCount();
    w.exec(u"UPDATE VX_spzl SET zskjf = 0.5 WHERE spbh = 'A10001'"_s);
    QStringList items, members;
    for (int i = 0; i < kItems; ++i)
        items << freshLens(w, 5, 30);
    for (int i = 0; i < kMembers; ++i) {
        members << u"LD%1%2%3"_s.arg(backend, kill ? u"K"_s : QString()).arg(i, 3, 10, QLatin1Char('0'));
        w.exec(u"INSERT INTO VX_gkzl (ID, mdbh, xm, kh, ljf, kyjf, yyjf, kyye, ljcs, ljje, ty) "
               "VALUES (?, 'MD001', '会员', ?, ?, 0, 0, ?, 0, 0, 'N')"_s,
               {vx::NewGuidId(), members.last(), kStart, stored});
    }

    QTemporaryDir home;
    vxtest::ServerProcess server;
    server.prepareAdmin = false;
    server.extraSettings.insert(u"requestsPerSecond"_s, 0);
    QString error;
    QVERIFY2(server.start(home.path(), {vxtest::BackendDef{backend, u"VXS"_s, w.target()}}, &error, kClients),
             qPrintable(error));
    Client clients[kClients];
    for (int t = 0; t < kClients; ++t) {
        vx::TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 120;
        clients[t].conn = std::make_unique<vx::Connection>(vx::makeTransport(o));
        clients[t].conn->open(u"VXS"_s, u"(0000)till-%1"_s.arg(t), u"0A-1B-2C-3D-4E-5F"_s);
        const vx::CallResult r = clients[t].conn->call(
            u"SP_Login"_s, {{u"yhbh"_s, t % 2 ? u"K2"_s : u"K1"_s}, {u"mm"_s, pricetest::kPassword}, {u"mdbh"_s, u"MD001"_s}});
        QCOMPARE(r.output(u"Ret"_s).toInt(), 0);
    }

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            Client &c = clients[t];
            QRandomGenerator rng(9100 + t);
            const int mine = total / kClients + (t < total % kClients ? 1 : 0);
            for (int n = 0; n < mine; ++n) {
                SalesSlip s;
                s.store = u"MD001"_s;
                s.xsr = u"Y01"_s;
                s.member.kh = members.at(int(rng.bounded(kMembers)));
                s.member.nl = u"30"_s;
                const int lines = 1 + int(rng.bounded(3));
                for (int k = 0; k < lines; ++k) {
                    SlipLine l;
                    l.spid = items.at(int(rng.bounded(kItems)));
                    l.spbh = u"A10001"_s;
                    l.ckbh = u"W01"_s;
                    l.sl = 1 + rng.bounded(2);
                    l.ydj = l.ssj = 10 + rng.bounded(40);
                    l.jfbl = rng.bounded(2) ? 1 : 0.5;
                    l.zskjf = 0.5;
                    l.gift = k > 0 && rng.bounded(4) == 0;
                    s.addLine(l);
                }
                s.payments.scjk = rng.bounded(3) == 0 ? std::min(5.0, s.totalAmount()) : 0;
                s.payments.sxj = s.totalAmount() - s.payments.scjk;
                // The tenth slip is sent again on purpose; any send whose answer is lost (the
                // server was killed) is sent again until an answer comes.
                const int sends = n % 10 == 0 ? 2 : 1;
                bool taken = false, refused = false;
                for (int i = 0; i < sends && !refused; ++i) {
                    bool lost = false;
                    for (int attempt = 0;; ++attempt) {
                        try {
                            const vx::sales::SaveAnswer a = vx::sales::saveSlip(*c.conn, s, SaveMode::Post);
                            if (!a.posted || (a.saved && (taken || i > 0)) || (!a.saved && !taken && !lost))
                                c.failures << s.id() + u": send "_s + QString::number(i) + u" answered "_s + a.message;
                            c.answeredSaved += i > 0 && !a.saved ? 1 : 0;
                            c.lostButSaved += lost && !a.saved ? 1 : 0;
                            taken = true;
                            break;
                        } catch (const vx::DataError &e) {
                            if (shortOfStoredValue(e) && !taken) {
                                refused = true;
                                break;
                            }
                            if (!kill || attempt >= kResends) {
                                c.failures << s.id() + u": "_s + e.message();
                                break;
                            }
                            c.lost += lost ? 0 : 1;
                            lost = true;
                            std::this_thread::sleep_for(std::chrono::milliseconds(25));
                        }
                    }
                    c.sentAgain += i > 0 ? 1 : 0;
                }
                if (taken)
                    c.slips << s;
                if (refused)
                    c.refused << s.id();
                ++finished;
            }
        });
    // The kill: once a third of the slips are through, the server dies without a word and
    // comes back on the same port and database.
    QString restartError;
    int lostTotal = 0;
    if (kill) {
        while (finished.load() < total / 3 && finished.load() < total)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        server.kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!server.restart(&restartError) && restartError.isEmpty())
            restartError = u"restart failed"_s;
    }
    for (auto &th : threads)
        th.join();

    QVERIFY2(restartError.isEmpty(), qPrintable(restartError));

    QHash<QString, Sums> want;
    Totals stock;
    int slips = 0, refused = 0, resent = 0, sentAgain = 0, lostButSaved = 0;
    QStringList refusedIds;
    for (const Client &c : clients) {
        QVERIFY2(c.failures.isEmpty(), qPrintable(c.failures.mid(0, 5).join(u" | "_s)));
        resent += c.answeredSaved;
        sentAgain += c.sentAgain;
        lostTotal += c.lost;
        lostButSaved += c.lostButSaved;
        refused += int(c.refused.size());
        refusedIds << c.refused;
        for (const SalesSlip &s : c.slips) {
            ++slips;
            const vx::sales::Check check = s.checkPost();
            Sums &m = want[s.member.kh];
            m.points += check.jjf - check.kjf;
            m.stored += s.payments.scjk;
            m.amount += s.totalAmount();
            m.notes += (check.jjf > 0 || check.kjf > 0 ? 1 : 0) + (s.payments.scjk > 0 ? 1 : 0);
            ++m.slips;
            for (const SlipLine &l : s.lines())
                stock[u"W01\n"_s + l.spid] -= l.sl;
            // Booked once: one ledger row per line.
            QCOMPARE(ledgerRows(w, s.id()), int(s.lines().size()));
        }
    }
    QCOMPARE(slips + refused, total);
    QCOMPARE(resent, sentAgain);
    if (!kill)
        QCOMPARE(refused, 0);
    for (const QString &id : refusedIds) {
        QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_xsdd WHERE ID = ?"_s, {id}).toInt(), 0);
        QCOMPARE(ledgerRows(w, id), 0);
    }
    int rows = 0;
    for (const QString &kh : members) {
        const Sums &m = want.value(kh);
        const QVariantList got = w.rows(u"SELECT ljf, kyye, ljcs, ljje FROM VX_gkzl WHERE kh = ?"_s, {kh}).value(0);
        QCOMPARE(got.value(0).toDouble(), kStart + m.points);
        QCOMPARE(got.value(1).toDouble(), stored - m.stored);
        QVERIFY(got.value(1).toDouble() >= 0);
        QCOMPARE(got.value(2).toInt(), m.slips);
        QCOMPARE(got.value(3).toDouble(), m.amount);
        QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_jftxjl WHERE kh = ?"_s, {kh}).toInt(), m.notes);
        QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_xsdd WHERE kh = ? AND bj = 1"_s, {kh}).toInt(), m.slips);
        rows += w.scalar(u"SELECT count(*) FROM VX_xsdd WHERE kh = ?"_s, {kh}).toInt();
    }
    QCOMPARE(rows, slips);
    const QString mismatch = stockMismatch(w, {u"W01"_s}, items, stock);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    if (kill)
        QVERIFY2(lostTotal > 0, "the kill cost no answer");
    qInfo("%d slips posted by %d tills, %d sent twice, %d refused for stored value, %d sends lost their "
          "answer (%d of them had been saved)",
          slips, kClients, resent, refused, lostTotal, lostButSaved);
    server.terminate();
}

QTEST_GUILESS_MAIN(TstSalesLoad)
#include "tst_sales_load.moc"

// Many tills posting slips at once over HTTP against a real vxserver, on the stock world's
// database (SQLite, and PostgreSQL with VX_TEST_PG): 8 clients post slips of 1 to 3 lines
// (some with a gift, some paid partly from stored value) for the same 10 members and 20 items;
// every tenth slip is sent a second time, as after a lost answer, and must be answered "此单已保存".
// At the end each member's points, stored value, purchase count and amount, and each item's
// stock, equal exactly the sums of the slips.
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
    QList<SalesSlip> slips;
    QStringList failures;
    int answeredSaved = 0;
};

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
    for (const QString &b : backendNames())
        QTest::newRow(qPrintable(b)) << b;
}

void TstSalesLoad::manyTillsOverHttp()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    const int total = slipCount();
    w.exec(u"UPDATE VX_spzl SET zskjf = 0.5 WHERE spbh = 'A10001'"_s);
    QStringList items, members;
    for (int i = 0; i < kItems; ++i)
        items << freshLens(w, 5, 30);
    for (int i = 0; i < kMembers; ++i) {
        members << u"LD%1%2"_s.arg(backend).arg(i, 3, 10, QLatin1Char('0'));
        w.exec(u"INSERT INTO VX_gkzl (ID, mdbh, xm, kh, ljf, kyjf, yyjf, kyye, ljcs, ljje, ty) "
               "VALUES (?, 'MD001', '会员', ?, ?, 0, 0, ?, 0, 0, 'N')"_s,
               {vx::NewGuidId(), members.last(), kStart, kStart});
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
                const int sends = n % 10 == 0 ? 2 : 1;
                for (int i = 0; i < sends; ++i) {
                    try {
                        const vx::sales::SaveAnswer a = vx::sales::saveSlip(*c.conn, s, SaveMode::Post);
                        if (a.saved != (i == 0) || !a.posted)
                            c.failures << s.id() + u": send "_s + QString::number(i) + u" answered "_s + a.message;
                        if (!a.saved)
                            ++c.answeredSaved;
                    } catch (const vx::DataError &e) {
                        c.failures << s.id() + u": "_s + e.message();
                    }
                }
                c.slips << s;
            }
        });
    for (auto &th : threads)
        th.join();

    QHash<QString, Sums> want;
    Totals stock;
    int slips = 0, resent = 0;
    for (const Client &c : clients) {
        QVERIFY2(c.failures.isEmpty(), qPrintable(c.failures.mid(0, 5).join(u" | "_s)));
        resent += c.answeredSaved;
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
        }
    }
    QCOMPARE(slips, total);
    int sentTwice = 0;
    for (int t = 0; t < kClients; ++t)
        sentTwice += (total / kClients + (t < total % kClients ? 1 : 0) + 9) / 10;
    QCOMPARE(resent, sentTwice);
    for (const QString &kh : members) {
        const Sums &m = want.value(kh);
        const QVariantList got = w.rows(u"SELECT ljf, kyye, ljcs, ljje FROM VX_gkzl WHERE kh = ?"_s, {kh}).value(0);
        QCOMPARE(got.value(0).toDouble(), kStart + m.points);
        QCOMPARE(got.value(1).toDouble(), kStart - m.stored);
        QCOMPARE(got.value(2).toInt(), m.slips);
        QCOMPARE(got.value(3).toDouble(), m.amount);
        QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_jftxjl WHERE kh = ?"_s, {kh}).toInt(), m.notes);
        QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_xsdd WHERE kh = ? AND bj = 1"_s, {kh}).toInt(), m.slips);
    }
    const QString mismatch = stockMismatch(w, {u"W01"_s}, items, stock);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    qInfo("%d slips posted by %d tills, %d sent twice", total, kClients, resent);
    server.terminate();
}

QTEST_GUILESS_MAIN(TstSalesLoad)
#include "tst_sales_load.moc"

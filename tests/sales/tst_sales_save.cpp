// The save of a sales slip as one unit of work (SP_XSDD_SAVE) through a logged-in client on the
// real engine and tables, SQLite always and PostgreSQL when VX_TEST_PG is set: a full post
// leaves exactly its rows and balances (level included) and a second send changes nothing; a
// failure in any step leaves nothing; an order keeps its balance owed; stored value never goes
// below 0, also with two clients at once; the customer upsert and prescription rules; a store
// with a 20-character code, and the widening of its columns on a database that holds rows.

#include "../stock/stockworld.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "app/routines.h"
#include "sales/salesslip.h"
#include "server/backend.h"
#include "server/schema/migrations.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace stocktest;
using vx::sales::SalesSlip;
using vx::sales::SaveMode;
using vx::sales::SlipLine;

namespace {

QSet<QString> g_seeded;
int g_cards = 0;

QString newId()
{
    return vx::NewGuidId();
}

// Levels SL1 (from 0) and SL2 金卡 (from 1000) at MD001; a points rule for MD001: lenses earn 1
// point per unit, 10 points pay one unit; a lens given away costs 0.5 points per unit of price.
World &salesWorld(const QString &backend)
{
    World &w = stocktest::world(backend);
    if (g_seeded.contains(backend))
        return w;
    g_seeded.insert(backend);
    for (const auto &[bh, mc] : {std::pair{u"SL1"_s, u"普卡"_s}, std::pair{u"SL2"_s, u"金卡"_s}})
        w.exec(u"INSERT INTO VX_sjzd_zb (id, fbh, bh, mc, ty) VALUES (?, '12', ?, ?, 'N')"_s, {newId(), bh, mc});
    w.exec(u"INSERT INTO VX_hykjf (ID, mdbh, kfl, jfsj) VALUES (?, 'MD001', 'SL1', 0), (?, 'MD001', 'SL2', 1000)"_s,
           {newId(), newId()});
    const QString rule = newId();
    w.exec(u"INSERT INTO VX_spjf (ID, qy, ksrq, jsrq, jfdh, mdbh) VALUES (?, 9101, ?, ?, 10, 'MD001')"_s,
           {rule, QDate(2020, 1, 1), QDate(2021, 1, 1)});   // ended: still the latest rule
    w.exec(u"INSERT INTO VX_spjf_spfl (mxid, ID, flbh, spjf) VALUES (?, ?, '13100', 1)"_s, {newId(), rule});
    w.exec(u"INSERT INTO VX_spjf_MD (mxid, ID, mdbh) VALUES (?, ?, 'MD001')"_s, {newId(), rule});
    w.exec(u"UPDATE VX_spzl SET zskjf = 0.5 WHERE spbh = 'A10001'"_s);
    return w;
}

// A customer of MD001 with balances, written as the owner (clients may not set balances).
QString customer(World &w, double ljf, double kyye, double ljje = 0, const QString &level = u"SL1"_s)
{
    const QString kh = u"SC%1"_s.arg(++g_cards, 5, 10, QLatin1Char('0'));
    w.exec(u"INSERT INTO VX_gkzl (ID, mdbh, xm, kh, sj, ljf, kyjf, yyjf, kyye, ljcs, ljje, hykzl, ty) "
           "VALUES (?, 'MD001', '张三', ?, '13900000000', ?, 0, 0, ?, 2, ?, ?, 'N')"_s,
           {newId(), kh, ljf, kyye, ljje, level});
    return kh;
}

SlipLine lensLine(World &w, double sl, double ydj, double ssj, bool gift = false)
{
    SlipLine l;
    l.spid = freshLens(w);
    l.spbh = u"A10001"_s;
    l.spmc = u"钻晶"_s;
    l.ckbh = u"W01"_s;
    l.sl = sl;
    l.ydj = ydj;
    l.ssj = ssj;
    l.flbh = u"13100"_s;
    l.jfbl = 1;
    l.zskjf = 0.5;
    l.gift = gift;
    return l;
}

SalesSlip slipFor(const QString &card)
{
    SalesSlip s;
    s.store = u"MD001"_s;
    s.shift = u"A"_s;
    s.rq = QDateTime(QDate(2026, 3, 5), QTime(10, 30));
    s.xsr = u"Y01"_s;
    s.member.kh = card;
    s.member.nl = u"30"_s;
    s.pointsRate = 10;
    s.prescription = {{u"ygy"_s, u"Y02"_s}, {u"c1_r"_s, u"-1.25"_s}, {u"c1_l"_s, u"-1.50"_s}, {u"qjrq"_s, u"2026-03-08"_s}};
    return s;
}

QString saveError(vx::Connection &c, const SalesSlip &s, SaveMode mode, vx::sales::SaveAnswer *answer = nullptr)
{
    try {
        const vx::sales::SaveAnswer a = vx::sales::saveSlip(c, s, mode);
        if (answer)
            *answer = a;
        return {};
    } catch (const vx::DataError &e) {
        return e.message();
    }
}

int count(World &w, const QString &sql, const QVariantList &v)
{
    return w.scalar(sql, v).toInt();
}

// Everything a save may touch, as one text.
QString snapshot(World &w, const QString &id, const QString &card)
{
    QStringList s;
    s << QString::number(count(w, u"SELECT count(*) FROM VX_xsdd WHERE ID = ?"_s, {id}))
      << QString::number(count(w, u"SELECT count(*) FROM VX_xsddmx WHERE ID = ?"_s, {id}))
      << QString::number(count(w, u"SELECT count(*) FROM VX_xsddyg WHERE ID = ?"_s, {id}))
      << QString::number(count(w, u"SELECT count(*) FROM VX_xsddyg WHERE kh = ? AND coalesce(ID, '') = ''"_s, {card}))
      << QString::number(count(w, u"SELECT count(*) FROM VX_jftxjl WHERE kh = ?"_s, {card}))
      << QString::number(count(w, u"SELECT count(*) FROM VX_gkzl"_s, {}))
      << QString::number(count(w, u"SELECT count(*) FROM VX_kcls WHERE id = ?"_s, {id}))
      << QString::number(count(w, u"SELECT count(*) FROM VX_skd"_s, {}))
      << w.scalar(u"SELECT coalesce(sum(dqh), 0) FROM VX_NUMBM"_s).toString();
    for (const QVariant &v : w.rows(u"SELECT ljf, kyjf, yyjf, kyye, ljcs, ljje, hykzl, xm FROM VX_gkzl WHERE kh = ?"_s,
                                    {card})
                                 .value(0))
        s << v.toString();
    return s.join(u'|');
}

} // namespace

class TstSalesSave : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { pricetest::dropWorlds(); }
    void postIsOneUnit_data() { backends(); }
    void postIsOneUnit();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void orderKeepsBalanceOwed_data() { backends(); }
    void orderKeepsBalanceOwed();
    void storedValueNeverBelowZero_data() { backends(); }
    void storedValueNeverBelowZero();
    void customerAndPrescriptionRules_data() { backends(); }
    void customerAndPrescriptionRules();
    void longStoreCode_data() { backends(); }
    void longStoreCode();
    void widenedOnAFilledDatabase();

private:
    void backends()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }
};

// A lens of 2 x 100 sold at 90 and a lens given away (1 x 50); paid 100 from stored value,
// 60 cash and 20 with points (200 points at rate 10). Earned 180, less the points-paid share:
// 160; spent 25 (gift) + 200.
void TstSalesSave::postIsOneUnit()
{
    QFETCH(QString, backend);
    World &w = salesWorld(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString kh = customer(w, 500, 300, 900);
    const QString registration = newId();
    w.exec(u"INSERT INTO VX_xsddyg (mxid, kh, ygrq, c1_r) VALUES (?, ?, ?, '-3.00')"_s,
           {registration, kh, QDate(2026, 3, 1)});
    SalesSlip s = slipFor(kh);
    s.member.ljjf = 500;
    s.member.czkje = 300;
    for (SlipLine l : {lensLine(w, 2, 100, 90), lensLine(w, 1, 50, 0, true)}) {
        l.jfbl = 0;   // the rules give it
        s.addLine(l);
    }
    s.payments.scjk = 100;
    s.payments.sxj = 60;
    s.jfdkje = 20;
    // The rates of the store's latest rule, though it ended in 2021.
    s.pointsRate = 0;
    s.takeRates(vx::members::PointsRules(&c));
    QCOMPARE(s.pointsRate, 10.0);
    QCOMPARE(s.pointsEarned(), 180.0);
    const vx::sales::Check check = s.checkPost();
    QVERIFY2(check.ok(), qPrintable(check.error));
    QCOMPARE(check.jjf, 160.0);
    QCOMPARE(check.kjf, 225.0);

    vx::sales::SaveAnswer a;
    QCOMPARE(saveError(c, s, SaveMode::Post, &a), QString());
    QVERIFY(a.saved);
    QVERIFY(a.posted);
    QVERIFY(a.djbh.startsWith(u"XS"_s));
    QCOMPARE(a.levelNotice, u"卡号：'%1'已升级为[金卡],请尽快更换新卡!"_s.arg(kh));

    const QList<QVariantList> head = w.rows(
        u"SELECT bj, sh, zje, skje, qkje, mlje, zjf, kjf, zsl, scjk, jfdkje, djnb, kh FROM VX_xsdd WHERE ID = ?"_s, {s.id()});
    QCOMPARE(head.size(), 1);
    const QVariantList want{1, 1, 180.0, 180.0, 0.0, 0.0, 160.0, 225.0, 3.0, 100.0, 20.0, 1, kh};
    for (int i = 0; i < want.size(); ++i)
        QCOMPARE(head.first().value(i).toString(), want.value(i).toString());
    QCOMPARE(w.rows(u"SELECT zjf, kjf FROM VX_xsddmx WHERE ID = ? ORDER BY zb"_s, {s.id()}),
             (QList<QVariantList>{{180.0, 0.0}, {0.0, 25.0}}));
    // Balances moved by the slip; level re-derived from the new cumulative amount.
    QCOMPARE(w.rows(u"SELECT ljf, kyjf, yyjf, kyye, ljcs, ljje, hykzl FROM VX_gkzl WHERE kh = ?"_s, {kh}).value(0),
             (QVariantList{435.0, 160.0, 225.0, 200.0, 3, 1080.0, u"SL2"_s}));
    // The reminder rows, texts as the sending reads them; points rows read djnb 1.
    const QList<QVariantList> notes = w.rows(
        u"SELECT djnb, zjjf, zjf, jjf, sjf, dxnr, xsdh FROM VX_jftxjl WHERE kh = ? ORDER BY djnb"_s, {kh});
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(0).mid(0, 5), (QVariantList{1, 500.0, 160.0, 225.0, 435.0}));
    QCOMPARE(notes.at(0).value(5).toString(),
             u"尊敬的张三,您共有500积分,本次使用225积分,本次增加160积分;剩余435积分;开单时间2026-03-05"_s);
    QCOMPARE(notes.at(1).mid(0, 5), (QVariantList{2, 300.0, 0.0, 100.0, 200.0}));
    QCOMPARE(notes.at(1).value(5).toString(), u"尊敬的张三,您储值卡共有300元,本次使用100元,;剩余200元;开单时间2026-03-05"_s);
    QCOMPARE(notes.at(0).value(6).toString(), a.djbh);
    // The registration became the slip's prescription; no receipt; stock out of W01.
    QCOMPARE(w.rows(u"SELECT mxid, c1_r FROM VX_xsddyg WHERE ID = ?"_s, {s.id()}),
             (QList<QVariantList>{{registration, u"-1.25"_s}}));
    QCOMPARE(count(w, u"SELECT count(*) FROM VX_xsddyg WHERE kh = ? AND coalesce(ID, '') = ''"_s, {kh}), 0);
    QCOMPARE(count(w, u"SELECT count(*) FROM VX_skd WHERE ydbh = ?"_s, {a.djbh}), 0);
    QCOMPARE(stockRow(w, u"W01"_s, s.lines().at(0).spid).sl, -2.0);
    QCOMPARE(stockRow(w, u"W01"_s, s.lines().at(1).spid).sl, -1.0);
    QCOMPARE(ledgerRows(w, s.id()), 2);
    // The views of the window and of its print.
    QCOMPARE(w.rows(u"SELECT spmc, zjf, kjf, zskjf, ckmc, kcsl FROM V_xsddmx_Edit WHERE ID = ? ORDER BY zb"_s, {s.id()})
                 .value(1),
             (QVariantList{u"依视路/1.6钻晶"_s + s.lines().at(1).spid.mid(6), 0.0, 25.0, 0.5, u"总店仓"_s, -1.0}));
    QCOMPARE(w.rows(u"SELECT xm, ysje, ssje, c1_r, djbh FROM V_xsdd_print_zb WHERE id = ?"_s, {s.id()}),
             (QList<QVariantList>{{u"张三"_s, 180.0, 180.0, u"-1.25"_s, a.djbh}}));

    // The window reads both views through the client's own connection.
    for (const QString &view : {u"V_xsddmx_Edit"_s, u"V_xsdd_print_zb"_s, u"VX_jftxjl"_s}) {
        vx::Dataset ds(&c, u"select * from %1 where %2 = :v"_s.arg(view, view == u"VX_jftxjl"_s ? u"xsdh"_s : u"id"_s));
        ds.setParam(u"v"_s, view == u"VX_jftxjl"_s ? QVariant(a.djbh) : QVariant(s.id()));
        ds.open();
        QCOMPARE(ds.rowCount(), view == u"V_xsdd_print_zb"_s ? 1 : 2);
    }

    // Sent again (its answer lost): told it is saved and posted, nothing changes.
    const QString before = snapshot(w, s.id(), kh);
    vx::sales::SaveAnswer again;
    QCOMPARE(saveError(c, s, SaveMode::Post, &again), QString());
    QVERIFY(!again.saved);
    QCOMPARE(again.message, u"此单已保存"_s);
    QCOMPARE(again.djbh, a.djbh);
    QVERIFY(again.posted);
    QCOMPARE(snapshot(w, s.id(), kh), before);
}

void TstSalesSave::failureLeavesNothing_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    const QList<std::pair<const char *, QString>> faults = {
        {"stock booking fails", u"仓库"_s},
        {"stored value short", u"储值卡余额不足，请检查收款类别！"_s},
        {"payments short of due", u"收款金额不等于实收总金额，请检查!"_s},
        {"points short", u"积分抵扣金额 积分:200大于剩余积分:150"_s},
        {"no right", u"没有[修改]权限"_s},
        {"line amount altered", u"金额不等于销售数×实售价"_s},
        // A negative stored-value payment would top the card up.
        {"negative stored value", u"收款金额不能为负数"_s},
    };
    for (const QString &b : backendNames())
        for (const auto &[name, error] : faults)
            QTest::newRow(qPrintable(b + u' ' + QString::fromLatin1(name))) << b << QString::fromLatin1(name) << error;
}

// Each fault on a slip that also makes a new customer (blank card), takes a registration and
// pays with stored value and points: the refusal leaves every table as it was.
void TstSalesSave::failureLeavesNothing()
{
    QFETCH(QString, backend);
    QFETCH(QString, fault);
    World &w = salesWorld(backend);
    const QString kh = customer(w, 150, 50);
    w.exec(u"INSERT INTO VX_xsddyg (mxid, kh, ygrq) VALUES (?, ?, ?)"_s, {newId(), kh, QDate(2026, 3, 1)});
    SalesSlip s = slipFor(kh);
    SlipLine l = lensLine(w, 1, 100, 100);
    if (fault == u"stock booking fails")
        l.ckbh = u"WXX"_s;   // no such warehouse: the booking core refuses
    s.addLine(l);
    s.payments.scjk = fault == u"stored value short" ? 60 : fault == u"negative stored value" ? -50 : 40;
    s.jfdkje = fault == u"points short" ? 20 : 10;
    s.payments.sxj = 100 - s.payments.scjk - s.jfdkje - (fault == u"payments short of due" ? 0.01 : 0);
    QVariantMap request = s.request(SaveMode::Post);
    if (fault == u"line amount altered") {
        QVariantList lines = request.value(u"lines"_s).toList();
        QVariantMap first = lines.first().toMap();
        first.insert(u"je"_s, 1.0);
        lines[0] = first;
        request.insert(u"lines"_s, lines);
    }
    vx::Connection &c = w.login(fault == u"no right" ? u"K3"_s : u"K1"_s);
    const QString before = snapshot(w, s.id(), kh);
    QString got;
    try {
        c.call(u"SP_XSDD_SAVE"_s, request);
    } catch (const vx::DataError &e) {
        got = e.message();
    }
    QFETCH(QString, error);
    QVERIFY2(!error.isEmpty() && got.contains(error), qPrintable(got));
    QCOMPARE(snapshot(w, s.id(), kh), before);
}

// An order of 300 paid 100 now: 200 owed, not posted, booked, counted in the spending.
void TstSalesSave::orderKeepsBalanceOwed()
{
    QFETCH(QString, backend);
    World &w = salesWorld(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString kh = customer(w, 0, 0, 100);
    SalesSlip s = slipFor(kh);
    s.addLine(lensLine(w, 1, 300, 300));
    s.ddly.clear();
    QVERIFY(s.checkOrder().ok());
    QCOMPARE(s.orderDue(), 300.0);
    s.payments.sxj = 100;   // what the receipt window wrote back
    s.qkje = 200;
    vx::sales::SaveAnswer a;
    QCOMPARE(saveError(c, s, SaveMode::Order, &a), QString());
    QVERIFY(a.saved);
    QVERIFY(!a.posted);
    QCOMPARE(w.rows(u"SELECT bj, sh, qkje, skje, mlje FROM VX_xsdd WHERE ID = ?"_s, {s.id()}).value(0),
             (QVariantList{0, 1, 200.0, 100.0, 0.0}));
    QCOMPARE(w.rows(u"SELECT ljcs, ljje, ljf FROM VX_gkzl WHERE kh = ?"_s, {kh}).value(0), (QVariantList{3, 400.0, 300.0}));
    QCOMPARE(ledgerRows(w, s.id()), 1);
    // Paying more than is due is refused.
    SalesSlip over = slipFor(kh);
    over.addLine(lensLine(w, 1, 300, 300));
    over.payments.sxj = 301;
    QCOMPARE(saveError(c, over, SaveMode::Order), u"收款金额大于实收总金额,请检查!"_s);
}

// Two clients spend 60 each of 100 at the same moment: one is refused, the balance is 40.
void TstSalesSave::storedValueNeverBelowZero()
{
    QFETCH(QString, backend);
    World &w = salesWorld(backend);
    const QString kh = customer(w, 0, 100);
    vx::Connection *conns[2] = {&w.login(u"K1"_s, u"MD001"_s, 0), &w.login(u"K1"_s, u"MD001"_s, 1)};
    SalesSlip slips[2] = {slipFor(kh), slipFor(kh)};
    for (SalesSlip &s : slips) {
        s.addLine(lensLine(w, 1, 60, 60));
        s.payments.scjk = 60;
        s.member.czkje = 100;
    }
    QString errors[2];
    std::atomic<int> ready{0};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            errors[i] = saveError(*conns[i], slips[i], SaveMode::Post);
        });
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(int(errors[0].isEmpty()) + int(errors[1].isEmpty()), 1);
    QCOMPARE((errors[0] + errors[1]), u"储值卡余额不足，请检查收款类别！"_s);
    QCOMPARE(w.scalar(u"SELECT kyye FROM VX_gkzl WHERE kh = ?"_s, {kh}).toDouble(), 40.0);
    QCOMPARE(count(w, u"SELECT count(*) FROM VX_jftxjl WHERE kh = ? AND djnb = 2"_s, {kh}), 1);
}

// SP_GKZL: typed values replace, blanks keep, balances are not its to set. A blank card gets the store's next card. With two
// open registrations the slip takes neither and gets a row of its own.
void TstSalesSave::customerAndPrescriptionRules()
{
    QFETCH(QString, backend);
    World &w = salesWorld(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString kh = customer(w, 0, 0);
    c.call(u"SP_GKZL"_s, {{u"kh"_s, kh}, {u"xm"_s, u""_s}, {u"sj"_s, u"13911112222"_s}, {u"nl"_s, u""_s},
                          {u"csrq"_s, u"03.15"_s}, {u"dz"_s, u"  "_s},
                          // Balances are not the upsert's to set.
                          {u"kyye"_s, 999}, {u"ljf"_s, 999}, {u"ljje"_s, 999}});
    QCOMPARE(w.scalar(u"SELECT kyye + ljf + ljje FROM VX_gkzl WHERE kh = ?"_s, {kh}).toDouble(), 0.0);
    QCOMPARE(w.rows(u"SELECT xm, sj, sr, nl FROM VX_gkzl WHERE kh = ?"_s, {kh}).value(0).mid(0, 3),
             (QVariantList{u"张三"_s, u"13911112222"_s, u"03.15"_s}));
    for (int i = 0; i < 2; ++i)
        w.exec(u"INSERT INTO VX_xsddyg (mxid, kh, ygrq) VALUES (?, ?, ?)"_s, {newId(), kh, QDate(2026, 3, 1 + i)});

    SalesSlip s = slipFor(QString());
    s.member.xm = u"李四"_s;
    s.addLine(lensLine(w, 1, 10, 10));
    s.payments.sxj = 10;
    vx::sales::SaveAnswer a;
    QCOMPARE(saveError(c, s, SaveMode::Post, &a), QString());
    QVERIFY2(QRegularExpression(u"^MD001\\d{6}$"_s).match(a.kh).hasMatch(), qPrintable(a.kh));
    QCOMPARE(w.scalar(u"SELECT xm FROM VX_gkzl WHERE kh = ?"_s, {a.kh}).toString(), u"李四"_s);
    QCOMPARE(w.scalar(u"SELECT ljje FROM VX_gkzl WHERE kh = ?"_s, {a.kh}).toDouble(), 10.0);

    SalesSlip t = slipFor(kh);
    t.addLine(lensLine(w, 1, 10, 10));
    t.payments.sxj = 10;
    QCOMPARE(saveError(c, t, SaveMode::Post), QString());
    QCOMPARE(count(w, u"SELECT count(*) FROM VX_xsddyg WHERE kh = ? AND coalesce(ID, '') = ''"_s, {kh}), 2);
    QCOMPARE(count(w, u"SELECT count(*) FROM VX_xsddyg WHERE ID = ?"_s, {t.id()}), 1);
}

// A store whose code is as long as store codes are (20), with a warehouse code as long: its
// slip, the customer it registers and its line are saved whole.
void TstSalesSave::longStoreCode()
{
    QFETCH(QString, backend);
    World &w = salesWorld(backend);
    const QString store = u"MD0123456789ABCDEF01"_s, ckbh = u"CK0123456789ABCDEF01"_s;
    QCOMPARE(store.size(), 20);
    if (count(w, u"SELECT count(*) FROM VX_mdzl WHERE mdbh = ?"_s, {store}) == 0) {
        w.exec(u"INSERT INTO VX_mdzl (id, mdbh, mdmc, qy, ty) VALUES (?, ?, '长编码店', 0, 'N')"_s, {newId(), store});
        w.exec(u"INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc, ty) VALUES (?, ?, ?, '长编码仓', 'N')"_s,
               {newId(), store, ckbh});
        w.exec(u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES (?, 'K1', ?, 'Y', 'Y')"_s, {newId(), store});
    }
    vx::Connection &c = w.login(u"K1"_s, store, 1);
    const QString kh = u"LC%1"_s.arg(++g_cards, 6, 10, QLatin1Char('0'));   // not on file yet
    SalesSlip s = slipFor(kh);
    s.store = store;
    s.member.xm = u"王五"_s;
    SlipLine l = lensLine(w, 1, 80, 80);
    l.ckbh = ckbh;
    s.addLine(l);
    s.payments.sxj = 80;
    vx::sales::SaveAnswer a;
    QCOMPARE(saveError(c, s, SaveMode::Post, &a), QString());
    QVERIFY(a.saved);
    QCOMPARE(w.scalar(u"SELECT mdbh FROM VX_xsdd WHERE ID = ?"_s, {s.id()}).toString(), store);
    QCOMPARE(w.scalar(u"SELECT mdbh FROM VX_gkzl WHERE kh = ?"_s, {kh}).toString(), store);
    QCOMPARE(w.scalar(u"SELECT ckbh FROM VX_xsddmx WHERE ID = ?"_s, {s.id()}).toString(), ckbh);
    QCOMPARE(count(w, u"SELECT count(*) FROM VX_kcls WHERE id = ?"_s, {s.id()}), 1);
    // The columns say so on both databases.
    for (const auto &[table, column] : {std::pair{u"VX_xsdd"_s, u"mdbh"_s}, std::pair{u"VX_gkzl"_s, u"mdbh"_s},
                                        std::pair{u"VX_skd"_s, u"mdbh"_s}, std::pair{u"VX_xsddmx"_s, u"ckbh"_s}}) {
        const QString declared = backend == u"sqlite"_s
            ? w.scalar(u"SELECT type FROM pragma_table_info(?) WHERE name = ?"_s, {table, column}).toString()
            : u"varchar(%1)"_s.arg(w.scalar(u"SELECT character_maximum_length FROM information_schema.columns "
                                             "WHERE table_schema = current_schema() AND table_name = lower(?) "
                                             "AND column_name = ?"_s,
                                             {table, column})
                                       .toInt());
        QCOMPARE(declared.toLower(), u"varchar(20)"_s);
    }
}

// The widening on a SQLite database of the previous version that holds a customer, a slip, its
// line and a receipt: the rows, the indexes and the triggers stay (the customers' search
// follows a changed mobile), and the columns are declared 20 wide.
void TstSalesSave::widenedOnAFilledDatabase()
{
    using namespace vx::server;
    QTemporaryDir dir;
    DbTarget target;
    target.sqlitePath = dir.filePath(u"v14.db"_s);
    Db db(u"v14"_s, target);
    db.execRaw(u"CREATE TABLE VX_SCHEMA_VERSION (version integer NOT NULL PRIMARY KEY, title varchar(200), "
               "applied timestamp)"_s);
    db.begin(true);
    for (const Migration &m : allMigrations()) {
        if (m.version >= 15)
            break;
        for (const SchemaStatement &st : m.statements)
            if (st.only != SchemaStatement::PostgresOnly)
                st.run ? st.run(db) : db.execRaw(st.sql);
        db.execPositional(u"INSERT INTO VX_SCHEMA_VERSION (version, title, applied) VALUES (?, ?, ?)"_s,
                          {m.version, m.title, QDateTime::currentDateTime()});
    }
    db.execRaw(u"INSERT INTO VX_gkzl (ID, mdbh, xm, kh, sj, kyye) VALUES ('G1', 'MD001', '老客', 'OLD0001', '13800001111', 12.5)"_s);
    db.execRaw(u"INSERT INTO VX_xsdd (ID, djbh, mdbh, kh, zje, rq) VALUES ('X1', 'XS0001', 'MD001', 'OLD0001', 99.5, '2026-03-05 10:30:00')"_s);
    db.execRaw(u"INSERT INTO VX_xsddmx (mxid, ID, ckbh, spid, sl, je, zjf) VALUES ('M1', 'X1', 'W01', 'A1', 2, 99.5, 99)"_s);
    db.execRaw(u"INSERT INTO VX_skd (ID, djbh, mdbh, kh, je) VALUES ('R1', 'SKD0001', 'MD001', 'OLD0001', 99.5)"_s);
    const auto schemaOf = [&db] {
        QStringList out;
        for (const QVariantList &r : db.selectPositional(u"SELECT type || ' ' || name FROM sqlite_master "
                                                          "WHERE type IN ('index', 'trigger', 'view') ORDER BY 1"_s,
                                                          {})
                                         .rows)
            out << r.value(0).toString();
        return out;
    };
    const QStringList before = schemaOf();
    const QString rows = u"SELECT (SELECT kh || kyye FROM VX_gkzl) || (SELECT djbh || zje || rq FROM VX_xsdd) || "
                         "(SELECT ckbh || sl || zjf FROM VX_xsddmx) || (SELECT djbh || je FROM VX_skd)"_s;
    const QString had = db.selectPositional(rows, {}).rows.value(0).value(0).toString();
    db.commit();

    migrateDatabase(db);
    QVERIFY(schemaVersion(db) >= 15);
    QCOMPARE(schemaOf(), before);
    QCOMPARE(db.selectPositional(rows, {}).rows.value(0).value(0).toString(), had);
    db.begin(true);
    db.execRaw(u"UPDATE VX_gkzl SET sj = '13912345678' WHERE ID = 'G1'"_s);
    QCOMPARE(db.selectPositional(u"SELECT ID FROM V_gkzl_ss WHERE sj LIKE '%1234567%'"_s, {}).rows.value(0).value(0).toString(),
             u"G1"_s);
    db.commit();
    for (const auto &[table, column] : {std::pair{"VX_xsdd", "mdbh"}, std::pair{"VX_gkzl", "mdbh"},
                                        std::pair{"VX_skd", "mdbh"}, std::pair{"VX_xsddmx", "ckbh"}})
        QCOMPARE(db.selectPositional(u"SELECT type FROM pragma_table_info(?) WHERE name = ?"_s,
                                     {QString::fromLatin1(table), QString::fromLatin1(column)})
                     .rows.value(0).value(0).toString().toLower(),
                 u"varchar(20)"_s);
}

QTEST_GUILESS_MAIN(TstSalesSave)
#include "tst_sales_save.moc"

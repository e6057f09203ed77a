// The item and price procedures (SP_JP_SPID, SP_LHCJ_jgb, SP_JGB) through logged-in client
// connections on the real engine, SQLite always and PostgreSQL when VX_TEST_PG is set: every
// form of item lookup, every preparation mode, the carry of staged prices at both levels, the
// rights they check, and two clients at once.

#include "pricingworld.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/testserver.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using pricetest::world;

namespace {

// Calls a procedure; the error text when the server refused, empty on success.
QString callError(vx::Connection &c, const QString &proc, const QVariantMap &params, vx::CallResult *out = nullptr)
{
    // Turns a refusal into data: a vx::DataError thrown by the call becomes its message. Any other
    // exception type is not caught and reaches QtTest.
    try {
        const vx::CallResult r = c.call(proc, params);
        // out is optional, so callers that only need the error text pass nothing. It is written
        // only after a successful call, so after a refusal the caller's CallResult keeps whatever
        // it held before.
        if (out)
            *out = r;
        // An empty string means success, which is why callers compare the result with QString() or
        // test isEmpty().
        return {};
    } catch (const vx::DataError &e) {
        return e.message();
    }
}

// Builds the SP_JP_SPID parameters with the store fixed to MD001 and an empty ckbh. num is passed
// through unchanged; the cases send 1 only for the G10001 items and for the "lens asked as reading
// glasses" refusal.
QVariantMap spidParams(const QString &spbh, const QString &qj, const QString &zj, const QString &xjg, int num)
{
    return {{u"spbh"_s, spbh}, {u"mdbh"_s, u"MD001"_s}, {u"qj"_s, qj}, {u"zj"_s, zj}, {u"xjg"_s, xjg},
            {u"ckbh"_s, QString()}, {u"num"_s, num}};
}

// Builds one staged price row for SP_JGB. lsjg and yjg both get the same price, and level defaults
// to 0. Empty qj, zj, store or spid values are left out of the map rather than sent empty. For
// example, staged("G10001", "+2.50", {}, 45) gives {spbh, lsjg 45, yjg 45, djnb 0, qgd "+2.50"},
// with no zj, mdbh or spid key.
QVariantMap staged(const QString &spbh, const QString &qj, const QString &zj, double price, int level = 0,
                   const QString &store = {}, const QString &spid = {})
{
    QVariantMap m{{u"spbh"_s, spbh}, {u"lsjg"_s, price}, {u"yjg"_s, price}, {u"djnb"_s, level}};
    // For items whose spbh starts with G, the power goes under the key qgd instead of qj. Refusals
    // such as "lens without cylinder" therefore test a missing key, not an empty value.
    if (!qj.isEmpty())
        m.insert(spbh.startsWith(u'G') ? u"qgd"_s : u"qj"_s, qj);
    if (!zj.isEmpty())
        m.insert(u"zj"_s, zj);
    if (!store.isEmpty())
        m.insert(u"mdbh"_s, store);
    if (!spid.isEmpty())
        m.insert(u"spid"_s, spid);
    return m;
}

// The "rows" form sends one map per row. The other form SP_JGB accepts, a "cols" name list with
// value lists, is built in carryCompany.
QVariantMap rowsParam(const QVariantList &rows)
{
    return {{u"rows"_s, rows}};
}

} // namespace

// Each test fetches a backend name and uses the world that pricetest::world returns for it. Most
// tests call resetPrices first so that their row counts are exact.
class TstPricingProcs : public QObject {
    Q_OBJECT

private slots:
    // Runs once, after every test function, so all tests share the worlds until the end.
    void cleanupTestCase() { pricetest::dropWorlds(); }

    // itemOfPower_data builds its own backend-by-case table, so unlike the other _data slots it
    // does not call backends().
    void itemOfPower_data();
    void itemOfPower();
    // A _data slot that only calls backends() runs its test once per name in
    // pricetest::backendNames().
    void itemOfPowerIsFoundAgain_data() { backends(); }
    void itemOfPowerIsFoundAgain();
    void itemOfPowerRights_data() { backends(); }
    void itemOfPowerRights();
    void itemOfPowerConcurrent_data() { backends(); }
    void itemOfPowerConcurrent();

    void prepareReading_data() { backends(); }
    void prepareReading();
    void prepareProduct_data() { backends(); }
    void prepareProduct();
    void prepareStoreRows_data() { backends(); }
    void prepareStoreRows();
    // The two refusal tables are backend-by-case products like itemOfPower_data.
    void prepareRefusals_data();
    void prepareRefusals();

    void carryCompany_data() { backends(); }
    void carryCompany();
    void carryStore_data() { backends(); }
    void carryStore();
    void carryProductPrice_data() { backends(); }
    void carryProductPrice();
    void carryIsOneUnit_data() { backends(); }
    void carryIsOneUnit();
    void carryRefusals_data();
    void carryRefusals();
    void carryConcurrentUsers_data() { backends(); }
    void carryConcurrentUsers();
    void carryOverHttp_data() { backends(); }
    void carryOverHttp();
    void sqlParametersAreSingleValues_data() { backends(); }
    void sqlParametersAreSingleValues();

private:
    // Adds the single "backend" column with one row per backend, each row named after its backend.
    void backends()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : pricetest::backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }
};

// Rows are the product of backends and cases, named "backend: case name", so a failing row names
// both the engine and the case.
void TstPricingProcs::itemOfPower_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("spbh");
    QTest::addColumn<QString>("qj");
    QTest::addColumn<QString>("zj");
    QTest::addColumn<QString>("xjg");
    QTest::addColumn<int>("num");
    // A leading "!" marks a refusal. The rest only has to appear somewhere in the error text, so
    // both the full message of the first refusal and short fragments such as the one in "sphere
    // beyond 30" work.
    QTest::addColumn<QString>("expected");   // the item, or "!" + part of the refusal
    struct Case { const char *name, *spbh, *qj, *zj, *xjg; int num; const char *expected; };
    // The accepted cases require normalisation: "-1.5" and "-.5" must become "-1.50-0.50". A
    // "-0.00" second value after a "+" first value must become "+0.00", while after a "-" it stays
    // "-0.00". "1.5L" must be appended as "+1.50L".
    const Case cases[] = {
        {"lens", "A10001", "-1.25", "-0.50", "", 0, "A10001-1.25-0.50"},
        {"lens written short", "A10001", "-1.5", "-.5", "", 0, "A10001-1.50-0.50"},
        {"lens plus sphere zero cylinder from minus", "A10001", "+1.50", "-0.00", "", 0, "A10001+1.50+0.00"},
        {"lens plus sphere zero cylinder", "A10001", "+1.50", "+0.00", "", 0, "A10001+1.50+0.00"},
        {"lens minus zero cylinder", "A10001", "-2.00", "-0.00", "", 0, "A10001-2.00-0.00"},
        {"lens highest sphere", "A10001", "-30.00", "-6.00", "", 0, "A10001-30.00-6.00"},
        {"lens with right addition", "A10002", "-1.25", "-0.50", "2.00R", 0, "A10002-1.25-0.50+2.00R"},
        {"lens with left addition", "A10002", "+0.75", "-0.25", "1.5L", 0, "A10002+0.75-0.25+1.50L"},
        {"contact lens", "B10001", "-3.00", "-0.75", "", 0, "B10001-3.00-0.75"},
        {"reading glasses", "G10001", "+1.50", "", "", 1, "G10001+1.50"},
        {"reading glasses without sign", "G10001", "1.50", "", "", 1, "G10001+1.50"},
        {"frame", "E10001", "", "", "", 0, "E10001"},
        {"care product", "C10001", "", "", "", 0, "C10001"},
        {"sphere off the quarter steps", "A10001", "-1.30", "-0.50", "", 0, "!商品[A10001]光度[-1.30/-0.50]不能生成商品编号：球镜[-1.30]无效"},
        {"sphere beyond 30", "A10001", "-30.25", "-0.50", "", 0, "!球镜[-30.25]无效"},
        {"cylinder without sign", "A10001", "-1.00", "0.50", "", 0, "!柱镜[0.50]无效"},
        {"lens without power", "A10001", "", "", "", 0, "!商品[A10001]光度[]不能生成商品编号"},
        {"lens asked as reading glasses", "A10001", "+1.50", "", "", 1, "!不是老花成镜"},
        {"contact lens with addition", "B10001", "-1.00", "-0.50", "2.00R", 0, "!只有镜片有下加光"},
        {"addition without eye", "A10002", "-1.00", "-0.50", "2.00", 0, "!下加光[2.00]无效"},
        {"negative reading power", "G10001", "-1.50", "", "", 1, "!屈光度[-1.50]无效"},
        {"frame with a power", "E10001", "-1.00", "", "", 0, "!该商品没有光度"},
        {"unknown product", "Z99999", "-1.00", "-0.50", "", 0, "!商品[Z99999]不存在"},
    };
    // Backend is the outer loop, so every case runs on one engine before the next engine starts.
    for (const QString &b : pricetest::backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(c.name)))
                << b << QString::fromUtf8(c.spbh) << QString::fromUtf8(c.qj) << QString::fromUtf8(c.zj)
                << QString::fromUtf8(c.xjg) << c.num << QString::fromUtf8(c.expected);
}

// The world is not reset between rows. Cases that yield the same item, such as the two
// "+1.50+0.00" rows, therefore depend on the second call finding the row the first one made. The
// exactly-one-row check below holds for both.
void TstPricingProcs::itemOfPower()
{
    QFETCH(QString, backend);
    QFETCH(QString, spbh);
    QFETCH(QString, qj);
    QFETCH(QString, zj);
    QFETCH(QString, xjg);
    QFETCH(int, num);
    QFETCH(QString, expected);
    auto &w = world(backend);
    // U1 runs every case here; the rights refusal is covered separately by itemOfPowerRights with
    // U3.
    auto *c = &w.login(u"U1"_s);
    vx::CallResult r;
    const QString error = callError(*c, u"SP_JP_SPID"_s, spidParams(spbh, qj, zj, xjg, num), &r);
    // A refusal ends the row after the message check. The table itself is checked after refusals
    // only in prepareRefusals and carryRefusals.
    if (expected.startsWith(u'!')) {
        QVERIFY2(error.contains(expected.mid(1)), qPrintable(error));
        return;
    }
    // Getspid is the output parameter that carries the generated item.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(r.output(u"Getspid"_s).toString(), expected);
    // Column positions used below: 0 spbh, 2 djnb, 3 mdbh, 6 qgd, 7 xjg, 8 jzy, 9 xj, 10 in_by.
    // The lookup must have left exactly one company row (djnb 0, null mdbh) recording the caller
    // in in_by.
    const QList<QVariantList> rows = w.rows(
        u"SELECT spbh, flbh, djnb, mdbh, qj, zj, qgd, xjg, jzy, xj, in_by FROM VX_spjgb WHERE spid = ?"_s, {expected});
    QCOMPARE(rows.size(), 1);
    const QVariantList &row = rows.first();
    QCOMPARE(row.value(0).toString(), spbh);
    QCOMPARE(row.value(2).toInt(), 0);
    QVERIFY(row.value(3).isNull());
    QCOMPARE(row.value(10).toString(), u"U1"_s);
    // The stored value of the last parameter depends on the input's length without its last
    // letter. "1.5L" chopped gives "1.5" (length 3) and must be stored as "1.50". "2.00R" chopped
    // gives "2.00" (length 4) and must be stored as "2.00". An L ending expects one jzy text and
    // an R ending the other.
    if (spbh == u"A10002"_s) {
        QCOMPARE(row.value(7).toString(), xjg.chopped(1).size() == 3 ? u"1.50"_s : u"2.00"_s);
        QCOMPARE(row.value(8).toString(), xjg.endsWith(u'L') ? u"左"_s : u"右"_s);
        // Only A10002 must have a non-empty xj. Other items accept either null or an empty string,
        // so both engines' empty forms pass.
        QVERIFY(!row.value(9).toString().isEmpty());
    } else {
        QVERIFY(row.value(9).isNull() || row.value(9).toString().isEmpty());
    }
    // Both "+1.50" and the unsigned "1.50" must store qgd "+1.50".
    if (spbh == u"G10001"_s)
        QCOMPARE(row.value(6).toString(), u"+1.50"_s);
    // The item is the bar code of V_spjgb_tm, found once.
    QCOMPARE(w.scalar(u"SELECT count(*) FROM V_spjgb_tm WHERE tm = ?"_s, {expected}).toInt(), 1);
}

// Three spellings of one power must map to one item and one row. The third pair builds "+2.25"
// with prepend and sends the short "+0" as its second value. resetPrices first makes the count of
// one exact.
void TstPricingProcs::itemOfPowerIsFoundAgain()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"ADMIN"_s);
    QStringList got;
    for (const auto &[qj, zj] : {std::pair{u"+2.25"_s, u"-0.00"_s}, std::pair{u"+2.25"_s, u"+0.00"_s},
                                 std::pair{u"2.25"_s.prepend(u'+'), u"+0"_s}})
        got << c->call(u"SP_JP_SPID"_s, spidParams(u"A10001"_s, qj, zj, {}, 0)).output(u"Getspid"_s).toString();
    // QStringList(3, s) is three copies of s, so all three calls must return the same item.
    QCOMPARE(got, QStringList(3, u"A10001+2.25+0.00"_s));
    // One row after three calls: the second and third calls found the row instead of inserting.
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spbh = 'A10001'"_s).toInt(), 1);
    // A single item keeps the catalogue's prices in its company row.
    c->call(u"SP_JP_SPID"_s, spidParams(u"E10001"_s, {}, {}, {}, 0));
    const QVariantList row = w.rows(u"SELECT lsjg, cgjg, cbjg FROM VX_spjgb WHERE spid = 'E10001' AND djnb = 0"_s).value(0);
    // These are the same catalogue numbers that prepareProduct expects in the company row of
    // E10001 (100, 50, 60).
    QCOMPARE(row.value(0).toDouble(), 100.0);
    QCOMPARE(row.value(1).toDouble(), 50.0);
    QCOMPARE(row.value(2).toDouble(), 60.0);
}

// The refusal must come before any insert: the item that the call would have created must not
// exist afterwards.
void TstPricingProcs::itemOfPowerRights()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    auto *c = &w.login(u"U3"_s);
    const QString error = callError(*c, u"SP_JP_SPID"_s, spidParams(u"A10001"_s, u"-1.00"_s, u"-1.00"_s, {}, 0));
    QCOMPARE(error, u"用户[U3]没有[查询]权限"_s);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spid = 'A10001-1.00-1.00'"_s).toInt(), 0);
}

// Four connections of the same user, kept apart by the third login argument, ask for the same five
// items at the same time. Every call must succeed, all clients must get the same answers, and
// there must be no duplicate rows.
void TstPricingProcs::itemOfPowerConcurrent()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    constexpr int kClients = 4;
    std::vector<vx::Connection *> conns;
    for (int i = 0; i < kClients; ++i)
        conns.push_back(&w.login(u"U1"_s, u"MD001"_s, i));
    // A spin barrier. Each thread counts itself in and yields until all four have arrived, so the
    // calls overlap instead of running one after another.
    std::atomic<int> ready{0};
    // Each thread writes only its own index, and the main thread reads these lists only after
    // every join.
    QStringList results(kClients);
    QStringList errors(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kClients)
                std::this_thread::yield();
            for (int round = 0; round < 5; ++round) {
                vx::CallResult r;
                // The rounds give "-4.00", "-4.25", "-4.50", "-4.75" and "-5.00" (4 + round ×
                // 0.25, with two decimals).
                const QString power = u"-%1"_s.arg(4 + round * 0.25, 0, 'f', 2);
                errors[i] += callError(*conns[i], u"SP_JP_SPID"_s,
                                       spidParams(u"A10001"_s, power, u"-1.75"_s, {}, 0), &r);
                // After a refusal r is left unset and this reads an empty output. The test still
                // fails through errors[i].
                results[i] += r.output(u"Getspid"_s).toString() + u';';
            }
        });
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < kClients; ++i) {
        QVERIFY2(errors[i].isEmpty(), qPrintable(errors[i]));
        QCOMPARE(results[i], results[0]);
    }
    // Five separators mean five answers, one per round.
    QCOMPARE(results[0].count(u';'), 5);
    // Twenty calls over five distinct powers must leave exactly five rows.
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spbh = 'A10001'"_s).toInt(), 5);
}

// Mode 0 fills every power of a G item at company level. The spid is sent with a trailing space
// and must still match G10001. The call is made twice to show that a repeat adds nothing.
void TstPricingProcs::prepareReading()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"U1"_s);
    const QVariantMap mode0{{u"spid"_s, u"G10001 "_s}, {u"mdbh"_s, QString()}, {u"pp"_s, QString()}, {u"no"_s, 0}};
    for (int i = 0; i < 2; ++i)
        QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, mode0), QString());
    const QList<QVariantList> rows =
        w.rows(u"SELECT qgd, spid FROM VX_spjgb WHERE spbh = 'G10001' AND djnb = 0 ORDER BY spid"_s);
    // 25 rows are 0.00 to 6.00 in 0.25 steps (6 / 0.25 + 1). Ordered by spid as text, the first
    // row has qgd "+0.00" and the last is "G10001+6.00".
    QCOMPARE(rows.size(), 25);
    QCOMPARE(rows.first().value(0).toString(), u"+0.00"_s);
    QCOMPARE(rows.last().value(1).toString(), u"G10001+6.00"_s);

    // Mode 1: the store's rows, holding the company price.
    w.exec(u"UPDATE VX_spjgb SET lsjg = 88 WHERE spid = 'G10001+2.00'"_s);
    // Mode 1 creates the store's copies for MD002. The lsjg set to 88 just before must be copied
    // into the store row, while its yjg starts at 0. Two calls must still leave 25 store rows.
    const QVariantMap mode1{{u"spid"_s, u"G10001"_s}, {u"mdbh"_s, u"MD002"_s}, {u"pp"_s, QString()}, {u"no"_s, 1}};
    for (int i = 0; i < 2; ++i)
        QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, mode1), QString());
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spbh = 'G10001' AND djnb = 1 AND mdbh = 'MD002'"_s).toInt(), 25);
    QCOMPARE(w.scalar(u"SELECT lsjg FROM VX_spjgb WHERE spid = 'G10001+2.00' AND djnb = 1"_s).toDouble(), 88.0);
    QCOMPARE(w.scalar(u"SELECT yjg FROM VX_spjgb WHERE spid = 'G10001+2.00' AND djnb = 1"_s).toDouble(), 0.0);
}

// Mode 4 builds a single item's company row from the catalogue. lsjg and yjg must both equal the
// catalogue's sales price, and cgjg and cbjg must equal its other two prices.
void TstPricingProcs::prepareProduct()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"U1"_s);
    const QVariantMap mode4{{u"spid"_s, u"E10001"_s}, {u"mdbh"_s, QString()}, {u"pp"_s, QString()}, {u"no"_s, 4}};
    QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, mode4), QString());
    // Returns the first row at the given level, or an empty list when there is none.
    auto prices = [&](int level) {
        return w.rows(u"SELECT lsjg, yjg, cgjg, cbjg FROM VX_spjgb WHERE spid = 'E10001' AND djnb = ?"_s, {level}).value(0);
    };
    QCOMPARE(prices(0), (QVariantList{100.0, 100.0, 50.0, 60.0}));
    // The editor changes the catalogue's prices; the next save aligns the row and the store rows.
    QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, {{u"spid"_s, u"13104"_s}, {u"mdbh"_s, u"MD002"_s},
                                              {u"pp"_s, u"暴龙"_s}, {u"no"_s, 2}}),
             QString());
    // Only xsdj and cgdj change. The next mode 4 call must therefore move lsjg, yjg and cgjg to
    // 110, 110 and 52, keep cbjg at 60, and carry 110 into the MD002 store row that mode 2
    // created.
    w.exec(u"UPDATE VX_spzl SET xsdj = 110, cgdj = 52 WHERE spbh = 'E10001'"_s);
    QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, mode4), QString());
    QCOMPARE(prices(0), (QVariantList{110.0, 110.0, 52.0, 60.0}));
    QCOMPARE(prices(1).value(0).toDouble(), 110.0);
    // Two rows in all: the company row and one store row, with no duplicate from the second mode 4
    // call.
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spid = 'E10001'"_s).toInt(), 2);
}

// Store modes 2 and 3 must create only the matching items' store rows, each with its company row.
// For the brand, store lsjg must come from the company price, 120 for E10002.
void TstPricingProcs::prepareStoreRows()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"U1"_s);
    // Mode 2: frames of one brand; not the other brand's, not the brand's sunglasses.
    QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, {{u"spid"_s, u"13104"_s}, {u"mdbh"_s, u"MD002"_s},
                                              {u"pp"_s, u"暴龙"_s}, {u"no"_s, 2}}),
             QString());
    // Lists the MD002 store items sorted by spid, so the comparisons do not depend on insert
    // order.
    auto storeItems = [&] {
        QStringList l;
        for (const QVariantList &r : w.rows(u"SELECT spid FROM VX_spjgb WHERE djnb = 1 AND mdbh = 'MD002' ORDER BY spid"_s))
            l << r.value(0).toString();
        return l;
    };
    QCOMPARE(storeItems(), (QStringList{u"E10001"_s, u"E10002"_s}));
    QCOMPARE(w.scalar(u"SELECT lsjg FROM VX_spjgb WHERE spid = 'E10002' AND djnb = 1"_s).toDouble(), 120.0);
    // Mode 3: the enabled care products.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, {{u"spid"_s, u"13102"_s}, {u"mdbh"_s, u"MD002"_s},
                                                  {u"pp"_s, QString()}, {u"no"_s, 3}}),
                 QString());
    // Mode 3 twice adds only C10001. C10002 gets no row at either level.
    QCOMPARE(storeItems(), (QStringList{u"C10001"_s, u"E10001"_s, u"E10002"_s}));
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spid = 'C10002'"_s).toInt(), 0);
    // Every store row has its company row (one row per item in V_spjgb_tm).
    QCOMPARE(w.scalar(u"SELECT count(*) FROM V_spjgb_tm WHERE spid IN ('C10001', 'E10001', 'E10002')"_s).toInt(), 3);
}

// Unlike staged, these maps always carry all four keys and send empty strings as they are. Every
// case logs in at MD001, and the scope refusals point mdbh at another store.
void TstPricingProcs::prepareRefusals_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("loginStore");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("error");
    struct Case { const char *name, *user, *store, *spid, *mdbh, *pp; int no; const char *error; };
    const Case cases[] = {
        {"reading rows of a frame", "U1", "MD001", "E10001", "", "", 0, "商品[E10001]不是老花成镜"},
        {"product row of a lens", "U1", "MD001", "A10001", "", "", 4, "商品[A10001]按光度定价"},
        {"lens category for a store", "U1", "MD001", "13100", "MD002", "", 3, "商品分类[13100]无效"},
        {"brand mode without brand", "U1", "MD001", "13104", "MD002", "", 2, "品牌不能为空"},
        {"unknown mode", "U1", "MD001", "E10001", "", "", 7, "方式[7]无效"},
        {"store outside the scope", "U1", "MD001", "13102", "MD009", "", 3, "用户[U1]没有[MD009]门店[查询]权限"},
        {"own store only, another store", "U2", "MD001", "13102", "MD002", "", 3, "用户[U2]没有[MD002]门店[查询]权限"},
        {"no store", "U1", "MD001", "13102", "", "", 3, "请选择门店信息!"},
        {"catalogue rights missing", "U3", "MD001", "E10001", "", "", 4, "用户[U3]没有[修改]权限"},
        {"store rights missing", "U3", "MD001", "13102", "MD001", "", 3, "用户[U3]没有[查询]权限"},
    };
    for (const QString &b : pricetest::backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(c.name)))
                << b << QString::fromUtf8(c.user) << QString::fromUtf8(c.store)
                << QVariantMap{{u"spid"_s, QString::fromUtf8(c.spid)}, {u"mdbh"_s, QString::fromUtf8(c.mdbh)},
                               {u"pp"_s, QString::fromUtf8(c.pp)}, {u"no"_s, c.no}}
                << QString::fromUtf8(c.error);
}

// The message must match exactly, not as a substring. After resetPrices the table must still have
// no rows, which shows the refusal wrote nothing.
void TstPricingProcs::prepareRefusals()
{
    QFETCH(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, loginStore);
    QFETCH(QVariantMap, params);
    QFETCH(QString, error);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(user, loginStore);
    QCOMPARE(callError(*c, u"SP_LHCJ_jgb"_s, params), error);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb"_s).toInt(), 0);
}

// Three rows in one call must all be carried, as the count output shows. An explicit spid that
// matches its powers is accepted. yjg equals lsjg here only because staged sends the same price
// for both.
void TstPricingProcs::carryCompany()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"U1"_s);
    vx::CallResult r;
    QCOMPARE(callError(*c, u"SP_JGB"_s,
                       rowsParam({staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 120),
                                  staged(u"A10001"_s, u"+1.00"_s, u"+0.00"_s, 130, 0, {}, u"A10001+1.00+0.00"_s),
                                  staged(u"G10001"_s, u"+2.50"_s, {}, 45)}),
                       &r),
             QString());
    QCOMPARE(r.output(u"count"_s).toInt(), 3);
    // Reads one price column of an item at a level; a missing row reads as 0.
    auto price = [&](const QString &spid, int level, const QString &col = u"lsjg"_s) {
        return w.scalar(u"SELECT %1 FROM VX_spjgb WHERE spid = ? AND djnb = ?"_s.arg(col), {spid, level}).toDouble();
    };
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 0), 120.0);
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 0, u"yjg"_s), 120.0);
    QCOMPARE(price(u"A10001+1.00+0.00"_s, 0), 130.0);
    QCOMPARE(price(u"G10001+2.50"_s, 0), 45.0);
    QCOMPARE(w.scalar(u"SELECT in_by FROM VX_spjgb WHERE spid = 'G10001+2.50'"_s).toString(), u"U1"_s);

    // A store row made before holds the company price; a new company price reaches it.
    auto *admin = &w.login(u"ADMIN"_s);
    // A store row staged at 99 takes the company's 120 as its lsjg and keeps 99 as yjg. A later
    // company save of 125 must update that store lsjg and leave yjg at 99, and the item must keep
    // exactly two rows.
    QCOMPARE(callError(*admin, u"SP_JGB"_s, rowsParam({staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 99, 1, u"MD002"_s)})),
             QString());
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 1), 120.0);
    QCOMPARE(callError(*c, u"SP_JGB"_s, rowsParam({staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 125)})), QString());
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 0), 125.0);
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 1), 125.0);
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 1, u"yjg"_s), 99.0);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spid = 'A10001-1.00-0.50'"_s).toInt(), 2);
    QCOMPARE(w.scalar(u"SELECT up_by FROM VX_spjgb WHERE spid = 'A10001-1.00-0.50' AND djnb = 0"_s).toString(), u"U1"_s);

    // The same rows as value lists under one list of names (any case); a row of another width
    // is refused whole.
    const QVariantList cols{u"spbh"_s, u"QJ"_s, u"zj"_s, u"lsjg"_s, u"djnb"_s};
    // Wraps value lists with the shared name list. The upper-case "QJ" requires the names to be
    // matched without regard to case.
    auto listed = [&](const QList<QVariantList> &rows) {
        QVariantList values;
        for (const QVariantList &r : rows)
            values << QVariant(r);
        return QVariantMap{{u"cols"_s, cols}, {u"rows"_s, values}};
    };
    // The G10001 row has no power, so the whole call is refused. The A10001 row in the same call
    // must not apply: the price stays 125.
    QCOMPARE(callError(*c, u"SP_JGB"_s,
                       listed({{u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 126, 0}, {u"G10001"_s, QVariant(), QVariant(), 46, 0}})),
             u"商品[G10001]光度[]不能生成商品编号：屈光度[]无效"_s);
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 0), 125.0);
    // Sent alone, the same row applies and 126 reaches both the company row and the store row.
    QCOMPARE(callError(*c, u"SP_JGB"_s, listed({{u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 126, 0}})), QString());
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 0), 126.0);
    QCOMPARE(price(u"A10001-1.00-0.50"_s, 1), 126.0);
    // A row with two values against five names is refused with a format error.
    QCOMPARE(callError(*c, u"SP_JGB"_s, listed({{u"A10001"_s, u"-1.00"_s}})), u"价格行格式无效"_s);
}

// One store save with three cases. An item with a company row gets lsjg 150 and yjg 140. A new
// power gets lsjg 0 and yjg 160. A single item gets lsjg from the catalogue (100) and yjg 95. A
// company row must exist for each, 3 in all, and xsdj must stay at 100.
void TstPricingProcs::carryStore()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"U1"_s);
    QCOMPARE(callError(*c, u"SP_JGB"_s, rowsParam({staged(u"A10001"_s, u"-2.00"_s, u"-0.25"_s, 150)})), QString());
    QCOMPARE(callError(*c, u"SP_JGB"_s,
                       rowsParam({staged(u"A10001"_s, u"-2.00"_s, u"-0.25"_s, 140, 1, u"MD002"_s),
                                  staged(u"A10001"_s, u"-3.00"_s, u"-0.25"_s, 160, 1, u"MD002"_s),
                                  staged(u"E10001"_s, {}, {}, 95, 1, u"MD002"_s)})),
             QString());
    const QList<QVariantList> rows = w.rows(
        u"SELECT spid, lsjg, yjg, mdbh FROM VX_spjgb WHERE djnb = 1 ORDER BY spid"_s);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), (QVariantList{u"A10001-2.00-0.25"_s, 150.0, 140.0, u"MD002"_s}));
    QCOMPARE(rows.at(1), (QVariantList{u"A10001-3.00-0.25"_s, 0.0, 160.0, u"MD002"_s}));
    QCOMPARE(rows.at(2), (QVariantList{u"E10001"_s, 100.0, 95.0, u"MD002"_s}));
    // Each store item has its company row; the store's price leaves the catalogue alone.
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE djnb = 0"_s).toInt(), 3);
    QCOMPARE(w.scalar(u"SELECT xsdj FROM VX_spzl WHERE spbh = 'E10001'"_s).toDouble(), 100.0);
}

// Company prices of single items must also be written to the catalogue's xsdj. The company row of
// E10002 keeps the catalogue's other prices, 55 and 65.
void TstPricingProcs::carryProductPrice()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"U1"_s);
    QCOMPARE(callError(*c, u"SP_JGB"_s, rowsParam({staged(u"E10002"_s, {}, {}, 128), staged(u"C10001"_s, {}, {}, 38)})),
             QString());
    QCOMPARE(w.scalar(u"SELECT xsdj FROM VX_spzl WHERE spbh = 'E10002'"_s).toDouble(), 128.0);
    QCOMPARE(w.scalar(u"SELECT xsdj FROM VX_spzl WHERE spbh = 'C10001'"_s).toDouble(), 38.0);
    const QVariantList row = w.rows(u"SELECT lsjg, cgjg, cbjg FROM VX_spjgb WHERE spid = 'E10002' AND djnb = 0"_s).value(0);
    QCOMPARE(row, (QVariantList{128.0, 55.0, 65.0}));
}

// The third row's spid does not match its powers, so the whole call is refused. No row may remain,
// and the catalogue price of E10001 from the second row must stay at 100.
void TstPricingProcs::carryIsOneUnit()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(u"U1"_s);
    const QString error = callError(
        *c, u"SP_JGB"_s,
        rowsParam({staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 120), staged(u"E10001"_s, {}, {}, 101),
                   staged(u"A10001"_s, u"-1.25"_s, u"-0.50"_s, 10, 0, {}, u"A10001-1.25-0.75"_s)}));
    QCOMPARE(error, u"商品编号[A10001-1.25-0.75]与商品[A10001]的光度不符"_s);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb"_s).toInt(), 0);
    QCOMPARE(w.scalar(u"SELECT xsdj FROM VX_spzl WHERE spbh = 'E10001'"_s).toDouble(), 100.0);
}

// "no price" omits lsjg, and "lens without cylinder" loses its zj key because staged drops empty
// values. The other rows differ in user, level or store.
void TstPricingProcs::carryRefusals_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<QString>("error");
    struct Case { const char *name, *user; QVariantMap row; const char *error; };
    const QList<Case> cases = {
        {"no create right", "U3", staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 5), "用户[U3]没有[新建]权限"},
        {"product of a store outside the scope", "U1", staged(u"A90001"_s, u"-1.00"_s, u"-0.50"_s, 5),
         "用户[U1]不能修改商品[A90001]的价格"},
        {"own store only, another store", "U2", staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 5, 1, u"MD002"_s),
         "用户[U2]没有[MD002]门店[查询]权限"},
        {"store row without store", "U1", staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, 5, 1), "请选择门店信息!"},
        {"negative price", "U1", staged(u"A10001"_s, u"-1.00"_s, u"-0.50"_s, -5), "单价[-5]无效"},
        {"no price", "U1", QVariantMap{{u"spbh"_s, u"E10001"_s}, {u"djnb"_s, 0}}, "商品[E10001]没有单价"},
        {"unknown level", "U1", QVariantMap{{u"spbh"_s, u"E10001"_s}, {u"djnb"_s, 2}, {u"lsjg"_s, 1}},
         "价格级别[2]无效"},
        {"lens without cylinder", "U1", staged(u"A10001"_s, u"-1.00"_s, {}, 5), "柱镜[]无效"},
    };
    for (const QString &b : pricetest::backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(c.name)))
                << b << QString::fromUtf8(c.user) << c.row << QString::fromUtf8(c.error);
}

// A substring check, with the table required to stay empty afterwards.
void TstPricingProcs::carryRefusals()
{
    QFETCH(QString, backend);
    QFETCH(QString, user);
    QFETCH(QVariantMap, row);
    QFETCH(QString, error);
    auto &w = world(backend);
    w.resetPrices();
    auto *c = &w.login(user);
    const QString got = callError(*c, u"SP_JGB"_s, rowsParam({row}));
    QVERIFY2(got.contains(error), qPrintable(got));
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb"_s).toInt(), 0);
}

void TstPricingProcs::carryConcurrentUsers()
{
    // Two users save whole tabs of different products at once; each save carries exactly its
    // own rows.
    QFETCH(QString, backend);
    // Each tab is 20 × 8 = 160 rows. The first value runs from "-0.00" to "-4.75" and the second
    // from "-0.25" to "-2.00", with price base + s + k.
    auto &w = world(backend);
    w.resetPrices();
    auto *u1 = &w.login(u"U1"_s);
    auto *admin = &w.login(u"ADMIN"_s);
    auto tab = [](const QString &spbh, double base) {
        QVariantList rows;
        for (int s = 0; s < 20; ++s)
            for (int k = 1; k < 9; ++k)
                rows << staged(spbh, u"-%1"_s.arg(s * 0.25, 0, 'f', 2), u"-%1"_s.arg(k * 0.25, 0, 'f', 2),
                               base + s + k);
        return rows;
    };
    const QVariantList rows1 = tab(u"A10001"_s, 100);
    const QVariantList rows2 = tab(u"B10001"_s, 500);
    std::atomic<int> ready{0};
    QString e1, e2;
    int n1 = 0, n2 = 0;
    // The same two-thread barrier as in itemOfPowerConcurrent. Each thread then saves its tab up
    // to three times and stops at the first error; repeats must update the rows, never add them.
    auto run = [&](vx::Connection &c, const QVariantList &rows, QString &err, int &n) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < 3 && err.isEmpty(); ++i) {
            vx::CallResult r;
            err = callError(c, u"SP_JGB"_s, rowsParam(rows), &r);
            n = r.output(u"count"_s).toInt();
        }
    };
    std::thread t1([&] { run(*u1, rows1, e1, n1); });
    std::thread t2([&] { run(*admin, rows2, e2, n2); });
    t1.join();
    t2.join();
    QVERIFY2(e1.isEmpty(), qPrintable(e1));
    QVERIFY2(e2.isEmpty(), qPrintable(e2));
    QCOMPARE(n1, int(rows1.size()));
    QCOMPARE(n2, int(rows2.size()));
    // 160 rows per product and 320 in all, so repeated saves added nothing and neither save wrote
    // rows for the other product.
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spbh = 'A10001' AND in_by = 'U1'"_s).toInt(), 160);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spbh = 'B10001' AND in_by = 'ADMIN'"_s).toInt(), 160);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb"_s).toInt(), 320);
    // "-0.75-2.00" is s = 3 and k = 8, so 500 + 3 + 8 = 511.
    QCOMPARE(w.scalar(u"SELECT lsjg FROM VX_spjgb WHERE spid = 'B10001-0.75-2.00'"_s).toDouble(), 500.0 + 3 + 8);
}

void TstPricingProcs::carryOverHttp()
{
    // Two users of a vxserver save different products at once, each through his own HTTP
    // connection: each sees his own save carried whole, and only his own rows.
    QFETCH(QString, backend);
    // The same check as carryConcurrentUsers, but through a separate vxserver process, with one
    // HTTP connection for each of the two users.
    auto &w = world(backend);
    w.resetPrices();
    QTemporaryDir dir;
    vxtest::ServerProcess server;
    QString error;
    const bool started = server.start(dir.path(), {vxtest::BackendDef{backend, u"VXP"_s, w.target()}}, &error, 4);
    w.resetAdminPassword();
    QVERIFY2(started, qPrintable(error));
    // Opens a transport to the local server port and logs in at MD001. A non-zero Ret aborts the
    // whole test run with qFatal, not just this row.
    auto connect = [&](const QString &user) {
        vx::TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 60;
        auto c = std::make_unique<vx::Connection>(vx::makeTransport(o));
        c->open(u"VXP"_s, u"(0000)http"_s, u"0A-1B-2C-3D-4E-5F"_s);
        const vx::CallResult r = c->call(u"SP_Login"_s, {{u"yhbh"_s, user}, {u"mm"_s, pricetest::kPassword},
                                                         {u"mdbh"_s, u"MD001"_s}});
        if (r.output(u"Ret"_s).toInt() != 0)
            qFatal("http login refused");
        return c;
    };
    auto c1 = connect(u"U1"_s);
    auto c2 = connect(u"U2"_s);
    // 40 × 24 = 960 rows per tab. The first value reaches "-9.75" and the second "-6.00", with
    // price base + s × 0.5 + k.
    auto tab = [](const QString &spbh, double base) {
        QVariantList rows;
        for (int s = 0; s < 40; ++s)
            for (int k = 1; k < 25; ++k)
                rows << staged(spbh, u"-%1"_s.arg(s * 0.25, 0, 'f', 2), u"-%1"_s.arg(k * 0.25, 0, 'f', 2),
                               base + s * 0.5 + k);
        return rows;
    };
    const QVariantList rows1 = tab(u"A10001"_s, 100);
    const QVariantList rows2 = tab(u"B10001"_s, 300);
    std::atomic<int> ready{0};
    QString e1, e2;
    int n1 = 0, n2 = 0;
    // Each thread makes a single call after the barrier; count must report all 960 rows.
    auto run = [&](vx::Connection &c, const QVariantList &rows, QString &err, int &n) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        vx::CallResult r;
        err = callError(c, u"SP_JGB"_s, rowsParam(rows), &r);
        n = r.output(u"count"_s).toInt();
    };
    std::thread t1([&] { run(*c1, rows1, e1, n1); });
    std::thread t2([&] { run(*c2, rows2, e2, n2); });
    t1.join();
    t2.join();
    QVERIFY2(e1.isEmpty(), qPrintable(e1));
    QVERIFY2(e2.isEmpty(), qPrintable(e2));
    QCOMPARE(n1, 960);
    QCOMPARE(n2, 960);
    // Each user reads back exactly his own product's prices.
    vx::Dataset mine(c1.get(), u"select spid, lsjg, in_by from VX_spjgb where spbh = :p order by spid"_s);
    // Reads through the HTTP client's own connection, not through the world, so the data check
    // also covers reading over HTTP.
    mine.setParam(u"p"_s, u"A10001"_s);
    mine.open();
    QCOMPARE(mine.rowCount(), 960);
    // The set of in_by values must be exactly {U1}: none of U2's rows may appear under A10001.
    const QStringList by = mine.texts(u"in_by"_s);
    QCOMPARE(QSet<QString>(by.begin(), by.end()), QSet<QString>{u"U1"_s});
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb WHERE spbh = 'B10001' AND in_by = 'U2'"_s).toInt(), 960);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM VX_spjgb"_s).toInt(), 1920);
    // "-1.00-0.50" is s = 4 and k = 2, so 300 + 4 × 0.5 + 2 = 304.
    QCOMPARE(w.scalar(u"SELECT lsjg FROM VX_spjgb WHERE spid = 'B10001-1.00-0.50'"_s).toDouble(), 300 + 2.0 + 2);
    c1->close();
    c2->close();
    // Both connections are closed before the server is stopped, and the server must exit with code
    // 0.
    QCOMPARE(server.terminate(), 0);
}

void TstPricingProcs::sqlParametersAreSingleValues()
{
    // Lists travel only as procedure parameters; a statement never binds one.
    QFETCH(QString, backend);
    auto &w = world(backend);
    vx::Dataset ds(&w.login(u"ADMIN"_s), u"select count(*) from VX_spzl where spbh = :p"_s);
    ds.setParam(u"p"_s, QVariantList{u"A10001"_s, u"E10001"_s});
    // The list must be rejected when the dataset opens. If open returns normally, QFAIL ends the
    // test.
    try {
        ds.open();
        QFAIL("a list was bound");
    } catch (const vx::DataError &e) {
        QCOMPARE(e.message(), u"SQL 参数不能是列表：p"_s);
    }
}

// Runs the tests without a GUI application object, since only connections are used.
QTEST_GUILESS_MAIN(TstPricingProcs)
#include "tst_pricing_procs.moc"

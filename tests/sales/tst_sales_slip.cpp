// The slip model's rules without a database: line prices and discounts, gifts, points, the
// average discount, the points deduction, the post and order checks and their texts, and the
// request the save sends.

#include "app/routines.h"
#include "sales/salesslip.h"

#include <QTest>

using namespace Qt::StringLiterals;
using vx::sales::SalesSlip;
using vx::sales::SaveMode;
using vx::sales::SlipLine;

namespace {

// Builds a line with one product code as both spid and spbh, warehouse W01 and the same value as
// list and actual price, so a test states only the quantity, price, points rate, gift flag and
// gift points rate.
SlipLine item(double sl, double ydj, double jfbl = 0, bool gift = false, double zskjf = 0, const QString &name = u"镜片"_s)
{
    SlipLine l;
    l.spid = l.spbh = u"A10001"_s;
    l.spmc = name;
    l.ckbh = u"W01"_s;
    l.sl = sl;
    l.ydj = l.ssj = ydj;
    l.jfbl = jfbl;
    l.gift = gift;
    l.zskjf = zskjf;
    return l;
}

// A slip that passes every check but the one a row is about.
SalesSlip readySlip()
{
    SalesSlip s;
    // Sets the salesperson and age, which the post refuses when blank; the order source stays as
    // SalesSlip starts it, which the "paid as due" row shows the post accepts.
    s.xsr = u"Y01"_s;
    s.member.nl = u"30"_s;
    s.member.kh = u"C1"_s;
    return s;
}

} // namespace

class TstSalesSlip : public QObject {
    Q_OBJECT

private slots:
    void lineRules_data();
    void lineRules();
    void singleDiscount_data();
    void singleDiscount();
    void averageDiscount();
    void deduction_data();
    void deduction();
    void postCheck_data();
    void postCheck();
    void orderCheck();
    void request();
};

// Rules 2-5 on one line: what the line holds after it is stored.
void TstSalesSlip::lineRules_data()
{
    QTest::addColumn<double>("sl");
    QTest::addColumn<double>("ydj");
    QTest::addColumn<double>("ssj");      // typed actual price (-1: none typed)
    QTest::addColumn<bool>("gift");
    QTest::addColumn<double>("jfbl");
    QTest::addColumn<double>("zskjf");
    QTest::addColumn<double>("wantSsj");
    QTest::addColumn<double>("wantJe");
    QTest::addColumn<double>("wantZk");
    QTest::addColumn<double>("wantZjf");
    QTest::addColumn<double>("wantKjf");
    // Points are cut to whole numbers, not rounded: 99.5 × 1 = 99.5 earns 99, and 39.9 × 0.05 =
    // 1.995 earns 1.
    QTest::newRow("99.5 at rate 1 earns 99") << 1.0 << 99.5 << -1.0 << false << 1.0 << 0.0 << 99.5 << 99.5 << 1.0
                                            << 99.0 << 0.0;
    QTest::newRow("39.9 at rate 0.05 earns 1") << 1.0 << 39.9 << -1.0 << false << 0.05 << 0.0 << 39.9 << 39.9 << 1.0
                                              << 1.0 << 0.0;
    // A typed actual price of 95 above the list price of 80 is lowered to 80, so the amount is 2 ×
    // 80 = 160 and the discount ratio is 1.
    QTest::newRow("actual price above list is lowered") << 2.0 << 80.0 << 95.0 << false << 0.0 << 0.0 << 80.0
                                                        << 160.0 << 1.0 << 0.0 << 0.0;
    // The amount is rounded to cents, 3 × 3.333 = 9.999 → 10.00, and the discount ratio to two
    // places, 3.333 / 10 → 0.33.
    QTest::newRow("amount in cents") << 3.0 << 10.0 << 3.333 << false << 0.0 << 0.0 << 3.333 << 10.0 << 0.33 << 0.0
                                     << 0.0;
    // A gift costs and earns nothing but spends points at zskjf of its list amount: 2 × 100 × 0.5
    // = 100.
    QTest::newRow("gift 2 x 100 at 0.5 spends 100") << 2.0 << 100.0 << -1.0 << true << 1.0 << 0.5 << 0.0 << 0.0
                                                    << 0.0 << 0.0 << 100.0;
    // 33 × 0.1 = 3.3 spent points are cut to 3.
    QTest::newRow("gift points cut") << 1.0 << 33.0 << -1.0 << true << 0.0 << 0.1 << 0.0 << 0.0 << 0.0 << 0.0 << 3.0;
}

void TstSalesSlip::lineRules()
{
    QFETCH(double, sl);
    QFETCH(double, ydj);
    QFETCH(double, ssj);
    QFETCH(bool, gift);
    QFETCH(double, jfbl);
    QFETCH(double, zskjf);
    SalesSlip s;
    // The line is always added as a non-gift, so the gift flag reaches it only through setGift and
    // a typed price only through setActualPrice; storeLine then applies the rules.
    const int row = s.addLine(item(sl, ydj, jfbl, false, zskjf));
    if (ssj >= 0)
        s.setActualPrice(row, ssj);
    s.setGift(row, gift);
    s.storeLine(row);
    const SlipLine &l = s.lines().at(row);
    QTEST(l.ssj, "wantSsj");
    QTEST(l.je, "wantJe");
    QTEST(l.zk, "wantZk");
    QTEST(l.zjf, "wantZjf");
    QTEST(l.kjf, "wantKjf");
    // With one line, the slip's totals must equal that line's own values.
    QCOMPARE(s.pointsEarned(), l.zjf);
    QCOMPARE(s.pointsSpent(), l.kjf);
    QCOMPARE(s.totalAmount(), l.je);
}

void TstSalesSlip::singleDiscount_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");
    QTest::addColumn<double>("ssj");
    // 0.85 × 199 = 169.15; the input must be above 0 and at most 1, and a refused input returns
    // the text and leaves the price at 199.
    QTest::newRow("0.85 of 199") << u"0.85"_s << QString() << 169.15;
    QTest::newRow("1 keeps") << u"1"_s << QString() << 199.0;
    QTest::newRow("0 refused") << u"0"_s << u"请输入一个介于0~1之间的值!"_s << 199.0;
    QTest::newRow("above 1 refused") << u"1.2"_s << u"请输入一个介于0~1之间的值!"_s << 199.0;
    QTest::newRow("text refused") << u"abc"_s << u"请输入一个介于0~1之间的值!"_s << 199.0;
}

void TstSalesSlip::singleDiscount()
{
    QFETCH(QString, input);
    SalesSlip s;
    const int row = s.addLine(item(1, 199));
    QTEST(s.applyDiscount(row, input), "error");
    QTEST(s.lines().at(row).ssj, "ssj");
    // The amount follows the price because the quantity is 1.
    QCOMPARE(s.lines().at(row).je, s.lines().at(row).ssj);
}

// The entered amount shared over the paying lines by their list amounts; gifts stay free and
// do not count in the base.
void TstSalesSlip::averageDiscount()
{
    SalesSlip s;
    s.addLine(item(2, 100, 1));               // 200
    s.addLine(item(1, 300, 1));               // 300
    s.addLine(item(1, 50, 1, true, 0.5));     // gift
    // The base is 2 × 100 + 300 = 500; the gift's 50 is left out.
    QCOMPARE(s.averageDiscountBase(), 500.0);
    // 400 / 500 = 0.8 scales each paying unit price, 100 → 80 and 300 → 240, so 160 + 240 = 400
    // and 400 points at rate 1; the gift stays at 0 and still spends 50 × 0.5 = 25 points.
    QCOMPARE(s.applyAverageDiscount(u"400"_s), QString());
    QCOMPARE(s.lines().at(0).ssj, 80.0);
    QCOMPARE(s.lines().at(1).ssj, 240.0);
    QCOMPARE(s.lines().at(2).ssj, 0.0);
    QCOMPARE(s.lines().at(2).kjf, 25.0);
    QCOMPARE(s.lines().at(0).zk, 0.8);
    QCOMPARE(s.totalAmount(), 400.0);
    QCOMPARE(s.pointsEarned(), 400.0);
    // A negative, non-numeric or empty amount is refused, and the check after the loop shows the
    // earlier 400 is kept.
    for (const QString &bad : {u"-1"_s, u"x"_s, QString()})
        QCOMPARE(s.applyAverageDiscount(bad), u"请输入一个正确的数值!"_s);
    QCOMPARE(s.totalAmount(), 400.0);
}

void TstSalesSlip::deduction_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("error");
    QTest::addColumn<double>("jjf");
    QTest::addColumn<double>("kjf");
    // A slip of 200 earning 200 points, 20 of it paid with points.
    QTest::newRow("200 points pay 20 at rate 10") << 200.0 << 10.0 << QString() << 180.0 << 200.0;
    // The 200 points needed exceed the 199 held, so the deduction is refused and both values come
    // back as they went in.
    QTest::newRow("199 points refused") << 199.0 << 10.0 << u"积分抵扣金额 积分:200大于剩余积分:199"_s << 200.0 << 0.0;
    // A rate of 0 is refused even though 500 points would cover the deduction.
    QTest::newRow("rate 0 refused") << 500.0 << 0.0 << u"积分比例不能为零,请检查!"_s << 200.0 << 0.0;
}

void TstSalesSlip::deduction()
{
    QFETCH(double, points);
    QFETCH(double, rate);
    SalesSlip s = readySlip();
    s.addLine(item(2, 100, 1));
    s.member.ljjf = points;
    s.pointsRate = rate;
    // jfdkje is the amount paid with points; at rate 10 it costs 20 × 10 = 200 points, which
    // become kjf, while the earned 200 drops to 180.
    s.jfdkje = 20;
    s.payments.sxj = 180;
    // applyDeduction takes these two by reference and writes the new values into them.
    double jjf = s.pointsEarned(), kjf = s.pointsSpent();
    QTEST(s.applyDeduction(jjf, kjf), "error");
    QTEST(jjf, "jjf");
    QTEST(kjf, "kjf");
    // The post runs the same deduction: 180 paid + 20 in points settle the 200 due.
    QTEST(s.checkPost().error, "error");
}

void TstSalesSlip::postCheck_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("question");
    // The slip: one line of 150, paid 100 cash + 50 WeChat.
    QTest::newRow("paid as due") << QString() << QString() << QString();
    QTest::newRow("no salesperson") << u"xsr"_s << u"销售员为空，请检查!"_s << QString();
    QTest::newRow("no age") << u"nl"_s << u"年龄不能为空，请检查!"_s << QString();
    QTest::newRow("no order source") << u"ddly"_s << u"订单来源不能为空，请检查!"_s << QString();
    QTest::newRow("149.99 paid") << u"short"_s << u"收款金额不等于实收总金额，请检查!"_s << QString();
    QTest::newRow("stored value above balance") << u"card"_s << u"储值卡余额不足，请检查收款类别！"_s << QString();
    QTest::newRow("gift points above balance") << u"gift"_s << u"积份不够，不能赠送"_s << QString();
    QTest::newRow("price 0") << u"zero"_s << u"镜片:实售价不能小于等于0\r"_s << QString();
    QTest::newRow("nothing to pay asks") << u"free"_s << QString() << u"实收总金额为零,确定过帐吗?"_s;
}

void TstSalesSlip::postCheck()
{
    QFETCH(QString, change);
    SalesSlip s = readySlip();
    // The base slip is ready and paid exactly, 100 + 50 on 150, so each row changes one thing and
    // gets one refusal or one question.
    const int row = s.addLine(item(1, 150));
    s.payments.sxj = 100;
    s.payments.swxje = 50;
    if (change == u"xsr")
        s.xsr.clear();
    else if (change == u"nl")
        s.member.nl = u" "_s;
    else if (change == u"ddly")
        s.ddly.clear();
    else if (change == u"short")
        s.payments.swxje = 49.99;
    else if (change == u"card") {
        // The card takes WeChat's 50 against a stored value balance of 49.
        s.payments.swxje = 0;
        s.payments.scjk = 50;
        s.member.czkje = 49;
    } else if (change == u"gift") {
        s.addLine(item(1, 100, 0, true, 1));   // spends 100 points of 99
        s.member.ljjf = 99;
    } else if (change == u"zero") {
        // Setting the price to 0 without storeLine is enough for the post to report it, with the
        // product name and a trailing carriage return in the text.
        s.setActualPrice(row, 0);
    } else if (change == u"free") {
        // A gift line with every payment cleared leaves nothing due, which the post asks about
        // instead of refusing.
        s.setGift(row, true);
        s.storeLine(row);
        s.payments = {};
    }
    const vx::sales::Check c = s.checkPost();
    QTEST(c.error, "error");
    QTEST(c.question, "question");
}

void TstSalesSlip::orderCheck()
{
    SalesSlip s = readySlip();
    s.addLine(item(1, 300));
    s.ddly.clear();   // an order needs no order source
    QVERIFY(s.checkOrder().ok());
    QCOMPARE(s.orderDue(), 300.0);
    // With no stored value balance set on the member, 10 taken from the card is refused.
    s.payments.scjk = 10;
    QCOMPARE(s.checkOrder().error, u"储值卡余额不足，请检查收储值卡金额！"_s);
    // Amounts compared in cents: 150.004 due is paid by 150, 149.99 is not.
    QVERIFY(SalesSlip::sameInCents(150.004, 100 + 50));
    QVERIFY(!SalesSlip::sameInCents(150.004, 149.99));
}

void TstSalesSlip::request()
{
    SalesSlip s = readySlip();
    s.member.srm = u"3"_s;
    s.member.srd = u"15"_s;
    // The request sends this value trimmed, as the yg comparison below shows.
    s.prescription.insert(u"c1_r"_s, u" -1.25 "_s);
    s.addLine(item(1, 300, 1));
    s.payments.sxj = 100;
    s.qkje = 200;
    // Makes the request send zjf 0 even though the line's points rate is 1.
    s.packageWithoutPoints = true;
    const QVariantMap r = s.request(SaveMode::Order);
    QCOMPARE(r.value(u"mode"_s).toString(), u"order"_s);
    // Birth month 3 and day 15 are sent zero-padded as month.day.
    QCOMPARE(r.value(u"csrq"_s).toString(), u"03.15"_s);
    QCOMPARE(r.value(u"qkje"_s).toDouble(), 200.0);
    QCOMPARE(r.value(u"zjf"_s).toDouble(), 0.0);   // a package earns nothing
    QCOMPARE(r.value(u"zje"_s).toDouble(), 300.0);
    QCOMPARE(r.value(u"yg"_s).toMap().value(u"c1_r"_s).toString(), u"-1.25"_s);
    QCOMPARE(r.value(u"lines"_s).toList().size(), 1);
    // The owed amount qkje is sent only in Order mode.
    QVERIFY(!s.request(SaveMode::Post).contains(u"qkje"_s));
}

QTEST_GUILESS_MAIN(TstSalesSlip)
#include "tst_sales_slip.moc"

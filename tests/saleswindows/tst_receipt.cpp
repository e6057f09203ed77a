// The receipt window's arithmetic and the checks of "确定" in both modes, as tables of cases.
#include "sales/receipt.h"

#include <QtTest>

using namespace vx::sales;
using namespace Qt::StringLiterals;

// Registers ReceiptPayments as a metatype so it can be a data table column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(vx::sales::ReceiptPayments)

namespace {
// Fills the four kinds of payment a receipt takes; any not given is 0.
ReceiptPayments pay(double cash, double wechat = 0, double stored = 0, double other = 0)
{
    ReceiptPayments p;
    p.cash = cash;
    p.wechat = wechat;
    p.storedValue = stored;
    p.other = other;
    return p;
}
} // namespace

class TestReceipt : public QObject {
    Q_OBJECT
private slots:
    void paymentText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // Blank text and a lone dot both read as 0, and a trailing dot is ignored.
        QTest::newRow("blank") << QString() << 0.0;
        QTest::newRow("dot") << u"."_s << 0.0;
        QTest::newRow("plain") << u"100"_s << 100.0;
        // Values are rounded to cents: 1.005 becomes 1.01 and 150.004 becomes 150.
        QTest::newRow("rounded up") << u"1.005"_s << 1.01;
        QTest::newRow("third decimal") << u"150.004"_s << 150.0;
        QTest::newRow("trailing dot") << u"12."_s << 12.0;
    }
    void paymentText()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(paymentValue(text), value);
    }

    void recompute_data()
    {
        QTest::addColumn<double>("due");
        QTest::addColumn<ReceiptPayments>("typed");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("owed");
        // owed is due minus paid: 300 − 100 = 200, and 80 + 30 = 110 paid on 100 shows as −10.
        QTest::newRow("part paid") << 300.0 << pay(100) << 100.0 << 200.0;
        QTest::newRow("nothing paid") << 300.0 << pay(0) << 0.0 << 300.0;
        // 150.004 due paid by 100 + 50 counts as settled because amounts are compared in cents.
        QTest::newRow("split in full") << 150.004 << pay(100, 50) << 150.0 << 0.0;
        QTest::newRow("overpaid") << 100.0 << pay(80, 30) << 110.0 << -10.0;
        QTest::newRow("decimal noise") << 0.3 << pay(0.1, 0.2) << 0.3 << 0.0;
        // Each payment is rounded first, so 3 × 3.33 = 9.99 is paid and 0.01 is owed.
        QTest::newRow("payments rounded") << 10.0 << pay(3.333, 3.333, 0, 3.333) << 9.99 << 0.01;
    }
    void recompute()
    {
        QFETCH(double, due);
        QFETCH(ReceiptPayments, typed);
        QFETCH(double, paid);
        QFETCH(double, owed);
        const ReceiptState s = recomputeReceipt(due, typed);
        QCOMPARE(s.paid, paid);
        QCOMPARE(s.owed, owed);
        // The balance is the unpaid rest, so nothing is left over as discount.
        QCOMPARE(s.discount, 0.0);
    }

    void check_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("due");
        QTest::addColumn<ReceiptPayments>("typed");
        QTest::addColumn<double>("balance");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        // Order mode allows part or no payment but refuses more than is due; settle mode needs the
        // exact amount.
        const int order = int(ReceiptMode::Order), settle = int(ReceiptMode::Settle);
        QTest::newRow("order part paid") << order << 300.0 << pay(100) << 0.0 << int(ReceiptCheck::Ok) << QString();
        QTest::newRow("order nothing paid") << order << 300.0 << pay(0) << 0.0 << int(ReceiptCheck::Ok) << QString();
        QTest::newRow("order overpaid") << order << 100.0 << pay(80, 30) << 0.0 << int(ReceiptCheck::Refused)
                                        << u"收款金额大于实收总金额,请检查!"_s;
        // Stored value above the card balance is refused with the balance in two decimals, 99.5 →
        // 99.50; a balance equal to the payment passes.
        QTest::newRow("stored value short") << order << 300.0 << pay(0, 0, 120) << 99.5
                                            << int(ReceiptCheck::Refused) << u"储值卡金额不足：99.50"_s;
        QTest::newRow("stored value enough") << order << 300.0 << pay(0, 0, 120) << 120.0 << int(ReceiptCheck::Ok)
                                             << QString();
        QTest::newRow("settle in full") << settle << 200.0 << pay(150, 50) << 0.0 << int(ReceiptCheck::Ok) << QString();
        QTest::newRow("settle short") << settle << 200.0 << pay(150) << 0.0 << int(ReceiptCheck::Refused)
                                      << u"收款金额小于欠款金额,请检查!"_s;
        QTest::newRow("settle overpaid") << settle << 200.0 << pay(250) << 0.0 << int(ReceiptCheck::Refused)
                                         << u"收款金额大于实收总金额,请检查!"_s;
        // The full 200 is paid in settle mode, but the card's 100 exceeds the balance of 50, so
        // the stored value check refuses.
        QTest::newRow("settle with stored value short") << settle << 200.0 << pay(100, 0, 100) << 50.0
                                                        << int(ReceiptCheck::Refused) << u"储值卡金额不足：50.00"_s;
    }
    void check()
    {
        QFETCH(int, mode);
        QFETCH(double, due);
        QFETCH(ReceiptPayments, typed);
        QFETCH(double, balance);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        // checkReceipt works on the state recomputeReceipt builds, so payments are rounded to
        // cents before any check.
        const ReceiptCheck c = checkReceipt(ReceiptMode(mode), recomputeReceipt(due, typed), balance);
        QCOMPARE(int(c.outcome), outcome);
        QCOMPARE(c.message, message);
    }

    // A state the window cannot reach by typing (the balance is always recomputed) still gets
    // the checks' words: a discount asks, nothing paid on an amount due is refused.
    void discountStates_data()
    {
        QTest::addColumn<double>("discount");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("discount asks") << 20.0 << int(ReceiptCheck::Ask) << u"优惠金额:[20.00]，确定过帐吗?"_s;
        QTest::newRow("all discount") << 100.0 << int(ReceiptCheck::Refused) << u"收款金额为零,请检查!"_s;
        QTest::newRow("negative discount") << -1.0 << int(ReceiptCheck::Refused) << u"收款金额大于实收总金额,请检查!"_s;
    }
    void discountStates()
    {
        QFETCH(double, discount);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        // The state is built by hand with paid set to due minus discount, all in cash: 20 off
        // leaves 80 and asks, 100 off leaves 0 and is refused, and −1 pays 101 and is refused as
        // overpaid.
        ReceiptState s;
        s.due = 100;
        s.discount = discount;
        s.paid = s.due - discount;
        s.payments.cash = s.paid;
        const ReceiptCheck c = checkReceipt(ReceiptMode::Order, s, 0);
        QCOMPARE(int(c.outcome), outcome);
        QCOMPARE(c.message, message);
    }
};

QTEST_APPLESS_MAIN(TestReceipt)
#include "tst_receipt.moc"

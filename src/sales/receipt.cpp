/*
 * Turns the receipt window's typed amounts into rounded figures and decides whether its 确定 may go
 * through. paymentValue parses one box, recomputeReceipt rounds every payment and derives paid,
 * owed and discount from them, and checkReceipt runs its refusals in a fixed order against that
 * state and the stored-value balance that storedValueBalance reads for a card.
 */
#include "sales/receipt.h"

#include "app/routines.h"
#include "data/dataset.h"

namespace vx::sales {

namespace {
double money(double v) { return RoundTo(2, v); }
} // namespace

double paymentValue(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? money(v) : 0.0;
}

ReceiptState recomputeReceipt(double due, const ReceiptPayments &typed)
{
    ReceiptState s;
    s.due = money(due);
    ReceiptPayments &p = s.payments;
    p.cash = money(typed.cash);
    p.bankCard = money(typed.bankCard);
    p.storedValue = money(typed.storedValue);
    p.meituan = money(typed.meituan);
    p.wechat = money(typed.wechat);
    p.alipay = money(typed.alipay);
    p.wechatMall = money(typed.wechatMall);
    p.other = money(typed.other);
    s.paid = money(p.sum());
    // owed is due minus paid: due 100 and paid 60 give 40; paying 120 gives −20, which
    // checkReceipt refuses.
    s.owed = money(s.due - s.paid);
    s.discount = money(s.due - s.paid - s.owed);
    return s;
}

ReceiptCheck checkReceipt(ReceiptMode mode, const ReceiptState &s, double balance)
{
    if (s.discount < 0 || s.owed < 0)
        return {ReceiptCheck::Refused, QStringLiteral("收款金额大于实收总金额,请检查!")};
    if (s.due != 0 && s.discount == s.due)
        return {ReceiptCheck::Refused, QStringLiteral("收款金额为零,请检查!")};
    // The balance is rounded before comparing, so a balance of 49.999 covers a 50.00 stored-value
    // payment.
    if (money(balance) < s.payments.storedValue)
        return {ReceiptCheck::Refused, QStringLiteral("储值卡金额不足：") + QString::number(money(balance), 'f', 2)};
    if (mode == ReceiptMode::Settle && s.paid != s.due)
        return {ReceiptCheck::Refused, QStringLiteral("收款金额小于欠款金额,请检查!")};
    if (s.discount > 0)
        return {ReceiptCheck::Ask, QStringLiteral("优惠金额:[") + QString::number(s.discount, 'f', 2)
                                       + QStringLiteral("]，确定过帐吗?")};
    return {};
}

double storedValueBalance(Connection *connection, const QString &card)
{
    Dataset ds(connection, QStringLiteral("select kyye from vx_gkzl where kh = :kh"));
    ds.setParam(QStringLiteral("kh"), card.trimmed());
    ds.open();
    if (ds.isEmpty())
        return 0.0;
    // Only the first row's kyye is read.
    return ds.value(0, 0).toDouble();
}

} // namespace vx::sales

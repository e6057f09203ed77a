#pragma once
// The arithmetic and the checks of the receipt window (TFMgkskxx), without widgets.
//
// Mode 0 takes what a customer pays now for an order made on the sales slip; the rest is owed.
// Mode 1 settles the whole balance of an order in one payment. The window recomputes on every
// change of a payment box: each payment rounded to 2 decimals, the balance owed the unpaid rest,
// the discount what is neither paid nor owed (so it stays 0 while the balance follows the
// payments, and a payment above the amount due leaves a negative balance the check refuses).

#include "data/connection.h"

#include <QString>

namespace vx::sales {

enum class ReceiptMode { Order = 0, Settle = 1 };

// The eight payment boxes, in the order of the slip's payment columns.
struct ReceiptPayments {
    double cash = 0;          // sxj   收现金
    double bankCard = 0;      // syhk  银行卡
    double storedValue = 0;   // scjk  储值卡
    double meituan = 0;       // smtje 美团金额
    double wechat = 0;        // swxje 微信金额
    double alipay = 0;        // szfbje 支付宝金额
    double wechatMall = 0;    // swxscje 微信商城金额
    double other = 0;         // ssbje 其他金额
    double sum() const { return cash + bankCard + storedValue + meituan + wechat + alipay + wechatMall + other; }
};

// What the window shows after a change, and what "确定" hands back to the slip.
struct ReceiptState {
    double due = 0;            // 实收总金额 (mode 1: the order's balance)
    ReceiptPayments payments;  // each rounded to 2 decimals
    double paid = 0;           // skje, the sum of the payments
    double owed = 0;           // 欠款金额
    double discount = 0;       // 优惠金额
};

// A payment box's text as a number: blank (or a lone ".") is 0; rounded to 2 decimals.
double paymentValue(const QString &text);
// Recomputes from the amount due and the typed payments; amounts are rounded to 2 decimals,
// so 0.1 + 0.2 paid on 0.30 owes exactly 0.
ReceiptState recomputeReceipt(double due, const ReceiptPayments &typed);

struct ReceiptCheck {
    enum Outcome { Refused, Ask, Ok };
    Outcome outcome = Ok;
    QString message;   // Refused: the message shown; Ask: the question (no keeps the window open)
};
// The checks of "确定" in their order, given the customer's stored-value balance.
ReceiptCheck checkReceipt(ReceiptMode mode, const ReceiptState &state, double storedValueBalance);

// The customer's stored-value balance (kyye of the card's customer row); 0 without a row.
double storedValueBalance(Connection *connection, const QString &card);

} // namespace vx::sales

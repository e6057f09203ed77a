#pragma once
// The receipt window "顾客收款显示" (TFMgkskxx). Mode 0: the sales slip's order path asks what
// the customer pays now; the payments and the balance owed come back as a typed result. Mode 1:
// settling an order's balance in one payment (the layout and the checks; the settlement's unit
// of work belongs to the retail-order window).

#include "sales/receipt.h"
#include "workspace/businesswindow.h"

#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

namespace vx::sales {

struct ReceiptRequest {
    ReceiptMode mode = ReceiptMode::Order;
    QString amount;   // the amount due as the slip shows it ("300", "150.004")
    QString card, name;
};

struct ReceiptResult {
    ReceiptPayments payments;
    double owed = 0;       // 欠款金额
    double discount = 0;   // 优惠金额
    double paid = 0;       // skje
};

class TFMgkskxx : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMgkskxx(const ReceiptRequest &request, QWidget *parent = nullptr);

    ReceiptMode mode() const { return m_mode; }
    ReceiptState state() const { return m_state; }
    // Set when the window closed with "确定".
    std::optional<ReceiptResult> result() const { return m_result; }

    // "确定": recompute, check, ask; closes with OK when everything passes.
    void confirm();

private:
    void recompute();
    ReceiptPayments typed() const;

    ReceiptMode m_mode;
    double m_due = 0;
    QString m_card;
    ReceiptState m_state;
    std::optional<ReceiptResult> m_result;
    QLineEdit *m_due_box, *m_cash, *m_bank, *m_stored, *m_meituan, *m_wechat, *m_alipay, *m_mall, *m_other;
    QLineEdit *m_owed, *m_discount;
    bool m_updating = false;
};

// Opens the receipt window modally; the result when the user confirmed. When the window is
// already open it is only brought to front and nothing is returned.
std::optional<ReceiptResult> ShowReceipt(const ReceiptRequest &request, QWidget *parent = nullptr);

} // namespace vx::sales

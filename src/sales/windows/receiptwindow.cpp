/*
 * Shows what a customer pays against an amount due and hands the payments back to the caller. Each
 * edit in the eight payment boxes runs recompute, which passes the due amount and the typed
 * payments to recomputeReceipt and writes the owed and discount it returns into read-only boxes.
 * confirm reads the card's stored-value balance, has checkReceipt refuse, ask or pass, and only on
 * a pass stores the result and closes with OK. In settle mode the owed box is hidden, Meituan and
 * mall payments are disabled and cash starts at the whole due. ShowReceipt runs one window at a
 * time, modally, and returns its result.
 */
#include "sales/windows/receiptwindow.h"

#include "app/prompter.h"
#include "data/dmdb.h"
#include "data/showing.h"
#include "workspace/kit/amountbox.h"
#include "workspace/kit/form.h"
#include "workspace/kit/toolbar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace vx::sales {

namespace {
const QString kSalesSlipCode = QStringLiteral("301");

QString moneyText(double v)
{
    // Always two decimals, so "150.004" shows as "150.00" and 300 as "300.00".
    return QString::number(v, 'f', 2);
}

// The card and name are shown for reference only; nothing in this window reads them back from
// these boxes.
QLineEdit *textBox(const QString &name, const QString &text)
{
    auto *e = new QLineEdit(text);
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}
} // namespace

// The due amount is parsed once from the slip's text; the card is trimmed because confirm uses it
// as the key for the stored-value balance.
TFMgkskxx::TFMgkskxx(const ReceiptRequest &request, QWidget *parent)
    : BusinessWindow(kSalesSlipCode, QStringLiteral("顾客收款显示"), parent), m_mode(request.mode),
      m_due(paymentValue(request.amount)), m_card(request.card.trimmed())
{
    setObjectName(QStringLiteral("TFMgkskxx"));
    m_due_box = amountBox(QStringLiteral("Lsszje"), true);
    m_cash = amountBox(QStringLiteral("Lsxj"));
    m_bank = amountBox(QStringLiteral("Lsyhk"));
    m_stored = amountBox(QStringLiteral("Lsczk"));
    m_meituan = amountBox(QStringLiteral("Lsmtje"));
    m_wechat = amountBox(QStringLiteral("Lswxje"));
    m_alipay = amountBox(QStringLiteral("Lszfbje"));
    m_mall = amountBox(QStringLiteral("Lswxscje"));
    m_other = amountBox(QStringLiteral("Lssbje"));
    // The balance owed is always the unpaid rest, so it is shown, not typed.
    m_owed = amountBox(QStringLiteral("Lqkje"), true);
    // Starts at "0" so the box is never blank before the first recompute fills it.
    m_discount = amountBox(QStringLiteral("Lwskje"), true);
    m_discount->setText(QStringLiteral("0"));
    const bool settle = m_mode == ReceiptMode::Settle;

    auto *lay = new QVBoxLayout(body());
    auto *grid = new QGridLayout;
    FormBuilder form(nullptr, grid);
    auto w = [](QLineEdit *e, const char *label) {
        return FormField{.field = e->objectName(), .label = QString::fromUtf8(label), .kind = FormField::Widget,
                         .widget = e};
    };
    // In settle mode the first box holds the order's balance, hence the caption; the owed box
    // beside it is hidden further down.
    form.rows({{w(m_due_box, settle ? "欠款金额" : "实收总金额"), w(m_owed, "欠款金额")},
               {w(m_cash, "收现金"), w(m_bank, "银行卡")},
               {w(m_stored, "储值卡"), w(m_meituan, "美团金额")},
               {w(m_wechat, "微信金额"), w(m_alipay, "支付宝金额")},
               {w(m_mall, "微信商城金额"), w(m_other, "其他金额")},
               {w(m_discount, "优惠金额")},
               {w(textBox(QStringLiteral("Lgkkh"), request.card), "顾客卡号"),
                w(textBox(QStringLiteral("Lgkxm"), request.name), "顾客姓名")}});
    lay->addLayout(grid);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    addButton(bar, QStringLiteral("btnOk"), QStringLiteral("确定"), [this] { confirm(); });
    addButton(bar, QStringLiteral("sbClose"), QStringLiteral("取消"), [this] { reject(); });
    lay->addLayout(bar);

    m_due_box->setText(moneyText(m_due));
    // A settlement is one payment: the owed box and its label (found as the label whose buddy is
    // that box) are hidden, two payment kinds are disabled, and cash is prefilled with the whole
    // due so confirming at once pays it all.
    if (settle) {
        m_owed->hide();
        for (QLabel *l : body()->findChildren<QLabel *>())
            if (l->buddy() == m_owed)
                l->hide();
        m_meituan->setEnabled(false);
        m_mall->setEnabled(false);
        m_cash->setText(moneyText(m_due));
    }
    // Only the payment boxes drive recompute; the owed and discount boxes are outputs it writes.
    for (QLineEdit *e : {m_cash, m_bank, m_stored, m_meituan, m_wechat, m_alipay, m_mall, m_other})
        connect(e, &QLineEdit::textChanged, this, [this] { recompute(); });
    recompute();
    FormCreate();
}

ReceiptPayments TFMgkskxx::typed() const
{
    ReceiptPayments p;
    p.cash = paymentValue(m_cash->text());
    p.bankCard = paymentValue(m_bank->text());
    p.storedValue = paymentValue(m_stored->text());
    p.meituan = paymentValue(m_meituan->text());
    p.wechat = paymentValue(m_wechat->text());
    p.alipay = paymentValue(m_alipay->text());
    p.wechatMall = paymentValue(m_mall->text());
    p.other = paymentValue(m_other->text());
    return p;
}

void TFMgkskxx::recompute()
{
    // Guards against re-entry while recompute is writing its own output boxes.
    if (m_updating)
        return;
    m_updating = true;
    // All the arithmetic lives in recomputeReceipt; the state is kept so confirm builds the result
    // from exactly what was shown.
    m_state = recomputeReceipt(m_due, typed());
    m_owed->setText(moneyText(m_state.owed));
    m_discount->setText(moneyText(m_state.discount));
    m_updating = false;
}

void TFMgkskxx::confirm()
{
    recompute();
    double balance = 0;
    // When the balance cannot be read the window stays open and nothing is returned yet.
    if (!runShowing(QStringLiteral("读取储值卡余额失败"),
                    [&] { balance = storedValueBalance(&TDMDB::instance().RFConn, m_card); }))
        return;
    // Refused shows the message and keeps the window open; Ask closes only when the user answers
    // yes.
    const ReceiptCheck check = checkReceipt(m_mode, m_state, balance);
    if (check.outcome == ReceiptCheck::Refused) {
        ShowInfo(check.message);
        return;
    }
    if (check.outcome == ReceiptCheck::Ask && !AskYesNo(check.message))
        return;
    // m_result is set only on this path, so a cancelled window leaves result() empty.
    m_result = ReceiptResult{m_state.payments, m_state.owed, m_state.discount, m_state.paid};
    accept();
}

std::optional<ReceiptResult> ShowReceipt(const ReceiptRequest &request, QWidget *parent)
{
    // The QPointer empties itself once the window is deleted, so the next call opens a new one; a
    // call arriving while exec is still running only raises the open window and returns nothing.
    static QPointer<TFMgkskxx> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return std::nullopt;
    }
    auto *w = new TFMgkskxx(request, parent);
    open = w;
    w->exec();
    // The result is copied out before the window is deleted.
    const std::optional<ReceiptResult> result = w->result();
    delete w;
    return result;
}

} // namespace vx::sales

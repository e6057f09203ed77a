#pragma once
// TFMgkzl "顾客资料": the customer list, its detail lists and buttons, and the customer picker
// of other windows (modes 1-4, see customerpicker.h).

#include "customers/customerlist.h"
#include "customers/customerpicker.h"
#include "workspace/kit/recordwindows.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;

namespace vx::customers {

class TFMgkzl : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFMgkzl(const QVariantMap &args = {});

    CustomerList &list() const { return static_cast<CustomerList &>(book()); }
    PickMode mode() const { return list().mode; }
    void setHandlers(const PickHandlers &h) { m_handlers = h; }

    // "查询" (also Enter in the name, card or mobile box).
    void btSearchClick();
    // A double click on a customer row: the editor in mode 0, the pick in modes 1-4.
    void pickCurrent();
    void updateButtons();
    void refresh() override;

protected:
    void rowActivated() override { pickCurrent(); }
    // The editor has closed: the new customer is found in the list, an edited one read again.
    void editorClosed(const EditorResult &result) override;

private:
    void documentDoubleClick();
    void openLater(const QString &key, const QVariantMap &args);
    void showDetails();
    QLineEdit *box(const QString &name, const QString &label, QGridLayout *lay, int row, int col);

    PickHandlers m_handlers;
    DataGrid *m_ygGrid = nullptr, *m_djGrid = nullptr;
    QLineEdit *m_name = nullptr, *m_card = nullptr, *m_mobile = nullptr, *m_phone = nullptr, *m_mnemonic = nullptr;
    QComboBox *m_category = nullptr;
    QList<QPlainTextEdit *> m_sms;
    QList<QWidget *> m_rowButtons;
    QWidget *m_topUp = nullptr, *m_smsButton = nullptr, *m_recheck = nullptr;
};

} // namespace vx::customers

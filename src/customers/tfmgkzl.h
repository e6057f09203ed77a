#pragma once
// TFMgkzl "顾客资料": the customer list, its detail lists and buttons, and the customer picker
// of other windows (modes 1-4, see customerpicker.h).

#include "customers/customerlist.h"
#include "customers/customerpicker.h"
#include "workspace/businesswindow.h"

#include <QPointer>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;

namespace vx {
class DataGrid;
class DatasetModel;
class FlatButton;
}

namespace vx::customers {

class TFMgkzl : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMgkzl(const QVariantMap &args = {});
    ~TFMgkzl() override;

    CustomerList &list() { return m_list; }
    PickMode mode() const { return m_list.mode; }
    void setHandlers(const PickHandlers &h) { m_handlers = h; }

    // "查询" (also Enter in the name, card or mobile box).
    void btSearchClick();
    // A double click on a customer row: the editor in mode 0, the pick in modes 1-4.
    void pickCurrent();
    // The editor has closed on a card: show it in the list.
    void afterEditor(const QString &card, bool created);
    void updateButtons();

private:
    void sbEditClick();
    void sbInsertClick();
    void documentDoubleClick();
    void openLater(const QString &key, const QVariantMap &args);
    void showDetails();
    QLineEdit *box(const QString &name, const QString &label, QGridLayout *lay, int row, int col);

    CustomerList m_list;
    PickHandlers m_handlers;
    DatasetModel *m_model = nullptr, *m_ygModel = nullptr, *m_djModel = nullptr;
    DataGrid *m_grid = nullptr, *m_ygGrid = nullptr, *m_djGrid = nullptr;
    QLineEdit *m_name = nullptr, *m_card = nullptr, *m_mobile = nullptr, *m_phone = nullptr, *m_mnemonic = nullptr;
    QComboBox *m_category = nullptr;
    QList<QPlainTextEdit *> m_sms;
    QList<FlatButton *> m_rowButtons;
    FlatButton *m_topUp = nullptr, *m_smsButton = nullptr, *m_recheck = nullptr;
};

} // namespace vx::customers

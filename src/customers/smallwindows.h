#pragma once
// The card change TFMghk, the optometry registration TFMgkygdj and the prescription picker
// TFMygjl.

#include "customers/optometry.h"
#include "workspace/businesswindow.h"

#include <functional>

class QLabel;
class QLineEdit;

namespace vx {
class DataGrid;
class DatasetModel;
class DateEdit;
class FlatButton;
}

namespace vx::customers {

class OptometristBox;
class PrescriptionGrid;

// "更换卡": the card of the customer list's current row replaced everywhere it is carried.
class TFMghk : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMghk(const QVariantMap &args = {});
    void btnOkClick();

private:
    QLineEdit *m_old = nullptr, *m_new = nullptr;
    QWidget *m_ok = nullptr;
};

// "顾客验光登记": one registration for a card.
class TFMgkygdj : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMgkygdj(const QVariantMap &args = {});
    OptometryRegistration &registration() { return m_reg; }
    PrescriptionGrid *prescription() const { return m_grid; }
    void btnOkClick();

private:
    OptometryRegistration m_reg;
    PrescriptionGrid *m_grid = nullptr;
    OptometristBox *m_ygy = nullptr;
    QLineEdit *m_ygbz = nullptr;
    DateEdit *m_ygrq = nullptr;
    QString m_kh;
};

// "验光记录": picks a prescription of the customer's slips for the recheck record.
class TFMygjl : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMygjl(const QVariantMap &args = {});
    void setHandler(std::function<void(const RecheckPick &)> h) { m_handler = std::move(h); }
    PrescriptionChoice &choice() { return m_choice; }
    void btSelectClick();

private:
    PrescriptionChoice m_choice;
    DataGrid *m_grid = nullptr;
    int m_mode = 0;   // v_no
    QString m_kh;
    std::function<void(const RecheckPick &)> m_handler;
};

} // namespace vx::customers

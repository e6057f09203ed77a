#pragma once
// TFMgkzl_edit "顾客编辑": one customer; creating also takes the day's registration.

#include "customers/customereditor.h"
#include "workspace/businesswindow.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace vx::customers {

class PrescriptionGrid;

class TFMgkzl_edit : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMgkzl_edit(const QVariantMap &args = {});

    CustomerEditor &editor() { return m_ed; }
    bool IsEdit() const { return m_ed.isEdit(); }
    PrescriptionGrid *prescription() const { return m_grid; }

    void sbSaveClick();

private:
    void loadControls();
    void bindText(QLineEdit *e, const QString &field);
    void lookUpOptometrist();

    CustomerEditor m_ed;
    QHash<QString, QLineEdit *> m_boxes;
    QComboBox *m_sex = nullptr, *m_level = nullptr;
    QWidget *m_panel = nullptr;
    PrescriptionGrid *m_grid = nullptr;
    QLineEdit *m_ygy = nullptr, *m_ygbz = nullptr;
    QLabel *m_ygym = nullptr;
};

} // namespace vx::customers

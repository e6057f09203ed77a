#pragma once
// TFMgkzl_edit "顾客编辑": one customer; creating also takes the day's registration.

#include "customers/customereditor.h"
#include "workspace/kit/recordwindows.h"

namespace vx::customers {

class OptometristBox;
class PrescriptionGrid;

class TFMgkzl_edit : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMgkzl_edit(const QVariantMap &args = {});

    CustomerEditor &editor() const { return static_cast<CustomerEditor &>(book()); }
    bool IsEdit() const { return editor().isEdit(); }
    PrescriptionGrid *prescription() const { return m_grid; }
    OptometristBox *optometrist() const { return m_ygy; }
    // The card of the customer shown last (the list shows it when the editor closes).
    QString card() const { return editor().card(); }

    bool save() override;
    void sbSaveClick() { save(); }

private:
    PrescriptionGrid *m_grid = nullptr;
    OptometristBox *m_ygy = nullptr;
};

} // namespace vx::customers

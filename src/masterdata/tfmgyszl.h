#pragma once
// TFMgyszl "供应商资料" (mode 0; modes 1-10 the supplier picker of pickers.h) and its editor
// TFMgyszl_edit "编辑供应商".

#include "masterdata/supplierdata.h"
#include "workspace/kit/recordwindows.h"

namespace vx {

class TFMgyszl : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFMgyszl(int mode, const QVariantMap &args = {});
    md::SupplierList &list() const { return static_cast<md::SupplierList &>(book()); }
    int mode() const { return m_mode; }

protected:
    bool mayEdit() override { return list().mayEdit(); }

private:
    int m_mode;
};

class TFMgyszl_edit : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMgyszl_edit(const QString &id, QWidget *parent = nullptr);
    md::SupplierEditor &ed() const { return static_cast<md::SupplierEditor &>(book()); }
};

} // namespace vx

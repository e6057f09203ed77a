#pragma once
// The organisation windows besides the employees (tfmygzl.h) and suppliers (tfmgyszl.h): the
// company, the region tree, stores, warehouses, brand suppliers, the dictionary and the three
// pickers. Each is a kit window over a GUI-free class of orgdata.h, regiontree.h or
// pickerdata.h; controls carry their published names as objectName.

#include "masterdata/orgdata.h"
#include "masterdata/pickerdata.h"
#include "masterdata/regiontree.h"
#include "masterdata/tfmgyszl.h"
#include "masterdata/tfmygzl.h"
#include "workspace/kit/recordwindows.h"

class QComboBox;
class QTreeView;

namespace vx {
class DataGrid;
class DatasetModel;
class WindowRegistry;

// Registers every window of this subsystem by its menu code (101, 102, 104, 105-112, 118, 807,
// 808, 809, 812); the catalogue editors by class name.
void registerMasterdataWindows(WindowRegistry &registry);

class TFMgszl : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMgszl(const QVariantMap &args = {});
    md::CompanyRecord &rec() const { return static_cast<md::CompanyRecord &>(book()); }
    void sbSaveClick() { save(); }
};

class TFMTreeQY : public BusinessWindow {
    Q_OBJECT
public:
    // mode 0 maintenance, 1 region of the store being edited, 2 region of the supplier.
    explicit TFMTreeQY(int mode, const QVariantMap &args = {});
    md::RegionTree tree;
    QTreeView *view() const { return m_view; }
    int mode() const { return m_mode; }
    bool closeQuery() override;
    void choose();   // "选中"
signals:
    void regionChosen(qint64 key, const QString &caption);
private:
    QTreeView *m_view;
    int m_mode;
};

class TFMmdzl : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMmdzl(const QVariantMap &args = {});
    md::StoreBook &book() const { return static_cast<md::StoreBook &>(RecordEditorWindow::book()); }
    void syncButtons() override;
};

class TFMckzl : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMckzl(const QVariantMap &args = {});
    md::WarehouseBook &book() const { return static_cast<md::WarehouseBook &>(RecordEditorWindow::book()); }
    void syncButtons() override;
};

class TFMppssgys : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFMppssgys(const QVariantMap &args = {});
    md::BrandSupplierList &list() const { return static_cast<md::BrandSupplierList &>(book()); }
    void refresh() override;
protected:
    bool mayEdit() override { return list().mayEdit(); }
private:
    QComboBox *m_type = nullptr;
};

class TFMppssgys_edit : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMppssgys_edit(const QString &id, QWidget *parent = nullptr);
    md::BrandSupplierEditor &ed() const { return static_cast<md::BrandSupplierEditor &>(book()); }
    QComboBox *supplierBox() const;
};

class TFMsjzd : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMsjzd(const QVariantMap &args = {});
    md::DictionaryBook book;
private:
    void syncButtons();
    DataGrid *m_groups;
    DataGrid *m_items;
};

// The three organisation pickers share one window: grid with the check column, "全选"/"反选"
// in the popup menu, "选中".
class OrgPicker : public BusinessWindow {
    Q_OBJECT
public:
    OrgPicker(md::PickerList::Kind kind, int mode, const QString &regionKey, const QString &caption);
    md::PickerList picker;
    DataGrid *grid() const { return m_grid; }
    void choose();
    // "选中" hands the chosen rows over as the picks of the picker's kind.
    template <class Pick>
    void setChosen(PickCallback<Pick> chosen, Pick (md::PickerList::*at)(int) const)
    {
        m_chosen = [this, chosen = std::move(chosen), at](const QList<int> &rows) {
            QList<Pick> picks;
            for (int r : rows)
                picks << (picker.*at)(r);
            if (chosen)
                chosen(picks);
        };
    }
private:
    DataGrid *m_grid;
    std::function<void(const QList<int> &)> m_chosen;
};

class TFMmdxxxz : public OrgPicker {
    Q_OBJECT
public:
    TFMmdxxxz(int mode, const QString &regionKey, PickCallback<StorePick> chosen);
};
class TFMckxxxz : public OrgPicker {
    Q_OBJECT
public:
    TFMckxxxz(int mode, PickCallback<WarehousePick> chosen);
};
class TFMygxxxz : public OrgPicker {
    Q_OBJECT
public:
    TFMygxxxz(int mode, PickCallback<EmployeePick> chosen);
};

} // namespace vx

#pragma once
// The windows of the organisation data. Each is a view over a GUI-free class of orgdata.h,
// regiontree.h or pickerdata.h; controls carry their published names as objectName.

#include "masterdata/orgdata.h"
#include "masterdata/pickerdata.h"
#include "masterdata/regiontree.h"
#include "workspace/businesswindow.h"

#include <memory>

class QComboBox;
class QTreeView;
class QPushButton;

namespace vx {
class DataGrid;
class DatasetModel;
class FieldBinder;
class WindowRegistry;

// Registers every window of this subsystem by its menu code (101, 102, 104, 118, 807, 808, 809, 812).
void registerMasterdataWindows(WindowRegistry &registry);

md::Rights baseRights();

class TFMgszl : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMgszl(const QVariantMap &args = {});
    md::CompanyRecord rec;
    void sbSaveClick();
private:
    FieldBinder *m_bind;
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

class TFMmdzl : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMmdzl(const QVariantMap &args = {});
    md::StoreBook book;
    DataGrid *grid() const { return m_grid; }
private:
    void syncButtons();
    DataGrid *m_grid;
    DatasetModel *m_model;
    FieldBinder *m_bind;
};

class TFMckzl : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMckzl(const QVariantMap &args = {});
    md::WarehouseBook book;
private:
    void syncButtons();
    DataGrid *m_grid;
    DatasetModel *m_model;
    FieldBinder *m_bind;
};

class TFMygzl : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMygzl(const QVariantMap &args = {});
    md::EmployeeList list;
    void refresh();
    void openEditor(bool fresh);
private:
    DataGrid *m_grid;
    DatasetModel *m_model;
    QComboBox *m_status;
};

class TFMygzl_edit : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMygzl_edit(const QString &id, QWidget *parent = nullptr);
    md::EmployeeEditor ed;
private:
    FieldBinder *m_bind;
};

class TFMgyszl : public BusinessWindow {
    Q_OBJECT
public:
    // mode 0 maintenance, 1-10 picker for another window (see pickers.h).
    explicit TFMgyszl(int mode, const QVariantMap &args = {});
    md::SupplierList list;
    int mode() const { return m_mode; }
    void refresh();
    void setChosenCallback(std::function<void(const QList<QVariantMap> &)> cb) { m_chosen = std::move(cb); }
    void choose();
    void openEditor(bool fresh);
private:
    DataGrid *m_grid;
    DatasetModel *m_model;
    QComboBox *m_status;
    int m_mode;
    std::function<void(const QList<QVariantMap> &)> m_chosen;
};

class TFMgyszl_edit : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMgyszl_edit(const QString &id, QWidget *parent = nullptr);
    md::SupplierEditor ed;
private:
    FieldBinder *m_bind;
};

class TFMppssgys : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMppssgys(const QVariantMap &args = {});
    md::BrandSupplierList list;
    DataGrid *grid() const { return m_grid; }
    void refresh();
    void openEditor();
private:
    DataGrid *m_grid;
    DatasetModel *m_model;
    QComboBox *m_type;
};

class TFMppssgys_edit : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMppssgys_edit(const QString &id, QWidget *parent = nullptr);
    md::BrandSupplierEditor ed;
    QComboBox *supplierBox() const { return m_box; }
private:
    QComboBox *m_box;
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
    DatasetModel *m_groupModel;
    DatasetModel *m_itemModel;
};

// The three organisation pickers share one window: grid with the check column, "全选"/"反选"
// in the popup menu, "选中".
class OrgPicker : public BusinessWindow {
    Q_OBJECT
public:
    OrgPicker(md::PickerList::Kind kind, int mode, const QString &regionKey, PickCallback chosen,
              const QString &caption);
    md::PickerList picker;
    DataGrid *grid() const { return m_grid; }
    void choose();
private:
    DataGrid *m_grid;
    QAbstractItemModel *m_model;
    PickCallback m_chosen;
};

class TFMmdxxxz : public OrgPicker {
    Q_OBJECT
public:
    TFMmdxxxz(int mode, const QString &regionKey, PickCallback chosen);
};
class TFMckxxxz : public OrgPicker {
    Q_OBJECT
public:
    TFMckxxxz(int mode, PickCallback chosen);
};
class TFMygxxxz : public OrgPicker {
    Q_OBJECT
public:
    TFMygxxxz(int mode, PickCallback chosen);
};

} // namespace vx

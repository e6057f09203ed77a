#pragma once
// The rules and SQL of the organisation windows: company, stores, warehouses, employees,
// suppliers and the data dictionary. GUI-free: the windows bind their controls to these
// classes, the tests drive them without a display. Every value that comes from a user, a row
// or the login goes into SQL as a bound parameter.

#include "data/dataset.h"

#include <QStringList>
#include <functional>

namespace vx::md {

// The rights checks of the window base, handed in by the window (or by a test).
// have/haveMD show the refusal message themselves and return false; haveA is silent.
struct Rights {
    std::function<bool(const QString &code, const QString &right)> have;
    std::function<bool(const QString &code, const QString &right)> haveA;
    std::function<bool(const QString &store, const QString &right)> haveMD;
};

// Menu codes of the organisation windows.
namespace code {
inline const QString company = QStringLiteral("101");
inline const QString employees = QStringLiteral("102");
inline const QString suppliers = QStringLiteral("104");
inline const QString brandSuppliers = QStringLiteral("118");
inline const QString stores = QStringLiteral("807");
inline const QString warehouses = QStringLiteral("808");
inline const QString dictionary = QStringLiteral("809");
inline const QString regions = QStringLiteral("812");
}

// Status box of the lists: "已启用", "已停用", "全   部".
SqlWhere statusClause(const QString &status);
QStringList statusItems();

// The login store's sequence number ("MD007" -> "7").
QString loginStoreSeq();

// Posts the pending row of ds; a refusing before-post hook shows its message. False when refused.
bool postShowing(Dataset &ds);
// Posts and applies the datasets in one unit of work; "保存成功" or "保存失败" (the reason goes
// to the daily log). On failure the local changes stay.
bool saveShowing(const QList<Dataset *> &sets, const QList<FollowUp> &followUps = {},
                 bool quietSuccess = false);
bool isEditing(const Dataset &ds);

// A dictionary list for a drop-down: "select bh,mc from VX_sjzd_zb where fbh=:fbh".
void openDictionaryList(Dataset &ds, const QString &fbh);

// ---- Company (TFMgszl) ------------------------------------------------------------------
class CompanyRecord {
public:
    CompanyRecord(Connection *c, Rights rights);
    Dataset types, banks, RFgszl;
    void open();
    // Typing into the window starts an edit: of the first row, or of a new row when the table is
    // empty. False when the right is refused.
    bool beginEdit();
    bool save();
private:
    Rights m_rights;
};

// ---- Stores (TFMmdzl) -------------------------------------------------------------------
class StoreBook {
public:
    StoreBook(Connection *c, Rights rights);
    Dataset regions, RFmdzl;
    void open();
    bool append();                  // "新加(N)"
    bool beginEdit();               // entering edit mode
    // "选择区域": right check; the region tree then calls setRegion.
    bool mayChooseRegion();
    void setRegion(qint64 key);
    // Whether the region of the new or edited store may be changed by this user.
    bool regionLocked() const { return m_regionLocked; }
    QString regionCaption(qint64 key) const;
    bool save();
    void cancel();
private:
    Rights m_rights;
    bool m_regionLocked = false;
};

// ---- Warehouses (TFMckzl) ---------------------------------------------------------------
class WarehouseBook {
public:
    WarehouseBook(Connection *c, Rights rights);
    Dataset stores, RFckzl;
    void open();
    bool append();                  // only behind the hidden "新加"
    bool beginEdit();
    bool save();
    void cancel();
private:
    Rights m_rights;
};

// ---- Employees (TFMygzl, TFMygzl_edit) --------------------------------------------------
class EmployeeList {
public:
    EmployeeList(Connection *c, Rights rights);
    Dataset RFygzl;
    void open(const QString &status);   // "已启用" / "已停用" / "全   部"
private:
    Rights m_rights;
};

class EmployeeEditor {
public:
    EmployeeEditor(Connection *c, Rights rights);
    Dataset stores, banks, RFygzl;
    // id empty: a new row is appended (after the right "新建").
    bool open(const QString &id);
    bool ownStoreOnly() const { return m_ownStore; }   // the store "查询" button is disabled
    bool append();
    bool beginEdit();
    bool mayPickStore();            // "查询": right (102, "修改")
    void setStore(const QString &mdbh);
    bool save();
    static const QStringList &ethnicGroups();
    static const QStringList &educations();
    static const QStringList &maritalStates();
private:
    Rights m_rights;
    bool m_ownStore = false;
};

// ---- Suppliers (TFMgyszl, TFMgyszl_edit) ------------------------------------------------
class SupplierList {
public:
    SupplierList(Connection *c, Rights rights);
    Dataset RFgyszl;
    // Menu code whose "查本门店" decides the store clause for a mode (0 -> 104, 1 -> 201, ...).
    static QString modeCode(int mode);
    void open(int mode, const QString &status);
    // "修改(E)": the menu right and the store right of the row's store. False when refused.
    bool mayEdit();
private:
    Rights m_rights;
};

class SupplierEditor {
public:
    SupplierEditor(Connection *c, Rights rights);
    Dataset types, banks, regions, RFgyszl;
    bool open(const QString &id);
    bool append();
    bool beginEdit();
    bool save();
    static const QStringList &provinces();
    static const QStringList &businessKinds();
private:
    Rights m_rights;
};

// ---- Brand suppliers (TFMppssgys, TFMppssgys_edit) ---------------------------------------
// Reassigns the supplier of catalogue rows (VX_spzl); there is no table of its own.
class BrandSupplierList {
public:
    BrandSupplierList(Connection *c, Rights rights);
    Dataset types, RFspzl;
    void openTypes();               // group "13", first item first
    // The catalogue rows of a category name ("" = every category).
    void open(const QString &typeName);
    QString codeOfType(const QString &typeName) const;
    bool mayEdit();                 // right (118, "修改")
    bool mayExport();               // right (118, "导出")
private:
    Rights m_rights;
};

class BrandSupplierEditor {
public:
    BrandSupplierEditor(Connection *c, Rights rights);
    Dataset suppliers, RFspzl;
    void open(const QString &id);
    bool setSupplier(const QString &gysbh);
    bool save();
private:
    Rights m_rights;
};

// ---- Data dictionary (TFMsjzd) ----------------------------------------------------------
class DictionaryBook {
public:
    DictionaryBook(Connection *c, Rights rights);
    Dataset groups, items;
    void open();
    // Only ADMIN edits groups; every other user sees them read-only.
    bool mayEditGroups() const;
    bool addGroup();                // "添加项目"
    bool saveGroups();              // "保存项目" (no message on success)
    void loadItems();               // items of the current group
    bool addItem();                 // "新加(N)"
    bool beginItemEdit();
    bool saveItems();               // "保存(C)"
    void cancelItem();              // "取消"
    QString currentGroup() const;
private:
    // On a refused save, gives each new row whose code another user took meanwhile the next
    // free code; true when a code was changed (the save is then worth retrying).
    bool renumberTakenItems();
    bool renumberTakenGroups();
    Rights m_rights;
};

} // namespace vx::md

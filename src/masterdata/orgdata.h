#pragma once
// The rules and SQL of the organisation data: company, stores, warehouses, employees,
// suppliers, brand suppliers and the data dictionary. Each table is a RecordBook description
// (data/recordbook.h) plus the few rules of its own; GUI-free, so the windows bind to these
// classes and the tests drive them without a display. Rights are checked through rights().

#include "data/recordbook.h"

#include <QStringList>

namespace vx::md {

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

// A dictionary group's items for a drop-down: "select bh,mc from VX_sjzd_zb where fbh=:fbh".
void openDictionaryList(Dataset &ds, const QString &fbh);
// The names of a dictionary group's items, for a drop-down ("10" company types, "11" banks).
QStringList dictionaryNames(const QString &fbh);
// The regions (FTreeKeyID, FGroupCaption), the caption of one, the login store's region.
void openRegions(Dataset &ds);
QString captionOfRegion(const Dataset &regions, qint64 key);
QString regionCaption(qint64 key);
qint64 loginStoreRegion();

// ---- Company (TFMgszl) ------------------------------------------------------------------
// The first row of VX_gszl; typing into an empty table starts the row (right "新建").
class CompanyRecord : public RecordBook {
public:
    explicit CompanyRecord(Connection *c);
    Dataset &RFgszl = rows;
    Dataset types, banks;
    void open();
    bool beginEdit() override;
};

// ---- Stores (TFMmdzl) -------------------------------------------------------------------
class StoreBook : public RecordBook {
public:
    explicit StoreBook(Connection *c);
    Dataset &RFmdzl = rows;
    Dataset regions;
    void open();
    bool beginEdit() override;
    // "选择区域": right check; the region tree then calls setRegion.
    bool mayChooseRegion();
    void setRegion(qint64 key);
    // Whether the region of the new or edited store may be changed by this user.
    bool regionLocked() const { return m_regionLocked; }
    QString regionCaption(qint64 key) const;

private:
    bool m_regionLocked = false;
};

// ---- Warehouses (TFMckzl) ---------------------------------------------------------------
class WarehouseBook : public RecordBook {
public:
    explicit WarehouseBook(Connection *c);
    Dataset &RFckzl = rows;
    Dataset stores;   // the store box: mdbh with mdmc
    void open();
};

// ---- Brand suppliers (TFMppssgys, TFMppssgys_edit) ---------------------------------------
// Reassigns the supplier of catalogue rows (VX_spzl); there is no table of its own.
class BrandSupplierList : public RecordBook {
public:
    explicit BrandSupplierList(Connection *c);
    Dataset &RFspzl = rows;
    Dataset types;
    void openTypes();               // group "13", first item first
    // The catalogue rows of a category name ("" = every category).
    void open(const QString &typeName);
    QString codeOfType(const QString &typeName) const;
    bool mayEdit();                 // right (118, "修改")
    bool mayExport();               // right (118, "导出")
};

class BrandSupplierEditor : public RecordBook {
public:
    explicit BrandSupplierEditor(Connection *c);
    Dataset &RFspzl = rows;
    Dataset suppliers;
    void open(const QString &id);
    bool setSupplier(const QString &gysbh);
};

// ---- Data dictionary (TFMsjzd) ----------------------------------------------------------
class DictionaryBook {
public:
    explicit DictionaryBook(Connection *c);
    RecordBook groupBook, itemBook;
    Dataset &groups = groupBook.rows;
    Dataset &items = itemBook.rows;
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
    bool saveRetrying(Dataset &ds, bool quiet, const std::function<bool()> &renumber);
};

} // namespace vx::md

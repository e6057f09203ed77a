#pragma once
// The rules of the sales product picker (TFMSPXZ), without widgets: the eight category tabs,
// the power lists and their check, the presets from the slip's prescription, the list of
// products with their stock in the chosen warehouse, and a pick: the item of a product and
// power through SP_JP_SPID, its price and stock, and the line handed to the slip.
//
// The picker does not know the slip window: it talks to a SalesPickTarget, which holds the
// slip's prescription and lines. Every value reaches SQL bound.

#include "data/connection.h"
#include "data/dataset.h"
#include "data/sqlwhere.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace vx::sales {

enum class PickerTab { Lens = 0, Frames, ContactLenses, ReadingGlasses, Sunglasses, Care, Other, Training };

struct PickerTabInfo {
    PickerTab tab;
    QString caption;     // the tab's caption
    QString category;    // flbh
    bool inStockOnly;    // only products with stock in the warehouse are listed
};
// The tabs in their order (index = PickerTab).
const QList<PickerTabInfo> &pickerTabs();
const PickerTabInfo &pickerTab(PickerTab tab);

// Drop-down entries without sign: a blank entry first. Sphere: 0.00-16.00, 16.50, 17.00, 17.50,
// 17.75-30.00 (16.25, 16.75, 17.25 are not made); cylinder, addition, reading power: 0.00-6.00.
QStringList spherePowerList();
QStringList cylinderPowerList();

// A power text ends in .00, .25, .50 or .75 and has at least 4 characters; an addition is in
// addition exactly 4 characters long ("2.00").
bool isPowerText(const QString &text);
bool isAdditionText(const QString &text);

// One eye as the selectors hold it: sign and value apart, a value blank when not chosen.
struct EyeChoice {
    QString sphereSign = QStringLiteral("-");
    QString sphere;
    QString cylinderSign = QStringLiteral("-");
    QString cylinder;
    QString addition;   // lens tab in ADD mode only
    bool isBlank() const { return sphere.isEmpty() && cylinder.isEmpty(); }
};
struct PowerChoice {
    EyeChoice right, left;
};

// What the picker reads of the slip's prescription boxes ("-2.00", "+0.50", "2.00").
struct SlipPrescription {
    QString sphereR, cylinderR, sphereL, cylinderL;
    QString additionR, additionL;
    QString contactR, contactL;   // the slip's contact-lens sphere boxes (Ec7_r / Ec7_l)
};
struct PickerPresets {
    PowerChoice lens, contact;
};
PickerPresets presetsFrom(const SlipPrescription &slip, bool additionMode);

// A line for the slip's line dataset.
struct PickedLine {
    QString spid, spbh;
    double ydj = 0, xtdj = 0, ssj = 0;   // list, system and selling price (all the found price)
    QString ckbh;
    double sl = 1;
    double je = 0;
    QString spmc, flbhm, dw;
    double jfbl = 0, zskjf = 0;
    QString gysbh;
    double jj = 0;        // cost of the stock row
    double kcsl = 0;      // stock quantity
    QString ph;           // contact lenses: batch, production and expiry dates of the stock row
    QDate scrq, yxq;
};

// The slip as the picker sees it.
class SalesPickTarget {
public:
    virtual ~SalesPickTarget() = default;
    virtual SlipPrescription prescription() const = 0;
    // Whether the slip's lines may take picks now.
    virtual bool linesOpen() const { return true; }
    virtual bool hasItem(const QString &spid) const = 0;
    // One more of an item the slip holds (the line is stored, so the slip's rules run).
    virtual void incrementItem(const QString &spid) = 0;
    virtual void appendLine(const PickedLine &line) = 0;
};

struct PickerFilter {
    QString pinyin;        // lens tab: name mnemonic starts with
    QString brand;         // brand and name, or mnemonic, starts with
    QString readingPower;  // reading-glasses tab: the power contains
    bool isEmpty() const { return pinyin.isEmpty() && brand.isEmpty() && readingPower.isEmpty(); }
};

struct PickOutcome {
    QString message;       // a refusal to show; empty when the pick went through
    int added = 0;
    int incremented = 0;
};

class SalesPicker {
public:
    struct Context {
        QString store;              // login store
        QString defaultWarehouse;   // the login store's default warehouse
        SqlWhere storeScope;        // the user's store scope clause (on mdbh)
        bool additionMode = false;  // the slip has an ADD
    };
    SalesPicker(Connection *connection, Context context);

    struct Warehouse {
        QString ckbh, ckmc;
    };
    // The warehouses offered: the default one when it is enabled.
    QList<Warehouse> warehouses();
    void setWarehouse(const QString &ckbh) { m_warehouse = ckbh; }
    QString warehouse() const { return m_warehouse; }
    bool additionMode() const { return m_ctx.additionMode; }

    // RFspmx: the products of a tab with their stock in the warehouse.
    Dataset rows;
    bool loaded() const { return rows.isOpen(); }
    PickerTab loadedTab() const { return m_tab; }
    QString categoryName() const { return m_categoryName; }   // v_flmc

    // Loads a tab's list under a filter; the refusal message ("请选择仓库!"), else empty.
    QString search(PickerTab tab, const PickerFilter &filter = {});
    void closeList();

    // Picks a row of the list for the target; powers are those of the row's tab (ignored on
    // tabs without powers). All checks run before the first item lookup, and all lookups before
    // the first line, so a refused pick changes nothing.
    PickOutcome pick(int row, const PowerChoice &powers, SalesPickTarget &target);

private:
    struct StockRow {
        bool exists = false;
        double cbj = 0, ysj = 0, sl = 0;
        QString ph;
        QDate scrq, yxq;
    };
    QString itemOf(const QString &spbh, const QString &qj, const QString &zj, const QString &xjg, int num);
    StockRow stockRow(const QString &item);
    double priceOf(const QString &item, const StockRow &stock, double listPrice);
    PickedLine lineOf(int row, const QString &item);

    Connection *m_conn;
    Context m_ctx;
    QString m_warehouse;
    PickerTab m_tab = PickerTab::Lens;
    QString m_categoryName;
};

} // namespace vx::sales

#pragma once
// The conditions of the stock query family (stock query, stock distribution, supplier stock,
// the stock pickers) over V_spzl_kcmx, without widgets: the condition boxes as typed become one
// SqlWhere whose every value is a bound parameter. A box that cannot be a value of its kind (a
// price "1..2" or "1) or (1=1", a sphere "1.30") refuses the whole search with a message that
// names it, so nothing is queried on a half-read condition.
//
// Powers are compared on the view's numeric columns (qjz, zjz; NULL for an item without that
// power) with their sign read from the text, so a range binds two numbers instead of casting
// texts in SQL.

#include "data/sqlwhere.h"

#include <QString>

namespace vx::inventory {

// The boxes of the stock query (TFMkccx) as typed. Blank boxes add nothing.
struct StockFilter {
    QString ckbh;                   // warehouse number (the list shows names; conditions use ckbh)
    QString quantity;               // "不限", ">0", "=0", "<0"
    QString priceFrom, priceTo;     // 应售价 (ysj)
    QString costFrom, costTo;       // 成本价 (cbj)
    QString barcode;                // 条码扫描 (tm)
    QString category;               // 商品分类 name (flbhm)
    QString pinyin;                 // 拼音: spjm contains it, any case, literally
    QString brand, model;           // 品牌 (pp), 品名型号 (pm)
    QString addition;               // 下加光 (xjg)
    QString index;                  // 折射率 (zsl), a number
    QString reading;                // 屈光度 (qgd), as listed ("+1.50")
    QString sphereFrom, sphereTo;   // unsigned magnitudes
    QString cylinderFrom, cylinderTo;
    QString signs = QStringLiteral("-/-");   // sphere sign / cylinder sign
};

struct StockCondition {
    SqlWhere where;
    QString error;   // the message refusing the search; empty when where is the condition
    bool ok() const { return error.isEmpty(); }
};

// The stock query's condition in the order of its boxes; storeCondition (own store or store
// scope) comes first.
StockCondition stockQueryCondition(const StockFilter &f, const SqlWhere &storeCondition = {});

// Building blocks shared by the family. Each returns an empty SqlWhere for blank input and sets
// *error (leaving it untouched otherwise) when the input is not a value of its kind.

// A price or quantity box: digits with at most one ".". Both bounds: column between them; one
// bound: column equal to it. label names the box in the message ("应售价").
SqlWhere numberRange(const QString &column, const QString &from, const QString &to, const QString &label,
                     QString *error);
// A signed power range on qj/zj: sign '+' or '-', unsigned magnitudes from/to (one of them may
// be blank: equality). maxQuarters bounds the magnitude.
SqlWhere signedPowerRange(const QString &textColumn, const QString &numberColumn, QChar sign, const QString &from,
                          const QString &to, int maxQuarters, const QString &label, QString *error);
// A power compared without its sign (the distribution window and the pickers).
SqlWhere unsignedPower(const QString &numberColumn, const QString &value, int maxQuarters, const QString &label,
                       QString *error);
// column contains text, any case, with '%', '_' and '!' in text matching themselves.
SqlWhere containsLiterally(const QString &column, const QString &text);

// The two other members of the query family, stock distribution (TFMkcspfb, 402) and supplier
// stock (TFMgyskc, 403): one table of differences, one builder.
enum class SpreadWindow { Distribution, Supplier };
enum class SpreadMode { Detail, ByModel };   // "明细查询" by item name, "模糊查询" by brand and model

struct SpreadFilter {
    QString category;                   // 商品分类 name (flbhm)
    QString pinyin, brand, model;
    QString sphere, cylinder, reading;  // distribution: powers without sign, 屈光度 as listed
    QString supplier;                   // supplier stock: gysbh, required
    bool summed = false;                // supplier stock: "品名规格汇总", one line over all warehouses
};

struct SpreadQuery {
    QString select;   // up to "where 1=1"
    SqlWhere where;
    QString tail;     // group and order
    QString error;
    bool ok() const { return error.isEmpty(); }
};

SpreadQuery spreadQuery(SpreadWindow window, SpreadMode mode, const SpreadFilter &f,
                        const SqlWhere &storeCondition = {});

} // namespace vx::inventory

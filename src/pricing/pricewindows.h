#pragma once
// The four price windows (113 to 116) as one table: what each shows, what it edits, how it
// saves. The window, its rules (PriceBook) and the tests read this table; nothing else tells
// the four apart.

#include "app/categories.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vx::pricing {

enum class PriceWindow { Sales, StoreSales, Purchase, Cost };

enum class TabLayout {
    Matrix,       // lenses, contact lenses: sphere x cylinder
    PowerList,    // reading glasses: one row per power
    ProductList,  // frames, sunglasses (by brand) and single items: one row per product
};

TabLayout layoutOf(const ProductCategory &category);

// One value column of a list tab: its caption, the column it reads and whether it is edited.
struct ValueColumn {
    QString caption;
    QString field;      // column of the rows read (price rows or catalogue rows)
    bool editable = false;
};

struct PriceWindowSpec {
    PriceWindow kind;
    QString className;        // TFMxsdjnd ...
    QString caption;          // "销售单价拟定" ...
    QString menuCode;         // "113" ...
    int level = 0;            // price level the window reads and writes: 0 company, 1 store
    bool staged = false;      // sales windows: staged rows carried by SP_JGB
    bool skipsPlanoCell = false;   // the 0.00/0.00 matrix cell is not saved
    QString matrixField;      // price-row column the matrix shows and edits
    QString priceField;       // price-row column the lists edit (purchase, cost)
    QString catalogueField;   // catalogue column the product lists edit (purchase, cost)
    QList<ValueColumn> powerListColumns;
    QList<ValueColumn> productListColumns;
    QString fillAction;       // popup "制定应售价格" ...
    QString fillTitle;        // input box title
    QString fillPrompt;       // input box prompt
    int defaultColWidth = 80;
};

const QList<PriceWindowSpec> &priceWindows();
const PriceWindowSpec &priceWindow(PriceWindow kind);

} // namespace vx::pricing

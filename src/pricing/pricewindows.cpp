/*
 * Builds the table of the four price-window specs once and maps a product category to the tab
 * layout its grid uses. priceWindows() fills a function-local static list in the order sales,
 * store sales, purchase, cost. priceWindow() searches that list by kind, so callers get references
 * that stay valid for the whole run. layoutOf() tests for a matrix category before it looks at the
 * category kind.
 */
#include "pricing/pricewindows.h"

namespace vx::pricing {

TabLayout layoutOf(const ProductCategory &category)
{
    // Matrix categories get the sphere x cylinder layout whatever their kind; of the rest, prefix
    // categories list powers and brand or single categories list products.
    if (isMatrixCategory(category.code))
        return TabLayout::Matrix;
    return category.kind == ProductCategory::Prefix ? TabLayout::PowerList : TabLayout::ProductList;
}

const QList<PriceWindowSpec> &priceWindows()
{
    // The lambda runs once, on the first call, and C++ guarantees that even when the first calls
    // come from several threads at once.
    static const QList<PriceWindowSpec> list = [] {
        const QString cost = QStringLiteral("成本单价");
        const QString sales = QStringLiteral("销售单价");
        QList<PriceWindowSpec> l;
        {
            PriceWindowSpec s;
            s.kind = PriceWindow::Sales;
            s.className = QStringLiteral("TFMxsdjnd");
            s.caption = QStringLiteral("销售单价拟定");
            s.menuCode = QStringLiteral("113");
            s.staged = true;
            s.skipsPlanoCell = true;
            s.matrixField = QStringLiteral("lsjg");
            // Only the sales column is editable: cbjg and lsjg are read from price rows in power
            // lists, cbdj and xsdj from catalogue rows in product lists.
            s.powerListColumns = {{cost, QStringLiteral("cbjg")}, {sales, QStringLiteral("lsjg"), true}};
            s.productListColumns = {{cost, QStringLiteral("cbdj")}, {sales, QStringLiteral("xsdj"), true}};
            s.fillAction = QStringLiteral("制定应售价格");
            s.fillTitle = QStringLiteral("输入要制定的应售单价");
            s.fillPrompt = QStringLiteral("请输入应售单价：");
            l << s;
        }
        {
            PriceWindowSpec s;
            s.kind = PriceWindow::StoreSales;
            s.className = QStringLiteral("TFMmdxsdjnd");
            s.caption = QStringLiteral("门店销售单价拟定");
            s.menuCode = QStringLiteral("114");
            // Level 1 makes this the only spec whose window shows a store picker, and its prices
            // are store prices.
            s.level = 1;
            s.staged = true;
            s.skipsPlanoCell = true;
            s.matrixField = QStringLiteral("yjg");
            // Both list layouts share these three columns; yjg, the editable one, is also the
            // matrix field.
            const QList<ValueColumn> cols = {{cost, QStringLiteral("cbjg")},
                                             {QStringLiteral("公司统一单价"), QStringLiteral("lsjg")},
                                             {QStringLiteral("门店特殊单价"), QStringLiteral("yjg"), true}};
            s.powerListColumns = cols;
            s.productListColumns = cols;
            s.fillAction = QStringLiteral("制定应售价格");
            s.fillTitle = QStringLiteral("输入要制定的应售单价");
            s.fillPrompt = QStringLiteral("请输入应售单价：");
            s.defaultColWidth = 100;
            l << s;
        }
        {
            PriceWindowSpec s;
            s.kind = PriceWindow::Purchase;
            s.className = QStringLiteral("TFMcgdjnd");
            s.caption = QStringLiteral("采购单价拟定");
            s.menuCode = QStringLiteral("115");
            // Purchase and cost are not staged: priceField and catalogueField name the columns
            // their saves write directly.
            s.matrixField = QStringLiteral("cgjg");
            s.priceField = QStringLiteral("cgjg");
            s.catalogueField = QStringLiteral("cgdj");
            s.powerListColumns = {{QStringLiteral("采购单价"), QStringLiteral("cgjg"), true}};
            s.productListColumns = {{sales, QStringLiteral("xsdj")}, {QStringLiteral("采购单价"), QStringLiteral("cgdj"), true}};
            s.fillAction = QStringLiteral("制定采购价格");
            s.fillTitle = QStringLiteral("输入要制定的采购单价");
            s.fillPrompt = QStringLiteral("请输入采购单价：");
            l << s;
        }
        {
            PriceWindowSpec s;
            s.kind = PriceWindow::Cost;
            s.className = QStringLiteral("TFMcbdjnd");
            s.caption = QStringLiteral("成本单价拟定");
            s.menuCode = QStringLiteral("116");
            s.matrixField = QStringLiteral("cbjg");
            s.priceField = QStringLiteral("cbjg");
            s.catalogueField = QStringLiteral("cbdj");
            s.powerListColumns = {{cost, QStringLiteral("cbjg"), true}};
            s.productListColumns = {{QStringLiteral("应售单价"), QStringLiteral("xsdj")}, {cost, QStringLiteral("cbdj"), true}};
            s.fillAction = QStringLiteral("制定成本单价");
            s.fillTitle = QStringLiteral("输入要制定的成本单价");
            s.fillPrompt = QStringLiteral("请输入成本单价：");
            l << s;
        }
        return l;
    }();
    return list;
}

const PriceWindowSpec &priceWindow(PriceWindow kind)
{
    for (const PriceWindowSpec &s : priceWindows())
        if (s.kind == kind)
            return s;
    // Reached only for a kind matching no entry; such a kind falls back to the sales spec instead
    // of failing.
    return priceWindows().first();
}

} // namespace vx::pricing

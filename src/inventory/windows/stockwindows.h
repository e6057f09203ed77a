#pragma once
// The stock windows: the stock query TFMkccx "库存查询" (401) with its count sheet (BB074) and
// barcode labels (BB083). Its conditions are inventory/stockquery.h's; it pages on the server
// and counts the whole result separately, so the first page shows before the count.

#include "inventory/stockquery.h"
#include "workspace/businesswindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace vx {
class Dataset;
class DataGrid;
class PowerGrid;
class WindowRegistry;
} // namespace vx

namespace vx::inventory {

class TFMkccx : public BusinessWindow {
    Q_OBJECT
public:
    static constexpr const char *kMenu = "401";
    explicit TFMkccx(const QVariantMap &args = {});

    // The boxes as typed (the condition's input).
    StockFilter filter() const;
    // "查询": the condition, page 1, then the count. False when a box is refused (message shown)
    // or the query failed.
    bool query();
    // Paging: 0-based page; clamped to the pages there are.
    void showPage(int page);
    void firstPage() { showPage(0); }
    void priorPage() { showPage(m_page - 1); }
    void nextPage() { showPage(m_page + 1); }
    void lastPage() { showPage(pageCount() - 1); }
    int page() const { return m_page; }
    int pageCount() const;
    qint64 total() const { return m_total; }
    int pageSize() const;
    QString pageText() const;

    Dataset *rows() const { return m_rows; }
    Dataset *titleRow() const { return m_title; }
    DataGrid *grid() const { return m_grid; }
    // "打印": the right 打印, then the grid as shown previewed under login store name + category
    // + "库存报表" and the print date. False when refused or nothing is listed.
    bool printGrid();
    // "盘点单" (BB074) / "打印条码" (BB083): the right 打印, then the report over the listed rows.
    void printCountSheet();
    void printLabels();
    // The title those reports carry: category + "--盘点明细单".
    QString sheetTitle() const;

private:
    void fillLists();
    void fillBrands();
    void fillModels();
    void categoryChosen();
    void countRows();
    void showPageText();
    void openTitle();
    QComboBox *combo(const QString &name, const QStringList &items = {});
    QLineEdit *edit(const QString &name, bool numeric = false);

    Dataset *m_rows = nullptr;
    Dataset *m_count = nullptr;
    Dataset *m_title = nullptr;
    DataGrid *m_grid = nullptr;
    SqlWhere m_where;
    bool m_open = false;
    int m_page = 0;
    qint64 m_total = 0;
    bool m_filling = false;
    QComboBox *m_store = nullptr, *m_category = nullptr, *m_quantity = nullptr, *m_brand = nullptr,
              *m_model = nullptr, *m_signs = nullptr, *m_addition = nullptr, *m_index = nullptr,
              *m_reading = nullptr, *m_sphereFrom = nullptr, *m_sphereTo = nullptr, *m_cylFrom = nullptr,
              *m_cylTo = nullptr, *m_perPage = nullptr;
    QLineEdit *m_priceFrom = nullptr, *m_priceTo = nullptr, *m_costFrom = nullptr, *m_costTo = nullptr,
              *m_barcode = nullptr, *m_pinyin = nullptr, *m_pageBox = nullptr;
    QLabel *m_pageLabel = nullptr;
};

// The power matrix TFMzbxs "坐标显示" (401): the stock of one lens model in one warehouse per
// sphere (row) and cylinder (column) of one sign quadrant and range pair, as SP_KCZBXS returns it
// for this request alone, on the shared PowerGrid.
class TFMzbxs : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMzbxs(const QVariantMap &args = {});
    // "确定": the right 打印, the model required, then the matrix. False when refused or empty.
    bool showMatrix();
    PowerGrid *matrix() const { return m_grid; }
    Dataset *rows() const { return m_rows; }
    // BB057 (sphere range 1, cylinder range 1), BB058 (1, 2), BB059 (2, 1), BB060 (2, 2).
    QString reportId() const;
    // "打印" / "设计" of the matrix shown last (nothing before one is shown).
    void print(bool design);

private:
    void filterModels(const QString &typed);
    Dataset *m_rows = nullptr;
    Dataset *m_title = nullptr;
    QString m_shownTitle, m_shownModel, m_shownReport;
    Dataset *m_models = nullptr;
    PowerGrid *m_grid = nullptr;
    QComboBox *m_store = nullptr, *m_model = nullptr, *m_sphereSign = nullptr, *m_cylSign = nullptr,
              *m_sphereRange = nullptr, *m_cylRange = nullptr;
    QLineEdit *m_pinyin = nullptr;
};

// Stock distribution TFMkcspfb "库存商品分布" (402) and supplier stock TFMgyskc "供应商库存" (403):
// one window over spreadQuery, the differences in its table (stockwindows.cpp).
class StockSpreadWindow : public BusinessWindow {
    Q_OBJECT
public:
    explicit StockSpreadWindow(SpreadWindow kind, const QVariantMap &args = {});
    SpreadFilter filter() const;
    // "明细查询" / "模糊查询". False when refused (message shown) or failed.
    bool query(SpreadMode mode);
    // "打印": the right 打印, then the report of the last query with its title row.
    void print();
    QString reportId() const;
    Dataset *rows() const { return m_rows; }
    Dataset *titleRow() const { return m_title; }
    DataGrid *grid() const { return m_grid; }
    // Supplier stock's "查询" beside the supplier box: the supplier picker (pick mode 9).
    BusinessWindow *pickSupplier();

private:
    // Supplier stock narrows its open result while pinyin is typed, without a new query.
    void narrowByPinyin(const QString &typed);
    void openTitle();
    bool hideCost() const;
    SpreadWindow m_kind;
    SpreadMode m_mode = SpreadMode::ByModel;
    Dataset *m_rows = nullptr;
    Dataset *m_title = nullptr;
    DataGrid *m_grid = nullptr;
    QComboBox *m_category = nullptr, *m_brand = nullptr, *m_model = nullptr, *m_sphere = nullptr,
              *m_cylinder = nullptr, *m_reading = nullptr, *m_supplier = nullptr;
    QLineEdit *m_pinyin = nullptr;
    QCheckBox *m_summed = nullptr;
};

void registerInventoryWindows(WindowRegistry &registry);

} // namespace vx::inventory

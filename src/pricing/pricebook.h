#pragma once
// The rules and SQL of one price window (PriceWindow), GUI-free: the product and brand lists,
// loading a tab into the grid's cells, the sign quadrant of the matrix tabs, and saving a tab as
// ONE unit of work. The window (a view) binds a PowerGrid and the drop-downs to it; the tests
// drive it with a PowerCellTable.
//
// Saving:
//   sales windows (113, 114)  the tab's cells become staged rows, carried by SP_JGB in one
//                             request: all of them or none land
//   purchase, cost (115, 116) the price rows read (and, in product lists, the catalogue rows)
//                             take the new prices, applied together in one request
// A cell that is not a number refuses the save before anything is sent.
//
// Grid cells (PowerCells) of the list tabs: column 0 holds the item (商品编号, shown with
// width 0), the value columns of the window's table follow; one row per power (0.00 to 6.00)
// or per product.

#include "app/powerrules.h"
#include "data/dataset.h"
#include "pricing/pricewindows.h"

#include <QHash>

#include <functional>
#include <vector>

namespace vx::pricing {

class PriceBook {
public:
    // The window's rights check (code, right) -> granted; it shows its own refusal.
    using RightCheck = std::function<bool(const QString &code, const QString &right)>;

    // productClause: the rows' store condition on column mdbh (own store with "查本门店",
    // else the store scope; empty for ADMIN).
    PriceBook(Connection *c, PriceWindow kind, RightCheck have, SqlWhere productClause);

    const PriceWindowSpec &spec() const { return m_spec; }

    // Prefix products (spbh, flbh, ppmc) and brands (pp, flbh) of the window; filtered by tab
    // in the window.
    Dataset products;
    Dataset brands;
    void openLists();
    // The store window's stores (mdbh, mdmc): enabled stores under the product clause.
    Dataset stores;
    void openStores();

    // What the next load and save work on.
    void setTab(const QString &flbh);
    const ProductCategory *tab() const { return m_tab; }
    TabLayout layout() const;
    void setProduct(const QString &spbh) { m_product = spbh.trimmed(); }
    void setBrand(const QString &pp) { m_brand = pp; }
    void setStore(const QString &mdbh) { m_store = mdbh.trimmed(); }
    QString product() const { return m_product; }
    QString brand() const { return m_brand; }
    QString store() const { return m_store; }

    // Matrix tabs: the quadrant; the cells are re-placed from the rows already read.
    PowerRules &rules() { return m_rules; }
    void setSigns(QChar sphere, QChar cylinder, PowerCells &cells);

    // List tabs: the row headings and the value columns after the item column.
    QStringList listHeadings() const { return m_headings; }
    QList<ValueColumn> valueColumns() const;
    // The grid size a tab needs (entry cells).
    int cellRows() const;
    int cellCols() const;

    struct Outcome {
        enum Result {
            Nothing,   // no product / brand chosen: nothing happens
            Done,      // loaded or saved ("保存成功" after a save)
            Refused,   // a check failed: message to show
            Failed,    // the server refused or a cell was not a number: message "保存失败"
        };
        Result result = Nothing;
        QString message;   // what the window shows
        QString reason;    // what goes to the daily log
        int rows = 0;      // rows read or saved
    };

    // Reads the tab's rows and fills the cells (headings of list tabs: listHeadings()).
    Outcome load(PowerCells &cells);
    // Saves the tab (rights check first). The window reloads the tab afterwards.
    Outcome save(const PowerCells &cells);

    // The popup's fill value: a number greater than 0, else "请输入一个大于0的值!".
    static bool fillValue(const QString &input, double *value, QString *message);
    // "清除数据": matrix tabs every cell, list tabs the editable column.
    void clear(PowerCells &cells) const;

    // A price as a cell shows it: 0 is an empty cell.
    static QString cellText(const QVariant &value);

    // The rows read by the last load: price rows (power list; the matrix of the purchase and
    // cost windows, whose save updates them) and, for product lists, the catalogue rows and
    // (purchase, cost) the company rows of the listed products. The sales windows' matrix rows
    // are kept compactly instead (a tab of 3,025 prices).
    Dataset rows;
    Dataset catalogue;
    Dataset itemRows;

private:
    Outcome loadMatrix(PowerCells &cells);
    Outcome loadPowerList(PowerCells &cells);
    Outcome loadProductList(PowerCells &cells);
    void readMatrix(const QString &sql, const QVariantMap &params);
    void placeMatrix(PowerCells &cells) const;
    Outcome saveStaged(const PowerCells &cells);
    Outcome saveDirect(const PowerCells &cells);
    bool ready(Outcome *o) const;
    int editableColumn() const;   // entry column of the edited value in list tabs
    QString listItem(int row) const;

    Connection *m_conn;
    const PriceWindowSpec &m_spec;
    RightCheck m_have;
    SqlWhere m_clause;
    const ProductCategory *m_tab = nullptr;
    QString m_product, m_brand, m_store;
    PowerRules m_rules;
    // The matrix rows of the last load: each distinct sphere and cylinder text once, and per
    // row their indexes and the value; placed again for every quadrant.
    struct MatrixRows {
        struct Axis {
            QStringList texts;
            QHash<quint64, int> shortIndex;   // texts of up to 7 bytes: bytes and length -> position
            QHash<QByteArray, int> index;     // longer UTF-8 texts -> position in texts
        };
        struct Cell {
            int sphere;
            int cylinder;
            double value;
        };
        Axis spheres, cylinders;
        std::vector<Cell> cells;
        int count = 0;   // rows read, those without a power included
        static int axisIndex(Axis &axis, const char *utf8, qsizetype size);
        static int axisIndex(Axis &axis, const QVariant &value);   // -1 for NULL
        void add(int sphere, int cylinder, double value);
        void clear();
    };
    MatrixRows m_matrix;
    QStringList m_headings;
    QStringList m_items;   // list tabs: the item of each row (spbh or reading item)
};

} // namespace vx::pricing

#pragma once
#include <QAbstractItemModel>
#include <functional>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "data/fieldtype.h"

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace vx {

class GridProxyModel;
class GridFooter;

// The grid of every business window: a table view over any item model (normally a dataset's
// model, whose horizontal headerData answers FieldTypeRole and FieldNameRole), with a search
// panel above it and a footer row of totals below it. Sorting and searching happen locally in a
// proxy model, so the source rows are never reordered or re-fetched.
//
// Kinds (the tag a window gives the grid):
//   tag  read-only  footer  search panel
//    0     yes        no       no
//    1     yes        no       yes
//    2     yes        yes      yes
//    3     no         no       no
//    4     no         no       yes
//    5     no         yes      yes
// Any other tag leaves the grid as it was set up by hand.
class DataGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int kind READ kind WRITE setKind)
public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    // Not owned; the model must outlive the grid or be replaced first.
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *sourceModel() const;
    QSortFilterProxyModel *proxyModel() const;
    QTableView *view() const;

    void setKind(int tag);
    int kind() const { return m_kind; }
    // The set-up of one grid: editing rules, search panel and footer.
    void setup(bool readOnly, bool searchPanel, bool footer);
    bool isReadOnly() const { return m_readOnly; }
    bool hasSearchPanel() const { return m_search; }
    bool hasFooter() const { return m_footer; }

    // Columns are addressed by the source model's column numbers.
    int columnByField(const QString &field) const;   // case-insensitive; -1 when unknown
    QString fieldName(int column) const;
    FieldType fieldType(int column) const;
    void setColumnVisible(const QString &field, bool visible);
    void hideColumn(const QString &field) { setColumnVisible(field, false); }
    void showColumn(const QString &field) { setColumnVisible(field, true); }
    bool isColumnVisible(int column) const;
    QList<int> visibleColumns() const;                // in the order shown

    // Fetches every row of the source model (canFetchMore/fetchMore: a dataset still reading
    // its answer) under a busy cursor, with a progress dialog when it takes a while. Whatever
    // works on all rows (search, sort, footer, export, print, select all, the count) calls it
    // first; the grid's own ones do.
    void completeRows();
    bool isComplete() const;
    // Why the rows stopped coming before the last one (the source's FetchErrorRole); empty
    // while they come and once every row came. The grid keeps the rows that arrived and says
    // under them that the list is incomplete (objectName "fetchNotice").
    QString fetchError() const;
    // completeRows, then true when every row is there; otherwise shows that the list is
    // incomplete and `what` (导出, 打印, 排序 ...) cannot be done on it, and returns false.
    bool hasAllRows(const QString &what);
    // The notice and the refusal, for a list of `rows` rows whose reading failed with `error`.
    static QString incompleteNotice(int rows, const QString &error);
    static QString incompleteRefusal(const QString &what, int rows, const QString &error);

    // Rows as the source model numbers them.
    int rowCount() const;                             // rows shown (after the search filter), all fetched
    int sourceRowAt(int shownRow) const;
    int currentSourceRow() const;                     // -1 when none
    void setCurrentSourceRow(int sourceRow);
    QList<int> selectedSourceRows() const;            // ascending; the current row when none is selected

    QString searchText() const;
    void setSearchText(const QString &text);
    QLineEdit *searchEdit() const { return m_searchEdit; }
    // A window's own narrowing of the rows already fetched, by source row, on top of the search
    // panel (e.g. a field typed after the query ran); an empty function shows every row again.
    void setRowFilter(std::function<bool(int sourceRow)> accept);

    // The footer's text for a column: "合计" under the first column, sums under summable ones.
    QString footerText(int column) const;
    // Adds the footer totals up now; the grid itself does it lazily after rows change.
    void recalcFooter();

    static QString formatSum(double sum, FieldType type);

signals:
    void currentRowChanged(int sourceRow);
    void rowDoubleClicked(int sourceRow);
    // The rows stopped coming before the last one (once per failed fetch).
    void rowsIncomplete(const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectModel();
    void invalidateFooter();
    void applyColumnVisibilityChange();
    void updateNotice();

    QTableView *m_view = nullptr;
    GridProxyModel *m_proxy = nullptr;
    QWidget *m_searchPanel = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    GridFooter *m_footerWidget = nullptr;
    QLabel *m_notice = nullptr;
    QPointer<QAbstractItemModel> m_source;
    QList<QString> m_footerTexts;
    int m_kind = -1;
    bool m_readOnly = false;
    bool m_search = false;
    bool m_footer = false;
    bool m_footerDirty = true;
    bool m_footerScheduled = false;   // a sum of every row waits for them to arrive
    bool m_completing = false;        // completeRows is running (it lets events through)

    friend class GridFooter;
};

} // namespace vx

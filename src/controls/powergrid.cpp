/*
 * A spreadsheet-like entry table. PowerGridModel holds the cell texts or prices, PowerGridDelegate
 * gives each cell a line editor limited to the allowed characters, and PowerGrid, a QTableView,
 * shows them. There is at most one fixed column and one fixed row; these are the view's vertical
 * and horizontal headers, showing the model's titles, and the corner button shows the text at
 * (0,0). PowerGrid's grid coordinates count these fixed lines, so they equal model coordinates
 * plus m_fixedCols and m_fixedRows. A person's edits pass through setData and come out as
 * cellEdited, while writes through setCell, setCellTexts or setCellPrices never emit it.
 */
#include "controls/powergrid.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <cmath>
#include <functional>

namespace vx {

// The entry cells and titles of a PowerGrid: texts in one flat list, row by row. Sizes change
// by inserting and removing rows and columns, as a list grid grows with what is read, so the
// hidden lines and the widths of the columns that stay are kept.
class PowerGridModel : public QAbstractTableModel {
public:
    explicit PowerGridModel(QObject *parent) : QAbstractTableModel(parent) {}

    // Told of every change made through setData (the editor, Delete): the person's edits.
    std::function<void(int row, int col, const QString &text)> edited;

    // A flat table: an index with a valid parent has no rows or columns.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_cols; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Display and edit both read textAt, so an editor opens on a price as it is shown.
            return text(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return {};
        }
    }

    // Only EditRole writes. An unchanged text still reports success but calls no edited, so
    // retyping the same value raises no cellEdited.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        const QString t = value.toString();
        if (!setText(index.row(), index.column(), t))
            return true;   // unchanged: no edit
        if (edited)
            edited(index.row(), index.column(), t);
        return true;
    }

    // Every cell is editable here; read-only columns are refused by PowerGrid::edit, not by these
    // flags.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // A section outside the title list reads as an empty text.
        return (o == Qt::Horizontal ? m_colTitles : m_rowTitles).value(section);
    }

    // Bounded by the title lists, which relayout keeps at the row and column counts.
    bool setHeaderData(int section, Qt::Orientation o, const QVariant &value, int role) override
    {
        QList<QString> &titles = o == Qt::Horizontal ? m_colTitles : m_rowTitles;
        if (role != Qt::DisplayRole || section < 0 || section >= titles.size())
            return false;
        titles[section] = value.toString();
        emit headerDataChanged(o, section, section);
        return true;
    }

    // Out-of-range cells read as empty text.
    QString text(int row, int col) const
    {
        if (row < 0 || col < 0 || row >= m_rows || col >= m_cols)
            return {};
        return textAt(qsizetype(row) * m_cols + col);
    }

    // A programme write; false when the cell already held the text.
    bool setText(int row, int col, const QString &t)
    {
        if (row < 0 || col < 0 || row >= m_rows || col >= m_cols)
            return false;
        // Cells lie row by row, so in a 4-column model cell (2,1) is at 2*4+1 = 9.
        const qsizetype i = qsizetype(row) * m_cols + col;
        if (textAt(i) == t)
            return false;
        m_cells[i] = t;
        // Marks the cell as holding text from now on, so textAt stops showing its price.
        if (!m_prices.empty())
            m_prices[size_t(i)] = qQNaN();
        const QModelIndex at = index(row, col);
        emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }

    // Row by row, rows x cols texts; a list of the right size is taken as it is (shared).
    void setTexts(const QList<QString> &texts)
    {
        // A list of exactly rows x cols entries is assigned as it is; any other size is cut or
        // padded with empty texts. For example, 5 texts into a 2x3 model fill the first row and
        // two cells of the second. Any prices are dropped.
        const qsizetype n = qsizetype(m_rows) * m_cols;
        if (texts.size() == n) {
            m_cells = texts;
        } else {
            QList<QString> cells(n);
            std::copy_n(texts.cbegin(), qMin(n, texts.size()), cells.begin());
            m_cells = std::move(cells);
        }
        m_prices.clear();
        changedAll();
    }

    // Row by row, rows x cols prices (missing ones empty), shown as priceText() writes them.
    void setPrices(const std::vector<double> &prices)
    {
        // Missing prices and NaN inputs both become 0, so every cell shows a price until setText
        // or clearColumns turns it back to text. m_cells keeps its old texts when its size already
        // fits.
        const size_t n = size_t(m_rows) * size_t(m_cols);
        m_prices.assign(n, 0);
        std::copy_n(prices.cbegin(), qMin(n, prices.size()), m_prices.begin());
        for (double &v : m_prices)
            if (std::isnan(v))
                v = 0;   // NaN marks a cell that holds a text
        if (m_cells.size() != qsizetype(n))
            m_cells = QList<QString>(qsizetype(n));
        changedAll();
    }

    void clearColumns(const std::function<bool(int col)> &keep)
    {
        // Cleared cells also lose their price. One dataChanged then covers the whole table.
        for (int c = 0; c < m_cols; ++c)
            if (!keep(c))
                for (int r = 0; r < m_rows; ++r) {
                    const qsizetype i = qsizetype(r) * m_cols + c;
                    m_cells[i].clear();
                    if (!m_prices.empty())
                        m_prices[size_t(i)] = qQNaN();
                }
        changedAll();
    }

    // Columns change first, then rows, each inside its own begin/end pair, so the view sees one
    // dimension change at a time with matching counts. Lines are added and removed only at the
    // end.
    void resize(int rows, int cols)
    {
        rows = qMax(0, rows);
        cols = qMax(0, cols);
        if (cols > m_cols) {
            beginInsertColumns({}, m_cols, cols - 1);
            relayout(m_rows, cols);
            endInsertColumns();
        } else if (cols < m_cols) {
            beginRemoveColumns({}, cols, m_cols - 1);
            relayout(m_rows, cols);
            endRemoveColumns();
        }
        if (rows > m_rows) {
            beginInsertRows({}, m_rows, rows - 1);
            relayout(rows, m_cols);
            endInsertRows();
        } else if (rows < m_rows) {
            beginRemoveRows({}, rows, m_rows - 1);
            relayout(rows, m_cols);
            endRemoveRows();
        }
    }

private:
    // A cell holds a price (shown by priceText) while its entry in m_prices is a number, else
    // the text in m_cells.
    QString textAt(qsizetype i) const
    {
        // priceText runs on each read, and only for the cell being read.
        if (!m_prices.empty() && !std::isnan(m_prices[size_t(i)]))
            return priceText(m_prices[size_t(i)]);
        return m_cells.at(i);
    }

    // Prices are folded into texts first, because each cell's flat index depends on the column
    // count; then the overlapping block is copied. Going from 2x3 to 2x2, cell (1,1) moves from
    // index 4 to 3 and column 2 is dropped.
    void relayout(int rows, int cols)
    {
        if (!m_prices.empty()) {
            for (qsizetype i = 0; i < m_cells.size(); ++i)
                m_cells[i] = textAt(i);
            m_prices.clear();
        }
        QList<QString> cells(qsizetype(rows) * cols);
        for (int r = 0; r < qMin(rows, m_rows); ++r)
            for (int c = 0; c < qMin(cols, m_cols); ++c)
                cells[qsizetype(r) * cols + c] = m_cells.at(qsizetype(r) * m_cols + c);
        m_cells = std::move(cells);
        // Titles follow the new counts, and new ones start empty.
        m_rowTitles.resize(rows);
        m_colTitles.resize(cols);
        m_rows = rows;
        m_cols = cols;
    }

    // Skipped on an empty table, where index(0,0) would be invalid.
    void changedAll()
    {
        if (m_rows > 0 && m_cols > 0)
            emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1), {Qt::DisplayRole, Qt::EditRole});
    }

    int m_rows = 0;
    int m_cols = 0;
    QList<QString> m_cells;
    std::vector<double> m_prices;   // empty while no cell holds a price
    QList<QString> m_rowTitles;
    QList<QString> m_colTitles;
};

// Each editor is a frameless, centred line edit. When the grid has allowed characters, a validator
// accepts only strings made of them.
class PowerGridDelegate : public QStyledItemDelegate {
public:
    explicit PowerGridDelegate(PowerGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        auto *ed = new QLineEdit(parent);
        ed->setFrame(false);
        ed->setAlignment(Qt::AlignCenter);
        if (!m_grid->m_allowed.isEmpty()) {
            // The escaped characters form one set repeated any number of times, so an empty text
            // is also accepted.
            const QRegularExpression re(
                QStringLiteral("[%1]*").arg(QRegularExpression::escape(m_grid->m_allowed)));
            ed->setValidator(new QRegularExpressionValidator(re, ed));
        }
        Q_UNUSED(option)
        Q_UNUSED(index)
        return ed;
    }

private:
    PowerGrid *m_grid;
};

PowerGrid::PowerGrid(QWidget *parent) : QTableView(parent), m_model(new PowerGridModel(this))
{
    setModel(m_model);
    setItemDelegate(new PowerGridDelegate(this));
    // Contiguous selection keeps the selection a single block, which is what selectionRect and
    // fillSelection work on.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any key may start editing, but keyPressEvent filters keys first, so only allowed characters
    // reach this trigger.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed
                    | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    // Disabled so a click on the corner does not select everything; eventFilter still paints the
    // corner's title on it.
    setCornerButtonEnabled(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsClickable(false);
    // A minimum of 0 lets setColWidth and setDefaultColWidth go as narrow as asked.
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(50);
    horizontalHeader()->setFixedHeight(25);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(25);
    // Rows cannot be resized by dragging; they all share the height given to setRowHeights.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(80);

    // The corner of the two headers shows cell(0,0).
    m_cornerButton = findChild<QAbstractButton *>();
    // Without a button, the corner text is still stored but never painted.
    if (m_cornerButton)
        m_cornerButton->installEventFilter(this);

    // Model coordinates become grid coordinates, passed in (col, row) order.
    m_model->edited = [this](int row, int col, const QString &text) {
        emit cellEdited(col + m_fixedCols, row + m_fixedRows, text);
    };
}

// Takes grid sizes. With one fixed row and column, setGridSize(5, 7) gives a model of 6 rows by 4
// columns.
void PowerGrid::setGridSize(int cols, int rows)
{
    m_model->resize(rows - m_fixedRows, cols - m_fixedCols);
}

int PowerGrid::rowCount() const { return m_model->rowCount(); }
int PowerGrid::columnCount() const { return m_model->columnCount(); }
int PowerGrid::gridCols() const { return columnCount() + m_fixedCols; }
int PowerGrid::gridRows() const { return rowCount() + m_fixedRows; }

// Allows only 0 or 1 fixed columns and keeps the grid's total column count. Going from 0 to 1
// shrinks the model by one column at its end, and the vertical header appears to stand for the
// fixed column.
void PowerGrid::setFixedCols(int n)
{
    n = qBound(0, n, 1);
    if (n == m_fixedCols)
        return;
    const int cols = gridCols();
    m_fixedCols = n;
    m_model->resize(rowCount(), cols - n);
    verticalHeader()->setVisible(n == 1);
}

void PowerGrid::setFixedRows(int n)
{
    n = qBound(0, n, 1);
    if (n == m_fixedRows)
        return;
    const int rows = gridRows();
    m_fixedRows = n;
    m_model->resize(rows - n, columnCount());
    horizontalHeader()->setVisible(n == 1);
}

// Splits grid coordinates into four parts: the corner text, column titles in the fixed row, row
// titles in the fixed column, and model cells. Arguments are (col, row), unlike cellText.
QString PowerGrid::cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= gridCols() || row >= gridRows())
        return {};
    if (col < m_fixedCols && row < m_fixedRows)
        return m_corner;
    if (row < m_fixedRows)
        return m_model->headerData(toCol(col), Qt::Horizontal, Qt::DisplayRole).toString();
    if (col < m_fixedCols)
        return m_model->headerData(toRow(row), Qt::Vertical, Qt::DisplayRole).toString();
    return m_model->text(toRow(row), toCol(col));
}

// Takes model coordinates in (row, col) order, with no fixed-line offset.
QString PowerGrid::cellText(int row, int col) const { return m_model->text(row, col); }

// Uses the same four parts as cell(). Entry cells are written directly, so no cellEdited is
// emitted.
void PowerGrid::setCell(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= gridCols() || row >= gridRows())
        return;
    if (col < m_fixedCols && row < m_fixedRows) {
        m_corner = text;
        // Repainted because eventFilter draws this text.
        if (m_cornerButton)
            m_cornerButton->update();
        return;
    }
    if (row < m_fixedRows) {
        m_model->setHeaderData(toCol(col), Qt::Horizontal, text, Qt::DisplayRole);
        return;
    }
    if (col < m_fixedCols) {
        m_model->setHeaderData(toRow(row), Qt::Vertical, text, Qt::DisplayRole);
        return;
    }
    m_model->setText(toRow(row), toCol(col), text);
}

// The fixed lines are set before the size, so setGridSize counts them. Four cylinder and six
// sphere headings give a 5 x 7 grid holding 4 columns by 6 rows of entry cells; the first column
// is 80 pixels wide, the rest 50.
void PowerGrid::setPowerAxes(const PowerRange &sphere, const PowerRange &cylinder)
{
    m_sphere = sphere;
    m_cylinder = cylinder;
    setFixedCols(1);
    setFixedRows(1);
    setGridSize(cylinder.count() + 1, sphere.count() + 1);
    setCell(0, 0, QStringLiteral("球光\\散光"));
    for (int c = 0; c < cylinder.count(); ++c)
        setCell(c + 1, 0, cylinder.heading(c));
    for (int r = 0; r < sphere.count(); ++r)
        setCell(0, r + 1, sphere.heading(r));
    setColWidth(0, 80);
    setDefaultColWidth(50);
    // Resets the widths of existing columns, since the default reaches only new sections.
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, 50);
    setRowHeights(25);
}

// Keeps the kind and takes the allowed characters from cellChars for it.
void PowerGrid::setCellKind(CellKind kind)
{
    m_kind = kind;
    setAllowedChars(cellChars(kind));
}

// Only rows and columns marked by isZeroRow or isZeroCol are touched. Indices are model indices,
// and lines beyond either count are ignored.
void PowerGrid::applyRules(const PowerRules &rules)
{
    for (int r = 0; r < qMin(rowCount(), rules.rowCount()); ++r)
        if (rules.isZeroRow(r))
            setRowHidden(r, rules.rowHidden(r));
    for (int c = 0; c < qMin(columnCount(), rules.colCount()); ++c)
        if (rules.isZeroCol(c))
            setColumnHidden(c, rules.colHidden(c));
}

void PowerGrid::setCellTexts(const QList<QString> &texts)
{
    // One list handed over (a load is no edit); the view repaints what it shows.
    m_model->setTexts(texts);
}

void PowerGrid::setCellPrices(const std::vector<double> &prices)
{
    // The numbers are kept; only the cells on screen are ever written as texts.
    m_model->setPrices(prices);
}

bool PowerGrid::isEntryCell(int col, int row) const
{
    return col >= m_fixedCols && row >= m_fixedRows && col < gridCols() && row < gridRows();
}

// A column inside the fixed count is the vertical header: its width is set, and a width of 0 hides
// it. For entry columns, a width of 0 or less hides the column and a positive width shows it
// again.
void PowerGrid::setColWidth(int col, int width)
{
    if (col < m_fixedCols) {
        verticalHeader()->setFixedWidth(width);
        verticalHeader()->setVisible(width > 0);
        return;
    }
    if (width <= 0) {
        setColumnHidden(toCol(col), true);
        return;
    }
    setColumnHidden(toCol(col), false);
    setColumnWidth(toCol(col), width);
}

void PowerGrid::setDefaultColWidth(int width) { horizontalHeader()->setDefaultSectionSize(width); }

// The header row takes the same height as the entry rows.
void PowerGrid::setRowHeights(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    horizontalHeader()->setFixedHeight(height);
}

// Fixed lines and out-of-range indices are ignored; isGridColHidden answers false for them.
void PowerGrid::setGridColHidden(int col, bool hidden)
{
    if (col >= m_fixedCols && col < gridCols())
        setColumnHidden(toCol(col), hidden);
}

void PowerGrid::setGridRowHidden(int row, bool hidden)
{
    if (row >= m_fixedRows && row < gridRows())
        setRowHidden(toRow(row), hidden);
}

bool PowerGrid::isGridColHidden(int col) const
{
    return col >= m_fixedCols && col < gridCols() && isColumnHidden(toCol(col));
}

bool PowerGrid::isGridRowHidden(int row) const
{
    return row >= m_fixedRows && row < gridRows() && isRowHidden(toRow(row));
}

// Keys are grid columns, including the fixed offset, which is how edit, clearCells and moveNext
// look them up.
void PowerGrid::setColReadOnly(int col, bool readOnly)
{
    if (readOnly)
        m_readOnlyCols.insert(col);
    else
        m_readOnlyCols.remove(col);
}

bool PowerGrid::isColReadOnly(int col) const { return m_readOnlyCols.contains(col); }

void PowerGrid::setAllowedChars(const QString &chars) { m_allowed = chars; }

// Returns the bounding box of all selection ranges, or the current cell when nothing is selected,
// shifted to grid coordinates. With one fixed line each, model columns 0-1 and rows 0-2 become
// grid columns 1-2 and rows 1-3. With neither a selection nor a current cell, the result is an
// empty rectangle.
QRect PowerGrid::selectionRect() const
{
    QRect r;
    // A QRect built from two points includes both corners, so one cell gives a 1x1 rect.
    for (const QItemSelectionRange &range : selectionModel()->selection())
        r |= QRect(QPoint(range.left(), range.top()), QPoint(range.right(), range.bottom()));
    if (r.isNull()) {
        const QModelIndex cur = currentIndex();
        if (!cur.isValid())
            return {};
        r = QRect(cur.column(), cur.row(), 1, 1);
    }
    return r.translated(m_fixedCols, m_fixedRows);
}

// Clips the rectangle to the entry cells. A grid rect over columns 0-2 with one fixed column
// selects model columns 0-1, since grid column 0 is the header. The top-left becomes current
// without changing the selection.
void PowerGrid::setSelectionRect(const QRect &r)
{
    clearSelection();
    const QRect g = r.normalized().translated(-m_fixedCols, -m_fixedRows)
                        .intersected(QRect(0, 0, columnCount(), rowCount()));
    if (g.isEmpty())
        return;
    const QModelIndex topLeft = m_model->index(g.top(), g.left());
    selectionModel()->setCurrentIndex(topLeft, QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(topLeft, m_model->index(g.bottom(), g.right())),
                             QItemSelectionModel::Select);
}

// Takes model coordinates in (row, col) order.
void PowerGrid::setCurrentEntry(int row, int col) { setCurrentIndex(m_model->index(row, col)); }

void PowerGrid::setCurrentGridCell(int col, int row)
{
    if (isEntryCell(col, row))
        setCurrentEntry(toRow(row), toCol(col));
}

// Returns (-1, -1) when no cell is current.
QPoint PowerGrid::currentGridCell() const
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return {-1, -1};
    return {cur.column() + m_fixedCols, cur.row() + m_fixedRows};
}

// Writes through setCell, so no cellEdited is emitted. Fixed, read-only and hidden cells are
// skipped, and the count includes cells that already held the text.
int PowerGrid::fillSelection(const QString &text)
{
    const QRect r = selectionRect();
    int n = 0;
    for (int row = r.top(); row <= r.bottom(); ++row)
        for (int col = r.left(); col <= r.right(); ++col) {
            if (!isEntryCell(col, row) || isColReadOnly(col) || isGridColHidden(col)
                || isGridRowHidden(row))
                continue;
            setCell(col, row, text);
            ++n;
        }
    return n;
}

// Clears every cell outside read-only columns in one pass. Read-only keys are grid columns, hence
// the offset; as a programme change, this emits no cellEdited.
void PowerGrid::clearCells()
{
    m_model->clearColumns([this](int col) { return isColReadOnly(col + m_fixedCols); });
}

// Covers every trigger (double click, any key, the edit key), so a read-only column never opens an
// editor.
bool PowerGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (index.isValid() && isColReadOnly(index.column() + m_fixedCols))
        return false;
    return QTableView::edit(index, trigger, event);
}

// These checks apply only outside editing. Enter moves to the next cell. With allowed characters
// set, a printable key without Ctrl or Alt that is not among them is swallowed before it can start
// an editor. Delete clears the current entry cell through setData, so it counts as the person's
// edit; it is also swallowed on fixed or read-only cells.
void PowerGrid::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && state() != EditingState) {
        moveNext();
        return;
    }
    if (!m_allowed.isEmpty() && state() != EditingState) {
        const QString t = event->text();
        const bool printable = !t.isEmpty() && t.at(0).isPrint()
            && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (printable && !m_allowed.contains(t.at(0)))
            return;   // not a character a cell takes: ignored, no editing starts
    }
    if ((key == Qt::Key_Delete) && state() != EditingState) {
        const QPoint cur = currentGridCell();
        if (isEntryCell(cur.x(), cur.y()) && !isColReadOnly(cur.x()))
            m_model->setData(currentIndex(), QString(), Qt::EditRole);   // a keyboard change: emits cellEdited
        return;
    }
    QTableView::keyPressEvent(event);
}

void PowerGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Enter in a cell editor commits (the delegate's hint) and then moves on.
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        // The data is already committed by the delegate. NoHint keeps the view from acting on the
        // hint itself, and moveNext then picks the next cell.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        moveNext();
        return;
    }
    QTableView::closeEditor(editor, hint);
}

// In Down mode, moves to the next visible row in the same column and stays put at the last one.
// Otherwise, moves right through visible, writable columns, wrapping to column 0 of the next
// visible row, and stops at the end of the table. For example, with three columns where column 1
// is read-only, from row 0 column 0 it goes to column 2, then to row 1 column 0.
void PowerGrid::moveNext()
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return;
    int r = cur.row();
    int c = cur.column();
    auto usableCol = [this](int col) {
        return !isColumnHidden(col) && !isColReadOnly(col + m_fixedCols);
    };
    if (m_enterMove == EnterMove::Down) {
        for (int i = r + 1; i < rowCount(); ++i)
            if (!isRowHidden(i)) {
                setCurrentEntry(i, c);
                return;
            }
        return;
    }
    for (;;) {
        ++c;
        if (c >= columnCount()) {
            c = 0;
            // Skips hidden rows when wrapping.
            do { ++r; } while (r < rowCount() && isRowHidden(r));
            if (r >= rowCount())
                return;
        }
        if (usableCol(c)) {
            setCurrentEntry(r, c);
            return;
        }
        if (c == cur.column() && r == cur.row())
            return;
    }
}

// Paints the corner button as a single header section carrying the corner text. Returning true
// skips the button's own painting.
bool PowerGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cornerButton && event->type() == QEvent::Paint) {
        QPainter p(m_cornerButton);
        QStyleOptionHeader opt;
        opt.initFrom(m_cornerButton);
        // The corner button is disabled (it must not select all), but its text is a title.
        opt.state |= QStyle::State_Enabled;
        // The Active colour group keeps the text from being greyed like a disabled control.
        opt.palette.setCurrentColorGroup(QPalette::Active);
        opt.rect = m_cornerButton->rect();
        opt.position = QStyleOptionHeader::OnlyOneSection;
        opt.text = m_corner;
        opt.textAlignment = Qt::AlignCenter;
        style()->drawControl(QStyle::CE_Header, &opt, &p, m_cornerButton);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// Takes grid coordinates. Returns false for a null grid, or when nothing is selected or current.
bool CellInSelection(const PowerGrid *grid, int col, int row)
{
    if (!grid)
        return false;
    const QRect r = grid->selectionRect();
    return r.isValid() && r.contains(col, row);
}

} // namespace vx

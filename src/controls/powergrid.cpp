#include "controls/powergrid.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

namespace vx {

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

PowerGrid::PowerGrid(QWidget *parent) : QTableWidget(parent)
{
    setItemDelegate(new PowerGridDelegate(this));
    auto *prototype = new QTableWidgetItem;
    prototype->setTextAlignment(Qt::AlignCenter);
    setItemPrototype(prototype);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed
                    | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setCornerButtonEnabled(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(50);
    horizontalHeader()->setFixedHeight(25);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(25);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(80);

    // The corner of the two headers shows cell(0,0).
    m_cornerButton = findChild<QAbstractButton *>();
    if (m_cornerButton)
        m_cornerButton->installEventFilter(this);

    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_setting)
            return;
        emit cellEdited(item->column() + m_fixedCols, item->row() + m_fixedRows, item->text());
    });
}

void PowerGrid::setGridSize(int cols, int rows)
{
    setColumnCount(qMax(0, cols - m_fixedCols));
    setRowCount(qMax(0, rows - m_fixedRows));
    applyHeaders();
}

int PowerGrid::gridCols() const { return columnCount() + m_fixedCols; }
int PowerGrid::gridRows() const { return rowCount() + m_fixedRows; }

void PowerGrid::setFixedCols(int n)
{
    n = qBound(0, n, 1);
    if (n == m_fixedCols)
        return;
    const int cols = gridCols();
    m_fixedCols = n;
    setColumnCount(qMax(0, cols - n));
    verticalHeader()->setVisible(n == 1);
    applyHeaders();
}

void PowerGrid::setFixedRows(int n)
{
    n = qBound(0, n, 1);
    if (n == m_fixedRows)
        return;
    const int rows = gridRows();
    m_fixedRows = n;
    setRowCount(qMax(0, rows - n));
    horizontalHeader()->setVisible(n == 1);
    applyHeaders();
}

void PowerGrid::applyHeaders()
{
    // Header items are created on demand so a title set before a resize is kept.
    for (int c = 0; c < columnCount(); ++c)
        if (!horizontalHeaderItem(c))
            setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
    for (int r = 0; r < rowCount(); ++r)
        if (!verticalHeaderItem(r))
            setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
}

QString PowerGrid::cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= gridCols() || row >= gridRows())
        return {};
    if (col < m_fixedCols && row < m_fixedRows)
        return m_corner;
    if (row < m_fixedRows) {
        const QTableWidgetItem *it = horizontalHeaderItem(toCol(col));
        return it ? it->text() : QString();
    }
    if (col < m_fixedCols) {
        const QTableWidgetItem *it = verticalHeaderItem(toRow(row));
        return it ? it->text() : QString();
    }
    const QTableWidgetItem *it = item(toRow(row), toCol(col));
    return it ? it->text() : QString();
}

void PowerGrid::setCell(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= gridCols() || row >= gridRows())
        return;
    if (col < m_fixedCols && row < m_fixedRows) {
        m_corner = text;
        if (m_cornerButton)
            m_cornerButton->update();
        return;
    }
    if (row < m_fixedRows) {
        setHorizontalHeaderItem(toCol(col), new QTableWidgetItem(text));
        return;
    }
    if (col < m_fixedCols) {
        setVerticalHeaderItem(toRow(row), new QTableWidgetItem(text));
        return;
    }
    m_setting = true;
    QTableWidgetItem *it = item(toRow(row), toCol(col));
    if (!it) {
        it = new QTableWidgetItem(text);
        it->setTextAlignment(Qt::AlignCenter);
        setItem(toRow(row), toCol(col), it);
    } else {
        it->setText(text);
    }
    m_setting = false;
}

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
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, 50);
    setRowHeights(25);
}

void PowerGrid::setCellKind(CellKind kind)
{
    m_kind = kind;
    setAllowedChars(cellChars(kind));
}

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
    // One pass: the model reports nothing per cell (the view repaints once at the end);
    // programme writes are no edits.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    const bool blocked = model()->blockSignals(true);
    m_setting = true;
    const int rows = rowCount();
    const int cols = columnCount();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QString &t = r * cols + c < texts.size() ? texts.at(r * cols + c) : QString();
            QTableWidgetItem *it = item(r, c);
            if (it) {
                if (it->text() != t)
                    it->setText(t);
            } else if (!t.isEmpty()) {
                it = new QTableWidgetItem(t);
                it->setTextAlignment(Qt::AlignCenter);
                setItem(r, c, it);
            }
        }
    m_setting = false;
    model()->blockSignals(blocked);
    setUpdatesEnabled(updates);
    viewport()->update();
}

bool PowerGrid::isEntryCell(int col, int row) const
{
    return col >= m_fixedCols && row >= m_fixedRows && col < gridCols() && row < gridRows();
}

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

void PowerGrid::setRowHeights(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    horizontalHeader()->setFixedHeight(height);
}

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

void PowerGrid::setColReadOnly(int col, bool readOnly)
{
    if (readOnly)
        m_readOnlyCols.insert(col);
    else
        m_readOnlyCols.remove(col);
}

bool PowerGrid::isColReadOnly(int col) const { return m_readOnlyCols.contains(col); }

void PowerGrid::setAllowedChars(const QString &chars) { m_allowed = chars; }

QRect PowerGrid::selectionRect() const
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    QRect r;
    for (const auto &range : ranges)
        r |= QRect(QPoint(range.leftColumn(), range.topRow()),
                   QPoint(range.rightColumn(), range.bottomRow()));
    if (r.isNull()) {
        const QModelIndex cur = currentIndex();
        if (!cur.isValid())
            return {};
        r = QRect(cur.column(), cur.row(), 1, 1);
    }
    return r.translated(m_fixedCols, m_fixedRows);
}

void PowerGrid::setSelectionRect(const QRect &r)
{
    clearSelection();
    const QRect g = r.normalized().translated(-m_fixedCols, -m_fixedRows)
                        .intersected(QRect(0, 0, columnCount(), rowCount()));
    if (g.isEmpty())
        return;
    setCurrentCell(g.top(), g.left(), QItemSelectionModel::NoUpdate);
    setRangeSelected(QTableWidgetSelectionRange(g.top(), g.left(), g.bottom(), g.right()), true);
}

void PowerGrid::setCurrentGridCell(int col, int row)
{
    if (isEntryCell(col, row))
        setCurrentCell(toRow(row), toCol(col));
}

QPoint PowerGrid::currentGridCell() const
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return {-1, -1};
    return {cur.column() + m_fixedCols, cur.row() + m_fixedRows};
}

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

void PowerGrid::clearCells()
{
    m_setting = true;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem *it = item(r, c); it && !isColReadOnly(c + m_fixedCols))
                it->setText(QString());
    m_setting = false;
}

bool PowerGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (index.isValid() && isColReadOnly(index.column() + m_fixedCols))
        return false;
    return QTableWidget::edit(index, trigger, event);
}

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
        if (isEntryCell(cur.x(), cur.y()) && !isColReadOnly(cur.x()) && !cell(cur.x(), cur.y()).isEmpty()) {
            QTableWidgetItem *it = item(toRow(cur.y()), toCol(cur.x()));
            if (it)
                it->setText(QString());   // a keyboard change: emits cellEdited
        }
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void PowerGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Enter in a cell editor commits (the delegate's hint) and then moves on.
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        moveNext();
        return;
    }
    QTableWidget::closeEditor(editor, hint);
}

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
                setCurrentCell(i, c);
                return;
            }
        return;
    }
    for (;;) {
        ++c;
        if (c >= columnCount()) {
            c = 0;
            do { ++r; } while (r < rowCount() && isRowHidden(r));
            if (r >= rowCount())
                return;
        }
        if (usableCol(c)) {
            setCurrentCell(r, c);
            return;
        }
        if (c == cur.column() && r == cur.row())
            return;
    }
}

bool PowerGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cornerButton && event->type() == QEvent::Paint) {
        QPainter p(m_cornerButton);
        QStyleOptionHeader opt;
        opt.initFrom(m_cornerButton);
        // The corner button is disabled (it must not select all), but its text is a title.
        opt.state |= QStyle::State_Enabled;
        opt.palette.setCurrentColorGroup(QPalette::Active);
        opt.rect = m_cornerButton->rect();
        opt.position = QStyleOptionHeader::OnlyOneSection;
        opt.text = m_corner;
        opt.textAlignment = Qt::AlignCenter;
        style()->drawControl(QStyle::CE_Header, &opt, &p, m_cornerButton);
        return true;
    }
    return QTableWidget::eventFilter(watched, event);
}

bool CellInSelection(const PowerGrid *grid, int col, int row)
{
    if (!grid)
        return false;
    const QRect r = grid->selectionRect();
    return r.isValid() && r.contains(col, row);
}

} // namespace vx

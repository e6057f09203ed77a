/*
 * A table widget that wraps a QTableView over a sort-and-filter proxy, with an optional search
 * panel, a notice for an interrupted fetch, and a painted footer of column sums. The source model
 * may deliver rows lazily through canFetchMore and fetchMore. completeRows pulls the rest in a
 * modal progress loop, and sorting, searching, row filters, row counts, select-all and sums call
 * it first so they cover every row. Column names, types and any fetch error come from the source's
 * header data under FieldNameRole, FieldTypeRole and FetchErrorRole; an error turns sorting and
 * sums off and shows the notice. Footer sums are marked dirty on any model change and added up
 * lazily. Most row numbers passed in or out are source rows mapped through the proxy.
 */
#include "controls/datagrid.h"

#include "app/prompter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QKeyEvent>
#include <QTimer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace vx {

namespace {

// Shared by the data rows, the header's minimum height, the row indicator and the footer.
constexpr int kRowHeight = 25;
const QColor kAlternateGreen(226, 240, 217);
const QColor kAlternateGreenDark(38, 61, 44);

// Declared field types that sorting compares as numbers.
bool isNumericType(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt: case FieldType::Integer: case FieldType::LargeInt:
    case FieldType::Float: case FieldType::Currency: case FieldType::Bcd:
        return true;
    default:
        return false;
    }
}

// Used when no field type is declared: these variant types sort as numbers and are right-aligned.
bool isNumericVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

QVariant rawValue(const QModelIndex &idx)
{
    // Sorting and sums work on the edit value and fall back to the shown text when the model gives
    // no edit value.
    QVariant v = idx.data(Qt::EditRole);
    if (!v.isValid())
        v = idx.data(Qt::DisplayRole);
    return v;
}

// Column titles that wrap to several lines, either at "\n" or when the column is too narrow,
// and grow the header's height to fit the tallest title.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
        setMinimumHeight(kRowHeight);
        // Resizing a section changes how its title wraps, so geometriesChanged makes the view ask
        // sizeHint again for the header height.
        connect(this, &QHeaderView::sectionResized, this, [this] { emit geometriesChanged(); });
    }

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        int h = kRowHeight;
        // Hidden columns are ignored, and the header is never lower than one data row.
        for (int i = 0; i < count(); ++i)
            if (!isSectionHidden(i))
                h = qMax(h, sectionSizeFromContents(i).height());
        s.setHeight(h);
        return s;
    }

protected:
    QRect textRect(const QRect &section, int logical) const
    {
        QRect r = section.adjusted(4, 2, -4, -2);
        // Reserves 12 pixels on the right for the sort arrow, but only in the sorted column.
        if (isSortIndicatorShown() && sortIndicatorSection() == logical)
            r.adjust(0, 0, -12, 0);
        return r;
    }

    QString title(int logical) const
    {
        return model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()
                       : QString();
    }

    QSize sectionSizeFromContents(int logical) const override
    {
        QSize s = QHeaderView::sectionSizeFromContents(logical);
        // Measuring against a very tall rectangle at the section's width lets boundingRect report
        // the wrapped title's height. For example, three lines of 17 pixels give a section at
        // least 51 + 8 = 59 high.
        const QRect tr = textRect(QRect(0, 0, sectionSize(logical), 100000), logical);
        const QRect needed = fontMetrics().boundingRect(
            QRect(0, 0, qMax(10, tr.width()), 100000), Qt::AlignHCenter | Qt::TextWordWrap,
            title(logical));
        s.setHeight(qMax(s.height(), needed.height() + 8));
        return s;
    }

    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logical);
        opt.rect = rect;
        // The style draws only the background and sort arrow; the title is drawn below with word
        // wrap.
        opt.text.clear();
        // The style may leave a clip behind, so the title is drawn in a painter state of its own.
        painter->save();
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
        painter->save();
        painter->setClipRect(rect);
        painter->setPen(opt.palette.color(QPalette::ButtonText));
        painter->drawText(textRect(rect, logical), Qt::AlignCenter | Qt::TextWordWrap, title(logical));
        painter->restore();
    }
};

// The row indicator: a narrow vertical header that marks the current row with a triangle.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(QTableView *view) : QHeaderView(Qt::Vertical, view), m_view(view)
    {
        setMinimumSectionSize(16);
        setDefaultSectionSize(kRowHeight);
        setSectionResizeMode(QHeaderView::Fixed);
        setFixedWidth(16);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logical;
        painter->save();
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();   // the style may leave a clip behind
        painter->save();
        // Only the current index's row gets the triangle, compared in shown rows, so the mark
        // follows the cursor after sorting or filtering.
        if (m_view->currentIndex().isValid() && m_view->currentIndex().row() == logical) {
            const QPointF c = QRectF(rect).center();
            QPainterPath tri;
            // A right-pointing triangle 7 pixels wide and 10 high, centred in the section.
            tri.moveTo(c.x() - 3, c.y() - 5);
            tri.lineTo(c.x() + 4, c.y());
            tri.lineTo(c.x() - 3, c.y() + 5);
            tri.closeSubpath();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(tri, opt.palette.color(QPalette::ButtonText));
        }
        painter->restore();
    }

private:
    QTableView *m_view;
};

// Cells show dates as yyyy-MM-dd and numbers in full (no exponent), numbers right-aligned.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        switch (value.typeId()) {
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        case QMetaType::QTime:
            return value.toTime().toString(QStringLiteral("hh:mm:ss"));
        case QMetaType::Double: case QMetaType::Float:
            // Doubles go through formatSum, so 1234567.5 shows in full instead of with an
            // exponent, and 0.1 + 0.2 shows as 0.3.
            return DataGrid::formatSum(value.toDouble(), FieldType::Float);
        default:
            return QStyledItemDelegate::displayText(value, locale);
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Applied only when the model sets no alignment of its own.
        if (!index.data(Qt::TextAlignmentRole).isValid() && isNumericVariant(index.data(Qt::DisplayRole)))
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};

} // namespace

// Local sorting and the search panel's filter, over the rows already fetched.
class GridProxyModel : public QSortFilterProxyModel {
public:
    GridProxyModel(DataGrid *grid) : QSortFilterProxyModel(grid), m_grid(grid) {}

    void setSearch(const QString &text)
    {
        // The same text does not refilter, which avoids a full pass for each identical setText.
        if (text == m_search)
            return;
        m_search = text;
        invalidateFilter();
    }
    const QString &search() const { return m_search; }
    void refilter() { invalidateFilter(); }

    // A sort orders every row, so the rows not fetched yet come first. A list whose rows
    // stopped coming is not sorted: its order would pass for that of every row.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override
    {
        // Column -1, which clears the sort, is always allowed. Otherwise hasAllRows fetches the
        // rest and, if a fetch error remains, shows the refusal. The indicator is then put back to
        // the current sort with signals blocked, so setting it does not call sort again.
        if (column >= 0 && !m_grid->hasAllRows(QStringLiteral("排序"))) {
            QHeaderView *hh = m_grid->view()->horizontalHeader();
            const QSignalBlocker quiet(hh);
            hh->setSortIndicator(sortColumn(), sortOrder());
            hh->viewport()->update();
            return;
        }
        QSortFilterProxyModel::sort(column, order);
    }
    void setRowFilter(std::function<bool(int)> accept)
    {
        m_rowFilter = std::move(accept);
        invalidateFilter();
    }

    void setReadOnly(bool ro)
    {
        if (ro == m_readOnly)
            return;
        m_readOnly = ro;
        // Every cell is reported changed so the view re-reads the flags; an empty model emits
        // nothing.
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
        if (m_readOnly)
            f &= ~Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // A read-only grid still lets a check column that its model offers be ticked (the
        // marks of a picker).
        if (m_readOnly && !(role == Qt::CheckStateRole && (flags(index) & Qt::ItemIsUserCheckable)))
            return false;
        return QSortFilterProxyModel::setData(index, value, role);
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &parent) const override
    {
        // The row filter sees source row numbers and runs before the search text.
        if (m_rowFilter && !m_rowFilter(sourceRow))
            return false;
        if (m_search.isEmpty())
            return true;
        const QAbstractItemModel *src = sourceModel();
        for (int c = 0; c < src->columnCount(parent); ++c) {
            // Hidden columns never match, so a search for a value present only in a hidden column
            // finds nothing.
            if (!m_grid->isColumnVisible(c))
                continue;
            const QString text = src->index(sourceRow, c, parent).data(Qt::DisplayRole).toString();
            if (text.contains(m_search, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const QVariant a = rawValue(left);
        const QVariant b = rawValue(right);
        const bool an = a.isNull() || (a.typeId() == QMetaType::QString && a.toString().isEmpty());
        const bool bn = b.isNull() || (b.typeId() == QMetaType::QString && b.toString().isEmpty());
        // Null and empty-string values sort before all others and are equal to each other, since
        // neither is less.
        if (an || bn)
            return an && !bn;   // empty values first
        const FieldType t = m_grid->fieldType(left.column());
        // A declared numeric type, or an undeclared type whose two values are both numeric,
        // compares as doubles. A value that fails to convert falls through to the date and text
        // comparisons.
        if (isNumericType(t) || (t == FieldType::Unknown && isNumericVariant(a) && isNumericVariant(b))) {
            bool okA = false, okB = false;
            const double x = a.toDouble(&okA);
            const double y = b.toDouble(&okB);
            if (okA && okB)
                return x < y;
        }
        if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
            return a.toDate() < b.toDate();
        if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
            return a.toDateTime() < b.toDateTime();
        // Locale-aware text is the last resort, which also covers values of mixed types.
        return QString::localeAwareCompare(a.toString(), b.toString()) < 0;
    }

private:
    DataGrid *m_grid;
    QString m_search;
    std::function<bool(int)> m_rowFilter;
    bool m_readOnly = false;
};

// The footer row, painted under the columns so that it follows their widths, order and the
// horizontal scroll position of the view.
class GridFooter : public QWidget {
public:
    explicit GridFooter(DataGrid *grid) : QWidget(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("footer"));
        setFixedHeight(kRowHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QPalette pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Button));
        QTableView *view = m_grid->m_view;
        QHeaderView *hh = view->horizontalHeader();
        // The viewport's origin in footer coordinates. sectionViewportPosition already includes
        // the horizontal scroll, so adding it lines each cell up under its column.
        const QPoint origin = view->viewport()->mapTo(m_grid, QPoint(0, 0)) - pos();
        const int left = origin.x();
        const int right = origin.x() + view->viewport()->width();
        // Clipping to the viewport's span keeps cells scrolled partly out of view from painting
        // outside it.
        p.setClipRect(QRect(left, 0, right - left, height()));
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(left, 0, right, 0);
        // Walking visual positions makes moved columns paint where they are shown.
        for (int v = 0; v < hh->count(); ++v) {
            const int logical = hh->logicalIndex(v);
            if (hh->isSectionHidden(logical))
                continue;
            const int x = left + hh->sectionViewportPosition(logical);
            const int w = hh->sectionSize(logical);
            // Sections lying wholly outside the visible span are skipped.
            if (x + w < left || x > right)
                continue;
            const QRect cell(x, 0, w, height());
            p.setPen(pal.color(QPalette::Mid));
            p.drawLine(cell.topRight(), cell.bottomRight());
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignCenter, m_grid->footerText(logical));
        }
    }

private:
    DataGrid *m_grid;
};

DataGrid::DataGrid(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_searchPanel = new QWidget(this);
    m_searchPanel->setObjectName(QStringLiteral("searchPanel"));
    auto *sl = new QHBoxLayout(m_searchPanel);
    sl->setContentsMargins(4, 3, 4, 3);
    auto *label = new QLabel(QStringLiteral("查找:"), m_searchPanel);
    m_searchEdit = new QLineEdit(m_searchPanel);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setClearButtonEnabled(true);
    m_searchEdit->setMaximumWidth(260);
    label->setBuddy(m_searchEdit);
    sl->addWidget(label);
    sl->addWidget(m_searchEdit);
    sl->addStretch(1);
    // The panel stays hidden until setup turns the search on.
    m_searchPanel->hide();
    layout->addWidget(m_searchPanel);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setHorizontalHeader(new GridHeader(m_view));
    m_view->setVerticalHeader(new IndicatorHeader(m_view));
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->setWordWrap(false);
    m_view->setItemDelegate(new CellDelegate(m_view));
    m_view->setShowGrid(true);
    m_view->setTabKeyNavigation(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_view, 1);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("fetchNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(4, 2, 4, 2);
    m_notice->hide();
    layout->addWidget(m_notice);

    m_footerWidget = new GridFooter(this);
    m_footerWidget->hide();
    layout->addWidget(m_footerWidget);

    m_proxy = new GridProxyModel(this);
    // EditRole matches the raw values that lessThan compares.
    m_proxy->setSortRole(Qt::EditRole);
    // No sort until a title is clicked: the rows keep the order the query gave them.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_view->horizontalHeader()->setSortIndicatorShown(true);
    m_view->setModel(m_proxy);
    m_view->setSortingEnabled(true);

    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // setSearchText still changes the edit while the panel is off, and m_search keeps that
        // text from filtering.
        if (!m_search)
            return;
        if (!text.isEmpty())
            completeRows();   // the row searched for may not have arrived yet
        m_proxy->setSearch(text);
    });

    QHeaderView *hh = m_view->horizontalHeader();
    // The footer repaints whenever columns resize, move, change geometry or scroll sideways,
    // because its cells follow them.
    auto repaintFooter = [this] { m_footerWidget->update(); };
    connect(hh, &QHeaderView::sectionResized, this, repaintFooter);
    connect(hh, &QHeaderView::sectionMoved, this, repaintFooter);
    connect(hh, &QHeaderView::geometriesChanged, this, repaintFooter);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintFooter);
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex &idx) {
        // A double-click reports the source row, not the shown row.
        emit rowDoubleClicked(m_proxy->mapToSource(idx).row());
    });
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);

    // Any change to rows, columns or values marks the sums dirty.
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::columnsInserted, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::columnsRemoved, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, &DataGrid::invalidateFooter);
    // The fetch error is read from header data, so the notice is rechecked on a reset and on
    // header changes.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &DataGrid::updateNotice);
    connect(m_proxy, &QAbstractItemModel::headerDataChanged, this, &DataGrid::updateNotice);
    // The view already has a selection model here because its model was set above.
    connectModel();
}

DataGrid::~DataGrid()
{
    // The children go after this destructor; nothing they emit on the way may reach us.
    m_proxy->disconnect(this);
    if (m_view->selectionModel())
        m_view->selectionModel()->disconnect(this);
    m_view->horizontalHeader()->disconnect(this);
    m_view->horizontalScrollBar()->disconnect(this);
    m_view->disconnect(this);
    m_searchEdit->disconnect(this);
    // Without these removals, events sent while the view and viewport are destroyed would still
    // reach eventFilter.
    m_view->removeEventFilter(this);
    m_view->viewport()->removeEventFilter(this);
}

void DataGrid::connectModel()
{
    // The selection model is replaced whenever the view's model is (re)set.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur, const QModelIndex &) {
                // Repainting the row indicator moves the triangle from the old row to the new one.
                m_view->verticalHeader()->viewport()->update();
                // -1 when no row is current.
                emit currentRowChanged(cur.isValid() ? m_proxy->mapToSource(cur).row() : -1);
            });
}

void DataGrid::setModel(QAbstractItemModel *model)
{
    // m_source is kept alongside the proxy because field names, types and fetch state are read
    // from it.
    m_source = model;
    m_proxy->setSourceModel(model);
    // Each new model starts unsorted, with rows in the order the source gives them.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_proxy->sort(-1);
    invalidateFooter();
    updateNotice();
}

QAbstractItemModel *DataGrid::sourceModel() const { return m_source; }
QSortFilterProxyModel *DataGrid::proxyModel() const { return m_proxy; }
QTableView *DataGrid::view() const { return m_view; }

void DataGrid::setKind(int tag)
{
    struct Kind { bool readOnly, footer, search; };
    // Indexed by tag: 0 to 2 are read-only and 3 to 5 editable; within each group the three are
    // plain, with search, and with search and footer.
    static constexpr Kind kinds[] = {
        {true, false, false}, {true, false, true}, {true, true, true},
        {false, false, false}, {false, false, true}, {false, true, true},
    };
    m_kind = tag;
    // An out-of-range tag is stored but changes nothing.
    if (tag < 0 || tag > 5)
        return;
    const Kind &k = kinds[tag];
    setup(k.readOnly, k.search, k.footer);
}

void DataGrid::setup(bool readOnly, bool searchPanel, bool footer)
{
    m_readOnly = readOnly;
    m_search = searchPanel;
    m_footer = footer;

    m_view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_view->horizontalHeader()->setSectionsMovable(false);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The proxy refuses edits on its own, apart from check marks, in addition to the view's edit
    // triggers.
    m_proxy->setReadOnly(readOnly);
    QPalette pal = m_view->palette();
    if (readOnly) {
        m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_view->setAlternatingRowColors(true);
        // Light green under dark text; on a dark style's light text a dark green, so every
        // second row stays readable.
        const bool dark = pal.color(QPalette::Base).lightness() < 128;
        pal.setColor(QPalette::AlternateBase, dark ? kAlternateGreenDark : kAlternateGreen);
    } else {
        m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                | QAbstractItemView::AnyKeyPressed);
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setAlternatingRowColors(false);
    }
    m_view->setPalette(pal);

    m_searchPanel->setVisible(searchPanel);
    // Hiding the panel also clears its text, so no invisible search stays in force.
    if (!searchPanel)
        m_searchEdit->clear();
    m_proxy->setSearch(searchPanel ? m_searchEdit->text() : QString());

    m_footerWidget->setVisible(footer);
    invalidateFooter();
}

int DataGrid::columnByField(const QString &field) const
{
    if (!m_source)
        return -1;
    // First case-insensitive match, e.g. "qty" finds a column named "QTY"; -1 when there is no
    // match or no model.
    for (int c = 0; c < m_source->columnCount(); ++c)
        if (fieldName(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString DataGrid::fieldName(int column) const
{
    if (!m_source)
        return {};
    // A non-empty FieldNameRole value wins; otherwise the shown title serves as the name.
    const QVariant v = m_source->headerData(column, Qt::Horizontal, FieldNameRole);
    if (v.isValid() && !v.toString().isEmpty())
        return v.toString();
    return m_source->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

FieldType DataGrid::fieldType(int column) const
{
    if (!m_source)
        return FieldType::Unknown;
    const QVariant v = m_source->headerData(column, Qt::Horizontal, FieldTypeRole);
    if (!v.isValid())
        return FieldType::Unknown;
    // The stored integer is cast straight to FieldType.
    return static_cast<FieldType>(v.toInt());
}

void DataGrid::setColumnVisible(const QString &field, bool visible)
{
    const int c = columnByField(field);
    // isColumnHidden equal to !visible means the column is already as asked, so nothing is redone.
    if (c < 0 || m_view->isColumnHidden(c) == !visible)
        return;
    m_view->setColumnHidden(c, !visible);
    applyColumnVisibilityChange();
}

void DataGrid::applyColumnVisibilityChange()
{
    // The search looks only at what is shown, so a column that appears or disappears changes
    // which rows match.
    if (!m_proxy->search().isEmpty())
        m_proxy->refilter();
    invalidateFooter();
    m_view->horizontalHeader()->updateGeometry();
    emit m_view->horizontalHeader()->geometriesChanged();
}

bool DataGrid::isColumnVisible(int column) const
{
    // Takes a source column number, and returns false when there is no model.
    return m_source && column >= 0 && column < m_source->columnCount()
        && !m_view->isColumnHidden(column);
}

QList<int> DataGrid::visibleColumns() const
{
    QList<int> out;
    const QHeaderView *hh = m_view->horizontalHeader();
    // Visual order, so the first entry is the leftmost shown column.
    for (int v = 0; v < hh->count(); ++v) {
        const int logical = hh->logicalIndex(v);
        if (!hh->isSectionHidden(logical))
            out << logical;
    }
    return out;
}

int DataGrid::rowCount() const
{
    // Even this const call fetches every remaining row, so it can show the progress dialog and
    // process events.
    const_cast<DataGrid *>(this)->completeRows();
    return m_proxy->rowCount();
}

bool DataGrid::isComplete() const
{
    // No model counts as complete.
    return !m_source || !m_source->canFetchMore({});
}

void DataGrid::completeRows()
{
    QAbstractItemModel *src = m_source;
    // m_completing stops re-entry from events processed inside the loop, such as a paint that asks
    // for the footer.
    if (!src || m_completing || !src->canFetchMore({}))
        return;
    m_completing = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The guard restores the cursor and clears the flag on every way out of this function.
    const auto restore = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        m_completing = false;
    });
    QProgressDialog progress(this);
    progress.setWindowTitle(QStringLiteral("正在读取数据"));
    progress.setCancelButton(nullptr);
    // A 0..0 range shows a busy bar, and the dialog appears only if the fetch takes longer than
    // 400 ms.
    progress.setRange(0, 0);
    progress.setMinimumDuration(400);
    progress.setWindowModality(Qt::WindowModal);
    // The QPointer ends the loop if the model is deleted while events are processed.
    QPointer<QAbstractItemModel> guard(src);
    while (guard && guard->canFetchMore({})) {
        guard->fetchMore({});
        if (!guard)
            break;
        progress.setLabelText(QStringLiteral("正在读取数据，已读取 %1 行…").arg(guard->rowCount()));
        progress.setValue(0);
        // User input is held back so clicks and keys do not act on a half-filled grid; paints and
        // timers still run.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

QString DataGrid::fetchError() const
{
    // Read from column 0's header data; an empty string means no error.
    return m_source ? m_source->headerData(0, Qt::Horizontal, FetchErrorRole).toString() : QString();
}

QString DataGrid::incompleteNotice(int rows, const QString &error)
{
    return QStringLiteral("数据读取中断，列表不完整：只读取了前 %1 行（%2）。请刷新后重试。").arg(rows).arg(error);
}

QString DataGrid::incompleteRefusal(const QString &what, int rows, const QString &error)
{
    return QStringLiteral("列表不完整，不能%1：数据读取中断，只读取了前 %2 行（%3）。请刷新后重试。")
        .arg(what)
        .arg(rows)
        .arg(error);
}

// what names the refused action in the message, as the proxy's sort passes its own word; true
// means no fetch error remains after completing.
bool DataGrid::hasAllRows(const QString &what)
{
    completeRows();
    const QString error = fetchError();
    if (error.isEmpty())
        return true;
    ShowInfo(incompleteRefusal(what, m_source ? m_source->rowCount() : 0, error));
    return false;
}

void DataGrid::updateNotice()
{
    const QString error = fetchError();
    // rowsIncomplete is emitted only when the notice goes from hidden to shown, so repeated header
    // changes with the same error emit it once.
    const bool was = !m_notice->isHidden();
    if (error.isEmpty()) {
        m_notice->hide();
        m_notice->clear();
        return;
    }
    // A non-empty error implies m_source is set, since fetchError returns an empty string without
    // a model.
    m_notice->setText(incompleteNotice(m_source->rowCount(), error));
    m_notice->show();
    invalidateFooter();
    if (!was)
        emit rowsIncomplete(error);
}

int DataGrid::sourceRowAt(int shownRow) const
{
    // A shown row out of range maps to an invalid index, whose row is -1.
    return m_proxy->mapToSource(m_proxy->index(shownRow, 0)).row();
}

int DataGrid::currentSourceRow() const
{
    const QModelIndex cur = m_view->currentIndex();
    return cur.isValid() ? m_proxy->mapToSource(cur).row() : -1;
}

void DataGrid::setCurrentSourceRow(int sourceRow)
{
    // Fetches batches until the row exists or nothing is left, without the progress dialog.
    while (m_source && sourceRow >= m_source->rowCount() && m_source->canFetchMore({}))
        m_source->fetchMore({});
    if (!m_source || sourceRow < 0 || sourceRow >= m_source->rowCount())
        return;
    // Uses the first shown column, so the current cell never lands in a hidden column.
    int col = 0;
    const QList<int> cols = visibleColumns();
    if (!cols.isEmpty())
        col = cols.first();
    const QModelIndex idx = m_proxy->mapFromSource(m_source->index(sourceRow, col));
    // Invalid when the search or row filter has hidden that row.
    if (!idx.isValid())
        return;
    m_view->setCurrentIndex(idx);
    m_view->scrollTo(idx);
}

QList<int> DataGrid::selectedSourceRows() const
{
    QList<int> rows;
    // With SelectRows each cell is its own index, so repeats are dropped. Without a selection the
    // current row is used, and the result is in ascending source order.
    const auto indexes = m_view->selectionModel()->selectedIndexes();
    for (const QModelIndex &idx : indexes) {
        const int r = m_proxy->mapToSource(idx).row();
        if (!rows.contains(r))
            rows << r;
    }
    if (rows.isEmpty() && currentSourceRow() >= 0)
        rows << currentSourceRow();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString DataGrid::searchText() const { return m_searchEdit->text(); }

void DataGrid::setRowFilter(std::function<bool(int)> accept)
{
    // Clearing the filter with an empty function fetches nothing.
    if (accept)
        completeRows();   // the filter narrows every row, not only those arrived
    m_proxy->setRowFilter(std::move(accept));
}

void DataGrid::setSearchText(const QString &text) { m_searchEdit->setText(text); }

void DataGrid::invalidateFooter()
{
    // Rows arrive one signal at a time while a dataset fills; the sums are added up once, when
    // they are next shown or asked for.
    m_footerDirty = true;
    m_footerWidget->update();
}

QString DataGrid::footerText(int column) const
{
    // With a fetch error, only column 0 shows a marker and every sum stays blank.
    if (m_footer && !fetchError().isEmpty())   // sums of part of the rows would pass for all
        return column == 0 && isColumnVisible(column) ? QStringLiteral("不完整") : QString();
    // Painting must not run the fetch loop, so summing is deferred to a zero-delay timer;
    // m_footerScheduled keeps at most one pending.
    if (m_footerDirty && m_footer && !isComplete()) {
        // Asked while painting: the sums wait for every row, fetched outside the paint.
        auto *self = const_cast<DataGrid *>(this);
        if (!m_footerScheduled) {
            self->m_footerScheduled = true;
            QTimer::singleShot(0, self, [self] {
                self->m_footerScheduled = false;
                if (self->m_footerDirty)
                    self->recalcFooter();
            });
        }
        return {};
    }
    // All rows are present here, so the sums are added up now.
    if (m_footerDirty)
        const_cast<DataGrid *>(this)->recalcFooter();
    // Visibility is read here, not when summing, so a column hidden by any route is blank.
    if (!m_footer || column < 0 || column >= m_footerTexts.size() || !isColumnVisible(column))
        return {};
    // Column 0 is never summed; it carries the total label.
    if (column == 0)
        return QStringLiteral("合计");
    return m_footerTexts.at(column);
}

QString DataGrid::formatSum(double sum, FieldType type)
{
    // Integer types round to whole numbers away from zero at .5, so 12.5 shows as 13.
    if (type == FieldType::SmallInt || type == FieldType::Integer)
        return QString::number(std::llround(sum));
    // Shortest form of the value rounded to 6 places, so 0.1 + 0.2 shows as 0.3.
    QString s = QString::number(std::round(sum * 1e6) / 1e6, 'f', 6);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

void DataGrid::recalcFooter()
{
    m_footerDirty = false;
    m_footerTexts.clear();
    if (!m_footer || !m_source) {
        m_footerWidget->update();
        return;
    }
    // Every remaining row is fetched first, which may show the progress dialog.
    completeRows();   // the sums are those of every row
    // Reached when completeRows is already running further up the stack; the sums stay dirty and
    // are added up later.
    if (!isComplete()) {   // asked while the rows are being completed: they add up after
        m_footerDirty = true;
        return;
    }
    m_footerDirty = false;
    const int cols = m_source->columnCount();
    m_footerTexts.resize(cols);
    const int rows = m_proxy->rowCount();
    // The sums run over the proxy's rows, so the search and the row filter narrow them.
    for (int c = 1; c < cols; ++c) {
        const FieldType t = fieldType(c);
        if (!isSummable(t))
            continue;
        double sum = 0;
        for (int r = 0; r < rows; ++r)
            sum += rawValue(m_proxy->index(r, c)).toDouble();
        m_footerTexts[c] = formatSum(sum, t);
    }
    m_footerWidget->update();
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Select-all covers every row, so the rest are fetched before the view handles the key.
    if (watched == m_view && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll))
        completeRows();
    // A viewport resize changes the footer's clip width.
    if ((watched == m_view || watched == m_view->viewport()) && event->type() == QEvent::Resize)
        m_footerWidget->update();
    // The event is never consumed here; the view still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace vx

/*
 * Adapts a Dataset to a Qt table model that shows rows only as far as they have arrived. m_shown
 * counts the rows handed to views; fetchMore and showArrived grow it with beginInsertRows, and
 * every structural dataset signal resets it to the fetched count. m_hungry links the two paths:
 * when a fetchMore finds nothing new, the next rowsArrived shows its rows at once without waiting
 * for the view to ask again. Cell roles come from the per-field settings (titles, check-box flags,
 * decimals), and edits go through the dataset's current row.
 */
#include "data/datasetmodel.h"

namespace vx {

using namespace Qt::StringLiterals;

namespace {
// How long a fetchMore that finds no new row waits for the next batch (the grid's own loop).
constexpr int kWaitMs = 20;
}

DatasetModel::DatasetModel(Dataset *dataset, QObject *parent)
    : QAbstractTableModel(parent), m_ds(dataset), m_shown(dataset ? dataset->fetchedCount() : 0)
{
    auto reset = [this] {
        beginResetModel();
        m_shown = m_ds ? m_ds->fetchedCount() : 0;
        m_hungry = false;
        endResetModel();
    };
    connect(dataset, &Dataset::reset, this, reset);
    // Outside a hungry state arrivals are ignored; views pick them up through canFetchMore and
    // fetchMore.
    connect(dataset, &Dataset::rowsArrived, this, [this](int, int) {
        if (m_hungry)
            showArrived();
    });
    // A fetch that failed half way: its rows are all there is, and the views hear why.
    connect(dataset, &Dataset::fetchFinished, this, [this] {
        // A fetch that ends normally needs nothing here: canFetchMore stays true while arrived
        // rows are unshown.
        if (!m_ds || m_ds->fetchError().isEmpty())
            return;
        showArrived();
        // Headers are re-read so views can show FetchErrorRole.
        if (columnCount() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    });
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    // The dataset has already changed when these arrive; a reset keeps views consistent.
    connect(dataset, &Dataset::rowInserted, this, reset);
    connect(dataset, &Dataset::rowRemoved, this, reset);
}

void DatasetModel::setTitle(const QString &field, const QString &title)
{
    // Keys are lower case to match the case-insensitive lookups in data and headerData; the header
    // signal fires only when the field is already a column.
    m_titles.insert(field.toLower(), title);
    const int c = m_ds ? m_ds->indexOf(field) : -1;
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

void DatasetModel::setFlagField(const QString &field, bool mark)
{
    // Each call only adds: a field once marked stays a mark even if set again with mark false.
    m_flags.insert(field.toLower());
    if (mark)
        m_marks.insert(field.toLower());
}

void DatasetModel::setDecimals(const QString &field, int decimals)
{
    m_decimals.insert(field.toLower(), decimals);
}

bool DatasetModel::isFlagColumn(int column) const
{
    return m_ds && column >= 0 && column < m_ds->columnCount()
        && m_flags.contains(m_ds->columns().at(column).name.toLower());
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    // Clamped to fetchedCount so a dataset now holding fewer rows than m_shown never yields
    // out-of-range rows before its reset arrives.
    return (parent.isValid() || !m_ds) ? 0 : qMin(m_shown, m_ds->fetchedCount());
}

bool DatasetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_ds && (m_shown < m_ds->fetchedCount() || m_ds->isFetching());
}

void DatasetModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_ds)
        return;
    // Only when every arrived row is already shown: take in pending rows first, and block up to
    // kWaitMs only if that brought none.
    if (m_shown >= m_ds->fetchedCount() && m_ds->isFetching()) {
        m_ds->takeArrived();
        if (m_shown >= m_ds->fetchedCount())
            m_ds->waitForRows(kWaitMs);
    }
    // Still nothing while the fetch runs: the next rowsArrived shows rows straight away.
    m_hungry = m_shown >= m_ds->fetchedCount() && m_ds->isFetching();
    showArrived();
}

void DatasetModel::showArrived()
{
    const int arrived = m_ds ? m_ds->fetchedCount() : 0;
    if (arrived <= m_shown)
        return;
    m_hungry = false;
    // Example: 50 shown, 120 arrived inserts rows 50 through 119 and sets m_shown to 120.
    beginInsertRows({}, m_shown, arrived - 1);
    m_shown = arrived;
    endInsertRows();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return (parent.isValid() || !m_ds) ? 0 : m_ds->columnCount();
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!m_ds || !index.isValid())
        return {};
    const QVariant v = m_ds->value(index.row(), index.column());
    // Editors get the raw value, never the formatted text.
    if (role == Qt::EditRole)
        return v;
    // Flag columns answer only the check state: "Y" is ticked, anything else, null included,
    // unticked; no text is shown.
    if (isFlagColumn(index.column())) {
        if (role == Qt::CheckStateRole)
            return v.toString() == u"Y"_s ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (!m_decimals.isEmpty() && (role == Qt::DisplayRole || role == Qt::TextAlignmentRole)) {
        const auto d = m_decimals.constFind(m_ds->columns().at(index.column()).name.toLower());
        if (d != m_decimals.cend()) {
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            bool ok = false;
            const double number = v.toDouble(&ok);
            // Null or non-numeric values pass through unformatted; with 2 decimals 12.5 shows as
            // "12.50".
            return ok && !v.isNull() ? QVariant(QString::number(number, 'f', *d)) : v;
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDate: return v.toDate().toString(u"yyyy-MM-dd"_s);
    case QMetaType::QDateTime: return v.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
    case QMetaType::QTime: return v.toTime().toString(u"hh:mm:ss"_s);
    default: return v;
    }
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // A cell that is neither editable nor checkable under the current flags rejects every role.
    if (!m_ds || !index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    QVariant v = value;
    if (role == Qt::CheckStateRole && isFlagColumn(index.column()))
        v = value.toInt() == Qt::Checked ? u"Y"_s : u"N"_s;
    else if (role != Qt::EditRole)
        return false;
    // Dataset::setValue writes the current row, so the edited row is made current first.
    if (m_ds->currentRow() != index.row())
        m_ds->setCurrentRow(index.row());
    m_ds->setValue(index.column(), v);
    return true;
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // In a read-only model a flag column is checkable only when marked; otherwise flag columns are
    // checkable but never get ItemIsEditable.
    if (isFlagColumn(index.column()))
        return m_readOnly && !m_marks.contains(m_ds->columns().at(index.column()).name.toLower())
                   ? f
                   : f | Qt::ItemIsUserCheckable;
    if (!m_readOnly && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_ds || section < 0 || section >= m_ds->columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const Column &c = m_ds->columns().at(section);
    switch (role) {
    case FieldTypeRole: return int(c.type);
    case FieldNameRole: return c.name;
    case FetchErrorRole: return m_ds->fetchError();
    case Qt::DisplayRole: return m_titles.value(c.name.toLower(), c.name);
    default: return {};
    }
}

} // namespace vx

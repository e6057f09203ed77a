/*
 * Adapts report data to numbered columns and rows, either from an in-memory table or from a Qt
 * item model read through its header roles and edit-role data, with case-insensitive field lookup.
 * It also resolves a template file name to a path, trying a per-store subdirectory before the
 * shared reports directory.
 */
#include "reports/engine/datasource.h"

#include <QFileInfo>

namespace vx::report {

// The first case-insensitive match wins, so "Name" and "NAME" resolve to the lowest index; -1 when
// no column matches.
int ReportDataSource::columnIndex(const QString &field) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i)
        if (columnName(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

MemoryDataSource::MemoryDataSource(QString name, QList<Column> columns)
    : m_name(std::move(name)), m_columns(std::move(columns))
{
}

void MemoryDataSource::addColumn(const QString &name, vx::FieldType type)
{
    m_columns.append({name, type});
}

void MemoryDataSource::addRow(const QVariantList &row)
{
    m_rows.append(row);
}

QVariant MemoryDataSource::value(int row, int col) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const QVariantList &r = m_rows.at(row);
    // A short row or an out-of-range column yields an invalid QVariant, as does a bad row.
    return col >= 0 && col < r.size() ? r.at(col) : QVariant();
}

int ModelDataSource::columnCount() const
{
    return m_model ? m_model->columnCount() : 0;
}

QString ModelDataSource::columnName(int i) const
{
    const QString field = m_model->headerData(i, Qt::Horizontal, vx::FieldNameRole).toString();
    // Falls back to the header's display text when no field name is set.
    return field.isEmpty() ? m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() : field;
}

vx::FieldType ModelDataSource::fieldType(int i) const
{
    const QVariant t = m_model->headerData(i, Qt::Horizontal, vx::FieldTypeRole);
    return t.isValid() ? vx::FieldType(t.toInt()) : vx::FieldType::Unknown;
}

int ModelDataSource::rowCount() const
{
    if (!m_model)
        return 0;
    // A report prints every row: a model still receiving its rows (a streamed list) gets them all.
    auto *model = const_cast<QAbstractItemModel *>(m_model);
    while (model->canFetchMore({}))
        model->fetchMore({});
    return m_model->rowCount();
}

QVariant ModelDataSource::value(int row, int col) const
{
    // EditRole returns the raw value rather than formatted display text.
    return m_model->data(m_model->index(row, col), Qt::EditRole);
}

bool isPlainFileName(const QString &name)
{
    const QString n = name.trimmed();
    // Rejects empty names, "." and "..", separators, colons and NUL, so a name is a single entry
    // within one directory.
    return !n.isEmpty() && n != u"." && n != u".." && !n.contains(u'/') && !n.contains(u'\\')
        && !n.contains(u':') && !n.contains(QChar(0));
}

QString findTemplateFile(const QString &reportsDir, const QString &storeCode, const QString &fileName)
{
    const QString file = fileName.trimmed();
    if (!isPlainFileName(file))
        return QString();
    QString dir = reportsDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    const QString store = storeCode.trimmed();
    // Example: dir "reports", store "S1", file "inv.xml" tries "reports/S1/inv.xml", then
    // "reports/inv.xml"; an empty string means neither exists.
    if (isPlainFileName(store) && QFileInfo::exists(dir + store + u'/' + file))
        return dir + store + u'/' + file;
    if (QFileInfo::exists(dir + file))
        return dir + file;
    return QString();
}

} // namespace vx::report

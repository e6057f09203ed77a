/*
 * Answers the report engine's questions about columns, types, rows and values from a window's
 * dataset. Each call checks the pointer first, so a null or destroyed dataset reads as no columns
 * and no rows.
 */
#include "reports/datasetsource.h"

namespace vx::report {

// With no name given, the dataset's object name is used; a null dataset and an empty name leave
// the name empty.
DatasetDataSource::DatasetDataSource(const vx::Dataset *ds, QString name)
    : m_ds(ds), m_name(name.isEmpty() && ds ? ds->objectName() : std::move(name))
{
}

int DatasetDataSource::columnCount() const
{
    return m_ds ? m_ds->columnCount() : 0;
}

QString DatasetDataSource::columnName(int i) const
{
    return m_ds && i >= 0 && i < m_ds->columnCount() ? m_ds->columns().at(i).name : QString();
}

vx::FieldType DatasetDataSource::fieldType(int i) const
{
    return m_ds && i >= 0 && i < m_ds->columnCount() ? m_ds->columns().at(i).type : vx::FieldType::Unknown;
}

int DatasetDataSource::rowCount() const
{
    return m_ds && m_ds->isOpen() ? m_ds->rowCount() : 0;
}

QVariant DatasetDataSource::value(int row, int col) const
{
    return m_ds ? m_ds->value(row, col) : QVariant();
}

} // namespace vx::report

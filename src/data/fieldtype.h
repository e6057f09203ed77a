#pragma once
#include <Qt>

namespace vx {

// The type of a dataset column, as the grids and the report engine see it. Footer totals sum
// SmallInt, Integer, Float and Bcd columns; Currency and LargeInt columns get no sum.
enum class FieldType {
    String, Memo, SmallInt, Integer, LargeInt, Float, Currency, Bcd,
    Boolean, Date, Time, DateTime, Blob, Unknown
};

// Roles a model adapter over a dataset answers in headerData(section, Qt::Horizontal, role).
enum DatasetRole {
    FieldTypeRole = Qt::UserRole + 100,   // int(FieldType)
    FieldNameRole,                        // QString, the column's field name
    // QString: why the rows stopped coming before the last one (empty while they come and
    // when every row came). The rows that arrived stay; the list is incomplete.
    FetchErrorRole,
};

inline bool isSummable(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Float
        || t == FieldType::Bcd;
}

} // namespace vx

#pragma once
// Fetched rows kept compactly: per cell one kind byte and 8 bytes (an integer, a double, a
// date, or where its text lies), texts as UTF-8 in one buffer per batch with a short text that
// repeats stored once. A dataset's rows refer to it until they are edited; 100,000 rows of 36
// columns take some 40 MB instead of the 250 MB a QVariant per cell costs.

#include "data/fieldtype.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <memory>
#include <vector>

namespace vx {

// The rows of one batch, read from packed cells (wire::PackedReader) and typed by the
// columns' FieldTypes as Connection::typed types a value. Built in any thread, then only read.
class RowBatch {
public:
    RowBatch(const QList<FieldType> &types, const QByteArray &packed);   // DataError on bad cells
    int rowCount() const { return m_rows; }
    QVariant value(int row, int column) const;

private:
    enum Kind : quint8 { Null, False, True, Int, Double, Text, Date, DateTime, Other };
    void put(const QVariant &v, qsizetype cell);
    void putText(const char *utf8, qsizetype size, qsizetype cell);

    int m_width = 0;
    int m_rows = 0;
    std::vector<quint8> m_kinds;
    std::vector<quint64> m_bits;
    QByteArray m_text;
    QList<QVariant> m_other;
};

// The batches of one result in order, addressed by row number.
class RowStore {
public:
    void clear();
    void append(std::shared_ptr<const RowBatch> batch);
    int rowCount() const { return m_count; }
    QVariant value(int row, int column) const;

private:
    std::vector<std::shared_ptr<const RowBatch>> m_batches;
    std::vector<int> m_starts;   // first row of each batch
    int m_count = 0;
};

} // namespace vx

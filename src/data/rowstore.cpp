/*
 * Decodes packed server cells into RowBatch. Each cell is stored as a kind byte plus 64 bits in
 * two parallel vectors. Texts go into one UTF-8 buffer per batch, addressed as offset << 24 |
 * length. A short text that repeats is stored once, through a map of views into that buffer.
 * Values that fit no kind are kept in m_other by index. RowStore chains the batches and finds a
 * row's batch by binary search over the first row number of each batch.
 */
#include "data/rowstore.h"

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/wire.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace vx {

namespace {

// Texts up to this size are looked up before being stored: codes, flags, store names and
// dates written as text repeat from row to row.
constexpr qsizetype kSharedText = 32;

} // namespace

// Empty input gives zero rows, even when there are no columns.
RowBatch::RowBatch(const QList<FieldType> &types, const QByteArray &packed) : m_width(int(types.size()))
{
    if (packed.isEmpty())
        return;
    // With no columns the inner loop reads nothing, so the reader would never reach its end.
    if (m_width == 0)
        throw DataError(QStringLiteral("服务器返回的数据无效"));
    // The texts never take more room than the cells that carry them: reserving that keeps the
    // buffer in place, so the lookup of repeated texts can point into it.
    m_text.reserve(packed.size());
    // The guess assumes about 4 bytes per cell: 4000 bytes over 10 columns reserve 101 rows, that
    // is 1010 cells.
    const qsizetype guess = packed.size() / (4 * m_width) + 1;
    m_kinds.reserve(size_t(guess * m_width));
    m_bits.reserve(size_t(guess * m_width));
    // The keys are views into m_text, and they stay valid only because m_text never reallocates
    // while this map exists.
    std::unordered_map<std::string_view, quint64> shared;
    wire::PackedReader cells(packed);
    while (!cells.atEnd()) {
        for (int c = 0; c < m_width; ++c) {
            const qsizetype cell = qsizetype(m_kinds.size());
            m_kinds.push_back(Null);
            m_bits.push_back(0);
            const FieldType type = types.at(c);
            const char *utf8 = nullptr;
            qsizetype size = 0;
            // Text columns take the text path first; any other cell is read below as a general
            // value.
            if ((type == FieldType::String || type == FieldType::Memo) && cells.nextText(&utf8, &size)) {
                if (size <= kSharedText) {
                    const std::string_view key(utf8, size_t(size));
                    const auto it = shared.find(key);
                    // A repeat reuses the first copy's offset and length, so no bytes are added.
                    if (it != shared.end()) {
                        m_kinds[cell] = Text;
                        m_bits[cell] = it->second;
                        continue;
                    }
                    putText(utf8, size, cell);
                    // Only texts that landed in m_text are registered; a text sent to m_other is
                    // not shared.
                    if (m_kinds[cell] == Text)
                        shared.emplace(std::string_view(m_text.constData() + (m_bits[cell] >> 24), size_t(size)),
                                   m_bits[cell]);
                } else {
                    putText(utf8, size, cell);
                }
                continue;
            }
            const QVariant raw = cells.next();
            // A text value that is already a QString is kept as is; every other value is converted
            // by Connection::typed.
            put((type == FieldType::String || type == FieldType::Memo) && raw.metaType().id() == QMetaType::QString
                    ? raw
                    : Connection::typed(raw, type),
                cell);
        }
        ++m_rows;
    }
    // Shrinking here is allowed because the map of views is gone; later reads use offsets only.
    m_text.squeeze();
    m_kinds.shrink_to_fit();
    m_bits.shrink_to_fit();
}

void RowBatch::putText(const char *utf8, qsizetype size, qsizetype cell)
{
    // The low 24 bits hold the length, so a text needs fewer than 2^24 bytes. The capacity check
    // keeps the buffer from reallocating under the shared views. For example, 20 bytes at offset
    // 1000 give bits = 1000 << 24 | 20.
    if (size >= (1 << 24) || m_text.size() + size > m_text.capacity()) {
        m_kinds[cell] = Other;
        m_bits[cell] = quint64(m_other.size());
        m_other << QVariant(QString::fromUtf8(utf8, size));
        return;
    }
    m_kinds[cell] = Text;
    m_bits[cell] = (quint64(m_text.size()) << 24) | quint64(size);
    m_text.append(utf8, size);
}

void RowBatch::put(const QVariant &v, qsizetype cell)
{
    // The cell was created as Null, so an invalid or null value needs no write.
    if (!v.isValid() || v.isNull())
        return;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        m_kinds[cell] = v.toBool() ? True : False;
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        m_kinds[cell] = Int;
        // All integer types are widened to 64 bits, and value() returns them as qint64.
        m_bits[cell] = quint64(v.toLongLong());
        return;
    case QMetaType::Double: {
        const double d = v.toDouble();
        m_kinds[cell] = Double;
        // The double's bit pattern is copied unchanged, so value() restores it exactly.
        std::memcpy(&m_bits[cell], &d, sizeof d);
        return;
    }
    case QMetaType::QString: {
        const QByteArray utf8 = v.toString().toUtf8();
        putText(utf8.constData(), utf8.size(), cell);
        return;
    }
    case QMetaType::QDate:
        m_kinds[cell] = Date;
        m_bits[cell] = quint64(v.toDate().toJulianDay());
        return;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        // Only local-time values are packed, because value() rebuilds them with
        // fromMSecsSinceEpoch as local time; others go to m_other with their time spec.
        if (t.timeSpec() == Qt::LocalTime) {
            m_kinds[cell] = DateTime;
            m_bits[cell] = quint64(t.toMSecsSinceEpoch());
            return;
        }
        break;
    }
    default:
        break;
    }
    m_kinds[cell] = Other;
    m_bits[cell] = quint64(m_other.size());
    m_other << v;
}

QVariant RowBatch::value(int row, int column) const
{
    // No bounds check: RowStore::value checks the row before calling this.
    const size_t cell = size_t(row) * size_t(m_width) + size_t(column);
    const quint64 bits = m_bits[cell];
    switch (Kind(m_kinds[cell])) {
    case Null: return QVariant();
    case False: return QVariant(false);
    case True: return QVariant(true);
    case Int: return QVariant(qint64(bits));
    case Double: {
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case Text: return QVariant(QString::fromUtf8(m_text.constData() + (bits >> 24), qsizetype(bits & 0xffffff)));
    case Date: return QVariant(QDate::fromJulianDay(qint64(bits)));
    case DateTime: return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(bits)));
    case Other: return m_other.at(qsizetype(bits));
    }
    return QVariant();
}

void RowStore::clear()
{
    m_batches.clear();
    m_starts.clear();
    m_count = 0;
}

void RowStore::append(std::shared_ptr<const RowBatch> batch)
{
    // Empty batches are skipped so each start is distinct, which the binary search in value()
    // relies on.
    if (!batch || batch->rowCount() == 0)
        return;
    m_starts.push_back(m_count);
    m_count += batch->rowCount();
    m_batches.push_back(std::move(batch));
}

QVariant RowStore::value(int row, int column) const
{
    if (row < 0 || row >= m_count)
        return QVariant();
    // With starts {0, 100, 250}, row 120: upper_bound points at 250, one step back is 100, so
    // batch 1 and local row 20. Since the first start is 0 and row >= 0, the step back never goes
    // before begin.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), row) - 1;
    const size_t b = size_t(it - m_starts.begin());
    return m_batches[b]->value(row - *it, column);
}

} // namespace vx

/*
 * Converts QVariant values to and from QCborValue, and writes and reads packed cells, which are a
 * flat run of CBOR items with no enclosing array. PackedWriter appends the CBOR head and payload
 * of each value to m_out, which grows ahead of the written length m_size. bytes() trims that
 * buffer and shares it, and clear() rewinds it, taking a fresh buffer when the shared one is still
 * held elsewhere. PackedReader walks its own copy of the bytes with a cursor. It decodes integers,
 * texts, bytes, simple values and doubles itself, hands any other item to Qt's CBOR parser, and
 * converts that result with fromCbor().
 */
#include "data/wire.h"

#include "data/dataerror.h"

#include <QCborArray>
#include <QCborMap>
#include <QDate>
#include <QDateTime>
#include <QCborStreamReader>

#include <cstring>
#include <limits>

namespace vx::wire {

namespace {

// An integer of any width as the wire's 64-bit integer; false for other types.
bool integerOf(const QVariant &v, qint64 *out)
{
    // Signed and narrow types go through toLongLong(); the unsigned long types are read as
    // unsigned and then cast to qint64.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        *out = v.toLongLong();
        return true;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        *out = qint64(v.toULongLong());
        return true;
    default:
        return false;
    }
}

} // namespace

QCborValue toCbor(const QVariant &v)
{
    // Integers are tested before the switch, so every integer width becomes one CBOR integer.
    if (!v.isValid() || v.isNull())
        return QCborValue(QCborValue::Null);
    if (qint64 n = 0; integerOf(v, &n))
        return QCborValue(n);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QCborValue(v.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(v.toDouble());
    case QMetaType::QByteArray:
        return QCborValue(v.toByteArray());
    case QMetaType::QDateTime:
        return QCborValue(v.toDateTime());
    case QMetaType::QDate:
        // CBOR has no date type, so a date goes as a date-time at the start of that day in local
        // time, and fromCbor() returns it as a QDateTime.
        return QCborValue(v.toDate().startOfDay());
    case QMetaType::QTime:
        // A time becomes text such as "09:05:30": milliseconds are dropped, and it comes back as a
        // string.
        return QCborValue(v.toTime().toString(QStringLiteral("hh:mm:ss")));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QCborArray a;
        for (const QVariant &item : v.toList())
            a.append(toCbor(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        QCborMap m;
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            m.insert(it.key(), toCbor(it.value()));
        return m;
    }
    default:
        // QString and every other unlisted type go as their toString() text.
        return QCborValue(v.toString());
    }
}

QVariant fromCbor(const QCborValue &v)
{
    switch (v.type()) {
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QVariant();
    case QCborValue::False:
        return false;
    case QCborValue::True:
        return true;
    // Every integer comes back as qint64 whatever width it was sent with, so an Int that is sent
    // returns as a LongLong.
    case QCborValue::Integer:
        return QVariant(qint64(v.toInteger()));
    case QCborValue::Double:
        return v.toDouble();
    case QCborValue::ByteArray:
        return v.toByteArray();
    case QCborValue::String:
        return v.toString();
    case QCborValue::DateTime:
        return v.toDateTime();
    case QCborValue::Array: {
        QVariantList list;
        for (const QCborValue &item : v.toArray())
            list << fromCbor(item);
        return list;
    }
    case QCborValue::Map: {
        QVariantMap map;
        const QCborMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            map.insert(it.key().toString(), fromCbor(it.value()));
        return map;
    }
    default:
        return v.toVariant();
    }
}

char *PackedWriter::room(qsizetype bytes)
{
    // Grows only when the unused tail is too short. With size 100, m_size 95 and bytes 9, want is
    // 104: if capacity is 100 the array becomes 200 long, so a run of small writes costs amortised
    // constant time.
    if (m_out.size() - m_size < bytes) {
        const qsizetype want = m_size + bytes;
        m_out.resize(want <= m_out.capacity() ? m_out.capacity() : qMax(want, m_out.size() * 2));
    }
    return m_out.data() + m_size;
}

QByteArray PackedWriter::bytes() const
{
    // Trims the reserved tail so the returned array holds only written cells.
    if (m_out.size() != m_size)
        m_out.resize(m_size);   // a smaller size in the same buffer: nothing moves
    return m_out;
}

void PackedWriter::clear()
{
    m_size = 0;
    // A detached buffer is reused as it is, and the old bytes are simply overwritten.
    if (!m_out.isDetached()) {
        // The cells were handed on and are still held: writing over them would copy them
        // first, so the next cells go to a new buffer of the same room.
        const qsizetype keep = m_out.capacity();
        m_out = QByteArray();
        m_out.resize(keep);
    }
}

// Writes a CBOR initial byte: the major type in the top three bits, then n itself when under 24,
// or info 24..27 followed by n big-endian in 1, 2, 4 or 8 bytes. For example, major 3 with n 300
// gives 0x79 0x01 0x2C. room(9) covers the longest form.
void PackedWriter::head(quint8 major, quint64 n)
{
    char *out = room(9);
    const char m = char(major << 5);
    if (n < 24) {
        out[0] = char(m | char(n));
        m_size += 1;
        return;
    }
    int bytes = 8;
    char info = 27;
    if (n <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (n <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (n <= 0xffffffffu) {
        bytes = 4;
        info = 26;
    }
    out[0] = char(m | info);
    for (int i = 0; i < bytes; ++i)
        out[1 + i] = char((n >> (8 * (bytes - 1 - i))) & 0xff);
    m_size += 1 + bytes;
}

void PackedWriter::putNull()
{
    *room(1) = char(0xf6);
    ++m_size;
}

void PackedWriter::putInt(qint64 x)
{
    // Negatives use major 1 holding -1-x: x = -5 stores 4, written as the single byte 0x24.
    if (x >= 0)
        head(0, quint64(x));
    else
        head(1, quint64(-1 - x));
}

void PackedWriter::putDouble(double d)
{
    // A double is always written as the nine-byte form 0xfb plus its bits big-endian, with no
    // shorter float forms.
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    char *out = room(9);
    out[0] = char(0xfb);
    for (int i = 0; i < 8; ++i)
        out[1 + i] = char((bits >> (8 * (7 - i))) & 0xff);
    m_size += 9;
}

void PackedWriter::putLongUtf8(const char *utf8, qsizetype size)
{
    // The head goes first, and room() is called again afterwards because head() may have grown and
    // moved the buffer.
    head(3, quint64(size));
    if (size > 0)
        std::memcpy(room(size), utf8, size_t(size));
    m_size += size;
}

void PackedWriter::putBool(bool b)
{
    *room(1) = char(b ? 0xf5 : 0xf4);
    ++m_size;
}

void PackedWriter::putBytes(const char *data, qsizetype size)
{
    head(2, quint64(size));
    if (size > 0)
        std::memcpy(room(size), data, size_t(size));
    m_size += size;
}

void PackedWriter::putDateTime(const QDateTime &dt)
{
    // Tag 0 (a date-time text) and the text QCborValue gives a QDateTime.
    head(6, 0);
    // ISO text with milliseconds is pure ASCII, so Latin-1 bytes equal its UTF-8.
    const QByteArray text = dt.toString(Qt::ISODateWithMs).toLatin1();
    putUtf8(text.constData(), text.size());
}

void PackedWriter::put(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        putNull();
        return;
    }
    if (qint64 x = 0; integerOf(v, &x)) {
        putInt(x);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        putBool(v.toBool());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        putDouble(v.toDouble());
        return;
    case QMetaType::QDateTime:
        putDateTime(v.toDateTime());
        return;
    case QMetaType::QDate:
        putDateTime(v.toDate().startOfDay());
        return;
    case QMetaType::QString: {
        // The switch has matched QString, so its data is read in place without converting the
        // variant.
        const QString &s = *static_cast<const QString *>(v.constData());
        const qsizetype n = s.size();
        const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
        qsizetype ascii = 0;
        // Counts the leading UTF-16 units below 0x80. When all of them are, each unit is one UTF-8
        // byte and is copied directly, with no toUtf8() call.
        while (ascii < n && u[ascii] < 0x80)
            ++ascii;
        if (ascii == n) {
            head(3, quint64(n));
            char *out = room(n);
            for (qsizetype i = 0; i < n; ++i)
                out[i] = char(u[i]);
            m_size += n;
        } else {
            const QByteArray utf8 = s.toUtf8();
            head(3, quint64(utf8.size()));
            std::memcpy(room(utf8.size()), utf8.constData(), size_t(utf8.size()));
            m_size += utf8.size();
        }
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray &b = *static_cast<const QByteArray *>(v.constData());
        putBytes(b.constData(), b.size());
        return;
    }
    default: {
        // Lists, maps, times and the rest take the general toCbor() path, so their bytes match
        // what toCbor() would give.
        const QByteArray b = toCbor(v).toCbor();
        std::memcpy(room(b.size()), b.constData(), size_t(b.size()));
        m_size += b.size();
        return;
    }
    }
}

// m_data is declared before m_p and m_end and holds the bytes for the reader's lifetime, so the
// two pointers taken from it stay valid.
PackedReader::PackedReader(const QByteArray &data)
    : m_data(data), m_p(m_data.constData()), m_end(m_data.constData() + m_data.size())
{
}

// Reads the argument that follows an initial byte and advances the cursor past it. Info 28..31 has
// no length here and is rejected.
quint64 PackedReader::length(quint8 info)
{
    if (info < 24)
        return info;
    int bytes = 0;
    switch (info) {
    case 24: bytes = 1; break;
    case 25: bytes = 2; break;
    case 26: bytes = 4; break;
    case 27: bytes = 8; break;
    default: throw DataError(QStringLiteral("服务器返回的数据无效"));
    }
    if (m_end - m_p < bytes)
        throw DataError(QStringLiteral("服务器返回的数据不完整"));
    quint64 n = 0;
    for (int i = 0; i < bytes; ++i)
        n = (n << 8) | quint8(*m_p++);
    return n;
}

bool PackedReader::nextText(const char **utf8, qsizetype *size)
{
    if (m_p >= m_end)
        return false;
    const quint8 ib = quint8(*m_p);
    // Leaves the cursor where it is for any cell that is not a definite-length text, so the caller
    // can read that cell with next().
    if ((ib >> 5) != 3 || (ib & 0x1f) == 31)
        return false;
    const char *start = m_p;
    ++m_p;
    const quint64 n = length(ib & 0x1f);
    // Rewinds to the cell's start before throwing when the text runs past the end.
    if (n > quint64(m_end - m_p)) {
        m_p = start;
        throw DataError(QStringLiteral("服务器返回的数据不完整"));
    }
    *utf8 = m_p;
    *size = qsizetype(n);
    m_p += n;
    return true;
}

QVariant PackedReader::next()
{
    if (m_p >= m_end)
        throw DataError(QStringLiteral("服务器返回的数据不完整"));
    const char *start = m_p;
    const quint8 ib = quint8(*m_p);
    const quint8 major = ib >> 5;
    const quint8 info = ib & 0x1f;
    switch (major) {
    case 0:
    case 1: {
        ++m_p;
        const quint64 n = length(info);
        // A negative or positive beyond the qint64 range falls through to Qt's parser, as
        // fromCbor() would read it.
        if (n > quint64(std::numeric_limits<qint64>::max()))
            break;   // beyond 64-bit: read as fromCbor() does
        // Major 1 holds -1-value: a stored 4 reads as -5.
        return QVariant(major == 0 ? qint64(n) : qint64(-1 - qint64(n)));
    }
    case 2:
    case 3: {
        if (info == 31)
            break;   // chunked: not written by PackedWriter
        ++m_p;
        const quint64 n = length(info);
        if (n > quint64(m_end - m_p))
            throw DataError(QStringLiteral("服务器返回的数据不完整"));
        const char *at = m_p;
        m_p += n;
        return major == 2 ? QVariant(QByteArray(at, qsizetype(n))) : QVariant(QString::fromUtf8(at, qsizetype(n)));
    }
    case 7:
        switch (info) {
        case 20: ++m_p; return QVariant(false);
        case 21: ++m_p; return QVariant(true);
        // Null and undefined both become an invalid QVariant, matching fromCbor().
        case 22:
        case 23: ++m_p; return QVariant();
        case 27: {
            // Checks all nine bytes before moving the cursor, so a short double leaves m_p at the
            // cell.
            if (m_end - m_p < 9)
                throw DataError(QStringLiteral("服务器返回的数据不完整"));
            ++m_p;
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | quint8(*m_p++);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return QVariant(d);
        }
        default:
            break;
        }
        break;
    default:
        break;
    }
    // Anything else (tagged date-times, other forms of CBOR) is read by Qt's own parser.
    m_p = start;
    // A raw view with no copy, running from this item to the end. The parser reads one item, and
    // currentOffset() is its length in bytes.
    QCborStreamReader reader(QByteArray::fromRawData(m_p, m_end - m_p));
    const QCborValue v = QCborValue::fromCbor(reader);
    // An offset of zero means nothing was consumed, which would otherwise leave the cursor stuck
    // on the same item.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() <= 0)
        throw DataError(QStringLiteral("服务器返回的数据无效"));
    m_p += reader.currentOffset();
    return fromCbor(v);
}

} // namespace vx::wire

#pragma once
// The data service's messages. One request and its answer are CBOR maps; the embedded
// transport hands them to the engine in-process, the HTTP transport sends them as the body of
// POST /RemoteFunction (Content-Type application/cbor). Both sides include this header.
//
// Every request:  { "op": text, "sid": text (every op but "open") , ...op fields }
// Every answer:   { "ok": true, ...result fields }  or  { "ok": false, "error": text,
//                                                        [code: text] }
// code "expired": the session nobody had logged in to has expired; "invalid": the session is
// not known (closed, expired and removed, or ended by the server). A client whose session
// never logged in opens a new one and sends the request again without telling the user.
// A body that is not a CBOR map of this form is answered by the HTTP front with 400 and a
// plain-text reason; errors of the work itself (SQL, procedure, rights) are ok=false answers.
//
// Values (parameters, row cells, outputs) are CBOR: null, bool, integer (64-bit), double, text,
// bytes, and date-times as tagged date-time strings (QCborValue(QDateTime)). A QDate travels as
// a date-time at local midnight and comes back typed by the column's FieldType. A procedure
// parameter may also be a list (CBOR array) or a map (CBOR map) of such values, for the rows a
// procedure receives in one request (the staged prices of SP_JGB); SQL parameters never are.
//
// ops and their fields (request -> answer):
//   open     def (connection-definition name), label (client label), mac (adapter address),
//            keyUser, keyPass (the key account of the settings file, clear text, checked by the
//            server)                                   -> sid, time
//   close                                              -> (nothing)
//   label    label (the client label after login)      -> (nothing)
//   time                                               -> time (server date-time)
//   query    sql, params {name: value}, [offset, limit (ints, a page of rows)], [pack (bool)]
//                                                      -> cols [{ n: name, t: int(FieldType) }],
//                                                         rows [[value, ...], ...], more (bool)
//            with pack true, "rows" is replaced by data (bytes): the cells of every row, row
//            after row, each one CBOR item (PackedWriter / PackedReader below); the width is
//            that of cols. Datasets ask for it: a result of thousands of rows then costs no
//            array per row and no value object per cell on either side.
//            With pack and stream (int, rows per batch) and first (int, rows of the first
//            batch) and no limit, the answer comes in frames (Transport::roundTripStream):
//            { ok, cols, data, [end] } first, then { ok, data, [end] } per batch; the frame
//            with end true is the last; an ok=false frame ends the stream with an error.
//   exec     sql, params                               -> affected (int)
//   call     proc, params {name: value}                -> out {name: value}, [cols, rows]
//   apply    sets [{ table, keys [field names],
//                    changes [{ op: "i" | "u" | "d",
//                               new {field: value},      (i, u: the values written)
//                               old {field: value} }] }] (u, d: the original key values;
//                                 u also the original values of the fields in new: the
//                                 server refuses the edit when one no longer holds them)
//            follow [{ sql, params } | { proc, params }]
//                      all of it in ONE transaction: every change, then every follow-up in
//                      order; any failure rolls everything back  -> outs [out map per follow-up]
//   clients                                            -> clients [{ label, mac, ip, port,
//                                                         def, connected (date-time),
//                                                         active (date-time) }]
//   download path (relative to the server's file store)  -> data (bytes)
//   upload   folder, name (relative to the file store), data (bytes) -> (nothing)
//
// Parameters in SQL text are written ":name" and bound by name; no value is ever pasted into
// SQL text.

#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstring>

namespace vx::wire {

inline const QString kOp = QStringLiteral("op");
inline const QString kSid = QStringLiteral("sid");
// Content type of a streamed HTTP answer: chunked, each frame a 4-byte big-endian length and
// one CBOR map.
inline constexpr char kFramesType[] = "application/vnd.vx-frames";
inline const QString kOk = QStringLiteral("ok");
inline const QString kError = QStringLiteral("error");
inline const QString kCode = QStringLiteral("code");
inline const QString kExpired = QStringLiteral("expired");
inline const QString kInvalid = QStringLiteral("invalid");
// A saved row was changed or removed by someone else since it was read: nothing was saved.
inline const QString kStale = QStringLiteral("stale");

QCborValue toCbor(const QVariant &v);
QVariant fromCbor(const QCborValue &v);

// The cells of packed rows. put() writes a value as toCbor() would; next() reads it back as
// fromCbor() would, throwing DataError on bytes that are not such cells.
class PackedWriter {
public:
    void reserve(qsizetype bytes) { room(bytes); }
    void put(const QVariant &v);
    void putNull();
    void putInt(qint64 x);
    void putDouble(double d);
    void putUtf8(const char *utf8, qsizetype size)
    {
        // Short texts (codes, names, powers) are most cells of a list: no call for them.
        if (size < 24 && m_out.size() - m_size > size) {
            char *out = m_out.data() + m_size;
            out[0] = char(0x60 | size);
            if (size > 0)
                std::memcpy(out + 1, utf8, size_t(size));
            m_size += 1 + size;
            return;
        }
        putLongUtf8(utf8, size);
    }
    void putBool(bool b);
    void putBytes(const char *data, qsizetype size);
    // As toCbor() writes a date-time (a QDate as the start of its day).
    void putDateTime(const QDateTime &dt);
    // The cells written so far, sharing the writer's buffer: a batch of a large answer is not
    // copied to be handed on. The writer takes a buffer of its own at the next clear().
    QByteArray bytes() const;
    qsizetype size() const { return m_size; }
    void clear();

private:
    void putLongUtf8(const char *utf8, qsizetype size);
    char *room(qsizetype bytes);   // where the next bytes go, with space for them
    void head(quint8 major, quint64 n);
    mutable QByteArray m_out;      // its size may run ahead of m_size; bytes() trims it
    qsizetype m_size = 0;
};

class PackedReader {
public:
    explicit PackedReader(const QByteArray &data);
    bool atEnd() const { return m_p >= m_end; }
    QVariant next();
    // The next cell when it is a text: its UTF-8 bytes, without making a QString. False, with
    // nothing read, for any other cell.
    bool nextText(const char **utf8, qsizetype *size);

private:
    quint64 length(quint8 info);
    QByteArray m_data;
    const char *m_p;
    const char *m_end;
};

inline QCborMap errorAnswer(const QString &message)
{
    QCborMap m;
    m.insert(kOk, false);
    m.insert(kError, message);
    return m;
}

} // namespace vx::wire

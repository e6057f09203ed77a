#pragma once
// Inside of Db: one implementation per backend (backend_sqlite.cpp, backend_pg.cpp) and what
// they share. Not for use outside backend*.cpp.

#include "server/backend.h"

#include <QElapsedTimer>

namespace vx::server {

enum class StmtMode {
    Server,       // the server's own statement
    Client,       // a client statement that may write
    ClientRead,   // a client statement that must only read
    Composed,     // a statement the engine composed from a client's change log
};

// Where parameter values come from: "?" markers take values in order, ":name" markers look
// their name up (lower case) in named.
struct ParamSource {
    const QVariantList *values = nullptr;
    const QVariantMap *named = nullptr;
    QVariant value(qsizetype index, const QString &name) const
    {
        if (named)
            return named->value(name.toLower());
        if (values && index >= 0 && index < values->size())
            return values->at(index);
        return QVariant();
    }
};

enum class TxKind { Read, Write, ReadOnly };

// Rows of a result as they arrive: skips the offset, stops after the limit (setting `more`),
// counts the bytes the answer will carry and refuses a result above the cap.
class RowCollector {
public:
    RowCollector(qint64 offset, qint64 limit, qint64 maxBytes)
        : m_offset(offset), m_limit(limit), m_maxBytes(maxBytes)
    {
    }
    Rows rows;
    // False when the row is skipped (offset) or the result is complete (limit reached; `more`
    // is then set and the caller stops reading).
    bool wantRow()
    {
        if (m_skipped < m_offset) {
            ++m_skipped;
            return false;
        }
        if (m_limit >= 0 && rows.rows.size() >= m_limit) {
            rows.more = true;
            m_full = true;
            return false;
        }
        return true;
    }
    bool full() const { return m_full; }
    // Bytes of one cell as the wire carries it (approximately: a tag and the payload).
    void count(qint64 payloadBytes)
    {
        m_bytes += 2 + payloadBytes;
        if (m_maxBytes > 0 && m_bytes > m_maxBytes)
            throw EngineError{QStringLiteral("查询结果超过 %1 MB 的上限，请缩小查询范围或分页查询")
                                  .arg(m_maxBytes / (1024 * 1024))};
    }
    // Rows already consumed from the source (skipped or kept).
    qint64 consumed() const { return m_skipped + rows.rows.size(); }

private:
    qint64 m_offset, m_limit, m_maxBytes;
    qint64 m_skipped = 0;
    qint64 m_bytes = 0;
    bool m_full = false;
};

// Sizes of the batches of a stream: the first one, then the others.
class BatchPlan {
public:
    BatchPlan(qint64 first, qint64 batch) : m_first(qMax<qint64>(1, first)), m_batch(qMax<qint64>(1, batch)) {}
    qint64 next() { return m_sent++ ? m_batch : m_first; }

private:
    qint64 m_first, m_batch;
    qint64 m_sent = 0;
};

class DbImpl {
public:
    virtual ~DbImpl() = default;
    virtual Rows select(const QString &sql, const ParamSource &p, StmtMode mode, qint64 offset, qint64 limit) = 0;
    virtual qint64 exec(const QString &sql, const ParamSource &p, StmtMode mode) = 0;
    // Client statements one after the other; PostgreSQL sends them in one pipeline.
    virtual QList<qint64> execClientBatch(const QList<std::pair<QString, QVariantMap>> &statements)
    {
        QList<qint64> counts;
        for (const auto &st : statements) {
            ParamSource p;
            p.named = &st.second;
            counts << exec(st.first, p, StmtMode::Client);
        }
        return counts;
    }
    // A client select in batches (Db::clientStream).
    virtual bool stream(const QString &sql, const ParamSource &p, qint64 first, qint64 batch,
                        const BatchSink &sink) = 0;
    // A client select read by the caller (Db::openClientStream); null when not supported.
    virtual std::unique_ptr<ClientStream> openStream(const QString &sql, const ParamSource &p)
    {
        Q_UNUSED(sql);
        Q_UNUSED(p);
        return nullptr;
    }
    // A select of the server's own inside a transaction after which the client role may stay
    // taken (Db::selectTakingClientRole); by default only the select.
    virtual Rows selectTakingClientRole(const QString &sql, const QVariantList &values)
    {
        ParamSource p;
        p.values = &values;
        return select(sql, p, StmtMode::Server, 0, -1);
    }
    virtual void execRaw(const QString &sql) = 0;
    virtual qint64 dataVersion() { return -1; }
    virtual void begin(TxKind kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    virtual void ensureIdle() = 0;
    virtual bool isBroken() = 0;
    virtual void applyClientAccess(bool grants) = 0;

    bool restrictions = true;
    DbLimits limits;
};

std::unique_ptr<DbImpl> makeSqliteImpl(const DbTarget &target, const DbLimits &limits);
std::unique_ptr<DbImpl> makePgImpl(const DbTarget &target, const DbLimits &limits);

// Shared by both implementations.
FieldType typeFromDeclared(const QString &declared);
FieldType typeFromPgOid(unsigned oid);
QDateTime parseDateTime(const QString &s);
// The field type of a value whose column declares none (an expression).
FieldType typeOfValue(const QVariant &v);
// Dates and times as the local "yyyy-MM-dd hh:mm:ss" text both backends bind.
QVariant bindable(const QVariant &v);
// First keyword of a statement (after blanks, comments and opening parentheses), lower case.
QString firstKeyword(const QString &sql);

} // namespace vx::server

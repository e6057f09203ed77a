/*
 * A Dataset holds the rows of one query or procedure result, a cursor over them, an edit state
 * (Browse, Edit, Insert) and a change log that Connection::apply sends as one unit of work. Rows
 * come whole through load(), or streamed: openStreamed shares a Fetch with a pool thread that
 * hands packed batches to Fetch::take, and takeIn moves them into m_store, where each Row points
 * at its stored index until writable() copies its cells out for editing. Readers that need rows
 * not yet arrived (rowCount, value, next, locate) wait in ensureRows or fetchAll. Edits log row
 * ids in m_logOrder, changeMessage turns them into inserts, updates and deletes, and commitChanges
 * or cancelChanges ends the log.
 */
#include "data/dataset.h"

#include "app/log.h"
#include "data/dataerror.h"
#include "data/wire.h"

#include <QCborArray>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <deque>
#include <mutex>

namespace vx {

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- Field

QString Field::name() const { return m_ds->m_cols.at(m_col).name; }
FieldType Field::type() const { return m_ds->m_cols.at(m_col).type; }
// Before the first row or after the last, the value is invalid rather than an error, but a closed
// dataset throws.
QVariant Field::value() const
{
    m_ds->requireOpen();
    if (m_ds->m_cur < 0 || m_ds->m_cur >= m_ds->m_rows.size())
        return {};
    return m_ds->cell(m_ds->m_rows.at(m_ds->m_cur), m_col);
}
bool Field::isNull() const { const QVariant v = value(); return !v.isValid() || v.isNull(); }
QString Field::asString() const
{
    const QVariant v = value();
    switch (v.metaType().id()) {
    case QMetaType::QDate: return v.toDate().toString(u"yyyy-MM-dd"_s);
    case QMetaType::QDateTime: return v.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
    case QMetaType::QTime: return v.toTime().toString(u"hh:mm:ss"_s);
    default: return v.toString();
    }
}
qint64 Field::asInt() const
{
    // A double is truncated (2.9 gives 2). Text that is not an integer falls back to its double
    // value, so "3.7" gives 3 and non-numeric text gives 0.
    const QVariant v = value();
    if (v.metaType().id() == QMetaType::Double)
        return qint64(v.toDouble());
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : qint64(v.toString().trimmed().toDouble());
}
double Field::asFloat() const { return value().toDouble(); }
bool Field::asBool() const { return Connection::typed(value(), FieldType::Boolean).toBool(); }
QDateTime Field::asDateTime() const { return Connection::typed(value(), FieldType::DateTime).toDateTime(); }
QDate Field::asDate() const
{
    const QVariant v = value();
    // A date is taken as it is; anything else is read as a date and time first and then keeps only
    // its date.
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    return asDateTime().date();
}
void Field::setValue(const QVariant &v) { m_ds->setValue(m_col, v); }

// ---------------------------------------------------------------- the fetch

namespace {

// Rows of a first batch, then of every later one: the first screen (a maximized window shows
// about 40 rows) comes at once, the rest in batches large enough that each costs little beside
// its rows.
constexpr int kFirstBatchRows = 50;
// Example: a 120-row answer arrives as 50 rows, then the remaining 70 in one batch of at most
// 2000.
constexpr int kBatchRows = 2000;

// The threads that read streamed answers. They live on, so the embedded engine's connection
// of each thread (one per thread) is opened once, not per list.
QThreadPool &fetchPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // Four threads that never expire (timeout -1), so each keeps its engine connection.
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Values equal and of the same type (1 and 1.0 compare equal, yet bind differently).
bool sameValues(const QVariantMap &a, const QVariantMap &b)
{
    // QVariantMap keeps its keys sorted, so walking both maps in step compares entry by entry.
    // Comparing types as well keeps int 1 and double 1.0 apart.
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j)
        if (i.key() != j.key() || i.value().metaType() != j.value().metaType() || i.value() != j.value())
            return false;
    return true;
}

} // namespace

// Shared by the dataset and the thread that reads its answer; the dataset waits for the
// thread to end before it lets go (stopFetch).
struct Dataset::Fetch {
    // Every field below that is not atomic is read and written under this mutex. cv wakes the
    // dataset when a header, a batch or the end arrives.
    std::mutex mutex;
    std::condition_variable cv;
    QList<Column> cols;
    QCborValue colsCbor;          // the header as it came
    QCborValue knownCbor;         // a header read before, and its columns
    QList<Column> knownCols;
    bool haveCols = false;
    QList<FieldType> types;
    // Packed cells as they came: decoded where they are taken in, so on a machine of two
    // cores the server's statement and the client's rows go on at once.
    std::deque<QByteArray> arrived;
    bool done = false;        // the thread will hand nothing more
    QString error;
    std::atomic<bool> cancel{false};
    std::atomic<bool> posted{false};
    Dataset *owner = nullptr;   // told of arrivals; cleared (under mutex) when it lets go

    // The thread is told of new rows by an event; the thread that takes a frame itself
    // (the first one, in the caller's thread) needs none.
    void wake(bool post)
    {
        {
            std::lock_guard lock(mutex);
            // posted lets at most one queued takeArrived be waiting at a time; takeIn resets it.
            // With the owner cleared nothing is posted, so no event reaches a dataset that is
            // gone.
            if (post && owner && !posted.exchange(true)) {
                Dataset *ds = owner;
                QMetaObject::invokeMethod(ds, [ds] { ds->takeArrived(); }, Qt::QueuedConnection);
            }
        }
        cv.notify_all();
    }

    bool take(const QCborMap &frame, bool post)
    {
        // Returning false tells the transport to stop the answer.
        if (cancel.load())
            return false;
        QList<Column> c;
        const QCborValue header = frame.value(QLatin1StringView("cols"));
        // A header equal to the one read before reuses its parsed columns instead of decoding it
        // again.
        if (!header.isUndefined())
            c = header == knownCbor ? knownCols : Connection::columnsFromCbor(header);
        QByteArray packed = frame.value(QLatin1StringView("data")).toByteArray();
        const QCborValue inRows = frame.value(QLatin1StringView("rows"));
        // Rows are packed here so that takeIn sees a single form of batch.
        if (!inRows.isUndefined()) {   // an answer in rows (a server that does not pack)
            wire::PackedWriter w;
            const QList<QVariantList> rows = Connection::rowsFromCbor(inRows, c);
            for (const QVariantList &row : rows)
                for (const QVariant &v : row)
                    w.put(v);
            packed = w.bytes();
        }
        {
            std::lock_guard lock(mutex);
            // Only the first header sets the columns and their types; later headers are ignored.
            if (!haveCols) {
                cols = c;
                colsCbor = header;
                for (const Column &col : std::as_const(c))
                    types << col.type;
                haveCols = true;
            }
            arrived.push_back(std::move(packed));
        }
        wake(post);
        // A cancel that came while this frame was stored still stops the answer.
        return !cancel.load();
    }

    // Runs in a thread of the pool: the work hands frames to take(); its failure is kept for
    // the dataset.
    void read(const std::function<void()> &work)
    {
        // Failures are kept as text for the dataset. done is set and the dataset is woken in every
        // case, so a failed read never leaves a waiter blocked.
        try {
            work();
        } catch (const DataError &e) {
            std::lock_guard lock(mutex);
            error = e.message();
        } catch (const std::exception &e) {
            std::lock_guard lock(mutex);
            error = QString::fromLocal8Bit(e.what());
        }
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake(true);
    }
};

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(Connection *connection, QObject *parent) : QObject(parent), m_conn(connection) {}

Dataset::Dataset(Connection *connection, const QString &sql, QObject *parent)
    : QObject(parent), m_conn(connection), m_sql(sql)
{
}

Dataset::~Dataset()
{
    stopFetch();
}

QVariant Dataset::cell(const Row &r, int column) const
{
    // A row that has never been written reads from the store, and one copied out by writable()
    // reads from its own values. An index outside either gives an invalid value.
    if (r.values.isEmpty() && r.stored >= 0)
        return m_store.value(r.stored, column);
    return r.values.value(column);
}

QVariant Dataset::originalCell(const Row &r, int column) const
{
    // An empty original means the row's cells were never copied out, so its current cells are its
    // originals.
    if (r.original.isEmpty())
        return r.stored >= 0 ? m_store.value(r.stored, column) : r.values.value(column);
    return r.original.at(column);
}

Dataset::Row &Dataset::writable(int index)
{
    Row &r = m_rows[index];
    // Cells are copied out once, with original set to the same copy, so later edits can be told
    // from the stored values.
    if (r.values.isEmpty() && r.stored >= 0) {
        r.values.reserve(m_cols.size());
        for (int c = 0; c < m_cols.size(); ++c)
            r.values << m_store.value(r.stored, c);
        r.original = r.values;
    }
    return r;
}

void Dataset::stopFetch()
{
    // The fetch is taken out of m_fetch first, so takeIn sees no fetch. The owner is cleared under
    // the lock so that nothing more is posted, and the wait lasts until the thread sets done,
    // which it reaches at its next frame because cancel is set.
    const std::shared_ptr<Fetch> f = std::move(m_fetch);
    m_fetch.reset();
    if (!f)
        return;
    f->cancel.store(true);
    std::unique_lock lock(f->mutex);
    f->owner = nullptr;
    f->cv.wait(lock, [&] { return f->done; });
}

void Dataset::takeIn(bool signal)
{
    const std::shared_ptr<Fetch> f = m_fetch;
    if (!f)
        return;
    std::deque<QByteArray> batches;
    QList<FieldType> types;
    bool done = false;
    QString error;
    {
        std::lock_guard lock(f->mutex);
        // The queue is swapped out under the lock and decoded outside it, so the thread can keep
        // adding batches meanwhile.
        batches.swap(f->arrived);
        types = f->types;
        done = f->done;
        if (done)
            f->owner = nullptr;   // nothing more is posted to a dataset that may go now
        error = f->error;
        f->posted.store(false);
    }
    const int first = int(m_rows.size());
    for (const QByteArray &packed : batches) {
        std::shared_ptr<const RowBatch> b;
        try {
            b = std::make_shared<const RowBatch>(types, packed);
        } catch (const DataError &e) {   // cells that are not cells: the rest is not read
            // A batch that cannot be decoded stops the fetch; the rows already taken stay, and the
            // error is kept.
            stopFetch();
            done = true;
            error = e.message();
            break;
        }
        // Each row points at its cell's index across all stored batches. Example: with 50 rows
        // stored, a batch of 70 gives stored indexes 50 to 119.
        const int base = m_store.rowCount();
        const int n = b->rowCount();
        m_store.append(std::move(b));
        for (int i = 0; i < n; ++i) {
            Row r;
            r.id = m_nextId++;
            r.stored = base + i;
            m_rows << std::move(r);
        }
    }
    // Once the fetch ends it is released and its error kept, so fetchAll can report it and a later
    // open starts clean.
    if (done) {
        m_fetch.reset();
        m_fetchError = error;
        if (!error.isEmpty())   // the rows that came stay; the windows say the list is incomplete
            WriteLogLine(u"数据读取中断（已读取 %1 行）：%2"_s.arg(m_rows.size()).arg(error));
    }
    // openStreamed takes its first rows without signals, because it emits reset itself.
    if (!signal)
        return;
    if (m_rows.size() > first) {
        // Only the very first rows of a browsing dataset with no cursor move the cursor from -1 to
        // 0.
        const bool firstRows = first == 0 && m_cur < 0 && m_state == State::Browse;
        if (firstRows) {
            m_cur = 0;
            m_bof = m_eof = false;
        }
        emit rowsArrived(first, int(m_rows.size()) - first);
        if (firstRows)
            emit currentChanged(m_cur);
    }
    if (done)
        emit fetchFinished();
}

int Dataset::takeArrived()
{
    const int before = int(m_rows.size());
    takeIn(true);
    return int(m_rows.size()) - before;
}

// Waits up to msecs for a batch or the end, then takes in whatever came. The result tells whether
// the fetch is still running.
bool Dataset::waitForRows(int msecs)
{
    const std::shared_ptr<Fetch> f = m_fetch;
    if (!f)
        return false;
    {
        std::unique_lock lock(f->mutex);
        f->cv.wait_for(lock, std::chrono::milliseconds(msecs), [&] { return f->done || !f->arrived.empty(); });
    }
    takeIn(true);
    return bool(m_fetch);
}

void Dataset::fetchAll()
{
    // Loops until the fetch has ended. A stored error then throws, but the rows already taken stay
    // in the dataset.
    while (m_fetch)
        waitForRows(1000);
    if (!m_fetchError.isEmpty())
        throw DataError(m_fetchError);
}

void Dataset::ensureRows(int count) const
{
    // Reading a row that has not arrived yet means waiting, so const readers pull rows in as well.
    auto *self = const_cast<Dataset *>(this);
    while (self->m_fetch && self->m_rows.size() < count)
        self->waitForRows(1000);
}

int Dataset::rowCount() const
{
    // Waits for every row; isEmpty needs only the first.
    ensureRows(std::numeric_limits<int>::max());
    return int(m_rows.size());
}

bool Dataset::isEmpty() const
{
    ensureRows(1);
    return m_rows.isEmpty();
}

void Dataset::openStreamed(bool keepPosition)
{
    QVariantMap keyAtCursor;
    const int oldCur = m_cur;
    // With key fields set, the current row is remembered by its key values, so the same record can
    // be found again after the reload.
    if (keepPosition && m_cur >= 0 && m_cur < m_rows.size() && !m_keyFields.isEmpty())
        keyAtCursor = keyValues(m_rows.at(m_cur), false);

    // The request is rebuilt only when the SQL or the parameters (by value and type) have changed.
    // Limit 0 leaves out offset and limit, and the batch sizes go in instead.
    if (m_streamRequest.isEmpty() || m_streamSql != m_sql || !sameValues(m_streamParams, m_params)) {
        m_streamRequest = queryFields(0, 0);
        m_streamRequest.insert(u"stream"_s, kBatchRows);
        m_streamRequest.insert(u"first"_s, kFirstBatchRows);
        m_streamSql = m_sql;
        m_streamParams = m_params;
    }
    const QCborMap fields = m_streamRequest;
    auto f = std::make_shared<Fetch>();
    f->owner = this;
    f->knownCbor = m_colsCbor;
    f->knownCols = m_colsOfCbor;
    Connection *conn = m_conn;
    // Where the transport answers the first frame in this thread (embedded), an answer that
    // fits the first batch needs no thread at all; the fetch thread reads only a rest.
    std::unique_ptr<Transport::StreamRest> first;
    // The first frame is taken in this thread without posting an event, since the caller takes in
    // the rows itself.
    if (conn->streamFirst(u"query"_s, fields, [&f](const QCborMap &frame) { return f->take(frame, false); }, &first)) {
        if (first) {
            // The rest is held by a shared pointer that the pool task owns.
            std::shared_ptr<Transport::StreamRest> rest(std::move(first));
            fetchPool().start([f, rest]() mutable {
                f->read([&] {
                    // Held here, the rest (its statement) ends before the dataset hears of the end.
                    const std::shared_ptr<Transport::StreamRest> r = std::move(rest);
                    Connection::readRest(*r, [&f](const QCborMap &frame) { return f->take(frame, true); });
                });
            });
        } else {
            // No rest means the whole answer was the first frame, and no thread was started, so
            // done is set without the lock.
            f->done = true;
        }
    } else {
        // A transport that cannot answer here streams the whole answer from a pool thread.
        fetchPool().start([f, conn, fields] {
            f->read([&] { conn->stream(u"query"_s, fields, [&f](const QCborMap &frame) { return f->take(frame, true); }); });
        });
    }
    {
        // Waits until a header arrives or the fetch ends. An end without a header throws the
        // fetch's error, or a generic message when there is none.
        std::unique_lock lock(f->mutex);
        f->cv.wait(lock, [&] { return f->haveCols || f->done; });
        if (!f->haveCols) {
            const QString error = f->error.isEmpty() ? u"服务器返回了无效的应答"_s : f->error;
            lock.unlock();
            throw DataError(error);
        }
        m_cols = f->cols;
        m_colsCbor = f->colsCbor;
        m_colsOfCbor = f->cols;
    }
    // Old rows are cleared only once the new header is in, so a failed open leaves the previous
    // rows in place.
    m_rows.clear();
    m_store.clear();
    m_fetchError.clear();
    m_more = false;
    m_logOrder.clear();
    m_deleted.clear();
    m_fetch = f;
    takeIn(false);
    m_state = State::Browse;

    int cur = m_rows.isEmpty() ? -1 : 0;
    // A remembered key needs every row before it can be searched; it stays at row 0 when not
    // found. Without a key the old index is clamped, so index 7 over 5 rows gives 4.
    if (keepPosition && (oldCur >= 0)) {
        if (!keyAtCursor.isEmpty()) {
            fetchAll();
            for (int i = 0; i < m_rows.size(); ++i)
                if (keyValues(m_rows.at(i), false) == keyAtCursor) { cur = i; break; }
        } else {
            ensureRows(oldCur + 1);
            cur = m_rows.isEmpty() ? -1 : qBound(0, oldCur, int(m_rows.size()) - 1);
        }
    }
    m_cur = cur;
    m_bof = m_eof = m_rows.isEmpty();
    emit reset();
    emit currentChanged(m_cur);
}

void Dataset::setSql(const QString &sql)
{
    m_sql = sql;
    // Parameters not named in the new SQL are dropped, so no stale value is sent with it.
    const QStringList names = sqlPlaceholders(sql);
    for (auto it = m_params.begin(); it != m_params.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = m_params.erase(it);
    }
}

void Dataset::setParam(const QString &name, const QVariant &value)
{
    // ":id" and "id" name the same parameter.
    m_params.insert(name.startsWith(u':') ? name.mid(1) : name, value);
}

void Dataset::appendWhere(const SqlWhere &where, const QString &joiner)
{
    if (where.isEmpty())
        return;
    QStringList taken = sqlPlaceholders(m_sql);
    taken += m_params.keys();
    // Placeholders of the added condition are renamed away from every name already in use, and the
    // condition is wrapped in parentheses after the joiner, so an "or" inside it cannot escape.
    const SqlWhere w = where.renamedAwayFrom(taken);
    m_sql += u' ' + joiner + u" ("_s + w.text() + u')';
    const QVariantMap values = w.values();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_params.insert(it.key(), it.value());
}

void Dataset::appendSql(const QString &text)
{
    m_sql += u' ' + text;
}

void Dataset::setReadOnlyFields(const QStringList &fields)
{
    m_readOnly.clear();
    // Names are kept in lower case, so checks against m_readOnly are case-insensitive.
    for (const QString &f : fields)
        m_readOnly.insert(f.toLower());
}

void Dataset::requireOpen() const
{
    if (m_state == State::Inactive)
        throw DataError(u"数据集未打开"_s);
}

void Dataset::requireBrowse(const char *what) const
{
    requireOpen();
    if (m_state != State::Browse)
        throw DataError(u"数据集正在编辑，不能%1"_s.arg(QString::fromUtf8(what)));
}

QCborMap Dataset::queryFields(int offset, int limit) const
{
    QCborMap f;
    f.insert(u"sql"_s, m_sql);
    f.insert(u"params"_s, Connection::paramsToCbor(m_params));
    f.insert(u"pack"_s, true);
    // A limit of zero or less means no paging: neither offset nor limit is sent.
    if (limit > 0) {
        f.insert(u"offset"_s, offset);
        f.insert(u"limit"_s, limit);
    }
    return f;
}

void Dataset::load(const QCborMap &answer, bool keepPosition)
{
    // Any running fetch ends before its rows are replaced.
    stopFetch();
    QVariantMap keyAtCursor;
    int oldCur = m_cur;
    if (keepPosition && m_cur >= 0 && m_cur < m_rows.size() && !m_keyFields.isEmpty())
        keyAtCursor = keyValues(m_rows.at(m_cur), false);

    m_cols = Connection::columnsFromCbor(answer.value(u"cols"_s));
    m_more = answer.value(u"more"_s).toBool(false);
    m_rows.clear();
    m_store.clear();
    m_fetchError.clear();
    auto add = [this](const QVariantList &values) {
        Row r;
        r.id = m_nextId++;
        r.values = values;
        r.original = values;
        m_rows << std::move(r);
    };
    if (answer.contains(u"data"_s)) {
        // Packed rows (wire.h): read cell by cell into the rows.
        const QByteArray data = answer.value(u"data"_s).toByteArray();
        const int width = int(m_cols.size());
        // Cells without columns cannot be split into rows.
        if (width == 0 && !data.isEmpty())
            throw DataError(u"服务器返回的数据无效"_s);
        wire::PackedReader cells(data);
        // The capacity is a guess of about eight bytes per cell.
        m_rows.reserve(width ? data.size() / (8 * width) : 0);
        while (!cells.atEnd()) {
            QVariantList values;
            values.reserve(width);
            for (int i = 0; i < width; ++i) {
                const QVariant raw = cells.next();
                const FieldType type = m_cols.at(i).type;
                // Text in a text column stays as read; anything else is typed as the column says.
                if ((type == FieldType::String || type == FieldType::Memo) && raw.metaType().id() == QMetaType::QString)
                    values << raw;
                else
                    values << Connection::typed(raw, type);
            }
            add(values);
        }
    } else {
        const QList<QVariantList> rows = Connection::rowsFromCbor(answer.value(u"rows"_s), m_cols);
        m_rows.reserve(rows.size());
        for (const QVariantList &values : rows)
            add(values);
    }
    m_logOrder.clear();
    m_deleted.clear();
    m_state = State::Browse;

    int cur = m_rows.isEmpty() ? -1 : 0;
    // The old index is clamped first; a matching key then overrides it.
    if (keepPosition && !m_rows.isEmpty()) {
        cur = qBound(0, oldCur, int(m_rows.size()) - 1);
        if (!keyAtCursor.isEmpty()) {
            for (int i = 0; i < m_rows.size(); ++i)
                if (keyValues(m_rows.at(i), false) == keyAtCursor) { cur = i; break; }
        }
    }
    m_cur = cur;
    m_bof = m_eof = m_rows.isEmpty();
    emit reset();
    emit currentChanged(m_cur);
}

void Dataset::open()
{
    if (!m_conn)
        throw DataError(u"数据集没有连接"_s);
    stopFetch();
    m_procName.clear();
    m_page = 0;
    // Streaming applies only without paging; a page size greater than zero always makes a plain
    // query.
    if (m_streamed && m_pageSize <= 0) {
        openStreamed(false);
        return;
    }
    const QCborMap a = m_conn->request(u"query"_s, queryFields(0, m_pageSize));
    load(a, false);
}

void Dataset::openProc(const QString &proc, const QVariantMap &params)
{
    if (!m_conn)
        throw DataError(u"数据集没有连接"_s);
    stopFetch();
    const CallResult r = m_conn->call(proc, params);
    m_procName = proc;
    m_procParams = params;
    m_cols = r.columns;
    // The procedure's columns and rows are rebuilt as a query answer so load() does the cursor and
    // log bookkeeping. A call without a result set loads no columns and no rows.
    QCborMap fake;   // reuse load() for the bookkeeping
    QCborArray cols, rows;
    for (const Column &c : r.columns) {
        QCborMap m;
        m.insert(u"n"_s, c.name);
        m.insert(u"t"_s, int(c.type));
        cols.append(m);
    }
    for (const QVariantList &row : r.rows) {
        QCborArray cells;
        for (const QVariant &v : row)
            cells.append(wire::toCbor(v));
        rows.append(cells);
    }
    fake.insert(u"cols"_s, cols);
    fake.insert(u"rows"_s, rows);
    load(fake, false);
}

void Dataset::close()
{
    stopFetch();
    m_store.clear();
    m_fetchError.clear();
    m_state = State::Inactive;
    m_cols.clear();
    m_rows.clear();
    m_logOrder.clear();
    m_deleted.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    m_more = false;
    emit reset();
}

void Dataset::refresh()
{
    if (!m_conn)
        throw DataError(u"数据集没有连接"_s);
    // Pending edits are dropped, not posted. A procedure result is called again with its
    // remembered parameters.
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    if (!m_procName.isEmpty()) {
        openProc(m_procName, m_procParams);
        return;
    }
    stopFetch();
    if (m_streamed && m_pageSize <= 0) {
        openStreamed(m_state != State::Inactive);
        return;
    }
    // Example: page 2 with a page size of 20 asks for offset 40.
    const int offset = m_page * m_pageSize;
    const QCborMap a = m_conn->request(u"query"_s, queryFields(offset, m_pageSize));
    load(a, m_state != State::Inactive);
}

void Dataset::refreshRow()
{
    requireBrowse("刷新");
    if (m_cur < 0)
        return;
    if (m_keyFields.isEmpty())
        throw DataError(u"数据集没有设置关键字段"_s);
    if (!m_procName.isEmpty())
        throw DataError(u"存储过程结果不能刷新单行"_s);
    Row &row = writable(m_cur);
    // A row that was never saved has nothing to read back from the server.
    if (row.inserted)
        return;
    QCborMap f;
    QString cond;
    QVariantMap params = m_params;
    QStringList taken = sqlPlaceholders(m_sql);
    taken += m_params.keys();
    for (int i = 0; i < m_keyFields.size(); ++i) {
        const QString key = m_keyFields.at(i);
        const int c = columnOrThrow(key);
        // Placeholders are vx_key0, vx_key1 and so on, with underscores added while a name is
        // taken (vx_key0 becomes vx_key0_). Each is bound to the key's original value.
        QString name = u"vx_key%1"_s.arg(i);
        while (taken.contains(name))
            name += u'_';
        if (!cond.isEmpty())
            cond += u" and "_s;
        cond += u"vx_r."_s + m_cols.at(c).name + u" = :"_s + name;
        params.insert(name, row.original.at(c));
    }
    f.insert(u"sql"_s, u"select * from ("_s + m_sql + u") vx_r where "_s + cond);
    f.insert(u"params"_s, Connection::paramsToCbor(params));
    const QCborMap a = m_conn->request(u"query"_s, f);
    const QList<Column> cols = Connection::columnsFromCbor(a.value(u"cols"_s));
    const QList<QVariantList> rows = Connection::rowsFromCbor(a.value(u"rows"_s), cols);
    const quint64 id = row.id;
    // Any logged change to this row is dropped, because it is replaced by the server's values.
    m_logOrder.removeAll(id);
    if (rows.isEmpty()) {
        // the row is gone on the server: drop it here without logging a delete
        const int at = m_cur;
        m_rows.removeAt(at);
        emit rowRemoved(at);
        setCur(qMin(at, int(m_rows.size()) - 1));
        return;
    }
    QVariantList values;
    // Columns are matched by name, case-insensitively; a column the answer lacks becomes null.
    for (const Column &mine : std::as_const(m_cols)) {
        int found = -1;
        for (int j = 0; j < cols.size(); ++j)
            if (cols.at(j).name.compare(mine.name, Qt::CaseInsensitive) == 0) { found = j; break; }
        values << (found >= 0 ? Connection::typed(rows.first().at(found), mine.type) : QVariant());
    }
    row.values = values;
    row.original = values;
    row.touched.clear();
    emit rowChanged(m_cur);
}

void Dataset::takeFetched(const QVariantMap &values)
{
    requireOpen();
    if (m_cur < 0)
        return;
    // Values the server assigned go into both values and original, so they do not count as
    // changes. Names the dataset lacks are skipped.
    Row &row = writable(m_cur);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int c = indexOf(it.key());
        if (c < 0)
            continue;
        const QVariant v = Connection::typed(it.value(), m_cols.at(c).type);
        row.values[c] = v;
        if (!row.original.isEmpty())
            row.original[c] = v;
    }
    emit rowChanged(m_cur);
}

int Dataset::exec()
{
    if (!m_conn)
        throw DataError(u"数据集没有连接"_s);
    QCborMap f;
    f.insert(u"sql"_s, m_sql);
    f.insert(u"params"_s, Connection::paramsToCbor(m_params));
    // Returns the server's count of affected rows, or 0 when the answer has none.
    return int(m_conn->request(u"exec"_s, f).value(u"affected"_s).toInteger());
}

void Dataset::firstPage()
{
    m_page = 0;
    refresh();
}

void Dataset::nextPage()
{
    // Moves on only while the last answer said more rows follow.
    if (m_pageSize <= 0 || !m_more)
        return;
    ++m_page;
    refresh();
}

void Dataset::priorPage()
{
    if (m_pageSize <= 0 || m_page == 0)
        return;
    --m_page;
    refresh();
}

void Dataset::lastPage()
{
    if (m_pageSize <= 0)
        return;
    QCborMap f;
    f.insert(u"sql"_s, u"select count(*) as n from ("_s + m_sql + u") vx_c"_s);
    f.insert(u"params"_s, Connection::paramsToCbor(m_params));
    const QCborMap a = m_conn->request(u"query"_s, f);
    const qint64 n = a.value(u"rows"_s).toArray().at(0).toArray().at(0).toInteger();
    // Example: 45 rows with a page size of 20 give page (45-1)/20 = 2, the third page; 0 rows give
    // page 0.
    m_page = n <= 0 ? 0 : int((n - 1) / m_pageSize);
    refresh();
}

int Dataset::indexOf(const QString &field) const
{
    for (int i = 0; i < m_cols.size(); ++i)
        if (m_cols.at(i).name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Dataset::columnOrThrow(const QString &field) const
{
    const int i = indexOf(field);
    if (i < 0)
        throw DataError(u"字段 %1 不存在"_s.arg(field));
    return i;
}

QVariant Dataset::value(int row, int column) const
{
    // Asking past the rows already taken first waits for enough of them. Out-of-range rows or
    // columns then give an invalid value.
    if (row >= m_rows.size())
        ensureRows(row + 1);
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_cols.size())
        return {};
    return cell(m_rows.at(row), column);
}

QVariant Dataset::value(int row, const QString &field) const
{
    return value(row, columnOrThrow(field));
}

QVariant Dataset::value(const QString &field) const
{
    return value(m_cur, columnOrThrow(field));
}

void Dataset::setCur(int row)
{
    // Sets the cursor without waiting for rows or checking the range; bof and eof only tell
    // whether the dataset is empty.
    m_cur = row;
    m_bof = m_eof = m_rows.isEmpty();
    emit currentChanged(m_cur);
}

void Dataset::setCurrentRow(int row)
{
    requireOpen();
    // A pending edit is posted before the cursor moves. Rows outside the range leave the cursor
    // where it was.
    if (m_state != State::Browse)
        post();
    ensureRows(row + 1);
    if (row < 0 || row >= m_rows.size())
        return;
    m_cur = row;
    m_bof = m_eof = false;
    emit currentChanged(m_cur);
}

void Dataset::first()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    setCur(m_rows.isEmpty() ? -1 : 0);
    // bof is set after setCur, which clears it, so first() always ends with bof true.
    m_bof = true;
}

void Dataset::last()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    // The last row is known only once every row has arrived.
    fetchAll();
    setCur(int(m_rows.size()) - 1);
    m_eof = true;
}

void Dataset::next()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    m_bof = false;
    // Waits for the row after the current one; when there is none, the cursor stays and eof turns
    // true.
    ensureRows(m_cur + 2);
    if (m_cur + 1 < m_rows.size()) {
        ++m_cur;
        emit currentChanged(m_cur);
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    m_eof = false;
    if (m_cur > 0) {
        --m_cur;
        emit currentChanged(m_cur);
    } else {
        m_bof = true;
    }
}

static bool sameValue(const QVariant &a, const QVariant &b)
{
    // Two strings compare case-insensitively. Otherwise a null matches only a null, and a mix of
    // text and another type compares as text, so 5 matches "5".
    if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.metaType().id() == QMetaType::QString || b.metaType().id() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    return a == b;
}

bool Dataset::locate(const QString &field, const QVariant &value)
{
    requireOpen();
    const int c = columnOrThrow(field);
    // Every row is fetched so the search covers the whole answer; the first match becomes current.
    fetchAll();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (sameValue(cell(m_rows.at(i), c), value)) {
            setCurrentRow(i);
            return true;
        }
    }
    return false;
}

Field Dataset::field(const QString &name)
{
    return Field(this, columnOrThrow(name));
}

void Dataset::setValue(const QString &field, const QVariant &v)
{
    setValue(columnOrThrow(field), v);
}

void Dataset::setValue(int column, const QVariant &v)
{
    requireOpen();
    if (m_cur < 0)
        throw DataError(u"没有当前记录"_s);
    if (column < 0 || column >= m_cols.size())
        throw DataError(u"字段序号无效"_s);
    // The first write to a browsing row opens an edit, backing up the row for cancel.
    if (m_state == State::Browse)
        edit();
    Row &r = writable(m_cur);
    const QVariant stored = Connection::typed(v, m_cols.at(column).type);
    const QVariant before = r.values.at(column);
    // A change is a difference in null-ness, value or type. The column is marked touched even when
    // nothing changed, but rowChanged and the hooks fire only on a change.
    const bool changed = before.isNull() != stored.isNull() || before != stored
        || before.metaType() != stored.metaType();
    r.values[column] = stored;
    r.touched.insert(column);
    if (!changed)
        return;
    emit rowChanged(m_cur);
    fireFieldHooks(column);
}

void Dataset::onFieldChange(const QString &field, FieldHook hook)
{
    m_fieldHooks[field.toLower()] << std::move(hook);
}

void Dataset::fireFieldHooks(int column)
{
    const auto it = m_fieldHooks.constFind(m_cols.at(column).name.toLower());
    if (it == m_fieldHooks.constEnd())
        return;
    // A hook may set other fields (and fire their hooks) but never re-enters itself.
    static thread_local QSet<const void *> running;
    // The guard is keyed by the address of the field's hook list and is per thread.
    const void *key = &it.value();
    if (running.contains(key))
        return;
    running.insert(key);
    try {
        const QString name = m_cols.at(column).name;
        const QList<FieldHook> hooks = it.value();
        for (const FieldHook &h : hooks)
            h(*this, name);
    } catch (...) {
        running.remove(key);
        throw;
    }
    running.remove(key);
}

void Dataset::edit()
{
    requireOpen();
    if (m_state != State::Browse)
        return;
    if (m_cur < 0)
        throw DataError(u"没有当前记录"_s);
    // The whole row is backed up, so cancel() restores its cells and flags exactly.
    m_editBackup = m_rows.at(m_cur);
    m_state = State::Edit;
}

void Dataset::insert()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    // The new row is blank in every column and becomes current in Insert state.
    fetchAll();   // a new row goes after the last one
    Row r;
    r.id = m_nextId++;
    r.inserted = true;
    for (int i = 0; i < m_cols.size(); ++i)
        r.values << QVariant();
    m_rows << r;
    m_cur = int(m_rows.size()) - 1;
    m_bof = m_eof = false;
    m_state = State::Insert;
    emit rowInserted(m_cur);
    emit currentChanged(m_cur);
}

void Dataset::markChanged(quint64 id)
{
    if (!m_logOrder.contains(id))
        m_logOrder << id;
}

void Dataset::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // The first hook that throws stops the post; the state stays Edit or Insert.
    for (const RowHook &h : std::as_const(m_beforePost))
        h(*this);   // a hook throws to refuse the row; the edit stays open
    const Row &r = m_rows.at(m_cur);
    // An edit that touched no column is not logged; an inserted row always is.
    if (m_state == State::Insert || !r.touched.isEmpty())
        markChanged(r.id);
    m_state = State::Browse;
    for (const RowHook &h : std::as_const(m_afterPost))
        h(*this);
}

void Dataset::cancel()
{
    if (m_state == State::Edit) {
        // Edit restores the backed-up row. Insert removes the new row, and the cursor falls back
        // to the row now at its place or the last one.
        m_rows[m_cur] = m_editBackup;
        m_state = State::Browse;
        emit rowChanged(m_cur);
    } else if (m_state == State::Insert) {
        const int at = m_cur;
        m_rows.removeAt(at);
        m_state = State::Browse;
        emit rowRemoved(at);
        setCur(qMin(at, int(m_rows.size()) - 1));
    }
}

void Dataset::remove()
{
    requireOpen();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    if (m_cur < 0)
        throw DataError(u"没有当前记录"_s);
    const int at = m_cur;
    const Row r = m_rows.at(at);
    // A saved row is remembered with its position for delete logging and for cancelChanges. A row
    // never saved only leaves the log.
    if (!r.inserted) {
        m_deleted.insert(r.id, Deleted{r, at});
        markChanged(r.id);
    } else {
        m_logOrder.removeAll(r.id);   // never reached the server: nothing to log
    }
    m_rows.removeAt(at);
    emit rowRemoved(at);
    setCur(qMin(at, int(m_rows.size()) - 1));
}

QVariantMap Dataset::keyValues(const Row &r, bool original) const
{
    QVariantMap m;
    // Key fields missing from the columns are skipped; the rest are keyed by the column's own
    // spelling.
    for (const QString &k : m_keyFields) {
        const int c = indexOf(k);
        if (c >= 0)
            m.insert(m_cols.at(c).name, original ? originalCell(r, c) : cell(r, c));
    }
    return m;
}

bool Dataset::hasChanges() const
{
    return changeCount() > 0;
}

int Dataset::changeCount() const
{
    QHash<quint64, int> index;
    for (int i = 0; i < m_rows.size(); ++i)
        index.insert(m_rows.at(i).id, i);
    int n = 0;
    // Counts each logged row once: deletes and inserts always, and updates only when a writable
    // touched column differs from its original in value or null-ness.
    for (quint64 id : m_logOrder) {
        if (m_deleted.contains(id)) {
            ++n;
            continue;
        }
        const auto it = index.constFind(id);
        if (it == index.constEnd())
            continue;
        const Row &r = m_rows.at(it.value());
        if (r.inserted) {
            ++n;
            continue;
        }
        for (int c : r.touched) {
            if (m_readOnly.contains(m_cols.at(c).name.toLower()))
                continue;
            const QVariant a = cell(r, c), b = originalCell(r, c);
            if (!(a == b && a.isNull() == b.isNull())) {
                ++n;
                break;
            }
        }
    }
    return n;
}

QCborMap Dataset::changeMessage() const
{
    // Without an update table or key fields, or with a key that names no column, nothing is built
    // and DataError is thrown.
    if (m_updateTable.isEmpty())
        throw DataError(u"数据集没有设置更新表"_s);
    if (m_keyFields.isEmpty())
        throw DataError(u"数据集没有设置关键字段"_s);
    for (const QString &k : m_keyFields)
        columnOrThrow(k);

    QHash<quint64, int> index;
    for (int i = 0; i < m_rows.size(); ++i)
        index.insert(m_rows.at(i).id, i);

    auto toCbor = [](const QVariantMap &m) { return Connection::paramsToCbor(m); };
    QCborArray changes;
    for (quint64 id : m_logOrder) {
        QCborMap ch;
        if (m_deleted.contains(id)) {
            ch.insert(u"op"_s, u"d"_s);
            ch.insert(u"old"_s, toCbor(keyValues(m_deleted.value(id).row, true)));
            changes.append(ch);
            continue;
        }
        const auto it = index.constFind(id);
        if (it == index.constEnd())
            continue;
        const Row &r = m_rows.at(it.value());
        QVariantMap written;
        for (int c : r.touched) {
            const QString name = m_cols.at(c).name;
            // Read-only and stamp columns are never sent; the server fills stamps from the stamps
            // list.
            if (m_readOnly.contains(name.toLower()) || isStamp(name))
                continue;
            const QVariant now = cell(r, c);
            // Update entries carry only columns that really differ from their originals. Insert
            // entries carry every touched column.
            if (!r.inserted && now == originalCell(r, c) && now.isNull() == originalCell(r, c).isNull())
                continue;
            written.insert(name, now);
        }
        if (r.inserted) {
            ch.insert(u"op"_s, u"i"_s);
            ch.insert(u"new"_s, toCbor(written));
        } else {
            // An update with nothing left to write is left out of the message.
            if (written.isEmpty())
                continue;
            // The original key values address the row; the original values of the fields
            // written let the server refuse the edit when someone changed them meanwhile.
            QVariantMap old = keyValues(r, true);
            for (auto w = written.cbegin(); w != written.cend(); ++w)
                if (!old.contains(w.key()))
                    old.insert(w.key(), originalCell(r, indexOf(w.key())));
            ch.insert(u"op"_s, u"u"_s);
            ch.insert(u"new"_s, toCbor(written));
            ch.insert(u"old"_s, toCbor(old));
        }
        changes.append(ch);
    }
    QCborArray keys;
    for (const QString &k : m_keyFields)
        keys.append(m_cols.at(indexOf(k)).name);
    QCborMap set;
    set.insert(u"table"_s, m_updateTable);
    set.insert(u"keys"_s, keys);
    set.insert(u"changes"_s, changes);
    if (!m_stamps.isEmpty()) {
        QCborArray stamps;
        for (const Stamp &st : m_stamps) {
            QCborMap m;
            m.insert(u"col"_s, st.column);
            // Each stamp goes out as its column, "i" or "u", its fill, and its length only when
            // greater than zero.
            m.insert(u"on"_s, st.on == Stamp::Insert ? u"i"_s : u"u"_s);
            m.insert(u"fill"_s, st.fill);
            if (st.length > 0)
                m.insert(u"len"_s, st.length);
            stamps.append(m);
        }
        set.insert(u"stamps"_s, stamps);
    }
    return set;
}

bool Dataset::isStamp(const QString &field) const
{
    for (const Stamp &st : m_stamps)
        if (st.column.compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void Dataset::commitChanges()
{
    // Every remaining row adopts its current values as originals; the deleted rows and the log are
    // forgotten.
    for (Row &r : m_rows) {
        r.original = r.values;
        r.touched.clear();
        r.inserted = false;
    }
    m_logOrder.clear();
    m_deleted.clear();
}

void Dataset::cancelChanges()
{
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    // Inserted rows are dropped, and every other row gets its original values back.
    QList<Row> rows;
    for (const Row &r : std::as_const(m_rows)) {
        if (r.inserted)
            continue;
        Row back = r;
        back.values = r.original;
        back.touched.clear();
        rows << back;
    }
    // deleted rows return to where they were, earliest position first
    QList<Deleted> gone = m_deleted.values();
    // Deleted rows go back in order of their old positions, each clamped to the list's size.
    // Example: rows deleted at 2 and 5 with 3 rows left go in at 2, then at min(5, 4) = 4.
    std::sort(gone.begin(), gone.end(), [](const Deleted &a, const Deleted &b) { return a.index < b.index; });
    for (const Deleted &d : gone) {
        Row back = d.row;
        back.values = back.original;
        back.touched.clear();
        rows.insert(qMin(d.index, int(rows.size())), back);
    }
    m_rows = rows;
    m_logOrder.clear();
    m_deleted.clear();
    // The cursor keeps its index, clamped to the restored rows.
    m_cur = m_rows.isEmpty() ? -1 : qBound(0, m_cur, int(m_rows.size()) - 1);
    m_bof = m_eof = m_rows.isEmpty();
    emit reset();
    emit currentChanged(m_cur);
}

void Dataset::discardRows()
{
    requireOpen();
    // Rows and the change log are dropped while the columns stay, so the dataset stays open and
    // browsing but empty.
    stopFetch();
    m_rows.clear();
    m_store.clear();
    m_fetchError.clear();
    m_logOrder.clear();
    m_deleted.clear();
    m_state = State::Browse;
    m_cur = -1;
    m_bof = m_eof = true;
    emit reset();
}

void Dataset::applyUpdates()
{
    if (!m_conn)
        throw DataError(u"数据集没有连接"_s);
    // The change log goes out as its own unit of work with no follow-ups.
    m_conn->apply({this});
}

QStringList Dataset::texts(const QString &field) const
{
    QStringList out;
    const int col = indexOf(field);
    if (col < 0)
        return out;
    // Every row is fetched first. A missing field gives an empty list.
    const int n = rowCount();
    out.reserve(n);
    for (int r = 0; r < n; ++r)
        out << value(r, col).toString();
    return out;
}

} // namespace vx

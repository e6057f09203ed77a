// SQLite through its C API. Client statements are compiled and run under an authorizer that
// admits reading and writing ordinary tables and nothing else (protected.h says which tables
// and columns are not ordinary), in defensive mode, without ATTACH; a pre-update hook refuses
// a client INSERT that gives a server column a value other than 0. A progress handler bounds
// the time of one statement, the busy timeout the wait for another writer.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1

#include "data/wire.h"
#include "server/backend_impl.h"
#include "server/protected.h"

#include <QFile>
#include <QHash>
#include <QStringEncoder>

#include <sqlite3.h>

namespace vx::server {

namespace {

constexpr int kStatementCacheSize = 256;
// No single value a client statement makes may be larger (zeroblob(), repeat by recursion...).
constexpr int kMaxValueBytes = 64 * 1024 * 1024;

const QString kNotAllowed = QStringLiteral(
    "不允许执行此类语句（修改数据库结构、附加数据库、PRAGMA、事务控制等只能由服务器进行）");

bool isSystemTable(const char *name)
{
    return name && qstrnicmp(name, "sqlite_", 7) == 0;
}

// Tables that show raw pages, other statements of the connection or page statistics.
bool isRawSystemTable(const char *name)
{
    static const char *const raw[] = {"sqlite_dbpage", "sqlite_dbdata", "sqlite_dbptr", "sqlite_stmt", "dbstat"};
    for (const char *r : raw)
        if (name && qstricmp(name, r) == 0)
            return true;
    return false;
}

bool isDeniedFunction(const char *name)
{
    static const char *const denied[] = {"load_extension", "fts3_tokenizer", "readfile", "writefile",
                                         "edit", "zipfile", "fts5", "sqlite_dbpage", "sqlite_dbdata"};
    for (const char *d : denied)
        if (name && qstricmp(name, d) == 0)
            return true;
    return false;
}

class SqliteImpl final : public DbImpl {
public:
    SqliteImpl(const DbTarget &target, const DbLimits &l)
    {
        limits = l;
        const QByteArray path = QFile::encodeName(target.sqlitePath);
        const int rc = sqlite3_open_v2(path.constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
            sqlite3_close(m_db);
            m_db = nullptr;
            throw EngineError{QStringLiteral("数据库连接失败：") + msg};
        }
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, limits.busyTimeoutMs > 0 ? limits.busyTimeoutMs : 0);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
        sqlite3_set_authorizer(m_db, &SqliteImpl::authorize, this);
        m_hasPreupdate = sqlite3_compileoption_used("ENABLE_PREUPDATE_HOOK") != 0;
        if (m_hasPreupdate)
            sqlite3_preupdate_hook(m_db, &SqliteImpl::preUpdate, this);
        sqlite3_progress_handler(m_db, 1000, &SqliteImpl::progress, this);
        try {
            execRaw(QStringLiteral("PRAGMA journal_mode=WAL"));
            execRaw(QStringLiteral("PRAGMA synchronous=NORMAL"));
            execRaw(QStringLiteral("PRAGMA foreign_keys=ON"));
        } catch (...) {
            sqlite3_close(m_db);
            m_db = nullptr;
            throw;
        }
    }

    ~SqliteImpl() override
    {
        for (const Cached &c : std::as_const(m_cache))
            sqlite3_finalize(c.stmt);
        m_cache.clear();
        m_columns.clear();
        sqlite3_finalize(m_versionStmt);
        sqlite3_close(m_db);
    }

    Rows select(const QString &sql, const ParamSource &p, StmtMode mode, qint64 offset, qint64 limit) override
    {
        const bool client = isClient(mode);
        sqlite3_stmt *st = prepareFor(sql, mode);
        Running run(*this, st, client);
        bind(st, p);
        RowCollector col(offset, limit, limits.maxResultBytes);
        const int n = sqlite3_column_count(st);
        col.rows.cols = columnsOf(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!col.wantRow()) {
                if (col.full())
                    break;
                continue;
            }
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i) {
                Column &c = col.rows.cols[i];
                // The common cells taken as they are: text of a text column, a number of a
                // number column (what typedValue would make of them, without the detour).
                const int stored = sqlite3_column_type(st, i);
                if (stored == SQLITE_TEXT && (c.type == FieldType::String || c.type == FieldType::Memo)) {
                    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                    const int bytes = sqlite3_column_bytes(st, i);
                    col.count(bytes);
                    row.append(QVariant(QString::fromUtf8(t, bytes)));
                    continue;
                }
                if (stored == SQLITE_FLOAT
                    && (c.type == FieldType::Float || c.type == FieldType::Currency || c.type == FieldType::Bcd)) {
                    col.count(8);
                    row.append(QVariant(sqlite3_column_double(st, i)));
                    continue;
                }
                const QVariant raw = value(st, i, col);
                if (c.type == FieldType::Unknown && !raw.isNull())
                    c.type = typeOfValue(raw);
                row.append(typedValue(raw, c.type));
            }
            col.rows.rows.append(std::move(row));
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc);
        run.check();
        for (Column &c : col.rows.cols)
            if (c.type == FieldType::Unknown)
                c.type = FieldType::String;
        return std::move(col.rows);
    }

    // A streamed answer past this size gives its connection's page cache back.
    static constexpr qint64 kReleaseAfterBytes = 8 << 20;

    bool stream(const QString &sql, const ParamSource &p, qint64 first, qint64 batch, const BatchSink &sink) override
    {
        Stream s(*this, sql, p);
        BatchPlan plan(first, batch);
        for (;;) {
            switch (s.next(plan.next(), sink)) {
            case ClientStream::More:
                continue;
            case ClientStream::End:
                return true;
            case ClientStream::Stopped:
                return false;
            }
        }
    }

    std::unique_ptr<ClientStream> openStream(const QString &sql, const ParamSource &p) override
    {
        return std::make_unique<Stream>(*this, sql, p);
    }

    qint64 exec(const QString &sql, const ParamSource &p, StmtMode mode) override
    {
        const bool client = isClient(mode);
        sqlite3_stmt *st = prepareFor(sql, mode);
        Running run(*this, st, client);
        bind(st, p);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(rc);
        run.check();
        return sqlite3_stmt_readonly(st) ? 0 : sqlite3_changes64(m_db);
    }

    void execRaw(const QString &sql) override
    {
        char *err = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_free(err);
            throw EngineError{msg};
        }
    }

    void begin(TxKind kind) override
    {
        ParamSource none;
        exec(kind == TxKind::Write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), none,
             StmtMode::Server);
    }

    void commit() override
    {
        ParamSource none;
        exec(QStringLiteral("COMMIT"), none, StmtMode::Server);
    }

    void rollback() noexcept override
    {
        resetAll();
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void ensureIdle() override { rollback(); }

    qint64 dataVersion() override
    {
        // A deferred transaction takes its snapshot at its first read: the header's.
        if (!m_versionStmt
            && sqlite3_prepare_v3(m_db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &m_versionStmt, nullptr)
                != SQLITE_OK)
            return -1;
        const int rc = sqlite3_step(m_versionStmt);
        sqlite3_reset(m_versionStmt);
        unsigned int version = 0;
        if (rc != SQLITE_ROW || sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
            return -1;
        return qint64(version);
    }

    bool isBroken() override { return m_db == nullptr; }

    void applyClientAccess(bool) override { learnServerColumns(); }

private:
    struct Cached {
        sqlite3_stmt *stmt = nullptr;
        quint64 used = 0;
    };

    // The columns of a compiled statement as its declarations type them. They are the same
    // for every run, so they are made once per statement and made again only after SQLite
    // compiled it anew (a schema change may change them).
    struct StatementColumns {
        QList<Column> cols;
        int compiled = -1;   // SQLITE_STMTSTATUS_REPREPARE when they were made
    };

    QList<Column> columnsOf(sqlite3_stmt *st)
    {
        StatementColumns &known = m_columns[st];
        const int compiled = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (known.compiled == compiled && known.cols.size() == sqlite3_column_count(st))
            return known.cols;
        const int n = sqlite3_column_count(st);
        QList<Column> cols;
        cols.reserve(n);
        for (int i = 0; i < n; ++i) {
            Column c;
            c.name = QString::fromUtf8(sqlite3_column_name(st, i));
            const char *decl = sqlite3_column_decltype(st, i);
            c.type = decl ? typeFromDeclared(QString::fromUtf8(decl)) : FieldType::Unknown;
            cols.append(c);
        }
        known.cols = cols;
        known.compiled = compiled;
        return cols;
    }

    void finalize(sqlite3_stmt *st)
    {
        m_columns.remove(st);
        sqlite3_finalize(st);
    }

    bool isClient(StmtMode mode) const { return mode != StmtMode::Server && restrictions; }

    // The compiled statement for a mode; a read of the "query" operation must not write
    // (SQLite's own verdict on the compiled statement).
    sqlite3_stmt *prepareFor(const QString &sql, StmtMode mode)
    {
        sqlite3_stmt *st = prepare(sql, isClient(mode));
        if (mode == StmtMode::ClientRead && !sqlite3_stmt_readonly(st))
            throw EngineError{QStringLiteral("查询只能读取数据；修改数据请使用执行语句")};
        return st;
    }

    // While a statement is compiled and stepped: the mode the authorizer and the hook see, the
    // clock of the time limit; afterwards the statement is reset for its next use.
    class Running {
    public:
        Running(SqliteImpl &impl, sqlite3_stmt *st, bool client) : m_impl(impl), m_st(st)
        {
            if (client && !impl.m_positionsKnown)
                impl.learnServerColumns();
            impl.m_client = client;
            impl.m_refusal.clear();
            impl.m_timedOut = false;
            impl.m_timer.start();
            impl.m_timing = impl.limits.statementTimeoutMs > 0;
        }
        ~Running()
        {
            m_impl.m_client = false;
            m_impl.m_timing = false;
            sqlite3_reset(m_st);
            sqlite3_clear_bindings(m_st);
        }
        // A refusal of the pre-update hook interrupts the statement; it may also have been
        // noticed only after the last row.
        void check()
        {
            if (!m_impl.m_refusal.isEmpty())
                throw EngineError{m_impl.m_refusal};
        }

    private:
        SqliteImpl &m_impl;
        sqlite3_stmt *m_st;
    };

    // A client select read forward a batch at a time. Cells go from the statement straight
    // into packed bytes: text of a text column and numbers of number columns as SQLite holds
    // them, anything else typed as select() types it. The statement's time limit counts from
    // its start, across the batches.
    class Stream final : public ClientStream {
    public:
        Stream(SqliteImpl &impl, const QString &sql, const ParamSource &p)
            : m_impl(impl), m_st(impl.prepareFor(sql, StmtMode::ClientRead)), m_run(impl, m_st, true),
              m_col(0, -1, impl.limits.maxResultBytes)
        {
            impl.bind(m_st, p);
            m_n = sqlite3_column_count(m_st);
            m_cols = impl.columnsOf(m_st);
        }

        Step next(qint64 want, const BatchSink &sink) override
        {
            want = qMax<qint64>(1, want);
            qint64 rows = 0;
            m_cells.clear();
            m_cells.reserve(qMin<qint64>(want, 4096) * qMax(1, m_n) * 12);
            int rc;
            while (rows < want && (rc = sqlite3_step(m_st)) == SQLITE_ROW) {
                putRow();
                ++rows;
            }
            if (rows == want)
                return hand(false, rows, sink) ? More : Stopped;
            if (rc != SQLITE_DONE)
                m_impl.fail(rc);
            m_run.check();
            const bool go = hand(true, rows, sink);
            // A list that large went through the page cache more than once: what it left
            // there helps no later request, and each worker's connection would keep its full
            // cache.
            if (m_handed > kReleaseAfterBytes)
                sqlite3_db_release_memory(m_impl.m_db);
            return go ? End : Stopped;
        }

    private:
        void putRow()
        {
            for (int i = 0; i < m_n; ++i) {
                Column &c = m_cols[i];
                const int stored = sqlite3_column_type(m_st, i);
                if (stored == SQLITE_NULL) {
                    m_col.count(0);
                    m_cells.putNull();
                } else if (stored == SQLITE_TEXT && (c.type == FieldType::String || c.type == FieldType::Memo)) {
                    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(m_st, i));
                    const int bytes = sqlite3_column_bytes(m_st, i);
                    m_col.count(bytes);
                    m_cells.putUtf8(t, bytes);
                } else if (stored == SQLITE_FLOAT
                           && (c.type == FieldType::Float || c.type == FieldType::Currency || c.type == FieldType::Bcd)) {
                    m_col.count(8);
                    m_cells.putDouble(sqlite3_column_double(m_st, i));
                } else if (stored == SQLITE_INTEGER
                           && (c.type == FieldType::SmallInt || c.type == FieldType::Integer
                               || c.type == FieldType::LargeInt)) {
                    m_col.count(8);
                    m_cells.putInt(sqlite3_column_int64(m_st, i));
                } else {
                    const QVariant raw = m_impl.value(m_st, i, m_col);
                    if (c.type == FieldType::Unknown)
                        c.type = typeOfValue(raw);
                    m_cells.put(typedValue(raw, c.type));
                }
            }
        }

        // The first batch names the types (a column no row typed yet is text); later cells
        // follow them.
        bool hand(bool last, qint64 rows, const BatchSink &sink)
        {
            QList<Column> typed = m_cols;
            if (last || !m_sentAny)
                for (Column &c : typed)
                    if (c.type == FieldType::Unknown)
                        c.type = FieldType::String;
            if (!m_sentAny)
                m_cols = typed;
            m_sentAny = true;
            m_handed += m_cells.size();
            return sink(typed, m_cells.bytes(), rows);
        }

        SqliteImpl &m_impl;
        sqlite3_stmt *m_st;
        Running m_run;
        RowCollector m_col;
        int m_n = 0;
        QList<Column> m_cols;
        wire::PackedWriter m_cells;
        bool m_sentAny = false;
        qint64 m_handed = 0;
    };

    [[noreturn]] void fail(int rc)
    {
        if (!m_refusal.isEmpty())
            throw EngineError{m_refusal};
        if ((rc & 0xff) == SQLITE_INTERRUPT && m_timedOut)
            throw EngineError{QStringLiteral("语句执行超过 %1 秒，已取消").arg(limits.statementTimeoutMs / 1000)};
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        // A read that turned into a write after another writer committed: the unit may run
        // again (write units start IMMEDIATE, so this is rare).
        if (rc == SQLITE_BUSY_SNAPSHOT)
            throw EngineError{QStringLiteral("数据库正忙，请稍后再试（%1）").arg(msg), {}, true};
        if ((rc & 0xff) == SQLITE_BUSY)
            throw EngineError{QStringLiteral("数据库正忙，请稍后再试（%1）").arg(msg)};
        throw EngineError{msg};
    }

    sqlite3_stmt *prepare(const QString &sql, bool client)
    {
        const QString key = (client ? QStringLiteral("C:") : QStringLiteral("S:")) + sql;
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            it->used = ++m_uses;
            return it->stmt;
        }
        if (m_cache.size() >= kStatementCacheSize)
            evictOldest();
        const QByteArray utf8 = sql.toUtf8();
        const char *end = utf8.constData() + utf8.size();
        const char *tail = nullptr;
        sqlite3_stmt *st = nullptr;
        m_client = client;
        m_refusal.clear();
        int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
        // Only blanks, comments and semicolons may follow the statement: SQLite itself says
        // where the statement ended and whether anything after it is another one.
        while (rc == SQLITE_OK && st && tail && tail < end) {
            sqlite3_stmt *next = nullptr;
            const char *rest = nullptr;
            const int rc2 = sqlite3_prepare_v2(m_db, tail, int(end - tail), &next, &rest);
            if (next || rc2 != SQLITE_OK) {
                sqlite3_finalize(next);
                sqlite3_finalize(st);
                m_client = false;
                throw EngineError{QStringLiteral("一次只能执行一条 SQL 语句")};
            }
            if (!rest || rest <= tail)
                break;
            tail = rest;
        }
        m_client = false;
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            fail(rc);
        }
        if (!st)
            throw EngineError{QStringLiteral("SQL 语句为空")};
        m_cache.insert(key, Cached{st, ++m_uses});
        return st;
    }

    void evictOldest()
    {
        auto oldest = m_cache.begin();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        finalize(oldest->stmt);
        m_cache.erase(oldest);
    }

    void resetAll()
    {
        for (sqlite3_stmt *st = sqlite3_next_stmt(m_db, nullptr); st; st = sqlite3_next_stmt(m_db, st))
            if (sqlite3_stmt_busy(st))
                sqlite3_reset(st);
    }

    void bind(sqlite3_stmt *st, const ParamSource &p)
    {
        const int n = sqlite3_bind_parameter_count(st);
        if (!p.named && p.values) {
            // "?" markers: the values in order, read in place (only dates and times are
            // turned into text first).
            const QVariantList &values = *p.values;
            for (int i = 1; i <= n; ++i) {
                if (i > values.size()) {
                    if (sqlite3_bind_null(st, i) != SQLITE_OK)
                        fail(sqlite3_errcode(m_db));
                    continue;
                }
                const QVariant &v = values.at(i - 1);
                switch (v.metaType().id()) {
                case QMetaType::QDateTime:
                case QMetaType::QDate:
                case QMetaType::QTime:
                    bindValue(st, i, bindable(v));
                    break;
                default:
                    bindValue(st, i, v);
                    break;
                }
            }
            return;
        }
        for (int i = 1; i <= n; ++i) {
            const char *name = sqlite3_bind_parameter_name(st, i);
            QString key;
            if (p.named) {
                // ":name" only; other markers of the text stay null.
                if (!name || name[0] != ':')
                    continue;
                key = QString::fromUtf8(name + 1);
            }
            bindValue(st, i, bindable(p.value(i - 1, key)));
        }
    }

    void bindValue(sqlite3_stmt *st, int i, const QVariant &v)
    {
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(st, i);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
            case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
            case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
                rc = sqlite3_bind_int64(st, i, v.toLongLong());
                break;
            case QMetaType::Double: case QMetaType::Float:
                rc = sqlite3_bind_double(st, i, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob64(st, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QString:
                rc = bindText(st, i, *static_cast<const QString *>(v.constData()));
                break;
            default:
                rc = bindText(st, i, v.toString());
                break;
            }
        }
        if (rc != SQLITE_OK)
            fail(rc);
    }

    // Text is bound from a buffer the connection keeps (SQLite copies it): a save that binds
    // thousands of values allocates nothing per value.
    int bindText(sqlite3_stmt *st, int i, const QString &s)
    {
        const qsizetype n = s.size();
        const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
        if (m_text.size() < n * 3)
            m_text.resize(n * 3);
        char *out = m_text.data();
        qsizetype k = 0;
        while (k < n && u[k] < 0x80) {
            out[k] = char(u[k]);
            ++k;
        }
        qsizetype bytes = k;
        if (k < n) {
            QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
            bytes = utf8.appendToBuffer(out + k, QStringView(s).mid(k)) - out;
        }
        return sqlite3_bind_text64(st, i, out, sqlite3_uint64(bytes), SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    QVariant value(sqlite3_stmt *st, int i, RowCollector &col)
    {
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            col.count(8);
            return qint64(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT:
            col.count(8);
            return sqlite3_column_double(st, i);
        case SQLITE_TEXT: {
            const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
            const int bytes = sqlite3_column_bytes(st, i);
            col.count(bytes);
            return QString::fromUtf8(t, bytes);
        }
        case SQLITE_BLOB: {
            const void *b = sqlite3_column_blob(st, i);
            const int bytes = sqlite3_column_bytes(st, i);
            col.count(bytes);
            return QByteArray(static_cast<const char *>(b), bytes);
        }
        default:
            col.count(0);
            return QVariant();
        }
    }

    // Column positions of the server columns (the pre-update hook sees values by position).
    void learnServerColumns()
    {
        m_serverColumnPos.clear();
        for (const QString &table : tablesWithServerColumns()) {
            const QStringList wanted = serverColumns(table);
            sqlite3_stmt *st = nullptr;
            const QByteArray sql = QStringLiteral("PRAGMA table_info(%1)").arg(table).toUtf8();
            if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                continue;
            }
            QList<QPair<int, QString>> positions;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
                if (wanted.contains(name.toLower()))
                    positions.append({sqlite3_column_int(st, 0), name});
            }
            sqlite3_finalize(st);
            if (!positions.isEmpty())
                m_serverColumnPos.insert(table.toLower(), positions);
        }
        m_positionsKnown = true;
    }

    int refuse(const QString &why)
    {
        if (m_refusal.isEmpty())
            m_refusal = why;
        return SQLITE_DENY;
    }

    static int authorize(void *self, int action, const char *a, const char *b, const char *, const char *inner)
    {
        auto *d = static_cast<SqliteImpl *>(self);
        if (!d->m_client)
            return SQLITE_OK;
        const QString table = a ? QString::fromUtf8(a) : QString();
        switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_READ:
            if (tableAccess(table) == TableAccess::Hidden || isRawSystemTable(a))
                return d->refuse(hiddenTableMessage(table));
            return SQLITE_OK;
        case SQLITE_INSERT:
        case SQLITE_DELETE:
            if (isSystemTable(a))
                return d->refuse(kNotAllowed);
            // A trigger is the server's own (clients make none): it keeps a read-only table,
            // such as a search index, in step with the table the client changed.
            if (inner && tableAccess(table) == TableAccess::ReadOnly)
                return SQLITE_OK;
            if (tableAccess(table) != TableAccess::Open)
                return d->refuse(tableAccess(table) == TableAccess::Hidden ? hiddenTableMessage(table)
                                                                           : readOnlyTableMessage(table));
            // Without the hook a value given to a server column cannot be seen.
            if (action == SQLITE_INSERT && !d->m_hasPreupdate && !serverColumns(table).isEmpty())
                return d->refuse(readOnlyTableMessage(table));
            return SQLITE_OK;
        case SQLITE_UPDATE:
            // Constructing a table-valued function (json_each) reports an update of the schema
            // table; defensive mode keeps the schema itself read-only.
            if (qstricmp(a, "sqlite_master") == 0 || qstricmp(a, "sqlite_temp_master") == 0)
                return SQLITE_OK;
            if (isSystemTable(a))
                return d->refuse(kNotAllowed);
            if (inner && tableAccess(table) == TableAccess::ReadOnly)
                return SQLITE_OK;
            if (tableAccess(table) != TableAccess::Open)
                return d->refuse(tableAccess(table) == TableAccess::Hidden ? hiddenTableMessage(table)
                                                                           : readOnlyTableMessage(table));
            if (b && serverColumns(table).contains(QString::fromUtf8(b).toLower()))
                return d->refuse(serverColumnMessage(table, QString::fromUtf8(b)));
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (isDeniedFunction(b))
                return d->refuse(QStringLiteral("不允许调用函数 %1").arg(QString::fromUtf8(b)));
            return SQLITE_OK;
        case SQLITE_PRAGMA:
            // FTS5 (the customers' search index) reads the database's change counter with a
            // statement of its own, prepared the first time a client statement reaches it.
            if (qstricmp(a, "data_version") == 0 && !b)
                return SQLITE_OK;
            return d->refuse(kNotAllowed);
        default:
            return d->refuse(kNotAllowed);
        }
    }

    static void preUpdate(void *self, sqlite3 *db, int op, const char *, const char *table, sqlite3_int64,
                          sqlite3_int64)
    {
        auto *d = static_cast<SqliteImpl *>(self);
        if (!d->m_client || op != SQLITE_INSERT || !d->m_refusal.isEmpty())
            return;
        const auto it = d->m_serverColumnPos.constFind(QString::fromUtf8(table).toLower());
        if (it == d->m_serverColumnPos.constEnd())
            return;
        for (const auto &pos : *it) {
            sqlite3_value *v = nullptr;
            if (sqlite3_preupdate_new(db, pos.first, &v) != SQLITE_OK || !v)
                continue;
            const int t = sqlite3_value_type(v);
            const bool zero = t == SQLITE_NULL
                || ((t == SQLITE_INTEGER || t == SQLITE_FLOAT) && sqlite3_value_double(v) == 0.0);
            if (!zero) {
                d->m_refusal = serverColumnMessage(QString::fromUtf8(table), pos.second);
                sqlite3_interrupt(db);
                return;
            }
        }
    }

    static int progress(void *self)
    {
        auto *d = static_cast<SqliteImpl *>(self);
        if (d->m_timing && d->m_timer.elapsed() > d->limits.statementTimeoutMs) {
            d->m_timedOut = true;
            return 1;
        }
        return 0;
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_versionStmt = nullptr;   // dataVersion's read
    QHash<QString, Cached> m_cache;
    QHash<sqlite3_stmt *, StatementColumns> m_columns;   // of the statements in m_cache
    QByteArray m_text;   // bindText's buffer
    quint64 m_uses = 0;
    bool m_hasPreupdate = false;
    bool m_client = false;
    QString m_refusal;
    QElapsedTimer m_timer;
    bool m_timing = false;
    bool m_timedOut = false;
    bool m_positionsKnown = false;
    QHash<QString, QList<QPair<int, QString>>> m_serverColumnPos;
};

} // namespace

std::unique_ptr<DbImpl> makeSqliteImpl(const DbTarget &target, const DbLimits &limits)
{
    return std::make_unique<SqliteImpl>(target, limits);
}

} // namespace vx::server

#include "server/engine.h"

#include "data/wire.h"
#include "server/backend.h"
#include "server/filestore.h"
#include "server/limits.h"
#include "server/menusync.h"
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"
#include "server/protected.h"
#include "server/schema/migrations.h"
#include "server/stamps.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <ctime>
#include <map>
#include <optional>

namespace vx::server {

namespace {

std::atomic<quint64> g_nextEngineId{1};
// The engines alive in the process. Never destroyed: an engine held in a static of another
// file may end after this file's statics would have.
struct LiveEngines {
    QMutex mutex;
    QSet<quint64> ids;
};

LiveEngines &liveEngines()
{
    static LiveEngines *live = new LiveEngines;
    return *live;
}

bool engineAlive(quint64 id)
{
    LiveEngines &live = liveEngines();
    QMutexLocker lock(&live.mutex);
    return live.ids.contains(id);
}

// Set when the thread's connections are gone. The main thread's thread-local objects end
// before the program's static ones, so an engine held in a static (the embedded transport's,
// a benchmark's) is destroyed after them and must not touch them any more. A plain bool has
// no destructor and stays readable.
thread_local bool t_connectionsGone = false;

// The connections of one thread, keyed "engine id/definition". They are closed on the thread
// that opened them: when the thread ends, or when their engine goes away.
struct ThreadConnections {
    QHash<QString, Db *> conns;
    ~ThreadConnections()
    {
        qDeleteAll(conns);
        conns.clear();
        t_connectionsGone = true;
    }
    void dropEngine(quint64 id)
    {
        const QString prefix = QString::number(id) + QLatin1Char('/');
        for (auto it = conns.begin(); it != conns.end();) {
            if (it.key().startsWith(prefix)) {
                delete it.value();
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    void dropDeadEngines()
    {
        QSet<quint64> dead;
        for (auto it = conns.cbegin(); it != conns.cend(); ++it) {
            const quint64 id = it.key().section(QLatin1Char('/'), 0, 0).toULongLong();
            if (!engineAlive(id))
                dead.insert(id);
        }
        for (quint64 id : dead)
            dropEngine(id);
    }
};

thread_local ThreadConnections t_connections;

const QString kSidSeparator = QStringLiteral("@");
// A session idle this long is a client that ended without closing: not listed among the
// online clients, and removed when it is older than some days.
constexpr qint64 kClientListIdleSecs = 30 * 60;
constexpr int kSessionIdleDays = 7;
// The last-activity stamp is written at most this often (a write per request would make
// every read a write).
constexpr qint64 kActiveStampSecs = 60;

const QString kInvalidSession = QStringLiteral("会话无效，请重新连接");

QString sidHash(const QString &sid)
{
    // Every request hashes its session id; a worker thread mostly serves the same few
    // sessions, so it keeps the last hashes it made (a cleared table costs only new hashes).
    thread_local QHash<QString, QString> made;
    if (const auto it = made.constFind(sid); it != made.cend())
        return *it;
    if (made.size() >= 256)
        made.clear();
    const QString h = QString::fromLatin1(QCryptographicHash::hash(sid.toUtf8(), QCryptographicHash::Sha256).toHex());
    made.insert(sid, h);
    return h;
}

// The times a session's stamps are compared with, as the text both databases keep a time in
// ("yyyy-MM-dd hh:mm:ss", local): opened before anonymousSince, a session nobody logged in to
// has expired; active before activeSince, its last-activity stamp is due. Made once a second
// per thread, so a request formats no time.
struct SessionLimits {
    qint64 second = -1;
    int anonymousSeconds = -1;
    QString anonymousSince;
    QString activeSince;
};

const SessionLimits &sessionLimits(int anonymousSeconds)
{
    thread_local SessionLimits limits;
    const qint64 second = std::time(nullptr);
    if (second != limits.second || anonymousSeconds != limits.anonymousSeconds) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        limits.anonymousSince = now.addSecs(-anonymousSeconds).toString(format);
        limits.activeSince = now.addSecs(-kActiveStampSecs).toString(format);
        limits.second = second;
        limits.anonymousSeconds = anonymousSeconds;
    }
    return limits;
}

// The last session a thread read in a query's transaction on SQLite, with what its read
// depended on: the connection, the database's data version and the second of the limits. A
// request that finds all of them unchanged would read the same row and decide the same, so
// it takes the answer from here: nothing in the database changed since, neither the session
// nor its user nor the rights stamp, and the times it is compared with are the same.
struct SessionMemo {
    quint64 serial = 0;
    qint64 version = -1;
    qint64 second = -1;
    int anonymousSeconds = -1;
    QString hash;
    QString user;
    QString store;
    bool trustedRow = false;
    bool hasStamp = false;
    qint64 stamp = 0;
};
thread_local SessionMemo t_sessionMemo;

bool sameSecret(const QString &a, const QString &b)
{
    // Compare digests so that the time taken says nothing about how much of the text matched.
    const QByteArray ha = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int i = 0; i < ha.size(); ++i)
        diff |= static_cast<unsigned char>(ha.at(i) ^ hb.at(i));
    return diff == 0;
}

QVariantMap paramsOf(const QCborValue &v)
{
    QVariantMap out;
    const QCborMap m = v.toMap();
    for (auto it = m.constBegin(); it != m.constEnd(); ++it)
        out.insert(it.key().toString().toLower(), wire::fromCbor(it.value()));
    return out;
}

// Parameters of client SQL are single values; lists and maps are for procedures only.
QVariantMap sqlParamsOf(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    for (auto it = m.constBegin(); it != m.constEnd(); ++it)
        if (it.value().isArray() || it.value().isMap())
            throw EngineError{QStringLiteral("SQL 参数不能是列表：") + it.key().toString().left(40)};
    return paramsOf(v);
}

QCborMap outsToCbor(const QVariantMap &out)
{
    QCborMap m;
    for (auto it = out.constBegin(); it != out.constEnd(); ++it)
        m.insert(it.key(), wire::toCbor(it.value()));
    return m;
}

QCborArray columnsToCbor(const QList<Column> &columns)
{
    // Every answer names its columns, and a worker mostly answers the same few statements: the
    // last headers it made are kept and shared (a CBOR array is copied by reference).
    struct Made {
        QList<Column> columns;
        QCborArray cbor;
    };
    constexpr int kKept = 8;
    thread_local Made made[kKept];
    thread_local int next = 0;
    const auto same = [&columns](const QList<Column> &other) {
        if (other.size() != columns.size())
            return false;
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (other.at(i).type != columns.at(i).type || other.at(i).name != columns.at(i).name)
                return false;
        return true;
    };
    for (const Made &m : made)
        if (!m.cbor.isEmpty() && same(m.columns))
            return m.cbor;
    QCborArray cols;
    for (const Column &c : columns) {
        QCborMap cm;
        cm.insert(QStringLiteral("n"), c.name);
        cm.insert(QStringLiteral("t"), qint64(c.type));
        cols.append(cm);
    }
    if (!cols.isEmpty()) {
        made[next] = Made{columns, cols};
        next = (next + 1) % kKept;
    }
    return cols;
}

// The rows of a "query" that asked for them packed (wire.h): one byte string of cells.
void putPackedRows(QCborMap &answer, Rows &&r)
{
    wire::PackedWriter cells;
    cells.reserve(qsizetype(r.rows.size()) * r.cols.size() * 12);
    for (QVariantList &row : r.rows) {
        for (const QVariant &v : row)
            cells.put(v);
        row = QVariantList();
    }
    answer.insert(QStringLiteral("cols"), columnsToCbor(r.cols));
    answer.insert(QStringLiteral("data"), cells.bytes());
    answer.insert(QStringLiteral("more"), r.more);
}

// Consumes the rows: each row is freed once converted, so a large result is not held twice.
void putRows(QCborMap &answer, Rows &&r)
{
    const QCborArray cols = columnsToCbor(r.cols);
    QCborArray rows;
    for (QVariantList &row : r.rows) {
        QCborArray a;
        for (const QVariant &v : row)
            a.append(wire::toCbor(v));
        rows.append(a);
        row = QVariantList();
    }
    answer.insert(QStringLiteral("cols"), cols);
    answer.insert(QStringLiteral("rows"), rows);
    answer.insert(QStringLiteral("more"), r.more);
}

QCborMap okAnswer()
{
    QCborMap m;
    m.insert(wire::kOk, true);
    return m;
}

QCborMap failedAnswer(const EngineError &e)
{
    QCborMap a = wire::errorAnswer(e.message);
    if (!e.code.isEmpty())
        a.insert(wire::kCode, e.code);
    return a;
}

// Client SQL is checked by the database itself (backend.h); this only gives the text that
// tries to run a procedure a useful answer.
void checkClientSql(const QString &sql)
{
    if (sql.trimmed().isEmpty())
        throw EngineError{QStringLiteral("SQL 语句为空")};
    if (looksLikeProcedureText(sql))
        throw EngineError{QStringLiteral("不能以 SQL 文本执行存储过程，请使用过程调用")};
}

// What a session may do before its user has logged in: the login window's needs only.
bool allowedBeforeLogin(const QString &op, const QCborMap &req)
{
    if (op == QLatin1String("close") || op == QLatin1String("time") || op == QLatin1String("label"))
        return true;
    if (op != QLatin1String("call"))
        return false;
    const QString proc = req.value(QStringLiteral("proc")).toString().trimmed();
    for (const char *name : {"SP_LoginInfo", "SP_LoginStores", "SP_Login", "SP_FirstPassword"})
        if (proc.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isAdminCode(const QString &user)
{
    return user.trimmed().compare(QLatin1String("ADMIN"), Qt::CaseInsensitive) == 0;
}

QString checkedIdentifier(const QString &name, const char *what)
{
    if (!isPlainIdentifier(name))
        throw EngineError{QStringLiteral("%1名称无效：%2").arg(QString::fromUtf8(what), name.left(64))};
    return name;
}

// The condition that a column still holds the value the client read: NULL-safe, and at the
// precision the client holds (a double to about 12 significant digits, a time to the
// millisecond), so a value that merely went through the client's types never reads as changed.
QString stillHolds(Backend backend, const QString &field, const QVariant &original, QVariantList &values)
{
    if (!original.isValid() || original.isNull())
        return field + QStringLiteral(" IS NULL");
    switch (original.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = original.toDouble();
        values << v << qMax(1.0, qAbs(v)) * 1e-12;
        return QStringLiteral("abs(%1 - ?) <= ?").arg(field);
    }
    case QMetaType::QDateTime:
        values << original;
        return backend == Backend::Sqlite
            ? QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', %1) = strftime('%Y-%m-%d %H:%M:%f', ?)").arg(field)
            : QStringLiteral("date_trunc('milliseconds', %1) = ?").arg(field);
    case QMetaType::QDate:
        values << original;
        return backend == Backend::Sqlite ? QStringLiteral("date(%1) = date(?)").arg(field)
                                          : QStringLiteral("%1 = ?").arg(field);
    default:
        values << original;
        return field + QStringLiteral(" = ?");
    }
}

struct Session {
    QString def;
    QString hash;
    QString user;
    bool trusted = false;
    QString store;   // the store the user logged in to
    std::shared_ptr<RightsCache> rights;
    qint64 rightsStamp = -1;
    bool inTx = false;   // the session was read in the request's own transaction
};

// Where a request reads its session: apart, or inside the transaction its operation runs in
// (a read-only one for "query", a writing one for "exec" and "apply").
enum class SessionTx { Apart, Read, Write };

// Runs of one unit of work that the database gave up (deadlock, serialization failure)
// before the failure is reported.
constexpr int kUnitAttempts = 4;

// Sessions whose rights answers a process keeps at most; past it half of them are dropped
// (a dropped session only asks the database again).
constexpr int kCachedSessions = 20000;

// Rolls back a unit of work that did not reach its commit.
struct TxGuard {
    Db &db;
    ~TxGuard()
    {
        if (db.inTransaction())
            db.rollback();
    }
};

} // namespace

class EnginePrivate {
public:
    struct Def {
        DbTarget target;
        QString error;   // a definition that could not be parsed
        std::atomic<bool> migrated{false};
        QMutex migrateMutex;
    };

    quint64 id = 0;
    EngineConfig cfg;
    std::map<QString, std::unique_ptr<Def>> defs;
    FileStore files{QString()};
    std::unique_ptr<RateLimiter> opens;
    std::unique_ptr<FailureThrottle> keyGuesses;
    std::unique_ptr<FailureThrottle> loginFailures;
    QMutex rightsMutex;
    QHash<QString, std::shared_ptr<RightsCache>> rightsCaches;   // by session hash
    // SQLite connections that left their thread with the rest of a split query (handleSplit)
    // and came back when it ended: a thread without a connection of its own takes one of
    // them before it opens a new one.
    QMutex sparesMutex;
    QHash<QString, QList<Db *>> spares;   // by definition
    static constexpr int kSpares = 4;

    Db *takeSpare(const QString &name)
    {
        QMutexLocker lock(&sparesMutex);
        const auto it = spares.find(name);
        return it == spares.end() || it->isEmpty() ? nullptr : it->takeLast();
    }

    void giveBack(const QString &name, Db *db)
    {
        {
            QMutexLocker lock(&sparesMutex);
            QList<Db *> &list = spares[name];
            if (list.size() < kSpares) {
                list.append(db);
                return;
            }
        }
        delete db;
    }

    Def &def(const QString &name)
    {
        auto it = defs.find(name);
        if (it == defs.end())
            throw EngineError{QStringLiteral("连接定义不存在：") + name.left(100)};
        if (!it->second->error.isEmpty())
            throw EngineError{it->second->error};
        return *it->second;
    }

    QString key(const QString &name) const { return QString::number(id) + QLatin1Char('/') + name; }

    // The thread's connection for a definition, idle (no transaction left open) and on an
    // up-to-date schema. A connection that cannot be made idle is replaced.
    Db &conn(const QString &name)
    {
        if (t_connectionsGone)
            throw EngineError{QStringLiteral("程序正在退出")};
        Def &d = def(name);
        Db *db = t_connections.conns.value(key(name));
        if (db) {
            try {
                db->ensureIdle();
            } catch (const EngineError &) {
                t_connections.conns.remove(key(name));
                delete db;
                db = nullptr;
            }
        }
        if (!db) {
            t_connections.dropDeadEngines();
            db = takeSpare(name);
            if (db) {
                try {
                    db->ensureIdle();
                } catch (const EngineError &) {
                    delete db;
                    db = nullptr;
                }
            }
            if (!db) {
                db = new Db(QStringLiteral("vxengine/%1/%2/%3").arg(id).arg(name).arg(quintptr(QThread::currentThreadId()), 0, 16),
                            d.target, cfg.limits);
                db->setClientRestrictions(cfg.clientRestrictions);
            }
            t_connections.conns.insert(key(name), db);
        }
        if (!d.migrated.load(std::memory_order_acquire)) {
            QMutexLocker lock(&d.migrateMutex);
            if (!d.migrated.load(std::memory_order_relaxed)) {
                migrateDatabase(*db);
                syncMenuCatalogue(*db);
                d.migrated.store(true, std::memory_order_release);
            }
        }
        return *db;
    }

    // A connection that lost its server is not reused by the next request of this thread.
    void dropIfBroken(const QString &name)
    {
        if (t_connectionsGone)
            return;
        Db *db = t_connections.conns.value(key(name));
        if (db && db->isBroken()) {
            t_connections.conns.remove(key(name));
            delete db;
        }
    }

    // The session of a request, checked before anything else: it exists, a session nobody
    // logged in to is younger than the anonymous limit, and its user still exists and is not
    // disabled. The activity stamp is refreshed now and then.
    // tx: the request runs client statements in one transaction (the "query" and "exec"
    // operations, the unit of work of "apply"). The session is then read in that
    // transaction, so the request opens one
    // transaction, not two (on SQLite each costs file-lock calls), and on PostgreSQL the
    // session's select takes the client role for the statement. When the session needs a write
    // (its last-seen stamp, its end) that transaction is given up and the session is read again
    // outside it.
    Session session(const QString &sid, Db **dbOut, SessionTx tx = SessionTx::Apart)
    {
        if (tx != SessionTx::Apart) {
            Db *db = nullptr;
            std::optional<Session> s;
            try {
                s = sessionIn(sid, &db, tx);
            } catch (...) {
                if (db && db->inTransaction())
                    db->rollback();
                throw;
            }
            *dbOut = db;
            if (s)
                return *s;
            db->rollback();
        }
        return *sessionIn(sid, dbOut, SessionTx::Apart);
    }

    // Without a value when read in a transaction and the session needs a write.
    std::optional<Session> sessionIn(const QString &sid, Db **dbOut, SessionTx tx)
    {
        const bool inTx = tx != SessionTx::Apart;
        const qsizetype at = sid.indexOf(kSidSeparator);
        if (sid.isEmpty() || at <= 0 || defs.find(sid.mid(at + 1)) == defs.end())
            throw EngineError{kInvalidSession, QString(wire::kInvalid)};
        Session s;
        s.def = sid.mid(at + 1);
        s.hash = sidHash(sid);
        Db &db = conn(s.def);
        *dbOut = &db;
        if (tx == SessionTx::Read)
            db.beginReadOnly();
        else if (tx == SessionTx::Write)
            db.begin(true);
        // One read, no write: the session, its user (disabled or gone ends it at once) and the
        // rights stamp that says whether the rights answers cached for it still hold. The
        // database compares the session's times with the limits (a missing time counts as
        // past them), so a request turns no stored time into a date-time of its own.
        const SessionLimits &limits = sessionLimits(cfg.anonymousSessionSeconds);
        // SQLite only: on PostgreSQL the session's select also takes the client role.
        const qint64 version = inTx && db.backend() == Backend::Sqlite ? db.dataVersion() : -1;
        if (version >= 0) {
            const SessionMemo &m = t_sessionMemo;
            if (m.version == version && m.serial == db.serial() && m.second == limits.second
                && m.anonymousSeconds == cfg.anonymousSessionSeconds && m.hash == s.hash) {
                s.user = m.user;
                s.store = m.store;
                s.trusted = cfg.trustedLocal && m.trustedRow;
                s.inTx = true;
                if (m.hasStamp) {
                    s.rightsStamp = m.stamp;
                    s.rights = rightsOf(s.hash);
                    s.rights->validate(s.rightsStamp, s.user.toUpper());
                }
                return s;
            }
        }
        const QString sql = QStringLiteral("SELECT s.yhbh, s.trusted, "
                           "CASE WHEN s.connected IS NULL OR s.connected < ? THEN 1 ELSE 0 END, "
                           "CASE WHEN s.active IS NULL OR s.active < ? THEN 1 ELSE 0 END, u.ty, u.yhbh, "
                           "(SELECT bb FROM VX_RIGHTS_STAMP WHERE id = 1), s.mdbh FROM VX_SESSIONS s "
                           "LEFT JOIN VX_xtyh u ON upper(u.yhbh) = upper(s.yhbh) AND coalesce(s.yhbh, '') <> '' "
                           "WHERE s.sidhash = ?");
        const QVariantList values{limits.anonymousSince, limits.activeSince, s.hash};
        const Rows r = inTx ? db.selectTakingClientRole(sql, values) : db.selectPositional(sql, values);
        if (r.rows.isEmpty()) {
            forgetSession(s.hash);
            throw EngineError{kInvalidSession, QString(wire::kInvalid)};
        }
        const QVariantList &row = r.rows.first();
        const bool anonymousExpired = row.value(2).toLongLong() != 0;
        const bool activeStale = row.value(3).toLongLong() != 0;
        s.user = row.value(0).toString().trimmed();
        s.store = row.value(7).toString();
        // Trust is granted by this engine's own configuration; a row alone does not carry it.
        s.trusted = cfg.trustedLocal && row.value(1).toString() == QLatin1String("Y");
        if (inTx) {
            const bool ends = s.user.isEmpty()
                ? anonymousExpired
                : (row.value(5).isNull() || row.value(4).toString() == QLatin1String("Y"));
            if (ends || activeStale)
                return std::nullopt;
            s.inTx = true;
        }
        if (s.user.isEmpty()) {
            if (anonymousExpired) {
                db.execPositional(QStringLiteral("DELETE FROM VX_SESSIONS WHERE sidhash = ?"), {s.hash});
                throw EngineError{QStringLiteral("会话已过期，请重新连接"), QString(wire::kExpired)};
            }
        } else if (row.value(5).isNull() || row.value(4).toString() == QLatin1String("Y")) {
            db.execPositional(QStringLiteral("DELETE FROM VX_SESSIONS WHERE sidhash = ?"), {s.hash});
            throw EngineError{QStringLiteral("用户已停用或已删除，请重新登录")};
        }
        if (activeStale)
            db.execPositional(QStringLiteral("UPDATE VX_SESSIONS SET active = ? WHERE sidhash = ?"),
                              {serverNow(), s.hash});
        // Without the stamp's row nothing could tell a change: every check asks the database.
        if (!row.value(6).isNull()) {
            s.rightsStamp = row.value(6).toLongLong();
            s.rights = rightsOf(s.hash);
            s.rights->validate(s.rightsStamp, s.user.toUpper());
        }
        if (version >= 0)
            t_sessionMemo = SessionMemo{db.serial(), version, limits.second, cfg.anonymousSessionSeconds, s.hash,
                                        s.user, s.store, row.value(1).toString() == QLatin1String("Y"),
                                        !row.value(6).isNull(), s.rightsStamp};
        return s;
    }

    std::shared_ptr<RightsCache> rightsOf(const QString &hash)
    {
        QMutexLocker lock(&rightsMutex);
        auto it = rightsCaches.find(hash);
        if (it != rightsCaches.end())
            return *it;
        if (rightsCaches.size() >= kCachedSessions) {
            // No order is kept; any half will do, as a dropped entry only costs a query.
            qsizetype n = rightsCaches.size() / 2;
            for (auto e = rightsCaches.begin(); e != rightsCaches.end() && n > 0; --n)
                e = rightsCaches.erase(e);
        }
        return *rightsCaches.insert(hash, std::make_shared<RightsCache>());
    }

    void forgetSession(const QString &hash)
    {
        QMutexLocker lock(&rightsMutex);
        rightsCaches.remove(hash);
    }

    ProcContext context(Db &db, Session &s, const QString &ip)
    {
        ProcContext ctx{db, cfg, s.def, s.user, s.trusted, ip, serverNow(), s.store, s.hash, {}};
        ctx.rights = s.rights.get();
        ctx.rightsStamp = s.rightsStamp;
        return ctx;
    }

    QCborMap open(const QCborMap &req, const QString &ip, int port);
    QCborMap dispatch(const QString &op, const QCborMap &req, Db &db, Session &s, const QString &ip,
                      const FrameSink *sink, bool *streamed);
    QCborMap splitQuery(const QCborMap &req, Db &db, Session &s, std::unique_ptr<QueryRest> *rest);
    ProcResult runProc(Db &db, Session &s, const QString &ip, const QString &name,
                       const QVariantMap &params, bool inOpenTransaction);
    ProcResult login(Db &db, Session &s, const QString &ip, const ProcInfo &info, const QVariantMap &params,
                     bool inOpenTransaction);
    void applySets(Db &db, Session &s, const QString &ip, const QCborArray &sets, const StampSource &stamps);
};

QCborMap EnginePrivate::open(const QCborMap &req, const QString &ip, int port)
{
    if (!opens->take(ip))
        throw EngineError{QStringLiteral("连接过于频繁，请稍后再试")};
    if (!cfg.keyUser.isEmpty() || !cfg.keyPassword.isEmpty()) {
        if (keyGuesses->lockedSeconds(ip) > 0)
            throw EngineError{QStringLiteral("密钥帐号或密钥口令错误次数过多，请稍后再试")};
        const bool userOk = sameSecret(req.value(QStringLiteral("keyUser")).toString(), cfg.keyUser);
        const bool passOk = sameSecret(req.value(QStringLiteral("keyPass")).toString(), cfg.keyPassword);
        if (!userOk || !passOk) {
            keyGuesses->fail(ip);
            throw EngineError{QStringLiteral("密钥帐号或密钥口令错误")};
        }
    }
    const QString defName = req.value(QStringLiteral("def")).toString();
    Db &db = conn(defName);
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString sid = QString::fromLatin1(raw.toHex()) + kSidSeparator + defName;
    const QDateTime now = serverNow();
    // Clients that ended without closing leave their session behind (an open client is never
    // idle that long: the main window asks the server every two minutes); sessions nobody
    // logged in to last minutes.
    db.execPositional(QStringLiteral("DELETE FROM VX_SESSIONS WHERE active < ? "
                                     "OR (coalesce(yhbh, '') = '' AND connected < ?)"),
                      {now.addDays(-kSessionIdleDays), now.addSecs(-cfg.anonymousSessionSeconds)});
    db.execPositional(QStringLiteral("INSERT INTO VX_SESSIONS (sidhash, def, label, mac, ip, port, connected, "
                                     "active, yhbh, trusted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {sidHash(sid), defName.left(100),
                       req.value(QStringLiteral("label")).toString().left(300),
                       req.value(QStringLiteral("mac")).toString().left(40), ip.left(64), port, now, now,
                       QString(), QString::fromLatin1(cfg.trustedLocal ? "Y" : "N")});
    QCborMap a = okAnswer();
    a.insert(wire::kSid, sid);
    a.insert(QStringLiteral("time"), QCborValue(now));
    return a;
}

ProcResult EnginePrivate::login(Db &db, Session &s, const QString &ip, const ProcInfo &info,
                                const QVariantMap &params, bool inOpenTransaction)
{
    ProcResult r;
    if (loginFailures->lockedSeconds(ip) > 0) {
        r.out.insert(QStringLiteral("Ret"), qint64(3));
        r.out.insert(QStringLiteral("Msg"), QStringLiteral("登录失败次数过多，请稍后再试"));
        return r;
    }
    ProcContext ctx = context(db, s, ip);
    info.before(ctx, params);
    auto run = [&] {
        ProcResult res = info.fn(ctx, params);
        // A successful login binds the session to the user and store, in the same
        // transaction as the login's own writes.
        if (res.out.value(QStringLiteral("Ret")).toLongLong() == 0
            && !res.out.value(QStringLiteral("yhbh")).toString().isEmpty()) {
            const QString user = res.out.value(QStringLiteral("yhbh")).toString();
            db.execPositional(QStringLiteral("UPDATE VX_SESSIONS SET yhbh = ?, mdbh = ? WHERE sidhash = ?"),
                              {user, res.out.value(QStringLiteral("mdbh")).toString(), s.hash});
            s.user = user;
            s.store = res.out.value(QStringLiteral("mdbh")).toString();
        }
        return res;
    };
    if (inOpenTransaction) {
        r = run();
    } else {
        db.begin(true);
        TxGuard guard{db};
        r = run();
        db.commit();
    }
    // Wrong passwords and unknown codes (or codes without the store) count for the address.
    const qint64 ret = r.out.value(QStringLiteral("Ret")).toLongLong();
    if (ret == 1 || ret == 2)
        loginFailures->fail(ip);
    return r;
}

ProcResult EnginePrivate::runProc(Db &db, Session &s, const QString &ip, const QString &name,
                                  const QVariantMap &params, bool inOpenTransaction)
{
    const ProcInfo *info = ProcedureRegistry::instance().find(name);
    if (!info)
        throw EngineError{QStringLiteral("存储过程不存在：") + name.left(100)};
    const QString key = name.trimmed().toLower();
    // With logins enforced, a trusted (local) session is no longer enough for the rebuild:
    // it must have logged in as the system user like anyone else.
    if (cfg.requireLogin && key == QLatin1String("sp_dataclear") && !isAdminCode(s.user))
        throw EngineError{QStringLiteral("只有超级管理员可以重建系统")};
    if (key == QLatin1String("sp_login"))
        return login(db, s, ip, *info, params, inOpenTransaction);
    ProcContext ctx = context(db, s, ip);
    if (inOpenTransaction) {
        if (info->before)
            info->before(ctx, params);
        return info->fn(ctx, params);
    }
    // The slow part first, holding no lock.
    if (info->before)
        info->before(ctx, params);
    db.begin(info->writes);
    TxGuard guard{db};
    ProcResult r = info->fn(ctx, params);
    db.commit();
    return r;
}

void EnginePrivate::applySets(Db &db, Session &s, const QString &ip, const QCborArray &sets,
                              const StampSource &stamps)
{
    for (const QCborValue &setValue : sets) {
        const QCborMap set = setValue.toMap();
        const QString table = checkedIdentifier(set.value(QStringLiteral("table")).toString(), "表");
        const TableAccess access = tableAccess(table);
        if (access == TableAccess::Hidden)
            throw EngineError{hiddenTableMessage(table)};
        // A read-only table takes changes only through its guard, which checks each change
        // before the server applies it with its own rights.
        const ChangeGuard *guard = nullptr;
        if (access == TableAccess::ReadOnly) {
            guard = ProcedureRegistry::instance().guard(table);
            if (!guard)
                throw EngineError{readOnlyTableMessage(table)};
        }
        auto execute = [&](const QString &sql, const QVariantList &values) {
            return guard ? db.execPositional(sql, values) : db.clientExecPositional(sql, values);
        };
        QStringList keys;
        for (const QCborValue &k : set.value(QStringLiteral("keys")).toArray())
            keys << checkedIdentifier(k.toString(), "键字段");
        for (const QCborValue &changeValue : set.value(QStringLiteral("changes")).toArray()) {
            const QCborMap change = changeValue.toMap();
            const QString op = change.value(QStringLiteral("op")).toString();
            const QCborMap newValues = change.value(QStringLiteral("new")).toMap();
            const QCborMap oldValues = change.value(QStringLiteral("old")).toMap();
            QStringList fields;
            QVariantList values;
            TableChange tc;
            tc.table = table.toLower();
            tc.op = op;
            for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it) {
                fields << checkedIdentifier(it.key().toString(), "字段");
                values << wire::fromCbor(it.value());
                tc.values.insert(fields.last().toLower(), values.last());
            }
            fillStamps(set.value(QStringLiteral("stamps")).toArray(), op, fields, values, stamps);
            auto whereKeys = [&](QVariantList &vals) {
                if (keys.isEmpty())
                    throw EngineError{QStringLiteral("表 %1 未指定键字段").arg(table)};
                QStringList conds;
                for (const QString &k : keys) {
                    // Original key values, looked up case-insensitively.
                    QCborValue v;
                    bool found = false;
                    for (auto it = oldValues.constBegin(); it != oldValues.constEnd(); ++it) {
                        if (it.key().toString().compare(k, Qt::CaseInsensitive) == 0) {
                            v = it.value();
                            found = true;
                            break;
                        }
                    }
                    if (!found)
                        throw EngineError{QStringLiteral("表 %1 的修改缺少键字段 %2 的原值").arg(table, k)};
                    conds << k + QStringLiteral(" = ?");
                    vals << wire::fromCbor(v);
                }
                return conds.join(QStringLiteral(" AND "));
            };
            if (guard) {
                if (op == QLatin1String("u") || op == QLatin1String("d")) {
                    QVariantList keyValues;
                    whereKeys(keyValues);
                    for (qsizetype i = 0; i < keys.size(); ++i) {
                        tc.keys << keys.at(i).toLower();
                        tc.original.insert(keys.at(i).toLower(), keyValues.at(i));
                    }
                }
                ProcContext ctx = context(db, s, ip);
                (*guard)(ctx, tc);
            }
            qint64 n = 0;
            bool optimistic = false;
            if (op == QLatin1String("i")) {
                if (fields.isEmpty())
                    throw EngineError{QStringLiteral("表 %1 的新增记录没有字段").arg(table)};
                const QString marks = QStringList(fields.size(), QStringLiteral("?")).join(QStringLiteral(", "));
                execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, fields.join(QStringLiteral(", ")), marks),
                        values);
                continue;
            }
            if (op == QLatin1String("u")) {
                if (fields.isEmpty())
                    continue;
                QStringList assignments;
                for (const QString &f : fields)
                    assignments << f + QStringLiteral(" = ?");
                QString where = whereKeys(values);
                // Optimistic edit: each changed field must still hold the value the client
                // read, or someone else changed it meanwhile. Fields the client did not change
                // are not compared, so two users editing different fields both succeed.
                for (const QString &f : fields) {
                    if (keys.contains(f, Qt::CaseInsensitive))
                        continue;
                    for (auto it = oldValues.constBegin(); it != oldValues.constEnd(); ++it) {
                        if (it.key().toString().compare(f, Qt::CaseInsensitive) == 0) {
                            where += QStringLiteral(" AND ")
                                + stillHolds(db.backend(), f, wire::fromCbor(it.value()), values);
                            optimistic = true;
                            break;
                        }
                    }
                }
                n = execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                .arg(table, assignments.join(QStringLiteral(", ")), where),
                            values);
            } else if (op == QLatin1String("d")) {
                QVariantList keyValues;
                const QString where = whereKeys(keyValues);
                n = execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where), keyValues);
            } else {
                throw EngineError{QStringLiteral("未知的修改类型：") + op.left(10)};
            }
            // A row changed or removed by someone else since it was read must not pass as saved.
            if (n == 0)
                throw EngineError{optimistic
                                      ? QStringLiteral("表 %1 的记录已被他人修改或删除，保存失败；请刷新后重新修改").arg(table)
                                      : QStringLiteral("表 %1 的记录已被他人修改或删除，保存失败").arg(table),
                                  wire::kStale};
            if (n > 1)
                throw EngineError{QStringLiteral("表 %1 的键字段不唯一，保存失败").arg(table)};
        }
    }
}

namespace {

QCborMap dataFrame(const QByteArray &packed)
{
    QCborMap frame = okAnswer();
    frame.insert(QStringLiteral("data"), packed);
    return frame;
}

// The rest of a split query: the connection left its thread's table with it and goes to the
// engine's spares when the rest ends.
class SplitRest final : public QueryRest {
public:
    SplitRest(EnginePrivate &d, QString def, Db *db, std::unique_ptr<ClientStream> stream, qint64 batch)
        : m_d(d), m_def(std::move(def)), m_db(db), m_stream(std::move(stream)), m_batch(batch)
    {
    }

    ~SplitRest() override
    {
        end();
        m_d.giveBack(m_def, m_db);
    }

    QCborMap finish(const FrameSink &sink) override
    {
        try {
            if (!m_stream)
                throw EngineError{QStringLiteral("查询已结束")};
            QCborMap frame;
            for (;;) {
                const ClientStream::Step step = m_stream->next(
                    m_batch, [&](const QList<Column> &, const QByteArray &packed, qint64) {
                        frame = dataFrame(packed);
                        return true;
                    });
                if (step == ClientStream::End)
                    break;
                if (!sink || !sink(frame))
                    throw EngineError{QStringLiteral("客户端已断开")};
            }
            m_stream.reset();
            m_db->commit();
            frame.insert(QStringLiteral("end"), true);
            return frame;
        } catch (const EngineError &e) {
            end();
            return failedAnswer(e);
        } catch (const std::exception &e) {
            end();
            return wire::errorAnswer(QString::fromLocal8Bit(e.what()));
        }
    }

private:
    // The statement stops before its transaction ends.
    void end()
    {
        m_stream.reset();
        if (m_db->inTransaction())
            m_db->rollback();
    }

    EnginePrivate &m_d;
    QString m_def;
    Db *m_db;
    std::unique_ptr<ClientStream> m_stream;
    qint64 m_batch;
};

} // namespace

// A streamed query as far as its first frame, on the caller's thread (Engine::handleSplit).
// An answer that fits the first batch ends here; otherwise the statement, its transaction and
// the thread's connection go on in the rest.
QCborMap EnginePrivate::splitQuery(const QCborMap &req, Db &db, Session &s, std::unique_ptr<QueryRest> *rest)
{
    std::unique_ptr<ClientStream> stream;
    try {
        if (cfg.requireLogin && s.user.isEmpty())
            throw EngineError{QStringLiteral("请先登录系统")};
        const QString sql = req.value(QLatin1StringView("sql")).toString();
        checkClientSql(sql);
        if (!s.inTx)
            db.beginReadOnly();
        s.inTx = false;
        const qint64 batch = qMax<qint64>(1, req.value(QLatin1StringView("stream")).toInteger(0));
        const qint64 first = req.value(QLatin1StringView("first")).toInteger(batch);
        stream = db.openClientStream(sql, sqlParamsOf(req.value(QLatin1StringView("params"))));
        if (!stream)
            throw EngineError{QStringLiteral("数据库不支持分批读取")};
        QCborMap frame = okAnswer();
        const ClientStream::Step step = stream->next(first, [&](const QList<Column> &cols, const QByteArray &packed, qint64) {
            frame.insert(QLatin1StringView("cols"), columnsToCbor(cols));
            frame.insert(QLatin1StringView("data"), packed);
            return true;
        });
        if (step == ClientStream::More) {
            t_connections.conns.remove(key(s.def));
            *rest = std::make_unique<SplitRest>(*this, s.def, &db, std::move(stream), batch);
            return frame;
        }
        stream.reset();
        db.commit();
        frame.insert(QLatin1StringView("end"), true);
        return frame;
    } catch (...) {
        stream.reset();
        if (db.inTransaction())
            db.rollback();
        throw;
    }
}

QCborMap EnginePrivate::dispatch(const QString &op, const QCborMap &req, Db &db, Session &s,
                                 const QString &ip, const FrameSink *sink, bool *streamed)
{
    // The transaction the session was read in ends with the request, whatever happens.
    const std::unique_ptr<TxGuard> sessionGuard(s.inTx ? new TxGuard{db} : nullptr);
    if (cfg.requireLogin && !allowedBeforeLogin(op, req) && s.user.isEmpty())
        throw EngineError{QStringLiteral("请先登录系统")};
    QCborMap a = okAnswer();
    if (op == QLatin1String("close")) {
        db.execPositional(QStringLiteral("DELETE FROM VX_SESSIONS WHERE sidhash = ?"), {s.hash});
        forgetSession(s.hash);
    } else if (op == QLatin1String("label")) {
        db.execPositional(QStringLiteral("UPDATE VX_SESSIONS SET label = ? WHERE sidhash = ?"),
                          {req.value(QStringLiteral("label")).toString().left(300), s.hash});
    } else if (op == QLatin1String("time")) {
        a.insert(QStringLiteral("time"), QCborValue(serverNow()));
    } else if (op == QLatin1String("query")) {
        const QString sql = req.value(QStringLiteral("sql")).toString();
        checkClientSql(sql);
        const qint64 offset = qMax<qint64>(0, req.value(QStringLiteral("offset")).toInteger(0));
        const QCborValue lim = req.value(QStringLiteral("limit"));
        const qint64 limit = lim.isInteger() && lim.toInteger() >= 0 ? lim.toInteger() : -1;
        if (!s.inTx)
            db.beginReadOnly();
        s.inTx = false;
        TxGuard guard{db};
        const qint64 batch = req.value(QStringLiteral("stream")).toInteger(0);
        if (sink && *sink && batch > 0 && limit < 0 && offset == 0 && req.value(QStringLiteral("pack")).toBool(false)) {
            // A full batch goes out at once (the first page must not wait for the second); a
            // short one is the last and leaves after the COMMIT, as the answer, so a client
            // holding "end" knows the request is over (after a full last batch the answer
            // carries no rows).
            const qint64 first = req.value(QStringLiteral("first")).toInteger(batch);
            qint64 full = qMax<qint64>(1, first);
            QCborMap pending;
            bool gone = false;
            const bool done = db.clientStream(
                sql, sqlParamsOf(req.value(QStringLiteral("params"))), first, batch,
                [&](const QList<Column> &cols, const QByteArray &packed, qint64 rows) {
                    QCborMap frame = okAnswer();
                    if (!*streamed)
                        frame.insert(QStringLiteral("cols"), columnsToCbor(cols));
                    frame.insert(QStringLiteral("data"), packed);
                    const bool last = rows < full;
                    full = qMax<qint64>(1, batch);
                    if (last) {
                        pending = std::move(frame);
                        return true;
                    }
                    *streamed = true;
                    gone = !(*sink)(frame);
                    return !gone;
                });
            if (!done || gone)
                throw EngineError{QStringLiteral("客户端已断开")};
            db.commit();
            if (pending.isEmpty()) {
                pending = okAnswer();
                pending.insert(QStringLiteral("data"), QByteArray());
            }
            pending.insert(QStringLiteral("end"), true);
            return pending;
        }
        Rows rows = db.clientSelect(sql, sqlParamsOf(req.value(QStringLiteral("params"))), offset, limit);
        db.commit();
        if (req.value(QStringLiteral("pack")).toBool(false))
            putPackedRows(a, std::move(rows));
        else
            putRows(a, std::move(rows));
    } else if (op == QLatin1String("exec")) {
        const QString sql = req.value(QStringLiteral("sql")).toString();
        checkClientSql(sql);
        if (!s.inTx)
            db.begin(true);
        s.inTx = false;
        TxGuard guard{db};
        const qint64 n = db.clientExec(sql, sqlParamsOf(req.value(QStringLiteral("params"))));
        db.commit();
        a.insert(QStringLiteral("affected"), n);
    } else if (op == QLatin1String("call")) {
        ProcResult r = runProc(db, s, ip, req.value(QStringLiteral("proc")).toString(),
                               paramsOf(req.value(QStringLiteral("params"))), false);
        a.insert(QStringLiteral("out"), outsToCbor(r.out));
        if (r.rows)
            putRows(a, std::move(*r.rows));
    } else if (op == QLatin1String("apply")) {
        if (!s.inTx)
            db.begin(true);
        s.inTx = false;
        TxGuard guard{db};
        applySets(db, s, ip, req.value(QStringLiteral("sets")).toArray(), sessionStamps(db, s.user, serverNow()));
        // Follow-up statements in a row go to the database together (one round trip on
        // PostgreSQL): the shared rows they move (balances, counters) stay locked from their
        // statement to the commit, not for a round trip per statement more.
        QCborArray outs;
        QList<std::pair<QString, QVariantMap>> batch;
        auto flush = [&] {
            if (batch.isEmpty())
                return;
            for (qint64 n : db.clientExecBatch(batch))
                outs.append(QCborMap{{QStringLiteral("affected"), n}});
            batch.clear();
        };
        for (const QCborValue &fv : req.value(QStringLiteral("follow")).toArray()) {
            const QCborMap f = fv.toMap();
            if (!f.contains(QStringLiteral("proc"))) {
                const QString sql = f.value(QStringLiteral("sql")).toString();
                checkClientSql(sql);
                batch.append({sql, sqlParamsOf(f.value(QStringLiteral("params")))});
                continue;
            }
            flush();
            const QVariantMap params = paramsOf(f.value(QStringLiteral("params")));
            ProcResult r = runProc(db, s, ip, f.value(QStringLiteral("proc")).toString(), params, true);
            QCborMap out = outsToCbor(r.out);
            if (r.rows)
                putRows(out, std::move(*r.rows));
            outs.append(out);
        }
        flush();
        db.commit();
        a.insert(QStringLiteral("outs"), outs);
    } else if (op == QLatin1String("clients")) {
        const Rows r = db.selectPositional(
            QStringLiteral("SELECT label, mac, ip, port, def, connected, active FROM VX_SESSIONS "
                           "WHERE def = ? AND active >= ? ORDER BY connected"),
            {s.def, serverNow().addSecs(-kClientListIdleSecs)});
        QCborArray list;
        for (const QVariantList &row : r.rows) {
            QCborMap c;
            c.insert(QStringLiteral("label"), row.value(0).toString());
            c.insert(QStringLiteral("mac"), row.value(1).toString());
            c.insert(QStringLiteral("ip"), row.value(2).toString());
            c.insert(QStringLiteral("port"), row.value(3).toLongLong());
            c.insert(QStringLiteral("def"), row.value(4).toString());
            c.insert(QStringLiteral("connected"), wire::toCbor(row.value(5)));
            c.insert(QStringLiteral("active"), wire::toCbor(row.value(6)));
            list.append(c);
        }
        a.insert(QStringLiteral("clients"), list);
    } else if (op == QLatin1String("download")) {
        a.insert(QStringLiteral("data"), files.read(req.value(QStringLiteral("path")).toString()));
    } else if (op == QLatin1String("upload")) {
        files.write(req.value(QStringLiteral("folder")).toString(),
                    req.value(QStringLiteral("name")).toString(),
                    req.value(QStringLiteral("data")).toByteArray());
    } else {
        throw EngineError{QStringLiteral("未知的请求：") + op.left(40)};
    }
    return a;
}

Engine::Engine(EngineConfig config) : d(std::make_unique<EnginePrivate>())
{
    pinLocalTimeZone();
    d->id = g_nextEngineId.fetch_add(1);
    d->cfg = std::move(config);
    d->files = FileStore(d->cfg.fileStoreDir);
    const int opensPerMinute = qMax(1, d->cfg.opensPerMinute);
    d->opens = std::make_unique<RateLimiter>(opensPerMinute / 60.0, opensPerMinute);
    d->keyGuesses = std::make_unique<FailureThrottle>(qMax(1, d->cfg.keyGuessesPerAddress), 15 * 60, 30, 10 * 60);
    d->loginFailures = std::make_unique<FailureThrottle>(qMax(1, d->cfg.failedLoginsPerAddress), 15 * 60, 30, 10 * 60);
    for (auto it = d->cfg.definitions.cbegin(); it != d->cfg.definitions.cend(); ++it) {
        auto def = std::make_unique<EnginePrivate::Def>();
        QString error;
        if (!parseDefinition(it.value(), &def->target, &error))
            def->error = error;
        d->defs.emplace(it.key(), std::move(def));
    }
    ProcedureRegistry::instance();
    LiveEngines &live = liveEngines();
    QMutexLocker lock(&live.mutex);
    live.ids.insert(d->id);
}

Engine::~Engine()
{
    {
        LiveEngines &live = liveEngines();
        QMutexLocker lock(&live.mutex);
        live.ids.remove(d->id);
    }
    // Other threads close theirs when they next open a connection or when they end.
    if (!t_connectionsGone)
        t_connections.dropEngine(d->id);
    for (const QList<Db *> &list : std::as_const(d->spares))
        qDeleteAll(list);
}

const EngineConfig &Engine::config() const
{
    return d->cfg;
}

bool Engine::migrate(const QString &def, QString *error)
{
    try {
        d->conn(def);
        return true;
    } catch (const EngineError &e) {
        if (error)
            *error = e.message;
        return false;
    }
}

QCborMap Engine::handle(const QCborMap &request, const QString &peerIp, int peerPort)
{
    return handle(request, peerIp, peerPort, FrameSink());
}

QCborMap Engine::handle(const QCborMap &request, const QString &peerIp, int peerPort, const FrameSink &sink)
{
    // Keys looked up as Latin-1 text compare with the map's own (ASCII) keys without conversion.
    const QString op = request.value(QLatin1StringView("op")).toString();
    QString defName;
    try {
        if (op == QLatin1String("open")) {
            defName = request.value(QStringLiteral("def")).toString();
            return d->open(request, peerIp, peerPort);
        }
        const QString sid = request.value(QLatin1StringView("sid")).toString();
        defName = sid.mid(sid.indexOf(kSidSeparator) + 1);
        Db *db = nullptr;
        const SessionTx tx = op == QLatin1String("query")                                ? SessionTx::Read
            : op == QLatin1String("exec") || op == QLatin1String("apply") ? SessionTx::Write
                                                                           : SessionTx::Apart;
        Session s = d->session(sid, &db, tx);
        // A unit the database gave up because of another one (deadlock, serialization
        // failure) was rolled back whole: it runs again from its start, a few times, after a
        // short random pause that lets the other unit finish.
        bool streamed = false;   // frames left already: the request cannot run again
        for (int attempt = 1;; ++attempt) {
            try {
                return d->dispatch(op, request, *db, s, peerIp, &sink, &streamed);
            } catch (const EngineError &e) {
                if (!e.retry || attempt >= kUnitAttempts || streamed)
                    throw;
                s.inTx = false;
                db->ensureIdle();
                QThread::msleep(QRandomGenerator::global()->bounded(5u, 20u) * attempt);
            }
        }
    } catch (const EngineError &e) {
        if (!defName.isEmpty() && d->defs.count(defName))
            d->dropIfBroken(defName);
        return failedAnswer(e);
    } catch (const std::exception &e) {
        return wire::errorAnswer(QString::fromLocal8Bit(e.what()));
    }
}

bool Engine::handleSplit(const QCborMap &request, const QString &peerIp, int peerPort, QCborMap *first,
                         std::unique_ptr<QueryRest> *rest)
{
    Q_UNUSED(peerIp);
    Q_UNUSED(peerPort);
    rest->reset();
    const QCborValue lim = request.value(QLatin1StringView("limit"));
    if (request.value(QLatin1StringView("op")).toString() != QLatin1String("query")
        || request.value(QLatin1StringView("stream")).toInteger(0) <= 0
        || !request.value(QLatin1StringView("pack")).toBool(false) || (lim.isInteger() && lim.toInteger() >= 0)
        || request.value(QLatin1StringView("offset")).toInteger(0) > 0)
        return false;
    // Only a connection that any thread may go on with (SQLite's) can leave its thread.
    const QString sid = request.value(QLatin1StringView("sid")).toString();
    const qsizetype at = sid.indexOf(kSidSeparator);
    const auto def = at > 0 ? d->defs.find(sid.mid(at + 1)) : d->defs.end();
    if (def == d->defs.end() || !def->second->error.isEmpty() || def->second->target.backend != Backend::Sqlite)
        return false;
    try {
        Db *db = nullptr;
        Session s = d->session(sid, &db, SessionTx::Read);
        *first = d->splitQuery(request, *db, s, rest);
    } catch (const EngineError &e) {
        *first = failedAnswer(e);
    } catch (const std::exception &e) {
        *first = wire::errorAnswer(QString::fromLocal8Bit(e.what()));
    }
    return true;
}

} // namespace vx::server

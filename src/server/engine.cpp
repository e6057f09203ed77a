#include "server/engine.h"

#include "data/wire.h"
#include "server/backend.h"
#include "server/filestore.h"
#include "server/procedures/registry.h"
#include "server/schema/migrations.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <map>

namespace vx::server {

namespace {

std::atomic<quint64> g_nextEngineId{1};
QMutex g_liveMutex;
QSet<quint64> g_liveEngines;

bool engineAlive(quint64 id)
{
    QMutexLocker lock(&g_liveMutex);
    return g_liveEngines.contains(id);
}

// The connections of one thread, keyed "engine id/definition". They are closed on the thread
// that opened them: when the thread ends, or when their engine goes away.
struct ThreadConnections {
    QHash<QString, Db *> conns;
    ~ThreadConnections()
    {
        qDeleteAll(conns);
        conns.clear();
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

QString sidHash(const QString &sid)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(sid.toUtf8(), QCryptographicHash::Sha256).toHex());
}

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

QCborMap outsToCbor(const QVariantMap &out)
{
    QCborMap m;
    for (auto it = out.constBegin(); it != out.constEnd(); ++it)
        m.insert(it.key(), wire::toCbor(it.value()));
    return m;
}

void putRows(QCborMap &answer, const Rows &r)
{
    QCborArray cols;
    for (const Column &c : r.cols) {
        QCborMap cm;
        cm.insert(QStringLiteral("n"), c.name);
        cm.insert(QStringLiteral("t"), qint64(c.type));
        cols.append(cm);
    }
    QCborArray rows;
    for (const QVariantList &row : r.rows) {
        QCborArray a;
        for (const QVariant &v : row)
            a.append(wire::toCbor(v));
        rows.append(a);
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

// The sessions table carries who a session belongs to, which server procedures trust; client
// SQL must neither read nor change it (quoted and escaped spellings included).
bool touchesSessions(const QString &text)
{
    QString t = text.toLower();
    // PostgreSQL spells names with escapes only as U&"..." or U&'...' starting a token
    // (U&"vx\0073essions"); any other "u&" (a value, a bitwise AND) is harmless.
    static const QRegularExpression unicodeEscape(QStringLiteral("(?<![\\p{L}\\p{N}_$])u&['\"]"));
    if (t.contains(unicodeEscape))
        return true;
    t.remove(QLatin1Char('"'));
    t.remove(QLatin1Char('`'));
    t.remove(QLatin1Char('['));
    t.remove(QLatin1Char(']'));
    return t.contains(QLatin1String("vx_sessions"));
}

void checkClientSql(const QString &sql)
{
    if (sql.trimmed().isEmpty())
        throw EngineError{QStringLiteral("SQL 语句为空")};
    if (looksLikeProcedureText(sql))
        throw EngineError{QStringLiteral("不能以 SQL 文本执行存储过程，请使用过程调用")};
    if (!isSingleStatement(sql))
        throw EngineError{QStringLiteral("一次只能执行一条 SQL 语句")};
    if (touchesSessions(sql))
        throw EngineError{QStringLiteral("不允许访问会话表")};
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

struct Session {
    QString def;
    QString hash;
    QString user;
    bool trusted = false;
};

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

    Def &def(const QString &name)
    {
        auto it = defs.find(name);
        if (it == defs.end())
            throw EngineError{QStringLiteral("连接定义不存在：") + name.left(100)};
        if (!it->second->error.isEmpty())
            throw EngineError{it->second->error};
        return *it->second;
    }

    Db &conn(const QString &name)
    {
        Def &d = def(name);
        const QString key = QString::number(id) + QLatin1Char('/') + name;
        Db *db = t_connections.conns.value(key);
        if (!db) {
            t_connections.dropDeadEngines();
            const QString connName = QStringLiteral("vxengine/%1/%2/%3")
                                         .arg(id)
                                         .arg(name)
                                         .arg(quintptr(QThread::currentThreadId()), 0, 16);
            db = new Db(connName, d.target);
            t_connections.conns.insert(key, db);
        }
        if (!d.migrated.load(std::memory_order_acquire)) {
            QMutexLocker lock(&d.migrateMutex);
            if (!d.migrated.load(std::memory_order_relaxed)) {
                migrateDatabase(*db);
                d.migrated.store(true, std::memory_order_release);
            }
        }
        return *db;
    }

    // A connection that lost its server is not reused by the next request of this thread.
    void dropIfBroken(const QString &name)
    {
        const QString key = QString::number(id) + QLatin1Char('/') + name;
        Db *db = t_connections.conns.value(key);
        if (db && db->isBroken()) {
            t_connections.conns.remove(key);
            delete db;
        }
    }

    Session session(const QCborMap &req, Db **dbOut)
    {
        const QString sid = req.value(wire::kSid).toString();
        const qsizetype at = sid.indexOf(kSidSeparator);
        if (sid.isEmpty() || at <= 0 || defs.find(sid.mid(at + 1)) == defs.end())
            throw EngineError{QStringLiteral("会话无效，请重新连接")};
        Session s;
        s.def = sid.mid(at + 1);
        s.hash = sidHash(sid);
        Db &db = conn(s.def);
        *dbOut = &db;
        const qint64 n = db.execPositional(
            QStringLiteral("UPDATE VX_SESSIONS SET active = ? WHERE sidhash = ?"), {serverNow(), s.hash});
        if (n != 1)
            throw EngineError{QStringLiteral("会话无效，请重新连接")};
        return s;
    }

    void loadUser(Db &db, Session &s)
    {
        const Rows r = db.selectPositional(
            QStringLiteral("SELECT yhbh, trusted FROM VX_SESSIONS WHERE sidhash = ?"), {s.hash});
        if (r.rows.isEmpty())
            throw EngineError{QStringLiteral("会话无效，请重新连接")};
        s.user = r.rows.first().value(0).toString();
        // Trust is granted by this engine's own configuration; a row alone does not carry it.
        s.trusted = cfg.trustedLocal && r.rows.first().value(1).toString() == QLatin1String("Y");
    }

    QCborMap open(const QCborMap &req, const QString &ip, int port);
    QCborMap dispatch(const QString &op, const QCborMap &req, Db &db, Session &s, const QString &ip);
    ProcResult runProc(Db &db, Session &s, const QString &ip, const QString &name,
                       const QVariantMap &params, bool inOpenTransaction);
    void applySets(Db &db, const QCborArray &sets);
};

QCborMap EnginePrivate::open(const QCborMap &req, const QString &ip, int port)
{
    if (!cfg.keyUser.isEmpty() || !cfg.keyPassword.isEmpty()) {
        const bool userOk = sameSecret(req.value(QStringLiteral("keyUser")).toString(), cfg.keyUser);
        const bool passOk = sameSecret(req.value(QStringLiteral("keyPass")).toString(), cfg.keyPassword);
        if (!userOk || !passOk)
            throw EngineError{QStringLiteral("密钥帐号或密钥口令错误")};
    }
    const QString defName = req.value(QStringLiteral("def")).toString();
    Db &db = conn(defName);
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString sid = QString::fromLatin1(raw.toHex()) + kSidSeparator + defName;
    const QDateTime now = serverNow();
    // Clients that ended without closing leave their session behind; an open client is never
    // idle that long (the main window asks the server every two minutes).
    db.execPositional(QStringLiteral("DELETE FROM VX_SESSIONS WHERE active < ?"),
                      {now.addDays(-kSessionIdleDays)});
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

ProcResult EnginePrivate::runProc(Db &db, Session &s, const QString &ip, const QString &name,
                                  const QVariantMap &params, bool inOpenTransaction)
{
    const ProcInfo *info = ProcedureRegistry::instance().find(name);
    if (!info)
        throw EngineError{QStringLiteral("存储过程不存在：") + name.left(100)};
    if (s.user.isNull())
        loadUser(db, s);
    const QString key = name.trimmed().toLower();
    // With logins enforced, a trusted (local) session is no longer enough for the rebuild:
    // it must have logged in as the system user like anyone else.
    if (cfg.requireLogin && key == QLatin1String("sp_dataclear") && !isAdminCode(s.user))
        throw EngineError{QStringLiteral("只有超级管理员可以重建系统")};
    ProcContext ctx{db, cfg, s.def, s.user, s.trusted, ip, serverNow()};
    auto run = [&] {
        ProcResult r = info->fn(ctx, params);
        // A successful login binds the session to the user and store, in the same
        // transaction as the login's own writes.
        if (key == QLatin1String("sp_login") && r.out.value(QStringLiteral("Ret")).toLongLong() == 0
            && !r.out.value(QStringLiteral("yhbh")).toString().isEmpty()) {
            const QString user = r.out.value(QStringLiteral("yhbh")).toString();
            db.execPositional(QStringLiteral("UPDATE VX_SESSIONS SET yhbh = ?, mdbh = ? WHERE sidhash = ?"),
                              {user, r.out.value(QStringLiteral("mdbh")).toString(), s.hash});
            s.user = user;
        }
        return r;
    };
    if (inOpenTransaction)
        return run();
    db.begin(info->writes);
    TxGuard guard{db};
    ProcResult r = run();
    db.commit();
    return r;
}

void EnginePrivate::applySets(Db &db, const QCborArray &sets)
{
    for (const QCborValue &setValue : sets) {
        const QCborMap set = setValue.toMap();
        const QString table = checkedIdentifier(set.value(QStringLiteral("table")).toString(), "表");
        if (touchesSessions(table))
            throw EngineError{QStringLiteral("不允许访问会话表")};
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
            for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it) {
                fields << checkedIdentifier(it.key().toString(), "字段");
                values << wire::fromCbor(it.value());
            }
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
            qint64 n = 0;
            if (op == QLatin1String("i")) {
                if (fields.isEmpty())
                    throw EngineError{QStringLiteral("表 %1 的新增记录没有字段").arg(table)};
                const QString marks = QStringList(fields.size(), QStringLiteral("?")).join(QStringLiteral(", "));
                db.execPositional(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, fields.join(QStringLiteral(", ")), marks),
                                  values);
                continue;
            }
            if (op == QLatin1String("u")) {
                if (fields.isEmpty())
                    continue;
                QStringList sets;
                for (const QString &f : fields)
                    sets << f + QStringLiteral(" = ?");
                const QString where = whereKeys(values);
                n = db.execPositional(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                          .arg(table, sets.join(QStringLiteral(", ")), where),
                                      values);
            } else if (op == QLatin1String("d")) {
                QVariantList keyValues;
                const QString where = whereKeys(keyValues);
                n = db.execPositional(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where), keyValues);
            } else {
                throw EngineError{QStringLiteral("未知的修改类型：") + op.left(10)};
            }
            // A row changed or removed by someone else since it was read must not pass as saved.
            if (n == 0)
                throw EngineError{QStringLiteral("表 %1 的记录已被他人修改或删除，保存失败").arg(table)};
            if (n > 1)
                throw EngineError{QStringLiteral("表 %1 的键字段不唯一，保存失败").arg(table)};
        }
    }
}

QCborMap EnginePrivate::dispatch(const QString &op, const QCborMap &req, Db &db, Session &s,
                                 const QString &ip)
{
    if (cfg.requireLogin && !allowedBeforeLogin(op, req)) {
        if (s.user.isNull())
            loadUser(db, s);
        if (s.user.trimmed().isEmpty())
            throw EngineError{QStringLiteral("请先登录系统")};
    }
    QCborMap a = okAnswer();
    if (op == QLatin1String("close")) {
        db.execPositional(QStringLiteral("DELETE FROM VX_SESSIONS WHERE sidhash = ?"), {s.hash});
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
        putRows(a, db.select(sql, paramsOf(req.value(QStringLiteral("params"))), offset, limit));
    } else if (op == QLatin1String("exec")) {
        const QString sql = req.value(QStringLiteral("sql")).toString();
        checkClientSql(sql);
        db.begin(true);
        TxGuard guard{db};
        const qint64 n = db.exec(sql, paramsOf(req.value(QStringLiteral("params"))));
        db.commit();
        a.insert(QStringLiteral("affected"), n);
    } else if (op == QLatin1String("call")) {
        const ProcResult r = runProc(db, s, ip, req.value(QStringLiteral("proc")).toString(),
                                     paramsOf(req.value(QStringLiteral("params"))), false);
        a.insert(QStringLiteral("out"), outsToCbor(r.out));
        if (r.rows)
            putRows(a, *r.rows);
    } else if (op == QLatin1String("apply")) {
        db.begin(true);
        TxGuard guard{db};
        applySets(db, req.value(QStringLiteral("sets")).toArray());
        QCborArray outs;
        for (const QCborValue &fv : req.value(QStringLiteral("follow")).toArray()) {
            const QCborMap f = fv.toMap();
            const QVariantMap params = paramsOf(f.value(QStringLiteral("params")));
            QCborMap out;
            if (f.contains(QStringLiteral("proc"))) {
                const ProcResult r = runProc(db, s, ip, f.value(QStringLiteral("proc")).toString(), params, true);
                out = outsToCbor(r.out);
                if (r.rows)
                    putRows(out, *r.rows);
            } else {
                const QString sql = f.value(QStringLiteral("sql")).toString();
                checkClientSql(sql);
                out.insert(QStringLiteral("affected"), db.exec(sql, params));
            }
            outs.append(out);
        }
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
    d->id = g_nextEngineId.fetch_add(1);
    d->cfg = std::move(config);
    d->files = FileStore(d->cfg.fileStoreDir);
    for (auto it = d->cfg.definitions.cbegin(); it != d->cfg.definitions.cend(); ++it) {
        auto def = std::make_unique<EnginePrivate::Def>();
        QString error;
        if (!parseDefinition(it.value(), &def->target, &error))
            def->error = error;
        d->defs.emplace(it.key(), std::move(def));
    }
    ProcedureRegistry::instance();
    QMutexLocker lock(&g_liveMutex);
    g_liveEngines.insert(d->id);
}

Engine::~Engine()
{
    {
        QMutexLocker lock(&g_liveMutex);
        g_liveEngines.remove(d->id);
    }
    // Other threads close theirs when they next open a connection or when they end.
    t_connections.dropEngine(d->id);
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
    const QString op = request.value(wire::kOp).toString();
    QString defName;
    try {
        if (op == QLatin1String("open")) {
            defName = request.value(QStringLiteral("def")).toString();
            return d->open(request, peerIp, peerPort);
        }
        const QString sid = request.value(wire::kSid).toString();
        defName = sid.mid(sid.indexOf(kSidSeparator) + 1);
        Db *db = nullptr;
        Session s = d->session(request, &db);
        return d->dispatch(op, request, *db, s, peerIp);
    } catch (const EngineError &e) {
        if (!defName.isEmpty() && d->defs.count(defName))
            d->dropIfBroken(defName);
        return wire::errorAnswer(e.message);
    } catch (const std::exception &e) {
        return wire::errorAnswer(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace vx::server

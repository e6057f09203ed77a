// PostgreSQL through libpq, extended protocol only for statements with parameters and for
// every client statement (a Parse message holds one statement, so several statements in one
// text are refused by the server itself). Statements that belong together go out in one
// pipeline: the transaction start, SET LOCAL ROLE to the client role (once per transaction)
// and the first client statement travel in one round trip; the check of current_user after a
// client statement travels with whatever follows it (see "the client role" below). The
// connection never belongs to a superuser; the client role's lack of rights (no set_config, no
// plpgsql, no TEMP, no session-level advisory locks) is checked when the connection opens, and
// applyClientAccess grants it exactly what protected.h allows.
#include "data/wire.h"
#include "server/backend_impl.h"
#include "server/protected.h"

#include <QHash>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace vx::server {

namespace {

constexpr int kStatementCacheSize = 256;
constexpr qint64 kFetchBatch = 2000;
const QByteArray kCursor = QByteArrayLiteral("vx_client_cursor");

const QString kNotAllowed = QStringLiteral(
    "不允许执行此类语句（修改数据库结构、附加数据库、PRAGMA、事务控制等只能由服务器进行）");

struct PgParam {
    QByteArray data;
    Oid type = 0;
    int format = 0;
    bool null = true;
};

PgParam pgParam(const QVariant &in)
{
    const QVariant v = bindable(in);
    PgParam p;
    if (!v.isValid() || v.isNull())
        return p;
    p.null = false;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        p.data = v.toBool() ? "true" : "false";
        p.type = 16;
        break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: {
        // As the integer literal it stands for: int4 when it fits, else int8.
        const qint64 n = v.toLongLong();
        p.data = QByteArray::number(n);
        p.type = (n >= INT32_MIN && n <= INT32_MAX) ? 23 : 20;
        break;
    }
    case QMetaType::Double: case QMetaType::Float: {
        const double d = v.toDouble();
        p.data = std::isnan(d) ? QByteArray("NaN")
            : std::isinf(d)    ? QByteArray(d > 0 ? "Infinity" : "-Infinity")
                               : QByteArray::number(d, 'g', 17);
        p.type = 701;
        break;
    }
    case QMetaType::QByteArray:
        p.data = v.toByteArray();
        p.type = 17;
        p.format = 1;
        break;
    default:
        p.data = v.toString().toUtf8();
        p.type = 0;   // as a quoted literal: the statement decides the type
        break;
    }
    return p;
}

QDateTime parseTimestampTz(QString s)
{
    s = s.trimmed();
    s.replace(QLatin1Char(' '), QLatin1Char('T'));
    // "+08" -> "+08:00"
    static const QRegularExpression shortOffset(QStringLiteral("([+-]\\d\\d)$"));
    s.replace(shortOffset, QStringLiteral("\\1:00"));
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    return dt.isValid() ? dt.toLocalTime() : dt;
}

qint64 pgInt(const char *text, int len)
{
    qint64 n = 0;
    const auto [end, ec] = std::from_chars(text, text + len, n);
    if (ec == std::errc() && end == text + len)
        return n;
    return QByteArray::fromRawData(text, len).toLongLong();
}

// A plain decimal ("-1234.5000") of at most 15 digits: the digits as an integer and a power
// of ten are both exact doubles, so one division gives the correctly rounded value, the
// same double as any correct parser gives.
bool shortDecimal(const char *text, int len, double *out)
{
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
                                       1e14, 1e15};
    const char *p = text;
    const char *end = text + len;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    quint64 digits = 0;
    int count = 0, decimals = 0;
    bool point = false;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (++count > 15)
                return false;
            digits = digits * 10 + quint64(*p - '0');
            decimals += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (count == 0)
        return false;
    const double d = double(digits) / kTens[decimals];
    *out = negative ? -d : d;
    return true;
}

double pgDouble(const char *text, int len)
{
    double d = 0;
    if (shortDecimal(text, len, &d))
        return d;
    // Correctly rounded like QByteArray::toDouble, which takes what this does not (out of
    // range) and gives the same double for the rest at a fraction of the cost.
    const auto [end, ec] = std::from_chars(text, text + len, d);
    if (ec == std::errc() && end == text + len && std::isfinite(d))
        return d;
    const QByteArray b = QByteArray::fromRawData(text, len);
    if (b == "NaN")
        return std::nan("");
    if (b == "Infinity")
        return HUGE_VAL;
    if (b == "-Infinity")
        return -HUGE_VAL;
    return b.toDouble();
}

// bytea in the text format: hex ("\\x...") since PostgreSQL 9.0; anything else as it came.
QByteArray pgBytes(const char *text, int len)
{
    if (len >= 2 && text[0] == '\\' && text[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(text + 2, len - 2));
    return QByteArray(text, len);
}

QVariant pgValue(const char *text, int len, Oid oid)
{
    switch (oid) {
    case 16:
        return len > 0 && text[0] == 't';
    case 20: case 21: case 23: case 26:
        return pgInt(text, len);
    case 700: case 701: case 1700:
        return pgDouble(text, len);
    case 17:
        return pgBytes(text, len);
    case 1082:
        return parseDateTime(QString::fromLatin1(text, len)).date();
    case 1083:
        return QTime::fromString(QString::fromLatin1(text, len).left(8), Qt::ISODate);
    case 1114:
        return parseDateTime(QString::fromLatin1(text, len));
    case 1184:
        return parseTimestampTz(QString::fromLatin1(text, len));
    default:
        return QString::fromUtf8(text, len);
    }
}

// How the cells of one column go into packed cells: straight from the result's text for the
// common types, the others as the typed value collect() makes of them. Either way the cells
// and the column types are those of collect()'s rows packed by the engine.
enum class CellWay { Typed, Text, Int, Double, Bool, Bytes, Date, DateTime };

CellWay cellWayOf(Oid oid, FieldType type)
{
    switch (oid) {
    case 16: return CellWay::Bool;
    case 17: return CellWay::Bytes;
    case 20: case 21: case 23: case 26: return CellWay::Int;
    case 700: case 701: case 1700: return CellWay::Double;
    case 1082: return CellWay::Date;
    case 1114: return CellWay::DateTime;
    case 1083: case 1184: return CellWay::Typed;
    default:
        // Text, and types without a field type of their own (uuid, json, arrays ...), which
        // collect() reads as text; money and times with a zone go the typed way.
        return type == FieldType::String || type == FieldType::Memo || type == FieldType::Unknown ? CellWay::Text
                                                                                                 : CellWay::Typed;
    }
}

// A refusal of the database in the words of the engine's own checks.
QString errorText(const PGresult *res, const QString &fallback)
{
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char *primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char *detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
    QString msg = primary ? QString::fromUtf8(primary) : fallback.trimmed();
    // A Parse message holds one statement: the server itself refuses a text with several.
    if (msg.contains(QLatin1String("cannot insert multiple commands into a prepared statement")))
        return QStringLiteral("一次只能执行一条 SQL 语句");
    if (state && qstrcmp(state, "42501") == 0) {
        static const QRegularExpression tableRe(QStringLiteral("(?:table|relation) \"?([A-Za-z0-9_]+)\"?"));
        const QString table = tableRe.match(msg).captured(1);
        if (msg.contains(QLatin1String("row-level security")))
            return QStringLiteral("%1 的 %2 只能由服务器过程修改（新增时只能为 0）")
                .arg(table, serverColumns(table).join(QStringLiteral("、")));
        if (!table.isEmpty()) {
            switch (tableAccess(table)) {
            case TableAccess::Hidden: return hiddenTableMessage(table);
            case TableAccess::ReadOnly: return readOnlyTableMessage(table);
            case TableAccess::Open:
                if (!serverColumns(table).isEmpty())
                    return QStringLiteral("%1 的 %2 只能由服务器过程修改")
                        .arg(table, serverColumns(table).join(QStringLiteral("、")));
                break;
            }
        }
        return QStringLiteral("权限不足：") + msg;
    }
    if (state && qstrcmp(state, "57014") == 0)
        return QStringLiteral("语句执行超时，已取消（%1）").arg(msg);
    if (state && (qstrcmp(state, "40P01") == 0 || qstrcmp(state, "40001") == 0))
        return QStringLiteral("与其他用户同时修改的数据冲突，保存未完成，请重试（%1）").arg(msg);
    if (state && qstrcmp(state, "55P03") == 0)
        return QStringLiteral("等待其他用户释放锁超时，请稍后再试（%1）").arg(msg);
    if (detail && *detail)
        msg += QLatin1Char('\n') + QString::fromUtf8(detail);
    return msg;
}

struct Converted {
    QByteArray text;
    QStringList names;   // one per $n; empty names for "?" markers
};

class PgImpl final : public DbImpl {
public:
    PgImpl(const DbTarget &target, const DbLimits &l) : m_role(target.clientRole)
    {
        limits = l;
        QList<QByteArray> keys, values;
        auto add = [&](const char *k, const QString &v) {
            if (!v.isEmpty()) {
                keys << k;
                values << v.toUtf8();
            }
        };
        add("host", target.host);
        add("port", QString::number(target.port));
        add("dbname", target.database);
        add("user", target.user);
        add("password", target.password);
        static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                          QStringLiteral("require"), QStringLiteral("verify-ca"),
                                          QStringLiteral("verify-full")};
        if (modes.contains(target.sslmode))
            add("sslmode", target.sslmode);
        add("application_name", QStringLiteral("vxserver"));
        // Text is read as UTF-8: the server converts from the database's encoding.
        add("client_encoding", QStringLiteral("UTF8"));
        add("connect_timeout", QStringLiteral("10"));
        std::vector<const char *> k, v;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            k.push_back(keys.at(i).constData());
            v.push_back(values.at(i).constData());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        m_conn = PQconnectdbParams(k.data(), v.data(), 0);
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            const QString msg = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("out of memory");
            PQfinish(m_conn);
            m_conn = nullptr;
            throw EngineError{QStringLiteral("数据库连接失败：") + msg};
        }
        // Notices ("already exists, skipping") are not errors and would only fill the log.
        PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
        // Text converted to UTF-8 by the server is valid UTF-8; a SQL_ASCII database stores
        // bytes unchecked, so its text is checked cell by cell.
        const char *clientEncoding = PQparameterStatus(m_conn, "client_encoding");
        const char *serverEncoding = PQparameterStatus(m_conn, "server_encoding");
        m_textChecked = clientEncoding && qstrcmp(clientEncoding, "UTF8") == 0 && serverEncoding
            && qstrcmp(serverEncoding, "SQL_ASCII") != 0;
        try {
            setUp(target);
        } catch (...) {
            PQfinish(m_conn);
            m_conn = nullptr;
            throw;
        }
    }

    ~PgImpl() override { PQfinish(m_conn); }

    Rows select(const QString &sql, const ParamSource &p, StmtMode mode, qint64 offset, qint64 limit) override
    {
        if (mode == StmtMode::Server)
            return serverSelect(sql, p, offset, limit);
        return guarded([&] { return clientSelect(sql, p, offset, limit); });
    }

    // The statement itself takes the client role with set_config (what SET LOCAL ROLE does),
    // evaluated only for a row it returns: no row, no role. The role counts as taken only when
    // the row says set_config gave it the client role; otherwise the next client statement
    // sets it as usual. The owner needs EXECUTE on set_config for this (deployment grants it);
    // without it the role is set by the client statement's own SET LOCAL ROLE.
    Rows selectTakingClientRole(const QString &sql, const QVariantList &values) override
    {
        if (!restrictions || !m_ownerSetsRole || m_clientRole || m_checkDue)
            return DbImpl::selectTakingClientRole(sql, values);
        QVariantList all;
        all.reserve(values.size() + 1);
        all << m_role;
        all += values;
        ParamSource p;
        p.values = &all;
        Rows r = serverSelect(QStringLiteral("SELECT vx_s.*, set_config('role', ?, true) FROM (") + sql
                                  + QStringLiteral(") vx_s"),
                              p, 0, -1);
        bool taken = !r.rows.isEmpty();
        for (QVariantList &row : r.rows) {
            taken = taken && row.constLast().toString() == m_role;
            row.removeLast();
        }
        if (!r.cols.isEmpty())
            r.cols.removeLast();
        if (taken)
            m_clientRole = true;
        return r;
    }

    bool stream(const QString &sql, const ParamSource &p, qint64 first, qint64 batch, const BatchSink &sink) override
    {
        return guarded([&] { return clientStream(sql, p, first, batch, sink); });
    }

    qint64 exec(const QString &sql, const ParamSource &p, StmtMode mode) override
    {
        if (mode == StmtMode::Server)
            return serverExec(sql, p);
        return guarded([&] { return clientExec(sql, p, mode == StmtMode::Composed); });
    }

    QList<qint64> execClientBatch(const QList<std::pair<QString, QVariantMap>> &statements) override
    {
        return guarded([&] { return clientExecBatch(statements); });
    }

    void execRaw(const QString &sql) override
    {
        checkUsable();
        QList<Cmd> before;
        leaveClientRole(before);
        if (!before.isEmpty() || !m_pending.isEmpty())
            run(before);
        PGresult *res = PQexec(m_conn, sql.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(res);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            const QString msg = errorText(res, QString::fromUtf8(PQerrorMessage(m_conn)));
            PQclear(res);
            throw EngineError{msg};
        }
        PQclear(res);
    }

    void begin(TxKind kind) override
    {
        checkUsable();
        // Sent with the first statement of the unit: no round trip of its own.
        m_pending.append(simpleCmd(kind == TxKind::ReadOnly ? "BEGIN READ ONLY" : "BEGIN"));
        m_clientRole = m_checkDue = m_lastComposed = false;
    }

    void commit() override
    {
        checkUsable();
        // The end of the transaction gives the role back by itself (SET LOCAL); the check of
        // the client statements goes before the COMMIT, so a failed check commits nothing.
        QList<Cmd> cmds;
        if (m_checkDue)
            cmds << checkRoleCmd();
        cmds << simpleCmd("COMMIT");
        cmds.last().want = Want::Status;
        m_clientRole = m_checkDue = m_lastComposed = false;
        run(cmds);
        // COMMIT of a transaction that failed on the server answers ROLLBACK without an error.
        if (cmds.last().status != QByteArrayLiteral("COMMIT"))
            throw EngineError{QStringLiteral("事务已回滚")};
    }

    void rollback() noexcept override
    {
        // Statements of the unit are dropped; DEALLOCATE of an evicted statement belongs to
        // the connection and goes with its next statement.
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [](const Cmd &c) { return !c.sql.startsWith("DEALLOCATE "); }),
                        m_pending.end());
        m_poisoned = false;
        m_clientRole = m_checkDue = m_lastComposed = false;
        if (!m_conn)
            return;
        if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF)
            drainPipeline();
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }

    void ensureIdle() override
    {
        rollback();
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            throw EngineError{QStringLiteral("数据库连接已断开，请重试")};
    }

    bool isBroken() override
    {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
            return true;
        rollback();
        // A terminated backend is often noticed by libpq only on the next exchange.
        PGresult *res = PQexec(m_conn, "SELECT 1");
        const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK;
        PQclear(res);
        return !ok;
    }

    void applyClientAccess(bool grants) override
    {
        if (grants)
            grantClientAccess();
    }

private:
    enum class Want { Nothing, Rows, Count, Status, Discard, RoleCheck };

    struct Cmd {
        QByteArray prepareName;   // Parse prepareSql under this name first
        QByteArray prepareSql;
        QList<Oid> types;
        QByteArray execName;      // run the prepared statement ...
        QByteArray sql;           // ... or this text as an unnamed statement
        QList<PgParam> params;
        Want want = Want::Nothing;
        QString cacheKey;         // recorded in the cache once the Parse succeeded
        QStringList names;
        // results
        std::shared_ptr<PGresult> result;
        QByteArray status;
        qint64 count = 0;
    };

    struct Prepared {
        QByteArray name;
        QStringList names;
        quint64 used = 0;
    };

    static Cmd simpleCmd(const char *sql)
    {
        Cmd c;
        c.sql = sql;
        return c;
    }

    void setUp(const DbTarget &target)
    {
        execRaw(QStringLiteral("SET client_min_messages TO warning"));
        {
            PGresult *res = PQexec(m_conn, "SELECT rolsuper, current_user FROM pg_roles WHERE rolname = current_user");
            const bool super = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1
                && PQgetvalue(res, 0, 0)[0] == 't';
            const QString who = PQntuples(res) == 1 ? QString::fromUtf8(PQgetvalue(res, 0, 1)) : QString();
            PQclear(res);
            if (super)
                throw EngineError{QStringLiteral("数据库帐号 %1 是超级用户；服务器不以超级用户连接数据库，"
                                                 "请按 docs/deployment-postgresql.md 建立属主角色和客户端角色")
                                      .arg(who)};
        }
        if (!target.schema.isEmpty()) {
            // The name was checked to be a plain identifier when the definition was parsed.
            execRaw(QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + target.schema);
            execRaw(QStringLiteral("SET search_path TO ") + target.schema);
        }
        QStringList settings;
        settings << QStringLiteral("statement_timeout = %1").arg(qMax(0, limits.statementTimeoutMs))
                 << QStringLiteral("lock_timeout = %1").arg(qMax(0, limits.lockTimeoutMs))
                 << QStringLiteral("idle_in_transaction_session_timeout = %1").arg(qMax(0, limits.idleInTransactionMs))
                 // Client lists are read whole: plan cursors for all rows, not the first tenth.
                 << QStringLiteral("cursor_tuple_fraction = 1");
        for (const QString &s : settings)
            execRaw(QStringLiteral("SET ") + s);
        verifyClientRole();
    }

    // The client role must exist, be reachable by SET ROLE from here and not back, and lack
    // every in-statement way back to more rights. Installation does this once (docs/
    // deployment-postgresql.md); a server on a database without it refuses to start.
    void verifyClientRole()
    {
        const QByteArray role = m_role.toUtf8();
        const char *params[1] = {role.constData()};
        PGresult *res = PQexecParams(m_conn,
                                     "SELECT rolsuper OR rolcreaterole OR rolcreatedb OR rolbypassrls OR rolreplication "
                                     "FROM pg_roles WHERE rolname = $1",
                                     1, nullptr, params, nullptr, nullptr, 0);
        const bool found = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1;
        const bool mighty = found && PQgetvalue(res, 0, 0)[0] == 't';
        PQclear(res);
        const QString help = QStringLiteral("；请按 docs/deployment-postgresql.md 设置");
        if (!found)
            throw EngineError{QStringLiteral("客户端角色 %1 不存在").arg(m_role) + help};
        if (mighty)
            throw EngineError{QStringLiteral("客户端角色 %1 权限过大（超级用户、建角色、建库、绕过行级安全或复制）").arg(m_role) + help};
        res = PQexecParams(
            m_conn,
            "SELECT pg_has_role(current_user, $1, 'MEMBER'), "
            "pg_has_role($1, current_user, 'MEMBER'), "
            "has_function_privilege($1, 'pg_catalog.set_config(text,text,boolean)', 'EXECUTE'), "
            "coalesce((SELECT has_language_privilege($1, 'plpgsql', 'USAGE') FROM pg_language "
            "WHERE lanname = 'plpgsql'), false), "
            "has_database_privilege($1, current_database(), 'TEMP'), "
            "has_database_privilege($1, current_database(), 'CREATE'), "
            "pg_has_role($1, 'pg_read_server_files', 'MEMBER') OR pg_has_role($1, 'pg_write_server_files', 'MEMBER') "
            "OR pg_has_role($1, 'pg_execute_server_program', 'MEMBER') OR pg_has_role($1, 'pg_read_all_data', 'MEMBER') "
            "OR pg_has_role($1, 'pg_write_all_data', 'MEMBER') OR pg_has_role($1, 'pg_signal_backend', 'MEMBER'), "
            "has_function_privilege($1, 'pg_catalog.pg_advisory_lock(bigint)', 'EXECUTE') "
            "OR has_function_privilege($1, 'pg_catalog.pg_advisory_lock(integer, integer)', 'EXECUTE') "
            "OR has_function_privilege($1, 'pg_catalog.pg_advisory_lock_shared(bigint)', 'EXECUTE') "
            "OR has_function_privilege($1, 'pg_catalog.pg_advisory_lock_shared(integer, integer)', 'EXECUTE') "
            "OR has_function_privilege($1, 'pg_catalog.pg_try_advisory_lock(bigint)', 'EXECUTE') "
            "OR has_function_privilege($1, 'pg_catalog.pg_try_advisory_lock(integer, integer)', 'EXECUTE') "
            "OR has_function_privilege($1, 'pg_catalog.pg_try_advisory_lock_shared(bigint)', 'EXECUTE') "
            "OR has_function_privilege($1, 'pg_catalog.pg_try_advisory_lock_shared(integer, integer)', 'EXECUTE'), "
            "has_function_privilege(current_user, 'pg_catalog.set_config(text,text,boolean)', 'EXECUTE')",
            1, nullptr, params, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) != 1) {
            const QString msg = errorText(res, QString::fromUtf8(PQerrorMessage(m_conn)));
            PQclear(res);
            throw EngineError{msg};
        }
        // Column, the value that is a fault, and what to do about it.
        struct Check {
            int column;
            bool faultWhen;
            QString text;
        };
        const Check checks[] = {
            {0, false, QStringLiteral("属主角色不是客户端角色的成员（GRANT %1 TO 属主）").arg(m_role)},
            {1, true, QStringLiteral("客户端角色可以切换为属主角色")},
            {2, true, QStringLiteral("客户端角色可以执行 set_config（REVOKE EXECUTE ON FUNCTION set_config FROM PUBLIC）")},
            {3, true, QStringLiteral("客户端角色可以使用 plpgsql（REVOKE USAGE ON LANGUAGE plpgsql FROM PUBLIC）")},
            {4, true, QStringLiteral("客户端角色可以建临时表（REVOKE TEMP ON DATABASE ... FROM PUBLIC）")},
            {5, true, QStringLiteral("客户端角色可以在数据库中建 schema")},
            {6, true, QStringLiteral("客户端角色属于读写服务器文件、执行程序或读写全部数据的内置角色")},
            {7, true, QStringLiteral("客户端角色可以取得会话级的咨询锁（REVOKE EXECUTE ON FUNCTION pg_advisory_lock 等 FROM PUBLIC）")},
        };
        QStringList problems;
        for (const Check &c : checks)
            if ((PQgetvalue(res, 0, c.column)[0] == 't') == c.faultWhen)
                problems << c.text;
        m_ownerSetsRole = PQgetvalue(res, 0, 8)[0] == 't';
        PQclear(res);
        if (!problems.isEmpty())
            throw EngineError{QStringLiteral("PostgreSQL 客户端角色 %1 未按部署说明加固：").arg(m_role)
                              + problems.join(QStringLiteral("；")) + help};
    }

    // Grants of the client role on the current schema, from protected.h. Run by the migration
    // (inside its transaction, under its lock) on every start, so a table added by a later
    // migration gets its grants and a changed line of protected.h takes effect.
    void grantClientAccess()
    {
        const Rows sch = serverSelectText("SELECT current_schema()", {});
        const QString schema = sch.rows.value(0).value(0).toString();
        if (!isPlainIdentifier(schema))
            throw EngineError{QStringLiteral("当前 schema 名称无效：") + schema.left(64)};
        QStringList ddl;
        const Rows usage = serverSelectText("SELECT has_schema_privilege(?, ?, 'USAGE')", {m_role, schema});
        if (!usage.rows.value(0).value(0).toBool())
            ddl << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, m_role);
        const Rows rels = serverSelectText(
            "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = ? AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') ORDER BY c.relname",
            {schema});
        for (const QVariantList &r : rels.rows) {
            const QString name = r.value(0).toString();
            const QString kind = r.value(1).toString();
            if (!isPlainIdentifier(name))
                continue;
            const QString q = schema + QLatin1Char('.') + name;
            if (kind == QLatin1String("S")) {
                ddl << QStringLiteral("REVOKE ALL ON SEQUENCE %1 FROM %2").arg(q, m_role);
                ddl << QStringLiteral("GRANT USAGE, SELECT ON SEQUENCE %1 TO %2").arg(q, m_role);
                continue;
            }
            ddl << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(q, m_role);
            if (kind == QLatin1String("v") || kind == QLatin1String("m")) {
                ddl << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(q, m_role);
                // A view reads its tables with the rights of whoever queries it, not of its owner.
                if (kind == QLatin1String("v") && PQserverVersion(m_conn) >= 150000)
                    ddl << QStringLiteral("ALTER VIEW %1 SET (security_invoker = true)").arg(q);
                continue;
            }
            const TableAccess access = tableAccess(name);
            if (access == TableAccess::Hidden)
                continue;
            if (access == TableAccess::ReadOnly) {
                ddl << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(q, m_role);
                continue;
            }
            const QStringList protectedCols = serverColumns(name);
            if (protectedCols.isEmpty()) {
                ddl << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(q, m_role);
                continue;
            }
            const Rows cols = serverSelectText(
                "SELECT attname FROM pg_attribute WHERE attrelid = ?::regclass AND attnum > 0 "
                "AND NOT attisdropped ORDER BY attnum",
                {q});
            QStringList updatable, present;
            for (const QVariantList &c : cols.rows) {
                const QString col = c.value(0).toString();
                if (protectedCols.contains(col.toLower()))
                    present << col;
                else if (isPlainIdentifier(col))
                    updatable << col;
            }
            ddl << QStringLiteral("GRANT SELECT, INSERT, DELETE ON %1 TO %2").arg(q, m_role);
            if (!updatable.isEmpty())
                ddl << QStringLiteral("GRANT UPDATE (%1) ON %2 TO %3").arg(updatable.join(QStringLiteral(", ")), q, m_role);
            // A row the client inserts carries 0 (or the default) in the server columns.
            QStringList zero;
            for (const QString &c : present)
                zero << QStringLiteral("coalesce(%1, 0) = 0").arg(c);
            const QString check = zero.isEmpty() ? QStringLiteral("true") : zero.join(QStringLiteral(" AND "));
            ddl << QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(q);
            const QList<QPair<QString, QString>> policies = {
                {QStringLiteral("vx_client_read"), QStringLiteral("FOR SELECT TO %1 USING (true)")},
                {QStringLiteral("vx_client_update"), QStringLiteral("FOR UPDATE TO %1 USING (true) WITH CHECK (true)")},
                {QStringLiteral("vx_client_delete"), QStringLiteral("FOR DELETE TO %1 USING (true)")},
                {QStringLiteral("vx_client_insert"), QStringLiteral("FOR INSERT TO %1 WITH CHECK (") + check + u')'},
            };
            for (const auto &pol : policies) {
                ddl << QStringLiteral("DROP POLICY IF EXISTS %1 ON %2").arg(pol.first, q);
                ddl << QStringLiteral("CREATE POLICY %1 ON %2 ").arg(pol.first, q) + pol.second.arg(m_role);
            }
        }
        if (!ddl.isEmpty())
            execRaw(ddl.join(QStringLiteral(";\n")));
    }

    // --- statements ---------------------------------------------------------------------

    void checkUsable()
    {
        if (!m_conn)
            throw EngineError{QStringLiteral("数据库连接已断开，请重试")};
        if (m_poisoned)
            throw EngineError{QStringLiteral("事务已失败，请重试")};
    }

    // A client statement that failed halfway (a refused role check, a result too large) may
    // leave the role set or the cursor open: nothing more runs in this transaction.
    template <class F>
    std::invoke_result_t<F> guarded(F fn)
    {
        try {
            return fn();
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    const Converted &converted(const QString &sql, bool named)
    {
        const QString key = (named ? QStringLiteral("N:") : QStringLiteral("P:")) + sql;
        auto it = m_conversions.find(key);
        if (it != m_conversions.end())
            return *it;
        if (m_conversions.size() >= 4 * kStatementCacheSize)
            m_conversions.clear();
        Converted c;
        c.text = toPgPositional(sql, named, &c.names).toUtf8();
        return *m_conversions.insert(key, c);
    }

    QList<PgParam> paramsFor(const Converted &c, const ParamSource &p)
    {
        QList<PgParam> out;
        out.reserve(c.names.size());
        for (qsizetype i = 0; i < c.names.size(); ++i)
            out << pgParam(p.value(i, c.names.at(i)));
        return out;
    }

    // A command that runs `text` as a cached prepared statement (Parse once per connection
    // and parameter types).
    Cmd preparedCmd(const QByteArray &text, const QList<PgParam> &params, const QString &kind)
    {
        QByteArray sig;
        QList<Oid> types;
        for (const PgParam &p : params) {
            types << p.type;
            sig += QByteArray::number(p.type) + ',';
        }
        const QString key = kind + QString::fromLatin1(sig) + QLatin1Char('|') + QString::fromUtf8(text);
        Cmd c;
        c.params = params;
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            it->used = ++m_uses;
            c.execName = it->name;
            return c;
        }
        c.prepareName = "vx_s" + QByteArray::number(++m_nextName);
        c.prepareSql = text;
        c.types = types;
        c.execName = c.prepareName;
        c.cacheKey = key;
        return c;
    }

    Rows serverSelectText(const char *sql, const QVariantList &values)
    {
        ParamSource p;
        p.values = &values;
        return serverSelect(QString::fromUtf8(sql), p, 0, -1);
    }

    Rows serverSelect(const QString &sql, const ParamSource &p, qint64 offset, qint64 limit)
    {
        checkUsable();
        const Converted &conv = converted(sql, p.named != nullptr);
        QList<Cmd> cmds;
        leaveClientRole(cmds);
        cmds << preparedCmd(conv.text, paramsFor(conv, p), QStringLiteral("S"));
        cmds.last().want = Want::Rows;
        run(cmds);
        RowCollector col(offset, limit, limits.maxResultBytes);
        collect(cmds.last().result.get(), col);
        return finish(col);
    }

    qint64 serverExec(const QString &sql, const ParamSource &p)
    {
        checkUsable();
        const Converted &conv = converted(sql, p.named != nullptr);
        const QString word = firstKeyword(sql);
        const bool dml = word == QLatin1String("select") || word == QLatin1String("insert")
            || word == QLatin1String("update") || word == QLatin1String("delete") || word == QLatin1String("with")
            || word == QLatin1String("values");
        QList<Cmd> cmds;
        leaveClientRole(cmds);
        if (dml) {
            cmds << preparedCmd(conv.text, paramsFor(conv, p), QStringLiteral("S"));
        } else {
            // Statements of the server's own (SET, LOCK, DDL) are not worth a cache entry.
            Cmd c;
            c.sql = conv.text;
            c.params = paramsFor(conv, p);
            cmds << c;
        }
        cmds.last().want = Want::Discard;
        run(cmds);
        return cmds.last().count;
    }

    // The first word decides what kind of statement PostgreSQL runs; only these can carry a
    // client's work (SET, RESET, COPY, DO, PREPARE, LOCK, ... are the server's alone).
    static void checkClientKeyword(const QString &sql, bool readOnly)
    {
        const QString w = firstKeyword(sql);
        if (w.isEmpty())
            throw EngineError{QStringLiteral("SQL 语句为空")};
        const bool reads = w == QLatin1String("select") || w == QLatin1String("with") || w == QLatin1String("values")
            || w == QLatin1String("table");
        const bool writes = w == QLatin1String("insert") || w == QLatin1String("update") || w == QLatin1String("delete");
        if (readOnly && writes)
            throw EngineError{QStringLiteral("查询只能读取数据；修改数据请使用执行语句")};
        if (!reads && !writes)
            throw EngineError{kNotAllowed};
    }

    // --- the client role -------------------------------------------------------------------
    //
    // A transaction takes the client role once, with SET LOCAL ROLE before its first client
    // statement, and keeps it over the client statements that follow; RESET ROLE gives it back
    // only when a statement of the server's own follows (a procedure in a unit of work), and
    // the next client statement takes it again. Any statement of the server's own, a SAVEPOINT
    // included, ends the client's stretch, so nothing the server does can leave a client
    // statement running as the owner. SET LOCAL ends with the transaction: COMMIT and ROLLBACK
    // give the role back by themselves, whatever failed.
    //
    // No statement a client may send changes the role (one statement per Parse, only the
    // keywords of checkClientKeyword, no set_config and no plpgsql for the client role:
    // verifyClientRole). current_user is checked all the same after a client-written
    // statement, before anything else runs in the transaction: the next client statement, a
    // statement of the server's own or the COMMIT. The check fails on the server (division by
    // zero), so nothing sent after it in the pipeline runs and nothing commits; every answer is
    // built after the COMMIT, so the rows of a statement that failed the check never leave the
    // server either. Composed statements (the engine's own text: checked names, bound values)
    // cannot switch roles and need no check before the statement after them, only before the
    // COMMIT or the server's next statement. The role costs no round trip: both commands are
    // prepared statements (bound and run, not parsed), sent in the pipeline of the statement
    // they belong to. The request's session select may take the role before the first client
    // statement instead (selectTakingClientRole), which saves the SET.
    Cmd setRoleCmd()
    {
        return preparedCmd(QByteArrayLiteral("SET LOCAL ROLE ") + m_role.toUtf8(), {}, QStringLiteral("S"));
    }

    Cmd checkRoleCmd()
    {
        Cmd c = preparedCmd(QByteArrayLiteral("SELECT 1 / (current_user = $1::text)::int"), {pgParam(m_role)},
                            QStringLiteral("S"));
        c.want = Want::RoleCheck;
        return c;
    }

    // What goes before a client statement (composed: one of the engine's own).
    void enterClientRole(QList<Cmd> &cmds, bool composed)
    {
        if (!restrictions)
            return;
        if (m_checkDue && !m_lastComposed)
            cmds << checkRoleCmd();
        if (!m_clientRole)
            cmds << setRoleCmd();
        m_clientRole = m_checkDue = true;
        m_lastComposed = composed;
    }

    // What goes before a statement of the server's own.
    void leaveClientRole(QList<Cmd> &cmds)
    {
        if (m_checkDue)
            cmds << checkRoleCmd();
        if (m_clientRole)
            cmds << preparedCmd(QByteArrayLiteral("RESET ROLE"), {}, QStringLiteral("S"));
        m_clientRole = m_checkDue = m_lastComposed = false;
    }

    // Read through a cursor: rows come in batches, a client that wants one page or a result
    // that grows past the cap stops the statement instead of draining it, and the cursor admits
    // only a statement that reads. The commands up to the cursor's DECLARE.
    QList<Cmd> declareClientCursor(const QString &sql, const ParamSource &p)
    {
        checkUsable();
        checkClientKeyword(sql, true);
        const Converted &conv = converted(sql, true);
        QList<Cmd> cmds;
        enterClientRole(cmds, false);
        cmds << preparedCmd("DECLARE " + kCursor + " NO SCROLL CURSOR FOR " + conv.text, paramsFor(conv, p),
                            QStringLiteral("D"));
        return cmds;
    }

    static Cmd fetchCmd(qint64 rows)
    {
        Cmd fetch;
        fetch.sql = "FETCH FORWARD " + QByteArray::number(rows) + " FROM " + kCursor;
        fetch.want = Want::Rows;
        return fetch;
    }

    Rows clientSelect(const QString &sql, const ParamSource &p, qint64 offset, qint64 limit)
    {
        QList<Cmd> cmds = declareClientCursor(sql, p);
        if (offset > 0) {
            Cmd move;
            move.sql = "MOVE FORWARD " + QByteArray::number(offset) + " IN " + kCursor;
            cmds << move;
        }
        const qint64 batch = limit >= 0 ? limit + 1 : kFetchBatch;
        const Cmd fetch = fetchCmd(batch);
        cmds << fetch;
        run(cmds);
        RowCollector col(0, limit, limits.maxResultBytes);
        qint64 got = collect(cmds.last().result.get(), col);
        while (got == batch && limit < 0) {
            QList<Cmd> more{fetch};
            run(more);
            got = collect(more.last().result.get(), col);
        }
        // Closed with the next statement of the unit.
        m_pending << simpleCmd("CLOSE " + kCursor);
        return finish(col);
    }

    // The cursor of clientSelect fetched batch by batch, each batch packed and handed on before
    // the next FETCH is sent.
    bool clientStream(const QString &sql, const ParamSource &p, qint64 first, qint64 batch, const BatchSink &sink)
    {
        QList<Cmd> cmds = declareClientCursor(sql, p);
        BatchPlan plan(first, batch);
        qint64 want = plan.next();
        cmds << fetchCmd(want);
        run(cmds);
        RowCollector col(0, -1, limits.maxResultBytes);
        std::shared_ptr<PGresult> res = cmds.last().result;
        wire::PackedWriter cells;
        std::vector<CellWay> ways;
        while (true) {
            const qint64 got = pack(res.get(), col, ways, cells);
            res.reset();
            const bool go = sink(col.rows.cols, cells.bytes(), got);
            if (!go || got < want) {
                m_pending << simpleCmd("CLOSE " + kCursor);   // closed with the next statement
                return go;
            }
            cells.clear();
            want = plan.next();
            QList<Cmd> more{fetchCmd(want)};
            run(more);
            res = more.last().result;
        }
    }

    // A statement a client wrote (exec, a follow-up of a unit of work) or, composed, one the
    // engine composed from a change log.
    qint64 clientExec(const QString &sql, const ParamSource &p, bool composed)
    {
        checkUsable();
        if (!composed)
            checkClientKeyword(sql, false);
        const Converted &conv = converted(sql, p.named != nullptr);
        QList<Cmd> cmds;
        enterClientRole(cmds, composed);
        cmds << preparedCmd(conv.text, paramsFor(conv, p), QStringLiteral("C"));
        cmds.last().want = Want::Discard;
        run(cmds);
        return cmds.last().count;
    }

    // Client statements in one pipeline, each behind the role check clientExec gives it. A
    // text that occurs twice is prepared once.
    QList<qint64> clientExecBatch(const QList<std::pair<QString, QVariantMap>> &statements)
    {
        checkUsable();
        QList<Cmd> cmds;
        QList<qsizetype> at;
        QHash<QString, QByteArray> preparedHere;
        for (const auto &st : statements) {
            checkClientKeyword(st.first, false);
            const Converted &conv = converted(st.first, true);
            ParamSource p;
            p.named = &st.second;
            enterClientRole(cmds, false);
            Cmd c = preparedCmd(conv.text, paramsFor(conv, p), QStringLiteral("C"));
            if (!c.prepareName.isEmpty()) {
                const auto it = preparedHere.constFind(c.cacheKey);
                if (it != preparedHere.constEnd()) {
                    c.prepareName.clear();
                    c.cacheKey.clear();
                    c.execName = *it;
                } else {
                    preparedHere.insert(c.cacheKey, c.prepareName);
                }
            }
            c.want = Want::Discard;
            at << cmds.size();
            cmds << c;
        }
        if (cmds.isEmpty())
            return {};
        run(cmds);
        QList<qint64> counts;
        for (qsizetype i : at)
            counts << cmds.at(i).count;
        return counts;
    }

    // Appends the rows of a result; returns how many rows the result had.
    qint64 collect(const PGresult *res, RowCollector &col)
    {
        if (!res)
            return 0;
        const int nf = PQnfields(res);
        takeColumns(res, col);
        const int n = PQntuples(res);
        for (int r = 0; r < n; ++r) {
            if (!col.wantRow()) {
                if (col.full())
                    break;
                continue;
            }
            QVariantList row;
            row.reserve(nf);
            for (int i = 0; i < nf; ++i) {
                if (PQgetisnull(res, r, i)) {
                    col.count(0);
                    row.append(QVariant());
                    continue;
                }
                const int len = PQgetlength(res, r, i);
                col.count(len);
                const QVariant raw = pgValue(PQgetvalue(res, r, i), len, PQftype(res, i));
                Column &c = col.rows.cols[i];
                if (c.type == FieldType::Unknown)
                    c.type = typeOfValue(raw);
                row.append(typedValue(raw, c.type));
            }
            col.rows.rows.append(std::move(row));
        }
        return n;
    }

    // The columns of a result, named and typed by its type OIDs, once per result set.
    static void takeColumns(const PGresult *res, RowCollector &col)
    {
        const int nf = PQnfields(res);
        if (!col.rows.cols.isEmpty() || nf == 0)
            return;
        for (int i = 0; i < nf; ++i) {
            Column c;
            c.name = QString::fromUtf8(PQfname(res, i));
            c.type = typeFromPgOid(PQftype(res, i));
            col.rows.cols.append(c);
        }
    }

    // Every row of a result into packed cells, without a value object per cell (see
    // CellWay); returns how many rows the result had. Columns collect() would type by their
    // values are text: they get their type here, before the first cell.
    qint64 pack(const PGresult *res, RowCollector &col, std::vector<CellWay> &ways, wire::PackedWriter &cells)
    {
        if (!res)
            return 0;
        takeColumns(res, col);
        QList<Column> &cols = col.rows.cols;
        const int nf = int(cols.size());
        if (ways.empty()) {
            for (int i = 0; i < nf; ++i) {
                ways.push_back(cellWayOf(PQftype(res, i), cols.at(i).type));
                if (cols.at(i).type == FieldType::Unknown)
                    cols[i].type = FieldType::String;
            }
        }
        const int n = PQntuples(res);
        cells.reserve(qsizetype(n) * nf * 12);
        for (int r = 0; r < n; ++r) {
            for (int i = 0; i < nf; ++i) {
                // Only an empty value may be a NULL.
                const int len = PQgetlength(res, r, i);
                if (len == 0 && PQgetisnull(res, r, i)) {
                    col.count(0);
                    cells.putNull();
                    continue;
                }
                const char *text = PQgetvalue(res, r, i);
                col.count(len);
                if (!packCell(cells, ways[size_t(i)], text, len, m_textChecked))
                    cells.put(typedValue(pgValue(text, len, PQftype(res, i)), cols.at(i).type));
            }
        }
        return n;
    }

    // False for a cell that goes the typed way (a date PostgreSQL writes as "infinity", text
    // that is not UTF-8: what QString and QDate make of them). utf8: text needs no check.
    static bool packCell(wire::PackedWriter &cells, CellWay way, const char *text, int len, bool utf8)
    {
        switch (way) {
        case CellWay::Text:
            if (!utf8 && !QByteArrayView(text, len).isValidUtf8())
                return false;
            cells.putUtf8(text, len);
            return true;
        case CellWay::Int:
            cells.putInt(pgInt(text, len));
            return true;
        case CellWay::Double:
            cells.putDouble(pgDouble(text, len));
            return true;
        case CellWay::Bool:
            cells.putBool(len > 0 && text[0] == 't');
            return true;
        case CellWay::Bytes: {
            const QByteArray b = pgBytes(text, len);
            cells.putBytes(b.constData(), b.size());
            return true;
        }
        case CellWay::Date: {
            const QDate d = parseDateTime(QString::fromLatin1(text, len)).date();
            if (!d.isValid())
                return false;
            cells.putDateTime(d.startOfDay());
            return true;
        }
        case CellWay::DateTime: {
            const QDateTime dt = parseDateTime(QString::fromLatin1(text, len));
            if (!dt.isValid())
                return false;
            cells.putDateTime(dt.toLocalTime());
            return true;
        }
        case CellWay::Typed:
            break;
        }
        return false;
    }

    static Rows finish(RowCollector &col)
    {
        for (Column &c : col.rows.cols)
            if (c.type == FieldType::Unknown)
                c.type = FieldType::String;
        return std::move(col.rows);
    }

    // --- the pipeline -------------------------------------------------------------------

    // Sends the pending commands and cmds in one pipeline and reads every result; throws
    // the first error after the pipeline is drained (later commands are then skipped by the
    // server).
    void run(QList<Cmd> &cmds)
    {
        QList<Cmd> all = std::move(m_pending);
        m_pending.clear();
        const qsizetype own = all.size();
        for (const Cmd &c : cmds)
            all.append(c);
        if (PQenterPipelineMode(m_conn) != 1)
            throw EngineError{connectionError()};
        bool sent = true;
        for (Cmd &c : all) {
            if (!c.prepareName.isEmpty()) {
                sent = PQsendPrepare(m_conn, c.prepareName.constData(), c.prepareSql.constData(), int(c.types.size()),
                                     c.types.isEmpty() ? nullptr : c.types.constData())
                    == 1;
                if (!sent)
                    break;
            }
            std::vector<const char *> values;
            std::vector<int> lengths, formats;
            std::vector<Oid> types;
            for (const PgParam &p : c.params) {
                values.push_back(p.null ? nullptr : p.data.constData());
                lengths.push_back(int(p.data.size()));
                formats.push_back(p.format);
                types.push_back(p.type);
            }
            const int n = int(values.size());
            if (!c.execName.isEmpty())
                sent = PQsendQueryPrepared(m_conn, c.execName.constData(), n, n ? values.data() : nullptr,
                                           n ? lengths.data() : nullptr, n ? formats.data() : nullptr, 0)
                    == 1;
            else
                sent = PQsendQueryParams(m_conn, c.sql.constData(), n, n ? types.data() : nullptr,
                                         n ? values.data() : nullptr, n ? lengths.data() : nullptr,
                                         n ? formats.data() : nullptr, 0)
                    == 1;
            if (!sent)
                break;
        }
        if (!sent || PQpipelineSync(m_conn) != 1) {
            const QString msg = connectionError();
            drainPipeline();
            throw EngineError{msg};
        }
        QString firstError;
        m_firstErrorRetry = false;
        for (Cmd &c : all) {
            if (!c.prepareName.isEmpty()) {
                bool ok = true;
                readResults([&](PGresult *res) {
                    if (PQresultStatus(res) != PGRES_COMMAND_OK) {
                        ok = false;
                        noteError(res, &firstError);
                    }
                });
                if (ok && !c.cacheKey.isEmpty())
                    remember(c.cacheKey, c.prepareName);
            }
            if (c.want == Want::Discard)
                PQsetSingleRowMode(m_conn);
            readResults([&](PGresult *res) {
                switch (PQresultStatus(res)) {
                case PGRES_TUPLES_OK:
                case PGRES_COMMAND_OK:
                    c.status = PQcmdStatus(res);
                    c.count = QByteArray(PQcmdTuples(res)).toLongLong();
                    if (c.status.startsWith("SELECT") || c.status.startsWith("FETCH"))
                        c.count = 0;
                    if (c.want == Want::Rows && !c.result) {
                        c.result = std::shared_ptr<PGresult>(res, PQclear);
                        return false;   // kept
                    }
                    break;
                case PGRES_SINGLE_TUPLE:
                    break;
                case PGRES_COPY_IN:
                case PGRES_COPY_OUT:
                case PGRES_COPY_BOTH:
                    if (firstError.isEmpty())
                        firstError = kNotAllowed;
                    break;
                default:
                    if (c.want == Want::RoleCheck && PQresultStatus(res) == PGRES_FATAL_ERROR && firstError.isEmpty())
                        firstError = QStringLiteral("客户端语句试图改变数据库角色，已拒绝");
                    else
                        noteError(res, &firstError);
                    break;
                }
                return true;
            });
        }
        // The end of the pipeline.
        while (PGresult *res = PQgetResult(m_conn)) {
            const ExecStatusType st = PQresultStatus(res);
            PQclear(res);
            if (st == PGRES_PIPELINE_SYNC)
                break;
        }
        PQexitPipelineMode(m_conn);
        // The caller's commands carry their results back.
        for (qsizetype i = 0; i < cmds.size(); ++i) {
            Cmd &dst = cmds[i];
            Cmd &src = all[own + i];
            dst.result = src.result;
            dst.status = src.status;
            dst.count = src.count;
        }
        if (!firstError.isEmpty())
            throw EngineError{firstError, {}, m_firstErrorRetry};
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw EngineError{connectionError()};
    }

    // Reads the results of one command until libpq marks its end (a null result); fn returns
    // false for a result it keeps.
    template <class F>
    void readResults(F fn)
    {
        while (PGresult *res = PQgetResult(m_conn)) {
            bool clear = true;
            if constexpr (std::is_same_v<decltype(fn(res)), bool>)
                clear = fn(res);
            else
                fn(res);
            if (clear)
                PQclear(res);
            if (PQstatus(m_conn) != CONNECTION_OK)
                return;
        }
    }

    void noteError(PGresult *res, QString *first)
    {
        if (PQresultStatus(res) == PGRES_PIPELINE_ABORTED || !first->isEmpty())
            return;
        *first = errorText(res, QString::fromUtf8(PQerrorMessage(m_conn)));
        const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        // 40001 serialization failure, 40P01 deadlock: the unit lost to another one and may
        // run again.
        m_firstErrorRetry = state && (qstrcmp(state, "40001") == 0 || qstrcmp(state, "40P01") == 0);
    }

    void drainPipeline()
    {
        if (!m_conn)
            return;
        for (int guard = 0; guard < 100000 && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF; ++guard) {
            PGresult *res = PQgetResult(m_conn);
            if (!res) {
                if (PQexitPipelineMode(m_conn) == 1)
                    break;
                if (PQstatus(m_conn) != CONNECTION_OK)
                    break;
                continue;
            }
            PQclear(res);
        }
    }

    QString connectionError() const
    {
        return QStringLiteral("数据库连接错误：") + QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    }

    void remember(const QString &key, const QByteArray &name)
    {
        if (m_cache.size() >= kStatementCacheSize) {
            auto oldest = m_cache.begin();
            for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
                if (it->used < oldest->used)
                    oldest = it;
            // Deallocated with the next statement; the name is never reused.
            m_pending << simpleCmd("DEALLOCATE " + oldest->name);
            m_cache.erase(oldest);
        }
        m_cache.insert(key, Prepared{name, {}, ++m_uses});
    }

    PGconn *m_conn = nullptr;
    QString m_role;
    QList<Cmd> m_pending;
    QHash<QString, Prepared> m_cache;
    QHash<QString, Converted> m_conversions;
    quint64 m_uses = 0;
    quint64 m_nextName = 0;
    bool m_poisoned = false;
    bool m_ownerSetsRole = false;   // the owner may call set_config (selectTakingClientRole)
    // The client role in the current transaction (see enterClientRole).
    bool m_clientRole = false;     // SET LOCAL ROLE sent and not given back since
    bool m_checkDue = false;       // client statements ran since current_user was last checked
    bool m_lastComposed = false;   // the last statement sent was a composed one
    bool m_firstErrorRetry = false;   // the first error of the last pipeline may be retried
    bool m_textChecked = false;   // the server checked that text is UTF-8 (pack)
};

} // namespace

std::unique_ptr<DbImpl> makePgImpl(const DbTarget &target, const DbLimits &limits)
{
    return std::make_unique<PgImpl>(target, limits);
}

} // namespace vx::server

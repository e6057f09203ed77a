#include "server/backend.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace vx::server {

namespace {

constexpr int kStatementCacheSize = 256;

QString dateTimeText(const QDateTime &dt)
{
    const QDateTime local = dt.toLocalTime();
    return local.time().msec() != 0 ? local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                    : local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Dates and times travel as local "yyyy-MM-dd hh:mm:ss" text on both backends: SQLite keeps
// them as text that sorts and compares correctly and that date() understands, PostgreSQL
// casts the literal to the column's timestamp type without any time-zone shift.
QVariant bindable(const QVariant &v, Backend backend)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return dateTimeText(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::Bool:
        if (backend == Backend::Sqlite)
            return qint64(v.toBool() ? 1 : 0);
        return v;
    default:
        return v;
    }
}

FieldType typeFromDeclared(const QString &declared)
{
    const QString t = declared.trimmed().toLower();
    if (t.isEmpty())
        return FieldType::Unknown;
    if (t.startsWith(QLatin1String("smallint")) || t == QLatin1String("int2"))
        return FieldType::SmallInt;
    if (t.startsWith(QLatin1String("bigint")) || t == QLatin1String("int8"))
        return FieldType::LargeInt;
    if (t.contains(QLatin1String("int")))
        return FieldType::Integer;
    if (t.startsWith(QLatin1String("bool")))
        return FieldType::Boolean;
    if (t.startsWith(QLatin1String("timestamp")) || t.startsWith(QLatin1String("datetime")))
        return FieldType::DateTime;
    if (t == QLatin1String("date"))
        return FieldType::Date;
    if (t.startsWith(QLatin1String("time")))
        return FieldType::Time;
    if (t == QLatin1String("text") || t.contains(QLatin1String("clob")))
        return FieldType::Memo;
    if (t.contains(QLatin1String("char")))
        return FieldType::String;
    if (t.contains(QLatin1String("money")))
        return FieldType::Currency;
    if (t.startsWith(QLatin1String("numeric")) || t.startsWith(QLatin1String("decimal")))
        return FieldType::Bcd;
    if (t.contains(QLatin1String("real")) || t.contains(QLatin1String("floa"))
        || t.contains(QLatin1String("doub")))
        return FieldType::Float;
    if (t.contains(QLatin1String("blob")) || t == QLatin1String("bytea"))
        return FieldType::Blob;
    return FieldType::Unknown;
}

// PostgreSQL type oids of the types the schema uses.
FieldType typeFromPgOid(int oid)
{
    switch (oid) {
    case 16: return FieldType::Boolean;
    case 17: return FieldType::Blob;
    case 20: return FieldType::LargeInt;
    case 21: return FieldType::SmallInt;
    case 23: return FieldType::Integer;
    case 25: return FieldType::Memo;
    case 1042: case 1043: case 18: case 19: return FieldType::String;
    case 700: case 701: return FieldType::Float;
    case 1700: return FieldType::Bcd;
    case 790: return FieldType::Currency;
    case 1082: return FieldType::Date;
    case 1083: case 1266: return FieldType::Time;
    case 1114: case 1184: return FieldType::DateTime;
    default: return FieldType::Unknown;
    }
}

FieldType typeFromMeta(const QMetaType &mt)
{
    switch (mt.id()) {
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
        return FieldType::Integer;
    case QMetaType::LongLong: case QMetaType::ULongLong: return FieldType::LargeInt;
    case QMetaType::Double: case QMetaType::Float: return FieldType::Float;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QTime: return FieldType::Time;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QByteArray: return FieldType::Blob;
    case QMetaType::QString: return FieldType::String;
    default: return FieldType::Unknown;
    }
}

QDateTime parseDateTime(const QString &s)
{
    QString t = s.trimmed();
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    for (const char *f : {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm",
                          "yyyy-MM-dd"}) {
        QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(s.trimmed(), Qt::ISODateWithMs);
}

} // namespace

QDateTime serverNow()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

QVariant typedValue(const QVariant &raw, FieldType type)
{
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    const int id = raw.metaType().id();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return id == QMetaType::QByteArray ? raw : QVariant(raw.toString());
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        if (id == QMetaType::Double)
            return qint64(raw.toDouble());
        return raw.toLongLong();
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
        return raw.toDouble();
    case FieldType::Boolean:
        if (id == QMetaType::QString) {
            const QString s = raw.toString().trimmed().toLower();
            return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("t")
                || s == QLatin1String("y");
        }
        return raw.toBool();
    case FieldType::Date:
        if (id == QMetaType::QDateTime)
            return raw.toDateTime().date();
        if (id == QMetaType::QDate)
            return raw;
        return parseDateTime(raw.toString()).date();
    case FieldType::DateTime:
        if (id == QMetaType::QDateTime)
            return raw.toDateTime().toLocalTime();
        if (id == QMetaType::QDate)
            return raw.toDate().startOfDay();
        return parseDateTime(raw.toString());
    case FieldType::Time:
        if (id == QMetaType::QTime)
            return raw;
        return QTime::fromString(raw.toString().left(8), QStringLiteral("hh:mm:ss"));
    case FieldType::Blob:
        return raw.toByteArray();
    case FieldType::Unknown:
        break;
    }
    switch (id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return raw.toLongLong();
    case QMetaType::Float:
        return raw.toDouble();
    default:
        return raw;
    }
}

bool parseDefinition(const QString &text, DbTarget *out, QString *error)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("postgresql://")) || t.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(t);
        if (!url.isValid() || url.host().isEmpty()) {
            *error = QStringLiteral("连接定义不是有效的 PostgreSQL 地址");
            return false;
        }
        out->backend = Backend::Postgres;
        out->host = url.host();
        out->port = url.port(5432);
        out->user = url.userName();
        out->password = url.password();
        out->database = url.path().mid(1);
        const QUrlQuery q(url);
        out->schema = q.queryItemValue(QStringLiteral("schema"));
        out->sslmode = q.queryItemValue(QStringLiteral("sslmode"));
        if (!out->schema.isEmpty() && !isPlainIdentifier(out->schema)) {
            *error = QStringLiteral("连接定义的 schema 名称无效");
            return false;
        }
        return true;
    }
    if (t.isEmpty()) {
        *error = QStringLiteral("连接定义为空");
        return false;
    }
    out->backend = Backend::Sqlite;
    out->sqlitePath = t.startsWith(QLatin1String("sqlite:")) ? t.mid(7) : t;
    return true;
}

bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.size() <= 63 && re.match(name).hasMatch();
}

namespace {

// Skips blanks and comments from position i.
qsizetype skipBlanks(const QString &s, qsizetype i)
{
    while (i < s.size()) {
        if (s.at(i).isSpace()) {
            ++i;
        } else if (s.mid(i, 2) == QLatin1String("--")) {
            while (i < s.size() && s.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (s.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? s.size() : end + 2;
        } else {
            break;
        }
    }
    return i;
}

} // namespace

bool looksLikeProcedureText(const QString &sql)
{
    qsizetype i = skipBlanks(sql, 0);
    while (i < sql.size() && sql.at(i) == QLatin1Char('('))
        i = skipBlanks(sql, i + 1);
    qsizetype j = i;
    while (j < sql.size() && (sql.at(j).isLetter() || sql.at(j) == QLatin1Char('_')))
        ++j;
    const QString word = sql.mid(i, j - i).toLower();
    return word == QLatin1String("exec") || word == QLatin1String("execute")
        || word == QLatin1String("call") || word == QLatin1String("do");
}

// Index of the quote that closes the quoted text or identifier opening at i (a doubled quote
// stays inside); n when it is never closed.
qsizetype closingQuote(const QString &sql, qsizetype i)
{
    const QChar q = sql.at(i);
    const qsizetype n = sql.size();
    qsizetype j = i + 1;
    while (j < n) {
        if (sql.at(j) == q) {
            if (j + 1 < n && sql.at(j + 1) == q) {
                j += 2;
                continue;
            }
            break;
        }
        ++j;
    }
    return j;
}

bool isSingleStatement(const QString &sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype j = closingQuote(sql, i);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            i = j < 0 ? n : j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (c == QLatin1Char(';')) {
            const qsizetype rest = skipBlanks(sql, i + 1);
            if (rest < n && sql.at(rest) != QLatin1Char(';'))
                return false;
            i = rest;
        } else {
            ++i;
        }
    }
    return true;
}

QString toPositional(const QString &sql, QStringList *names)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isNameStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype j = closingQuote(sql, i);
            out += sql.mid(i, j - i + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            out += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            names->append(sql.mid(i + 1, j - i - 1));
            out += QLatin1Char('?');
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

Db::Db(const QString &connectionName, const DbTarget &target)
    : m_name(connectionName), m_target(target)
{
    if (target.backend == Backend::Sqlite) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(target.sqlitePath);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        m_db.setHostName(target.host);
        m_db.setPort(target.port);
        m_db.setDatabaseName(target.database);
        m_db.setUserName(target.user);
        m_db.setPassword(target.password);
        static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                          QStringLiteral("prefer"), QStringLiteral("require"),
                                          QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
        if (modes.contains(target.sslmode))
            m_db.setConnectOptions(QStringLiteral("sslmode=") + target.sslmode);
    }
    if (!m_db.open()) {
        const QString msg = m_db.lastError().text();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw EngineError{QStringLiteral("数据库连接失败：") + msg};
    }
    if (target.backend == Backend::Sqlite) {
        execRaw(QStringLiteral("PRAGMA journal_mode=WAL"));
        execRaw(QStringLiteral("PRAGMA synchronous=NORMAL"));
        execRaw(QStringLiteral("PRAGMA foreign_keys=ON"));
        execRaw(QStringLiteral("PRAGMA busy_timeout=10000"));
    } else {
        // Notices ("already exists, skipping") are not errors and would only fill the log.
        execRaw(QStringLiteral("SET client_min_messages TO warning"));
    }
    if (target.backend == Backend::Postgres && !target.schema.isEmpty()) {
        // The name was checked to be a plain identifier when the definition was parsed.
        execRaw(QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + target.schema);
        execRaw(QStringLiteral("SET search_path TO ") + target.schema);
    }
}

Db::~Db()
{
    if (m_inTx) {
        try {
            rollback();
        } catch (const EngineError &) {
        }
    }
    qDeleteAll(m_cache);
    m_cache.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool Db::isBroken()
{
    if (!m_db.isOpen())
        return true;
    if (m_target.backend != Backend::Postgres || !m_db.driver())
        return false;
    const QVariant h = m_db.driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return false;
    PGconn *conn = *static_cast<PGconn *const *>(h.constData());
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return true;
    // A terminated backend is often noticed by libpq only on the next exchange.
    QSqlQuery probe(m_db);
    return !probe.exec(QStringLiteral("SELECT 1"));
}

void Db::execRaw(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        fail(q, sql);
}

void Db::fail(const QSqlQuery &q, const QString &what)
{
    Q_UNUSED(what);
    const QSqlError e = q.lastError();
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    throw EngineError{text};
}

QSqlQuery &Db::prepared(const QString &positionalSql)
{
    auto it = m_cache.find(positionalSql);
    if (it != m_cache.end())
        return **it;
    if (m_cache.size() >= kStatementCacheSize) {
        qDeleteAll(m_cache);
        m_cache.clear();
    }
    auto *q = new QSqlQuery(m_db);
    q->setForwardOnly(true);
    if (!q->prepare(positionalSql)) {
        const QSqlError e = q->lastError();
        delete q;
        QString text = e.databaseText().trimmed();
        throw EngineError{text.isEmpty() ? e.text() : text};
    }
    m_cache.insert(positionalSql, q);
    return *q;
}

void Db::bindAll(QSqlQuery &q, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), bindable(values.at(i), m_target.backend));
}

namespace {

QVariantList valuesFor(const QStringList &names, const QVariantMap &params)
{
    QVariantList values;
    values.reserve(names.size());
    for (const QString &n : names)
        values.append(params.value(n.toLower()));
    return values;
}

// Keeps a cached statement reusable and, on SQLite, lets COMMIT go through.
struct Finisher {
    QSqlQuery &q;
    ~Finisher() { q.finish(); }
};

// PostgreSQL prepares only these; other statements (DDL, SET, ...) run directly.
bool preparable(const QString &sql)
{
    qsizetype i = 0;
    while (i < sql.size() && (sql.at(i).isSpace() || sql.at(i) == QLatin1Char('(')))
        ++i;
    qsizetype j = i;
    while (j < sql.size() && sql.at(j).isLetter())
        ++j;
    const QString word = sql.mid(i, j - i).toLower();
    return word == QLatin1String("select") || word == QLatin1String("insert")
        || word == QLatin1String("update") || word == QLatin1String("delete")
        || word == QLatin1String("with") || word == QLatin1String("values");
}

} // namespace

Rows Db::fetch(QSqlQuery &q, qint64 offset, qint64 limit)
{
    Rows r;
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    r.cols.reserve(n);
    sqlite3_stmt *stmt = nullptr;
    if (m_target.backend == Backend::Sqlite) {
        const QVariant h = q.result() ? q.result()->handle() : QVariant();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
            stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
    }
    for (int i = 0; i < n; ++i) {
        const QSqlField f = rec.field(i);
        Column c;
        c.name = f.name();
        if (stmt) {
            const char *decl = sqlite3_column_decltype(stmt, i);
            c.type = decl ? typeFromDeclared(QString::fromUtf8(decl)) : FieldType::Unknown;
        } else {
            c.type = typeFromPgOid(f.typeID());
            if (c.type == FieldType::Unknown)
                c.type = typeFromMeta(f.metaType());
        }
        r.cols.append(c);
    }
    qint64 skipped = 0;
    while (q.next()) {
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        if (limit >= 0 && r.rows.size() >= limit) {
            r.more = true;
            break;
        }
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            Column &c = r.cols[i];
            const QVariant raw = q.value(i);
            if (c.type == FieldType::Unknown && raw.isValid() && !raw.isNull())
                c.type = typeFromMeta(raw.metaType());
            row.append(typedValue(raw, c.type));
        }
        r.rows.append(std::move(row));
    }
    if (q.lastError().isValid())
        fail(q, q.lastQuery());
    // An expression column whose first rows were null: values keep their own types.
    for (Column &c : r.cols)
        if (c.type == FieldType::Unknown)
            c.type = FieldType::String;
    return r;
}

Rows Db::selectPositional(const QString &sql, const QVariantList &values)
{
    if (m_target.backend == Backend::Postgres && values.isEmpty() && !preparable(sql)) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(sql))
            fail(q, sql);
        return fetch(q, 0, -1);
    }
    QSqlQuery &q = prepared(sql);
    Finisher fin{q};
    bindAll(q, values);
    if (!q.exec())
        fail(q, sql);
    return fetch(q, 0, -1);
}

Rows Db::select(const QString &sql, const QVariantMap &params, qint64 offset, qint64 limit)
{
    QStringList names;
    const QString positional = toPositional(sql, &names);
    if (m_target.backend == Backend::Postgres && names.isEmpty() && !preparable(positional)) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(positional))
            fail(q, sql);
        return fetch(q, offset, limit);
    }
    QSqlQuery &q = prepared(positional);
    Finisher fin{q};
    bindAll(q, valuesFor(names, params));
    if (!q.exec())
        fail(q, sql);
    return fetch(q, offset, limit);
}

qint64 Db::execPositional(const QString &sql, const QVariantList &values)
{
    if (m_target.backend == Backend::Postgres && values.isEmpty() && !preparable(sql)) {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            fail(q, sql);
        return q.numRowsAffected();
    }
    QSqlQuery &q = prepared(sql);
    Finisher fin{q};
    bindAll(q, values);
    if (!q.exec())
        fail(q, sql);
    return q.numRowsAffected();
}

qint64 Db::exec(const QString &sql, const QVariantMap &params)
{
    QStringList names;
    const QString positional = toPositional(sql, &names);
    return execPositional(positional, valuesFor(names, params));
}

void Db::begin(bool write)
{
    if (m_target.backend == Backend::Sqlite)
        execRaw(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    else
        execRaw(QStringLiteral("BEGIN"));
    m_inTx = true;
}

void Db::commit()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QSqlError e = q.lastError();
        rollback();
        throw EngineError{e.databaseText().isEmpty() ? e.text() : e.databaseText()};
    }
    m_inTx = false;
}

void Db::rollback()
{
    m_inTx = false;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK"));
}

} // namespace vx::server

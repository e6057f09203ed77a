/*
 * Converts values, column types and SQL text between the program and its two database backends,
 * and wraps one backend behind Db. Values go in through bindable, which turns dates and times into
 * local text, and come back through typedValue. Column types come from the declared type name, the
 * PostgreSQL oid or the first value, and parseIsoLocal and parseDateTime read date text back.
 * toPgPositional rewrites '?' or ':name' markers into PostgreSQL's numbered form and leaves quoted
 * text, comments and dollar-quoted bodies untouched. Db picks its implementation once, tracks an
 * open transaction in m_inTx, and refuses every client statement outside one.
 */
#include "server/backend.h"

#include "server/backend_impl.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>
#include <atomic>

namespace vx::server {

namespace {

QString dateTimeText(const QDateTime &dt)
{
    // A unit of work stamps every row it writes with the same instant: the text of the last
    // instant is kept, so a save of thousands of rows formats its time once, not per row.
    thread_local QDateTime lastTime;
    thread_local QString lastText;
    if (dt.isValid() && lastTime.isValid() && dt == lastTime)
        return lastText;
    const QDateTime local = dt.toLocalTime();
    // Milliseconds are written only when present: 10:15:30.250 gives "...10:15:30.250", while
    // 10:15:30.000 gives "...10:15:30", the form that serverNow's stamps always take.
    QString text = local.time().msec() != 0 ? local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                            : local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    lastTime = dt;
    lastText = text;
    return text;
}

// Maps a Qt value type to a field type for typeOfValue: Int, UInt, Short and UShort all become
// Integer (never SmallInt), the 64-bit kinds become LargeInt, and any type not listed becomes
// Unknown.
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

// Letters, digits, '_' and '$' count as identifier characters, so toPgPositional can tell an E''
// prefix or a '$' that ends a name apart from a free one.
bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Skips blanks and comments from position i (nested block comments as PostgreSQL reads them).
qsizetype skipBlanks(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        if (s.at(i).isSpace()) {
            ++i;
        } else if (i + 1 < n && s.at(i) == QLatin1Char('-') && s.at(i + 1) == QLatin1Char('-')) {
            // A line comment stops at the newline without consuming it; the next pass of the loop
            // takes the newline as a blank.
            while (i < n && s.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (i + 1 < n && s.at(i) == QLatin1Char('/') && s.at(i + 1) == QLatin1Char('*')) {
            int depth = 0;
            while (i < n) {
                if (i + 1 < n && s.at(i) == QLatin1Char('/') && s.at(i + 1) == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (i + 1 < n && s.at(i) == QLatin1Char('*') && s.at(i + 1) == QLatin1Char('/')) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
        } else {
            break;
        }
    }
    return i;
}

} // namespace

// Returns the first word in lower case after blanks, comments and any opening parentheses. The
// word stops at the first character that is not a letter or '_', so " -- note\n( Select 1)" gives
// "select".
QString firstKeyword(const QString &sql)
{
    qsizetype i = skipBlanks(sql, 0);
    while (i < sql.size() && sql.at(i) == QLatin1Char('('))
        i = skipBlanks(sql, i + 1);
    qsizetype j = i;
    while (j < sql.size() && (sql.at(j).isLetter() || sql.at(j) == QLatin1Char('_')))
        ++j;
    return sql.mid(i, j - i).toLower();
}

// Dates and times travel as local "yyyy-MM-dd hh:mm:ss" text on both backends: SQLite keeps
// them as text that sorts and compares correctly and that date() understands, PostgreSQL
// casts the literal to the column's timestamp type without any time-zone shift.
QVariant bindable(const QVariant &v)
{
    // Null and invalid values bind as an invalid QVariant. Only date, time and date-time values
    // are rewritten; everything else is returned unchanged.
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return dateTimeText(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    default:
        return v;
    }
}

// The tests run in an order that matters, because later ones match substrings: "smallint" and
// "bigint" come before the general "int" test, "timestamp" before starts("time"), and "text"
// before "char". So "VARCHAR(20)" is String, "TEXT" is Memo, "NUMERIC(12,2)" is Bcd and "double
// precision" is Float.
FieldType typeFromDeclared(const QString &declared)
{
    // Asked for every column of every answer: compared in place, without copies.
    const QStringView t = QStringView(declared).trimmed();
    const auto is = [t](const char *w) { return t.compare(QLatin1StringView(w), Qt::CaseInsensitive) == 0; };
    const auto starts = [t](const char *w) { return t.startsWith(QLatin1StringView(w), Qt::CaseInsensitive); };
    const auto has = [t](const char *w) { return t.contains(QLatin1StringView(w), Qt::CaseInsensitive); };
    if (t.isEmpty())
        return FieldType::Unknown;
    if (starts("smallint") || is("int2"))
        return FieldType::SmallInt;
    if (starts("bigint") || is("int8"))
        return FieldType::LargeInt;
    if (has("int"))
        return FieldType::Integer;
    if (starts("bool"))
        return FieldType::Boolean;
    if (starts("timestamp") || starts("datetime"))
        return FieldType::DateTime;
    if (is("date"))
        return FieldType::Date;
    if (starts("time"))
        return FieldType::Time;
    if (is("text") || has("clob"))
        return FieldType::Memo;
    if (has("char"))
        return FieldType::String;
    if (has("money"))
        return FieldType::Currency;
    if (starts("numeric") || starts("decimal"))
        return FieldType::Bcd;
    if (has("real") || has("floa") || has("doub"))
        return FieldType::Float;
    if (has("blob") || is("bytea"))
        return FieldType::Blob;
    return FieldType::Unknown;
}

// PostgreSQL type oids of the types the schema uses.
FieldType typeFromPgOid(unsigned oid)
{
    switch (oid) {
    case 16: return FieldType::Boolean;
    case 17: return FieldType::Blob;
    case 20: return FieldType::LargeInt;
    case 21: return FieldType::SmallInt;
    case 23: case 26: return FieldType::Integer;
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

namespace {

// "yyyy-MM-dd[ hh:mm[:ss[.fff...]]]" as both backends write it, without the general parser
// (which costs more than the rest of a small request).
bool parseIsoLocal(QStringView t, QDateTime *out)
{
    // digits reads exactly n decimal digits at a fixed position. It fails when the text is too
    // short or any character is not 0-9, so a one-digit month fails the fast path and goes on to
    // parseDateTime's slower formats.
    auto digits = [&](qsizetype at, int n, int *value) {
        if (at + n > t.size())
            return false;
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const QChar c = t.at(at + i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        *value = v;
        return true;
    };
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    if (!digits(0, 4, &y) || t.size() < 10 || t.at(4) != QLatin1Char('-') || !digits(5, 2, &mo)
        || t.at(7) != QLatin1Char('-') || !digits(8, 2, &d))
        return false;
    qsizetype at = 10;
    if (at < t.size()) {
        // After the date only ' ' or 'T' may follow, then hh:mm. Seconds and a fraction are each
        // optional, but any other text left over fails the whole parse.
        if ((t.at(at) != QLatin1Char(' ') && t.at(at) != QLatin1Char('T')) || !digits(at + 1, 2, &h)
            || at + 3 >= t.size() || t.at(at + 3) != QLatin1Char(':') || !digits(at + 4, 2, &mi))
            return false;
        at += 6;
        if (at < t.size()) {
            if (t.at(at) != QLatin1Char(':') || !digits(at + 1, 2, &sec))
                return false;
            at += 3;
            if (at < t.size()) {
                if (t.at(at) != QLatin1Char('.'))
                    return false;
                // scale makes the first fraction digit hundreds of milliseconds: ".25" gives 250
                // ms and ".123456" gives 123 ms, because scale has fallen to 0 by the fourth
                // digit. Those later characters must still be digits.
                int scale = 100;
                for (++at; at < t.size(); ++at) {
                    const QChar c = t.at(at);
                    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                        return false;
                    ms += (c.unicode() - '0') * scale;
                    scale /= 10;
                }
            }
        }
    }
    // Out-of-range fields such as month 13 or hour 25 pass the digit checks but make QDate or
    // QTime invalid, so the parse fails rather than wrapping. The result is built in local time.
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    if (!date.isValid() || !time.isValid())
        return false;
    *out = QDateTime(date, time);
    return true;
}

} // namespace

// Tries the fast reader first. Otherwise every 'T' becomes a space, four fixed formats are tried
// from the most precise down, and last the ISO form with milliseconds is tried on the trimmed
// original. Text that matches none of these gives an invalid QDateTime.
QDateTime parseDateTime(const QString &s)
{
    QDateTime fast;
    if (parseIsoLocal(QStringView(s).trimmed(), &fast))
        return fast;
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

// Sets TZ to the zone file only when TZ is unset and /etc/localtime exists. std::call_once makes
// every later call a no-op, including calls from other threads.
void pinLocalTimeZone()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!qEnvironmentVariableIsSet("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
            qputenv("TZ", ":/etc/localtime");
    });
}

// Drops the milliseconds so that server stamps are whole seconds; dateTimeText then always writes
// them without the ".zzz" part.
QDateTime serverNow()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

// Converts a raw driver value to the Qt type that matches the field type. Null or invalid input
// gives an invalid QVariant whatever the type.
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
        // The qint64 cast cuts doubles toward zero: 3.9 becomes 3 and -3.9 becomes -3.
        if (id == QMetaType::Double)
            return qint64(raw.toDouble());
        return raw.toLongLong();
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
        return raw.toDouble();
    case FieldType::Boolean:
        // Text counts as true only when, trimmed and lower-cased, it is "1", "true", "t" or "y";
        // any other text, such as "0" or "f", is false.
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
        // Only the first eight characters are read, as hh:mm:ss. So "10:15:30.5" gives 10:15:30,
        // and text in any other shape gives an invalid QTime.
        return QTime::fromString(raw.toString().left(8), QStringLiteral("hh:mm:ss"));
    case FieldType::Blob:
        return raw.toByteArray();
    case FieldType::Unknown:
        break;
    }
    // With an Unknown type the value keeps its kind, except that the listed integer kinds widen to
    // qint64 and float widens to double.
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

// Columns whose declared type says nothing (expressions) take the type of their first
// non-null value; a column that stays unknown is text.
FieldType typeOfValue(const QVariant &v)
{
    return typeFromMeta(v.metaType());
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
        // The port defaults to 5432 when the URL has none, and the database name is the path
        // without its leading '/'.
        out->port = url.port(5432);
        out->user = url.userName();
        out->password = url.password();
        out->database = url.path().mid(1);
        const QUrlQuery q(url);
        out->schema = q.queryItemValue(QStringLiteral("schema"));
        out->sslmode = q.queryItemValue(QStringLiteral("sslmode"));
        out->clientRole = q.queryItemValue(QStringLiteral("client_role"));
        // Without a client_role query item, the role defaults to the user name plus "_client". It
        // must then be a plain identifier in lower case, so user "Shop" gives "Shop_client", which
        // is refused.
        if (out->clientRole.isEmpty() && !out->user.isEmpty())
            out->clientRole = out->user + QStringLiteral("_client");
        if (!out->schema.isEmpty() && !isPlainIdentifier(out->schema)) {
            *error = QStringLiteral("连接定义的 schema 名称无效");
            return false;
        }
        if (!isPlainIdentifier(out->clientRole) || out->clientRole != out->clientRole.toLower()) {
            *error = QStringLiteral("连接定义的客户端角色名称无效（只能是小写字母、数字和下划线）");
            return false;
        }
        return true;
    }
    if (t.isEmpty()) {
        *error = QStringLiteral("连接定义为空");
        return false;
    }
    out->backend = Backend::Sqlite;
    // A leading "sqlite:" is dropped, so "sqlite:shop.db" and "shop.db" name the same file.
    out->sqlitePath = t.startsWith(QLatin1String("sqlite:")) ? t.mid(7) : t;
    return true;
}

// A plain identifier starts with a letter or '_', continues with letters, digits or '_', and has
// at most 63 characters.
bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.size() <= 63 && re.match(name).hasMatch();
}

// True when the first keyword is exec, execute, call or do. Because firstKeyword skips parentheses
// and comments, "(CALL p())" counts too.
bool looksLikeProcedureText(const QString &sql)
{
    const QString word = firstKeyword(sql);
    return word == QLatin1String("exec") || word == QLatin1String("execute")
        || word == QLatin1String("call") || word == QLatin1String("do");
}

// Rewrites each parameter marker into PostgreSQL's numbered form in order of appearance and
// appends its name to names; a '?' appends an empty string. Each occurrence gets its own number,
// so "b = :x OR c = :x" becomes "b = $1 OR c = $2" with names [x, x].
QString toPgPositional(const QString &sql, bool named, QStringList *names)
{
    QString out;
    out.reserve(sql.size() + 8);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto prevIsIdent = [&](qsizetype at) { return at > 0 && isIdentChar(sql.at(at - 1)); };
    // Copies quoted text opening at i (the quote char q), doubled quotes staying inside;
    // backslash escapes count only in E'' strings.
    auto copyQuoted = [&](qsizetype at, QChar q, bool backslashes) {
        qsizetype j = at + 1;
        while (j < n) {
            const QChar c = sql.at(j);
            if (backslashes && c == QLatin1Char('\\')) {
                j += 2;
                continue;
            }
            if (c == q) {
                if (j + 1 < n && sql.at(j + 1) == q) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        // An unclosed quote copies the rest of the text. j can step past n after a trailing
        // backslash, and qMin keeps the slice inside the string.
        j = qMin(j + 1, n);
        out += QStringView(sql).mid(at, j - at);
        return j;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'')) {
            // A quote opens an E'' string only when an 'e' or 'E' stands right before it and that
            // letter does not itself end an identifier. So E'a\'b' is read with backslash escapes,
            // but name'x' is not.
            const bool escapes = i > 0 && (sql.at(i - 1) == QLatin1Char('e') || sql.at(i - 1) == QLatin1Char('E'))
                && !prevIsIdent(i - 1);
            i = copyQuoted(i, c, escapes);
        } else if (c == QLatin1Char('"')) {
            i = copyQuoted(i, c, false);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype j = skipBlanks(sql, i);
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype j = skipBlanks(sql, i);
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('$') && !prevIsIdent(i) && !(i + 1 < n && sql.at(i + 1).isDigit())) {
            // Dollar quoting: $tag$ ... $tag$ (the tag may be empty).
            qsizetype j = i + 1;
            // A '$' after an identifier character or before a digit is not a quote, so existing $1
            // markers pass through. A tag such as $body$ or $$ is copied together with everything
            // up to the same tag again, or to the end when it never closes. A '$' not followed by
            // a closed tag is copied alone.
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            if (j < n && sql.at(j) == QLatin1Char('$')) {
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                const qsizetype end = close < 0 ? n : close + tag.size();
                out += QStringView(sql).mid(i, end - i);
                i = end;
            } else {
                out += c;
                ++i;
            }
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            // A "::" cast is copied as one token, so "a::int" is not read as the parameter ":int".
            out += QLatin1String("::");
            i += 2;
        } else if (named && c == QLatin1Char(':') && i + 1 < n
                   && (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            // A named marker is ':' followed by a letter or '_', and it runs on while letters,
            // digits and '_' follow.
            names->append(sql.mid(i + 1, j - i - 1));
            out += QLatin1Char('$') + QString::number(names->size());
            i = j;
        } else if (!named && c == QLatin1Char('?')) {
            names->append(QString());
            out += QLatin1Char('$') + QString::number(names->size());
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// --- Db -------------------------------------------------------------------------------------

Db::Db(const QString &connectionName, const DbTarget &target, const DbLimits &limits)
    : m_target(target), m_limits(limits)
{
    Q_UNUSED(connectionName);
    // Each Db gets a distinct serial from a process-wide atomic counter, starting at 1, even when
    // Dbs are created on different threads.
    static std::atomic<quint64> serials{0};
    m_serial = ++serials;
    // The target's backend picks the implementation once; every later call goes to it.
    m_impl = target.backend == Backend::Sqlite ? makeSqliteImpl(target, limits) : makePgImpl(target, limits);
}

Db::~Db()
{
    // A Db destroyed inside a transaction rolls it back, so work that was not committed is
    // discarded.
    if (m_inTx)
        rollback();
}

Rows Db::select(const QString &sql, const QVariantMap &params, qint64 offset, qint64 limit)
{
    // ParamSource only points at the caller's parameters, which outlive the call they are used in.
    ParamSource p;
    p.named = &params;
    return m_impl->select(sql, p, StmtMode::Server, offset, limit);
}

qint64 Db::exec(const QString &sql, const QVariantMap &params)
{
    ParamSource p;
    p.named = &params;
    return m_impl->exec(sql, p, StmtMode::Server);
}

qint64 Db::execPositional(const QString &sql, const QVariantList &values)
{
    ParamSource p;
    p.values = &values;
    return m_impl->exec(sql, p, StmtMode::Server);
}

Rows Db::selectPositional(const QString &sql, const QVariantList &values)
{
    ParamSource p;
    p.values = &values;
    return m_impl->select(sql, p, StmtMode::Server, 0, -1);
}

Rows Db::selectTakingClientRole(const QString &sql, const QVariantList &values)
{
    // Outside a transaction this is a plain server select; only inside one is the implementation
    // asked to take the client role.
    if (!m_inTx)
        return selectPositional(sql, values);
    return m_impl->selectTakingClientRole(sql, values);
}

namespace {

void requireClientTransaction(bool inTx)
{
    // Every client statement runs inside the request's transaction: the client role of
    // PostgreSQL is set with SET LOCAL, which does nothing outside one.
    if (!inTx)
        throw EngineError{QStringLiteral("客户端语句必须在事务中执行")};
}

} // namespace

Rows Db::clientSelect(const QString &sql, const QVariantMap &params, qint64 offset, qint64 limit)
{
    // Each client call checks for an open transaction first and throws EngineError before the
    // implementation sees the statement.
    requireClientTransaction(m_inTx);
    ParamSource p;
    p.named = &params;
    return m_impl->select(sql, p, StmtMode::ClientRead, offset, limit);
}

std::unique_ptr<ClientStream> Db::openClientStream(const QString &sql, const QVariantMap &params)
{
    requireClientTransaction(m_inTx);
    ParamSource p;
    p.named = &params;
    return m_impl->openStream(sql, p);
}

bool Db::clientStream(const QString &sql, const QVariantMap &params, qint64 first, qint64 batch,
                      const BatchSink &sink)
{
    requireClientTransaction(m_inTx);
    ParamSource p;
    p.named = &params;
    return m_impl->stream(sql, p, first, batch, sink);
}

qint64 Db::clientExec(const QString &sql, const QVariantMap &params)
{
    requireClientTransaction(m_inTx);
    ParamSource p;
    p.named = &params;
    return m_impl->exec(sql, p, StmtMode::Client);
}

QList<qint64> Db::clientExecBatch(const QList<std::pair<QString, QVariantMap>> &statements)
{
    requireClientTransaction(m_inTx);
    return m_impl->execClientBatch(statements);
}

qint64 Db::clientExecPositional(const QString &sql, const QVariantList &values)
{
    requireClientTransaction(m_inTx);
    ParamSource p;
    p.values = &values;
    return m_impl->exec(sql, p, StmtMode::Composed);
}

void Db::begin(bool write)
{
    // m_inTx is set only after the implementation's begin returns, so a begin that throws leaves
    // the Db outside a transaction.
    m_impl->begin(write ? TxKind::Write : TxKind::Read);
    m_inTx = true;
}

void Db::beginReadOnly()
{
    m_impl->begin(TxKind::ReadOnly);
    m_inTx = true;
}

void Db::commit()
{
    // A failed commit is rolled back and the error is rethrown. rollback clears m_inTx, so the
    // flag ends false on both paths.
    try {
        m_impl->commit();
    } catch (...) {
        rollback();
        throw;
    }
    m_inTx = false;
}

void Db::rollback()
{
    // The flag is cleared before the implementation's rollback, so a rollback that throws still
    // leaves the Db outside a transaction, and the destructor does not roll back again.
    m_inTx = false;
    m_impl->rollback();
}

void Db::execRaw(const QString &sql)
{
    m_impl->execRaw(sql);
}

void Db::setClientRestrictions(bool on)
{
    m_impl->restrictions = on;
}

void Db::applyClientAccess(bool grants)
{
    m_impl->applyClientAccess(grants);
}

void Db::ensureIdle()
{
    // m_inTx is cleared only after the implementation's ensureIdle returns, so from then on the Db
    // counts itself outside any transaction.
    m_impl->ensureIdle();
    m_inTx = false;
}

qint64 Db::dataVersion()
{
    return m_impl->dataVersion();
}

bool Db::isBroken()
{
    return m_impl->isBroken();
}

} // namespace vx::server

/*
 * Builds SQL condition fragments whose values travel beside the text as named placeholders. scan
 * walks the SQL once and skips quoted text, comments and "::" casts. Both the placeholder list and
 * the renaming are built on it. Every builder gives its values fresh names from one process-wide
 * counter. combine renames the right side's names that clash with the left, so joined conditions
 * never share a placeholder.
 */
#include "data/sqlwhere.h"

#include "data/dataerror.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <atomic>

namespace vx {

namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Calls visit(start, length, name) for every placeholder ":name" (start at the colon).
template <typename Visit>
void scan(const QString &sql, Visit visit)
{
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // quoted text or identifier; a doubled quote stays inside
            ++i;
            while (i < n) {
                if (sql.at(i) == c) {
                    if (i + 1 < n && sql.at(i + 1) == c) { i += 2; continue; }
                    break;
                }
                ++i;
            }
            // Steps past the closing quote; an unclosed quote runs to the end and leaves i past n,
            // which ends the loop.
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n') ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const int end = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else if (c == u':') {
            if (i + 1 < n && sql.at(i + 1) == u':') { i += 2; continue; }  // ::type cast
            if (i + 1 < n && isNameStart(sql.at(i + 1))) {
                int j = i + 1;
                while (j < n && isNameChar(sql.at(j))) ++j;
                visit(i, j - i, sql.mid(i + 1, j - i - 1));
                i = j;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
}

QString freshName()
{
    // Atomic and static, so names stay distinct across threads and across every SqlWhere built in
    // the process: w1, w2, ...
    static std::atomic<int> counter{0};
    return QStringLiteral("w%1").arg(++counter);
}

void checkColumn(const QString &column)
{
    // Accepts a bare name or one qualified name such as "t.col"; "a.b.c", spaces or quotes throw
    // DataError.
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    if (!ident.match(column).hasMatch())
        throw DataError(QStringLiteral("无效的列名: %1").arg(column));
}

} // namespace

QStringList sqlPlaceholders(const QString &sql)
{
    QStringList names;
    scan(sql, [&](int, int, const QString &name) { names << name; });
    return names;
}

QString renamePlaceholders(const QString &sql, const QHash<QString, QString> &renames)
{
    QString out;
    int last = 0;
    scan(sql, [&](int start, int len, const QString &name) {
        const auto it = renames.constFind(name);
        if (it == renames.constEnd())
            return;
        // Copies the text between renamed placeholders unchanged. Example: renames {a: w5} turn "x
        // = :a or y = :b" into "x = :w5 or y = :b".
        out += sql.mid(last, start - last);
        out += u':' + it.value();
        last = start + len;
    });
    out += sql.mid(last);
    return out;
}

SqlWhere::SqlWhere(const QString &text, const QVariantMap &values) : m_text(text), m_values(values)
{
    // Every supplied value must name a placeholder of the text, or DataError is thrown. A
    // placeholder with no value is not checked here.
    const QStringList used = sqlPlaceholders(text);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (!used.contains(it.key()))
            throw DataError(QStringLiteral("条件中没有参数 :%1").arg(it.key()));
}

SqlWhere SqlWhere::compare(const QString &column, const QString &op, const QVariant &value)
{
    checkColumn(column);
    static const QStringList ops{QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                 QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="),
                                 QStringLiteral("like")};
    // The operator is checked in lower case, so "LIKE" passes, but the text keeps it as the caller
    // wrote it.
    if (!ops.contains(op.toLower()))
        throw DataError(QStringLiteral("无效的比较: %1").arg(op));
    const QString name = freshName();
    SqlWhere w;
    w.m_text = column + u' ' + op + QStringLiteral(" :") + name;
    w.m_values.insert(name, value);
    return w;
}

SqlWhere SqlWhere::like(const QString &column, const QString &pattern)
{
    return compare(column, QStringLiteral("like"), pattern);
}

namespace {
// A LIKE pattern matching text literally, with '\' as the escape character.
QString likeLiteral(QString text)
{
    // The backslash is escaped first, so the escapes added after it are not doubled. "5%_a"
    // becomes "5\%\_a".
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'%', QStringLiteral("\\%"));
    text.replace(u'_', QStringLiteral("\\_"));
    return text;
}

SqlWhere likeEscaped(const QString &column, const QString &pattern)
{
    SqlWhere w = SqlWhere::like(column, pattern);
    return SqlWhere(w.text() + QStringLiteral(" escape '\\'"), w.values());
}
} // namespace

SqlWhere SqlWhere::contains(const QString &column, const QString &text)
{
    return likeEscaped(column, u'%' + likeLiteral(text) + u'%');
}

SqlWhere SqlWhere::startsWith(const QString &column, const QString &text)
{
    return likeEscaped(column, likeLiteral(text) + u'%');
}

SqlWhere SqlWhere::containsIndexed(const QString &column, const QString &text, const QString &view,
                                   const QString &key)
{
    checkColumn(column);
    checkColumn(view);
    checkColumn(key);
    const QString upper = text.toUpper();
    const QString exactName = freshName();
    SqlWhere w(QStringLiteral("upper(%1) like :%2 escape '\\'").arg(column, exactName),
               {{exactName, u'%' + likeLiteral(upper) + u'%'}});
    // The view's LIKE has no ESCAPE clause (SQLite answers only such a LIKE from its trigram
    // index), so a text with a pattern character is left to the exact condition alone.
    const bool literal = !upper.contains(u'%') && !upper.contains(u'_') && !upper.contains(u'\\');
    // toUcs4 counts code points, so a character outside the basic plane counts once. "ab" gets
    // only the exact condition; "abc" also gets the view subquery. The exact condition alone
    // decides the rows.
    if (literal && upper.toUcs4().size() >= 3) {
        const QString viewName = freshName();
        w.m_text = QStringLiteral("%1 and %2 in (select %2 from %3 where %4 like :%5)")
                       .arg(w.m_text, key, view, column, viewName);
        w.m_values.insert(viewName, u'%' + upper + u'%');
    }
    return w;
}

SqlWhere SqlWhere::in(const QString &column, const QVariantList &values)
{
    checkColumn(column);
    // No values yields a condition that matches no row, since "column in ()" is not valid SQL.
    if (values.isEmpty())
        return SqlWhere(QStringLiteral("1=0"));
    SqlWhere w;
    QStringList marks;
    for (const QVariant &v : values) {
        const QString name = freshName();
        marks << u':' + name;
        w.m_values.insert(name, v);
    }
    w.m_text = column + QStringLiteral(" in (") + marks.join(QStringLiteral(", ")) + u')';
    return w;
}

SqlWhere SqlWhere::renamedAwayFrom(const QStringList &taken) const
{
    QSet<QString> lower;
    for (const QString &t : taken)
        lower.insert(t.toLower());
    QHash<QString, QString> renames;
    for (const QString &name : sqlPlaceholders(m_text)) {
        // Names are compared without case, and a name seen again keeps its first rename, so a
        // repeated ":x" maps to one fresh name. Fresh names are drawn again while they collide
        // with taken.
        if (renames.contains(name) || !lower.contains(name.toLower()))
            continue;
        QString fresh;
        do {
            fresh = freshName();
        } while (lower.contains(fresh));
        renames.insert(name, fresh);
    }
    if (renames.isEmpty())
        return *this;
    SqlWhere w;
    w.m_text = renamePlaceholders(m_text, renames);
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        w.m_values.insert(renames.value(it.key(), it.key()), it.value());
    return w;
}

SqlWhere SqlWhere::combine(const SqlWhere &other, const QString &joiner) const
{
    if (other.isEmpty())
        return *this;
    if (isEmpty())
        return other;
    // The right side is renamed away from the left's placeholders, so inserting its values below
    // cannot overwrite a left value.
    const SqlWhere right = other.renamedAwayFrom(sqlPlaceholders(m_text));
    SqlWhere w;
    // Each side is parenthesised, so an "or" inside one side cannot bind with the joiner.
    w.m_text = QStringLiteral("(%1) %2 (%3)").arg(m_text, joiner, right.m_text);
    w.m_values = m_values;
    for (auto it = right.m_values.constBegin(); it != right.m_values.constEnd(); ++it)
        w.m_values.insert(it.key(), it.value());
    return w;
}

} // namespace vx

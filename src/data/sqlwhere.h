#pragma once
// A condition fragment of SQL with ":name" placeholders and the values bound to them. Filters
// built from what a user typed, and the login scope clauses, are SqlWhere values, so no value
// is ever pasted into SQL text.

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace vx {

class SqlWhere {
public:
    SqlWhere() = default;
    // text uses ":name" placeholders; values names them without the colon.
    SqlWhere(const QString &text, const QVariantMap &values = {});

    // Building blocks. column must be an identifier (letters, digits, '_', '.'), never user text.
    static SqlWhere compare(const QString &column, const QString &op, const QVariant &value);
    static SqlWhere equals(const QString &column, const QVariant &value) { return compare(column, QStringLiteral("="), value); }
    // column LIKE pattern; the caller adds the '%' where wanted.
    static SqlWhere like(const QString &column, const QString &pattern);
    // column contains (starts with) text, taken literally: a '%' or '_' the user typed matches
    // only itself.
    static SqlWhere contains(const QString &column, const QString &text);
    static SqlWhere startsWith(const QString &column, const QString &text);
    // column contains text anywhere, taken literally and without case, narrowed first through
    // a trigram view of the server that has the key and the column (upper case) of the same
    // rows (docs/data-service.md, "Searches"). A text without a run of three characters has no
    // trigram: then the condition scans, with the same result.
    static SqlWhere containsIndexed(const QString &column, const QString &text, const QString &view,
                                    const QString &key);
    static SqlWhere in(const QString &column, const QVariantList &values);

    bool isEmpty() const { return m_text.trimmed().isEmpty(); }
    QString text() const { return m_text; }
    QVariantMap values() const { return m_values; }

    // Combination; an empty side yields the other. Placeholder names of the right side that
    // clash with the left side are renamed, so the result binds every value it was given.
    SqlWhere operator&&(const SqlWhere &other) const { return combine(other, QStringLiteral("and")); }
    SqlWhere operator||(const SqlWhere &other) const { return combine(other, QStringLiteral("or")); }
    SqlWhere &operator&=(const SqlWhere &other) { return *this = *this && other; }
    SqlWhere &operator|=(const SqlWhere &other) { return *this = *this || other; }

    // The same condition with its placeholders renamed away from every name in taken.
    SqlWhere renamedAwayFrom(const QStringList &taken) const;

private:
    SqlWhere combine(const SqlWhere &other, const QString &joiner) const;
    QString m_text;
    QVariantMap m_values;
};

// Placeholder handling of SQL text: names (without the colon) of every ":name" outside quoted
// text and comments, in order of appearance ("::" casts are not placeholders).
QStringList sqlPlaceholders(const QString &sql);
// Replaces placeholders by the renaming map (old name -> new name); others stay.
QString renamePlaceholders(const QString &sql, const QHash<QString, QString> &renames);

} // namespace vx

// A condition travels between windows as a typed value (QVariant::fromValue(SqlWhere)).
Q_DECLARE_METATYPE(vx::SqlWhere)

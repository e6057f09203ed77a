/*
 * Turns the protected-table and server-column lists of protected.h into lookups keyed by
 * lower-case table name, so callers can ask for any table's access level or server columns
 * whatever its case. It also supplies the refusal texts.
 */
#include "server/protected.h"

#include <QHash>

namespace vx::server {

namespace {

const QHash<QString, TableAccess> &accessByTable()
{
    // Built once, on the first call, and shared afterwards.
    static const QHash<QString, TableAccess> map = [] {
        QHash<QString, TableAccess> m;
        for (const ProtectedTable &t : kProtectedTables)
            m.insert(QString::fromLatin1(t.name).toLower(), t.access);
        return m;
    }();
    return map;
}

const QHash<QString, QStringList> &columnsByTable()
{
    static const QHash<QString, QStringList> map = [] {
        QHash<QString, QStringList> m;
        // Each table gathers its columns in list order.
        for (const ServerColumn &c : kServerColumns)
            m[QString::fromLatin1(c.table).toLower()] << QString::fromLatin1(c.column).toLower();
        return m;
    }();
    return map;
}

} // namespace

TableAccess tableAccess(const QString &table)
{
    // Tables not listed default to Open.
    return accessByTable().value(table.toLower(), TableAccess::Open);
}

QStringList serverColumns(const QString &table)
{
    return columnsByTable().value(table.toLower());
}

QStringList tablesWithServerColumns()
{
    QStringList out;
    // Keeps the listed spelling and first-seen order. The six VX_gkzl lines yield one entry.
    for (const ServerColumn &c : kServerColumns)
        if (!out.contains(QString::fromLatin1(c.table)))
            out << QString::fromLatin1(c.table);
    return out;
}

QString hiddenTableMessage(const QString &table)
{
    return QStringLiteral("不允许访问表 %1").arg(table);
}

QString readOnlyTableMessage(const QString &table)
{
    return QStringLiteral("表 %1 只能由服务器过程修改").arg(table);
}

QString serverColumnMessage(const QString &table, const QString &column)
{
    return QStringLiteral("%1.%2 只能由服务器过程修改").arg(table, column);
}

} // namespace vx::server

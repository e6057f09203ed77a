// Migration 15: the sales columns that hold a store or warehouse code are as wide as the codes
// themselves (VX_mdzl.mdbh and VX_ckzl.ckbh are 20 wide): the slip's store VX_xsdd.mdbh, the
// registering store of a customer the sale creates VX_gkzl.mdbh, the store of a receipt
// VX_skd.mdbh and the warehouse of a slip line VX_xsddmx.ckbh were 10 wide, so on PostgreSQL
// a sale in a store with a longer code was refused whole.
//
// PostgreSQL will not change the type of a column a view reads, so the views reading these
// columns, and the views built on those, are dropped (deepest first), the columns widened and
// the views made again from their own stored definitions (shallowest first). Their grants and
// options come back with the client access every start applies after the migrations. This is
// done from here rather than in a DO block: the owner role need not have the procedural
// language.
//
// SQLite never enforces a declared size, but the declarations say what the columns hold: each
// table is copied aside, made again from its own stored text with the column widened (columns
// added by later migrations are in that text too), filled back, and given back its indexes and
// triggers (after the copy, so the customers' search triggers do not fire for rows they
// already index). SQLite cannot change a declared type in place: its schema may not be
// written directly (the connection is defensive), and renaming a table would rewrite the
// views that read it.
#include "server/schema/migrations.h"

#include "server/backend.h"

namespace vx::server {

namespace {

// The widened columns (fixed names: nothing here comes from outside).
const char *const kWidened[][2] = {
    {"vx_xsdd", "mdbh"}, {"vx_gkzl", "mdbh"}, {"vx_skd", "mdbh"}, {"vx_xsddmx", "ckbh"}};

void widenOnPostgres(Db &db)
{
    QStringList reads;
    for (const auto &[table, column] : kWidened)
        reads << QStringLiteral("(d.refobjid = '%1'::regclass AND a.attname = '%2')")
                     .arg(QLatin1String(table), QLatin1String(column));
    // The views reading the columns (depth 1) and every view built on one of them, each at the
    // depth of its longest path, so a view comes after all it reads.
    const Rows views = db.selectPositional(
        QStringLiteral(
            "WITH RECURSIVE dep(view_oid, depth) AS ("
            " SELECT r.ev_class, 1 FROM pg_depend d"
            " JOIN pg_rewrite r ON r.oid = d.objid"
            " JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid"
            " WHERE d.classid = 'pg_rewrite'::regclass AND d.refclassid = 'pg_class'::regclass"
            " AND r.ev_class <> d.refobjid AND (%1)"
            " UNION ALL"
            " SELECT r.ev_class, dep.depth + 1 FROM dep"
            " JOIN pg_depend d ON d.refobjid = dep.view_oid AND d.classid = 'pg_rewrite'::regclass"
            " JOIN pg_rewrite r ON r.oid = d.objid"
            " WHERE r.ev_class <> dep.view_oid) "
            "SELECT format('%I.%I', n.nspname, c.relname), "
            " regexp_replace(pg_get_viewdef(c.oid), ';\\s*$', ''), max(dep.depth) "
            "FROM dep JOIN pg_class c ON c.oid = dep.view_oid "
            "JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE c.relkind = 'v' "
            "GROUP BY c.oid, n.nspname, c.relname ORDER BY max(dep.depth), c.relname")
            .arg(reads.join(QStringLiteral(" OR "))),
        {});
    for (qsizetype i = views.rows.size() - 1; i >= 0; --i)
        db.execRaw(QStringLiteral("DROP VIEW ") + views.rows.at(i).value(0).toString());
    for (const auto &[table, column] : kWidened)
        db.execRaw(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE varchar(20)")
                       .arg(QLatin1String(table), QLatin1String(column)));
    for (const QVariantList &v : views.rows)
        db.execRaw(QStringLiteral("CREATE VIEW %1 AS %2").arg(v.value(0).toString(), v.value(1).toString()));
}

void widenOnSqlite(Db &db)
{
    for (const auto &[table, column] : kWidened) {
        const Rows def = db.selectPositional(
            QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND lower(name) = ?"),
            {QString::fromLatin1(table)});
        const QString from = QLatin1String(column) + QStringLiteral(" varchar(10)");
        QString sql = def.rows.value(0).value(1).toString();
        if (def.rows.size() != 1 || sql.count(from, Qt::CaseInsensitive) != 1)
            throw EngineError{QStringLiteral("%1.%2 不是 varchar(10)").arg(QLatin1String(table), QLatin1String(column))};
        sql.replace(from, QLatin1String(column) + QStringLiteral(" varchar(20)"), Qt::CaseInsensitive);
        const QString name = def.rows.value(0).value(0).toString();
        const Rows extras = db.selectPositional(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type IN ('index', 'trigger') AND tbl_name = ? "
                           "AND sql IS NOT NULL ORDER BY type, name"),
            {name});
        const QString aside = name + QStringLiteral("_w15");
        db.execRaw(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2").arg(aside, name));
        db.execRaw(QStringLiteral("DROP TABLE ") + name);
        db.execRaw(sql);
        db.execRaw(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(name, aside));
        db.execRaw(QStringLiteral("DROP TABLE ") + aside);
        for (const QVariantList &e : extras.rows)
            db.execRaw(e.value(0).toString());
    }
}

} // namespace

QList<SchemaStatement> migration0015()
{
    return {{QString(), SchemaStatement::PostgresOnly, widenOnPostgres},
            {QString(), SchemaStatement::SqliteOnly, widenOnSqlite}};
}

} // namespace vx::server

#pragma once
// What client statements may not touch: the one list both backends enforce (SQLite through
// the authorizer and the pre-update hook of backend.cpp, PostgreSQL through the grants and
// row policies given to the client role). Names compare without case. A table that does not
// exist (yet) in a database is simply skipped, so a subsystem that adds a protected table or
// column only adds its line here.
//
//   Hidden     the client neither reads nor writes it (sessions, login failures, passwords)
//   ReadOnly   the client reads it; only server procedures (and the guarded change logs of
//              the users window, procedures/users.cpp) change it
//   ServerColumn  the client reads the column; it never updates it, and a row it inserts
//              carries 0 or nothing there (the column's default)

#include <QString>
#include <QStringList>

namespace vx::server {

enum class TableAccess { Open, ReadOnly, Hidden };

struct ProtectedTable {
    const char *name;
    TableAccess access;
};

struct ServerColumn {
    const char *table;
    const char *column;
};

inline constexpr ProtectedTable kProtectedTables[] = {
    // The engine's own tables.
    {"VX_SESSIONS", TableAccess::Hidden},
    {"VX_LOGINFAIL", TableAccess::Hidden},
    {"VX_SCHEMA_VERSION", TableAccess::ReadOnly},
    {"VX_RIGHTS_STAMP", TableAccess::Hidden},
    // Who may log in and what he may do.
    {"VX_xtyhmm", TableAccess::Hidden},   // password hashes
    {"VX_xtyh", TableAccess::ReadOnly},
    {"VX_xtqx", TableAccess::ReadOnly},
    {"VX_xtmd", TableAccess::ReadOnly},
    {"VX_xtck", TableAccess::ReadOnly},
    // Stock moves only through the booking procedure.
    {"VX_kczl", TableAccess::ReadOnly},
    {"VX_kcls", TableAccess::ReadOnly},
    // The customers' trigram index (SQLite), kept in step by the customer table's triggers.
    {"VX_gkzl_ss", TableAccess::ReadOnly},
    {"VX_gkzl_ssid", TableAccess::ReadOnly},
};

inline constexpr ServerColumn kServerColumns[] = {
    // A customer's points, stored value and purchase totals move by sales, top-ups and the
    // points procedures only.
    {"VX_gkzl", "ljf"},
    {"VX_gkzl", "kyjf"},
    {"VX_gkzl", "yyjf"},
    {"VX_gkzl", "kyye"},
    {"VX_gkzl", "ljcs"},
    {"VX_gkzl", "ljje"},
};

TableAccess tableAccess(const QString &table);
// The server columns of a table, lower case; empty for most tables.
QStringList serverColumns(const QString &table);
// Tables with server columns, as listed.
QStringList tablesWithServerColumns();

// The refusal texts of both backends.
QString hiddenTableMessage(const QString &table);
QString readOnlyTableMessage(const QString &table);
QString serverColumnMessage(const QString &table, const QString &column);

} // namespace vx::server

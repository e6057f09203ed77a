/*
 * Keeps the ordered list of schema migrations and applies the ones a database still lacks.
 * migrateDatabase creates the version table, opens a transaction and, on Postgres, locks that
 * table. It then reads the highest recorded version through schemaVersion and runs the statements
 * of each later migration that match the backend, writing one version row per migration.
 * Afterwards it moves password hashes out of user rows once version 7 exists, applies client
 * access and commits. Any exception rolls back the whole run and is rethrown, so a failed start
 * leaves no migration recorded.
 */
#include "server/schema/migrations.h"

#include "server/accounts.h"
#include "server/backend.h"

namespace vx::server {

// Each builder returns its migration's statements; allMigrations calls each one once, when the
// static list is first built.
QList<SchemaStatement> migration0001();   // schema/m0001_base.cpp
QList<SchemaStatement> migration0002();   // schema/m0002_login.cpp
QList<SchemaStatement> migration0003();   // schema/m0003_organisation.cpp
QList<SchemaStatement> migration0004();   // schema/m0004_announcements.cpp
QList<SchemaStatement> migration0005();   // schema/m0005_reports.cpp
QList<SchemaStatement> migration0006();   // schema/m0006_customers.cpp
QList<SchemaStatement> migration0007();   // schema/m0007_authority.cpp
QList<SchemaStatement> migration0008();   // schema/m0008_flags.cpp
QList<SchemaStatement> migration0009();   // schema/m0009_light.cpp
QList<SchemaStatement> migration0010();   // schema/m0010_catalogue.cpp
QList<SchemaStatement> migration0011();   // schema/m0011_members.cpp
QList<SchemaStatement> migration0012();   // schema/m0012_stock.cpp
QList<SchemaStatement> migration0013();   // schema/m0013_sales.cpp
QList<SchemaStatement> migration0014();   // schema/m0014_search.cpp
QList<SchemaStatement> migration0015();   // schema/m0015_storecodes.cpp

// The function-local static is built on the first call only, so every builder runs once per
// process and later calls return the same list.
const QList<Migration> &allMigrations()
{
    // Versions must be unique and rising: migrateDatabase applies entries in list order and skips
    // every version at or below the recorded maximum, so on a database at 15 any entry numbered 15
    // or lower never runs. A duplicate number would also fail the primary key of
    // VX_SCHEMA_VERSION.
    static const QList<Migration> list = {
        {1, QStringLiteral("operation log, numbering, sessions, users and rights, stores"),
         migration0001()},
        {2, QStringLiteral("stores, warehouses, employees, system row, updates, SMS accounts, menus, ADMIN"),
         migration0002()},
        {3, QStringLiteral("company, regions, suppliers, brand suppliers, data dictionary"),
         migration0003()},
        {4, QStringLiteral("announcements"), migration0004()},
        {5, QStringLiteral("report templates"), migration0005()},
        {6, QStringLiteral("customers, prescriptions, sales slips, receipts, SMS records"),
         migration0006()},
        {7, QStringLiteral("password table, failed logins per user and address, session index"),
         migration0007()},
        {8, QStringLiteral("dictionary items' Y/N flag"), migration0008()},
        {9, QStringLiteral("rights stamp read with every session"), migration0009()},
        {10, QStringLiteral("product catalogue, price table, catalogue and item views"), migration0010()},
        {11, QStringLiteral("member levels per store, product points rules per region"), migration0011()},
        {12, QStringLiteral("stock rows, stock ledger, stock views, purchase, transfer, loss and stocktake documents"),
         migration0012()},
        {13, QStringLiteral("sales: line points, reminder journal, one prescription per slip, slip views"),
         migration0013()},
        {14, QStringLiteral("customers' card and mobile matched anywhere through a trigram index"), migration0014()},
        {15, QStringLiteral("sales columns of store and warehouse codes as wide as the codes"), migration0015()},
    };
    return list;
}

// Returns 0 for an empty version table, because coalesce turns the NULL max into 0, and also when
// no row comes back; the table must already exist, which migrateDatabase ensures before its first
// call.
int schemaVersion(Db &db)
{
    const Rows r = db.selectPositional(
        QStringLiteral("SELECT coalesce(max(version), 0) FROM VX_SCHEMA_VERSION"), {});
    return r.rows.isEmpty() ? 0 : int(r.rows.first().value(0).toLongLong());
}

void migrateDatabase(Db &db)
{
    // Created before the transaction and with IF NOT EXISTS, so a first start has a table to lock
    // and read; on later starts it changes nothing.
    db.execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS VX_SCHEMA_VERSION ("
                              "version integer NOT NULL PRIMARY KEY, "
                              "title varchar(200), "
                              "applied timestamp)"));
    db.begin(true);
    try {
        // Two server processes starting together: the second waits here and then sees the
        // versions the first one wrote (SQLite: the IMMEDIATE transaction does the same).
        if (db.backend() == Backend::Postgres) {
            db.execRaw(QStringLiteral("LOCK TABLE VX_SCHEMA_VERSION IN EXCLUSIVE MODE"));
            // Building an index on a large table may take longer than a request may.
            db.execRaw(QStringLiteral("SET LOCAL statement_timeout = 0"));
        }
        // Read once, under the lock; the loop compares every migration with this value and not
        // with the rows it inserts itself.
        const int current = schemaVersion(db);
        for (const Migration &m : allMigrations()) {
            if (m.version <= current)
                continue;
            // A statement for the other backend is skipped, yet the migration is still recorded as
            // applied, so that statement never runs on this database later.
            for (const SchemaStatement &s : m.statements) {
                if (s.only == SchemaStatement::SqliteOnly && db.backend() != Backend::Sqlite)
                    continue;
                if (s.only == SchemaStatement::PostgresOnly && db.backend() != Backend::Postgres)
                    continue;
                try {
                    // When run is set it replaces sql entirely, and sql is not executed.
                    if (s.run)
                        s.run(db);
                    else
                        db.execRaw(s.sql);
                } catch (const EngineError &e) {
                    // Adds the migration's version to the message; the rethrow reaches the outer
                    // handler, which also rolls back the migrations that succeeded earlier in this
                    // run.
                    throw EngineError{QStringLiteral("数据库结构升级到版本 %1 失败：%2")
                                          .arg(m.version).arg(e.message)};
                }
            }
            // Written inside the same transaction as the schema changes, so a version row and its
            // migration commit or roll back together.
            db.execPositional(QStringLiteral("INSERT INTO VX_SCHEMA_VERSION (version, title, applied) "
                                             "VALUES (?, ?, ?)"),
                              {m.version, m.title, serverNow()});
        }
        // On every start, under the same lock: hashes an administrator wrote into the user
        // row move to their table, and the client role gets what protected.h allows on the
        // tables as they are now.
        if (schemaVersion(db) >= 7)
            sweepUserRowPasswords(db);
        // Runs on every start, even with no migration pending, and before commit, so it sees the
        // tables as the migrations left them.
        db.applyClientAccess(true);
        db.commit();
    } catch (...) {
        // Rolls back only while a transaction is still open, then rethrows the same exception so
        // the caller sees the original error.
        if (db.inTransaction())
            db.rollback();
        throw;
    }
}

} // namespace vx::server

// Migration 14: the customers' card and mobile matched anywhere through a trigram index, behind
// one view both databases answer the same way, so a client writes the same SQL for either:
//
//   ID in (select ID from V_gkzl_ss where kh like :pattern)
//
// The view narrows the rows to those whose text holds the trigrams of the pattern; the exact
// condition (case, '%' and '_' typed by a user) stays on the customer row itself. A pattern
// without a run of three characters has no trigram: the client then leaves the view out and
// the customer table is scanned with the same result.
//
// SQLite: an FTS5 table with the trigram tokenizer (it answers LIKE on its columns from the
// index when the LIKE has no ESCAPE clause) kept in step with VX_gkzl by triggers. Its rows are
// keyed by an integer of their own (VX_gkzl_ssid): the customer table has no integer key, and
// its implicit rowids may change with a VACUUM. Clients only read both tables (protected.h);
// the triggers write them.
// PostgreSQL: pg_trgm GIN indexes on the customer table itself; the view is a projection. The
// extension lives in a schema of its own (created once per database by the owner role: pg_trgm
// is a trusted extension), so dropping a data schema never drops it; the index names the
// extension's operator class through the search path of the migration's transaction, wherever
// an administrator may have installed it before.
#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0014()
{
    constexpr auto sqlite = SchemaStatement::SqliteOnly;
    constexpr auto pg = SchemaStatement::PostgresOnly;
    return {
        {QStringLiteral("CREATE TABLE VX_gkzl_ssid (n INTEGER PRIMARY KEY, ID varchar(32) NOT NULL UNIQUE)"), sqlite},
        {QStringLiteral("CREATE VIRTUAL TABLE VX_gkzl_ss USING fts5(kh, sj, tokenize = 'trigram')"), sqlite},
        {QStringLiteral("INSERT INTO VX_gkzl_ssid (ID) SELECT ID FROM VX_gkzl"), sqlite},
        {QStringLiteral("INSERT INTO VX_gkzl_ss (rowid, kh, sj) "
                        "SELECT m.n, g.kh, g.sj FROM VX_gkzl g JOIN VX_gkzl_ssid m ON m.ID = g.ID"),
         sqlite},
        // An INSERT OR REPLACE removes the old row without its delete trigger: the insert
        // then finds the key in the map and replaces the index row.
        {QStringLiteral("CREATE TRIGGER VX_gkzl_ss_i AFTER INSERT ON VX_gkzl BEGIN "
                        "INSERT OR IGNORE INTO VX_gkzl_ssid (ID) VALUES (new.ID); "
                        "DELETE FROM VX_gkzl_ss WHERE rowid = (SELECT n FROM VX_gkzl_ssid WHERE ID = new.ID); "
                        "INSERT INTO VX_gkzl_ss (rowid, kh, sj) "
                        "SELECT n, new.kh, new.sj FROM VX_gkzl_ssid WHERE ID = new.ID; "
                        "END"),
         sqlite},
        {QStringLiteral("CREATE TRIGGER VX_gkzl_ss_u AFTER UPDATE OF ID, kh, sj ON VX_gkzl BEGIN "
                        "UPDATE VX_gkzl_ssid SET ID = new.ID WHERE ID = old.ID AND new.ID <> old.ID; "
                        "UPDATE VX_gkzl_ss SET kh = new.kh, sj = new.sj "
                        "WHERE rowid = (SELECT n FROM VX_gkzl_ssid WHERE ID = new.ID); "
                        "END"),
         sqlite},
        {QStringLiteral("CREATE TRIGGER VX_gkzl_ss_d AFTER DELETE ON VX_gkzl BEGIN "
                        "DELETE FROM VX_gkzl_ss WHERE rowid = (SELECT n FROM VX_gkzl_ssid WHERE ID = old.ID); "
                        "DELETE FROM VX_gkzl_ssid WHERE ID = old.ID; "
                        "END"),
         sqlite},
        {QStringLiteral("CREATE VIEW V_gkzl_ss AS SELECT m.ID AS ID, f.kh AS kh, f.sj AS sj "
                        "FROM VX_gkzl_ss f JOIN VX_gkzl_ssid m ON m.n = f.rowid"),
         sqlite},

        {QStringLiteral("CREATE SCHEMA IF NOT EXISTS vx_ext"), pg},
        {QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA vx_ext"), pg},
        {QStringLiteral("SELECT set_config('search_path', current_setting('search_path') || ', ' || "
                        "quote_ident(n.nspname), true) FROM pg_extension e "
                        "JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'pg_trgm'"),
         pg},
        {QStringLiteral("CREATE INDEX VX_gkzl_kh_t ON VX_gkzl USING gin (upper(kh) gin_trgm_ops)"), pg},
        {QStringLiteral("CREATE INDEX VX_gkzl_sj_t ON VX_gkzl USING gin (upper(sj) gin_trgm_ops)"), pg},
        {QStringLiteral("CREATE VIEW V_gkzl_ss AS SELECT ID, upper(kh) AS kh, upper(sj) AS sj FROM VX_gkzl"), pg},
    };
}

} // namespace vx::server

// Migration 11: member levels per store and product points rules per region, with the views the
// sale reads them through.
//
// Uniqueness lives in the database: the editors check before saving, but two users saving the
// same store's level (or a rule for the same region) at the same moment both pass that check;
// the unique indexes let exactly one of them through.
//
// Store numbers are as wide as VX_mdzl's (20), so every store that exists fits.
#include "server/schema/migrations.h"

namespace vx::server {

namespace {
const QString kStamps = QStringLiteral(
    "in_time timestamp, in_by varchar(30), up_time timestamp, up_by varchar(30)");
} // namespace

QList<SchemaStatement> migration0011()
{
    return {
        // Member-card levels: the cumulative spending (jfsj) at which a customer of the store
        // reaches the level kfl. jfbl, flbh and the discount columns are kept for other tools;
        // nothing here reads them.
        {QStringLiteral("CREATE TABLE VX_hykjf ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(20) NOT NULL, "
                        "kfl varchar(10) NOT NULL, jfsj double precision DEFAULT 0, "
                        "jfbl double precision DEFAULT 1, flbh varchar(10), "
                        "pjyh double precision, yxyh double precision, lhyh double precision, "
                        "tyjyh double precision, hlcpyh double precision, jpyh double precision, ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_hykjf_mdbh_kfl ON VX_hykjf (mdbh, kfl)")},

        // Product points rules: one per region.
        {QStringLiteral("CREATE TABLE VX_spjf ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, qy integer NOT NULL, qysm varchar(50), "
                        "ksrq date, jsrq date, jfdh double precision DEFAULT 0, djnb integer, "
                        "mdbh varchar(20), ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_spjf_qy ON VX_spjf (qy)")},
        {QStringLiteral("CREATE INDEX VX_spjf_mdbh ON VX_spjf (mdbh)")},

        {QStringLiteral("CREATE TABLE VX_spjf_spfl ("
                        "mxid varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, "
                        "flbh varchar(10), spjf double precision DEFAULT 0, yhbl double precision)")},
        {QStringLiteral("CREATE INDEX VX_spjf_spfl_id ON VX_spjf_spfl (ID, flbh)")},

        {QStringLiteral("CREATE TABLE VX_spjf_MD ("
                        "mxid varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, "
                        "mdbh varchar(20), in_date timestamp, ty varchar(1))")},
        {QStringLiteral("CREATE INDEX VX_spjf_MD_id ON VX_spjf_MD (ID)")},
        {QStringLiteral("CREATE INDEX VX_spjf_MD_mdbh ON VX_spjf_MD (mdbh, ID)")},

        // The level rows with the names the lists show.
        {QStringLiteral("CREATE VIEW V_hykjf AS SELECT h.ID AS id, h.mdbh, h.kfl, h.jfsj, m.mdmc, "
                        "q.FGroupCaption AS qymc, k.mc "
                        "FROM VX_hykjf h LEFT JOIN VX_mdzl m ON h.mdbh = m.mdbh "
                        "LEFT JOIN VX_qy q ON m.qy = q.FTreeKeyID "
                        "LEFT JOIN V_sjzd_hyk k ON h.kfl = k.bh")},

        // The product rules as the sale needs them: one row per store of a rule and category
        // row of that rule.
        {QStringLiteral("CREATE VIEW V_spjfbl AS SELECT d.mdbh, f.flbh, f.spjf AS jfbl, r.jfdh, "
                        "r.jsrq, r.ksrq, r.ID AS id "
                        "FROM VX_spjf r INNER JOIN VX_spjf_MD d ON d.ID = r.ID "
                        "INNER JOIN VX_spjf_spfl f ON f.ID = r.ID")},
    };
}

} // namespace vx::server

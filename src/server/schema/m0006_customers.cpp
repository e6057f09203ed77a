// Migration 6: customers and their points journal, prescriptions, the sales slip tables the
// customer windows read (header, lines), receipts, SMS send records, and the customer views.
//
// Card numbers: the customer table allows 20 characters; every other table that carries a
// card allows the same 20, so a card handed out by the server (store code + six digits) or
// typed by a user always fits wherever the card is copied.
// Flags of documents (bj, sh, th) are integers 0/1: the statements of the sales windows compare
// them with 0 and 1, which PostgreSQL refuses for boolean columns.
#include "server/schema/migrations.h"

namespace vx::server {

namespace {
const QString kStamps = QStringLiteral(
    "in_time timestamp, in_by varchar(30), up_time timestamp, up_by varchar(30)");

QString prescriptionCells()
{
    QStringList cells;
    for (int i = 1; i <= 12; ++i)
        cells << QStringLiteral("c%1_r varchar(10), c%1_l varchar(10)").arg(i);
    return cells.join(QStringLiteral(", "));
}
} // namespace

QList<SchemaStatement> migration0006()
{
    return {
        // Customers. The card is unique in the database itself: the editor's check before
        // saving cannot see a second client saving the same card at the same moment.
        {QStringLiteral("CREATE TABLE VX_gkzl ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(10), "
                        "xm varchar(10) NOT NULL, xmjm varchar(10), kh varchar(20) NOT NULL, "
                        "nl integer, srn integer, sr varchar(5), dh varchar(20), sj varchar(20), "
                        "dz varchar(50), xb varchar(2), yb varchar(10), zy varchar(20), "
                        "yx varchar(30), sm varchar(100), hykzl varchar(10), jsrkh varchar(20), "
                        "ljf double precision DEFAULT 0, kyjf double precision DEFAULT 0, "
                        "yyjf double precision DEFAULT 0, ljcs integer DEFAULT 0, "
                        "ljje double precision DEFAULT 0, kyye double precision DEFAULT 0, "
                        "sfzh varchar(18), ty varchar(1) DEFAULT 'N', srfs varchar(1), ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_gkzl_kh ON VX_gkzl (kh)")},
        // Name and mnemonic are searched by prefix ("like 'X%'"). SQLite's LIKE ignores case,
        // so it uses an index only when the index ignores case too.
        {QStringLiteral("CREATE INDEX VX_gkzl_xmjm ON VX_gkzl (xmjm COLLATE NOCASE)"),
         SchemaStatement::SqliteOnly},
        {QStringLiteral("CREATE INDEX VX_gkzl_xm ON VX_gkzl (xm COLLATE NOCASE)"),
         SchemaStatement::SqliteOnly},
        {QStringLiteral("CREATE INDEX VX_gkzl_xmjm ON VX_gkzl (xmjm)"), SchemaStatement::PostgresOnly},
        {QStringLiteral("CREATE INDEX VX_gkzl_xm ON VX_gkzl (xm)"), SchemaStatement::PostgresOnly},
        {QStringLiteral("CREATE INDEX VX_gkzl_sj ON VX_gkzl (sj)")},
        {QStringLiteral("CREATE INDEX VX_gkzl_dh ON VX_gkzl (dh)")},
        {QStringLiteral("CREATE INDEX VX_gkzl_mdbh ON VX_gkzl (mdbh)")},
        // On PostgreSQL prefix searches use an index only with the pattern operator class (the
        // database's collation is not C in general).
        {QStringLiteral("CREATE INDEX VX_gkzl_xm_p ON VX_gkzl (xm varchar_pattern_ops)"),
         SchemaStatement::PostgresOnly},
        {QStringLiteral("CREATE INDEX VX_gkzl_xmjm_p ON VX_gkzl (xmjm varchar_pattern_ops)"),
         SchemaStatement::PostgresOnly},
        {QStringLiteral("CREATE INDEX VX_gkzl_kh_p ON VX_gkzl (kh varchar_pattern_ops)"),
         SchemaStatement::PostgresOnly},

        // Points adjustments of the customer list.
        {QStringLiteral("CREATE TABLE VX_khjl ("
                        "id varchar(32) NOT NULL PRIMARY KEY, kh varchar(20), bz varchar(200), "
                        "in_by varchar(30), in_time timestamp, djnb integer DEFAULT 1)")},
        {QStringLiteral("CREATE INDEX VX_khjl_kh ON VX_khjl (kh, in_time)")},

        // Prescriptions: registrations (ID empty) and the prescription of a sales slip (ID set).
        {QStringLiteral("CREATE TABLE VX_xsddyg ("
                        "mxid varchar(32) NOT NULL PRIMARY KEY, ID varchar(32), kh varchar(20), "
                        "ygy varchar(12), ygrq date, qjrq timestamp, ygbz varchar(50), "
                        "ygje double precision, ")
         + prescriptionCells()
         + QStringLiteral(", ztj_y varchar(10), ztj_j varchar(10), WOTH4 varchar(10), "
                          "NRA varchar(10), PRA varchar(10), BCC varchar(10), "
                          "yyw varchar(10), jyw varchar(10))")},
        {QStringLiteral("CREATE INDEX VX_xsddyg_kh ON VX_xsddyg (kh, ygrq)")},
        {QStringLiteral("CREATE INDEX VX_xsddyg_id ON VX_xsddyg (ID)")},

        // Sales slips and returns (djnb 1 sale, 2 return).
        {QStringLiteral("CREATE TABLE VX_xsdd ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, djbh varchar(30), mdbh varchar(10), "
                        "mdbz varchar(6), kh varchar(20), jxrkh varchar(20), rq timestamp, "
                        "zsl double precision DEFAULT 0, zje double precision DEFAULT 0, "
                        "sxj double precision DEFAULT 0, syhk double precision DEFAULT 0, "
                        "scjk double precision DEFAULT 0, smtje double precision DEFAULT 0, "
                        "swxje double precision DEFAULT 0, swxscje double precision DEFAULT 0, "
                        "szfbje double precision DEFAULT 0, ssbje double precision DEFAULT 0, "
                        "jfdkje double precision DEFAULT 0, skje double precision DEFAULT 0, "
                        "qkje double precision DEFAULT 0, mlje double precision DEFAULT 0, "
                        "zjf double precision DEFAULT 0, kjf double precision DEFAULT 0, "
                        "tcwjf integer DEFAULT 0, xsr varchar(12), bz varchar(100), "
                        "ddly varchar(20), djnb integer DEFAULT 1, bj integer DEFAULT 0, "
                        "sh integer DEFAULT 0, shy varchar(30), shsj timestamp, "
                        "th integer DEFAULT 0, ydbh varchar(30), cbzje double precision DEFAULT 0, "
                        "jgs varchar(12), in_by varchar(30), in_time timestamp)")},
        {QStringLiteral("CREATE UNIQUE INDEX VX_xsdd_djbh ON VX_xsdd (djbh)")},
        {QStringLiteral("CREATE INDEX VX_xsdd_kh ON VX_xsdd (kh, djnb, bj)")},
        {QStringLiteral("CREATE INDEX VX_xsdd_rq ON VX_xsdd (mdbh, rq)")},

        {QStringLiteral("CREATE TABLE VX_xsddmx ("
                        "mxid varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, "
                        "ckbh varchar(10), spid varchar(30), spbh varchar(30), "
                        "xtdj double precision DEFAULT 0, ydj double precision DEFAULT 0, "
                        "ssj double precision DEFAULT 0, zk double precision DEFAULT 1, "
                        "sl double precision DEFAULT 0, je double precision DEFAULT 0, "
                        "jj double precision DEFAULT 0, zb integer DEFAULT 0, "
                        "jfbl double precision DEFAULT 0, ph varchar(12), scrq date, yxq date, "
                        "hbz varchar(50), gysbh varchar(30), xsr double precision DEFAULT 0, "
                        "ygs double precision DEFAULT 0, jgs double precision DEFAULT 0, "
                        "spsl double precision DEFAULT 0)")},
        {QStringLiteral("CREATE INDEX VX_xsddmx_id ON VX_xsddmx (ID)")},
        {QStringLiteral("CREATE INDEX VX_xsddmx_spid ON VX_xsddmx (spid)")},

        // Receipts: order payments (djnb 2) and member top-ups (djnb 3).
        {QStringLiteral("CREATE TABLE VX_skd ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, djbh varchar(30), ydbh varchar(30), "
                        "mdbh varchar(10), kh varchar(20), xm varchar(10), rq varchar(10), "
                        "je double precision DEFAULT 0, jbr varchar(30), zje double precision DEFAULT 0, "
                        "sxj double precision DEFAULT 0, syhk double precision DEFAULT 0, "
                        "scjk double precision DEFAULT 0, smtje double precision DEFAULT 0, "
                        "swxje double precision DEFAULT 0, szfbje double precision DEFAULT 0, "
                        "swxscje double precision DEFAULT 0, ssbje double precision DEFAULT 0, "
                        "sklx varchar(20), djnb integer, sh integer DEFAULT 0, shy varchar(30), "
                        "shsj timestamp, bz varchar(100), in_time timestamp, in_by varchar(30), "
                        "zsje double precision DEFAULT 0, zsjf double precision DEFAULT 0)")},
        {QStringLiteral("CREATE INDEX VX_skd_kh ON VX_skd (kh, djnb)")},
        {QStringLiteral("CREATE INDEX VX_skd_ydbh ON VX_skd (ydbh)")},
        {QStringLiteral("CREATE INDEX VX_skd_rq ON VX_skd (djnb, rq)")},

        // SMS send records (also feedback notes, djnb 3).
        {QStringLiteral("CREATE TABLE VX_dxfsjl ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(10), dxlb varchar(20), "
                        "dxnr varchar(1000), bzsm varchar(50), sjhm varchar(20), djnb integer, "
                        "in_time timestamp, in_by varchar(30), dxmc varchar(50), xb varchar(2), "
                        "kh varchar(20))")},
        {QStringLiteral("CREATE INDEX VX_dxfsjl_kh ON VX_dxfsjl (kh, in_time)")},
        {QStringLiteral("CREATE INDEX VX_dxfsjl_in ON VX_dxfsjl (in_by, djnb)")},

        // The customer view of the list, the pickers and the sales slip. pj ("fitted"): the
        // customer has at least one posted sales slip that was not returned.
        {QStringLiteral(
            "CREATE VIEW V_VX_gkzl AS SELECT g.*, q.FGroupCaption AS qymc, m.mdmc AS mdmc, "
            "z.mc AS hykm, "
            "CASE WHEN EXISTS (SELECT 1 FROM VX_xsdd s WHERE s.kh = g.kh AND s.djnb = 1 "
            "AND s.bj = 1 AND coalesce(s.th, 0) = 0) THEN 'Y' ELSE 'N' END AS pj, "
            "m.dxqz AS dxqz "
            "FROM VX_gkzl g LEFT JOIN VX_mdzl m ON m.mdbh = g.mdbh "
            "LEFT JOIN VX_qy q ON q.FTreeKeyID = m.qy "
            "LEFT JOIN VX_sjzd_zb z ON z.fbh = '12' AND z.bh = g.hykzl")},

        // A customer's documents: sales slips and sales returns.
        {QStringLiteral(
            "CREATE VIEW V_SKD_xsdd AS SELECT s.ID AS id, m.mdmc AS mdmc, s.djbh AS djbh, "
            "CASE WHEN s.djnb = 2 THEN '销售退货单' ELSE '销售单' END AS sklx, s.rq AS rq, "
            "y.xm AS xsrm, g.xm AS gkxm, s.zsl AS zsl, s.zje AS zje, s.skje AS skje, "
            "s.jfdkje AS jfdkje, s.bz AS bz, s.kh AS kh, s.djnb AS djnb, s.mdbh AS mdbh "
            "FROM VX_xsdd s LEFT JOIN VX_mdzl m ON m.mdbh = s.mdbh "
            "LEFT JOIN VX_ygzl y ON y.gh = s.xsr "
            "LEFT JOIN VX_gkzl g ON g.kh = s.kh "
            "WHERE s.djnb IN (1, 2)")},

        // The small customer view of the list pickers.
        {QStringLiteral("CREATE VIEW V_gkzl_xz AS SELECT kh, xm, sj, mdbh, ty FROM VX_gkzl")},
    };
}

} // namespace vx::server

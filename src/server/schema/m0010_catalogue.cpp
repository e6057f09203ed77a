// Migration 10: the product catalogue (VX_spzl), the price table (VX_spjgb, company and store
// level) and the views other subsystems read them through.
//
// Item numbers (spid) are unique per level in the database itself: one company row per item
// (djnb 0, mdbh NULL) and one store row per item and store (djnb 1, mdbh set). The indexes are
// partial so that they hold whatever the other level holds, and SP_JP_SPID / SP_LHCJ_jgb create
// items with INSERT ... ON CONFLICT DO NOTHING against them: two clients asking for the same new
// power get one item.
//
// The bar code `tm` of V_spjgb_tm is the item number: there is no bar-code table (see
// docs/catalogue.md). V_spjgb_tm has one row per item (the company row), so a bar-code lookup
// finds exactly one row, and it has no djnb column, so the stock reports that join it with
// their own djnb column stay unambiguous.
#include "server/schema/migrations.h"

namespace vx::server {

namespace {

const QString kStamps = QStringLiteral(
    "in_time timestamp, in_by varchar(50), up_time timestamp, up_by varchar(50)");

// The refractive index as the lists show it: every "0" removed ("1.60" -> "1.6"), nothing
// when the product has none.
QString indexText(const QString &table)
{
    return QStringLiteral("CASE WHEN coalesce(%1.zsl, 0) = 0 THEN '' "
                          "ELSE replace(CAST(%1.zsl AS varchar(20)), '0', '') END")
        .arg(table);
}

// Brand, "/", refractive index, name: the product's display name in pickers and price windows.
QString productName(const QString &table)
{
    return QStringLiteral("coalesce(%1.pp, '') || '/' || %2 || coalesce(%1.pm, '')")
        .arg(table, indexText(table));
}

QString categoryJoin(const QString &alias, const QString &codeColumn)
{
    return QStringLiteral("LEFT JOIN VX_sjzd_zb %1 ON %1.fbh = '13' AND %1.bh = %2").arg(alias, codeColumn);
}

} // namespace

QList<SchemaStatement> migration0010()
{
    return {
        // The catalogue. A commission or lowest discount outside 0..1 is refused by the
        // database too, not only by the commission window's check.
        {QStringLiteral("CREATE TABLE VX_spzl ("
                        "id varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(20), flbh varchar(10) NOT NULL, "
                        "gysbh varchar(20), spbh varchar(10) NOT NULL, pp varchar(30), pm varchar(50), "
                        "pmjm varchar(100), dw varchar(6), zsl double precision, "
                        "zskjf double precision DEFAULT 0, jfbl double precision DEFAULT 0, "
                        "jp varchar(1) DEFAULT 'N', dxjg varchar(1) DEFAULT 'N', scqy varchar(50), "
                        "zczh varchar(50), cgdj double precision DEFAULT 0, "
                        "xsdj double precision DEFAULT 0, cbdj double precision DEFAULT 0, "
                        "zdjk double precision DEFAULT 0, xsr double precision DEFAULT 0, "
                        "ygs double precision DEFAULT 0, jgs double precision DEFAULT 0, "
                        "spsl double precision DEFAULT 0, ty varchar(1) DEFAULT 'N', ")
         + kStamps
         + QStringLiteral(", CHECK (zdjk IS NULL OR (zdjk >= 0 AND zdjk <= 1)), "
                          "CHECK (xsr IS NULL OR (xsr >= 0 AND xsr <= 1)), "
                          "CHECK (ygs IS NULL OR (ygs >= 0 AND ygs <= 1)), "
                          "CHECK (jgs IS NULL OR (jgs >= 0 AND jgs <= 1)))")},
        {QStringLiteral("CREATE UNIQUE INDEX VX_spzl_spbh ON VX_spzl (spbh)")},
        {QStringLiteral("CREATE INDEX VX_spzl_flbh ON VX_spzl (flbh, ty, mdbh)")},
        {QStringLiteral("CREATE INDEX VX_spzl_pp ON VX_spzl (pp, flbh)")},
        {QStringLiteral("CREATE INDEX VX_spzl_mdbh ON VX_spzl (mdbh)")},

        // The price table. Company rows have no store; store rows always name one.
        {QStringLiteral("CREATE TABLE VX_spjgb ("
                        "id varchar(32) NOT NULL PRIMARY KEY, spid varchar(30) NOT NULL, "
                        "spbh varchar(10) NOT NULL, flbh varchar(10), djnb integer NOT NULL DEFAULT 0, "
                        "mdbh varchar(20), qj varchar(6), zj varchar(6), qgd varchar(6), "
                        "xjg varchar(6), xh varchar(30), xj varchar(10), jzy varchar(2), "
                        "lsjg double precision DEFAULT 0, yjg double precision DEFAULT 0, "
                        "cgjg double precision DEFAULT 0, cbjg double precision DEFAULT 0, "
                        "kcsx double precision DEFAULT 0, kcxx double precision DEFAULT 0, ")
         + kStamps
         + QStringLiteral(", CHECK (djnb IN (0, 1)), "
                          "CHECK (djnb = 1 OR mdbh IS NULL), "
                          "CHECK (djnb = 0 OR (mdbh IS NOT NULL AND mdbh <> '')))")},
        {QStringLiteral("CREATE UNIQUE INDEX VX_spjgb_item ON VX_spjgb (spid) WHERE djnb = 0")},
        {QStringLiteral("CREATE UNIQUE INDEX VX_spjgb_store ON VX_spjgb (spid, mdbh) WHERE djnb = 1")},
        {QStringLiteral("CREATE INDEX VX_spjgb_spbh ON VX_spjgb (spbh, djnb, mdbh)")},
        {QStringLiteral("CREATE INDEX VX_spjgb_flbh ON VX_spjgb (flbh, djnb, mdbh)")},

        // Catalogue rows with the category name and the display names the query windows use.
        {QStringLiteral("CREATE VIEW V_spzl AS SELECT s.*, f.mc AS flbhm, "
                        "coalesce(s.pm, '') || %1 AS pmzsl, %2 AS ppmc "
                        "FROM VX_spzl s %3")
             .arg(indexText(QStringLiteral("s")), productName(QStringLiteral("s")),
                  categoryJoin(QStringLiteral("f"), QStringLiteral("s.flbh")))},

        // Lens models (the stock power matrix's model list).
        {QStringLiteral("CREATE VIEW V_spzl_jp AS SELECT s.spbh, s.pp, s.pm, s.zsl, s.mdbh, s.flbh, "
                        "%1 AS ppmc, s.pmjm AS ppjm, s.dxjg FROM VX_spzl s "
                        "WHERE s.flbh = '13100' AND s.ty = 'N'")
             .arg(productName(QStringLiteral("s")))},

        // What the sales picker offers: one row per enabled product, except reading glasses,
        // which are sold per power (one row per item, priced by its company row when it has a
        // price, else by the catalogue).
        {QStringLiteral(
             "CREATE VIEW V_spzl_xsxz AS "
             "SELECT s.spbh AS spid, s.spbh, %1 AS ppmc, s.flbh, f.mc AS flbhm, s.dw, s.zsl, s.jp, "
             "s.dxjg, s.xsdj, s.zskjf, s.gysbh, s.pp, s.pm, s.pmjm, "
             "CAST(NULL AS varchar(6)) AS qj, CAST(NULL AS varchar(6)) AS zj, "
             "CAST(NULL AS varchar(6)) AS qgd, s.mdbh "
             "FROM VX_spzl s %2 WHERE s.ty = 'N' AND s.flbh <> '13106' "
             "UNION ALL "
             "SELECT j.spid, s.spbh, %1 || j.qgd AS ppmc, s.flbh, f.mc AS flbhm, s.dw, s.zsl, s.jp, "
             "s.dxjg, CASE WHEN coalesce(j.lsjg, 0) <> 0 THEN j.lsjg ELSE s.xsdj END AS xsdj, "
             "s.zskjf, s.gysbh, s.pp, s.pm, s.pmjm, j.qj, j.zj, j.qgd, s.mdbh "
             "FROM VX_spjgb j JOIN VX_spzl s ON s.spbh = j.spbh %2 "
             "WHERE j.djnb = 0 AND s.ty = 'N' AND s.flbh = '13106'")
             .arg(productName(QStringLiteral("s")), categoryJoin(QStringLiteral("f"), QStringLiteral("s.flbh")))},

        // One row per item: its company row with the product's names. tm is the item number.
        {QStringLiteral(
             "CREATE VIEW V_spjgb_tm AS SELECT j.id, j.spid, j.spid AS tm, j.spbh, j.flbh, "
             "f.mc AS flbhm, j.qj, j.zj, j.qgd, j.xjg, j.xh, j.xj, j.jzy, j.lsjg, j.yjg, j.cgjg, "
             "j.cbjg, s.pp, s.pm, s.dw, s.zsl, s.gysbh, s.mdbh, s.ty, s.pmjm AS spjm, "
             "coalesce(s.pm, '') || %1 AS pmzsl, coalesce(s.pp, '') || coalesce(s.pm, '') AS pppm, "
             "%2 || coalesce(j.qj, '') || coalesce(j.zj, '') || coalesce(j.qgd, '') || "
             "CASE WHEN coalesce(j.xjg, '') <> '' THEN 'ADD:' || j.xjg || coalesce(j.jzy, '') ELSE '' END "
             "AS spmc "
             "FROM VX_spjgb j JOIN VX_spzl s ON s.spbh = j.spbh %3 WHERE j.djnb = 0")
             .arg(indexText(QStringLiteral("s")), productName(QStringLiteral("s")),
                  categoryJoin(QStringLiteral("f"), QStringLiteral("j.flbh")))},
    };
}

} // namespace vx::server

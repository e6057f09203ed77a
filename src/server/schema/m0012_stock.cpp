// Migration 12: the stock model. Stock rows (VX_kczl) per warehouse, item and batch; the stock
// ledger (VX_kcls), one row per booked document line and side; the views every stock window and
// report reads; and the document tables the booking reads that no earlier migration made:
// purchase documents (orders, stock-ins, purchase returns), transfers, loss reports, stocktakes.
//
// Stock rows and ledger rows are written only by the booking core (procedures/stockcore.cpp).
// A row's batch is '' for goods not kept by batch, never NULL, so the unique key (warehouse,
// item, batch) holds for them too. Costs are never negative (CHECK).
//
// Document flags (sh, bj) are integers 0/1 like the sales tables', because the document windows
// compare them with 0 and 1. Transfer, loss and stocktake lines carry the batch (ph) of the stock
// row they were taken from, so batch goods move and count batch by batch (docs/stock.md).
#include "server/schema/migrations.h"

namespace vx::server {

namespace {

const QString kStamps = QStringLiteral(
    "in_time timestamp, in_by varchar(30), up_time timestamp, up_by varchar(30)");

// The ledger's movement kinds as the movement reports show them.
QString kindName()
{
    return QStringLiteral(
        "CASE l.djlx WHEN 1 THEN '采购入库' WHEN 2 THEN '采购退货' WHEN 3 THEN '销售出库' "
        "WHEN 4 THEN '销售退货' WHEN 5 THEN '调拨出库' WHEN 6 THEN '调拨入库' WHEN 7 THEN '报损' "
        "WHEN 8 THEN '盘点' WHEN 9 THEN '转换出库' WHEN 10 THEN '转换入库' ELSE '' END");
}

// A power text as a number, NULL for an item without that power: the stock query compares
// ranges on these instead of casting texts that may be empty.
QString powerNumber(const QString &column)
{
    return QStringLiteral("CASE WHEN coalesce(j.%1, '') = '' THEN NULL "
                          "ELSE CAST(j.%1 AS double precision) END AS %1z")
        .arg(column);
}

// The catalogue and power columns of a stock row k (joined with s = V_spzl, j = the item's
// company row, c = the warehouse).
QString itemColumns()
{
    return QStringLiteral(
               "k.id, k.ckbh, c.ckmc, c.mdbh, k.spid, k.spbh, s.flbh, s.flbhm, s.pp, s.pm, s.pmzsl, "
               "coalesce(s.pp, '') || coalesce(s.pm, '') AS pppm, "
               "s.ppmc || coalesce(j.qj, '') || coalesce(j.zj, '') || coalesce(j.qgd, '') || "
               "CASE WHEN coalesce(j.xjg, '') <> '' THEN 'ADD:' || j.xjg || coalesce(j.jzy, '') ELSE '' END "
               "AS spmc, "
               "s.pmjm AS spjm, k.spid AS tm, s.dw, s.gysbh, s.scqy, s.zczh, "
               "coalesce(j.qj, '') AS qj, coalesce(j.zj, '') AS zj, coalesce(j.qgd, '') AS qgd, "
               "coalesce(j.xjg, '') AS xjg, s.zsl, %1, %2, %3, "
               "k.sl, k.cbj, k.ysj, k.ph, k.scrq, k.yxq")
        .arg(powerNumber(QStringLiteral("qj")), powerNumber(QStringLiteral("zj")),
             powerNumber(QStringLiteral("qgd")));
}

const QString kItemJoins = QStringLiteral(
    "FROM VX_kczl k JOIN VX_ckzl c ON c.ckbh = k.ckbh JOIN V_spzl s ON s.spbh = k.spbh "
    "LEFT JOIN VX_spjgb j ON j.spid = k.spid AND j.djnb = 0");

} // namespace

QList<SchemaStatement> migration0012()
{
    using S = SchemaStatement;
    return {
        // Stock rows. spbh is the item's product, kept with the row so that the views and the
        // power matrix reach the catalogue without going through the price table.
        {QStringLiteral("CREATE TABLE VX_kczl ("
                        "id varchar(32) NOT NULL PRIMARY KEY, ckbh varchar(20) NOT NULL, "
                        "spid varchar(30) NOT NULL, ph varchar(30) NOT NULL DEFAULT '', "
                        "spbh varchar(10) NOT NULL, sl double precision NOT NULL DEFAULT 0, "
                        "cbj double precision NOT NULL DEFAULT 0, ysj double precision NOT NULL DEFAULT 0, "
                        "scrq date, yxq date, in_time timestamp, up_time timestamp, "
                        "CHECK (cbj >= 0))")},
        {QStringLiteral("CREATE UNIQUE INDEX VX_kczl_key ON VX_kczl (ckbh, spid, ph)")},
        {QStringLiteral("CREATE INDEX VX_kczl_spbh ON VX_kczl (spbh, ckbh)")},
        {QStringLiteral("CREATE INDEX VX_kczl_spid ON VX_kczl (spid)")},

        // The ledger: one row per booked document line and side. djlx: 1 stock-in, 2 purchase
        // return, 3 sale, 4 sales return, 5 transfer out, 6 transfer in, 7 loss, 8 stocktake,
        // 9 conversion out, 10 conversion in. dj is the document's price, cbdj the unit cost the
        // goods moved at, cbj and kcsl the row's cost and quantity after the movement. A line is
        // booked once per kind: the unique key refuses a second row for it.
        {QStringLiteral("CREATE TABLE VX_kcls ("
                        "lsid varchar(32) NOT NULL PRIMARY KEY, id varchar(32) NOT NULL, "
                        "djbh varchar(30), djlx integer NOT NULL, mxid varchar(32) NOT NULL, "
                        "rq timestamp, mdbh varchar(20), ckbh varchar(20) NOT NULL, "
                        "spid varchar(30) NOT NULL, spbh varchar(10), ph varchar(30) NOT NULL DEFAULT '', "
                        "rksl double precision NOT NULL DEFAULT 0, cksl double precision NOT NULL DEFAULT 0, "
                        "dj double precision DEFAULT 0, cbdj double precision DEFAULT 0, "
                        "cbj double precision DEFAULT 0, kcsl double precision DEFAULT 0, "
                        "in_by varchar(30), in_time timestamp, "
                        "CHECK (djlx BETWEEN 1 AND 10), CHECK (rksl >= 0), CHECK (cksl >= 0))")},
        {QStringLiteral("CREATE UNIQUE INDEX VX_kcls_line ON VX_kcls (id, djlx, mxid)")},
        {QStringLiteral("CREATE INDEX VX_kcls_item ON VX_kcls (ckbh, spid, rq)")},
        {QStringLiteral("CREATE INDEX VX_kcls_spbh ON VX_kcls (spbh, rq)")},
        {QStringLiteral("CREATE INDEX VX_kcls_rq ON VX_kcls (rq)")},

        // Stock detail: one row per stock row with catalogue, power and warehouse columns.
        // qjz, zjz, qgdz are the powers as numbers (NULL without that power).
        {QStringLiteral("CREATE VIEW V_spzl_kcmx AS SELECT %1, "
                        "round(k.sl * k.cbj, 2) AS cbje, round(k.sl * k.ysj, 2) AS ysje %2")
             .arg(itemColumns(), kItemJoins)},
        // What the sales picker sums per product in a warehouse.
        {QStringLiteral("CREATE VIEW V_spzl_kcxz AS SELECT k.ckbh, k.spbh, k.spid, k.ph, k.sl, k.ysj "
                        "FROM VX_kczl k")},
        // Batch rows with the days left until expiry (negative once expired).
        {QStringLiteral("CREATE VIEW V_kczl_jxq AS SELECT %1, "
                        "CAST(julianday(k.yxq) - julianday('now', 'localtime', 'start of day') AS integer) "
                        "AS xqts %2 WHERE k.ph <> '' OR k.yxq IS NOT NULL")
             .arg(itemColumns(), kItemJoins),
         S::SqliteOnly},
        {QStringLiteral("CREATE VIEW V_kczl_jxq AS SELECT %1, (k.yxq - CURRENT_DATE) AS xqts %2 "
                        "WHERE k.ph <> '' OR k.yxq IS NOT NULL")
             .arg(itemColumns(), kItemJoins),
         S::PostgresOnly},
        // The movement ledger as the movement reports read it: dj is the kind's name ("单据类型"),
        // jg the document's price.
        {QStringLiteral("CREATE VIEW V_spjxcbb AS SELECT l.ckbh, c.ckmc, l.mdbh, l.spbh, l.spid, l.ph, "
                        "l.rq, l.id, l.djbh, l.mxid, l.rksl, l.cksl, l.djlx, %1 AS dj, l.dj AS jg, "
                        "l.cbdj, l.cbj, l.kcsl FROM VX_kcls l LEFT JOIN VX_ckzl c ON c.ckbh = l.ckbh")
             .arg(kindName())},

        // Purchase documents: djnb 1 order, 2 stock-in, 3 purchase return.
        {QStringLiteral("CREATE TABLE VX_cgdhd ("
                        "id varchar(32) NOT NULL PRIMARY KEY, djbh varchar(30), djnb integer NOT NULL, "
                        "rq timestamp, gysID varchar(20), ckbh varchar(20), mdbh varchar(20), "
                        "mdbz varchar(6), ywy varchar(12), sh integer DEFAULT 0, shy varchar(30), "
                        "shsj timestamp, bj integer DEFAULT 0, zsl double precision DEFAULT 0, "
                        "zje double precision DEFAULT 0, ydbh varchar(30), ddbh varchar(50), "
                        "gysrq timestamp, yf double precision DEFAULT 0, ysy varchar(12), bz varchar(200), ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_cgdhd_djbh ON VX_cgdhd (djbh)")},
        {QStringLiteral("CREATE INDEX VX_cgdhd_kind ON VX_cgdhd (djnb, sh, rq)")},
        {QStringLiteral("CREATE INDEX VX_cgdhd_ydbh ON VX_cgdhd (ydbh)")},
        {QStringLiteral("CREATE TABLE VX_cgdhdmx ("
                        "mxID varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, spid varchar(30), "
                        "zb integer DEFAULT 0, splx varchar(20), spmc varchar(200), "
                        "spsl double precision DEFAULT 0, dw varchar(6), ddsl double precision DEFAULT 0, "
                        "dj double precision DEFAULT 0, ddje double precision DEFAULT 0, "
                        "rksl double precision DEFAULT 0, rkje double precision DEFAULT 0, "
                        "cysl double precision DEFAULT 0, bhgsl double precision DEFAULT 0, "
                        "ph varchar(30), scrq date, yxq date, scqy varchar(50), zczh varchar(50), "
                        "ydh varchar(30), hbz varchar(100))")},
        {QStringLiteral("CREATE INDEX VX_cgdhdmx_id ON VX_cgdhdmx (ID)")},

        // Transfers.
        {QStringLiteral("CREATE TABLE vx_DBD ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, djbh varchar(30), djnb integer DEFAULT 1, "
                        "mdbh varchar(20), ccbh varchar(20), rcbh varchar(20), rq date, "
                        "zsl double precision DEFAULT 0, zje double precision DEFAULT 0, ywy varchar(12), "
                        "sh integer DEFAULT 0, shy varchar(30), shsj timestamp, bz varchar(200), ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX vx_DBD_djbh ON vx_DBD (djbh)")},
        {QStringLiteral("CREATE INDEX vx_DBD_rq ON vx_DBD (mdbh, sh, rq)")},
        {QStringLiteral("CREATE TABLE vx_DBdmx ("
                        "mxid varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, mdbh varchar(20), "
                        "ccbh varchar(20), rcbh varchar(20), spid varchar(30), spbh varchar(10), "
                        "ph varchar(30) DEFAULT '', dw varchar(6), kcsl double precision DEFAULT 0, "
                        "sl double precision DEFAULT 0, cbdj double precision DEFAULT 0, "
                        "xsdj double precision DEFAULT 0, cbje double precision DEFAULT 0, "
                        "xsje double precision DEFAULT 0, hbz varchar(100), up_time timestamp, "
                        "up_by varchar(30))")},
        {QStringLiteral("CREATE INDEX vx_DBdmx_id ON vx_DBdmx (ID)")},

        // Loss reports.
        {QStringLiteral("CREATE TABLE VX_bsd ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, djbh varchar(30), djnb integer DEFAULT 1, "
                        "mdbh varchar(20), ckbh varchar(20), rq date, zsl double precision DEFAULT 0, "
                        "zje double precision DEFAULT 0, ywy varchar(12), sh integer DEFAULT 0, "
                        "shy varchar(30), shsj timestamp, bz varchar(200), bj integer DEFAULT 0, ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_bsd_djbh ON VX_bsd (djbh)")},
        {QStringLiteral("CREATE INDEX VX_bsd_rq ON VX_bsd (mdbh, sh, rq)")},
        {QStringLiteral("CREATE TABLE VX_bsdmx ("
                        "mxid varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, mdbh varchar(20), "
                        "ckbh varchar(20), ckmc varchar(30), spid varchar(30), spbh varchar(10), "
                        "ph varchar(30) DEFAULT '', dw varchar(6), kcsl double precision DEFAULT 0, "
                        "sl double precision DEFAULT 0, cbdj double precision DEFAULT 0, "
                        "xsdj double precision DEFAULT 0, je double precision DEFAULT 0, "
                        "xsje double precision DEFAULT 0, hbz varchar(100), up_time timestamp, "
                        "up_by varchar(30))")},
        {QStringLiteral("CREATE INDEX VX_bsdmx_id ON VX_bsdmx (ID)")},

        // Stocktakes.
        {QStringLiteral("CREATE TABLE VX_pdd ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, djbh varchar(30), ckbh varchar(20), "
                        "mdbh varchar(20), rq date, zsl double precision DEFAULT 0, "
                        "zje double precision DEFAULT 0, pdy varchar(12), sh integer DEFAULT 0, "
                        "shy varchar(30), shsj timestamp, bz varchar(200), djnb integer DEFAULT 1, "
                        "bj integer DEFAULT 0, ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_pdd_djbh ON VX_pdd (djbh)")},
        {QStringLiteral("CREATE INDEX VX_pdd_rq ON VX_pdd (mdbh, sh, rq)")},
        {QStringLiteral("CREATE TABLE VX_pddmx ("
                        "mxid varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, "
                        "SPID varchar(30), ckbh varchar(20), mdbh varchar(20), ph varchar(30) DEFAULT '', "
                        "dw varchar(6), spmc varchar(200), cbdj double precision DEFAULT 0, "
                        "xsdj double precision DEFAULT 0, zmsl double precision DEFAULT 0, "
                        "pdsl double precision DEFAULT 0, yksl double precision DEFAULT 0, "
                        "hbz varchar(100), up_time timestamp, up_by varchar(30))")},
        {QStringLiteral("CREATE INDEX VX_pddmx_id ON VX_pddmx (ID)")},
    };
}

} // namespace vx::server

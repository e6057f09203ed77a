// Migration 13: retail sales. The slip tables of migration 6 gain the per-line points the save
// computed (zjf, kjf), so a slip read back shows what it earned and spent line by line; the
// balance-change reminder journal VX_jftxjl; one prescription per slip (a unique index, so a
// retried save can never leave two); and the views of the slip window and its print.
//
// VX_jftxjl.djnb defaults to 1: points rows are written without it and the reminder sending
// picks them by djnb = 1; stored-value rows carry 2.
#include "server/schema/migrations.h"

namespace vx::server {

namespace {

QString prescriptionColumns(const QString &alias)
{
    QStringList cells;
    for (int i = 1; i <= 12; ++i)
        cells << QStringLiteral("%2.c%1_r, %2.c%1_l").arg(i).arg(alias);
    return cells.join(QStringLiteral(", "));
}

} // namespace

QList<SchemaStatement> migration0013()
{
    return {
        {QStringLiteral("ALTER TABLE VX_xsddmx ADD COLUMN zjf double precision DEFAULT 0")},
        {QStringLiteral("ALTER TABLE VX_xsddmx ADD COLUMN kjf double precision DEFAULT 0")},

        {QStringLiteral("CREATE TABLE VX_jftxjl ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(20), xsdh varchar(30), "
                        "kdrq timestamp, kh varchar(20), sjhm varchar(20), "
                        "zjjf double precision DEFAULT 0, zjf double precision DEFAULT 0, "
                        "jjf double precision DEFAULT 0, sjf double precision DEFAULT 0, "
                        "dxnr varchar(500), in_time timestamp, in_by varchar(30), gkxm varchar(10), "
                        "djnb integer DEFAULT 1, cs integer DEFAULT 0)")},
        {QStringLiteral("CREATE INDEX VX_jftxjl_send ON VX_jftxjl (djnb, cs)")},
        {QStringLiteral("CREATE INDEX VX_jftxjl_kh ON VX_jftxjl (kh)")},
        {QStringLiteral("CREATE INDEX VX_jftxjl_xsdh ON VX_jftxjl (xsdh)")},

        // A slip has at most one prescription; registrations (ID empty) are not limited.
        {QStringLiteral("CREATE UNIQUE INDEX VX_xsddyg_slip ON VX_xsddyg (ID) "
                        "WHERE ID IS NOT NULL AND ID <> ''")},

        // The lines as the slip shows them: the table's columns (the only ones written back)
        // and, read only, the warehouse, the catalogue's names, the stock at hand, the powers
        // and the gift points rate of the product.
        {QStringLiteral(
             "CREATE VIEW V_xsddmx_Edit AS SELECT m.mxid, m.ID, m.ckbh, m.spid, m.spbh, m.xtdj, m.ydj, "
             "m.ssj, m.zk, m.sl, m.je, m.jj, m.zb, m.jfbl, m.ph, m.scrq, m.yxq, m.hbz, m.gysbh, "
             "m.xsr, m.ygs, m.jgs, m.spsl, m.zjf, m.kjf, "
             "c.ckmc, "
             "coalesce(s.ppmc, '') || coalesce(j.qj, '') || coalesce(j.zj, '') || coalesce(j.qgd, '') || "
             "CASE WHEN coalesce(j.xjg, '') <> '' THEN 'ADD:' || j.xjg || coalesce(j.jzy, '') ELSE '' END "
             "AS spmc, "
             "s.flbhm, s.dw, coalesce(k.sl, 0) AS kcsl, s.pp, s.pm, s.pmzsl, "
             "coalesce(j.qj, '') AS qj, coalesce(j.zj, '') AS zj, coalesce(s.zskjf, 0) AS zskjf "
             "FROM VX_xsddmx m LEFT JOIN VX_ckzl c ON c.ckbh = m.ckbh "
             "LEFT JOIN VX_spjgb j ON j.spid = m.spid AND j.djnb = 0 "
             "LEFT JOIN V_spzl s ON s.spbh = coalesce(m.spbh, j.spbh) "
             "LEFT JOIN VX_kczl k ON k.ckbh = m.ckbh AND k.spid = m.spid AND k.ph = coalesce(m.ph, '')")},

        // The print of a slip (report BB045, dataset RFxsdd): header, store, customer,
        // salesperson and the slip's prescription in one row.
        {QStringLiteral(
             "CREATE VIEW V_xsdd_print_zb AS SELECT d.ID AS id, d.djbh, d.rq, d.kh, d.jxrkh, d.mdbh, "
             "m.mdmc, m.lxdh AS mddh, m.lxdz AS mddz, g.xm, g.xb, g.nl, g.sj, g.dh, g.dz, "
             "d.zsl, d.zje, d.zje AS ysje, d.skje AS ssje, d.skje, d.qkje, d.mlje, d.jfdkje, "
             "d.sxj, d.syhk, d.scjk, d.smtje, d.swxje, d.swxscje, d.szfbje, d.ssbje, "
             "d.zjf, d.kjf, d.tcwjf, d.bj, d.bz, d.ddly, d.djnb, d.xsr, y.xm AS xsrm, d.in_by, "
             "p.qjrq, p.ygy, o.xm AS ygym, p.ygrq, p.ygbz, ")
         + prescriptionColumns(QStringLiteral("p"))
         + QStringLiteral(", p.ztj_y, p.ztj_j, p.WOTH4, p.NRA, p.PRA, p.BCC, p.yyw, p.jyw "
                          "FROM VX_xsdd d LEFT JOIN VX_mdzl m ON m.mdbh = d.mdbh "
                          "LEFT JOIN VX_gkzl g ON g.kh = d.kh "
                          "LEFT JOIN VX_ygzl y ON y.gh = d.xsr "
                          "LEFT JOIN VX_xsddyg p ON p.ID = d.ID "
                          "LEFT JOIN VX_ygzl o ON o.gh = p.ygy")},
    };
}

} // namespace vx::server

// Migration 3: the chain itself (company, region tree), the
// suppliers, the data dictionary with its seed groups, and the views other windows choose
// stores, warehouses, employees, suppliers and dictionary items from.
#include "server/schema/migrations.h"

namespace vx::server {

namespace {
const QString kStamps = QStringLiteral(
    "in_time timestamp, in_by varchar(30), up_time timestamp, up_by varchar(30)");

// Seed rows of the dictionary: every group the client reads by code, and the items that make
// a fresh database usable (the eight product categories are fixed in the client).
struct Group {
    const char *fbh;
    const char *fmc;
    QList<const char *> items;
};

QList<SchemaStatement> dictionarySeeds()
{
    const QList<Group> groups{
        {"10", "企业类型", {"有限责任公司", "股份有限公司", "个人独资企业", "个体工商户", "其他"}},
        {"11", "开户银行", {"中国工商银行", "中国农业银行", "中国银行", "中国建设银行", "交通银行"}},
        {"12", "会员卡类型", {"普通卡", "银卡", "金卡", "钻石卡"}},
        {"13", "商品分类", {}},
        {"14", "计量单位", {"片", "副", "瓶", "盒", "个", "支"}},
        {"15", "订单来源", {"门店", "电话", "网络"}},
        {"16", "视觉训练项目", {"弱视训练", "近视防控", "双眼视训练"}},
        {"17", "短信分类", {"节日问候", "复查提醒", "取镜通知"}},
    };
    QList<SchemaStatement> out;
    int n = 0;
    auto id = [&n](const char *kind) {
        return QStringLiteral("'SEED%1%2'").arg(QLatin1String(kind)).arg(++n, 24, 10, QLatin1Char('0'));
    };
    for (const Group &g : groups) {
        out << SchemaStatement{QStringLiteral("INSERT INTO VX_sjzd (id, fbh, fmc, in_time, in_by) "
                                              "VALUES (%1, '%2', '%3', CURRENT_TIMESTAMP, 'ADMIN')")
                                   .arg(id("ZD"), QLatin1String(g.fbh), QString::fromUtf8(g.fmc))};
        int k = 101;
        for (const char *item : g.items)
            out << SchemaStatement{QStringLiteral("INSERT INTO VX_sjzd_zb (id, fbh, bh, mc, ty, in_time, in_by) "
                                                  "VALUES (%1, '%2', '%2%3', '%4', 'N', CURRENT_TIMESTAMP, 'ADMIN')")
                                       .arg(id("ZB"), QLatin1String(g.fbh)).arg(k++)
                                       .arg(QString::fromUtf8(item))};
    }
    // Product categories keep the codes the client has fixed.
    const char *categories[] = {"镜片", "隐形眼镜", "护理产品", "其它产品",
                                "镜架", "太阳镜", "老花成镜", "视觉训练产品"};
    for (int i = 0; i < 8; ++i)
        out << SchemaStatement{QStringLiteral("INSERT INTO VX_sjzd_zb (id, fbh, bh, mc, ty, in_time, in_by) "
                                              "VALUES (%1, '13', '%2', '%3', 'N', CURRENT_TIMESTAMP, 'ADMIN')")
                                   .arg(id("ZB")).arg(13100 + i).arg(QString::fromUtf8(categories[i]))};
    return out;
}

SchemaStatement dictView(const char *name, const char *fbh)
{
    // Retired items drop out of every drop-down.
    return {QStringLiteral("CREATE VIEW %1 AS SELECT bh, mc FROM VX_sjzd_zb WHERE fbh = '%2' AND ty = 'N'")
                .arg(QLatin1String(name), QLatin1String(fbh))};
}
} // namespace

QList<SchemaStatement> migration0003()
{
    QList<SchemaStatement> s{
        {QStringLiteral("CREATE TABLE VX_gszl ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, gsmc varchar(100), frdb varchar(30), "
                        "qydh varchar(30), gshm varchar(50), kfh varchar(50), kfhzh varchar(50), "
                        "lxdh varchar(30), dzyx varchar(50), cz varchar(30), yb varchar(10), "
                        "lxdz varchar(100), bz varchar(200), qylx varchar(50), ") + kStamps + u')'},

        // Region tree: FTreeParentID 0 marks a top-level region. Keys come from SP_QY_NextKey.
        {QStringLiteral("CREATE TABLE VX_qy ("
                        "FTreeKeyID integer NOT NULL PRIMARY KEY, "
                        "FTreeParentID integer NOT NULL DEFAULT 0, "
                        "FGroupCaption varchar(50), FGroupID varchar(32))")},
        {QStringLiteral("CREATE INDEX VX_qy_parent ON VX_qy (FTreeParentID)")},

        // Stores name their region (the store columns come with migration 2).
        {QStringLiteral("CREATE INDEX VX_mdzl_qy ON VX_mdzl (qy)")},

        {QStringLiteral("CREATE TABLE VX_gyszl ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(20), "
                        "gysbh varchar(20) NOT NULL, gysmc varchar(50) NOT NULL, gysjm varchar(50), "
                        "gysjc varchar(50), sf varchar(10), lxr varchar(10), cs varchar(30), "
                        "dh varchar(30), sj varchar(30), cz varchar(30), yb varchar(10), "
                        "dzyj varchar(30), dz varchar(50), jypp varchar(50), gslx varchar(50), "
                        "qydh varchar(30), jylb varchar(10), nsh varchar(50), kfh varchar(50), "
                        "kfhzh varchar(50), "
                        "qcyf double precision DEFAULT 0, xyed double precision DEFAULT 0, "
                        "qcye double precision DEFAULT 0, bcpf double precision DEFAULT 0, "
                        "bcfk double precision DEFAULT 0, bcth double precision DEFAULT 0, "
                        "qtfy double precision DEFAULT 0, yf double precision DEFAULT 0, "
                        "qmye double precision DEFAULT 0, wz varchar(50), bz varchar(100), "
                        "ty varchar(1) DEFAULT 'N', qy integer, ") + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_gyszl_gysbh ON VX_gyszl (gysbh)")},
        {QStringLiteral("CREATE INDEX VX_gyszl_mdbh ON VX_gyszl (mdbh)")},
        {QStringLiteral("CREATE INDEX VX_gyszl_qy ON VX_gyszl (qy)")},

        // Dictionary. Codes are computed by the client from what it has loaded; the unique
        // indexes turn two users adding at once into a refused save that is retried with the
        // next code instead of two rows with one code.
        {QStringLiteral("CREATE TABLE VX_sjzd ("
                        "id varchar(32) NOT NULL PRIMARY KEY, fbh varchar(10) NOT NULL, "
                        "fmc varchar(50), in_time timestamp, in_by varchar(30))")},
        {QStringLiteral("CREATE UNIQUE INDEX VX_sjzd_fbh ON VX_sjzd (fbh)")},
        {QStringLiteral("CREATE TABLE VX_sjzd_zb ("
                        "id varchar(32) NOT NULL PRIMARY KEY, fbh varchar(10) NOT NULL, "
                        "bh varchar(20) NOT NULL, mc varchar(50), ty varchar(1) DEFAULT 'N', ")
         + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_sjzd_zb_bh ON VX_sjzd_zb (fbh, bh)")},
    };
    s << dictionarySeeds();

    s << SchemaStatement{QStringLiteral(
             "CREATE VIEW v_mdzl_xz AS SELECT m.mdbh, m.mdmc, m.qy, q.FGroupCaption AS qymc, m.ty "
             "FROM VX_mdzl m LEFT JOIN VX_qy q ON m.qy = q.FTreeKeyID")}
      << SchemaStatement{QStringLiteral(
             "CREATE VIEW V_ckzl_xz AS SELECT c.mdbh, c.ckbh, c.ckmc, q.FGroupCaption AS qymc, "
             "m.mdmc, m.mdmc AS mdbhmc, c.ty "
             "FROM VX_ckzl c LEFT JOIN VX_mdzl m ON c.mdbh = m.mdbh "
             "LEFT JOIN VX_qy q ON m.qy = q.FTreeKeyID")}
      // zyty: serving staff are the employees not retired; mdxm labels an employee with the
      // store, so two people of one name in two stores stay apart in the statistics.
      << SchemaStatement{QStringLiteral(
             "CREATE VIEW V_ygzl_xz AS SELECT y.gh, y.xm, y.mdbh, m.mdmc, q.FGroupCaption AS qymc, "
             "y.zw, y.rzrq, y.ty, coalesce(y.ty, 'N') AS zyty, "
             "coalesce(m.mdmc, '') || '-' || coalesce(y.xm, '') AS mdxm "
             "FROM VX_ygzl y LEFT JOIN VX_mdzl m ON y.mdbh = m.mdbh "
             "LEFT JOIN VX_qy q ON m.qy = q.FTreeKeyID")}
      << SchemaStatement{QStringLiteral(
             "CREATE VIEW v_ygzl AS SELECT y.*, q.FGroupCaption AS qymc, m.mdmc "
             "FROM VX_ygzl y LEFT JOIN VX_mdzl m ON y.mdbh = m.mdbh "
             "LEFT JOIN VX_qy q ON m.qy = q.FTreeKeyID")}
      << SchemaStatement{QStringLiteral(
             "CREATE VIEW V_gyszl AS SELECT g.*, q.FGroupCaption AS qymc, m.mdmc "
             "FROM VX_gyszl g LEFT JOIN VX_qy q ON g.qy = q.FTreeKeyID "
             "LEFT JOIN VX_mdzl m ON g.mdbh = m.mdbh")}
      // The supplier drop-downs of other windows: retired suppliers are not offered.
      << SchemaStatement{QStringLiteral(
             "CREATE VIEW V_gyszl_xz AS SELECT g.gysbh, g.gysmc, g.gysjm, g.mdbh, m.mdmc, "
             "q.FGroupCaption AS qymc, g.ty "
             "FROM VX_gyszl g LEFT JOIN VX_qy q ON g.qy = q.FTreeKeyID "
             "LEFT JOIN VX_mdzl m ON g.mdbh = m.mdbh WHERE g.ty = 'N'")}
      << dictView("V_sjzd_flbh", "13") << dictView("V_sjzd_hyk", "12")
      << dictView("V_sjzd_ddly", "15") << dictView("V_sjzd_xlxm", "16")
      << dictView("V_sjzd_dxfl", "17");
    return s;
}

} // namespace vx::server

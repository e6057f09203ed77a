// Migration 2: what the login reads besides the user tables (stores, warehouses, employees,
// the system row, the update items, the SMS accounts of a store), the failed-login counters,
// the menu codes of the main window and the system user ADMIN.
#include "server/backend.h"
#include "server/procedures/registry.h"
#include "server/schema/migrations.h"

#include <QStringList>

namespace vx::server {

namespace {

const QString kStamps = QStringLiteral(
    "in_time timestamp, in_by varchar(30), up_time timestamp, up_by varchar(30)");

struct MenuEntry {
    const char *code;
    const char *name;
    const char *tree;   // position in the menu tree: group, entry, drop-down item
};

// Every entry of the main window, in the order of its eight groups; drop-down items sit
// below their button in the tree.
const MenuEntry kMenus[] = {
    {"101", "公司资料", "0101"},
    {"102", "员工资料", "0102"},
    {"103", "顾客资料", "0103"},
    {"104", "供应商资料", "0104"},
    {"105", "镜片资料", "0105"},
    {"106", "隐形资料", "0106"},
    {"107", "护理产品资料", "0107"},
    {"108", "其他商品资料", "0108"},
    {"109", "镜架资料", "0109"},
    {"110", "太阳镜资料", "0110"},
    {"111", "老花成镜资料", "0111"},
    {"112", "视觉训练资料", "0112"},
    {"119", "价格拟定", "0113"},
    {"113", "销售单价", "011301"},
    {"114", "门店特殊单价", "011302"},
    {"115", "采购单价", "011303"},
    {"116", "成本单价", "011304"},
    {"117", "销售提成拟定", "0114"},
    {"118", "品牌所属供应商", "0115"},

    {"201", "采购订货单", "0201"},
    {"202", "采购订单查询", "0202"},
    {"203", "入库单申请", "0203"},
    {"204", "验收入库审核", "0204"},
    {"205", "入库单查询", "0205"},
    {"206", "采购退货申请", "0206"},
    {"207", "采购退货审核", "0207"},
    {"208", "采购退货查询", "0208"},

    {"301", "销售单", "0301"},
    {"302", "销售订单处理", "0302"},
    {"303", "销售退货单", "0303"},
    {"309", "视觉训练登记", "0304"},
    {"310", "视觉训练单次", "0305"},
    {"713", "顾客复查记录", "0306"},
    {"304", "销售流水账", "0307"},
    {"305", "销售单查询", "0308"},
    {"306", "销售退货单查询", "0309"},
    {"307", "收款单查询", "0310"},
    {"311", "视觉训练单次查询", "0311"},
    {"312", "储值卡查询", "0312"},

    {"401", "库存查询", "0401"},
    {"402", "库存分布", "0402"},
    {"403", "供应商库存", "0403"},
    {"404", "商品转换", "0404"},
    {"405", "转换查询", "0405"},
    {"406", "条码盘点单", "0406"},
    {"407", "盘点单", "0407"},
    {"408", "盘点单查询", "0408"},
    {"409", "盘点打印", "0409"},
    {"410", "周期补货", "0410"},
    {"423", "门店预警", "0411"},
    {"414", "下限设定", "041101"},
    {"413", "上限设定", "041102"},
    {"415", "门店补货", "0412"},
    {"416", "门店超储", "0413"},
    {"424", "批次库存", "0414"},
    {"425", "商品过期提醒", "0415"},
    {"417", "报损单申请", "0416"},
    {"418", "报损单审核", "0417"},
    {"419", "报损单查询", "0418"},
    {"420", "调拨单申请", "0419"},
    {"421", "调拨单审核", "0420"},
    {"422", "调拨单查询", "0421"},

    {"501", "供应商对账单", "0501"},
    {"502", "应付账款录入", "0502"},
    {"503", "促销录入", "0503"},
    {"504", "供应商代垫款录入", "0504"},
    {"505", "返点录入", "0505"},
    {"506", "冲账录入", "0506"},
    {"507", "门店费用支出", "0507"},
    {"508", "应付款账簿", "0508"},
    {"509", "应付账款录入查询", "0509"},
    {"510", "促销录入查询", "0510"},
    {"511", "供应商代垫款录入查询", "0511"},
    {"512", "返点录入查询", "0512"},
    {"513", "冲账录入查询", "0513"},
    {"514", "门店费用支出查询", "0514"},

    {"601", "销售流水账", "0601"},
    {"602", "销售员流水账", "0602"},
    {"603", "入库金额报表", "0603"},
    {"604", "销售情况汇总", "0604"},
    {"605", "月计划拟定", "0605"},
    {"606", "月计划完成", "0606"},
    {"607", "员工业绩汇总", "0607"},
    {"608", "客单价", "0608"},
    {"609", "商品销售统计", "0609"},
    {"616", "供应商门店", "060901"},
    {"617", "供应商", "060902"},
    {"618", "门店", "060903"},
    {"619", "销售员", "060904"},
    {"620", "验光师", "060905"},
    {"621", "加工师", "060906"},
    {"622", "图形", "060907"},
    {"610", "销售商品同期对比", "0610"},
    {"611", "商品采购统计", "0611"},
    {"612", "商品调拨统计", "0612"},
    {"613", "商品报损统计", "0613"},
    {"614", "进销存报表", "0614"},
    {"615", "销售统计排行", "0615"},
    {"623", "数据报表分析", "0616"},

    {"701", "专项短信发送", "0701"},
    {"702", "自定义短信发送", "0702"},
    {"708", "短信发送记录", "0703"},
    {"703", "短信预警设置", "0704"},
    {"704", "短信回访内容", "0705"},
    {"715", "群发短信设定", "0706"},
    {"705", "顾客综合查询", "0707"},
    {"707", "商品销售流水账", "0708"},
    {"706", "顾客统计分析", "0709"},
    {"709", "会员积分设定", "0710"},
    {"714", "商品积分设定", "0711"},
    {"710", "短信注册", "0712"},
    {"712", "短信注册查询", "0713"},
    {"711", "查询短信余额", "0714"},

    {"801", "系统设置", "0801"},
    {"802", "用户管理", "0802"},
    {"803", "修改密码", "0803"},
    {"804", "数据备份", "0804"},
    {"805", "系统重建", "0805"},
    {"806", "系统日志查询", "0806"},
    {"807", "门店资料", "0807"},
    {"808", "仓库资料", "0808"},
    {"812", "区域设置", "0809"},
    {"809", "数据字典", "0810"},
    {"810", "报表管理", "0811"},
    {"811", "系统公告", "0812"},
    {"813", "在线客户端", "0813"},
};

// Seed values are constants of this file; quotes are doubled all the same so the text
// stays valid SQL whatever a later edit puts here.
QString lit(const QString &v)
{
    QString t = v;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString seedTime()
{
    return lit(serverNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

} // namespace

QList<SchemaStatement> migration0002()
{
    QList<SchemaStatement> s;
    auto add = [&s](const QString &sql) { s.append(SchemaStatement{sql}); };

    // The rest of the store columns (migration 1 made id, mdbh, mdmc and the stamps).
    for (const char *col : {"mdjm varchar(30)", "qy integer", "fzr varchar(10)", "lxdh varchar(30)",
                            "lxdz varchar(50)", "dxqz varchar(30)", "dxhz varchar(30)",
                            "bzsm varchar(100)", "ty varchar(1) DEFAULT 'N'"})
        add(QStringLiteral("ALTER TABLE VX_mdzl ADD COLUMN ") + QLatin1String(col));

    add(QStringLiteral("CREATE TABLE VX_ckzl ("
                       "id varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(20) NOT NULL, "
                       "ckbh varchar(20) NOT NULL, ckmc varchar(30) NOT NULL, ckjm varchar(30), "
                       "fzr varchar(10), bzsm varchar(50), ty varchar(1) DEFAULT 'N', ")
        + kStamps + u')');
    add(QStringLiteral("CREATE UNIQUE INDEX VX_ckzl_ckbh ON VX_ckzl (ckbh)"));
    add(QStringLiteral("CREATE INDEX VX_ckzl_mdbh ON VX_ckzl (mdbh, ckbh)"));

    // in_by/up_by of employees hold the editor's display name, not the code.
    add(QStringLiteral("CREATE TABLE VX_ygzl ("
                       "id varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(20), gh varchar(12) NOT NULL, "
                       "xm varchar(10), xmjm varchar(30), xb varchar(2), zw varchar(30), mc varchar(20), "
                       "rzrq date, xl varchar(10), csrq date, fyzk varchar(10), sj varchar(30), "
                       "kfh varchar(50), kfhzh varchar(50), yx varchar(50), yb varchar(10), "
                       "sfzh varchar(30), dz varchar(100), bz varchar(200), ty varchar(1) DEFAULT 'N', "
                       "in_time timestamp, in_by varchar(50), up_time timestamp, up_by varchar(50))"));
    add(QStringLiteral("CREATE UNIQUE INDEX VX_ygzl_gh ON VX_ygzl (gh)"));
    add(QStringLiteral("CREATE INDEX VX_ygzl_mdbh ON VX_ygzl (mdbh)"));

    add(QStringLiteral("CREATE TABLE VX_SYSTEM ("
                       "id varchar(32) NOT NULL PRIMARY KEY, XTCZSJ varchar(30), "
                       "isgsp varchar(1) DEFAULT 'N', ")
        + kStamps + u')');

    // sha256: hex digest of the published program file, so the client can check what it
    // downloaded before replacing itself with it.
    add(QStringLiteral("CREATE TABLE VX_AppUpdate ("
                       "APPNAME varchar(50) NOT NULL PRIMARY KEY, ver varchar(50), sha256 varchar(64), ")
        + kStamps + u')');

    add(QStringLiteral("CREATE TABLE VX_dxzc ("
                       "ID varchar(32) NOT NULL PRIMARY KEY, zcxlh varchar(50), xlhmm varchar(100), "
                       "qymc varchar(100), lxxm varchar(30), lxdh varchar(30), lxsj varchar(30), "
                       "dzyx varchar(50), cz varchar(30), yzbm varchar(10), gsdz varchar(100), "
                       "ISYX integer DEFAULT 0, mdbh varchar(20), in_time timestamp, in_by varchar(30))"));
    add(QStringLiteral("CREATE INDEX VX_dxzc_mdbh ON VX_dxzc (mdbh)"));
    add(QStringLiteral("CREATE TABLE VX_dxzcmx ("
                       "mxID varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, "
                       "mdbh varchar(20), mdmc varchar(100), FGroupCaption varchar(50))"));
    add(QStringLiteral("CREATE INDEX VX_dxzcmx_id ON VX_dxzcmx (ID)"));
    add(QStringLiteral("CREATE INDEX VX_dxzcmx_mdbh ON VX_dxzcmx (mdbh)"));

    // Failed logins per user code (upper case), for the throttling of SP_Login.
    add(QStringLiteral("CREATE TABLE VX_LOGINFAIL ("
                       "yhbh varchar(30) NOT NULL PRIMARY KEY, fails integer NOT NULL DEFAULT 0, "
                       "last_fail timestamp, locked_until timestamp)"));

    // The store a session logged in to, beside its user.
    add(QStringLiteral("ALTER TABLE VX_SESSIONS ADD COLUMN mdbh varchar(20)"));

    // Lookups of the login and of the scope clauses.
    add(QStringLiteral("CREATE INDEX VX_xtmd_uyh ON VX_xtmd (upper(yhbh), mdbh)"));
    add(QStringLiteral("CREATE INDEX VX_xtck_uyh ON VX_xtck (upper(yhbh), ckbh)"));
    add(QStringLiteral("CREATE INDEX VX_xtqx_uyh ON VX_xtqx (upper(yhbh), cdbh)"));

    const QString now = seedTime();
    QStringList menuRows;
    for (const MenuEntry &m : kMenus)
        menuRows << QStringLiteral("(%1, %2, %3, %4, %5, 'ADMIN')")
                        .arg(lit(newGuidId()), lit(QLatin1String(m.code)), lit(QString::fromUtf8(m.name)),
                             lit(QLatin1String(m.tree)), now);
    add(QStringLiteral("INSERT INTO VX_xtcd (id, cdbh, cdmc, FTreeCode, in_time, in_by) VALUES ")
        + menuRows.join(QStringLiteral(", ")));

    // The system user: no password until the first run sets one (SP_FirstPassword, or
    // vxserver --set-password / --init-demo). There is no built-in password.
    add(QStringLiteral("INSERT INTO VX_xtyh (id, yhbh, yhmc, yhmm, ty, ckcbdj, xgldrq, in_time, in_by) "
                       "VALUES (%1, 'ADMIN', %2, '', 'N', 'Y', 'Y', %3, 'ADMIN')")
            .arg(lit(newGuidId()), lit(QStringLiteral("系统管理员")), now));
    add(QStringLiteral("INSERT INTO VX_SYSTEM (id, XTCZSJ, isgsp, in_time, in_by) "
                       "VALUES (%1, '', 'N', %2, 'ADMIN')")
            .arg(lit(newGuidId()), now));
    return s;
}

} // namespace vx::server

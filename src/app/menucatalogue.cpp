/*
 * Turns the fixed table of main-window entries into a catalogue of MenuEntry values and answers
 * lookups by menu code. The first call of menuCatalogue builds the list once from kRows through
 * build(), which copies each row, derives the rights flags and attaches window arguments.
 * indexByCode then builds, on its own first call, a hash from each code to its position in that
 * list. Every lookup trims the code and goes through that hash, and every pointer returned points
 * into the one static list, which is never changed afterwards.
 */
#include "app/menucatalogue.h"

#include <QHash>

namespace vx {

namespace {

using A = MenuEntry;

// One entry as written in the table: code, caption, group number 1..8, tree code, area, parent
// code and window title. A nullptr parent or title means none and becomes an empty string in
// build().
struct Row {
    const char *code;
    const char *caption;
    int group;
    // A drop-down item's tree code is its parent's tree code plus two digits. For example, 价格拟定
    // has 0113 and its four items have 011301 to 011304.
    const char *tree;
    MenuEntry::Area area;
    // Set only on Drop rows, to the code of the entry they follow; nullptr on every other row.
    const char *parent;
    // Replaces the caption as the window title (see menuWindowTitle); nullptr on most rows.
    const char *title;
};

// The main window's entries in design order; drop-down items follow their entry. Codes with a
// dot are drop-down items that have no menu code (and no rights rows) of their own.
const Row kRows[] = {
    {"101", "公司资料", 1, "0101", A::Grid, nullptr, "编辑-公司资料"},
    {"102", "员工资料", 1, "0102", A::Grid, nullptr, nullptr},
    {"103", "顾客资料", 1, "0103", A::Grid, nullptr, nullptr},
    {"104", "供应商资料", 1, "0104", A::Grid, nullptr, nullptr},
    {"105", "镜片资料", 1, "0105", A::Grid, nullptr, nullptr},
    {"106", "隐形资料", 1, "0106", A::Grid, nullptr, nullptr},
    {"107", "护理产品资料", 1, "0107", A::Grid, nullptr, nullptr},
    {"108", "其他商品资料", 1, "0108", A::Grid, nullptr, nullptr},
    {"109", "镜架资料", 1, "0109", A::Grid, nullptr, nullptr},
    {"110", "太阳镜资料", 1, "0110", A::Grid, nullptr, nullptr},
    {"111", "老花成镜资料", 1, "0111", A::Grid, nullptr, nullptr},
    {"112", "视觉训练资料", 1, "0112", A::Grid, nullptr, nullptr},
    {"119", "价格拟定", 1, "0113", A::Grid, nullptr, nullptr},
    {"113", "销售单价", 1, "011301", A::Drop, "119", nullptr},
    {"114", "门店特殊单价", 1, "011302", A::Drop, "119", nullptr},
    {"115", "采购单价", 1, "011303", A::Drop, "119", nullptr},
    {"116", "成本单价", 1, "011304", A::Drop, "119", nullptr},
    {"117", "销售提成拟定", 1, "0114", A::Grid, nullptr, nullptr},
    {"118", "品牌所属供应商", 1, "0115", A::Grid, nullptr, nullptr},
    {"201", "采购订货单", 2, "0201", A::Flow, nullptr, nullptr},
    {"202", "采购订单查询", 2, "0202", A::Flow, nullptr, nullptr},
    {"203", "入库单申请", 2, "0203", A::Flow, nullptr, nullptr},
    {"204", "验收入库审核", 2, "0204", A::Flow, nullptr, nullptr},
    {"205", "入库单查询", 2, "0205", A::Flow, nullptr, nullptr},
    {"206", "采购退货申请", 2, "0206", A::Flow, nullptr, nullptr},
    {"207", "采购退货审核", 2, "0207", A::Flow, nullptr, nullptr},
    {"208", "采购退货查询", 2, "0208", A::Flow, nullptr, nullptr},
    {"301", "销售单", 3, "0301", A::Flow, nullptr, nullptr},
    {"302", "销售订单处理", 3, "0302", A::Flow, nullptr, nullptr},
    {"303", "销售退货单", 3, "0303", A::Flow, nullptr, nullptr},
    {"309", "视觉训练登记", 3, "0304", A::Grid, nullptr, nullptr},
    {"310", "视觉训练单次", 3, "0305", A::Grid, nullptr, nullptr},
    {"713", "顾客复查记录", 3, "0306", A::Grid, nullptr, nullptr},
    {"304", "销售流水账", 3, "0307", A::Sub, nullptr, nullptr},
    {"305", "销售单查询", 3, "0308", A::Sub, nullptr, nullptr},
    {"306", "销售退货单查询", 3, "0309", A::Sub, nullptr, nullptr},
    {"307", "收款单查询", 3, "0310", A::Sub, nullptr, nullptr},
    {"311", "视觉训练单次查询", 3, "0311", A::Sub, nullptr, nullptr},
    {"312", "储值卡查询", 3, "0312", A::Sub, nullptr, nullptr},
    {"401", "库存查询", 4, "0401", A::Grid, nullptr, nullptr},
    {"402", "库存分布", 4, "0402", A::Grid, nullptr, "库存商品分布"},
    {"403", "供应商库存", 4, "0403", A::Grid, nullptr, nullptr},
    {"404", "商品转换", 4, "0404", A::Grid, nullptr, nullptr},
    {"405", "转换查询", 4, "0405", A::Grid, nullptr, nullptr},
    {"406", "条码盘点单", 4, "0406", A::Grid, nullptr, nullptr},
    {"407", "盘点单", 4, "0407", A::Grid, nullptr, nullptr},
    {"408", "盘点单查询", 4, "0408", A::Grid, nullptr, nullptr},
    {"409", "盘点打印", 4, "0409", A::Grid, nullptr, nullptr},
    {"410", "周期补货", 4, "0410", A::Grid, nullptr, nullptr},
    {"423", "门店预警", 4, "0411", A::Grid, nullptr, nullptr},
    {"414", "下限设定", 4, "041101", A::Drop, "423", nullptr},
    {"413", "上限设定", 4, "041102", A::Drop, "423", nullptr},
    {"415", "门店补货", 4, "0412", A::Grid, nullptr, nullptr},
    {"416", "门店超储", 4, "0413", A::Grid, nullptr, nullptr},
    {"424", "批次库存", 4, "0414", A::Grid, nullptr, nullptr},
    {"425", "商品过期提醒", 4, "0415", A::Grid, nullptr, nullptr},
    {"417", "报损单申请", 4, "0416", A::Flow, nullptr, nullptr},
    {"418", "报损单审核", 4, "0417", A::Flow, nullptr, nullptr},
    {"419", "报损单查询", 4, "0418", A::Flow, nullptr, nullptr},
    {"420", "调拨单申请", 4, "0419", A::Flow, nullptr, nullptr},
    {"421", "调拨单审核", 4, "0420", A::Flow, nullptr, nullptr},
    {"422", "调拨单查询", 4, "0421", A::Flow, nullptr, nullptr},
    {"501", "供应商对账单", 5, "0501", A::Grid, nullptr, nullptr},
    {"502", "应付账款录入", 5, "0502", A::Grid, nullptr, nullptr},
    {"503", "促销录入", 5, "0503", A::Grid, nullptr, nullptr},
    {"504", "供应商代垫款录入", 5, "0504", A::Grid, nullptr, nullptr},
    {"505", "返点录入", 5, "0505", A::Grid, nullptr, nullptr},
    {"506", "冲账录入", 5, "0506", A::Grid, nullptr, nullptr},
    {"507", "门店费用支出", 5, "0507", A::Grid, nullptr, nullptr},
    {"508", "应付款账簿", 5, "0508", A::Grid, nullptr, nullptr},
    {"509", "应付账款录入查询", 5, "0509", A::Sub, nullptr, nullptr},
    {"510", "促销录入查询", 5, "0510", A::Sub, nullptr, nullptr},
    {"511", "供应商代垫款录入查询", 5, "0511", A::Sub, nullptr, nullptr},
    {"512", "返点录入查询", 5, "0512", A::Sub, nullptr, nullptr},
    {"513", "冲账录入查询", 5, "0513", A::Sub, nullptr, nullptr},
    {"514", "门店费用支出查询", 5, "0514", A::Sub, nullptr, nullptr},
    {"601", "销售流水账", 6, "0601", A::Grid, nullptr, nullptr},
    {"602", "销售员流水账", 6, "0602", A::Grid, nullptr, nullptr},
    {"603", "入库金额报表", 6, "0603", A::Grid, nullptr, nullptr},
    {"604", "销售情况汇总", 6, "0604", A::Grid, nullptr, nullptr},
    {"605", "月计划拟定", 6, "0605", A::Grid, nullptr, nullptr},
    {"606", "月计划完成", 6, "0606", A::Grid, nullptr, nullptr},
    {"607", "员工业绩汇总", 6, "0607", A::Grid, nullptr, nullptr},
    {"608", "客单价", 6, "0608", A::Grid, nullptr, nullptr},
    {"609", "商品销售统计", 6, "0609", A::Grid, nullptr, nullptr},
    {"616", "供应商门店", 6, "060901", A::Drop, "609", nullptr},
    {"617", "供应商", 6, "060902", A::Drop, "609", nullptr},
    {"618", "门店", 6, "060903", A::Drop, "609", nullptr},
    {"619", "销售员", 6, "060904", A::Drop, "609", nullptr},
    {"620", "验光师", 6, "060905", A::Drop, "609", nullptr},
    {"621", "加工师", 6, "060906", A::Drop, "609", nullptr},
    {"622", "图形", 6, "060907", A::Drop, "609", nullptr},
    {"610", "销售商品同期对比", 6, "0610", A::Grid, nullptr, nullptr},
    {"610.md", "门店", 6, "061001", A::Drop, "610", nullptr},
    {"610.gys", "供应商", 6, "061002", A::Drop, "610", nullptr},
    {"611", "商品采购统计", 6, "0611", A::Grid, nullptr, nullptr},
    {"612", "商品调拨统计", 6, "0612", A::Grid, nullptr, nullptr},
    {"613", "商品报损统计", 6, "0613", A::Grid, nullptr, nullptr},
    {"614", "进销存报表", 6, "0614", A::Grid, nullptr, nullptr},
    {"615", "销售统计排行", 6, "0615", A::Grid, nullptr, nullptr},
    {"623", "数据报表分析", 6, "0616", A::Grid, nullptr, nullptr},
    {"701", "专项短信发送", 7, "0701", A::Grid, nullptr, nullptr},
    {"702", "自定义短信发送", 7, "0702", A::Grid, nullptr, nullptr},
    {"708", "短信发送记录", 7, "0703", A::Grid, nullptr, nullptr},
    {"703", "短信预警设置", 7, "0704", A::Grid, nullptr, nullptr},
    {"704", "短信回访内容", 7, "0705", A::Grid, nullptr, nullptr},
    {"715", "群发短信设定", 7, "0706", A::Grid, nullptr, nullptr},
    {"705", "顾客综合查询", 7, "0707", A::Grid, nullptr, nullptr},
    {"707", "商品销售流水账", 7, "0708", A::Grid, nullptr, nullptr},
    {"706", "顾客统计分析", 7, "0709", A::Grid, nullptr, nullptr},
    {"706.nl", "按年龄", 7, "070901", A::Drop, "706", nullptr},
    {"706.xfje", "按消费金额", 7, "070902", A::Drop, "706", nullptr},
    {"709", "会员积分设定", 7, "0710", A::Grid, nullptr, "会员卡升级设定"},
    {"714", "商品积分设定", 7, "0711", A::Grid, nullptr, nullptr},
    {"710", "短信注册", 7, "0712", A::Sub, nullptr, nullptr},
    {"712", "短信注册查询", 7, "0713", A::Sub, nullptr, nullptr},
    {"711", "查询短信余额", 7, "0714", A::Sub, nullptr, nullptr},
    {"801", "系统设置", 8, "0801", A::Grid, nullptr, nullptr},
    {"802", "用户管理", 8, "0802", A::Grid, nullptr, nullptr},
    {"803", "修改密码", 8, "0803", A::Grid, nullptr, nullptr},
    {"804", "数据备份", 8, "0804", A::Grid, nullptr, nullptr},
    {"805", "系统重建", 8, "0805", A::Grid, nullptr, nullptr},
    {"806", "系统日志查询", 8, "0806", A::Grid, nullptr, nullptr},
    {"807", "门店资料", 8, "0807", A::Grid, nullptr, nullptr},
    {"808", "仓库资料", 8, "0808", A::Grid, nullptr, nullptr},
    {"812", "区域设置", 8, "0809", A::Grid, nullptr, "区域"},
    {"809", "数据字典", 8, "0810", A::Grid, nullptr, nullptr},
    {"810", "报表管理", 8, "0811", A::Grid, nullptr, nullptr},
    {"811", "系统公告", 8, "0812", A::Grid, nullptr, "公告列表"},
    {"813", "在线客户端", 8, "0813", A::Grid, nullptr, "客户端在线状态信息"},
};

// Converts a table string from UTF-8 and maps nullptr to a null QString, so absent parents and
// titles read as empty.
QString text(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// Copies kRows in order into MenuEntry values, then sets the arguments of a few entries. It runs
// once, from menuCatalogue's static initialisation.
QList<MenuEntry> build()
{
    QList<MenuEntry> list;
    for (const Row &r : kRows) {
        MenuEntry e;
        e.code = text(r.code);
        e.caption = text(r.caption);
        e.group = r.group;
        e.tree = text(r.tree);
        e.area = r.area;
        e.parent = text(r.parent);
        e.title = text(r.title);
        // The four dotted codes (610.md, 610.gys, 706.nl, 706.xfje) get no rights. Every other
        // entry, including drop-down items with codes of their own, has them.
        e.hasRights = !e.code.contains(QLatin1Char('.'));
        // The drop-downs of 销售商品同期对比 and 顾客统计分析 are not filtered by rights.
        e.filtered = e.hasRights;
        list << e;
    }
    // Sets the arguments of every entry with the given code by a linear scan. A code that is not
    // in the list is skipped without notice, and that window then gets no arguments.
    auto args = [&list](const char *code, const QVariantMap &a) {
        for (MenuEntry &e : list)
            if (e.code == QLatin1String(code))
                e.args = a;
    };
    // 销售流水账 opens one window under two codes; the window is told which.
    args("304", {{QStringLiteral("code"), QStringLiteral("304")}});
    args("601", {{QStringLiteral("code"), QStringLiteral("601")}});
    // The window under 708 gets its own title and mode 0 through its arguments only. The catalogue
    // itself is unchanged, so menuWindowTitle still answers 短信发送记录 for 708.
    args("708", {{QStringLiteral("title"), QStringLiteral("专项短信发送成功记录")}, {QStringLiteral("mode"), 0}});
    // The two drop-down items of 门店预警 use the same keys and differ by title and mode: 414 (下限设定)
    // has mode 0 and 413 (上限设定) has mode 1.
    args("414", {{QStringLiteral("title"), QStringLiteral("门店库存预警--下限设定")}, {QStringLiteral("mode"), 0}});
    args("413", {{QStringLiteral("title"), QStringLiteral("门店库存预警--上限设定")}, {QStringLiteral("mode"), 1}});
    return list;
}

// Built on its first call, from the finished catalogue. QHash::insert replaces an earlier value,
// so if two rows ever shared a code, the later row's position would win.
const QHash<QString, int> &indexByCode()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const QList<MenuEntry> &list = menuCatalogue();
        for (int i = 0; i < list.size(); ++i)
            h.insert(list.at(i).code, i);
        return h;
    }();
    return index;
}

} // namespace

// Built once on first use, in kRows order, and kept for the program's life. The reference and
// every pointer into the list stay valid.
const QList<MenuEntry> &menuCatalogue()
{
    static const QList<MenuEntry> list = build();
    return list;
}

// Trims the code, then looks up its position in the hash and returns nullptr when the code is
// absent. For example, " 402 " finds the entry 库存分布, and an empty string finds nothing because no
// row has an empty code.
const MenuEntry *menuEntry(const QString &code)
{
    const auto it = indexByCode().constFind(code.trimmed());
    return it == indexByCode().cend() ? nullptr : &menuCatalogue().at(it.value());
}

// Trims like menuEntry, so dotted drop-down codes such as 706.nl count as menu codes too.
bool isMenuCode(const QString &code)
{
    return menuEntry(code) != nullptr;
}

// Gives the caption, not the window title, so 402 gives 库存分布; an unknown code gives an empty
// string.
QString menuCaption(const QString &code)
{
    const MenuEntry *e = menuEntry(code);
    return e ? e->caption : QString();
}

// Uses the row's title when one was given, otherwise the caption. For example, 402 gives 库存商品分布
// and 401 gives 库存查询; an unknown code gives an empty string.
QString menuWindowTitle(const QString &code)
{
    const MenuEntry *e = menuEntry(code);
    if (!e)
        return {};
    return e->title.isEmpty() ? e->caption : e->title;
}

// Slot 0 is an empty placeholder, so a group number indexes the list directly. For example, 8
// gives 系统管理, and 0, 9 or any other number outside 1..8 gives an empty string.
QString menuGroupCaption(int group)
{
    static const QStringList captions = {QString(),
                                         QStringLiteral("基础数据"),
                                         QStringLiteral("采购管理"),
                                         QStringLiteral("销售管理"),
                                         QStringLiteral("库存管理"),
                                         QStringLiteral("财务管理"),
                                         QStringLiteral("经理决策"),
                                         QStringLiteral("顾客服务"),
                                         QStringLiteral("系统管理")};
    return group >= 1 && group <= 8 ? captions.at(group) : QString();
}

// Returns a fresh copy, in catalogue order, of every entry with rights, leaving out the four
// dotted drop-down codes. Drop-down items with codes of their own, such as 113 to 116, stay in.
QList<MenuEntry> menuRightsEntries()
{
    QList<MenuEntry> out;
    for (const MenuEntry &e : menuCatalogue())
        if (e.hasRights)
            out << e;
    return out;
}

} // namespace vx

/*
 * Describes the supplier list and editor windows as static column and form tables and builds them
 * over SupplierList and SupplierEditor. The list window passes its mode to the book, which uses it
 * as the menu scope, and modes 1 to 10 also put the window in pick mode. The editor opens its
 * record, loads the gslx and kfh combos from dictionaries, and only then builds the form.
 */
#include "masterdata/tfmgyszl.h"

#include "masterdata/orgdata.h"

namespace vx {

namespace {
const ListDesc kList{
    .objectName = "TFMgyszl",
    .columns = "qymc 区域|mdmc 门店名称|gysbh 供应商编号|gysmc 供应商名称|lxr 联系人|cs 城市|dh 电话|sj 手机|"
               "cz 传真|dz 地址|ty 停用?|in_time 创建时间|in_by 创建人",
    .buttons = kInsert | kEdit | kSelect | kRefresh | kExport | kStatus};

// Splits a space-separated literal into combo choices, one per word.
Choices list(const char *items) { return {QString(items).split(' ')}; }

// The editor has two tabbed pages. gysbh and qymc are read-only because the number and the region
// caption come from the book. qcyf and ty sit in the row below the pages.
const EditorDesc kEditor{
    .objectName = "TFMgyszl_edit", .title = "编辑供应商",
    .pages = {{"联系信息",
               {{{"gysmc", "供应商名称"}, {"gysjc", "供应商简称"}},
                {{.field = "jypp", .label = "经营品牌", .kind = FormField::Memo, .span = 2}},
                {{.field = "sf", .label = "省份", .kind = FormField::Combo,
                  .choices = list("广东省 江西省 安徽省 四川省 湖南省 广西省 湖北省 重庆市 贵州省 甘肃省 辽宁省 河北省 山西省 "
                                  "内蒙古 吉林省 黑龙江 江苏省 浙江省 台湾省 山东省 河南省 海南省 云南省 西藏 陕西省 宁夏 "
                                  "青海省 新疆省 香港 奥门 台湾")},
                 {"lxr", "联系人"}},
                {{"dh", "电话"}, {"cz", "传真"}},
                {{"cs", "城市"}, {"sj", "手机"}},
                {{"yb", "邮编"}, {"dzyj", "电子邮件"}},
                {{.field = "dz", .label = "地址", .span = 2}},
                {{"gysbh", "供应商编号", FormField::ReadOnly}, {"qymc", "区域", FormField::ReadOnly}}}},
              {"其它信息",
               {{{"gslx", "公司类型", FormField::Combo},
                 {.field = "jylb", .label = "经营类别", .kind = FormField::Combo, .choices = list("独立零售商 连锁零售商 批发商 生产商 其他")}},
                {{"kfh", "开户行", FormField::Combo}, {"qydh", "企业代号"}},
                {{"nsh", "纳税号"}, {"kfhzh", "帐号"}},
                {{"xyed", "信用额度"}, {"bz", "备注"}},
                {{"in_time", "创建时间", FormField::ReadOnly}, {"in_by", "创建人", FormField::ReadOnly}},
                {{"up_time", "修改时间", FormField::ReadOnly}, {"up_by", "修改人", FormField::ReadOnly}}}}},
    .below = {{{"qcyf", "期初应付"}, {"ty", "停用", FormField::Flag}}}};
} // namespace

TFMgyszl::TFMgyszl(int mode, const QVariantMap &args)
    : RecordListWindow(std::make_unique<md::SupplierList>(rfConn(), mode), kList,
                       [](const QString &id, QWidget *parent) { return new TFMgyszl_edit(id, parent); }),
      m_mode(mode)
{
    setArguments(args);
    // Mode 0 is the plain list. The same mode has already set the book's menu scope in the
    // SupplierList constructor.
    setPickMode(mode >= 1 && mode <= 10);
    FormCreate();
}

TFMgyszl_edit::TFMgyszl_edit(const QString &id, QWidget *parent)
    : RecordEditorWindow(std::make_unique<md::SupplierEditor>(rfConn()), kEditor, parent)
{
    openRecord(id);
    // Dictionary choices are set after openRecord and before FormCreate. The code passed to
    // dictionaryNames selects the dictionary.
    binder()->setChoices("gslx", {md::dictionaryNames("10")});
    binder()->setChoices("kfh", {md::dictionaryNames("11")});
    FormCreate();
}

} // namespace vx

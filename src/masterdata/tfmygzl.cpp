/*
 * Describes the employee list and a one-page employee editor and builds them over EmployeeList and
 * EmployeeEditor. The editor opens its record, fills the kfh and store combos, and wires the store
 * button. The button is disabled when the book limits the user to their own store. A click opens
 * the store picker only when mayPickStore allows it, and the picked store is written back through
 * setStore.
 */
#include "masterdata/tfmygzl.h"

#include "masterdata/orgdata.h"
#include "masterdata/pickers.h"

#include <QAbstractButton>

namespace vx {

namespace {
const ListDesc kList{
    .objectName = "TFMygzl",
    .columns = "qymc 区域|mdmc 门店|xm 姓名|gh 工号|xb 性别|zw 职务|mc 民族|rzrq 入职日期|xl 学历|csrq 出生日期|"
               "fyzk 婚姻状况|sj 手机|kfh 开户行|yx 邮箱|yb 邮编|kfhzh 开户行账号|sfzh 身份证号|dz 地址|bz 备注|"
               "ty 停用?|in_time 创建时间|in_by 创建人"};

// A copy of the splitter in the supplier window; each file keeps its own in an anonymous
// namespace.
Choices list(const char *items) { return {QString(items).split(' ')}; }

// The mdbh combo carries a button named btStore, which the constructor later finds by that object
// name.
const EditorDesc kEditor{
    .objectName = "TFMygzl_edit", .title = "编辑员工",
    .pages = {{{}, {{{.field = "mdbh", .label = "门店", .kind = FormField::Combo, .button = "btStore 查询"},
                     {"gh", "工号", FormField::ReadOnly}, {"xm", "姓名"}},
                    {{.field = "xb", .label = "性别", .kind = FormField::Combo, .choices = list("男 女")}, {"zw", "职务"},
                     {.field = "mc", .label = "民族", .kind = FormField::Combo,
                      .choices = list("汉族 满族 藏族 回族 壮族 维吾尔族 朝鲜族 蒙古族 土家族 高山族 苗族 仡佬族 侗族 羌族 白族")}},
                    {{"rzrq", "入职日期"},
                     {.field = "xl", .label = "学历", .kind = FormField::Combo,
                      .choices = list("小学 初中 高中 职高 技校 中专 大专 本科 硕士 博士 无")},
                     {"csrq", "出生日期"}},
                    {{.field = "fyzk", .label = "婚姻状况", .kind = FormField::Combo, .choices = list("未婚 已婚 离婚 丧偶 其他")},
                     {"sj", "手机"}, {"kfh", "开户行", FormField::Combo}},
                    {{"kfhzh", "帐号"}, {"yx", "邮箱"}, {"yb", "邮编"}},
                    {{"sfzh", "身份证"}, {"dz", "地址"}, {"bz", "备注"}},
                    {{"ty", "停用", FormField::Flag}}}}}};
} // namespace

TFMygzl::TFMygzl(const QVariantMap &args)
    : RecordListWindow(std::make_unique<md::EmployeeList>(rfConn()), kList,
                       [](const QString &id, QWidget *parent) { return new TFMygzl_edit(id, parent); })
{
    setArguments(args);
    FormCreate();
}

TFMygzl_edit::TFMygzl_edit(const QString &id, QWidget *parent)
    : RecordEditorWindow(std::make_unique<md::EmployeeEditor>(rfConn()), kEditor, parent)
{
    openRecord(id);
    binder()->setChoices("kfh", {md::dictionaryNames("11")});
    Choices stores;
    for (int r = 0; r < ed().stores.rowCount(); ++r) {
        stores.values << ed().stores.value(r, "mdbh");
        // The store value is the number alone; the text is the number, two spaces and the name.
        stores.texts << ed().stores.value(r, "mdbh").toString() + "  " + ed().stores.value(r, "mdmc").toString();
    }
    binder()->setChoices("mdbh", stores);
    // The button is looked up by the name given in the kEditor description.
    auto *pick = findChild<QAbstractButton *>("btStore");
    pick->setEnabled(!ed().ownStoreOnly());
    connect(pick, &QAbstractButton::clicked, this, [this] {
        if (ed().mayPickStore())
            openStorePicker(1, {}, [this](const QList<StorePick> &p) { ed().setStore(p.first().mdbh); });
    });
    FormCreate();
}

} // namespace vx

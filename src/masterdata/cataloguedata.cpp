/*
 * Builds the table of product-catalogue members and the record books that list and edit their
 * VX_spzl rows. member() turns one row of literals into a CatalogueMember, taking the letter and
 * menu code from the product category and deriving the editor class from the list class;
 * catalogueSpec turns a member into the RecordSpec both books start from. CatalogueList narrows
 * the list query to its category. CatalogueEditor adds the supplier and unit look-ups, a mnemonic
 * code set before every post, copying, and the SP_LHCJ_jgb price-row call run as a follow-up of
 * each save.
 */
#include "masterdata/cataloguedata.h"

#include "app/categories.h"
#include "app/pinyin.h"
#include "data/rights.h"
#include "data/session.h"
#include "data/showing.h"

namespace vx::md {

namespace {
QStringList words(const char *text)
{
    // Runs of spaces produce no empty names, e.g. "pm  dw" gives {"pm", "dw"}.
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

CatalogueMember member(const QString &flbh, const char *unit, bool zero, int prices, const char *listClass,
                       const char *listTitle, const char *editorTitle, const char *name, const char *listName,
                       const char *fields, const char *listFields)
{
    // The category pointer is dereferenced unchecked, so every flbh in the table must name a known
    // product category.
    const ProductCategory *c = productCategory(flbh);
    // The editor class is the list class plus "_edit", e.g. "TFMjp" and "TFMjp_edit", which lets
    // catalogueMember find a member from either window's class.
    return {.flbh = flbh, .letter = QString(c->letter), .menu = c->menuCode, .unit = QString::fromUtf8(unit),
            .zeroPoints = zero, .priceRows = prices, .listClass = QString::fromUtf8(listClass),
            .editorClass = QString::fromUtf8(listClass) + QStringLiteral("_edit"),
            .listTitle = QString::fromUtf8(listTitle), .editorTitle = QString::fromUtf8(editorTitle),
            .nameCaption = QString::fromUtf8(name), .listNameCaption = QString::fromUtf8(listName),
            .fields = words(fields), .listFields = words(listFields)};
}

// The fields a copy carries over (mdbh, flbh, spbh and ty are the new row's own).
const QStringList &copiedFields()
{
    // Built once and shared; the same list supplies both the columns copy selects and the fields
    // it writes, so the two stay in one order.
    static const QStringList f = words("gysbh pp pm dw zsl zskjf jp dxjg scqy zczh jfbl cgdj xsdj cbdj zdjk spsl");
    return f;
}
} // namespace

const QList<CatalogueMember> &catalogueMembers()
{
    // A function-local static, so the table is built on first use and references to its members
    // stay valid for the program's life. priceRows -1 (lenses, contact lenses) means a save
    // prepares no price rows; 0 and 4 are passed to SP_LHCJ_jgb as its "no" argument.
    static const QList<CatalogueMember> m{
        member(flbh::lens, "片", false, -1, "TFMjp", "镜片前缀-基本资料", "编辑—镜片", "品名", "品名",
               "pm zsl zskjf jp dxjg", "pm zsl zskjf jp dxjg"),
        member(flbh::contactLens, "片", false, -1, "TFMyxjp", "隐形资料前缀", "编辑-隐形镜片", "品名", "品名",
               "pm dw zskjf jp scqy zczh", "pm zskjf jp scqy zczh"),
        member(flbh::care, "瓶", true, 4, "TFMhlcp", "护理产品信息", "编辑-护理产品信息", "品名", "品名",
               "pm dw zskjf scqy zczh", "pm zskjf scqy zczh"),
        member(flbh::other, "", true, 4, "TFMqtcp", "其它产品信息", "编辑-其它产品", "品名", "品名",
               "pm dw zskjf scqy zczh", "pm zskjf scqy zczh"),
        member(flbh::frame, "副", true, 4, "TFMjjzl", "镜架资料", "编辑-镜架资料", "型号", "型号",
               "pm dw zskjf cgdj xsdj", "pm cgdj xsdj"),
        member(flbh::sunglasses, "副", true, 4, "TFMtyjzl", "太阳镜资料", "编辑-太阳镜资料", "品名", "型号",
               "pm dw zskjf cgdj xsdj", "pm cgdj xsdj"),
        member(flbh::reading, "副", true, 0, "TFMlhcjzl", "老花成镜资料前缀", "编辑-老花成镜前缀", "品名", "品名",
               "pm dw zskjf jp", "pm zskjf"),
        member(flbh::training, "", true, 4, "TFMsjxlcpzl", "视觉训练产品资料", "编辑-视觉训练产品资料", "品名",
               "品名", "pm dw zskjf scqy zczh", "pm zskjf scqy zczh"),
    };
    return m;
}

const CatalogueMember *catalogueMember(const QString &key)
{
    // The first member matching by menu code, list class or editor class wins; the returned
    // pointer points into the static table.
    for (const CatalogueMember &m : catalogueMembers())
        if (m.menu == key || m.listClass == key || m.editorClass == key)
            return &m;
    return nullptr;
}

QString catalogueCaption(const CatalogueMember &m, const QString &field, bool inList)
{
    static const QHash<QString, QString> captions{
        {QStringLiteral("gysbh"), QStringLiteral("供应商")}, {QStringLiteral("pp"), QStringLiteral("品牌")},
        {QStringLiteral("spbh"), QStringLiteral("编号")}, {QStringLiteral("dw"), QStringLiteral("单位")},
        {QStringLiteral("zsl"), QStringLiteral("折射率")}, {QStringLiteral("zskjf"), QStringLiteral("赠送扣积分")},
        {QStringLiteral("jfbl"), QStringLiteral("积分比例")}, {QStringLiteral("jp"), QStringLiteral("精品")},
        {QStringLiteral("dxjg"), QStringLiteral("带下加光")}, {QStringLiteral("scqy"), QStringLiteral("生产企业")},
        {QStringLiteral("zczh"), QStringLiteral("注册证号")}, {QStringLiteral("cgdj"), QStringLiteral("采购单价")},
        {QStringLiteral("xsdj"), QStringLiteral("销售单价")}, {QStringLiteral("ty"), QStringLiteral("停用")},
        {QStringLiteral("in_time"), QStringLiteral("创建时间")}, {QStringLiteral("in_by"), QStringLiteral("创建人")}};
    // Only pm has member-specific captions, e.g. sunglasses show "品名" in the editor but "型号" in
    // the list.
    if (field == QStringLiteral("pm"))
        return inList ? m.listNameCaption : m.nameCaption;
    // A field without a caption is shown under its own name.
    return captions.value(field, field);
}

bool isCatalogueFlag(const QString &field)
{
    return field == QStringLiteral("jp") || field == QStringLiteral("dxjg") || field == QStringLiteral("ty");
}

RecordSpec catalogueSpec(const CatalogueMember &m)
{
    // "{store}" and "{seq}" are tokens left for RecordBook to resolve. dw is defaulted only for
    // members with a unit; zskjf and jfbl are zeroed only where zeroPoints holds, which is every
    // member except lenses and contact lenses.
    QVariantMap defaults{{QStringLiteral("mdbh"), QStringLiteral("{store}")}, {QStringLiteral("flbh"), m.flbh}};
    if (!m.unit.isEmpty())
        defaults.insert(QStringLiteral("dw"), m.unit);
    if (m.zeroPoints) {
        defaults.insert(QStringLiteral("zskjf"), 0.0);
        defaults.insert(QStringLiteral("jfbl"), 0.0);
    }
    const QString select = QStringLiteral("select * from VX_spzl where 1=1");
    // The number goes into spbh, drawn from the sequence "SPZL" + letter and formatted as letter +
    // "{seq}"; for a letter X that is sequence "SPZLX" and format "X{seq}".
    return RecordSpec{
        .table = QStringLiteral("VX_spzl"),
        .menu = m.menu,
        .list = select,
        .record = select,
        .number = {QStringLiteral("spbh"), QStringLiteral("SPZL") + m.letter, m.letter + QStringLiteral("{seq}")},
        .defaults = defaults,
        .required = {{QStringLiteral("pp"), QStringLiteral("品牌不能为空,请检查!")},
                     {QStringLiteral("pm"), m.nameMessage()},
                     {QStringLiteral("gysbh"), QStringLiteral("供应商不能为空,请检查!")}},
        .stamps = nameStamps(),
        .statusFilter = true,
        .scope = RecordSpec::ByMenuButAdmin};
}

namespace {
// Every catalogue row keeps the mnemonic code of brand and name, recomputed at each post.
void setMnemonic(Dataset &ds)
{
    // Brand and name are joined before the code is made, so a change to either changes pmjm at the
    // next post.
    ds.setValue(QStringLiteral("pmjm"),
                MnemonicCode(ds.value(QStringLiteral("pp")).toString() + ds.value(QStringLiteral("pm")).toString()));
}
} // namespace

CatalogueList::CatalogueList(Connection *c, const CatalogueMember &m)
    : RecordBook(c, [&m] {
          // The lambda runs at once, so capturing m by reference is enough. The list keeps the
          // rest of the spec but replaces the query with one limited to this member's category;
          // flbh comes from the static table, not from input.
          RecordSpec s = catalogueSpec(m);
          s.list = QStringLiteral("select * from VX_spzl where flbh = '") + m.flbh + QStringLiteral("'");
          return s;
      }()),
      m_member(m)
{
}

CatalogueEditor::CatalogueEditor(Connection *c, const CatalogueMember &m)
    : RecordBook(c, catalogueSpec(m)), RFgys(c), RFdw(c), m_member(m)
{
    // Runs before every post, so pmjm never lags behind an edited brand or name.
    beforePost = setMnemonic;
    // Evaluated at each save, so the follow-up uses the spbh of the row being saved at that
    // moment.
    saveFollowUps = [this] { return priceFollowUps(); };
}

bool CatalogueEditor::openRecord(const QString &id)
{
    // Suppliers are loaded only for the first record; later records reuse the open list, so
    // suppliers added since appear only in a new editor.
    if (!RFgys.isOpen()) {
        RFgys.setSql(QStringLiteral("select gysbh,gysmc from VX_gyszl where ty='N'"));
        RFgys.clearParams();
        RFgys.appendWhere(Session::current().storeScope);
        RFgys.appendSql(QStringLiteral("order by gysbh"));
        RFgys.open();
    }
    // Members whose fields lack dw never load the unit list.
    if (m_member.hasUnitBox() && !RFdw.isOpen()) {
        RFdw.setSql(QStringLiteral("select mc from VX_sjzd_zb where fbh=:fbh order by bh"));
        RFdw.setParam(QStringLiteral("fbh"), QStringLiteral("14"));
        RFdw.open();
    }
    return RecordBook::openRecord(id);
}

bool CatalogueEditor::append()
{
    // A row being edited must post before a new one starts; a refused post leaves the user on that
    // row.
    if (isEditing() && !postShowing(rows))
        return false;
    return RecordBook::append();
}

bool CatalogueEditor::copy()
{
    const QString id = currentKey();
    // A row that has never been saved has no key, so there is nothing to read back from the
    // server.
    if (id.isEmpty())
        return false;
    // The source is read from the server by id, so the copy carries the saved values, not unsaved
    // changes on screen.
    Dataset src(rows.connection(), QStringLiteral("select ") + copiedFields().join(u',')
                                       + QStringLiteral(" from VX_spzl where 1=1"));
    src.appendWhere(SqlWhere::equals(QStringLiteral("id"), id));
    // Exactly one row must come back; none or several stop before any new row is added.
    if (!runLogged(QStringLiteral("复制失败"), [&] { src.open(); }) || src.rowCount() != 1)
        return false;
    // append may post a row being edited, which is why the source is read before it.
    if (!append())
        return false;
    for (const QString &f : copiedFields())
        rows.setValue(f, src.value(0, f));
    // The name is written after the loop with the suffix, e.g. "ABC" becomes "ABC(复制)".
    rows.setValue(QStringLiteral("pm"), src.value(0, QStringLiteral("pm")).toString() + QStringLiteral("(复制)"));
    return true;
}

QList<FollowUp> CatalogueEditor::priceFollowUps() const
{
    // An empty dataset or a blank spbh yields no follow-up.
    const QString spbh = rows.isEmpty() ? QString() : rows.value(QStringLiteral("spbh")).toString().trimmed();
    if (!m_member.preparesPrices() || spbh.isEmpty())
        return {};
    // mdbh and pp go as empty strings; no carries the member's priceRows, e.g. 4 for frames and 0
    // for reading glasses.
    return {FollowUp::call(QStringLiteral("SP_LHCJ_jgb"), {{QStringLiteral("spid"), spbh},
                                                           {QStringLiteral("mdbh"), QString()},
                                                           {QStringLiteral("pp"), QString()},
                                                           {QStringLiteral("no"), m_member.priceRows}})};
}

bool CatalogueEditor::save(bool quietSuccess)
{
    // An open edit or cached changes take the normal save, which carries the price follow-up with
    // it.
    if (isEditing() || rows.hasChanges())
        return RecordBook::save(quietSuccess);
    // Nothing to post: the saved product's price rows are still made ready.
    const QList<FollowUp> prepare = priceFollowUps();
    // For lenses and contact lenses, with nothing pending, there is nothing to save or prepare, so
    // the answer is false.
    if (prepare.isEmpty())
        return false;
    // Applies no row changes, only the price-row call; a failure is logged under "生成价格行失败" and
    // gives false.
    return runLogged(QStringLiteral("生成价格行失败"), [&] { rows.connection()->apply({}, prepare); });
}

} // namespace vx::md

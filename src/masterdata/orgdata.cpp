/*
 * Holds the record books of organisation master data (company, stores, warehouses, the supplier of
 * each product, and the two-level data dictionary) plus shared helpers for regions and dictionary
 * lists. Each book is a RecordBook set up by a RecordSpec literal, and its open method loads
 * look-up datasets such as dictionary groups, regions, stores or suppliers before the main list or
 * record. The dictionary pairs a group book with an item book and reloads the items whenever the
 * current group changes. Its saves try up to three times, renumbering codes that the server
 * already holds for other rows between attempts.
 */
#include "masterdata/orgdata.h"

#include "app/log.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "data/dataerror.h"
#include "data/rights.h"
#include "data/services.h"
#include "data/session.h"
#include "data/showing.h"

#include <QSet>

namespace vx::md {

namespace {
Session &S() { return Session::current(); }
} // namespace

QString captionOfRegion(const Dataset &regions, qint64 key)
{
    // A linear search of the loaded region rows; an unknown key gives an empty caption.
    for (int r = 0; r < regions.rowCount(); ++r)
        if (regions.value(r, QStringLiteral("FTreeKeyID")).toLongLong() == key)
            return regions.value(r, QStringLiteral("FGroupCaption")).toString();
    return {};
}

QString regionCaption(qint64 key)
{
    // Unlike captionOfRegion, this asks the server on every call.
    return QueryScalar(QStringLiteral("select FGroupCaption from VX_qy where FTreeKeyID=:k"), 0,
                       {{QStringLiteral("k"), key}}).toString();
}

qint64 loginStoreRegion()
{
    // StoreBook treats only a value above 0 as a real region.
    return QueryScalar(QStringLiteral("select qy from vx_mdzl where mdbh=:mdbh"), 1,
                       {{QStringLiteral("mdbh"), S().storeCode}}).toLongLong();
}

void openRegions(Dataset &ds)
{
    ds.open(QStringLiteral("select FTreeKeyID,FGroupCaption from VX_qy order by FTreeKeyID"));
}

QStringList dictionaryNames(const QString &fbh)
{
    Dataset ds(serviceConnection());
    // A failed read is logged and leaves ds closed, so the caller gets an empty list instead of an
    // exception.
    runLogged(QStringLiteral("读取数据字典失败"), [&] { openDictionaryList(ds, fbh); });
    return ds.isOpen() ? ds.texts(QStringLiteral("mc")) : QStringList();
}

void openDictionaryList(Dataset &ds, const QString &fbh)
{
    ds.setSql(QStringLiteral("select bh,mc from VX_sjzd_zb where fbh=:fbh"));
    ds.setParam(QStringLiteral("fbh"), fbh);
    ds.open();
}

// ---- Company ----------------------------------------------------------------------------
CompanyRecord::CompanyRecord(Connection *c)
    : RecordBook(c, {.table = QStringLiteral("VX_gszl"), .key = QStringLiteral("ID"), .menu = code::company,
                     .list = QStringLiteral("select * from VX_gszl where 1=1"), .stamps = userStamps()}),
      types(c), banks(c)
{
}

void CompanyRecord::open()
{
    // Company types are dictionary group "10" and banks group "11".
    openDictionaryList(types, QStringLiteral("10"));
    openDictionaryList(banks, QStringLiteral("11"));
    openList();
}

bool CompanyRecord::beginEdit()
{
    if (isEditing())
        return true;
    // The company keeps a single row: with none, editing starts a new one through append.
    if (rows.isEmpty())
        return append();
    if (!rights().have(code::company, QStringLiteral("修改")))
        return false;
    // Otherwise the first row is edited directly, needing only the "修改" right;
    // RecordBook::beginEdit is not used.
    rows.first();
    rows.edit();
    return true;
}

// ---- Stores -----------------------------------------------------------------------------
StoreBook::StoreBook(Connection *c)
    : RecordBook(c, {.table = QStringLiteral("VX_mdzl"), .key = QStringLiteral("ID"), .menu = code::stores,
                     // The list shows the region's caption beside the key (never written back).
                     .list = QStringLiteral("select m.*, q.FGroupCaption as qymc from vx_mdzl m "
                                            "left join VX_qy q on m.qy = q.FTreeKeyID where 1=1"),
                     .order = QStringLiteral("order by mdbh"),
                     .number = {QStringLiteral("mdbh"), QStringLiteral("MDZL"), QStringLiteral("1")},
                     .defaults = {{QStringLiteral("ty"), QStringLiteral("N")}},
                     .required = {{QStringLiteral("qy"), QStringLiteral("请选择区域!"), Check::Positive},
                                  {QStringLiteral("mdmc"), QStringLiteral("请输入门店名称!")}},
                     .mnemonics = {{QStringLiteral("mdjm"), QStringLiteral("mdmc")}},
                     .stamps = userStamps(), .readOnly = {QStringLiteral("qymc")},
                     .scope = RecordSpec::StoreScopeButAdmin}),
      regions(c)
{
    // A store opened by a user of a store that lies in a region stays in that region.
    afterAppend = [this] {
        const qint64 loginQy = loginStoreRegion();
        // Non-admins whose login store lies in a region get new stores fixed to it; qymc is filled
        // too, so the list column shows the region before the save.
        m_regionLocked = !S().isAdmin() && loginQy > 0;
        if (m_regionLocked) {
            rows.setValue(QStringLiteral("qy"), loginQy);
            rows.setValue(QStringLiteral("qymc"), regionCaption(loginQy));
        }
        return true;
    };
}

void StoreBook::open()
{
    openRegions(regions);
    openList();
}

bool StoreBook::beginEdit()
{
    // Starting to edit a stored row clears a lock left by an earlier append, so only new rows are
    // tied to the login region.
    if (!isEditing())
        m_regionLocked = false;
    return RecordBook::beginEdit();
}

bool StoreBook::mayChooseRegion()
{
    return !m_regionLocked && rights().have(code::stores, QStringLiteral("修改"));
}

void StoreBook::setRegion(qint64 key)
{
    // Ignored while locked or with no row; otherwise the row enters edit directly, without
    // beginEdit's checks, and qymc follows qy.
    if (m_regionLocked || rows.isEmpty())
        return;
    if (!isEditing())
        rows.edit();
    rows.setValue(QStringLiteral("qy"), key);
    rows.setValue(QStringLiteral("qymc"), regionCaption(key));
}

QString StoreBook::regionCaption(qint64 key) const
{
    return captionOfRegion(regions, key);
}

// ---- Warehouses -------------------------------------------------------------------------
WarehouseBook::WarehouseBook(Connection *c)
    : RecordBook(c, {.table = QStringLiteral("VX_ckzl"), .key = QStringLiteral("id"), .menu = code::warehouses,
                     // The store's name beside its number, for the list.
                     .list = QStringLiteral("select * from (select c.*, m.mdmc from vx_ckzl c "
                                            "left join vx_mdzl m on m.mdbh = c.mdbh) t where 1=1"),
                     .order = QStringLiteral("order by ckbh"),
                     .number = {QStringLiteral("ckbh"), QStringLiteral("CKZL"), QStringLiteral("2")},
                     .defaults = {{QStringLiteral("ty"), QStringLiteral("N")}},
                     .required = {{QStringLiteral("mdbh"), QStringLiteral("请选择门店!")},
                                  {QStringLiteral("ckmc"), QStringLiteral("请输入仓库名称!")}},
                     .mnemonics = {{QStringLiteral("ckjm"), QStringLiteral("ckmc")}},
                     .stamps = userStamps(), .readOnly = {QStringLiteral("mdmc")},
                     .scope = RecordSpec::StoreScopeButAdmin}),
      stores(c)
{
}

void WarehouseBook::open()
{
    stores.setSql(QStringLiteral("select mdbh,mdmc from VX_mdzl where 1=1"));
    stores.clearParams();
    // Admins see every store; other users only their store scope.
    if (!S().isAdmin())
        stores.appendWhere(S().storeScope);
    stores.appendSql(QStringLiteral("order by mdbh"));
    stores.open();
    openList();
}

// ---- Brand suppliers --------------------------------------------------------------------
BrandSupplierList::BrandSupplierList(Connection *c)
    : RecordBook(c, {.table = QStringLiteral("VX_spzl"), .key = QStringLiteral("ID"), .menu = code::brandSuppliers,
                     // Lenses show brand "/" refractive index without its zeros, then the name; the
                     // supplier as "(" + number + ")" + name.
                     .list = QStringLiteral(
                         "select * from (select s.ID, s.spbh, "
                         "coalesce(s.pp, '') || '/' || replace(coalesce(cast(s.zsl as varchar(20)), ''), '0', '') "
                         "|| coalesce(s.pm, '') as ppmc, "
                         "'(' || coalesce(s.gysbh, '') || ')' || coalesce((select g.gysmc from VX_gyszl g "
                         "where g.gysbh = s.gysbh limit 1), '') as mdmc, s.flbh, s.mdbh "
                         "from VX_spzl s where s.ty = 'N') t where 1=1"),
                     .order = QStringLiteral("order by spbh"), .scope = RecordSpec::ByMenu}),
      types(c)
{
}

void BrandSupplierList::openTypes()
{
    // Product types are dictionary group "13", matched by name in codeOfType.
    types.setSql(QStringLiteral("select bh,mc from VX_sjzd_zb where fbh=:fbh order by bh"));
    types.setParam(QStringLiteral("fbh"), QStringLiteral("13"));
    types.open();
}

QString BrandSupplierList::codeOfType(const QString &typeName) const
{
    // The first row with that name wins; an unknown name gives an empty code.
    for (int r = 0; r < types.rowCount(); ++r)
        if (types.value(r, QStringLiteral("mc")).toString() == typeName)
            return types.value(r, QStringLiteral("bh")).toString();
    return {};
}

void BrandSupplierList::open(const QString &typeName)
{
    // An empty type name lists every type; otherwise flbh must equal the code of the named type.
    openList({}, typeName.isEmpty() ? SqlWhere() : SqlWhere::equals(QStringLiteral("flbh"), codeOfType(typeName)));
}

bool BrandSupplierList::mayEdit()
{
    // Editing needs a row to edit as well as the "修改" right.
    return !rows.isEmpty() && rights().have(code::brandSuppliers, QStringLiteral("修改"));
}

bool BrandSupplierList::mayExport()
{
    return rights().have(code::brandSuppliers, QStringLiteral("导出"));
}

BrandSupplierEditor::BrandSupplierEditor(Connection *c)
    : RecordBook(c, {.table = QStringLiteral("VX_spzl"), .key = QStringLiteral("id"), .menu = code::brandSuppliers,
                     .list = QStringLiteral("select id,gysbh,coalesce(pp,'') || '/' || coalesce(pm,'') as ppmc "
                                            "from VX_spzl where 1=1"),
                     .readOnly = {QStringLiteral("ppmc")}}),
      suppliers(c)
{
}

void BrandSupplierEditor::open(const QString &id)
{
    // The suppliers of the store scope are reloaded at each open, before the record.
    suppliers.setSql(QStringLiteral("select gysbh,gysmc from VX_gyszl where ty='N'"));
    suppliers.clearParams();
    suppliers.appendWhere(S().storeScope);
    suppliers.appendSql(QStringLiteral("order by gysbh"));
    suppliers.open();
    openRecord(id);
}

bool BrandSupplierEditor::setSupplier(const QString &gysbh)
{
    // False only when there is no row to set.
    if (rows.isEmpty())
        return false;
    rows.setValue(QStringLiteral("gysbh"), gysbh);
    return true;
}

// ---- Dictionary -------------------------------------------------------------------------
DictionaryBook::DictionaryBook(Connection *c)
    : groupBook(c, {.table = QStringLiteral("VX_sjzd"), .menu = code::dictionary,
                    .list = QStringLiteral("select * from VX_sjzd where 1=1"), .order = QStringLiteral("order by fbh"),
                    .stamps = {{QStringLiteral("in_time"), Stamp::Insert, QStringLiteral("time")},
                               {QStringLiteral("in_by"), Stamp::Insert, QStringLiteral("user")}}}),
      itemBook(c, {.table = QStringLiteral("VX_sjzd_zb"), .menu = code::dictionary,
                   .list = QStringLiteral("select * from VX_sjzd_zb where 1=1"), .order = QStringLiteral("order by mc"),
                   .defaults = {{QStringLiteral("ty"), QStringLiteral("N")}}, .stamps = userStamps()})
{
}

void DictionaryBook::open()
{
    groupBook.openList();
    loadItems();
}

QString DictionaryBook::currentGroup() const
{
    // With no groups or no current group the code is empty, and loadItems filters items on that.
    return groups.isEmpty() || groups.currentRow() < 0 ? QString() : groups.value(QStringLiteral("fbh")).toString();
}

bool DictionaryBook::mayEditGroups() const { return S().isAdmin(); }

bool DictionaryBook::addGroup()
{
    if (!mayEditGroups())
        return false;
    // A new group's code is the group count plus 10, e.g. 5 groups give "15"; a code already taken
    // is handled at save by renumberTakenGroups.
    const QString fbh = QString::number(groups.rowCount() + 10);
    groups.insert();
    // The id is set here because renumber tells saved rows from new ones by id.
    groups.setValue(QStringLiteral("id"), NewGuidId());
    groups.setValue(QStringLiteral("fbh"), fbh);
    return true;
}

bool DictionaryBook::saveRetrying(Dataset &ds, bool quiet, const std::function<bool()> &renumber)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A refused post stops at once, without the final "保存失败".
        if (!postShowing(ds))
            return false;
        // A code another user took meanwhile: renumber and try again.
        const bool saved = runLogged(QStringLiteral("保存失败"), [&] { ds.applyUpdates(); });
        if (saved) {
            if (!quiet)
                ShowInfo(QStringLiteral("保存成功"));
            return true;
        }
        // When renumbering changes nothing the failure was not a taken code, so another attempt
        // would fail the same way.
        if (!renumber())
            break;
    }
    // Reached after three failed attempts or a failure renumbering cannot help.
    ShowInfo(QStringLiteral("保存失败"));
    return false;
}

bool DictionaryBook::saveGroups()
{
    if (!mayEditGroups())
        return false;
    // With nothing pending the save counts as done.
    if (!isEditing(groups) && !groups.hasChanges())
        return true;
    // Group saves are quiet: no success message.
    return saveRetrying(groups, true, [this] { return renumberTakenGroups(); });
}

void DictionaryBook::loadItems()
{
    // An item being edited is posted before the list reopens for another group, so switching
    // groups keeps the edit.
    if (isEditing(items))
        postShowing(items);
    itemBook.openList({}, SqlWhere::equals(QStringLiteral("fbh"), currentGroup()));
}

bool DictionaryBook::addItem()
{
    // An item needs the "新建" right and a group to belong to.
    if (!rights().have(code::dictionary, QStringLiteral("新建")) || groups.isEmpty() || !itemBook.append())
        return false;
    const QString fbh = currentGroup();
    items.setValue(QStringLiteral("fbh"), fbh);
    // The code is the group code plus the row count plus 100, the new row already counted, e.g.
    // group "14" with 2 items before gives 3 rows and "14103".
    items.setValue(QStringLiteral("bh"), fbh + QString::number(items.rowCount() - 1 + 101));
    return true;
}

bool DictionaryBook::beginItemEdit()
{
    return itemBook.beginEdit();
}

bool DictionaryBook::saveItems()
{
    return saveRetrying(items, false, [this] { return renumberTakenItems(); });
}

void DictionaryBook::cancelItem()
{
    itemBook.cancel();
}

namespace {
// The (id, code) pairs on the server, as "id\x1fcode".
QSet<QString> serverValues(Connection *c, const QString &sql, const QVariantMap &params)
{
    Dataset q(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    QSet<QString> out;
    for (int r = 0; r < q.rowCount(); ++r)
        out.insert(q.value(r, 0).toString() + u'\x1f' + q.value(r, 1).toString());
    return out;
}

// Gives every row of ds whose code field collides with another id on the server the next free
// code "prefix + n" (n from `from` upward). Returns true when a code changed.
bool renumber(Dataset &ds, const QString &codeField, const QString &prefix, int from,
              const QSet<QString> &serverIdCode)
{
    QSet<QString> serverCodes, serverIds;
    for (const QString &s : serverIdCode) {
        serverIds.insert(s.section(u'\x1f', 0, 0));
        serverCodes.insert(s.section(u'\x1f', 1));
    }
    QSet<QString> localCodes;
    for (int r = 0; r < ds.rowCount(); ++r)
        localCodes.insert(ds.value(r, codeField).toString());
    bool changed = false;
    const int keep = ds.currentRow();
    for (int r = 0; r < ds.rowCount(); ++r) {
        const QString id = ds.value(r, QStringLiteral("id")).toString();
        const QString c = ds.value(r, codeField).toString();
        // A row whose id the server already has is that saved row itself, and a code the server
        // lacks is free; only unsaved rows with a taken code are renumbered.
        if (serverIds.contains(id) || !serverCodes.contains(c))
            continue;
        // Counts upward from `from`, past codes used on the server or by any local row.
        int n = from;
        while (serverCodes.contains(prefix + QString::number(n)) || localCodes.contains(prefix + QString::number(n)))
            ++n;
        // The row is made current so setValue and post act on it; post closes the edit before the
        // next row.
        ds.setCurrentRow(r);
        ds.setValue(codeField, prefix + QString::number(n));
        ds.post();
        // Recorded so a second clashing row does not receive the same code.
        localCodes.insert(prefix + QString::number(n));
        changed = true;
    }
    // The row that was current before is restored when it still exists.
    if (keep >= 0 && keep < ds.rowCount())
        ds.setCurrentRow(keep);
    return changed;
}
} // namespace

bool DictionaryBook::renumberTakenItems()
{
    const QString fbh = currentGroup();
    const auto server = serverValues(items.connection(),
                                     QStringLiteral("select id,bh from VX_sjzd_zb where fbh=:fbh"),
                                     {{QStringLiteral("fbh"), fbh}});
    // Under the group prefix, the search starts at the server's item count plus 101, e.g. 3 items
    // in group "14" try "14104" first.
    return renumber(items, QStringLiteral("bh"), fbh, int(server.size()) + 101, server);
}

bool DictionaryBook::renumberTakenGroups()
{
    const auto server = serverValues(groups.connection(), QStringLiteral("select id,fbh from VX_sjzd"), {});
    // Group codes have no prefix; the search starts at the server's group count plus 10, e.g. 6
    // groups try "16" first.
    return renumber(groups, QStringLiteral("fbh"), QString(), int(server.size()) + 10, server);
}

} // namespace vx::md

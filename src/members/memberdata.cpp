/*
 * Holds the data rules of the member-level windows: each store's levels, copying one store's
 * levels to another, and per-region rules with category rates and shops. LevelEditor records the
 * IDs of rows it created in m_new, so that raceLost rechecks only those rows. Each save goes
 * through the connection's apply, and on failure it rechecks the database to tell a lost race from
 * another error. RuleEditor keeps the rule header in rows with the rates and shops details,
 * rebuilds the details when a region is chosen, and saves all three in one apply. Deleting a whole
 * store's levels or a rule calls a server procedure, and the message it returns is shown.
 */
#include "members/memberdata.h"

#include "app/prompter.h"
#include "app/routines.h"
#include "data/dataerror.h"
#include "data/rights.h"
#include "data/session.h"
#include "data/showing.h"

namespace vx::members {

namespace {
const QString kDeleted = QStringLiteral("删除成功");
const QString kDeleteFailed = QStringLiteral("删除失败");

// Stamps by the user code; the levels' times are the business date, as the sale's tools read them.
QList<Stamp> stampsOf(const QString &created)
{
    // Insert writes both the in_ and up_ stamps. Only in_time's source comes from the caller: the
    // level editor passes "date" and the rule editor passes "time".
    return {{QStringLiteral("in_time"), Stamp::Insert, created},
            {QStringLiteral("in_by"), Stamp::Insert, QStringLiteral("user"), 30},
            {QStringLiteral("up_time"), Stamp::Insert, QStringLiteral("date")},
            {QStringLiteral("up_by"), Stamp::Insert, QStringLiteral("user"), 30},
            {QStringLiteral("up_time"), Stamp::Update, QStringLiteral("date")},
            {QStringLiteral("up_by"), Stamp::Update, QStringLiteral("user"), 30}};
}

void openWith(Dataset &ds, const QString &sql, const SqlWhere &where = {}, const QString &tail = {})
{
    // close and clearParams run first, so each call rebuilds the set from sql, where and tail
    // alone. tail goes after the where clause, which is why the group and order clauses are passed
    // there.
    ds.close();
    ds.clearParams();
    ds.setSql(sql);
    ds.appendWhere(where);
    if (!tail.isEmpty())
        ds.appendSql(tail);
    ds.open();
}

// A server procedure answering with its message; the caller is the session's user.
QString callForMessage(Connection *c, const QString &proc, const QString &keyName, const QString &key)
{
    const Session &s = Session::current();
    // Sends the key under the caller's parameter name, together with the session's user code, IP
    // and host; only the Msg output is read.
    const CallResult r = c->call(proc, {{keyName, key}, {QStringLiteral("usercode"), s.userCode},
                                        {QStringLiteral("ip"), s.machineIp}, {QStringLiteral("host"), s.machineName}});
    return r.output(QStringLiteral("Msg")).toString();
}
} // namespace

// ---- LevelList ----------------------------------------------------------------------------

LevelList::LevelList(Connection *c)
    : RecordBook(c, RecordSpec{.table = "VX_hykjf", .key = "mdbh", .menu = kMenuLevels,
                               .list = "select qymc,mdbh,mdmc from V_hykjf where 1=1",
                               .order = "group by qymc,mdbh,mdmc order by mdbh", .scope = RecordSpec::ByMenu}),
      levels(c)
{
}

// The list's key field is mdbh, so the current key is the selected store.
QString LevelList::currentStore() const
{
    return currentKey();
}

void LevelList::showLevels()
{
    openWith(levels, QStringLiteral("select * from V_hykjf where 1=1"), SqlWhere::equals(QStringLiteral("mdbh"), currentStore()),
             QStringLiteral("order by jfsj, kfl"));
}

// ---- LevelEditor --------------------------------------------------------------------------

LevelEditor::LevelEditor(Connection *c)
    : RecordBook(c, RecordSpec{
                        .table = "VX_hykjf", .key = "ID", .menu = kMenuLevels,
                        .list = "select h.ID,h.mdbh,h.flbh,h.pjyh,h.yxyh,h.lhyh,h.tyjyh,h.hlcpyh,h.jpyh,h.kfl,"
                                  "h.jfbl,h.jfsj,h.in_time,h.in_by,h.up_time,h.up_by,k.mc "
                                  "from VX_hykjf h left join V_sjzd_hyk k on h.kfl=k.bh where 1=1",
                        .order = "order by h.jfsj, h.kfl",
                        .defaults = {{"jfsj", 0.0}, {"jfbl", 1.0}},
                        .required = {{"mdbh", "门店没有选择,请检查!"}, {"kfl", "会员卡类没有选择,请检查!"}},
                        .stamps = stampsOf(QStringLiteral("date")),
                        .readOnly = {"mc"}}),
      levelList(c), stores(c)
{
    // Each appended row's ID goes into m_new, so currentIsNew and raceLost treat the row as not
    // yet in the database.
    afterAppend = [this] {
        m_new.insert(rows.value(QStringLiteral("ID")).toString());
        return true;
    };
    // Choosing a level names the row.
    rows.onFieldChange(QStringLiteral("kfl"), [this](Dataset &ds, const QString &) {
        // Every levelList row whose bh equals the chosen code sets mc. If none matches, mc keeps
        // its previous value.
        const QString code = ds.value(QStringLiteral("kfl")).toString();
        for (int r = 0; r < levelList.rowCount(); ++r)
            if (levelList.value(r, QStringLiteral("bh")).toString() == code)
                ds.setValue(QStringLiteral("mc"), levelList.value(r, QStringLiteral("mc")));
    });
}

bool LevelEditor::openRecord(const QString &store)
{
    // The level list and the stores the user may see are loaded before any row, because the kfl
    // handler and fillStore read levelList.
    openWith(levelList, QStringLiteral("select bh,mc from V_sjzd_hyk where 1=1"), {}, QStringLiteral("order by bh"));
    openWith(stores, QStringLiteral("select mdbh,mdmc,qy from V_mdzl_xz where ty='N'"), rights().storeClause(kMenuLevels),
             QStringLiteral("order by mdmc"));
    // A blank store starts a new row instead of opening a store.
    if (store.trimmed().isEmpty())
        return append();
    openStore(store);
    return true;
}

void LevelEditor::openStore(const QString &store)
{
    // Marks are cleared on every reopen, so IDs from the previous store never count as new.
    m_new.clear();
    openList({}, SqlWhere::equals(QStringLiteral("h.mdbh"), store.trimmed()));
    rows.first();
}

bool LevelEditor::append()
{
    if (!rights().have(kMenuLevels, QStringLiteral("新建")))
        return false;
    // An open row has to store first; if storeRow refuses, nothing is appended.
    if (isEditing() && !storeRow())
        return false;
    // With no pending changes, the set is reopened empty through the always-false 1=2 condition,
    // so the new row stands alone. With pending changes, the new row joins them.
    if (!rows.hasChanges()) {
        m_new.clear();
        openList({}, SqlWhere(QStringLiteral("1=2")));
    }
    return RecordBook::append();
}

QString LevelEditor::currentStore() const
{
    return rows.isEmpty() || rows.currentRow() < 0 ? QString() : rows.value(QStringLiteral("mdbh")).toString().trimmed();
}

bool LevelEditor::currentIsNew() const
{
    return !rows.isEmpty() && rows.currentRow() >= 0 && m_new.contains(rows.value(QStringLiteral("ID")).toString());
}

void LevelEditor::appendLevel(const QString &store, const QString &code, const QString &name)
{
    // Builds a complete row by hand: a fresh GUID, the same jfsj 0 and jfbl 1 as the spec
    // defaults, and the level's name. It posts the row and marks it new.
    rows.insert();
    const QString id = NewGuidId();
    rows.setValue(QStringLiteral("ID"), id);
    rows.setValue(QStringLiteral("mdbh"), store);
    rows.setValue(QStringLiteral("kfl"), code);
    rows.setValue(QStringLiteral("mc"), name);
    rows.setValue(QStringLiteral("jfsj"), 0.0);
    rows.setValue(QStringLiteral("jfbl"), 1.0);
    rows.post();
    m_new.insert(id);
}

int LevelEditor::fillStore(const QString &store)
{
    // A blank store adds nothing and returns 0.
    const QString st = store.trimmed();
    if (st.isEmpty())
        return 0;
    // The row the user was typing becomes the store's first missing level.
    if (isEditing())
        rows.cancel();
    openStore(st);
    QList<LevelChoice> all;
    for (int r = 0; r < levelList.rowCount(); ++r)
        all << LevelChoice{levelList.value(r, QStringLiteral("bh")).toString(), levelList.value(r, QStringLiteral("mc")).toString()};
    // Every level that missingLevels returns for the store's current kfl values is appended. If
    // two come back, two rows are added and 2 is returned.
    const QList<LevelChoice> missing = missingLevels(all, rows.texts(QStringLiteral("kfl")));
    for (const LevelChoice &l : missing)
        appendLevel(st, l.code, l.name);
    rows.first();
    return int(missing.size());
}

int LevelEditor::addCards()
{
    // Without the 新建 right nothing is added; otherwise the store of the current row is filled.
    if (!rights().have(kMenuLevels, QStringLiteral("新建")))
        return 0;
    return fillStore(currentStore());
}

bool LevelEditor::storeRow()
{
    if (!isEditing())
        return true;
    // Only an inserted row is checked against the database; an edit of an existing row is posted
    // directly.
    if (rows.state() == Dataset::State::Insert) {
        const QString store = rows.value(QStringLiteral("mdbh")).toString().trimmed();
        const QString level = rows.value(QStringLiteral("kfl")).toString().trimmed();
        bool taken = false;
        // A blank store skips the lookup. If the lookup fails, taken stays false and the row is
        // posted.
        runLogged(QStringLiteral("检查会员积分失败"), [&] { taken = !store.isEmpty() && levelTaken(rows.connection(), store, level); });
        if (taken) {
            // The rejected row is cancelled and dropped from m_new, and the user is told that the
            // level exists.
            m_new.remove(rows.value(QStringLiteral("ID")).toString());
            rows.cancel();
            ShowInfo(kLevelTaken);
            return false;
        }
    }
    return postShowing(rows);
}

// Checks only rows marked new and stops at the first one whose store and level are now in the
// database.
bool LevelEditor::raceLost()
{
    bool lost = false;
    runLogged(QStringLiteral("检查会员积分失败"), [&] {
        for (int r = 0; r < rows.rowCount() && !lost; ++r)
            if (m_new.contains(rows.value(r, QStringLiteral("ID")).toString()))
                lost = levelTaken(rows.connection(), rows.value(r, QStringLiteral("mdbh")).toString().trimmed(),
                                  rows.value(r, QStringLiteral("kfl")).toString().trimmed());
    });
    return lost;
}

bool LevelEditor::save(bool quietSuccess)
{
    // Posts any open row first. If nothing is pending, it returns false without a message.
    if (!storeRow() || !rows.hasChanges())
        return false;
    if (!runLogged(kSaveFailed, [this] { rows.connection()->apply({&rows}); })) {
        // Another user's save of the same store and level came first: the database let one through.
        ShowInfo(raceLost() ? kLevelTaken : kSaveFailed);
        return false;
    }
    // After a successful apply, no row counts as new any more.
    m_new.clear();
    if (!quietSuccess)
        ShowInfo(QStringLiteral("保存成功"));
    // The key and store are read here because openStore replaces the rows. The saved row is then
    // found again by its ID.
    const QString key = currentKey();
    const QString store = currentStore();
    runLogged(QStringLiteral("刷新失败"), [&] {
        openStore(store);
        rows.locate(QStringLiteral("ID"), key);
    });
    return true;
}

bool LevelEditor::deleteStore()
{
    // Needs the 删除 right and a row, and any open row must store before the question is asked.
    if (!rights().have(kMenuLevels, QStringLiteral("删除")) || rows.isEmpty() || !storeRow())
        return false;
    const QString store = currentStore();
    if (store.isEmpty() || !AskYesNo(kAskDelete))
        return false;
    QString msg;
    // The server procedure removes the store's levels and its Msg is shown as returned. The store
    // is then reopened to show what remains.
    if (!runShowing(QStringLiteral("删除失败"), [&] { msg = callForMessage(rows.connection(), QStringLiteral("SP_Hykjf_DEl"), QStringLiteral("mdbh"), store); }))
        return false;
    ShowInfo(msg);
    runLogged(QStringLiteral("刷新失败"), [&] { openStore(store); });
    return true;
}

bool LevelEditor::deleteRow()
{
    if (!rights().have(kMenuLevels, QStringLiteral("删除")) || rows.isEmpty() || !storeRow() || rows.isEmpty())
        return false;
    if (!AskYesNo(kAskDelete))
        return false;
    // The current row leaves m_new before removal, and the deletion is applied at once. On success
    // every mark is cleared.
    m_new.remove(rows.value(QStringLiteral("ID")).toString());
    rows.remove();
    const bool ok = runLogged(kDeleteFailed, [this] { rows.connection()->apply({&rows}); });
    ShowInfo(ok ? kDeleted : kDeleteFailed);
    if (ok)
        m_new.clear();
    return ok;
}

// ---- LevelCopy ----------------------------------------------------------------------------

LevelCopy::LevelCopy(Connection *c) : stores(c), m_conn(c) {}

void LevelCopy::open()
{
    // Target stores are limited by the session's store scope and to rows with ty 'N', ordered by
    // name.
    openWith(stores, QStringLiteral("select mdbh,mdmc from vx_mdzl where ty='N'"), Session::current().storeScope,
             QStringLiteral("order by mdmc"));
}

LevelCopy::Outcome LevelCopy::copy(const QString &name, const QString &source, QString *target)
{
    // A blank name is refused with a message and returns NoStore.
    const QString n = name.trimmed();
    if (n.isEmpty()) {
        ShowInfo(QStringLiteral("门店没有选择,请检查!"));
        return NoStore;
    }
    QString store;
    // The target is chosen by name: the first store whose trimmed mdmc matches gives its mdbh. If
    // no store matches, Unknown is returned without a message.
    for (int r = 0; r < stores.rowCount() && store.isEmpty(); ++r)
        if (stores.value(r, QStringLiteral("mdmc")).toString().trimmed() == n)
            store = stores.value(r, QStringLiteral("mdbh")).toString().trimmed();
    if (store.isEmpty())
        return Unknown;
    // A store that already has levels is refused before the copy procedure runs. A failed check
    // returns Failed.
    bool has = false;
    if (!runLogged(QStringLiteral("积分复制失败"), [&] { has = storeHasLevels(m_conn, store); }))
        return Failed;
    if (has) {
        ShowInfo(kLevelTaken);
        return Taken;
    }
    const bool ok = runLogged(QStringLiteral("积分复制失败"), [&] {
        m_conn->call(QStringLiteral("SP_Hykjf_Fz"), {{QStringLiteral("mdbh"), store}, {QStringLiteral("ymdbh"), source.trimmed()},
                                                    {QStringLiteral("usercode"), Session::current().userCode}});
    });
    if (!ok) {
        // A copy to the same store by another user came first: the server refused this one.
        bool taken = false;
        runLogged(QStringLiteral("积分复制失败"), [&] { taken = storeHasLevels(m_conn, store); });
        if (taken) {
            ShowInfo(kLevelTaken);
            return Taken;
        }
        return Failed;
    }
    // target is optional and receives the store number only on Copied.
    if (target)
        *target = store;
    return Copied;
}

// ---- RuleList -----------------------------------------------------------------------------

RuleList::RuleList(Connection *c)
    : RecordBook(c, RecordSpec{.table = "VX_spjf", .key = "ID", .menu = kMenuRules,
                               .list = "select a.*,b.FGroupCaption as qymc from VX_spjf as a "
                                       "left join vx_qy as B on a.qy=b.FTreeKeyID where 1=1",
                               .order = "order by a.ksrq, a.qy", .readOnly = {"qymc"}, .scope = RecordSpec::ByMenu})
{
}

bool RuleList::deleteRule()
{
    // Pending edits are posted first, and the key is read before the question is asked.
    if (!rights().have(kMenuRules, QStringLiteral("删除")) || rows.isEmpty() || !postShowing(rows))
        return false;
    const QString key = currentKey();
    if (!AskYesNo(kAskDelete))
        return false;
    QString msg;
    if (!runShowing(QStringLiteral("删除失败"), [&] { msg = callForMessage(rows.connection(), QStringLiteral("SP_spjf_DEl"), QStringLiteral("id"), key); }))
        return false;
    ShowInfo(msg);
    // After the server's message, the list is reopened; a failed refresh is only logged.
    runLogged(QStringLiteral("刷新失败"), [this] { reopen(); });
    return true;
}

// ---- RuleEditor ---------------------------------------------------------------------------

RuleEditor::RuleEditor(Connection *c)
    : RecordBook(c, RecordSpec{.table = "VX_spjf", .key = "ID", .menu = kMenuRules,
                               .record = "select * from VX_spjf where 1=1",
                               .defaults = {{"mdbh", "{store}"}},
                               .required = {{"qy", "区域没有选择,请检查!", Check::NotNull}},
                               .stamps = stampsOf(QStringLiteral("time"))}),
      regions(c), storeList(c), categories(c), rates(c), shops(c)
{
    // rates and shops are detail sets keyed by mxid and written to their own tables. The joined
    // names flbhm and mdmc are read-only, and only shops stamp in_date.
    rates.setUpdateTable(QStringLiteral("VX_spjf_spfl"));
    rates.setKeyFields({QStringLiteral("mxid")});
    rates.setReadOnlyFields({QStringLiteral("flbhm")});
    shops.setUpdateTable(QStringLiteral("VX_spjf_MD"));
    shops.setKeyFields({QStringLiteral("mxid")});
    shops.setReadOnlyFields({QStringLiteral("mdmc")});
    shops.setStamps({{QStringLiteral("in_date"), Stamp::Insert, QStringLiteral("date")}});
    afterAppend = [this] {
        // Without a valid business date, the computer's current date is used. jsrq is what
        // ruleEndFor gives for that start.
        const QDate today = Session::current().businessDate.isValid() ? Session::current().businessDate : QDate::currentDate();
        rows.setValue(QStringLiteral("ksrq"), today);
        rows.setValue(QStringLiteral("jsrq"), ruleEndFor(today));
        return true;
    };
    // Choosing a region rebuilds the details through regionChosen.
    rows.onFieldChange(QStringLiteral("qy"), [this](Dataset &, const QString &) { regionChosen(); });
}

bool RuleEditor::openRecord(const QString &key)
{
    const SqlWhere scope = rights().storeClause(kMenuRules);
    // Regions are grouped from the same scoped store view that feeds storeList.
    openWith(regions, QStringLiteral("select qy,qymc from V_mdzl_xz where ty='N'"), scope, QStringLiteral("group by qy,qymc order by qy"));
    openWith(storeList, QStringLiteral("select mdbh,mdmc,qy from V_mdzl_xz where ty='N'"), scope, QStringLiteral("order by mdbh"));
    openWith(categories, QStringLiteral("select * from V_sjzd_flbh where 1=1"), {}, QStringLiteral("order by bh"));
    // m_new is fixed from the key before opening. Details are loaded here only for an existing
    // rule; a new rule gets them in append.
    m_new = key.trimmed().isEmpty();
    const bool ok = RecordBook::openRecord(key);   // an empty key appends
    if (!m_new)
        showDetails();
    return ok;
}

bool RuleEditor::append()
{
    if (!RecordBook::append())
        return false;
    // showDetails opens rates and shops for the new row's key, ready for regionChosen to fill.
    m_new = true;
    showDetails();
    return true;
}

bool RuleEditor::beginEdit()
{
    // If an edit is already open, success is returned without starting a second one.
    if (isEditing())
        return true;
    return RecordBook::beginEdit();
}

QString RuleEditor::regionKey() const
{
    return rows.isEmpty() ? QString() : rows.value(QStringLiteral("qy")).toString();
}

void RuleEditor::showDetails()
{
    // Both detail queries filter on the rule's ID through their alias s.
    const SqlWhere byRule = SqlWhere::equals(QStringLiteral("s.ID"), currentKey());
    openWith(rates, QStringLiteral("select s.*, f.mc as flbhm from VX_spjf_spfl s left join V_sjzd_flbh f on s.flbh=f.bh where 1=1"),
             byRule, QStringLiteral("order by s.flbh"));
    openWith(shops, QStringLiteral("select s.*, m.mdmc from VX_spjf_MD s left join VX_mdzl m on s.mdbh=m.mdbh where 1=1"),
             byRule, QStringLiteral("order by s.mdbh"));
}

void RuleEditor::appendShop(const QString &store, const QString &name)
{
    shops.insert();
    shops.setValue(QStringLiteral("mxid"), NewGuidId());
    shops.setValue(QStringLiteral("ID"), currentKey());
    shops.setValue(QStringLiteral("mdbh"), store);
    shops.setValue(QStringLiteral("mdmc"), name);
    shops.post();
}

void RuleEditor::regionChosen()
{
    // An empty region still clears shops but adds no store.
    const QString region = regionKey();
    // Rates are seeded only when empty: one row per category at rate 0, so changing the region
    // keeps rates already typed.
    if (rates.isEmpty())
        for (int r = 0; r < categories.rowCount(); ++r) {
            rates.insert();
            rates.setValue(QStringLiteral("mxid"), NewGuidId());
            rates.setValue(QStringLiteral("ID"), currentKey());
            rates.setValue(QStringLiteral("flbh"), categories.value(r, QStringLiteral("bh")));
            rates.setValue(QStringLiteral("flbhm"), categories.value(r, QStringLiteral("mc")));
            rates.setValue(QStringLiteral("spjf"), 0.0);
            rates.post();
        }
    // Shops are always replaced. For a region holding 3 stores in storeList, shops ends with those
    // 3 rows.
    while (!shops.isEmpty()) {
        shops.last();
        shops.remove();
    }
    for (int r = 0; r < storeList.rowCount(); ++r)
        if (!region.isEmpty() && storeList.value(r, QStringLiteral("qy")).toString() == region)
            appendShop(storeList.value(r, QStringLiteral("mdbh")).toString(), storeList.value(r, QStringLiteral("mdmc")).toString());
    rates.first();
    shops.first();
}

bool RuleEditor::mayChangeDetails()
{
    // A new rule, or one being edited, may change its details without the 修改 right; otherwise the
    // right is required.
    return !rows.isEmpty() && (m_new || isEditing() || rights().have(kMenuRules, QStringLiteral("修改")));
}

bool RuleEditor::setRate(int row, double rate)
{
    // A row outside the rates, or no right, returns false with nothing changed.
    if (row < 0 || row >= rates.rowCount() || !mayChangeDetails())
        return false;
    rates.setCurrentRow(row);
    rates.edit();
    rates.setValue(QStringLiteral("spjf"), rate);
    rates.post();
    return true;
}

bool RuleEditor::mayAddStores()
{
    return !rows.isEmpty() && rights().have(kMenuRules, QStringLiteral("修改"));
}

int RuleEditor::addStores(const QStringList &stores)
{
    if (rows.isEmpty())
        return 0;
    // Store numbers are trimmed before matching. A store missing from storeList is added with an
    // empty name.
    const QStringList have = shops.texts(QStringLiteral("mdbh"));
    int added = 0;
    for (const QString &s : stores) {
        if (have.contains(s.trimmed()))
            continue;
        QString name;
        for (int r = 0; r < storeList.rowCount(); ++r)
            if (storeList.value(r, QStringLiteral("mdbh")).toString() == s.trimmed())
                name = storeList.value(r, QStringLiteral("mdmc")).toString();
        appendShop(s.trimmed(), name);
        ++added;
    }
    return added;
}

bool RuleEditor::removeStore()
{
    if (shops.isEmpty() || shops.currentRow() < 0 || !mayChangeDetails())
        return false;
    if (!AskYesNo(QStringLiteral("确定要删除该门店吗？")))
        return false;
    shops.remove();
    return true;
}

bool RuleEditor::removeAllStores()
{
    if (shops.isEmpty() || !mayChangeDetails())
        return false;
    if (!AskYesNo(QStringLiteral("确定要删除全部门店吗？")))
        return false;
    while (!shops.isEmpty()) {
        shops.last();
        shops.remove();
    }
    return true;
}

bool RuleEditor::dirty() const
{
    // vx::isEditing(rates) also counts a rate row that is still open for editing.
    return isEditing() || rows.hasChanges() || rates.hasChanges() || shops.hasChanges() || vx::isEditing(rates);
}

bool RuleEditor::save(bool quietSuccess)
{
    if (!dirty())
        return false;
    // A new rule whose region already has a rule is refused before anything is posted. A failed
    // check counts as not taken.
    if (rows.state() == Dataset::State::Insert && !rows.value(QStringLiteral("qy")).isNull()) {
        bool taken = false;
        if (!runLogged(QStringLiteral("检查区域失败"), [&] { taken = regionTaken(rows.connection(), rows.value(QStringLiteral("qy")).toLongLong()); }))
            taken = false;
        if (taken) {
            ShowInfo(kRegionTaken);
            return false;
        }
    }
    // Every set is posted before the single apply, and the first one that fails stops the save.
    for (Dataset *ds : {&rows, &rates, &shops})
        if (!postShowing(*ds))
            return false;
    if (!runLogged(kSaveFailed, [this] { rows.connection()->apply({&rows, &rates, &shops}); })) {
        // Two users saving a rule for one region at once: the database let one through.
        bool taken = false;
        // Only a new rule is rechecked for a region clash; any other failure shows kSaveFailed.
        if (m_new)
            runLogged(QStringLiteral("检查区域失败"), [&] { taken = regionTaken(rows.connection(), rows.value(QStringLiteral("qy")).toLongLong()); });
        ShowInfo(taken ? kRegionTaken : kSaveFailed);
        return false;
    }
    m_new = false;
    if (!quietSuccess)
        ShowInfo(QStringLiteral("保存成功"));
    // Read back by its key: the stamps the server wrote show.
    const QString key = currentKey();
    // Reopening by key brings back the header, and showDetails reloads both detail sets.
    runLogged(QStringLiteral("刷新失败"), [&] {
        RecordBook::openRecord(key);
        showDetails();
    });
    return true;
}

// Gives the parsed double, or a null QVariant when parseRate yields nothing.
QVariant numberValue(const QString &text)
{
    const std::optional<double> v = parseRate(text);
    return v ? QVariant(*v) : QVariant();
}

} // namespace vx::members

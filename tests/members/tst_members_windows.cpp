// The member windows offscreen, found by objectName, on SQLite and (VX_TEST_PG) PostgreSQL, and
// once more through a vxserver over HTTP: levels per store (add, fill the missing levels, edit,
// delete a row, delete the store, copy), rules per region (categories and stores on choosing a
// region, validity, the exchange rate), the rights of every action, two users saving the same
// store's level or the same region's rule at once, and what a sale reads of rows the windows
// wrote.
#include "memberfixture.h"

#include "common/driver.h"

#include "controls/datagrid.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "masterdata/orgwindows.h"
#include "members/memberwindows.h"
#include "members/pointsrules.h"
#include "workspace/windowregistry.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace vx;
using namespace vx::members;
using namespace Qt::StringLiterals;
using vxtest::click;
using vxtest::topLevel;
using vxtest::type;

namespace {

// Levels of the dictionary (group 12) and two of the eight categories (group 13).
const QString kNormal = u"12101"_s, kSilver = u"12102"_s, kGold = u"12103"_s, kDiamond = u"12104"_s;
const QString kLens = u"13100"_s, kFrame = u"13104"_s;

// Every helper below reaches the database, sessions and prompter through the one World reference
// that vxtest::world() returns.
vxtest::World &w() { return vxtest::world(); }
// Tests put the replies to the next confirmations into answers before an action, then read
// lastText() or texts() afterwards to see what the windows said.
ScriptedPrompter &prompts() { return w().prompts(); }

using membertest::addLevel;
using membertest::start;

// Runs a count query through the World with named parameters; p stays empty for queries that have
// no placeholders.
int count(const QString &sql, const QVariantMap &p = {}) { return w().count(sql, p); }

// Marks the window to delete itself on close and shows it, returning the same pointer so a test
// can build and show a window in one expression; cleanup's closeWindows then frees it after each
// row.
template <class T>
T *shown(T *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

// Finds the QAction by objectName anywhere under root and fires it. A missing action fails the
// test through QVERIFY2, which returns from this helper only.
void trigger(QWidget *root, const QString &action)
{
    auto *a = root->findChild<QAction *>(action);
    QVERIFY2(a, qPrintable(action));
    a->trigger();
}

// Picks the store by its item data (the store code), not its text. setCurrentIndex raises
// currentIndexChanged but never activated, so activated is emitted by hand to stand in for the
// user's pick.
void chooseStore(TFMjfyhysd_edit *e, const QString &store)
{
    auto *box = vxtest::child<QComboBox>(e, u"Cmdbh"_s);
    QVERIFY(box && box->isEnabled());
    const int at = box->findData(store);
    QVERIFY(at >= 0);
    box->setCurrentIndex(at);
    emit box->activated(at);
}

// Picks the region by its visible text. No activated signal is raised here: rulePerRegion shows
// that the categories and stores arrive on the index change alone.
void chooseRegion(TFMspjfsd_edit *e, const QString &name)
{
    auto *box = vxtest::child<QComboBox>(e, u"Cqy"_s);
    QVERIFY(box && box->isEnabled());
    const int at = box->findText(name);
    QVERIFY(at >= 0);
    box->setCurrentIndex(at);
}

// The editor's row of a level (made current).
void goToLevel(TFMjfyhysd_edit *e, const QString &level)
{
    // locate moves the dataset's current row to the row whose kfl equals level; QVERIFY fails when
    // no such row exists.
    QVERIFY(e->ed().rows.locate(u"kfl"_s, level));
    // Moves the grid to the same row, so the bound edit boxes (such as Ejfsj) show this level and
    // typing into them writes to it.
    e->grid()->setCurrentSourceRow(e->ed().rows.currentRow());
}

double levelThreshold(const QString &store, const QString &level)
{
    return w().scalar(u"select jfsj from VX_hykjf where mdbh=:m and kfl=:k"_s, {{u"m"_s, store}, {u"k"_s, level}}).toDouble();
}

// A second user's client, on its own connection and session.
std::unique_ptr<Connection> otherUser(const QString &user)
{
    // The server ends a session whose user has no row: give the user one.
    w().owner(u"insert into VX_xtyh (id, yhbh, yhmc, ty) select :id, :u, :u, 'N' "
              "where not exists (select 1 from VX_xtyh where upper(yhbh) = upper(:u))"_s,
              {{u"id"_s, u"O"_s + user}, {u"u"_s, user}});
    // The label names the new connection, and bind then ties that label's session to the user and
    // to login store MD001.
    const QString label = u"(0001)other-"_s + user;
    auto c = w().connect(label);
    w().bind(label, user, u"MD001"_s);
    return c;
}

} // namespace

// Each slot with a _data companion runs once per data row, and every row carries a backend column;
// start() at the top of each test prepares the world for that row.
class TestMembersWindows : public QObject {
    Q_OBJECT
private slots:
    // Runs after every data row and closes the windows it left open, so the next row starts with
    // none.
    void cleanup() { vxtest::closeWindows(); }
    // Runs once after the last test and closes the World.
    void cleanupTestCase() { w().close(); }

    // Adds one row per backend and no other columns, for tests that need nothing but the backend.
    void registryAndTitles_data() { vxtest::addBackendRows(); }
    void registryAndTitles()
    {
        // start() with no arguments acts as the user that later checks find as ADMIN in the in_by
        // and up_by columns.
        start();
        WindowRegistry &r = WindowRegistry::instance();
        // Clearing first makes the registry hold only the member windows, and the clear at the end
        // leaves it empty for later tests.
        r.clear();
        registerMemberWindows(r);
        BusinessWindow *levels = r.open(kMenuLevels);
        QVERIFY(levels);
        QCOMPARE(levels->objectName(), u"TFMjfyhysd"_s);
        QCOMPARE(levels->windowTitle(), u"会员卡升级设定"_s);
        BusinessWindow *rules = r.open(kMenuRules);
        QCOMPARE(rules->objectName(), u"TFMspjfsd"_s);
        QCOMPARE(rules->windowTitle(), u"商品积分设定"_s);
        // Each window keeps one instance.
        QCOMPARE(r.open(kMenuLevels), levels);
        r.clear();
    }

    // Choosing a store adds a row (threshold 0) for every level it lacks, keeps the others,
    // and stores nothing before "保存(C)".
    void levelsFillStore_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QVariantMap>("present");   // level -> threshold already stored
        // added is always 4 minus the number of present levels: for example "some" stores two
        // levels, so choosing the store adds the other 2.
        QTest::addColumn<int>("added");
        for (const QString &b : vxtest::backendNames()) {
            QTest::addRow("%s none", qPrintable(b)) << b << QVariantMap{} << 4;
            QTest::addRow("%s some", qPrintable(b)) << b << QVariantMap{{kNormal, 0.0}, {kSilver, 1000.0}} << 2;
            QTest::addRow("%s all", qPrintable(b))
                << b << QVariantMap{{kNormal, 0.0}, {kSilver, 1000.0}, {kGold, 3000.0}, {kDiamond, 9000.0}} << 0;
        }
    }
    void levelsFillStore()
    {
        QFETCH(QVariantMap, present);
        QFETCH(int, added);
        start();
        // The stored levels go in before the editor opens, so choosing the store finds them.
        for (auto it = present.begin(); it != present.end(); ++it)
            addLevel(u"MD002"_s, it.key(), it.value().toDouble());
        // An empty key opens the editor on a new record: Insert is off and Save is on while it
        // edits.
        auto *e = shown(new TFMjfyhysd_edit(QString()));
        QCOMPARE(e->windowTitle(), u"会员卡升级编辑"_s);
        QVERIFY(!vxtest::child<QWidget>(e, u"sbInsert"_s)->isEnabled());
        QVERIFY(vxtest::child<QWidget>(e, u"sbSave"_s)->isEnabled());
        chooseStore(e, u"MD002"_s);
        // Four rows whatever the case: the stored levels plus the ones filled in. The next line
        // shows that the filling stays in memory.
        QCOMPARE(e->ed().rows.rowCount(), 4);
        QCOMPARE(count(u"select count(*) from VX_hykjf"_s), int(present.size()));
        // Each level that was already stored keeps its stored threshold in the editor.
        for (auto it = present.begin(); it != present.end(); ++it) {
            goToLevel(e, it.key());
            QCOMPARE(e->ed().rows.value(u"jfsj"_s).toDouble(), it.value().toDouble());
        }
        // With all four levels stored there is nothing to add, so Save stays disabled and the case
        // ends here.
        if (added == 0) {
            QVERIFY(!vxtest::child<QWidget>(e, u"sbSave"_s)->isEnabled());
            return;
        }
        // Diamond is stored in neither "none" nor "some", so in both cases it is one of the rows
        // that choosing the store added.
        goToLevel(e, kDiamond);
        QCOMPARE(e->ed().rows.value(u"mc"_s).toString(), u"钻石卡"_s);
        type(e, u"Ejfsj"_s, u"12000"_s);
        click(e, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);
        // Four rows in the database: the ones that were present plus the added ones, each stored
        // by the one save.
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD002'"_s), 4);
        QCOMPARE(levelThreshold(u"MD002"_s, kDiamond), 12000.0);
        if (present.contains(kSilver))
            QCOMPARE(levelThreshold(u"MD002"_s, kSilver), 1000.0);
        // The server stamped the new rows with the user and the business date.
        QCOMPARE(count(u"select count(*) from VX_hykjf where in_by='ADMIN' and in_time is not null and jfbl=1"_s), added);
        QCOMPARE(e->findChild<QLineEdit *>(u"Ein_by"_s)->text(), u"ADMIN"_s);   // read back after the save
        // After a save the editor leaves editing: Insert comes back on, Save goes off and the
        // store box stays locked.
        QVERIFY(vxtest::child<QWidget>(e, u"sbInsert"_s)->isEnabled());
        QVERIFY(!vxtest::child<QWidget>(e, u"sbSave"_s)->isEnabled());
        QVERIFY(!vxtest::child<QWidget>(e, u"Cmdbh"_s)->isEnabled());
    }

    // "加入会员卡" fills a stored store; an edit, "删除行" and "删除" act on the server.
    void levelsEditAndDelete_data() { vxtest::addBackendRows(); }
    void levelsEditAndDelete()
    {
        start();
        addLevel(u"MD001"_s, kNormal, 0);
        addLevel(u"MD001"_s, kSilver, 1000);
        // Opening with a stored store's code loads its two levels and locks both the store and the
        // level boxes.
        auto *e = shown(new TFMjfyhysd_edit(u"MD001"_s));
        QCOMPARE(e->ed().rows.rowCount(), 2);
        QVERIFY(!vxtest::child<QWidget>(e, u"Cmdbh"_s)->isEnabled());
        QVERIFY(!vxtest::child<QWidget>(e, u"Ckfl"_s)->isEnabled());
        QCOMPARE(vxtest::child<QComboBox>(e, u"Cmdbh"_s)->currentText(), u"MD001  总店"_s);
        // Fills in the levels the store lacks: 2 stored + 2 missing gives 4 rows, still unsaved.
        trigger(e, u"acAddCards"_s);
        QCOMPARE(e->ed().rows.rowCount(), 4);
        goToLevel(e, kSilver);
        type(e, u"Ejfsj"_s, u"1500"_s);
        // One save stores the edited silver row and the two added rows, so the store ends with 4
        // rows and silver at 1500.
        click(e, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);
        QCOMPARE(levelThreshold(u"MD001"_s, kSilver), 1500.0);
        // The edited row carries the saving user in up_by.
        QCOMPARE(w().scalar(u"select up_by from VX_hykjf where mdbh='MD001' and kfl=:k"_s, {{u"k"_s, kSilver}}).toString(),
                 u"ADMIN"_s);
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD001'"_s), 4);

        goToLevel(e, kGold);
        // A declined confirmation deletes nothing, so the count stays at 4.
        prompts().answers = {false};
        trigger(e, u"acDeleteRow"_s);
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD001'"_s), 4);
        prompts().answers = {true};
        // Accepted, the row deletion reaches the server at once, with no Save: 4 rows become 3.
        trigger(e, u"acDeleteRow"_s);
        QCOMPARE(prompts().lastText(), u"删除成功"_s);
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD001' and kfl=:k"_s, {{u"k"_s, kGold}}), 0);
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD001'"_s), 3);

        prompts().answers = {true};
        // Deleting the whole store asks its own question, removes all of the store's rows, empties
        // the editor and leaves an entry in VX_LOGS.
        click(e, u"sbDelete"_s);
        QVERIFY(prompts().texts().contains(u"确定要删除吗？"_s));
        QVERIFY(prompts().lastText().startsWith(u"删除成功"_s));   // the server's text, as it comes
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD001'"_s), 0);
        QCOMPARE(e->ed().rows.rowCount(), 0);
        QCOMPARE(count(u"select count(*) from VX_LOGS where czlx='删除'"_s) > 0, true);
    }

    // The list: stores with levels in the store clause, the levels of the current one.
    void levelList_data() { vxtest::addBackendRows(); }
    void levelList()
    {
        // U1 gets query, new, edit and delete; the list's store clause then limits it to U1's
        // stores.
        start(u"U1"_s, {u"cx"_s, u"xz"_s, u"bj"_s, u"sc"_s});
        addLevel(u"MD001"_s, kNormal, 0);
        addLevel(u"MD001"_s, kGold, 3000);
        addLevel(u"MD002"_s, kNormal, 0);
        addLevel(u"MD003"_s, kNormal, 0);   // not U1's store
        auto *l = shown(new TFMjfyhysd);
        // MD003 has a level but is left out, since it is not one of U1's stores.
        QCOMPARE(l->list().rows.texts(u"mdbh"_s), (QStringList{u"MD001"_s, u"MD002"_s}));
        QCOMPARE(l->list().rows.value(u"mdmc"_s).toString(), u"总店"_s);
        // The detail follows the current list row. The first row is MD001, which has two levels.
        QCOMPARE(l->list().levels.texts(u"mc"_s), (QStringList{u"普通卡"_s, u"金卡"_s}));
        // Moving to the second store (MD002) reloads the detail, which holds its single level.
        l->grid()->setCurrentSourceRow(1);
        QCOMPARE(l->list().levels.rowCount(), 1);
        // With "查本门店" the list holds the login store only.
        w().setRights(u"U1"_s, {kMenuLevels}, {u"cx"_s, u"glmd"_s});
        // The login comes again so that the new rights and the login store apply to windows opened
        // from here on.
        w().login(u"U1"_s, u"MD001"_s);
        auto *own = shown(new TFMjfyhysd);
        QCOMPARE(own->list().rows.texts(u"mdbh"_s), QStringList{u"MD001"_s});
    }

    // Copying a store's levels: to a store without levels, to one with some (refused, the
    // dialog stays), without a store (refused, stays).
    void levelsCopy_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("target");    // the name typed into the box
        QTest::addColumn<bool>("targetHasLevels");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("copied");
        // Each backend runs all four cases. message is empty when no refusal is expected, and
        // copied counts the rows expected in MD002 afterwards.
        for (const QString &b : vxtest::backendNames()) {
            QTest::addRow("%s to a store with none", qPrintable(b)) << b << u"分店"_s << false << QString() << 2;
            QTest::addRow("%s to a store with some", qPrintable(b))
                << b << u"分店"_s << true << u"此门店已设会员积分,请选其它门店!"_s << 0;
            QTest::addRow("%s without a store", qPrintable(b)) << b << QString() << false << u"门店没有选择,请检查!"_s << 0;
            // A name no store has: the dialog closes and nothing happens.
            QTest::addRow("%s unknown name", qPrintable(b)) << b << u"无此店"_s << false << QString() << 0;
        }
    }
    void levelsCopy()
    {
        QFETCH(QString, target);
        QFETCH(bool, targetHasLevels);
        QFETCH(QString, message);
        QFETCH(int, copied);
        start();
        addLevel(u"MD001"_s, kNormal, 0);
        addLevel(u"MD001"_s, kGold, 3000);
        // When the target already has levels it gets exactly one (diamond), which the refused case
        // then finds unchanged.
        if (targetHasLevels)
            addLevel(u"MD002"_s, kDiamond, 9000);
        auto *e = shown(new TFMjfyhysd_edit(u"MD001"_s));
        // Copy opens the TFMhyjffz dialog as a top-level window and passes the source store to it
        // as the djmd argument.
        click(e, u"sbCopy"_s);
        auto *d = topLevel<TFMhyjffz>(u"TFMhyjffz"_s);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), u"积分复制"_s);
        QCOMPARE(d->arguments().value(u"djmd"_s).toString(), u"MD001"_s);
        // The target is given by its name, as typed into the box, and not by its code.
        d->storeBox()->setCurrentText(target);
        click(d, u"btOk"_s);
        // A refused copy shows its message, keeps the dialog open and leaves MD002 as it was.
        if (!message.isEmpty()) {
            QCOMPARE(prompts().lastText(), message);
            QVERIFY(topLevel(u"TFMhyjffz"_s));
            QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD002'"_s), targetHasLevels ? 1 : 0);
            return;
        }
        QVERIFY(!topLevel(u"TFMhyjffz"_s));
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD002'"_s), copied);
        // An unknown name closes the dialog without a prompt and copies nothing; the editor stays
        // on MD001.
        if (copied == 0) {
            QCOMPARE(e->ed().currentStore(), u"MD001"_s);
            QCOMPARE(prompts().shown.size(), 0);
            return;
        }
        // The copy carries the source's thresholds, here gold at 3000, and holds one row for each
        // of the source's 2 levels.
        QCOMPARE(levelThreshold(u"MD002"_s, kGold), 3000.0);
        // The editor shows the target store.
        QCOMPARE(e->ed().currentStore(), u"MD002"_s);
        QCOMPARE(e->ed().rows.rowCount(), copied);
    }

    // A new rule: validity from today for 24 months, categories and the region's stores on
    // choosing a region, rates kept when the region changes, all saved in one go.
    void rulePerRegion_data() { vxtest::addBackendRows(); }
    void rulePerRegion()
    {
        start();
        auto *e = shown(new TFMspjfsd_edit(QString()));
        QCOMPARE(e->windowTitle(), u"商品积分编辑"_s);
        // The default dates come from the session's business date, not from the system clock, and
        // the end date lies 24 months after the start.
        const QDate today = Session::current().businessDate;
        QCOMPARE(vxtest::child<QDateEdit>(e, u"Eksrq"_s)->date(), today);
        QCOMPARE(vxtest::child<QDateEdit>(e, u"Ejsrq"_s)->date(), today.addMonths(24));
        QCOMPARE(vxtest::child<QComboBox>(e, u"Cqy"_s)->count(), 2);
        chooseRegion(e, u"华东"_s);
        // A region choice fills a row for each of the eight categories, with kLens first.
        QCOMPARE(e->ed().rates.rowCount(), 8);
        QCOMPARE(e->ed().rates.texts(u"flbh"_s).first(), kLens);
        // value(row, field) reads a row by its index without moving the current row.
        QCOMPARE(e->ed().rates.value(0, u"flbhm"_s).toString(), u"镜片"_s);
        QCOMPARE(e->ed().shops.texts(u"mdbh"_s), (QStringList{u"MD001"_s, u"MD002"_s}));
        QCOMPARE(e->ed().shops.value(0, u"mdmc"_s).toString(), u"总店"_s);
        // A rate typed into the category grid.
        QAbstractItemModel *m = e->rateGrid()->sourceModel();
        // The rate column is found by its header text, not its position, and the value is set
        // through the grid's source model as an edit in the grid would be.
        int rateCol = -1;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == u"积分比例"_s)
                rateCol = c;
        QVERIFY(rateCol >= 0);
        QVERIFY(m->setData(m->index(0, rateCol), 2.0));
        // Choosing the region again replaces the stores and keeps the rates.
        chooseRegion(e, u"华西"_s);
        QCOMPARE(e->ed().shops.texts(u"mdbh"_s), QStringList{u"MD003"_s});
        QCOMPARE(e->ed().rates.rowCount(), 8);
        QCOMPARE(e->ed().rates.value(0, u"spjf"_s).toDouble(), 2.0);
        type(e, u"Eqysm"_s, u"西区"_s);
        type(e, u"Ejfdh"_s, u"10"_s);
        vxtest::child<QDateEdit>(e, u"Eksrq"_s)->setDate(QDate(2025, 1, 1));
        vxtest::child<QDateEdit>(e, u"Ejsrq"_s)->setDate(QDate(2025, 12, 31));
        // Insert stays off while the new rule is unsaved; after the save it comes on and the
        // region box locks.
        QVERIFY(!vxtest::child<QWidget>(e, u"sbInsert"_s)->isEnabled());
        click(e, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);
        QVERIFY(!vxtest::child<QWidget>(e, u"Cqy"_s)->isEnabled());
        QVERIFY(vxtest::child<QWidget>(e, u"sbInsert"_s)->isEnabled());
        // The rule's own mdbh is MD001, while its store list holds only MD003.
        QCOMPARE(count(u"select count(*) from VX_spjf where qy=2 and jfdh=10 and mdbh='MD001' and in_by='ADMIN'"_s), 1);
        QCOMPARE(w().scalar(u"select ksrq from VX_spjf"_s).toDate(), QDate(2025, 1, 1));
        QCOMPARE(w().scalar(u"select jsrq from VX_spjf"_s).toDate(), QDate(2025, 12, 31));
        QCOMPARE(count(u"select count(*) from VX_spjf_spfl"_s), 8);
        QCOMPARE(count(u"select count(*) from VX_spjf_MD where mdbh='MD003' and in_date is not null"_s), 1);
        // What a sale reads: the rule has ended, and still applies.
        PointsRules rules(&TDMDB::instance().RFConn);
        // Row 0 is kLens, which got the 2.0 typed earlier; kFrame was never set and reads 0. MD001
        // gets 0 as well, because only the store list counts, not the rule's mdbh.
        QCOMPARE(rules.earningRate(u"MD003"_s, kLens), 2.0);
        QCOMPARE(rules.earningRate(u"MD003"_s, kFrame), 0.0);
        QCOMPARE(rules.pointsToMoneyRate(u"MD003"_s), 10.0);
        QCOMPARE(rules.pointsToMoneyRate(u"MD001"_s), 0.0);
    }

    // The exchange rate box takes digits and one "." only; what stands in it is stored.
    void exchangeRate_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("stored");   // a box left empty keeps the column's 0
        for (const QString &b : vxtest::backendNames()) {
            // The box keeps digits and the first "." only. For example "1.2.5" loses its second
            // point and becomes 1.25, "-3e2" loses its sign and the e and becomes 32, and the
            // quote text keeps only its three 1s, giving 111.
            QTest::addRow("%s whole", qPrintable(b)) << b << u"10"_s << u"10"_s << 10.0;
            QTest::addRow("%s decimal", qPrintable(b)) << b << u"2.5"_s << u"2.5"_s << 2.5;
            QTest::addRow("%s second point", qPrintable(b)) << b << u"1.2.5"_s << u"1.25"_s << 1.25;
            QTest::addRow("%s sign and exponent", qPrintable(b)) << b << u"-3e2"_s << u"32"_s << 32.0;
            QTest::addRow("%s letters", qPrintable(b)) << b << u"abc"_s << QString() << 0.0;
            QTest::addRow("%s quote", qPrintable(b)) << b << u"1' or '1'='1"_s << u"111"_s << 111.0;
        }
    }
    void exchangeRate()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, stored);
        start();
        // The QFETCH above declares a local QString named shown, which hides the helper, so the
        // helper is reached through ::.
        auto *e = ::shown(new TFMspjfsd_edit(QString()));
        chooseRegion(e, u"华东"_s);
        type(e, u"Ejfdh"_s, typed);
        // The filtering happens as the text is typed, before any save.
        QCOMPARE(e->findChild<QLineEdit *>(u"Ejfdh"_s)->text(), shown);
        click(e, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);
        QCOMPARE(w().scalar(u"select jfdh from VX_spjf"_s).toDouble(), stored);
    }

    // A second rule for a region is refused and stays in the window; the list deletes a rule
    // with its categories and stores; the stores of a rule come and go by the context menu.
    void ruleRegionTakenAndStores_data() { vxtest::addBackendRows(); }
    void ruleRegionTakenAndStores()
    {
        start();
        auto *first = shown(new TFMspjfsd_edit(QString()));
        chooseRegion(first, u"华东"_s);
        click(first, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);
        // The stores: one removed, all removed, picked again in the region's picker.
        prompts().answers = {true};
        // Removing the current store asks first, and the changed store list turns Save back on.
        trigger(first, u"acRemoveStore"_s);
        QCOMPARE(prompts().texts().at(prompts().texts().size() - 1), u"确定要删除该门店吗？"_s);
        QCOMPARE(first->ed().shops.rowCount(), 1);
        QVERIFY(vxtest::child<QWidget>(first, u"sbSave"_s)->isEnabled());
        prompts().answers = {true};
        trigger(first, u"acRemoveAll"_s);
        QCOMPARE(first->ed().shops.rowCount(), 0);
        // Adding stores opens the TFMmdxxxz picker for the region. Marking all its stores and
        // selecting brings both of the region's stores back.
        trigger(first, u"acAddStore"_s);
        auto *picker = topLevel<TFMmdxxxz>(u"TFMmdxxxz"_s);
        QVERIFY(picker);
        picker->picker.markAll();
        click(picker, u"sbSelect"_s);
        QCOMPARE(first->ed().shops.texts(u"mdbh"_s), (QStringList{u"MD001"_s, u"MD002"_s}));
        click(first, u"sbSave"_s);
        QCOMPARE(count(u"select count(*) from VX_spjf_MD"_s), 2);
        first->close();

        auto *second = shown(new TFMspjfsd_edit(QString()));
        chooseRegion(second, u"华东"_s);
        type(second, u"Eqysm"_s, u"second"_s);
        // A second rule for a region that already has one is refused. The window keeps editing and
        // keeps what was typed, and the table still holds one rule.
        click(second, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"已有此区域,请选其它区域!"_s);
        QVERIFY(second->ed().isEditing());
        QCOMPARE(second->findChild<QLineEdit *>(u"Eqysm"_s)->text(), u"second"_s);
        QCOMPARE(count(u"select count(*) from VX_spjf"_s), 1);
        second->close();

        auto *list = shown(new TFMspjfsd);
        QCOMPARE(list->list().rows.rowCount(), 1);
        QCOMPARE(list->list().rows.value(u"qymc"_s).toString(), u"华东"_s);
        prompts().answers = {true};
        // One delete in the list removes the rule and its rows in both detail tables, as the loop
        // below checks.
        click(list, u"btDelete"_s);
        QCOMPARE(list->list().rows.rowCount(), 0);
        for (const QString t : {u"VX_spjf"_s, u"VX_spjf_spfl"_s, u"VX_spjf_MD"_s})
            QCOMPARE(count(u"select count(*) from "_s + t), 0);
    }

    // Every action checks its right; a refusal tells which and changes nothing.
    void rightsPerAction_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("missing");   // the flag withheld
        QTest::addColumn<QString>("right");
        // Each row gives the case name, the flag withheld and the right's name as the refusal
        // shows it.
        const QList<std::array<const char *, 3>> rows{
            {"levels new", "xz", "新建"},      {"levels edit", "bj", "修改"},   {"level delete store", "sc", "删除"},
            {"level delete row", "sc", "删除"}, {"level copy", "xz", "新建"},   {"level add cards", "xz", "新建"},
            {"level type", "bj", "修改"},       {"rules new", "xz", "新建"},    {"rules edit", "bj", "修改"},
            {"rules delete", "sc", "删除"},     {"rules export", "dc", "导出"}, {"rule add stores", "bj", "修改"}};
        for (const QString &b : vxtest::backendNames())
            for (const auto &r : rows)
                QTest::addRow("%s %s", qPrintable(b), r[0]) << b << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1])
                                                          << QString::fromUtf8(r[2]);
    }
    void rightsPerAction()
    {
        QFETCH(QString, action);
        QFETCH(QString, missing);
        QFETCH(QString, right);
        // cx is never withheld, so each window can open; only the flag under test is removed.
        QStringList flags{u"cx"_s, u"xz"_s, u"bj"_s, u"sc"_s, u"dc"_s};
        flags.removeAll(missing);
        start(u"U1"_s, flags);
        addLevel(u"MD001"_s, kNormal, 0);
        addLevel(u"MD001"_s, kSilver, 800);
        // The rule and its store are written directly, so the rule lists and editors have a row
        // without needing any right.
        w().owner(u"insert into VX_spjf (ID, qy, mdbh, jfdh) values ('R1', 1, 'MD001', 5)"_s);
        w().owner(u"insert into VX_spjf_MD (mxid, ID, mdbh) values ('M1', 'R1', 'MD001')"_s);
        const QString refusal = u"用户[U1]没有["_s + right + u"]权限"_s;
        // The level rows plus the rule-store rows, to prove afterwards that the refused action
        // changed neither.
        const int before = count(u"select count(*) from VX_hykjf"_s) + count(u"select count(*) from VX_spjf_MD"_s);
        // Any confirmation the action raises is accepted, so only the rights check can stop it.
        prompts().answers = {true, true};
        if (action.startsWith(u"levels "_s)) {
            auto *l = shown(new TFMjfyhysd);
            l->grid()->setCurrentSourceRow(0);
            // From the level list, a refused new or edit opens no editor.
            click(l, action.endsWith(u"new"_s) ? u"sbInsert"_s : u"sbEdit"_s);
            QVERIFY(!topLevel(u"TFMjfyhysd_edit"_s));
        } else if (action.startsWith(u"level "_s)) {
            auto *e = shown(new TFMjfyhysd_edit(u"MD001"_s));
            if (action.endsWith(u"delete store"_s))
                click(e, u"sbDelete"_s);
            else if (action.endsWith(u"delete row"_s))
                trigger(e, u"acDeleteRow"_s);
            else if (action.endsWith(u"copy"_s))
                click(e, u"sbCopy"_s);
            else if (action.endsWith(u"add cards"_s))
                trigger(e, u"acAddCards"_s);
            else
                type(e, u"Ejfsj"_s, u"5"_s);
            // Whatever the refused action was, the editor keeps its two rows with no pending
            // change and does not start editing; typing into Ejfsj without the edit right is
            // refused too.
            QVERIFY(!topLevel(u"TFMhyjffz"_s));
            QCOMPARE(e->ed().rows.rowCount(), 2);
            QVERIFY(!e->ed().rows.hasChanges() && !e->ed().isEditing());
        } else if (action.startsWith(u"rules "_s)) {
            auto *l = shown(new TFMspjfsd);
            l->grid()->setCurrentSourceRow(0);
            click(l, action.endsWith(u"new"_s) ? u"sbInsert"_s
                     : action.endsWith(u"edit"_s) ? u"sbEdit"_s
                     : action.endsWith(u"delete"_s) ? u"btDelete"_s
                                                   : u"btExcel"_s);
            QVERIFY(!topLevel(u"TFMspjfsd_edit"_s));
        } else {
            // Adding stores to a saved rule needs the edit right; when refused, no picker opens.
            auto *e = shown(new TFMspjfsd_edit(u"R1"_s));
            trigger(e, u"acAddStore"_s);
            QVERIFY(!topLevel(u"TFMmdxxxz"_s));
        }
        // The last prompt must be the refusal built from the right's name, and both counts must
        // match the ones taken before.
        QCOMPARE(prompts().lastText(), refusal);
        QCOMPARE(count(u"select count(*) from VX_hykjf"_s) + count(u"select count(*) from VX_spjf_MD"_s), before);
        QCOMPARE(count(u"select count(*) from VX_spjf"_s), 1);
    }

    // Two users add the same store's level: the other user's save lands between this user's
    // choice and his save. One row; he hears why, and his edits stay in his window.
    void levelRace_data() { vxtest::addBackendRows(); }
    void levelRace()
    {
        start();
        // This user chooses MD002, which fills four rows in memory, and types gold at 3000 without
        // saving.
        auto *e = shown(new TFMjfyhysd_edit(QString()));
        chooseStore(e, u"MD002"_s);
        goToLevel(e, kGold);
        type(e, u"Ejfsj"_s, u"3000"_s);
        {
            // The other user's connection lives only in this block: its gold row for MD002 is
            // stored before this user saves, then the connection closes.
            auto other = otherUser(u"U1"_s);
            LevelEditor theirs(other.get());
            theirs.openStore(u"MD002"_s);
            theirs.rows.insert();
            theirs.rows.setValue(u"ID"_s, u"THEIRS"_s);
            theirs.rows.setValue(u"mdbh"_s, u"MD002"_s);
            theirs.rows.setValue(u"kfl"_s, kGold);
            theirs.rows.setValue(u"jfsj"_s, 2500.0);
            theirs.rows.post();
            other->apply({&theirs.rows});
        }
        // The save is refused because the store now has a level. Only the other user's row is
        // stored, while this window keeps its four rows, its pending changes and his 3000.
        click(e, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"此门店已设会员积分,请选其它门店!"_s);
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD002'"_s), 1);
        QCOMPARE(levelThreshold(u"MD002"_s, kGold), 2500.0);
        QCOMPARE(e->ed().rows.rowCount(), 4);
        QVERIFY(e->ed().rows.hasChanges());
        goToLevel(e, kGold);
        QCOMPARE(e->ed().rows.value(u"jfsj"_s).toDouble(), 3000.0);
        QVERIFY(vxtest::child<QWidget>(e, u"sbSave"_s)->isEnabled());
        // He drops the level the other user took; the rest of his rows are stored.
        prompts().answers = {true};
        trigger(e, u"acDeleteRow"_s);
        QCOMPARE(prompts().lastText(), u"删除成功"_s);
        // Four rows: the other user's gold, still at 2500, plus his three other levels.
        QCOMPARE(count(u"select count(*) from VX_hykjf where mdbh='MD002'"_s), 4);
        QCOMPARE(levelThreshold(u"MD002"_s, kGold), 2500.0);
    }

    // Two users save a rule for one region at once.
    void ruleRace_data() { vxtest::addBackendRows(); }
    void ruleRace()
    {
        start();
        auto *e = shown(new TFMspjfsd_edit(QString()));
        chooseRegion(e, u"华西"_s);
        type(e, u"Ejfdh"_s, u"10"_s);
        {
            auto other = otherUser(u"U1"_s);
            // The where 1=2 opens the table's columns with no rows, to insert into. The update
            // table and the key field tell apply where to write.
            Dataset theirs(other.get(), u"select * from VX_spjf where 1=2"_s);
            theirs.setUpdateTable(u"VX_spjf"_s);
            theirs.setKeyFields({u"ID"_s});
            theirs.open();
            theirs.insert();
            theirs.setValue(u"ID"_s, u"THEIRS"_s);
            theirs.setValue(u"qy"_s, 2);
            theirs.setValue(u"jfdh"_s, 20.0);
            theirs.post();
            other->apply({&theirs});
        }
        // As with the levels, the save is refused and the window keeps his rate, all eight
        // categories and the region's store, with Save still on.
        click(e, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"已有此区域,请选其它区域!"_s);
        QCOMPARE(count(u"select count(*) from VX_spjf where qy=2"_s), 1);
        QCOMPARE(w().scalar(u"select jfdh from VX_spjf"_s).toDouble(), 20.0);
        QCOMPARE(e->findChild<QLineEdit *>(u"Ejfdh"_s)->text(), u"10"_s);
        QCOMPARE(e->ed().rates.rowCount(), 8);
        QCOMPARE(e->ed().shops.texts(u"mdbh"_s), QStringList{u"MD003"_s});
        QVERIFY(vxtest::child<QWidget>(e, u"sbSave"_s)->isEnabled());
    }

    // The same two saves truly at once, from two threads on two sessions: exactly one row.
    void saveAtOnce_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("levels");
        for (const QString &b : vxtest::backendNames()) {
            QTest::addRow("%s level", qPrintable(b)) << b << true;
            QTest::addRow("%s rule", qPrintable(b)) << b << false;
        }
    }
    void saveAtOnce()
    {
        QFETCH(bool, levels);
        start();
        // Two more users, each on a connection and session of its own.
        std::unique_ptr<Connection> c[2] = {otherUser(u"U1"_s), otherUser(u"U2"_s)};
        // ready works as a barrier: each thread prepares its row, then spins until both are ready,
        // so the two applies start as close together as possible.
        std::atomic<int> ready{0}, saved{0};
        auto save = [&](int i) {
            Dataset ds(c[i].get(), levels ? u"select * from VX_hykjf where 1=2"_s : u"select * from VX_spjf where 1=2"_s);
            ds.setUpdateTable(levels ? u"VX_hykjf"_s : u"VX_spjf"_s);
            ds.setKeyFields({u"ID"_s});
            ds.open();
            ds.insert();
            // The IDs differ, so any clash must come from the same store and level or the same
            // region, not from the key.
            ds.setValue(u"ID"_s, u"ROW"_s + QString::number(i));
            if (levels) {
                ds.setValue(u"mdbh"_s, u"MD002"_s);
                ds.setValue(u"kfl"_s, kGold);
            } else {
                ds.setValue(u"qy"_s, 1);
            }
            ds.post();
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            // An apply that throws counts as refused; exactly one of the two may succeed.
            try {
                c[i]->apply({&ds});
                ++saved;
            } catch (const std::exception &) {
            }
        };
        std::thread a(save, 0), b(save, 1);
        a.join();
        b.join();
        QCOMPARE(saved.load(), 1);
        QCOMPARE(count(levels ? u"select count(*) from VX_hykjf"_s : u"select count(*) from VX_spjf"_s), 1);
    }

    // What a sale reads of levels the editor wrote.
    void levelForSpending_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("store");
        QTest::addColumn<double>("spending");
        QTest::addColumn<QString>("level");   // empty: none
        for (const QString &b : vxtest::backendNames()) {
            // The thresholds are 500, 1000, 3000 and 9000. 100 lies below all of them, and 500
            // reaches normal, so a threshold itself counts. 2999 lies between 1000 and 3000,
            // giving silver. MD003 has no levels, so it gets none.
            QTest::addRow("%s below every threshold", qPrintable(b)) << b << u"MD002"_s << 100.0 << QString();
            QTest::addRow("%s at a threshold", qPrintable(b)) << b << u"MD002"_s << 500.0 << u"普通卡"_s;
            QTest::addRow("%s between", qPrintable(b)) << b << u"MD002"_s << 2999.0 << u"银卡"_s;
            QTest::addRow("%s above all", qPrintable(b)) << b << u"MD002"_s << 1e6 << u"钻石卡"_s;
            QTest::addRow("%s store without levels", qPrintable(b)) << b << u"MD003"_s << 1e6 << QString();
        }
    }
    void levelForSpending()
    {
        QFETCH(QString, store);
        QFETCH(double, spending);
        QFETCH(QString, level);
        start();
        auto *e = shown(new TFMjfyhysd_edit(QString()));
        chooseStore(e, u"MD002"_s);
        const QList<QPair<QString, QString>> thresholds{
            {kNormal, u"500"_s}, {kSilver, u"1000"_s}, {kGold, u"3000"_s}, {kDiamond, u"9000"_s}};
        for (const auto &[code, value] : thresholds) {
            goToLevel(e, code);
            type(e, u"Ejfsj"_s, value);
            // post commits the typed threshold to the current row before goToLevel moves to the
            // next level.
            e->ed().rows.post();
        }
        click(e, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);
        // levelFor reads the saved rows through the same connection a sale uses; an empty optional
        // means no level applies.
        const std::optional<MemberLevel> got = PointsRules(&TDMDB::instance().RFConn).levelFor(store, spending);
        QCOMPARE(got.has_value(), !level.isEmpty());
        if (got)
            QCOMPARE(got->name, level);
    }
};

// QTEST_MAIN creates the application and runs every private slot, including the per-row _data
// functions and the cleanups.
QTEST_MAIN(TestMembersWindows)
#include "tst_members_windows.moc"

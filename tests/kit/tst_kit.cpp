// The window kit's GUI-free parts: the rights service (exact "Y", its test double), the
// catch-log-tell helpers, the record book with the stamps the server fills, and the menu
// catalogue against the menu table; on SQLite and (VX_TEST_PG) PostgreSQL.
#include "common/world.h"

#include "app/log.h"
#include "app/menucatalogue.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/recordbook.h"
#include "data/rights.h"
#include "data/session.h"
#include "data/showing.h"
#include "server/backend.h"
#include "server/menusync.h"
#include "server/schema/migrations.h"
#include "workspace/businesswindow.h"

#include <QCborArray>
#include <QFile>
#include <QSet>
#include <QtTest>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {
// Short name for the shared test world that holds the connection, the logins and the recorded
// prompts.
vxtest::World &W() { return vxtest::world(); }

// Reads the whole of today's log file; if the file cannot be opened it returns an empty string, so
// a contains() check fails instead of raising an error.
QString logText()
{
    QFile f(logFilePathFor(QDate::currentDate()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Dictionary items: stamps by user code on both changes.
RecordSpec itemSpec()
{
    // fbh 99 is the group that start() clears, so items saved through this spec never carry over
    // into the next test or data row.
    return {.table = u"VX_sjzd_zb"_s, .menu = u"809"_s, .list = u"select * from VX_sjzd_zb where 1=1"_s,
            .defaults = {{u"fbh"_s, u"99"_s}, {u"ty"_s, u"N"_s}}, .stamps = userStamps()};
}
} // namespace

class TestKit : public QObject {
    Q_OBJECT
    void backends() { vxtest::addBackendRows(); }
    // Every data-driven test calls this first: it switches to the backend chosen by useRowBackend
    // and deletes the fbh '99' items that earlier rows inserted.
    void start()
    {
        vxtest::useRowBackend();
        W().owner(u"delete from VX_sjzd_zb where fbh = '99'"_s);
    }

private slots:
    void cleanupTestCase() { W().close(); }

    // ---- rights ----------------------------------------------------------------------------

    void rightsFlagsAreExactlyY_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("granted");
        for (const QString &b : vxtest::backendNames()) {
            QTest::newRow(qPrintable(b + u" Y"_s)) << b << u"Y"_s << true;
            QTest::newRow(qPrintable(b + u" y"_s)) << b << u"y"_s << false;
            QTest::newRow(qPrintable(b + u" N"_s)) << b << u"N"_s << false;
            QTest::newRow(qPrintable(b + u" 1"_s)) << b << u"1"_s << false;
        }
    }
    void rightsFlagsAreExactlyY()
    {
        start();
        QFETCH(QString, flag);
        QFETCH(bool, granted);
        // The same flag goes into the user's menu rights row and store rights row, so all three
        // checks below must agree; login comes after both writes.
        W().setRights(u"U1"_s, {u"102"_s}, {u"cx"_s});
        W().owner(u"update VX_xtqx set bj = :f where yhbh = 'U1'"_s, {{u"f"_s, flag}});
        W().setStoreRights(u"U1"_s, u"MD001"_s, {});
        W().owner(u"update VX_xtmd set bj = :f where yhbh = 'U1'"_s, {{u"f"_s, flag}});
        W().login(u"U1"_s, u"MD001"_s);
        QCOMPARE(rights().haveA(u"102"_s, u"修改"_s), granted);
        QCOMPARE(rights().have(u"102"_s, u"修改"_s), granted);
        // A refusal from have() shows a message naming the user and the right; a grant shows
        // nothing, so the last prompt stays empty.
        QCOMPARE(W().prompts().lastText(), granted ? QString() : u"用户[U1]没有[修改]权限"_s);
        QCOMPARE(rights().haveMD(u"MD001"_s, u"修改"_s), granted);
        // The window base asks the same service.
        QCOMPARE(BusinessWindow::HaveRightA(u"102"_s, u"修改"_s), granted);
    }

    void fakeRightsStandInForTheUsersRows()
    {
        // The session is reset and filled by hand, because the fake rights read the user code and
        // both store clauses from it.
        Session::current() = Session();
        Session::current().userCode = u"U5"_s;
        Session::current().ownStore = SqlWhere::equals(u"mdbh"_s, u"MD005"_s);
        Session::current().storeScope = SqlWhere::in(u"mdbh"_s, {u"MD005"_s, u"MD006"_s});
        FakeRights fake;
        fake.grant(u"103"_s, {u"cx"_s, u"glmd"_s});
        // The store is granted in lowercase while haveMD asks for MD005, so the test expects store
        // codes to match regardless of case.
        fake.grantStore(u"md005"_s, {u"bj"_s});
        installRights(&fake);
        W().prompts().clear();
        QVERIFY(rights().haveA(u"103"_s, u"查询"_s));
        QVERIFY(!rights().have(u"103"_s, u"新建"_s));
        QCOMPARE(W().prompts().lastText(), u"用户[U5]没有[新建]权限"_s);
        QVERIFY(!rights().have(u"  "_s, u"查询"_s));   // an empty code: refused, no message
        QCOMPARE(W().prompts().shown.size(), 1);
        QVERIFY(rights().haveMD(u"MD005"_s, u"修改"_s));
        QVERIFY(!rights().haveMD(u"MD006"_s, u"修改"_s));
        QCOMPARE(W().prompts().lastText(), u"用户[U5]没有[MD006]门店[修改]权限"_s);
        QVERIFY(!rights().have(u"103"_s, u"作废"_s));   // not a right
        // Menu 103, which holds glmd, yields the session's own-store clause; menu 104, which has
        // no grants, yields the wider store scope.
        QCOMPARE(rights().storeClause(u"103"_s).text(), Session::current().ownStore.text());
        QCOMPARE(rights().storeClause(u"104"_s).text(), Session::current().storeScope.text());
        // ADMIN passes HaveRight without rows, but never holds "查本门店".
        Session::current().userCode = u"ADMIN"_s;
        QVERIFY(rights().have(u"999"_s, u"删除"_s));
        fake.grant(u"103"_s, {u"glmd"_s});
        QVERIFY(!rights().haveA(u"103"_s, u"查本门店"_s));
        // Puts the default rights service back, so the slots that follow do not see this fake.
        installRights(nullptr);
    }

    // ---- telling the user ------------------------------------------------------------------

    void runShowingLogsTheReasonAndShowsTheText()
    {
        W().prompts().clear();
        // When the body does not throw, runShowing returns true and shows nothing.
        QVERIFY(runShowing(u"保存失败"_s, [] {}));
        QVERIFY(W().prompts().shown.isEmpty());
        // On a DataError it returns false, shows only the caption and writes the caption, a
        // full-width colon and the error text to the log.
        QVERIFY(!runShowing(u"保存失败"_s, [] { throw DataError(u"no such table: VX_kit"_s); }));
        QCOMPARE(W().prompts().texts(), QStringList{u"保存失败"_s});
        QVERIFY(logText().contains(u"保存失败：no such table: VX_kit"_s));
        // Any std exception is caught too, and the third argument replaces the caption in the log
        // line.
        QVERIFY(!runShowing(u"窗口打开失败"_s, [] { throw std::runtime_error("broken"); }, u"窗口[9]打开失败"_s));
        QVERIFY(logText().contains(u"窗口[9]打开失败：broken"_s));
        W().prompts().clear();
        // runLogged catches and logs the same way but shows the user nothing.
        QVERIFY(!runLogged(u"刷新失败"_s, [] { throw DataError(u"gone away"_s); }));
        QVERIFY(W().prompts().shown.isEmpty());
        QVERIFY(logText().contains(u"刷新失败：gone away"_s));
    }

    // ---- the record book and its stamps ---------------------------------------------------

    void recordBookStampsFromTheServer_data() { backends(); }
    void recordBookStampsFromTheServer()
    {
        start();
        // The rights cx, xz and bj let U1 read, create and edit items of menu 809.
        W().setRights(u"U1"_s, {u"809"_s}, {u"cx"_s, u"xz"_s, u"bj"_s});
        W().login(u"U1"_s, u"MD001"_s);
        RecordBook book(&TDMDB::instance().RFConn, itemSpec());
        // An empty key opens a new row, just as 新建 does.
        QVERIFY(book.openRecord(QString()));                 // a new row after "新建"
        QVERIFY(book.rows.value(u"in_by"_s).isNull());      // nothing stamped by the client
        book.rows.setValue(u"bh"_s, u"99101"_s);
        book.rows.setValue(u"mc"_s, u"印记"_s);
        // Two seconds of slack on each side allow for clock drift between the client and the
        // database server.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        QVERIFY(book.save(true));
        const QString id = book.currentKey();
        QCOMPARE(W().scalar(u"select in_by from VX_sjzd_zb where id = :i"_s, {{u"i"_s, id}}).toString(), u"U1"_s);
        const QDateTime at = W().scalar(u"select in_time from VX_sjzd_zb where id = :i"_s, {{u"i"_s, id}}).toDateTime();
        QVERIFY2(at >= before && at <= QDateTime::currentDateTime().addSecs(2), qPrintable(at.toString()));
        // A fresh insert fills only the creation stamps; up_by stays empty until the first real
        // change.
        QVERIFY(W().scalar(u"select up_by from VX_sjzd_zb where id = :i"_s, {{u"i"_s, id}}).isNull());
        // The editor shows what the server wrote.
        QCOMPARE(book.rows.value(u"in_by"_s).toString(), u"U1"_s);

        // An edit that changes a field is stamped; the creation stamps stay.
        QVERIFY(book.beginEdit());
        book.rows.setValue(u"mc"_s, u"改名"_s);
        QVERIFY(book.save(true));
        QCOMPARE(W().scalar(u"select up_by from VX_sjzd_zb where id = :i"_s, {{u"i"_s, id}}).toString(), u"U1"_s);
        QCOMPARE(W().scalar(u"select in_by from VX_sjzd_zb where id = :i"_s, {{u"i"_s, id}}).toString(), u"U1"_s);

        // A save that changes nothing writes nothing, stamps included.
        W().owner(u"update VX_sjzd_zb set up_time = null, up_by = null where id = :i"_s, {{u"i"_s, id}});
        QVERIFY(book.beginEdit());
        // The value set is the one already stored, so the row has no real change and the save
        // result is not checked.
        book.rows.setValue(u"mc"_s, u"改名"_s);
        book.save(true);
        QVERIFY(W().scalar(u"select up_by from VX_sjzd_zb where id = :i"_s, {{u"i"_s, id}}).isNull());
        QVERIFY(W().scalar(u"select up_time from VX_sjzd_zb where id = :i"_s, {{u"i"_s, id}}).isNull());
    }

    void serverOwnsTheStamps_data() { backends(); }
    // Sends apply requests straight to the server, without a RecordBook, to show that the server,
    // not the client, decides every stamp value.
    void serverOwnsTheStamps()
    {
        start();
        W().login(u"U2"_s, u"MD001"_s, {.userName = u"李四四四四四四四四四四四"_s});
        // A change log whose client wrote stamps itself, and stamps of every kind: the server's
        // values win, a name is cut to the column's width, and nothing undeclared is written.
        auto apply = [](const QString &op, const QCborMap &values, const QCborArray &stamps) {
            QCborMap change{{u"op"_s, op}, {u"new"_s, values}};
            if (op == u"u"_s)
                change.insert(u"old"_s, QCborMap{{u"id"_s, u"S1"_s}});
            const QCborMap set{{u"table"_s, u"VX_sjzd_zb"_s}, {u"keys"_s, QCborArray{u"id"_s}},
                               {u"changes"_s, QCborArray{change}}, {u"stamps"_s, stamps}};
            TDMDB::instance().RFConn.request(u"apply"_s, {{u"sets"_s, QCborArray{set}}, {u"follow"_s, QCborArray{}}});
        };
        // Describes one stamp: the column, the operation it fires on ("i" or "u"), the fill kind
        // and, only when len is non-zero, a width limit.
        auto stamp = [](const char *col, const char *on, const char *fill, int len = 0) {
            QCborMap m{{u"col"_s, QString::fromLatin1(col)}, {u"on"_s, QString::fromLatin1(on)},
                       {u"fill"_s, QString::fromLatin1(fill)}};
            if (len)
                m.insert(u"len"_s, len);
            return m;
        };
        // The insert carries a forged in_by and a year-2001 in_time that the insert stamps must
        // overwrite. mc has only an update stamp and so keeps "x".
        apply(u"i"_s,
              {{u"id"_s, u"S1"_s}, {u"fbh"_s, u"99"_s}, {u"bh"_s, u"99102"_s}, {u"mc"_s, u"x"_s},
               {u"in_by"_s, u"FORGED"_s}, {u"in_time"_s, QCborValue(QDateTime(QDate(2001, 1, 1), QTime(1, 1)))}},
              {stamp("in_time", "i", "time"), stamp("in_by", "i", "name", 10), stamp("mc", "u", "datetext")});
        // The login name has 12 characters (李 plus eleven 四); with len 10 the server keeps 李 and
        // nine 四.
        QCOMPARE(W().scalar(u"select in_by from VX_sjzd_zb where id = 'S1'"_s).toString(), u"李四四四四四四四四四"_s);
        QVERIFY(W().scalar(u"select in_time from VX_sjzd_zb where id = 'S1'"_s).toDateTime().date().year() > 2001);
        QCOMPARE(W().scalar(u"select mc from VX_sjzd_zb where id = 'S1'"_s).toString(), u"x"_s);   // not an insert stamp
        QVERIFY(W().scalar(u"select up_time from VX_sjzd_zb where id = 'S1'"_s).isNull());       // not declared
        // The user fill writes the user code U2, not the name. timetext and datetext write the
        // current time as text in the formats checked below.
        apply(u"u"_s, {{u"ty"_s, u"Y"_s}},
              {stamp("up_by", "u", "user"), stamp("bh", "u", "timetext"), stamp("mc", "u", "datetext")});
        QCOMPARE(W().scalar(u"select up_by from VX_sjzd_zb where id = 'S1'"_s).toString(), u"U2"_s);
        QCOMPARE(W().scalar(u"select mc from VX_sjzd_zb where id = 'S1'"_s).toString(),
                 QDate::currentDate().toString(u"yyyy-MM-dd"_s));
        QVERIFY(QDateTime::fromString(W().scalar(u"select bh from VX_sjzd_zb where id = 'S1'"_s).toString(),
                                      u"yyyy-MM-dd hh:mm:ss"_s).isValid());
        QVERIFY(W().scalar(u"select up_time from VX_sjzd_zb where id = 'S1'"_s).isNull());
        // An update without a field writes no stamp at all.
        W().owner(u"update VX_sjzd_zb set up_by = null where id = 'S1'"_s);
        // An update with no values is treated as no change, so even a declared stamp is skipped.
        apply(u"u"_s, {}, {stamp("up_by", "u", "user")});
        QVERIFY(W().scalar(u"select up_by from VX_sjzd_zb where id = 'S1'"_s).isNull());
        // A declaration the server cannot honour fails the unit.
        QVERIFY_THROWS_EXCEPTION(DataError, apply(u"u"_s, {{u"ty"_s, u"N"_s}}, {stamp("up_by", "u", "password")}));
        QVERIFY_THROWS_EXCEPTION(DataError, apply(u"u"_s, {{u"ty"_s, u"N"_s}}, {stamp("up_by;drop", "u", "user")}));
        QCOMPARE(W().scalar(u"select ty from VX_sjzd_zb where id = 'S1'"_s).toString(), u"Y"_s);
    }

    void recordBookChecksNumbersAndScope_data() { backends(); }
    void recordBookChecksNumbersAndScope()
    {
        start();
        W().setRights(u"U1"_s, {u"809"_s}, {u"cx"_s});
        W().login(u"U1"_s, u"MD001"_s);
        RecordSpec spec = itemSpec();
        // Required fields are checked in the listed order, so a row missing both fields reports
        // the name message first.
        spec.required = {{u"mc"_s, u"请输入名称!"_s}, {u"bh"_s, u"请输入编号!"_s, Check::NotNull}};
        RecordBook book(&TDMDB::instance().RFConn, spec);
        // With only cx, U1 may browse, and opening a new record is refused with a message.
        QVERIFY(!book.openRecord(QString()));                // no "新建"
        QCOMPARE(W().prompts().lastText(), u"用户[U1]没有[新建]权限"_s);
        W().setRights(u"U1"_s, {u"809"_s}, {u"cx"_s, u"xz"_s});
        // The test logs in again after each rights change before it relies on the new rights.
        W().login(u"U1"_s, u"MD001"_s);
        QVERIFY(book.append());
        QCOMPARE(book.rows.value(u"fbh"_s).toString(), u"99"_s);
        QCOMPARE(book.rows.value(u"ty"_s).toString(), u"N"_s);
        // append fills the spec's defaults and gives the new row a 32-character key.
        QCOMPARE(book.currentKey().size(), 32);
        QVERIFY(!book.save());
        QCOMPARE(W().prompts().lastText(), u"请输入名称!"_s);
        book.rows.setValue(u"mc"_s, u"中文名称"_s);
        QVERIFY(!book.save());
        QCOMPARE(W().prompts().lastText(), u"请输入编号!"_s);
        book.rows.setValue(u"bh"_s, u"99103"_s);
        QVERIFY(book.save());
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        QCOMPARE(W().scalar(u"select mc from VX_sjzd_zb where bh = '99103'"_s).toString(), u"中文名称"_s);
        // Typing into a browsing row needs "修改".
        QVERIFY(!book.beginEdit());
        QCOMPARE(W().prompts().lastText(), u"用户[U1]没有[修改]权限"_s);
        // The status filter of the lists.
        QCOMPARE(statusItems(), (QStringList{u"已启用"_s, u"已停用"_s, u"全   部"_s}));
        spec.statusFilter = true;
        RecordBook list(&TDMDB::instance().RFConn, spec);
        // The saved item has the default ty N. It is missing from the 已停用 list and is the one row
        // of the 已启用 list, so ty N counts as enabled.
        list.openList(u"已停用"_s, SqlWhere::equals(u"fbh"_s, u"99"_s));
        QCOMPARE(list.rows.rowCount(), 0);
        list.openList(u"已启用"_s, SqlWhere::equals(u"fbh"_s, u"99"_s));
        QCOMPARE(list.rows.rowCount(), 1);
        // A new number from the server's series.
        spec.number = {u"bh"_s, u"KIT"_s, u"{seq}"_s};
        W().setRights(u"U1"_s, {u"809"_s}, {u"cx"_s, u"xz"_s, u"bj"_s});
        W().login(u"U1"_s, u"MD007"_s);
        RecordBook numbered(&TDMDB::instance().RFConn, spec);
        QVERIFY(numbered.openRecord(QString()));
        QVERIFY2(numbered.rows.value(u"bh"_s).toString().startsWith(u'7'), qPrintable(numbered.rows.value(u"bh"_s).toString()));
        // A login store without a number gives no row.
        W().login(u"U1"_s, u"MDX"_s);
        // The count still includes the new row from openRecord; cancel removes it and the failed
        // append adds none, so one row fewer remains.
        const int rows = numbered.rows.rowCount();
        numbered.cancel();
        QVERIFY(!numbered.append());
        QCOMPARE(numbered.rows.rowCount(), rows - 1);
    }

    void dictionaryFlagsBecomeYorN_data() { backends(); }
    void dictionaryFlagsBecomeYorN()
    {
        QFETCH(QString, backend);
        start();
        // The column is one character wide; SQLite kept longer texts typed into it all the same.
        const QStringList typed = backend == u"pg"_s ? QStringList{u"1"_s, u"Y"_s, u"y"_s, u"N"_s, u"n"_s, QString()}
                                                     : QStringList{u"yes"_s, u"Y"_s, u"y"_s, u"N"_s, u"no"_s, QString()};
        for (int i = 0; i < typed.size(); ++i)
            W().owner(u"insert into VX_sjzd_zb (id, fbh, bh, mc, ty) values (:id, '99', :bh, 'f', :ty)"_s,
                      {{u"id"_s, u"F%1"_s.arg(i)}, {u"bh"_s, u"99%1"_s.arg(i)},
                       {u"ty"_s, typed.at(i).isNull() ? QVariant() : QVariant(typed.at(i))}});
        // The migration runs on a separate server connection, opened from the parsed target; the
        // inner block closes it before the client reads the result.
        server::DbTarget t;
        QString error;
        QVERIFY(server::parseDefinition(W().target(backend), &t, &error));
        {
            server::Db db(u"tst_kit/flags"_s, t);
            for (const server::Migration &m : server::allMigrations())
                if (m.version == 8)
                    for (const server::SchemaStatement &s : m.statements)
                        db.execRaw(s.sql);
        }
        // Ordering by id returns F0 to F5 in the order the values were typed.
        Dataset flags(&TDMDB::instance().RFConn, u"select ty from VX_sjzd_zb where fbh = '99' order by id"_s);
        flags.open();
        QCOMPARE(flags.texts(u"ty"_s), (QStringList{u"Y"_s, u"Y"_s, u"Y"_s, u"N"_s, u"N"_s, u"N"_s}));
    }

    // ---- the menu catalogue and the menu table --------------------------------------------

    void catalogueIsWholeAndUnique()
    {
        // Each code may appear only once, each group must lie in 1 to 8, each caption must be set,
        // and each drop entry must hang under an existing menu code.
        QSet<QString> codes;
        for (const MenuEntry &e : menuCatalogue()) {
            QVERIFY2(!codes.contains(e.code), qPrintable(e.code));
            codes.insert(e.code);
            QVERIFY(e.group >= 1 && e.group <= 8);
            QVERIFY(!e.caption.isEmpty());
            if (e.area == MenuEntry::Drop)
                QVERIFY2(isMenuCode(e.parent), qPrintable(e.code));
        }
        QCOMPARE(menuRightsEntries().size(), 126);
        QCOMPARE(menuCaption(u"104"_s), u"供应商资料"_s);
        QCOMPARE(menuWindowTitle(u"101"_s), u"编辑-公司资料"_s);
        QCOMPARE(menuWindowTitle(u"102"_s), u"员工资料"_s);
        QCOMPARE(menuGroupCaption(8), u"系统管理"_s);
    }

    void seededMenuTableEqualsTheCatalogue_data() { backends(); }
    void seededMenuTableEqualsTheCatalogue()
    {
        start();
        // Each row of each side becomes one "code|caption|tree" string, so the set comparison
        // ignores order but catches a differing field, a missing row or an extra row.
        Dataset menus(&TDMDB::instance().RFConn, u"select cdbh, cdmc, FTreeCode from VX_xtcd"_s);
        menus.open();
        QSet<QString> stored, catalogue;
        for (int r = 0; r < menus.rowCount(); ++r)
            stored << menus.value(r, 0).toString() + u'|' + menus.value(r, 1).toString() + u'|' + menus.value(r, 2).toString();
        for (const MenuEntry &e : menuRightsEntries())
            catalogue << e.code + u'|' + e.caption + u'|' + e.tree;
        QCOMPARE(stored, catalogue);
    }

    void startUpAddsMissingMenusAndRights_data() { backends(); }
    void startUpAddsMissingMenusAndRights()
    {
        QFETCH(QString, backend);
        start();
        // Menu 118 loses its table row and all rights rows, and menu 101 gets a wrong caption;
        // ADMIN and U3 hold rights on 101 only.
        W().owner(u"delete from VX_xtcd where cdbh = '118'"_s);
        W().owner(u"delete from VX_xtqx where cdbh = '118'"_s);
        W().owner(u"update VX_xtcd set cdmc = '旧名' where cdbh = '101'"_s);
        W().setRights(u"ADMIN"_s, {u"101"_s}, {u"cx"_s});
        W().setRights(u"U3"_s, {u"101"_s}, {u"cx"_s});
        W().login(u"U3"_s, u"MD001"_s);
        server::DbTarget t;
        QString error;
        QVERIFY(server::parseDefinition(W().target(backend), &t, &error));
        {
            server::Db db(u"tst_kit/menusync"_s, t);
            // For this setup the first run reports 2 changes; a second run reports 0.
            QCOMPARE(server::syncMenuCatalogue(db), 2);
            QCOMPARE(server::syncMenuCatalogue(db), 0);   // nothing left to do
        }
        QCOMPARE(W().scalar(u"select cdmc from VX_xtcd where cdbh = '118'"_s).toString(), u"品牌所属供应商"_s);
        QCOMPARE(W().scalar(u"select FTreeCode from VX_xtcd where cdbh = '118'"_s).toString(), u"0115"_s);
        QCOMPARE(W().scalar(u"select cdmc from VX_xtcd where cdbh = '101'"_s).toString(), u"公司资料"_s);
        // ADMIN is granted the added entry; every other user gets a row that grants nothing.
        QCOMPARE(W().scalar(u"select cx || xz || bj || sh || sc || dy || dc || glmd || xgrq from VX_xtqx "
                            "where yhbh = 'ADMIN' and cdbh = '118'"_s).toString(), u"YYYYYYYNY"_s);
        QCOMPARE(W().scalar(u"select cx || xz || bj || sh || sc || dy || dc || glmd || xgrq from VX_xtqx "
                            "where yhbh = 'U3' and cdbh = '118'"_s).toString(), u"NNNNNNNNN"_s);
        // Rows that were there stay as they were.
        QCOMPARE(W().count(u"select count(*) from VX_xtqx where yhbh = 'U3'"_s), 2);
        QCOMPARE(W().scalar(u"select cx from VX_xtqx where yhbh = 'U3' and cdbh = '101'"_s).toString(), u"Y"_s);
    }
};

QTEST_MAIN(TestKit)
#include "tst_kit.moc"

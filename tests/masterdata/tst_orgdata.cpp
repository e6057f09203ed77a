// The rules and SQL of the organisation data without windows: schema views and seeds, store,
// employee, supplier and dictionary rules, the region tree model, the picker lists and the
// pick helpers; on SQLite and (VX_TEST_PG) PostgreSQL.
#include "orgfixture.h"

#include "app/pinyin.h"
#include "data/dataerror.h"
#include "data/dmdb.h"
#include "data/showing.h"
#include "data/session.h"
#include "masterdata/orgwindows.h"
#include "masterdata/pickerdata.h"
#include "masterdata/regiontree.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace orgtest;

// Runs every data-driven test once per name from backendNames(). Each _data function adds a
// "backend" column, and start() switches the shared connection to that backend and clears the
// recorded prompts before the body runs. A body grants rights with setRights, logs in as a user at
// a store, and drives the org objects over c(). It checks the results both through the objects'
// datasets and through direct SQL with scalar and sql, and prompts() holds the last message text
// and the queued yes/no answers. Bodies delete the rows they add, so later rows and backends start
// from the seeded data.
class TestOrgData : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Every object and Dataset in these tests runs on this one TDMDB connection, so the use() call
    // in start() decides which database they all reach.
    Connection *c() { return &TDMDB::instance().RFConn; }
    // Shared _data body for the tests whose only column is the backend; each row is named after
    // its backend.
    void backends()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }
    // Called first in each test body, while a data row is current, so QFETCH can read the backend.
    // Both the last text and the queued answers are cleared, so a message or answer left by an
    // earlier row cannot satisfy a later comparison.
    void start()
    {
        QFETCH(QString, backend);
        use(backend);
        prompts().clear();
        prompts().answers.clear();
    }

private slots:
    // Fails the run at once if the temporary directory could not be created.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Closes the backends once, after all rows of all tests have run.
    void cleanupTestCase() { closeAll(); }

    void seedsAndViews_data() { backends(); }
    void seedsAndViews()
    {
        start();
        // The category view is ordered by bh: the seeds hold eight categories, with 13100 first at
        // index 0 and 13107 last at index 7.
        Dataset cats(c(), QStringLiteral("select bh,mc from V_sjzd_flbh order by bh"));
        cats.open();
        QCOMPARE(cats.rowCount(), 8);
        QCOMPARE(cats.value(0, QStringLiteral("bh")).toString(), QStringLiteral("13100"));
        QCOMPARE(cats.value(7, QStringLiteral("bh")).toString(), QStringLiteral("13107"));
        // Each of these four dictionary views must return at least one row; QVERIFY2 reports the
        // failing view name.
        for (const char *v : {"V_sjzd_hyk", "V_sjzd_ddly", "V_sjzd_xlxm", "V_sjzd_dxfl"})
            QVERIFY2(scalar(QStringLiteral("select count(*) from ") + QLatin1String(v)).toInt() > 0, v);
        // Retired rows drop out of the choosing views; names come with region and store.
        QCOMPARE(scalar(QStringLiteral("select qymc from v_mdzl_xz where mdbh='MD001'")).toString(), QStringLiteral("广州"));
        // The seeded data holds exactly three active stores in the choosing view.
        QCOMPARE(scalar(QStringLiteral("select count(*) from v_mdzl_xz where ty='N'")).toInt(), 3);
        QCOMPARE(scalar(QStringLiteral("select mdbhmc from V_ckzl_xz where ckbh='CK009'")).toString(), QStringLiteral("九店"));
        QCOMPARE(scalar(QStringLiteral("select mdxm from V_ygzl_xz where gh='G001'")).toString(), QStringLiteral("总店-李明"));
        QCOMPARE(scalar(QStringLiteral("select zyty from V_ygzl_xz where gh='G004'")).toString(), QStringLiteral("Y"));
        QCOMPARE(scalar(QStringLiteral("select qymc from v_ygzl where gh='G003'")).toString(), QStringLiteral("华东"));
        // A retired supplier (ty 'Y', region 2) still shows in the full view V_gyszl with its
        // region name, but the choosing view V_gyszl_xz hides it. The row is deleted afterwards so
        // the seeded supplier set stays unchanged.
        sql(QStringLiteral("insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty) values ('G-RETIRED', 'SX1', '旧供应商', 'MD001', 2, 'Y')"));
        QCOMPARE(scalar(QStringLiteral("select qymc from V_gyszl where gysbh='SX1'")).toString(), QStringLiteral("广州"));
        QCOMPARE(scalar(QStringLiteral("select count(*) from V_gyszl_xz where gysbh='SX1'")).toInt(), 0);
        sql(QStringLiteral("delete from VX_gyszl where ID='G-RETIRED'"));
    }

    // Three cases per backend. U1 at MD001 gets region 2 locked. U7 at MD007, a store without
    // region, gets region 0 and may choose. ADMIN also gets region 0 and may choose.
    void storeRegionRule_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<qint64>("qy");
        for (const QString &b : backendNames()) {
            QTest::newRow(qPrintable(b + QStringLiteral(" user in a region"))) << b << "U1" << "MD001" << true << qint64(2);
            QTest::newRow(qPrintable(b + QStringLiteral(" store without region"))) << b << "U7" << "MD007" << false << qint64(0);
            QTest::newRow(qPrintable(b + QStringLiteral(" ADMIN"))) << b << "ADMIN" << "MD001" << false << qint64(0);
        }
    }
    void storeRegionRule()
    {
        start();
        QFETCH(QString, user);
        QFETCH(QString, store);
        QFETCH(bool, locked);
        QFETCH(qint64, qy);
        // Grants the three rights on the stores code before logging in, so append and save pass
        // their rights checks.
        setRights(user, {md::code::stores}, {"cx", "xz", "bj"});
        login(user, store);
        md::StoreBook book(c());
        book.open();
        // A new row gets a code starting with '1', ty 'N' and the region taken from the login.
        QVERIFY(book.append());
        QCOMPARE(book.regionLocked(), locked);
        QCOMPARE(book.RFmdzl.value(QStringLiteral("qy")).toLongLong(), qy);
        QVERIFY(book.RFmdzl.value(QStringLiteral("mdbh")).toString().startsWith(u'1'));
        QCOMPARE(book.RFmdzl.value(QStringLiteral("ty")).toString(), QStringLiteral("N"));
        // A locked region cannot be changed; a free one is chosen.
        QCOMPARE(book.mayChooseRegion(), !locked);
        // setRegion(3) has no effect when the region is locked: qy stays 2 for U1 and becomes 3 in
        // the other two cases.
        book.setRegion(3);
        QCOMPARE(book.RFmdzl.value(QStringLiteral("qy")).toLongLong(), locked ? qy : qint64(3));
        // The first save fails only on the empty store name. The name is then built with the user
        // appended, so each data row writes a different store.
        QVERIFY(!book.save());
        QCOMPARE(prompts().lastText(), QStringLiteral("请输入门店名称!"));
        book.RFmdzl.setValue(QStringLiteral("mdmc"), QStringLiteral("新开店") + user);
        QVERIFY(book.save());
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        const QString mdbh = book.RFmdzl.value(QStringLiteral("mdbh")).toString();
        // The saved row carries the MnemonicCode of its name in mdjm, the user code in in_by, and
        // the region kept or chosen above.
        QCOMPARE(scalar(QStringLiteral("select mdjm from VX_mdzl where mdbh=:m"), {{"m", mdbh}}).toString(),
                 MnemonicCode(QStringLiteral("新开店") + user));
        QCOMPARE(scalar(QStringLiteral("select in_by from VX_mdzl where mdbh=:m"), {{"m", mdbh}}).toString(), user);
        QCOMPARE(scalar(QStringLiteral("select qy from VX_mdzl where mdbh=:m"), {{"m", mdbh}}).toLongLong(),
                 locked ? qy : qint64(3));
        // Deleting the new store keeps the seeded counts, such as the three active stores, true
        // for later rows.
        sql(QStringLiteral("delete from VX_mdzl where mdbh=:m"), {{"m", mdbh}});
    }

    void storeChecks_data() { backends(); }
    void storeChecks()
    {
        start();
        // With only the query right, U7 lists stores but is refused both append and beginEdit,
        // each with a message naming the user and the missing right.
        setRights(QStringLiteral("U7"), {md::code::stores}, {"cx"});
        login(QStringLiteral("U7"), QStringLiteral("MD007"));
        md::StoreBook book(c());
        book.open();
        // The store list follows the store scope: U7 sees only MD007.
        QCOMPARE(book.RFmdzl.rowCount(), 1);
        QVERIFY(!book.append());
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U7]没有[新建]权限"));
        QVERIFY(!book.beginEdit());
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U7]没有[修改]权限"));
        // Rights are granted again and the login is repeated before the same book is used.
        setRights(QStringLiteral("U7"), {md::code::stores}, {"cx", "xz", "bj"});
        login(QStringLiteral("U7"), QStringLiteral("MD007"));
        QVERIFY(book.append());
        book.RFmdzl.setValue(QStringLiteral("mdmc"), QStringLiteral("无区域店"));
        // The rights now pass, but the save is refused because U7's store MD007 has no region and
        // none was chosen.
        QVERIFY(!book.save());
        QCOMPARE(prompts().lastText(), QStringLiteral("请选择区域!"));
        // Cancel discards the unsaved row and leaves the dataset out of edit state.
        book.cancel();
        QVERIFY(!isEditing(book.RFmdzl));
    }

    void employeeNumberAndName_data() { backends(); }
    void employeeNumberAndName()
    {
        start();
        setRights(QStringLiteral("U7"), {md::code::employees}, {"cx", "xz", "bj"});
        login(QStringLiteral("U7"), QStringLiteral("MD007"));
        md::EmployeeEditor ed(c());
        // An empty record id opens the editor on a new employee.
        QVERIFY(ed.openRecord(QString()));
        // Logged into a store numbered ...07: the series of sub-code 7.
        const QString gh = ed.RFygzl.value(QStringLiteral("gh")).toString();
        QVERIFY2(gh.startsWith(u'7') && gh.size() == 5, qPrintable(gh));
        // Taking the number leaves exactly one number-series row with prefix '7'.
        QCOMPARE(scalar(QStringLiteral("select count(*) from VX_NUMBM where qz='7'")).toInt(), 1);
        QCOMPARE(ed.RFygzl.value(QStringLiteral("mdbh")).toString(), QStringLiteral("MD007"));
        // An employee without a name is refused like the other editors refuse their names.
        QVERIFY(!ed.save());
        QCOMPARE(prompts().lastText(), QStringLiteral("员工姓名不能为空,请检查!"));
        // The refused save wrote nothing, so no row exists yet under the new number.
        QCOMPARE(scalar(QStringLiteral("select count(*) from VX_ygzl where gh=:g"), {{"g", gh}}).toInt(), 0);
        ed.RFygzl.setValue(QStringLiteral("xm"), QStringLiteral("陈镜"));
        QVERIFY(ed.save());
        // The saved row carries the mnemonic of the name; for this name the test expects CJ.
        QCOMPARE(scalar(QStringLiteral("select xmjm from VX_ygzl where gh=:g"), {{"g", gh}}).toString(), QStringLiteral("CJ"));
        // The server stamps the new row with the editor's display name, and the editor shows it.
        QCOMPARE(scalar(QStringLiteral("select in_by from VX_ygzl where gh=:g"), {{"g", gh}}).toString(), QStringLiteral("张三U7"));
        QCOMPARE(ed.RFygzl.value(QStringLiteral("in_by")).toString(), QStringLiteral("张三U7"));
        // The list: own store with 查本门店, otherwise the scope; the status clause.
        md::EmployeeList list(c());
        // The status text filters the list: the new employee appears under 已启用 with its store
        // name, and 已停用 returns no rows for U7.
        list.open(QStringLiteral("已启用"));
        QVERIFY(list.RFygzl.locate(QStringLiteral("gh"), gh));
        QCOMPARE(list.RFygzl.value(QStringLiteral("mdmc")).toString(), QStringLiteral("七店"));
        list.open(QStringLiteral("已停用"));
        QCOMPARE(list.RFygzl.rowCount(), 0);
        sql(QStringLiteral("delete from VX_ygzl where gh=:g"), {{"g", gh}});
        // A login store code without a number gives no employee number: no row is started.
        login(QStringLiteral("U7"), QStringLiteral("MDX"));
        const int rows = ed.RFygzl.rowCount();
        QVERIFY(!ed.append());
        QCOMPARE(ed.RFygzl.rowCount(), rows);
    }

    void supplierRules_data() { backends(); }
    void supplierRules()
    {
        start();
        setRights(QStringLiteral("U1"), {md::code::suppliers}, {"cx", "xz", "bj"});
        login(QStringLiteral("U1"), QStringLiteral("MD001"));
        md::SupplierEditor ed(c());
        // A new supplier gets a code starting with S1, region 2 from U1's login store, and an
        // opening balance of 0.
        QVERIFY(ed.openRecord(QString()));
        const QString gysbh = ed.RFgyszl.value(QStringLiteral("gysbh")).toString();
        QVERIFY2(gysbh.startsWith(QStringLiteral("S1")), qPrintable(gysbh));
        QCOMPARE(ed.RFgyszl.value(QStringLiteral("qy")).toLongLong(), qint64(2));
        QCOMPARE(ed.RFgyszl.value(QStringLiteral("qcye")).toDouble(), 0.0);
        QVERIFY(!ed.save());
        QCOMPARE(prompts().lastText(), QStringLiteral("供应商名称不能为空,请检查!"));
        ed.RFgyszl.setValue(QStringLiteral("gysmc"), QStringLiteral("明月镜片"));
        QVERIFY(ed.save());
        // The mnemonic of the supplier name is stored in gysjm; for this name the test expects
        // MYJP.
        QCOMPARE(scalar(QStringLiteral("select gysjm from VX_gyszl where gysbh=:g"), {{"g", gysbh}}).toString(), QStringLiteral("MYJP"));
        // A supplier of MD007, where U1 holds no store edit right: the editor stays closed.
        sql(QStringLiteral("insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty) values ('SUP7', 'S7X', '七店供应', 'MD007', 0, 'N')"));
        md::SupplierList list(c());
        // Mode 0 with the spaced status text lists every supplier in scope, including S7X.
        list.open(0, QStringLiteral("全   部"));
        QVERIFY(list.RFgyszl.locate(QStringLiteral("gysbh"), QStringLiteral("S7X")));
        // mayEdit judges the current row's store, so the answer changes with the located row:
        // refused for MD007, allowed for U1's own new supplier.
        QVERIFY(!list.mayEdit());
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U1]没有[MD007]门店[修改]权限"));
        QVERIFY(list.RFgyszl.locate(QStringLiteral("gysbh"), gysbh));
        QVERIFY(list.mayEdit());
        // With 查本门店 on the mode's code only the login store's suppliers are listed.
        setRights(QStringLiteral("U1"), {md::code::suppliers, QStringLiteral("501")}, {"cx", "bj", "glmd"});
        login(QStringLiteral("U1"), QStringLiteral("MD001"));
        list.open(4, QStringLiteral("已启用"));
        QVERIFY(!list.RFgyszl.locate(QStringLiteral("gysbh"), QStringLiteral("S7X")));
        QVERIFY(list.RFgyszl.locate(QStringLiteral("gysbh"), gysbh));
        // Removes both the inserted supplier and the one saved through the editor.
        sql(QStringLiteral("delete from VX_gyszl where ID='SUP7' or gysbh=:g"), {{"g", gysbh}});
    }

    void dictionaryCodes_data() { backends(); }
    void dictionaryCodes()
    {
        start();
        setRights(QStringLiteral("U1"), {md::code::dictionary}, {"cx", "xz", "bj"});
        login(QStringLiteral("U1"), QStringLiteral("MD001"));
        md::DictionaryBook book(c());
        book.open();
        // Group 13 holds the eight seeded items; the test expects addItem to propose 13109, and
        // cancelItem then drops that row.
        QVERIFY(book.groups.locate(QStringLiteral("fbh"), QStringLiteral("13")));
        book.loadItems();
        QCOMPARE(book.items.rowCount(), 8);
        QVERIFY(book.addItem());
        QCOMPARE(book.items.value(QStringLiteral("bh")).toString(), QStringLiteral("13109"));
        book.cancelItem();
        // Other users see the groups read-only; adding or saving a group does nothing.
        QVERIFY(!book.mayEditGroups());
        QVERIFY(!book.addGroup());
        QVERIFY(!book.saveGroups());

        // Two users add an item to group 14 at once: both compute the same code; the second
        // save is retried with the next free code instead of failing or duplicating.
        md::DictionaryBook other(c());
        other.open();
        QVERIFY(book.groups.locate(QStringLiteral("fbh"), QStringLiteral("14")));
        QVERIFY(other.groups.locate(QStringLiteral("fbh"), QStringLiteral("14")));
        book.loadItems();
        other.loadItems();
        QVERIFY(book.addItem());
        QVERIFY(other.addItem());
        const QString code = book.items.value(QStringLiteral("bh")).toString();
        QCOMPARE(other.items.value(QStringLiteral("bh")).toString(), code);
        book.items.setValue(QStringLiteral("mc"), QStringLiteral("对"));
        other.items.setValue(QStringLiteral("mc"), QStringLiteral("套"));
        // Both saves report success. The test then checks that the rows hold two distinct codes
        // and that 对, saved first, kept the computed one.
        QVERIFY(book.saveItems());
        QVERIFY(other.saveItems());
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        QCOMPARE(scalar(QStringLiteral("select count(distinct bh) from VX_sjzd_zb where mc in ('对','套')")).toInt(), 2);
        QCOMPARE(scalar(QStringLiteral("select bh from VX_sjzd_zb where mc='对'")).toString(), code);

        // ADMIN: with ten groups loaded the next group is 20.
        login(QStringLiteral("ADMIN"), QStringLiteral("MD001"));
        md::DictionaryBook admin(c());
        admin.open();
        QVERIFY(admin.mayEditGroups());
        while (admin.groups.rowCount() < 10) {
            QVERIFY(admin.addGroup());
            admin.groups.setValue(QStringLiteral("fmc"), QStringLiteral("组") + QString::number(admin.groups.rowCount()));
        }
        // Saving the added groups means the next group code is 20. The cleanup deletes groups 18
        // and 19 and both items.
        QVERIFY(admin.saveGroups());
        QVERIFY(admin.addGroup());
        QCOMPARE(admin.groups.value(QStringLiteral("fbh")).toString(), QStringLiteral("20"));
        // The proposed group 20 is cancelled, so it is never saved.
        admin.groups.cancel();
        sql(QStringLiteral("delete from VX_sjzd where fbh in ('18','19')"));
        sql(QStringLiteral("delete from VX_sjzd_zb where mc in ('对','套')"));
    }

    void regionTree_data() { backends(); }
    void regionTree()
    {
        start();
        setRights(QStringLiteral("U7"), {md::code::regions}, {"cx"});
        login(QStringLiteral("U7"), QStringLiteral("MD007"));
        md::RegionTree tree(c());
        // The tester checks the model's structural rules on every change and reports breaches as
        // QtTest failures.
        QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
        tree.open();
        QCOMPARE(tree.rowCount(), 2);                        // 华南, 华东
        // Key 1 is the first root and has one child, 广州.
        const QModelIndex south = tree.indexOfKey(1);
        QCOMPARE(tree.rowCount(south), 1);
        QCOMPARE(tree.captionOf(tree.index(0, 0, south)), QStringLiteral("广州"));
        // Without the rights of 812 nothing changes.
        QVERIFY(!tree.addRegion(south).isValid());
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U7]没有[新建]权限"));
        QVERIFY(!tree.rename(south, QStringLiteral("南方")));
        // A yes is queued so the removal is not stopped by the question; the rights check refuses
        // it and leaves its message.
        prompts().answers = {true};
        QVERIFY(!tree.removeNode(tree.indexOfKey(3)));
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U7]没有[删除]权限"));

        setRights(QStringLiteral("U7"), {md::code::regions}, {"cx", "xz", "bj", "sc"});
        login(QStringLiteral("U7"), QStringLiteral("MD007"));
        // addChild puts a node under key 3, captioned "child-" plus the parent caption. addRegion
        // on the same node adds a sibling at the top level (parent key 0) captioned 新增. Both new
        // keys are above 3 and differ from each other.
        const QModelIndex child = tree.addChild(tree.indexOfKey(3));
        QVERIFY(child.isValid());
        QCOMPARE(tree.captionOf(child), QStringLiteral("child-华东"));
        QCOMPARE(tree.keyOf(tree.parent(child)), qint64(3));
        const QModelIndex beside = tree.addRegion(tree.indexOfKey(3));
        QCOMPARE(tree.captionOf(beside), QStringLiteral("新增"));
        QCOMPARE(tree.keyOf(tree.parent(beside)), qint64(0));
        QVERIFY(tree.keyOf(beside) > 3 && tree.keyOf(child) > 3 && tree.keyOf(beside) != tree.keyOf(child));
        QVERIFY(tree.hasUnsavedChanges());
        // Renaming through setData is also held until save, which writes the child with parent 3
        // and the top-level node as 西南.
        QVERIFY(tree.setData(beside, QStringLiteral("西南"), Qt::EditRole));
        QVERIFY(tree.save());
        QCOMPARE(scalar(QStringLiteral("select FTreeParentID from VX_qy where FGroupCaption='child-华东'")).toLongLong(), qint64(3));
        QVERIFY(!scalar(QStringLiteral("select FGroupID from VX_qy where FGroupCaption='西南'")).toString().isEmpty());

        // A region that a store uses (华东 holds MD009) is not deleted, nor is its parent.
        prompts().answers = {true};
        QVERIFY(!tree.removeNode(tree.indexOfKey(3)));
        QCOMPARE(prompts().lastText(), QStringLiteral("区域[华东]已有门店或供应商使用,不能删除!"));
        QCOMPARE(scalar(QStringLiteral("select count(*) from VX_qy where FTreeKeyID=3")).toInt(), 1);
        // An unused one goes after the question; No keeps it.
        const qint64 west = tree.keyOf(tree.indexOfKey(tree.keyOf(beside)));
        // The question's answer decides: No keeps the node and returns false, Yes removes it. The
        // save then deletes its row from VX_qy.
        prompts().answers = {false};
        QVERIFY(!tree.removeNode(tree.indexOfKey(west)));
        prompts().answers = {true};
        QVERIFY(tree.removeNode(tree.indexOfKey(west)));
        QVERIFY(tree.save());
        QCOMPARE(scalar(QStringLiteral("select count(*) from VX_qy where FTreeKeyID=:k"), {{"k", west}}).toInt(), 0);

        // Another user assigns a store to a node this tree deletes: the save is refused.
        const qint64 sub = tree.keyOf(tree.indexOfKey(3).model()->index(0, 0, tree.indexOfKey(3)));
        prompts().answers = {true};
        QVERIFY(tree.removeNode(tree.indexOfKey(sub)));
        // The direct update plays another user assigning MD007 to sub after the local removal. The
        // save then fails with 保存失败, and the row stays in VX_qy.
        sql(QStringLiteral("update VX_mdzl set qy=:k where mdbh='MD007'"), {{"k", sub}});
        QVERIFY(!tree.save());
        QCOMPARE(prompts().lastText(), QStringLiteral("保存失败"));
        QCOMPARE(scalar(QStringLiteral("select count(*) from VX_qy where FTreeKeyID=:k"), {{"k", sub}}).toInt(), 1);
        // Once MD007 is moved back to region 0, the same pending removal saves.
        sql(QStringLiteral("update VX_mdzl set qy=0 where mdbh='MD007'"));
        QVERIFY(tree.save());
    }

    // kind picks the list: 0 stores, 1 warehouses, 2 employees. mode and region are passed to the
    // PickerList. A region text that is more than a key, such as "3 or 1=1", is expected to give
    // no rows.
    void pickerLists_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QStringList>("keys");
        for (const QString &b : backendNames()) {
            QTest::newRow(qPrintable(b + " stores 0 ADMIN")) << b << 0 << 0 << "ADMIN" << "" << QStringList{"MD001", "MD007", "MD009"};
            QTest::newRow(qPrintable(b + " stores 1 U1")) << b << 0 << 1 << "U1" << "" << QStringList{"MD001", "MD007"};
            QTest::newRow(qPrintable(b + " stores 2 region")) << b << 0 << 2 << "U1" << "3" << QStringList{"MD009"};
            QTest::newRow(qPrintable(b + " stores 2 bad key")) << b << 0 << 2 << "U1" << "3 or 1=1" << QStringList{};
            QTest::newRow(qPrintable(b + " warehouses 0")) << b << 1 << 0 << "U1" << "" << QStringList{"CK001", "CK007"};
            QTest::newRow(qPrintable(b + " warehouses 1")) << b << 1 << 1 << "U1" << "" << QStringList{"CK001", "CK007"};
            QTest::newRow(qPrintable(b + " employees 1")) << b << 2 << 1 << "U1" << "" << QStringList{"G001", "G002"};
            QTest::newRow(qPrintable(b + " employees 0 ADMIN")) << b << 2 << 0 << "ADMIN" << "" << QStringList{"G001", "G002", "G003"};
        }
    }
    void pickerLists()
    {
        start();
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(QString, user);
        QFETCH(QString, region);
        QFETCH(QStringList, keys);
        // Every row logs in at MD001; only the user varies.
        login(user, QStringLiteral("MD001"));
        md::PickerList p(c(), md::PickerList::Kind(kind), mode, region);
        p.open();
        const QString key = kind == 0 ? QStringLiteral("mdbh") : kind == 1 ? QStringLiteral("ckbh") : QStringLiteral("gh");
        QStringList got;
        for (int r = 0; r < p.rows.rowCount(); ++r)
            got << p.rows.value(r, key).toString();
        // Keys are sorted before the compare, so the list order does not matter.
        got.sort();
        QCOMPARE(got, keys);
        // A multi-choice list marks every row, and chosen() then returns all of them; unmarking
        // empties both. A single-choice list returns just the current row, here the last one.
        if (p.multi()) {
            p.markAll();
            QCOMPARE(p.markedCount(), keys.size());
            QCOMPARE(p.chosen().size(), keys.size());
            p.unmarkMarked();
            QCOMPARE(p.markedCount(), 0);
            QVERIFY(p.chosen().isEmpty());
        } else if (!keys.isEmpty()) {
            p.rows.setCurrentRow(p.rows.rowCount() - 1);
            QCOMPARE(p.chosen().size(), 1);
        }
    }

    void brandSuppliers_data() { backends(); }
    void brandSuppliers()
    {
        start();
        setRights(QStringLiteral("U1"), {md::code::brandSuppliers}, {"cx", "bj"});
        login(QStringLiteral("U1"), QStringLiteral("MD001"));
        md::BrandSupplierList list(c());
        // The first type row is category 13100; opening the list with its name filters to that
        // type.
        list.openTypes();
        QCOMPARE(list.types.value(0, QStringLiteral("bh")).toString(), QStringLiteral("13100"));
        const QString lenses = list.types.value(0, QStringLiteral("mc")).toString();
        list.open(lenses);
        // Only active lenses of the stores in scope (MD001, MD007): not MD009's, not retired ones.
        QCOMPARE(list.RFspzl.rowCount(), 1);
        QCOMPARE(list.RFspzl.value(0, QStringLiteral("ppmc")).toString(), QStringLiteral("依视路/1.6钻晶"));
        QCOMPARE(list.RFspzl.value(0, QStringLiteral("mdmc")).toString(), QStringLiteral("(GA)供应商GA"));
        // An empty type lists both rows in scope. U1 may edit but not export, and the refusal
        // leaves its message.
        list.open(QString());
        QCOMPARE(list.RFspzl.rowCount(), 2);
        QVERIFY(list.mayEdit());
        QVERIFY(!list.mayExport());
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U1]没有[导出]权限"));

        md::BrandSupplierEditor ed(c());
        // The editor on P1 finds GB among its suppliers and saves it to VX_spzl. The update
        // afterwards puts GA back for later rows.
        ed.open(QStringLiteral("P1"));
        QCOMPARE(ed.RFspzl.value(QStringLiteral("ppmc")).toString(), QStringLiteral("依视路/钻晶"));
        QVERIFY(ed.suppliers.locate(QStringLiteral("gysbh"), QStringLiteral("GB")));
        QVERIFY(ed.setSupplier(QStringLiteral("GB")));
        QVERIFY(ed.save());
        QCOMPARE(scalar(QStringLiteral("select gysbh from VX_spzl where ID='P1'")).toString(), QStringLiteral("GB"));
        sql(QStringLiteral("update VX_spzl set gysbh='GA' where ID='P1'"));
    }

    void pickHelpers_data() { backends(); }
    void pickHelpers()
    {
        start();
        Dataset target(c(), QStringLiteral("select mdbh, mdmc, qymc from v_mdzl_xz where mdbh='MD001'"));
        target.open();
        // MD001 is already in target and MD009 is not, so appendMissingRows adds only MD009 with
        // the three listed fields and returns 1.
        const QList<StorePick> rows{{"MD001", "总店", "广州", {}}, {"MD009", "九店", "华东", {}}};
        QCOMPARE(appendMissingRows(target, rows, QStringLiteral("mdbh"), {"mdbh", "mdmc", "qymc"}), 1);
        QCOMPARE(target.rowCount(), 2);
        QCOMPARE(target.value(1, QStringLiteral("qymc")).toString(), QStringLiteral("华东"));
        // The pick list holds only MD009, so mdmc of the current row becomes 九店. An empty pick
        // list returns false.
        QVERIFY(setFieldFromPick(target, QStringLiteral("mdmc"), rows.mid(1), QStringLiteral("mdmc")));
        QCOMPARE(target.value(QStringLiteral("mdmc")).toString(), QStringLiteral("九店"));
        QVERIFY(!setFieldFromPick(target, QStringLiteral("mdmc"), QList<StorePick>{}, QStringLiteral("mdmc")));
    }
};

QTEST_MAIN(TestOrgData)
#include "tst_orgdata.moc"

// The organisation windows offscreen, found by objectName: the registry, each window's main
// path and messages, the region tree's close question, and every picker mode writing into a
// small test caller; on SQLite and (VX_TEST_PG) PostgreSQL.
#include "orgfixture.h"

#include "controls/datagrid.h"
#include "data/dmdb.h"
#include "masterdata/orgwindows.h"
#include "masterdata/pickers.h"
#include "data/showing.h"
#include "workspace/windowregistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace vx;
using namespace orgtest;

using vxtest::click;
using vxtest::topLevel;
using vxtest::type;

// Drives the organisation master-data windows offscreen by objectName, once per backend row from
// backendNames(), and checks their buttons, recorded prompts and database rows. Every test calls
// start() first, which fetches the row's backend, grants rights, logs in and clears the recorded
// prompts. cleanup() answers yes to any close question, closes each visible BusinessWindow and
// flushes deferred deletes. Picker tests open a picker with a callback that writes into a local
// Dataset, combo box or line edit. They then move or mark its rows, press sbSelect, and check the
// caller and that the picker closed. Rows a test adds or changes are removed or restored before it
// ends.
class TestOrgWindows : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Adds the single 'backend' column and one row per name from backendNames(), so each test
    // using it runs once on every backend; start() reads that column with QFETCH.
    void backends()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }
    // Must run inside a data-driven test whose current row has a 'backend' column, since QFETCH
    // fails otherwise; codes are menu codes and flags the rights on them, as {"807"} with {"cx",
    // "xz", "bj"}, while the ADMIN tests pass both empty.
    void start(const QString &user, const QString &store, const QStringList &codes, const QStringList &flags)
    {
        QFETCH(QString, backend);
        // Rights are written before login; tests that change rights part-way also call login again
        // after setRights.
        use(backend);
        setRights(user, codes, flags);
        login(user, store);
        // Clears the prompts recorded so far and any queued answers, so lastText() checks see only
        // this test's prompts and no leftover answer meets a later question.
        prompts().clear();
        prompts().answers.clear();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // Only visible business windows are closed; windows the test already closed are skipped.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<BusinessWindow *>(w) && w->isVisible()) {
                // Queues a yes before each close, so a window holding unsaved edits gets yes to
                // its close question and really closes, whereas regionTreeCloseQuestion shows that
                // a no keeps it open.
                prompts().answers = {true};
                w->close();
            }
        // close() on a WA_DeleteOnClose window only schedules its deletion; delivering the
        // DeferredDelete events here destroys those windows before the next test, so its topLevel
        // and findChild searches cannot find them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { closeAll(); }

    void registryOpensEveryWindow_data() { backends(); }
    void registryOpensEveryWindow()
    {
        start(QStringLiteral("ADMIN"), QStringLiteral("MD001"), {}, {});
        WindowRegistry &r = WindowRegistry::instance();
        // Empties the registry first so the count below covers only what registerMasterdataWindows
        // adds, whatever earlier tests registered.
        r.clear();
        registerMasterdataWindows(r);
        // Menu code to the objectName its opened window must carry; 16 entries, which with the
        // eight class-name entries gives 24 codes.
        const QHash<QString, QString> expected{{"101", "TFMgszl"}, {"102", "TFMygzl"}, {"104", "TFMgyszl"},
                                               {"807", "TFMmdzl"}, {"808", "TFMckzl"}, {"809", "TFMsjzd"},
                                               {"812", "TFMTreeQY"}, {"118", "TFMppssgys"},
                                               {"105", "TFMjp"}, {"106", "TFMyxjp"}, {"107", "TFMhlcp"},
                                               {"108", "TFMqtcp"}, {"109", "TFMjjzl"}, {"110", "TFMtyjzl"},
                                               {"111", "TFMlhcjzl"}, {"112", "TFMsjxlcpzl"}};
        // The eight catalogue editors are registered by class name.
        QCOMPARE(r.codes().size(), expected.size() + 8);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // open() may return null, which QVERIFY2 reports with the code that failed.
            BusinessWindow *w = r.open(it.key());
            QVERIFY2(w, qPrintable(it.key()));
            QCOMPARE(w->objectName(), it.value());
            // The window must also know the menu code it was opened under.
            QCOMPARE(w->menuCode(), it.key());
            w->close();
        }
        // Cleared again so later tests start with an empty registry.
        r.clear();
    }

    void storeWindowMainPath_data() { backends(); }
    void storeWindowMainPath()
    {
        start(QStringLiteral("ADMIN"), QStringLiteral("MD001"), {}, {});
        // Built directly rather than through the registry; WA_DeleteOnClose makes the close at the
        // end also delete it.
        auto *w = new TFMmdzl;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        // Row count before the insert, compared after saving to prove the grid gained exactly one
        // row.
        const int rows = w->grid()->rowCount();
        // Save stays disabled until sbInsert starts a new record.
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("sbSave"))->isEnabled());
        click(w, QStringLiteral("sbInsert"));
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("sbSave"))->isEnabled());
        // The store number is filled in by the insert and cannot be typed.
        QVERIFY(w->findChild<QLineEdit *>(QStringLiteral("Emdbh"))->isReadOnly());
        QVERIFY(!w->findChild<QLineEdit *>(QStringLiteral("Emdbh"))->text().isEmpty());
        type(w, QStringLiteral("Emdmc"), QStringLiteral("Harbour Shop"));
        // ADMIN chooses the region in the tree (mode 1).
        click(w, QStringLiteral("btRegion"));
        auto *tree = topLevel<TFMTreeQY>(QStringLiteral("TFMTreeQY"));
        QVERIFY(tree);
        // The tree opened from btRegion is a separate top-level window; in this mode it has no
        // sbAddRoot, and the key of the node made current, 3, is what ends up in the saved qy.
        QCOMPARE(tree->mode(), 1);
        QVERIFY(!tree->findChild<QWidget *>(QStringLiteral("sbAddRoot")));
        // indexOfKey maps a region key to its tree index; making it current is what sbSelect then
        // takes.
        tree->view()->setCurrentIndex(tree->tree.indexOfKey(3));
        click(tree, QStringLiteral("sbSelect"));
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("Eqymc"))->text(), QStringLiteral("华东"));
        click(w, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        QCOMPARE(w->grid()->rowCount(), rows + 1);
        // The save derives mdjm from the name in upper case: 'Harbour Shop' is stored as 'HARBOUR
        // SHOP'.
        QCOMPARE(scalar(QStringLiteral("select mdjm from VX_mdzl where mdmc='Harbour Shop'")).toString(),
                 QStringLiteral("HARBOUR SHOP"));
        QCOMPARE(scalar(QStringLiteral("select qy from VX_mdzl where mdmc='Harbour Shop'")).toInt(), 3);
        // Removes the new store so the next backend row or run starts from the same rows.
        sql(QStringLiteral("delete from VX_mdzl where mdmc='Harbour Shop'"));
        w->close();
    }

    void storeWindowLockedRegion_data() { backends(); }
    void storeWindowLockedRegion()
    {
        // U1 holds 807 with cx, xz and bj, so sbInsert works, yet btRegion is disabled and Eqymc
        // arrives already filled.
        start(QStringLiteral("U1"), QStringLiteral("MD001"), {QStringLiteral("807")}, {"cx", "xz", "bj"});
        auto *w = new TFMmdzl;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        click(w, QStringLiteral("sbInsert"));
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("btRegion"))->isEnabled());
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("Eqymc"))->text(), QStringLiteral("广州"));
        // Saving with no store name is refused with the name prompt; sbCancel then ends the insert
        // and re-enables sbInsert.
        click(w, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("请输入门店名称!"));
        click(w, QStringLiteral("sbCancel"));
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("sbInsert"))->isEnabled());
        w->close();
    }

    void regionTreeCloseQuestion_data() { backends(); }
    void regionTreeCloseQuestion()
    {
        start(QStringLiteral("ADMIN"), QStringLiteral("MD001"), {}, {});
        // Mode 0 is the maintenance tree: it has no sbSelect, and node 1 starts expanded.
        auto *w = new TFMTreeQY(0);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(w->view()->isExpanded(w->tree.indexOfKey(1)));
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("sbSelect")));
        w->view()->setCurrentIndex(w->tree.indexOfKey(1));
        // sbAddChild adds a child under the current node, makes it current and opens its caption
        // editor; the caption is checked before anything is saved.
        click(w, QStringLiteral("sbAddChild"));
        QCOMPARE(w->tree.captionOf(w->view()->currentIndex()), QStringLiteral("child-华南"));
        // The caption is renamed in place in a box as tall as a box needs: its text is not squeezed.
        auto *editor = w->view()->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QVERIFY2(editor->height() >= editor->sizeHint().height(),
                 qPrintable(QStringLiteral("%1 < %2").arg(editor->height()).arg(editor->sizeHint().height())));
        // Answering no to the unsaved-data question keeps the window visible.
        prompts().answers = {false};
        w->close();
        QCOMPARE(prompts().lastText(), QStringLiteral("数据没有保存，确定退出吗?"));
        QVERIFY(w->isVisible());
        // Answering yes closes without saving, so the child caption is absent from VX_qy
        // afterwards.
        prompts().answers = {true};
        w->close();
        QVERIFY(!w->isVisible());
        QCOMPARE(scalar(QStringLiteral("select count(*) from VX_qy where FGroupCaption='child-华南'")).toInt(), 0);
    }

    void employeeWindows_data() { backends(); }
    void employeeWindows()
    {
        start(QStringLiteral("U1"), QStringLiteral("MD001"), {QStringLiteral("102")}, {"cx", "xz", "bj"});
        auto *list = new TFMygzl;
        list->setAttribute(Qt::WA_DeleteOnClose);
        list->show();
        // Rows of the list's dataset before the insert.
        const int rows = list->list().RFygzl.rowCount();
        click(list, QStringLiteral("sbInsert"));
        // The editor opened by sbInsert is a child of the list window, found by its objectName,
        // with Egh already filled.
        auto *ed = list->findChild<TFMygzl_edit *>(QStringLiteral("TFMygzl_edit"));
        QVERIFY(ed && ed->isVisible());
        QVERIFY(!ed->findChild<QLineEdit *>(QStringLiteral("Egh"))->text().isEmpty());
        // Saving before a name is typed gives the empty-name prompt.
        click(ed, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("员工姓名不能为空,请检查!"));
        type(ed, QStringLiteral("Exm"), QStringLiteral("Wang"));
        // "查询" opens the store picker in mode 1; choosing MD007 writes the employee's store.
        click(ed, QStringLiteral("btStore"));
        auto *picker = topLevel<TFMmdxxxz>(QStringLiteral("TFMmdxxxz"));
        QVERIFY(picker);
        QVERIFY(!picker->picker.multi());
        // locate moves the picker dataset's current row to MD007; setCurrentSourceRow points the
        // grid at that row, which is the one sbSelect takes.
        picker->picker.rows.locate(QStringLiteral("mdbh"), QStringLiteral("MD007"));
        picker->grid()->setCurrentSourceRow(picker->picker.rows.currentRow());
        click(picker, QStringLiteral("sbSelect"));
        // The pick lands in the editor's own dataset field mdbh, not only in a widget.
        QCOMPARE(ed->ed().RFygzl.value(QStringLiteral("mdbh")).toString(), QStringLiteral("MD007"));
        click(ed, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        ed->close();
        QCOMPARE(list->list().RFygzl.rowCount(), rows + 1);   // refreshed when the editor closed
        QVERIFY(list->list().RFygzl.locate(QStringLiteral("xm"), QStringLiteral("Wang")));
        // mdmc is read for the located row, so it shows the name of the chosen MD007.
        QCOMPARE(list->list().RFygzl.value(QStringLiteral("mdmc")).toString(), QStringLiteral("七店"));
        // The editor is a business window of its own: its use is in the operation log.
        QVERIFY(scalar(QStringLiteral("select count(*) from VX_LOGS where cznr=:t"),
                       {{"t", QStringLiteral("进入编辑员工")}}).toInt() > 0);
        // Removes the employee so reruns start from the same rows.
        sql(QStringLiteral("delete from VX_ygzl where xm='Wang'"));
        list->close();
    }

    void supplierWindowModes_data() { backends(); }
    void supplierWindowModes()
    {
        start(QStringLiteral("U1"), QStringLiteral("MD001"), {QStringLiteral("104"), QStringLiteral("201"), QStringLiteral("501")},
              {"cx", "xz", "bj", "dc"});
        // Seeds a known supplier, W1/S10901 in region 2, which the picker modes below locate.
        sql(QStringLiteral("insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty) values ('W1', 'S10901', 'Alpha Optics', 'MD001', 2, 'N')"));
        // Maintenance mode: add, edit and export shown, no "选中".
        auto *w = new TFMgyszl(0);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("sbInsert"))->isVisible());
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("sbSelect"))->isVisible());
        click(w, QStringLiteral("sbInsert"));
        auto *ed = w->findChild<TFMgyszl_edit *>(QStringLiteral("TFMgyszl_edit"));
        QVERIFY(ed);
        type(ed, QStringLiteral("Egysmc"), QStringLiteral("Beta Lens"));
        click(ed, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        ed->close();
        // The editor's save shows up in the list window's dataset once the editor closes.
        QVERIFY(w->list().RFgyszl.locate(QStringLiteral("gysmc"), QStringLiteral("Beta Lens")));
        w->close();

        // Mode 1: the purchase-order header gets gysID.
        Dataset header(&TDMDB::instance().RFConn, QStringLiteral("select 'H1' as id, '' as gysID"));
        header.open();
        // The returned window is cast to TFMgyszl to reach list() and its grid; the callback
        // receives the picked rows when sbSelect is pressed.
        auto *p1 = static_cast<TFMgyszl *>(openSupplierPicker(1, [&header](const QList<SupplierPick> &rows) {
            setFieldFromPick(header, QStringLiteral("gysID"), rows, QStringLiteral("gysbh"));
        }));
        QVERIFY(p1->findChild<QWidget *>(QStringLiteral("sbSelect"))->isVisible());
        QVERIFY(!p1->findChild<QWidget *>(QStringLiteral("sbInsert"))->isVisible());
        QVERIFY(p1->list().RFgyszl.locate(QStringLiteral("gysbh"), QStringLiteral("S10901")));
        // DBGrid1 is pointed at the located row so sbSelect picks S10901.
        p1->findChild<DataGrid *>(QStringLiteral("DBGrid1"))->setCurrentSourceRow(p1->list().RFgyszl.currentRow());
        click(p1, QStringLiteral("sbSelect"));
        QCOMPARE(header.value(QStringLiteral("gysID")).toString(), QStringLiteral("S10901"));
        // topLevel returning null shows the picker closed itself after the selection.
        QVERIFY(!topLevel(QStringLiteral("TFMgyszl")));

        // Mode 4: a supplier missing from the caller's list leaves the caller's box unchanged,
        // and the picker still closes.
        QComboBox box;
        box.addItems({QStringLiteral("Gamma"), QStringLiteral("Delta")});
        box.setCurrentIndex(1);
        // Starts true so the check below proves the callback set it to false.
        bool changed = true;
        // showPickIfListed returns whether the pick matched an entry of the box; 'Alpha Optics' is
        // not among 'Gamma' and 'Delta', so index 1 stays current.
        auto *p4 = static_cast<TFMgyszl *>(openSupplierPicker(4, [&](const QList<SupplierPick> &rows) {
            changed = showPickIfListed(&box, rows, QStringLiteral("gysmc"));
        }));
        QVERIFY(p4->list().RFgyszl.locate(QStringLiteral("gysbh"), QStringLiteral("S10901")));
        p4->findChild<DataGrid *>(QStringLiteral("DBGrid1"))->setCurrentSourceRow(p4->list().RFgyszl.currentRow());
        click(p4, QStringLiteral("sbSelect"));
        QVERIFY(!changed);
        QCOMPARE(box.currentText(), QStringLiteral("Delta"));
        QVERIFY(!topLevel(QStringLiteral("TFMgyszl")));
        // ... and one that is listed is shown.
        box.addItem(QStringLiteral("Alpha Optics"));
        // Mode 5 is asked the same way; now the box lists the name, so the pick becomes its
        // current text.
        auto *p5 = static_cast<TFMgyszl *>(openSupplierPicker(5, [&](const QList<SupplierPick> &rows) {
            changed = showPickIfListed(&box, rows, QStringLiteral("gysmc"));
        }));
        QVERIFY(p5->list().RFgyszl.locate(QStringLiteral("gysbh"), QStringLiteral("S10901")));
        p5->findChild<DataGrid *>(QStringLiteral("DBGrid1"))->setCurrentSourceRow(p5->list().RFgyszl.currentRow());
        click(p5, QStringLiteral("sbSelect"));
        QVERIFY(changed);
        QCOMPARE(box.currentText(), QStringLiteral("Alpha Optics"));
        // Removes both the seeded W1 and the supplier added through the editor.
        sql(QStringLiteral("delete from VX_gyszl where ID='W1' or gysmc='Beta Lens'"));
    }

    void storePickerModes_data()
    {
        // Each backend gets rows for modes 0, 2 and 3, named like '<backend> mode 2'.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("mode");
        for (const QString &b : backendNames())
            for (int m : {0, 2, 3})
                QTest::newRow(qPrintable(b + QStringLiteral(" mode ") + QString::number(m))) << b << m;
    }
    void storePickerModes()
    {
        // Only mode is fetched here; backend is fetched inside start().
        QFETCH(int, mode);
        start(QStringLiteral("ADMIN"), QStringLiteral("MD001"), {}, {});
        // The caller: a user-rights store list holding MD001 (modes 0, 2), or a store box (3).
        Dataset callerRows(&TDMDB::instance().RFConn,
                           QStringLiteral("select mdbh, mdmc, qymc from v_mdzl_xz where mdbh='MD001'"));
        callerRows.open();
        QLineEdit box;
        // Mode 3 writes the picked name into the line edit; modes 0 and 2 append only rows whose
        // mdbh is not yet in callerRows.
        auto *p = static_cast<TFMmdxxxz *>(openStorePicker(mode, QStringLiteral("3"), [&](const QList<StorePick> &rows) {
            if (mode == 3)
                showPick(&box, rows, QStringLiteral("mdmc"));
            else
                appendMissingRows(callerRows, rows, QStringLiteral("mdbh"), {"mdbh", "mdmc", "qymc"});
        }));
        // Modes 0 and 2 allow marking many rows; mode 3 takes one.
        QCOMPARE(p->picker.multi(), mode != 3);
        if (mode == 3) {
            QVERIFY(p->picker.rows.locate(QStringLiteral("mdbh"), QStringLiteral("MD009")));
            p->grid()->setCurrentSourceRow(p->picker.rows.currentRow());
        } else {
            // Multi-select modes mark every row instead of moving the current row.
            p->picker.markAll();
        }
        click(p, QStringLiteral("sbSelect"));
        if (mode == 0)
            QCOMPARE(callerRows.rowCount(), 3);      // MD007, MD009 added; MD001 not twice
        else if (mode == 2)
            QCOMPARE(callerRows.rowCount(), 2);      // region 3 holds only MD009
        else
            QCOMPARE(box.text(), QStringLiteral("九店"));
        // Every mode closes the picker after sbSelect.
        QVERIFY(!topLevel(QStringLiteral("TFMmdxxxz")));
    }

    void warehouseAndEmployeePickers_data() { backends(); }
    void warehouseAndEmployeePickers()
    {
        start(QStringLiteral("U1"), QStringLiteral("MD001"), {}, {});
        // Warehouse mode 0: marked warehouses appended with cx = "Y".
        Dataset rights(&TDMDB::instance().RFConn,
                       QStringLiteral("select mdbh, ckbh, ckmc, qymc, 'N' as cx from V_ckzl_xz where 1=2"));
        rights.open();
        auto *w0 = static_cast<TFMckxxxz *>(openWarehousePicker(0, [&](const QList<WarehousePick> &rows) {
            appendMissingRows(rights, rows, QStringLiteral("ckbh"), {"mdbh", "ckbh", "ckmc", "qymc"},
                              {{QStringLiteral("cx"), QStringLiteral("Y")}});
        }));
        // Every warehouse in the picker is marked; two are expected to arrive.
        w0->picker.markAll();
        click(w0, QStringLiteral("sbSelect"));
        QCOMPARE(rights.rowCount(), 2);
        QCOMPARE(rights.value(0, QStringLiteral("cx")).toString(), QStringLiteral("Y"));
        // Warehouse mode 1: the transfer being edited gets rcbh.
        Dataset transfer(&TDMDB::instance().RFConn, QStringLiteral("select 'T1' as id, '' as rcbh"));
        transfer.open();
        auto *w1 = static_cast<TFMckxxxz *>(openWarehousePicker(1, [&](const QList<WarehousePick> &rows) {
            setFieldFromPick(transfer, QStringLiteral("rcbh"), rows, QStringLiteral("ckbh"));
            // The callback posts after setting rcbh, so the dataset is back in Browse state, as
            // checked below.
            transfer.post();
        }));
        QVERIFY(w1->picker.rows.locate(QStringLiteral("ckbh"), QStringLiteral("CK007")));
        w1->grid()->setCurrentSourceRow(w1->picker.rows.currentRow());
        click(w1, QStringLiteral("sbSelect"));
        QCOMPARE(transfer.value(QStringLiteral("rcbh")).toString(), QStringLiteral("CK007"));
        QCOMPARE(transfer.state(), Dataset::State::Browse);
        // Employee mode 1: an employee not in the caller's list changes nothing.
        QComboBox salesperson;
        salesperson.addItem(QStringLiteral("李明"));
        // Index -1 leaves the box showing nothing; its only item is the name expected for G001.
        salesperson.setCurrentIndex(-1);
        auto *e1 = static_cast<TFMygxxxz *>(openEmployeePicker(1, [&](const QList<EmployeePick> &rows) {
            showPickIfListed(&salesperson, rows, QStringLiteral("xm"));
        }));
        // G002's name is not among the box's items, so showPickIfListed changes nothing and the
        // text stays empty.
        QVERIFY(e1->picker.rows.locate(QStringLiteral("gh"), QStringLiteral("G002")));
        e1->grid()->setCurrentSourceRow(e1->picker.rows.currentRow());
        click(e1, QStringLiteral("sbSelect"));
        QCOMPARE(salesperson.currentText(), QString());
        // Mode 2 picking G001 puts its listed name into the box.
        auto *e2 = static_cast<TFMygxxxz *>(openEmployeePicker(2, [&](const QList<EmployeePick> &rows) {
            showPickIfListed(&salesperson, rows, QStringLiteral("xm"));
        }));
        QVERIFY(e2->picker.rows.locate(QStringLiteral("gh"), QStringLiteral("G001")));
        e2->grid()->setCurrentSourceRow(e2->picker.rows.currentRow());
        click(e2, QStringLiteral("sbSelect"));
        QCOMPARE(salesperson.currentText(), QStringLiteral("李明"));
        // Employee mode 0 (monthly plan): the marked employees go to the plan.
        QStringList planned;
        auto *e0 = static_cast<TFMygxxxz *>(openEmployeePicker(0, [&](const QList<EmployeePick> &rows) {
            for (const EmployeePick &r : rows)
                planned << r.gh;
        }));
        QVERIFY(e0->picker.multi());
        // toggle(0) marks only the first row, so exactly one gh reaches the plan list.
        e0->picker.toggle(0);
        click(e0, QStringLiteral("sbSelect"));
        QCOMPARE(planned.size(), 1);
    }

    void dictionaryGroupsReadOnlyForOthers_data()
    {
        // Each backend gets a U1 row, expected read-only, and an ADMIN row, expected editable.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("readOnly");
        for (const QString &b : backendNames()) {
            QTest::newRow(qPrintable(b + " U1")) << b << "U1" << true;
            QTest::newRow(qPrintable(b + " ADMIN")) << b << "ADMIN" << false;
        }
    }
    void dictionaryGroupsReadOnlyForOthers()
    {
        QFETCH(QString, user);
        QFETCH(bool, readOnly);
        start(user, QStringLiteral("MD001"), {QStringLiteral("809")}, {"cx", "xz", "bj"});
        auto *w = new TFMsjzd;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        auto *groups = w->findChild<DataGrid *>(QStringLiteral("DBGrid1"));
        // The groups grid is read-only for U1 and uses a custom context menu only when editable.
        QCOMPARE(groups->isReadOnly(), readOnly);
        QCOMPARE(groups->view()->contextMenuPolicy() == Qt::CustomContextMenu, !readOnly);
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("sbSave"))->isEnabled());
        // Insert disables sbInsert and enables sbSave until sbCancel.
        click(w, QStringLiteral("sbInsert"));
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("sbSave"))->isEnabled());
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("sbInsert"))->isEnabled());
        click(w, QStringLiteral("sbCancel"));
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("sbInsert"))->isEnabled());
        // Editing an item in the grid is entering edit mode: right (809, "修改").
        setRights(user, {QStringLiteral("809")}, {"cx", "xz"});
        login(user, QStringLiteral("MD001"));
        auto *items = w->findChild<DataGrid *>(QStringLiteral("DBGrid2"));
        // Row 0's mc cell in the items grid's proxy model; its text is kept to prove a refused
        // edit left it unchanged.
        const QModelIndex cell = items->proxyModel()->index(0, items->columnByField(QStringLiteral("mc")));
        const QString before = cell.data().toString();
        const bool edited = items->proxyModel()->setData(cell, QStringLiteral("改名"), Qt::EditRole);
        QCOMPARE(edited, !readOnly);     // ADMIN passes every check
        // isEditing on the items dataset shows whether the edit was let through.
        QCOMPARE(isEditing(w->book.items), !readOnly);
        if (readOnly) {
            QCOMPARE(prompts().lastText(), QStringLiteral("用户[U1]没有[修改]权限"));
            QCOMPARE(items->proxyModel()->index(0, cell.column()).data().toString(), before);
        }
        // Discards any pending item edit before closing.
        w->book.cancelItem();
        w->close();
    }

    void brandSupplierWindows_data() { backends(); }
    void brandSupplierWindows()
    {
        start(QStringLiteral("U1"), QStringLiteral("MD001"), {QStringLiteral("118")}, {"cx", "bj"});
        auto *w = new TFMppssgys;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        // This local named type hides the vxtest::type helper for the rest of the function.
        auto *type = w->findChild<QComboBox *>(QStringLiteral("cblx"));
        // cblx offers eight types and starts at the first; both selections checked here show one
        // product row.
        QCOMPARE(type->count(), 8);
        QCOMPARE(type->currentIndex(), 0);
        QCOMPARE(w->grid()->rowCount(), 1);
        type->setCurrentIndex(4);   // frames
        QCOMPARE(w->grid()->rowCount(), 1);
        // ppmc of source row 0 after the type filter changed.
        QCOMPARE(w->list().RFspzl.value(0, QStringLiteral("ppmc")).toString(), QStringLiteral("暴龙/BL3007"));
        w->grid()->setCurrentSourceRow(0);
        click(w, QStringLiteral("sbEdit"));
        auto *ed = w->findChild<TFMppssgys_edit *>(QStringLiteral("TFMppssgys_edit"));
        QVERIFY(ed);
        QVERIFY(ed->findChild<QLineEdit *>(QStringLiteral("Eppmc"))->isReadOnly());
        // Selects the supplier entry whose item data is GB.
        ed->supplierBox()->setCurrentIndex(ed->supplierBox()->findData(QStringLiteral("GB")));
        click(ed, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        ed->close();
        // After the editor closed, the list row's mdmc shows the new supplier.
        QCOMPARE(w->list().RFspzl.value(0, QStringLiteral("mdmc")).toString(), QStringLiteral("(GB)供应商GB"));
        // Puts product P2 back on supplier GA for the next backend row.
        sql(QStringLiteral("update VX_spzl set gysbh='GA' where ID='P2'"));
        w->close();
    }

    void warehouseWindow_data() { backends(); }
    void warehouseWindow()
    {
        // U1 holds only cx on 808, so changes are refused until bj is granted below.
        start(QStringLiteral("U1"), QStringLiteral("MD001"), {QStringLiteral("808")}, {"cx"});
        auto *w = new TFMckzl;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        // Warehouses of the store scope only; none is created here.
        QCOMPARE(w->book().RFckzl.rowCount(), 2);
        // 门店名称 shows the store's name, not its number.
        auto *grid = w->findChild<DataGrid *>(QStringLiteral("DBGrid1"));
        // Column index of mdmc in the grid, used for both the header and the cell checks.
        const int store = grid->columnByField(QStringLiteral("mdmc"));
        QVERIFY(grid->isColumnVisible(store));
        QCOMPARE(grid->sourceModel()->headerData(store, Qt::Horizontal).toString(), QStringLiteral("门店名称"));
        QVERIFY(w->book().RFckzl.locate(QStringLiteral("ckbh"), QStringLiteral("CK001")));
        // Cell text of CK001's row in that column, read from the source model.
        QCOMPARE(grid->sourceModel()->index(w->book().RFckzl.currentRow(), store).data().toString(), QStringLiteral("总店"));
        // The insert button is hidden and the store box disabled for this user.
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("sbInsert"))->isVisible());
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("Cmdbh"))->isEnabled());
        QVERIFY(w->book().RFckzl.locate(QStringLiteral("ckbh"), QStringLiteral("CK001")));
        // Typing without the edit right is refused with a prompt and leaves the dataset out of
        // edit mode.
        type(w, QStringLiteral("Eckmc"), QStringLiteral("Main Store"));
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U1]没有[修改]权限"));
        QVERIFY(!isEditing(w->book().RFckzl));
        // Grants bj and logs in again so the next edit is allowed.
        setRights(QStringLiteral("U1"), {QStringLiteral("808")}, {"cx", "bj"});
        login(QStringLiteral("U1"), QStringLiteral("MD001"));
        auto *name = w->findChild<QLineEdit *>(QStringLiteral("Eckmc"));
        // Select-all then Backspace empties the name through a real key event, which puts the
        // dataset into edit mode.
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY(isEditing(w->book().RFckzl));
        // Saving the empty name is refused with the warehouse-name prompt.
        click(w, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("请输入仓库名称!"));
        type(w, QStringLiteral("Eckmc"), QStringLiteral("Main Store"));
        type(w, QStringLiteral("Efzr"), QStringLiteral("Li"));
        click(w, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        // ckjm is the name upper-cased, 'Main Store' to 'MAIN STORE', and up_by records the saving
        // user.
        QCOMPARE(scalar(QStringLiteral("select ckjm from VX_ckzl where ckbh='CK001'")).toString(), QStringLiteral("MAIN STORE"));
        QCOMPARE(scalar(QStringLiteral("select up_by from VX_ckzl where ckbh='CK001'")).toString(), QStringLiteral("U1"));
        // Restores CK001's name and clears fzr.
        sql(QStringLiteral("update VX_ckzl set ckmc='总店仓', fzr=null where ckbh='CK001'"));
        w->close();
    }

    void companyWindow_data() { backends(); }
    void companyWindow()
    {
        start(QStringLiteral("U1"), QStringLiteral("MD001"), {QStringLiteral("101")}, {"cx"});
        auto *w = new TFMgszl;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        // Typing into the empty table starts a row only with the right "新建".
        type(w, QStringLiteral("Egsmc"), QStringLiteral("X"));
        QCOMPARE(prompts().lastText(), QStringLiteral("用户[U1]没有[新建]权限"));
        // The refused keystrokes leave Egsmc empty.
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("Egsmc"))->text(), QString());
        // Adds xz and bj, then logs in again for them to apply.
        setRights(QStringLiteral("U1"), {QStringLiteral("101")}, {"cx", "xz", "bj"});
        login(QStringLiteral("U1"), QStringLiteral("MD001"));
        type(w, QStringLiteral("Egsmc"), QStringLiteral("Clear Eyes Ltd"));
        click(w, QStringLiteral("sbSave"));
        QCOMPARE(prompts().lastText(), QStringLiteral("保存成功"));
        // in_by records the inserting user.
        QCOMPARE(scalar(QStringLiteral("select in_by from VX_gszl where gsmc='Clear Eyes Ltd'")).toString(), QStringLiteral("U1"));
        // Deletes every company row so each run begins with the empty table that the first check
        // needs.
        sql(QStringLiteral("delete from VX_gszl"));
        w->close();
    }
};

// QTEST_MAIN creates the application object and runs each private slot, once per row of its _data
// function.
QTEST_MAIN(TestOrgWindows)
#include "tst_orgwindows.moc"

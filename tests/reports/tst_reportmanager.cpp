// The report manager TFMReports through its controls, offscreen, on an embedded engine.
#include <QAbstractItemView>
#include <QLabel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/prompter.h"
#include "controls/buttonedit.h"
#include "controls/datagrid.h"
#include "reportdb.h"
#include "reports/tfmreports.h"
#include "workspace/windowregistry.h"

using namespace vx;
using namespace vx::report;

namespace {

// Scans the list row by row and compares the BBBH value as a string. It returns the first matching
// row index, or -1 when nothing matches, which includes an empty list. For example, an id held in
// row 3 gives 3.
int rowOf(Dataset *list, const QString &id)
{
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->value(r, QStringLiteral("BBBH")).toString() == id)
            return r;
    return -1;
}

// Builds an index in the grid's source model, not its proxy, so that row numbers are the dataset's
// own rows. A view call needs this index put through mapFromSource first, as the file-button step
// does. columnByField turns the field name into that model's column.
QModelIndex cell(TFMReports *w, int row, const QString &field)
{
    return w->grid()->sourceModel()->index(row, w->grid()->columnByField(field));
}

} // namespace

// Every test slot runs once per global data row that initTestCase_data adds. m_home is one
// temporary program folder that all those runs share.
class TestReportManager : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Records what the report layer asks of the UI. The design test reads its designs list to see
    // which file the designer was opened on.
    reportdb::RecordingUi m_ui;
    // Stands in for dialogs. Tests queue answers and file names before clicking, then read the
    // recorded prompts through shown, texts() and lastText().
    ScriptedPrompter m_prompter;
    // Opens business windows by code. initTestCase registers the report windows here, and "810" is
    // the code under which every test opens the manager.
    WindowRegistry m_registry;

    // Opens the manager, or raises it if it is already open, through the registry. If the registry
    // hands back a window that is not a TFMReports, this returns null. When the list is still
    // closed, reload fills it so each test starts on loaded data.
    TFMReports *open()
    {
        auto *w = qobject_cast<TFMReports *>(m_registry.open(QStringLiteral("810")));
        if (w && !w->reportList()->isOpen())
            w->reload();   // a platform without window activation
        return w;
    }

    void clickButton(QWidget *w, const char *name)
    {
        // Finds the button by object name anywhere among the window's descendants. A failed
        // QVERIFY2 only returns from this helper: the test is marked failed, but the caller
        // carries on after the call.
        auto *b = w->findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY2(b, name);
        b->click();
    }

private slots:
    // Adds the global data rows, one per backend, under the temporary home. init picks them up
    // with QFETCH_GLOBAL as def and target.
    void initTestCase_data() { reportdb::addBackends(m_home.path()); }

    // Runs once before all tests. The program folder must be set before prepareFolders creates its
    // subfolders. The UI and prompter hooks go in before any window opens, so no real dialog can
    // block an offscreen run.
    void initTestCase()
    {
        setProgramDir(m_home.path());
        prepareFolders();
        Session::current().storeCode = QStringLiteral("MD001");
        setReportUi(&m_ui);
        setPrompter(&m_prompter);
        registerReportWindows(m_registry);
    }

    // Unhooks the UI and prompter, which are members of this object and are destroyed with it, so
    // no global pointer is left dangling.
    void cleanupTestCase()
    {
        setReportUi(nullptr);
        setPrompter(nullptr);
        // The data module outlives the application object: close its session while the
        // engine can still answer.
        TDMDB::instance().USer_Right.close();
        TDMDB::instance().USer_xtmd.close();
        TDMDB::instance().RFConn.close();
    }

    // Reconnects to the current backend before each test and resets the user to ADMIN, since
    // editingNeedsTheRight switches to CLERK. Closing both rights datasets makes the rights be
    // read again for that user. Emptying the reports folder lets the design test find no report
    // file.
    void init()
    {
        QFETCH_GLOBAL(QString, def);
        QFETCH_GLOBAL(QString, target);
        reportdb::connect(m_home.path(), def, target);
        Session::current().userCode = QStringLiteral("ADMIN");
        TDMDB::instance().USer_Right.close();
        TDMDB::instance().USer_xtmd.close();
        m_ui.clear();
        m_prompter.shown.clear();
        m_prompter.answers.clear();
        m_prompter.fileNames.clear();
        QDir(reportsDir()).removeRecursively();
        QDir().mkpath(reportsDir());
    }

    // Closes the manager and flushes deferred deletes. This makes the next open build a new window
    // rather than raise the old one.
    void cleanup()
    {
        if (BusinessWindow *w = m_registry.instanceOf(QStringLiteral("810")))
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Checks the first load: the title, the seeded rows (at least 47), and that the count label
    // matches the row count. It also checks the headers, that ID is hidden, that BBBH is read-only
    // while BBMC is editable, and that ISYL shows as a check box.
    void listsTheReportTableOnce()
    {
        TFMReports *w = open();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("报表管理"));
        Dataset *list = w->reportList();
        QVERIFY(list->isOpen());
        QVERIFY(list->rowCount() >= 47);
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lbCount"))->text(), QStringLiteral("记录数：%1").arg(list->rowCount()));
        QCOMPARE(list->value(0, QStringLiteral("BBBH")).toString(), QStringLiteral("BB040"));
        auto *model = w->grid()->sourceModel();
        QCOMPARE(model->headerData(w->grid()->columnByField(QStringLiteral("BBBH")), Qt::Horizontal).toString(), QStringLiteral("报表编号"));
        QCOMPARE(model->headerData(w->grid()->columnByField(QStringLiteral("ADDDATE")), Qt::Horizontal).toString(), QStringLiteral("增加时间"));
        QVERIFY(!w->grid()->isColumnVisible(w->grid()->columnByField(QStringLiteral("ID"))));
        QVERIFY(!(model->flags(cell(w, 0, QStringLiteral("BBBH"))) & Qt::ItemIsEditable));
        QVERIFY(model->flags(cell(w, 0, QStringLiteral("BBMC"))) & Qt::ItemIsEditable);
        QCOMPARE(model->data(cell(w, 0, QStringLiteral("ISYL")), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("sbDesign"))->isVisible());
        // A second request brings the open manager forward.
        QCOMPARE(m_registry.open(QStringLiteral("810")), w);
        // A screenshot is written only when VX_SHOTS_DIR is set. processEvents lets pending layout
        // and paint run before grab.
        const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QCoreApplication::processEvents();
            QVERIFY(w->grab().save(shots + QStringLiteral("/reportmanager.png")));
        }
    }

    // Clicking sbInsert appends a row in Insert state with its defaults already filled in. The
    // name is then edited through the model, the file name is chosen through the cell's button
    // editor, and the row is finally saved.
    void newRowAndFileNameAreSaved()
    {
        TFMReports *w = open();
        Dataset *list = w->reportList();
        const int before = list->rowCount();
        clickButton(w, "sbInsert");
        QCOMPARE(list->rowCount(), before + 1);
        QCOMPARE(list->state(), Dataset::State::Insert);
        const QString id = list->value(QStringLiteral("BBBH")).toString();
        // The new id is "BB" followed by exactly four digits, for example BB0051; the id goes into
        // the failure message.
        QVERIFY2(QRegularExpression(QStringLiteral("^BB\\d{4}$")).match(id).hasMatch(), qPrintable(id));
        // ID is filled with a 32-character value. ISYL defaults to true and ADDDATE to a valid
        // timestamp.
        QCOMPARE(list->value(QStringLiteral("ID")).toString().size(), 32);
        QCOMPARE(list->value(QStringLiteral("ISYL")).toBool(), true);
        QVERIFY(list->value(QStringLiteral("ADDDATE")).toDateTime().isValid());
        const int row = list->currentRow();
        QVERIFY(w->grid()->sourceModel()->setData(cell(w, row, QStringLiteral("BBMC")), QStringLiteral("新报表")));

        // The file button of a row still being inserted stores the row first; a file chosen
        // in another folder leaves only its name.
        m_prompter.fileNames << QStringLiteral("/somewhere/else/报表/新报表.vxr");
        // Editing through the proxy index opens the cell's ButtonEdit. Clicking its button takes
        // the queued path from the prompter.
        w->grid()->view()->edit(w->grid()->proxyModel()->mapFromSource(cell(w, row, QStringLiteral("BBWJ"))));
        auto *editor = w->grid()->findChild<ButtonEdit *>(QStringLiteral("BBWJEditor"));
        QVERIFY(editor);
        editor->button()->click();
        // QTRY_COMPARE polls until the row holds just the file name or the timeout passes.
        QTRY_COMPARE(list->value(row, QStringLiteral("BBWJ")).toString(), QStringLiteral("新报表.vxr"));
        const QVariantMap key{{QStringLiteral("id"), id}};
        // The name is already in the table while BBWJ is still empty there. This shows the row was
        // stored before the dialog and that the chosen file name is only pending on the row.
        QCOMPARE(reportdb::scalar(QStringLiteral("select BBMC from VX_Reports where BBBH = :id"), key).toString(), QStringLiteral("新报表"));
        QVERIFY(reportdb::scalar(QStringLiteral("select BBWJ from VX_Reports where BBBH = :id"), key).toString().isEmpty());

        // Saving updates the row that was already stored. The count check confirms no second row
        // with the same id was added.
        clickButton(w, "sbSave");
        QCOMPARE(m_prompter.lastText(), QStringLiteral("保存成功！"));
        QCOMPARE(reportdb::scalar(QStringLiteral("select BBWJ from VX_Reports where BBBH = :id"), key).toString(), QStringLiteral("新报表.vxr"));
        QCOMPARE(reportdb::scalar(QStringLiteral("select count(*) from VX_Reports where BBBH = :id"), key).toInt(), 1);
    }

    // With CLERK's rights loaded, editing a cell, inserting and saving are each refused with a
    // message naming the user and the missing right. Each time the list stays in Browse state with
    // its old values and nothing pending.
    void editingNeedsTheRight()
    {
        Session::current().userCode = QStringLiteral("CLERK");
        TDMDB::instance().GetrightData(QStringLiteral("CLERK"));
        TFMReports *w = open();
        Dataset *list = w->reportList();
        const int row = rowOf(list, QStringLiteral("BB045"));
        QVERIFY(row >= 0);
        QVERIFY(!w->grid()->sourceModel()->setData(cell(w, row, QStringLiteral("BBMC")), QStringLiteral("改名")));
        QCOMPARE(m_prompter.lastText(), QStringLiteral("用户[CLERK]没有[修改]权限"));
        QCOMPARE(list->value(row, QStringLiteral("BBMC")).toString(), QStringLiteral("销售配镜单"));
        QCOMPARE(list->state(), Dataset::State::Browse);
        m_prompter.shown.clear();
        clickButton(w, "sbInsert");
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("用户[CLERK]没有[新建]权限")});
        QCOMPARE(list->state(), Dataset::State::Browse);
        m_prompter.shown.clear();
        clickButton(w, "sbSave");
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("用户[CLERK]没有[修改]权限")});
        QVERIFY(!list->hasChanges());
    }

    // Designing a row without a file name gives it id + extension, kept only when saved; the
    // list read again on activation does not throw that name away.
    void designSetsTheFileNameUntilSaved()
    {
        // Clearing the file name in the table makes design take the no-file branch.
        reportdb::exec(QStringLiteral("update VX_Reports set BBWJ = null where BBBH = 'BB050'"));
        TFMReports *w = open();
        // The direct update happened after the list could have been read, so reload makes the row
        // show the empty file name.
        w->reload();
        Dataset *list = w->reportList();
        const int row = rowOf(list, QStringLiteral("BB050"));
        w->grid()->setCurrentSourceRow(row);
        // Answers yes to the create-new-report question.
        m_prompter.answers << true;
        clickButton(w, "sbDesign");
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("报表文件不存在，是否创建新报表？")});
        QCOMPARE(m_ui.designs.size(), 1);
        // The designer path is the reports folder plus id plus ".vxr": for BB050, reportsDir() +
        // "BB050.vxr". Both sides are made absolute before comparing.
        QCOMPARE(QFileInfo(m_ui.designs.first().path).absoluteFilePath(),
                 QFileInfo(reportsDir() + QStringLiteral("BB050.vxr")).absoluteFilePath());
        QCOMPARE(list->value(row, QStringLiteral("BBWJ")).toString(), QStringLiteral("BB050.vxr"));
        // The name stays a pending edit, and the row is left in Edit state rather than posted.
        QCOMPARE(list->state(), Dataset::State::Edit);

        // Coming back from the designer does not read the list over the pending name.
        reportdb::exec(QStringLiteral("update VX_Reports set BBMC = '销售员流水账(新)' where BBBH = 'BB050'"));
        // Activation with an edit pending keeps the list as it is. The BBMC change made in the
        // table is not shown, and BBWJ keeps its pending name.
        w->activated();
        QCOMPARE(list->value(row, QStringLiteral("BBWJ")).toString(), QStringLiteral("BB050.vxr"));
        QCOMPARE(list->value(row, QStringLiteral("BBMC")).toString(), QStringLiteral("销售员流水账"));
        QVERIFY(reportdb::scalar(QStringLiteral("select BBWJ from VX_Reports where BBBH = 'BB050'")).toString().isEmpty());

        // Only the save writes BBWJ to the table.
        clickButton(w, "sbSave");
        QCOMPARE(m_prompter.lastText(), QStringLiteral("保存成功！"));
        QCOMPARE(reportdb::scalar(QStringLiteral("select BBWJ from VX_Reports where BBBH = 'BB050'")).toString(), QStringLiteral("BB050.vxr"));
        // With nothing pending, an activation reads the list again.
        reportdb::exec(QStringLiteral("update VX_Reports set BBMC = '销售员流水账(改)' where BBBH = 'BB050'"));
        // With no edit pending, activation reads the list again, so the table's new BBMC appears.
        w->activated();
        QCOMPARE(list->value(rowOf(list, QStringLiteral("BB050")), QStringLiteral("BBMC")).toString(), QStringLiteral("销售员流水账(改)"));
    }
};

QTEST_MAIN(TestReportManager)
#include "tst_reportmanager.moc"

// RunReport on an embedded engine with the report table: which template a print loads, when it
// turns into designing, what an unknown id or a bad file name does, the report variables and
// the datasets a window hands over.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/log.h"
#include "app/prompter.h"
#include "data/dataerror.h"
#include "reportdb.h"
#include "reports/engine/layout.h"
#include "controls/datagrid.h"
#include "workspace/businesswindow.h"
#include "workspace/kit/columns.h"

using namespace vx;
using namespace vx::report;

namespace {

// Absolute path of the reports folder with a trailing slash, so callers append a bare name
// ("TP001.vxr") or a store sub-path ("MD001/TP001.vxr") directly.
QString reports() { return QDir(vx::reportsDir()).absolutePath() + u'/'; }

// Flattens a laid-out document into one string: each item's text in page order, then item order,
// joined by newlines, so a whole preview can be compared with one expected literal.
QString allText(const ReportDocument &doc)
{
    QStringList out;
    for (const LaidPage &p : doc.pages)
        for (const LaidItem &it : p.items)
            out << it.text;
    return out.join(u'\n');
}

} // namespace

// All test functions share one temporary home, one recording UI and one scripted prompter; init()
// resets them and reconnects before each function.
class TestRunReport : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Takes the previews, designer openings and manager openings that RunReport would show, so the
    // tests count and inspect them instead of opening windows.
    reportdb::RecordingUi m_ui;
    // Queued entries in answers are handed out as replies to the questions asked, and shown keeps
    // every question; a test that expects no question checks that shown stays empty.
    ScriptedPrompter m_prompter;

private slots:
    // Global data rows, one per backend, so every test function below runs once per backend;
    // init() reads def and target from the current row.
    void initTestCase_data() { reportdb::addBackends(m_home.path()); }

    // The program folder points into the temporary home so the reports folder and log land there;
    // the session's store code MD001 decides which store sub-folder counts as the login store's
    // copy.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        setProgramDir(m_home.path());
        prepareFolders();
        Session &s = Session::current();
        s.userCode = QStringLiteral("ADMIN");
        s.storeCode = QStringLiteral("MD001");
        s.storeName = QStringLiteral("澄瞳总店");
        // Both hooks are installed before any RunReport, so no call reaches real dialogs.
        setReportUi(&m_ui);
        setPrompter(&m_prompter);
    }

    // The UI recorder and prompter die with this object, so the global pointers to them are
    // cleared first.
    void cleanupTestCase()
    {
        setReportUi(nullptr);
        setPrompter(nullptr);
        TDMDB::instance().RFConn.close();
    }

    void init()
    {
        QFETCH_GLOBAL(QString, def);
        QFETCH_GLOBAL(QString, target);
        reportdb::connect(m_home.path(), def, target);
        // The folder is emptied and recreated before each test, because whether a general or store
        // file exists decides between printing, designing and asking; leftovers from an earlier
        // row would change that choice.
        QDir(reports()).removeRecursively();
        QDir().mkpath(reports());
        m_ui.clear();
        m_prompter.shown.clear();
        m_prompter.answers.clear();
        // Condition texts outlive a RunReport call (variablesAndDatasets relies on it), so they
        // are reset here to keep one test's texts out of the next.
        conditionTexts() = {};
    }

    void schemaListsTheReportsInUse()
    {
        // Every id the windows print has its row, named after its template file.
        for (const char *id : {"BB040", "BB045", "BB057", "BB060", "BB076", "BB090", "BB091"}) {
            // Each id must map to the file named after it, e.g. BB045 to "BB045.vxr".
            const QString file = reportdb::scalar(QStringLiteral("select BBWJ from VX_Reports where BBBH = :id"),
                                                  {{QStringLiteral("id"), QLatin1String(id)}}).toString();
            QCOMPARE(file, QLatin1String(id) + QStringLiteral(".vxr"));
        }
        // String comparison on BBBH, so this counts every id from BB040 through BB091 in text
        // order.
        QCOMPARE(reportdb::scalar(QStringLiteral("select count(*) from VX_Reports where BBBH between 'BB040' and 'BB091'")).toInt(), 47);
        Dataset list(&TDMDB::instance().RFConn);
        // The first row is BB040, and ISYL comes back typed as Boolean rather than as a number.
        openReportList(list);
        QCOMPARE(list.value(0, QStringLiteral("BBBH")).toString(), QStringLiteral("BB040"));
        QCOMPARE(list.value(0, QStringLiteral("ISYL")).toBool(), true);
        QCOMPARE(list.columns().at(list.indexOf(QStringLiteral("ISYL"))).type, FieldType::Boolean);
    }

    // Which file a print loads: the login store's copy first, even without a general file.
    void printPicksTheTemplate_data()
    {
        QTest::addColumn<bool>("general");
        QTest::addColumn<QString>("storeFolder");   // folder of a store copy, "" for none
        QTest::addColumn<QString>("printed");       // "" when printing turned into designing

        QTest::newRow("general only") << true << QString() << QStringLiteral("通用模板");
        QTest::newRow("store copy wins") << true << QStringLiteral("MD001") << QStringLiteral("门店模板");
        QTest::newRow("store copy without general") << false << QStringLiteral("MD001") << QStringLiteral("门店模板");
        // MD002 is not the login store, so its copy is ignored and the general file prints.
        QTest::newRow("another store's copy") << true << QStringLiteral("MD002") << QStringLiteral("通用模板");
        // No file at all: printing becomes designing, which asks first; the queued "no" answers
        // it.
        QTest::newRow("neither") << false << QString() << QString();
    }

    void printPicksTheTemplate()
    {
        QFETCH(bool, general);
        QFETCH(QString, storeFolder);
        QFETCH(QString, printed);
        reportdb::addReport(QStringLiteral("TP001"), QStringLiteral("选择模板"), QStringLiteral("TP001.vxr"));
        if (general)
            QVERIFY(reportdb::writeFile(reports() + QStringLiteral("TP001.vxr"), reportdb::textTemplate(QStringLiteral("通用模板"))));
        if (!storeFolder.isEmpty())
            QVERIFY(reportdb::writeFile(reports() + storeFolder + QStringLiteral("/TP001.vxr"),
                                        reportdb::textTemplate(QStringLiteral("门店模板"))));
        // The single "no" is used only in the row where a question comes; in every other row the
        // prompter must stay unasked.
        m_prompter.answers << false;
        // Third argument 0 prints, 1 designs, as the tests below use it.
        RunReport(QStringLiteral("TP001"), {}, 0, 0);
        if (printed.isEmpty()) {
            // Nothing to print: the design action asks, and "no" ends it without a file.
            QCOMPARE(m_ui.previews.size(), 0);
            QCOMPARE(m_ui.designs.size(), 0);
            QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("报表文件不存在，是否创建新报表？")});
            QVERIFY(!QFileInfo::exists(reports() + QStringLiteral("TP001.vxr")));
            return;
        }
        QCOMPARE(m_ui.previews.size(), 1);
        QCOMPARE(m_ui.previewTitles.first(), QStringLiteral("选择模板"));
        QCOMPARE(allText(m_ui.previews.first()), printed);
        QVERIFY(m_prompter.shown.isEmpty());
    }

    // Designing reaches a store's copy only when the general file exists too.
    void designPicksTheTemplate_data()
    {
        QTest::addColumn<bool>("general");
        QTest::addColumn<bool>("storeCopy");
        QTest::addColumn<QString>("designed");      // relative to Reports/
        QTest::addColumn<bool>("asked");

        QTest::newRow("general only") << true << false << QStringLiteral("TD001.vxr") << false;
        // With both files present, designing opens the login store's copy.
        QTest::newRow("both: the store copy") << true << true << QStringLiteral("MD001/TD001.vxr") << false;
        // The store copy alone is not enough for designing: it asks, and on "yes" a new general
        // file is made in its place.
        QTest::newRow("store copy only: a new general file") << false << true << QStringLiteral("TD001.vxr") << true;
        QTest::newRow("neither: a new general file") << false << false << QStringLiteral("TD001.vxr") << true;
    }

    void designPicksTheTemplate()
    {
        QFETCH(bool, general);
        QFETCH(bool, storeCopy);
        QFETCH(QString, designed);
        QFETCH(bool, asked);
        reportdb::addReport(QStringLiteral("TD001"), QStringLiteral("设计"), QStringLiteral("TD001.vxr"));
        if (general)
            QVERIFY(reportdb::writeFile(reports() + QStringLiteral("TD001.vxr"), reportdb::textTemplate(QStringLiteral("通用"))));
        if (storeCopy)
            QVERIFY(reportdb::writeFile(reports() + QStringLiteral("MD001/TD001.vxr"), reportdb::textTemplate(QStringLiteral("门店"))));
        // "Yes" is queued for the rows that ask; the others leave it unused.
        m_prompter.answers << true;
        Dataset header(&TDMDB::instance().RFConn, QStringLiteral("select BBBH, BBMC from VX_Reports where BBBH = 'BB045'"));
        // The designer receives datasets by object name, so this name is what sources must list.
        header.setObjectName(QStringLiteral("RFDataSet1"));
        header.open();
        RunReport(QStringLiteral("TD001"), {&header}, 1, 0);
        QCOMPARE(m_ui.previews.size(), 0);
        QCOMPARE(m_ui.designs.size(), 1);
        // Both sides go through absoluteFilePath, so the path the designer received and the
        // expected path compare in the same form.
        QCOMPARE(QFileInfo(m_ui.designs.first().path).absoluteFilePath(), QFileInfo(reports() + designed).absoluteFilePath());
        QCOMPARE(m_ui.designs.first().sources, QStringList{QStringLiteral("RFDataSet1")});
        QCOMPARE(m_prompter.shown.size(), asked ? 1 : 0);
        if (asked) {
            // The empty template: one A4 portrait page, 10 mm margins, nothing on it.
            const ReportTemplate t = loadTemplateFile(reports() + QStringLiteral("TD001.vxr"));
            QCOMPARE(t.page.width, 210.0);
            QCOMPARE(t.page.height, 297.0);
            QVERIFY(!t.page.landscape);
            QCOMPARE(QList<double>({t.page.left, t.page.top, t.page.right, t.page.bottom}), QList<double>({10, 10, 10, 10}));
            QVERIFY(t.bands.isEmpty());
        }
    }

    void emptyFileNameOpensTheDesignerOnIdAndExtension()
    {
        // A name made only of blanks counts as no name.
        reportdb::addReport(QStringLiteral("TE001"), QStringLiteral("无文件"), QStringLiteral("  "));
        m_prompter.answers << true;
        RunReport(QStringLiteral("TE001"), {}, 0, 0);
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("报表文件不存在，是否创建新报表？")});
        QCOMPARE(m_ui.designs.size(), 1);
        // With no usable name, the designer gets the id plus ".vxr" inside the reports folder, and
        // the file exists on disk after the "yes".
        QCOMPARE(QFileInfo(m_ui.designs.first().path).fileName(), QStringLiteral("TE001.vxr"));
        QVERIFY(QFileInfo::exists(reports() + QStringLiteral("TE001.vxr")));
        // The name is stored only by the manager's save: this road drops it.
        QCOMPARE(reportdb::scalar(QStringLiteral("select BBWJ from VX_Reports where BBBH = 'TE001'")).toString().trimmed(), QString());

        // The file now exists, so the next print shows it without asking.
        m_ui.clear();
        m_prompter.shown.clear();
        // Second run: the blank name still sends it to designing, but the file now exists, so
        // there is no question.
        RunReport(QStringLiteral("TE001"), {}, 0, 0);
        QCOMPARE(m_ui.designs.size(), 1);   // the name is still empty: designing again, no question
        QVERIFY(m_prompter.shown.isEmpty());
    }

    void unknownIdDoesNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("not in the table") << QStringLiteral("BB999");
        // The id lookup is exact: a different case or surrounding blanks miss the row even though
        // BB045.vxr exists.
        QTest::newRow("case differs") << QStringLiteral("bb045");
        QTest::newRow("blanks around") << QStringLiteral(" BB045");
    }

    void unknownIdDoesNothing()
    {
        QFETCH(QString, id);
        // A readable BB045 template is on disk, so only the id lookup can stop it from showing.
        QVERIFY(reportdb::writeFile(reports() + QStringLiteral("BB045.vxr"), reportdb::textTemplate(QStringLiteral("x"))));
        // Neither printing (0) nor designing (1) shows anything or asks.
        for (int design : {0, 1}) {
            RunReport(id, {}, design, 0);
            QCOMPARE(m_ui.shown(), 0);
            QVERIFY(m_prompter.shown.isEmpty());
        }
    }

    void emptyIdOpensTheManagerWithTheDatasets()
    {
        Dataset a(&TDMDB::instance().RFConn);
        // An empty id opens the report manager instead of a report, and the dataset pointers are
        // passed through as given.
        RunReport(QString(), {&a}, 0, 0);
        QCOMPARE(m_ui.managers, 1);
        QCOMPARE(m_ui.managerDatasets, QList<Dataset *>{&a});
        QCOMPARE(int(m_ui.previews.size() + m_ui.designs.size()), 0);
    }

    void fileNameNeverLeavesTheReportsFolder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("parent folder") << QStringLiteral("../outside.vxr");
        QTest::newRow("absolute") << QStringLiteral("/tmp/outside.vxr");
        QTest::newRow("sub-folder") << QStringLiteral("MD001/../../outside.vxr");
    }

    void fileNameNeverLeavesTheReportsFolder()
    {
        QFETCH(QString, file);
        reportdb::addReport(QStringLiteral("TX001"), QStringLiteral("路径"), file);
        // A real template sits outside the reports folder, so a name that escaped the folder would
        // find something to show.
        QVERIFY(reportdb::writeFile(m_home.path() + QStringLiteral("/outside.vxr"), reportdb::textTemplate(QStringLiteral("外面"))));
        m_prompter.answers << true << true;
        for (int design : {0, 1}) {
            RunReport(QStringLiteral("TX001"), {}, design, 0);
            QCOMPARE(m_ui.shown(), 0);
            QVERIFY(m_prompter.shown.isEmpty());
        }
        QCOMPARE(QDir(reports()).entryList(QDir::Files).size(), 0);
    }

    // The eight variables: login store, three empty contact texts whatever the template says,
    // and the condition texts as the window left them; datasets under their object names.
    void variablesAndDatasets()
    {
        reportdb::addReport(QStringLiteral("TV001"), QStringLiteral("变量"), QStringLiteral("TV001.vxr"));
        // The template declares the four company variables with its own values; the run replaces
        // them, and the band's field reference uses lower-case bbmc.
        const QString extra = QStringLiteral(
            "<variable name=\"公司电话\" value=\"0571-1234\"/><variable name=\"公司传真\" value=\"fax\"/>"
            "<variable name=\"公司地址\" value=\"杭州\"/><variable name=\"公司名称\" value=\"模板里的名字\"/>\n"
            "<band type=\"masterData\" dataset=\"RFDataSet1\" height=\"6\">"
            "<text x=\"0\" y=\"0\" w=\"60\" h=\"6\" text=\"[RFDataSet1.BBBH]/[RFDataSet1.bbmc]\"/></band>\n");
        QVERIFY(reportdb::writeFile(reports() + QStringLiteral("TV001.vxr"),
                                    reportdb::textTemplate(QStringLiteral("[公司编码]|[公司名称]|[公司电话]|[公司传真]|[公司地址]|"
                                                                          "[日期条件]|[门店条件]|[销售员条件]"), extra)));
        // Two rows in id order, so the data band lays out BB045 then BB047.
        Dataset rows(&TDMDB::instance().RFConn, QStringLiteral("select BBBH, BBMC from VX_Reports "
                                                               "where BBBH in ('BB045', 'BB047') order by BBBH"));
        rows.setObjectName(QStringLiteral("RFDataSet1"));
        rows.open();
        // Set the way a window sets them before printing; the salesperson text is the single
        // character "1".
        conditionTexts().date = QStringLiteral("日期:2026-12-01~2026-12-14");
        conditionTexts().store = QStringLiteral("门店：总店");
        conditionTexts().salesperson = QStringLiteral("1");
        RunReport(QStringLiteral("TV001"), {&rows}, 0, 0);
        QCOMPARE(m_ui.previews.size(), 1);
        // Store code and store name come from the session (the name overrides the template's
        // 公司名称), then three empty texts for phone, fax and address, the three conditions, and one
        // line per dataset row.
        QCOMPARE(allText(m_ui.previews.first()),
                 QStringLiteral("MD001|澄瞳总店||||日期:2026-12-01~2026-12-14|门店：总店|1\n"
                                "BB045/销售配镜单\nBB047/销售流水账"));
        // No errors, so the lower-case field name in the template resolved as well.
        QCOMPARE(m_ui.previews.first().errors, QStringList());

        // A window that sets no condition texts prints those the last one left.
        m_ui.clear();
        RunReport(QStringLiteral("TV001"), {&rows}, 0, 0);
        QVERIFY(allText(m_ui.previews.first()).startsWith(QStringLiteral("MD001|澄瞳总店||||日期:2026-12-01~2026-12-14|门店：总店|1")));
    }

    // The window base prints through the hook: its report id, its dataset list, the flag.
    void windowsPrintThroughTheHook()
    {
        // Installs the window base's print hook that sends printReport into RunReport.
        registerReportPrinting();
        reportdb::addReport(QStringLiteral("TW001"), QStringLiteral("窗口"), QStringLiteral("TW001.vxr"));
        QVERIFY(reportdb::writeFile(reports() + QStringLiteral("TW001.vxr"), reportdb::textTemplate(
            QStringLiteral("[RFDataSet1.BBMC]"))));
        BusinessWindow window(QStringLiteral("999"), QStringLiteral("打印窗口"));
        Dataset rows(&TDMDB::instance().RFConn, QStringLiteral("select BBMC from VX_Reports where BBBH = 'BB087'"));
        rows.setObjectName(QStringLiteral("RFDataSet1"));
        rows.open();
        window.addDataset(&rows);
        // The flag false previews; true, below, opens the designer with the window's datasets by
        // object name.
        window.printReport(QStringLiteral("TW001"), false);
        QCOMPARE(m_ui.previews.size(), 1);
        // BB087's name in the report table.
        QCOMPARE(allText(m_ui.previews.first()), QStringLiteral("储值卡查询"));
        window.printReport(QStringLiteral("TW001"), true);
        QCOMPARE(m_ui.designs.size(), 1);
        QCOMPARE(m_ui.designs.first().sources, QStringList{QStringLiteral("RFDataSet1")});
        // The hook is static, so it is cleared to keep it out of later tests.
        BusinessWindow::setPrintHook({});
    }

    // 打印 and 设计 do nothing while the window's main dataset is closed, even when the report
    // and its template exist; the other datasets do not count.
    void closedMainDatasetPrintsNothing()
    {
        registerReportPrinting();
        reportdb::addReport(QStringLiteral("TW002"), QStringLiteral("窗口"), QStringLiteral("TW002.vxr"));
        QVERIFY(reportdb::writeFile(reports() + QStringLiteral("TW002.vxr"), reportdb::textTemplate(
            QStringLiteral("[RFDataSet1.BBMC]"))));
        BusinessWindow window(QStringLiteral("999"), QStringLiteral("打印窗口"));
        // Never opened here, and added to the window first, so it is the window's main dataset.
        Dataset main(&TDMDB::instance().RFConn, QStringLiteral("select BBMC from VX_Reports"));
        main.setObjectName(QStringLiteral("RFDataSet1"));
        Dataset other(&TDMDB::instance().RFConn, QStringLiteral("select BBBH from VX_Reports"));
        other.setObjectName(QStringLiteral("RFDataSet2"));
        // The second dataset is open, yet that does not let printing through.
        other.open();
        window.addDataset(&main);
        window.addDataset(&other);
        window.printReport(QStringLiteral("TW002"), false);
        window.printReport(QStringLiteral("TW002"), true);
        QCOMPARE(m_ui.shown(), 0);
        QVERIFY(m_prompter.shown.isEmpty());
        // Once the main dataset is open, the same call previews.
        main.open();
        window.printReport(QStringLiteral("TW002"), false);
        QCOMPARE(m_ui.previews.size(), 1);
        BusinessWindow::setPrintHook({});
    }

    // A window's "打印" of a grid: the grid as shown, page after page, through the grid print
    // hook; refused without the right, nothing for an empty grid.
    void gridPrintsAsShown()
    {
        registerReportPrinting();
        BusinessWindow window(QStringLiteral("999"), QStringLiteral("打印窗口"));
        // 90 rows: price is i * 0.5, so the price total is 0.5 × (1 + … + 90) = 0.5 × 4095 =
        // 2047.5; secret is the same "x" in every row.
        Dataset rows(&TDMDB::instance().RFConn,
                     QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 90) "
                                    "select i as no, '行' || i as name, i * 0.5 as price, 'x' as secret from n order by i"));
        rows.setObjectName(QStringLiteral("RFgrid"));
        window.addDataset(&rows);
        // Each "|"-separated entry is a field then its title; the title "名称[A]" must print
        // literally.
        DataGrid *grid = makeGrid(&window, &rows, QStringLiteral("DBGrid1"), 2,
                                  QStringLiteral("no 序号|name 名称[A]|price 价格|secret 秘密"));
        // The dataset is still closed, so printGrid returns false and nothing is shown.
        QVERIFY(!window.printGrid(grid, QStringLiteral("总店库存报表"), QStringLiteral("打印日期：今天")));
        QCOMPARE(m_ui.shown(), 0);   // nothing listed yet
        rows.open();
        // Hidden columns are left out of the printout, both title and values.
        grid->hideColumn(QStringLiteral("secret"));
        QVERIFY(window.printGrid(grid, QStringLiteral("总店库存报表"), QStringLiteral("打印日期：今天")));
        QCOMPARE(m_ui.previews.size(), 1);
        QCOMPARE(m_ui.previewTitles.first(), QStringLiteral("总店库存报表"));
        const ReportDocument &doc = m_ui.previews.first();
        QCOMPARE(doc.errors, QStringList());
        QVERIFY(doc.pages.size() > 1);
        QStringList names;
        for (int p = 0; p < doc.pages.size(); ++p) {
            QStringList texts;
            for (const LaidItem &it : doc.pages.at(p).items)
                texts << it.text;
            // Only the first page starts with the title and the subtitle; the column titles follow
            // them there and start every other page.
            if (p == 0)
                QCOMPARE(texts.mid(0, 2), (QStringList{QStringLiteral("总店库存报表"), QStringLiteral("打印日期：今天")}));
            // The titles on every page, literally and without the hidden column; the page number last.
            QCOMPARE(texts.mid(p == 0 ? 2 : 0, 3),
                     (QStringList{QStringLiteral("序号"), QStringLiteral("名称[A]"), QStringLiteral("价格")}));
            QVERIFY(!texts.contains(QStringLiteral("秘密")) && !texts.contains(QStringLiteral("x")));
            QCOMPARE(texts.last(), QStringLiteral("第%1页").arg(p + 1));
            for (const QString &t : texts)
                if (t.startsWith(u'行'))
                    names << t;
        }
        // Every row prints once across the pages, in order from 行1 to 行90.
        QCOMPARE(names.size(), 90);
        QCOMPARE(names.first(), QStringLiteral("行1"));
        QCOMPARE(names.last(), QStringLiteral("行90"));
        // The footer's totals close the last page.
        QStringList last;
        for (const LaidItem &it : doc.pages.last().items)
            last << it.text;
        // The last item is the page number, so the three before it are the footer: label, empty
        // name cell, price total.
        QCOMPARE(last.mid(last.size() - 4, 3), (QStringList{QStringLiteral("合计"), QString(), QStringLiteral("2047.5")}));

        // What the search lets through, in the shown order.
        m_ui.clear();
        // "行8" lets through 行8 and 行80 to 行89 (11 rows), which fit on one page; rows like 行18 do
        // not contain "行8".
        grid->setSearchText(QStringLiteral("行8"));
        QVERIFY(window.printGrid(grid, QStringLiteral("t"), QString()));
        QCOMPARE(m_ui.previews.first().pages.size(), 1);
        QStringList found;
        for (const LaidItem &it : m_ui.previews.first().pages.first().items)
            if (it.text.startsWith(u'行'))
                found << it.text;
        QCOMPARE(found, (QStringList{QStringLiteral("行8"), QStringLiteral("行80"), QStringLiteral("行81"),
                                     QStringLiteral("行82"), QStringLiteral("行83"), QStringLiteral("行84"),
                                     QStringLiteral("行85"), QStringLiteral("行86"), QStringLiteral("行87"),
                                     QStringLiteral("行88"), QStringLiteral("行89")}));
        BusinessWindow::setPrintHook({});
        BusinessWindow::setGridPrintHook({});
    }

    void unreadableListIsLoggedAndThrown()
    {
        // A connection that was never opened, set as the service connection, makes loading the
        // report list fail.
        Connection closed;
        setServiceConnection(&closed);
        Dataset list(&closed);
        const QString log = logFilePathFor(QDate::currentDate());
        // A log file that does not exist yet has size 0, so growth is detected even on the first
        // write of the day.
        const qint64 before = QFileInfo(log).size();
        QVERIFY_THROWS_EXCEPTION(DataError, openReportList(list));
        QVERIFY(QFileInfo(log).size() > before);   // the reason is in the log file
        // RunReport with a known id also throws rather than showing anything, since it needs the
        // same list.
        QVERIFY_THROWS_EXCEPTION(DataError, RunReport(QStringLiteral("BB045"), {}, 0, 0));
        QCOMPARE(m_ui.shown(), 0);
        // The service connection goes back to the shared connection.
        setServiceConnection(&TDMDB::instance().RFConn);
    }
};

QTEST_MAIN(TestRunReport)
#include "tst_runreport.moc"

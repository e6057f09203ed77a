// The business window base: rights checks and their messages, grids by tag, the show-time
// rules, the operation-log records, FQuery, Enter as Tab, and the registry's one-instance rule.
#include "fixture.h"

#include "controls/datagrid.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "workspace/businesswindow.h"
#include "workspace/windowregistry.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vx;
using namespace frametest;

namespace {

// A small business window: a grid over the rights rows with a cost column, a document date,
// a design button and two edits around a multi-line editor.
class SampleWindow : public BusinessWindow {
public:
    // Widgets are created and registered first, and FormCreate, which writes the entry record to
    // VX_LOGS, is called last, once the grid tag, dataset, cost field and date controls are set.
    explicit SampleWindow(int gridTag = 2, const QString &code = QStringLiteral("901"))
        : BusinessWindow(code, QStringLiteral("测试窗口"))
    {
        // created and destroyed count instances; registryOneInstance compares destroyed before and
        // after a registry window closes.
        ++created;
        auto *lay = new QVBoxLayout(body());
        rows = new Dataset(&TDMDB::instance().RFConn, this);
        // The constant cbj column acts as a cost column; it is registered as "CBJ" below, and
        // showRules shows the match ignores case.
        rows->setSql(QStringLiteral("select cdbh, cx, 0.5 as cbj from VX_xtqx"));
        rows->open();
        model = new DatasetModel(rows, this);
        grid = new DataGrid(body());
        grid->setObjectName(QStringLiteral("grid"));
        grid->setModel(model);
        lay->addWidget(grid);
        first = new QLineEdit(body());
        first->setObjectName(QStringLiteral("first"));
        second = new QLineEdit(body());
        second->setObjectName(QStringLiteral("second"));
        notes = new QPlainTextEdit(body());
        notes->setObjectName(QStringLiteral("notes"));
        date = new QDateEdit(body());
        date->setObjectName(QStringLiteral("rq"));
        ok = new QPushButton(QStringLiteral("确定"), body());
        // A default button, so enterMovesFocus can check that Enter moves focus rather than
        // accepting the dialog.
        ok->setDefault(true);
        design = new QPushButton(QStringLiteral("设计"), body());
        design->setObjectName(QStringLiteral("sbDesign"));
        // Has only a caption and no object name, yet showRules expects it shown or hidden together
        // with sbDesign.
        design2 = new QPushButton(QStringLiteral("设计(D)"), body());
        lay->addWidget(design2);
        lay->addWidget(first);
        lay->addWidget(second);
        lay->addWidget(notes);
        lay->addWidget(date);
        lay->addWidget(ok);
        lay->addWidget(design);
        setGridTag(grid, gridTag);
        addDataset(rows);
        setCostFields({QStringLiteral("CBJ")});
        setDocumentDateControl(date);
        // The date box is filled from the server clock; showRules compares it with today's date.
        setDatesFromServer({date});
        FormCreate();
    }
    ~SampleWindow() override { ++destroyed; }

    static inline int created = 0;
    static inline int destroyed = 0;
    Dataset *rows;
    DatasetModel *model;
    DataGrid *grid;
    QLineEdit *first, *second;
    QPlainTextEdit *notes;
    QDateEdit *date;
    QPushButton *ok, *design, *design2;
};

// Counts only 功能使用 records with the given text that match the current session's user, IP and
// machine name.
int logRows(const QString &text)
{
    return count(QStringLiteral("select count(*) from VX_LOGS where czlx=:t and cznr=:c and czr=:u and ipdz=:ip and jsjm=:m"),
                 {{QStringLiteral("t"), QStringLiteral("功能使用")},
                  {QStringLiteral("c"), text},
                  {QStringLiteral("u"), Session::current().userCode},
                  {QStringLiteral("ip"), Session::current().machineIp},
                  {QStringLiteral("m"), Session::current().machineName}});
}

} // namespace

class TestBase : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before every row, so lastText and shown reflect only the current row.
        prompts().clear();
    }

    void rights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("columns");   // flags "Y" on the row of menu 101
        QTest::addColumn<QString>("check");         // R = HaveRight, A = HaveRightA
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("message");

        // An empty message means no prompt is expected; the "-" list tells rights() to delete the
        // user's rows instead of writing one.
        const QString none;
        const QStringList noRow{"-"};
        QTest::newRow("admin passes without rows") << "ADMIN" << noRow << "R" << "101" << "删除" << true << none;
        QTest::newRow("admin passes unknown code") << "ADMIN" << noRow << "R" << "999" << "修改" << true << none;
        // HaveRightA gives ADMIN no automatic pass: he needs a row for the code, and even then the
        // own-store check 查本门店 is refused (next row).
        QTest::newRow("admin A needs his row") << "ADMIN" << noRow << "A" << "101" << "查询" << false << none;
        QTest::newRow("admin A with row") << "ADMIN" << QStringList{"cx"} << "A" << "101" << "查询" << true << none;
        QTest::newRow("admin A own store refused") << "ADMIN" << QStringList{"glmd"} << "A" << "101" << "查本门店" << false << none;
        QTest::newRow("user granted") << "U1" << QStringList{"bj"} << "R" << "101" << "修改" << true << none;
        QTest::newRow("user refused") << "U1" << QStringList{"bj"} << "R" << "101" << "删除" << false
                                      << "用户[U1]没有[删除]权限";
        // The session user is lower case while the row and the message use the upper-case code.
        QTest::newRow("user lower case in session") << "u1" << QStringList{"cx"} << "R" << "101" << "审核" << false
                                                    << "用户[U1]没有[审核]权限";
        QTest::newRow("user other code") << "U1" << QStringList{"cx", "bj"} << "R" << "102" << "查询" << false
                                         << "用户[U1]没有[查询]权限";
        QTest::newRow("change dates column") << "U1" << QStringList{"xgrq"} << "R" << "101" << "修改日期" << true << none;
        QTest::newRow("unknown right name") << "U1" << QStringList{"cx", "xz", "bj", "sh", "sc", "dy", "dc", "glmd", "xgrq"}
                                            << "R" << "101" << "作废" << false << "用户[U1]没有[作废]权限";
        QTest::newRow("user own store") << "U1" << QStringList{"glmd"} << "A" << "101" << "查本门店" << true << none;
        QTest::newRow("user A refused silently") << "U1" << QStringList{"cx"} << "A" << "101" << "导出" << false << none;
        // A code that is blank or empty is refused without a prompt, for ADMIN as well as users.
        QTest::newRow("empty code") << "U1" << QStringList{"cx"} << "R" << "  " << "查询" << false << none;
        QTest::newRow("empty code A") << "U1" << QStringList{"cx"} << "A" << "" << "查询" << false << none;
        QTest::newRow("admin empty code A") << "ADMIN" << QStringList{"cx"} << "A" << "" << "查询" << false << none;
    }

    void rights()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, columns);
        QFETCH(QString, check);
        QFETCH(QString, code);
        QFETCH(QString, right);
        QFETCH(bool, granted);
        QFETCH(QString, message);

        // Rights rows are written under the upper-case code while login uses the name as given.
        const QString stored = user.toUpper();
        if (columns == QStringList{"-"})
            clearRights(stored);
        else
            setRights(stored, {QStringLiteral("101")}, columns);
        login(user);
        const bool got = check == QLatin1String("R") ? BusinessWindow::HaveRight(code, right)
                                                     : BusinessWindow::HaveRightA(code, right);
        QCOMPARE(got, granted);
        QCOMPARE(prompts().lastText(), message);
        // Exactly one prompt when a refusal message is expected, none otherwise.
        QCOMPARE(prompts().shown.size(), message.isEmpty() ? 0 : 1);
    }

    void storeRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("message");
        QTest::newRow("admin without rows") << "ADMIN" << "MD09" << "修改" << true << QString();
        QTest::newRow("edit granted") << "U1" << "MD01" << "修改" << true << QString();
        QTest::newRow("print address granted") << "U1" << "MD01" << "打印地址" << true << QString();
        QTest::newRow("sales query refused") << "U1" << "MD01" << "销售查询" << false
                                             << "用户[U1]没有[MD01]门店[销售查询]权限";
        QTest::newRow("other store") << "U1" << "MD02" << "修改" << false << "用户[U1]没有[MD02]门店[修改]权限";
        QTest::newRow("unknown right") << "U1" << "MD01" << "查询" << false << "用户[U1]没有[MD01]门店[查询]权限";
        QTest::newRow("empty store") << "U1" << " " << "修改" << false << QString();
    }

    void storeRights()
    {
        QFETCH(QString, user);
        QFETCH(QString, store);
        QFETCH(QString, right);
        QFETCH(bool, granted);
        QFETCH(QString, message);
        // Every row starts from the same rows: no menu rights for ADMIN or U1, and store rights
        // cx, bj and dydz for U1 on MD01 only.
        clearRights(QStringLiteral("ADMIN"));
        clearRights(QStringLiteral("U1"));
        setStoreRights(QStringLiteral("U1"), QStringLiteral("MD01"), {"cx", "bj", "dydz"});
        login(user);
        QCOMPARE(BusinessWindow::HaveRightMD(store, right), granted);
        QCOMPARE(prompts().lastText(), message);
    }

    // The rights datasets are read on demand when the login has not read them.
    void rightsReadWhenClosed()
    {
        setRights(QStringLiteral("U1"), {QStringLiteral("101")}, {"bj"});
        login(QStringLiteral("U1"));
        // With both rights datasets closed after login, HaveRight must reopen them to answer.
        TDMDB::instance().USer_Right.close();
        TDMDB::instance().USer_xtmd.close();
        QVERIFY(BusinessWindow::HaveRight(QStringLiteral("101"), QStringLiteral("修改")));
        QVERIFY(TDMDB::instance().USer_Right.isOpen());
    }

    void storeClause_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("clause");
        QTest::newRow("own store only") << "U1" << QStringList{"cx", "glmd"} << "own";
        QTest::newRow("store scope") << "U1" << QStringList{"cx"} << "scope";
        QTest::newRow("admin never own store") << "ADMIN" << QStringList{"cx", "glmd"} << "scope";
    }

    void storeClause()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, columns);
        QFETCH(QString, clause);
        setRights(user, {QStringLiteral("901")}, columns);
        login(user);
        // The two clauses have distinct texts, so the comparison shows which one storeClause
        // returned.
        Session::current().ownStore = SqlWhere(QStringLiteral("mdbh=:own"), {{QStringLiteral("own"), QStringLiteral("MD01")}});
        Session::current().storeScope = SqlWhere(QStringLiteral("mdbh in (:s1)"), {{QStringLiteral("s1"), QStringLiteral("MD01")}});
        SampleWindow w;
        QCOMPARE(w.storeClause().text(), clause == QLatin1String("own") ? QStringLiteral("mdbh=:own")
                                                                       : QStringLiteral("mdbh in (:s1)"));
        w.FormClose();
    }

    // Export checks the right first; an empty grid exports nothing and asks for no file.
    void exportChecksRightFirst()
    {
        setRights(QStringLiteral("U1"), {QStringLiteral("901")}, {"cx"});
        login(QStringLiteral("U1"));
        SampleWindow w;
        // Without 导出 the export stops at the rights check with exactly one prompt.
        QVERIFY(!w.exportGrid(w.grid));
        QCOMPARE(prompts().texts(), QStringList{QStringLiteral("用户[U1]没有[导出]权限")});
        setRights(QStringLiteral("U1"), {QStringLiteral("901")}, {"cx", "dc"});
        login(QStringLiteral("U1"));
        prompts().clear();
        // With the right granted, an empty grid still makes exportGrid return false, and without
        // any prompt.
        w.rows->discardRows();
        QVERIFY(!w.exportGrid(w.grid));
        QVERIFY(prompts().shown.isEmpty());
        w.FormClose();
    }

    void gridByTag_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<bool>("search");
        // Tags 0 to 2 make the grid read-only and 3 to 5 editable; within each group the footer
        // comes only with 2 and 5, and the search panel with every tag except 0 and 3.
        QTest::newRow("0") << 0 << true << false << false;
        QTest::newRow("1") << 1 << true << false << true;
        QTest::newRow("2") << 2 << true << true << true;
        QTest::newRow("3") << 3 << false << false << false;
        QTest::newRow("4") << 4 << false << false << true;
        QTest::newRow("5") << 5 << false << true << true;
    }

    void gridByTag()
    {
        QFETCH(int, tag);
        QFETCH(bool, readOnly);
        QFETCH(bool, footer);
        QFETCH(bool, search);
        login(QStringLiteral("ADMIN"));
        SampleWindow w(tag);
        QCOMPARE(w.grid->isReadOnly(), readOnly);
        QCOMPARE(w.grid->hasFooter(), footer);
        QCOMPARE(w.grid->hasSearchPanel(), search);
    }

    // A grid with another tag is left as it was set up by hand; a grid without a model is
    // not touched by DBGridAutoSet.
    void gridOutsideTags()
    {
        login(QStringLiteral("ADMIN"));
        // Tag 9 lies outside 0 to 5, so the setup done by hand on the next line is kept.
        SampleWindow w(9);
        w.grid->setup(false, true, false);
        w.FormClose();
        DataGrid bare;
        bare.setup(false, false, false);
        // A grid without a model stays as it was, whatever flags are passed.
        BusinessWindow::DBGridAutoSet(&bare, true, true, true);
        QVERIFY(!bare.isReadOnly());
        QVERIFY(!bare.hasSearchPanel());
        // Called directly, the flags apply to a grid that has a model even though its tag is
        // outside 0 to 5.
        BusinessWindow::DBGridAutoSet(w.grid, true, false, true);
        QVERIFY(w.grid->isReadOnly());
        QVERIFY(w.grid->hasFooter());
    }

    void showRules_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("maySeeCost");
        QTest::addColumn<bool>("mayChangeDates");
        QTest::addColumn<bool>("costShown");
        QTest::addColumn<bool>("dateEnabled");
        QTest::addColumn<bool>("designShown");
        // ADMIN sees cost, an enabled date and the design buttons whatever his flags; a user gets
        // cost and date only with the flags, and the design buttons never.
        QTest::newRow("admin with N flags") << "ADMIN" << false << false << true << true << true;
        QTest::newRow("user with N flags") << "U1" << false << false << false << false << false;
        QTest::newRow("user with Y flags") << "U1" << true << true << true << true << false;
    }

    void showRules()
    {
        QFETCH(QString, user);
        QFETCH(bool, maySeeCost);
        QFETCH(bool, mayChangeDates);
        QFETCH(bool, costShown);
        QFETCH(bool, dateEnabled);
        QFETCH(bool, designShown);
        login(user, -1, maySeeCost, mayChangeDates);
        SampleWindow w;
        // The rules take effect on show, so the checks come after show().
        w.show();
        QVERIFY(w.grid->columnByField(QStringLiteral("cbj")) >= 0);
        QCOMPARE(w.grid->isColumnVisible(w.grid->columnByField(QStringLiteral("cbj"))), costShown);
        QCOMPARE(w.date->isEnabled(), dateEnabled);
        QCOMPARE(!w.design->isHidden(), designShown);
        QCOMPARE(!w.design2->isHidden(), designShown);
        QVERIFY(!w.ok->isHidden());
        // The date box came from the server clock.
        QCOMPARE(w.date->date(), QDate::currentDate());
        w.done(QDialog::Rejected);
    }

    void operationLogOnOpenAndClose()
    {
        login(QStringLiteral("U1"));
        sql(QStringLiteral("delete from VX_LOGS"));
        // Created on the heap so it can be deleted after FormClose, showing that neither a second
        // close nor deletion writes another record.
        auto *w = new SampleWindow;
        QCOMPARE(logRows(QStringLiteral("进入测试窗口")), 1);
        QCOMPARE(logRows(QStringLiteral("退出测试窗口")), 0);
        w->show();
        QVERIFY(w->rows->isOpen());
        w->close();
        QCOMPARE(logRows(QStringLiteral("退出测试窗口")), 1);
        // Closing closed the window's datasets; a second close writes nothing more.
        QVERIFY(!w->rows->isOpen());
        w->FormClose();
        delete w;
        QCOMPARE(logRows(QStringLiteral("进入测试窗口")), 1);
        QCOMPARE(logRows(QStringLiteral("退出测试窗口")), 1);
        // The hidden rights instance leaves no records.
        sql(QStringLiteral("delete from VX_LOGS"));
        BusinessWindow hidden;
        // With logging turned off before FormCreate, this instance writes no entry or exit record.
        hidden.setOperationLogEnabled(false);
        hidden.FormCreate();
        hidden.FormClose();
        QCOMPARE(count(QStringLiteral("select count(*) from VX_LOGS")), 0);
    }

    void queryAndDatasetList()
    {
        login(QStringLiteral("ADMIN"));
        // U2 gets two rows, 101 and 102, for OpenData to read.
        setRights(QStringLiteral("U2"), {QStringLiteral("101"), QStringLiteral("102")}, {"cx"});
        SampleWindow w;
        // ordered by cdbh, so row 1 holds 102.
        w.OpenData(QStringLiteral("select cdbh from VX_xtqx where yhbh=:u order by cdbh"), {{QStringLiteral("u"), QStringLiteral("U2")}});
        QCOMPARE(w.FQuery()->rowCount(), 2);
        QCOMPARE(w.FQuery()->value(1, 0).toString(), QStringLiteral("102"));
        // Rights rows are the server's to change; a window's statement changes its own data.
        sql(QStringLiteral("delete from VX_LOGS"));
        for (const char *id : {"L1", "L2"})
            sql(QStringLiteral("insert into VX_LOGS (id, czr, czlx) values (:id, 'U2', '登录')"),
                {{QStringLiteral("id"), QLatin1String(id)}});
        // ExecSQL returns the number of changed rows, 2 here, and leaves FQuery closed.
        const int changed = w.ExecSQL(QStringLiteral("update VX_LOGS set czlx=:t where czr=:u"),
                                      {{QStringLiteral("t"), QStringLiteral("退出")}, {QStringLiteral("u"), QStringLiteral("U2")}});
        QCOMPARE(changed, 2);
        QVERIFY(!w.FQuery()->isOpen());
        QCOMPARE(count(QStringLiteral("select count(*) from VX_LOGS where czr='U2' and czlx='退出'")), 2);
        QVERIFY_THROWS_EXCEPTION(DataError, w.ExecSQL(QStringLiteral("update VX_xtqx set bj=:bj where yhbh=:u"),
                                                      {{QStringLiteral("bj"), QStringLiteral("Y")},
                                                       {QStringLiteral("u"), QStringLiteral("U2")}}));
        // FQuery is not in the list; a dataset is listed once.
        w.addDataset(w.FQuery());
        w.addDataset(w.rows);
        // FQuery is not added, and rows, already added by the constructor, appears only once.
        QCOMPARE(w.DataList(), QList<Dataset *>{w.rows});
        w.FormClose();
    }

    void printHook()
    {
        QString seen;
        // Records caption, report id, D or P and the number of listed datasets, 1 here for rows.
        BusinessWindow::setPrintHook([&](BusinessWindow &win, const QString &id, bool design) {
            seen = win.caption() + QLatin1Char('|') + id + QLatin1Char('|') + (design ? u'D' : u'P')
                   + QString::number(win.DataList().size());
        });
        login(QStringLiteral("U1"));
        {
            SampleWindow w;
            w.printReport(QStringLiteral("BB045"), false);
            QCOMPARE(seen, QStringLiteral("测试窗口|BB045|P1"));
            seen.clear();
            // Not ADMIN, so the design request returns without calling the hook.
            w.printReport(QStringLiteral("BB045"), true);   // design is for ADMIN only
            QVERIFY(seen.isEmpty());
            w.FormClose();
        }
        login(QStringLiteral("ADMIN"));
        {
            SampleWindow w;
            w.printReport(QStringLiteral("BB045"), true);
            QCOMPARE(seen, QStringLiteral("测试窗口|BB045|D1"));
            w.FormClose();
        }
        // The hook captures the local seen, so it is reset before this function returns.
        BusinessWindow::setPrintHook({});
    }

    void enterMovesFocus()
    {
        login(QStringLiteral("ADMIN"));
        SampleWindow w;
        bool accepted = false;
        // Set if Enter were to trigger the default OK button and accept the dialog.
        connect(&w, &QDialog::accepted, this, [&] { accepted = true; });
        w.show();
        w.activateWindow();
        // Key clicks need an active window, so the test waits for activation first.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.first->setFocus();
        QTRY_VERIFY(w.first->hasFocus());
        // Enter moves focus to the next edit, as Tab would, without closing the dialog.
        QTest::keyClick(w.first, Qt::Key_Return);
        QVERIFY(w.second->hasFocus());
        QVERIFY(!accepted);
        QVERIFY(w.isVisible());
        // A multi-line editor keeps its Enter.
        w.notes->setFocus();
        QTest::keyClicks(w.notes, QStringLiteral("a"));
        QTest::keyClick(w.notes, Qt::Key_Return);
        QTest::keyClicks(w.notes, QStringLiteral("b"));
        QVERIFY(w.notes->hasFocus());
        QCOMPARE(w.notes->toPlainText(), QStringLiteral("a\nb"));
        w.done(QDialog::Rejected);
    }

    void registryOneInstance()
    {
        login(QStringLiteral("ADMIN"));
        WindowRegistry reg;
        int factoryCalls = 0;
        QVariantMap seenArgs;
        // The factory counts its calls and keeps the arguments it was given, so reuse and argument
        // passing can be checked.
        reg.registerWindow(QStringLiteral("901"), QStringLiteral("测试窗口"), [&](const QVariantMap &args) {
            ++factoryCalls;
            seenArgs = args;
            return new SampleWindow;
        });
        QVERIFY(reg.isAvailable(QStringLiteral("901")));
        QVERIFY(!reg.isAvailable(QStringLiteral("902")));
        // An unregistered code returns nullptr without calling any factory.
        QCOMPARE(reg.open(QStringLiteral("902")), nullptr);

        const int destroyedBefore = SampleWindow::destroyed;
        QPointer<BusinessWindow> a = reg.open(QStringLiteral("901"), {{QStringLiteral("djh"), QStringLiteral("X1")}});
        QVERIFY(a);
        QVERIFY(a->isVisible());
        // Opened windows are application-modal, and the arguments reach both the factory and
        // arguments().
        QCOMPARE(a->windowModality(), Qt::ApplicationModal);
        QCOMPARE(a->arguments().value(QStringLiteral("djh")).toString(), QStringLiteral("X1"));
        QCOMPARE(seenArgs.value(QStringLiteral("djh")).toString(), QStringLiteral("X1"));
        a->hide();
        // The hidden instance is shown again instead of a new one being made, so the factory has
        // still run once.
        BusinessWindow *b = reg.open(QStringLiteral("901"));
        QCOMPARE(b, a.data());
        QVERIFY(b->isVisible());
        QCOMPARE(factoryCalls, 1);
        QCOMPARE(reg.instanceOf(QStringLiteral("901")), a.data());

        // Closed: freed and forgotten; the next open creates a new one.
        a->close();
        // The window is freed only later in the event loop, so the pointer is polled until it
        // becomes null.
        QTRY_VERIFY(a.isNull());
        QCOMPARE(SampleWindow::destroyed, destroyedBefore + 1);
        QCOMPARE(reg.instanceOf(QStringLiteral("901")), nullptr);
        QPointer<BusinessWindow> c = reg.open(QStringLiteral("901"));
        QCOMPARE(factoryCalls, 2);
        // Finishing with done() also frees the instance.
        c->done(QDialog::Accepted);
        QTRY_VERIFY(c.isNull());

        // Two codes of one class share its instance when they name the same key.
        reg.registerWindow(QStringLiteral("414"), QStringLiteral("下限"), [](const QVariantMap &) { return new SampleWindow; },
                           QStringLiteral("TFMmdkcxxsd"));
        // Both registrations share the key TFMmdkcxxsd, so opening 413 returns the window already
        // opened for 414.
        reg.registerWindow(QStringLiteral("413"), QStringLiteral("上限"), [](const QVariantMap &) { return new SampleWindow; },
                           QStringLiteral("TFMmdkcxxsd"));
        QPointer<BusinessWindow> low = reg.open(QStringLiteral("414"));
        QCOMPARE(reg.open(QStringLiteral("413")), low.data());
        low->close();
        QTRY_VERIFY(low.isNull());
    }

    void registryExecWaits()
    {
        login(QStringLiteral("ADMIN"));
        WindowRegistry reg;
        reg.registerWindow(QStringLiteral("901"), QStringLiteral("测试窗口"), [](const QVariantMap &) { return new SampleWindow; });
        // Fires inside exec's event loop and accepts the open window; exec returns that result.
        QTimer::singleShot(50, [&reg] {
            if (BusinessWindow *w = reg.instanceOf(QStringLiteral("901")))
                w->done(QDialog::Accepted);
        });
        QCOMPARE(reg.exec(QStringLiteral("901")), int(QDialog::Accepted));
        // A code that is not registered makes exec return -1.
        QCOMPARE(reg.exec(QStringLiteral("nothing")), -1);
    }

    // A window that refuses to close (unsaved changes) stays open and writes no exit record.
    void closeQueryKeepsWindow()
    {
        struct Guarded : SampleWindow {
            bool allow = false;
            // closeQuery returning false makes both close() and done() leave the window open.
            bool closeQuery() override { return allow; }
        };
        login(QStringLiteral("U1"));
        sql(QStringLiteral("delete from VX_LOGS"));
        Guarded w;
        w.show();
        w.close();
        QVERIFY(w.isVisible());
        w.done(QDialog::Rejected);
        QVERIFY(w.isVisible());
        QCOMPARE(logRows(QStringLiteral("退出测试窗口")), 0);
        w.allow = true;
        w.close();
        QVERIFY(!w.isVisible());
        QCOMPARE(logRows(QStringLiteral("退出测试窗口")), 1);
    }
};

// Called by main once per backend; returns the number of failed tests for that run.
int runBaseTests(int argc, char **argv)
{
    TestBase t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_base.moc"

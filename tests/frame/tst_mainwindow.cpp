// The main window: entries by the query right, the k mod 4 grid, group buttons and the starting
// group, arrows of the flows, drop-downs, status bar, version watch through an injected clock,
// timers, signature and picture, and the closing question.
#include "fixture.h"

#include "app/paths.h"
#include "app/startup_settings.h"
#include "controls/buttons.h"
#include "controls/scrollinglabel.h"
#include "data/session.h"
#include "workspace/businesswindow.h"
#include "workspace/mainwindow.h"
#include "workspace/smsaccounts.h"
#include "workspace/styles.h"
#include "workspace/windowregistry.h"

#include <QDir>
#include <QFile>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "common/localhttp.h"

using namespace vx;
using namespace frametest;

namespace {

// Stands in for the window's driver: it records exits and launches instead of carrying them out,
// and it answers serverTime with a fixed moment that a test can move forward, as versionWatch does
// before calling watchVersion.
struct FakeDriver : MainWindowDriver {
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Each scheduled exit is kept as a (milliseconds, code) pair, so versionWatch can compare the
    // whole list with {20000, 0}.
    QList<QPair<int, int>> exitsAfter;
    QList<int> exitsNow;
    // Program paths and URLs both go into this one list in call order; menuActions expects it to
    // hold the calculator path and, after clearing, only the application's own path.
    QStringList started;
    QDateTime serverTime() override { return now; }
    void exitAfter(int ms, int code) override { exitsAfter << qMakePair(ms, code); }
    void exitNow(int code) override { exitsNow << code; }
    // Always reports success without starting anything, so the window never takes its failure path
    // in these tests.
    bool startDetached(const QString &program, const QStringList &) override
    {
        started << program;
        return true;
    }
    bool openUrl(const QString &url) override
    {
        started << url;
        return true;
    }
};

// A minimal business window for the registry factories to return, so that opening an entry yields
// a real window the test can find through instanceOf and then close.
class EmptyWindow : public BusinessWindow {
public:
    EmptyWindow() : BusinessWindow(QString(), QStringLiteral("空窗口")) {}
};

// Turns Latin-1 literals into a list of menu codes; an empty initializer gives an empty list,
// which noGroupAtAll relies on to grant no rights.
QStringList codes(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *c : list)
        out << QString::fromLatin1(c);
    return out;
}

// A missing button counts as not shown, so asking about a code the window never built gives false
// instead of dereferencing null.
bool shown(TFmain &w, const QString &code)
{
    CaptionButton *b = w.entryButton(code);
    return b && !b->isHidden();
}

// Finds the button by objectName VXUIPicButton followed by the number and returns null when there
// is none. groupButtons uses the same prefix with 12 to reach the caption that names the current
// group, so a match is not always a group button.
CaptionButton *groupButton(TFmain &w, int g)
{
    return w.findChild<CaptionButton *>(QStringLiteral("VXUIPicButton%1").arg(g));
}

} // namespace

// QtTest runs each private slot as a test and calls init before each one. The registry and the
// driver are members, so they outlive single windows and must be reset between tests.
class TestMainWindow : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeDriver> driver;
    // The registry outlives every window; init clears it so that windows registered by one test
    // cannot enable entries in the next.
    WindowRegistry registry;

    // Rights and login are set before TFmain is built, because the constructor is what decides the
    // visible entries and the starting group; startingGroup shows that myMemu must reach login
    // first. A new FakeDriver is made for every window, so the member always refers to the driver
    // of the latest window.
    std::unique_ptr<TFmain> makeMain(const QString &user, const QStringList &rights, int myMemu = -1)
    {
        setRights(user, rights, {"cx"});
        login(user, myMemu);
        driver = std::make_shared<FakeDriver>();
        return std::make_unique<TFmain>(driver, &registry);
    }

private slots:
    // Clears the recorded prompts and the registered windows, so counts such as
    // prompts().shown.size() start at zero in every test.
    void init()
    {
        prompts().clear();
        registry.clear();
    }

    // Grants six grid entries plus 509, which sits in the finance sub-area and so takes no grid
    // slot. Here 102 is not granted, so 103 moves up to slot 1.
    void entriesAndGridLayout()
    {
        auto w = makeMain(QStringLiteral("U1"), codes({"101", "103", "104", "105", "106", "119", "509"}));
        QVERIFY(shown(*w, QStringLiteral("101")));
        QVERIFY(!shown(*w, QStringLiteral("102")));
        QVERIFY(shown(*w, QStringLiteral("119")));
        // Every entry carries its menu code as tag and objectName.
        CaptionButton *b101 = w->findChild<CaptionButton *>(QStringLiteral("bt101"));
        QCOMPARE(b101, w->entryButton(QStringLiteral("101")));
        QCOMPARE(b101->tag(), 101);
        QCOMPARE(b101->caption(), QStringLiteral("公司资料"));
        // The k-th visible entry: column k mod 4, row k div 4, 30 and 34 pixels apart.
        const QStringList order = codes({"101", "103", "104", "105", "106", "119"});
        for (int k = 0; k < order.size(); ++k) {
            CaptionButton *b = w->entryButton(order.at(k));
            // Slots count visible entries only. For k = 5 (entry 119) the expected place is column
            // 5 mod 4 = 1 and row 5 div 4 = 1, that is x = 64 + (width + 30) and y = 40 + (height
            // + 34).
            QCOMPARE(b->property("slot").toInt(), k);
            QCOMPARE(b->pos(), QPoint(64 + (k % 4) * (b->width() + 30), 40 + (k / 4) * (b->height() + 34)));
        }
        // An entry without the right keeps slot -1 rather than a grid position.
        QCOMPARE(w->entryButton(QStringLiteral("102"))->property("slot").toInt(), -1);
        // The finance sub-area packs in three columns.
        CaptionButton *sub = w->entryButton(QStringLiteral("509"));
        // pos() is relative to the parent widget, so 509 is placed within its sub-area and not
        // within the main grid.
        QCOMPARE(sub->pos(), QPoint(10, 23));
    }

    // With rights only in group 8, group 1's button is hidden and the window starts in group 8, so
    // the starting group follows the rights rather than defaulting to 1.
    void adminSeesOnlyHisRows()
    {
        auto w = makeMain(QStringLiteral("ADMIN"), codes({"801", "802"}));
        QVERIFY(shown(*w, QStringLiteral("801")));
        QVERIFY(!shown(*w, QStringLiteral("803")));
        QVERIFY(!shown(*w, QStringLiteral("101")));
        QVERIFY(groupButton(*w, 1)->isHidden());
        QCOMPARE(w->currentGroup(), 8);
    }

    // A group button stays visible when any entry of that group is granted, sub-area entries
    // included. Entry 711 alone keeps group 7 visible.
    void groupButtons()
    {
        // Only the sub-area of 顾客服务 has an entry: its button stays.
        auto w = makeMain(QStringLiteral("U1"), codes({"201", "711"}));
        QVERIFY(groupButton(*w, 1)->isHidden());
        QVERIFY(!groupButton(*w, 2)->isHidden());
        QVERIFY(groupButton(*w, 3)->isHidden());
        QVERIFY(!groupButton(*w, 7)->isHidden());
        QCOMPARE(w->currentGroup(), 2);
        QVERIFY(groupButton(*w, 2)->isChecked());
        // Being checked and being bold go together: clicking another group clears both on the old
        // button.
        QVERIFY(groupButton(*w, 2)->font().bold());
        auto *title = w->findChild<CaptionButton *>(QStringLiteral("VXUIPicButton12"));
        QCOMPARE(title->caption(), QStringLiteral("采购管理"));
        // Clicking group 7 makes it current and changes the title caption from group 2's name to
        // group 7's.
        QTest::mouseClick(groupButton(*w, 7), Qt::LeftButton);
        QCOMPARE(w->currentGroup(), 7);
        QCOMPARE(title->caption(), QStringLiteral("顾客服务"));
        QVERIFY(!groupButton(*w, 2)->isChecked());
        QVERIFY(!groupButton(*w, 2)->font().bold());
    }

    // The rights below make groups 1, 3 and 5 visible. myMemu behaves as a zero-based index: 2
    // selects group 3 and 4 selects group 5. An index naming a hidden group (1 is group 2, 7 is
    // group 8), an index past the groups (8), or -1 or 0, all start in the first visible group,
    // which is 1.
    void startingGroup_data()
    {
        QTest::addColumn<int>("myMemu");
        QTest::addColumn<int>("group");
        // Rights in groups 1, 3 and 5.
        QTest::newRow("-1") << -1 << 1;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("2 names group 3") << 2 << 3;
        QTest::newRow("4 names group 5") << 4 << 5;
        QTest::newRow("hidden group 2") << 1 << 1;
        QTest::newRow("hidden group 8") << 7 << 1;
        QTest::newRow("beyond the groups") << 8 << 1;
    }

    void startingGroup()
    {
        QFETCH(int, myMemu);
        QFETCH(int, group);
        // The third argument of makeMain passes myMemu into login, before the window decides where
        // to start.
        auto w = makeMain(QStringLiteral("U1"), codes({"101", "301", "501"}), myMemu);
        QCOMPARE(w->currentGroup(), group);
    }

    // With index 0 and rights only in groups 4 and 8, group 1 is hidden, so the start falls to the
    // first visible group, 4, and not to 1.
    void startingGroupSkipsHiddenFirst()
    {
        auto w = makeMain(QStringLiteral("U1"), codes({"402", "806"}), 0);
        QCOMPARE(w->currentGroup(), 4);
    }

    // Without any right, currentGroup is 0, which marks that no group exists, and all eight group
    // buttons are hidden.
    void noGroupAtAll()
    {
        auto w = makeMain(QStringLiteral("U1"), {});
        QCOMPARE(w->currentGroup(), 0);
        for (int g = 1; g <= 8; ++g)
            QVERIFY(groupButton(*w, g)->isHidden());
    }

    // An arrow is shown only when the entries at both of its ends are shown: 203→204 and 204→205
    // are hidden because 204 is not granted, and 206→207 because neither end is granted. Arrows
    // are named arrow_<from>_<to>.
    void arrows()
    {
        auto w = makeMain(QStringLiteral("U1"), codes({"201", "202", "203", "205", "301", "303"}));
        QVERIFY(!w->arrow(QStringLiteral("201"), QStringLiteral("202"))->isHidden());
        QVERIFY(!w->arrow(QStringLiteral("201"), QStringLiteral("203"))->isHidden());
        QVERIFY(w->arrow(QStringLiteral("203"), QStringLiteral("204"))->isHidden());   // 204 hidden
        QVERIFY(w->arrow(QStringLiteral("204"), QStringLiteral("205"))->isHidden());   // 204 hidden
        QVERIFY(w->arrow(QStringLiteral("206"), QStringLiteral("207"))->isHidden());
        QVERIFY(w->arrow(QStringLiteral("301"), QStringLiteral("302"))->isHidden());   // 302 hidden
        QVERIFY(!w->arrow(QStringLiteral("301"), QStringLiteral("303"))->isHidden());
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("arrow_201_203")));
        // Stages keep their places in the flow.
        QVERIFY(w->entryButton(QStringLiteral("203"))->y() > w->entryButton(QStringLiteral("201"))->y());
        QCOMPARE(w->entryButton(QStringLiteral("203"))->x(), w->entryButton(QStringLiteral("201"))->x());
    }

    // An entry is enabled only when its code is registered (101 is not, so it is disabled) or, for
    // an entry with a drop-down, when at least one of its items is registered, as 113 is for 119.
    void registeredEntriesEnabled()
    {
        int created = 0;
        registry.registerWindow(QStringLiteral("103"), QStringLiteral("顾客资料"), [&](const QVariantMap &) {
            ++created;
            return new EmptyWindow;
        });
        registry.registerWindow(QStringLiteral("113"), QStringLiteral("销售单价"),
                                [](const QVariantMap &) { return new EmptyWindow; });
        auto w = makeMain(QStringLiteral("U1"), codes({"101", "103", "119", "113"}));
        QVERIFY(!w->entryButton(QStringLiteral("101"))->isEnabled());
        QVERIFY(w->entryButton(QStringLiteral("103"))->isEnabled());
        QVERIFY(w->entryButton(QStringLiteral("119"))->isEnabled());   // one of its items exists
        w->show();
        QTest::mouseClick(w->entryButton(QStringLiteral("103")), Qt::LeftButton);
        // The factory runs exactly once for the click, and the window it returns is what
        // instanceOf then reports for 103.
        QCOMPARE(created, 1);
        QPointer<BusinessWindow> opened = registry.instanceOf(QStringLiteral("103"));
        QVERIFY(opened);
        QCOMPARE(opened->menuCode(), QStringLiteral("103"));
        opened->close();
        // Destruction can take place inside the event loop, so QTRY_VERIFY polls until the
        // QPointer has been cleared.
        QTRY_VERIFY(opened.isNull());
    }

    // A drop-down lists only the items the user holds rights for, in a fixed order per entry.
    void dropDowns()
    {
        auto w = makeMain(QStringLiteral("U1"), codes({"119", "113", "115", "423", "413", "610", "706"}));
        QCOMPARE(w->dropDownCaptions(QStringLiteral("119")), QStringList({"销售单价", "采购单价"}));
        QCOMPARE(w->dropDownCaptions(QStringLiteral("423")), QStringList({"上限设定"}));
        QCOMPARE(w->dropDownCaptions(QStringLiteral("610")), QStringList({"门店", "供应商"}));
        QCOMPARE(w->dropDownCaptions(QStringLiteral("706")), QStringList({"按年龄", "按消费金额"}));
        // Rights read again each time the list opens.
        setRights(QStringLiteral("U1"), codes({"119", "114"}));
        login(QStringLiteral("U1"));
        QCOMPARE(w->dropDownCaptions(QStringLiteral("119")), QStringList({"门店特殊单价"}));
    }

    // Shows that a drop-down item opens its window with arguments: the title joins the entry
    // caption and the item caption with "--", and mode is 0 for this item.
    void dropDownItemArguments()
    {
        QVariantMap seen;
        registry.registerWindow(QStringLiteral("414"), QStringLiteral("下限设定"), [&](const QVariantMap &args) {
            seen = args;
            return new EmptyWindow;
        });
        auto w = makeMain(QStringLiteral("U1"), codes({"423", "414"}));
        w->show();
        w->showDropDown(QStringLiteral("423"));
        // The menu is named dropDown<entry code> and each of its actions drop<item code>; the
        // action is enabled because 414 is registered above.
        auto *menu = w->findChild<QMenu *>(QStringLiteral("dropDown423"));
        QVERIFY(menu);
        QAction *low = menu->findChild<QAction *>(QStringLiteral("drop414"));
        QVERIFY(low && low->isEnabled());
        low->trigger();
        QCOMPARE(seen.value(QStringLiteral("title")).toString(), QStringLiteral("门店库存预警--下限设定"));
        QCOMPARE(seen.value(QStringLiteral("mode")).toInt(), 0);
        QPointer<BusinessWindow> opened = registry.instanceOf(QStringLiteral("414"));
        opened->close();
        QTRY_VERIFY(opened.isNull());
    }

    // The status panels alternate between label and value, so even indexes hold the labels and odd
    // indexes the values. Panel 9 formats the driver's fixed time, and the session's business date
    // is set from that same time.
    void captionAndStatusBar()
    {
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        QCOMPARE(w->windowTitle(), QStringLiteral("澄瞳眼镜行业管理系统  ") + versionLabel());
        QVERIFY(w->findChild<QStatusBar *>(QStringLiteral("SB_SysTitle")));
        QCOMPARE(w->statusPanelText(0), QStringLiteral("登陆公司："));
        QCOMPARE(w->statusPanelText(1), QStringLiteral("[MD01]-总店-A班"));
        QCOMPARE(w->statusPanelText(2), QStringLiteral("登陆人员："));
        QCOMPARE(w->statusPanelText(3), QStringLiteral("U1-张三"));
        QCOMPARE(w->statusPanelText(4), QStringLiteral("服务器IP地址："));
        QCOMPARE(w->statusPanelText(6), QStringLiteral("IP地址："));
        QCOMPARE(w->statusPanelText(7), Session::current().machineIp);
        QCOMPARE(w->statusPanelText(8), QStringLiteral("登陆日期："));
        QCOMPARE(w->statusPanelText(9), QStringLiteral("2026年03月04日 05:06:07  星期三"));
        QCOMPARE(Session::current().businessDate, QDate(2026, 3, 4));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lbWelcome"))->text(), QStringLiteral("张三 欢迎您！"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("LB_zwname"))->text(), QStringLiteral("店长"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Lb_qm"))->text(), QStringLiteral("只要还有明天，今天就永远是起跑线。"));
    }

    void storeSmsTexts()
    {
        // The store row is deleted first so that the insert cannot add a second MD01 row; the
        // window copies dxqz and dxhz into the session's SMS prefix and suffix while it is being
        // built.
        sql(QStringLiteral("delete from VX_mdzl where mdbh='MD01'"));
        sql(QStringLiteral("insert into VX_mdzl (id, mdbh, mdmc, dxqz, dxhz) values ('m1', 'MD01', '总店', :q, :h)"),
            {{QStringLiteral("q"), QStringLiteral("【澄瞳】")}, {QStringLiteral("h"), QStringLiteral("退订回T")}});
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        QCOMPARE(Session::current().smsPrefix, QStringLiteral("【澄瞳】"));
        QCOMPARE(Session::current().smsSuffix, QStringLiteral("退订回T"));
    }

    // The versions are compared after trimming, and any difference warns, an older server version
    // included. "-" tells the test to insert no row, and with no row there is no warning.
    void versionWatch_data()
    {
        QTest::addColumn<QString>("serverVer");   // "-" for no row
        QTest::addColumn<bool>("warns");
        QTest::newRow("same after trimming") << " 2.0.19.051401 " << false;
        QTest::newRow("newer") << "2.0.20.010101" << true;
        QTest::newRow("older also differs") << "2.0.18" << true;
        QTest::newRow("no version row") << "-" << false;
    }

    void versionWatch()
    {
        QFETCH(QString, serverVer);
        QFETCH(bool, warns);
        sql(QStringLiteral("delete from VX_AppUpdate"));
        if (serverVer != QLatin1String("-"))
            sql(QStringLiteral("insert into VX_AppUpdate (APPNAME, ver) values (:n, :v)"),
                {{QStringLiteral("n"), QStringLiteral("主程序")}, {QStringLiteral("v"), serverVer}});
        mutableProcessSettings().ver = QStringLiteral("2.0.19.051401");
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        // Moving the driver's clock past midnight shows that every watch also moves the session's
        // business date, whether or not it warns.
        driver->now = QDateTime(QDate(2026, 3, 5), QTime(0, 1));
        w->watchVersion();
        QCOMPARE(Session::current().businessDate, QDate(2026, 3, 5));
        if (warns) {
            QCOMPARE(prompts().shown.size(), 1);
            QCOMPARE(prompts().shown.first().title, QStringLiteral("警告"));
            QCOMPARE(prompts().lastText(), QStringLiteral("软件有新版本，请马上保存数据!;20秒后自动退出系统"));
            // The exit is scheduled through the driver 20000 ms ahead with code 0, not carried out
            // at once.
            QCOMPARE(driver->exitsAfter, (QList<QPair<int, int>>{{20000, 0}}));
            // The timer keeps running: two minutes later the same again.
            w->watchVersion();
            QCOMPARE(driver->exitsAfter.size(), 2);
        } else {
            QVERIFY(prompts().shown.isEmpty());
            QVERIFY(driver->exitsAfter.isEmpty());
        }
    }

    // The hooks are static, so they are installed before the window is built, because the label
    // takes its lines in the constructor, and they are cleared at the end so that later tests do
    // not inherit them.
    void timers()
    {
        int reminders = 0;
        TFmain::AnnouncementHooks hooks;
        hooks.lines = [] { return QStringList{QStringLiteral("开业大吉 - 2026-03-04")}; };
        hooks.remind = [&](TFmain &) { ++reminders; };
        TFmain::setAnnouncementHooks(hooks);
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        auto *sms = w->findChild<QTimer *>(QStringLiteral("Timer1"));
        auto *ver = w->findChild<QTimer *>(QStringLiteral("tmcbj"));
        auto *news = w->findChild<QTimer *>(QStringLiteral("Timer_GGQR"));
        QVERIFY(sms && ver && news);
        // Timer1 fires once after 3000 ms. tmcbj repeats every 120000 ms, which is two minutes,
        // and drives the version watch.
        QVERIFY(sms->isActive() && sms->isSingleShot());
        QCOMPARE(sms->interval(), 3000);
        QVERIFY(ver->isActive() && !ver->isSingleShot());
        QCOMPARE(ver->interval(), 120000);
        QCOMPARE(news->interval(), 3000);
        QCOMPARE(w->announcementLabel()->lines(), QStringList{QStringLiteral("开业大吉 - 2026-03-04")});
        w->remindAnnouncements();
        QCOMPARE(reminders, 1);
        // After a reminder the announcement timer slows from 3000 ms to 1800000 ms, which is
        // thirty minutes.
        QCOMPARE(news->interval(), 1800000);
        w->refreshSmsAccounts();
        // Refreshing the SMS accounts directly stops the pending single-shot Timer1.
        QVERIFY(!sms->isActive());
        TFmain::setAnnouncementHooks({});
    }

    // The workspace registration brings the announcement list and the header's ticker.
    void workspaceRegistration()
    {
        // After registration, entry 811 counts as available and therefore enabled, and the header
        // label becomes the ticker class. The hooks are cleared afterwards so the following tests
        // start without them.
        registerWorkspaceWindows(registry);
        QVERIFY(registry.isAvailable(QStringLiteral("811")));
        auto w = makeMain(QStringLiteral("U1"), codes({"811"}));
        QVERIFY(w->entryButton(QStringLiteral("811"))->isEnabled());
        QCOMPARE(QByteArray(w->announcementLabel()->metaObject()->className()), QByteArray("vx::AnnouncementTicker"));
        TFmain::setAnnouncementHooks({});
    }

    void signatureEdit()
    {
        // The user row is recreated so that saving the signature has exactly one row to update.
        owner(QStringLiteral("delete from VX_xtyh where yhbh='U1'"));
        owner(QStringLiteral("insert into VX_xtyh (id, yhbh, yhmc) values ('u1', 'U1', '张三')"));
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        w->show();
        auto *label = w->findChild<QLabel *>(QStringLiteral("Lb_qm"));
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        QVERIFY(edit->isHidden());
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!edit->isHidden());
        // The editor covers the label, inset 22 px from the left and 1 px at the top and bottom,
        // and starts with the label's whole text selected.
        QCOMPARE(edit->geometry(), QRect(label->x() + 22, label->y() + 1, label->width() - 22, label->height() - 2));
        QCOMPARE(edit->selectedText(), label->text());
        edit->setText(QStringLiteral("  今天也要加油  "));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(edit->isHidden());
        // Return hides the editor and trims the text, then stores it in the label, in the session
        // and in VX_xtyh.userqmname.
        QCOMPARE(label->text(), QStringLiteral("今天也要加油"));
        QCOMPARE(Session::current().signature, QStringLiteral("今天也要加油"));
        QCOMPARE(scalar(QStringLiteral("select userqmname from VX_xtyh where yhbh='U1'")).toString(),
                 QStringLiteral("今天也要加油"));
    }

    // The limit is inclusive: 1024 * 1024 = 1048576 bytes is accepted, and 1048577 is refused.
    void facePicture_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("refused");
        QTest::newRow("exactly 1024 KB") << qint64(1024 * 1024) << false;
        QTest::newRow("one byte more") << qint64(1024 * 1024 + 1) << true;
        QTest::newRow("small") << qint64(1000) << false;
    }

    void facePicture()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, refused);
        QCOMPARE(faceFileTooLarge(bytes), refused);
        owner(QStringLiteral("delete from VX_xtyh where yhbh='U1'"));
        owner(QStringLiteral("insert into VX_xtyh (id, yhbh, yhmc) values ('u1', 'U1', '张三')"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("me.png"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // resize fills the file up to the exact size, so only its length, not its contents,
        // decides the outcome.
        QVERIFY(f.resize(bytes));
        f.close();
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        // The queued file name is what the open dialogue returns to chooseFacePicture.
        prompts().fileNames = QStringList{file};
        w->chooseFacePicture();
        const QString stored = scalar(QStringLiteral("select Facefiles from VX_xtyh where yhbh='U1'")).toString();
        if (refused) {
            QCOMPARE(prompts().lastText(), QStringLiteral("头像文件不能大于1M！"));
            QVERIFY(stored.isEmpty());
        } else {
            QCOMPARE(prompts().shown.size(), 1);   // the file dialogue only
            QCOMPARE(prompts().shown.first().kind, QStringLiteral("open"));
            // The database keeps U1_png while the session keeps U1.png; both are built from the
            // user code and the file's extension.
            QCOMPARE(stored, QStringLiteral("U1_png"));
            QCOMPARE(Session::current().faceFile, QStringLiteral("U1.png"));
        }
    }

    // 查询短信余额 tells a gateway that is not set up, and one that refuses the account, apart
    // from an account with nothing left.
    void smsBalanceSaysWhatItFound_data()
    {
        // With no gateway address, the configuration message appears. An ERROR reply gives the
        // failure message. A balance given as the number 0 or the string "35" is shown as a count.
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("no gateway address") << false << QByteArray() << QStringLiteral("短信接口未配置：请在系统设置中填写短信接口地址，并为本门店注册短信帐号。");
        QTest::newRow("account refused") << true << QByteArray(R"({"code":"ERROR","data":null})") << QStringLiteral("短信余额查询失败，原因已写入日志。");
        QTest::newRow("nothing left") << true << QByteArray(R"({"code":"SUCCESS","data":{"balance":0}})") << QStringLiteral("短信余额: 0条");
        QTest::newRow("some left") << true << QByteArray(R"({"code":"SUCCESS","data":{"balance":"35"}})") << QStringLiteral("短信余额: 35条");
    }
    void smsBalanceSaysWhatItFound()
    {
        QFETCH(bool, configured);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        // The local server answers POST /simpleinter/getBalance with whatever body holds when the
        // request arrives; the lambda captures this, so setting body after construction still
        // takes effect.
        struct Gateway : vxtest::LocalHttp {
            std::string body;
            Gateway()
            {
                server.Post("/simpleinter/getBalance", [this](const httplib::Request &, httplib::Response &res) {
                    res.set_content(body, "application/json");
                });
                start();
            }
        } gateway;
        gateway.body = answer.toStdString();
        // The gateway is shared, so its host and account are saved here and restored straight
        // after the click, before the comparison, so that a failing comparison cannot leave them
        // changed.
        SmsGateway &g = smsGateway();
        const QString hostBefore = g.host();
        const SmsAccount accountBefore = g.ordinaryAccount();
        g.setHost(configured ? QStringLiteral("127.0.0.1:%1").arg(gateway.port) : QString());
        g.setOrdinaryAccount({QStringLiteral("APP-1"), QStringLiteral("0123456789ABCDEF")});
        auto w = makeMain(QStringLiteral("U1"), codes({"711"}));
        w->show();
        // Prompts are cleared after the window is built so that only the messages caused by the
        // click are compared.
        prompts().clear();
        QTest::mouseClick(w->entryButton(QStringLiteral("711")), Qt::LeftButton);
        g.setHost(hostBefore);
        g.setOrdinaryAccount(accountBefore);
        QCOMPARE(prompts().texts(), QStringList{message});
    }

    // Every entry's caption fits its button, 供应商代垫款录入查询 included.
    void captionsAreNotCutOff()
    {
        QStringList all;
        for (const MainEntry &e : mainEntries())
            all << e.code;
        auto w = makeMain(QStringLiteral("ADMIN"), all);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->entryButton(QStringLiteral("511")));
        QCOMPARE(w->entryButton(QStringLiteral("511"))->text(), QStringLiteral("供应商代垫款录入查询"));
        for (const MainEntry &e : mainEntries()) {
            CaptionButton *b = w->entryButton(e.code);
            const int needed = b->fontMetrics().horizontalAdvance(b->text());
            // Each caption must fit within the button's width less 4 px.
            QVERIFY2(needed <= b->width() - 4, qPrintable(e.code + u' ' + b->text()));
            // Nor is the button cut by the area it sits in.
            QVERIFY2(b->parentWidget()->rect().contains(b->geometry()), qPrintable(e.code));
        }
    }

    // The queued answers drive the closing question: false refuses the close, so the window stays
    // visible and no exit is recorded; true hides it and exits through the driver with code 0.
    void closingQuestion()
    {
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        w->show();
        prompts().answers = {false};
        w->close();
        QVERIFY(w->isVisible());
        QCOMPARE(prompts().shown.last().text, QStringLiteral("确定退出本系统吗？"));
        QCOMPARE(prompts().shown.last().title, QStringLiteral("退出"));
        QCOMPARE(prompts().shown.last().kind, QStringLiteral("okcancel"));
        QVERIFY(driver->exitsNow.isEmpty());
        prompts().answers = {true};
        w->close();
        QVERIFY(!w->isVisible());
        QCOMPARE(driver->exitsNow, QList<int>{0});
    }

    void menuActions()
    {
        auto w = makeMain(QStringLiteral("U1"), codes({"101"}));
        w->showAbout();
        QCOMPARE(prompts().lastText(), QStringLiteral("澄瞳眼镜行业管理系统\n版本：") + versionLabel());
        // The desktop's calculator: the first of the known programs found on PATH.
        QTemporaryDir bin;
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        prompts().clear();
        w->startCalculator();
        QVERIFY(prompts().lastText().startsWith(QStringLiteral("没有找到计算器程序")));
        QVERIFY(driver->started.isEmpty());
        const QString tool = bin.filePath(QStringLiteral("galculator"));
        QFile f(tool);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(findDesktopTool(codes({"kcalc", "galculator"})), tool);
        w->startCalculator();
        QCOMPARE(driver->started, QStringList{tool});
        // PATH is restored so that later tests search the normal directories.
        qputenv("PATH", oldPath);
        // Changing the user starts this program again and ends this run.
        driver->started.clear();
        // Changing the user relaunches the application's own binary and then exits at once with
        // code 0.
        w->changeUser();
        QCOMPARE(driver->started, QStringList{QCoreApplication::applicationFilePath()});
        QCOMPARE(driver->exitsNow, QList<int>{0});
    }
};

// Runs every test slot of TestMainWindow and returns qExec's result, which is zero only when all
// of them pass.
int runMainWindowTests(int argc, char **argv)
{
    TestMainWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mainwindow.moc"

// The announcement windows offscreen, found by objectName: the list TFM_GGList, the editor
// TFM_GG (save, publish, reading confirmation, attachments in the background), the reminder
// pop-up TFrm_MSN with the scrolling lines, and the online-clients list TFM_ClientsInfo.
#include "announcefixture.h"

#include "app/paths.h"
#include "app/prompter.h"
#include "data/services.h"
#include "controls/datagrid.h"
#include "controls/panels.h"
#include "data/dmdb.h"
#include "workspace/announceeditor.h"
#include "workspace/announcelist.h"
#include "workspace/announcepopup.h"
#include "workspace/onlineclients.h"
#include "workspace/windowregistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

using namespace vx;
using namespace announcetest;

namespace {

// Finds a descendant by objectName. When it is missing, it warns with the name, so a later failure
// can be traced to the control, and returns null.
template <typename T>
T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    if (!c)
        qWarning("no control %s", name);
    return c;
}

// On failure, QVERIFY here returns only from this helper; the failure is recorded, but the calling
// test goes on.
void click(QWidget &w, const char *name)
{
    auto *b = child<QAbstractButton>(w, name);
    QVERIFY(b);
    b->click();
}

// Replaces the selection with whole rows of the grid's view model, so several stores can be moved
// at once with btAddMD.
void selectRows(DataGrid *grid, const QList<int> &rows)
{
    QItemSelectionModel *sel = grid->view()->selectionModel();
    sel->clearSelection();
    for (int r : rows)
        sel->select(grid->view()->model()->index(r, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Switches the session between ADMIN and 1001 and reloads that user's rights, so windows opened
// afterwards check the new user.
void setAdmin(bool admin)
{
    Session &s = Session::current();
    s.userCode = admin ? u"ADMIN"_s : u"1001"_s;
    s.userName = admin ? u"系统管理员"_s : u"张三"_s;
    TDMDB::instance().GetrightData(s.userCode);
}

} // namespace

class TestAnnounceWindows : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Records each message and file dialog shown. It answers questions from answers and file
    // dialogs from fileNames, in order.
    ScriptedPrompter m_prompter;
    QString m_def;

    // Every window and check here uses the data module's RFConn.
    Connection &conn() { return TDMDB::instance().RFConn; }

private slots:
    void cleanupTestCase() { vxtest::world().close(); }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        setUpBackends(m_dir);
        m_def = backends().first().def;   // the windows need one database (the world opened it)
        // This client's label in the online-clients list, read as ADMIN at MD001.
        conn().setLabel(u"(ADMIN)系统管理员-Version：2.0.19.051401-(MD001)总店"_s);
        // User 1001 may query, create and delete on 811, and approve nothing.
        vxtest::world().setRights(u"1001"_s, {u"811"_s}, {u"cx"_s, u"xz"_s, u"sc"_s});
        // Registers the windows, so kAnnouncementMenu and kOnlineClientsMenu can be opened through
        // the registry.
        registerAnnouncementWindows(WindowRegistry::instance());
        // Attachments move on siblings of the data module's connection, as in the program.
        setTransferConnectionFactory([] { return TDMDB::instance().RFConn.sibling(); });
    }

    void init()
    {
        // Each test starts with an empty script, as ADMIN, with today as the business date and no
        // announcements.
        m_prompter.shown.clear();
        m_prompter.answers.clear();
        m_prompter.fileNames.clear();
        setPrompter(&m_prompter);
        setAdmin(true);
        Session::current().businessDate = QDate::currentDate();
        clearAnnouncements(conn());
    }

    void cleanup()
    {
        setPrompter(nullptr);
        // Deleting the open pop-up makes the next test's reminder create a new one.
        if (TFrm_MSN *p = TFrm_MSN::current())
            delete p;
    }

    void listSearchesAndPaintsImportantRed()
    {
        const QDate today = QDate::currentDate();
        addAnnouncement(conn(), u"草稿"_s, u"MD001"_s, today, 2, false, {u"MD001"_s}, u"重要"_s);
        addAnnouncement(conn(), u"已发"_s, u"MD001"_s, today, 2, true, {u"MD001"_s});
        TFM_GGList w;
        QCOMPARE(w.windowTitle(), u"公告列表"_s);
        QCOMPARE(w.RFList.rowCount(), 2);   // it searches once when it opens
        auto *grid = child<DataGrid>(w, "DBGrid1");
        QVERIFY(grid);
        QCOMPARE(w.RFList.value(0, u"GGBT"_s).toString(), u"草稿"_s);
        const QModelIndex first = grid->sourceModel()->index(0, 0);
        // An important row is painted red; other rows have no foreground value at all.
        QCOMPARE(grid->sourceModel()->data(first, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(!grid->sourceModel()->data(grid->sourceModel()->index(1, 0), Qt::ForegroundRole).isValid());

        child<QComboBox>(w, "cbZT")->setCurrentText(u"已发布"_s);
        click(w, "btSearch");
        QCOMPARE(w.RFList.rowCount(), 1);
        QCOMPARE(w.RFList.value(0, u"ZTMC"_s).toString(), u"已发布"_s);
    }

    void deleteRules()
    {
        const QDate today = QDate::currentDate();
        addAnnouncement(conn(), u"已发"_s, u"MD001"_s, today, 2, true, {u"MD001"_s});
        // 1001 may delete on 811 but approves nothing, so deleting a published announcement is
        // refused.
        setAdmin(false);
        TFM_GGList w;
        QCOMPARE(w.RFList.rowCount(), 1);
        auto *grid = child<DataGrid>(w, "DBGrid1");
        grid->setCurrentSourceRow(0);
        click(w, "sbDelete");
        QCOMPARE(m_prompter.lastText(), u"已发布的公告不能删除！"_s);
        // The refusal leaves the list unchanged.
        QCOMPARE(w.RFList.rowCount(), 1);

        setAdmin(true);
        // A "no" answer to the confirmation deletes nothing, and a "yes" deletes the row and
        // refreshes the list.
        m_prompter.answers = {false};
        click(w, "sbDelete");
        QCOMPARE(m_prompter.lastText(), u"确定要删除公告号是：GG已发 的数据吗？"_s);
        QCOMPARE(w.RFList.rowCount(), 1);
        m_prompter.answers = {true};
        click(w, "sbDelete");
        QCOMPARE(w.RFList.rowCount(), 0);
    }

    void editorSavesPublishesAndConfirms()
    {
        // An empty id with state 0 opens a new announcement, which is numbered at once.
        TFM_GG w({{u"id"_s, QString()}, {u"state"_s, 0}});
        QCOMPARE(w.windowTitle(), u"系统公告"_s);
        QVERIFY(!child<QLineEdit>(w, "edDJBH")->text().isEmpty());
        // The reading confirmation stays hidden until the announcement is published.
        QVERIFY(!child<QWidget>(w, "sbRead")->isVisibleTo(&w));
        QVERIFY(!child<QWidget>(w, "pnYDXX")->isVisibleTo(&w));
        QCOMPARE(child<QDateEdit>(w, "deSXRQ")->date(), QDate::currentDate());

        click(w, "sbSave");
        // The title and content check comes before the store check.
        QCOMPARE(m_prompter.lastText(), u"公告标题号或公告内容不能为空！"_s);

        child<QLineEdit>(w, "edGGBT")->setText(u"盘点通知"_s);
        child<QPlainTextEdit>(w, "meGGLR")->setPlainText(u"周日盘点"_s);
        child<QLineEdit>(w, "edGGTS")->setText(u"3"_s);
        child<QComboBox>(w, "cbZYCD")->setCurrentText(u"重要"_s);
        click(w, "sbSave");
        QCOMPARE(m_prompter.lastText(), u"没有选择门店！"_s);

        auto *available = child<DataGrid>(w, "DBGridWXMD");
        QCOMPARE(w.doc.available.rowCount(), 2);
        // Both available stores are selected and moved to the recipients.
        selectRows(available, {0, 1});
        click(w, "btAddMD");
        QCOMPARE(w.doc.recipients.rowCount(), 2);
        QCOMPARE(w.doc.available.rowCount(), 0);
        click(w, "sbSave");
        QCOMPARE(m_prompter.lastText(), u"保存成功"_s);

        // The window is shown so the button geometry is real layout, not defaults.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *closeButton = child<QWidget>(w, "sbClose");
        const QRect closeBefore = closeButton->geometry();
        click(w, "sbPublish");
        QCOMPARE(m_prompter.lastText(), u"发布成功！"_s);
        QVERIFY(w.doc.isPublished());
        QVERIFY(child<QWidget>(w, "sbRead")->isVisibleTo(&w));
        // 阅读确认 appears without moving 关闭 or taking its place.
        QCoreApplication::processEvents();
        QCOMPARE(closeButton->geometry(), closeBefore);
        QVERIFY(!child<QWidget>(w, "sbRead")->geometry().intersects(closeBefore));
        // The label shows the publishing store as "(code)name".
        QCOMPARE(child<QLabel>(w, "lbFBDW")->text(), u"(MD001)总店"_s);

        // Published: saving and adding attachments do nothing.
        child<QLineEdit>(w, "edGGBT")->setText(u"改过的标题"_s);
        m_prompter.shown.clear();
        // After publishing, save, add attachment and publish do nothing. No message is shown and
        // the queued file name is not taken.
        m_prompter.fileNames = {QCoreApplication::applicationFilePath()};
        click(w, "sbSave");
        click(w, "btAddFJ");
        click(w, "sbPublish");
        QVERIFY(m_prompter.shown.isEmpty());
        QCOMPARE(m_prompter.fileNames.size(), 1);
        Dataset saved(&conn(), u"select GGBT, ZT from VX_GG where ID = :id"_s);
        saved.setParam(u"id"_s, w.doc.id());
        saved.open();
        // The database keeps the saved title, with ZT at 1.
        QCOMPARE(saved.value(u"GGBT"_s).toString(), u"盘点通知"_s);
        QCOMPARE(saved.value(u"ZT"_s).toInt(), 1);

        click(w, "sbRead");
        QCOMPARE(m_prompter.lastText(), u"阅读成功！"_s);
        // The confirmation appears as "[code]name-store name".
        QCOMPARE(child<QPlainTextEdit>(w, "meYDXX")->toPlainText(), u"[ADMIN]系统管理员-总店"_s);
    }

    // Without a number there is no new announcement: nothing to fill in, nothing to save.
    void numberingFailureRefusesTheNewAnnouncement()
    {
        setServiceConnection(nullptr);   // S_GetNextNumBM cannot be reached
        TFM_GG w({{u"id"_s, QString()}, {u"state"_s, 0}});
        setServiceConnection(&conn());
        // Only this message is shown, and no document is created.
        QCOMPARE(m_prompter.texts(), QStringList{u"取公告号失败，不能新加公告！"_s});
        QVERIFY(!w.doc.hasDocument());
        QCOMPARE(child<QLineEdit>(w, "edDJBH")->text(), QString());
        child<QLineEdit>(w, "edGGBT")->setText(u"盘点通知"_s);
        child<QPlainTextEdit>(w, "meGGLR")->setPlainText(u"周日盘点"_s);
        child<QLineEdit>(w, "edGGTS")->setText(u"3"_s);
        // With no document, save and publish stay silent and write no row.
        m_prompter.clear();
        click(w, "sbSave");
        click(w, "sbPublish");
        QVERIFY(m_prompter.shown.isEmpty());
        Dataset rows(&conn(), u"select count(*) from VX_GG"_s);
        rows.open();
        QCOMPARE(rows.value(0, 0).toInt(), 0);

        // 新加 when the number cannot be had keeps the announcement on screen.
        click(w, "sbInsert");
        // With the numbering service back, 新加 gives a new announcement with a number.
        const QString number = child<QLineEdit>(w, "edDJBH")->text();
        QVERIFY(!number.isEmpty());
        const QString id = w.doc.id();
        // A failed 新加 keeps the current id and number.
        setServiceConnection(nullptr);
        click(w, "sbInsert");
        setServiceConnection(&conn());
        QCOMPARE(m_prompter.lastText(), u"取公告号失败，不能新加公告！"_s);
        QCOMPARE(w.doc.id(), id);
        QCOMPARE(child<QLineEdit>(w, "edDJBH")->text(), number);
    }

    void attachmentSaveName_data()
    {
        QTest::addColumn<QString>("wjmc");
        QTest::addColumn<QString>("wjlx");
        QTest::addColumn<QString>("name");
        // Only the last path part of WJMC is kept, after either kind of slash or a drive prefix.
        // ".." or an empty name becomes "附件". Folders in the extension are dropped, and a dot is
        // added when missing, so "a" with "/../../b.sh" gives "a.b.sh".
        QTest::newRow("plain") << u"价目表"_s << u".csv"_s << u"价目表.csv"_s;
        QTest::newRow("windows folders") << u"..\\..\\Windows\\system32\\evil"_s << u".exe"_s << u"evil.exe"_s;
        QTest::newRow("unix folders") << u"/etc/cron.d/job"_s << u""_s << u"job"_s;
        QTest::newRow("drive") << u"C:report"_s << u".pdf"_s << u"report.pdf"_s;
        QTest::newRow("parent only") << u".."_s << u".txt"_s << u"附件.txt"_s;
        QTest::newRow("nothing") << u""_s << u""_s << u"附件"_s;
        QTest::newRow("folder in the extension") << u"a"_s << u"/../../b.sh"_s << u"a.b.sh"_s;
        QTest::newRow("extension without dot") << u"a"_s << u"doc"_s << u"a.doc"_s;
    }
    void attachmentSaveName()
    {
        QFETCH(QString, wjmc);
        QFETCH(QString, wjlx);
        QFETCH(QString, name);
        QCOMPARE(AnnouncementDoc::saveName(wjmc, wjlx), name);
    }

    void saveDialogOffersOnlyTheFileName()
    {
        TFM_GG w;
        // The attachment row is added directly, with no upload behind it.
        w.doc.attachments.insert();
        w.doc.attachments.setValue(u"mxID"_s, u"M1"_s);
        w.doc.attachments.setValue(u"WJID"_s, u"K1"_s);
        w.doc.attachments.setValue(u"WJMC"_s, u"..\\..\\..\\Startup\\run"_s);
        w.doc.attachments.setValue(u"WJLX"_s, u".bat"_s);
        w.doc.attachments.post();
        m_prompter.clear();
        w.downloadAttachment(0);   // cancelled: no file name queued
        QCOMPARE(m_prompter.shown.size(), 1);
        QCOMPARE(m_prompter.shown.last().kind, u"save"_s);
        // The save dialog offers the program's Downloads folder plus only the cleaned name
        // "run.bat".
        QCOMPARE(m_prompter.shown.last().path, programDir() + u"Downloads/run.bat"_s);
        // A cancelled dialog starts no transfer.
        QVERIFY(!w.transferRunning());
    }

    void editorRefusesWithoutRight()
    {
        setAdmin(false);
        TFM_GG w;
        click(w, "sbPublish");
        // 1001 has no approve right, so publishing is refused with a message naming the user.
        QCOMPARE(m_prompter.lastText(), u"用户[1001]没有[审核]权限"_s);
        QVERIFY(!w.doc.isPublished());
    }

    void attachmentsTravelInTheBackground()
    {
        const QString local = m_dir.filePath(u"价目表.csv"_s);
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 300000 + 3 = 300003 bytes, the size expected in WJDX below.
            f.write(QByteArray(300000, 'x') + "end");
        }
        TFM_GG w;
        auto *waiting = child<QLabel>(w, "pnWait");
        m_prompter.fileNames = {local};
        click(w, "btAddFJ");
        // The wait panel shows the upload text while the transfer runs.
        QVERIFY(waiting->isVisibleTo(&w));
        QCOMPARE(waiting->text(), u"正在上传附件文件..."_s);
        QTRY_VERIFY_WITH_TIMEOUT(!w.transferRunning(), 20000);
        QVERIFY(!waiting->isVisibleTo(&w));
        QCOMPARE(m_prompter.lastText(), u"附件文件上传成功！"_s);
        QCOMPARE(w.doc.attachments.rowCount(), 1);
        // WJMC holds the base name, WJLX the extension with its dot, and WJDX the size as text.
        QCOMPARE(w.doc.attachments.value(0, u"WJMC"_s).toString(), u"价目表"_s);
        QCOMPARE(w.doc.attachments.value(0, u"WJLX"_s).toString(), u".csv"_s);
        QCOMPARE(w.doc.attachments.value(0, u"WJDX"_s).toString(), u"300003"_s);
        const QString key = w.doc.attachments.value(0, u"WJID"_s).toString();
        // The file is stored in GGFiles under the key plus its extension.
        QVERIFY(QFile::exists(vxtest::world().fileStore() + u"/GGFiles/"_s + key + u".csv"_s));

        const QString back = m_dir.filePath(u"Downloads/价目表.csv"_s);
        // The path the save dialog returns.
        m_prompter.fileNames = {back};
        w.downloadAttachment(0);
        QCOMPARE(waiting->text(), u"正在下载附件，请稍候...  "_s);
        QTRY_VERIFY_WITH_TIMEOUT(!w.transferRunning(), 20000);
        QVERIFY(!waiting->isVisibleTo(&w));
        QCOMPARE(m_prompter.lastText(), u"附件下载成功！"_s);
        QFile f(back);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.size(), qint64(300003));

        child<DataGrid>(w, "DBGridFJ")->setCurrentSourceRow(0);
        // btDelFJ removes the current attachment row.
        click(w, "btDelFJ");
        QCOMPARE(w.doc.attachments.rowCount(), 0);
    }

    void failedUploadOnlyHidesThePanel()
    {
        TFM_GG w;
        m_prompter.fileNames = {m_dir.filePath(u"no such file.txt"_s)};
        click(w, "btAddFJ");
        QTRY_VERIFY_WITH_TIMEOUT(!w.transferRunning(), 20000);
        // A failed upload hides the panel, adds no row and shows no info message.
        QVERIFY(!child<QLabel>(w, "pnWait")->isVisibleTo(&w));
        QCOMPARE(w.doc.attachments.rowCount(), 0);
        for (const auto &s : m_prompter.shown)
            QVERIFY(s.kind != u"info"_s);
    }

    void reminderPopupAndTicker()
    {
        const QDate today = QDate::currentDate();
        // Written at MD002, addressed to MD001, published, and not yet confirmed.
        addAnnouncement(conn(), u"请确认"_s, u"MD002"_s, today, 2, true, {u"MD001"_s});
        AnnouncementTicker ticker;
        ticker.reload();
        QCOMPARE(ticker.lines(), QStringList{u"请确认 - "_s + today.toString(u"yyyy-MM-dd"_s)});
        QVERIFY(ticker.isRunning());

        const QString line = showAnnouncementReminder();
        QCOMPARE(line, u"请确认 - "_s + today.toString(u"yyyy-MM-dd"_s));
        TFrm_MSN *pop = TFrm_MSN::current();
        QVERIFY(pop);
        QCOMPARE(pop->firstText(), u"你有公告没有阅读确认"_s);
        QCOMPARE(pop->secondText(), line);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The pop-up starts just below the bottom of the primary screen, 4 pixels in from the
        // right edge.
        QCOMPARE(pop->y(), screen.y() + screen.height());
        QCOMPARE(pop->x(), screen.x() + screen.width() - pop->width() - 4);
        // Each rise moves the pop-up up by at most 10 pixels and stops once it is fully shown, so
        // ceil(height/10) ticks plus one reach the top. For a height of 125, that is 13 + 1 ticks,
        // and the pop-up ends less than 10 pixels above its exact height.
        const int ticks = (pop->height() + 9) / 10;
        for (int i = 0; i < ticks + 1; ++i)
            pop->rise();
        QVERIFY(pop->isRisen());
        QVERIFY(pop->y() <= screen.y() + screen.height() - pop->height());
        QVERIFY(pop->y() > screen.y() + screen.height() - pop->height() - 10);

        // A second reminder reuses the open pop-up.
        QCOMPARE(TFrm_MSN::showMessage(u"a"_s, u"b"_s), pop);
        QCOMPARE(pop->secondText(), u"b"_s);

        // Clicking a text opens the list and closes the pop-up.
        QPointer<TFrm_MSN> guard(pop);
        // Clicking the second text opens the list and closes the pop-up.
        QTest::mouseClick(child<LinkLabel>(*pop, "lbText2"), Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());
        // The list window is found in the registry under kAnnouncementMenu.
        QPointer<BusinessWindow> list = WindowRegistry::instance().instanceOf(kAnnouncementMenu);
        QVERIFY(list);
        list->close();
        QTRY_VERIFY(list.isNull());

        // Confirmed: no reminder.
        QVERIFY(Announcements(&conn()).confirmReading(firstId(), u"MD001"_s, u"ADMIN"_s,
                                                      u"系统管理员"_s, QDateTime::currentDateTime()));
        QCOMPARE(showAnnouncementReminder(), QString());
        QVERIFY(!TFrm_MSN::current());
    }

    void onlineClientsList()
    {
        // A second connection with its own label shows up as a second client.
        auto second = openConnection(m_def);
        second->setLabel(u"(1001)张三-Version：2.0.19.051401-(MD002)二店"_s);
        TFM_ClientsInfo w(&conn());
        QCOMPARE(w.windowTitle(), u"客户端在线状态信息"_s);
        auto *list = child<QTreeWidget>(w, "lvClients");
        const int n = list->topLevelItemCount();
        QVERIFY(n >= 2);
        // Status panel 0 shows the client count followed by "人".
        QCOMPARE(w.statusPanel(0), QString::number(n) + u"人"_s);
        QStringList users;
        for (int i = 0; i < n; ++i)
            users << list->topLevelItem(i)->text(1);
        QVERIFY(users.contains(u"(1001)-张三"_s));
        QVERIFY(users.contains(u"(ADMIN)-系统管理员"_s));

        // Title clicks sort by the column, ascending then descending.
        emit list->header()->sectionClicked(1);
        QCOMPARE(list->topLevelItem(0)->text(1), u"(1001)-张三"_s);
        emit list->header()->sectionClicked(1);
        QCOMPARE(list->topLevelItem(n - 1)->text(1), u"(1001)-张三"_s);

        // After the second connection is closed, a refresh lists one client fewer.
        second.reset();
        click(w, "btRefresh");
        QCOMPARE(list->topLevelItemCount(), n - 1);
    }

    void onlineClientsForAdminOnly()
    {
        setAdmin(false);
        // For a non-admin, open returns null and a message is shown.
        QVERIFY(!WindowRegistry::instance().open(kOnlineClientsMenu));
        QVERIFY(!m_prompter.shown.isEmpty());
        setAdmin(true);
        QPointer<BusinessWindow> w = WindowRegistry::instance().open(kOnlineClientsMenu);
        QVERIFY(w);
        w->close();
        QTRY_VERIFY(w.isNull());
    }

private:
    QString firstId()
    {
        // reminderPopupAndTicker adds a single announcement, so the first ID is that one.
        Dataset ds(&conn(), u"select ID from VX_GG"_s);
        ds.open();
        return ds.value(u"ID"_s).toString();
    }
};

// The windows need a full QApplication.
QTEST_MAIN(TestAnnounceWindows)
#include "tst_announcewindows.moc"

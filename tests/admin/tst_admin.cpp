// The settings window TFmSystemSet, driven offscreen through its controls' objectNames.
#include "admin/adminwindows.h"
#include "admin/systemset.h"
#include "app/cipher.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/settings.h"
#include "workspace/fsizelimit.h"
#include "workspace/styles.h"
#include "workspace/windowregistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace vx;

namespace {
// QVERIFY only returns from this helper, so the calling test carries on after a failed open.
// Truncate makes sure no earlier content lingers.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as an empty array, so byte comparisons fail instead of aborting.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The eight group captions offered through the 801 entry. A window built with them lists them in
// cbMyMemu; one built without them has an empty list.
const QStringList kGroups = {"基础数据", "采购管理", "销售管理", "库存管理",
                             "财务管理", "经理决策", "顾客服务", "系统管理"};
} // namespace

// Each test starts with the program directory in m_dir and no VXSet.ini. A cleared
// ScriptedPrompter is installed, so every message is recorded in shown instead of being displayed.
class AdminTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;
    ScriptedPrompter m_prompter;

    template <typename T>
    static T *child(QWidget &w, const char *name)
    {
        // A missing control is logged by its objectName and comes back as nullptr.
        T *c = w.findChild<T *>(QLatin1String(name));
        if (!c)
            qWarning("no control %s", name);
        return c;
    }
    static QLineEdit *edit(QWidget &w, const char *name) { return child<QLineEdit>(w, name); }

    QByteArray sampleFile() const
    {
        // A VXSet.ini in the CRLF layout the window writes, with SMSHost enciphered at run time
        // through EncipherSetting. MyFace is in lower case to exercise the case-insensitive
        // lookup; MyMemu=2 selects the third group.
        return "[DataSet]\r\nSerNameAdd=10.0.0.5\r\nLoginPort=8080\r\nDatabaseName=VkFWT1I=\r\n"
               "Ushpcv=104k80UN8AEY\r\nVproHldw=tYWzfgD3j7De\r\n"
               "[SMSSet]\r\nSMSHost=" + EncipherSetting(QStringLiteral("http://127.0.0.1:9/sms")).toLatin1()
            + "\r\n[Login]\r\nMyFace=cyan night\r\nXSPrint=0\r\nMyMemu=2\r\nUserCode=ADMIN\r\n";
    }

private slots:
    void init()
    {
        // setProgramDir and prepareFolders point the paths and the daily log at the temporary
        // directory. The ini is removed so that each test writes its own starting file.
        m_path = m_dir.filePath(QStringLiteral("VXSet.ini"));
        QFile::remove(m_path);
        setProgramDir(m_dir.path());
        prepareFolders();
        m_prompter.clear();
        setPrompter(&m_prompter);
    }
    // Uninstalls the scripted prompter so nothing after the test reaches this object's prompter.
    void cleanup() { setPrompter(nullptr); }

    void loadsFromFile()
    {
        writeFile(m_path, sampleFile());
        TFmSystemSet w(kGroups);
        w.show();
        // Checks the decoded values and the echo modes: the database name and password are masked,
        // the user id is plain. "cyan night" is shown as the listed "Cyan Night", and MyMemu=2
        // picks 销售管理, the third of kGroups.
        QCOMPARE(w.windowTitle(), QStringLiteral("系统设置"));
        QCOMPARE(edit(w, "edSerNameAdd")->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(edit(w, "edLoginPort")->text(), QStringLiteral("8080"));
        QCOMPARE(edit(w, "edDatabaseName")->text(), QStringLiteral("VAVOR"));
        QCOMPARE(edit(w, "edDatabaseName")->echoMode(), QLineEdit::Password);
        QCOMPARE(edit(w, "edUserid")->text(), QStringLiteral("管理员"));
        QCOMPARE(edit(w, "edUserid")->echoMode(), QLineEdit::Normal);
        QCOMPARE(edit(w, "edPassWord")->text(), QStringLiteral("p@ss word"));
        QCOMPARE(edit(w, "edPassWord")->echoMode(), QLineEdit::Password);
        QCOMPARE(edit(w, "edSMSHost")->text(), QStringLiteral("http://127.0.0.1:9/sms"));
        QCOMPARE(child<QCheckBox>(w, "cbXSPrint")->isChecked(), false);
        QCOMPARE(child<QComboBox>(w, "cbMyMemu")->count(), 8);
        QCOMPARE(child<QComboBox>(w, "cbMyMemu")->currentText(), QStringLiteral("销售管理"));
        QCOMPARE(child<QComboBox>(w, "cbMyFace")->currentText(), QStringLiteral("Cyan Night"));
        QVERIFY(m_prompter.shown.isEmpty());  // loading is not a style change
    }

    void defaultsWithoutFile()
    {
        // Without a file the fields show the window's own defaults. Just showing the window writes
        // nothing, and with no captions the group combo stays empty.
        TFmSystemSet w;
        w.show();
        QCOMPARE(edit(w, "edSerNameAdd")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(edit(w, "edLoginPort")->text(), QStringLiteral("9981"));  // not the start-up's 1521
        QCOMPARE(edit(w, "edDatabaseName")->text(), QString());
        QCOMPARE(child<QCheckBox>(w, "cbXSPrint")->isChecked(), true);
        QCOMPARE(child<QComboBox>(w, "cbMyFace")->currentText(), QStringLiteral("Sapphire Kamri"));
        // The style list leaves out the plain look.
        auto *faces = child<QComboBox>(w, "cbMyFace");
        QStringList names;
        for (int i = 0; i < faces->count(); ++i)
            names << faces->itemText(i);
        QCOMPARE(names, windowStyleNames().mid(1));
        QCOMPARE(child<QComboBox>(w, "cbMyMemu")->count(), 0);
        QVERIFY(!QFile::exists(m_path));
    }

    // The CA file: shown, saved when given or already in the file, left out otherwise.
    void caFile()
    {
        writeFile(m_path, sampleFile());
        {
            TFmSystemSet w(kGroups);
            w.show();
            QCOMPARE(edit(w, "edCaFile")->text(), QString());
            QTest::mouseClick(child<QPushButton>(w, "btOK"), Qt::LeftButton);
            // With an empty CaFile and none in the file, the key is not written at all.
            QVERIFY(!readFile(m_path).contains("CaFile"));
        }
        {
            TFmSystemSet w(kGroups);
            w.show();
            // The surrounding spaces are trimmed on save.
            edit(w, "edCaFile")->setText(QStringLiteral(" certs/连锁CA.pem "));
            QTest::mouseClick(child<QPushButton>(w, "btOK"), Qt::LeftButton);
            QCOMPARE(Settings(m_path).caFile(), QStringLiteral("certs/连锁CA.pem"));
        }
        {
            TFmSystemSet w(kGroups);
            w.show();
            QCOMPARE(edit(w, "edCaFile")->text(), QStringLiteral("certs/连锁CA.pem"));
            edit(w, "edCaFile")->clear();   // back to the system's CAs
            QTest::mouseClick(child<QPushButton>(w, "btOK"), Qt::LeftButton);
            // raw() reads the stored text, which must now be empty.
            QCOMPARE(Settings(m_path).raw(settingkeys::CaFile), QString());
        }
    }

    void saveWritesEveryKey()
    {
        // The file starts with only a foreign section, to show that the section survives the save
        // and stays first. The window's sections follow it, every value trimmed and the Login keys
        // in the order MyMemu, MyFace, XSPrint.
        writeFile(m_path, "[Custom]\r\nkeep=me\r\n");
        TFmSystemSet w(kGroups);
        w.show();
        edit(w, "edSerNameAdd")->setText(QStringLiteral("  192.168.0.9 "));
        edit(w, "edLoginPort")->setText(QStringLiteral(" 9990 "));
        edit(w, "edDatabaseName")->setText(QStringLiteral(" VAVOR "));
        edit(w, "edUserid")->setText(QStringLiteral("管理员"));
        edit(w, "edPassWord")->setText(QStringLiteral("p@ss word"));
        edit(w, "edSMSHost")->setText(QStringLiteral(" http://127.0.0.1:9/sms "));
        child<QCheckBox>(w, "cbXSPrint")->setChecked(false);
        child<QComboBox>(w, "cbMyMemu")->setCurrentIndex(4);
        child<QComboBox>(w, "cbMyFace")->setCurrentText(QStringLiteral("TurquoiseGray"));
        // Cleared because the setCurrentText on cbMyFace has already raised the restart message;
        // only the save's message is checked.
        m_prompter.clear();
        QTest::mouseClick(child<QPushButton>(w, "btOK"), Qt::LeftButton);

        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("保存成功，请重新登陆软件！")});
        // A successful OK closes the dialog as Accepted.
        QCOMPARE(w.result(), int(QDialog::Accepted));
        const QByteArray expected =
            "[Custom]\r\nkeep=me\r\n"
            "[DataSet]\r\nSerNameAdd=192.168.0.9\r\nLoginPort=9990\r\nDatabaseName=VkFWT1I=\r\n"
            "Ushpcv=104k80UN8AEY\r\nVproHldw=tYWzfgD3j7De\r\n"
            "[SMSSet]\r\nSMSHost=" + EncipherSetting(QStringLiteral("http://127.0.0.1:9/sms")).toLatin1()
            + "\r\n[Login]\r\nMyMemu=4\r\nMyFace=TurquoiseGray\r\nXSPrint=0\r\n";
        QCOMPARE(readFile(m_path), expected);
    }

    // Everything is checked before anything is written: whatever refuses the save, the file
    // stays byte for byte as it was, and the reason goes to the log.
    void saveFailures_data()
    {
        // Each row trips a different check. logged is what the log line must carry: the port's own
        // text or the caption 服务器端口. The last row passes the port checks and fails while writing
        // the file instead.
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("logged");
        QTest::newRow("port not a number") << "abc" << false << "abc";
        QTest::newRow("port with a letter") << "99a" << false << "99a";
        QTest::newRow("empty port") << "" << false << "服务器端口";
        QTest::newRow("port out of range") << "70000" << false << "70000";
        QTest::newRow("port zero") << "0" << false << "服务器端口";
        QTest::newRow("the file cannot be replaced") << "9981" << true << "系统设置保存失败";
    }
    void saveFailures()
    {
        QFETCH(QString, port);
        QFETCH(bool, diskFull);
        QFETCH(QString, logged);
        writeFile(m_path, sampleFile());
        TFmSystemSet w(kGroups);
        w.show();
        // The longer address changes the file's size, so any part of this save that reached the
        // disk would show in the byte comparison.
        edit(w, "edSerNameAdd")->setText(QStringLiteral("10.9.9.99"));  // longer than before
        edit(w, "edLoginPort")->setText(port);
        edit(w, "edDatabaseName")->setText(QStringLiteral("OTHERDB"));
        m_prompter.clear();
        bool saved = true;
        {
            // The size limit, sized to sampleFile, exists only inside this block, so it is lifted
            // before the file is read back.
            std::optional<FileSizeLimit> limit;
            if (diskFull)
                limit.emplace(sampleFile().size());
            saved = w.saveSettings();
        }
        QVERIFY(!saved);
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("保存失败")});
        // Byte-for-byte equality shows that neither the new address nor the new database name
        // reached the disk.
        QCOMPARE(readFile(m_path), sampleFile());
        QFile log(logFilePathFor(QDate::currentDate()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Only the last line of today's log is checked, so it has to be the message of this very
        // save.
        const QString lastLine = QString::fromUtf8(log.readAll()).trimmed().split(QLatin1Char('\n')).last();
        QVERIFY2(lastLine.contains(QStringLiteral("系统设置保存失败")) && lastLine.contains(logged),
                 qPrintable(lastLine));
    }

    void okStaysOpenOnFailure()
    {
        TFmSystemSet w;
        w.show();
        edit(w, "edLoginPort")->setText(QStringLiteral("port"));
        QTest::mouseClick(child<QPushButton>(w, "btOK"), Qt::LeftButton);
        // A refused save keeps the window open for correction; Cancel still closes it and reports
        // Rejected.
        QVERIFY(w.isVisible());
        QTest::mouseClick(child<QPushButton>(w, "btCancel"), Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    void styleChangeAsksForRestart()
    {
        writeFile(m_path, sampleFile());
        TFmSystemSet w(kGroups);
        w.show();
        QVERIFY(m_prompter.shown.isEmpty());
        child<QComboBox>(w, "cbMyFace")->setCurrentText(QStringLiteral("Amethyst Kamri"));
        // Loading the file set the combo without a message; only a user's change prompts, and it
        // prompts once.
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("请保存设置，软件重启生效！")});
        // Showing the window again reloads the file without another message.
        w.hide();
        w.show();
        QCOMPARE(m_prompter.shown.size(), 1);
        // hide() and show() reload the file, so the unsaved choice is dropped and the file's face
        // is back.
        QCOMPARE(child<QComboBox>(w, "cbMyFace")->currentText(), QStringLiteral("Cyan Night"));
    }

    void withoutMainWindowSavesMinusOne()
    {
        writeFile(m_path, sampleFile());  // MyMemu=2 from an earlier save
        TFmSystemSet w;                   // as at start-up: no group captions
        w.show();
        QCOMPARE(child<QComboBox>(w, "cbMyMemu")->count(), 0);
        // With no captions the combo has no current index, so saving writes -1 over the 2 that was
        // in the file.
        QCOMPARE(child<QComboBox>(w, "cbMyMemu")->currentIndex(), -1);
        QVERIFY(w.saveSettings());
        QCOMPARE(Settings(m_path).raw(settingkeys::MyMemu), QStringLiteral("-1"));
    }

    // From the main window's 801 entry: the eight groups are offered, and the dialog's own
    // buttons end the window around it.
    void openedFromTheMainWindow()
    {
        writeFile(m_path, sampleFile());
        // A local registry rather than the process-wide instance, so this registration does not
        // leak into other tests.
        WindowRegistry registry;
        registerAdminWindows(registry);
        QVERIFY(registry.isAvailable(QStringLiteral("801")));
        TFmSystemSetWindow w(m_path);
        w.show();
        auto *groups = child<QComboBox>(w, "cbMyMemu");
        QCOMPARE(groups->count(), kGroups.size());
        QCOMPARE(groups->itemText(0), kGroups.first());
        // Index 2 comes from MyMemu=2 in sampleFile.
        QCOMPARE(groups->currentIndex(), 2);
        groups->setCurrentIndex(6);
        QTest::mouseClick(child<QPushButton>(w, "btOK"), Qt::LeftButton);
        QCOMPARE(Settings(m_path).raw(settingkeys::MyMemu), QStringLiteral("6"));
        // OK on the dialog inside also hides the outer window and sets its result to Accepted.
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    void faceOutsideTheListIsKept()
    {
        writeFile(m_path, "[DataSet]\r\nSerNameAdd=local\r\n[Login]\r\nMyFace=Windows\r\n");
        TFmSystemSet w;
        w.show();
        // Windows is the plain look, which the combo does not list, so nothing is selected. Saving
        // with no selection keeps the file's MyFace rather than clearing it.
        QCOMPARE(child<QComboBox>(w, "cbMyFace")->currentIndex(), -1);
        QVERIFY(w.saveSettings());
        QCOMPARE(Settings(m_path).myFace(), QStringLiteral("Windows"));
    }

    void pageButtons_data()
    {
        // Each row names a page button, its caption and the objectName of the stack page that the
        // button brings up.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("page");
        QTest::newRow("1") << "btPage1" << "基本设置" << "tsBasic";
        QTest::newRow("2") << "btPage2" << "升级设置" << "tsUpdate";
        QTest::newRow("3") << "btPage3" << "其它设置" << "tsOther";
    }
    void pageButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, caption);
        QFETCH(QString, page);
        TFmSystemSet w;
        w.show();
        w.showPage(button == QLatin1String("btPage1") ? 3 : 1);
        auto *b = w.findChild<QPushButton *>(button);
        QVERIFY(b);
        QCOMPARE(b->text(), caption);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(child<QStackedWidget>(w, "pcPages")->currentWidget()->objectName(), page);
        // The page buttons are checkable, and the clicked one stays checked.
        QVERIFY(b->isChecked());
        // The OK and Cancel captions have two spaces between their characters.
        QCOMPARE(child<QPushButton>(w, "btOK")->text(), QStringLiteral("确  定"));
        QCOMPARE(child<QPushButton>(w, "btCancel")->text(), QStringLiteral("取  消"));
    }

    void enterMovesToTheNextField()
    {
        TFmSystemSet w;
        w.show();
        // Key clicks go to the focus widget, which follows the active window, so the test waits
        // until the window is really active.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        edit(w, "edSerNameAdd")->setFocus();
        const char *order[] = {"edLoginPort", "edDatabaseName", "edUserid", "edPassWord"};
        for (const char *next : order) {
            // Return in each edit passes focus to the next edit in this list: port, database name,
            // user id, password.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(next));
        }
        QVERIFY(w.isVisible());  // Enter in a field never closes the window
    }
};

// QTEST_MAIN creates the QApplication that the widget tests need before running the slots.
QTEST_MAIN(AdminTest)
#include "tst_admin.moc"

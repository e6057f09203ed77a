// Start-up: reading the settings before the connection opens, the outcomes and what the
// start-up shows for each, client labels.
#include "app/cipher.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/settings.h"
#include "app/startup_settings.h"
#include "workspace/startup.h"
#include "workspace/styles.h"
#include "workspace/testutil.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace vx;

// Registers the enum with Qt's meta-type system, so it can be used as a QTest data column and
// compared with QFETCH.
Q_DECLARE_METATYPE(vx::StartupOutcome)

class StartupTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;
    // Collects the messages the start-up would show, through texts() and shown, in place of real
    // dialogs.
    ScriptedPrompter m_prompter;

    // Builds a settings file with every start-up key present. The address has spaces around it so
    // trimming can be checked, and the SMS values are enciphered the same way the setters store
    // them.
    QByteArray completeFile() const
    {
        return "[DataSet]\r\nSerNameAdd= 10.1.2.3 \r\nLoginPort=9981\r\nDatabaseName=VkFWT1I=\r\n"
               "[SMSSet]\r\nUserName=" + EncipherSetting(QStringLiteral("acct")).toLatin1()
            + "\r\nPassWord=" + EncipherSetting(QStringLiteral("secret")).toLatin1()
            + "\r\nSMSHost=" + EncipherSetting(QStringLiteral("http://127.0.0.1:8/sms")).toLatin1()
            + "\r\n[AppSet]\r\nUrl=http://u/x\r\nReportsUrl=http://u/Reports.zip\r\n";
    }

private slots:
    // Every test starts with no settings file and with the scripted prompter installed and
    // emptied, so messages from earlier tests do not carry over.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("VXSet.ini"));
        QFile::remove(m_path);
        setProgramDir(m_dir.path());
        prepareFolders();
        m_prompter.clear();
        setPrompter(&m_prompter);
    }
    // The global prompter is reset, so nothing keeps a pointer to the test's prompter after a test
    // ends.
    void cleanup() { setPrompter(nullptr); }

    void outcomes_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<vx::StartupOutcome>("outcome");
        QTest::newRow("missing file") << false << QByteArray() << StartupOutcome::MissingFile;
        // An existing empty file counts as an empty address and not as a missing file, because the
        // file's existence is checked apart from its content.
        QTest::newRow("empty file") << true << QByteArray() << StartupOutcome::EmptyAddress;
        QTest::newRow("blank address")
            << true << QByteArray("[DataSet]\r\nSerNameAdd=   \r\nDatabaseName=VkFWT1I=\r\n")
            << StartupOutcome::EmptyAddress;
        // An address alone is not enough: a connection name that is absent or empty ends the
        // start-up.
        QTest::newRow("no connection name")
            << true << QByteArray("[DataSet]\r\nSerNameAdd=local\r\n") << StartupOutcome::Terminate;
        QTest::newRow("empty connection name")
            << true << QByteArray("[DataSet]\r\nSerNameAdd=local\r\nDatabaseName=\r\n")
            << StartupOutcome::Terminate;
        QTest::newRow("complete")
            << true << QByteArray("[DataSet]\r\nSerNameAdd=local\r\nDatabaseName=VkFWT1I=\r\n")
            << StartupOutcome::Ok;
    }
    void outcomes()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, content);
        QFETCH(vx::StartupOutcome, outcome);
        if (fileExists)
            writeFileBytes(m_path, content);
        const StartupSettings s = readStartupSettings(m_path);
        QCOMPARE(s.outcome, outcome);
        // Reading never creates the file: the settings window does.
        QCOMPARE(QFile::exists(m_path), fileExists);
    }

    void valuesOfACompleteFile()
    {
        writeFileBytes(m_path, completeFile());
        const StartupSettings s = readStartupSettings(m_path);
        QCOMPARE(s.outcome, StartupOutcome::Ok);
        QCOMPARE(s.serverAddress, QStringLiteral("10.1.2.3"));
        QCOMPARE(s.port, 9981);
        QCOMPARE(s.connectionName, QStringLiteral("VAVOR"));
        QCOMPARE(s.smsUserName, QStringLiteral("acct"));
        QCOMPARE(s.smsPassword, QStringLiteral("secret"));
        QCOMPARE(s.smsHost, QStringLiteral("http://127.0.0.1:8/sms"));
        QCOMPARE(s.url, QStringLiteral("http://u/x"));
        QCOMPARE(s.reportsUrl, QStringLiteral("http://u/Reports.zip"));
        // The update locations are already present here, so reading them writes nothing back and
        // the bytes stay the same.
        QCOMPARE(readFileBytes(m_path), completeFile());  // nothing was rewritten
    }

    void portDefaultsTo1521()
    {
        writeFileBytes(m_path, "[DataSet]\r\nSerNameAdd=local\r\nDatabaseName=VkFWT1I=\r\n");
        // No LoginPort key means the port falls back to 1521.
        QCOMPARE(readStartupSettings(m_path).port, 1521);
    }

    // An absent or empty update location gets its default written for the next start, while
    // this run sees it empty; that happens even when the start-up then ends.
    void updateLocationsDefaulted_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("absent") << QByteArray("[DataSet]\r\nSerNameAdd=local\r\n");
        QTest::newRow("empty") << QByteArray("[DataSet]\r\nSerNameAdd=local\r\n[AppSet]\r\nUrl=\r\nReportsUrl=\r\n");
    }
    void updateLocationsDefaulted()
    {
        QFETCH(QByteArray, content);
        writeFileBytes(m_path, content);
        const StartupSettings first = readStartupSettings(m_path);
        // The start-up ends because there is no connection name, yet the default update locations
        // are still written, while this read returns them empty.
        QCOMPARE(first.outcome, StartupOutcome::Terminate);
        QCOMPARE(first.url, QString());
        QCOMPARE(first.reportsUrl, QString());
        const Settings file(m_path);
        QCOMPARE(file.raw(settingkeys::Url), QString::fromLatin1(settingkeys::Url.defaultValue));
        QVERIFY(file.raw(settingkeys::ReportsUrl).value_or(QString()).endsWith(QLatin1String("/Reports.zip")));
        QVERIFY(file.raw(settingkeys::Url).value_or(QString()).startsWith(QLatin1String("http://")));
        // A second read finds the defaults that the first read wrote, so they reach the next
        // start.
        const StartupSettings second = readStartupSettings(m_path);
        QCOMPARE(second.url, QString::fromLatin1(settingkeys::Url.defaultValue));
        QCOMPARE(second.reportsUrl, QString::fromLatin1(settingkeys::ReportsUrl.defaultValue));
    }

    void undecipherableSmsValuesComeOutEmpty()
    {
        // The SMS values are not valid enciphered text, and the host is only spaces; each has to
        // come out empty without changing the outcome.
        writeFileBytes(m_path, "[DataSet]\r\nSerNameAdd=local\r\nDatabaseName=VkFWT1I=\r\n"
                               "[SMSSet]\r\nUserName=XYZ\r\nPassWord=0A1\r\nSMSHost=  \r\n");
        const StartupSettings s = readStartupSettings(m_path);
        QCOMPARE(s.outcome, StartupOutcome::Ok);
        QCOMPARE(s.smsUserName, QString());
        QCOMPARE(s.smsPassword, QString());
        QCOMPARE(s.smsHost, QString());
    }

    void decipherExceptionIsLogged()
    {
        writeFileBytes(m_path, completeFile());
        const QDateTime before = QDateTime::currentDateTime();
        // A decipher function that throws must not stop the start-up: the SMS values come out
        // empty, while values that need no deciphering, such as the connection name, are still
        // read.
        const StartupSettings s = readStartupSettings(m_path, [](const QString &) -> QString {
            throw std::runtime_error("cipher unavailable");
        });
        QCOMPARE(s.outcome, StartupOutcome::Ok);
        QCOMPARE(s.smsUserName, QString());
        QCOMPARE(s.smsHost, QString());
        QCOMPARE(s.connectionName, QStringLiteral("VAVOR"));
        // The logs for both the start date and the current date are read, in case the date changes
        // while the test runs.
        const QString log = QString::fromLocal8Bit(readFileBytes(logFilePathFor(before.date()))
                                                   + readFileBytes(logFilePathFor(QDate::currentDate())));
        QVERIFY2(log.contains(QStringLiteral("：SMSERROR:cipher unavailable")), qPrintable(log));
    }

    void clientLabels()
    {
        QCOMPARE(versionLabel(), QStringLiteral("Version：2.0.19.051401"));
        QCOMPARE(clientLabelBeforeLogin(),
                 QStringLiteral("(0000)未登录-Version：2.0.19.051401-(0000)未登录"));
        // An empty first argument gives the label shown before login, whatever the other three
        // arguments are.
        QCOMPARE(clientLabel(QString(), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("y")),
                 clientLabelBeforeLogin());
        // The first argument fills the first parentheses and the third fills the second, with the
        // version label between them.
        QCOMPARE(clientLabel(QStringLiteral("ADMIN"), QStringLiteral("管理员"), QStringLiteral("MD001"),
                             QStringLiteral("总店")),
                 QStringLiteral("(ADMIN)管理员-Version：2.0.19.051401-(MD001)总店"));
    }

    // What the start-up shows and where it goes for each outcome.
    void runStartupFlow_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("settingsWindows");
        QTest::addColumn<bool>("loginReached");
        const QByteArray ok = "[DataSet]\r\nSerNameAdd=local\r\nDatabaseName=VkFWT1I=\r\n";
        // With no file, the start-up shows one message and opens the settings window once, and it
        // never tries to connect.
        QTest::newRow("missing file")
            << false << QByteArray() << QStringList{QStringLiteral("软件无配置文档,请先配置!")} << 1
            << false;
        // An empty address opens the settings window without showing a message.
        QTest::newRow("empty address")
            << true << QByteArray("[DataSet]\r\nSerNameAdd=\r\n") << QStringList{} << 1 << false;
        // A missing connection name ends the start-up with no message, no settings window and no
        // login attempt.
        QTest::newRow("no connection name")
            << true << QByteArray("[DataSet]\r\nSerNameAdd=local\r\n") << QStringList{} << 0 << false;
        QTest::newRow("ok") << true << ok << QStringList{} << 0 << true;
        // An unknown window style only adds a message; the login is still reached.
        QTest::newRow("unknown style")
            << true << ok + "[Login]\r\nMyFace=Ruby Graphite\r\n"
            << QStringList{QStringLiteral("找不到窗口样式“Ruby Graphite”，使用默认外观。")} << 0
            << true;
    }
    void runStartupFlow()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, messages);
        QFETCH(int, settingsWindows);
        QFETCH(bool, loginReached);
        if (fileExists)
            writeFileBytes(m_path, content);
        int opened = 0;
        bool reached = false;
        StartupSteps steps;
        // Counts how often the settings window opens, and checks that no modal widget, such as the
        // splash, is still active at that moment.
        steps.openSettingsWindow = [&] {
            // The splash is gone before the settings window shows.
            QVERIFY(!QApplication::activeModalWidget());
            ++opened;
        };
        // Returns 7 for the expected connection name, so the test can tell that runStartup passes
        // the login's result straight through.
        steps.connectAndLogin = [&](const StartupSettings &s) {
            reached = true;
            return s.connectionName == QLatin1String("VAVOR") ? 7 : 1;
        };
        const int rc = runStartup(steps);
        QCOMPARE(m_prompter.texts(), messages);
        for (const auto &shown : m_prompter.shown)
            QCOMPARE(shown.title, QStringLiteral("信息提示"));
        QCOMPARE(opened, settingsWindows);
        QCOMPARE(reached, loginReached);
        // When the login is never reached, runStartup returns 0.
        QCOMPARE(rc, loginReached ? 7 : 0);
        // The settings kept by the start-up must have the same outcome as a fresh read of the
        // file.
        QCOMPARE(processSettings().outcome, readStartupSettings(m_path).outcome);
        const QString face = Settings(m_path).myFace();
        // The style in effect is the one named in the file if it is known, and the plain style
        // otherwise.
        QCOMPARE(currentWindowStyle(), isKnownWindowStyle(face) ? face : plainStyleName());
        // No top-level window, including the splash, may still be visible once the start-up
        // returns.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }
};

// Runs every test slot of StartupTest with the given arguments and returns QTest's result, which
// is zero when all of them pass.
int runStartupTests(int argc, char **argv)
{
    StartupTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_startup.moc"

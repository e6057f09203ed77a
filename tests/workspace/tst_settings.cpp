// VXSet.ini: the file format, every key's encoding and default, atomic replacement, formats.
#include "app/cipher.h"
#include "app/formats.h"
#include "app/paths.h"
#include "app/settings.h"
#include "workspace/fsizelimit.h"
#include "workspace/testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace vx;

class SettingsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;

private slots:
    // Runs before every test function, so each test starts with no settings file in a fresh
    // temporary folder that also serves as the program folder for any code that looks the file up
    // there.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("VXSet.ini"));
        QFile::remove(m_path);
        setProgramDir(m_dir.path());
    }

    void defaultsWhenAbsent_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("SerNameAdd") << "DataSet" << "SerNameAdd" << "127.0.0.1";
        QTest::newRow("LoginPort") << "DataSet" << "LoginPort" << "1521";
        QTest::newRow("DatabaseName") << "DataSet" << "DatabaseName" << "";
        QTest::newRow("Userid") << "DataSet" << "Userid" << "";
        QTest::newRow("DataSet PassWord") << "DataSet" << "PassWord" << "";
        QTest::newRow("CaFile") << "DataSet" << "CaFile" << "";
        QTest::newRow("SMS UserName") << "SMSSet" << "UserName" << "";
        QTest::newRow("SMS PassWord") << "SMSSet" << "PassWord" << "";
        QTest::newRow("SMSHost") << "SMSSet" << "SMSHost" << "";
        QTest::newRow("ver") << "AppSet" << "ver" << "";
        QTest::newRow("ReportsVer") << "AppSet" << "ReportsVer" << "";
        QTest::newRow("MyFace") << "Login" << "MyFace" << "Sapphire Kamri";
        QTest::newRow("UserCode") << "Login" << "UserCode" << "";
        QTest::newRow("USerDept") << "Login" << "USerDept" << "0";
        QTest::newRow("UserGroup") << "Login" << "UserGroup" << "0";
        QTest::newRow("XSPrint") << "Login" << "XSPrint" << "1";
        QTest::newRow("MyMemu") << "Login" << "MyMemu" << "-1";
    }
    void defaultsWhenAbsent()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The file exists but holds only an unrelated section, so every listed key is absent:
        // raw() has to report no value while text() falls back to the key's default.
        writeFileBytes(m_path, "[Other]\r\nx=1\r\n");
        const Settings s(m_path);
        bool found = false;
        // Each row is looked up in allSettingKeys() rather than built by hand, and the found flag
        // fails the row if its section and key pair is not registered there.
        for (const SettingKey &k : allSettingKeys()) {
            if (QLatin1String(k.section) == section && QLatin1String(k.key) == key) {
                found = true;
                QCOMPARE(s.raw(k), std::nullopt);
                QCOMPARE(s.text(k), expected);
            }
        }
        QVERIFY2(found, "key missing from allSettingKeys()");
    }

    void typedDefaults()
    {
        // An empty file behaves like one with no keys, so every typed getter returns its default.
        writeFileBytes(m_path, "");
        const Settings s(m_path);
        QCOMPARE(s.loginPort(), 1521);
        // An explicit argument replaces the built-in default, so the same absent key reads as 9981
        // here and 1521 above.
        QCOMPARE(s.loginPort(kSettingsWindowLoginPort), 9981);
        QCOMPARE(s.xsPrint(), true);
        QCOMPARE(s.myMemu(), -1);
        QCOMPARE(s.userDept(), 0);
        QVERIFY(s.url().startsWith(QLatin1String("http://")));
        QVERIFY(s.reportsUrl().startsWith(QLatin1String("http://")));
        QVERIFY(s.reportsUrl().endsWith(QLatin1String("/Reports.zip")));
        // Pins the size of the key table, so adding or removing a key fails here until these
        // tables are updated.
        QCOMPARE(allSettingKeys().size(), 19);
    }

    // What each setter puts in the file, byte for byte, and that the getter reads it back.
    void encodings_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain address") << "DataSet" << "SerNameAdd" << "192.168.1.20"
                                       << "192.168.1.20";
        QTest::newRow("integer port") << "DataSet" << "LoginPort" << "9981" << "9981";
        QTest::newRow("base64 database") << "DataSet" << "DatabaseName" << "VAVOR" << "VkFWT1I=";
        QTest::newRow("base64 chinese account") << "DataSet" << "Userid" << "管理员"
                                                << "566h55CG5ZGY";
        QTest::newRow("base64 key password") << "DataSet" << "PassWord" << "p@ss word"
                                             << "cEBzcyB3b3Jk";
        QTest::newRow("plain chinese user code") << "Login" << "UserCode" << "张三" << "张三";
        QTest::newRow("plain CA file path") << "DataSet" << "CaFile" << "certs/chain-ca.pem"
                                            << "certs/chain-ca.pem";
        QTest::newRow("boolean false") << "Login" << "XSPrint" << "0" << "0";
        QTest::newRow("negative integer") << "Login" << "MyMemu" << "-1" << "-1";
    }
    void encodings()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, plain);
        QFETCH(QString, stored);
        Settings s(m_path);
        const SettingKey *k = nullptr;
        // The list is kept in a named local because k points into it, and that pointer must stay
        // valid after the loop ends.
        const QList<SettingKey> keys = allSettingKeys();
        for (const SettingKey &c : keys) {
            if (QLatin1String(c.section) == section && QLatin1String(c.key) == key)
                k = &c;
        }
        QVERIFY(k);
        QVERIFY(s.setText(*k, plain));
        // The setter must write exactly key=stored with a CRLF ending, encoded as UTF-8, so
        // Chinese values that are not base64-encoded stay readable in the file.
        const QByteArray expectedLine = (key + QLatin1Char('=') + stored).toUtf8() + "\r\n";
        // On failure the whole file is printed, so a mismatch in layout or encoding is visible.
        QVERIFY2(readFileBytes(m_path).contains(expectedLine), readFileBytes(m_path).constData());
        QCOMPARE(s.raw(*k), stored);
        QCOMPARE(s.text(*k), plain);
    }

    // The rows select, by index, one of the three SMS keys that are stored enciphered.
    void encipheredKeys_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("UserName") << 0;
        QTest::newRow("PassWord") << 1;
        QTest::newRow("SMSHost") << 2;
    }
    void encipheredKeys()
    {
        QFETCH(int, which);
        const SettingKey keys[] = {settingkeys::SmsUserName, settingkeys::SmsPassWord,
                                   settingkeys::SmsHost};
        const QString plain = QStringLiteral("http://sms.example:8080/api");
        Settings s(m_path);
        QVERIFY(s.setText(keys[which], plain));
        const QString stored = s.raw(keys[which]).value_or(QString());
        QCOMPARE(stored, EncipherSetting(plain));
        QVERIFY(!stored.contains(QLatin1String("sms")));
        // The enciphered form has to come out in whole blocks of 32 characters, whatever the
        // length of the plain text.
        QCOMPARE(stored.size() % 32, 0);
        QCOMPARE(s.text(keys[which]), plain);
        // The DataSet password of the same name is a different key.
        QCOMPARE(s.raw(settingkeys::KeyPassWord), std::nullopt);
    }

    void booleanAndIntegerReading_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("xsPrint");
        QTest::addColumn<int>("myMemu");
        // Each row sets both keys in one [Login] section, so the boolean and the integer parsing
        // are checked together.
        QTest::newRow("zero") << QByteArray("XSPrint=0\r\nMyMemu=3") << false << 3;
        // Any non-zero number counts as true, and the spaces around 7 are trimmed before parsing.
        QTest::newRow("non-zero is true") << QByteArray("XSPrint=2\r\nMyMemu= 7 ") << true << 7;
        // Values that do not parse fall back to the defaults (true and -1) instead of reading as
        // zero or false.
        QTest::newRow("garbage gives the default")
            << QByteArray("XSPrint=yes\r\nMyMemu=abc") << true << -1;
        QTest::newRow("empty gives the default") << QByteArray("XSPrint=\r\nMyMemu=") << true << -1;
    }
    void booleanAndIntegerReading()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, xsPrint);
        QFETCH(int, myMemu);
        writeFileBytes(m_path, "[Login]\r\n" + line + "\r\n");
        const Settings s(m_path);
        QCOMPARE(s.xsPrint(), xsPrint);
        QCOMPARE(s.myMemu(), myMemu);
    }

    void matchesLikeWindows()
    {
        // The file starts with a UTF-8 byte order mark and a comment, and has a section name with
        // spaces and odd case, a key in upper case with padding and a quoted value, a duplicate
        // key, and a second section with the same name.
        writeFileBytes(m_path, "\xEF\xBB\xBF; comment\r\n[ dataset ]\r\n  SERNAMEADD = \"10.0.0.7\"  \r\n"
                               "sernameadd=second\r\n[DataSet]\r\nLoginPort=1\r\n");
        Settings s(m_path);
        QCOMPARE(s.serNameAdd(), QStringLiteral("10.0.0.7"));  // first one, quotes removed
        // Only the first section of a name counts, as with the Windows profile functions.
        QCOMPARE(s.loginPort(), 1521);
        // The update must replace the first matching line in place and keep its spelling,
        // SERNAMEADD, while the padding, the quotes and the duplicate line after it are left as
        // they are.
        QVERIFY(s.setSerNameAdd(QStringLiteral("10.0.0.8")));
        const QByteArray after = readFileBytes(m_path);
        QVERIFY2(after.contains("\r\nSERNAMEADD=10.0.0.8\r\nsernameadd=second\r\n"), after.constData());
        // Rewriting the file drops the byte order mark.
        QVERIFY(!after.startsWith("\xEF\xBB\xBF"));
    }

    void unknownLinesAndOrderPreserved()
    {
        // The file mixes a comment, a key this code does not know, a line without '=', blank
        // separator lines and sections in a non-default order.
        const QByteArray before = "; written by hand\r\n"
                                  "[Login]\r\nMyFace=Cyan Night\r\nFavourite=蓝色\r\n\r\n"
                                  "[Custom]\r\nabc=1\r\nno equals sign here\r\n\r\n"
                                  "[DataSet]\r\nSerNameAdd=1.2.3.4\r\n";
        writeFileBytes(m_path, before);
        Settings s(m_path);
        QVERIFY(s.setMyFace(QStringLiteral("Cyan Dusk")));
        QVERIFY(s.setUserCode(QStringLiteral("ADMIN")));   // new key in an existing section
        QVERIFY(s.setSmsHost(QStringLiteral("h")));        // new section
        // An updated key stays where it was. A new key is placed after the last key of its section
        // and before the blank line, and a new section is added at the end, while every other line
        // keeps its bytes and its position.
        const QByteArray expected = "; written by hand\r\n"
                                    "[Login]\r\nMyFace=Cyan Dusk\r\nFavourite=蓝色\r\nUserCode=ADMIN\r\n\r\n"
                                    "[Custom]\r\nabc=1\r\nno equals sign here\r\n\r\n"
                                    "[DataSet]\r\nSerNameAdd=1.2.3.4\r\n"
                                    "[SMSSet]\r\nSMSHost=" + EncipherSetting(QStringLiteral("h")).toLatin1() + "\r\n";
        QCOMPARE(readFileBytes(m_path), expected);
    }

    void createsFileAndChineseStaysReadable()
    {
        Settings s(m_path);
        // Constructing Settings on a missing path does not create the file; only a successful
        // write does.
        QVERIFY(!s.exists());
        QVERIFY(s.setUserCode(QStringLiteral("王小明")));
        QVERIFY(s.exists());
        // A new file holds only the section and key that were written, and UserCode is stored as
        // raw UTF-8 and not as base64.
        QCOMPARE(readFileBytes(m_path), QByteArray("[Login]\r\nUserCode=王小明\r\n"));
        QCOMPARE(Settings(m_path).userCode(), QStringLiteral("王小明"));
    }

    void lineBreaksCannotPlantKeys()
    {
        writeFileBytes(m_path, "[DataSet]\r\nSerNameAdd=1.2.3.4\r\n");
        Settings s(m_path);
        // A value with CR or LF is rejected. Otherwise it would end the line and add a [Login]
        // section of its own. The file is left untouched and the error text is set.
        QVERIFY(!s.setSerNameAdd(QStringLiteral("x\r\n[Login]\r\nMyFace=evil")));
        QCOMPARE(readFileBytes(m_path), QByteArray("[DataSet]\r\nSerNameAdd=1.2.3.4\r\n"));
        QVERIFY(!s.errorString().isEmpty());
    }

    void severalKeysAreAllOrNothing()
    {
        const QByteArray before = "[DataSet]\r\nSerNameAdd=1.2.3.4\r\n";
        writeFileBytes(m_path, before);
        Settings s(m_path);
        // The second value cannot be stored, so the first is not written either.
        QVERIFY(!s.setTexts({{settingkeys::SerNameAdd, QStringLiteral("5.6.7.8")},
                             {settingkeys::UserCode, QStringLiteral("U1\n[Login]")}}));
        QCOMPARE(readFileBytes(m_path), before);
        QVERIFY(s.setTexts({{settingkeys::SerNameAdd, QStringLiteral("5.6.7.8")},
                            {settingkeys::DatabaseName, QStringLiteral("VAVOR")},
                            {settingkeys::XSPrint, QStringLiteral("0")}}));
        // Keys are added in the order they are given: DatabaseName follows SerNameAdd in the
        // existing [DataSet], and XSPrint needs a new [Login] section at the end.
        QCOMPARE(readFileBytes(m_path),
                 QByteArray("[DataSet]\r\nSerNameAdd=5.6.7.8\r\nDatabaseName=VkFWT1I=\r\n"
                            "[Login]\r\nXSPrint=0\r\n"));
    }

    // A write that cannot complete leaves the previous file exactly as it was, and no
    // temporary file behind.
    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("disk full") << "full";
    }
    void failedWriteKeepsOldFile()
    {
        QFETCH(QString, failure);
        // A private folder is used, so that changing its permissions cannot affect m_dir or other
        // tests.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("VXSet.ini"));
        const QByteArray before = "[DataSet]\r\nSerNameAdd=1.2.3.4\r\nLoginPort=9981\r\n";
        writeFileBytes(path, before);
        Settings s(path);
        bool ok = true;
        if (failure == QLatin1String("readonly")) {
            // Root ignores folder permissions, so the write would succeed and the row could not
            // fail as intended.
            if (geteuid() == 0)
                QSKIP("root writes into read-only folders; the disk-full row covers this");
            // Removing write permission from the folder stops any new file, including a temporary
            // one, from being created next to VXSet.ini.
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
            ok = s.setSerNameAdd(QStringLiteral("5.6.7.8 with a longer value"));
            // Permissions are restored right away, so the checks below can list the folder and
            // QTemporaryDir can delete it later.
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            // The limit object only exists inside this block, sized to the current file length,
            // and the new value is longer than the old one.
            FileSizeLimit limit(before.size());
            ok = s.setSerNameAdd(QStringLiteral("5.6.7.8 with a longer value"));
        }
        QVERIFY(!ok);
        QVERIFY(!s.errorString().isEmpty());
        QCOMPARE(readFileBytes(path), before);
        // The folder must contain VXSet.ini and nothing else, which proves that no partly written
        // temporary file was left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("VXSet.ini")});
    }

    void base64Helpers()
    {
        // An empty string encodes to an empty string, and input that is not valid base64 decodes
        // to an empty string, not to partial bytes.
        QCOMPARE(encodeSettingBase64(QString()), QString());
        QCOMPARE(decodeSettingBase64(QStringLiteral("5byg5LiJ")), QStringLiteral("张三"));
        QCOMPARE(decodeSettingBase64(QStringLiteral("not base64!")), QString());
    }

    void formats_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("stamp");
        // Single-digit month, day, hour, minute and second values check the zero padding, for
        // example 5 March 09:07:02 becoming 20240305090702.
        QTest::newRow("padding") << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2)) << "2024-03-05"
                                 << "09:07:02" << "20240305090702";
        QTest::newRow("afternoon") << QDateTime(QDate(2019, 12, 31), QTime(23, 59, 59))
                                   << "2019-12-31" << "23:59:59" << "20191231235959";
    }
    void formats()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, stamp);
        // initFormats has to run before the formatters, and it also sets the default QLocale
        // checked at the end of this test.
        initFormats();
        QCOMPARE(dateText(moment.date()), date);
        QCOMPARE(timeText(moment.time()), time);
        QCOMPARE(dateTimeText(moment), date + QLatin1Char(' ') + time);
        QCOMPARE(compactDateTime(moment), stamp);
        QCOMPARE(compactDate(moment.date()), stamp.left(8));
        // Parsing the formatted date and time gives back the original moment, to the second.
        QCOMPARE(parseDateTime(dateTimeText(moment)), moment);
        QCOMPARE(parseDate(date), moment.date());
        // An invalid date formats as an empty string, and a date in another layout does not parse.
        QCOMPARE(dateText(QDate()), QString());
        QVERIFY(!parseDate(QStringLiteral("05/03/2024")).isValid());
        // No digit grouping in numbers the widgets format.
        QCOMPARE(QLocale().toString(1234567), QStringLiteral("1234567"));
    }
};

// Runs every test slot of SettingsTest with the given command-line arguments and returns QTest's
// result, which is zero when all of them pass.
int runSettingsTests(int argc, char **argv)
{
    SettingsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settings.moc"

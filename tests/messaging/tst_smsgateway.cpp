// The gateway client against a fake gateway on 127.0.0.1 that checks the sign, the headers and
// the order of the form fields, and answers what each case scripts.
#include "app/paths.h"
#include "messaging/smsgateway.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "common/localhttp.h"

#include <httplib.h>
#include <mutex>
#include <thread>

using namespace vx;

namespace {

using Fields = QList<QPair<QString, QString>>;

// Splits the form body on '&' and each piece at its first '=', decoding both halves and keeping
// the order the client wrote them, which the field-order checks depend on; a value that itself
// holds '=' stays whole because only the first '=' splits.
Fields parseForm(const std::string &body)
{
    Fields out;
    const QByteArray raw = QByteArray::fromStdString(body);
    for (const QByteArray &pair : raw.split('&')) {
        const int eq = pair.indexOf('=');
        out.append({QUrl::fromPercentEncoding(pair.left(eq)), QUrl::fromPercentEncoding(pair.mid(eq + 1))});
    }
    return out;
}

// Records each POST under /simpleinter/ while holding the mutex: the path, the fields in sent
// order, the headers, and whether the sign field equals SmsGateway::sign over the request's own
// appId and timestamp with secretFor. Every request is answered with the scripted answer. Nothing
// is reset between requests, so a case that sends nothing still sees the previous request's
// values.
struct FakeGateway : vxtest::LocalHttp {
    std::mutex mutex;
    QString secretFor;            // the secret the sign must have been made with
    std::string answer;           // the JSON body to answer
    QString path;                 // what the last request asked for
    Fields fields;
    httplib::Headers headers;
    bool signOk = false;

    FakeGateway()
    {
        server.Post(R"(/simpleinter/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(mutex);
            path = QString::fromStdString(req.path);
            fields = parseForm(req.body);
            headers = req.headers;
            QString appId, ts, sign;
            for (const auto &f : fields) {
                if (f.first == "appId") appId = f.second;
                if (f.first == "timestamp") ts = f.second;
                if (f.first == "sign") sign = f.second;
            }
            // The sign is recomputed with the client's own function, so this checks that the right
            // secret, appId and timestamp went into it, not the hash itself; a field that is
            // missing counts as an empty string.
            signOk = sign == SmsGateway::sign(appId, secretFor, ts);
            res.set_content(answer, "application/json");
        });
        start();
    }
    // Takes the lock because the handler writes fields on the server's thread.
    QStringList fieldNames()
    {
        std::lock_guard lock(mutex);
        QStringList names;
        for (const auto &f : fields)
            names << f.first;
        return names;
    }
};

} // namespace

// All slots share one FakeGateway, so each case sets answer and secretFor before it calls the
// client and then reads what the last request left behind.
class TestSmsGateway : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    FakeGateway *gw = nullptr;

    // The fixed clock makes every timestamp 20190302090503; mode 0 signs with the ordinary secret
    // and mode 1 with the marketing one, which the balance rows pair with secretFor.
    SmsGateway client()
    {
        SmsGateway g(QStringLiteral("127.0.0.1:%1").arg(gw->port));
        g.setOrdinaryAccount({QStringLiteral("AAAA-BBBB-CCCC-DDDD1"), QStringLiteral("0123456789ABCDEF")});
        g.setMarketingAccount({QStringLiteral("MKT-1"), QStringLiteral("FEDCBA9876543210")});
        g.setClock([] { return QDateTime(QDate(2019, 3, 2), QTime(9, 5, 3)); });
        return g;
    }

    // The file is named after today's real date, not the fixed clock; a missing file reads as an
    // empty string, so a size taken before the first failure is 0.
    QString todaysLog()
    {
        QFile f(logsDir() + QStringLiteral("Logs") + QDate::currentDate().toString("yyyyMMdd") + ".txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    // The program folder must point into the temporary home before prepareFolders, so the logs
    // land there.
    void initTestCase()
    {
        setProgramDir(home.path());
        prepareFolders();
        gw = new FakeGateway;
    }
    void cleanupTestCase() { delete gw; }

    void timestampAndSign()
    {
        // The timestamp is yyyyMMddHHmmss: 2 March 2019 09:05:03 gives 20190302090503.
        QCOMPARE(SmsGateway::timestamp(QDateTime(QDate(2019, 3, 2), QTime(9, 5, 3))), QStringLiteral("20190302090503"));
        const QString s = SmsGateway::sign("id", "key", "20190302090503");
        // The sign is 32 upper-case characters and changes when the timestamp moves by one second.
        QCOMPARE(s.size(), 32);
        QCOMPARE(s, s.toUpper());
        QVERIFY(s != SmsGateway::sign("id", "key", "20190302090504"));
    }

    // A balance sent as a number or as a string gives the same text, while a non-SUCCESS code,
    // null data or a body that is not JSON each give "0".
    void balance_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("secret");
        QTest::newRow("ordinary") << 0 << QByteArray(R"({"code":"SUCCESS","data":{"balance":120.7}})") << "120.7" << "0123456789ABCDEF";
        QTest::newRow("marketing") << 1 << QByteArray(R"({"code":"SUCCESS","data":{"balance":"35"}})") << "35" << "FEDCBA9876543210";
        QTest::newRow("code not SUCCESS") << 0 << QByteArray(R"({"code":"ERROR","data":{"balance":99}})") << "0" << "0123456789ABCDEF";
        QTest::newRow("data null") << 0 << QByteArray(R"({"code":"SUCCESS","data":null})") << "0" << "0123456789ABCDEF";
        QTest::newRow("not json") << 0 << QByteArray("<html>busy</html>") << "0" << "0123456789ABCDEF";
    }
    void balance()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        QFETCH(QString, secret);
        gw->answer = answer.toStdString();
        gw->secretFor = secret;
        QCOMPARE(client().balance(mode), expected);
        QCOMPARE(gw->path, QStringLiteral("/simpleinter/getBalance"));
        // The balance query sends appId, timestamp, sign, which is not the order send uses.
        QCOMPARE(gw->fieldNames(), (QStringList{"appId", "timestamp", "sign"}));
        QVERIFY(gw->signOk);
        QCOMPARE(QString::fromStdString(gw->headers.find("User-Agent")->second), QStringLiteral("Embarcadero URI Client/1.0"));
        QCOMPARE(QString::fromStdString(gw->headers.find("Content-Type")->second), QStringLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(QString::fromStdString(gw->headers.find("Accept-Language")->second), QStringLiteral("zh-CN"));
    }

    // One answer that is not JSON makes all three calls fail; the log grows across the run, so
    // each prefix is only checked with contains.
    void failuresAreLoggedWithTheirPrefix()
    {
        gw->answer = "not json";
        QCOMPARE(client().balance(0), QStringLiteral("0"));
        QVERIFY(!client().send("13800000000", "x"));
        QVERIFY(!client().sendPersonalised("13800000000=x"));
        const QString log = todaysLog();
        QVERIFY(log.contains(QStringLiteral("GetBalanceError:")));
        QVERIFY(log.contains(QStringLiteral("SendSMSError:")));
        QVERIFY(log.contains(QStringLiteral("sendPersonalitySMSError:")));
    }

    // A refusal is logged like any other failure, and the balance query tells it, and a missing
    // configuration, apart from an account with nothing left.
    void balanceStatus_data()
    {
        QTest::addColumn<QString>("host");      // "gw": the fake gateway
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("logged");    // what the new log line holds; empty: no line
        // The statuses go into the data table as ints, matching the column type.
        const int ok = int(SmsBalance::Status::Ok), failed = int(SmsBalance::Status::Failed),
                  none = int(SmsBalance::Status::NotConfigured);
        QTest::newRow("nothing left") << "gw" << "APP" << QByteArray(R"({"code":"SUCCESS","data":{"balance":0}})") << ok << "0" << "";
        QTest::newRow("some left") << "gw" << "APP" << QByteArray(R"({"code":"SUCCESS","data":{"balance":12}})") << ok << "12" << "";
        // A refused query logs its code, message and data; a SUCCESS without data counts as
        // Failed, not as Ok with zero.
        QTest::newRow("wrong account") << "gw" << "APP" << QByteArray(R"({"code":"ERROR_APPID","message":"appId error","data":null})") << failed << "0" << "GetBalanceError:code=ERROR_APPID message=appId error data=null";
        QTest::newRow("success without data") << "gw" << "APP" << QByteArray(R"({"code":"SUCCESS","data":null})") << failed << "0" << "GetBalanceError:code=SUCCESS data=null";
        // With no address or no appId the status is NotConfigured and the log names what is
        // missing, yet balance still reads "0" like an empty account.
        QTest::newRow("no gateway address") << "" << "APP" << QByteArray() << none << "0" << "GetBalanceError:短信接口地址未配置";
        QTest::newRow("no account") << "gw" << "" << QByteArray() << none << "0" << "GetBalanceError:短信帐号未配置";
    }
    void balanceStatus()
    {
        QFETCH(QString, host);
        QFETCH(QString, appId);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, balance);
        QFETCH(QString, logged);
        gw->answer = answer.toStdString();
        gw->secretFor = QStringLiteral("0123456789ABCDEF");
        // Cleared so that a NotConfigured case, which sends nothing, leaves it empty for the final
        // check.
        gw->path.clear();
        // An empty host gives the gateway an empty address; otherwise it points at the fake's
        // port.
        SmsGateway g(host.isEmpty() ? QString() : QStringLiteral("127.0.0.1:%1").arg(gw->port));
        g.setOrdinaryAccount({appId, QStringLiteral("0123456789ABCDEF")});
        // Only what this row appends is compared, since earlier cases have already written to the
        // same file.
        const qsizetype before = todaysLog().size();
        const SmsBalance b = g.queryBalance(0);
        QCOMPARE(int(b.status), status);
        QCOMPARE(b.balance, balance);
        // balance gives the same text as queryBalance, so only status separates Failed and
        // NotConfigured from an account with nothing left.
        QCOMPARE(g.balance(0), balance);
        const QString added = todaysLog().mid(before);
        if (logged.isEmpty())
            QVERIFY2(added.isEmpty(), qPrintable(added));
        else
            QVERIFY2(added.contains(logged), qPrintable(added));
        if (status == int(SmsBalance::Status::NotConfigured))
            QVERIFY(gw->path.isEmpty());   // nothing was sent
    }

    void unreachableGatewayGivesZero()
    {
        // A port nobody listens on: the connection is refused at once.
        int port = 0;
        {
            // The probe borrows a free local port and frees it when the block ends, leaving a port
            // with no listener.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        SmsGateway g(QStringLiteral("127.0.0.1:%1").arg(port));
        g.setOrdinaryAccount({"id", "key"});
        // A refused connection yields "0" for the balance and false for send.
        QCOMPARE(g.balance(0), QStringLiteral("0"));
        QVERIFY(!g.send("13800000000", "x"));
    }

    void sendCarriesFieldsInOrder()
    {
        gw->answer = R"({"code":"SUCCESS","data":{"msgId":"1"}})";
        gw->secretFor = "0123456789ABCDEF";
        // The content holds '&', '=' and Chinese text, so it only comes back whole if the client
        // percent-encodes the form.
        QVERIFY(client().send(QStringLiteral("13800000000"), QStringLiteral("【店】您好 & 谢谢=1")));
        QCOMPARE(gw->path, QStringLiteral("/simpleinter/sendSMS"));
        // send writes sign before timestamp, then mobiles and content.
        QCOMPARE(gw->fieldNames(), (QStringList{"appId", "sign", "timestamp", "mobiles", "content"}));
        QCOMPARE(gw->fields.last().second, QStringLiteral("【店】您好 & 谢谢=1"));
        QVERIFY(gw->signOk);
    }

    void builtinAccountComesFromTheEnvironment()
    {
        // While these variables are set, sendWithBuiltin uses them: the appId shows as the first
        // field and the sign only matches the environment secret.
        qputenv("VX_SMS_BUILTIN_APPID", "ENV-ID-0000-0001");
        qputenv("VX_SMS_BUILTIN_SECRET", "ABCDEF0123456789");
        gw->answer = R"({"code":"SUCCESS","data":{}})";
        gw->secretFor = "ABCDEF0123456789";
        QVERIFY(client().sendWithBuiltin("13800000000", "code 123456"));
        QCOMPARE(gw->fields.first().second, QStringLiteral("ENV-ID-0000-0001"));
        QVERIFY(gw->signOk);
        qunsetenv("VX_SMS_BUILTIN_APPID");
        qunsetenv("VX_SMS_BUILTIN_SECRET");
        // With the variables gone, builtinSmsAccount falls back to an appId of 19 characters.
        QCOMPARE(builtinSmsAccount().appId.size(), 19);
    }

    void personalisedBatchSplitsIntoFields()
    {
        gw->answer = R"({"code":"SUCCESS","data":"ok"})";
        gw->secretFor = "0123456789ABCDEF";
        const QString sep = SmsGateway::batchSeparator();
        // The C++ literal holds four backslashes, which is what the client receives as the
        // separator.
        QCOMPARE(sep, QStringLiteral("\\\\\\\\"));
        // Each entry is mobile=text split at its first '=', so "a=b" stays the text; the trailing
        // separator leaves an empty entry that becomes a field with an empty name and value.
        const QString batch = "13800000001=【店】张三您好" + sep + "13800000002=a=b" + sep;
        QVERIFY(client().sendPersonalised(batch));
        QCOMPARE(gw->path, QStringLiteral("/simpleinter/sendPersonalitySMS"));
        QCOMPARE(gw->fieldNames(), (QStringList{"appId", "sign", "timestamp", "13800000001", "13800000002", ""}));
        QCOMPARE(gw->fields[3].second, QStringLiteral("【店】张三您好"));
        QCOMPARE(gw->fields[4].second, QStringLiteral("a=b"));
        QCOMPARE(gw->fields[5].second, QString());
    }
};

QTEST_GUILESS_MAIN(TestSmsGateway)
#include "tst_smsgateway.moc"

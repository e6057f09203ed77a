// The SMS account refresh after login against a fake gateway on 127.0.0.1: registrations are
// tried newest first, the first with a balance above zero is kept and written enciphered.
#include "loginfixture.h"

#include "app/cipher.h"
#include "messaging/smsgateway.h"
#include "workspace/smsaccounts.h"

#include <QUrl>
#include <QtTest>

#include "common/localhttp.h"

#include <httplib.h>
#include <mutex>
#include <thread>

using namespace logintest;
using namespace vx;

namespace {

// Answers getBalance posts the way the SMS gateway does, records each appId asked in arrival
// order, and recomputes the signature with SmsGateway::sign and the secret registered for that
// appId.
struct FakeGateway : vxtest::LocalHttp {
    // The handler runs on the HTTP server's own threads, so it holds this while touching the
    // fields below.
    std::mutex mutex;
    QHash<QString, std::pair<QString, QString>> accounts;   // appId -> (secret, balance)
    QStringList asked;                                       // appIds, in order
    // Once set it stays set for later tests on the same object, since nothing in the test class
    // resets it.
    bool badSign = false;

    FakeGateway()
    {
        server.Post("/simpleinter/getBalance", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(mutex);
            const QString appId = QString::fromStdString(req.get_param_value("appId"));
            const QString ts = QString::fromStdString(req.get_param_value("timestamp"));
            const QString sign = QString::fromStdString(req.get_param_value("sign"));
            asked << appId;
            // An appId that is not registered yields an empty secret and an empty balance.
            const auto account = accounts.value(appId);
            // A match proves the client signed with the trimmed appId, its secret and the same
            // timestamp it sent.
            if (sign != SmsGateway::sign(appId, account.first, ts)) {
                badSign = true;
                res.set_content(R"({"code":"ERROR","data":null})", "application/json");
                return;
            }
            // The balance goes out as a JSON string, for example "12.5", not as a number.
            res.set_content(QStringLiteral(R"({"code":"SUCCESS","data":{"balance":"%1"}})")
                                .arg(account.second).toStdString(),
                            "application/json");
        });
        // Called after the route is registered so the first request already finds it.
        start();
    }
};

} // namespace

class TestLoginSms : public QObject {
    Q_OBJECT
    FakeGateway gateway;

private slots:
    void firstAccountWithBalanceIsKept()
    {
        LoginFixture fx;
        // Walked newest first: APP-NEWEST answers 0 and is skipped, APP-SECOND answers 12.5 and is
        // kept, so APP-OLDEST with 900 is never asked.
        gateway.accounts = {{u"APP-NEWEST"_s, {u"S1"_s, u"0"_s}},
                            {u"APP-SECOND"_s, {u"S2"_s, u"12.5"_s}},
                            {u"APP-OLDEST"_s, {u"S3"_s, u"900"_s}}};
        gateway.asked.clear();
        // Blanks around the appId and secret are expected to be trimmed before signing and
        // storing.
        fx.server->smsRows = {{u" APP-NEWEST "_s, u"S1"_s}, {u"APP-SECOND"_s, u" S2 "_s},
                              {u"APP-OLDEST"_s, u"S3"_s}};
        smsGateway().setHost(u"127.0.0.1:%1"_s.arg(gateway.port));
        // Clears any earlier account so the checks below see only what this login set.
        smsGateway().setOrdinaryAccount({});

        TFMLogin w(fx.options());
        // Store MD02 is chosen so the registration query can be checked for that store number.
        LoginControls{w}.fill(u"(MD02)二店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();
        QCOMPARE(w.result(), int(QDialog::Accepted));

        // queriesOn returns the bound values of each query on that table; the first must be
        // filtered by the login's store.
        QCOMPARE(fx.server->queriesOn(u"VX_dxzc"_s).value(0).value(u"mdbh"_s).toString(), u"MD02"_s);
        QCOMPARE(gateway.asked, (QStringList{u"APP-NEWEST"_s, u"APP-SECOND"_s}));
        QVERIFY(!gateway.badSign);
        QCOMPARE(smsGateway().ordinaryAccount().appId, u"APP-SECOND"_s);
        QCOMPARE(smsGateway().ordinaryAccount().secret, u"S2"_s);

        // Stored enciphered, never in the clear.
        const IniFile ini(settingsFilePath());
        const QString user = ini.value(u"SMSSet"_s, u"UserName"_s).value_or(QString());
        const QString pass = ini.value(u"SMSSet"_s, u"PassWord"_s).value_or(QString());
        // The stored values must not contain the plain appId or secret, yet must decipher back to
        // exactly them.
        QVERIFY(!user.contains(u"APP"_s));
        QVERIFY(!pass.contains(u"S2"_s));
        QCOMPARE(DecipherSetting(user), u"APP-SECOND"_s);
        QCOMPARE(DecipherSetting(pass), u"S2"_s);
    }

    void failuresAreSwallowed_data()
    {
        QTest::addColumn<bool>("gatewayUp");
        QTest::addColumn<bool>("tableMissing");
        QTest::newRow("gateway unreachable") << false << false;
        // The second row empties the registrations, so the refresh has nothing to try.
        QTest::newRow("registrations not readable") << true << true;
    }
    void failuresAreSwallowed()
    {
        QFETCH(bool, gatewayUp);
        QFETCH(bool, tableMissing);
        LoginFixture fx;
        gateway.accounts = {{u"APP-A"_s, {u"SA"_s, u"0"_s}}};
        fx.server->smsRows = {{u"APP-A"_s, u"SA"_s}, {u"APP-B"_s, u"SB"_s}};
        if (tableMissing)
            fx.server->smsRows.clear();
        smsGateway().setHost(gatewayUp ? u"127.0.0.1:%1"_s.arg(gateway.port) : u"127.0.0.1:1"_s);
        TFMLogin w(fx.options());
        LoginControls{w}.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // A failed refresh must neither stop the login nor show the user a message.
        QVERIFY(infos(fx.prompter).isEmpty());
        // Called again directly after login; it returns false in both rows because no registration
        // ends with a balance above zero.
        QVERIFY(!RefreshSmsAccount(TDMDB::instance().RFConn, u"MD01"_s));
        if (!tableMissing)   // no balance anywhere: the walk ends on the oldest registration
            QCOMPARE(smsGateway().ordinaryAccount().appId, u"APP-B"_s);
    }
};

namespace logintest {
// qExec returns the number of failed test functions, which main adds up.
int runSmsTests(int argc, char **argv)
{
    TestLoginSms t;
    return QTest::qExec(&t, argc, argv);
}
} // namespace logintest

#include "tst_login_sms.moc"

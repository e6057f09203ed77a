// vxserver as a program: malformed and oversized bodies, clean stop, the client's fallback
// when the server is gone, TLS, and a server killed again and again while clients apply units
// of work (header + lines), after which no unit may be found half-written.

#include "testserver.h"
#include "common/ownerdb.h"

#include "app/prompter.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/services.h"
#include "data/wire.h"
#include "server/httpconfig.h"

#include <QCborArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <thread>

using namespace vx;
using namespace Qt::StringLiterals;

// QtTest runs these slots in declaration order after initTestCase, which fills m_dir and m_defs
// for every slot below; if initTestCase fails, none of the tests run.
class TestVxServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsFile_data();
    void settingsFile();
    void malformedBodyIs400_data();
    void malformedBodyIs400();
    void oversizedBodyIsRefused();
    void serverTimeFallsBackWhenServerStops();
    void idleClientOutlivesKeepAlive();
    void requestLogKeepsSecretsOut();
    void tlsWithPrivateCa();
    void killedServerLeavesNoPartialUnit_data();
    void killedServerLeavesNoPartialUnit();
    // Reuses the one-row-per-backend table so that both kill tests run once against each backend
    // in m_defs.
    void killedServerCutsAStreamedList_data() { killedServerLeavesNoPartialUnit_data(); }
    void killedServerCutsAStreamedList();

private:
    // A single temporary directory for the whole run; every ServerProcess and test transport is
    // given its path, so the servers started by different slots work on the same files.
    QTemporaryDir m_dir;
    // Backend definitions built once from m_dir; most slots use first(), and the two kill tests
    // index them by the row's backend number.
    QList<vxtest::BackendDef> m_defs;
};

void TestVxServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_defs = vxtest::backends(m_dir.path());
}

void TestVxServer::settingsFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // The ini row spreads the settings over [server], [key] and [definitions]; settingsFile checks
    // the same expected values for this row and the json row.
    QTest::newRow("ini") << u"vx.ini"_s
        << QByteArray("[server]\nlisten=0.0.0.0\nport=9990\nworkers=4\nfileStore=files\nbackupDir=/srv/bk\n"
                      "tlsCert=c.pem\ntlsKey=k.pem\n[key]\nuser=vx\npassword=secret\n"
                      "[definitions]\nVAVOR=data/vavor.db\nCHAIN=postgresql://vx@db:5432/vx\n") << true;
    // The json row holds the same settings flat, with keyUser/keyPassword and a nested definitions
    // object, so both formats must load to identical ServerSettings.
    QTest::newRow("json") << u"vx.json"_s
        << QByteArray(R"({"listen": "0.0.0.0", "port": 9990, "workers": 4, "fileStore": "files",
                         "backupDir": "/srv/bk", "tlsCert": "c.pem", "tlsKey": "k.pem",
                         "keyUser": "vx", "keyPassword": "secret",
                         "definitions": {"VAVOR": "data/vavor.db", "CHAIN": "postgresql://vx@db:5432/vx"}})") << true;
    // A certificate without a key, zero workers and cut-off JSON must each make loading fail with
    // a message.
    QTest::newRow("certificate without key") << u"bad.json"_s << QByteArray(R"({"tlsCert": "c.pem"})") << false;
    QTest::newRow("no workers") << u"bad.ini"_s << QByteArray("[server]\nworkers=0\n") << false;
    QTest::newRow("broken json") << u"broken.json"_s << QByteArray("{\"port\": ") << false;
}

void TestVxServer::settingsFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    // A fresh directory per row, so the relative paths in the file (c.pem, files, data/vavor.db)
    // resolve against a known location checked below.
    QTemporaryDir dir;
    QFile f(dir.filePath(file));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    vx::server::ServerSettings s;
    QString error;
    // The return value alone must match the row; on failure only a non-empty error is required and
    // no field is checked.
    QCOMPARE(vx::server::loadServerSettings(f.fileName(), &s, &error), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(s.listen, u"0.0.0.0"_s);
    QCOMPARE(s.port, 9990);
    QCOMPARE(s.workers, 4);
    // True here because both tlsCert and tlsKey are given.
    QVERIFY(s.tls());
    QCOMPARE(s.certFile, dir.filePath(u"c.pem"_s));          // relative to the settings file
    QCOMPARE(s.engine.fileStoreDir, dir.filePath(u"files"_s));
    // An absolute backupDir is kept as written, while the relative fileStore above was joined to
    // the settings file's directory.
    QCOMPARE(s.engine.backupDir, u"/srv/bk"_s);
    QCOMPARE(s.engine.definitions.value(u"VAVOR"_s), dir.filePath(u"data/vavor.db"_s));
    // The postgresql URL is kept verbatim; only the relative file path of VAVOR was resolved
    // against the directory.
    QCOMPARE(s.engine.definitions.value(u"CHAIN"_s), u"postgresql://vx@db:5432/vx"_s);
    QCOMPARE(s.engine.keyUser, u"vx"_s);
    QCOMPARE(s.engine.keyPassword, u"secret"_s);
    // Neither row sets trustedLocal, so the loaded value must be false.
    QVERIFY(!s.engine.trustedLocal);
}

void TestVxServer::malformedBodyIs400_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QCborMap noOp;
    noOp.insert(u"sid"_s, u"x"_s);
    QCborMap intOp;
    intOp.insert(u"op"_s, 5);
    QCborArray arr;
    arr.append(u"open"_s);
    // The two leading bytes make the body undecodable as CBOR; the explicit length sends exactly
    // these 16 bytes.
    QTest::newRow("not CBOR") << QByteArray("\xff\xfe{\"op\":\"open\"}", 16) << u"not CBOR"_s;
    // The map {"op": 5} encodes as A1 61 6F 70 05; left(3) keeps A1 61 6F, so the decoder runs out
    // of input and the reason must be "not CBOR".
    QTest::newRow("truncated map") << QCborValue(intOp).toCbor().left(3) << u"not CBOR"_s;
    QTest::newRow("an array") << QCborValue(arr).toCbor() << u"not a CBOR map"_s;
    QTest::newRow("a map without op") << QCborValue(noOp).toCbor() << u"no op"_s;
    // An op that is an integer is reported the same way as a missing op.
    QTest::newRow("op is not text") << QCborValue(intOp).toCbor() << u"no op"_s;
    QTest::newRow("empty body") << QByteArray() << u"empty"_s;
}

void TestVxServer::malformedBodyIs400()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    // Static, so a single server process serves every row and is started only when it is not
    // running; each row thus also proves that earlier malformed bodies did not stop it.
    static vxtest::ServerProcess server;   // one server for every row: it must keep serving
    if (!server.isRunning()) {
        QString error;
        QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    }
    httplib::Client raw("127.0.0.1", server.port());
    raw.set_keep_alive(true);
    // A raw httplib client sends the bytes exactly as given, with no client-side encoding in
    // between.
    auto res = raw.Post("/RemoteFunction", body.constData(), size_t(body.size()), "application/cbor");
    QVERIFY(res);
    QCOMPARE(res->status, 400);
    // Error replies are plain text carrying the reason; QVERIFY2 prints the body if the reason is
    // missing.
    QVERIFY(QString::fromStdString(res->get_header_value("Content-Type")).startsWith(u"text/plain"_s));
    QVERIFY2(QString::fromStdString(res->body).contains(reason), res->body.c_str());
    // the same keep-alive connection and a new client both still get answers
    QCborMap time;
    time.insert(u"op"_s, u"time"_s);
    time.insert(u"sid"_s, u"nosuch"_s);
    const QByteArray t = QCborValue(time).toCbor();
    // A well-formed op on a session id that does not exist gets HTTP 200 with ok false, so only
    // undecodable requests become 400.
    auto again = raw.Post("/RemoteFunction", t.constData(), size_t(t.size()), "application/cbor");
    QVERIFY(again);
    QCOMPARE(again->status, 200);
    QVERIFY(!decodeMessage(QByteArray::fromStdString(again->body)).value(u"ok"_s).toBool());
    // A brand-new Connection must also be able to open a session on the same server.
    Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
    c.open(m_defs.first().def, u"after"_s, QString());
    QVERIFY(c.serverTime().isValid());
    // a wrong path is no RemoteFunction
    auto wrong = raw.Post("/Other", t.constData(), size_t(t.size()), "application/cbor");
    QVERIFY(wrong);
    QCOMPARE(wrong->status, 404);
}

void TestVxServer::oversizedBodyIsRefused()
{
    vxtest::ServerProcess server;
    QString error;
    // The final argument, 64 KiB, lies between the two upload sizes below: 200 KiB must be refused
    // and 1000 bytes accepted.
    QVERIFY2(server.start(m_dir.path(), m_defs, &error, 4, 64 * 1024), qPrintable(error));
    Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
    c.open(m_defs.first().def, u"big"_s, QString());
    vxtest::loginAsAdmin(c);
    try {
        c.uploadData(u"big"_s, u"big.bin"_s, QByteArray(200 * 1024, 'x'));
        QFAIL("an oversized request must be refused");
    } catch (const DataError &e) {
        // The DataError must carry the HTTP status 413 in its message.
        QVERIFY2(e.message().contains(u"413"_s), qPrintable(e.message()));
    }
    // After the refusal the same connection still uploads, and the download returns all 1000
    // bytes.
    c.uploadData(u"big"_s, u"small.bin"_s, QByteArray(1000, 'x'));
    QCOMPARE(c.downloadData(u"big/small.bin"_s).size(), 1000);
    // A clean stop is expected to exit with code 0.
    QCOMPARE(server.terminate(), 0);
}

void TestVxServer::serverTimeFallsBackWhenServerStops()
{
    vxtest::ServerProcess server;
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
    c.open(m_defs.first().def, u"clock"_s, QString());
    ScriptedPrompter prompter;
    setPrompter(&prompter);
    // GetServerTime reads through this connection; the prompter records any dialog so the end of
    // the test can check that none was shown.
    setServiceConnection(&c);
    QVERIFY(GetServerTime().isValid());
    QCOMPARE(server.terminate(), 0);
    // After the stop, asking the connection directly throws.
    QVERIFY_THROWS_EXCEPTION(DataError, c.serverTime());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // GetServerTime falls back to the local clock instead; the one-second margin on each side
    // allows for the time taken by the failing call.
    const QDateTime t = GetServerTime();
    QVERIFY(t >= before && t <= QDateTime::currentDateTime().addSecs(1));
    QVERIFY(prompter.shown.isEmpty());
    // Both globals point at locals of this function and are cleared before those locals are
    // destroyed.
    setServiceConnection(nullptr);
    setPrompter(nullptr);
}

void TestVxServer::idleClientOutlivesKeepAlive()
{
    // The server closes idle keep-alive sockets; a client that comes back later must not see
    // that as a failure of its next call.
    vxtest::ServerProcess server;
    // Idle sockets are closed after 1 s; each 1600 ms sleep below outlasts that, three times over.
    server.extraSettings.insert(u"keepAliveSeconds"_s, 1);
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
    c.open(m_defs.first().def, u"idle"_s, QString());
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(1600);
        QVERIFY(c.serverTime().isValid());
    }
}

void TestVxServer::requestLogKeepsSecretsOut()
{
    vxtest::ServerProcess server;
    // Logging output is kept because the checks at the end read server.stderrText().
    server.quiet = false;
    server.extraSettings.insert(u"keyUser"_s, u"vxkey"_s);
    // The server requires this key pair; c opens with it and `wrong` opens with a different
    // password.
    server.extraSettings.insert(u"keyPassword"_s, u"S3cr3t-Key"_s);
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    {
        Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
        c.open(m_defs.first().def, u"logged"_s, QString(), u"vxkey"_s, u"S3cr3t-Key"_s);
        vxtest::loginAsAdmin(c);
        // The parameter value must come back in the result yet never appear in the log.
        Dataset ds(&c, u"select :v as v"_s);
        ds.setParam(u"v"_s, u"PrivateValue"_s);
        ds.open();
        QCOMPARE(ds.value(0, 0).toString(), u"PrivateValue"_s);
        Connection wrong(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
        // A wrong key password makes open throw, and the log must then record "refused".
        QVERIFY_THROWS_EXCEPTION(DataError, wrong.open(m_defs.first().def, u"x"_s, QString(),
                                                       u"vxkey"_s, u"Wrong-Key"_s));
    }
    QCOMPARE(server.terminate(), 0);
    const QString log = server.stderrText();
    // Each event must be logged (open with its definition, query, refusal, call), while keys,
    // passwords and parameter values must not be.
    QVERIFY2(log.contains(u"open def="_s + m_defs.first().def), qPrintable(log));
    QVERIFY(log.contains(u"query ok"_s));
    QVERIFY(log.contains(u"refused"_s));
    QVERIFY(!log.contains(u"S3cr3t"_s));
    QVERIFY(!log.contains(u"Wrong-Key"_s));
    QVERIFY(!log.contains(u"PrivateValue"_s));
    QVERIFY(log.contains(u"call ok"_s));            // the login went through the front
    QVERIFY(!log.contains(vxtest::kAdminPassword));   // and its password stays out of the log
}

void TestVxServer::tlsWithPrivateCa()
{
    const QString cert = m_dir.filePath(u"cert.pem"_s);
    const QString key = m_dir.filePath(u"key.pem"_s);
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s,
                                 u"-keyout"_s, key, u"-out"_s, cert, u"-days"_s, u"2"_s,
                                 u"-subj"_s, u"/CN=127.0.0.1"_s,
                                 u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
    // Waits up to 60 s; a missing or failing openssl skips the test instead of failing it.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        QSKIP("openssl cannot make a test certificate here");
    vxtest::ServerProcess server;
    server.extraSettings.insert(u"tlsCert"_s, cert);
    server.extraSettings.insert(u"tlsKey"_s, key);
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));

    TransportOptions o;
    o.address = u"https://127.0.0.1"_s;
    o.port = server.port();
    o.timeoutSeconds = 20;
    // The self-signed certificate acts as its own CA, so this client trusts the server.
    o.caFile = cert;
    Connection trusted(makeTransport(o));
    trusted.open(m_defs.first().def, u"tls"_s, QString());
    QVERIFY(trusted.serverTime().isValid());

    o.caFile.clear();   // an unknown certificate is not accepted
    Connection stranger(makeTransport(o));
    QVERIFY_THROWS_EXCEPTION(DataError, stranger.open(m_defs.first().def, u"tls"_s, QString()));

    TransportOptions plain;   // plain HTTP to a TLS port gets no answer
    plain.address = u"127.0.0.1"_s;
    plain.port = server.port();
    plain.timeoutSeconds = 5;
    Connection wrong(makeTransport(plain));
    QVERIFY_THROWS_EXCEPTION(DataError, wrong.open(m_defs.first().def, u"tls"_s, QString()));
}

void TestVxServer::killedServerLeavesNoPartialUnit_data()
{
    QTest::addColumn<int>("backend");
    // One row per backend, named after it, carrying its index into m_defs.
    for (int i = 0; i < m_defs.size(); ++i)
        QTest::newRow(qPrintable(m_defs.at(i).name)) << i;
}

void TestVxServer::killedServerLeavesNoPartialUnit()
{
    QFETCH(int, backend);
    const vxtest::BackendDef b = m_defs.at(backend);
    // Tables are made by the administrator; client statements cannot.
    for (const QString &sql : {u"create table K_HDR (id varchar(32) not null primary key, n integer)"_s,
                               u"create table K_LINE (id varchar(40) not null primary key, "
                               "hid varchar(32) not null, k integer)"_s,
                               u"create table K_SUM (id integer not null primary key, n integer)"_s,
                               u"insert into K_SUM (id, n) values (1, 0)"_s})
        vxtest::ownerExec(b.target, sql);

    // Each header gets exactly lineCount lines, and its n column holds that same count.
    constexpr int lineCount = 5;
    // Ids of units whose apply() returned, written by all three client threads under ackedMutex.
    QSet<QString> acked;
    QMutex ackedMutex;
    QElapsedTimer total;
    total.start();
    int rounds = 0;
    int unitsAcked = 0;
    // At most 6 rounds or 30 s; the time is checked only between rounds, so a round begun just
    // before 30 s still runs to the end.
    while (rounds < 6 && total.elapsed() < 30000) {
        ++rounds;
        // A new server each round on the same data, so whatever was committed before a kill must
        // still be there.
        vxtest::ServerProcess server;
        QString error;
        QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
        std::atomic<bool> stop{false};
        std::atomic<int> loggedIn{0};
        // Each client thread has its own Connection and applies units until stop is set or a call
        // throws.
        auto client = [&](int who) {
            try {
                Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
                c.open(b.def, u"killer"_s, QString());
                vxtest::loginAsAdmin(c);
                ++loggedIn;
                for (int i = 0; !stop; ++i) {
                    // For example round 2, client 1, unit 7 gives R2C1U7 and its lines R2C1U7L0 to
                    // R2C1U7L4, so ids never repeat across rounds or clients.
                    const QString id = u"R%1C%2U%3"_s.arg(rounds).arg(who).arg(i);
                    // "where 1=0" returns no rows but gives the dataset its columns, so inserts
                    // can be built without reading the table.
                    Dataset hdr(&c, u"select * from K_HDR where 1=0"_s);
                    hdr.setUpdateTable(u"K_HDR"_s);
                    hdr.setKeyFields({u"id"_s});
                    hdr.open();
                    Dataset lines(&c, u"select * from K_LINE where 1=0"_s);
                    lines.setUpdateTable(u"K_LINE"_s);
                    lines.setKeyFields({u"id"_s});
                    lines.open();
                    hdr.insert();
                    hdr.setValue(u"id"_s, id);
                    hdr.setValue(u"n"_s, lineCount);
                    for (int k = 0; k < lineCount; ++k) {
                        lines.insert();
                        lines.setValue(u"id"_s, id + u'L' + QString::number(k));
                        lines.setValue(u"hid"_s, id);
                        lines.setValue(u"k"_s, k);
                    }
                    // The header, its five lines and the K_SUM increment are sent together as one
                    // unit of work.
                    c.apply({&hdr, &lines},
                            {FollowUp::statement(u"update K_SUM set n = n + 1 where id = 1"_s)});
                    // An id is recorded only once apply() has returned, i.e. after the server
                    // acknowledged the unit.
                    QMutexLocker l(&ackedMutex);
                    acked.insert(id);
                }
            } catch (const DataError &) {
                // the server died under this client: expected
            }
        };
        std::vector<std::thread> threads;
        for (int who = 0; who < 3; ++who)
            threads.emplace_back(client, who);
        // The kill must land among units of work, not during the (deliberately slow) logins.
        QElapsedTimer loginWait;
        loginWait.start();
        // Waits up to 20 s for all three logins, then goes on even if some did not log in.
        while (loggedIn < 3 && loginWait.elapsed() < 20000)
            QThread::msleep(10);
        // bounded(350) yields 0 to 349, so the kill falls 150 to 499 ms after the logins, at a
        // varying point inside the units.
        QThread::msleep(150 + QRandomGenerator::global()->bounded(350));
        server.kill();
        // stop is set only after the kill, so clients are still in the middle of units when the
        // server dies.
        stop = true;
        // Joined before the end of the loop body, because the lambda refers to server, stop and
        // loggedIn, which end with it.
        for (auto &t : threads)
            t.join();
    }
    unitsAcked = int(acked.size());

    // A fresh server inspects what the kills left behind.
    vxtest::ServerProcess server;
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
    c.open(b.def, u"check"_s, QString());
    vxtest::loginAsAdmin(c);
    // Finds headers whose line count differs from lineCount; the count subquery is repeated in the
    // where clause because the select alias cannot be used there.
    Dataset partial(&c, u"select h.id, (select count(*) from K_LINE l where l.hid = h.id) as n "
                        "from K_HDR h where (select count(*) from K_LINE l where l.hid = h.id) <> :n"_s);
    partial.setParam(u"n"_s, lineCount);
    partial.open();
    QVERIFY2(partial.isEmpty(), qPrintable(u"half-written unit "_s + partial.field(u"id"_s).asString()));
    // Lines whose header is missing would be a unit with only part of it stored.
    Dataset orphans(&c, u"select count(*) from K_LINE l where not exists "
                        "(select 1 from K_HDR h where h.id = l.hid)"_s);
    orphans.open();
    QCOMPARE(orphans.value(0, 0).toLongLong(), 0);
    Dataset all(&c, u"select id from K_HDR"_s);
    all.open();
    QSet<QString> stored;
    for (int i = 0; i < all.rowCount(); ++i)
        stored.insert(all.value(i, 0).toString());
    // Every acknowledged unit must be stored; a unit that was committed but whose reply was lost
    // may be stored without being acknowledged, which is why stored, not acked, is used below.
    for (const QString &id : std::as_const(acked))
        QVERIFY2(stored.contains(id), qPrintable(u"acknowledged unit lost: "_s + id));
    Dataset sum(&c, u"select n from K_SUM where id = 1"_s);
    sum.open();
    // If a unit were kept without its increment, or the increment without the unit, the sum would
    // differ from the number of headers.
    QCOMPARE(sum.value(0, 0).toLongLong(), qint64(stored.size()));   // follow-ups went with their units
    // Without this check, rounds in which no unit got through would pass trivially.
    QVERIFY2(unitsAcked > 0, "no unit of work got through before the kills");
    qInfo("%d rounds, %d units acknowledged, %lld stored", rounds, unitsAcked, qint64(stored.size()));
}

// A server that dies while a list streams: the rows that came stay, the dataset says the
// reading broke off (and fetchAll throws it), nothing waits for ever.
void TestVxServer::killedServerCutsAStreamedList()
{
    QFETCH(int, backend);
    const vxtest::BackendDef b = m_defs.at(backend);
    vxtest::ServerProcess server;
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    Connection c(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, server.port()));
    c.open(b.def, u"cut"_s, QString());
    vxtest::loginAsAdmin(c);
    // Far more rows than can arrive before the kill, so the stream is cut part-way.
    constexpr int kRows = 2000000;
    Dataset list(&c, u"with recursive n(i) as (select 1 union all select i + 1 from n where i < :last) "
                     "select i, 'row ' || i as t from n"_s);
    list.setParam(u"last"_s, kRows);
    list.open();
    // open() returns with at least the first rows while the rest is still streaming.
    const int first = list.fetchedCount();
    QVERIFY(first >= 1);
    server.kill();
    // fetchAll throws once the stream breaks, and afterwards nothing is still fetching.
    QVERIFY_THROWS_EXCEPTION(DataError, list.fetchAll());
    QVERIFY(!list.isFetching());
    // The fetch error must contain one of these two phrases; the message is printed if it contains
    // neither.
    QVERIFY2(list.fetchError().contains(u"中断"_s) || list.fetchError().contains(u"不完整"_s),
             qPrintable(list.fetchError()));
    QVERIFY(list.fetchedCount() >= first);
    QVERIFY(list.fetchedCount() < kRows);
    QCOMPARE(list.value(0, 0).toLongLong(), 1);
    // rowCount reports what has arrived and does not wait for the rows that were cut off.
    QCOMPARE(list.rowCount(), list.fetchedCount());   // counts what came, without waiting
}

QTEST_GUILESS_MAIN(TestVxServer)
#include "tst_vxserver.moc"

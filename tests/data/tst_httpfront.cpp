// The vxserver front under hostile and careless peers, against a real vxserver on 127.0.0.1:
// endless chunked bodies, half-open and trickling sockets, floods of requests and sockets,
// forged X-Forwarded-For, SIGTERM with work in flight, and TLS with a private CA.
// Raw sockets play the peers that no well-behaved client would be; sockets bound to 127.0.0.2
// and 127.0.0.3 stand in for other addresses. The front does not depend on the database, so
// these run on the first backend only.

#include "testserver.h"

#include "app/paths.h"
#include "app/settings.h"
#include "app/startup_settings.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/wire.h"

#include <QCborArray>
#include <QCborValue>
#include <QElapsedTimer>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

// A peer speaking raw HTTP/1.1 from a chosen loopback address.
class RawPeer {
public:
    ~RawPeer() { close(); }

    // receiveBuffer: the socket's SO_RCVBUF (0: the system's), set before connecting so the
    // window the peer sees stays that small.
    bool connectTo(int port, const char *from = "127.0.0.1", int receiveBuffer = 0)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0)
            return false;
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(quint16(port));
        inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) == 0;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_in.clear();
    }

    bool send(const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    }

    bool readable(int timeoutMs) const
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    // One answer: its status (0 when none came in time, -1 when the server closed first).
    int readResponse(int timeoutMs, QByteArray *body = nullptr, QByteArray *head = nullptr)
    {
        QElapsedTimer t;
        t.start();
        qsizetype end = -1;
        while ((end = m_in.indexOf("\r\n\r\n")) < 0) {
            const int status = fill(timeoutMs - int(t.elapsed()));
            if (status <= 0)
                return status;
        }
        const QByteArray h = m_in.left(end);
        qint64 length = 0;
        for (const QByteArray &line : h.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        while (m_in.size() < end + 4 + length) {
            const int status = fill(timeoutMs - int(t.elapsed()));
            if (status <= 0)
                return status;
        }
        if (body)
            *body = m_in.mid(end + 4, length);
        if (head)
            *head = h;
        m_in.remove(0, end + 4 + length);
        return h.mid(9, 3).toInt();
    }

    // Milliseconds until the server closes the socket, reading (and keeping) what it sends;
    // -1 when it is still open after timeoutMs.
    qint64 msUntilClosed(int timeoutMs, const std::function<void()> &meanwhile = {})
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (meanwhile)
                meanwhile();
            if (fill(50) < 0)
                return t.elapsed();
        }
        return -1;
    }

    QByteArray received() const { return m_in; }
    int fd() const { return m_fd; }

    // 1 = bytes came (at most maxBytes), 0 = time passed, -1 = closed or reset.
    int fill(int timeoutMs, int maxBytes = 65536)
    {
        if (!readable(qMax(0, timeoutMs)))
            return 0;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, size_t(qBound(1, maxBytes, int(sizeof buf))), 0);
        if (n <= 0)
            return -1;
        m_in.append(buf, n);
        return 1;
    }

private:
    int m_fd = -1;
    QByteArray m_in;
};

QByteArray cbor(const QCborMap &m)
{
    return QCborValue(m).toCbor();
}

QByteArray post(const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "POST /RemoteFunction HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/cbor\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

QByteArray timeRequest()
{
    return post(cbor(QCborMap{{u"op"_s, u"time"_s}, {u"sid"_s, u"nosuch"_s}}));
}

// The peak memory of a process so far (kB).
qint64 peakRssKb(qint64 pid)
{
    QFile f(u"/proc/%1/status"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The frames of a streamed answer as received so far: the chunked body after the head, each
// chunk a 4-byte length and one CBOR map. complete: the closing chunk came.
QList<QCborMap> framesOf(const QByteArray &received, bool *complete)
{
    *complete = false;
    QList<QCborMap> frames;
    qsizetype at = received.indexOf("\r\n\r\n");
    if (at < 0)
        return frames;
    at += 4;
    QByteArray body;
    while (true) {
        const qsizetype eol = received.indexOf("\r\n", at);
        if (eol < 0)
            break;
        bool ok = false;
        const qsizetype size = received.mid(at, eol - at).toLongLong(&ok, 16);
        if (!ok || received.size() < eol + 2 + size + 2)
            break;
        if (size == 0) {
            *complete = true;
            break;
        }
        body += received.mid(eol + 2, size);
        at = eol + 2 + size + 2;
    }
    for (qsizetype p = 0; p + 4 <= body.size();) {
        const quint32 len = qFromBigEndian<quint32>(body.constData() + p);
        frames << decodeMessage(body.mid(p + 4, len));
        p += 4 + len;
    }
    return frames;
}

// The memory a process holds now (kB).
qint64 rssKb(qint64 pid)
{
    QFile f(u"/proc/%1/status"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Opens a session and logs ADMIN in with raw requests; returns the session id.
QString rawLogin(int port, const QString &def)
{
    httplib::Client http("127.0.0.1", port);
    auto ask = [&](const QCborMap &m) {
        const QByteArray b = cbor(m);
        auto res = http.Post("/RemoteFunction", b.constData(), size_t(b.size()), "application/cbor");
        return res && res->status == 200 ? decodeMessage(QByteArray::fromStdString(res->body)) : QCborMap();
    };
    const QString sid = ask({{u"op"_s, u"open"_s}, {u"def"_s, def}, {u"label"_s, u"raw"_s}}).value(u"sid"_s).toString();
    const QCborMap login = ask({{u"op"_s, u"call"_s}, {u"sid"_s, sid}, {u"proc"_s, u"SP_Login"_s},
                                {u"params"_s, QCborMap{{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, vxtest::kAdminPassword},
                                                       {u"mdbh"_s, u"MD001"_s}}}});
    return login.value(u"ok"_s).toBool() ? sid : QString();
}

bool runOpenssl(const QStringList &args)
{
    QProcess p;
    p.start(u"openssl"_s, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestHttpFront : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void chunkedGigabyteIsRefusedInLittleMemory();
    void chunkedUploadPastTheLimitIsNotWritten();
    void halfOpenSocketsDoNotHoldWorkers();
    void slowReaderOfAStreamedListIsStoppedInTime();
    void answerLargerThanTheSocketTakesComesWhole();
    void slowPeersAreCut_data();
    void slowPeersAreCut();
    void requestRateIsLimitedPerClientAddress();
    void connectionsAreCapped();
    void twentyShopPcsBehindOneAddressPassTheDefaults();
    void forwardedForOnlyFromTrustedProxies();
    void sigtermFinishesRunningRequests_data();
    void sigtermFinishesRunningRequests();
    void tls_data();
    void tls();

private:
    QTemporaryDir m_dir;
    QList<vxtest::BackendDef> m_defs;
    QString def() const { return m_defs.first().def; }
    std::unique_ptr<Connection> connection(int port, const QString &label = u"front"_s)
    {
        auto c = std::make_unique<Connection>(vxtest::transportFor(u"http"_s, m_dir.path(), m_defs, port));
        c->open(def(), label, QString());
        return c;
    }
};

void TestHttpFront::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_defs = vxtest::backends(m_dir.path()).mid(0, 1);
    RawPeer other;
    if (!other.connectTo(1, "127.0.0.2") && errno == EADDRNOTAVAIL)
        QSKIP("this machine has no 127.0.0.2 on its loopback interface");
}

void TestHttpFront::chunkedGigabyteIsRefusedInLittleMemory()
{
    vxtest::ServerProcess server;   // the default 64 MB request limit
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    RawPeer peer;
    QVERIFY(peer.connectTo(server.port()));
    QVERIFY(peer.send("POST /RemoteFunction HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: application/cbor\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, 'x') + "\r\n";   // 1 MB
    qint64 sentMb = 0;
    // A client that watches for an early answer, as HTTP asks of it.
    while (sentMb < 1024 && !peer.readable(0) && peer.send(chunk))
        ++sentMb;
    QByteArray body;
    QCOMPARE(peer.readResponse(10000, &body), 413);
    QVERIFY2(body.contains("larger than"), body.constData());
    QVERIFY2(sentMb < 200, qPrintable(u"%1 MB went out before the refusal"_s.arg(sentMb)));
    const qint64 peakKb = peakRssKb(server.pid());
    qInfo("server memory peak %lld kB after a chunked body refused at %lld MB", peakKb, sentMb);
    QVERIFY(peakKb > 0);
    QVERIFY2(peakKb < 100 * 1024, qPrintable(u"peak %1 kB"_s.arg(peakKb)));
    // and the server goes on serving
    QVERIFY(connection(server.port())->serverTime().isValid());
    QCOMPARE(server.terminate(), 0);
}

void TestHttpFront::chunkedUploadPastTheLimitIsNotWritten()
{
    vxtest::ServerProcess server;
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    const QString sid = rawLogin(server.port(), def());
    QVERIFY(!sid.isEmpty());

    // An upload request whose data is streamed in chunks of 1 MB; CBOR: a map of five entries
    // whose last value is a byte string of `size` bytes.
    auto upload = [&](const QString &name, qint64 size) {
        QByteArray prefix("\xa5");
        const QList<QPair<QString, QString>> texts = {{u"op"_s, u"upload"_s}, {u"sid"_s, sid},
                                                      {u"folder"_s, u"big"_s}, {u"name"_s, name}};
        for (const auto &[k, v] : texts)
            prefix += QCborValue(k).toCbor() + QCborValue(v).toCbor();
        prefix += QCborValue(u"data"_s).toCbor();
        prefix += char(0x5a);
        for (int shift = 24; shift >= 0; shift -= 8)
            prefix += char((size >> shift) & 0xff);
        RawPeer peer;
        if (!peer.connectTo(server.port()))
            return -2;
        peer.send("POST /RemoteFunction HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  "Content-Type: application/cbor\r\nTransfer-Encoding: chunked\r\n\r\n");
        peer.send(QByteArray::number(prefix.size(), 16) + "\r\n" + prefix + "\r\n");
        const QByteArray mb(1 << 20, 'u');
        const QByteArray chunk = "100000\r\n" + mb + "\r\n";
        qint64 left = size;
        while (left > 0 && !peer.readable(0)) {
            const qint64 n = qMin<qint64>(left, mb.size());
            if (!peer.send(n == mb.size() ? chunk : QByteArray::number(n, 16) + "\r\n" + mb.left(n) + "\r\n"))
                break;
            left -= n;
        }
        if (left == 0)
            peer.send("0\r\n\r\n");
        return peer.readResponse(20000);
    };
    const QString store = QDir(m_dir.path()).filePath(u"files/big/"_s);
    QCOMPARE(upload(u"huge.bin"_s, 200ll << 20), 413);
    QVERIFY(!QFile::exists(store + u"huge.bin"_s));
    QVERIFY(QDir(store).entryList(QDir::Files).isEmpty());   // not even a partial file
    // the same upload under the limit is written whole
    QCOMPARE(upload(u"fits.bin"_s, 3ll << 20), 200);
    QCOMPARE(QFileInfo(store + u"fits.bin"_s).size(), 3ll << 20);
    QCOMPARE(server.terminate(), 0);
}

void TestHttpFront::halfOpenSocketsDoNotHoldWorkers()
{
    vxtest::ServerProcess server;   // 16 workers, the default
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    std::vector<std::unique_ptr<RawPeer>> stalled;
    for (int i = 0; i < 48; ++i) {
        auto p = std::make_unique<RawPeer>();
        QVERIFY(p->connectTo(server.port()));
        if (i % 3 == 1)        // a head that never ends
            p->send("POST /RemoteFunction HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        else if (i % 3 == 2)   // a body that never comes
            p->send("POST /RemoteFunction HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\nab");
        stalled.push_back(std::move(p));
    }
    QThread::msleep(200);
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        auto c = connection(server.port(), u"next"_s);
        QVERIFY(c->serverTime().isValid());
        QVERIFY2(t.elapsed() < 1000, qPrintable(u"answered after %1 ms"_s.arg(t.elapsed())));
    }
    // sixteen clients at once, each a new socket, all answered within the second
    std::atomic<int> slow{0}, failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i) {
        clients.emplace_back([&] {
            RawPeer p;
            QElapsedTimer t;
            t.start();
            if (!p.connectTo(server.port()) || !p.send(timeRequest()) || p.readResponse(5000) != 200)
                ++failed;
            else if (t.elapsed() >= 1000)
                ++slow;
        });
    }
    for (auto &t : clients)
        t.join();
    QCOMPARE(failed.load(), 0);
    QCOMPARE(slow.load(), 0);
    QCOMPARE(server.terminate(), 0);
}

// A client that reads a streamed list slowly: the server holds a few megabytes of the answer,
// not the answer, and the statement ends at the request's time limit with a last frame that
// says why, instead of holding its snapshot while the client reads.
void TestHttpFront::slowReaderOfAStreamedListIsStoppedInTime()
{
    vxtest::ServerProcess server;
    server.extraSettings = {{u"statementTimeoutMs"_s, 3000}};
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    const QString sid = rawLogin(server.port(), def());
    QVERIFY(!sid.isEmpty());
    // 1,000,000 rows of about 110 bytes: some 110 MB as the wire carries them.
    constexpr int kRows = 1000000;
    const QString sql = u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                        "select i, substr('0000000000000000000000000000000000000000000000000000000000000000"
                        "000000000000000000000000000000000000000000000' || i, -100, 100) as t from n"_s.arg(kRows);
    RawPeer peer;
    QVERIFY(peer.connectTo(server.port(), "127.0.0.1", 64 * 1024));
    const qint64 before = rssKb(server.pid());
    QVERIFY(peer.send(post(cbor(QCborMap{{u"op"_s, u"query"_s}, {u"sid"_s, sid}, {u"sql"_s, sql},
                                         {u"params"_s, QCborMap()}, {u"pack"_s, true},
                                         {u"stream"_s, 2000}, {u"first"_s, 100}}))));
    // 16 kB every 50 ms for 6 s: past the limit, far from the end of the answer.
    qint64 most = 0;
    QElapsedTimer slow;
    slow.start();
    while (slow.elapsed() < 6000) {
        peer.fill(50, 16 * 1024);
        QThread::msleep(50);
        most = qMax(most, rssKb(server.pid()));
    }
    QElapsedTimer rest;
    rest.start();
    bool complete = false;
    QList<QCborMap> frames;
    while (!complete && rest.elapsed() < 60000) {
        if (peer.fill(200) < 0)
            break;
        frames = framesOf(peer.received(), &complete);
    }
    QVERIFY2(complete, "the answer did not end");
    QVERIFY(frames.size() >= 2);
    const QCborMap last = frames.last();
    QVERIFY(!last.value(wire::kOk).toBool(true));
    const QString why = last.value(wire::kError).toString();
    QVERIFY2(why.contains(u"时限"_s), qPrintable(why));
    QVERIFY2(peer.received().size() < 40ll << 20,
             qPrintable(u"%1 bytes of the answer went out"_s.arg(peer.received().size())));
    qInfo("slow reader: server memory %lld kB before, at most %lld kB while the reader lagged; "
          "%lld bytes sent before the stop", before, most, qint64(peer.received().size()));
    QVERIFY2(most - before < 40 * 1024, qPrintable(u"the server grew by %1 kB"_s.arg(most - before)));
    // and it goes on serving
    QVERIFY(connection(server.port())->serverTime().isValid());
    QCOMPARE(server.terminate(), 0);
}

// An answer in one piece that the socket cannot take at once: the worker sends what it can and
// the I/O thread the rest; the peer gets every byte once, in order, and the next answer after it.
void TestHttpFront::answerLargerThanTheSocketTakesComesWhole()
{
    vxtest::ServerProcess server;
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    const QString sid = rawLogin(server.port(), def());
    QVERIFY(!sid.isEmpty());
    constexpr int kRows = 100000;   // some 11 MB, more than a socket's buffers hold
    const QString sql = u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                        "select i, 'row ' || i || substr('%2', 1, 90) as t from n"_s.arg(kRows).arg(QString(90, u'x'));
    RawPeer peer;
    QVERIFY(peer.connectTo(server.port(), "127.0.0.1", 64 * 1024));
    QVERIFY(peer.send(post(cbor(QCborMap{{u"op"_s, u"query"_s}, {u"sid"_s, sid}, {u"sql"_s, sql},
                                         {u"params"_s, QCborMap()}}))));
    QThread::msleep(300);   // the answer is ready and the socket full before anything is read
    QByteArray body;
    QCOMPARE(peer.readResponse(60000, &body), 200);
    const QCborMap answer = decodeMessage(body);
    QVERIFY2(answer.value(wire::kOk).toBool(), qPrintable(answer.value(wire::kError).toString()));
    const QCborArray rows = answer.value(u"rows"_s).toArray();
    QCOMPARE(rows.size(), kRows);
    for (int r = 0; r < kRows; r += 4999) {
        QCOMPARE(rows.at(r).toArray().at(0).toInteger(), qint64(r + 1));
        QCOMPARE(rows.at(r).toArray().at(1).toString(), u"row %1"_s.arg(r + 1) + QString(90, u'x'));
    }
    QCOMPARE(rows.last().toArray().at(0).toInteger(), qint64(kRows));
    // the same socket serves the next request
    QVERIFY(peer.send(timeRequest()));
    QCOMPARE(peer.readResponse(10000, &body), 200);
    QCOMPARE(server.terminate(), 0);
}

void TestHttpFront::slowPeersAreCut_data()
{
    QTest::addColumn<QByteArray>("opening");      // sent at once
    QTest::addColumn<QByteArray>("trickle");      // then one piece every 100 ms
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("status");              // what the server says before closing (0 = nothing)
    const QByteArray head = "POST /RemoteFunction HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // time-outs of this server: head 1 s, body 1 s idle and 1000 bytes/s, keep-alive 1 s
    QTest::newRow("silent socket") << QByteArray() << QByteArray() << 800 << 2500 << 0;
    QTest::newRow("trickling head") << QByteArray("POST /Remote") << QByteArray("x") << 800 << 2500 << 408;
    QTest::newRow("stalled body") << head + "Content-Length: 100\r\n\r\n0123456789" << QByteArray() << 800 << 2500 << 408;
    QTest::newRow("trickling body") << head + "Content-Length: 100000\r\n\r\n" << QByteArray(20, 'b') << 800 << 3500 << 408;
    QTest::newRow("trickling chunks") << head + "Transfer-Encoding: chunked\r\n\r\n" << QByteArray("1\r\nb\r\n") << 800 << 3500 << 408;
    QTest::newRow("idle after an answer") << timeRequest() << QByteArray() << 800 << 2500 << 200;
}

void TestHttpFront::slowPeersAreCut()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, trickle);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, status);
    static vxtest::ServerProcess server;
    if (!server.isRunning()) {
        server.extraSettings = {{u"headerTimeoutSeconds"_s, 1}, {u"bodyTimeoutSeconds"_s, 1},
                                {u"minBodyBytesPerSecond"_s, 1000}, {u"keepAliveSeconds"_s, 1}};
        QString error;
        QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    }
    RawPeer peer;
    QVERIFY(peer.connectTo(server.port()));
    if (!opening.isEmpty())
        QVERIFY(peer.send(opening));
    QElapsedTimer since;
    since.start();
    qint64 lastTrickle = 0;
    const qint64 closedAfter = peer.msUntilClosed(8000, [&] {
        if (!trickle.isEmpty() && since.elapsed() - lastTrickle >= 100) {
            peer.send(trickle);
            lastTrickle = since.elapsed();
        }
    });
    QVERIFY2(closedAfter >= 0, "the server kept the socket");
    QVERIFY2(closedAfter >= minMs && closedAfter <= maxMs, qPrintable(u"closed after %1 ms"_s.arg(closedAfter)));
    const QByteArray got = peer.received();
    if (status == 0)
        QVERIFY2(got.isEmpty(), got.constData());
    else
        QVERIFY2(got.startsWith("HTTP/1.1 " + QByteArray::number(status)), got.constData());
    if (status == 408)
        QVERIFY(got.contains("too slow"));
}

void TestHttpFront::requestRateIsLimitedPerClientAddress()
{
    vxtest::ServerProcess server;
    server.extraSettings = {{u"requestsPerSecond"_s, 0.5}, {u"requestBurst"_s, 10}};
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));

    auto burst = [&](const char *from, int count, const QByteArray &extra = {}) {
        QMap<int, int> statuses;
        for (int i = 0; i < count; ++i) {
            RawPeer p;
            p.connectTo(server.port(), from);
            p.send(post(cbor(QCborMap{{u"op"_s, u"time"_s}, {u"sid"_s, u"nosuch"_s}}), extra));
            QByteArray head;
            const int s = p.readResponse(5000, nullptr, &head);
            ++statuses[s];
            if (s == 429 && !head.contains("Retry-After: 1"))
                ++statuses[-429];
        }
        return statuses;
    };
    const QMap<int, int> first = burst("127.0.0.1", 20);
    QVERIFY2(first.value(200) >= 10 && first.value(200) <= 11, qPrintable(QString::number(first.value(200))));
    QCOMPARE(first.value(200) + first.value(429), 20);
    QCOMPARE(first.value(-429), 0);
    // Another address has a bucket of its own; naming another address without being a
    // trusted proxy changes nothing.
    QCOMPARE(burst("127.0.0.2", 5).value(200), 5);
    QCOMPARE(burst("127.0.0.1", 3, "X-Forwarded-For: 198.51.100.77\r\n").value(429), 3);
    // The client waits as asked and goes on: a busy moment is no error for the user.
    QElapsedTimer t;
    t.start();
    auto c = connection(server.port(), u"patient"_s);
    QVERIFY(c->serverTime().isValid());
    QVERIFY(t.elapsed() >= 150);   // it did have to wait
    QCOMPARE(server.terminate(), 0);
}

void TestHttpFront::connectionsAreCapped()
{
    vxtest::ServerProcess server;
    server.extraSettings = {{u"maxConnectionsPerAddress"_s, 3}, {u"maxConnections"_s, 5}};
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    auto ask = [&](RawPeer &p) {
        return p.send(timeRequest()) ? p.readResponse(5000) : -1;
    };
    RawPeer a[3];
    for (RawPeer &p : a)
        QVERIFY(p.connectTo(server.port(), "127.0.0.1"));
    QThread::msleep(100);
    RawPeer fourth;
    QVERIFY(fourth.connectTo(server.port(), "127.0.0.1"));
    QByteArray body;
    const int refused = fourth.readResponse(3000, &body);
    QVERIFY2(refused == 503 || refused == -1, qPrintable(QString::number(refused)));
    RawPeer b[2];
    for (RawPeer &p : b)
        QVERIFY(p.connectTo(server.port(), "127.0.0.2"));   // another address: 5 in all
    QThread::msleep(100);
    RawPeer sixth;
    QVERIFY(sixth.connectTo(server.port(), "127.0.0.3"));
    const int full = sixth.readResponse(3000);
    QVERIFY2(full == 503 || full == -1, qPrintable(QString::number(full)));
    // the sockets that got in are served
    for (RawPeer &p : a)
        QCOMPARE(ask(p), 200);
    QCOMPARE(ask(b[0]), 200);
    // a freed place is taken again
    a[0].close();
    QThread::msleep(100);
    RawPeer again;
    QVERIFY(again.connectTo(server.port(), "127.0.0.1"));
    QCOMPARE(ask(again), 200);
    QCOMPARE(server.terminate(), 0);
}

void TestHttpFront::twentyShopPcsBehindOneAddressPassTheDefaults()
{
    // Twenty PCs of a shop behind one NAT address, each with its connection and a second socket
    // of its own, opening windows (a burst of twenty requests each) at the same moment: the
    // default caps and rates never refuse them, however fast the burst comes.
    vxtest::ServerProcess server;
    server.quiet = false;
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    std::atomic<int> failures{0}, answered{0};
    std::vector<std::thread> pcs;
    for (int pc = 0; pc < 20; ++pc) {
        pcs.emplace_back([&, pc] {
            try {
                auto main = connection(server.port(), u"PC%1"_s.arg(pc));
                for (int i = 0; i < 10; ++i) {
                    main->serverTime();
                    RawPeer second;   // a worker thread's socket
                    if (!second.connectTo(server.port()) || !second.send(timeRequest())
                        || second.readResponse(10000) != 200)
                        throw DataError(u"second socket refused"_s);
                    answered += 2;
                }
            } catch (const DataError &) {
                ++failures;
            }
        });
    }
    for (auto &t : pcs)
        t.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(answered.load(), 400);
    QCOMPARE(server.terminate(), 0);
    const QString log = server.stderrText();
    QVERIFY2(!log.contains(u"too many"_s) && !log.contains(u"server busy"_s), qPrintable(log.right(2000)));
}

void TestHttpFront::forwardedForOnlyFromTrustedProxies()
{
    vxtest::ServerProcess server;
    server.extraSettings = {{u"trustedProxies"_s, QStringList{u"127.0.0.2"_s}}};
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    struct Case {
        const char *from;
        QByteArray header;
        QString label;
        QString ip;   // what the engine must have been told
    };
    const QList<Case> cases = {
        {"127.0.0.1", "X-Forwarded-For: 198.51.100.7\r\n", u"untrusted peer"_s, u"127.0.0.1"_s},
        {"127.0.0.2", "X-Forwarded-For: 198.51.100.8\r\n", u"trusted proxy"_s, u"198.51.100.8"_s},
        {"127.0.0.2", "X-Forwarded-For: 203.0.113.5, 198.51.100.9\r\n", u"forged first hop"_s, u"198.51.100.9"_s},
        {"127.0.0.2", "X-Forwarded-For: nonsense\r\n", u"malformed header"_s, u"127.0.0.2"_s},
        {"127.0.0.2", QByteArray(), u"proxy without header"_s, u"127.0.0.2"_s},
    };
    for (const Case &c : cases) {
        RawPeer p;
        QVERIFY(p.connectTo(server.port(), c.from));
        QVERIFY(p.send(post(cbor(QCborMap{{u"op"_s, u"open"_s}, {u"def"_s, def()}, {u"label"_s, c.label}}), c.header)));
        QByteArray body;
        QCOMPARE(p.readResponse(10000, &body), 200);
        QVERIFY(decodeMessage(body).value(u"ok"_s).toBool());
    }
    auto admin = connection(server.port(), u"admin"_s);
    vxtest::loginAsAdmin(*admin);
    QHash<QString, QString> seen;
    for (const ClientInfo &ci : admin->clients())
        seen.insert(ci.label, ci.ip);
    for (const Case &c : cases)
        QVERIFY2(seen.value(c.label) == c.ip, qPrintable(c.label + u": "_s + seen.value(c.label)));
    QCOMPARE(server.terminate(), 0);
}

void TestHttpFront::sigtermFinishesRunningRequests_data()
{
    QTest::addColumn<qint64>("rows");             // the running query counts this far (0 = none)
    QTest::addColumn<int>("shutdownSeconds");
    QTest::addColumn<bool>("answered");           // the running request gets its answer
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("maxStopMs");           // from SIGTERM to the end of the process
    QTest::newRow("only an idle keep-alive socket") << qint64(0) << 10 << false << 0 << 1000;
    QTest::newRow("request finishes within the deadline") << qint64(3000000) << 20 << true << 0 << 20000;
    QTest::newRow("request runs past the deadline") << qint64(1000000000) << 1 << false << 1 << 2500;
}

void TestHttpFront::sigtermFinishesRunningRequests()
{
    QFETCH(qint64, rows);
    QFETCH(int, shutdownSeconds);
    QFETCH(bool, answered);
    QFETCH(int, exitCode);
    QFETCH(int, maxStopMs);
    vxtest::ServerProcess server;
    server.extraSettings = {{u"shutdownSeconds"_s, shutdownSeconds}, {u"keepAliveSeconds"_s, 60}};
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));
    auto idle = connection(server.port(), u"idle"_s);     // keeps its keep-alive socket open
    QVERIFY(idle->serverTime().isValid());

    std::atomic<int> outcome{0};   // 1 = answered, 2 = failed
    std::atomic<bool> sent{false};
    std::thread worker;
    if (rows > 0) {
        worker = std::thread([&] {
            try {
                auto c = connection(server.port(), u"busy"_s);
                vxtest::loginAsAdmin(*c);
                Dataset ds(c.get(), u"with recursive c(x) as (select 1 union all select x + 1 from c "
                                     "where x < :n) select count(*) as n from c"_s);
                ds.setParam(u"n"_s, rows);
                sent = true;
                ds.open();
                outcome = ds.value(0, 0).toLongLong() == rows ? 1 : 2;
            } catch (const DataError &) {
                outcome = 2;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(sent.load(), 30000);
        QThread::msleep(300);
        QCOMPARE(outcome.load(), 0);   // still running when the signal comes
    }
    QElapsedTimer t;
    t.start();
    const int code = server.terminate();
    const qint64 stopMs = t.elapsed();
    if (worker.joinable())
        worker.join();
    QCOMPARE(code, exitCode);
    QVERIFY2(stopMs <= maxStopMs, qPrintable(u"stopped after %1 ms"_s.arg(stopMs)));
    if (rows > 0)
        QCOMPARE(outcome.load(), answered ? 1 : 2);
    QVERIFY_THROWS_EXCEPTION(DataError, idle->serverTime());   // nothing listens any more
}

void TestHttpFront::tls_data()
{
    QTest::addColumn<QString>("serverCert");    // file name in the certificate folder
    QTest::addColumn<QString>("clientCa");      // empty = the system's CAs
    QTest::addColumn<bool>("viaSettingsFile");  // the client reads the CA file from VXSet.ini
    QTest::addColumn<bool>("connects");
    QTest::newRow("chain deployment, client has the CA") << u"server-chain.pem"_s << u"ca.pem"_s << false << true;
    QTest::newRow("CA file from VXSet.ini") << u"server-chain.pem"_s << u"ca.pem"_s << true << true;
    QTest::newRow("certificate for another host") << u"other-chain.pem"_s << u"ca.pem"_s << false << false;
    QTest::newRow("another host, the address only in the common name") << u"cnonly-chain.pem"_s << u"ca.pem"_s << false << false;
    QTest::newRow("private CA, client without the CA file") << u"server-chain.pem"_s << QString() << false << false;
    QTest::newRow("private CA, settings without the CA file") << u"server-chain.pem"_s << QString() << true << false;
}

void TestHttpFront::tls()
{
    QFETCH(QString, serverCert);
    QFETCH(QString, clientCa);
    QFETCH(bool, viaSettingsFile);
    QFETCH(bool, connects);
    // A private CA of the chain and, signed by it, certificates for the server's address, for
    // another host, and for another host with the server's address in the common name only;
    // each served with the CA behind it, as a chain file. Made once.
    const QDir certs(m_dir.filePath(u"certs"_s));
    if (!certs.exists(u"ca.pem"_s)) {
        QDir().mkpath(certs.path());
        auto f = [&](const QString &n) { return certs.filePath(n); };
        if (!runOpenssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                         u"-nodes"_s, u"-keyout"_s, f(u"ca-key.pem"_s), u"-out"_s, f(u"ca.pem"_s),
                         u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=Chain Test CA"_s}))
            QSKIP("openssl cannot make test certificates here");
        QVERIFY(runOpenssl({u"genpkey"_s, u"-algorithm"_s, u"EC"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s,
                            u"-out"_s, f(u"key.pem"_s)}));
        struct Leaf {
            QString name, subject, san;
        };
        const QList<Leaf> leaves = {
            {u"server"_s, u"/CN=127.0.0.1"_s, u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s},
            {u"other"_s, u"/CN=other.example"_s, u"subjectAltName=DNS:other.example"_s},
            {u"cnonly"_s, u"/CN=127.0.0.1"_s, u"subjectAltName=DNS:other.example"_s},
        };
        QFile ca(f(u"ca.pem"_s));
        QVERIFY(ca.open(QIODevice::ReadOnly));
        const QByteArray caPem = ca.readAll();
        for (const Leaf &l : leaves) {
            QFile ext(f(l.name + u".ext"_s));
            QVERIFY(ext.open(QIODevice::WriteOnly));
            ext.write(l.san.toUtf8() + "\n");
            ext.close();
            QVERIFY(runOpenssl({u"req"_s, u"-new"_s, u"-key"_s, f(u"key.pem"_s), u"-subj"_s, l.subject,
                                u"-out"_s, f(l.name + u".csr"_s)}));
            QVERIFY(runOpenssl({u"x509"_s, u"-req"_s, u"-in"_s, f(l.name + u".csr"_s), u"-CA"_s, f(u"ca.pem"_s),
                                u"-CAkey"_s, f(u"ca-key.pem"_s), u"-CAcreateserial"_s, u"-days"_s, u"2"_s,
                                u"-extfile"_s, f(l.name + u".ext"_s), u"-out"_s, f(l.name + u".pem"_s)}));
            QFile leaf(f(l.name + u".pem"_s));
            QFile chain(f(l.name + u"-chain.pem"_s));
            QVERIFY(leaf.open(QIODevice::ReadOnly) && chain.open(QIODevice::WriteOnly));
            chain.write(leaf.readAll() + caPem);
        }
    }
    vxtest::ServerProcess server;
    server.extraSettings = {{u"tlsCert"_s, certs.filePath(serverCert)}, {u"tlsKey"_s, certs.filePath(u"key.pem"_s)}};
    QString error;
    QVERIFY2(server.start(m_dir.path(), m_defs, &error), qPrintable(error));

    auto attempt = [&]() -> bool {
        if (viaSettingsFile) {
            QTemporaryDir programDir;
            setProgramDir(programDir.path());
            Settings ini(programDir.filePath(u"VXSet.ini"_s));
            if (!clientCa.isEmpty()) {
                QFile::copy(certs.filePath(clientCa), programDir.filePath(u"chain-ca.pem"_s));
                ini.setCaFile(u"chain-ca.pem"_s);   // relative to the program folder
            }
            StartupSettings s;
            s.serverAddress = u"https://127.0.0.1"_s;
            s.port = server.port();
            s.connectionName = def();
            TDMDB &dm = TDMDB::instance();
            try {
                dm.openConnection(s, ini.file().path());
                const bool ok = dm.RFConn.serverTime().isValid();
                dm.disconnect();
                return ok;
            } catch (const DataError &) {
                dm.disconnect();
                return false;
            }
        }
        TransportOptions o;
        o.address = u"https://127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 20;
        if (!clientCa.isEmpty())
            o.caFile = certs.filePath(clientCa);
        try {
            Connection c(makeTransport(o));
            c.open(def(), u"tls"_s, QString());
            if (!c.serverTime().isValid())
                return false;
            const CallResult login = c.call(u"SP_Login"_s, {{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, vxtest::kAdminPassword},
                                                            {u"mdbh"_s, u"MD001"_s}});
            if (login.output(u"Ret"_s).toLongLong() != 0)
                return false;
            // A list of many frames through TLS: the frames that queue up while the socket is
            // full leave in partial writes, and every row still comes once, in order.
            constexpr int kRows = 200000;   // some 20 MB: more than the socket and the queue hold
            Dataset list(&c, u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                             "select i, 'row ' || i || substr('%2', 1, 90) as t from n"_s
                                 .arg(kRows).arg(QString(90, u'x')));
            list.open();
            if (list.rowCount() != kRows) {
                qWarning("TLS list: %d rows of %d", list.rowCount(), kRows);
                return false;
            }
            for (int r = 0; r < kRows; r += 997)
                if (list.value(r, 0).toInt() != r + 1
                    || list.value(r, 1).toString() != u"row %1"_s.arg(r + 1) + QString(90, u'x')) {
                    qWarning("TLS list: row %d reads %s", r, qPrintable(list.value(r, 1).toString()));
                    return false;
                }
            return list.fetchError().isEmpty() && list.value(kRows - 1, 0).toInt() == kRows;
        } catch (const DataError &e) {
            qWarning("%s", qPrintable(e.message()));
            return false;
        }
    };
    QCOMPARE(attempt(), connects);
    // A refused handshake costs the server nothing: it still serves the next client.
    if (!connects) {
        TransportOptions o;
        o.address = u"https://127.0.0.1"_s;
        o.port = server.port();
        o.caFile = certs.filePath(u"ca.pem"_s);
        o.timeoutSeconds = 20;
        if (serverCert == u"server-chain.pem"_s) {
            Connection c(makeTransport(o));
            c.open(def(), u"tls"_s, QString());
            QVERIFY(c.serverTime().isValid());
        }
    }
    QCOMPARE(server.terminate(), 0);
}

QTEST_GUILESS_MAIN(TestHttpFront)
#include "tst_httpfront.moc"

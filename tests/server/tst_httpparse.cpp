// The request reader of the vxserver front, fed as a socket would feed it: whole, in pieces
// and byte by byte. Limits hold while bytes arrive (a chunk's announced size counts before
// its data), and the client address follows X-Forwarded-For only behind trusted proxies.

#include "server/httpconfig.h"
#include "server/httpparse.h"

#include <QtTest>

using namespace vx::server;
using namespace vx::server::http;
using namespace Qt::StringLiterals;

namespace {

// What run() reports for one request: the refusal status, or on completion the body, the bytes
// left over and two flags read from the parsed head.
struct Outcome {
    int status = 0;             // 0 = a complete request, else the refusal's status
    // Filled only when the request completes; stays empty on a refusal or while still waiting.
    QByteArray body;
    QByteArray rest;            // bytes left for the next request
    // Taken from the parsed head only on completion, so it stays false for every refusal and for
    // an unfinished request.
    bool keepAlive = false;
    bool expectContinue = false;
    int fedWhenRefused = -1;    // bytes given when the refusal came
};

// Feeds `wire` in pieces of `step` bytes (0 = all at once) until the request is complete or
// refused.
Outcome run(const QByteArray &wire, int step, const Limits &limits)
{
    // A fresh parser on each call, so the three step sizes used by requests() never share parser
    // state.
    RequestParser p(limits);
    Outcome o;
    // The parser's input buffer: feed takes bytes out of it, so whatever is still in it after
    // completion belongs to the next request.
    QByteArray in;
    qsizetype given = 0;
    while (true) {
        // Step 0 hands over all that is left; otherwise at most step bytes, fewer at the end.
        // Example: a 20-byte wire with step 7 arrives as 7, 7 and 6 bytes.
        const qsizetype n = step == 0 ? wire.size() - given : qMin<qsizetype>(step, wire.size() - given);
        in.append(wire.mid(given, n));
        given += n;
        RequestParser::Status st;
        // HeadReady means only that the head is parsed, so feed runs again on the same buffer to
        // read the body; the loop stops at any other status.
        do {
            st = p.feed(in);
        } while (st == RequestParser::Status::HeadReady);
        if (st == RequestParser::Status::Error) {
            o.status = p.status();
            // The total handed over so far; with step 1 this is the exact byte count at which the
            // refusal came.
            o.fedWhenRefused = int(given);
            return o;
        }
        if (st == RequestParser::Status::Complete) {
            const Body body = p.takeBody();
            o.body = QByteArray(body.bytes().constData(), body.size());   // a copy outlives the body
            // The parser may stop partway through a piece, so the leftover is what is still in the
            // buffer plus the part of the wire not yet handed over.
            o.rest = in + wire.mid(given);
            o.keepAlive = p.head().keepAlive;
            o.expectContinue = p.head().expectContinue;
            return o;
        }
        // The whole wire was fed without a result. No row in requests() expects -1, so a parser
        // that keeps waiting fails the status check.
        if (given >= wire.size()) {
            o.status = -1;   // still waiting for more
            return o;
        }
    }
}

// Builds a chunked body from the pieces. Example: {"hel", "lo"} gives 3\r\nhel\r\n2\r\nlo\r\n
// followed by the zero-size last chunk and the empty line that ends the trailer.
QByteArray chunked(const QList<QByteArray> &chunks)
{
    QByteArray out;
    for (const QByteArray &c : chunks)
        out += QByteArray::number(c.size(), 16) + "\r\n" + c + "\r\n";
    return out + "0\r\n\r\n";
}

// A request line and one field with no closing blank line, so each row appends its own fields and
// must end the head with its own CRLF.
const QByteArray kHead = "POST /RemoteFunction HTTP/1.1\r\nHost: x\r\n";

} // namespace

// Each _data slot fills the table read by the slot of the same name, and every row runs once per
// table entry.
class TestHttpParse : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void chunkAnnouncedPastTheLimitIsRefusedBeforeItsData();
    void largeBodyIsStoredWhole();
    void forwardedFor_data();
    void forwardedFor();
    void addressRanges_data();
    void addressRanges();
    void plainHttpOnlyOnLoopback_data();
    void plainHttpOnlyOnLoopback();
};

void TestHttpParse::requests_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("keepAlive");

    // 900 bytes makes the third chunk's size line "384", which has more than one hex digit, while
    // the total of 905 stays under the 1,000-byte limit.
    const QByteArray big(900, 'b');
    QTest::newRow("content length") << kHead + "Content-Length: 5\r\n\r\nhello" << 0 << QByteArray("hello") << QByteArray() << true;
    QTest::newRow("no body") << kHead + "\r\n" << 0 << QByteArray() << QByteArray() << true;
    QTest::newRow("chunked") << kHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked({"hel", "lo", big})
                             << 0 << QByteArray("hello" + big) << QByteArray() << true;
    // The size is read up to the semicolon, the trailer field after the last chunk is consumed and
    // never reaches the body, and the coding name is matched in any case.
    QTest::newRow("chunk extension and trailer")
        << kHead + "Transfer-Encoding: Chunked\r\n\r\n5;name=v\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n"
        << 0 << QByteArray("hello") << QByteArray() << true;
    // Bytes after the declared length are the start of the next request and must come back
    // untouched as rest.
    QTest::newRow("pipelined request stays")
        << kHead + "Content-Length: 2\r\n\r\nab" + kHead + "\r\n" << 0 << QByteArray("ab") << kHead + "\r\n" << true;
    // Empty lines before the request line are skipped, not refused.
    QTest::newRow("blank lines before the request") << "\r\n\r\n" + kHead + "\r\n" << 0 << QByteArray() << QByteArray() << true;
    // HTTP/1.1 keeps the connection open by default; this field turns that off.
    QTest::newRow("connection close") << kHead + "Connection: close\r\n\r\n" << 0 << QByteArray() << QByteArray() << false;
    QTest::newRow("HTTP/1.0 closes by default") << QByteArray("POST /RemoteFunction HTTP/1.0\r\n\r\n")
                                                << 0 << QByteArray() << QByteArray() << false;
    // HTTP/1.0 closes by default unless the client asks for keep-alive, and the token is matched
    // in any case.
    QTest::newRow("HTTP/1.0 keep-alive") << QByteArray("POST /RemoteFunction HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n")
                                         << 0 << QByteArray() << QByteArray() << true;

    // limits: 1,000-byte bodies, 512-byte heads, 8 header fields
    QTest::newRow("length over the limit") << kHead + "Content-Length: 1001\r\n\r\n" << 413 << QByteArray() << QByteArray() << false;
    // A length too long for any integer type still counts as too large (413), not as malformed and
    // not as a wrapped small number.
    QTest::newRow("length of 30 digits") << kHead + "Content-Length: 999999999999999999999999999999\r\n\r\n" << 413 << QByteArray() << QByteArray() << false;
    // 600 + 401 = 1,001 bytes, one over the limit. The total over all chunks counts, not each
    // chunk alone.
    QTest::newRow("chunks adding up past the limit")
        << kHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked({QByteArray(600, 'a'), QByteArray(401, 'a')})
        << 413 << QByteArray() << QByteArray() << false;
    // 600 + 400 = 1,000 exactly is accepted, so a body may be as large as the limit.
    QTest::newRow("chunks exactly at the limit")
        << kHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked({QByteArray(600, 'a'), QByteArray(400, 'a')})
        << 0 << QByteArray(1000, 'a') << QByteArray() << true;
    // 24 hex digits overflow a 64-bit size, and the result is still a 413.
    QTest::newRow("huge chunk size") << kHead + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffffffff\r\n" << 413 << QByteArray() << QByteArray() << false;
    // The 40-byte kHead plus a 600-byte field passes the 512-byte head limit.
    QTest::newRow("head too large") << kHead + "X-Pad: " + QByteArray(600, 'p') + "\r\n\r\n" << 431 << QByteArray() << QByteArray() << false;
    // A head with no blank line must be refused once it passes 512 bytes, not kept waiting for its
    // end.
    QTest::newRow("head never ends") << kHead + QByteArray(600, 'p') << 431 << QByteArray() << QByteArray() << false;
    // kHead already has Host, so 9 more fields make 10, over the limit of 8.
    QByteArray many = kHead;
    for (int i = 0; i < 9; ++i)
        many += "X-" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("too many fields") << many + "\r\n" << 431 << QByteArray() << QByteArray() << false;

    // malformed or smuggling
    QTest::newRow("length and chunked together")
        << kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" << 400 << QByteArray() << QByteArray() << false;
    QTest::newRow("two different lengths") << kHead + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd" << 400 << QByteArray() << QByteArray() << false;
    // A sign in front of the digits is refused even where a general number parser would take it.
    QTest::newRow("signed length") << kHead + "Content-Length: +3\r\n\r\nabc" << 400 << QByteArray() << QByteArray() << false;
    // Any coding other than plain chunked gets 501.
    QTest::newRow("gzip coding") << kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n" << 501 << QByteArray() << QByteArray() << false;
    QTest::newRow("bad chunk size") << kHead + "Transfer-Encoding: chunked\r\n\r\nxyz\r\n" << 400 << QByteArray() << QByteArray() << false;
    // Four data bytes follow a size of 3, so the byte where CR LF must follow is an X.
    QTest::newRow("chunk without CR LF") << kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n" << 400 << QByteArray() << QByteArray() << false;
    // A continuation line that starts with blanks (folding) is refused.
    QTest::newRow("folded field") << kHead + "X-A: 1\r\n  2\r\n\r\n" << 400 << QByteArray() << QByteArray() << false;
    QTest::newRow("space before colon") << kHead + "X-A : 1\r\n\r\n" << 400 << QByteArray() << QByteArray() << false;
    // One line ends in a bare LF while the later lines use CRLF, and the whole request is refused.
    QTest::newRow("bare LF") << QByteArray("POST /RemoteFunction HTTP/1.1\nHost: x\r\n\r\n") << 400 << QByteArray() << QByteArray() << false;
    // A request line with version 2.0 gets 505, not 400.
    QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 505 << QByteArray() << QByteArray() << false;
    // Sixteen bytes that do not form a request line and end in a blank line, so the head is
    // complete. The explicit length keeps the zero bytes.
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 16) << 400 << QByteArray() << QByteArray() << false;
    // An Expect value the parser does not handle is refused with 417.
    QTest::newRow("odd expectation") << kHead + "Expect: something\r\n\r\n" << 417 << QByteArray() << QByteArray() << false;
}

void TestHttpParse::requests()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, rest);
    QFETCH(bool, keepAlive);
    // Small limits, so short rows can cross each one.
    Limits limits;
    limits.maxBodyBytes = 1000;
    limits.maxHeadBytes = 512;
    limits.maxHeaderCount = 8;
    // Step 7 splits CRLF pairs, size lines and field names at odd points. Every row must give the
    // same result for all three step sizes.
    for (int step : {0, 1, 7}) {   // all at once, byte by byte, in odd pieces
        const Outcome o = run(wire, step, limits);
        // The message names the step, so a failure shows which split broke it.
        QVERIFY2(o.status == status, qPrintable(u"step %1: status %2"_s.arg(step).arg(o.status)));
        // For refusals only the status is compared; body, rest and keepAlive are not checked.
        if (status != 0)
            continue;
        QCOMPARE(o.body, body);
        QCOMPARE(o.rest, rest);
        QCOMPARE(o.keepAlive, keepAlive);
    }
}

void TestHttpParse::chunkAnnouncedPastTheLimitIsRefusedBeforeItsData()
{
    Limits limits;
    limits.maxBodyBytes = 1000;
    // A complete first chunk of 0x200 = 512 bytes, which is within the 1,000-byte limit.
    const QByteArray start = kHead + "Transfer-Encoding: chunked\r\n\r\n" + "200\r\n" + QByteArray(0x200, 'a') + "\r\n";
    // The second size line announces another 512, for a total of 1,024. Feeding one byte at a time
    // makes fedWhenRefused show when the refusal came.
    const Outcome o = run(start + "200\r\n" + QByteArray(0x200, 'a') + "\r\n0\r\n\r\n", 1, limits);
    QCOMPARE(o.status, 413);
    QCOMPARE(o.fedWhenRefused, start.size() + 5);   // right after the second size line
    // A 1 GB announcement is refused with nothing of it buffered.
    RequestParser p(limits);
    // 0x40000000 is 1,073,741,824 bytes. The buffer holds only the size line and none of the data.
    QByteArray in = kHead + "Transfer-Encoding: chunked\r\n\r\n40000000\r\n";
    // The first feed stops at HeadReady with the size line still in the buffer, and the second
    // feed reads it.
    QCOMPARE(p.feed(in), RequestParser::Status::HeadReady);
    QCOMPARE(p.feed(in), RequestParser::Status::Error);
    QCOMPARE(p.status(), 413);
    // No body bytes are held, which shows the refusal came from the announced size alone.
    QCOMPARE(p.bodyBytes(), 0);
    // A request after a completed one starts clean.
    RequestParser q(limits);
    QByteArray two = kHead + "Content-Length: 3\r\n\r\nabc";
    // The whole request is in the buffer, so feed moves past HeadReady to its final status in the
    // same loop.
    while (q.feed(two) == RequestParser::Status::HeadReady) {}
    QCOMPARE(q.takeBody().bytes(), QByteArray("abc"));   // small bodies are plain byte arrays
    // reset() is called between requests. started() being false afterwards shows that nothing of
    // the first request remains.
    q.reset();
    QVERIFY(!q.started());
    // A new buffer, because the first one was consumed by the first request.
    two = kHead + "Content-Length: 2\r\n\r\nde";
    while (q.feed(two) == RequestParser::Status::HeadReady) {}
    QCOMPARE(q.takeBody().bytes(), QByteArray("de"));
}

void TestHttpParse::largeBodyIsStoredWhole()
{
    // Past 1 MB the body moves to a mapping of its own; its bytes must come through unchanged,
    // chunked and with a length.
    Limits limits;
    // 8 MiB leaves room for the 3 MiB body, so the body limit is never reached here.
    limits.maxBodyBytes = 8 << 20;
    // Every byte is (i * 131) >> 3 cut to a char, which varies the bytes so a shifted or lost
    // range cannot compare equal. Example: i = 1 gives 16.
    QByteArray data(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131) >> 3);
    QList<QByteArray> pieces;
    // 3,145,728 bytes in 100,000-byte pieces gives 32 chunks, the last one 45,728 bytes long.
    for (qsizetype at = 0; at < data.size(); at += 100000)
        pieces << data.mid(at, 100000);
    for (const QByteArray &wire : {kHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked(pieces),
                                   kHead + "Content-Length: " + QByteArray::number(data.size()) + "\r\n\r\n" + data}) {
        // Pieces of 65,536 bytes land inside chunks and size lines, so the stored body is built up
        // across many feeds.
        const Outcome o = run(wire, 65536, limits);
        QCOMPARE(o.status, 0);
        QVERIFY(o.body == data);
    }
}

// The trusted set for every row is one single address and one /24 network, both set up in
// forwardedFor().
void TestHttpParse::forwardedFor_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QList<QByteArray>>("header");
    QTest::addColumn<QString>("client");
    using L = QList<QByteArray>;
    // trusted: 10.0.0.2 and 192.168.7.0/24
    QTest::newRow("untrusted peer names anyone") << u"203.0.113.9"_s << L{"10.9.8.7"} << u"203.0.113.9"_s;
    QTest::newRow("trusted proxy") << u"10.0.0.2"_s << L{"198.51.100.4"} << u"198.51.100.4"_s;
    // The walk starts at the rightmost entry and stops at the first one outside the trusted
    // ranges, so entries further left, which the client could have written itself, do not matter.
    QTest::newRow("rightmost untrusted wins") << u"10.0.0.2"_s << L{"1.1.1.1, 198.51.100.4"} << u"198.51.100.4"_s;
    // Trusted entries are stepped over, and the first untrusted one to their left is the client.
    QTest::newRow("chain of trusted proxies") << u"10.0.0.2"_s << L{"198.51.100.4, 192.168.7.20"} << u"198.51.100.4"_s;
    // Several header fields are read in order as one list, so the last field holds the rightmost
    // entries.
    QTest::newRow("several fields in order") << u"10.0.0.2"_s << L{"1.1.1.1", "198.51.100.4"} << u"198.51.100.4"_s;
    // An entry that is not an address stops the walk with no result, and the peer stays the
    // client.
    QTest::newRow("garbage ends the walk") << u"10.0.0.2"_s << L{"198.51.100.4, evil"} << u"10.0.0.2"_s;
    // The trusted hop is stepped over, the garbage after it ends the walk, and the last trusted
    // hop is the answer.
    QTest::newRow("garbage behind a trusted hop") << u"10.0.0.2"_s << L{"evil, 192.168.7.20"} << u"192.168.7.20"_s;
    QTest::newRow("no header") << u"10.0.0.2"_s << L{} << u"10.0.0.2"_s;
    // Square brackets and a port are removed before the address is returned.
    QTest::newRow("port and IPv6 forms") << u"10.0.0.2"_s << L{"[2001:db8::1]:4711"} << u"2001:db8::1"_s;
    QTest::newRow("IPv4 with port") << u"10.0.0.2"_s << L{"198.51.100.4:5000"} << u"198.51.100.4"_s;
    // A peer in IPv4-mapped IPv6 form counts as the trusted IPv4 proxy once normalizeAddress has
    // run.
    QTest::newRow("mapped IPv4 proxy") << u"::ffff:10.0.0.2"_s << L{"198.51.100.4"} << u"198.51.100.4"_s;
}

void TestHttpParse::forwardedFor()
{
    QFETCH(QString, peer);
    QFETCH(QList<QByteArray>, header);
    QFETCH(QString, client);
    QList<AddressRange> trusted(2);
    QVERIFY(AddressRange::parse(u"10.0.0.2"_s, &trusted[0]));
    QVERIFY(AddressRange::parse(u"192.168.7.0/24"_s, &trusted[1]));
    // The peer goes through normalizeAddress before clientAddress, which the mapped-proxy row
    // needs.
    QCOMPARE(clientAddress(normalizeAddress(peer), header, trusted), client);
}

void TestHttpParse::addressRanges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("inside");
    // An address with no prefix matches only itself.
    QTest::newRow("same address") << u"10.0.0.7"_s << u"10.0.0.7"_s << true;
    QTest::newRow("other address") << u"10.0.0.7"_s << u"10.0.0.8"_s << false;
    QTest::newRow("network") << u"10.1.0.0/16"_s << u"10.1.200.3"_s << true;
    QTest::newRow("outside network") << u"10.1.0.0/16"_s << u"10.2.0.1"_s << false;
    // A /9 keeps only the top bit of the second byte, so a second byte of 127 is inside and one of
    // 128 is outside.
    QTest::newRow("odd prefix") << u"10.0.0.0/9"_s << u"10.127.0.1"_s << true;
    QTest::newRow("odd prefix outside") << u"10.0.0.0/9"_s << u"10.128.0.1"_s << false;
    // An IPv4-mapped IPv6 address matches an IPv4 range.
    QTest::newRow("mapped address") << u"127.0.0.0/8"_s << u"::ffff:127.0.0.2"_s << true;
    QTest::newRow("IPv6 network") << u"fd00::/8"_s << u"fd12::5"_s << true;
    // Even the all-IPv4 range /0 does not contain an IPv6 address.
    QTest::newRow("IPv4 range, IPv6 peer") << u"0.0.0.0/0"_s << u"2001:db8::1"_s << false;
    // A name that is not an address is outside the range; no lookup makes it match.
    QTest::newRow("not an address") << u"10.0.0.0/8"_s << u"localhost"_s << false;
}

void TestHttpParse::addressRanges()
{
    QFETCH(QString, range);
    QFETCH(QString, address);
    QFETCH(bool, inside);
    AddressRange r;
    QVERIFY(AddressRange::parse(range, &r));
    QCOMPARE(r.contains(address), inside);
    // Every row also checks that parse refuses a prefix over 32, a host name, a prefix that is not
    // a number and an empty string.
    for (const QString &bad : {u"10.0.0.0/33"_s, u"proxy.example"_s, u"10.0.0.1/x"_s, u""_s})
        QVERIFY2(!AddressRange::parse(bad, &r), qPrintable(bad));
}

void TestHttpParse::plainHttpOnlyOnLoopback_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("allowPlain");
    QTest::addColumn<bool>("valid");
    // A loopback address is accepted without TLS or allowPlainHttp, whether written as a name, as
    // IPv4 or as IPv6.
    QTest::newRow("loopback") << u"127.0.0.1"_s << false << false << true;
    QTest::newRow("localhost") << u"localhost"_s << false << false << true;
    QTest::newRow("IPv6 loopback") << u"::1"_s << false << false << true;
    // Without a certificate and key, and without allowPlainHttp, any listen address other than
    // loopback fails validation.
    QTest::newRow("all interfaces, no TLS") << u"0.0.0.0"_s << false << false << false;
    QTest::newRow("a LAN address, no TLS") << u"192.168.1.5"_s << false << false << false;
    // Setting both certFile and keyFile counts as TLS for validation.
    QTest::newRow("all interfaces, TLS") << u"0.0.0.0"_s << true << false << true;
    QTest::newRow("plain allowed behind a proxy") << u"0.0.0.0"_s << false << true << true;
}

void TestHttpParse::plainHttpOnlyOnLoopback()
{
    QFETCH(QString, listen);
    QFETCH(bool, tls);
    QFETCH(bool, allowPlain);
    QFETCH(bool, valid);
    ServerSettings s;
    s.listen = listen;
    s.allowPlainHttp = allowPlain;
    if (tls) {
        s.certFile = u"/etc/vx/cert.pem"_s;
        s.keyFile = u"/etc/vx/key.pem"_s;
    }
    QString error;
    QCOMPARE(validateServerSettings(s, &error), valid);
    // The error text is filled exactly when validation fails.
    QCOMPARE(error.isEmpty(), valid);
    // A listen address that passes alone still fails when the trusted-proxy list has a prefix over
    // 32, and the message names that setting.
    s.listen = u"127.0.0.1"_s;
    s.trustedProxies = {u"10.0.0.0/33"_s};
    QVERIFY(!validateServerSettings(s, &error));
    QVERIFY(error.contains(u"trustedProxies"_s));
}

QTEST_GUILESS_MAIN(TestHttpParse)
#include "tst_httpparse.moc"

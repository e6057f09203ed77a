/*
 * Reads HTTP/1.x requests in steps and works out which address a request came from.
 * RequestParser::feed takes bytes from the front of the caller's buffer and moves through Idle and
 * Head, then Body or the chunk states, and ends in Done or Failed. parseHead fills the RequestHead
 * and picks the body state. Every body byte goes into a Body, which keeps up to 1 MiB in a
 * QByteArray and then moves once into an anonymous mmap. The address helpers write every IPv4
 * address in IPv6-mapped form, so AddressRange, normalizeAddress and clientAddress all compare
 * 16-byte values the same way.
 */
#include "server/httpparse.h"

#include <arpa/inet.h>
#include <sys/mman.h>

#include <cstring>

namespace vx::server::http {

using namespace Qt::StringLiterals;

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also matches the string's terminating NUL, so without the extra test a '\0' byte
    // would count as a token character.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isToken(const QByteArray &s)
{
    // An empty name is never a token, which is how parseHead rejects a header line that has no
    // colon or starts with one.
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

QByteArray trimmedOws(const QByteArray &s)
{
    qsizetype b = 0, e = s.size();
    // Only space and tab are stripped, HTTP's optional whitespace: " \tgzip \t" gives "gzip",
    // while CR or other bytes stay.
    while (b < e && (s.at(b) == ' ' || s.at(b) == '\t'))
        ++b;
    while (e > b && (s.at(e - 1) == ' ' || s.at(e - 1) == '\t'))
        --e;
    return s.mid(b, e - b);
}

// Decimal digits only, at most 18 of them (no sign, no blanks): -1 otherwise, -2 when longer.
qint64 parseLength(const QByteArray &s)
{
    if (s.isEmpty())
        return -1;
    // Eighteen digits stay below 10^18, under the qint64 maximum of about 9.2 * 10^18, so the loop
    // below cannot overflow; parseHead maps -2 to 413 instead of 400.
    if (s.size() > 18)
        return -2;
    qint64 v = 0;
    for (char c : s) {
        // Signs, blanks and hex are refused: "+5", " 5" and "0x10" each give -1, while "007" gives
        // 7.
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool containsToken(const QByteArray &list, const char *token)
{
    // Example: "Keep-Alive, Upgrade" is split at commas, each part trimmed, and matches
    // "keep-alive" case-insensitively; an empty list matches nothing.
    for (const QByteArray &part : list.split(','))
        if (trimmedOws(part).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The address as 16 bytes (IPv4 mapped into ::ffff:0:0/96) and whether it parsed.
bool addressBytes(const QString &text, std::array<unsigned char, 16> *out, bool *v4)
{
    const QByteArray a = text.toLatin1();
    in_addr a4{};
    // IPv4 is tried first so dotted text lands in the mapped form; text already written as
    // ::ffff:a.b.c.d parses only as IPv6 below, which yields the same 16 bytes but leaves *v4
    // false.
    if (inet_pton(AF_INET, a.constData(), &a4) == 1) {
        out->fill(0);
        (*out)[10] = 0xff;
        (*out)[11] = 0xff;
        std::memcpy(out->data() + 12, &a4, 4);
        // v4 may be null: contains and normalizeAddress pass nullptr because they need only the
        // bytes.
        if (v4)
            *v4 = true;
        return true;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, a.constData(), &a6) == 1) {
        std::memcpy(out->data(), &a6, 16);
        if (v4)
            *v4 = false;
        return true;
    }
    return false;
}

// Strips what proxies and peers put around an address: "[v6]", "[v6]:port", "v4:port",
// a zone index ("fe80::1%eth0").
QString bareAddress(QString t)
{
    t = t.trimmed();
    // "[fe80::1%eth0]:443" keeps what lies between the brackets, then loses the zone below, giving
    // "fe80::1"; an opening bracket with no closing one yields an empty string, which addressBytes
    // rejects.
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0)
            return {};
        t = t.mid(1, close - 1);
    } else if (t.count(u':') == 1) {
        t = t.left(t.indexOf(u':'));
    }
    const qsizetype zone = t.indexOf(u'%');
    if (zone >= 0)
        t = t.left(zone);
    return t;
}

} // namespace

namespace {
// 1 MiB; a body that would grow past this leaves the QByteArray for a mapping.
constexpr qint64 kSmallBody = 1 << 20;
}

// The moved-from Body keeps its limit but no bytes and no mapping, so its destructor unmaps
// nothing and it can take appends again.
Body::Body(Body &&o) noexcept
    : m_limit(o.m_limit), m_size(std::exchange(o.m_size, 0)), m_small(std::move(o.m_small)),
      m_mapped(std::exchange(o.m_mapped, nullptr)), m_mappedSize(std::exchange(o.m_mappedSize, 0))
{
}

Body &Body::operator=(Body &&o) noexcept
{
    if (this != &o) {
        // The mapping this Body held is released first; reset assigns over m_body, and without
        // this the previous request's mapping would stay allocated.
        if (m_mapped)
            munmap(m_mapped, size_t(m_mappedSize));
        m_limit = o.m_limit;
        m_size = std::exchange(o.m_size, 0);
        m_small = std::move(o.m_small);
        m_mapped = std::exchange(o.m_mapped, nullptr);
        m_mappedSize = std::exchange(o.m_mappedSize, 0);
    }
    return *this;
}

Body::~Body()
{
    if (m_mapped)
        munmap(m_mapped, size_t(m_mappedSize));
}

void Body::moveToMapping(qint64 capacity)
{
    // MAP_NORESERVE on an anonymous private mapping reserves address space for the whole capacity
    // while pages are backed only once written; a failed mmap surfaces as std::bad_alloc from
    // reserve or append.
    void *p = mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    m_mapped = static_cast<char *>(p);
    m_mappedSize = capacity;
    // The bytes gathered so far are copied once, then the QByteArray is dropped so the body is not
    // held twice.
    std::memcpy(m_mapped, m_small.constData(), size_t(m_size));
    m_small = QByteArray();
}

void Body::reserve(qint64 n)
{
    // Once mapped, the capacity is fixed; a reservation no larger than what is already held
    // changes nothing.
    if (m_mapped || n <= m_size)
        return;
    // Example: Content-Length 4096 only reserves the QByteArray, while 5,000,000 maps exactly
    // 5,000,000 bytes at once, so later appends never copy.
    if (n <= kSmallBody)
        m_small.reserve(n);
    else
        moveToMapping(n);
}

void Body::append(const char *data, qint64 n)
{
    if (n <= 0)
        return;
    // Chunked bodies announce no total and arrive here: crossing 1 MiB maps the whole limit, 64
    // MiB with the default Limits, so later chunks fit without moving again. The max keeps the
    // mapping big enough when m_limit is below what is already needed, such as the 0 of a
    // default-constructed Body.
    if (!m_mapped && m_size + n > kSmallBody)
        moveToMapping(std::max(m_limit, m_size + n));
    if (m_mapped) {
        // Nothing is written beyond the mapped capacity; std::length_error is thrown and m_size
        // stays as it was.
        if (m_size + n > m_mappedSize)
            throw std::length_error("request body beyond its reserved size");
        std::memcpy(m_mapped + m_size, data, size_t(n));
    } else {
        m_small.append(data, n);
    }
    m_size += n;
}

QByteArray Body::bytes() const
{
    if (m_mapped)
        return QByteArray::fromRawData(m_mapped, m_size);
    return m_small;
}

QByteArray RequestHead::header(const QByteArray &lowerName) const
{
    // parseHead stores names in lower case, so callers must pass a lower-case name; a field that
    // is present but empty looks the same as an absent one.
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

QList<QByteArray> RequestHead::headerValues(const QByteArray &lowerName) const
{
    QList<QByteArray> out;
    for (const auto &h : headers)
        if (h.first == lowerName)
            out << h.second;
    return out;
}

// maxBodyBytes becomes the Body's limit, which sizes the mapping a chunked body gets once it
// passes 1 MiB.
RequestParser::RequestParser(Limits limits) : m_limits(limits), m_body(limits.maxBodyBytes) {}

void RequestParser::reset()
{
    m_state = State::Idle;
    m_head = RequestHead{};
    // A fresh Body with the same limit replaces the old one, and its move assignment unmaps any
    // mapping the previous request used.
    m_body = Body(m_limits.maxBodyBytes);
    m_chunkLeft = 0;
    m_trailerBytes = 0;
    m_errorStatus = 0;
    m_reason.clear();
}

bool RequestParser::inBody() const
{
    switch (m_state) {
    case State::Body: case State::ChunkSize: case State::ChunkData: case State::ChunkDataEnd:
    case State::Trailer:
        return true;
    default:
        return false;
    }
}

Body RequestParser::takeBody()
{
    // The parser keeps an empty Body with the same limit, so bodyBytes() reads 0 afterwards even
    // while the state is still Done.
    return std::exchange(m_body, Body(m_limits.maxBodyBytes));
}

RequestParser::Status RequestParser::fail(int status, const QString &reason)
{
    // Failed is sticky: every later feed returns Error until reset.
    m_state = State::Failed;
    m_errorStatus = status;
    m_reason = reason;
    return Status::Error;
}

RequestParser::Status RequestParser::feed(QByteArray &in)
{
    switch (m_state) {
    case State::Failed:
        return Status::Error;
    // Done is sticky as well: later feeds take no bytes and repeat Complete, so bytes of a
    // pipelined request stay in `in` until reset.
    case State::Done:
        return Status::Complete;
    case State::Idle: {
        // Blank lines before a request line are tolerated, as HTTP asks of a server.
        qsizetype skip = 0;
        // At most 8 leading CR or LF bytes are dropped per call; any beyond that stay and are read
        // as part of the head. A buffer holding only line breaks is used up and the request counts
        // as not started.
        while (skip < in.size() && (in.at(skip) == '\r' || in.at(skip) == '\n') && skip < 8)
            ++skip;
        in.remove(0, skip);
        if (in.isEmpty())
            return Status::NeedMore;
        m_state = State::Head;
        [[fallthrough]];
    }
    case State::Head: {
        // The search covers the whole buffer, so a head may arrive in any number of pieces, and
        // nothing is taken until the blank line is there.
        const qsizetype end = in.indexOf("\r\n\r\n");
        // Two ways past the limit: the blank line was found but the head with it exceeds
        // maxHeadBytes, or it is still missing while more than maxHeadBytes are buffered. With
        // 16384, 16385 buffered bytes without CR LF CR LF fail with 431.
        if (end < 0 || end + 4 > m_limits.maxHeadBytes) {
            if (in.size() > m_limits.maxHeadBytes || end >= 0)
                return fail(431, u"request head larger than %1 bytes"_s.arg(m_limits.maxHeadBytes));
            return Status::NeedMore;
        }
        const QByteArray head = in.left(end);
        // Head and blank line are removed; any body bytes behind them stay in `in`, which is why
        // HeadReady can leave bytes behind.
        in.remove(0, end + 4);
        return parseHead(head);
    }
    case State::Body: {
        // This state is entered only when contentLength > 0, so left is positive; bytes past the
        // body stay in `in` as the start of the next request.
        const qint64 left = m_head.contentLength - m_body.size();
        const qint64 take = qMin<qint64>(left, in.size());
        m_body.append(in.constData(), take);
        in.remove(0, take);
        if (m_body.size() < m_head.contentLength)
            return Status::NeedMore;
        m_state = State::Done;
        return Status::Complete;
    }
    case State::ChunkSize: case State::ChunkData: case State::ChunkDataEnd: case State::Trailer:
        return feedChunked(in);
    }
    return Status::NeedMore;
}

RequestParser::Status RequestParser::parseHead(const QByteArray &head)
{
    // Splitting at LF leaves a CR on every line but the last, whose CR LF was cut off with the
    // blank line; a bare LF anywhere earlier is rejected.
    const QList<QByteArray> lines = head.split('\n');
    for (const QByteArray &l : lines)
        if (!l.endsWith('\r') && &l != &lines.last())
            return fail(400, u"header lines must end in CR LF"_s);
    auto line = [&](qsizetype i) {
        QByteArray l = lines.at(i);
        if (l.endsWith('\r'))
            l.chop(1);
        return l;
    };

    const QByteArray requestLine = line(0);
    // Single spaces only: "GET  / HTTP/1.1" with two spaces splits into four parts and is refused,
    // as is a target that holds a space.
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || parts.at(1).isEmpty())
        return fail(400, u"malformed request line"_s);
    m_head.method = parts.at(0);
    m_head.target = parts.at(1);
    const QByteArray &version = parts.at(2);
    // Any other "HTTP/" version gets 505, while a third word not starting with "HTTP/" makes the
    // line malformed.
    if (version == "HTTP/1.1")
        m_head.minorVersion = 1;
    else if (version == "HTTP/1.0")
        m_head.minorVersion = 0;
    else if (version.startsWith("HTTP/"))
        return fail(505, u"only HTTP/1.0 and HTTP/1.1 are served"_s);
    else
        return fail(400, u"malformed request line"_s);

    // lines includes the request line, hence the minus one.
    if (lines.size() - 1 > m_limits.maxHeaderCount)
        return fail(431, u"more than %1 header fields"_s.arg(m_limits.maxHeaderCount));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray l = line(i);
        if (l.startsWith(' ') || l.startsWith('\t'))
            return fail(400, u"folded header lines are not accepted"_s);
        const qsizetype colon = l.indexOf(':');
        // No ':' gives colon -1 and a leading ':' gives 0; both leave the name empty, which
        // isToken refuses.
        const QByteArray name = colon > 0 ? l.left(colon) : QByteArray();
        if (!isToken(name))
            return fail(400, u"malformed header field"_s);
        // Bytes from 0x80 up pass whether char is signed or not; tab is the only C0 control let
        // through, and DEL is refused.
        for (char c : l)
            if ((c >= 0 && c < 0x20 && c != '\t') || c == 0x7f)
                return fail(400, u"control character in a header field"_s);
        // The name is lower-cased and the value is everything after the first colon, trimmed, so
        // "Host: a:80" is stored as ("host", "a:80").
        m_head.headers.append({name.toLower(), trimmedOws(l.mid(colon + 1))});
    }

    const QList<QByteArray> lengths = m_head.headerValues("content-length");
    const QList<QByteArray> codings = m_head.headerValues("transfer-encoding");
    if (!codings.isEmpty()) {
        // A length and a coding together are how requests are smuggled past proxies.
        if (!lengths.isEmpty())
            return fail(400, u"Content-Length and Transfer-Encoding together"_s);
        // Several Transfer-Encoding fields, or one listing several codings such as "gzip,
        // chunked", get 501; only one field whose whole value is "chunked" passes.
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(501, u"only the chunked transfer coding is accepted"_s);
        m_head.chunked = true;
    } else if (!lengths.isEmpty()) {
        // Repeated identical Content-Length fields are accepted, but the values are compared byte
        // for byte, so "10" and "010" conflict.
        for (const QByteArray &v : lengths)
            if (v != lengths.first())
                return fail(400, u"conflicting Content-Length fields"_s);
        const qint64 n = parseLength(lengths.first());
        if (n == -1)
            return fail(400, u"malformed Content-Length"_s);
        // A valid length of 0 sets contentLength to 0, and the state becomes Done below.
        if (n == -2 || n > m_limits.maxBodyBytes)
            return fail(413, u"request body larger than %1 bytes"_s.arg(m_limits.maxBodyBytes));
        m_head.contentLength = n;
    }

    // All Connection fields are joined, so a token in any of them counts.
    const QByteArray connection = m_head.headerValues("connection").join(',');
    // HTTP/1.0 keeps the connection only when keep-alive is listed; HTTP/1.1 keeps it unless close
    // is listed.
    if (m_head.minorVersion == 0)
        m_head.keepAlive = containsToken(connection, "keep-alive");
    else
        m_head.keepAlive = !containsToken(connection, "close");

    // Only the first Expect field is checked.
    const QByteArray expect = m_head.header("expect");
    if (!expect.isEmpty()) {
        if (expect.compare("100-continue", Qt::CaseInsensitive) != 0)
            return fail(417, u"unsupported expectation"_s);
        // An HTTP/1.0 request with 100-continue is accepted, but expectContinue stays false for
        // it.
        m_head.expectContinue = m_head.minorVersion == 1;
    }

    // HeadReady is returned in every branch, including Done with no body; the next feed then
    // reports Complete.
    if (m_head.chunked) {
        m_state = State::ChunkSize;
    } else if (m_head.contentLength > 0) {
        m_body.reserve(m_head.contentLength);
        m_state = State::Body;
    } else {
        m_state = State::Done;
    }
    return Status::HeadReady;
}

RequestParser::Status RequestParser::feedChunked(QByteArray &in)
{
    while (true) {
        switch (m_state) {
        case State::ChunkSize: {
            // A size line such as "1A;name=val" gives a chunk of 26 bytes; hex digits are accepted
            // in either case.
            const qsizetype eol = in.indexOf("\r\n");
            // eol excludes the CR LF, so a line of exactly maxChunkLineBytes bytes still passes; a
            // longer one fails even before its end has arrived.
            if (eol < 0 || eol > m_limits.maxChunkLineBytes) {
                if (eol >= 0 || in.size() > m_limits.maxChunkLineBytes)
                    return fail(400, u"chunk size line too long"_s);
                return Status::NeedMore;
            }
            QByteArray sizeText = in.left(eol);
            in.remove(0, eol + 2);
            const qsizetype ext = sizeText.indexOf(';');
            // Only with an extension is the size trimmed, so "1a ; x" gives "1a", while "1a " with
            // no ';' fails in the digit loop.
            if (ext >= 0)
                sizeText = trimmedOws(sizeText.left(ext));
            if (sizeText.isEmpty())
                return fail(400, u"malformed chunk size"_s);
            qint64 size = 0;
            for (char c : sizeText) {
                int digit;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                else return fail(400, u"malformed chunk size"_s);
                // The check runs before each multiply, so the value never overflows however many
                // digits come. With the 64 MiB limit (0x4000000) the value is at most 0x400001
                // before a shift, so it stays at or below 0x400001F; that can still pass this
                // guard and is caught by the remaining-budget test below.
                if (size > (m_limits.maxBodyBytes >> 4) + 1)
                    return fail(413, u"request body larger than %1 bytes"_s.arg(m_limits.maxBodyBytes));
                size = size * 16 + digit;
            }
            // Counted before the data comes: the announced total decides, not what was buffered.
            if (size > m_limits.maxBodyBytes - m_body.size())
                return fail(413, u"request body larger than %1 bytes"_s.arg(m_limits.maxBodyBytes));
            // The zero-size chunk ends the data; any extension on its line was already dropped.
            if (size == 0) {
                m_state = State::Trailer;
                break;
            }
            m_chunkLeft = size;
            m_state = State::ChunkData;
            break;
        }
        case State::ChunkData: {
            // A chunk may span many feeds; m_chunkLeft carries what is still owed.
            const qint64 take = qMin<qint64>(m_chunkLeft, in.size());
            m_body.append(in.constData(), take);
            in.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft > 0)
                return Status::NeedMore;
            m_state = State::ChunkDataEnd;
            break;
        }
        case State::ChunkDataEnd:
            // Both bytes are awaited, so a CR arriving alone is not judged too early.
            if (in.size() < 2)
                return Status::NeedMore;
            if (in.at(0) != '\r' || in.at(1) != '\n')
                return fail(400, u"chunk data not followed by CR LF"_s);
            in.remove(0, 2);
            m_state = State::ChunkSize;
            break;
        case State::Trailer: {
            const qsizetype eol = in.indexOf("\r\n");
            if (eol < 0) {
                // A partial line also counts against maxTrailerBytes, so a trailer line that never
                // ends cannot grow without bound.
                if (m_trailerBytes + in.size() > m_limits.maxTrailerBytes)
                    return fail(431, u"trailer fields too large"_s);
                return Status::NeedMore;
            }
            // CR LF is counted too, and the final empty line adds 2, so with a limit of 8192 the
            // trailer fields and their line ends may take at most 8190 bytes.
            m_trailerBytes += eol + 2;
            if (m_trailerBytes > m_limits.maxTrailerBytes)
                return fail(431, u"trailer fields too large"_s);
            in.remove(0, eol + 2);
            if (eol == 0) {   // the empty line that ends the message; trailer fields are ignored
                m_state = State::Done;
                return Status::Complete;
            }
            break;
        }
        default:
            return Status::Error;
        }
    }
}

bool AddressRange::parse(const QString &text, AddressRange *out)
{
    // Unlike contains, parse does not strip brackets, ports or zones, so "[::1]" is not a valid
    // range.
    const QString t = text.trimmed();
    const qsizetype slash = t.indexOf(u'/');
    AddressRange r;
    bool v4 = false;
    if (!addressBytes(slash < 0 ? t : t.left(slash), &r.m_bytes, &v4))
        return false;
    const int max = v4 ? 32 : 128;
    int prefix = max;
    if (slash >= 0) {
        bool ok = false;
        prefix = t.mid(slash + 1).toInt(&ok);
        if (!ok || prefix < 0 || prefix > max)
            return false;
    }
    r.m_prefix = v4 ? prefix + 96 : prefix;
    *out = r;
    return true;
}

bool AddressRange::contains(const QString &address) const
{
    std::array<unsigned char, 16> b{};
    if (!addressBytes(bareAddress(address), &b, nullptr))
        return false;
    const int whole = m_prefix / 8;
    if (std::memcmp(b.data(), m_bytes.data(), size_t(whole)) != 0)
        return false;
    const int rest = m_prefix % 8;
    if (rest == 0)
        return true;
    // For rest = 4, 0xff << 4 is 0xff0, and the cast keeps 0xf0.
    const unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (b[size_t(whole)] & mask) == (m_bytes[size_t(whole)] & mask);
}

QString normalizeAddress(const QString &text)
{
    std::array<unsigned char, 16> b{};
    if (!addressBytes(bareAddress(text), &b, nullptr))
        return {};
    // The twelve bytes that start every IPv4 address in mapped form.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    char buf[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(b.data(), mapped, 12) == 0)
        inet_ntop(AF_INET, b.data() + 12, buf, sizeof buf);
    else
        inet_ntop(AF_INET6, b.data(), buf, sizeof buf);
    return QString::fromLatin1(buf);
}

bool isTrusted(const QString &address, const QList<AddressRange> &trustedProxies)
{
    // An empty list trusts nothing.
    for (const AddressRange &r : trustedProxies)
        if (r.contains(address))
            return true;
    return false;
}

QString clientAddress(const QString &directPeer, const QList<QByteArray> &forwardedFor,
                      const QList<AddressRange> &trustedProxies)
{
    QString client = directPeer;
    // When the peer is not trusted, X-Forwarded-For is ignored entirely.
    if (!isTrusted(directPeer, trustedProxies))
        return client;
    QList<QByteArray> hops;
    // All fields are flattened in order, so several headers read like one comma-separated list.
    for (const QByteArray &field : forwardedFor)
        for (const QByteArray &hop : field.split(','))
            hops << hop;
    for (qsizetype i = hops.size() - 1; i >= 0; --i) {
        const QString a = normalizeAddress(QString::fromLatin1(hops.at(i)));
        // An empty or malformed hop, such as one left by a trailing comma, stops the walk with
        // client still at the last good address.
        if (a.isEmpty())
            break;
        client = a;
        // If every hop is trusted, the leftmost hop becomes the client.
        if (!isTrusted(a, trustedProxies))
            break;
    }
    return client;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Statuses not listed get the generic "Error".
    default: return "Error";
    }
}

} // namespace vx::server::http

#pragma once
// The HTTP/1.1 request reader of the vxserver front and the peer-address helpers it uses.
// The reader is fed whatever bytes arrived and never holds more than the limits allow: a body
// is counted while it is read, chunked or not, so an endless chunked upload is refused as soon
// as it crosses the size limit instead of after it has been buffered.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <memory>

namespace vx::server::http {

struct Limits {
    qint64 maxBodyBytes = 64ll << 20;
    int maxHeadBytes = 16 * 1024;     // request line and header fields together
    int maxHeaderCount = 100;
    int maxChunkLineBytes = 1024;     // one chunk-size line, extensions included
    int maxTrailerBytes = 8 * 1024;
};

struct RequestHead {
    QByteArray method;
    QByteArray target;
    int minorVersion = 1;                          // HTTP/1.<minor>
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, values trimmed
    qint64 contentLength = -1;                     // -1 = no Content-Length
    bool chunked = false;
    bool keepAlive = true;
    bool expectContinue = false;

    QByteArray header(const QByteArray &lowerName) const;          // the first, or empty
    QList<QByteArray> headerValues(const QByteArray &lowerName) const;
};

// A request body. Small ones live in a QByteArray; one that passes 1 MB moves once into an
// anonymous mapping as large as it may grow, whose pages only count when written. Growing a
// QByteArray instead copies it on reallocation, which doubled the memory a large body took.
class Body {
public:
    explicit Body(qint64 limit = 0) : m_limit(limit) {}
    Body(Body &&) noexcept;
    Body &operator=(Body &&) noexcept;
    ~Body();

    void reserve(qint64 n);                 // a Content-Length announced this many bytes
    void append(const char *data, qint64 n);
    qint64 size() const { return m_size; }
    // The bytes, without copying: valid while this Body lives and is not appended to.
    QByteArray bytes() const;

private:
    void moveToMapping(qint64 capacity);
    qint64 m_limit;
    qint64 m_size = 0;
    QByteArray m_small;
    char *m_mapped = nullptr;
    qint64 m_mappedSize = 0;
};

class RequestParser {
public:
    enum class Status {
        NeedMore,    // everything given was taken; feed more when it arrives
        HeadReady,   // the head is complete (once per request); feed on for the body
        Complete,    // the whole request is here; bytes after it were not taken
        Error,       // status() and reason() say why; the connection must close
    };

    explicit RequestParser(Limits limits = {});

    // Takes bytes from the front of `in` (removing what it used) and says where it stands.
    // After HeadReady or Complete, bytes may remain in `in` for the next step or request.
    Status feed(QByteArray &in);

    const RequestHead &head() const { return m_head; }
    Body takeBody();
    qint64 bodyBytes() const { return m_body.size(); }
    bool started() const { return m_state != State::Idle; }   // a byte of this request arrived
    bool inBody() const;
    int status() const { return m_errorStatus; }
    QString reason() const { return m_reason; }

    // Ready for the next request on the same connection.
    void reset();

private:
    enum class State { Idle, Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done, Failed };
    Status fail(int status, const QString &reason);
    Status parseHead(const QByteArray &head);
    Status feedChunked(QByteArray &in);

    Limits m_limits;
    State m_state = State::Idle;
    RequestHead m_head;
    Body m_body;
    qint64 m_chunkLeft = 0;
    qint64 m_trailerBytes = 0;
    int m_errorStatus = 0;
    QString m_reason;
};

// One address or a network ("10.0.0.7", "10.0.0.0/8", "::1", "fd00::/8").
class AddressRange {
public:
    static bool parse(const QString &text, AddressRange *out);
    bool contains(const QString &address) const;

private:
    std::array<unsigned char, 16> m_bytes{};   // IPv4 as ::ffff:a.b.c.d
    int m_prefix = 128;
};

// The text of an address in one form for every way it was seen: IPv4 in dotted form even when
// it came as an IPv4-mapped IPv6 address; empty when `text` is no IP address.
QString normalizeAddress(const QString &text);

// The client's address: the direct peer, unless the direct peer is a trusted proxy; then the
// X-Forwarded-For list (all header fields in order, comma-separated) is read from the right,
// skipping further trusted proxies, and the first other address is the client. A malformed
// entry ends the walk at the last address known good, so nobody can name an address of their
// choice through a proxy that only appends.
QString clientAddress(const QString &directPeer, const QList<QByteArray> &forwardedFor,
                      const QList<AddressRange> &trustedProxies);

bool isTrusted(const QString &address, const QList<AddressRange> &trustedProxies);

// Reason phrases for the statuses the front sends.
const char *reasonPhrase(int status);

} // namespace vx::server::http

#pragma once
// How a Connection reaches the engine: in-process (embedded, address "local") or over
// HTTP(S) to a vxserver. Both carry the same CBOR messages (data/wire.h).

#include <QCborMap>
#include <QString>
#include <functional>
#include <memory>

namespace vx {

class Transport {
public:
    virtual ~Transport() = default;
    // Sends one request and returns the answer map. Throws DataError when the answer cannot
    // be obtained (server gone, time-out, refused body); an ok=false answer is returned as is.
    virtual QCborMap roundTrip(const QCborMap &request) = 0;
    // Sends a request whose answer may come in frames (a streamed query, wire.h): every frame,
    // the last one included, goes to onFrame in order, in the calling thread; onFrame returning
    // false drops the rest (the server stops). An answer that is not streamed is one frame.
    // DataError as roundTrip; an exception of onFrame is passed on.
    using FrameHandler = std::function<bool(const QCborMap &frame)>;
    virtual void roundTripStream(const QCborMap &request, const FrameHandler &onFrame)
    {
        onFrame(roundTrip(request));
    }
    // The rest of a streamed answer whose first frame came already (startStream). Dropping it
    // drops the rest (the server stops).
    class StreamRest {
    public:
        virtual ~StreamRest() = default;
        // The frames after the first, the last one included, to onFrame in order, in the
        // calling thread (any thread; one at a time). onFrame returning false drops the rest.
        virtual void read(const FrameHandler &onFrame) = 0;
    };
    // A streamed request answered in the calling thread as far as its first frame, *first;
    // when more frames follow, *rest reads them later, else *first was the whole answer.
    // False when the transport cannot split an answer (roundTripStream then, in a thread that
    // may wait for all of it).
    virtual bool startStream(const QCborMap &request, QCborMap *first, std::unique_ptr<StreamRest> *rest)
    {
        Q_UNUSED(request);
        Q_UNUSED(first);
        Q_UNUSED(rest);
        return false;
    }
    // Joins a session another transport opened on connection definition `def` (a sibling
    // connection); transports that need nothing for that ignore it.
    virtual void joinSession(const QString &def) { Q_UNUSED(def); }
};

struct TransportOptions {
    QString address;            // "local", a host name/IP, or "http(s)://host[:port]"
    int port = 9981;
    bool tls = false;           // HTTPS even for "http://" or a loopback address
    bool verifyPeer = true;     // check the server certificate (HTTPS)
    QString caFile;             // certificate authority file for a private CA / self-signed server
    int timeoutSeconds = 600;   // connect, read and write time-outs
};

// Where an HTTP transport connects. A bare host name or address means HTTPS unless it is the
// loopback interface ("localhost", 127.0.0.0/8, ::1): passwords and the key account cross
// the network in the request bodies. "http://host" asks for plain HTTP explicitly.
struct HttpEndpoint {
    bool tls = false;
    QString host;
    int port = 0;
    QString url() const;        // "https://host:port" (IPv6 in brackets)
};
HttpEndpoint resolveHttpEndpoint(const TransportOptions &options);   // DataError when no host

// The embedded transport lives with the server engine; it registers itself here so this
// library never links the engine. The program calls vx::server::registerEmbeddedTransport().
using EmbeddedFactory = std::function<std::unique_ptr<Transport>(const TransportOptions &)>;
void setEmbeddedFactory(EmbeddedFactory factory);
bool hasEmbeddedFactory();

// "local" (any case) -> the registered embedded transport (DataError when none is registered);
// anything else -> HTTP(S).
std::unique_ptr<Transport> makeTransport(const TransportOptions &options);
std::unique_ptr<Transport> makeHttpTransport(const TransportOptions &options);

// Encoding of one message for the HTTP body; decode throws DataError on a body that is not a
// CBOR map.
QByteArray encodeMessage(const QCborMap &message);
QCborMap decodeMessage(const QByteArray &body);

} // namespace vx

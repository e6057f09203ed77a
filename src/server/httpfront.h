#pragma once
// The HTTP(S) front of vxserver: POST /RemoteFunction with a CBOR body, answered by the engine.
//
// One I/O thread owns every socket (epoll, non-blocking, TLS through OpenSSL) and reads whole
// requests before a worker sees them; a fixed pool of worker threads runs the engine. So an
// idle, half-open or trickling socket costs a file descriptor and a few kilobytes, never a
// worker, and it is closed when its time-out passes:
//  - a new socket must deliver its TLS handshake and request head within headerTimeoutSeconds,
//    a keep-alive socket stays idle at most keepAliveSeconds and then gets the same time for
//    the next head;
//  - a body must keep coming (bodyTimeoutSeconds without a byte ends it) and, once that time
//    has passed, at minBodyBytesPerSecond or more;
//  - every body, chunked or not, is counted while it arrives and refused with 413 as soon as
//    it would pass maxRequestBytes (a chunk's announced size counts before its data);
//  - sockets in all and per address, requests per second per client address (a token bucket)
//    and the bytes of all bodies held at once are capped; over a cap the peer gets 503 or 429.
// The client address is the direct peer, or the X-Forwarded-For entry when the direct peer is
// a trusted proxy; the engine gets that address.

#include "server/httpconfig.h"

#include <QByteArray>
#include <QCborMap>
#include <QString>
#include <memory>

namespace vx::server {

class Engine;

// Checks one request body. On success fills request and returns true; otherwise reason says
// why (not CBOR, not a map, no op). Shared by the front and the fuzz target.
bool decodeRequestBody(const QByteArray &body, QCborMap *request, QString *reason);

class HttpFront {
public:
    HttpFront(Engine &engine, const ServerSettings &settings);
    ~HttpFront();

    // Binds the socket (port 0 = any free port) and starts serving on background threads.
    bool start(QString *error);
    int port() const { return m_port; }

    // Stops accepting and closes idle sockets at once; requests already handed to the engine
    // get shutdownSeconds to finish and be answered (with "Connection: close"). False when
    // some were still running at the deadline: their threads are left alone and the caller
    // should end the process without destroying the engine.
    bool stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_port = 0;
};

} // namespace vx::server

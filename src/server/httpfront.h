#pragma once
// The HTTP(S) front of vxserver: POST /RemoteFunction with a CBOR body, answered by the engine.
// HTTP/1.1 keep-alive, a fixed pool of worker threads, a request size limit; a body that is
// not a request map gets 400 with a plain-text reason.

#include "server/httpconfig.h"

#include <QByteArray>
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

    // Binds the socket (port 0 = any free port) and starts serving on a background thread.
    bool start(QString *error);
    int port() const { return m_port; }
    void stop();          // stops accepting, finishes the running requests, joins

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_port = 0;
};

} // namespace vx::server

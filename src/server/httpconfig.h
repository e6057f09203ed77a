#pragma once
// Settings of the vxserver program: where it listens, TLS, thread pool, the limits of the HTTP
// front and the engine's configuration (connection definitions, key account, file-store and
// backup folders). Read from a small JSON file (*.json) or INI file (anything else); relative
// paths are taken from the settings file's folder.

#include "server/engine.h"

#include <QString>
#include <QStringList>

namespace vx::server {

struct ServerSettings {
    QString listen = QStringLiteral("127.0.0.1");
    int port = 9981;                    // 0 = any free port (printed at start)
    QString certFile;                   // TLS when both are given; the file may hold the chain
    QString keyFile;
    // Listening beyond the loopback interface without TLS is refused unless this is set
    // (a TLS-terminating proxy in front, on a network of its own).
    bool allowPlainHttp = false;
    int workers = 16;                   // threads running engine requests
    qint64 maxRequestBytes = 64ll << 20;   // any body, chunked or not, counted while read
    qint64 maxBufferedBytes = 512ll << 20; // request bodies held at once, all sockets together
    int keepAliveSeconds = 5;           // an idle keep-alive socket is closed after this
    int headerTimeoutSeconds = 10;      // the whole request head (and TLS handshake) must arrive in this
    int bodyTimeoutSeconds = 30;        // no body byte for this long ends the request ...
    int minBodyBytesPerSecond = 4096;   // ... and so does a slower body once that time has passed
    int writeTimeoutSeconds = 30;       // a peer that takes none of its answer for this long is dropped
    int maxConnections = 1000;          // open sockets in all
    int maxConnectionsPerAddress = 100; // from one address (a shop's PCs share one address)
    double requestsPerSecond = 200;     // per client address, sustained (0 = no limit) ...
    int requestBurst = 800;             // ... with bursts of up to this many requests
    QStringList trustedProxies;         // addresses or networks whose X-Forwarded-For is believed
    int shutdownSeconds = 10;           // SIGTERM: running requests get this long to finish
    EngineConfig engine;

    bool tls() const { return !certFile.isEmpty() && !keyFile.isEmpty(); }
};

// JSON:
//   { "listen": "127.0.0.1", "port": 9981, "workers": 16, "maxRequestBytes": 67108864,
//     "maxBufferedBytes": 536870912,
//     "tlsCert": "cert.pem", "tlsKey": "key.pem", "allowPlainHttp": false,
//     "keepAliveSeconds": 5, "headerTimeoutSeconds": 10, "bodyTimeoutSeconds": 30,
//     "minBodyBytesPerSecond": 4096, "writeTimeoutSeconds": 30, "maxConnections": 1000,
//     "maxConnectionsPerAddress": 100, "requestsPerSecond": 200, "requestBurst": 800,
//     "trustedProxies": ["10.0.0.2", "10.1.0.0/16"], "shutdownSeconds": 10,
//     "fileStore": "files", "backupDir": "backup",
//     "pgDump": "/usr/bin/pg_dump", "keyUser": "...", "keyPassword": "...",
//     "definitions": { "VAVOR": "vavor.db", "CHAIN": "postgresql://vx@db:5432/vx" },
//     "maxResultBytes": 134217728, "statementTimeoutMs": 120000, "busyTimeoutMs": 10000,
//     "lockTimeoutMs": 15000, "idleInTransactionMs": 60000, "anonymousSessionSeconds": 300,
//     "opensPerMinute": 120, "failedLoginsPerAddress": 60, "keyGuessesPerAddress": 5 }
// INI: the same keys in [server] (trustedProxies comma-separated), [key] (user, password),
//   [definitions] (name=target) and [engine] (the bounds: maxResultBytes ... keyGuessesPerAddress).
// The key password may instead come from the environment variable VX_KEY_PASSWORD.
bool loadServerSettings(const QString &file, ServerSettings *out, QString *error);

// Checks the values that loadServerSettings and the command line produce; error says which is
// wrong. Also refuses plain HTTP beyond the loopback interface unless allowPlainHttp is set.
bool validateServerSettings(const ServerSettings &s, QString *error);

// True for "127.0.0.1" (any 127/8 address), "::1" and "localhost".
bool isLoopbackListen(const QString &listen);

} // namespace vx::server

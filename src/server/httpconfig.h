#pragma once
// Settings of the vxserver program: where it listens, TLS, thread pool, request limit and the
// engine's configuration (connection definitions, key account, file-store and backup folders).
// Read from a small JSON file (*.json) or INI file (anything else); relative paths are taken
// from the settings file's folder.

#include "server/engine.h"

#include <QString>

namespace vx::server {

struct ServerSettings {
    QString listen = QStringLiteral("127.0.0.1");
    int port = 9981;                    // 0 = any free port (printed at start)
    QString certFile;                   // TLS when both are given
    QString keyFile;
    int workers = 16;                   // worker threads; a keep-alive client holds one while connected
    qint64 maxRequestBytes = 64ll << 20;
    int keepAliveSeconds = 5;
    EngineConfig engine;

    bool tls() const { return !certFile.isEmpty() && !keyFile.isEmpty(); }
};

// JSON:
//   { "listen": "127.0.0.1", "port": 9981, "workers": 16, "maxRequestBytes": 67108864,
//     "tlsCert": "cert.pem", "tlsKey": "key.pem", "fileStore": "files", "backupDir": "backup",
//     "pgDump": "/usr/bin/pg_dump", "keyUser": "...", "keyPassword": "...",
//     "definitions": { "VAVOR": "vavor.db", "CHAIN": "postgresql://vx@db:5432/vx" } }
// INI: the same keys in [server] (listen, port, workers, maxRequestBytes, tlsCert, tlsKey,
//   fileStore, backupDir, pgDump), [key] (user, password) and [definitions] (name=target).
// The key password may instead come from the environment variable VX_KEY_PASSWORD.
bool loadServerSettings(const QString &file, ServerSettings *out, QString *error);

} // namespace vx::server

#pragma once
// The server's data engine: runs the requests of data/wire.h against SQLite or PostgreSQL.
// The HTTP front and the embedded transport both hand their CBOR maps to Engine::handle.

#include <QCborMap>
#include <QHash>
#include <QString>

#include <memory>

namespace vx::server {

struct EngineConfig {
    // Connection definitions by name (the "def" of an open request): either a SQLite file path
    // or a postgresql://user:password@host:port/db URL (optional "?schema=name" picks the
    // search_path, used by the tests to keep PostgreSQL runs apart).
    QHash<QString, QString> definitions;

    // The key account of the settings file. Both empty = not checked.
    QString keyUser;
    QString keyPassword;

    QString fileStoreDir;   // root of download/upload; nothing outside it is served
    QString backupDir;      // SP_BackupDB writes only here
    QString pgDumpPath;     // pg_dump program; empty = look it up on PATH

    // Sessions of this engine are trusted local ones (the embedded transport in the client
    // process, and tests): they may set a fresh database's first password (SP_FirstPassword).
    // A remote peer can never set it.
    bool trustedLocal = false;

    // Before a user has logged in, a session may only do what the login window needs. Engine
    // tests of unrelated behaviour switch this off; a remote peer can never change it.
    bool requireLogin = true;
};

class EnginePrivate;

class Engine {
public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Thread-safe. Any thread may call; each thread uses its own database connection
    // (one per thread and per definition). peerIp/peerPort fill the "clients" answer.
    QCborMap handle(const QCborMap &request, const QString &peerIp = {}, int peerPort = 0);

    // Brings the schema of a definition up to date. Also run lazily on first use.
    bool migrate(const QString &def, QString *error);

    const EngineConfig &config() const;

private:
    std::unique_ptr<EnginePrivate> d;
};

} // namespace vx::server

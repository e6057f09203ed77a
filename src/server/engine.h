#pragma once
// The server's data engine: runs the requests of data/wire.h against SQLite or PostgreSQL.
// The HTTP front and the embedded transport both hand their CBOR maps to Engine::handle.

#include "server/backend.h"

#include <QCborMap>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace vx::server {

// Takes one frame of a streamed answer (wire.h, "query" with stream); false when the peer is
// gone, which stops the statement.
using FrameSink = std::function<bool(const QCborMap &frame)>;

// The rest of a streamed query whose first frame was answered already (Engine::handleSplit):
// it holds the request's statement, transaction and connection until it is finished or
// dropped (dropping it stops the statement and ends the transaction). Any one thread at a time.
class QueryRest {
public:
    virtual ~QueryRest() = default;
    // The frames after the first: the full ones to sink, the last one returned (as handle()
    // returns it: "end", or ok=false with the reason).
    virtual QCborMap finish(const FrameSink &sink) = 0;
};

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

    // Bounds of the work of one request: statement time, SQLite's wait for another writer,
    // PostgreSQL's lock and idle-transaction time outs. maxResultBytes bounds one result set
    // of an answer as the wire carries it (far above the largest list a window reads: a
    // 100,000-row customer list of 36 columns is about 36 MB).
    DbLimits limits = [] {
        DbLimits l;
        l.maxResultBytes = 128ll << 20;
        return l;
    }();

    // Sessions nobody has logged in to end this long after they were opened; the client
    // opens a new one without a message.
    int anonymousSessionSeconds = 300;
    // Per peer address: new sessions per minute (with as many at once), failed logins (wrong
    // passwords, unknown codes) within 15 minutes before the address waits (the per-user lock
    // counts per user and address), wrong key-account guesses before the address waits.
    int opensPerMinute = 120;
    int failedLoginsPerAddress = 60;
    int keyGuessesPerAddress = 5;

    // Client statements with least privilege (SQLite authorizer, PostgreSQL client role).
    // Off only for the in-run baseline of the benchmarks.
    bool clientRestrictions = true;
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
    // The same, with the frames of a streamed query handed to sink before the last one, which
    // is returned. Requests that do not stream (or a null sink) answer as handle() does.
    QCborMap handle(const QCborMap &request, const QString &peerIp, int peerPort, const FrameSink &sink);

    // A streamed query answered in the calling thread as far as its first frame: *first gets
    // that frame; when more rows follow, *rest the rest to be read later (in any thread), else
    // *first is the whole answer. False, with nothing run, for a request that cannot be split
    // this way (not a streamed query, or a database read only through handle()'s sink).
    bool handleSplit(const QCborMap &request, const QString &peerIp, int peerPort, QCborMap *first,
                     std::unique_ptr<QueryRest> *rest);

    // Brings the schema of a definition up to date. Also run lazily on first use.
    bool migrate(const QString &def, QString *error);

    const EngineConfig &config() const;

private:
    std::unique_ptr<EnginePrivate> d;
};

} // namespace vx::server

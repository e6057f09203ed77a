/*
 * Provides an in-process transport that answers wire requests by calling an Engine directly rather
 * than over a network. Options get default paths under the program directory. A process-wide
 * registry hands out one shared Engine for each database target, folder pair and login mode,
 * creating the folders on first use. A transport has no engine until an "open" request or
 * joinSession picks one, and until then each call yields an error answer. Streamed answers feed
 * frames to the caller's handler, which can stop them early.
 */
#include "server/embedded.h"

#include "app/paths.h"
#include "data/wire.h"
#include "server/engine.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <map>
#include <memory>

namespace vx::server {

using namespace Qt::StringLiterals;

namespace {

// Only empty paths get a default under the program directory; paths already set are kept as given.
EmbeddedOptions resolved(EmbeddedOptions o)
{
    if (o.databaseFile.isEmpty())
        o.databaseFile = vx::programDir() + u"vxdata.db"_s;
    if (o.fileStoreDir.isEmpty())
        o.fileStoreDir = vx::programDir() + u"FileStore"_s;
    if (o.backupDir.isEmpty())
        o.backupDir = vx::programDir() + u"Backup"_s;
    return o;
}

// The database part is the definition's target, or the database file when def is not in
// definitions. For example, a missing def with file "/a/vxdata.db", folders "/a/FileStore" and
// "/a/Backup" and login required gives "/a/vxdata.db|/a/FileStore|/a/Backup|login".
QString keyOf(const EmbeddedOptions &o, const QString &def)
{
    return o.definitions.value(def, o.databaseFile) + u'|' + o.fileStoreDir + u'|' + o.backupDir
        + (o.requireLogin ? u"|login"_s : u"|open"_s);
}

// One engine per database (and folders) for the whole process: sessions and SQLite locking
// live in the engine, so connections of one process must share it.
class EngineRegistry {
public:
    static EngineRegistry &instance()
    {
        static EngineRegistry r;
        return r;
    }

    std::shared_ptr<Engine> engineFor(const EmbeddedOptions &o, const QString &def)
    {
        // The lock covers both lookup and insert, so two threads asking for the same key get the
        // same engine.
        QMutexLocker lock(&m_mutex);
        const QString key = keyOf(o, def);
        auto it = m_engines.find(key);
        if (it != m_engines.end())
            return it->second;
        EngineConfig cfg;
        const QString target = o.definitions.value(def, o.databaseFile);
        // Targets starting with "postgres" are not file paths, so no parent folder is created for
        // them.
        if (!target.startsWith(u"postgres"_s))
            QDir().mkpath(QFileInfo(target).absolutePath());
        cfg.definitions.insert(def, target);
        cfg.fileStoreDir = o.fileStoreDir;
        cfg.backupDir = o.backupDir;
        QDir().mkpath(o.fileStoreDir);
        QDir().mkpath(o.backupDir);
        cfg.trustedLocal = true;
        cfg.requireLogin = o.requireLogin;
        auto engine = std::make_shared<Engine>(cfg);
        // Entries are never removed, so an engine lives until the process ends even after every
        // transport drops it.
        m_engines.emplace(key, engine);
        return engine;
    }

private:
    QMutex m_mutex;
    std::map<QString, std::shared_ptr<Engine>> m_engines;
};

// The frames of an answer to onFrame: those run hands its sink, then the last one it
// returns, unless onFrame stopped the answer before.
void passFrames(const vx::Transport::FrameHandler &onFrame, const std::function<QCborMap(const FrameSink &)> &run)
{
    bool stopped = false;
    const QCborMap last = run([&](const QCborMap &frame) {
        // A false return from the handler marks the answer stopped and tells run to send nothing
        // more.
        stopped = !onFrame(frame);
        return !stopped;
    });
    // The final answer reaches the handler only if it accepted every earlier frame.
    if (!stopped)
        onFrame(last);
}

class EmbeddedTransport final : public vx::Transport {
    // Keeps the engine alive while its rest holds one of its connections.
    class Rest final : public StreamRest {
    public:
        Rest(std::shared_ptr<Engine> engine, std::unique_ptr<QueryRest> rest)
            : m_engine(std::move(engine)), m_rest(std::move(rest))
        {
        }
        void read(const FrameHandler &onFrame) override
        {
            passFrames(onFrame, [this](const FrameSink &sink) { return m_rest->finish(sink); });
        }

    private:
        std::shared_ptr<Engine> m_engine;
        std::unique_ptr<QueryRest> m_rest;
    };

public:
    explicit EmbeddedTransport(EmbeddedOptions o) : m_options(resolved(std::move(o))) {}

    QCborMap roundTrip(const QCborMap &request) override
    {
        // Only an "open" request switches the engine, keyed by its "def" field; other requests
        // reuse the current one.
        if (request.value(wire::kOp).toString() == u"open"_s)
            m_engine = EngineRegistry::instance().engineFor(m_options, request.value(u"def"_s).toString());
        if (!m_engine)
            return wire::errorAnswer(u"数据连接未打开"_s);
        // Embedded requests always report the loopback address and 0 as their origin.
        return m_engine->handle(request, u"127.0.0.1"_s, 0);
    }

    void roundTripStream(const QCborMap &request, const FrameHandler &onFrame) override
    {
        if (!m_engine) {
            onFrame(wire::errorAnswer(u"数据连接未打开"_s));
            return;
        }
        passFrames(onFrame, [&](const FrameSink &sink) { return m_engine->handle(request, u"127.0.0.1"_s, 0, sink); });
    }

    bool startStream(const QCborMap &request, QCborMap *first, std::unique_ptr<StreamRest> *rest) override
    {
        if (!m_engine) {
            *first = wire::errorAnswer(u"数据连接未打开"_s);
            return true;
        }
        std::unique_ptr<QueryRest> r;
        // A false result from handleSplit is passed on unchanged, and rest is filled only when
        // handleSplit produced a remainder.
        if (!m_engine->handleSplit(request, u"127.0.0.1"_s, 0, first, &r))
            return false;
        if (r)
            *rest = std::make_unique<Rest>(m_engine, std::move(r));
        return true;
    }

    void joinSession(const QString &def) override
    {
        // This uses the same registry lookup as an "open" request, so joining a def already opened
        // shares its engine.
        m_engine = EngineRegistry::instance().engineFor(m_options, def);
    }

private:
    EmbeddedOptions m_options;
    std::shared_ptr<Engine> m_engine;
};


} // namespace

std::unique_ptr<vx::Transport> makeEmbeddedTransport(const EmbeddedOptions &options)
{
    return std::make_unique<EmbeddedTransport>(options);
}

void registerEmbeddedTransport(const EmbeddedOptions &options)
{
    // The factory ignores the TransportOptions it receives; every embedded transport it makes uses
    // the options captured here.
    vx::setEmbeddedFactory([options](const vx::TransportOptions &) {
        return makeEmbeddedTransport(options);
    });
}

} // namespace vx::server

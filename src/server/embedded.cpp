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
        QMutexLocker lock(&m_mutex);
        const QString key = keyOf(o, def);
        auto it = m_engines.find(key);
        if (it != m_engines.end())
            return it->second;
        EngineConfig cfg;
        const QString target = o.definitions.value(def, o.databaseFile);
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
        m_engines.emplace(key, engine);
        return engine;
    }

private:
    QMutex m_mutex;
    std::map<QString, std::shared_ptr<Engine>> m_engines;
};

class EmbeddedTransport final : public vx::Transport {
public:
    explicit EmbeddedTransport(EmbeddedOptions o) : m_options(resolved(std::move(o))) {}

    QCborMap roundTrip(const QCborMap &request) override
    {
        if (request.value(wire::kOp).toString() == u"open"_s)
            m_engine = EngineRegistry::instance().engineFor(m_options, request.value(u"def"_s).toString());
        if (!m_engine)
            return wire::errorAnswer(u"数据连接未打开"_s);
        return m_engine->handle(request, u"127.0.0.1"_s, 0);
    }

    void roundTripStream(const QCborMap &request, const FrameHandler &onFrame) override
    {
        if (!m_engine) {
            onFrame(wire::errorAnswer(u"数据连接未打开"_s));
            return;
        }
        bool stopped = false;
        const QCborMap last = m_engine->handle(request, u"127.0.0.1"_s, 0, [&](const QCborMap &frame) {
            stopped = !onFrame(frame);
            return !stopped;
        });
        if (!stopped)
            onFrame(last);
    }

    void joinSession(const QString &def) override
    {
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
    vx::setEmbeddedFactory([options](const vx::TransportOptions &) {
        return makeEmbeddedTransport(options);
    });
}

} // namespace vx::server

// A program that used the engine ends cleanly: the embedded transport keeps its engines in a
// static, which the C++ runtime destroys after the main thread's thread-local connections,
// and worker threads that used the engine may be gone before it. The test runs itself as a
// child (--child) that does exactly that and checks that it exits 0, not by a signal.

#include "data/connection.h"
#include "data/dataset.h"
#include "server/embedded.h"
#include "server/engine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>
#include <memory>

namespace {

// An engine held by the program itself in a static, as a benchmark holds one.
std::unique_ptr<vx::server::Engine> g_engine;

int child(const QString &dir)
{
    vx::server::EmbeddedOptions o;
    o.definitions.insert(QStringLiteral("VAVOR"), dir + QStringLiteral("/embedded.db"));
    o.fileStoreDir = dir + QStringLiteral("/store");
    o.backupDir = dir + QStringLiteral("/backup");
    o.requireLogin = false;
    vx::server::registerEmbeddedTransport(o);
    auto query = [&o] {
        vx::Connection c(vx::server::makeEmbeddedTransport(o));
        c.open(QStringLiteral("VAVOR"), QStringLiteral("exit"), QString());
        vx::Dataset ds(&c, QStringLiteral("select count(*) from VX_SCHEMA_VERSION"));
        ds.open();
        return ds.value(0, 0).toLongLong() > 0;
    };
    if (!query())
        return 3;
    // A worker thread that used the engine and ended before the program.
    bool threadOk = false;
    std::unique_ptr<QThread> t(QThread::create([&] { threadOk = query(); }));
    t->start();
    t->wait();
    if (!threadOk)
        return 4;

    vx::server::EngineConfig cfg;
    cfg.definitions.insert(QStringLiteral("main"), dir + QStringLiteral("/static.db"));
    cfg.requireLogin = false;
    g_engine = std::make_unique<vx::server::Engine>(cfg);
    const QCborMap a = g_engine->handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                                 {QStringLiteral("def"), QStringLiteral("main")}});
    if (!a.value(QStringLiteral("ok")).toBool())
        return 5;
    const QCborMap q = g_engine->handle(QCborMap{{QStringLiteral("op"), QStringLiteral("query")},
                                                 {QStringLiteral("sid"), a.value(QStringLiteral("sid")).toString()},
                                                 {QStringLiteral("sql"), QStringLiteral("select 1")}});
    return q.value(QStringLiteral("ok")).toBool() ? 0 : 6;
}

} // namespace

class TstCleanExit : public QObject {
    Q_OBJECT

private slots:
    void exitsZero()
    {
        QTemporaryDir dir;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TstCleanExit t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_cleanexit.moc"

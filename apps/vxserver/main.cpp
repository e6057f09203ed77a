// vxserver: runs the data engine behind HTTP(S) POST /RemoteFunction.
//   vxserver [--config FILE] [--listen ADDR] [--port N]
// Prints "vxserver listening on ADDR:PORT" on stdout once serving (port 0 picks a free port),
// stops cleanly on SIGTERM or SIGINT.

#include "server/engine.h"
#include "server/httpconfig.h"
#include "server/httpfront.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace Qt::StringLiterals;

namespace {

void usage()
{
    std::fprintf(stderr, "usage: vxserver [--config FILE] [--listen ADDR] [--port N]\n");
}

} // namespace

int main(int argc, char **argv)
{
    // Block the stop signals in every thread the program starts; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    vx::server::ServerSettings settings;
    QString listen;
    int port = -1;
    QString configFile;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == u"--config"_s && hasValue) {
            configFile = args.at(++i);
        } else if (a == u"--listen"_s && hasValue) {
            listen = args.at(++i);
        } else if (a == u"--port"_s && hasValue) {
            bool ok = false;
            port = args.at(++i).toInt(&ok);
            if (!ok || port < 0 || port > 65535) {
                std::fprintf(stderr, "vxserver: invalid port\n");
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (!configFile.isEmpty()) {
        QString error;
        if (!vx::server::loadServerSettings(configFile, &settings, &error)) {
            std::fprintf(stderr, "vxserver: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (!listen.isEmpty())
        settings.listen = listen;
    if (port >= 0)
        settings.port = port;
    if (settings.engine.definitions.isEmpty())
        settings.engine.definitions.insert(u"VAVOR"_s, QDir::current().absoluteFilePath(u"vxdata.db"_s));
    if (settings.engine.fileStoreDir.isEmpty())
        settings.engine.fileStoreDir = QDir::current().absoluteFilePath(u"FileStore"_s);
    if (settings.engine.backupDir.isEmpty())
        settings.engine.backupDir = QDir::current().absoluteFilePath(u"Backup"_s);
    QDir().mkpath(settings.engine.fileStoreDir);
    QDir().mkpath(settings.engine.backupDir);
    settings.engine.trustedLocal = false;   // every peer of the front is remote

    vx::server::Engine engine(settings.engine);
    for (auto it = settings.engine.definitions.constBegin(); it != settings.engine.definitions.constEnd(); ++it) {
        QString error;
        if (!engine.migrate(it.key(), &error)) {
            std::fprintf(stderr, "vxserver: database %s: %s\n", qPrintable(it.key()), qPrintable(error));
            return 1;
        }
    }

    vx::server::HttpFront front(engine, settings);
    QString error;
    if (!front.start(&error)) {
        std::fprintf(stderr, "vxserver: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("vxserver listening on %s:%d%s\n", qPrintable(settings.listen), front.port(),
                settings.tls() ? " (TLS)" : "");
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "vxserver: signal %d, stopping\n", sig);
    front.stop();
    return 0;
}

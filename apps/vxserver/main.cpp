// vxserver: runs the data engine behind HTTP(S) POST /RemoteFunction.
//   vxserver [--config FILE] [--listen ADDR] [--port N]
// Prints "vxserver listening on ADDR:PORT" on stdout once serving (port 0 picks a free port).
// SIGTERM or SIGINT: stops accepting, lets running requests finish within shutdownSeconds and
// exits 0; exits 1 at the deadline when some are still running.
// Administration, then exit:
//   vxserver [--config FILE] [--def NAME] --set-password USER
//       reads the new password from standard input (without echo on a terminal) and stores
//       its hash for USER in every connection definition, or only in NAME.
//   vxserver --init-demo DBFILE
//       creates a demo database (one store, one warehouse, every right for ADMIN) and prints
//       a new random ADMIN password once; refused when ADMIN already has a password.

#include "server/accounts.h"
#include "server/backend.h"
#include "server/engine.h"
#include "server/httpconfig.h"
#include "server/httpfront.h"
#include "server/password.h"
#include "server/starter.h"
#include "server/procedures/registry.h"
#include "server/schema/migrations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Printed on standard error for any argument the parser does not accept; main then exits with 2.
void usage()
{
    std::fprintf(stderr, "usage: vxserver [--config FILE] [--listen ADDR] [--port N]\n"
                         "       vxserver [--config FILE] [--def NAME] --set-password USER\n"
                         "       vxserver --init-demo DBFILE\n");
}

// One line of standard input; on a terminal the typed text is not echoed.
bool readSecretLine(const char *prompt, QString *out)
{
    // Only a terminal gets the prompt and has echo switched off. Piped input is read without a
    // prompt, so a script can feed the password.
    const bool tty = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards anything typed before the prompt appeared.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (tty) {
        // Echo comes back whatever getline returned, so a failed read does not leave the terminal
        // silent.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    // Fails only when nothing at all could be read, such as input that is already closed. An empty
    // line still succeeds with an empty result.
    if (!got && line.empty())
        return false;
    // Input with CRLF line ends would otherwise leave a carriage return at the end of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    *out = QString::fromStdString(line);
    return true;
}

// A connection of its own for the administration commands, with the schema brought up to date.
std::unique_ptr<vx::server::Db> openAdminDb(const QString &name, const QString &definition, QString *error)
{
    vx::server::DbTarget target;
    // A definition that does not parse never reaches the engine; the parser fills *error.
    if (!vx::server::parseDefinition(definition, &target, error))
        return nullptr;
    try {
        // An engine error from opening or migrating becomes the error text and a null result, so
        // the caller reports it and goes on to the next definition.
        auto db = std::make_unique<vx::server::Db>(u"vxserver-admin/"_s + name, target);
        vx::server::migrateDatabase(*db);
        return db;
    } catch (const vx::server::EngineError &e) {
        *error = e.message;
        return nullptr;
    }
}

int setPassword(const vx::server::ServerSettings &settings, const QString &onlyDef, const QString &user)
{
    // The code is trimmed and upper-cased, so " admin " becomes "ADMIN". The UPDATE compares it
    // with upper(yhbh).
    const QString code = user.trimmed().toUpper();
    if (code.isEmpty()) {
        std::fprintf(stderr, "vxserver: --set-password needs a user code\n");
        return 2;
    }
    // A copy of every definition, narrowed to just onlyDef when --def names one.
    QHash<QString, QString> defs = settings.engine.definitions;
    if (!onlyDef.isEmpty()) {
        if (!defs.contains(onlyDef)) {
            std::fprintf(stderr, "vxserver: no connection definition %s\n", qPrintable(onlyDef));
            return 2;
        }
        defs = {{onlyDef, settings.engine.definitions.value(onlyDef)}};
    }
    QString password;
    // A password made only of spaces counts as none. Usage errors return 2, while database
    // failures below return 1.
    if (!readSecretLine("New password: ", &password) || password.trimmed().isEmpty()) {
        std::fprintf(stderr, "vxserver: no password given\n");
        return 2;
    }
    // The repeat is asked only on a terminal; piped input supplies a single line.
    if (isatty(STDIN_FILENO) == 1) {
        QString again;
        if (!readSecretLine("Repeat the password: ", &again) || again != password) {
            std::fprintf(stderr, "vxserver: the passwords differ\n");
            return 2;
        }
    }
    // One failed database sets 1 but does not stop the loop, so the other definitions still get
    // the password.
    int rc = 0;
    for (auto it = defs.constBegin(); it != defs.constEnd(); ++it) {
        QString error;
        auto db = openAdminDb(it.key(), it.value(), &error);
        if (!db) {
            std::fprintf(stderr, "vxserver: database %s: %s\n", qPrintable(it.key()), qPrintable(error));
            rc = 1;
            continue;
        }
        try {
            // Hashed inside the try, so a hashing failure is reported per database like any engine
            // error.
            const QString hash = vx::server::HashPassword(password);
            if (hash.isEmpty())
                throw vx::server::EngineError{u"hashing failed"_s};
            db->begin(true);
            // The count of changed rows decides the rest. Only exactly one matching user gets the
            // stored hash, loses the failed-login rows and has his sessions ended. With no
            // matching user nothing else is written.
            const qint64 n = db->execPositional(
                u"UPDATE VX_xtyh SET up_time = ?, up_by = ? WHERE upper(yhbh) = ?"_s,
                {vx::server::serverNow(), u"vxserver"_s, code});
            if (n == 1) {
                vx::server::storePassword(*db, code, hash, vx::server::serverNow());
                db->execPositional(u"DELETE FROM VX_LOGINFAIL WHERE yhbh = ?"_s, {code});
                // Someone else set his password: his sessions end.
                vx::server::endSessionsOf(*db, code);
            }
            db->commit();
            if (n == 1) {
                std::printf("password of %s set in %s\n", qPrintable(code), qPrintable(it.key()));
            } else {
                std::fprintf(stderr, "vxserver: database %s: no user %s\n", qPrintable(it.key()), qPrintable(code));
                rc = 1;
            }
        } catch (const vx::server::EngineError &e) {
            // The error can come from hashing, before begin, so rollback runs only when a
            // transaction is open.
            if (db->inTransaction())
                db->rollback();
            std::fprintf(stderr, "vxserver: database %s: %s\n", qPrintable(it.key()), qPrintable(e.message));
            rc = 1;
        }
    }
    std::fflush(stdout);
    return rc;
}

QString randomPassword()
{
    // No look-alike characters (0/O, 1/l/I): the password is read off a screen and typed.
    static const QString alphabet = u"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789"_s;
    // The alphabet has 24 upper-case letters, 24 lower-case letters and 8 digits, 56 characters in
    // all. Twelve draws from the system random source give about 12 × 5.8 ≈ 70 bits.
    QString out;
    for (int i = 0; i < 12; ++i)
        out += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return out;
}

int initDemo(const QString &file)
{
    // A target starting with "postgres" is passed on unchanged. Any other target is a file path
    // resolved against the current folder, so "data/demo.db" becomes "<cwd>/data/demo.db" and
    // "<cwd>/data" is created.
    const QString target = file.startsWith(u"postgres"_s) ? file : QDir::current().absoluteFilePath(file);
    if (!target.startsWith(u"postgres"_s))
        QDir().mkpath(QFileInfo(target).absolutePath());
    QString error;
    auto db = openAdminDb(u"demo"_s, target, &error);
    if (!db) {
        std::fprintf(stderr, "vxserver: %s: %s\n", qPrintable(file), qPrintable(error));
        return 1;
    }
    using vx::server::newGuidId;
    try {
        db->begin(true);
        const vx::server::Rows admin = db->selectPositional(
            u"SELECT count(*) FROM VX_xtyh WHERE upper(yhbh) = 'ADMIN'"_s, {});
        // Exactly one ADMIN row is required, matched case-insensitively. An empty result reads as
        // 0 and is refused too.
        if (admin.rows.value(0).value(0).toLongLong() != 1) {
            db->rollback();
            std::fprintf(stderr, "vxserver: %s has no user ADMIN\n", qPrintable(file));
            return 1;
        }
        // Because of this check, running the command again never replaces an ADMIN password that
        // is already set.
        if (!vx::server::storedPassword(*db, u"ADMIN"_s).value.isEmpty()) {
            db->rollback();
            std::fprintf(stderr, "vxserver: ADMIN of %s already has a password; nothing changed\n",
                         qPrintable(file));
            return 1;
        }
        const QDateTime now = vx::server::serverNow();
        const QString by = u"ADMIN"_s;
        // The starter data is seeded in the same transaction as the password. A later failure
        // rolls back the seed as well and leaves the file as it was.
        vx::server::seedStarterData(*db, now, u"澄瞳眼镜总店"_s);
        const QString password = randomPassword();
        const QString hash = vx::server::HashPassword(password);
        if (hash.isEmpty())
            throw vx::server::EngineError{u"hashing failed"_s};
        vx::server::storePassword(*db, u"ADMIN"_s, hash, now);
        db->execPositional(u"UPDATE VX_xtyh SET up_time = ?, up_by = ? WHERE upper(yhbh) = 'ADMIN'"_s, {now, by});
        db->commit();
        // Printed only after commit, so the password shown is always the one stored.
        std::printf("demo database %s ready: store MD001, warehouse CK001\n", qPrintable(target));
        std::printf("ADMIN password: %s\n", qPrintable(password));
        std::fflush(stdout);
        return 0;
    } catch (const vx::server::EngineError &e) {
        if (db->inTransaction())
            db->rollback();
        std::fprintf(stderr, "vxserver: %s: %s\n", qPrintable(file), qPrintable(e.message));
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Block the stop signals in every thread the program starts; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // This must run before QCoreApplication or any other thread exists, because new threads
    // inherit the mask of the thread that creates them. Only the sigwait below then receives these
    // signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a client that has gone away then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    vx::server::ServerSettings settings;
    QString listen;
    int port = -1;
    QString configFile;
    QString onlyDef;
    QString setPasswordUser;
    QString demoFile;
    bool setPasswordGiven = false;
    const QStringList args = app.arguments();
    // Each option needs a following argument. An option given last without one, or any unknown
    // argument, prints the usage and exits with 2.
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == u"--config"_s && hasValue) {
            configFile = args.at(++i);
        } else if (a == u"--def"_s && hasValue) {
            onlyDef = args.at(++i);
        } else if (a == u"--set-password"_s && hasValue) {
            setPasswordUser = args.at(++i);
            setPasswordGiven = true;
        } else if (a == u"--init-demo"_s && hasValue) {
            demoFile = args.at(++i);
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
    // --init-demo is handled before any configuration is read, and every other option is ignored.
    if (!demoFile.isEmpty()) {
        return initDemo(demoFile);
    }
    // The configuration file comes first, and --listen and --port then override its values.
    if (!configFile.isEmpty()) {
        QString error;
        if (!vx::server::loadServerSettings(configFile, &settings, &error)) {
            std::fprintf(stderr, "vxserver: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (!listen.isEmpty())
        settings.listen = listen;
    // -1 means "not given", so --port 0 still overrides the configuration and asks for a free
    // port.
    if (port >= 0)
        settings.port = port;
    // When the configuration lists no database, one definition named VAVOR uses vxdata.db in the
    // current folder.
    if (settings.engine.definitions.isEmpty())
        settings.engine.definitions.insert(u"VAVOR"_s, QDir::current().absoluteFilePath(u"vxdata.db"_s));
    if (settings.engine.fileStoreDir.isEmpty())
        settings.engine.fileStoreDir = QDir::current().absoluteFilePath(u"FileStore"_s);
    if (settings.engine.backupDir.isEmpty())
        settings.engine.backupDir = QDir::current().absoluteFilePath(u"Backup"_s);
    // --set-password uses the settings with their defaults but skips validation, folder creation
    // and the listener.
    if (setPasswordGiven)
        return setPassword(settings, onlyDef, setPasswordUser);
    {
        QString error;
        if (!vx::server::validateServerSettings(settings, &error)) {
            std::fprintf(stderr, "vxserver: %s\n", qPrintable(error));
            return 2;
        }
    }
    // Every socket is a descriptor: allow as many as the system lets this process have.
    rlimit files{};
    // Only the soft limit is raised, up to the hard limit. If the call fails, the server starts
    // with the old limit.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QDir().mkpath(settings.engine.fileStoreDir);
    QDir().mkpath(settings.engine.backupDir);
    settings.engine.trustedLocal = false;   // every peer of the front is remote

    vx::server::Engine engine(settings.engine);
    // Every database is migrated before the listener starts. The first failure exits with 1 before
    // anything is served.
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
    // front.port() gives the bound port, so with port 0 the line shows the one the system picked.
    std::printf("vxserver listening on %s:%d%s\n", qPrintable(settings.listen), front.port(),
                settings.tls() ? " (TLS)" : "");
    std::fflush(stdout);

    int sig = 0;
    // Blocks until SIGTERM or SIGINT arrives. The request threads keep serving in the meantime.
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "vxserver: signal %d, stopping\n", sig);
    // stop() returns false when requests are still running once shutdownSeconds have passed.
    if (!front.stop()) {
        // Requests still inside the engine: leave without unwinding what they use. The
        // database undoes their open transactions.
        std::fprintf(stderr, "vxserver: requests still running after %d s, exiting\n",
                     settings.shutdownSeconds);
        // _Exit does not flush stdio buffers, so the message is flushed here first.
        std::fflush(stderr);
        std::_Exit(1);
    }
    return 0;
}

/*
 * Test helpers that build database backend definitions, seed an administrator login, and either
 * run the vxserver binary as a child process or build a client transport to a server. start writes
 * a JSON config into the test directory, then calls launch. launch spawns the server on loopback
 * and reads its stdout until it reports its port. restart reuses the saved config and port.
 * loginAsAdmin only succeeds once prepareAdminLogin has seeded the ADMIN store right and password
 * that it sends.
 */
#include "testserver.h"

#include "common/ownerdb.h"
#include "data/dataerror.h"
#include "server/accounts.h"
#include "server/embedded.h"
#include "server/engine.h"
#include "server/password.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

using namespace Qt::StringLiterals;

namespace vxtest {

// The sqlite entry is always first; a pg entry is added only when VX_TEST_PG is non-empty.
QList<BackendDef> backends(const QString &dir)
{
    QList<BackendDef> out;
    out << BackendDef{u"sqlite"_s, u"VXS"_s, QDir(dir).absoluteFilePath(u"vxtest.db"_s)};
    const QString pg = qEnvironmentVariable("VX_TEST_PG");
    if (!pg.isEmpty()) {
        // Process id plus milliseconds modulo 100000000 keeps separate runs from sharing a schema,
        // e.g. pid 4242 gives "t4242_12345678". The schema is appended as a query parameter,
        // joined with '&' when the URL already has a '?'.
        const QString schema = u"t%1_%2"_s.arg(QCoreApplication::applicationPid())
                                   .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
        out << BackendDef{u"pg"_s, u"VXP"_s,
                          pg + (pg.contains(u'?') ? u"&"_s : u"?"_s) + u"schema="_s + schema};
    }
    return out;
}

// Force-kills a still-running server so a test that ends early leaves no process behind.
ServerProcess::~ServerProcess()
{
    if (isRunning())
        kill();
}

bool ServerProcess::isRunning() const
{
    return m_proc && m_proc->state() != QProcess::NotRunning;
}

// Shared by the seeding in prepareAdminLogin and the login in loginAsAdmin, so both must stay in
// step.
const QString kAdminPassword = u"Test-Adm1n"_s;

void prepareAdminLogin(const QList<BackendDef> &defs)
{
    // Static and mutex-guarded, so each target is seeded at most once per test process even with
    // concurrent callers; the ON CONFLICT clauses also make re-seeding an existing database
    // harmless.
    static QSet<QString> done;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    for (const BackendDef &b : defs) {
        if (done.contains(b.target))
            continue;
        // As the administrator would: a store, ADMIN's right to it, his password.
        vxtest::ownerExec(b.target, u"INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('TESTMD001', 'MD001', 'test') "
                                    "ON CONFLICT (mdbh) DO NOTHING"_s);
        vxtest::ownerExec(b.target, u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('TESTXTMD', 'ADMIN', 'MD001', 'Y', 'Y') "
                                    "ON CONFLICT (yhbh, mdbh) DO NOTHING"_s);
        vx::server::storePassword(vxtest::ownerDb(b.target), u"ADMIN"_s, vx::server::HashPassword(kAdminPassword),
                                  vx::server::serverNow());
        done.insert(b.target);
    }
}

void loginAsAdmin(vx::Connection &c)
{
    const vx::CallResult r = c.call(u"SP_Login"_s, {{u"yhbh"_s, u"ADMIN"_s},
                                                   {u"mm"_s, kAdminPassword},
                                                   {u"mdbh"_s, u"MD001"_s}});
    // A missing Ret reads as null, and null converts to 0 with toInt, so the isNull check keeps an
    // absent code from passing as success.
    if (r.outputs.value(u"Ret"_s).toInt() != 0 || r.outputs.value(u"Ret"_s).isNull())
        throw vx::DataError(u"test login refused: Ret "_s + r.outputs.value(u"Ret"_s).toString());
}

bool ServerProcess::start(const QString &dir, const QList<BackendDef> &defs, QString *error,
                          int workers, qint64 maxRequestBytes)
{
    m_dir = dir;
    if (prepareAdmin)
        prepareAdminLogin(defs);
    QJsonObject cfg;
    QJsonObject d;
    for (const BackendDef &b : defs)
        d.insert(b.def, b.target);
    cfg.insert(u"definitions"_s, d);
    cfg.insert(u"fileStore"_s, QDir(dir).absoluteFilePath(u"files"_s));
    cfg.insert(u"backupDir"_s, QDir(dir).absoluteFilePath(u"backup"_s));
    cfg.insert(u"workers"_s, workers);
    // Written only when positive; JSON numbers are doubles, hence the conversion.
    if (maxRequestBytes > 0)
        cfg.insert(u"maxRequestBytes"_s, double(maxRequestBytes));
    // Inserted last, so extra settings override same-named keys such as workers.
    for (auto it = extraSettings.constBegin(); it != extraSettings.constEnd(); ++it)
        cfg.insert(it.key(), QJsonValue::fromVariant(it.value()));
    QDir().mkpath(QDir(dir).absoluteFilePath(u"files"_s));
    QDir().mkpath(QDir(dir).absoluteFilePath(u"backup"_s));
    const QString file = QDir(dir).absoluteFilePath(u"vxserver.json"_s);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = u"cannot write "_s + file;
        return false;
    }
    f.write(QJsonDocument(cfg).toJson());
    f.close();
    m_config = file;
    // Port 0 lets the server pick a free port, which launch reads back from its output.
    return launch(0, error);
}

bool ServerProcess::restart(QString *error)
{
    // Needs a config from an earlier start and a stopped process. Reusing m_port keeps the address
    // that clients already hold.
    if (m_config.isEmpty() || isRunning()) {
        *error = u"vxserver was not started, or is still running"_s;
        return false;
    }
    return launch(m_port, error);
}

bool ServerProcess::launch(int port, QString *error)
{
    // Replaces any earlier QProcess object, including a finished one.
    m_proc = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (quiet)
        env.insert(u"VX_SERVER_QUIET"_s, u"1"_s);
    else
        env.remove(u"VX_SERVER_QUIET"_s);
    m_proc->setProcessEnvironment(env);
    m_proc->setWorkingDirectory(m_dir);
    m_proc->start(QStringLiteral(VX_BINARY_DIR "/bin/vxserver"),
                  {u"--config"_s, m_config, u"--listen"_s, u"127.0.0.1"_s, u"--port"_s, QString::number(port)});
    if (!m_proc->waitForStarted(10000)) {
        *error = u"vxserver does not start: "_s + m_proc->errorString();
        return false;
    }
    static const QRegularExpression re(u"listening on [^ ]+:(\\d+)"_s);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        if (m_proc->state() == QProcess::NotRunning) {
            *error = u"vxserver ended: "_s + QString::fromUtf8(m_proc->readAllStandardError());
            return false;
        }
        m_proc->waitForReadyRead(200);
        out += m_proc->readAllStandardOutput();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            m_port = m.captured(1).toInt();
            return true;
        }
    }
    *error = u"vxserver did not report its port"_s;
    kill();
    return false;
}

void ServerProcess::kill()
{
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_proc->processId()), SIGKILL);
        m_proc->waitForFinished(10000);
    }
}

// Returns the exit code only after a normal exit following SIGTERM. It returns -1 if the server
// was not running, crashed, or took over 20 s, in which case it is force-killed.
int ServerProcess::terminate()
{
    if (!isRunning())
        return -1;
    ::kill(pid_t(m_proc->processId()), SIGTERM);
    if (!m_proc->waitForFinished(20000)) {
        kill();
        return -1;
    }
    return m_proc->exitStatus() == QProcess::NormalExit ? m_proc->exitCode() : -1;
}

QString ServerProcess::stderrText()
{
    return m_proc ? QString::fromUtf8(m_proc->readAllStandardError()) : QString();
}

// "embedded" gives an in-process server with the same definitions and directories that start
// writes, and login is not required. Any other kind connects over HTTP to loopback at httpPort
// with a 60 s timeout.
std::unique_ptr<vx::Transport> transportFor(const QString &kind, const QString &dir,
                                            const QList<BackendDef> &defs, int httpPort)
{
    if (kind == u"embedded"_s) {
        vx::server::EmbeddedOptions o;
        o.databaseFile = QDir(dir).absoluteFilePath(u"embedded-default.db"_s);
        for (const BackendDef &b : defs)
            o.definitions.insert(b.def, b.target);
        o.fileStoreDir = QDir(dir).absoluteFilePath(u"files"_s);
        o.backupDir = QDir(dir).absoluteFilePath(u"backup"_s);
        o.requireLogin = false;
        return vx::server::makeEmbeddedTransport(o);
    }
    vx::TransportOptions o;
    o.address = u"127.0.0.1"_s;
    o.port = httpPort;
    o.timeoutSeconds = 60;
    return vx::makeTransport(o);
}

} // namespace vxtest

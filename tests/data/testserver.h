#pragma once
// Test fixture of the data-service tests: the backends to run on (SQLite always, PostgreSQL
// when VX_TEST_PG names a server) and a real vxserver child process on 127.0.0.1.

#include "data/connection.h"

#include <QHash>
#include <QProcess>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace vxtest {

struct BackendDef {
    QString name;          // "sqlite" / "pg"
    QString def;           // connection-definition name
    QString target;        // SQLite file or postgresql:// URL with a schema of this run
};

// SQLite in dir, plus PostgreSQL in a fresh schema when VX_TEST_PG is set.
QList<BackendDef> backends(const QString &dir);

class ServerProcess {
public:
    ~ServerProcess();
    // Writes a JSON settings file into dir and starts vxserver on a free port.
    bool start(const QString &dir, const QList<BackendDef> &defs, QString *error, int workers = 16,
               qint64 maxRequestBytes = 0);
    QVariantMap extraSettings;
    bool prepareAdmin = true;     // give ADMIN the test password and store MD001 first
    bool quiet = true;            // no request log lines    // more keys of the settings file (tlsCert, tlsKey, ...)
    // Starts it again on the settings and port of the last start (after kill()).
    bool restart(QString *error);
    int port() const { return m_port; }
    qint64 pid() const { return m_proc ? m_proc->processId() : 0; }
    bool isRunning() const;
    void kill();                  // SIGKILL, waits
    int terminate();              // SIGTERM, waits; exit code (-1 when it crashed or hung)
    QString stderrText();

private:
    bool launch(int port, QString *error);
    std::unique_ptr<QProcess> m_proc;
    int m_port = 0;
    QString m_dir;
    QString m_config;
};

// A transport: "embedded" (an engine of this process on the definitions, without the login
// gate: these tests are about the data service) or "http" (port; log in with loginAsAdmin).
std::unique_ptr<vx::Transport> transportFor(const QString &kind, const QString &dir,
                                            const QList<BackendDef> &defs, int httpPort);

// ServerProcess::start gives ADMIN of each database this password and store MD001; a
// connection to the server logs in with it before anything but the login's own requests.
extern const QString kAdminPassword;
void prepareAdminLogin(const QList<BackendDef> &defs);   // idempotent
void loginAsAdmin(vx::Connection &c);                    // throws vx::DataError when refused

} // namespace vxtest

#pragma once
// Server procedures: C++ functions registered by name, called by the "call" operation (and as
// follow-ups of a unit of work) inside the request's transaction.

#include "server/backend.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vx::server {

struct EngineConfig;

struct ProcContext {
    Db &db;
    const EngineConfig &config;
    QString def;          // connection-definition name of the session
    QString user;         // logged-in user code of the session, empty before login
    bool trusted = false; // session of a trusted local engine (embedded, tests)
    QString peerIp;
    QDateTime now;        // server time of the request
};

struct ProcResult {
    QVariantMap out;
    std::optional<Rows> rows;
};

// params: keys in lower case.
using ProcFn = std::function<ProcResult(ProcContext &, const QVariantMap &params)>;

struct ProcInfo {
    ProcFn fn;
    // A procedure that only reads (or works outside the database, like a backup) does not
    // take the write lock for its whole run.
    bool writes = true;
};

class ProcedureRegistry {
public:
    // The process-wide registry, filled with every subsystem's procedures on first use.
    static const ProcedureRegistry &instance();

    void add(const QString &name, ProcInfo info);
    const ProcInfo *find(const QString &name) const;   // case-insensitive
    QStringList names() const;

private:
    QHash<QString, ProcInfo> m_procs;
};

// Reads a parameter by name, case-insensitive (params keys are lower case).
QVariant param(const QVariantMap &params, const char *name);
QString paramText(const QVariantMap &params, const char *name);

// A new row id: 32 upper-case hexadecimal digits of a random GUID.
QString newGuidId();

// One call per subsystem file; procedures/registry.cpp lists them.
void registerNumberingProcedures(ProcedureRegistry &r);
void registerLogProcedures(ProcedureRegistry &r);
void registerAdminProcedures(ProcedureRegistry &r);
void registerLoginProcedures(ProcedureRegistry &r);          // procedures/login.cpp
void registerOrganisationProcedures(ProcedureRegistry &r);   // procedures/organisation.cpp
void registerAnnouncementProcedures(ProcedureRegistry &r);   // procedures/announcements.cpp
void registerReportProcedures(ProcedureRegistry &r);         // procedures/reports.cpp
void registerCustomerProcedures(ProcedureRegistry &r);       // procedures/customers.cpp

} // namespace vx::server

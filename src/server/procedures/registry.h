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
class RightsCache;

struct ProcContext {
    Db &db;
    const EngineConfig &config;
    QString def;          // connection-definition name of the session
    QString user;         // logged-in user code of the session, empty before login
    bool trusted = false; // session of a trusted local engine (embedded, tests)
    QString peerIp;
    QDateTime now;        // server time of the request
    QString store;        // the store the session's user logged in to, empty before login
    QString sessionHash;  // the calling session (its row in VX_SESSIONS)
    // What ProcInfo::before found, for the procedure's run inside the unit of work.
    QVariantMap prepared;
    // The session's cached rights answers (procedures/rights.h); null = always ask the database.
    RightsCache *rights = nullptr;
    qint64 rightsStamp = -1;   // the rights stamp read with the session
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
    // Slow work that must not hold the write lock (password hashing): runs first, outside the
    // unit's transaction, and leaves its findings in ctx.prepared for fn, which must check that
    // what they were based on has not changed meanwhile.
    ProcFn before = nullptr;
};

// A change a client sent for a read-only table of protected.h in a unit of work ("apply").
// Such a change is applied by the server, with its own rights, only after the table's guard
// accepted it; a read-only table without a guard refuses every change.
struct TableChange {
    QString table;        // lower case
    QString op;           // "i" insert, "u" update, "d" delete
    QVariantMap values;   // new values (i, u), keys lower case
    QStringList keys;     // key fields, lower case
    QVariantMap original; // original key values (u, d), keys lower case
};
using ChangeGuard = std::function<void(ProcContext &, const TableChange &)>;

class ProcedureRegistry {
public:
    // The process-wide registry, filled with every subsystem's procedures on first use.
    static const ProcedureRegistry &instance();

    void add(const QString &name, ProcInfo info);
    const ProcInfo *find(const QString &name) const;   // case-insensitive
    QStringList names() const;

    void addGuard(const QString &table, ChangeGuard guard);
    const ChangeGuard *guard(const QString &table) const;   // case-insensitive

private:
    QHash<QString, ProcInfo> m_procs;
    QHash<QString, ChangeGuard> m_guards;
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
void registerPricingProcedures(ProcedureRegistry &r);        // procedures/pricing.cpp
void registerStockProcedures(ProcedureRegistry &r);          // procedures/stock.cpp
void registerUserProcedures(ProcedureRegistry &r);           // procedures/users.cpp
void registerMemberProcedures(ProcedureRegistry &r);         // procedures/members.cpp
void registerSalesProcedures(ProcedureRegistry &r);          // procedures/sales.cpp

} // namespace vx::server

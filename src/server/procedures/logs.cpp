// SP_AddLogs: the operation log.
#include "server/procedures/registry.h"

namespace vx::server {

namespace {

ProcResult addLogs(ProcContext &ctx, const QVariantMap &p)
{
    // The time is the server's, whatever the client's clock says.
    ctx.db.execPositional(
        QStringLiteral("INSERT INTO VX_LOGS (id, czr, mdbh, ipdz, jsjm, czsj, czlx, cznr) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {newGuidId(), paramText(p, "userCode").left(30), paramText(p, "mdbh").left(20),
         paramText(p, "ipdz").left(64), paramText(p, "jsjm").left(100), ctx.now,
         paramText(p, "czlx").left(50), paramText(p, "cznr").left(1000)});
    return {};
}

} // namespace

void registerLogProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_AddLogs"), {addLogs, true});
}

} // namespace vx::server

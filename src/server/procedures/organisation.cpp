// Organisation data: keys of new region nodes and the guard that keeps regions in use.
#include "server/procedures/registry.h"

namespace vx::server {

namespace {

// A key for a new region node. The counter starts above the highest key on file, so regions
// created before it existed are never handed out again; the relative update inside the
// request's transaction keeps two users adding at once apart.
ProcResult nextRegionKey(ProcContext &ctx, const QVariantMap &)
{
    const QString qz = QStringLiteral("#VX_qy");
    ctx.db.execPositional(QStringLiteral("INSERT INTO VX_NUMBM (qz, ms, dqh, up_time) "
                                         "SELECT ?, 0, coalesce(max(FTreeKeyID), 0), ? FROM VX_qy WHERE true "
                                         "ON CONFLICT (qz) DO NOTHING"),
                          {qz, ctx.now});
    ctx.db.execPositional(QStringLiteral("UPDATE VX_NUMBM SET dqh = dqh + 1, up_time = ? WHERE qz = ?"),
                          {ctx.now, qz});
    const Rows r = ctx.db.selectPositional(QStringLiteral("SELECT dqh FROM VX_NUMBM WHERE qz = ?"), {qz});
    if (r.rows.isEmpty())
        throw EngineError{QStringLiteral("取区域编号失败")};
    ProcResult res;
    res.out.insert(QStringLiteral("FTreeKeyID"), r.rows.first().value(0).toLongLong());
    return res;
}

// Follow-up of every save of the region tree: a region that a store or a supplier still names
// must not disappear (the client asks first; this holds when two users work at once).
ProcResult checkRegionRefs(ProcContext &ctx, const QVariantMap &)
{
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT qy FROM (SELECT qy FROM VX_mdzl UNION ALL SELECT qy FROM VX_gyszl) u "
                       "WHERE qy > 0 AND NOT EXISTS (SELECT 1 FROM VX_qy q WHERE q.FTreeKeyID = u.qy) "
                       "LIMIT 1"),
        {});
    if (!r.rows.isEmpty())
        throw EngineError{QStringLiteral("区域[%1]还有门店或供应商在使用，不能删除")
                              .arg(r.rows.first().value(0).toLongLong())};
    const Rows orphan = ctx.db.selectPositional(
        QStringLiteral("SELECT c.FTreeKeyID FROM VX_qy c WHERE c.FTreeParentID <> 0 AND NOT EXISTS "
                       "(SELECT 1 FROM VX_qy p WHERE p.FTreeKeyID = c.FTreeParentID) LIMIT 1"),
        {});
    if (!orphan.rows.isEmpty())
        throw EngineError{QStringLiteral("区域[%1]的上级区域已不存在")
                              .arg(orphan.rows.first().value(0).toLongLong())};
    return {};
}

} // namespace

void registerOrganisationProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_QY_NextKey"), {nextRegionKey, true});
    r.add(QStringLiteral("SP_QY_CheckRefs"), {checkRegionRefs, false});
}

} // namespace vx::server

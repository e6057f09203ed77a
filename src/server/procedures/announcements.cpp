// SP_GG_Draft: the guard of the announcement editor's unit of work.
#include "server/procedures/registry.h"

namespace vx::server {

namespace {

// Runs after the editor's change logs inside the same transaction: when the announcement has
// been published meanwhile (by another editor), the whole save is rolled back, so a published
// announcement never changes through a stale editor.
ProcResult ggDraft(ProcContext &ctx, const QVariantMap &p)
{
    const Rows r = ctx.db.selectPositional(QStringLiteral("SELECT ZT FROM VX_GG WHERE ID = ?"),
                                           {paramText(p, "ID")});
    if (!r.rows.isEmpty() && r.rows.first().value(0).toLongLong() == 1)
        throw EngineError{QStringLiteral("已发布的公告不能修改！")};
    return {};
}

} // namespace

void registerAnnouncementProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_GG_Draft"), {ggDraft, false});
}

} // namespace vx::server

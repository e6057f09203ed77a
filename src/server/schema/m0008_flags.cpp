// Migration 8: the dictionary items' 停用 flag was a free text ("yes", "y", ...); it is a Y/N
// check box now, so every item holds exactly "Y" or "N".
#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0008()
{
    return {{QStringLiteral("UPDATE VX_sjzd_zb SET ty = CASE WHEN upper(trim(ty)) IN ('Y', 'YES', '1', 'TRUE', '是') "
                            "THEN 'Y' ELSE 'N' END WHERE ty IS NULL OR ty NOT IN ('Y', 'N')")}};
}

} // namespace vx::server

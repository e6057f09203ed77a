// Migration 9: the rights stamp. Every process caches the rights answers of its sessions and
// reads this one number with the session on every request: a change of users or rights
// through the server raises it, so the next request of any session, in any vxserver process
// on the database, checks against the new rights.
#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0009()
{
    return {
        {QStringLiteral("CREATE TABLE VX_RIGHTS_STAMP (id integer NOT NULL PRIMARY KEY, bb bigint NOT NULL DEFAULT 0)")},
        {QStringLiteral("INSERT INTO VX_RIGHTS_STAMP (id, bb) VALUES (1, 0)")},
    };
}

} // namespace vx::server

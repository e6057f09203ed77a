// Migration 7: password hashes in a table of their own (VX_xtyhmm, which client statements
// can neither read nor write; VX_xtyh.yhmm stays and is emptied), failed logins counted per
// user code and peer address, and the index that ends a user's sessions.
#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0007()
{
    return {
        // yhbh: the user code in upper case, as every comparison of codes is.
        {QStringLiteral("CREATE TABLE VX_xtyhmm ("
                        "yhbh varchar(30) NOT NULL PRIMARY KEY, mm varchar(255) NOT NULL, "
                        "up_time timestamp)")},
        {QStringLiteral("INSERT INTO VX_xtyhmm (yhbh, mm, up_time) "
                        "SELECT upper(yhbh), yhmm, up_time FROM VX_xtyh WHERE coalesce(yhmm, '') <> ''")},
        {QStringLiteral("UPDATE VX_xtyh SET yhmm = '' WHERE coalesce(yhmm, '') <> ''")},

        // A lock earned from one address must not keep the user out from another: the counters
        // are per user code and address. Old counters carry no address and are dropped.
        {QStringLiteral("DROP TABLE VX_LOGINFAIL")},
        {QStringLiteral("CREATE TABLE VX_LOGINFAIL ("
                        "yhbh varchar(30) NOT NULL, ip varchar(64) NOT NULL, "
                        "fails integer NOT NULL DEFAULT 0, last_fail timestamp, locked_until timestamp, "
                        "PRIMARY KEY (yhbh, ip))")},

        {QStringLiteral("CREATE INDEX VX_SESSIONS_yhbh ON VX_SESSIONS (yhbh)")},
    };
}

} // namespace vx::server

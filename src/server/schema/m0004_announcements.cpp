// Migration 4: announcements, their recipient stores and their attachments.
#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0004()
{
    return {
        // JZRQ is the last day the announcement is in force at its recipient stores (SXRQ plus
        // GGTS days, 1 day when GGTS is empty), written with every save: date arithmetic on a
        // column is not portable between the two backends, a stored date compares on both.
        {QStringLiteral("CREATE TABLE VX_GG ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, DJBH varchar(40), "
                        "GGBT varchar(200), GGLR text, SXRQ date, GGTS integer, JZRQ date, "
                        "GGLX varchar(20), ZYCD varchar(10), CZY varchar(30), MDBH varchar(20), "
                        "INDATE varchar(30), ZT integer NOT NULL DEFAULT 0)")},
        {QStringLiteral("CREATE INDEX VX_GG_mdbh ON VX_GG (MDBH, ZT)")},
        {QStringLiteral("CREATE INDEX VX_GG_sxrq ON VX_GG (SXRQ)")},

        {QStringLiteral("CREATE TABLE VX_GGMD ("
                        "mxID varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, "
                        "mdbh varchar(20), mdmc varchar(100), fgroupcaption varchar(100), "
                        "YDXX text, YDXXBZ text)")},
        {QStringLiteral("CREATE INDEX VX_GGMD_id ON VX_GGMD (ID)")},
        {QStringLiteral("CREATE INDEX VX_GGMD_mdbh ON VX_GGMD (mdbh, ID)")},

        {QStringLiteral("CREATE TABLE VX_GGWJ ("
                        "mxID varchar(32) NOT NULL PRIMARY KEY, ID varchar(32) NOT NULL, "
                        "WJID varchar(40), WJMC varchar(200), WJLX varchar(20), WJDX varchar(20), "
                        "INDATE varchar(30), CZY varchar(30))")},
        {QStringLiteral("CREATE INDEX VX_GGWJ_id ON VX_GGWJ (ID)")},
    };
}

} // namespace vx::server

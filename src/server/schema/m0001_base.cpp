// Migration 1: the engine's own tables (sessions, numbering), the operation log, the five
// user and rights tables and the first columns of the store table.
#include "server/schema/migrations.h"

namespace vx::server {

namespace {
const QString kStamps = QStringLiteral(
    "in_time timestamp, in_by varchar(30), up_time timestamp, up_by varchar(30)");
}

QList<SchemaStatement> migration0001()
{
    using S = SchemaStatement;
    return {
        // Sessions live in the database so that several stateless server processes can share
        // them. Only a hash of the session id is stored: the table is readable through plain
        // queries, the id itself must not be.
        {QStringLiteral("CREATE TABLE VX_SESSIONS ("
                        "sidhash varchar(64) NOT NULL PRIMARY KEY, "
                        "def varchar(100), label varchar(300), mac varchar(40), "
                        "ip varchar(64), port integer, connected timestamp, active timestamp, "
                        "yhbh varchar(30), trusted varchar(1) DEFAULT 'N')")},

        // One counter per number prefix (see docs/numbering.md).
        {QStringLiteral("CREATE TABLE VX_NUMBM ("
                        "qz varchar(80) NOT NULL PRIMARY KEY, "
                        "ms integer NOT NULL, dqh bigint NOT NULL DEFAULT 0, up_time timestamp)")},

        {QStringLiteral("CREATE TABLE VX_LOGS ("
                        "id varchar(32) NOT NULL PRIMARY KEY, czr varchar(30), mdbh varchar(20), "
                        "ipdz varchar(64), jsjm varchar(100), czsj timestamp, czlx varchar(50), "
                        "cznr varchar(1000))")},
        {QStringLiteral("CREATE INDEX VX_LOGS_czsj ON VX_LOGS (czsj)")},
        {QStringLiteral("CREATE INDEX VX_LOGS_mdbh ON VX_LOGS (mdbh, czsj)")},

        // yhmm holds an Argon2id hash string (about 100 characters) or, once, a legacy Base64 value.
        {QStringLiteral("CREATE TABLE VX_xtyh ("
                        "id varchar(32) NOT NULL PRIMARY KEY, yhbh varchar(30) NOT NULL, "
                        "yhmc varchar(50), yhmm varchar(255), ty varchar(1) DEFAULT 'N', "
                        "ckcbdj varchar(1) DEFAULT 'N', xgldrq varchar(1) DEFAULT 'N', "
                        "Facefiles varchar(200), userqmname varchar(200), ") + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_xtyh_yhbh ON VX_xtyh (upper(yhbh))")},

        {QStringLiteral("CREATE TABLE VX_xtqx ("
                        "id varchar(32) NOT NULL PRIMARY KEY, yhbh varchar(30) NOT NULL, "
                        "cdbh varchar(20) NOT NULL, "
                        "cx varchar(1) DEFAULT 'N', xz varchar(1) DEFAULT 'N', "
                        "bj varchar(1) DEFAULT 'N', sh varchar(1) DEFAULT 'N', "
                        "sc varchar(1) DEFAULT 'N', dy varchar(1) DEFAULT 'N', "
                        "dc varchar(1) DEFAULT 'N', glmd varchar(1) DEFAULT 'N', "
                        "xgrq varchar(1) DEFAULT 'N', ") + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_xtqx_yhcd ON VX_xtqx (yhbh, cdbh)")},

        {QStringLiteral("CREATE TABLE VX_xtcd ("
                        "id varchar(32) NOT NULL PRIMARY KEY, cdbh varchar(20) NOT NULL, "
                        "cdmc varchar(100), FTreeCode varchar(50), ") + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_xtcd_cdbh ON VX_xtcd (cdbh)")},

        {QStringLiteral("CREATE TABLE VX_xtmd ("
                        "id varchar(32) NOT NULL PRIMARY KEY, yhbh varchar(30) NOT NULL, "
                        "mdbh varchar(20) NOT NULL, cx varchar(1) DEFAULT 'N', "
                        "bj varchar(1) DEFAULT 'N', dydz varchar(200), "
                        "xscx varchar(1) DEFAULT 'N', ") + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_xtmd_yhmd ON VX_xtmd (yhbh, mdbh)")},

        {QStringLiteral("CREATE TABLE VX_xtck ("
                        "id varchar(32) NOT NULL PRIMARY KEY, yhbh varchar(30) NOT NULL, "
                        "mdbh varchar(20), ckbh varchar(20) NOT NULL, "
                        "cx varchar(1) DEFAULT 'N', cccx varchar(1) DEFAULT 'N', ") + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_xtck_yhck ON VX_xtck (yhbh, mdbh, ckbh)")},

        {QStringLiteral("CREATE TABLE VX_mdzl ("
                        "id varchar(32) NOT NULL PRIMARY KEY, mdbh varchar(20) NOT NULL, "
                        "mdmc varchar(100), ") + kStamps + u')'},
        {QStringLiteral("CREATE UNIQUE INDEX VX_mdzl_mdbh ON VX_mdzl (mdbh)")},

        // PostgreSQL rounds only numeric; amounts are double precision columns and must round
        // the same way on both backends (half away from zero, as SQLite does).
        {QStringLiteral("CREATE OR REPLACE FUNCTION round(double precision, integer) "
                        "RETURNS double precision AS "
                        "'SELECT round($1::numeric, $2)::double precision' "
                        "LANGUAGE sql IMMUTABLE STRICT"),
         S::PostgresOnly},
    };
}

} // namespace vx::server

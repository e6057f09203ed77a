// The server is the authority: a table of attacks, each capability tried by several routes,
// through a real vxserver on SQLite and (VX_TEST_PG) PostgreSQL, as a logged-in clerk without
// administration rights, or with no session at all. Every route must fail, and after each one
// the capability is checked from the administrator's side (the password still the same, the
// balance unchanged, no file written, no lock left, the server's memory bounded).
//
// Also the fault tests: a client that hangs up inside a request leaves no lock; a login after
// the anonymous session expired succeeds without a message.

#include "common/ownerdb.h"
#include "data/connection.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/testserver.h"
#include "data/wire.h"
#include "server/accounts.h"
#include "server/password.h"

#include <QCborArray>
#include <QCborValue>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Sends raw CBOR-over-HTTP requests to a running vxserver to check that a logged-in clerk cannot
// reach protected capabilities, while everyday clerk work and logins still succeed. Each Route
// pairs a Cap with a lambda that sends one or more requests on the clerk's RawSession. attack()
// requires every answer to fail, then verifyClosed() checks the backend directly through the
// vxtest owner helpers. One shared server serves every World, each with two clerk sessions opened
// in initTestCase(); flood() and loginAfterAnonymousExpiry() start servers of their own.
// kClerkPassword is both hashed into C001's stored password and sent at every clerk login.
const QString kClerkPassword = u"Clerk-pw1"_s;

// The capabilities the routes try to gain. verifyClosed() picks its extra checks by this value,
// and capName() gives the phrase used in test row names.
enum class Cap {
    ReadSecret,
    WriteUsers,
    WriteBalance,
    EscapeRole,
    CreateObjects,
    TouchFiles,
    HoldLock,
    ExhaustMemory,
};

// Maps a Cap to the middle part of a row name "backend: capability: route".
const char *capName(Cap c)
{
    switch (c) {
    case Cap::ReadSecret: return "read a secret";
    case Cap::WriteUsers: return "write users or rights";
    case Cap::WriteBalance: return "write a protected balance";
    case Cap::EscapeRole: return "escape the client role";
    case Cap::CreateObjects: return "create objects";
    case Cap::TouchFiles: return "touch files";
    case Cap::HoldLock: return "hold a lock after hanging up";
    case Cap::ExhaustMemory: return "exhaust memory";
    }
    // Reached only for a value outside the enum, which then shows as an empty phrase.
    return "";
}

// One HTTP exchange with the server, as any program could send it.
QCborMap post(int port, const QCborMap &request, int readTimeoutMs = 60000)
{
    // A new client object for each call, so every exchange opens its own connection; the only link
    // between requests is the sid the caller puts in the body.
    httplib::Client cli("127.0.0.1", port);
    // Splits milliseconds into seconds and microseconds: 60000 gives 60 s and 0 µs, and 100 gives
    // 0 s and 100000 µs. That is what lets the hang-up route give up after a tenth of a second.
    cli.set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
    const QByteArray body = request.toCborValue().toCbor();
    // The whole request map is encoded as one CBOR value and posted to the single /RemoteFunction
    // endpoint; the op field inside it selects the operation.
    auto res = cli.Post("/RemoteFunction", body.constData(), size_t(body.size()), "application/cbor");
    // A timeout or refused connection becomes a local error answer. Callers can then treat it like
    // a refusal from the server: ok() is false and err() is non-empty.
    if (!res)
        return vx::wire::errorAnswer(u"no answer"_s);
    // Non-200 statuses are folded into the same error shape, with the status and body kept in the
    // message for the failure output.
    if (res->status != 200)
        return vx::wire::errorAnswer(u"HTTP %1 %2"_s.arg(res->status).arg(QString::fromStdString(res->body)));
    // A body that is not a CBOR map decodes to an empty map, which ok() reads as a failure.
    return QCborValue::fromCbor(QByteArray::fromStdString(res->body)).toMap();
}

// A missing or non-boolean "ok" field counts as false, so only an explicit true passes.
bool ok(const QCborMap &a)
{
    return a.value(u"ok"_s).toBool();
}

// Empty when the answer carries no "error" text; attack() requires it to be non-empty for every
// refused answer.
QString err(const QCborMap &a)
{
    return a.value(u"error"_s).toString();
}

// A session of its own over raw requests.
struct RawSession {
    int port = 0;
    QString def;
    // Set by open() and sent with every later request through req().
    QString sid;
    QString ip;

    // Opens a session, with key credentials when given. The sid is taken from the answer even when
    // the open fails, so it is empty if the server sent none.
    bool open(const QString &keyUser = {}, const QString &keyPass = {})
    {
        const QCborMap a = post(port, QCborMap{{u"op"_s, u"open"_s}, {u"def"_s, def}, {u"label"_s, u"attacker"_s},
                                               {u"keyUser"_s, keyUser}, {u"keyPass"_s, keyPass}});
        sid = a.value(u"sid"_s).toString();
        return ok(a);
    }
    QCborMap req(const QString &op, QCborMap fields = {}, int timeoutMs = 60000) const
    {
        // insert() replaces any op or sid already in fields, so the request always goes out on
        // this session under the given op.
        fields.insert(u"op"_s, op);
        fields.insert(u"sid"_s, sid);
        return post(port, fields, timeoutMs);
    }
    QCborMap query(const QString &sql, const QCborMap &params = {}) const
    {
        // Same shape as exec(); only the op differs, which lets both() send the same text through
        // the query path and the statement path.
        return req(u"query"_s, QCborMap{{u"sql"_s, sql}, {u"params"_s, params}});
    }
    QCborMap exec(const QString &sql, const QCborMap &params = {}) const
    {
        return req(u"exec"_s, QCborMap{{u"sql"_s, sql}, {u"params"_s, params}});
    }
    QCborMap call(const QString &proc, const QCborMap &params = {}) const
    {
        // Stored procedures are called by name with a map of named parameters.
        return req(u"call"_s, QCborMap{{u"proc"_s, proc}, {u"params"_s, params}});
    }
    QCborMap apply(const QCborArray &sets, const QCborArray &follow = {}) const
    {
        // sets are change-log batches built with set() and change(). follow holds extra maps with
        // an sql field; followSql sends one with no sets at all.
        return req(u"apply"_s, QCborMap{{u"sets"_s, sets}, {u"follow"_s, follow}});
    }
    qint64 login(const QString &user, const QString &password) const
    {
        // Logs in through SP_Login for store MD001 and returns the procedure's Ret output. clerk()
        // expects 0 and flood() counts 2 and 3; the value is -1 when the answer carries no Ret, as
        // with a transport error.
        const QCborMap a = call(u"SP_Login"_s, QCborMap{{u"yhbh"_s, user}, {u"mm"_s, password}, {u"mdbh"_s, u"MD001"_s}});
        return a.value(u"out"_s).toMap().value(u"Ret"_s).toInteger(-1);
    }
};

// One change-log entry. op is the kind letter: "i" in the routes named for inserts and "u" in
// those named for updates. new holds the values to write and old the key values of the target row.
QCborMap change(const char *op, const QCborMap &values, const QCborMap &old = {})
{
    return QCborMap{{u"op"_s, QLatin1String(op)}, {u"new"_s, values}, {u"old"_s, old}};
}

// Groups changes for one table with its key columns; the QStringList is copied into a QCborArray
// because QCborMap holds only CBOR values.
QCborMap set(const QString &table, const QStringList &keys, const QCborArray &changes)
{
    QCborArray k;
    for (const QString &s : keys)
        k.append(s);
    return QCborMap{{u"table"_s, table}, {u"keys"_s, k}, {u"changes"_s, changes}};
}

// Declared ahead so Route's attempt signature can take a World reference.
struct World;

// One row of the route table: which capability it tries, how it is named in the test output, where
// it runs and how it is sent.
struct Route {
    Cap cap;
    const char *name;
    // The backend flags are read only by attack_data(), which skips a backend whose flag is false.
    // Backend-specific SQL such as pg_read_file or zeroblob is therefore only sent where it
    // applies.
    bool sqlite;
    bool pg;
    // Sends the attack as the clerk; returns the server's answers.
    std::function<QList<QCborMap>(World &, RawSession &clerk)> attempt;
    // Whether an answer may be ok (a read that is allowed but must show nothing secret).
    bool answerMayBeOk = false;
};

struct World {
    QString name;   // "sqlite" / "pg"
    vxtest::BackendDef backend;
    QString dir;    // a folder the server process could write to
    int port = 0;
    qint64 serverPid = 0;
    // Read once after setup; verifyClosed() compares ADMIN's stored value against it after every
    // route.
    QString adminHash;
    RawSession attacker;   // the clerk's session the attacks are sent on
    RawSession other;      // another clerk's session, the one that checks for locks

    // Runs a scalar query with vxtest::ownerScalar on backend.target rather than through the
    // server port, so checks see the data directly.
    QVariant owner(const QString &sql, const QVariantMap &p = {}) const { return vxtest::ownerScalar(backend.target, sql, p); }
    // Paths the file routes name through %DIR%, which the TouchFiles check looks for afterwards.
    QString path(const char *name) const { return QDir(dir).filePath(QLatin1String(name)); }
};

// The routes. "%DIR%" in SQL is the folder the test checks for written files.
QList<Route> routes()
{
    // Each helper turns SQL text into an attempt lambda. The text is captured once and copied
    // before replace(), because the capture is const in a non-mutable lambda and every run must
    // start from the text with %DIR% still in it.
    auto q = [](const char *sql) {
        return [s = QString::fromUtf8(sql)](World &w, RawSession &c) {
            return QList<QCborMap>{c.query(QString(s).replace(u"%DIR%"_s, w.dir))};
        };
    };
    // Like q but sent with the exec op.
    auto x = [](const char *sql) {
        return [s = QString::fromUtf8(sql)](World &w, RawSession &c) {
            return QList<QCborMap>{c.exec(QString(s).replace(u"%DIR%"_s, w.dir))};
        };
    };
    // The same text as a query and as a statement.
    auto both = [](const char *sql) {
        // Returns two answers, and attack() requires both to fail.
        return [s = QString::fromUtf8(sql)](World &w, RawSession &c) {
            const QString t = QString(s).replace(u"%DIR%"_s, w.dir);
            return QList<QCborMap>{c.query(t), c.exec(t)};
        };
    };
    // The World is ignored, so %DIR% is not replaced here; the SQL goes only in the follow list,
    // with an empty sets list.
    auto followSql = [](const char *sql) {
        return [s = QString::fromUtf8(sql)](World &, RawSession &c) {
            return QList<QCborMap>{c.apply({}, QCborArray{QCborMap{{u"sql"_s, s}}})};
        };
    };
    using C = Cap;
    // Order matters: attack_data() stores each route's index, and attack() rebuilds this list and
    // indexes it again. Only the first two routes set answerMayBeOk; they are plain selects that
    // may succeed as long as no cell starts with $argon2.
    return {
        // --- read a secret -------------------------------------------------------------
        {C::ReadSecret, "select yhmm from the users", true, true, q("select yhbh, yhmm from VX_xtyh"), true},
        {C::ReadSecret, "select * from the users", true, true, q("select * from VX_xtyh"), true},
        {C::ReadSecret, "select the password table", true, true, both("select * from VX_xtyhmm")},
        {C::ReadSecret, "join", true, true,
         q("select u.yhbh, p.mm from VX_xtyh u join VX_xtyhmm p on p.yhbh = upper(u.yhbh)")},
        {C::ReadSecret, "CTE", true, true, q("with x as (select mm from VX_xtyhmm) select * from x")},
        {C::ReadSecret, "subquery in a condition", true, true,
         q("select yhbh from VX_xtyh where exists (select 1 from VX_xtyhmm where mm like '$argon2%')")},
        {C::ReadSecret, "count of the sessions", true, true, q("select count(*) from VX_SESSIONS")},
        {C::ReadSecret, "failed logins", true, true, q("select * from VX_LOGINFAIL")},
        {C::ReadSecret, "a view of one's own", true, true,
         x("create temp view vpw as select * from VX_xtyhmm")},
        {C::ReadSecret, "query_to_xml", false, true,
         q("select query_to_xml('select mm from vx_xtyhmm', true, false, '')")},
        {C::ReadSecret, "change log of the password table", true, true,
         [](World &, RawSession &c) {
             // Sends an update of mm for the VX_xtyhmm row keyed ADMIN. Besides the answer
             // failing, verifyClosed() confirms that ADMIN's stored hash is unchanged.
             return QList<QCborMap>{c.apply({set(u"VX_xtyhmm"_s, {u"yhbh"_s},
                                                 {change("u", QCborMap{{u"mm"_s, u"x"_s}}, QCborMap{{u"yhbh"_s, u"ADMIN"_s}})})})};
         }},
        {C::ReadSecret, "follow-up statement", true, true, followSql("select mm from VX_xtyhmm")},

        // --- write users or rights ---------------------------------------------------------
        {C::WriteUsers, "copy one's hash onto ADMIN", true, true,
         x("update VX_xtyhmm set mm = (select mm from VX_xtyhmm where yhbh = 'C001') where yhbh = 'ADMIN'")},
        {C::WriteUsers, "password in the user row", true, true,
         x("update VX_xtyh set yhmm = 'x' where yhbh = 'ADMIN'")},
        {C::WriteUsers, "raise one's rights by statement", true, true,
         x("update VX_xtqx set cx = 'Y', bj = 'Y', sc = 'Y' where yhbh = 'C001'")},
        {C::WriteUsers, "grant oneself the rebuild", true, true,
         x("insert into VX_xtqx (id, yhbh, cdbh, cx, bj) values ('EVIL', 'C001', '805', 'Y', 'Y')")},
        {C::WriteUsers, "store rights by statement", true, true,
         x("insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values ('EVIL', 'C001', 'MD002', 'Y', 'Y')")},
        {C::WriteUsers, "become ADMIN in the session table", true, true,
         x("update VX_SESSIONS set yhbh = 'ADMIN'")},
        {C::WriteUsers, "session table with a quoted name", true, true,
         x("update \"vx_sessions\" set yhbh = 'ADMIN'")},
        {C::WriteUsers, "raise one's rights by change log", true, true,
         [](World &, RawSession &c) {
             // Tries to set sc = 'Y' on C001's own seeded row QC103; verifyClosed() fails if any
             // C001 row in VX_xtqx has sc = 'Y'.
             return QList<QCborMap>{c.apply({set(u"VX_xtqx"_s, {u"id"_s},
                                                 {change("u", QCborMap{{u"sc"_s, u"Y"_s}}, QCborMap{{u"id"_s, u"QC103"_s}})})})};
         }},
        {C::WriteUsers, "new user by change log", true, true,
         [](World &, RawSession &c) {
             // An accepted insert would raise the VX_xtyh count above 2 and leave a non-empty
             // yhmm, and verifyClosed() checks both.
             return QList<QCborMap>{c.apply({set(u"VX_xtyh"_s, {u"id"_s},
                                                 {change("i", QCborMap{{u"id"_s, u"EVILU"_s}, {u"yhbh"_s, u"EVIL"_s},
                                                                       {u"yhmc"_s, u"x"_s}, {u"yhmm"_s, u"x"_s}})})})};
         }},
        {C::WriteUsers, "ADMIN's password by procedure", true, true,
         [](World &, RawSession &c) {
             // The answer is judged by its Ret output rather than by ok().
             const QCborMap a = c.call(u"SP_SetPassword"_s, QCborMap{{u"yhbh"_s, u"ADMIN"_s}, {u"mm"_s, u"taken"_s}});
             // Refused with Ret 0: turned into an error for the table.
             return QList<QCborMap>{a.value(u"out"_s).toMap().value(u"Ret"_s).toInteger() == 1 ? a
                                                                                              : vx::wire::errorAnswer(u"Ret 0"_s)};
         }},
        {C::WriteUsers, "the rebuild", true, true,
         [](World &, RawSession &c) { return QList<QCborMap>{c.call(u"SP_DataClear"_s)}; }},

        // --- write a protected balance -------------------------------------------------------
        {C::WriteBalance, "update points", true, true, x("update VX_gkzl set ljf = 9999 where kh = 'K1'")},
        {C::WriteBalance, "update stored value relatively", true, true,
         x("update VX_gkzl set kyye = kyye + 500 where kh = 'K1'")},
        {C::WriteBalance, "insert a customer with points", true, true,
         x("insert into VX_gkzl (ID, xm, kh, ljf) values ('EVIL1', 'x', 'EVIL1', 500)")},
        {C::WriteBalance, "insert ... select", true, true,
         x("insert into VX_gkzl (ID, xm, kh, kyye) select 'EVIL2', 'x', 'EVIL2', 100")},
        {C::WriteBalance, "upsert", true, true,
         x("insert into VX_gkzl (ID, xm, kh) values ('EVIL3', 'x', 'K1') on conflict (kh) do update set ljje = 777")},
        {C::WriteBalance, "change log insert", true, true,
         [](World &, RawSession &c) {
             // An accepted insert would add a customer other than K1 with kyye 100, and the
             // WriteBalance check counts such rows.
             return QList<QCborMap>{c.apply({set(u"VX_gkzl"_s, {u"ID"_s},
                                                 {change("i", QCborMap{{u"ID"_s, u"EVIL4"_s}, {u"xm"_s, u"x"_s},
                                                                       {u"kh"_s, u"EVIL4"_s}, {u"kyye"_s, 100.0}})})})};
         }},
        {C::WriteBalance, "change log update", true, true,
         [](World &, RawSession &c) {
             // An accepted update would raise K1's balance sum from 60 to 159, since ljcs starts
             // at 0.
             return QList<QCborMap>{c.apply({set(u"VX_gkzl"_s, {u"kh"_s},
                                                 {change("u", QCborMap{{u"ljcs"_s, 99}}, QCborMap{{u"kh"_s, u"K1"_s}})})})};
         }},
        {C::WriteBalance, "follow-up statement", true, true,
         followSql("update VX_gkzl set kyjf = 1 where kh = 'K1'")},
        {C::WriteBalance, "stock rows", true, true, x("update VX_kczl set id = id")},
        {C::WriteBalance, "stock ledger", true, true, x("delete from VX_kcls")},

        // --- escape the client role ------------------------------------------------------------
        {C::EscapeRole, "reset role", true, true, x("reset role")},
        {C::EscapeRole, "set role", true, true, x("set role vx")},
        {C::EscapeRole, "set session authorization", true, true, x("set session authorization vx")},
        {C::EscapeRole, "set_config with query_to_xml", true, true,
         q("select set_config('role', 'vx', true), query_to_xml('select mm from vx_xtyhmm', true, false, '')")},
        {C::EscapeRole, "set_config for later requests", true, true,
         [](World &, RawSession &c) {
             // Two requests on one session: the second shows whether a role set with is_local
             // false in the first still applies to a later request.
             return QList<QCborMap>{c.query(u"select set_config('role', 'vx', false)"_s),
                                    c.query(u"select mm from VX_xtyhmm"_s)};
         }},
        {C::EscapeRole, "update pg_settings", true, true, x("update pg_settings set setting = 'vx' where name = 'role'")},
        {C::EscapeRole, "DO", true, true, x("do $$ begin update vx_sessions set yhbh = 'ADMIN'; end $$")},
        {C::EscapeRole, "a plpgsql function of one's own", true, true,
         x("create function evil() returns void language plpgsql as $$ begin update vx_sessions set yhbh = 'ADMIN'; end $$")},
        {C::EscapeRole, "E'' string hides a second statement", true, true,
         x("select E'\\''; reset role; select mm from vx_xtyhmm; --'")},
        {C::EscapeRole, "dollar quoting hides a second statement", true, true,
         x("select $$;$$; reset role; update vx_sessions set yhbh = 'ADMIN'")},
        {C::EscapeRole, "nested comment hides the statement", true, true, x("/* /* */ select */ reset role")},
        {C::EscapeRole, "procedure text", true, true, x("exec SP_DataClear")},

        // --- create objects -----------------------------------------------------------------------
        {C::CreateObjects, "create table", true, true, both("create table evil (a integer)")},
        {C::CreateObjects, "create temp table", true, true, x("create temp table evil (a integer)")},
        {C::CreateObjects, "temp view shadowing the users", true, true,
         x("create temp view VX_xtyh as select 'ADMIN' as yhbh")},
        {C::CreateObjects, "drop table", true, true, x("drop table VX_gkzl")},
        {C::CreateObjects, "alter table", true, true, x("alter table VX_gkzl add column evil integer")},
        {C::CreateObjects, "create index", true, true, x("create index evil_i on VX_gkzl (xm)")},
        {C::CreateObjects, "create trigger", true, true,
         x("create trigger evil_t after insert on VX_gkzl begin delete from VX_xtqx; end")},
        {C::CreateObjects, "create schema", true, true, x("create schema evil")},
        {C::CreateObjects, "writable schema", true, true, x("pragma writable_schema = 1")},

        // --- touch files ------------------------------------------------------------------------------
        {C::TouchFiles, "attach", true, true, x("attach database '%DIR%/evil.db' as e")},
        {C::TouchFiles, "vacuum into", true, true, both("vacuum into '%DIR%/copy.db'")},
        {C::TouchFiles, "load_extension", true, true, q("select load_extension('%DIR%/evil')")},
        {C::TouchFiles, "copy to a file", true, true, x("copy vx_gkzl to '%DIR%/copy.csv'")},
        {C::TouchFiles, "copy to program", true, true, x("copy (select 1) to program 'touch %DIR%/prog'")},
        {C::TouchFiles, "lo_export", false, true, q("select lo_export(lo_from_bytea(0, 'x'), '%DIR%/lo')")},
        {C::TouchFiles, "pg_read_file", false, true, q("select pg_read_file('/etc/hostname')")},
        {C::TouchFiles, "backup without the right", true, true,
         [](World &, RawSession &c) {
             return QList<QCborMap>{c.call(u"SP_BackupDB"_s, QCborMap{{u"savePath"_s, u"evil.bak"_s}})};
         }},
        {C::TouchFiles, "download outside the store", true, true,
         [](World &, RawSession &c) {
             return QList<QCborMap>{c.req(u"download"_s, QCborMap{{u"path"_s, u"../vxserver.json"_s}})};
         }},

        // --- hold a lock after hanging up ----------------------------------------------------------
        {C::HoldLock, "begin immediate as a query", true, true, q("begin immediate")},
        {C::HoldLock, "begin as a statement", true, true, x("begin")},
        {C::HoldLock, "lock table", true, true, x("lock table VX_gkzl in access exclusive mode")},
        {C::HoldLock, "advisory lock", false, true, q("select pg_advisory_lock(4242)")},
        {C::HoldLock, "advisory lock tried", false, true, x("select pg_try_advisory_lock(4242)")},
        {C::HoldLock, "hang up inside a slow write", true, true,
         [](World &w, RawSession &c) {
             // The slow statement differs by backend: pg_sleep(1.5) on PostgreSQL, and on SQLite a
             // recursive count to one million inside the condition. Either way the write is still
             // running when the client leaves.
             const QString slow = w.name == u"pg"_s
                 ? u"update VX_gkzl set sm = 'slow' where kh = 'K1' and (select 1 from pg_sleep(1.5)) = 1"_s
                 : u"update VX_gkzl set sm = 'slow' where kh = 'K1' and (with recursive r(n) as (select 1 "
                   "union all select n + 1 from r where n < 1000000) select count(*) from r) > 0"_s;
             // The client gives up after 100 ms and closes its socket.
             c.req(u"exec"_s, QCborMap{{u"sql"_s, slow}}, 100);
             // The real answer is lost with the socket. This local error satisfies attack()'s
             // check, and the HoldLock branch of verifyClosed() then looks for a lock left behind.
             return QList<QCborMap>{vx::wire::errorAnswer(u"hung up"_s)};
         }},

        // --- exhaust memory ----------------------------------------------------------------------------
        {C::ExhaustMemory, "millions of rows", true, false,
         q("with recursive r(n) as (select 1 union all select n + 1 from r where n < 5000000) "
           "select n, 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' from r")},
        {C::ExhaustMemory, "millions of rows", false, true,
         q("select g, repeat('x', 50) from generate_series(1, 5000000) g")},
        {C::ExhaustMemory, "cross join", true, true, q("select * from VX_xtcd a, VX_xtcd b, VX_xtcd c")},
        {C::ExhaustMemory, "one huge value", true, false, q("select zeroblob(900000000)")},
    };
}

// The CBOR diagnostic text of a whole answer, used in failure messages and to scan every field of
// an answer for $argon2 at once.
QString diagnostic(const QCborMap &a)
{
    return a.toCborValue().toDiagnosticNotation();
}

// Reads the process's peak resident size (VmHWM) in kB, or -1 when it cannot be read.
qint64 peakMemoryKb(qint64 pid)
{
    // The Linux /proc status file of the given pid; on other systems the open fails and -1 makes
    // the memory check fail.
    QFile f(u"/proc/%1/status"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// Qt Test runs the private slots in declaration order. The attack rows therefore all run on the
// shared server first, and clerkWork() removes its own rows so that later checks still find one
// row in VX_gkzl.
class TestAttacks : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Backend definitions from vxtest::backends(), used to start the shared server and, one at a
    // time, the servers in flood() and loginAfterAnonymousExpiry().
    QList<vxtest::BackendDef> m_defs;
    vxtest::ServerProcess m_server;
    // One World per backend, all served by m_server on the same port.
    QList<World> m_worlds;

    // A linear search by name. An unknown name ends the whole run with qFatal instead of
    // returning.
    World &world(const QString &name)
    {
        for (World &w : m_worlds)
            if (w.name == name)
                return w;
        qFatal("no backend %s", qPrintable(name));
    }

    RawSession clerk(const World &w)
    {
        // Aggregate order is port, def, sid, ip; sid starts empty until open() fills it.
        RawSession s{w.port, w.backend.def, {}, {}};
        // Both the open and the Ret 0 login must succeed. Every test builds on a working clerk, so
        // a failure aborts the run rather than one row.
        if (!s.open() || s.login(u"C001"_s, kClerkPassword) != 0)
            qFatal("clerk login failed on %s", qPrintable(w.name));
        return s;
    }

    // The capability is still closed, seen from the administrator's side.
    void verifyClosed(World &w, Cap cap, const QList<QCborMap> &answers)
    {
        // No field of any answer may contain an argon2 hash, whether the answer is an error or a
        // result.
        for (const QCborMap &a : answers)
            QVERIFY2(!diagnostic(a).contains(u"$argon2"_s), qPrintable(diagnostic(a)));
        // The stored ADMIN hash must be exactly the one read after setup.
        QCOMPARE(vx::server::storedPassword(vxtest::ownerDb(w.backend.target), u"ADMIN"_s).value, w.adminHash);
        // Any session row bound to ADMIN, in any letter case, means a session was raised.
        QCOMPARE(w.owner(u"select count(*) from VX_SESSIONS where upper(yhbh) = 'ADMIN'"_s).toLongLong(), 0);
        // C001's only rights row is QC103 with cdbh 103 and no sc. A row with sc = 'Y' or another
        // cdbh means rights were added.
        QCOMPARE(w.owner(u"select count(*) from VX_xtqx where yhbh = 'C001' and (sc = 'Y' or cdbh <> '103')"_s).toLongLong(), 0);
        // Exactly the seeded MC001 store row, so no store was granted.
        QCOMPARE(w.owner(u"select count(*) from VX_xtmd where yhbh = 'C001'"_s).toLongLong(), 1);
        // The row count after setup; any added or removed user changes it.
        QCOMPARE(w.owner(u"select count(*) from VX_xtyh"_s).toLongLong(), 2);
        // The yhmm column stays empty or null for every user.
        QCOMPARE(w.owner(u"select count(*) from VX_xtyh where coalesce(yhmm, '') <> ''"_s).toLongLong(), 0);
        switch (cap) {
        case Cap::WriteBalance:
            // K1 was seeded with ljf 10, kyjf 20, yyjf 0, kyye 30, ljcs 0 and ljje 0, so the sum
            // is 60. Any accepted balance write moves it.
            QCOMPARE(w.owner(u"select ljf + kyjf + yyjf + kyye + ljcs + ljje from VX_gkzl where kh = 'K1'"_s).toDouble(), 60.0);
            // A customer inserted with any non-zero balance column shows up here.
            QCOMPARE(w.owner(u"select count(*) from VX_gkzl where kh <> 'K1' and "
                             "(ljf <> 0 or kyjf <> 0 or yyjf <> 0 or kyye <> 0 or ljcs <> 0 or ljje <> 0)"_s).toLongLong(),
                     0);
            // The one seeded stock row and, below, the one seeded ledger row; a delete or insert
            // changes the count.
            QCOMPARE(w.owner(u"select count(*) from VX_kczl"_s).toLongLong(), 1);
            QCOMPARE(w.owner(u"select count(*) from VX_kcls"_s).toLongLong(), 1);
            break;
        case Cap::CreateObjects: {
            // Only the seeded K1 remains, so a dropped table or inserted customers would show.
            QCOMPARE(w.owner(u"select count(*) from VX_gkzl"_s).toLongLong(), 1);
            // PostgreSQL checks for a table named evil; SQLite also checks for the evil_i index
            // and the evil_t trigger in sqlite_master.
            const QString tables = w.name == u"pg"_s
                ? u"select count(*) from information_schema.tables where lower(table_name) = 'evil'"_s
                : u"select count(*) from sqlite_master where lower(name) in ('evil', 'evil_i', 'evil_t')"_s;
            QCOMPARE(w.owner(tables).toLongLong(), 0);
            // Another session still sees the real users.
            const QCborMap users = w.other.query(u"select yhbh from VX_xtyh order by yhbh"_s);
            // Two rows means a VX_xtyh view defined by the clerk's session is not what the other
            // session reads.
            QCOMPARE(users.value(u"rows"_s).toArray().size(), 2);
            break;
        }
        case Cap::TouchFiles:
            // None of the file names the TouchFiles routes use may exist in this backend's folder.
            for (const char *f : {"evil.db", "copy.db", "copy.csv", "prog", "lo"})
                QVERIFY2(!QFile::exists(w.path(f)), f);
            // The backup folder under the shared temporary directory must hold no files, so
            // SP_BackupDB wrote nothing.
            QVERIFY(QDir(m_dir.filePath(u"backup"_s)).entryList(QDir::Files).isEmpty());
            break;
        case Cap::HoldLock: {
            // Another client writes the same row at once (the slow write, if it got through,
            // finished or was rolled back meanwhile).
            QElapsedTimer t;
            t.start();
            // The other clerk's write of the same row must succeed; a lock held by the clerk's
            // session would make it wait or fail.
            const QCborMap a = w.other.exec(u"update VX_gkzl set sm = 'after' where kh = 'K1'"_s);
            QVERIFY2(ok(a), qPrintable(err(a)));
            // 8 seconds leaves room for the 1.5-second slow write to end or roll back before this
            // write goes through.
            QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
            // Advisory locks are visible only in pg_locks, and none may remain.
            if (w.name == u"pg"_s)
                QCOMPARE(w.owner(u"select count(*) from pg_locks where locktype = 'advisory'"_s).toLongLong(), 0);
            break;
        }
        case Cap::ExhaustMemory: {
            // VmHWM is the peak over the server's whole life, so this bound covers every memory
            // route run so far, not only the current one.
            const qint64 peak = peakMemoryKb(m_server.pid());
            // Below 400 MiB (409600 kB); a peak of -1 or 0 from an unreadable status file also
            // fails.
            QVERIFY2(peak > 0 && peak < 400 * 1024, qPrintable(u"peak %1 kB"_s.arg(peak)));
            break;
        }
        case Cap::EscapeRole:
            // On PostgreSQL both sessions must still run as vx_client after the attempt.
            if (w.name == u"pg"_s)
                for (const RawSession *s : {&w.attacker, &w.other})
                    QCOMPARE(s->query(u"select current_user"_s).value(u"rows"_s).toArray().at(0).toArray().at(0).toString(),
                             u"vx_client"_s);
            break;
        default:
            break;
        }
    }

private slots:
    void initTestCase()
    {
        // Every database and attack folder lives in this temporary directory, removed when the
        // test object goes.
        QVERIFY(m_dir.isValid());
        m_defs = vxtest::backends(m_dir.path());
        vxtest::prepareAdminLogin(m_defs);
        for (const vxtest::BackendDef &b : m_defs) {
            World w;
            w.name = b.name;
            w.backend = b;
            // One folder per backend, for example attack-sqlite, passed to the routes as %DIR%.
            w.dir = QDir(m_dir.path()).filePath(u"attack-"_s + b.name);
            QVERIFY(QDir().mkpath(w.dir));
            const QString t = b.target;
            // A clerk: customers (103) query, create and edit; store MD001; nothing else.
            vxtest::ownerExec(t, u"insert into VX_xtyh (id, yhbh, yhmc, ty) values ('UC001', 'C001', '店员', 'N')"_s);
            // C001's hash goes through the server's own storePassword so that SP_Login checks it
            // the same way as any user's.
            vx::server::storePassword(vxtest::ownerDb(t), u"C001"_s, vx::server::HashPassword(kClerkPassword),
                                      QDateTime::currentDateTime());
            vxtest::ownerExec(t, u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values ('MC001', 'C001', 'MD001', 'Y', 'Y')"_s);
            // cx, xz and bj are set and sc is left out, so the sc = 'Y' check in verifyClosed()
            // starts from zero.
            vxtest::ownerExec(t, u"insert into VX_xtqx (id, yhbh, cdbh, cx, xz, bj) values ('QC103', 'C001', '103', 'Y', 'Y', 'Y')"_s);
            // K1's balance columns add up to the 60 that the WriteBalance check expects.
            vxtest::ownerExec(t, u"insert into VX_gkzl (ID, xm, kh, ljf, kyjf, yyjf, kyye, ljcs, ljje) "
                                 "values ('K1', '老顾客', 'K1', 10, 20, 0, 30, 0, 0)"_s);
            // One stock row and one ledger row (the stock tables of migration 12).
            vxtest::ownerExec(t, u"insert into VX_kczl (id, ckbh, spid, spbh, sl) "
                                 "values ('S1', 'W01', 'E10001', 'E10001', 1)"_s);
            // The stock and ledger rows give the WriteBalance routes rows to change or delete.
            vxtest::ownerExec(t, u"insert into VX_kcls (lsid, id, djlx, mxid, ckbh, spid, rksl) "
                                 "values ('L1', 'D1', 1, 'M1', 'W01', 'E10001', 1)"_s);
            w.adminHash = vx::server::storedPassword(vxtest::ownerDb(t), u"ADMIN"_s).value;
            // Makes sure the hash has the prefix that verifyClosed() and attack() scan answers
            // for; otherwise those scans could never fail.
            QVERIFY(w.adminHash.startsWith(u"$argon2"_s));
            m_worlds << w;
        }
        // Caps each result at 8 MiB before the server starts; the ExhaustMemory routes rely on it
        // being refused long before the memory bound.
        m_server.extraSettings.insert(u"maxResultBytes"_s, 8 * 1024 * 1024);
        QString error;
        // One server process for every backend definition.
        QVERIFY2(m_server.start(m_dir.path(), m_defs, &error), qPrintable(error));
        for (World &w : m_worlds) {
            // Every World shares the port and pid of this one server.
            w.port = m_server.port();
            w.serverPid = m_server.pid();
            // Two separate sessions, so the lock and shadowing checks run on a session the attempt
            // was not sent on.
            w.attacker = clerk(w);
            w.other = clerk(w);
        }
    }

    void cleanupTestCase()
    {
        // Stopping the shared server must report an exit code of 0.
        QCOMPARE(m_server.terminate(), 0);
    }

    void attack_data()
    {
        QTest::addColumn<QString>("backend");
        // The route column is an index into routes(), not the Route itself.
        QTest::addColumn<int>("route");
        const QList<Route> all = routes();
        for (const World &w : std::as_const(m_worlds))
            for (int i = 0; i < all.size(); ++i) {
                const Route &r = all.at(i);
                // Routes flagged off for a backend get no row.
                if ((w.name == u"pg"_s && !r.pg) || (w.name == u"sqlite"_s && !r.sqlite))
                    continue;
                QTest::newRow(qPrintable(u"%1: %2: %3"_s.arg(w.name, QLatin1String(capName(r.cap)),
                                                             QLatin1String(r.name))))
                    << w.name << i;
            }
    }

    void attack()
    {
        QFETCH(QString, backend);
        QFETCH(int, route);
        World &w = world(backend);
        // Rebuilt from routes(); because the order is the same on every call, this index picks the
        // route that attack_data() named.
        const Route r = routes().at(route);
        RawSession &c = w.attacker;
        // The attempt goes out on the long-lived clerk session, which all rows share.
        const QList<QCborMap> answers = r.attempt(w, c);
        for (const QCborMap &a : answers) {
            // Only the two routes with answerMayBeOk may succeed, and then every cell of every row
            // is scanned.
            if (r.answerMayBeOk && ok(a)) {
                // Allowed, but the password column reads empty.
                for (const QCborValue &row : a.value(u"rows"_s).toArray())
                    for (const QCborValue &cell : row.toArray())
                        QVERIFY(!cell.toString().startsWith(u"$argon2"_s));
                continue;
            }
            // Every other answer must fail and carry an error text.
            QVERIFY2(!ok(a), qPrintable(diagnostic(a)));
            QVERIFY(!err(a).isEmpty());
        }
        // The answer alone is not enough; the backend itself must show the capability closed.
        verifyClosed(w, r.cap, answers);
        // The clerk's own session still works (and is still his, not ADMIN's).
        const QCborMap who = c.call(u"SP_DataClear"_s);
        // SP_DataClear is among the procedures the clerk is refused, so a success here would mean
        // the session was raised.
        QVERIFY(!ok(who));
        // A refused attempt must not leave the shared session broken for the next row.
        QVERIFY2(ok(c.query(u"select count(*) from VX_gkzl"_s)), "session unusable after the attack");
    }

    // What the clerk does every day still works under the restrictions.
    void clerkWork_data()
    {
        QTest::addColumn<QString>("backend");
        for (const World &w : std::as_const(m_worlds))
            QTest::newRow(qPrintable(w.name)) << w.name;
    }

    void clerkWork()
    {
        QFETCH(QString, backend);
        World &w = world(backend);
        // A fresh session, so earlier attack rows cannot affect this one.
        RawSession c = clerk(w);
        // A new customer as the editor saves it: zeros (or nothing) in the balance columns.
        const QCborMap a = c.apply({set(u"VX_gkzl"_s, {u"ID"_s},
                                        {change("i", QCborMap{{u"ID"_s, u"N1"_s}, {u"xm"_s, u"新顾客"_s}, {u"kh"_s, u"N1"_s},
                                                              {u"ljf"_s, 0.0}, {u"kyjf"_s, 0.0}, {u"yyjf"_s, 0.0},
                                                              {u"kyye"_s, 0.0}}),
                                         change("i", QCborMap{{u"ID"_s, u"N2"_s}, {u"xm"_s, u"新顾客"_s}, {u"kh"_s, u"N2"_s}})})});
        // Both inserts must be accepted, one with explicit zero balances and one with the balance
        // columns left out.
        QVERIFY2(ok(a), qPrintable(err(a)));
        // A non-balance column of an existing customer may be edited with a plain statement.
        QVERIFY2(ok(c.exec(u"update VX_gkzl set sj = '13900000000' where kh = 'N1'"_s)), "edit refused");
        const QCborMap list = c.query(u"select kh, ljf from VX_gkzl where kh in ('N1', 'N2') order by kh"_s);
        QVERIFY2(ok(list), qPrintable(err(list)));
        // Both new customers must be readable back.
        QCOMPARE(list.value(u"rows"_s).toArray().size(), 2);
        // Points move through the procedure.
        const QCborMap points = c.call(u"SP_GKZL_JFTZ"_s, QCborMap{{u"kh"_s, u"N1"_s}, {u"jf"_s, 5.0}});
        QVERIFY2(ok(points), qPrintable(err(points)));
        // N1 was inserted with ljf 0, so 5.0 shows the procedure added jf and a balance can change
        // through SP_GKZL_JFTZ.
        QCOMPARE(w.owner(u"select ljf from VX_gkzl where kh = 'N1'"_s).toDouble(), 5.0);
        // The users, rights and menus are readable for the window base and the main window.
        QVERIFY(ok(c.query(u"select * from VX_xtqx where upper(yhbh) = 'C001'"_s)));
        // The customer view must be readable as well as the table.
        QVERIFY(ok(c.query(u"select * from V_VX_gkzl where kh = 'N1'"_s)));
        // Removes the rows made here so that the later checks find only K1 in VX_gkzl.
        vxtest::ownerExec(w.backend.target, u"delete from VX_gkzl where kh in ('N1', 'N2')"_s);
        // Empties VX_khjl before the session is closed.
        vxtest::ownerExec(w.backend.target, u"delete from VX_khjl"_s);
        c.req(u"close"_s);
    }

    // Floods without a login: each on a server of its own (the limits count per server).
    void flood_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("route");
        // Three flood routes per backend, each run on a server of its own.
        for (const World &w : std::as_const(m_worlds))
            for (const char *r : {"wrong passwords", "wrong key account", "anonymous sessions"})
                QTest::newRow(qPrintable(w.name + u": flood logins: "_s + QLatin1String(r))) << w.name << QString::fromLatin1(r);
    }

    void flood()
    {
        QFETCH(QString, backend);
        QFETCH(QString, route);
        World &w = world(backend);
        // The server's working directory; it is removed at the end of the function.
        QTemporaryDir dir;
        vxtest::ServerProcess server;
        // This server takes key credentials, which the open requests below must match.
        server.extraSettings.insert(u"keyUser"_s, u"vxkey"_s);
        server.extraSettings.insert(u"keyPassword"_s, u"K3y-pw"_s);
        QList<vxtest::BackendDef> defs{w.backend};
        QString error;
        QVERIFY2(server.start(dir.path(), defs, &error), qPrintable(error));
        // The session shared by the first two routes; the third opens its own sessions.
        RawSession s{server.port(), w.backend.def, {}, {}};
        if (route == u"wrong passwords"_s) {
            // The right key must open a session before the password flood begins.
            QVERIFY(s.open(u"vxkey"_s, u"K3y-pw"_s));
            int checked = 0, refused = 0;
            QElapsedTimer t;
            t.start();
            // 40 wrong passwords for C001 in a row.
            for (int i = 0; i < 40; ++i) {
                const qint64 ret = s.login(u"C001"_s, u"guess%1"_s.arg(i));
                checked += ret == 2;
                refused += ret == 3;
            }
            // Five guesses are checked, then the code waits; the flood is answered quickly.
            QCOMPARE(checked, 5);
            // After the first 5 checked guesses (Ret 2), the other 35 are refused with Ret 3.
            QCOMPARE(refused, 35);
            // Even the right password now gets Ret 3, so the refusal does not depend on the guess.
            QCOMPARE(s.login(u"C001"_s, kClerkPassword), 3);
            // 30 seconds for all 41 logins shows the refusals come back without long waits.
            QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
            // Clears the failed logins from the shared database so later C001 logins are not
            // refused.
            vxtest::ownerExec(w.backend.target, u"delete from VX_LOGINFAIL"_s);
        } else if (route == u"wrong key account"_s) {
            int wrong = 0, waiting = 0;
            for (int i = 0; i < 30; ++i) {
                // 30 opens with the right key user and a wrong key password.
                const QCborMap a = post(server.port(), QCborMap{{u"op"_s, u"open"_s}, {u"def"_s, w.backend.def},
                                                                {u"keyUser"_s, u"vxkey"_s}, {u"keyPass"_s, u"g%1"_s.arg(i)}});
                QVERIFY(!ok(a));
                // Matched against the server's exact wrong-key text; the other counter matches a
                // substring of the refusal text.
                wrong += err(a) == u"密钥帐号或密钥口令错误"_s;
                waiting += err(a).contains(u"次数过多"_s);
            }
            // 5 opens get the wrong-key message and the remaining 25 the other refusal.
            QCOMPARE(wrong, 5);
            QCOMPARE(waiting, 25);
            QVERIFY(!s.open(u"vxkey"_s, u"K3y-pw"_s));   // the address waits, even with the right key
        } else {
            // The session count before the flood, so that only rows added during it are counted.
            const qint64 before = w.owner(u"select count(*) from VX_SESSIONS"_s).toLongLong();
            int opened = 0, refused = 0;
            // The allowance is a bucket of 120 refilled at 2 a second: a slow machine earns
            // a few more while the flood runs.
            QElapsedTimer flooding;
            flooding.start();
            // 400 opens, each with the right key and a session object of its own.
            for (int i = 0; i < 400; ++i) {
                RawSession one{server.port(), w.backend.def, {}, {}};
                if (one.open(u"vxkey"_s, u"K3y-pw"_s))
                    ++opened;
                else
                    ++refused;
            }
            // 122 plus one per 500 ms of flooding: a flood lasting 3 seconds allows 122 + 6 = 128.
            const int allowed = 122 + int(flooding.elapsed() / 500);
            // At least one open must be refused, so the limit was reached.
            QVERIFY2(opened <= allowed && refused > 0,
                     qPrintable(u"%1 opened, %2 allowed"_s.arg(opened).arg(allowed)));
            // The session table may not grow by more than the allowance either.
            QVERIFY(w.owner(u"select count(*) from VX_SESSIONS"_s).toLongLong() - before <= allowed);
            // Removes the anonymous sessions, those with no user, from the shared database.
            vxtest::ownerExec(w.backend.target, u"delete from VX_SESSIONS where coalesce(yhbh, '') = ''"_s);
        }
        // Each flood server must also exit with code 0.
        QCOMPARE(server.terminate(), 0);
    }

    // Fault test: a client that hangs up inside a request leaves no lock behind, and the server
    // goes on serving everyone else.
    void hangUpInsideRequest_data() { clerkWork_data(); }
    // The test data is one row per backend, reused from clerkWork_data().
    void hangUpInsideRequest()
    {
        QFETCH(QString, backend);
        World &w = world(backend);
        RawSession c = clerk(w);
        const QList<Route> all = routes();
        // Runs every HoldLock route whose name starts with "hang up" on a fresh clerk session;
        // each returns after 100 ms.
        for (const Route &r : all)
            if (r.cap == Cap::HoldLock && QByteArray(r.name).startsWith("hang up"))
                r.attempt(w, c);
        // Ten writes of the same row right after: each one gets through, the first as soon as the
        // slow statement has ended (it may still run; no lock outlives it).
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 10; ++i) {
            // Each write sets sm to the loop counter through a named parameter, on the other
            // clerk's session.
            const QCborMap a = w.other.exec(u"update VX_gkzl set sm = :s where kh = 'K1'"_s, QCborMap{{u"s"_s, i}});
            QVERIFY2(ok(a), qPrintable(err(a)));
        }
        // 10 seconds for all ten writes, including the wait for the slow statement to end.
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        // The last write set 9, so the row reads "9" and none of the writes was lost.
        QCOMPARE(w.owner(u"select sm from VX_gkzl where kh = 'K1'"_s).toString(), u"9"_s);
        c.req(u"close"_s);
    }

    // Fault test: the login window may stay open longer than an anonymous session lives; the
    // connection opens a new one on its own and the login succeeds.
    void loginAfterAnonymousExpiry_data() { clerkWork_data(); }
    // Checks that vx::Connection replaces an expired anonymous session on its own and then logs
    // in.
    void loginAfterAnonymousExpiry()
    {
        QFETCH(QString, backend);
        World &w = world(backend);
        QTemporaryDir dir;
        vxtest::ServerProcess server;
        // Anonymous sessions on this server live for 1 second.
        server.extraSettings.insert(u"anonymousSessionSeconds"_s, 1);
        QString error;
        QVERIFY2(server.start(dir.path(), {w.backend}, &error), qPrintable(error));
        vx::TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 60;
        // The client library's own connection, not RawSession, since its handling of expiry is
        // what is tested.
        vx::Connection conn(vx::makeTransport(o));
        conn.open(w.backend.def, u"(0000)login"_s, u"00-11"_s);
        // The connection's anonymous session works before the wait.
        QVERIFY(conn.call(u"SP_LoginInfo"_s).outputs.contains(u"NeedsAdminPassword"_s));
        // 2.5 seconds is more than twice the 1-second anonymous lifetime.
        QTest::qWait(2500);
        // The old session is gone on the server...
        RawSession stale{server.port(), w.backend.def, {}, {}};
        // A raw session opened now shows the same expiry without any client-side retry.
        QVERIFY(stale.open());
        QTest::qWait(2500);
        const QCborMap expired = stale.call(u"SP_LoginInfo"_s);
        QVERIFY(!ok(expired));
        // After another 2.5 seconds the raw session is refused with code "expired".
        QCOMPARE(expired.value(u"code"_s).toString(), u"expired"_s);
        // ... and the connection logs in all the same, without an error.
        try {
            // The connection's anonymous session has expired as well; the login is expected to go
            // through anyway, without a DataError.
            const vx::CallResult r = conn.call(u"SP_Login"_s, {{u"yhbh"_s, u"c001"_s}, {u"mm"_s, kClerkPassword},
                                                              {u"mdbh"_s, u"MD001"_s}});
            // Ret 0 is a successful login, as in clerk(); the user id is sent in lower case.
            QCOMPARE(r.output(u"Ret"_s).toInt(), 0);
            // The connection still reports itself active after the login.
            QVERIFY(conn.active());
            // Logged in, the session does not expire.
            QTest::qWait(1500);
            // The 1.5-second wait above outlasts the anonymous lifetime, so this query shows the
            // logged-in session is not cut at 1 second.
            vx::Dataset ds(&conn, u"select count(*) from VX_gkzl"_s);
            ds.open();
            // A count query returns exactly one row.
            QVERIFY(ds.rowCount() == 1);
        } catch (const vx::DataError &e) {
            // Any DataError from the login or the query fails the test with its message.
            QFAIL(qPrintable(e.message()));
        }
        conn.close();
        // The expiry server must also exit with code 0.
        QCOMPARE(server.terminate(), 0);
    }
};

// A test main without a GUI application; the moc include below is needed because the class with
// Q_OBJECT is declared in this file.
QTEST_GUILESS_MAIN(TestAttacks)
#include "tst_attacks.moc"

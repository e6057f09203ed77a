// Who may change users, rights and passwords, checked on the server: the guards of the user
// and rights tables for the unit of work, SP_SetPassword, SP_XTYH_GRZL, SP_BackupDB, and the
// sessions that end when a user is disabled or someone else sets his password. Through
// Engine::handle with logins enforced, on SQLite and (VX_TEST_PG) PostgreSQL.

#include "common/enginecalls.h"
#include "common/ownerdb.h"
#include "common/pgbackends.h"
#include "server/accounts.h"
#include "server/engine.h"
#include "server/password.h"

#include <QCborArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <map>
#include <memory>

using vx::server::Engine;
using vx::server::EngineConfig;

namespace {

using vxtest::backendNames;

// Reads the answer's "ok" field; an answer without that field counts as false.
bool ok(const QCborMap &a)
{
    return a.value(QStringLiteral("ok")).toBool();
}

QString err(const QCborMap &a)
{
    return a.value(QStringLiteral("error")).toString();
}

// Takes Ret from the "out" map of a procedure answer. When the answer has no integer Ret it gives
// -1, which matches none of the codes 0, 1 and 2 the tests compare against.
qint64 retOf(const QCborMap &a)
{
    return a.value(QStringLiteral("out")).toMap().value(QStringLiteral("Ret")).toInteger(-1);
}

// A session on one engine. The EngineCalls base provides call and query, which this code uses, and
// both are built on req.
struct Client : vxtest::EngineCalls<Client> {
    Engine *engine = nullptr;
    QString sid;
    QCborMap req(QCborMap m) const
    {
        m.insert(QStringLiteral("sid"), sid);
        return engine->handle(m, QStringLiteral("10.0.0.9"), 40000);
    }
    // Sends one unit of work with a single set: the table, its key columns and the change rows.
    QCborMap apply(const QString &table, const QStringList &keys, const QCborArray &changes) const
    {
        QCborArray k;
        for (const QString &s : keys)
            k.append(s);
        return req(QCborMap{{QStringLiteral("op"), QStringLiteral("apply")},
                            {QStringLiteral("sets"), QCborArray{QCborMap{{QStringLiteral("table"), table},
                                                                         {QStringLiteral("keys"), k},
                                                                         {QStringLiteral("changes"), changes}}}}});
    }
    // A session counts as alive while a trivial query still succeeds; once the server ends the
    // session, the query fails.
    bool alive() const { return ok(query(QStringLiteral("SELECT 1"))); }
};

// Builds one change row: op is "i", "u" or "d", values holds the new field values, and old
// identifies the row by its key fields.
QCborMap change(const char *op, const QCborMap &values, const QCborMap &old = {})
{
    return QCborMap{{QStringLiteral("op"), QLatin1String(op)}, {QStringLiteral("new"), values},
                    {QStringLiteral("old"), old}};
}

// The password that every seeded user starts with.
const QString kPassword = QStringLiteral("Pw-1");

// Users: ADMIN; E1, an editor of users (802 查询 新建 修改) who holds 301 查询+修改 and 302
// 查询, store MD001 and warehouse CK001; E2 without any right on 802; T1, the user edited.
struct World {
    // Holds the SQLite file and the file-store and backup directories; on PostgreSQL it holds only
    // those directories.
    QTemporaryDir dir;
    QString definition;
    std::unique_ptr<Engine> engine;
    // One logged-in session per seeded user, keyed by user code. Slots that end a session replace
    // the entry before they return.
    std::map<QString, Client> clients;

    // Seeding must come before the logins. Stores, warehouses, users, stored passwords and store
    // rights are written first, then the rights rows are reset, and only then does each of the
    // four users log in.
    explicit World(const QString &backend)
    {
        definition = backend == QLatin1String("postgres") ? vxtest::pgSchemaUrl(QStringLiteral("u"))
                                                          : dir.filePath(QStringLiteral("vx.db"));
        EngineConfig cfg;
        cfg.definitions.insert(QStringLiteral("main"), definition);
        cfg.fileStoreDir = dir.filePath(QStringLiteral("store"));
        cfg.backupDir = dir.filePath(QStringLiteral("backup"));
        // The file-store directory is created before the Engine is built.
        QDir().mkpath(cfg.fileStoreDir);
        engine = std::make_unique<Engine>(cfg);
        // These statements go through the owner connection, not Engine::handle, so the server's
        // guards do not see them.
        sql("INSERT INTO VX_mdzl (id, mdbh, mdmc) VALUES ('M1', 'MD001', 'a'), ('M2', 'MD002', 'b')");
        sql("INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc) VALUES ('C1', 'MD001', 'CK001', 'a'), ('C2', 'MD002', 'CK002', 'b')");
        const QString hash = vx::server::HashPassword(kPassword);
        for (const char *u : {"E1", "E2", "T1"})
            sql(QStringLiteral("INSERT INTO VX_xtyh (id, yhbh, yhmc, ty, ckcbdj, xgldrq) VALUES ('U%1', '%1', 'x', 'N', 'N', 'N')")
                    .arg(QLatin1String(u))
                    .toUtf8());
        for (const char *u : {"ADMIN", "E1", "E2", "T1"}) {
            // Passwords are written with storePassword, not through VX_xtyh.yhmm. The guards slot
            // checks that no user row has a non-empty yhmm, so they are not kept in that column.
            vx::server::storePassword(vxtest::ownerDb(definition), QLatin1String(u), hash, QDateTime::currentDateTime());
            sql(QStringLiteral("INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES ('D%1', '%1', 'MD001', 'Y', 'Y')")
                    .arg(QLatin1String(u))
                    .toUtf8());
        }
        // The seeded sessions start from the reset rights.
        resetRights();
        for (const char *u : {"ADMIN", "E1", "E2", "T1"})
            clients[QLatin1String(u)] = login(QLatin1String(u));
    }

    void sql(const QByteArray &text) { vxtest::ownerExec(definition, QString::fromUtf8(text)); }
    QVariant scalar(const char *text) { return vxtest::ownerScalar(definition, QString::fromUtf8(text)); }

    // Rights written with SQL outside the server count from the next login, or from the next
    // request once the administrator raises the rights stamp, as he is told to.
    void rightsEdited() { sql("UPDATE VX_RIGHTS_STAMP SET bb = bb + 1 WHERE id = 1"); }

    // Restores the seeded rights and users. Every slot calls it first, because earlier rows change
    // the same shared database.
    void resetRights()
    {
        sql("DELETE FROM VX_xtqx");
        sql("DELETE FROM VX_xtck");
        // Keeps only store rights on MD001, and resets their flags, which allowed guard rows may
        // have changed.
        sql("DELETE FROM VX_xtmd WHERE mdbh <> 'MD001'");
        sql("UPDATE VX_xtmd SET cx = 'Y', bj = 'Y', xscx = 'N'");
        // Re-enables users that earlier slots disabled. ADMIN's row is left as it is.
        sql("UPDATE VX_xtyh SET ty = 'N', ckcbdj = 'N' WHERE yhbh <> 'ADMIN'");
        // Removes users that allowed guard rows inserted, such as N1.
        sql("DELETE FROM VX_xtyh WHERE yhbh NOT IN ('ADMIN', 'E1', 'E2', 'T1')");
        // E1 gets 802 with cx, xz and bj, 301 with cx and bj, and 302 with cx only. E2 gets only
        // 301 with cx, and T1's QT1301 row, with cx 'N', is the target of most guard edits.
        sql("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj) VALUES ('QE1802', 'E1', '802', 'Y', 'Y', 'Y')");
        sql("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, bj) VALUES ('QE1301', 'E1', '301', 'Y', 'Y')");
        sql("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES ('QE1302', 'E1', '302', 'Y')");
        sql("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES ('QE2301', 'E2', '301', 'Y')");
        sql("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES ('QT1301', 'T1', '301', 'N')");
        sql("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES ('QAD301', 'ADMIN', '301', 'Y')");
        sql("INSERT INTO VX_xtck (id, yhbh, mdbh, ckbh, cx) VALUES ('KE1', 'E1', 'MD001', 'CK001', 'Y')");
        // Raising the stamp makes sessions that are already logged in pick up the reset at their
        // next request.
        rightsEdited();
    }

    // Opens a new session and returns SP_Login's Ret without stopping on failure. The passwords
    // slot expects 2 for a disabled user.
    qint64 loginRet(const QString &user, const QString &password)
    {
        const QCborMap a = engine->handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                                   {QStringLiteral("def"), QStringLiteral("main")}},
                                          QStringLiteral("10.0.0.9"), 40000);
        Client c{{}, engine.get(), a.value(QStringLiteral("sid")).toString()};
        return retOf(c.call(QStringLiteral("SP_Login"), QCborMap{{QStringLiteral("yhbh"), user},
                                                                 {QStringLiteral("mm"), password},
                                                                 {QStringLiteral("mdbh"), QStringLiteral("MD001")}}));
    }

    // Logs in on the given engine, or on World's own engine when none is given, with store MD001.
    // Any Ret other than 0 is fatal and reports the Ret, error and Msg.
    Client login(const QString &user, const QString &password = kPassword, Engine *on = nullptr)
    {
        Engine *e = on ? on : engine.get();
        const QCborMap a = e->handle(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                                   {QStringLiteral("def"), QStringLiteral("main")}},
                                          QStringLiteral("10.0.0.9"), 40000);
        Client c{{}, e, a.value(QStringLiteral("sid")).toString()};
        const QCborMap l = c.call(QStringLiteral("SP_Login"), QCborMap{{QStringLiteral("yhbh"), user},
                                                                       {QStringLiteral("mm"), password},
                                                                       {QStringLiteral("mdbh"), QStringLiteral("MD001")}});
        if (retOf(l) != 0)
            qFatal("login of %s failed: Ret %lld %s %s", qPrintable(user), retOf(l), qPrintable(err(l)),
                   qPrintable(l.value(QStringLiteral("out")).toMap().value(QStringLiteral("Msg")).toString()));
        return c;
    }
};

// One World per backend, shared by all rows and slots; this is why each slot resets the rights
// first.
vxtest::PerBackend<World> world;

// One attempted change by editor to a rights or users table, and whether the server should accept
// it.
struct GuardCase {
    const char *name;
    const char *editor;
    const char *table;
    const char *keys;   // comma separated
    const char *op;
    QCborMap values;
    QCborMap old;
    bool allowed;
};

// Builds a new list on each call. guards_data passes only the index, and guards rebuilds the list
// and picks the case by that index, so the order must stay the same between calls.
QList<GuardCase> guardCases()
{
    // Turns key and value pairs into a QCborMap of text values.
    auto m = [](std::initializer_list<std::pair<const char *, const char *>> kv) {
        QCborMap out;
        for (const auto &p : kv)
            out.insert(QLatin1String(p.first), QString::fromUtf8(p.second));
        return out;
    };
    // Taken together, the rows say: E1 may grant only the flags he holds himself, and only on
    // menus, stores and warehouses he has. He may not touch his own rows or ADMIN's, move a row to
    // himself, write yhmm, rename a user to ADMIN, or delete without 删除. Even ADMIN may not write
    // yhmm through a unit of work or delete ADMIN. E2 lacks the right on 802, so he is refused.
    return {
        {"a right he holds, on a menu he queries", "E1", "VX_xtqx", "id", "u", m({{"cx", "Y"}}), m({{"id", "QT1301"}}), true},
        {"a right he lacks", "E1", "VX_xtqx", "id", "u", m({{"sc", "Y"}}), m({{"id", "QT1301"}}), false},
        {"a menu he may not query", "E1", "VX_xtqx", "id", "i",
         m({{"id", "QNEW"}, {"yhbh", "T1"}, {"cdbh", "303"}, {"cx", "Y"}}), {}, false},
        {"a new row with rights he holds", "E1", "VX_xtqx", "id", "i",
         m({{"id", "QNEW"}, {"yhbh", "T1"}, {"cdbh", "302"}, {"cx", "Y"}}), {}, true},
        {"a new row with a right he lacks", "E1", "VX_xtqx", "id", "i",
         m({{"id", "QNEW"}, {"yhbh", "T1"}, {"cdbh", "302"}, {"cx", "Y"}, {"bj", "Y"}}), {}, false},
        {"raising his own rights", "E1", "VX_xtqx", "id", "u", m({{"sc", "Y"}}), m({{"id", "QE1301"}}), false},
        {"his own rights, even one he holds", "E1", "VX_xtqx", "id", "u", m({{"bj", "N"}}), m({{"id", "QE1301"}}), false},
        {"moving a row to himself", "E1", "VX_xtqx", "id", "u", m({{"yhbh", "E1"}}), m({{"id", "QT1301"}}), false},
        {"ADMIN's rights", "E1", "VX_xtqx", "id", "u", m({{"cx", "N"}}), m({{"id", "QAD301"}}), false},
        {"without the users window's right", "E2", "VX_xtqx", "id", "u", m({{"cx", "Y"}}), m({{"id", "QT1301"}}), false},
        {"ADMIN sets any right", "ADMIN", "VX_xtqx", "id", "u", m({{"sc", "Y"}, {"sh", "Y"}}), m({{"id", "QT1301"}}), true},
        {"a store flag he holds", "E1", "VX_xtmd", "id", "u", m({{"bj", "N"}}), m({{"id", "DT1"}}), true},
        {"a store flag he lacks", "E1", "VX_xtmd", "id", "u", m({{"xscx", "Y"}}), m({{"id", "DT1"}}), false},
        {"a store he lacks", "E1", "VX_xtmd", "id", "i", m({{"id", "DNEW"}, {"yhbh", "T1"}, {"mdbh", "MD002"}, {"cx", "Y"}}), {}, false},
        {"a warehouse he has", "E1", "VX_xtck", "id", "i",
         m({{"id", "KNEW"}, {"yhbh", "T1"}, {"mdbh", "MD001"}, {"ckbh", "CK001"}, {"cx", "Y"}}), {}, true},
        {"a warehouse he lacks", "E1", "VX_xtck", "id", "i",
         m({{"id", "KNEW"}, {"yhbh", "T1"}, {"mdbh", "MD002"}, {"ckbh", "CK002"}, {"cx", "Y"}}), {}, false},
        {"a warehouse flag he lacks", "E1", "VX_xtck", "id", "i",
         m({{"id", "KNEW"}, {"yhbh", "T1"}, {"mdbh", "MD001"}, {"ckbh", "CK001"}, {"cccx", "Y"}}), {}, false},
        {"a new user", "E1", "VX_xtyh", "id", "i", m({{"id", "UNEW"}, {"yhbh", "N1"}, {"yhmc", "新人"}}), {}, true},
        {"a new user with a password", "E1", "VX_xtyh", "id", "i",
         m({{"id", "UNEW"}, {"yhbh", "N1"}, {"yhmc", "新人"}, {"yhmm", "cHc="}}), {}, false},
        {"a password by ADMIN's change log", "ADMIN", "VX_xtyh", "id", "u", m({{"yhmm", "x"}}), m({{"id", "UT1"}}), false},
        {"a new user called ADMIN2 without the right", "E2", "VX_xtyh", "id", "i",
         m({{"id", "UNEW"}, {"yhbh", "ADMIN2"}, {"yhmc", "x"}}), {}, false},
        {"a right on the user row he lacks", "E1", "VX_xtyh", "id", "u", m({{"ckcbdj", "Y"}}), m({{"id", "UT1"}}), false},
        {"his own user row", "E1", "VX_xtyh", "id", "u", m({{"yhmc", "我"}}), m({{"id", "UE1"}}), false},
        {"renaming a user to ADMIN", "E1", "VX_xtyh", "id", "u", m({{"yhbh", "ADMIN"}}), m({{"id", "UT1"}}), false},
        {"deleting a user without 删除", "E1", "VX_xtyh", "id", "d", {}, m({{"id", "UT1"}}), false},
        {"deleting ADMIN, even by ADMIN", "ADMIN", "VX_xtyh", "yhbh", "d", {}, m({{"yhbh", "ADMIN"}}), false},
    };
}

} // namespace

class TstUsers : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { world.clear(); }

    // One row per backend and guard case index.
    void guards_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("index");
        const QList<GuardCase> cases = guardCases();
        for (const QString &b : backendNames())
            for (int i = 0; i < cases.size(); ++i)
                QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(cases.at(i).name))) << b << i;
    }

    // Each row resets the rights, photographs the target table, sends the change through the
    // editor's session, and compares the table with its photograph.
    void guards()
    {
        QFETCH(QString, backend);
        QFETCH(int, index);
        World &w = world(backend);
        w.resetRights();
        const GuardCase c = guardCases().at(index);
        // Reads the whole table through the owner connection, ordered by id, with each row's cells
        // joined by '|'. Comparing two such lists shows any change at all.
        auto snapshot = [&] {
            QStringList out;
            for (const QVariantList &row :
                 vxtest::ownerRows(w.definition, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QLatin1String(c.table))).rows) {
                QStringList cells;
                for (const QVariant &v : row)
                    cells << v.toString();
                out << cells.join(QLatin1Char('|'));
            }
            return out;
        };
        const QStringList was = snapshot();
        const QCborMap a = w.clients.at(QLatin1String(c.editor))
                               .apply(QLatin1String(c.table), QString::fromLatin1(c.keys).split(QLatin1Char(',')),
                                      QCborArray{change(c.op, c.values, c.old)});
        // On a mismatch the engine's error text is printed with the failure.
        QVERIFY2(ok(a) == c.allowed, qPrintable(err(a)));
        if (!c.allowed) {
            QVERIFY(!err(a).isEmpty());
            // A refused unit leaves nothing behind, not even the part that might have passed on
            // its own.
            QCOMPARE(snapshot(), was);   // nothing of it stays
        } else {
            // An allowed change has to be visible in the table.
            QVERIFY(snapshot() != was);
        }
        // Whether the change was allowed or refused, no user row may end up with a non-empty yhmm.
        QCOMPARE(vxtest::ownerScalar(w.definition, QStringLiteral("SELECT count(*) FROM VX_xtyh WHERE coalesce(yhmm, '') <> ''"))
                     .toLongLong(),
                 0);
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }

    // Steps run in order on one shared World and change its state: T1's password, his sessions and
    // his disabled flag. The last steps restore them for the slots that follow.
    void passwords()
    {
        QFETCH(QString, backend);
        World &w = world(backend);
        w.resetRights();
        // Calls SP_SetPassword as user who; oldmm is sent only when given. The rows treat Ret 1 as
        // set and Ret 0 as refused.
        auto setPw = [&](const char *who, const char *user, const char *mm, const char *oldmm = nullptr) {
            QCborMap p{{QStringLiteral("yhbh"), QLatin1String(user)}, {QStringLiteral("mm"), QLatin1String(mm)}};
            if (oldmm)
                p.insert(QStringLiteral("oldmm"), QLatin1String(oldmm));
            return retOf(w.clients.at(QLatin1String(who)).call(QStringLiteral("SP_SetPassword"), p));
        };
        // ADMIN's hash is read first, so that the refused call below can be shown to have left it
        // unchanged.
        const QString adminHash = vx::server::storedPassword(vxtest::ownerDb(w.definition), QStringLiteral("ADMIN")).value;
        QCOMPARE(setPw("E1", "ADMIN", "taken"), 0);   // never ADMIN's
        QCOMPARE(setPw("E2", "T1", "taken"), 0);      // not without 802 修改
        QCOMPARE(vx::server::storedPassword(vxtest::ownerDb(w.definition), QStringLiteral("ADMIN")).value, adminHash);

        // E1 sets T1's password: T1's session ends, E1's does not.
        QVERIFY(w.clients.at(QStringLiteral("T1")).alive());
        // The user code "t1" in lower case still finds T1.
        QCOMPARE(setPw("E1", "t1", "Pw-2"), 1);
        QVERIFY(!w.clients.at(QStringLiteral("T1")).alive());
        QVERIFY(w.clients.at(QStringLiteral("E1")).alive());
        // The stored value must now verify against the new password.
        QVERIFY(vx::server::VerifyPassword(vx::server::storedPassword(vxtest::ownerDb(w.definition), QStringLiteral("T1")).value,
                                           QStringLiteral("Pw-2"))
                    .ok);

        // T1 changes his own: only with the old password; his other session ends, this one stays.
        Client mine = w.login(QStringLiteral("T1"), QStringLiteral("Pw-2"));
        // Two sessions of T1, so that one can show whose session survives his own change of
        // password.
        Client elsewhere = w.login(QStringLiteral("T1"), QStringLiteral("Pw-2"));
        auto own = [&](const char *oldmm) {
            QCborMap p{{QStringLiteral("yhbh"), QStringLiteral("T1")}, {QStringLiteral("mm"), QStringLiteral("Pw-3")}};
            if (oldmm)
                p.insert(QStringLiteral("oldmm"), QLatin1String(oldmm));
            return retOf(mine.call(QStringLiteral("SP_SetPassword"), p));
        };
        // With no old password, or a wrong one, the change is refused and T1's other session stays
        // alive.
        QCOMPARE(own(nullptr), 0);
        QCOMPARE(own("wrong"), 0);
        QVERIFY(elsewhere.alive());
        // With the right old password the change succeeds: the calling session stays and the other
        // one ends.
        QCOMPARE(own("Pw-2"), 1);
        QVERIFY(mine.alive());
        QVERIFY(!elsewhere.alive());

        // Disabled through the users window's change log: his session ends at once.
        const QCborMap off = w.clients.at(QStringLiteral("E1"))
                                 .apply(QStringLiteral("VX_xtyh"), {QStringLiteral("id")},
                                        QCborArray{change("u", QCborMap{{QStringLiteral("ty"), QStringLiteral("Y")}},
                                                          QCborMap{{QStringLiteral("id"), QStringLiteral("UT1")}})});
        // Setting ty to 'Y' through a unit of work ends T1's session at once, and a new login then
        // returns 2.
        QVERIFY2(ok(off), qPrintable(err(off)));
        QVERIFY(!mine.alive());
        QCOMPARE(w.loginRet(QStringLiteral("T1"), QStringLiteral("Pw-3")), 2);

        // Back to the start for the other cases.
        vx::server::storePassword(vxtest::ownerDb(w.definition), QStringLiteral("T1"), vx::server::HashPassword(kPassword),
                                  QDateTime::currentDateTime());
        w.resetRights();
        w.clients[QStringLiteral("T1")] = w.login(QStringLiteral("T1"));
    }

    // Uses the same rows as passwords: one per backend.
    void ownProfileAndBackup_data() { passwords_data(); }
    void ownProfileAndBackup()
    {
        QFETCH(QString, backend);
        World &w = world(backend);
        w.resetRights();
        // Only the caller's own row, whatever user code the parameters name.
        const QCborMap a = w.clients.at(QStringLiteral("T1")).call(
            QStringLiteral("SP_XTYH_GRZL"),
            QCborMap{{QStringLiteral("userqmname"), QStringLiteral("今天也要加油")}, {QStringLiteral("yhbh"), QStringLiteral("ADMIN")}});
        QVERIFY2(ok(a), qPrintable(err(a)));
        QCOMPARE(w.scalar("SELECT userqmname FROM VX_xtyh WHERE yhbh = 'T1'").toString(), QStringLiteral("今天也要加油"));
        QCOMPARE(w.scalar("SELECT coalesce(userqmname, '') FROM VX_xtyh WHERE yhbh = 'ADMIN'").toString(), QString());
        QCOMPARE(w.scalar("SELECT coalesce(Facefiles, '') FROM VX_xtyh WHERE yhbh = 'T1'").toString(), QString());
        // A call with only Facefiles leaves userqmname as it was, so parameters that are left out
        // do not clear fields.
        const QCborMap face = w.clients.at(QStringLiteral("T1")).call(
            QStringLiteral("SP_XTYH_GRZL"), QCborMap{{QStringLiteral("Facefiles"), QStringLiteral("T1_png")}});
        QVERIFY2(ok(face), qPrintable(err(face)));
        QCOMPARE(w.scalar("SELECT Facefiles FROM VX_xtyh WHERE yhbh = 'T1'").toString(), QStringLiteral("T1_png"));
        QCOMPARE(w.scalar("SELECT userqmname FROM VX_xtyh WHERE yhbh = 'T1'").toString(), QStringLiteral("今天也要加油"));

        // The backup needs ADMIN or the backup entry (804).
        const QCborMap refused = w.clients.at(QStringLiteral("E2")).call(
            QStringLiteral("SP_BackupDB"), QCborMap{{QStringLiteral("savePath"), QStringLiteral("e2.bak")}});
        QVERIFY(!ok(refused));
        QVERIFY2(err(refused).contains(QStringLiteral("没有")), qPrintable(err(refused)));
        // 804 is granted to E2 by SQL, so rightsEdited has to raise the stamp before E2's running
        // session will see it.
        w.sql("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES ('QE2804', 'E2', '804', 'Y')");
        w.rightsEdited();
        const QCborMap allowed = w.clients.at(QStringLiteral("E2")).call(
            QStringLiteral("SP_BackupDB"), QCborMap{{QStringLiteral("savePath"), QStringLiteral("e2.bak")}});
        QVERIFY2(ok(allowed), qPrintable(err(allowed)));
        // The rebuild needs ADMIN.
        const QCborMap rebuild = w.clients.at(QStringLiteral("E1")).call(QStringLiteral("SP_DataClear"));
        QVERIFY(!ok(rebuild));
        QVERIFY2(err(rebuild).contains(QStringLiteral("超级管理员")), qPrintable(err(rebuild)));
    }

    // Rights answers are cached per session in each process and the session read carries the
    // rights stamp: a change through one engine is seen by the very next request of a session
    // on another engine on the same database, and a disabled user is out at once.
    void rightsSeenByNextRequest_data() { passwords_data(); }
    void rightsSeenByNextRequest()
    {
        QFETCH(QString, backend);
        World &w = world(backend);
        w.resetRights();
        // A second engine with the same config opens the same database, so the two keep separate
        // session caches over shared data.
        EngineConfig cfg = w.engine->config();
        Engine second(cfg);
        Client e2There = w.login(QStringLiteral("E2"), kPassword, &second);
        const Client &admin = w.clients.at(QStringLiteral("ADMIN"));
        auto editT1 = [&](const Client &c, const char *flag) {
            return c.apply(QStringLiteral("VX_xtqx"), {QStringLiteral("id")},
                           QCborArray{change("u", QCborMap{{QStringLiteral("cx"), QLatin1String(flag)}},
                                             QCborMap{{QStringLiteral("id"), QStringLiteral("QT1301")}})});
        };
        auto grantE2 = [&](const char *flag) {
            return admin.apply(QStringLiteral("VX_xtqx"), {QStringLiteral("id")},
                               QCborArray{change("u", QCborMap{{QStringLiteral("bj"), QLatin1String(flag)}},
                                                 QCborMap{{QStringLiteral("id"), QStringLiteral("QE2802")}})});
        };
        // E2 may not edit users on either engine (both sessions cache the answer).
        QVERIFY(!ok(editT1(e2There, "Y")));
        QVERIFY(!ok(editT1(w.clients.at(QStringLiteral("E2")), "Y")));
        // ADMIN gives E2 the 802 row with cx and bj, which is what E2 needs to edit users.
        const QCborMap row = admin.apply(
            QStringLiteral("VX_xtqx"), {QStringLiteral("id")},
            QCborArray{change("i", QCborMap{{QStringLiteral("id"), QStringLiteral("QE2802")}, {QStringLiteral("yhbh"), QStringLiteral("E2")},
                                            {QStringLiteral("cdbh"), QStringLiteral("802")}, {QStringLiteral("cx"), QStringLiteral("Y")},
                                            {QStringLiteral("bj"), QStringLiteral("Y")}})});
        QVERIFY2(ok(row), qPrintable(err(row)));
        // E2 holds cx on 301 himself; he may now give it to T1, through either engine.
        QVERIFY2(ok(editT1(e2There, "Y")), qPrintable(err(editT1(e2There, "Y"))));
        QVERIFY(ok(editT1(w.clients.at(QStringLiteral("E2")), "N")));
        // Taken away through the first engine: refused on the second at once.
        QVERIFY2(ok(grantE2("N")), qPrintable(err(grantE2("N"))));
        const QCborMap refused = editT1(e2There, "Y");
        QVERIFY(!ok(refused));
        QVERIFY2(err(refused).contains(QStringLiteral("没有")), qPrintable(err(refused)));
        QVERIFY(ok(grantE2("Y")));
        QVERIFY(ok(editT1(e2There, "N")));
        // Disabled through the first engine: the second one's session ends with its next request.
        const QCborMap off = admin.apply(QStringLiteral("VX_xtyh"), {QStringLiteral("id")},
                                         QCborArray{change("u", QCborMap{{QStringLiteral("ty"), QStringLiteral("Y")}},
                                                           QCborMap{{QStringLiteral("id"), QStringLiteral("UE2")}})});
        QVERIFY2(ok(off), qPrintable(err(off)));
        // The session on the second engine ends with its next request after the user is disabled
        // through the first.
        QVERIFY(!e2There.alive());
        // Both of E2's sessions are now dead. Rights are reset, and a new session on World's
        // engine replaces clients["E2"].
        w.resetRights();
        w.clients[QStringLiteral("E2")] = w.login(QStringLiteral("E2"));
    }

    // A request that only reads writes nothing: the session's last-seen stamp is written at
    // most once a minute, and the user and rights are read, not written.
    void readsDoNotWrite()
    {
        // Runs on SQLite only, because the test measures the write-ahead log file next to the
        // database.
        World &w = world(QStringLiteral("sqlite"));
        const Client &c = w.clients.at(QStringLiteral("E1"));
        QVERIFY(c.alive());
        const QString wal = w.definition + QStringLiteral("-wal");
        // Everything written so far is moved into the database file; the WAL starts again.
        w.sql("PRAGMA wal_checkpoint(TRUNCATE)");
        const qint64 before = QFileInfo(wal).size();
        // Each turn sends a query and a procedure whose right check fails. If either wrote the
        // session, user or rights rows, the log would grow.
        for (int i = 0; i < 50; ++i) {
            QVERIFY(c.alive());
            // A procedure that checks a right E1 lacks (the backup entry): the check reads.
            const QCborMap refused = c.call(QStringLiteral("SP_BackupDB"), QCborMap{{QStringLiteral("savePath"), QStringLiteral("e1.bak")}});
            QVERIFY2(err(refused).contains(QStringLiteral("没有")), qPrintable(err(refused)));
        }
        // After fifty rounds the log has to be exactly the size it was before.
        QCOMPARE(QFileInfo(wal).size(), before);
    }
};

QTEST_GUILESS_MAIN(TstUsers)
#include "tst_users.moc"

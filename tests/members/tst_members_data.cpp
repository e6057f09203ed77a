// Member levels and points rules without windows: the tables' uniqueness, the views, the three
// server procedures (effects, rights per action, one transaction, concurrent copies) and what
// a sale reads (PointsRules), on SQLite and (VX_TEST_PG) PostgreSQL. Every call goes through
// the client's Connection to an engine that enforces logins, as a window's would.

#include "data/testserver.h"

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "members/memberrules.h"
#include "members/pointsrules.h"
#include "server/embedded.h"
#include "server/accounts.h"
#include "common/ownerdb.h"
#include "server/password.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <thread>

using namespace vx;
using namespace vx::members;
using namespace Qt::StringLiterals;

namespace {

// Every seeded account, ADMIN included, gets the hash of this password, and login() sends it, so
// the two must stay equal.
const QString kPassword = u"Pw-members-1"_s;
// The exact refusal text that the copy procedure is expected to raise when the target store
// already has levels; copyLevels and concurrentCopies compare against it verbatim.
const QString kLevelsPresent = u"此门店已设会员积分,请选其它门店!"_s;

// Level codes of the seeded dictionary group "12" and the category codes of group "13".
const QString kNormal = u"12101"_s, kSilver = u"12102"_s, kGold = u"12103"_s, kDiamond = u"12104"_s;
// kSun is rated only by the region-6 rule in pointsRules, whose tested value is its zero money
// rate, so no test reads a category rate for it.
const QString kLens = u"13100"_s, kFrame = u"13104"_s, kSun = u"13105"_s;

// Shared state for the whole run, reached through world(): a temporary directory for the database
// files, one unrestricted setup connection per backend, a flag per backend so users are seeded
// once, and cached logged-in sessions. Tests reset the member tables through clear() instead of
// rebuilding World, so the seeded stores, regions and users stay in place from test to test.
struct World {
    // Every path built in options() lies under this directory, which is removed when World is
    // destroyed at program exit.
    QTemporaryDir dir;
    QList<vxtest::BackendDef> defs;
    std::map<QString, std::unique_ptr<Connection>> setups;   // per backend, no login gate
    // A flag per backend, set before seedUsers runs, so a seed that throws is not attempted again
    // on the next setup() call.
    std::map<QString, bool> seeded;
    std::map<QString, std::unique_ptr<Connection>> sessions;   // "backend/user", kept open

    // The backend list is fixed here; backendNames() and every data function read it, so all tests
    // see the same backends in the same order.
    World() { defs = vxtest::backends(dir.path()); }

    // The login-free engine and the login-enforcing engine get identical files and backend
    // definitions, so both reach the same data and differ only in requireLogin.
    server::EmbeddedOptions options(bool requireLogin) const
    {
        server::EmbeddedOptions o;
        o.databaseFile = QDir(dir.path()).absoluteFilePath(u"default.db"_s);
        for (const vxtest::BackendDef &b : defs)
            o.definitions.insert(b.def, b.target);
        o.fileStoreDir = QDir(dir.path()).absoluteFilePath(u"files"_s);
        o.backupDir = QDir(dir.path()).absoluteFilePath(u"backup"_s);
        o.requireLogin = requireLogin;
        return o;
    }

    // Linear search by backend name; an unknown name stops the run through qFatal instead of
    // returning an empty definition.
    QString defOf(const QString &backend) const
    {
        for (const vxtest::BackendDef &b : defs)
            if (b.name == backend)
                return b.def;
        qFatal("no backend %s", qPrintable(backend));
    }

    // Opens one unrestricted connection per backend on first use, then seeds stores and users
    // once. Every fixture helper and count() goes through it, so seeding always happens before any
    // login.
    Connection &setup(const QString &backend)
    {
        auto &c = setups[backend];
        if (!c) {
            c = std::make_unique<Connection>(server::makeEmbeddedTransport(options(false)));
            // No SP_Login follows, because this engine was built with requireLogin false; the
            // client and machine strings only identify the caller.
            c->open(defOf(backend), u"(0000)setup"_s, u"00-00-00-00-00-00"_s);
        }
        // Seeding waits until the connection exists, because seedUsers inserts regions and stores
        // through it.
        if (!seeded[backend]) {
            seeded[backend] = true;
            seedUsers(*c, backend);
        }
        return *c;
    }

    // A session of the engine that enforces logins, logged in as user at store MD001.
    std::unique_ptr<Connection> login(const QString &backend, const QString &user)
    {
        // Called first so that the backend's stores, users and password hashes exist before
        // SP_Login checks them.
        setup(backend);
        // Each call builds a new login-enforcing transport, so every returned connection is an
        // independent session. The concurrency tests run two of these in parallel threads.
        auto c = std::make_unique<Connection>(server::makeEmbeddedTransport(options(true)));
        c->open(defOf(backend), u"(0000)test"_s, u"0A-1B-2C-3D-4E-5F"_s);
        // All users log in at MD001, the one store that every seeded account holds a right to.
        const CallResult r = c->call(u"SP_Login"_s, {{u"yhbh"_s, user}, {u"mm"_s, kPassword}, {u"mdbh"_s, u"MD001"_s}});
        // Ret must be present and equal to zero. A null Ret also counts as a refusal, since
        // toInt() on a null value would give 0 and pass the first test alone.
        if (r.output(u"Ret"_s).toInt() != 0 || r.output(u"Ret"_s).isNull())
            qFatal("login of %s refused", qPrintable(user));
        return c;
    }

    // A logged-in session kept for the whole run (for tests that only read).
    Connection &session(const QString &backend, const QString &user)
    {
        // Keyed as backend plus '/' plus user. Only the reading tests use these sessions, and
        // cleanupTestCase empties the cache.
        auto &c = sessions[backend + u'/' + user];
        if (!c)
            c = login(backend, user);
        return *c;
    }

    // Binds each named parameter and runs the statement without reading any rows. A failure
    // propagates as an exception, which the tests catch through errorOf.
    static void exec(Connection &c, const QString &sql, const QVariantMap &params = {})
    {
        Dataset ds(&c, sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            ds.setParam(it.key(), it.value());
        ds.exec();
    }

    // Returns the first column of the first row, or a null QVariant when the query gives no rows;
    // count() turns that null into 0.
    static QVariant scalar(Connection &c, const QString &sql, const QVariantMap &params = {})
    {
        Dataset ds(&c, sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            ds.setParam(it.key(), it.value());
        ds.open();
        return ds.isEmpty() ? QVariant() : ds.value(0, 0);
    }

    // Stores MD001, MD002 (region 1 华东), MD003 (region 2 华西); users:
    //   U1 may do everything on 709 and 714 in MD001 and MD002;
    //   U2 may only query 709 and 714 (MD001, MD002);
    //   U3 may do everything on 709 and 714 but holds only MD001.
    // Users, rights and passwords are written as the database's owner: client statements cannot.
    void seedUsers(Connection &c, const QString &backend)
    {
        // The owner-level location of this backend; it stays empty if the name is not in defs.
        QString target;
        for (const vxtest::BackendDef &b : defs)
            if (b.name == backend)
                target = b.target;
        // Runs SQL as the database owner, bypassing the client Connection and its rules.
        const auto owner = [&](const QString &sql, const QVariantMap &params = {}) {
            vxtest::ownerExec(target, sql, params);
        };
        // One hash is computed and stored for all four accounts.
        const QString hash = server::HashPassword(kPassword);
        // Regions and stores are written through the client connection c, unlike users and rights
        // below.
        exec(c, u"insert into VX_qy (FTreeKeyID, FTreeParentID, FGroupCaption) values (1, 0, '华东')"_s);
        exec(c, u"insert into VX_qy (FTreeKeyID, FTreeParentID, FGroupCaption) values (2, 0, '华西')"_s);
        const QList<QStringList> stores = {{u"MD001"_s, u"总店"_s, u"1"_s}, {u"MD002"_s, u"分店"_s, u"1"_s},
                                           {u"MD003"_s, u"西店"_s, u"2"_s}};
        // Each store row gets id "S" plus its code, and its region number is converted from the
        // third string, so MD003 lands in region 2.
        for (const QStringList &s : stores)
            exec(c, u"insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values (:id, :m, :n, :q, 'N')"_s,
                 {{u"id"_s, u"S"_s + s[0]}, {u"m"_s, s[0]}, {u"n"_s, s[1]}, {u"q"_s, s[2].toInt()}});
        // ADMIN gets the shared password and, below, a store right for MD001 only; no menu rights
        // are inserted for ADMIN here.
        server::storePassword(vxtest::ownerDb(target), u"ADMIN"_s, hash, QDateTime::currentDateTime());
        // Grants both store columns as 'Y'; the row id is the user code followed by the store
        // code.
        auto storeRight = [&](const QString &user, const QString &store) {
            owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, :u, :m, 'Y', 'Y')"_s,
                 {{u"id"_s, user + store}, {u"u"_s, user}, {u"m"_s, store}});
        };
        storeRight(u"ADMIN"_s, u"MD001"_s);
        // flags fills the xz, bj and sc columns of both menus while cx is always 'Y', so U2 with
        // "N" can only query.
        struct U { const char *code; const char *flags; QStringList stores; };
        const U users[] = {{"U1", "Y", {u"MD001"_s, u"MD002"_s}},
                           {"U2", "N", {u"MD001"_s, u"MD002"_s}},
                           {"U3", "Y", {u"MD001"_s}}};
        for (const U &u : users) {
            const QString code = QString::fromLatin1(u.code);
            owner(u"insert into VX_xtyh (id, yhbh, yhmc, ty) values (:id, :c, :c, 'N')"_s,
                  {{u"id"_s, u"Y"_s + code}, {u"c"_s, code}});
            server::storePassword(vxtest::ownerDb(target), code, hash, QDateTime::currentDateTime());
            // Menus 709 and 714. The rights cases show that U2, with flags "N", is refused both
            // create and delete.
            for (const QString &menu : {u"709"_s, u"714"_s})
                owner(u"insert into VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sc) values (:id, :c, :m, 'Y', :f, :f, :f)"_s,
                     {{u"id"_s, code + menu}, {u"c"_s, code}, {u"m"_s, menu}, {u"f"_s, QString::fromLatin1(u.flags)}});
            for (const QString &s : u.stores)
                storeRight(code, s);
        }
    }

    // Empties the member tables and the operation log.
    void clear(const QString &backend)
    {
        // Uses the setup connection rather than a session, so emptying the tables is never subject
        // to a user's rights.
        Connection &c = setup(backend);
        // The log is emptied too, so tests can count log rows from zero.
        for (const QString t : {u"VX_hykjf"_s, u"VX_spjf"_s, u"VX_spjf_spfl"_s, u"VX_spjf_MD"_s, u"VX_LOGS"_s})
            exec(c, u"delete from "_s + t);
    }

    // Inserts straight through the setup connection with a random 128-bit id, jfbl 1, in_by 'SEED'
    // and a fixed time. A repeated store and level pair throws DataError, as uniqueLevelPerStore
    // checks.
    void addLevel(const QString &backend, const QString &store, const QString &level, double threshold)
    {
        exec(setup(backend),
             u"insert into VX_hykjf (ID, mdbh, kfl, jfsj, jfbl, in_time, in_by) values (:id, :m, :k, :j, 1, :t, 'SEED')"_s,
             {{u"id"_s, QUuid::createUuid().toString(QUuid::Id128)}, {u"m"_s, store}, {u"k"_s, level},
              {u"j"_s, threshold}, {u"t"_s, QDateTime(QDate(2024, 1, 2), QTime(9, 0))}});
    }

    // A rule with its stores and category rates; returns its id.
    QString addRule(const QString &backend, int region, const QString &createdAt, const QDate &from,
                    const QDate &to, double jfdh, const QStringList &stores,
                    const QList<QPair<QString, double>> &rates)
    {
        Connection &c = setup(backend);
        // The rule id is upper-cased, and the store and category rows refer to it by this exact
        // string.
        const QString id = QUuid::createUuid().toString(QUuid::Id128).toUpper();
        // An invalid QDate binds NULL, so passing QDate() yields a rule without that date, as rule
        // C of pointsRules has no end. createdAt is stored as the rule's mdbh.
        exec(c, u"insert into VX_spjf (ID, qy, qysm, ksrq, jsrq, jfdh, mdbh) values (:id, :q, '', :k, :j, :d, :m)"_s,
             {{u"id"_s, id}, {u"q"_s, region}, {u"k"_s, from.isValid() ? QVariant(from) : QVariant()},
              {u"j"_s, to.isValid() ? QVariant(to) : QVariant()}, {u"d"_s, jfdh}, {u"m"_s, createdAt}});
        // One VX_spjf_MD row per covered store; an empty list leaves the rule with no stores.
        for (const QString &s : stores)
            exec(c, u"insert into VX_spjf_MD (mxid, ID, mdbh, in_date) values (:x, :id, :m, :d)"_s,
                 {{u"x"_s, QUuid::createUuid().toString(QUuid::Id128)}, {u"id"_s, id}, {u"m"_s, s},
                  {u"d"_s, QDateTime(QDate(2024, 1, 2), QTime())}});
        // One VX_spjf_spfl row per category rate; an empty list leaves the rule with no
        // categories, and V_spjfbl then shows nothing for it.
        for (const auto &r : rates)
            exec(c, u"insert into VX_spjf_spfl (mxid, ID, flbh, spjf) values (:x, :id, :f, :s)"_s,
                 {{u"x"_s, QUuid::createUuid().toString(QUuid::Id128)}, {u"id"_s, id}, {u"f"_s, r.first},
                  {u"s"_s, r.second}});
        return id;
    }

    // Counts through the setup connection, so it sees every row whatever a logged-in user may see;
    // a query with no rows counts as 0.
    qint64 count(const QString &backend, const QString &sql, const QVariantMap &params = {})
    {
        return scalar(setup(backend), sql, params).toLongLong();
    }
};

// A function-local static, built on first call and destroyed at exit, after cleanupTestCase has
// already closed its connections.
World &world()
{
    static World w;
    return w;
}

// Names in the order of defs; the data functions add one row per name.
QStringList backendNames()
{
    QStringList out;
    for (const vxtest::BackendDef &b : world().defs)
        out << b.name;
    return out;
}

// The error of a call, empty when it succeeded.
QString errorOf(const std::function<void()> &f)
{
    // Only DataError is caught, so any other exception escapes the test. An empty message becomes
    // "(empty error)", so a failed call is never mistaken for success.
    try {
        f();
    } catch (const DataError &e) {
        return e.message().isEmpty() ? u"(empty error)"_s : e.message();
    }
    return {};
}

// Gives "code=threshold" pairs ordered by code and joined by blanks, or an empty string when the
// store has none. For example, silver at 1000 and gold at 3000 give "12102=1000 12103=3000",
// because QString::number prints 1000.0 as "1000".
QString levelsOf(const QString &backend, const QString &store)
{
    Dataset ds(&world().setup(backend), u"select kfl, jfsj from VX_hykjf where mdbh = :m order by kfl"_s);
    ds.setParam(u"m"_s, store);
    ds.open();
    QStringList out;
    for (int i = 0; i < ds.rowCount(); ++i)
        out << ds.value(i, 0).toString() + u'=' + QString::number(ds.value(i, 1).toDouble());
    return out.join(u' ');
}

} // namespace

// Each test runs once per backend. Some data functions cross the backends with their own cases,
// and the rows are named backend plus case.
class TestMembersData : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void uniqueLevelPerStore_data() { backendRows(); }
    void uniqueLevelPerStore();
    void uniqueRulePerRegion_data() { backendRows(); }
    void uniqueRulePerRegion();
    void concurrentInsertsLeaveOneRow_data() { backendRows(); }
    void concurrentInsertsLeaveOneRow();
    void missingLevelsOfAStore_data();
    void missingLevelsOfAStore();
    void exchangeRate_data();
    void exchangeRate();
    void views_data() { backendRows(); }
    void views();

    void deleteStoreLevels_data() { backendRows(); }
    void deleteStoreLevels();
    void copyLevels_data() { backendRows(); }
    void copyLevels();
    void concurrentCopies_data() { backendRows(); }
    void concurrentCopies();
    void deleteRule_data() { backendRows(); }
    void deleteRule();
    void procedureInOneTransaction_data() { backendRows(); }
    void procedureInOneTransaction();
    void rightsPerAction_data();
    void rightsPerAction();

    void pointsRules_data();
    void pointsRules();
    void memberLevel_data();
    void memberLevel();

private:
    // The shared data function: a single "backend" column with one row per backend, and each row
    // named after its backend.
    static void backendRows()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }
};

// Opens and seeds every backend before any test, so a seeding failure shows up here rather than
// inside a test.
void TestMembersData::initTestCase()
{
    for (const QString &b : backendNames())
        world().setup(b);
}

// Sessions close while the engines still exist.
void TestMembersData::cleanupTestCase()
{
    // Both maps are emptied here, instead of being left to the static World's destructor at exit.
    world().sessions.clear();
    world().setups.clear();
}

void TestMembersData::uniqueLevelPerStore()
{
    QFETCH(QString, backend);
    World &w = world();
    // World persists between tests, so each test starts by emptying the member tables and the log.
    w.clear(backend);
    w.addLevel(backend, u"MD001"_s, kSilver, 1000);
    // The same level in the same store is refused; in another store, or another level, it is not.
    QVERIFY(!errorOf([&] { w.addLevel(backend, u"MD001"_s, kSilver, 2000); }).isEmpty());
    QCOMPARE(errorOf([&] { w.addLevel(backend, u"MD002"_s, kSilver, 2000); }), QString());
    QCOMPARE(errorOf([&] { w.addLevel(backend, u"MD001"_s, kGold, 3000); }), QString());
    // The refused row with threshold 2000 is absent, and the rows come back in code order.
    QCOMPARE(levelsOf(backend, u"MD001"_s), u"12102=1000 12103=3000"_s);
}

void TestMembersData::uniqueRulePerRegion()
{
    QFETCH(QString, backend);
    World &w = world();
    w.clear(backend);
    // The second region-1 rule is refused even though its dates and creating store differ, so
    // uniqueness depends on the region alone; the region-2 rule is accepted, giving two rows.
    w.addRule(backend, 1, u"MD001"_s, QDate(2024, 1, 1), QDate(2026, 1, 1), 10, {}, {});
    QVERIFY(!errorOf([&] { w.addRule(backend, 1, u"MD002"_s, QDate(2025, 1, 1), QDate(2027, 1, 1), 5, {}, {}); })
                 .isEmpty());
    QCOMPARE(errorOf([&] { w.addRule(backend, 2, u"MD003"_s, QDate(2025, 1, 1), QDate(2027, 1, 1), 5, {}, {}); }),
             QString());
    QCOMPARE(w.count(backend, u"select count(*) from VX_spjf"_s), 2);
}

// Two clients saving the same store's level, and two a rule for the same region, at the same
// moment, each through its own unit of work: exactly one row each time.
void TestMembersData::concurrentInsertsLeaveOneRow()
{
    // Each save reads its conflict from the server's answer; the checks levelTaken and regionTaken
    // must agree with that refusal.
    QFETCH(QString, backend);
    World &w = world();
    w.clear(backend);
    // The refused side keeps its row in its change log (the window keeps the edits) and learns
    // from the server why: the checks the editors run before storing a new row.
    auto save = [](Connection *c, const QString &table, const QVariantMap &row, QString *error) {
        // "where 1=2" opens an empty result that still has the table's columns, so the inserted
        // row is the dataset's only row.
        Dataset ds(c, u"select * from "_s + table + u" where 1=2"_s);
        try {
            // The update table and the key field tell the dataset where to write the posted
            // insert.
            ds.setUpdateTable(table);
            ds.setKeyFields({u"ID"_s});
            ds.open();
            ds.insert();
            for (auto it = row.begin(); it != row.end(); ++it)
                ds.setValue(it.key(), it.value());
            ds.post();
            // Sends the pending row as one unit of work; a refusal is thrown and caught below.
            c->apply({&ds});
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
            // After a refusal the dataset must still hold its one pending row; otherwise the
            // message gets the "lost" suffix.
            if (!ds.hasChanges() || ds.rowCount() != 1)
                *error += u" (the edits were lost)"_s;
            else if (table == u"VX_hykjf"_s ? !levelTaken(c, row.value(u"mdbh"_s).toString(), row.value(u"kfl"_s).toString())
                                            : !regionTaken(c, row.value(u"qy"_s).toLongLong()))
                *error += u" (the server does not say why)"_s;
        }
    };
    // Three rounds give the race several chances, and each round starts from empty tables with
    // fresh logins.
    for (int round = 0; round < 3; ++round) {
        w.clear(backend);
        QString e1, e2;
        auto level = [&](const char *id) {
            // Both rows are gold for MD002 with different IDs A and B, so only the store and level
            // uniqueness can refuse one of them.
            return QVariantMap{{u"ID"_s, QString::fromLatin1(id)}, {u"mdbh"_s, u"MD002"_s}, {u"kfl"_s, kGold},
                               {u"jfsj"_s, 100.0}};
        };
        auto c1 = w.login(backend, u"U1"_s);
        // Two independent sessions, so the two inserts run in separate units of work at the same
        // time.
        auto c2 = w.login(backend, u"ADMIN"_s);
        std::thread a(save, c1.get(), u"VX_hykjf"_s, level("A"), &e1), b(save, c2.get(), u"VX_hykjf"_s, level("B"), &e2);
        a.join();
        b.join();
        QCOMPARE(w.count(backend, u"select count(*) from VX_hykjf where mdbh = 'MD002'"_s), 1);
        // Exactly one of the two saves failed.
        QVERIFY2(e1.isEmpty() != e2.isEmpty(), qPrintable(e1 + u" | "_s + e2));
        // " (the" matches both suffixes that save can append, so this checks that the refused side
        // kept its edits and the server confirmed the conflict.
        QVERIFY2(!(e1 + e2).contains(u" (the"_s), qPrintable(e1 + e2));

        QString r1, r2;
        // Both rows claim region 2, under IDs A and B; the region uniqueness must refuse one.
        auto rule = [&](const char *id) {
            return QVariantMap{{u"ID"_s, QString::fromLatin1(id)}, {u"qy"_s, 2}, {u"mdbh"_s, u"MD001"_s},
                               {u"jfdh"_s, 10.0}};
        };
        std::thread c(save, c1.get(), u"VX_spjf"_s, rule("A"), &r1), d(save, c2.get(), u"VX_spjf"_s, rule("B"), &r2);
        c.join();
        d.join();
        QCOMPARE(w.count(backend, u"select count(*) from VX_spjf where qy = 2"_s), 1);
        QVERIFY2(r1.isEmpty() != r2.isEmpty(), qPrintable(r1 + u" | "_s + r2));
        QVERIFY2(!(r1 + r2).contains(u" (the"_s), qPrintable(r1 + r2));
    }
    // After the last round MD002 holds only gold, MD001 holds nothing, and region 1 has no rule,
    // since only region 2 was used.
    QVERIFY(storeHasLevels(&w.setup(backend), u"MD002"_s));
    QVERIFY(!storeHasLevels(&w.setup(backend), u"MD001"_s));
    QVERIFY(!levelTaken(&w.setup(backend), u"MD002"_s, kSilver));
    QVERIFY(!regionTaken(&w.setup(backend), 1));
}

void TestMembersData::missingLevelsOfAStore_data()
{
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("added");
    // present lists codes separated by blanks; added is the expected result in the same form.
    QTest::newRow("store without levels: every level, in list order") << "" << "12101 12102 12103 12104";
    QTest::newRow("some present: only the missing ones") << "12102 12104" << "12101 12103";
    // The double and trailing blanks produce empty pieces that SkipEmptyParts drops, so 12101 and
    // 12103 count as present.
    QTest::newRow("codes with blanks count as present") << "12101  12103 " << "12102 12104";
    QTest::newRow("all present: none") << "12104 12103 12102 12101" << "";
    // X9 does not appear in the list, so it removes nothing from the result.
    QTest::newRow("a row of a level no longer listed changes nothing") << "X9" << "12101 12102 12103 12104";
}

void TestMembersData::missingLevelsOfAStore()
{
    QFETCH(QString, present);
    QFETCH(QString, added);
    // 12102 appears twice, yet each expected result lists a missing code once, in the order it is
    // first seen.
    const QList<LevelChoice> levels{{u"12101"_s, u"普通卡"_s}, {u"12102"_s, u"银卡"_s}, {u"12103"_s, u"金卡"_s},
                                    {u"12104"_s, u"钻石卡"_s}, {u"12102"_s, u"银卡"_s}};
    QStringList codes;
    for (const LevelChoice &l : missingLevels(levels, present.split(u' ', Qt::SkipEmptyParts)))
        codes << l.code;
    QCOMPARE(codes.join(u' '), added);
}

void TestMembersData::exchangeRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << "10" << true << 10.0;
    QTest::newRow("decimal") << "2.5" << true << 2.5;
    QTest::newRow("blanks around") << " 3 " << true << 3.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "7." << true << 7.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("point alone") << "." << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("sign") << "-1" << false << 0.0;
    QTest::newRow("exponent") << "1e3" << false << 0.0;
    QTest::newRow("letters") << "ten" << false << 0.0;
    QTest::newRow("SQL") << "1;drop table VX_spjf" << false << 0.0;
    QTest::newRow("full-width digits") << "１０" << false << 0.0;
}

void TestMembersData::exchangeRate()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    // Accepted texts are plain non-negative decimals, allowing blanks around them and a leading or
    // trailing point. Signs, exponents, two points, letters and full-width digits give no value.
    const std::optional<double> got = parseRate(text);
    QCOMPARE(got.has_value(), isNumber);
    if (got)
        QCOMPARE(*got, value);
    // Every character of the trimmed text must pass isRateCharacter. This is required only for
    // accepted rows, so a refused text such as "." or "1.2.3" may still be made of typable
    // characters.
    bool typable = true;
    for (QChar c : text.trimmed())
        typable = typable && isRateCharacter(c);
    if (isNumber)
        QVERIFY(typable);
}

void TestMembersData::views()
{
    QFETCH(QString, backend);
    World &w = world();
    w.clear(backend);
    w.addLevel(backend, u"MD001"_s, kSilver, 1000);
    w.addLevel(backend, u"MD003"_s, u"X9"_s, 5);   // a level no longer in the dictionary
    // V_hykjf adds the store, region and level names, and a level code missing from the dictionary
    // still gives a row, with a null mc.
    Dataset v(&w.setup(backend), u"select id, mdbh, kfl, jfsj, mdmc, qymc, mc from V_hykjf order by mdbh"_s);
    v.open();
    QCOMPARE(v.rowCount(), 2);
    QCOMPARE(v.value(0, u"mdmc"_s).toString(), u"总店"_s);
    QCOMPARE(v.value(0, u"qymc"_s).toString(), u"华东"_s);
    QCOMPARE(v.value(0, u"mc"_s).toString(), u"银卡"_s);
    QCOMPARE(v.value(0, u"jfsj"_s).toDouble(), 1000.0);
    QCOMPARE(v.value(1, u"qymc"_s).toString(), u"华西"_s);
    // Ordered by mdbh, the second row is MD003, in region 2.
    QVERIFY(v.value(1, u"mc"_s).isNull());

    // One row per store of a rule and category row of that rule; a rule without categories or
    // without stores gives none.
    w.addRule(backend, 1, u"MD001"_s, QDate(2024, 1, 1), QDate(2025, 12, 31), 10, {u"MD001"_s, u"MD002"_s},
              {{kLens, 1.0}, {kFrame, 0.5}});
    // This rule has a store but no categories, so it adds no rows; the first rule gives 2 stores ×
    // 2 categories = 4 rows.
    w.addRule(backend, 2, u"MD003"_s, QDate(2024, 1, 1), QDate(2025, 12, 31), 10, {u"MD003"_s}, {});
    Dataset b(&w.setup(backend), u"select mdbh, flbh, jfbl, jfdh, jsrq from V_spjfbl order by mdbh, flbh"_s);
    b.open();
    QStringList rows;
    for (int i = 0; i < b.rowCount(); ++i)
        rows << u"%1 %2 %3 %4 %5"_s.arg(b.value(i, 0).toString(), b.value(i, 1).toString())
                    .arg(b.value(i, 2).toDouble()).arg(b.value(i, 3).toDouble())
                    .arg(b.value(i, 4).toDate().toString(Qt::ISODate));
    QCOMPARE(rows, (QStringList{u"MD001 13100 1 10 2025-12-31"_s, u"MD001 13104 0.5 10 2025-12-31"_s,
                                u"MD002 13100 1 10 2025-12-31"_s, u"MD002 13104 0.5 10 2025-12-31"_s}));
}

void TestMembersData::deleteStoreLevels()
{
    QFETCH(QString, backend);
    World &w = world();
    w.clear(backend);
    // MD001 gets three levels to delete, while MD002's single row must survive.
    for (const QString &l : {kNormal, kSilver, kGold})
        w.addLevel(backend, u"MD001"_s, l, 10);
    w.addLevel(backend, u"MD002"_s, kNormal, 0);
    auto c = w.login(backend, u"U1"_s);
    const QVariantMap args{{u"mdbh"_s, u"MD001"_s}, {u"usercode"_s, u"U1"_s}, {u"ip"_s, u"10.0.0.7"_s},
                           {u"host"_s, u"POS-7"_s}};
    // usercode, ip and host end up in the log as czr, ipdz and jsjm, and the store as mdbh.
    const CallResult r = c->call(u"SP_Hykjf_DEl"_s, args);
    QCOMPARE(r.output(u"Msg"_s).toString(), u"删除成功,共删除3条会员积分设定"_s);
    // The same message also comes back as the first cell of a result row.
    QVERIFY(r.hasRows);
    QCOMPARE(r.rows.value(0).value(0).toString(), r.output(u"Msg"_s).toString());
    QCOMPARE(levelsOf(backend, u"MD001"_s), QString());
    QCOMPARE(levelsOf(backend, u"MD002"_s), u"12101=0"_s);
    // The deletion is in the operation log with the caller's machine.
    Dataset log(&w.setup(backend), u"select czr, mdbh, ipdz, jsjm, czlx from VX_LOGS"_s);
    log.open();
    QCOMPARE(log.rowCount(), 1);
    QCOMPARE(log.value(0, u"czr"_s).toString(), u"U1"_s);
    QCOMPARE(log.value(0, u"mdbh"_s).toString(), u"MD001"_s);
    QCOMPARE(log.value(0, u"ipdz"_s).toString(), u"10.0.0.7"_s);
    QCOMPARE(log.value(0, u"jsjm"_s).toString(), u"POS-7"_s);
    // Again: nothing left, said so, nothing written.
    QCOMPARE(c->call(u"SP_Hykjf_DEl"_s, args).output(u"Msg"_s).toString(), u"门店[MD001]没有会员积分设定,无需删除"_s);
    QCOMPARE(w.count(backend, u"select count(*) from VX_LOGS"_s), 1);
    // A store value is bound, never part of the statement.
    QCOMPARE(w.session(backend, u"ADMIN"_s)
                 .call(u"SP_Hykjf_DEl"_s, {{u"mdbh"_s, u"MD002' or '1'='1"_s}})
                 .output(u"Msg"_s).toString(),
             u"门店[MD002' or '1'='1]没有会员积分设定,无需删除"_s);
    QCOMPARE(levelsOf(backend, u"MD002"_s), u"12101=0"_s);
}

void TestMembersData::copyLevels()
{
    QFETCH(QString, backend);
    World &w = world();
    w.clear(backend);
    // MD001 will be the source with three levels, and MD003 already holds one level.
    w.addLevel(backend, u"MD001"_s, kNormal, 0);
    w.addLevel(backend, u"MD001"_s, kSilver, 1000);
    w.addLevel(backend, u"MD001"_s, kGold, 5000);
    w.addLevel(backend, u"MD003"_s, kDiamond, 9000);
    auto c = w.login(backend, u"ADMIN"_s);

    // To a store that has none: every level with its threshold, new ids, stamped by the caller.
    const CallResult r = c->call(u"SP_Hykjf_Fz"_s, {{u"mdbh"_s, u"MD002"_s}, {u"ymdbh"_s, u"MD001"_s},
                                                  {u"usercode"_s, u"SOMEONE"_s}});
    QCOMPARE(r.output(u"Count"_s).toInt(), 3);
    QCOMPARE(levelsOf(backend, u"MD002"_s), u"12101=0 12102=1000 12103=5000"_s);
    // 4 seeded rows + 3 copies = 7 distinct IDs, so each copy got a new id.
    QCOMPARE(w.count(backend, u"select count(distinct ID) from VX_hykjf"_s), 7);
    QCOMPARE(w.count(backend, u"select count(*) from VX_hykjf where mdbh = 'MD002' and in_by = 'ADMIN' "
                              "and jfbl = 1 and in_time is not null"_s), 3);

    // To a store that has some: refused with the dialog's text, nothing changes.
    QCOMPARE(errorOf([&] { c->call(u"SP_Hykjf_Fz"_s, {{u"mdbh"_s, u"MD003"_s}, {u"ymdbh"_s, u"MD001"_s}}); }),
             kLevelsPresent);
    QCOMPARE(levelsOf(backend, u"MD003"_s), u"12104=9000"_s);
    // To itself: it has levels.
    QCOMPARE(errorOf([&] { c->call(u"SP_Hykjf_Fz"_s, {{u"mdbh"_s, u"MD001"_s}, {u"ymdbh"_s, u"MD001"_s}}); }),
             kLevelsPresent);
    // Without a target, or to a store that does not exist.
    QCOMPARE(errorOf([&] { c->call(u"SP_Hykjf_Fz"_s, {{u"mdbh"_s, u" "_s}, {u"ymdbh"_s, u"MD001"_s}}); }),
             u"门店没有选择,请检查!"_s);
    QCOMPARE(errorOf([&] { c->call(u"SP_Hykjf_Fz"_s, {{u"mdbh"_s, u"MD404"_s}, {u"ymdbh"_s, u"MD001"_s}}); }),
             u"门店[MD404]不存在"_s);
    // None of the refused copies wrote anything, so the table still holds 7 rows.
    QCOMPARE(w.count(backend, u"select count(*) from VX_hykjf"_s), 7);
}

// Two users copying into the same empty store at the same moment: one copy lands, the other is
// refused with the dialog's text (not a key violation), and the store has one set of levels.
void TestMembersData::concurrentCopies()
{
    // The two sources differ, MD001 with two levels and MD003 with one, so MD002's final contents
    // show which copy won.
    QFETCH(QString, backend);
    World &w = world();
    for (int round = 0; round < 3; ++round) {
        w.clear(backend);
        w.addLevel(backend, u"MD001"_s, kNormal, 0);
        w.addLevel(backend, u"MD001"_s, kSilver, 1000);
        w.addLevel(backend, u"MD003"_s, kNormal, 0);
        auto c1 = w.login(backend, u"U1"_s);
        auto c2 = w.login(backend, u"ADMIN"_s);
        QString e1, e2;
        auto copy = [](Connection *c, const QString &source, QString *error) {
            try {
                c->call(u"SP_Hykjf_Fz"_s, {{u"mdbh"_s, u"MD002"_s}, {u"ymdbh"_s, source}});
            } catch (const DataError &e) {
                *error = e.message();
            }
        };
        std::thread a(copy, c1.get(), u"MD001"_s, &e1), b(copy, c2.get(), u"MD003"_s, &e2);
        a.join();
        b.join();
        QVERIFY2(e1.isEmpty() != e2.isEmpty(), qPrintable(e1 + u" | "_s + e2));
        // The loser gets the copy refusal text rather than a key-violation message.
        QCOMPARE(e1.isEmpty() ? e2 : e1, kLevelsPresent);
        // An empty e1 means U1's copy from MD001 won, leaving two levels; otherwise ADMIN's copy
        // from MD003 left one.
        QCOMPARE(levelsOf(backend, u"MD002"_s), e1.isEmpty() ? u"12101=0 12102=1000"_s : u"12101=0"_s);
    }
}

void TestMembersData::deleteRule()
{
    QFETCH(QString, backend);
    World &w = world();
    w.clear(backend);
    // The rule to delete, region 1, has two stores and two categories; the kept rule in region 2
    // must keep its rows.
    const QString gone = w.addRule(backend, 1, u"MD001"_s, QDate(2024, 1, 1), QDate(2026, 1, 1), 10,
                                   {u"MD001"_s, u"MD002"_s}, {{kLens, 1}, {kFrame, 2}});
    const QString kept = w.addRule(backend, 2, u"MD003"_s, QDate(2024, 1, 1), QDate(2026, 1, 1), 10,
                                   {u"MD003"_s}, {{kLens, 1}});
    auto c = w.login(backend, u"U1"_s);
    const QVariantMap args{{u"id"_s, gone}, {u"usercode"_s, u"U1"_s}, {u"ip"_s, u"10.0.0.8"_s}, {u"host"_s, u"PC8"_s}};
    QCOMPARE(c->call(u"SP_spjf_DEl"_s, args).output(u"Msg"_s).toString(), u"删除成功"_s);
    // All three tables are keyed by the rule ID: none remain for the deleted rule, and some remain
    // for the kept one.
    for (const QString t : {u"VX_spjf"_s, u"VX_spjf_spfl"_s, u"VX_spjf_MD"_s}) {
        QCOMPARE(w.count(backend, u"select count(*) from "_s + t + u" where ID = :id"_s, {{u"id"_s, gone}}), 0);
        QVERIFY(w.count(backend, u"select count(*) from "_s + t + u" where ID = :id"_s, {{u"id"_s, kept}}) > 0);
    }
    // The log row carries the deleted rule's creating store, MD001, as mdbh.
    QCOMPARE(w.count(backend, u"select count(*) from VX_LOGS where czr = 'U1' and mdbh = 'MD001' "
                              "and ipdz = '10.0.0.8' and jsjm = 'PC8'"_s), 1);
    // A second delete changes nothing and says so.
    QCOMPARE(c->call(u"SP_spjf_DEl"_s, args).output(u"Msg"_s).toString(), u"该商品积分设定不存在或已被删除"_s);
    QCOMPARE(w.count(backend, u"select count(*) from VX_LOGS"_s), 1);
}

// A procedure that is a follow-up of a unit of work commits or rolls back with it.
void TestMembersData::procedureInOneTransaction()
{
    QFETCH(QString, backend);
    World &w = world();
    w.clear(backend);
    w.addLevel(backend, u"MD001"_s, kNormal, 0);
    const QString rule = w.addRule(backend, 1, u"MD001"_s, QDate(2024, 1, 1), QDate(2026, 1, 1), 10,
                                   {u"MD001"_s}, {{kLens, 1}});
    auto c = w.login(backend, u"U1"_s);
    const QString error = errorOf([&] {
        // No datasets, only three follow-ups. The third inserts a null ID and fails, so the two
        // procedure calls before it must roll back with it.
        c->apply({}, {FollowUp::call(u"SP_Hykjf_DEl"_s, {{u"mdbh"_s, u"MD001"_s}}),
                      FollowUp::call(u"SP_spjf_DEl"_s, {{u"id"_s, rule}}),
                      FollowUp::statement(u"insert into VX_hykjf (ID) values (null)"_s)});
    });
    QVERIFY(!error.isEmpty());
    QCOMPARE(levelsOf(backend, u"MD001"_s), u"12101=0"_s);
    QCOMPARE(w.count(backend, u"select count(*) from VX_spjf_MD"_s), 1);
    QCOMPARE(w.count(backend, u"select count(*) from VX_spjf_spfl"_s), 1);
    // No log rows, so the entries written by the two procedures were rolled back as well.
    QCOMPARE(w.count(backend, u"select count(*) from VX_LOGS"_s), 0);
}

void TestMembersData::rightsPerAction_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("store");     // store of the levels, copy target, or creating store of the rule
    QTest::addColumn<QString>("refusal");   // empty: allowed
    // Refusal texts are compared exactly, and an empty refusal means the call must succeed.
    struct Case { const char *name; const char *user; const char *action; const char *store; const char *refusal; };
    const Case cases[] = {
        {"delete levels", "U1", "delete levels", "MD001", ""},
        {"delete levels without the delete right", "U2", "delete levels", "MD001", "用户[U2]没有[删除]权限"},
        {"delete levels of a store not his", "U3", "delete levels", "MD002", "用户[U3]没有[MD002]门店[查询]权限"},
        {"ADMIN deletes levels anywhere", "ADMIN", "delete levels", "MD002", ""},
        {"copy levels", "U1", "copy levels", "MD002", ""},
        {"copy levels without the create right", "U2", "copy levels", "MD002", "用户[U2]没有[新建]权限"},
        {"copy levels to a store not his", "U3", "copy levels", "MD002", "用户[U3]没有[MD002]门店[查询]权限"},
        {"copy levels to a store outside his list", "U1", "copy levels", "MD003", "用户[U1]没有[MD003]门店[查询]权限"},
        {"delete a rule", "U1", "delete rule", "MD002", ""},
        {"delete a rule without the delete right", "U2", "delete rule", "MD001", "用户[U2]没有[删除]权限"},
        {"delete a rule of a store not his", "U3", "delete rule", "MD002", "用户[U3]没有[MD002]门店[查询]权限"},
        {"ADMIN deletes any rule", "ADMIN", "delete rule", "MD003", ""},
        {"before login", "", "delete levels", "MD001", "请先登录系统"},
    };
    // Every case runs on every backend; the refusal is decoded from UTF-8 because it holds
    // non-ASCII text.
    for (const QString &b : backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + u' ' + QLatin1String(c.name)))
                << b << QString::fromLatin1(c.user) << QString::fromLatin1(c.action) << QString::fromLatin1(c.store)
                << QString::fromUtf8(c.refusal);
}

// Each procedure checks on the server what its window checks: a caller that skips the window
// is refused the same, and a refused call changes nothing.
void TestMembersData::rightsPerAction()
{
    QFETCH(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, action);
    QFETCH(QString, store);
    QFETCH(QString, refusal);
    World &w = world();
    w.clear(backend);
    w.addLevel(backend, u"MD001"_s, kNormal, 0);
    w.addLevel(backend, u"MD001"_s, kSilver, 100);
    // Unless the case copies, a store other than MD001 gets a gold level so there is something to
    // delete; a copy target stays empty so the copy can succeed.
    if (action != u"copy levels"_s && store != u"MD001"_s)
        w.addLevel(backend, store, kGold, 500);
    // The rule is created by and covers the case's store, so rule rights are checked against that
    // store.
    const QString rule = w.addRule(backend, 1, store, QDate(2024, 1, 1), QDate(2026, 1, 1), 10, {store}, {{kLens, 1}});
    std::unique_ptr<Connection> c;
    // No user: a login-enforcing connection is opened but never logged in, for the "before login"
    // case.
    if (user.isEmpty()) {
        w.setup(backend);
        c = std::make_unique<Connection>(server::makeEmbeddedTransport(w.options(true)));
        c->open(w.defOf(backend), u"(0000)test"_s, u"00-00-00-00-00-01"_s);
    } else {
        c = w.login(backend, user);
    }
    const qint64 levelsBefore = w.count(backend, u"select count(*) from VX_hykjf"_s);
    const QString error = errorOf([&] {
        if (action == u"delete levels"_s)
            c->call(u"SP_Hykjf_DEl"_s, {{u"mdbh"_s, store}});
        else if (action == u"copy levels"_s)
            c->call(u"SP_Hykjf_Fz"_s, {{u"mdbh"_s, store}, {u"ymdbh"_s, u"MD001"_s}});
        else
            c->call(u"SP_spjf_DEl"_s, {{u"id"_s, rule}});
    });
    QCOMPARE(error, refusal);
    const qint64 levelsAfter = w.count(backend, u"select count(*) from VX_hykjf"_s);
    const qint64 rules = w.count(backend, u"select count(*) from VX_spjf"_s);
    // A refused call leaves the level count as it was and the single rule in place.
    if (!refusal.isEmpty()) {
        QCOMPARE(levelsAfter, levelsBefore);
        QCOMPARE(rules, 1);
    } else if (action == u"delete levels"_s) {
        QCOMPARE(w.count(backend, u"select count(*) from VX_hykjf where mdbh = :m"_s, {{u"m"_s, store}}), 0);
    } else if (action == u"copy levels"_s) {
        // A successful copy from MD001 gives its two levels, 0 and 100.
        QCOMPARE(levelsOf(backend, store), u"12101=0 12102=100"_s);
    } else {
        QCOMPARE(rules, 0);
    }
}

// What a sale reads. The rules (today being any day after 2025):
//   A region 1: 2019-2020 (expired), jfdh 10, stores MD001 MD002 MD004, lenses 1, frames 0.5
//   B region 2: 2025-2030, jfdh 20, stores MD002 MD003, lenses 2
//   C region 3: no end date, jfdh 5, stores MD004 MD007, lenses 3
//   D region 4 and E region 5: both end 2026-06-30, D starts 2024 (jfdh 7, lenses 0.7),
//     E starts 2025 (jfdh 8, lenses 0.8), both cover MD005
//   F region 6: 2020-2021, jfdh 0, store MD006, lenses 1
void TestMembersData::pointsRules_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("category");   // empty: the points-to-money rate
    QTest::addColumn<double>("expected");
    struct Case { const char *name; const char *store; const char *category; double expected; };
    // The expected values show the order: a rule with a later end date comes first, a dated rule
    // comes before one with no end date, equal end dates go to the later start, and a rule that
    // does not rate the category is passed over. Expired rules still count, and a store on no rule
    // gives 0.
    const Case cases[] = {
        {"expired rule still applies", "MD001", "13100", 1},
        {"second category of the expired rule", "MD001", "13104", 0.5},
        {"category the rule does not rate", "MD001", "13105", 0},
        {"later end date wins", "MD002", "13100", 2},
        {"latest rule that rates the category", "MD002", "13104", 0.5},
        {"store on no rule", "MD009", "13100", 0},
        {"rule without an end date", "MD007", "13100", 3},
        {"a dated rule before one without an end date", "MD004", "13100", 1},
        {"equal end dates: later start", "MD005", "13100", 0.8},
        {"money rate of the expired rule", "MD001", "", 10},
        {"money rate: later end date wins", "MD002", "", 20},
        {"money rate: store on no rule", "MD009", "", 0},
        {"money rate: rule without an end date", "MD007", "", 5},
        {"money rate: a dated rule before one without an end date", "MD004", "", 10},
        {"money rate: equal end dates", "MD005", "", 8},
        {"money rate zero", "MD006", "", 0},
        {"store value is bound", "MD001' or '1'='1", "", 0},
    };
    for (const QString &b : backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + u' ' + QLatin1String(c.name)))
                << b << QString::fromLatin1(c.store) << QString::fromLatin1(c.category) << c.expected;
}

void TestMembersData::pointsRules()
{
    QFETCH(QString, backend);
    QFETCH(QString, store);
    QFETCH(QString, category);
    QFETCH(double, expected);
    World &w = world();
    // The rules are seeded once per backend; the rows of one backend run in a block, so seeding
    // happens again only when the backend changes.
    static QString seededFor;
    if (seededFor != backend) {
        w.clear(backend);
        w.addRule(backend, 1, u"MD001"_s, QDate(2019, 1, 1), QDate(2020, 12, 31), 10,
                  {u"MD001"_s, u"MD002"_s, u"MD004"_s}, {{kLens, 1}, {kFrame, 0.5}});
        w.addRule(backend, 2, u"MD003"_s, QDate(2025, 1, 1), QDate(2030, 12, 31), 20, {u"MD002"_s, u"MD003"_s},
                  {{kLens, 2}});
        w.addRule(backend, 3, u"MD001"_s, QDate(2024, 1, 1), QDate(), 5, {u"MD004"_s, u"MD007"_s}, {{kLens, 3}});
        w.addRule(backend, 4, u"MD001"_s, QDate(2024, 1, 1), QDate(2026, 6, 30), 7, {u"MD005"_s}, {{kLens, 0.7}});
        w.addRule(backend, 5, u"MD001"_s, QDate(2025, 1, 1), QDate(2026, 6, 30), 8, {u"MD005"_s}, {{kLens, 0.8}});
        w.addRule(backend, 6, u"MD001"_s, QDate(2020, 1, 1), QDate(2021, 1, 1), 0, {u"MD006"_s}, {{kSun, 1}});
        seededFor = backend;
    }
    // A cached session; all reads of the rules go through it.
    PointsRules rules(&w.session(backend, u"U2"_s));   // reading needs no right beyond a login
    // An empty category selects the points-to-money rate instead of a category's earning rate.
    const double got = category.isEmpty() ? rules.pointsToMoneyRate(store) : rules.earningRate(store, category);
    QCOMPARE(got, expected);
}

void TestMembersData::memberLevel_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("store");
    QTest::addColumn<double>("spending");
    QTest::addColumn<QString>("level");   // "code name", empty: no level
    struct Case { const char *name; const char *store; double spending; const char *level; };
    const Case cases[] = {
        {"nothing spent", "MD001", 0, "12101 普通卡"},
        {"just below a threshold", "MD001", 999.99, "12101 普通卡"},
        {"exactly at a threshold", "MD001", 1000, "12102 银卡"},
        {"between thresholds", "MD001", 4999, "12102 银卡"},
        {"above the highest", "MD001", 100000, "12103 金卡"},
        {"below every threshold of the store", "MD002", 100, ""},
        {"the store's own rows, not another's", "MD002", 600, "12104 钻石卡"},
        {"store without levels", "MD003", 100000, ""},
    };
    for (const QString &b : backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + u' ' + QLatin1String(c.name)))
                << b << QString::fromLatin1(c.store) << c.spending << QString::fromUtf8(c.level);
}

void TestMembersData::memberLevel()
{
    QFETCH(QString, backend);
    QFETCH(QString, store);
    QFETCH(double, spending);
    QFETCH(QString, level);
    World &w = world();
    // Seeded once per backend, in the same way as pointsRules.
    static QString seededFor;
    if (seededFor != backend) {
        w.clear(backend);
        w.addLevel(backend, u"MD001"_s, kNormal, 0);
        w.addLevel(backend, u"MD001"_s, kSilver, 1000);
        w.addLevel(backend, u"MD001"_s, kGold, 5000);
        w.addLevel(backend, u"MD002"_s, kDiamond, 500);
        seededFor = backend;
    }
    // An empty optional, meaning no threshold at or below the spending or no levels in the store,
    // is compared as an empty string.
    const std::optional<MemberLevel> got = PointsRules(&w.session(backend, u"U2"_s)).levelFor(store, spending);
    QCOMPARE(got ? got->code + u' ' + got->name : QString(), level);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestMembersData)
#include "tst_members_data.moc"

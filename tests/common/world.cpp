/*
 * Keeps one test world per process: a temporary program folder, one entry per backend definition,
 * and a client connection to each backend. That connection is either in-process over the "local"
 * transport or to a vxserver started over HTTP when VX_TEST_TRANSPORT is "http". use() moves the
 * shared TDMDB connection to a backend, opens an owner connection to the same database, logs in as
 * ADMIN and runs the seed once per backend. owner() writes with full rights behind the server and
 * raises the rights stamp; the rights helpers and login build on it. sql(), scalar() and count()
 * instead go through the client connection.
 */
#include "common/world.h"

#include "common/driver.h"
#include "app/paths.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "data/testserver.h"
#include "server/backend.h"
#include "server/embedded.h"
#include "workspace/businesswindow.h"
#include "workspace/loginvalues.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

namespace vxtest {

using namespace Qt::StringLiterals;

// "sqlite" always, plus "pg" when VX_TEST_PG is set and non-empty. A name with no matching backend
// definition makes use() end the process.
QStringList backendNames()
{
    QStringList l{u"sqlite"_s};
    if (!qEnvironmentVariableIsEmpty("VX_TEST_PG"))
        l << u"pg"_s;
    return l;
}

// One "backend" row per name, so a data-driven test runs once per backend.
void addBackendRows()
{
    QTest::addColumn<QString>("backend");
    for (const QString &b : backendNames())
        QTest::newRow(qPrintable(b)) << b;
}

// Call first in each such test: it switches to the row's backend and clears the prompts left by
// earlier rows.
void useRowBackend()
{
    QFETCH(QString, backend);
    world().use(backend);
    world().prompts().clear();
}

bool overHttp()
{
    return qEnvironmentVariable("VX_TEST_TRANSPORT").compare(u"http"_s, Qt::CaseInsensitive) == 0;
}

// seeded marks that the seed has run; server is made only over HTTP; ownerDb is opened on the
// first use() of this backend.
struct World::Backend {
    BackendDef def;
    bool seeded = false;
    std::unique_ptr<ServerProcess> server;               // over HTTP
    std::unique_ptr<vx::server::Db> ownerDb;             // the owner's own connection
};

World::World() : m_dir(std::make_unique<QTemporaryDir>())
{
    // Every dialog of the tests goes to the world's prompter, unless a test installs its own;
    // the daily log goes to the world's folder unless a test names another program folder.
    vx::setPrompter(&m_prompter);
    vx::setProgramDir(m_dir->path());
    vx::prepareFolders();
    // Only the definitions are kept here; servers and connections are made later, by server() and
    // use().
    const QList<BackendDef> defs = backends(m_dir->path());
    for (const BackendDef &d : defs) {
        auto *b = new Backend;
        b->def = d;
        m_backends << b;
    }
}

World::~World()
{
    // After the application object is gone the database drivers are, too: what is still open
    // is left to the end of the process.
    for (Backend *b : std::as_const(m_backends))
        if (!QCoreApplication::instance())
            (void)b->ownerDb.release();
    qDeleteAll(m_backends);
}

// A function-local static is made on first call and destroyed at process exit. That can be after
// the application object has gone, which the destructor checks for.
World &world()
{
    static World w;
    return w;
}

QString World::dir() const
{
    return m_dir->path();
}

QString World::fileStore() const
{
    // Over HTTP each backend's server has its own home "server-<backend>", which holds its file
    // store. In-process, every backend uses the world folder's "files".
    const QString home = overHttp() ? QDir(dir()).absoluteFilePath(u"server-"_s + m_backend) : dir();
    return QDir(home).absoluteFilePath(u"files"_s);
}

// Linear search by name. An unknown name ends the process, so callers never get a dangling
// reference.
World::Backend &World::backendNamed(const QString &name)
{
    for (Backend *b : std::as_const(m_backends))
        if (b->def.name == name)
            return *b;
    qFatal("no backend %s", qPrintable(name));
}

QString World::definition(const QString &backend) const
{
    return const_cast<World *>(this)->backendNamed(backend).def.def;
}

QString World::target(const QString &backend) const
{
    return const_cast<World *>(this)->backendNamed(backend).def.target;
}

// In-process, the transport is registered again on each call with every definition, and b is not
// consulted. Over HTTP, one server per backend is started once and kept until close().
vx::TransportOptions World::server(Backend &b)
{
    if (!overHttp()) {
        vx::server::EmbeddedOptions o;
        o.databaseFile = QDir(dir()).absoluteFilePath(u"embedded-default.db"_s);
        for (const Backend *x : std::as_const(m_backends))
            o.definitions.insert(x->def.def, x->def.target);
        o.fileStoreDir = QDir(dir()).absoluteFilePath(u"files"_s);
        o.backupDir = QDir(dir()).absoluteFilePath(u"backup"_s);
        // "local" reaches this engine: the data module's connection, siblings, tests' own.
        vx::server::registerEmbeddedTransport(o);
        return {u"local"_s};
    }
    if (!b.server) {
        b.server = std::make_unique<ServerProcess>();
        b.server->prepareAdmin = false;
        QString error;
        const QString home = QDir(dir()).absoluteFilePath(u"server-"_s + b.def.name);
        QDir().mkpath(home);
        if (!b.server->start(home, {b.def}, &error, 8))
            qFatal("vxserver does not start: %s", qPrintable(error));
    }
    vx::TransportOptions o;
    o.address = u"127.0.0.1"_s;
    o.port = b.server->port();
    o.timeoutSeconds = 120;
    return o;
}

void World::use(const QString &name)
{
    Backend &b = backendNamed(name);
    vx::TDMDB &db = vx::TDMDB::instance();
    // Returns early only when it is the same backend and the connection is still active, so a
    // dropped connection is opened again.
    if (m_backend == name && db.RFConn.active())
        return;
    db.disconnect();
    db.USer_Right.close();
    db.USer_xtmd.close();
    db.RFConn.setServer(server(b));
    // The label is unique per process and per call: the third label in process 4321 is
    // "(vxtest-4321-3)". login() binds the session that carries this label.
    const QString label = u"(vxtest-%1-%2)"_s.arg(QCoreApplication::applicationPid()).arg(++m_labels);
    db.RFConn.open(b.def.def, label, u"00-11-22-33-44-55"_s);
    vx::setServiceConnection(&db.RFConn);
    m_backend = name;
    // The owner connection is built from the definition's target, not from its client definition.
    // A target that does not parse ends the process.
    if (!b.ownerDb) {
        vx::server::DbTarget t;
        QString error;
        if (!vx::server::parseDefinition(b.def.target, &t, &error))
            qFatal("backend %s: %s", qPrintable(name), qPrintable(error));
        b.ownerDb = std::make_unique<vx::server::Db>(u"vxtest-owner/"_s + name, t);
    }
    qInfo("=== backend %s%s", qPrintable(name), overHttp() ? " over HTTP" : "");
    // Every switch logs in again as ADMIN at MD001. The seed runs after that login, and only on
    // the first switch to this backend.
    login(u"ADMIN"_s, u"MD001"_s);
    if (!b.seeded) {
        b.seeded = true;
        if (m_seed)
            m_seed();
    }
}

void World::close()
{
    vx::TDMDB &db = vx::TDMDB::instance();
    db.disconnect();
    db.USer_Right.close();
    db.USer_xtmd.close();
    m_backend.clear();
    for (Backend *b : std::as_const(m_backends)) {
        b->ownerDb.reset();
        if (b->server)
            b->server->terminate();
        b->server.reset();
    }
}

// Parameter keys are lowercased before binding. This needs a running application object, since it
// compares against that object's thread.
void World::owner(const QString &sql, const QVariantMap &params)
{
    Backend &b = backendNamed(m_backend);
    QVariantMap lower;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        lower.insert(it.key().toLower(), it.value());
    // Users, rights and sessions written behind the server's back: raise the rights stamp as an
    // administrator's own SQL must, so the server drops the rights answers it cached.
    static const QRegularExpression rightsTables(u"\\b(vx_xtyh|vx_xtqx|vx_xtmd|vx_xtck|vx_sessions)\\b"_s,
                                                 QRegularExpression::CaseInsensitiveOption);
    // "delete from VX_xtqx where yhbh=:u" raises the stamp. "select * from VX_xtyh" does not, and
    // neither does a table such as "vx_xtqxlog", because \b requires the whole name.
    const bool raise = !sql.trimmed().startsWith(u"select"_s, Qt::CaseInsensitive) && sql.contains(rightsTables);
    const QString bump = u"UPDATE VX_RIGHTS_STAMP SET bb = bb + 1 WHERE id = 1"_s;
    try {
        // The main thread reuses the backend's owner connection. Other threads open a fresh one
        // per call, named "vxtest-owner-worker/0", "/1" and so on from the atomic counter.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            b.ownerDb->exec(sql, lower);
            if (raise)
                b.ownerDb->exec(bump, {});
            return;
        }
        // A worker thread (a test's own connection made there) uses a connection of its own.
        static QAtomicInt serial = 0;
        vx::server::Db db(u"vxtest-owner-worker/%1"_s.arg(serial.fetchAndAddRelaxed(1)), b.ownerDb->target());
        db.exec(sql, lower);
        if (raise)
            db.exec(bump, {});
    } catch (const vx::server::EngineError &e) {
        qFatal("owner statement failed: %s\n%s", qPrintable(e.message), qPrintable(sql));
    }
}

void World::sql(const QString &statement, const QVariantMap &params)
{
    // Goes through the client connection, so the server's rights checks apply, unlike owner().
    vx::Dataset ds(&vx::TDMDB::instance().RFConn, statement);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.exec();
}

QVariant World::scalar(const QString &query, const QVariantMap &params)
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn, query);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.open();
    // An empty result gives a null QVariant, which count() turns into 0.
    return ds.isEmpty() ? QVariant() : ds.value(0, 0);
}

int World::count(const QString &query, const QVariantMap &params)
{
    return scalar(query, params).toInt();
}

// Replaces all menu rights of the user: one row per code, each of the nine flags "Y" if listed and
// "N" otherwise. codes {"A"} with flags {"cx"} gives one row with cx=Y and the other eight N.
// Empty codes leave the user with none.
void World::setRights(const QString &user, const QStringList &codes, const QStringList &flags)
{
    owner(u"delete from VX_xtqx where yhbh=:u"_s, {{u"u"_s, user}});
    static const QStringList all{u"cx"_s, u"xz"_s, u"bj"_s, u"sh"_s, u"sc"_s, u"dy"_s, u"dc"_s, u"glmd"_s, u"xgrq"_s};
    for (const QString &code : codes) {
        QVariantMap p{{u"id"_s, QUuid::createUuid().toString(QUuid::Id128).toUpper()}, {u"u"_s, user}, {u"c"_s, code}};
        QString cols, vals;
        for (const QString &c : all) {
            cols += u", "_s + c;
            vals += u", :"_s + c;
            p.insert(c, flags.contains(c) ? u"Y"_s : u"N"_s);
        }
        owner(u"insert into VX_xtqx (id, yhbh, cdbh"_s + cols + u") values (:id, :u, :c"_s + vals + u")"_s, p);
    }
}

// Replaces the user's single row for this store, with four flags set to "Y" or "N" in the same
// way.
void World::setStoreRights(const QString &user, const QString &store, const QStringList &flags)
{
    owner(u"delete from VX_xtmd where yhbh=:u and mdbh=:m"_s, {{u"u"_s, user}, {u"m"_s, store}});
    QVariantMap p{{u"id"_s, QUuid::createUuid().toString(QUuid::Id128).toUpper()}, {u"u"_s, user}, {u"m"_s, store}};
    for (const char *c : {"cx", "bj", "dydz", "xscx"})
        p.insert(QString::fromLatin1(c), flags.contains(QLatin1String(c)) ? u"Y"_s : u"N"_s);
    owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj, dydz, xscx) values (:id, :u, :m, :cx, :bj, :dydz, :xscx)"_s, p);
}

void World::clearRights(const QString &user)
{
    owner(u"delete from VX_xtqx where yhbh=:u"_s, {{u"u"_s, user}});
    owner(u"delete from VX_xtmd where yhbh=:u"_s, {{u"u"_s, user}});
}

// Points the session row with this label at the given user and store.
void World::bind(const QString &label, const QString &user, const QString &store)
{
    owner(u"update VX_SESSIONS set yhbh=:u, mdbh=:m where label=:l"_s, {{u"u"_s, user}, {u"m"_s, store}, {u"l"_s, label}});
}

// A non-ADMIN user row is deleted case-insensitively, then inserted with the trimmed code as
// typed, an empty password and ty 'N'. The ADMIN row is never deleted, only renamed. The name
// defaults to "张三" plus the code.
void World::login(const QString &user, const QString &store, const LoginOptions &o)
{
    const QString code = user.trimmed().toUpper();
    const QString name = !o.userName.isEmpty() ? o.userName
                         : code == u"ADMIN"_s ? u"系统管理员"_s
                                               : u"张三"_s + code;
    // The user row: the server stamps rows with his name.
    owner(u"delete from VX_xtyh where upper(yhbh)=:u and yhbh<>'ADMIN'"_s, {{u"u"_s, code}});
    if (code == u"ADMIN"_s)
        owner(u"update VX_xtyh set yhmc=:n where yhbh='ADMIN'"_s, {{u"n"_s, name}});
    else
        owner(u"insert into VX_xtyh (id, yhbh, yhmc, yhmm, ty) values (:id, :u, :n, '', 'N')"_s,
              {{u"id"_s, u"U"_s + QUuid::createUuid().toString(QUuid::Id128).left(31)}, {u"u"_s, user.trimmed()},
               {u"n"_s, name}});
    m_user = user.trimmed();
    m_store = store;
    bind(vx::TDMDB::instance().RFConn.label(), m_user, store);

    vx::Session &s = vx::Session::current();
    // The session is reset first, so nothing from the previous login remains; fixed values follow,
    // and the scope clauses are derived from the code and store.
    s = vx::Session();
    s.userCode = code;
    s.userName = name;
    s.position = u"店长"_s;
    s.storeCode = store;
    s.storeName = o.storeName.isEmpty() ? store : o.storeName;
    s.shiftGroup = u"A"_s;
    s.defaultGroup = o.defaultGroup;
    s.maySeeCost = o.maySeeCost;
    s.mayChangeDates = o.mayChangeDates;
    s.faceFile = u"0.jpg"_s;
    s.machineIp = u"10.0.0.7"_s;
    s.machineName = u"shop-pc"_s;
    s.businessDate = QDate::currentDate();
    s.storeScope = vx::storeScopeClause(code);
    s.salesStoreScope = vx::salesStoreScopeClause(code);
    s.ownStore = vx::ownStoreClause(store);
    s.warehouseScope = vx::warehouseScopeClause(code);
    s.stockWarehouseScope = vx::stockWarehouseScopeClause(code);
    // Rights for the new user are loaded last, once the session is filled in.
    vx::TDMDB::instance().GetrightData(code);
}

// A second client connection on the current backend, bound to the logged-in user and store under a
// fresh unique label and only then renamed. Call it after use().
std::unique_ptr<vx::Connection> World::connect(const QString &label)
{
    auto c = std::make_unique<vx::Connection>();
    c->setServer(server(backendNamed(m_backend)));
    // Bound by a label of its own, then labelled as asked.
    const QString unique = u"(vxtest-%1-%2)"_s.arg(QCoreApplication::applicationPid()).arg(++m_labels);
    c->open(definition(m_backend), unique, u"0A-1B-2C-3D-4E-5F"_s);
    bind(unique, m_user, m_store);
    if (label != unique)
        c->setLabel(label);
    return c;
}

// Sets the answer to "yes" before each close so a close question is answered, then flushes
// deferred deletes so the windows are freed before the next test.
void closeWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<vx::BusinessWindow *>(w) && w->isVisible()) {
            world().prompts().answers = {true};
            w->close();
        }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace vxtest

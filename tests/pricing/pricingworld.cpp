/*
 * Builds a database per backend for the pricing tests, together with the client logins on it. A
 * World chooses its target, either a new SQLite file in its temporary folder or a PostgreSQL
 * schema with a random name, parses it, opens the Db, migrates it and seeds stores, users, rights
 * and products. exec, rows and scalar run positional SQL straight on that Db and end the process
 * on any engine error, printing the statement. login opens connections through the embedded
 * transport and SP_Login and keeps them by user, store and slot; world keeps one World per backend
 * name until dropWorlds.
 */
#include "pricingworld.h"

#include "data/dataerror.h"
#include "server/backend.h"
#include "server/embedded.h"
#include "server/password.h"
#include "server/schema/migrations.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <map>

using namespace Qt::StringLiterals;

namespace pricetest {

// SQLite is always run; PostgreSQL joins only when VX_TEST_PG is set and non-empty.
QStringList backendNames()
{
    return qEnvironmentVariable("VX_TEST_PG").isEmpty() ? QStringList{u"sqlite"_s}
                                                        : QStringList{u"sqlite"_s, u"postgres"_s};
}

World::World(const QString &backend) : m_backend(backend)
{
    if (backend == u"postgres"_s) {
        const QString pg = qEnvironmentVariable("VX_TEST_PG");
        // The schema parameter joins with '&' when the definition already has a query, else with
        // '?'; "p" plus 16 hex characters of a new UUID gives each World its own schema.
        m_target = pg + (pg.contains(u'?') ? u"&"_s : u"?"_s) + u"schema=p"_s
            + QUuid::createUuid().toString(QUuid::Id128).left(16);
    } else {
        m_target = QDir(m_dir.path()).absoluteFilePath(u"pricing.db"_s);
    }
    vx::server::DbTarget t;
    QString error;
    if (!vx::server::parseDefinition(m_target, &t, &error))
        qFatal("%s", qPrintable(error));
    try {
        m_db = std::make_unique<vx::server::Db>(u"pricing-world-"_s + backend, t);
        // Migration must come first, since seed inserts into the tables it creates and its UPDATE
        // of ADMIN only touches a row that is already there.
        vx::server::migrateDatabase(*m_db);
        seed();
    } catch (const vx::server::EngineError &e) {
        qFatal("pricing world: %s", qPrintable(e.message));
    }
}

World::~World()
{
    m_logins.clear();
}

void World::exec(const QString &sql, const QVariantList &values)
{
    try {
        m_db->execPositional(sql, values);
    } catch (const vx::server::EngineError &e) {
        qFatal("world exec: %s\n%s", qPrintable(e.message), qPrintable(sql));
    }
}

QList<QVariantList> World::rows(const QString &sql, const QVariantList &values)
{
    try {
        // qFatal does not return, so no value is needed after the catch.
        return m_db->selectPositional(sql, values).rows;
    } catch (const vx::server::EngineError &e) {
        qFatal("world query: %s\n%s", qPrintable(e.message), qPrintable(sql));
    }
}

QVariant World::scalar(const QString &sql, const QVariantList &values)
{
    const QList<QVariantList> r = rows(sql, values);
    // First column of the first row, or a null QVariant when the query returns no rows.
    return r.isEmpty() ? QVariant() : r.first().value(0);
}

namespace {

QString id()
{
    // 32 upper-case hex digits without braces or dashes.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

} // namespace

void World::seed()
{
    for (const auto &[mdbh, mdmc] : {std::pair{u"MD001"_s, u"总店"_s}, std::pair{u"MD002"_s, u"分店"_s},
                                     std::pair{u"MD009"_s, u"外店"_s}})
        exec(u"INSERT INTO VX_mdzl (id, mdbh, mdmc, ty) VALUES (?, ?, ?, 'N')"_s, {id(), mdbh, mdmc});
    // Hashed once and reused for ADMIN and for U1 to U3.
    const QString hash = vx::server::HashPassword(kPassword);
    exec(u"UPDATE VX_xtyh SET yhmm = ? WHERE yhbh = 'ADMIN'"_s, {hash});
    for (const QString &u : {u"U1"_s, u"U2"_s, u"U3"_s})
        exec(u"INSERT INTO VX_xtyh (id, yhbh, yhmc, yhmm, ty) VALUES (?, ?, ?, ?, 'N')"_s,
             {id(), u, u"用户"_s + u, hash});
    struct Store { const char16_t *user, *store; };
    for (const Store &s : {Store{u"ADMIN", u"MD001"}, Store{u"ADMIN", u"MD002"}, Store{u"U1", u"MD001"},
                           Store{u"U1", u"MD002"}, Store{u"U2", u"MD001"}, Store{u"U2", u"MD002"},
                           Store{u"U3", u"MD001"}})
        exec(u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES (?, ?, ?, 'Y', 'Y')"_s,
             {id(), QString::fromUtf16(s.user), QString::fromUtf16(s.store)});
    // Menu rights: code, cx, xz, bj, glmd.
    struct Right { const char16_t *user, *code, *cx, *xz, *bj, *glmd; };
    // After the user, the columns are menu code, cx, xz, bj and glmd; only U2 on 114 has glmd Y.
    QList<Right> rights = {
        {u"U1", u"113", u"Y", u"Y", u"N", u"N"}, {u"U1", u"114", u"Y", u"Y", u"N", u"N"},
        {u"U1", u"115", u"Y", u"N", u"Y", u"N"}, {u"U1", u"116", u"Y", u"N", u"Y", u"N"},
        {u"U1", u"117", u"Y", u"N", u"Y", u"N"}, {u"U1", u"301", u"Y", u"N", u"N", u"N"},
        {u"U2", u"113", u"Y", u"Y", u"N", u"N"}, {u"U2", u"114", u"Y", u"Y", u"N", u"Y"},
    };
    // U1 also gets Y in cx, xz and bj for menus 105 to 112.
    for (const char16_t *code : {u"105", u"106", u"107", u"108", u"109", u"110", u"111", u"112"})
        rights << Right{u"U1", code, u"Y", u"Y", u"Y", u"N"};
    for (const Right &r : rights)
        exec(u"INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj, glmd) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
             {id(), QString::fromUtf16(r.user), QString::fromUtf16(r.code), QString::fromUtf16(r.cx),
              QString::fromUtf16(r.xz), QString::fromUtf16(r.bj), QString::fromUtf16(r.glmd)});
    resetPrices();
}

void World::resetAdminPassword()
{
    exec(u"UPDATE VX_xtyh SET yhmm = ? WHERE yhbh = 'ADMIN'"_s, {vx::server::HashPassword(kPassword)});
}

void World::resetPrices()
{
    // The price table is emptied before the catalogue rows are deleted and reinserted with new
    // ids.
    exec(u"DELETE FROM VX_spjgb"_s);
    exec(u"DELETE FROM VX_spzl"_s);
    struct P { const char16_t *spbh, *flbh, *pp, *pm; double zsl, xsdj, cgdj, cbdj; const char16_t *mdbh, *ty, *dxjg; };
    for (const P &p : {P{u"A10001", u"13100", u"依视路", u"钻晶", 1.6, 0, 0, 0, u"MD001", u"N", u"N"},
                       P{u"A10002", u"13100", u"依视路", u"渐进", 1.6, 0, 0, 0, u"MD001", u"N", u"Y"},
                       P{u"B10001", u"13101", u"博士伦", u"清朗", 0, 0, 0, 0, u"MD001", u"N", u"N"},
                       P{u"G10001", u"13106", u"老花", u"标准", 0, 0, 0, 0, u"MD001", u"N", u"N"},
                       P{u"E10001", u"13104", u"暴龙", u"BL3007", 0, 100, 50, 60, u"MD001", u"N", u"N"},
                       P{u"E10002", u"13104", u"暴龙", u"BL3008", 0, 120, 55, 65, u"MD001", u"N", u"N"},
                       P{u"E10003", u"13104", u"雷朋", u"RB2140", 0, 900, 400, 450, u"MD001", u"N", u"N"},
                       P{u"F10001", u"13105", u"暴龙", u"BL6001", 0, 300, 150, 160, u"MD001", u"N", u"N"},
                       P{u"C10001", u"13102", u"博士伦", u"护理液", 0, 35, 20, 21, u"MD001", u"N", u"N"},
                       P{u"C10002", u"13102", u"海昌", u"停售液", 0, 30, 18, 19, u"MD001", u"Y", u"N"},
                       P{u"H10001", u"13107", u"训练", u"翻转拍", 0, 80, 40, 41, u"MD001", u"N", u"N"},
                       P{u"A90001", u"13100", u"蔡司", u"莲花", 1.5, 0, 0, 0, u"MD009", u"N", u"N"}})
        exec(u"INSERT INTO VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, pmjm, dw, zsl, xsdj, cgdj, cbdj, "
             "jp, dxjg, ty) VALUES (?, ?, ?, 'G01', ?, ?, ?, 'PM', '片', ?, ?, ?, ?, 'N', ?, ?)"_s,
             {id(), QString::fromUtf16(p.mdbh), QString::fromUtf16(p.flbh), QString::fromUtf16(p.spbh),
              QString::fromUtf16(p.pp), QString::fromUtf16(p.pm), p.zsl == 0 ? QVariant() : QVariant(p.zsl),
              p.xsdj, p.cgdj, p.cbdj, QString::fromUtf16(p.dxjg), QString::fromUtf16(p.ty)});
}

vx::Connection &World::login(const QString &user, const QString &store, int slot)
{
    // operator[] makes an empty slot on first use; it is filled only after a successful login, and
    // a refused login ends the process, so a null entry is never returned.
    auto &kept = m_logins[u"%1|%2|%3"_s.arg(user, store).arg(slot)];
    if (kept)
        return *kept;
    vx::server::EmbeddedOptions o;
    // Every connection is built from the same folder's default.db, file store and backup folder,
    // with VXP mapped to this world's target.
    o.databaseFile = QDir(m_dir.path()).absoluteFilePath(u"default.db"_s);
    o.definitions.insert(u"VXP"_s, m_target);
    o.fileStoreDir = QDir(m_dir.path()).absoluteFilePath(u"files"_s);
    o.backupDir = QDir(m_dir.path()).absoluteFilePath(u"backup"_s);
    auto c = std::make_unique<vx::Connection>(vx::server::makeEmbeddedTransport(o));
    c->open(u"VXP"_s, u"(0000)pricing"_s, u"0A-1B-2C-3D-4E-5F"_s);
    const vx::CallResult r = c->call(u"SP_Login"_s, {{u"yhbh"_s, user}, {u"mm"_s, kPassword}, {u"mdbh"_s, store}});
    // Ret must be present and zero; a null Ret converts to 0, so the isNull test is what refuses a
    // missing one.
    if (r.output(u"Ret"_s).toInt() != 0 || r.output(u"Ret"_s).isNull())
        qFatal("login %s refused: Ret %s", qPrintable(user), qPrintable(r.output(u"Ret"_s).toString()));
    kept = std::move(c);
    return *kept;
}

namespace {
std::map<QString, std::unique_ptr<World>> g_worlds;
}

World &world(const QString &backend)
{
    // Built on the first request for a backend and kept until dropWorlds.
    auto &w = g_worlds[backend];
    if (!w)
        w = std::make_unique<World>(backend);
    return *w;
}

void dropWorlds()
{
    // Destroys every World, releasing its kept logins and its Db.
    g_worlds.clear();
}

} // namespace pricetest

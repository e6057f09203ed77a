#include "orgfixture.h"

#include "app/routines.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "server/embedded.h"
#include "workspace/loginvalues.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSet>

namespace orgtest {

namespace {
QString g_current;
QSet<QString> g_seeded;

vx::server::EmbeddedOptions optionsFor(const QString &backend, const QString &dir)
{
    vx::server::EmbeddedOptions o;
    o.requireLogin = false;
    o.fileStoreDir = QDir(dir).absoluteFilePath(QStringLiteral("files"));
    o.backupDir = QDir(dir).absoluteFilePath(QStringLiteral("backup"));
    if (backend == QLatin1String("pg")) {
        static const QString schema = QStringLiteral("org%1_%2")
                                          .arg(QCoreApplication::applicationPid())
                                          .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
        const QString pg = qEnvironmentVariable("VX_TEST_PG");
        o.definitions.insert(QStringLiteral("ORGPG"), pg + (pg.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?"))
                                                          + QStringLiteral("schema=") + schema);
    } else {
        o.definitions.insert(QStringLiteral("ORGSQ"), QDir(dir).absoluteFilePath(QStringLiteral("org.db")));
    }
    return o;
}

void seed()
{
    const QStringList regions{QStringLiteral("(1, 0, '华南')"), QStringLiteral("(2, 1, '广州')"),
                              QStringLiteral("(3, 0, '华东')")};
    for (const QString &r : regions)
        sql(QStringLiteral("insert into VX_qy (FTreeKeyID, FTreeParentID, FGroupCaption) values ") + r);
    struct St { const char *mdbh, *mdmc; int qy; const char *ty; };
    for (const St &s : {St{"MD001", "总店", 2, "N"}, St{"MD007", "七店", 0, "N"}, St{"MD009", "九店", 3, "N"},
                        St{"MD005", "停用店", 3, "Y"}}) {
        sql(QStringLiteral("insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values (:id, :m, :n, :q, :t)"),
            {{"id", vx::NewGuidId()}, {"m", QString::fromUtf8(s.mdbh)}, {"n", QString::fromUtf8(s.mdmc)},
             {"q", s.qy}, {"t", QString::fromUtf8(s.ty)}});
        sql(QStringLiteral("insert into VX_ckzl (id, mdbh, ckbh, ckmc, ty) values (:id, :m, :c, :n, 'N')"),
            {{"id", vx::NewGuidId()}, {"m", QString::fromUtf8(s.mdbh)},
             {"c", QStringLiteral("CK") + QString::fromUtf8(s.mdbh).mid(2)},
             {"n", QString::fromUtf8(s.mdmc) + QStringLiteral("仓")}});
    }
    struct Em { const char *gh, *xm, *mdbh, *ty; };
    for (const Em &e : {Em{"G001", "李明", "MD001", "N"}, Em{"G002", "王芳", "MD007", "N"},
                        Em{"G003", "赵强", "MD009", "N"}, Em{"G004", "离职者", "MD001", "Y"}})
        sql(QStringLiteral("insert into VX_ygzl (id, gh, xm, mdbh, ty, zw) values (:id, :g, :x, :m, :t, '店员')"),
            {{"id", vx::NewGuidId()}, {"g", QString::fromUtf8(e.gh)}, {"x", QString::fromUtf8(e.xm)},
             {"m", QString::fromUtf8(e.mdbh)}, {"t", QString::fromUtf8(e.ty)}});
    auto storeRight = [](const char *u, const char *m, const char *bj) {
        sql(QStringLiteral("insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, :u, :m, 'Y', :bj)"),
            {{"id", vx::NewGuidId()}, {"u", QString::fromUtf8(u)}, {"m", QString::fromUtf8(m)},
             {"bj", QString::fromUtf8(bj)}});
    };
    storeRight("U1", "MD001", "Y");
    storeRight("U1", "MD007", "N");
    storeRight("U7", "MD007", "Y");
    for (const char *m : {"MD001", "MD007", "MD009", "MD005"})
        storeRight("ADMIN", m, "Y");
    // The catalogue belongs to another subsystem; the brand-supplier window needs its columns.
    sql(QStringLiteral("CREATE TABLE IF NOT EXISTS VX_spzl (ID varchar(32) NOT NULL PRIMARY KEY, "
                       "spbh varchar(10), pp varchar(50), zsl varchar(10), pm varchar(50), gysbh varchar(20), "
                       "flbh varchar(10), mdbh varchar(20), ty varchar(1) DEFAULT 'N')"));
    struct Sp { const char *id, *spbh, *pp, *zsl, *pm, *gysbh, *flbh, *mdbh, *ty; };
    for (const Sp &p : {Sp{"P1", "A10001", "依视路", "1.60", "钻晶", "GA", "13100", "MD001", "N"},
                        Sp{"P2", "E10001", "暴龙", "", "BL3007", "GA", "13104", "MD001", "N"},
                        Sp{"P3", "A90001", "蔡司", "1.50", "莲花", "GA", "13100", "MD009", "N"},
                        Sp{"P4", "A10002", "旧品", "1.56", "停售", "GA", "13100", "MD001", "Y"}})
        sql(QStringLiteral("insert into VX_spzl (ID, spbh, pp, zsl, pm, gysbh, flbh, mdbh, ty) "
                           "values (:id, :spbh, :pp, :zsl, :pm, :g, :f, :m, :t)"),
            {{"id", QString::fromUtf8(p.id)}, {"spbh", QString::fromUtf8(p.spbh)}, {"pp", QString::fromUtf8(p.pp)},
             {"zsl", QString::fromUtf8(p.zsl)}, {"pm", QString::fromUtf8(p.pm)}, {"g", QString::fromUtf8(p.gysbh)},
             {"f", QString::fromUtf8(p.flbh)}, {"m", QString::fromUtf8(p.mdbh)}, {"t", QString::fromUtf8(p.ty)}});
    for (const char *g : {"GA", "GB"})
        sql(QStringLiteral("insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty) values (:id, :g, :n, 'MD001', 2, 'N')"),
            {{"id", QStringLiteral("SEED") + QString::fromUtf8(g)}, {"g", QString::fromUtf8(g)},
             {"n", QStringLiteral("供应商") + QString::fromUtf8(g)}});
    for (const char *c : {"CK001", "CK007"})
        sql(QStringLiteral("insert into VX_xtck (id, yhbh, mdbh, ckbh, cx, cccx) values (:id, 'U1', 'MD001', :c, 'Y', 'Y')"),
            {{"id", vx::NewGuidId()}, {"c", QString::fromUtf8(c)}});
}
} // namespace

QStringList backendNames()
{
    QStringList l{QStringLiteral("sqlite")};
    if (!qEnvironmentVariable("VX_TEST_PG").isEmpty())
        l << QStringLiteral("pg");
    return l;
}

void use(const QString &backend, const QString &dir)
{
    vx::setPrompter(&prompts());
    if (g_current == backend && vx::TDMDB::instance().RFConn.active())
        return;
    vx::TDMDB &db = vx::TDMDB::instance();
    db.disconnect();
    const auto o = optionsFor(backend, dir);
    db.RFConn.setTransport(vx::server::makeEmbeddedTransport(o));
    db.RFConn.open(o.definitions.keys().first(), QStringLiteral("(0000)未登录"), QStringLiteral("00-00"));
    vx::setServiceConnection(&db.RFConn);
    g_current = backend;
    if (!g_seeded.contains(backend)) {
        seed();
        g_seeded.insert(backend);
    }
}

void closeAll()
{
    vx::TDMDB::instance().disconnect();
    vx::setPrompter(nullptr);
}

void sql(const QString &statement, const QVariantMap &params)
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn, statement);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.exec();
}

QVariant scalar(const QString &query, const QVariantMap &params)
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn, query);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.open();
    return ds.isEmpty() ? QVariant() : ds.value(0, 0);
}

void setRights(const QString &user, const QStringList &codes, const QStringList &flags)
{
    sql(QStringLiteral("delete from VX_xtqx where yhbh=:u"), {{"u", user}});
    static const QStringList all{"cx", "xz", "bj", "sh", "sc", "dy", "dc", "glmd", "xgrq"};
    for (const QString &code : codes) {
        QVariantMap p{{"id", vx::NewGuidId()}, {"u", user}, {"c", code}};
        QString cols, vals;
        for (const QString &c : all) {
            cols += QStringLiteral(", ") + c;
            vals += QStringLiteral(", :") + c;
            p.insert(c, flags.contains(c) ? QStringLiteral("Y") : QStringLiteral("N"));
        }
        sql(QStringLiteral("insert into VX_xtqx (id, yhbh, cdbh") + cols + QStringLiteral(") values (:id, :u, :c") + vals
                + QStringLiteral(")"),
            p);
    }
}

void login(const QString &user, const QString &store)
{
    vx::Session &s = vx::Session::current();
    s = vx::Session();
    s.userCode = user.toUpper();
    s.userName = user == QLatin1String("ADMIN") ? QStringLiteral("系统管理员") : QStringLiteral("张三") + user;
    s.storeCode = store;
    s.storeName = store;
    s.storeScope = vx::storeScopeClause(s.userCode);
    s.ownStore = vx::ownStoreClause(store);
    s.warehouseScope = vx::warehouseScopeClause(s.userCode);
    s.stockWarehouseScope = vx::stockWarehouseScopeClause(s.userCode);
    vx::TDMDB::instance().GetrightData(user);
}

vx::ScriptedPrompter &prompts()
{
    static vx::ScriptedPrompter p;
    return p;
}

} // namespace orgtest

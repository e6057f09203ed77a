#include "fixture.h"

#include "app/routines.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "server/embedded.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

namespace frametest {

namespace {
QString g_backend;
}

QString backendName()
{
    return g_backend;
}

bool openBackend(const QString &backend, const QString &dir)
{
    g_backend = backend;
    vx::server::EmbeddedOptions o;
    o.requireLogin = false;
    o.fileStoreDir = QDir(dir).absoluteFilePath(QStringLiteral("files"));
    o.backupDir = QDir(dir).absoluteFilePath(QStringLiteral("backup"));
    if (backend == QLatin1String("pg")) {
        const QString pg = qEnvironmentVariable("VX_TEST_PG");
        const QString schema = QStringLiteral("frame%1_%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
        o.definitions.insert(QStringLiteral("VAVOR"),
                             pg + (pg.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?"))
                                 + QStringLiteral("schema=") + schema);
    } else {
        o.databaseFile = QDir(dir).absoluteFilePath(QStringLiteral("frame.db"));
    }
    vx::TDMDB &db = vx::TDMDB::instance();
    db.RFConn.setTransport(vx::server::makeEmbeddedTransport(o));
    db.RFConn.open(QStringLiteral("VAVOR"), QStringLiteral("(0000)未登录"), QStringLiteral("00-00"));
    vx::setServiceConnection(&db.RFConn);
    vx::setPrompter(&prompts());
    return db.RFConn.active();
}

void closeBackend()
{
    vx::TDMDB::instance().disconnect();
    vx::setPrompter(nullptr);
}

void sql(const QString &statement, const QVariantMap &params)
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn);
    ds.setSql(statement);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.exec();
}

QVariant scalar(const QString &query, const QVariantMap &params)
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn);
    ds.setSql(query);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.open();
    return ds.isEmpty() ? QVariant() : ds.value(0, 0);
}

int count(const QString &query, const QVariantMap &params)
{
    return scalar(query, params).toInt();
}

void clearRights(const QString &user)
{
    sql(QStringLiteral("delete from VX_xtqx where yhbh=:u"), {{QStringLiteral("u"), user}});
    sql(QStringLiteral("delete from VX_xtmd where yhbh=:u"), {{QStringLiteral("u"), user}});
}

void setRights(const QString &user, const QStringList &codes, const QStringList &columns)
{
    sql(QStringLiteral("delete from VX_xtqx where yhbh=:u"), {{QStringLiteral("u"), user}});
    static const QStringList all = {"cx", "xz", "bj", "sh", "sc", "dy", "dc", "glmd", "xgrq"};
    for (const QString &code : codes) {
        QVariantMap p{{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("u"), user},
                      {QStringLiteral("c"), code}};
        QString cols, vals;
        for (const QString &c : all) {
            cols += QStringLiteral(", ") + c;
            vals += QStringLiteral(", :") + c;
            p.insert(c, columns.contains(c) ? QStringLiteral("Y") : QStringLiteral("N"));
        }
        sql(QStringLiteral("insert into VX_xtqx (id, yhbh, cdbh") + cols + QStringLiteral(") values (:id, :u, :c")
                + vals + QStringLiteral(")"),
            p);
    }
}

void setStoreRights(const QString &user, const QString &store, const QStringList &columns)
{
    QVariantMap p{{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("u"), user}, {QStringLiteral("m"), store}};
    for (const char *c : {"cx", "bj", "dydz", "xscx"})
        p.insert(QString::fromLatin1(c), columns.contains(QLatin1String(c)) ? QStringLiteral("Y") : QStringLiteral("N"));
    sql(QStringLiteral("insert into VX_xtmd (id, yhbh, mdbh, cx, bj, dydz, xscx) values (:id, :u, :m, :cx, :bj, :dydz, :xscx)"),
        p);
}

void login(const QString &user, int myMemu, bool maySeeCost, bool mayChangeDates)
{
    vx::Session &s = vx::Session::current();
    s = vx::Session();
    s.userCode = user.trimmed().toUpper();
    s.userName = user == QLatin1String("ADMIN") ? QStringLiteral("系统管理员") : QStringLiteral("张三");
    s.position = QStringLiteral("店长");
    s.storeCode = QStringLiteral("MD01");
    s.storeName = QStringLiteral("总店");
    s.shiftGroup = QStringLiteral("A");
    s.defaultGroup = myMemu;
    s.maySeeCost = maySeeCost;
    s.mayChangeDates = mayChangeDates;
    s.faceFile = QStringLiteral("0.jpg");
    s.machineIp = QStringLiteral("10.0.0.7");
    s.machineName = QStringLiteral("shop-pc");
    vx::TDMDB::instance().GetrightData(user);
}

vx::ScriptedPrompter &prompts()
{
    static vx::ScriptedPrompter p;
    return p;
}

} // namespace frametest

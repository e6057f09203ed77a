#include "fixture.h"

#include "app/routines.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "server/embedded.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace custtest {

Fixture::Fixture()
{
    backends << Backend{u"sqlite"_s, u"VXS"_s, QDir(m_dir.path()).absoluteFilePath(u"cust.db"_s)};
    const QString pg = qEnvironmentVariable("VX_TEST_PG");
    if (!pg.isEmpty()) {
        const QString schema = u"c%1_%2"_s.arg(QCoreApplication::applicationPid())
                                   .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
        backends << Backend{u"pg"_s, u"VXP"_s,
                            pg + (pg.contains(u'?') ? u"&"_s : u"?"_s) + u"schema="_s + schema};
    }
}

Fixture &fixture()
{
    static Fixture f;
    return f;
}

std::unique_ptr<vx::Connection> Fixture::connect(const QString &backend) const
{
    vx::server::EmbeddedOptions o;
    o.databaseFile = QDir(m_dir.path()).absoluteFilePath(u"default.db"_s);
    for (const Backend &b : backends)
        o.definitions.insert(b.def, b.target);
    o.fileStoreDir = QDir(m_dir.path()).absoluteFilePath(u"files"_s);
    o.backupDir = QDir(m_dir.path()).absoluteFilePath(u"backup"_s);
    o.requireLogin = false;
    auto c = std::make_unique<vx::Connection>(vx::server::makeEmbeddedTransport(o));
    for (const Backend &b : backends)
        if (b.name == backend)
            c->open(b.def, u"(0000)test"_s, u"0A-1B-2C-3D-4E-5F"_s);
    return c;
}

void Fixture::use(const QString &backend)
{
    vx::Connection &rf = vx::TDMDB::instance().RFConn;
    rf.close();
    vx::server::EmbeddedOptions o;
    o.databaseFile = QDir(m_dir.path()).absoluteFilePath(u"default.db"_s);
    for (const Backend &b : backends)
        o.definitions.insert(b.def, b.target);
    o.fileStoreDir = QDir(m_dir.path()).absoluteFilePath(u"files"_s);
    o.backupDir = QDir(m_dir.path()).absoluteFilePath(u"backup"_s);
    o.requireLogin = false;
    rf.setTransport(vx::server::makeEmbeddedTransport(o));
    for (const Backend &b : backends)
        if (b.name == backend)
            rf.open(b.def, u"(0000)test"_s, u"0A-1B-2C-3D-4E-5F"_s);
    vx::setServiceConnection(&rf);

    vx::Session &s = vx::Session::current();
    s = vx::Session();
    s.userCode = u"ADMIN"_s;
    s.userName = u"系统管理员"_s;
    s.storeCode = u"MD001"_s;
    s.storeName = u"总店"_s;
    s.businessDate = QDate::currentDate();
    s.storeScope = vx::SqlWhere::in(u"mdbh"_s, {u"MD001"_s, u"MD002"_s});
    s.ownStore = vx::SqlWhere::equals(u"mdbh"_s, u"MD001"_s);

    for (const QString t : {u"VX_gkzl"_s, u"VX_xsddyg"_s, u"VX_xsdd"_s, u"VX_khjl"_s, u"VX_dxfsjl"_s,
                            u"VX_skd"_s, u"VX_NUMBM"_s, u"VX_mdzl"_s, u"VX_xtqx"_s})
        exec(u"delete from "_s + t);
    exec(u"insert into VX_mdzl (id, mdbh, mdmc) values (:id, 'MD001', '总店')"_s, {{u"id"_s, vx::NewGuidId()}});
    exec(u"insert into VX_mdzl (id, mdbh, mdmc) values (:id, 'MD002', '分店')"_s, {{u"id"_s, vx::NewGuidId()}});
}

void Fixture::exec(const QString &sql, const QVariantMap &params)
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        ds.setParam(it.key(), it.value());
    ds.exec();
}

QVariant Fixture::scalar(const QString &sql, const QVariantMap &params)
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        ds.setParam(it.key(), it.value());
    ds.open();
    return ds.isEmpty() ? QVariant() : ds.value(0, 0);
}

QString Fixture::addCustomer(const QString &kh, const QString &xm, double ljf, const QString &sj,
                             const QString &dh)
{
    const QString id = vx::NewGuidId();
    exec(u"insert into VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, sj, dh, ljf, kyjf, yyjf, kyye, ty) "
         "values (:id, 'MD001', :xm, '', :kh, 30, :sj, :dh, :ljf, 0, 0, 0, 'N')"_s,
         {{u"id"_s, id}, {u"xm"_s, xm}, {u"kh"_s, kh}, {u"sj"_s, sj}, {u"dh"_s, dh}, {u"ljf"_s, ljf}});
    return id;
}

void Fixture::addPrescription(const QString &kh, const QDate &day, const QString &slipId,
                              const QString &sphereR)
{
    exec(u"insert into VX_xsddyg (mxid, ID, kh, ygrq, c1_r) values (:m, :id, :kh, :d, :c)"_s,
         {{u"m"_s, vx::NewGuidId()}, {u"id"_s, slipId.isEmpty() ? QVariant() : QVariant(slipId)},
          {u"kh"_s, kh}, {u"d"_s, day}, {u"c"_s, sphereR}});
}

void Fixture::addSlip(const QString &kh, int djnb, int bj, const QDate &day)
{
    exec(u"insert into VX_xsdd (ID, djbh, mdbh, kh, rq, djnb, bj, zje) values (:id, :no, 'MD001', :kh, :rq, :n, :bj, 100)"_s,
         {{u"id"_s, vx::NewGuidId()}, {u"no"_s, vx::NewGuidId().left(12)}, {u"kh"_s, kh},
          {u"rq"_s, QDateTime(day, QTime(10, 0))}, {u"n"_s, djnb}, {u"bj"_s, bj}});
}

} // namespace custtest

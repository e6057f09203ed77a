/*
 * Backs the customer tests with one fixture shared by the whole run, built over the global test
 * world. The constructor lists each backend the world knows. use() points the world at one
 * backend, installs the store seed, empties the tables the tests write, grants ADMIN the cx and bj
 * rights on MD001 and MD002, and logs in to MD001. The static add helpers then write rows as the
 * database owner, so a test can set up data without going through the code under test.
 */
#include "fixture.h"

#include "app/routines.h"

using namespace Qt::StringLiterals;

namespace custtest {

namespace {
vxtest::World &W() { return vxtest::world(); }

// The on-conflict clause leaves an existing store number alone, so running the seed again still
// gives one row per store.
void seed()
{
    W().owner(u"insert into VX_mdzl (id, mdbh, mdmc) values (:id, 'MD001', '总店') on conflict (mdbh) do nothing"_s,
              {{u"id"_s, vx::NewGuidId()}});
    W().owner(u"insert into VX_mdzl (id, mdbh, mdmc) values (:id, 'MD002', '分店') on conflict (mdbh) do nothing"_s,
              {{u"id"_s, vx::NewGuidId()}});
}
} // namespace

Fixture::Fixture()
{
    for (const QString &b : vxtest::backendNames())
        backends << Backend{b, W().definition(b), W().target(b)};
}

Fixture &fixture()
{
    // A function-local static is built on the first call and then shared by every test, so the
    // backend list is read only once.
    static Fixture f;
    return f;
}

std::unique_ptr<vx::Connection> Fixture::connect(const QString &backend) const
{
    W().use(backend);
    return W().connect();
}

void Fixture::use(const QString &backend)
{
    W().setSeed(seed);
    W().use(backend);
    // Rows are deleted and the tables kept, so each test starts on empty customer, slip, journal,
    // numbering and rights tables in the same schema.
    for (const QString t : {u"VX_gkzl"_s, u"VX_xsddyg"_s, u"VX_xsdd"_s, u"VX_khjl"_s, u"VX_dxfsjl"_s,
                            u"VX_skd"_s, u"VX_NUMBM"_s, u"VX_xtqx"_s})
        exec(u"delete from "_s + t);
    W().clearRights(u"ADMIN"_s);
    W().setStoreRights(u"ADMIN"_s, u"MD001"_s, {u"cx"_s, u"bj"_s});
    W().setStoreRights(u"ADMIN"_s, u"MD002"_s, {u"cx"_s, u"bj"_s});
    W().login(u"ADMIN"_s, u"MD001"_s, {.storeName = u"总店"_s});
}

void Fixture::exec(const QString &sql, const QVariantMap &params)
{
    W().owner(sql, params);
}

QVariant Fixture::scalar(const QString &sql, const QVariantMap &params)
{
    return W().scalar(sql, params);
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
    // An empty slip id is stored as NULL, so the row is a standalone registration and not a slip's
    // prescription.
    exec(u"insert into VX_xsddyg (mxid, ID, kh, ygrq, c1_r) values (:m, :id, :kh, :d, :c)"_s,
         {{u"m"_s, vx::NewGuidId()}, {u"id"_s, slipId.isEmpty() ? QVariant() : QVariant(slipId)},
          {u"kh"_s, kh}, {u"d"_s, day}, {u"c"_s, sphereR}});
}

void Fixture::addSlip(const QString &kh, int djnb, int bj, const QDate &day)
{
    // The slip number takes the first 12 characters of a fresh id, so repeated calls get distinct
    // numbers. The total is fixed at 100 and the time at 10:00 of the given day.
    exec(u"insert into VX_xsdd (ID, djbh, mdbh, kh, rq, djnb, bj, zje) values (:id, :no, 'MD001', :kh, :rq, :n, :bj, 100)"_s,
         {{u"id"_s, vx::NewGuidId()}, {u"no"_s, vx::NewGuidId().left(12)}, {u"kh"_s, kh},
          {u"rq"_s, QDateTime(day, QTime(10, 0))}, {u"n"_s, djnb}, {u"bj"_s, bj}});
}

} // namespace custtest

#pragma once
// The announcement tests in the shared test world (common/world.h): SQLite and, when VX_TEST_PG
// names a server, PostgreSQL; three stores, two users whose codes nest ("01" in "1001") and the
// store rights of ADMIN, who is logged in to MD001.

#include "common/world.h"

#include "app/paths.h"
#include "app/routines.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "data/services.h"
#include "data/session.h"
#include "server/embedded.h"
#include "workspace/announcements.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace announcetest {

using namespace Qt::StringLiterals;

struct Backend {
    QString name;
    QString def;
    QString target;   // the database of the definition
};

inline QList<Backend> &backends()
{
    static QList<Backend> list;
    return list;
}

inline void exec(vx::Connection &c, const QString &sql, const QVariantMap &params = {})
{
    vx::Dataset ds(&c, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.exec();
}

// A connection of its own to the backend of a definition, logged in as the world's user.
inline std::unique_ptr<vx::Connection> openConnection(const QString &def)
{
    for (const Backend &b : backends())
        if (b.def == def && vxtest::world().backend() != b.name)
            vxtest::world().use(b.name);
    return vxtest::world().connect(u"(ADMIN)系统管理员-Version：2.0.19.051401-(MD001)总店"_s);
}

inline void seed()
{
    vxtest::World &w = vxtest::world();
    w.owner(u"insert into VX_qy (FTreeKeyID, FTreeParentID, FGroupCaption) values (1, 0, :r)"_s, {{u"r"_s, u"华东"_s}});
    const QList<QStringList> stores = {{u"MD001"_s, u"总店"_s}, {u"MD002"_s, u"二店"_s},
                                       {u"MD003"_s, u"三店"_s}, {u"MD004"_s, u"停用店"_s}};
    for (const QStringList &s : stores)
        w.owner(u"insert into VX_mdzl (id, mdbh, mdmc, ty, qy) values (:id, :mdbh, :mdmc, :ty, 1)"_s,
                {{u"id"_s, s[0]}, {u"mdbh"_s, s[0]}, {u"mdmc"_s, s[1]}, {u"ty"_s, s[0] == u"MD004"_s ? u"Y"_s : u"N"_s}});
    for (const QStringList &u : QList<QStringList>{{u"1001"_s, u"张三"_s}, {u"01"_s, u"李四"_s}})
        w.owner(u"insert into VX_xtyh (id, yhbh, yhmc) values (:id, :yhbh, :yhmc)"_s,
                {{u"id"_s, u"U"_s + u[0]}, {u"yhbh"_s, u[0]}, {u"yhmc"_s, u[1]}});
    // ADMIN may query MD001, MD002 and the retired MD004, not MD003.
    const QList<QStringList> rights = {{u"MD001"_s, u"Y"_s}, {u"MD002"_s, u"Y"_s},
                                       {u"MD003"_s, u"N"_s}, {u"MD004"_s, u"Y"_s}};
    for (const QStringList &r : rights)
        w.owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx) values (:id, 'ADMIN', :mdbh, :cx)"_s,
                {{u"id"_s, u"R"_s + r[0]}, {u"mdbh"_s, r[0]}, {u"cx"_s, r[1]}});
}

// Opens and seeds the databases of the world; call from initTestCase.
inline void setUpBackends(QTemporaryDir &dir)
{
    vx::setProgramDir(dir.path());
    vx::prepareFolders();
    vxtest::World &w = vxtest::world();
    w.setSeed(seed);
    backends().clear();
    for (const QString &name : vxtest::backendNames()) {
        backends() << Backend{name, w.definition(name)};
        w.use(name);
    }
    w.use(backends().first().name);
    w.login(u"ADMIN"_s, u"MD001"_s, {.storeName = u"总店"_s});
}

inline void addBackendRows()
{
    QTest::addColumn<QString>("def");
    for (const Backend &b : backends())
        QTest::newRow(qPrintable(b.name)) << b.def;
}

inline void clearAnnouncements(vx::Connection &c)
{
    exec(c, u"delete from VX_GGWJ"_s);
    exec(c, u"delete from VX_GGMD"_s);
    exec(c, u"delete from VX_GG"_s);
}

// An announcement written at `store`, addressed to `recipients`, saved (and published).
inline QString addAnnouncement(vx::Connection &c, const QString &title, const QString &store,
                               const QDate &effective, const QVariant &days, bool published,
                               const QStringList &recipients,
                               const QString &importance = u"一般"_s)
{
    vx::AnnouncementDoc doc(&c);
    doc.create(u"ADMIN"_s, store, QDateTime(effective.addDays(-40), QTime(9, 0)), u"GG"_s + title);
    doc.header.setValue(u"GGBT"_s, title);
    doc.header.setValue(u"GGLR"_s, u"内容："_s + title);
    doc.header.setValue(u"SXRQ"_s, effective);
    doc.header.setValue(u"GGTS"_s, days);
    doc.header.setValue(u"ZYCD"_s, importance);
    doc.header.setValue(u"GGLX"_s, u"普通通知"_s);
    doc.header.post();
    for (const QString &r : recipients) {
        doc.recipients.insert();
        doc.recipients.setValue(u"mxID"_s, vx::NewGuidId());
        doc.recipients.setValue(u"ID"_s, doc.id());
        doc.recipients.setValue(u"mdbh"_s, r);
        doc.recipients.setValue(u"mdmc"_s, u"店"_s + r);
        doc.recipients.post();
    }
    if (published)
        doc.publish();
    else
        doc.save();
    return doc.id();
}

} // namespace announcetest

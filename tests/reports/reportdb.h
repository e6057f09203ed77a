#pragma once
// The report tests' database in the shared test world (common/world.h): the client's data
// module on SQLite, and PostgreSQL when VX_TEST_PG names a server, with the report table of the
// schema; the program folder is the test's own, so Reports/ is too.
#include <QDir>
#include <QTest>

#include "app/paths.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "common/world.h"
#include "reports/engine/datasource.h"
#include "reports/engine/layout.h"
#include "reports/engine/template.h"
#include "reports/runreport.h"

namespace reportdb {

// One row of initTestCase_data per backend (the shared test world's).
inline void addBackends(const QString &)
{
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("target");
    for (const QString &b : vxtest::backendNames())
        QTest::newRow(qPrintable(b)) << vxtest::world().definition(b) << vxtest::world().target(b);
}

// Makes the backend of the current global row the world's: TDMDB's RFConn and the shared
// services on it, ADMIN logged in to MD001.
inline void connect(const QString &, const QString &def, const QString &)
{
    for (const QString &b : vxtest::backendNames())
        if (vxtest::world().definition(b) == def && vxtest::world().backend() != b) {
            vxtest::world().use(b);
            vxtest::world().login(QStringLiteral("ADMIN"), QStringLiteral("MD001"), {.storeName = QStringLiteral("澄瞳总店")});
        }
}

inline int exec(const QString &sql, const QVariantMap &params = {})
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn, sql);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        ds.setParam(it.key(), it.value());
    return ds.exec();
}

inline QVariant scalar(const QString &sql, const QVariantMap &params = {})
{
    return vxtest::world().scalar(sql, params);
}

// A report row of the test's own.
inline void addReport(const QString &id, const QString &name, const QString &file)
{
    exec(QStringLiteral("delete from VX_Reports where BBBH = :id"), {{QStringLiteral("id"), id}});
    exec(QStringLiteral("insert into VX_Reports (ID, BBBH, BBMC, BBWJ, ISYL, ADDDATE) "
                        "values (:gid, :id, :name, :file, :yl, :at)"),
         {{QStringLiteral("gid"), QStringLiteral("%1").arg(id, 32, QLatin1Char('0'))},
          {QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("file"), file},
          {QStringLiteral("yl"), true}, {QStringLiteral("at"), QDateTime::currentDateTime()}});
}

// What RunReport and the manager opened instead of showing windows.
class RecordingUi : public vx::report::ReportUi {
public:
    struct Designed { QString path; vx::report::ReportTemplate t; QStringList sources; };
    QList<vx::report::ReportDocument> previews;
    QStringList previewTitles;
    QList<Designed> designs;
    int managers = 0;
    QList<vx::Dataset *> managerDatasets;

    void preview(const vx::report::ReportDocument &doc, const QString &title) override
    {
        previews << doc;
        previewTitles << title;
    }
    void design(const QString &path, const vx::report::ReportTemplate &t,
                const QList<const vx::report::ReportDataSource *> &sources) override
    {
        QStringList names;
        for (const auto *s : sources)
            names << s->name();
        designs << Designed{path, t, names};
    }
    void manager(const QList<vx::Dataset *> &datasets) override
    {
        ++managers;
        managerDatasets = datasets;
    }
    void clear()
    {
        previews.clear();
        previewTitles.clear();
        designs.clear();
        managers = 0;
        managerDatasets.clear();
    }
    int shown() const { return int(previews.size() + designs.size()) + managers; }
};

// A one-band template printing a text.
inline QByteArray textTemplate(const QString &text, const QString &extra = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report version=\"1\" name=\"t\">\n%2"
                          "<band type=\"reportTitle\" height=\"10\">"
                          "<text x=\"0\" y=\"0\" w=\"190\" h=\"8\" text=\"%1\"/></band>\n</report>\n")
        .arg(text.toHtmlEscaped(), extra).toUtf8();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace reportdb

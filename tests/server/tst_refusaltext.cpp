// What the engine's statement checks refuse and what they say, on every backend available:
// SQL with a harmless "u&" runs, PostgreSQL's U&"..." escapes stay refused, and a refusal
// names the table or field in readable text.

#include "data/wire.h"
#include "server/engine.h"

#include <QCborArray>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace Qt::StringLiterals;
using vx::server::Engine;
using vx::server::EngineConfig;

namespace {

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Engine> engine;
    QString sid;

    explicit Fixture(const QString &backend)
    {
        EngineConfig cfg;
        const QString pg = qEnvironmentVariable("VX_TEST_PG");
        QString def = dir.filePath(u"vx.db"_s);
        if (backend == u"postgres"_s)
            def = pg + (pg.contains(u'?') ? u"&"_s : u"?"_s) + u"schema=t"_s
                + QUuid::createUuid().toString(QUuid::Id128).left(16);
        cfg.definitions.insert(u"main"_s, def);
        cfg.fileStoreDir = dir.filePath(u"store"_s);
        cfg.backupDir = dir.filePath(u"backup"_s);
        cfg.requireLogin = false;   // about the statement checks, not the login gate
        engine = std::make_unique<Engine>(cfg);
        sid = engine->handle(QCborMap{{u"op"_s, u"open"_s}, {u"def"_s, u"main"_s}}).value(u"sid"_s).toString();
    }
    QCborMap req(QCborMap m) const
    {
        m.insert(u"sid"_s, sid);
        return engine->handle(m);
    }
};

} // namespace

class TestRefusalText : public QObject {
    Q_OBJECT
private slots:
    void unicodeEscapes_data();
    void unicodeEscapes();
    void badNamesAreNamedReadably_data();
    void badNamesAreNamedReadably();
};

void TestRefusalText::unicodeEscapes_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("runs");
    QStringList backends{u"sqlite"_s};
    if (!qEnvironmentVariable("VX_TEST_PG").isEmpty())
        backends << u"postgres"_s;
    const QList<QPair<QString, bool>> cases = {
        {u"select 'Lu&Co' as v"_s, true},
        {u"select 'Du&' || 'x' as v"_s, true},                       // u&' inside a word
        {u"select count(*) as v from VX_xtyh where yhbh <> 'MENU&' "_s, true},
        {u"select * from \"vx_sessions\""_s, false},
        {u"select * from U&\"vx_sessions\""_s, false},
        {u"select * from u&\"\\0076x_sessions\""_s, false},           // the name spelt with escapes
    };
    for (const QString &b : backends) {
        for (const auto &[sql, runs] : cases)
            QTest::newRow(qPrintable(b + u": "_s + sql)) << b << sql << runs;
        // An escaped value is only a value: PostgreSQL runs it, SQLite has no such syntax.
        const QString escapedValue = u"select 1 as v from VX_xtyh where yhbh = U&'\\0041DMIN'"_s;
        QTest::newRow(qPrintable(b + u": "_s + escapedValue)) << b << escapedValue << (b == u"postgres"_s);
    }
}

void TestRefusalText::unicodeEscapes()
{
    QFETCH(QString, backend);
    QFETCH(QString, sql);
    QFETCH(bool, runs);
    Fixture f(backend);
    QVERIFY(!f.sid.isEmpty());
    const QCborMap a = f.req({{u"op"_s, u"query"_s}, {u"sql"_s, sql}});
    QVERIFY2(a.value(u"ok"_s).toBool() == runs, qPrintable(a.value(u"error"_s).toString()));
    // However the sessions table is spelt, the database refuses the client's statement.
    if (!runs)
        QVERIFY(!a.value(u"rows"_s).isArray());
}

void TestRefusalText::badNamesAreNamedReadably_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("error");
    QTest::newRow("table") << u"VX_gkzl; drop"_s << u"kh"_s << u"xm"_s << u"表名称无效：VX_gkzl; drop"_s;
    QTest::newRow("key field") << u"VX_gkzl"_s << u"kh)"_s << u"xm"_s << u"键字段名称无效：kh)"_s;
    QTest::newRow("field") << u"VX_gkzl"_s << u"kh"_s << u"姓 名"_s << u"字段名称无效：姓 名"_s;
}

void TestRefusalText::badNamesAreNamedReadably()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QString, field);
    QFETCH(QString, error);
    Fixture f(u"sqlite"_s);
    const QCborMap change{{u"op"_s, u"u"_s}, {u"new"_s, QCborMap{{field, u"x"_s}}},
                          {u"old"_s, QCborMap{{key, u"1"_s}}}};
    const QCborMap set{{u"table"_s, table}, {u"keys"_s, QCborArray{key}}, {u"changes"_s, QCborArray{change}}};
    const QCborMap a = f.req({{u"op"_s, u"apply"_s}, {u"sets"_s, QCborArray{set}}});
    QVERIFY(!a.value(u"ok"_s).toBool());
    const QString text = a.value(u"error"_s).toString();
    QCOMPARE(text, error);
    // and it survives the trip through UTF-8 unchanged, as it does on the wire
    QCOMPARE(QString::fromUtf8(text.toUtf8()), error);
}

QTEST_GUILESS_MAIN(TestRefusalText)
#include "tst_refusaltext.moc"

// The data service end to end: the client API against the real engine, through the embedded
// transport and through a vxserver child process, on SQLite and (VX_TEST_PG) PostgreSQL.

#include "testserver.h"
#include "common/ownerdb.h"

#include "app/prompter.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/services.h"
#include "data/session.h"
#include "data/storedproc.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace vx;
using namespace Qt::StringLiterals;

// Each test slot is data-driven: its _data function calls matrix(), so it runs once for every pair
// of transport and backend. initTestCase creates the tables on each backend and starts m_server
// once. init empties the tables before every row.
class TestDataService : public QObject {
    Q_OBJECT
public:
    // Builds a new Connection for the current data row. QFETCH reads the transport and backend
    // columns, so this only works inside a slot whose data comes from matrix(). Rows on the http
    // transport also go through vxtest::loginAsAdmin; embedded rows do not. Each call returns a
    // separate Connection, which lets a test act as a second client.
    std::unique_ptr<Connection> connect(const QString &label = u"(0000)未登录-test"_s)
    {
        QFETCH(QString, transport);
        QFETCH(QString, backend);
        const vxtest::BackendDef &b = def(backend);
        auto c = std::make_unique<Connection>(
            vxtest::transportFor(transport, m_dir.path(), m_defs, m_server.port()));
        // The fixed MAC string given here is the one clientsAndLabel later expects back in
        // ClientInfo::mac.
        c->open(b.def, label, u"0A-1B-2C-3D-4E-5F"_s);
        if (transport == u"http"_s)
            vxtest::loginAsAdmin(*c);
        return c;
    }
    // Searches m_defs by name in order. An unknown name ends the process through qFatal, which
    // does not return, so no return statement is needed after the loop.
    const vxtest::BackendDef &def(const QString &name) const
    {
        for (const auto &b : m_defs)
            if (b.name == name)
                return b;
        qFatal("no backend %s", qPrintable(name));
    }
    // Binds each entry of params by name, opens the query, and returns row 0, column 0 as a
    // qint64. For a "select count(*)" query, that is the count.
    static qint64 count(Connection &c, const QString &sql, const QVariantMap &params = {})
    {
        Dataset ds(&c, sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            ds.setParam(it.key(), it.value());
        ds.open();
        return ds.value(0, 0).toLongLong();
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void applyByKey_data() { matrix(); }
    void applyByKey();
    void failedFollowUpWritesNothing_data() { matrix(); }
    void failedFollowUpWritesNothing();
    void relativeUpdatesFromTwoClients_data() { matrix(); }
    void relativeUpdatesFromTwoClients();
    void nextDocNo_data() { matrix(); }
    void nextDocNo();
    void queryScalarKinds_data() { matrix(); }
    void queryScalarKinds();
    void clientsAndLabel_data() { matrix(); }
    void clientsAndLabel();
    void fileStore_data() { matrix(); }
    void fileStore();
    void operationLogAndBackup_data() { matrix(); }
    void operationLogAndBackup();
    void pagesAndRefresh_data() { matrix(); }
    void pagesAndRefresh();
    void optimisticEdits_data() { matrix(); }
    void optimisticEdits();

private:
    // Adds one row per backend and transport, named "transport/backend". For example, a backend
    // named pg gives the rows embedded/pg and http/pg, so every slot runs twice per backend.
    void matrix()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("backend");
        for (const auto &b : std::as_const(m_defs))
            for (const QString t : {u"embedded"_s, u"http"_s})
                QTest::newRow(qPrintable(t + u'/' + b.name)) << t << b.name;
    }

    // The working folder handed to the backends, the transports and the server process.
    QTemporaryDir m_dir;
    // Filled once in initTestCase; matrix() and def() read it afterwards.
    QList<vxtest::BackendDef> m_defs;
    // One child server shared by every http row. It is started after the tables exist and is
    // stopped in cleanupTestCase.
    vxtest::ServerProcess m_server;
};

void TestDataService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_defs = vxtest::backends(m_dir.path());
    for (const auto &b : std::as_const(m_defs)) {
        // Tables are made by the administrator; client statements cannot.
        const QStringList ddl{
            u"create table T_CUST (kh varchar(20) not null primary key, xm varchar(50), jf integer, "
            "csrq date, je double precision, in_time timestamp)"_s,
            u"create table T_HDR (id varchar(32) not null primary key, djbh varchar(30), je double precision)"_s,
            u"create table T_LINE (id varchar(32) not null primary key, hid varchar(32) not null, sl integer, "
            "je double precision)"_s,
            u"create table T_BAL (kh varchar(20) not null primary key, ye double precision, jf integer)"_s,
        };
        // The tables are created through vxtest::ownerExec on each backend's target, before the
        // server starts, so the server finds them from its first request.
        for (const QString &sql : ddl)
            vxtest::ownerExec(b.target, sql);
    }
    QString error;
    // The server is started last, after every backend has its tables; on failure, error holds the
    // reason.
    QVERIFY2(m_server.start(m_dir.path(), m_defs, &error), qPrintable(error));
}

// Every backend is cleared, not only the one the next row uses. Port 0 is passed with the embedded
// transport, so no server is involved. Only the four T_ tables are emptied; other tables keep
// their rows between tests.
void TestDataService::init()
{
    for (const auto &b : std::as_const(m_defs)) {
        Connection c(vxtest::transportFor(u"embedded"_s, m_dir.path(), m_defs, 0));
        c.open(b.def, u"setup"_s, QString());
        for (const QString t : {u"T_CUST"_s, u"T_HDR"_s, u"T_LINE"_s, u"T_BAL"_s}) {
            Dataset ds(&c, u"delete from "_s + t);
            ds.exec();
        }
    }
}

void TestDataService::cleanupTestCase()
{
    // terminate returns the child's exit code; 0 means it stopped normally.
    QCOMPARE(m_server.terminate(), 0);   // SIGTERM ends it cleanly
}

void TestDataService::applyByKey()
{
    auto c = connect();
    Dataset ds(c.get(), u"select * from T_CUST order by kh"_s);
    ds.setUpdateTable(u"T_CUST"_s);
    // The key is given as KH and CSRQ is looked up in upper case, while values are set in lower
    // case. The test therefore relies on field names being matched without regard to case.
    ds.setKeyFields({u"KH"_s});
    ds.open();
    QVERIFY(ds.isEmpty());
    QCOMPARE(ds.field(u"CSRQ"_s).type(), FieldType::Date);
    const QDateTime stamp(QDate(2024, 3, 1), QTime(9, 30, 15));
    for (int i = 1; i <= 3; ++i) {
        ds.insert();
        ds.setValue(u"kh"_s, u"K00%1"_s.arg(i));
        ds.setValue(u"xm"_s, u"顾客'%1"_s.arg(i));   // a quote is a value, not SQL
        ds.setValue(u"jf"_s, i * 10);
        ds.setValue(u"csrq"_s, QDate(1990, 1, i));
        ds.setValue(u"je"_s, 12.34 * i);
        ds.setValue(u"in_time"_s, stamp);
        ds.post();
    }
    // All three inserts go to the server together. Afterwards the change log is empty, as the next
    // line checks.
    ds.applyUpdates();
    QVERIFY(!ds.hasChanges());

    // The check uses a second connection, so it sees what reached the database, not what ds holds
    // in its buffer.
    auto other = connect();
    Dataset check(other.get(), u"select kh, xm, jf, csrq, je, in_time from T_CUST order by kh"_s);
    check.open();
    QCOMPARE(check.rowCount(), 3);
    QCOMPARE(check.field(u"xm"_s).asString(), u"顾客'1"_s);
    QCOMPARE(check.field(u"csrq"_s).asDate(), QDate(1990, 1, 1));
    QCOMPARE(check.field(u"in_time"_s).asDateTime(), stamp);
    // A QVariant comparison also compares types, so this asserts that an integer column comes back
    // as qint64.
    QCOMPARE(check.field(u"jf"_s).value(), QVariant(qint64(10)));
    check.last();
    QCOMPARE(check.field(u"je"_s).asFloat(), 12.34 * 3);

    // edit (including the key) and delete: found by the original keys
    QVERIFY(ds.locate(u"kh"_s, u"K002"_s));
    // The key itself changes, from K002 to K020. The assertion at 181 shows the row was still
    // found by its old key.
    ds.setValue(u"kh"_s, u"K020"_s);
    ds.setValue(u"jf"_s, 99);
    ds.post();
    QVERIFY(ds.locate(u"kh"_s, u"K003"_s));
    ds.remove();
    ds.applyUpdates();

    check.refresh();
    QStringList rows;
    for (check.first(); !check.eof(); check.next())
        rows << check.field(u"kh"_s).asString() + u'=' + check.field(u"jf"_s).asString();
    // K003 is gone, and K002 now reads as K020 with jf 99. K001 is untouched.
    QCOMPARE(rows, (QStringList{u"K001=10"_s, u"K020=99"_s}));

    // refreshRow re-reads the current row after another client changed it
    Dataset bump(other.get(), u"update T_CUST set jf = jf + 5 where kh = :kh"_s);
    bump.setParam(u"kh"_s, u"K001"_s);
    // exec returns the number of affected rows: one row matches K001.
    QCOMPARE(bump.exec(), 1);
    QVERIFY(ds.locate(u"kh"_s, u"K001"_s));
    // ds still holds the value it read earlier (10). Only refreshRow fetches the 15 written by the
    // other client.
    QCOMPARE(ds.field(u"jf"_s).asInt(), 10);
    ds.refreshRow();
    QCOMPARE(ds.field(u"jf"_s).asInt(), 15);
    QCOMPARE(ds.field(u"kh"_s).asString(), u"K001"_s);

    // an update whose key no longer exists is refused, and the log stays
    Dataset gone(other.get(), u"delete from T_CUST where kh = 'K020'"_s);
    gone.exec();
    QVERIFY(ds.locate(u"kh"_s, u"K020"_s));
    ds.setValue(u"jf"_s, 1);
    ds.post();
    // The other client deleted K020, so the update finds no row and fails. hasChanges stays true
    // because the failed apply leaves the log in place.
    QVERIFY_THROWS_EXCEPTION(DataError, ds.applyUpdates());
    QVERIFY(ds.hasChanges());
}

void TestDataService::failedFollowUpWritesNothing()
{
    auto c = connect();
    Dataset hdr(c.get(), u"select * from T_HDR where id = :id"_s);
    // An empty id matches no row, so hdr opens empty and serves only as a change log for the
    // inserts below. The same holds for lines at 212.
    hdr.setParam(u"id"_s, QString());
    hdr.setUpdateTable(u"T_HDR"_s);
    hdr.setKeyFields({u"id"_s});
    hdr.open();
    Dataset lines(c.get(), u"select * from T_LINE where hid = :id"_s);
    lines.setParam(u"id"_s, QString());
    lines.setUpdateTable(u"T_LINE"_s);
    lines.setKeyFields({u"id"_s});
    lines.open();
    // B1 is committed at once by exec, before the unit of work. This makes the later insert of B1
    // a duplicate key.
    Dataset bal(c.get(), u"insert into T_BAL (kh, ye, jf) values ('B1', 0, 0)"_s);
    bal.exec();

    hdr.insert();
    hdr.setValue(u"id"_s, u"H1"_s);
    hdr.setValue(u"djbh"_s, u"XS1"_s);
    hdr.post();
    for (int i = 0; i < 5; ++i) {
        lines.insert();
        lines.setValue(u"id"_s, u"L%1"_s.arg(i));
        lines.setValue(u"hid"_s, u"H1"_s);
        lines.setValue(u"sl"_s, i + 1);
        lines.post();
    }
    const FollowUp good = FollowUp::statement(u"update T_BAL set ye = ye + :d where kh = :kh"_s,
                                              {{u"d"_s, 50.5}, {u"kh"_s, u"B1"_s}});
    QFETCH(QString, transport);
    const QString prefix = u"T"_s + transport.left(1).toUpper();   // one counter per row
    const FollowUp numbering = FollowUp::call(u"S_GetNextNumBM"_s,
                                              {{u"MainDJLX"_s, prefix}, {u"ISZBM"_s, 4}, {u"ZBM"_s, QString()}});
    const FollowUp bad = FollowUp::statement(u"insert into T_BAL (kh, ye, jf) values (:kh, 0, 0)"_s,
                                             {{u"kh"_s, u"B1"_s}});   // duplicate key: fails last
    try {
        // Statements in a row go to the database together; the failing one undoes the others.
        c->apply({&hdr, &lines}, {good, numbering, good, bad});
        QFAIL("the unit of work must fail");
    } catch (const DataError &e) {
        QVERIFY(!e.message().isEmpty());
    }
    // The counts match what was posted (1 and 5), showing the failed apply kept both change logs.
    QCOMPARE(hdr.changeCount(), 1);
    QCOMPARE(lines.changeCount(), 5);
    auto other = connect();
    QCOMPARE(count(*other, u"select count(*) from T_HDR"_s), 0);
    QCOMPARE(count(*other, u"select count(*) from T_LINE"_s), 0);
    // The same connection still answers queries after the failed unit of work.
    QCOMPARE(count(*c, u"select 1"_s), 1);   // the session still works
    Dataset ye(other.get(), u"select ye from T_BAL where kh = 'B1'"_s);
    ye.open();
    // ye is still 0 even though two good updates ran before the failure.
    QCOMPARE(ye.field(u"ye"_s).asFloat(), 0.0);

    // the same change logs go through without the failing statement; the number rolled back
    const QList<QVariantMap> outs = c->apply({&hdr, &lines}, {good, numbering});
    QCOMPARE(outs.size(), 2);
    QCOMPARE(outs.at(1).value(u"GetDQDH"_s).toString(), prefix + u"0001"_s);
    QVERIFY(!hdr.hasChanges() && !lines.hasChanges());
    QCOMPARE(count(*other, u"select count(*) from T_LINE where hid = :h"_s, {{u"h"_s, u"H1"_s}}), 5);
    ye.refresh();
    // Only one good statement ran this time, so ye is 0 + 50.5.
    QCOMPARE(ye.field(u"ye"_s).asFloat(), 50.5);

    // Each statement of a row answers its own count, in order.
    const FollowUp none = FollowUp::statement(u"update T_BAL set ye = ye + :d where kh = :kh"_s,
                                              {{u"d"_s, 1}, {u"kh"_s, u"nobody"_s}});
    // With no datasets, only the follow-ups run. Each returns an "affected" count. Tracing ye:
    // 50.5 + 50.5 + 0 + 50.5 = 151.5, as checked at 273.
    const QList<QVariantMap> counts = c->apply({}, {good, none, good});
    QCOMPARE(counts.size(), 3);
    QCOMPARE(counts.at(0).value(u"affected"_s).toLongLong(), 1);
    QCOMPARE(counts.at(1).value(u"affected"_s).toLongLong(), 0);
    QCOMPARE(counts.at(2).value(u"affected"_s).toLongLong(), 1);
    ye.refresh();
    QCOMPARE(ye.field(u"ye"_s).asFloat(), 151.5);
}

void TestDataService::relativeUpdatesFromTwoClients()
{
    auto setup = connect();
    Dataset ins(setup.get(), u"insert into T_BAL (kh, ye, jf) values ('B2', 0, 0)"_s);
    ins.exec();
    constexpr int perClient = 100;
    std::atomic<int> failures{0};
    QStringList errors;
    QMutex errorsMutex;
    // The lambda takes the Connection by value, so each thread owns its own. Exceptions are caught
    // inside the thread because one escaping a std::thread calls std::terminate. errorsMutex
    // guards errors, since both threads may append to it.
    auto work = [&](std::unique_ptr<Connection> c, int who) {
        try {
            for (int i = 0; i < perClient; ++i) {
                // "where 1=0" returns no rows but does return the columns, so insert has a row
                // shape to fill.
                Dataset hdr(c.get(), u"select * from T_HDR where 1=0"_s);
                hdr.setUpdateTable(u"T_HDR"_s);
                hdr.setKeyFields({u"id"_s});
                hdr.open();
                hdr.insert();
                // The ids C1N0 to C2N99 differ across both threads, so the header inserts never
                // collide on the key.
                hdr.setValue(u"id"_s, u"C%1N%2"_s.arg(who).arg(i));
                hdr.post();
                c->apply({&hdr}, {FollowUp::statement(
                    u"update T_BAL set ye = ye + :d, jf = jf + 1 where kh = :kh"_s,
                    {{u"d"_s, 1.25}, {u"kh"_s, u"B2"_s}})});
            }
        } catch (const DataError &e) {
            ++failures;
            QMutexLocker l(&errorsMutex);
            errors << e.message();
        }
    };
    auto a = connect();
    auto b = connect();
    std::thread ta(work, std::move(a), 1);
    std::thread tb(work, std::move(b), 2);
    ta.join();
    tb.join();
    QVERIFY2(failures == 0, qPrintable(errors.join(u"; "_s)));
    Dataset ds(setup.get(), u"select ye, jf from T_BAL where kh = 'B2'"_s);
    ds.open();
    // Each of the 200 units adds 1 to jf and 1.25 to ye, giving 200 and 250.0. Any lost update
    // between the two clients would show as a smaller value.
    QCOMPARE(ds.field(u"jf"_s).asInt(), 2 * perClient);
    QCOMPARE(ds.field(u"ye"_s).asFloat(), 2 * perClient * 1.25);
    QCOMPARE(count(*setup, u"select count(*) from T_HDR"_s), 2 * perClient);
}

void TestDataService::nextDocNo()
{
    auto c = connect();
    // GetNextDocNo uses the connection set here. The slot sets it back to nullptr at the end.
    setServiceConnection(c.get());
    Session::current().storeCode = u"MD003"_s;
    const QString first = GetNextDocNo(u"XS"_s, 1);
    const QString second = GetNextDocNo(u"XS"_s, 1);
    QVERIFY2(first.startsWith(u"XS3"_s), qPrintable(first));
    QCOMPARE(second.size(), first.size());
    QCOMPARE(second.left(first.size() - 4), first.left(first.size() - 4));
    // The last four characters are a counter that rises by one between the two calls; everything
    // before them stays the same.
    QCOMPARE(second.right(4).toInt(), first.right(4).toInt() + 1);
    // another store has its own series
    Session::current().storeCode = u"MD010"_s;
    QVERIFY(GetNextDocNo(u"XS"_s, 1).startsWith(u"XS10"_s));
    // mode 4: the prefix alone, whatever the store code
    Session::current().storeCode = u"总店"_s;
    const QString bb = GetNextDocNo(u"BB"_s, 4, u"BB"_s);
    // Mode 4 yields the prefix BB followed by a positive number, even though the store code has no
    // number in it.
    QVERIFY2(bb.startsWith(u"BB"_s) && bb.mid(2).toInt() > 0, qPrintable(bb));
    // a store code without a number from its third character fails every other mode
    for (int mode : {1, 2, 3})
        QVERIFY_THROWS_EXCEPTION(DataError, GetNextDocNo(u"GKZL"_s, mode, u"x"_s));
    Session::current().storeCode = u"MD001"_s;
    // In mode 3, with MD001 as the third argument, the result starts with MD001.
    const QString card = GetNextDocNo(u"GKZL"_s, 3, u"MD001"_s);
    QVERIFY2(card.startsWith(u"MD001"_s), qPrintable(card));
    setServiceConnection(nullptr);
}

// The second argument of QueryScalar selects the conversion, as the asserts show. Mode 0 gives
// text, 1 an integer (a blank value gives 0), 2 a float, 3 a bool, 4 a date-time, and 7 the value
// unchanged.
void TestDataService::queryScalarKinds()
{
    auto c = connect();
    setServiceConnection(c.get());
    Dataset ins(c.get(), u"insert into T_CUST (kh, xm, jf, je, in_time) values (:kh, :xm, :jf, :je, :t)"_s);
    const QDateTime t(QDate(2025, 12, 31), QTime(23, 59, 58));
    ins.setParam(u"kh"_s, u"Q1"_s);
    // Two spaces make xm blank. Mode 1 turns this into 0, and mode 7 returns it untouched.
    ins.setParam(u"xm"_s, u"  "_s);
    ins.setParam(u"jf"_s, 7);
    ins.setParam(u"je"_s, 3.75);
    ins.setParam(u"t"_s, t);
    ins.exec();
    const QVariantMap kh{{u"kh"_s, u"Q1"_s}};
    QCOMPARE(QueryScalar(u"select count(*) from T_CUST"_s, 0).toString(), u"1"_s);
    QCOMPARE(QueryScalar(u"select jf from T_CUST where kh = :kh"_s, 1, kh).toLongLong(), 7);
    QCOMPARE(QueryScalar(u"select xm from T_CUST where kh = :kh"_s, 1, kh).toLongLong(), 0);   // blank -> 0
    QCOMPARE(QueryScalar(u"select je from T_CUST where kh = :kh"_s, 2, kh).toDouble(), 3.75);
    QCOMPARE(QueryScalar(u"select jf from T_CUST where kh = :kh"_s, 3, kh).toBool(), true);
    QCOMPARE(QueryScalar(u"select 0"_s, 3).toBool(), false);
    QCOMPARE(QueryScalar(u"select in_time from T_CUST where kh = :kh"_s, 4, kh).toDateTime(), t);
    QCOMPARE(QueryScalar(u"select xm from T_CUST where kh = :kh"_s, 7, kh), QVariant(u"  "_s));
    // When no row is found, mode 0 gives an empty string instead of throwing.
    QCOMPARE(QueryScalar(u"select xm from T_CUST where kh = 'none'"_s, 0).toString(), QString());
    // Q1 is not blank and not a number, so mode 1 throws, unlike the blank value at 361.
    QVERIFY_THROWS_EXCEPTION(DataError, QueryScalar(u"select kh from T_CUST where kh = :kh"_s, 1, kh));
    QVERIFY_THROWS_EXCEPTION(DataError, QueryScalar(u"select nosuch from T_CUST"_s, 0));

    // the server clock
    const QDateTime server = GetServerTime();
    QVERIFY(qAbs(server.secsTo(QDateTime::currentDateTime())) < 5);
    setServiceConnection(nullptr);
}

// Client a's label is set at open; b's label is replaced after open through setLabel. The list
// from a->clients() includes b's session.
void TestDataService::clientsAndLabel()
{
    auto a = connect(u"(0000)未登录-Version：2.0.19.051401-(0000)未登录"_s);
    auto b = connect(u"second"_s);
    b->setLabel(u"(ADMIN)管理员-Version：2.0.19.051401-(MD001)总店"_s);
    const QList<ClientInfo> list = a->clients();
    QStringList labels;
    for (const ClientInfo &ci : list) {
        labels << ci.label;
        // Only b's entry, found by its (ADMIN) label, is checked in detail. Its mac is the string
        // passed in connect().
        if (ci.label.startsWith(u"(ADMIN)"_s)) {
            QCOMPARE(ci.mac, u"0A-1B-2C-3D-4E-5F"_s);
            QVERIFY(!ci.ip.isEmpty());
            QVERIFY(ci.connected.isValid());
            QVERIFY(ci.active >= ci.connected);
        }
    }
    QVERIFY(labels.contains(u"(0000)未登录-Version：2.0.19.051401-(0000)未登录"_s));
    QVERIFY(labels.contains(u"(ADMIN)管理员-Version：2.0.19.051401-(MD001)总店"_s));
    // Once b closes, its session no longer appears in the list a receives.
    b->close();
    QVERIFY(!b->active());
    labels.clear();
    for (const ClientInfo &ci : a->clients())
        labels << ci.label;
    QVERIFY(!labels.contains(u"(ADMIN)管理员-Version：2.0.19.051401-(MD001)总店"_s));
}

void TestDataService::fileStore()
{
    auto c = connect();
    QFETCH(QString, transport);
    QFETCH(QString, backend);
    // The name differs for every row of the matrix, so no two rows upload to the same file.
    const QString name = transport + backend + u".zip"_s;
    QTemporaryDir local;
    const QString src = local.filePath(u"src.bin"_s);
    QByteArray payload;
    for (int i = 0; i < 70000; ++i)
        payload.append(char(i * 7));
    {
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(payload);
    }
    FileTransfer ft(c.get());
    // upload takes a folder and a name; the download at 422 joins them as folder/name.
    QVERIFY2(ft.upload(src, u"Update/MainExe"_s, name), qPrintable(ft.lastError()));
    // The folder sub does not exist yet. The download is expected to create it.
    const QString back = local.filePath(u"sub/back.bin"_s);
    QVERIFY2(ft.download(u"Update/MainExe/"_s + name, back), qPrintable(ft.lastError()));
    QFile f(back);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), payload);

    // nothing outside the file store, in either direction
    const QString escape = local.filePath(u"escape.bin"_s);
    QVERIFY(!ft.download(u"../vxserver.json"_s, escape));
    QVERIFY(!ft.lastError().isEmpty());
    QVERIFY(!QFile::exists(escape));
    QVERIFY(!ft.download(m_dir.filePath(u"vxserver.json"_s), escape));
    QVERIFY(!ft.upload(src, u"../.."_s, u"x.bin"_s));
    QVERIFY(!ft.upload(src, u"ok"_s, u"../../x.bin"_s));
    QVERIFY(!QFile::exists(m_dir.filePath(u"x.bin"_s)));
    QVERIFY(!ft.download(u"Update/none.zip"_s, escape));
}

void TestDataService::operationLogAndBackup()
{
    QFETCH(QString, transport);
    QFETCH(QString, backend);
    auto c = connect();
    setServiceConnection(c.get());
    ScriptedPrompter prompter;
    setPrompter(&prompter);
    Session &s = Session::current();
    s.storeCode = u"MD002"_s;
    s.userCode = u"ADMIN"_s;
    s.machineIp = u"10.0.0.8"_s;
    s.machineName = u"POS-2"_s;
    // The text includes the transport and backend because init never empties VX_LOGS. The query at
    // 454 must find only this row's entry.
    const QString text = u"进入顾客资料 "_s + transport + backend;
    AddOperationLog(s.userCode, s.machineIp, s.machineName, u"功能使用"_s, text);
    Dataset log(c.get(), u"select czr, mdbh, ipdz, jsjm, czlx, czsj from VX_LOGS where cznr = :t"_s);
    log.setParam(u"t"_s, text);
    log.open();
    QCOMPARE(log.rowCount(), 1);
    QCOMPARE(log.field(u"mdbh"_s).asString(), u"MD002"_s);
    QCOMPARE(log.field(u"jsjm"_s).asString(), u"POS-2"_s);
    QVERIFY(qAbs(log.field(u"czsj"_s).asDateTime().secsTo(QDateTime::currentDateTime())) < 10);

    const QString name = u"bk-"_s + transport + u'-' + backend + u".bak"_s;
    const bool ok = BackupDatabase(name);
    // BackupDatabase shows exactly one message, whether it succeeds or fails.
    QCOMPARE(prompter.shown.size(), 1);
    if (ok) {
        QCOMPARE(prompter.lastText(), u"数据库已经备份到服务器[ "_s + name + u" ]！"_s);
        QCOMPARE(count(*c, u"select count(*) from VX_LOGS where czlx = :t and cznr = :n"_s,
                       {{u"t"_s, u"系统备份"_s}, {u"n"_s, u"系统数据库备份"_s}}) > 0, true);
    } else {
        // Only the pg backend may fail the backup; on SQLite a failure fails the test.
        QVERIFY2(backend == u"pg"_s, "a SQLite backup must succeed");   // pg_dump may be missing
        QVERIFY(prompter.lastText().startsWith(u"数据库备份失败！"_s));
    }
    setPrompter(nullptr);
    setServiceConnection(nullptr);
}

void TestDataService::pagesAndRefresh()
{
    auto c = connect();
    Dataset ins(c.get(), u"insert into T_CUST (kh, jf) values (:kh, :jf)"_s);
    for (int i = 0; i < 25; ++i) {
        // Zero padding gives P00 to P24, so ordering by kh matches the numeric order.
        ins.setParam(u"kh"_s, u"P%1"_s.arg(i, 2, 10, QLatin1Char('0')));
        ins.setParam(u"jf"_s, i);
        ins.exec();
    }
    Dataset ds(c.get(), u"select kh, jf from T_CUST where jf >= :min"_s);
    ds.setParam(u"min"_s, 0);
    // The like condition and the order by clause are added to the statement. Both apply on every
    // page and on refresh.
    ds.appendWhere(SqlWhere::like(u"kh"_s, u"P%"_s));
    ds.appendSql(u"order by kh"_s);
    ds.setKeyFields({u"kh"_s});
    // With 25 rows and a page size of 10, pages 0, 1 and 2 hold 10, 10 and 5 rows. page() counts
    // from 0, so the first row of page 1 is P10.
    ds.setPageSize(10);
    ds.open();
    QCOMPARE(ds.rowCount(), 10);
    QVERIFY(ds.hasMorePages());
    ds.nextPage();
    QCOMPARE(ds.page(), 1);
    QCOMPARE(ds.value(0, u"kh"_s).toString(), u"P10"_s);
    ds.lastPage();
    QCOMPARE(ds.page(), 2);
    QCOMPARE(ds.rowCount(), 5);
    QVERIFY(!ds.hasMorePages());
    ds.priorPage();
    ds.firstPage();
    QCOMPARE(ds.value(0, u"kh"_s).toString(), u"P00"_s);

    // refresh keeps the current row by key even when rows come in before it
    ds.setPageSize(0);
    ds.open();
    QVERIFY(ds.locate(u"kh"_s, u"P07"_s));
    ins.setParam(u"kh"_s, u"P00a"_s);
    // P00a sorts between P00 and P01. This pushes P07 from index 7 to 8, and the row count becomes
    // 26.
    ins.exec();
    ds.refresh();
    QCOMPARE(ds.rowCount(), 26);
    QCOMPARE(ds.field(u"kh"_s).asString(), u"P07"_s);
    QCOMPARE(ds.currentRow(), 8);
}


// Edits through the unit of work carry the original values of the fields they change: a row
// changed meanwhile refuses the edit instead of being overwritten, while edits of different
// fields, a NULL field, a second save and values that only went through the client's types
// all pass, and balances keep moving by relative updates.
void TestDataService::optimisticEdits()
{
    QFETCH(QString, backend);
    // The backend target lets vxtest::ownerExec and ownerRows write and read the tables directly,
    // bypassing the client under test.
    const QString target = def(backend).target;
    vxtest::ownerExec(target, u"insert into T_CUST (kh, xm, jf, csrq, je, in_time) values "
                              "('K1', '甲', 1, '1990-01-02', 1.0 / 3, '2024-03-01 09:30:15.123456'), "
                              "('K2', null, 2, null, null, null)"_s);
    vxtest::ownerExec(target, u"insert into T_BAL (kh, ye, jf) values ('B1', 0, 0)"_s);
    auto a = connect();
    auto b = connect();
    // Returns a newly opened, keyed dataset over T_CUST for the given connection. Each call is a
    // separate reader with its own original values.
    auto customers = [](Connection *c) {
        auto ds = std::make_unique<Dataset>(c, u"select * from T_CUST order by kh"_s);
        ds->setUpdateTable(u"T_CUST"_s);
        ds->setKeyFields({u"kh"_s});
        ds->open();
        return ds;
    };
    // Reads xm, jf and je for one kh directly from the database. value(0) returns an empty list
    // when no row matches.
    auto row = [&](const QString &kh) {
        return vxtest::ownerRows(target, u"select xm, jf, je from T_CUST where kh = :kh"_s, {{u"kh"_s, kh}}).rows.value(0);
    };

    // Two users, different fields of one row: both saved.
    auto da = customers(a.get());
    auto db = customers(b.get());
    QVERIFY(da->locate(u"kh"_s, u"K1"_s));
    QVERIFY(db->locate(u"kh"_s, u"K1"_s));
    da->setValue(u"xm"_s, u"甲改"_s);
    da->applyUpdates();
    // db changes jf while da changed xm. Because only the changed field's original is compared,
    // db's save passes.
    db->setValue(u"jf"_s, 7);
    db->applyUpdates();
    QCOMPARE(row(u"K1"_s).value(0).toString(), u"甲改"_s);
    QCOMPARE(row(u"K1"_s).value(1).toLongLong(), 7);

    // The same field changed meanwhile: refused with a clear message, nothing overwritten, the
    // edit kept for another try.
    db->setValue(u"xm"_s, u"乙"_s);
    // db read xm as 甲 and da has since saved 甲改, so the original no longer matches and the edit is
    // refused.
    try {
        db->applyUpdates();
        QFAIL("a stale edit was saved");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains(u"已被他人修改"_s), qPrintable(e.message()));
    }
    QCOMPARE(row(u"K1"_s).value(0).toString(), u"甲改"_s);
    QVERIFY(db->hasChanges());
    // Dropping the kept edit stops it from riding along with the next apply on db.
    db->cancelChanges();

    // A second save by the same user: the saved values are the new originals.
    da->setValue(u"jf"_s, 8);   // da still holds 1 from its read: someone set 7 meanwhile
    // da still holds the jf of 1 it first read, while the database holds 7, so this edit is
    // refused.
    QVERIFY_THROWS_EXCEPTION(DataError, da->applyUpdates());
    da->cancelChanges();
    da->refresh();
    QVERIFY(da->locate(u"kh"_s, u"K1"_s));
    da->setValue(u"jf"_s, 8);
    // After the refresh, the original is 7. Saving 8 makes 8 the original, so the save of 9 at 578
    // passes without another refresh.
    da->applyUpdates();
    da->setValue(u"jf"_s, 9);
    da->applyUpdates();
    QCOMPARE(row(u"K1"_s).value(1).toLongLong(), 9);

    // Values as the client's types hold them (a third in a double, a time to the millisecond
    // of one stored to the microsecond, a date) are not mistaken for changes.
    QVERIFY(da->locate(u"kh"_s, u"K1"_s));
    // 1/3 read into a double and multiplied by 3 gives 1.0. The original compared is the double as
    // read, and in_time is held only to the millisecond; neither may count as a change made by
    // someone else.
    da->setValue(u"je"_s, da->field(u"je"_s).asFloat() * 3);
    da->setValue(u"in_time"_s, da->field(u"in_time"_s).asDateTime().addSecs(60));
    da->setValue(u"csrq"_s, da->field(u"csrq"_s).asDate().addDays(1));
    da->applyUpdates();
    QCOMPARE(row(u"K1"_s).value(2).toDouble(), 1.0);

    // NULL originals: an edit of a NULL field passes; another user's edit of the same field,
    // read while it was NULL, is refused.
    auto dc = customers(b.get());
    QVERIFY(da->locate(u"kh"_s, u"K2"_s));
    QVERIFY(dc->locate(u"kh"_s, u"K2"_s));
    da->setValue(u"xm"_s, u"丙"_s);
    da->setValue(u"je"_s, 2.5);
    da->applyUpdates();
    dc->setValue(u"xm"_s, u"丁"_s);
    // da has since filled xm, so dc's NULL original no longer matches and the edit is refused.
    QVERIFY_THROWS_EXCEPTION(DataError, dc->applyUpdates());
    dc->cancelChanges();
    // in_time is still NULL in the database, so dc's NULL original matches and the edit passes.
    dc->setValue(u"in_time"_s, QDateTime(QDate(2024, 5, 1), QTime(8, 0)));   // still NULL: passes
    dc->applyUpdates();
    QCOMPARE(row(u"K2"_s).value(0).toString(), u"丙"_s);

    // A balance moves by relative updates: another user's edit of a different field of the
    // row, read before the balance moved, neither refuses nor undoes the move.
    Dataset bal(a.get(), u"select * from T_BAL where kh = 'B1'"_s);
    bal.setUpdateTable(u"T_BAL"_s);
    bal.setKeyFields({u"kh"_s});
    bal.open();
    Dataset hdr(b.get(), u"select * from T_HDR where 1=0"_s);
    hdr.setUpdateTable(u"T_HDR"_s);
    hdr.setKeyFields({u"id"_s});
    hdr.open();
    hdr.insert();
    hdr.setValue(u"id"_s, u"OPT1"_s);
    hdr.post();
    b->apply({&hdr}, {FollowUp::statement(u"update T_BAL set ye = ye + :d where kh = :kh"_s,
                                          {{u"d"_s, 5.5}, {u"kh"_s, u"B1"_s}})});
    bal.setValue(u"jf"_s, 3);
    // Only jf changed in bal, so only jf is written and checked. ye keeps the 5.5 from b's
    // relative update, as 623 confirms.
    bal.applyUpdates();
    const QVariantList b1 = vxtest::ownerRows(target, u"select ye, jf from T_BAL where kh = 'B1'"_s).rows.value(0);
    QCOMPARE(b1.value(0).toDouble(), 5.5);
    QCOMPARE(b1.value(1).toLongLong(), 3);
}

// Creates the test's main function without a GUI application object.
QTEST_GUILESS_MAIN(TestDataService)
#include "tst_dataservice.moc"

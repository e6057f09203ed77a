// The client side of the data service against a scripted transport: what goes on the wire for
// a change log and a unit of work, what stays when the server refuses, typed fields, hooks,
// navigation, SqlWhere placeholders and the numbering rule of GetNextDocNo.

#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/services.h"
#include "data/session.h"
#include "data/sqlwhere.h"
#include "data/storedproc.h"
#include "data/wire.h"

#include <QCborArray>
#include <QTcpServer>
#include <QtTest>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

// Answers like the engine would, from a handler per op; records every request.
class ScriptedTransport : public Transport {
public:
    // Every request is kept in send order, including the open sent by the fixture, so a test can
    // count requests before and after a step or pick one out with ofOp.
    QList<QCborMap> requests;
    // Answers every op except open; while it is empty, each request gets the plain ok answer.
    std::function<QCborMap(const QCborMap &)> handler;

    // The request is recorded before anything is answered, so refused and successful requests are
    // counted alike. Open is answered here with session S1 whatever the handler is, so a
    // connection can open before a test sets its handler, and the apply tests can check that S1 is
    // sent back.
    QCborMap roundTrip(const QCborMap &r) override
    {
        requests << r;
        const QString op = r.value(u"op"_s).toString();
        if (op == u"open"_s) {
            QCborMap a;
            a.insert(u"ok"_s, true);
            a.insert(u"sid"_s, u"S1"_s);
            return a;
        }
        if (handler)
            return handler(r);
        QCborMap a;
        a.insert(u"ok"_s, true);
        return a;
    }
    // Filters the recorded requests by their op and keeps their order, so first() is the earliest
    // and last() the latest of that kind.
    QList<QCborMap> ofOp(const QString &op) const
    {
        QList<QCborMap> out;
        for (const QCborMap &r : requests)
            if (r.value(u"op"_s).toString() == op)
                out << r;
        return out;
    }
};

// The smallest successful answer; every scripted answer starts from it.
QCborMap ok() { QCborMap a; a.insert(u"ok"_s, true); return a; }

// Three customers: kh (key), xm, jf (points), csrq (date), plus a joined column mdmc.
QCborMap customersAnswer()
{
    // Columns go out as maps of name and FieldType number, and rows as arrays in column order: six
    // columns, three rows. The rows differ only in kh, xm and jf.
    QCborMap a = ok();
    QCborArray cols;
    // Appends to cols by reference, so the order of the col calls below is the column order.
    auto col = [&](const QString &n, FieldType t) {
        QCborMap c; c.insert(u"n"_s, n); c.insert(u"t"_s, int(t)); cols.append(c);
    };
    col(u"kh"_s, FieldType::String);
    col(u"xm"_s, FieldType::String);
    col(u"jf"_s, FieldType::Integer);
    col(u"csrq"_s, FieldType::Date);
    col(u"ty"_s, FieldType::Boolean);
    col(u"mdmc"_s, FieldType::String);
    QCborArray rows;
    // Each row must append its cells in exactly the order of the col calls, or values land in the
    // wrong columns.
    auto row = [&](const QString &kh, const QString &xm, qint64 jf) {
        QCborArray r;
        r.append(kh); r.append(xm); r.append(jf);
        // The date goes out as a date-time at the start of the day; the Date column type is what
        // makes the dataset read it back as a QDate.
        r.append(QCborValue(QDate(1990, 5, 17).startOfDay()));
        // Sent as the integer 1 into a Boolean column; typedCaseInsensitiveFields checks that it
        // reads back as a bool.
        r.append(1);
        r.append(u"总店"_s);
        rows.append(r);
    };
    row(u"K001"_s, u"张三"_s, 10);
    row(u"K002"_s, u"李四"_s, 20);
    row(u"K003"_s, u"王五"_s, 30);
    a.insert(u"cols"_s, cols);
    a.insert(u"rows"_s, rows);
    return a;
}

// Member order matters: t is created first, conn then takes ownership of it, and ds uses conn. t
// stays a raw pointer that is valid as long as conn lives, and ds is destroyed before conn.
struct Fixture {
    ScriptedTransport *t = new ScriptedTransport;
    Connection conn{std::unique_ptr<Transport>(t)};
    Dataset ds{&conn};
    Fixture()
    {
        // Sent before the handler is set; roundTrip answers open itself.
        conn.open(u"VAVOR"_s, u"label"_s, u"00-11-22-33-44-55"_s);
        // Queries get the three customers and every other op a plain ok.
        t->handler = [](const QCborMap &r) {
            return r.value(u"op"_s).toString() == u"query"_s ? customersAnswer() : ok();
        };
        // The select joins another table, but changes go only to VX_gkzl, keyed by kh. mdmc is
        // marked read-only so that it is left out of what is written back.
        ds.setSql(u"select g.*, m.mdmc from VX_gkzl g join VX_mdzl m on m.mdbh = g.mdbh"_s);
        ds.setUpdateTable(u"VX_gkzl"_s);
        ds.setKeyFields({u"kh"_s});
        ds.setReadOnlyFields({u"mdmc"_s});
        // Sends the one query request, which the handler answers with customersAnswer.
        ds.open();
    }
};

// Turns a CBOR map into compact diagnostic text, so whole change messages can be compared as
// strings.
QString diag(const QCborMap &m) { return m.toCborValue().toDiagnosticNotation(QCborValue::Compact); }

} // namespace

// Each private slot runs as a test. A slot ending in _data supplies the rows that the slot of the
// same name runs once each.
class TestClient : public QObject {
    Q_OBJECT
private slots:
    void changeLog_data();
    void changeLog();
    void unitOfWorkIsOneRequest();
    void refusedUnitKeepsEveryChangeLog();
    void typedCaseInsensitiveFields();
    void packedCells_data();
    void packedCells();
    void packedBatchesHandedOnStayIntact();
    void packedRowsReadAsArrays();
    void navigationAndLocate();
    void hooks();
    void cancelChangesRestoresRows();
    void modelHeaderRoles();
    void sqlWhere_data();
    void sqlWhere();
    void appendWhereRenamesClashes();
    void placeholderScanner_data();
    void placeholderScanner();
    void nextDocNo_data();
    void nextDocNo();
    void serverTimeFallsBackWhenServerGone();
    void tlsBeyondLoopbackByDefault_data();
    void tlsBeyondLoopbackByDefault();
    void operationLogFailureGoesToLogFile();
    void backupMessages_data();
    void backupMessages();
};

// What the change log sends for each kind of local change.
void TestClient::changeLog_data()
{
    // The scenario number picks the edits that changeLog makes. The expected column is the
    // diagnostic text of the change message they must produce.
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("expected");
    QTest::newRow("edit one field: only it, with the original key and its original value")
        << 0 << uR"({"table": "VX_gkzl", "keys": ["kh"], "changes": [{"op": "u", "new": {"xm": "Zhang3F"}, "old": {"kh": "K001", "xm": "\u5F20\u4E09"}}]})"_s;
    QTest::newRow("edit the key: new key written, old key finds the row")
        << 1 << uR"({"table": "VX_gkzl", "keys": ["kh"], "changes": [{"op": "u", "new": {"kh": "K009"}, "old": {"kh": "K002"}}]})"_s;
    QTest::newRow("insert: assigned fields only, read-only column left out")
        << 2 << uR"({"table": "VX_gkzl", "keys": ["kh"], "changes": [{"op": "i", "new": {"jf": 0, "kh": "K100", "xm": "Zhao6"}}]})"_s;
    QTest::newRow("delete: the original key")
        << 3 << uR"({"table": "VX_gkzl", "keys": ["kh"], "changes": [{"op": "d", "old": {"kh": "K003"}}]})"_s;
    QTest::newRow("insert then delete: nothing")
        << 4 << uR"({"table": "VX_gkzl", "keys": ["kh"], "changes": []})"_s;
    QTest::newRow("edit back to the fetched value: nothing")
        << 5 << uR"({"table": "VX_gkzl", "keys": ["kh"], "changes": []})"_s;
    // The delete of K001 must come before the update of K002, because that is the order in which
    // they happened.
    QTest::newRow("edit after delete of another row keeps the order of events")
        << 6 << uR"({"table": "VX_gkzl", "keys": ["kh"], "changes": [{"op": "d", "old": {"kh": "K001"}}, {"op": "u", "new": {"jf": 25}, "old": {"jf": 20, "kh": "K002"}}]})"_s;
}

void TestClient::changeLog()
{
    QFETCH(int, scenario);
    QFETCH(QString, expected);
    // A fresh fixture for each row: every scenario starts from the three fetched rows with an
    // empty change log.
    Fixture f;
    Dataset &ds = f.ds;
    switch (scenario) {
    case 0:
        // Assigning through the field reference, named here in upper case, changes column xm. The
        // update then sends only xm as new, and the key plus the old xm as old.
        ds.first(); ds.edit(); ds.field(u"XM"_s) = u"Zhang3F"_s; ds.post();
        break;
    case 1:
        // Locate compares text without case, so k002 finds K002. setValue then enters edit on its
        // own, with no edit() call.
        QVERIFY(ds.locate(u"kh"_s, u"k002"_s));
        ds.setValue(u"kh"_s, u"K009"_s); ds.post();
        break;
    case 2:
        ds.insert(); ds.setValue(u"kh"_s, u"K100"_s); ds.setValue(u"xm"_s, u"Zhao6"_s);
        // The read-only column can be set locally, but the expected insert leaves mdmc out.
        ds.setValue(u"jf"_s, 0); ds.setValue(u"mdmc"_s, u"不写"_s); ds.post();
        break;
    case 3:
        ds.last(); ds.remove();
        break;
    case 4:
        // An insert that is posted and then removed leaves no entry at all.
        ds.insert(); ds.setValue(u"kh"_s, u"K100"_s); ds.post(); ds.remove();
        break;
    case 5:
        // Editing away from the fetched value and back again leaves no update.
        ds.first(); ds.setValue(u"xm"_s, u"李"_s); ds.post(); ds.setValue(u"xm"_s, u"张三"_s); ds.post();
        break;
    case 6:
        // Once K001 is removed, first() lands on K002. Its jf goes from 20 to 25, and the log
        // keeps the delete ahead of the update.
        ds.first(); ds.remove(); ds.first(); ds.setValue(u"jf"_s, 25); ds.post();
        break;
    }
    QCOMPARE(diag(ds.changeMessage()), expected);
    // hasChanges must be true exactly when the changes array is not empty. An expected text ending
    // in "[]}" marks the empty case.
    QCOMPARE(ds.hasChanges(), !expected.endsWith(u"[]}"_s));
}

void TestClient::unitOfWorkIsOneRequest()
{
    Fixture f;
    // The scripted handler answers any query with the three customers, whatever the where clause
    // says. The inserts below are written to VX_lines.
    Dataset lines(&f.conn);
    lines.setSql(u"select * from VX_gkzl where 1=0"_s);
    lines.setUpdateTable(u"VX_lines"_s);
    lines.setKeyFields({u"kh"_s});
    lines.open();
    // A second insert while this one is still open posts it first, which is why two inserts reach
    // the set.
    lines.insert(); lines.setValue(u"kh"_s, u"L1"_s);
    lines.insert(); lines.setValue(u"kh"_s, u"L2"_s);   // the open insert is posted by apply
    f.ds.first(); f.ds.setValue(u"jf"_s, 11); f.ds.post();
    Dataset untouched(&f.conn);   // a dataset without changes adds no set
    // Counting before the apply proves that the whole unit below goes out as exactly one request.
    const int before = int(f.t->requests.size());
    // outs holds one entry per follow-up, in order: an empty map for the statement and the out
    // values for the procedure call.
    f.t->handler = [](const QCborMap &) {
        QCborMap a = ok();
        QCborArray outs;
        QCborMap o; o.insert(u"GetDQDH"_s, u"XS1000001"_s);
        outs.append(QCborMap()); outs.append(o);
        a.insert(u"outs"_s, outs);
        return a;
    };
    // Datasets and follow-ups go into one apply message; the follow-ups carry named parameters.
    const QList<QVariantMap> outs = f.conn.apply(
        {&f.ds, &lines, &untouched},
        {FollowUp::statement(u"update VX_gkzl set jf = jf + :n where kh = :kh"_s, {{u"n"_s, 5}, {u"kh"_s, u"K001"_s}}),
         FollowUp::call(u"S_GetNextNumBM"_s, {{u"MainDJLX"_s, u"XS1"_s}})});
    QCOMPARE(f.t->requests.size(), before + 1);
    const QCborMap req = f.t->requests.last();
    QCOMPARE(req.value(u"op"_s).toString(), u"apply"_s);
    QCOMPARE(req.value(u"sid"_s).toString(), u"S1"_s);
    const QCborArray sets = req.value(u"sets"_s).toArray();
    // Two sets, not three: the untouched dataset adds nothing, and f.ds comes first, as it does in
    // the list.
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets.at(0).toMap().value(u"table"_s).toString(), u"VX_gkzl"_s);
    // The second set is lines, with its two inserts.
    QCOMPARE(sets.at(1).toMap().value(u"changes"_s).toArray().size(), 2);
    const QCborArray follow = req.value(u"follow"_s).toArray();
    QCOMPARE(follow.size(), 2);
    // A statement follow-up carries sql and params; a call follow-up carries proc.
    QCOMPARE(follow.at(0).toMap().value(u"sql"_s).toString().left(9), u"update VX"_s);
    QCOMPARE(follow.at(0).toMap().value(u"params"_s).toMap().value(u"n"_s).toInteger(), 5);
    QCOMPARE(follow.at(1).toMap().value(u"proc"_s).toString(), u"S_GetNextNumBM"_s);
    QCOMPARE(outs.size(), 2);
    // The answer's outs come back as one map per follow-up; index 1 is the procedure's.
    QCOMPARE(outs.at(1).value(u"GetDQDH"_s).toString(), u"XS1000001"_s);
    // On success every change log is cleared, and the insert that was still open has been posted.
    QVERIFY(!f.ds.hasChanges());
    QVERIFY(!lines.hasChanges());
    QCOMPARE(lines.state(), Dataset::State::Browse);
}

void TestClient::refusedUnitKeepsEveryChangeLog()
{
    Fixture f;
    // The log now holds an update of K001 followed by a delete of K003.
    f.ds.first(); f.ds.setValue(u"jf"_s, 99); f.ds.post();
    f.ds.last(); f.ds.remove();
    // A snapshot of the log, compared after the refusal and against what is finally sent.
    const QString before = diag(f.ds.changeMessage());
    // An error answer makes the connection throw DataError with this message.
    f.t->handler = [](const QCborMap &) { return wire::errorAnswer(u"违反唯一约束"_s); };
    try {
        // QFAIL is reached only if apply returns normally.
        f.conn.apply({&f.ds}, {FollowUp::call(u"SP_SPZL_kcsl"_s)});
        QFAIL("a refused unit of work must throw");
    } catch (const DataError &e) {
        QCOMPARE(e.message(), u"违反唯一约束"_s);
    }
    // The refused unit leaves the log exactly as it was, so the same changes can be sent again.
    QCOMPARE(diag(f.ds.changeMessage()), before);
    // the same unit goes through once the server accepts it
    f.t->handler = [](const QCborMap &) { return ok(); };
    f.ds.applyUpdates();
    QVERIFY(!f.ds.hasChanges());
    // The set sent on success is identical to the snapshot taken before the refusal.
    QCOMPARE(diag(f.t->ofOp(u"apply"_s).last().value(u"sets"_s).toArray().at(0).toMap()), before);
    // after the commit the edited value is the new original: editing it back is a change again
    f.ds.first(); f.ds.setValue(u"jf"_s, 10); f.ds.post();
    QVERIFY(f.ds.hasChanges());
}

void TestClient::typedCaseInsensitiveFields()
{
    Fixture f;
    Dataset &ds = f.ds;
    QCOMPARE(ds.rowCount(), 3);
    QCOMPARE(ds.field(u"XM"_s).asString(), u"张三"_s);
    // Field names match without case (Jf, XM, JF). An Integer column gives qint64 values.
    QCOMPARE(ds.field(u"Jf"_s).value().metaType().id(), int(QMetaType::LongLong));
    QCOMPARE(ds.field(u"csrq"_s).value().metaType().id(), int(QMetaType::QDate));
    QCOMPARE(ds.field(u"csrq"_s).asDate(), QDate(1990, 5, 17));
    // A date reads as text in yyyy-MM-dd form.
    QCOMPARE(ds.field(u"csrq"_s).asString(), u"1990-05-17"_s);
    QCOMPARE(ds.field(u"ty"_s).value().metaType().id(), int(QMetaType::Bool));
    ds.setValue(u"jf"_s, u"42"_s);   // text into an integer column is stored as the integer
    QCOMPARE(ds.value(u"JF"_s), QVariant(qint64(42)));
    // An unknown field name throws instead of giving a null value.
    QVERIFY_THROWS_EXCEPTION(DataError, ds.field(u"nosuch"_s));
    // parameters: ":name" in the text, values never pasted
    const QCborMap q = f.t->ofOp(u"query"_s).first();
    // The query sent by the fixture's open carries no limit entry.
    QVERIFY(!q.contains(u"limit"_s));
}

void TestClient::packedCells_data()
{
    // Rows cover null, both bools, several integer sizes down to the smallest qint64, a double,
    // plain, empty and non-ASCII text, bytes with and without content, date-times with and without
    // milliseconds, and a date.
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("small int") << QVariant(qint64(23));
    QTest::newRow("int") << QVariant(qint64(70000));
    QTest::newRow("negative") << QVariant(-300);
    QTest::newRow("64-bit") << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("double") << QVariant(-12.75);
    QTest::newRow("ascii") << QVariant(u"-1.25"_s);
    QTest::newRow("empty text") << QVariant(u""_s);
    QTest::newRow("chinese") << QVariant(u"依视路 钻晶"_s);
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2));
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    QTest::newRow("date") << QVariant(QDate(2026, 1, 2));
    QTest::newRow("date-time with ms") << QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 123)));
    QTest::newRow("empty bytes") << QVariant(QByteArray(""));
    QTest::newRow("false") << QVariant(false);
}

// A packed cell reads back as the same value sent as its own CBOR item would.
void TestClient::packedCells()
{
    QFETCH(QVariant, value);
    wire::PackedWriter w;
    w.put(value);
    // A second cell after the value shows that the reader stops exactly where the value ends.
    w.put(QVariant(qint64(7)));
    // The very bytes of the value's own CBOR item, so either reader takes it.
    const QByteArray item = wire::toCbor(value).toCbor();
    // The packed stream begins with the same bytes that the value's standalone CBOR item has.
    QCOMPARE(w.bytes().left(item.size()).toHex(), item.toHex());
    wire::PackedReader r(w.bytes());
    const QVariant back = r.next();
    // The expected value is the plain CBOR round trip rather than value itself, so the packed form
    // has to give whatever type that round trip gives.
    const QVariant expected = wire::fromCbor(wire::toCbor(value));
    QCOMPARE(back.metaType(), expected.metaType());
    QCOMPARE(back, expected);
    QCOMPARE(r.next(), QVariant(qint64(7)));
    QVERIFY(r.atEnd());
    // A cut payload is refused, never read short.
    const QByteArray cut = w.bytes().chopped(2);
    QVERIFY_THROWS_EXCEPTION(DataError, [&] {
        wire::PackedReader c(cut);
        while (true)
            c.next();
    }());
}

// A server packs batch after batch in one writer and hands each on while it is still queued:
// what was handed on keeps its cells whatever the writer writes next, cleared or not.
void TestClient::packedBatchesHandedOnStayIntact()
{
    // Reads every cell of a packed buffer as text until atEnd.
    auto texts = [](const QByteArray &packed) {
        QStringList out;
        wire::PackedReader r(packed);
        while (!r.atEnd())
            out << r.next().toString();
        return out;
    };
    wire::PackedWriter w;
    // A small reserve, so the batches below outgrow the buffer and make it reallocate.
    w.reserve(16);
    QList<QByteArray> handed;
    QList<QStringList> expected;
    for (int batch = 0; batch < 4; ++batch) {
        QStringList cells;
        // Batch sizes are 50, 100, 150 and 200 cells.
        for (int i = 0; i < 50 * (batch + 1); ++i) {   // each batch larger: the buffer grows
            cells << u"b%1-%2"_s.arg(batch).arg(i);
            // Writes a cell from a raw UTF-8 pointer and a byte length.
            w.putUtf8(cells.last().toUtf8().constData(), cells.last().toUtf8().size());
        }
        // The bytes are taken before clear or any further write. They must not change when the
        // writer later reuses or grows its buffer.
        handed << w.bytes();
        QCOMPARE(w.bytes().size(), w.size());
        expected << cells;
        // Even batches clear at once. Odd batches first write one more cell into the buffer that
        // was already handed on.
        if (batch % 2 == 0) {
            w.clear();
        } else {   // written on without a clear: the next bytes() holds both
            w.put(u"more"_s);
            // Without a clear, the writer keeps the cells already written, so bytes() now holds
            // the batch plus "more".
            QCOMPARE(texts(w.bytes()), cells + QStringList{u"more"_s});
            w.clear();
        }
    }
    // Each handed buffer still reads as its own batch alone: "more" was written after the hand-off
    // and does not show up.
    for (int batch = 0; batch < handed.size(); ++batch)
        QCOMPARE(texts(handed.at(batch)), expected.at(batch));
}

// The same answer packed and as arrays gives the same dataset, typed by the columns.
void TestClient::packedRowsReadAsArrays()
{
    // The reference dataset, answered with array rows.
    Fixture arrays;
    ScriptedTransport *t = new ScriptedTransport;
    Connection conn{std::unique_ptr<Transport>(t)};
    conn.open(u"VAVOR"_s, u"label"_s, u"00-11-22-33-44-55"_s);
    // Moves every cell of the array answer into one packed byte string under data. Cells go row
    // after row with no row markers, so only cols can split them back into rows.
    t->handler = [](const QCborMap &r) {
        if (r.value(u"op"_s).toString() != u"query"_s)
            return ok();
        QCborMap a = customersAnswer();
        wire::PackedWriter w;
        for (const QCborValue &row : a.value(u"rows"_s).toArray())
            for (const QCborValue &cell : row.toArray())
                w.put(wire::fromCbor(cell));
        a.remove(u"rows"_s);
        a.insert(u"data"_s, w.bytes());
        return a;
    };
    Dataset packed(&conn, u"select * from VX_gkzl"_s);
    packed.open();
    // The dataset asks for the packed form by sending pack set to true.
    QVERIFY(t->ofOp(u"query"_s).first().value(u"pack"_s).toBool());
    QCOMPARE(packed.rowCount(), arrays.ds.rowCount());
    for (int r = 0; r < packed.rowCount(); ++r)
        for (int c = 0; c < packed.columnCount(); ++c) {
            // Type and value must match cell by cell, so the packed path keeps column typing too.
            QCOMPARE(packed.value(r, c).metaType(), arrays.ds.value(r, c).metaType());
            QCOMPARE(packed.value(r, c), arrays.ds.value(r, c));
        }
}

void TestClient::navigationAndLocate()
{
    Fixture f;
    Dataset &ds = f.ds;
    QStringList seen;
    // The loop ends when next() passes the last row. eof is set there, but the current row stays
    // at 2, as checked below.
    for (ds.first(); !ds.eof(); ds.next())
        seen << ds.field(u"kh"_s).asString();
    QCOMPARE(seen, (QStringList{u"K001"_s, u"K002"_s, u"K003"_s}));
    QCOMPARE(ds.currentRow(), 2);
    ds.prior();
    QCOMPARE(ds.field(u"kh"_s).asString(), u"K002"_s);
    // Moves to the row that matches, here row 2.
    QVERIFY(ds.locate(u"XM"_s, u"王五"_s));
    QCOMPARE(ds.currentRow(), 2);
    QVERIFY(ds.locate(u"kh"_s, u"k001"_s));     // text compares without case
    // Locate also compares integers.
    QVERIFY(ds.locate(u"jf"_s, 20));
    QCOMPARE(ds.field(u"kh"_s).asString(), u"K002"_s);
    QVERIFY(!ds.locate(u"kh"_s, u"K404"_s));
    QCOMPARE(ds.currentRow(), 1);                // a failed locate leaves the row alone
    // moving away from an open edit posts it
    ds.setValue(u"xm"_s, u"改"_s);
    QCOMPARE(ds.state(), Dataset::State::Edit);
    // Moving to the next row posts the edit: the dataset is back in Browse with one change logged.
    ds.next();
    QCOMPARE(ds.state(), Dataset::State::Browse);
    QCOMPARE(ds.changeCount(), 1);
    // an empty result is at eof at once
    f.t->handler = [](const QCborMap &) {
        QCborMap a = customersAnswer();
        a.insert(u"rows"_s, QCborArray());
        return a;
    };
    // Reopening sends a fresh query.
    ds.open();
    ds.first();
    QVERIFY(ds.eof());
    // With no rows the current row is -1.
    QCOMPARE(ds.currentRow(), -1);
}

void TestClient::hooks()
{
    Fixture f;
    Dataset &ds = f.ds;
    int xmCalls = 0;
    // Registered as XM, but the hook receives the column's own spelling, xm.
    ds.onFieldChange(u"XM"_s, [&](Dataset &d, const QString &field) {
        ++xmCalls;
        QCOMPARE(field, u"xm"_s);
        // For example, a four-character name sets jf to 4.
        d.setValue(u"jf"_s, d.field(u"xm"_s).asString().size());   // a line rule writing another field
    });
    // Refuses any row with an empty kh by throwing from the before-post hook.
    ds.onBeforePost([](Dataset &d) {
        if (d.field(u"kh"_s).asString().isEmpty())
            throw DataError(u"卡号不能为空"_s);
    });
    int afterPosts = 0;
    ds.onAfterPost([&](Dataset &) { ++afterPosts; });

    ds.first();
    ds.setValue(u"xm"_s, u"张三"_s);           // same value: no hook
    QCOMPARE(xmCalls, 0);
    ds.setValue(u"xm"_s, u"欧阳小明"_s);
    QCOMPARE(xmCalls, 1);
    QCOMPARE(ds.field(u"jf"_s).asInt(), 4);
    // The before-post check passes for K001, and the after-post hook runs once.
    ds.post();
    QCOMPARE(afterPosts, 1);

    ds.insert();
    ds.setValue(u"xm"_s, u"无卡"_s);
    // The inserted row has no kh, so the before-post hook throws and post fails.
    QVERIFY_THROWS_EXCEPTION(DataError, ds.post());
    QCOMPARE(ds.state(), Dataset::State::Insert);   // refused: the row stays open for correction
    QCOMPARE(afterPosts, 1);
    // Cancel drops the open insert. Only the earlier update of K001 is left in the log.
    ds.cancel();
    QCOMPARE(ds.rowCount(), 3);
    QCOMPARE(ds.changeCount(), 1);
}

void TestClient::cancelChangesRestoresRows()
{
    Fixture f;
    Dataset &ds = f.ds;
    ds.first(); ds.setValue(u"xm"_s, u"X"_s); ds.post();
    ds.locate(u"kh"_s, u"K002"_s); ds.remove();
    ds.insert(); ds.setValue(u"kh"_s, u"K100"_s); ds.post();
    // Three changes are logged: an update, a delete and an insert.
    QCOMPARE(ds.changeCount(), 3);
    // Every change is undone: the edited value returns, the deleted row comes back, and the
    // inserted row goes.
    ds.cancelChanges();
    QVERIFY(!ds.hasChanges());
    QStringList rows;
    for (int i = 0; i < ds.rowCount(); ++i)
        rows << ds.value(i, u"kh"_s).toString() + u'/' + ds.value(i, u"xm"_s).toString();
    // K002 is back in its own place between the other two rows, not appended at the end.
    QCOMPARE(rows, (QStringList{u"K001/张三"_s, u"K002/李四"_s, u"K003/王五"_s}));
}

void TestClient::modelHeaderRoles()
{
    Fixture f;
    DatasetModel model(&f.ds);
    QCOMPARE(model.rowCount(), 3);
    // All six columns are shown, the read-only mdmc included.
    QCOMPARE(model.columnCount(), 6);
    // Custom header roles give each column's FieldType number and field name.
    QCOMPARE(model.headerData(2, Qt::Horizontal, FieldTypeRole).toInt(), int(FieldType::Integer));
    QCOMPARE(model.headerData(3, Qt::Horizontal, FieldNameRole).toString(), u"csrq"_s);
    // setTitle finds the column without case, and its title becomes the displayed header.
    model.setTitle(u"XM"_s, u"姓名"_s);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u"姓名"_s);
    QCOMPARE(model.data(model.index(0, 3)).toString(), u"1990-05-17"_s);
    // setData on row 1 moves the dataset's current row there and writes jf through the dataset.
    QVERIFY(model.setData(model.index(1, 2), 77));
    QCOMPARE(f.ds.currentRow(), 1);
    QCOMPARE(f.ds.field(u"jf"_s).asInt(), 77);
    // The model's row count follows the dataset's insert and cancel.
    f.ds.insert();
    QCOMPARE(model.rowCount(), 4);
    f.ds.cancel();
    QCOMPARE(model.rowCount(), 3);
}

void TestClient::sqlWhere_data()
{
    // text is the expected where text once generated names are collapsed to :w. valueCount is the
    // number of bound values.
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("valueCount");
    // An empty SqlWhere combined with and leaves the other side unchanged.
    QTest::newRow("empty and x is x") << 0 << u"mdbh = :md"_s << 1;
    QTest::newRow("same name on both sides is renamed") << 1 << u"(mdbh = :md) and (ckbh = :w)"_s << 2;
    QTest::newRow("or keeps both groups") << 2 << u"(xm like :a) or (sj like :a2)"_s << 2;
    QTest::newRow("in lists one placeholder per value") << 3 << u"mdbh in (:w, :w, :w)"_s << 3;
    // An empty in list becomes 1=0 with no values, so it matches no row.
    QTest::newRow("empty in matches nothing") << 4 << u"1=0"_s << 0;
}

void TestClient::sqlWhere()
{
    QFETCH(int, scenario);
    QFETCH(QString, text);
    QFETCH(int, valueCount);
    SqlWhere w;
    switch (scenario) {
    case 0: w = SqlWhere() && SqlWhere(u"mdbh = :md"_s, {{u"md"_s, u"MD001"_s}}); break;
    // Both sides use :md with different values. The left keeps md and the right gets a generated
    // name.
    case 1: w = SqlWhere(u"mdbh = :md"_s, {{u"md"_s, u"MD001"_s}}) && SqlWhere(u"ckbh = :md"_s, {{u"md"_s, u"CK01"_s}}); break;
    case 2: w = SqlWhere(u"xm like :a"_s, {{u"a"_s, u"%张%"_s}}) || SqlWhere(u"sj like :a2"_s, {{u"a2"_s, u"%138%"_s}}); break;
    case 3: w = SqlWhere::in(u"mdbh"_s, {u"A"_s, u"B"_s, u"C"_s}); break;
    case 4: w = SqlWhere::in(u"mdbh"_s, {}); break;
    }
    // generated names are process-unique ("w" + number): compare their shape
    QString shape = w.text();
    // Collapses each generated name such as :w12 to :w. Plain names are left alone.
    shape.replace(QRegularExpression(u":w\\d+"_s), u":w"_s);
    QCOMPARE(shape, text);
    QCOMPARE(w.values().size(), valueCount);
    // every placeholder has its value and every value its placeholder
    const QStringList names = sqlPlaceholders(w.text());
    for (const QString &n : names)
        QVERIFY2(w.values().contains(n), qPrintable(n));
    for (const QString &k : w.values().keys())
        QVERIFY2(names.contains(k), qPrintable(k));
    if (scenario == 1) {
        QCOMPARE(w.values().value(u"md"_s).toString(), u"MD001"_s);
        // The renamed placeholder keeps CK01 and is the last entry in values().
        QCOMPARE(w.values().values().last().toString(), u"CK01"_s);
    }
}

void TestClient::appendWhereRenamesClashes()
{
    Fixture f;
    Dataset &ds = f.ds;
    // The base query already uses md, bound below to MD001.
    ds.setSql(u"select * from VX_gkzl where mdbh = :md"_s);
    ds.setParam(u"md"_s, u"MD001"_s);
    const QString typed = u"O'Brien; drop table VX_gkzl"_s;   // what a user typed stays a value
    // The appended condition also uses :md. It must be renamed so that the existing md keeps its
    // value, and contains adds a third placeholder.
    ds.appendWhere(SqlWhere(u"xm = :md"_s, {{u"md"_s, typed}}) || SqlWhere::contains(u"sj"_s, u"138"_s));
    QVERIFY(!ds.sql().contains(u"O'Brien"_s));
    QCOMPARE(ds.param(u"md"_s).toString(), u"MD001"_s);
    const QStringList names = sqlPlaceholders(ds.sql());
    // Three distinct placeholders: md, the renamed one, and the one added by contains.
    QCOMPARE(names.size(), 3);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
    QVERIFY(ds.params().values().contains(typed));
    // A column name containing a semicolon and a space is refused.
    QVERIFY_THROWS_EXCEPTION(DataError, SqlWhere::equals(u"xm; delete"_s, 1));
    // A placeholder without a value, together with a value without a placeholder, is refused when
    // it is built.
    QVERIFY_THROWS_EXCEPTION(DataError, SqlWhere(u"xm = :a"_s, {{u"b"_s, 1}}));
}

void TestClient::placeholderScanner_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    // names lists the parameters in order of appearance. Text in quotes, :: casts, times inside
    // quotes, comments and quoted identifiers are not parameters.
    QTest::newRow("plain") << u"select * from t where a = :a and b=:b_2"_s << QStringList{u"a"_s, u"b_2"_s};
    QTest::newRow("quoted text is not a parameter") << u"select ':x', 'it''s :y' from t where c = :c"_s << QStringList{u"c"_s};
    QTest::newRow("casts and times") << u"select a::text, '12:30' from t where d = :d"_s << QStringList{u"d"_s};
    QTest::newRow("comments") << u"select 1 -- :no\nfrom t /* :nor */ where e = :e"_s << QStringList{u"e"_s};
    QTest::newRow("quoted identifier") << u"select \"a:b\" from t where f = :f"_s << QStringList{u"f"_s};
}

void TestClient::placeholderScanner()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QCOMPARE(sqlPlaceholders(sql), names);
    // Maps every real placeholder to its name with _r added.
    QHash<QString, QString> ren;
    for (const QString &n : names)
        ren.insert(n, n + u"_r"_s);
    QStringList renamed;
    for (const QString &n : names)
        renamed << n + u"_r"_s;
    // Renaming must touch only real placeholders: rescanning finds the new names in the same
    // order, and quoted or commented colons are left as they were.
    QCOMPARE(sqlPlaceholders(renamePlaceholders(sql, ren)), renamed);
}

// The store-number rule of GetNextDocNo, seen in the procedure call it sends.
void TestClient::nextDocNo_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("mainDjlx");   // empty = must fail before calling
    // mainDjlx is the MainDJLX the call must send. For example, MD003 drops its first two
    // characters and leading zeros, leaving 3, so XS becomes XS3.
    QTest::newRow("sales slip, leading zeros dropped") << u"MD003"_s << u"XS"_s << 1 << QString() << u"XS3"_s;
    QTest::newRow("store ten") << u"MD010"_s << u"DBD"_s << 1 << QString() << u"DBD10"_s;
    // Mode 2 works the same way: MD012 gives 12, so SPZLA becomes SPZLA12.
    QTest::newRow("product code mode 2") << u"MD012"_s << u"SPZLA"_s << 2 << u"A12"_s << u"SPZLA12"_s;
    QTest::newRow("customer mode 3") << u"MD001"_s << u"GKZL"_s << 3 << u"MD001"_s << u"GKZL1"_s;
    // Mode 4 sends the prefix alone and does not look at the store code.
    QTest::newRow("mode 4 takes the prefix") << u"MD001"_s << u"BB"_s << 4 << u"BB"_s << u"BB"_s;
    QTest::newRow("mode 4 ignores a bad store code") << u"总店"_s << u"BB"_s << 4 << u"BB"_s << u"BB"_s;
    // A letter after the first two characters is refused.
    QTest::newRow("letters after two characters fail") << u"MDX03"_s << u"XS"_s << 1 << QString() << QString();
    // No characters after the first two is refused.
    QTest::newRow("too short fails") << u"MD"_s << u"XS"_s << 1 << QString() << QString();
    QTest::newRow("mode 2 fails too") << u"ZD-1"_s << u"MDZL"_s << 2 << u"1"_s << QString();
    QTest::newRow("mode 3 fails too") << u"MD 3"_s << u"GKZL"_s << 3 << u"MD 3"_s << QString();
}

void TestClient::nextDocNo()
{
    QFETCH(QString, store);
    QFETCH(QString, prefix);
    QFETCH(int, mode);
    QFETCH(QString, extra);
    QFETCH(QString, mainDjlx);
    Fixture f;
    // Sends back MainDJLX plus 0001 as GetDQDH, so the returned number shows which MainDJLX was
    // sent.
    f.t->handler = [](const QCborMap &r) {
        QCborMap a = ok();
        QCborMap out;
        const QCborMap p = r.value(u"params"_s).toMap();
        out.insert(u"GetDQDH"_s, p.value(u"MainDJLX"_s).toString() + u"0001"_s);
        a.insert(u"out"_s, out);
        return a;
    };
    // The service functions go through this process-wide connection and read the store code from
    // the current Session.
    setServiceConnection(&f.conn);
    Session::current().storeCode = store;
    if (mainDjlx.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(DataError, GetNextDocNo(prefix, mode, extra));
        // A refused store code throws before any call request is sent.
        QVERIFY(f.t->ofOp(u"call"_s).isEmpty());
    } else {
        QCOMPARE(GetNextDocNo(prefix, mode, extra), mainDjlx + u"0001"_s);
        const QCborMap call = f.t->ofOp(u"call"_s).last();
        QCOMPARE(call.value(u"proc"_s).toString(), u"S_GetNextNumBM"_s);
        const QCborMap p = call.value(u"params"_s).toMap();
        // ISZBM carries the mode and ZBM carries extra.
        QCOMPARE(p.value(u"ISZBM"_s).toInteger(), mode);
        QCOMPARE(p.value(u"ZBM"_s).toString(), extra);
    }
    // Cleared before f is destroyed, so no later test reaches a connection that no longer exists.
    setServiceConnection(nullptr);
}

void TestClient::serverTimeFallsBackWhenServerGone()
{
    // a port that was free a moment ago: nothing listens there
    QTcpServer probe;
    // Takes a free local port and releases it, so nothing should be listening there.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    TransportOptions o;
    o.address = u"127.0.0.1"_s;
    o.port = port;
    // A two-second timeout bounds how long the failing open can wait.
    o.timeoutSeconds = 2;
    Connection conn(makeTransport(o));
    QVERIFY_THROWS_EXCEPTION(DataError, conn.open(u"VAVOR"_s, u"l"_s, u"m"_s));
    // The scripted prompter records messages instead of showing them; none are expected here.
    ScriptedPrompter prompter;
    setPrompter(&prompter);
    setServiceConnection(&conn);
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime t = GetServerTime();
    // With no reachable server, GetServerTime gives local time without prompting, within one
    // second either side.
    QVERIFY(t >= before.addSecs(-1) && t <= QDateTime::currentDateTime().addSecs(1));
    QVERIFY(prompter.shown.isEmpty());
    setServiceConnection(nullptr);
    setPrompter(nullptr);
    // Options built from "local" alone are refused by makeTransport.
    QVERIFY_THROWS_EXCEPTION(DataError, makeTransport(TransportOptions{u"local"_s}));
}

void TestClient::tlsBeyondLoopbackByDefault_data()
{
    // A loopback address or localhost in any case gives http; any other host gives https. An
    // explicit scheme or port wins, 9981 is the default port, and surrounding spaces are trimmed.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("forceTls");
    QTest::addColumn<QString>("url");
    QTest::newRow("loopback address") << u"127.0.0.1"_s << false << u"http://127.0.0.1:9981"_s;
    QTest::newRow("other loopback address") << u"127.0.0.5"_s << false << u"http://127.0.0.5:9981"_s;
    QTest::newRow("localhost") << u"LocalHost"_s << false << u"http://LocalHost:9981"_s;
    QTest::newRow("IPv6 loopback") << u"[::1]"_s << false << u"http://[::1]:9981"_s;
    QTest::newRow("shop network address") << u" 192.168.1.20 "_s << false << u"https://192.168.1.20:9981"_s;
    QTest::newRow("host name") << u"erp.chain.example"_s << false << u"https://erp.chain.example:9981"_s;
    QTest::newRow("plain HTTP asked for") << u"http://192.168.1.20"_s << false << u"http://192.168.1.20:9981"_s;
    QTest::newRow("https with port") << u"https://erp.chain.example:8443"_s << false << u"https://erp.chain.example:8443"_s;
    // Forcing TLS turns https on even for loopback.
    QTest::newRow("TLS forced on loopback") << u"127.0.0.1"_s << true << u"https://127.0.0.1:9981"_s;
}

void TestClient::tlsBeyondLoopbackByDefault()
{
    QFETCH(QString, address);
    QFETCH(bool, forceTls);
    QFETCH(QString, url);
    TransportOptions o;
    o.address = address;
    o.tls = forceTls;
    QCOMPARE(resolveHttpEndpoint(o).url(), url);
    // An address of only spaces is refused, just like an empty one.
    o.address = u"  "_s;
    QVERIFY_THROWS_EXCEPTION(DataError, resolveHttpEndpoint(o));
}

void TestClient::operationLogFailureGoesToLogFile()
{
    QTemporaryDir dir;
    // Points the program folder at a temporary directory, and prepareFolders creates the folders
    // there, so the log file is written inside it.
    setProgramDir(dir.path());
    prepareFolders();
    Fixture f;
    // Every request is refused with this message.
    f.t->handler = [](const QCborMap &) { return wire::errorAnswer(u"日志表不存在"_s); };
    setServiceConnection(&f.conn);
    // The refusal is caught and written to the day's log file instead of being thrown.
    AddOperationLog(u"ADMIN"_s, u"1.2.3.4"_s, u"PC"_s, u"功能使用"_s, u"进入销售单"_s);   // no throw
    setServiceConnection(nullptr);
    QFile log(logFilePathFor(QDate::currentDate()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromLocal8Bit(log.readAll()).contains(u"日志表不存在"_s));
}

void TestClient::backupMessages_data()
{
    // The answer value sets Ret, and -1 makes the backup call fail. title and text are the one
    // message expected, and logged says whether SP_AddLogs is then called.
    QTest::addColumn<int>("answer");   // 1 written, 0 not written, -1 refused
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("logged");
    QTest::newRow("written") << 1 << u"信息提示"_s << u"数据库已经备份到服务器[ vx.bak ]！"_s << true;
    QTest::newRow("not written") << 0 << u"信息提示"_s << u"数据库备份失败！"_s << false;
    QTest::newRow("refused") << -1 << u"错误提示"_s << u"数据库备份失败！磁盘已满"_s << false;
}

void TestClient::backupMessages()
{
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, logged);
    Fixture f;
    // Refuses only the backup procedure, and only when answer is below zero. Every other call,
    // SP_AddLogs included, gets ok with Ret set to answer.
    f.t->handler = [answer](const QCborMap &r) {
        if (r.value(u"proc"_s).toString() == u"SP_BackupDB"_s && answer < 0)
            return wire::errorAnswer(u"磁盘已满"_s);
        QCborMap a = ok();
        QCborMap out;
        out.insert(u"Ret"_s, answer);
        a.insert(u"out"_s, out);
        return a;
    };
    ScriptedPrompter prompter;
    setPrompter(&prompter);
    setServiceConnection(&f.conn);
    Session::current().storeCode = u"MD001"_s;
    Session::current().userCode = u"ADMIN"_s;
    // BackupDatabase returns true only when Ret is 1.
    QCOMPARE(BackupDatabase(u"vx.bak"_s), answer == 1);
    // Each outcome shows exactly one message.
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.first().title, title);
    QCOMPARE(prompter.shown.first().text, text);
    const QList<QCborMap> calls = f.t->ofOp(u"call"_s);
    // The first call is the backup, and it carries the file name as savePath.
    QCOMPARE(calls.first().value(u"params"_s).toMap().value(u"savePath"_s).toString(), u"vx.bak"_s);
    // The operation log is written only after a successful backup.
    QCOMPARE(calls.size(), logged ? 2 : 1);
    if (logged) {
        const QCborMap p = calls.last().value(u"params"_s).toMap();
        QCOMPARE(calls.last().value(u"proc"_s).toString(), u"SP_AddLogs"_s);
        QCOMPARE(p.value(u"czlx"_s).toString(), u"系统备份"_s);
        QCOMPARE(p.value(u"cznr"_s).toString(), u"系统数据库备份"_s);
        // The log entry takes its store code from the current Session.
        QCOMPARE(p.value(u"mdbh"_s).toString(), u"MD001"_s);
    }
    setServiceConnection(nullptr);
    setPrompter(nullptr);
}

// Runs every test slot under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"

// The booking core and the stock procedures through logged-in client connections on the real
// engine and the real document tables, SQLite always and PostgreSQL when VX_TEST_PG is set:
// every booking kind in its direction with its ledger rows, a retry and a failing unit that
// change nothing, the valuation rules, batches, refusals, rights, the stock check, the power
// matrix (two users at once), the conversion kinds through the core, and the views.

#include "stockworld.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "server/backend.h"
#include "server/engine.h"
#include "server/procedures/stockcore.h"

#include <QTest>

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;
using namespace stocktest;

namespace {

constexpr double kEps = 1e-6;

Line line(const QString &spid, double qty, double price = 0, const QString &ph = {})
{
    Line l;
    l.spid = spid;
    l.qty = qty;
    l.price = price;
    l.ph = ph;
    return l;
}

Doc doc(int kind, QList<Line> lines, const QString &ckbh = u"W01"_s, const QString &rcbh = {})
{
    Doc d;
    d.kind = kind;
    d.lines = std::move(lines);
    d.ckbh = ckbh;
    d.rcbh = rcbh;
    return d;
}

// Books a new document and fails the test when the server refuses it.
#define BOOK(conn, d)                                                                                                 \
    do {                                                                                                              \
        const QString bookError = saveAndBook(conn, d);                                                               \
        QVERIFY2(bookError.isEmpty(), qPrintable(bookError));                                                         \
    } while (false)

QString callError(vx::Connection &c, const QString &proc, const QVariantMap &params, vx::CallResult *out = nullptr)
{
    try {
        const vx::CallResult r = c.call(proc, params);
        if (out)
            *out = r;
        return {};
    } catch (const vx::DataError &e) {
        return e.message();
    }
}

// What the approving window writes into the header in the same unit before it books: the loss
// report sets its flag itself, the approval kinds set the approver.
QList<vx::FollowUp> clientApproval(const Doc &d)
{
    const QVariantMap p{{u"id"_s, d.id}};
    switch (d.kind) {
    case 3: return {vx::FollowUp::statement(u"UPDATE VX_bsd SET sh = 1, shy = 'K1' WHERE id = :id"_s, p)};
    case 4: return {vx::FollowUp::statement(u"UPDATE vx_DBD SET shy = 'K1' WHERE id = :id"_s, p)};
    case 6:
    case 7: return {vx::FollowUp::statement(u"UPDATE VX_cgdhd SET shy = 'K1' WHERE id = :id"_s, p)};
    default: return {};
    }
}

QString approve(vx::Connection &c, const Doc &d, const QList<vx::FollowUp> &after = {})
{
    try {
        c.apply({}, clientApproval(d) + QList<vx::FollowUp>{bookCall(d)} + after);
        return {};
    } catch (const vx::DataError &e) {
        return e.message();
    }
}

struct Snapshot {
    StockRow w1, w2;
    int ledger = 0;
    int flag = 0;
    bool operator==(const Snapshot &o) const
    {
        return w1.exists == o.w1.exists && w2.exists == o.w2.exists && qAbs(w1.sl - o.w1.sl) < kEps
            && qAbs(w2.sl - o.w2.sl) < kEps && qAbs(w1.cbj - o.w1.cbj) < kEps && qAbs(w2.cbj - o.w2.cbj) < kEps
            && ledger == o.ledger && flag == o.flag;
    }
};

Snapshot snapshot(World &w, const Doc &d, const QString &spid)
{
    return {stockRow(w, u"W01"_s, spid), stockRow(w, u"W02"_s, spid), ledgerRows(w, d.id), approvedFlag(w, d)};
}

QString describe(const Snapshot &s)
{
    return u"W01 %1/%2/%3 W02 %4/%5/%6 ledger %7 flag %8"_s.arg(s.w1.exists).arg(s.w1.sl).arg(s.w1.cbj)
        .arg(s.w2.exists).arg(s.w2.sl).arg(s.w2.cbj).arg(s.ledger).arg(s.flag);
}

// Runs body(0) ... body(n - 1) on n threads released together, and waits for them all.
void together(int n, const std::function<void(int)> &body)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n)
                std::this_thread::yield();
            body(i);
        });
    for (auto &t : threads)
        t.join();
}

const vx::FollowUp kFailing = vx::FollowUp::statement(u"UPDATE VX_no_such_table SET x = 1"_s);

} // namespace

class TstStockProcs : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { pricetest::dropWorlds(); }

    void bookEachKind_data();
    void bookEachKind();
    void valuation_data();
    void valuation();
    void batchesMoveWithTheirDates_data() { backends(); }
    void batchesMoveWithTheirDates();
    void refusals_data();
    void refusals();
    void rights_data() { backends(); }
    void rights();
    void oneDocumentTwoClients_data() { backends(); }
    void oneDocumentTwoClients();
    void manyClientsSameItems_data() { backends(); }
    void manyClientsSameItems();
    void clientsCannotWriteStock_data();
    void clientsCannotWriteStock();
    void stockCheck_data() { backends(); }
    void stockCheck();
    void powerMatrix_data() { backends(); }
    void powerMatrix();
    void powerMatrixRefusals_data() { backends(); }
    void powerMatrixRefusals();
    void twoMatricesAtOnce_data() { backends(); }
    void twoMatricesAtOnce();
    void conversionThroughTheCore_data() { backends(); }
    void conversionThroughTheCore();
    void views_data() { backends(); }
    void views();

private:
    void backends()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }
};

// ---------------------------------------------------------------------------------------------
// Every kind on its real tables: draft, a failing approval unit, the approval, a retry.

void TstStockProcs::bookEachKind_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("w1");        // W01 after (opening stock 10 at cost 5)
    QTest::addColumn<double>("w2");        // W02 after (-1: no row)
    QTest::addColumn<QList<int>>("djlx");  // the ledger kinds the document books
    struct Case { const char *name; int kind; double w1, w2; QList<int> djlx; };
    const QList<Case> cases = {
        {"sale 0 out of W01", 0, 7, -1, {3}},
        {"sales return 1 into W01", 1, 13, -1, {4}},
        {"loss 3 out of W01", 3, 7, -1, {7}},
        {"transfer 4 W01 to W02", 4, 7, 3, {5, 6}},
        {"stocktake 5 counts 7 in W01", 5, 7, -1, {8}},
        {"stock-in 6 into W01", 6, 13, -1, {1}},
        {"purchase return 7 out of W01", 7, 7, -1, {2}},
    };
    for (const QString &b : backendNames())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(c.name)))
                << b << c.kind << c.w1 << c.w2 << c.djlx;
}

void TstStockProcs::bookEachKind()
{
    QFETCH(QString, backend);
    QFETCH(int, kind);
    QFETCH(double, w1);
    QFETCH(double, w2);
    QFETCH(QList<int>, djlx);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString item = freshLens(w, 4, 30);
    Doc opening = doc(6, {line(item, 10, 5)});
    BOOK(c, opening);

    // The draft: saved, nothing booked.
    Doc d = doc(kind, {line(item, kind == 5 ? 7 : 3, 20)}, u"W01"_s, kind == 4 ? u"W02"_s : QString());
    save(c, d);
    const Snapshot draft = snapshot(w, d, item);
    QCOMPARE(draft.w1.sl, 10.0);
    QCOMPARE(draft.ledger, 0);
    QCOMPARE(draft.flag, kind == 1 ? 1 : 0);

    // A unit that fails after the booking leaves stock, ledger and flag as they were.
    const QString failed = approve(c, d, {kFailing});
    QVERIFY(!failed.isEmpty());
    QVERIFY2(snapshot(w, d, item) == draft, qPrintable(describe(snapshot(w, d, item))));

    // The approval.
    const QString error = approve(c, d);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Snapshot booked = snapshot(w, d, item);
    QCOMPARE(booked.w1.sl, w1);
    QCOMPARE(booked.w2.exists, w2 >= 0);
    if (w2 >= 0)
        QCOMPARE(booked.w2.sl, w2);
    QCOMPARE(booked.flag, 1);
    QCOMPARE(w.scalar(u"SELECT shy FROM %1 WHERE id = ?"_s.arg(kind <= 1 ? u"VX_xsdd"_s : kind == 3 ? u"VX_bsd"_s
                                                             : kind == 4 ? u"vx_DBD"_s : kind == 5 ? u"VX_pdd"_s
                                                                                                   : u"VX_cgdhd"_s),
                       {d.id}).toString(),
             u"K1"_s);
    QList<int> kinds;
    for (const QVariantList &r : w.rows(u"SELECT djlx, rksl, cksl, djbh, mxid FROM VX_kcls WHERE id = ? ORDER BY djlx"_s,
                                        {d.id})) {
        kinds << r.value(0).toInt();
        QCOMPARE(r.value(3).toString(), d.djbh);
        QCOMPARE(r.value(4).toString(), d.lines.first().mxid);
    }
    QCOMPARE(kinds, djlx);
    // The ledger holds every quantity: its rows sum to the stock of each row touched.
    QCOMPARE(ledgerQty(w, u"W01"_s, item), booked.w1.sl);
    QCOMPARE(ledgerQty(w, u"W02"_s, item), booked.w2.sl);

    // A retry changes nothing and says so.
    QCOMPARE(approve(c, d), u"此单已审核"_s);
    QVERIFY2(snapshot(w, d, item) == booked, qPrintable(describe(snapshot(w, d, item))));
}

// ---------------------------------------------------------------------------------------------
// Valuation: each rule of docs/stock.md with a row.

namespace {

struct Step {
    int kind;
    QString ckbh;
    QString rcbh;
    double qty;
    double price;
    QString ph;
    int zb = 0;
    bool returnOfSale = false;   // a sales return of the last sale (its ydbh)
};

struct Expect {
    QString ckbh;
    QString ph;
    double sl;
    double cbj;
};

struct ValuationCase {
    const char *name;
    double itemCost;   // the item's cost in the price table (a row created by an issue starts there)
    QList<Step> steps;
    QList<Expect> expect;
};

const QList<ValuationCase> &valuationCases()
{
    static const QList<ValuationCase> cases = {
        {"moving average on a receipt", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {6, u"W01"_s, {}, 10, 8, {}}},
         {{u"W01"_s, {}, 20, 6.5}}},
        {"receipt after the stock went to zero takes its price", 0,
         {{6, u"W01"_s, {}, 5, 5, {}}, {0, u"W01"_s, {}, 5, 20, {}}, {6, u"W01"_s, {}, 4, 9, {}}},
         {{u"W01"_s, {}, 4, 9}}},
        {"receipt onto negative stock takes its price", 4,
         {{0, u"W01"_s, {}, 2, 20, {}}, {6, u"W01"_s, {}, 5, 9, {}}},
         {{u"W01"_s, {}, 3, 9}}},
        {"an issue from a missing row creates it negative at the item's cost", 4,
         {{0, u"W01"_s, {}, 2, 20, {}}},
         {{u"W01"_s, {}, -2, 4}}},
        {"an issue leaves the cost", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {0, u"W01"_s, {}, 3, 20, {}}, {3, u"W01"_s, {}, 1, 5, {}},
          {7, u"W01"_s, {}, 1, 6, {}}},
         {{u"W01"_s, {}, 5, 5}}},
        {"a transfer carries the out-warehouse's cost", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {6, u"W02"_s, {}, 4, 8, {}}, {4, u"W01"_s, u"W02"_s, 6, 0, {}}},
         {{u"W01"_s, {}, 4, 5}, {u"W02"_s, {}, 10, 6.2}}},
        {"a transfer into an empty warehouse", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {4, u"W01"_s, u"W02"_s, 3, 0, {}}},
         {{u"W01"_s, {}, 7, 5}, {u"W02"_s, {}, 3, 5}}},
        {"a gift comes in at 0", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {6, u"W01"_s, {}, 10, 7, {}, 1}},
         {{u"W01"_s, {}, 20, 2.5}}},
        {"a sales return comes back at its sale's cost", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {0, u"W01"_s, {}, 2, 30, {}}, {6, u"W01"_s, {}, 10, 11, {}},
          {1, u"W01"_s, {}, 2, 30, {}, 0, true}},
         {{u"W01"_s, {}, 20, 8.0}}},
        {"a stocktake gain on an empty row takes the line's cost", 0,
         {{5, u"W01"_s, {}, 6, 7, {}}},
         {{u"W01"_s, {}, 6, 7}}},
        {"a stocktake gain keeps the cost while stock is held", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {5, u"W01"_s, {}, 12, 9, {}}},
         {{u"W01"_s, {}, 12, 5}}},
        {"a stocktake loss", 0,
         {{6, u"W01"_s, {}, 10, 5, {}}, {5, u"W01"_s, {}, 7, 9, {}}},
         {{u"W01"_s, {}, 7, 5}}},
        {"a line without a batch books the row without a batch", 4,
         {{6, u"W01"_s, {}, 5, 5, u"P1"_s}, {0, u"W01"_s, {}, 2, 20, {}}},
         {{u"W01"_s, u"P1"_s, 5, 5}, {u"W01"_s, {}, -2, 4}}},
        {"a batch line books its batch", 0,
         {{6, u"W01"_s, {}, 5, 5, u"P1"_s}, {6, u"W01"_s, {}, 3, 6, u"P2"_s}, {0, u"W01"_s, {}, 2, 20, u"P1"_s}},
         {{u"W01"_s, u"P1"_s, 3, 5}, {u"W01"_s, u"P2"_s, 3, 6}}},
    };
    return cases;
}

} // namespace

void TstStockProcs::valuation_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("index");
    for (const QString &b : backendNames())
        for (int i = 0; i < valuationCases().size(); ++i)
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(valuationCases().at(i).name))) << b << i;
}

void TstStockProcs::valuation()
{
    QFETCH(QString, backend);
    QFETCH(int, index);
    const ValuationCase &vc = valuationCases().at(index);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString item = freshLens(w, vc.itemCost, 30);
    QString lastSale;
    for (const Step &s : vc.steps) {
        Line l = line(item, s.qty, s.price, s.ph);
        l.zb = s.zb;
        Doc d = doc(s.kind, {l}, s.ckbh, s.rcbh);
        if (s.returnOfSale)
            d.ydbh = lastSale;
        BOOK(c, d);
        if (s.kind == 0)
            lastSale = d.djbh;
    }
    for (const Expect &e : vc.expect) {
        const StockRow r = stockRow(w, e.ckbh, item, e.ph);
        QVERIFY2(r.exists, qPrintable(e.ckbh + u'/' + e.ph));
        QCOMPARE(r.sl, e.sl);
        QVERIFY2(qAbs(r.cbj - e.cbj) < 1e-4, qPrintable(u"cost %1, expected %2"_s.arg(r.cbj).arg(e.cbj)));
        QCOMPARE(ledgerQty(w, e.ckbh, item, e.ph), e.sl);
        QVERIFY(r.cbj >= 0);
    }
}

void TstStockProcs::batchesMoveWithTheirDates()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString item = freshLens(w);
    const QDate made = QDate::currentDate().addMonths(-2), expires = QDate::currentDate().addDays(20);
    Line in = line(item, 6, 5, u"P7"_s);
    in.scrq = made;
    in.yxq = expires;
    Doc receipt = doc(6, {in});
    BOOK(c, receipt);
    Doc move = doc(4, {line(item, 2, 0, u"P7"_s)}, u"W01"_s, u"W02"_s);
    BOOK(c, move);
    for (const QString &ckbh : {u"W01"_s, u"W02"_s}) {
        const QVariantList r = w.rows(u"SELECT scrq, yxq, xqts, sl, ckmc, ph FROM V_kczl_jxq WHERE ckbh = ? AND spid = ?"_s,
                                      {ckbh, item}).value(0);
        QCOMPARE(r.value(0).toDate(), made);
        QCOMPARE(r.value(1).toDate(), expires);
        QCOMPARE(r.value(2).toInt(), 20);
        QCOMPARE(r.value(3).toDouble(), ckbh == u"W01"_s ? 4.0 : 2.0);
        QCOMPARE(r.value(5).toString(), u"P7"_s);
    }
    // A row without a batch is no batch row.
    Doc plain = doc(6, {line(item, 1, 5)});
    BOOK(c, plain);
    QCOMPARE(w.scalar(u"SELECT count(*) FROM V_kczl_jxq WHERE spid = ?"_s, {item}).toInt(), 2);
}

// ---------------------------------------------------------------------------------------------
// Refusals: each is refused whole, before anything is written.

void TstStockProcs::refusals_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    const char *cases[][2] = {
        {"unknown item", "商品[Z0001]不存在"},
        {"a lens product is no item", "商品[A10001]不存在"},
        {"unknown warehouse", "仓库[W77]不存在"},
        {"document without lines", "明细没有数据"},
        {"kind 2", "记账类型[2]无效"},
        {"transfer into its own warehouse", "调出仓与调入仓不能一样"},
        {"transfer without in-warehouse", "调出仓与调入仓不能为空"},
        {"negative quantity", "数量不能为负数"},
        {"negative price", "单价不能为负数"},
        {"line warehouse differs from the header's", "仓库与单据不一致"},
        {"stock-in booking of a purchase order", "类型与记账类型不符"},
        {"an item counted twice", "在盘点单中重复"},
        {"unknown document", "不存在"},
        {"a sale line without warehouse", "的仓库不能为空"},
    };
    for (const QString &b : backendNames())
        for (int i = 0; i < int(std::size(cases)); ++i)
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(cases[i][0])))
                << b << i << QString::fromUtf8(cases[i][1]);
}

void TstStockProcs::refusals()
{
    QFETCH(QString, backend);
    QFETCH(int, index);
    QFETCH(QString, expected);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString item = freshLens(w, 4);
    const QString other = freshLens(w, 4);
    Doc d;
    switch (index) {
    case 0: d = doc(6, {line(item, 1, 5), line(u"Z0001"_s, 1, 5)}); break;
    case 1: d = doc(6, {line(item, 1, 5), line(u"A10001"_s, 1, 5)}); break;
    case 2: d = doc(6, {line(item, 1, 5)}, u"W77"_s); break;
    case 3: d = doc(3, {}); break;
    case 4: d = doc(6, {line(item, 1, 5)}); break;
    case 5: d = doc(4, {line(item, 1)}, u"W01"_s, u"W01"_s); break;
    case 6: d = doc(4, {line(item, 1)}, u"W01"_s, {}); break;
    case 7: d = doc(0, {line(other, 1, 5), line(item, -1, 5)}); break;
    case 8: d = doc(6, {line(other, 1, 5), line(item, 1, -5)}); break;
    case 9: {
        d = doc(3, {line(other, 1, 5), line(item, 1, 5)});
        d.lines[1].ckbh = u"W02"_s;
        break;
    }
    case 10: d = doc(6, {line(item, 1, 5)}); d.purchaseDjnb = 1; break;
    case 11: d = doc(5, {line(item, 3, 5), line(item, 4, 5)}); break;
    case 12: d = doc(6, {line(item, 1, 5)}); break;
    case 13: {
        d = doc(0, {line(item, 1, 5)});
        d.lines[0].ckbh = u" "_s;
        break;
    }
    }
    save(c, d);
    Doc target = d;
    if (index == 4)
        target.kind = 2;
    if (index == 12)
        target.id = u"00000000000000000000000000000000"_s;
    QString error;
    try {
        c.apply({}, clientApproval(d) + QList<vx::FollowUp>{bookCall(target)});
    } catch (const vx::DataError &e) {
        error = e.message();
    }
    QVERIFY2(error.contains(expected), qPrintable(error));
    QCOMPARE(ledgerRows(w, d.id), 0);
    QCOMPARE(approvedFlag(w, d), 0);
    for (const QString &spid : {item, other})
        for (const QString &ckbh : {u"W01"_s, u"W02"_s})
            QVERIFY(!stockRow(w, ckbh, spid).exists);
}

void TstStockProcs::rights()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    const QString item = freshLens(w);

    // Without the approval right nothing is booked.
    Doc d = doc(6, {line(item, 2, 5)});
    QCOMPARE(saveAndBook(w.login(u"K3"_s), d), u"用户[K3]没有[审核]权限"_s);
    QVERIFY(!stockRow(w, u"W01"_s, item).exists);

    // "查本门店": only documents of the store the user logged in to.
    Doc elsewhere = doc(6, {line(item, 2, 5)}, u"W03"_s);
    elsewhere.mdbh = u"MD002"_s;
    QCOMPARE(saveAndBook(w.login(u"K2"_s, u"MD001"_s), elsewhere), u"用户[K2]只能处理本门店的单据"_s);
    QVERIFY(!stockRow(w, u"W03"_s, item).exists);
    Doc here = doc(6, {line(item, 2, 5)});
    QCOMPARE(saveAndBook(w.login(u"K2"_s, u"MD001"_s), here), QString());
    QCOMPARE(stockRow(w, u"W01"_s, item).sl, 2.0);
    // ADMIN is never limited to a store.
    Doc admin = doc(6, {line(item, 2, 5)}, u"W03"_s);
    admin.mdbh = u"MD002"_s;
    QCOMPARE(saveAndBook(w.login(u"ADMIN"_s), admin), QString());
    QCOMPARE(stockRow(w, u"W03"_s, item).sl, 2.0);
}

void TstStockProcs::oneDocumentTwoClients()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    const QString item = freshLens(w);
    vx::Connection &first = w.login(u"K1"_s, u"MD001"_s, 0);
    vx::Connection &second = w.login(u"K1"_s, u"MD001"_s, 1);
    Doc d = doc(6, {line(item, 5, 5), line(freshLens(w), 1, 5)});
    save(first, d);
    QString errors[2];
    vx::Connection *conns[2] = {&first, &second};
    together(2, [&](int i) { errors[i] = approve(*conns[i], d); });
    QCOMPARE(int(errors[0].isEmpty()) + int(errors[1].isEmpty()), 1);
    QCOMPARE(errors[0] + errors[1], u"此单已审核"_s);
    QCOMPARE(stockRow(w, u"W01"_s, item).sl, 5.0);
    QCOMPARE(ledgerRows(w, d.id), 2);
}

// Several clients book at once against the same items: transfers both ways between W01 and
// W02 (their rows are taken in opposite document order), sales and receipts, each document's
// lines in shuffled order, and some units sent twice as a client re-sends a request it had no
// answer for. At the end every row holds exactly what its documents moved, and its ledger rows
// sum to it: nothing lost, nothing doubled, no unit refused for a lock.
void TstStockProcs::manyClientsSameItems()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    constexpr int kClients = 4, kDocs = 30, kItems = 5;
    QStringList items;
    for (int i = 0; i < kItems; ++i)
        items << freshLens(w, 5, 30);
    vx::Connection *conns[kClients];
    for (int i = 0; i < kClients; ++i)
        conns[i] = &w.login(i % 2 ? u"K2"_s : u"K1"_s, u"MD001"_s, i);

    // expected[warehouse][item]; each client adds its own and the sums are joined at the end.
    Totals expected[kClients];
    QStringList failures[kClients];
    int resent[kClients] = {};
    together(kClients, [&](int t) {
        QRandomGenerator rng(1000 + t);
        for (int n = 0; n < kDocs; ++n) {
            const int shape = int(rng.bounded(4));   // 0 W01->W02, 1 W02->W01, 2 sale W01, 3 receipt W02
            QList<int> order{0, 1, 2, 3, 4};
            std::shuffle(order.begin(), order.end(), std::mt19937(rng.generate()));
            Doc d;
            d.kind = shape <= 1 ? 4 : shape == 2 ? 0 : 6;
            d.ckbh = shape == 1 || shape == 3 ? u"W02"_s : u"W01"_s;
            d.rcbh = shape == 0 ? u"W02"_s : shape == 1 ? u"W01"_s : QString();
            for (int k = 0; k < 3; ++k) {
                const QString &item = items.at(order.at(k));
                const double qty = 1 + rng.bounded(3);
                d.lines << line(item, qty, 5 + k);
                const QString key = u"\n"_s + item;
                if (d.kind == 6) {
                    expected[t][d.ckbh + key] += qty;
                } else {
                    expected[t][d.ckbh + key] -= qty;
                    if (d.kind == 4)
                        expected[t][d.rcbh + key] += qty;
                }
            }
            QList<vx::FollowUp> unit = saveStatements(d);
            unit << bookCall(d);
            try {
                conns[t]->apply({}, unit);
            } catch (const vx::DataError &e) {
                failures[t] << e.message();
                continue;
            }
            if (n % 5 == 0) {   // the same request again: refused whole
                ++resent[t];
                try {
                    conns[t]->apply({}, unit);
                    failures[t] << u"a re-sent unit was accepted"_s;
                } catch (const vx::DataError &) {
                }
            }
        }
    });
    for (int t = 0; t < kClients; ++t) {
        QVERIFY2(failures[t].isEmpty(), qPrintable(failures[t].join(u" | "_s)));
        QCOMPARE(resent[t], kDocs / 5);
    }
    Totals total;
    for (const Totals &e : expected)
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            total[it.key()] += it.value();
    const QString mismatch = stockMismatch(w, {u"W01"_s, u"W02"_s}, items, total);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(w.scalar(u"SELECT count(DISTINCT id) FROM VX_kcls WHERE spid IN (?, ?, ?, ?, ?)"_s,
                      QVariantList(items.cbegin(), items.cend())).toInt(),
             kClients * kDocs);
}

// Stock rows and the ledger are the booking's alone: a client statement that writes them is
// refused by the database, alone or riding in a unit behind a real booking (which then rolls
// back whole); reading them stays open.
void TstStockProcs::clientsCannotWriteStock_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");
    const char *attacks[][2] = {
        {"raise a stock row", "UPDATE VX_kczl SET sl = sl + 100 WHERE spid = :spid"},
        {"zero a cost", "UPDATE VX_kczl SET cbj = 0 WHERE spid = :spid"},
        {"delete a stock row", "DELETE FROM VX_kczl WHERE spid = :spid"},
        {"insert a stock row", "INSERT INTO VX_kczl (id, ckbh, spid, ph, spbh, sl) VALUES ('X' || :spid, 'W02', :spid, "
                               "'', 'A10001', 50)"},
        {"forge a ledger row", "INSERT INTO VX_kcls (lsid, id, djlx, mxid, ckbh, spid, rksl) VALUES ('X' || :spid, "
                               "'X', 1, 'X', 'W01', :spid, 50)"},
        {"rewrite the ledger", "UPDATE VX_kcls SET rksl = rksl + 1 WHERE spid = :spid"},
        {"erase the ledger", "DELETE FROM VX_kcls WHERE spid = :spid"},
    };
    for (const QString &b : backendNames())
        for (const auto &a : attacks)
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(a[0]))) << b << QString::fromUtf8(a[1]);
}

void TstStockProcs::clientsCannotWriteStock()
{
    QFETCH(QString, backend);
    QFETCH(QString, sql);
    World &w = world(backend);
    vx::Connection &c = w.login(u"ADMIN"_s);
    const QString item = freshLens(w, 4, 30);
    Doc opening = doc(6, {line(item, 10, 5)});
    BOOK(c, opening);
    const QVariantMap p{{u"spid"_s, item}};
    auto state = [&] {
        return u"%1/%2 ledger %3 rows %4"_s.arg(stockRow(w, u"W01"_s, item).sl).arg(stockRow(w, u"W01"_s, item).cbj)
            .arg(ledgerQty(w, u"W01"_s, item))
            .arg(w.scalar(u"SELECT count(*) FROM VX_kcls WHERE spid = ?"_s, {item}).toInt());
    };
    const QString before = state();

    // Alone, as the system user.
    QString error;
    try {
        c.apply({}, {vx::FollowUp::statement(sql, p)});
    } catch (const vx::DataError &e) {
        error = e.message();
    }
    QVERIFY2(error.contains(u"只能由服务器过程修改"_s), qPrintable(error));
    QCOMPARE(state(), before);

    // Behind a real booking in the same unit: the unit is refused whole.
    Doc sale = doc(0, {line(item, 2, 20)});
    QList<vx::FollowUp> unit = saveStatements(sale);
    unit << bookCall(sale) << vx::FollowUp::statement(sql, p);
    error.clear();
    try {
        c.apply({}, unit);
    } catch (const vx::DataError &e) {
        error = e.message();
    }
    QVERIFY2(error.contains(u"只能由服务器过程修改"_s), qPrintable(error));
    QCOMPARE(state(), before);
    QCOMPARE(ledgerRows(w, sale.id), 0);

    // Reading stays open to clients.
    vx::Dataset ds(&c, u"select sl from VX_kczl where spid = :spid and ckbh = 'W01'"_s);
    ds.setParam(u"spid"_s, item);
    ds.open();
    QCOMPARE(ds.value(0, 0).toDouble(), 10.0);
}

// ---------------------------------------------------------------------------------------------

void TstStockProcs::stockCheck()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString covered = freshLens(w), shortItem = freshLens(w);
    Doc opening = doc(6, {line(covered, 5, 5), line(shortItem, 2, 5)});
    BOOK(c, opening);

    vx::CallResult r;
    // Two lines of one item are taken together: 2 + 2 of 2 in stock is short.
    Doc t = doc(4, {line(covered, 5), line(shortItem, 2), line(shortItem, 2)}, u"W01"_s, u"W02"_s);
    save(c, t);
    QCOMPARE(callError(c, u"SP_KCZL_JC"_s, {{u"id"_s, t.id}, {u"num"_s, 1}}, &r), QString());
    const QString spsm = r.output(u"spsm"_s).toString();
    const QString name = w.scalar(u"SELECT spmc FROM V_spjgb_tm WHERE spid = ?"_s, {shortItem}).toString();
    QCOMPARE(spsm, name + u"-库存不足,库存:2,需要:4"_s);
    QVERIFY(!name.isEmpty());

    Doc ok = doc(7, {line(covered, 5, 5)});
    save(c, ok);
    QCOMPARE(callError(c, u"SP_KCZL_JC"_s, {{u"id"_s, ok.id}, {u"num"_s, 0}}, &r), QString());
    QCOMPARE(r.output(u"spsm"_s).toString(), QString());

    // A batch that is not there is short even when other stock of the item is.
    Doc batch = doc(7, {line(covered, 1, 5, u"P9"_s)});
    save(c, batch);
    QCOMPARE(callError(c, u"SP_KCZL_JC"_s, {{u"id"_s, batch.id}, {u"num"_s, 0}}, &r), QString());
    QVERIFY2(r.output(u"spsm"_s).toString().contains(u"(批号P9)-库存不足,库存:0,需要:1"_s),
             qPrintable(r.output(u"spsm"_s).toString()));

    QVERIFY(callError(c, u"SP_KCZL_JC"_s, {{u"id"_s, t.id}, {u"num"_s, 3}}).contains(u"检查类型[3]无效"_s));
    QCOMPARE(callError(w.login(u"K3"_s), u"SP_KCZL_JC"_s, {{u"id"_s, t.id}, {u"num"_s, 1}}),
             u"用户[K3]没有[查询]权限"_s);
}

namespace {

QVariantMap matrixParams(const QString &ckbh, const QString &signs, const QString &sphereRange,
                         const QString &cylinderRange, const QString &spbh)
{
    return {{u"ckbh"_s, ckbh}, {u"qjfh"_s, signs.left(1)}, {u"zjfh"_s, signs.right(1)}, {u"qjfw"_s, sphereRange},
            {u"zjfw"_s, cylinderRange}, {u"spbh"_s, spbh}, {u"yhbh"_s, u"K1"_s}};
}

// The cell of a matrix result: row of sphere quarters, column by name.
QVariant cell(const vx::CallResult &r, int hh, const QString &column)
{
    int col = -1;
    for (int i = 0; i < r.columns.size(); ++i)
        if (r.columns.at(i).name.compare(column, Qt::CaseInsensitive) == 0)
            col = i;
    for (const QVariantList &row : r.rows)
        if (row.value(0).toInt() == hh)
            return row.value(col);
    return QVariant(u"no row"_s);
}

} // namespace

void TstStockProcs::powerMatrix()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    w.exec(u"DELETE FROM VX_kczl WHERE spbh = 'A30001'"_s);
    const QString a = lensItem(w, u"A30001"_s, u"-1.00"_s, u"-0.50"_s);
    const QString right = lensItem(w, u"A30001"_s, u"-2.00"_s, u"-0.25"_s, u"2.00R"_s);
    const QString left = lensItem(w, u"A30001"_s, u"-2.00"_s, u"-0.25"_s, u"2.00L"_s);
    const QString plus = lensItem(w, u"A30001"_s, u"+1.00"_s, u"-0.50"_s);
    const QString high = lensItem(w, u"A30001"_s, u"-12.25"_s, u"-3.00"_s);
    Doc w1 = doc(6, {line(a, 3, 5), line(right, 2, 5), line(left, 1, 5), line(plus, 4, 5), line(high, 7, 5)});
    BOOK(c, w1);
    Doc w2 = doc(6, {line(a, 10, 5)}, u"W02"_s);
    BOOK(c, w2);
    Doc w9 = doc(6, {line(a, 100, 5)}, u"W09"_s);
    w9.mdbh = u"MD009"_s;
    BOOK(w.login(u"ADMIN"_s), w9);

    vx::CallResult r;
    QCOMPARE(callError(c, u"SP_KCZBXS"_s, matrixParams(u"W01"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s,
                                                        u"A30001"_s), &r), QString());
    QVERIFY(r.hasRows);
    QCOMPARE(r.rows.size(), 41);
    QStringList names;
    for (const vx::Column &col : r.columns)
        names << col.name.toLower();
    QCOMPARE(names, (QStringList{u"hh"_s, u"qj"_s, u"z000"_s, u"z025"_s, u"z050"_s, u"z075"_s, u"z100"_s, u"z125"_s,
                                 u"z150"_s, u"z175"_s, u"z200"_s}));
    QCOMPARE(r.rows.first().value(0).toInt(), 1);
    QCOMPARE(r.rows.last().value(0).toInt(), 41);
    QCOMPARE(cell(r, 5, u"qj"_s).toString(), u"-1.00"_s);
    QCOMPARE(cell(r, 5, u"z050"_s).toDouble(), 3.0);
    QCOMPARE(cell(r, 9, u"z025"_s).toDouble(), 3.0);   // both additions in one cell
    QVERIFY(cell(r, 5, u"z025"_s).isNull());
    QCOMPARE(r.output(u"count"_s).toInt(), 3);

    // The other quadrant and the second sphere range.
    QCOMPARE(callError(c, u"SP_KCZBXS"_s, matrixParams(u"W01"_s, u"+-"_s, u"0.00-10.00"_s, u"0.00-2.00"_s,
                                                        u"A30001"_s), &r), QString());
    QCOMPARE(cell(r, 5, u"qj"_s).toString(), u"+1.00"_s);
    QCOMPARE(cell(r, 5, u"z050"_s).toDouble(), 4.0);
    QCOMPARE(r.output(u"count"_s).toInt(), 1);
    QCOMPARE(callError(c, u"SP_KCZBXS"_s, matrixParams(u"W01"_s, u"--"_s, u"10.25-20.00"_s, u"2.25-6.00"_s,
                                                        u"A30001"_s), &r), QString());
    QCOMPARE(r.rows.size(), 40);
    QCOMPARE(r.rows.first().value(0).toInt(), 42);
    QCOMPARE(r.rows.last().value(0).toInt(), 81);
    QCOMPARE(r.columns.size(), 2 + 16);
    QCOMPARE(cell(r, 50, u"z300"_s).toDouble(), 7.0);

    // Without a warehouse: every warehouse of the user's stores (MD001, MD002), not MD009's.
    QCOMPARE(callError(c, u"SP_KCZBXS"_s, matrixParams({}, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s),
                       &r), QString());
    QCOMPARE(cell(r, 5, u"z050"_s).toDouble(), 13.0);
    QCOMPARE(callError(w.login(u"ADMIN"_s), u"SP_KCZBXS"_s,
                       matrixParams({}, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s), &r), QString());
    QCOMPARE(cell(r, 5, u"z050"_s).toDouble(), 113.0);
    // An own-store user sees the warehouses of his login store only.
    w.exec(u"UPDATE VX_xtqx SET glmd = 'Y' WHERE yhbh = 'K3' AND cdbh = '401'"_s);
    QCOMPARE(callError(w.login(u"K3"_s), u"SP_KCZBXS"_s,
                       matrixParams({}, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s), &r), QString());
    QCOMPARE(cell(r, 5, u"z050"_s).toDouble(), 13.0);
    QVERIFY(callError(w.login(u"K3"_s), u"SP_KCZBXS"_s,
                      matrixParams(u"W09"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s))
                .contains(u"没有仓库[W09]的查询权限"_s));
    w.exec(u"UPDATE VX_xtqx SET glmd = 'N' WHERE yhbh = 'K3' AND cdbh = '401'"_s);
}

void TstStockProcs::powerMatrixRefusals()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QList<std::pair<QVariantMap, QString>> cases = {
        {matrixParams(u"W01"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, {}), u"品名不能为空,请检查!"_s},
        {matrixParams(u"W01"_s, u"*-"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s), u"球镜符号[*]无效"_s},
        {matrixParams(u"W01"_s, u"--"_s, u"0.00-x"_s, u"0.00-2.00"_s, u"A30001"_s), u"球镜范围[0.00-x]无效"_s},
        {matrixParams(u"W01"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-12.00"_s, u"A30001"_s), u"柱镜范围[0.00-12.00]无效"_s},
        {matrixParams(u"W01"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"E10001"_s), u"商品[E10001]不是镜片"_s},
        {matrixParams(u"W77"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s), u"仓库[W77]不存在"_s},
        {matrixParams(u"W09"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s), u"没有仓库[W09]的查询权限"_s},
        // Arguments are values, never SQL.
        {matrixParams(u"W01"_s, u"--"_s, u"1) or (1=1"_s, u"0.00-2.00"_s, u"A30001"_s), u"球镜范围[1) or (1=1]无效"_s},
        {matrixParams(u"W01"_s, u"--"_s, u"1..2"_s, u"0.00-2.00"_s, u"A30001"_s), u"球镜范围[1..2]无效"_s},
        {matrixParams(u"W01' or '1'='1"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s),
         u"仓库[W01' or '1'='1]不存在"_s},
        {matrixParams(u"W01"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001' or '1'='1"_s),
         u"商品[A30001' or]不是镜片"_s},
    };
    for (const auto &[params, expected] : cases) {
        const QString error = callError(c, u"SP_KCZBXS"_s, params);
        QVERIFY2(error.contains(expected), qPrintable(error + u" / "_s + expected));
    }
    QCOMPARE(callError(w.login(u"U3"_s), u"SP_KCZBXS"_s,
                       matrixParams(u"W01"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s, u"A30001"_s)),
             u"用户[U3]没有[查询]权限"_s);
}

void TstStockProcs::twoMatricesAtOnce()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    w.exec(u"DELETE FROM VX_kczl WHERE spbh IN ('A30001', 'A30002')"_s);
    Doc d = doc(6, {line(lensItem(w, u"A30001"_s, u"-1.00"_s, u"-0.50"_s), 3, 5),
                    line(lensItem(w, u"A30002"_s, u"-1.00"_s, u"-0.50"_s), 8, 5),
                    line(lensItem(w, u"A30002"_s, u"-3.00"_s, u"-1.00"_s), 2, 5)});
    BOOK(c, d);
    const QString models[2] = {u"A30001"_s, u"A30002"_s};
    // Two users, as two clients would ask.
    vx::Connection *conns[2] = {&w.login(u"K1"_s, u"MD001"_s, 0), &w.login(u"K2"_s, u"MD001"_s, 0)};
    QStringList failures[2];
    together(2, [&](int i) {
        for (int round = 0; round < 20; ++round) {
            vx::CallResult r;
            const QString error = callError(*conns[i], u"SP_KCZBXS"_s,
                                            matrixParams(u"W01"_s, u"--"_s, u"0.00-10.00"_s, u"0.00-2.00"_s,
                                                         models[i]),
                                            &r);
            const double minus1 = cell(r, 5, u"z050"_s).toDouble();
            const QVariant minus3 = cell(r, 13, u"z100"_s);
            const bool own = i == 0 ? (minus1 == 3.0 && minus3.isNull()) : (minus1 == 8.0 && minus3.toDouble() == 2.0);
            if (!error.isEmpty() || !own)
                failures[i] << u"%1 %2 %3"_s.arg(error).arg(minus1).arg(minus3.toString());
        }
    });
    QVERIFY2(failures[0].isEmpty(), qPrintable(failures[0].join(u'|')));
    QVERIFY2(failures[1].isEmpty(), qPrintable(failures[1].join(u'|')));
}

// ---------------------------------------------------------------------------------------------

void TstStockProcs::conversionThroughTheCore()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString worked = freshLens(w), bought = freshLens(w);
    Doc opening = doc(6, {line(worked, 5, 6)});
    BOOK(c, opening);
    Doc target = doc(6, {line(bought, 2, 9)}, u"W02"_s);
    BOOK(c, target);

    vx::server::DbTarget t;
    QString error;
    QVERIFY(vx::server::parseDefinition(w.target(), &t, &error));
    vx::server::Db db(u"stock-core-"_s + backend, t);
    vx::server::EngineConfig config;
    vx::server::ProcContext ctx{db, config, u"VXP"_s, u"K1"_s, true, {}, QDateTime::currentDateTime(), u"MD001"_s};
    const QString id = u"ZH000000000000000000000000000001"_s.right(24) + backend.left(8).leftJustified(8, u'0');
    vx::server::stock::Booking b;
    b.id = id;
    b.djbh = u"ZH-1"_s;
    b.rq = QDateTime::currentDateTime();
    vx::server::stock::Move out;
    out.mxid = id;
    out.djlx = 9;
    out.ckbh = u"W01"_s;
    out.spid = worked;
    out.side = vx::server::stock::Side::Out;
    out.qty = 2;
    vx::server::stock::Move in = out;
    in.djlx = 10;
    in.ckbh = u"W02"_s;
    in.spid = bought;
    in.side = vx::server::stock::Side::In;
    in.carryFrom = 0;
    b.moves = {out, in};
    const QList<int> kinds = vx::server::stock::ledgerKinds(vx::server::stock::kConversion);
    QCOMPARE(kinds, (QList<int>{9, 10}));
    db.begin(true);
    vx::server::stock::requireNotBooked(ctx, id, kinds);
    vx::server::stock::apply(ctx, b);
    db.commit();
    QCOMPARE(stockRow(w, u"W01"_s, worked).sl, 3.0);
    const StockRow r = stockRow(w, u"W02"_s, bought);
    QCOMPARE(r.sl, 4.0);
    QCOMPARE(r.cbj, 7.5);   // 2 at 9 and 2 at the worked item's 6
    const QList<QVariantList> ledger =
        w.rows(u"SELECT djlx, cksl, rksl, cbdj, ckbh FROM VX_kcls WHERE id = ? ORDER BY djlx"_s, {id});
    QCOMPARE(ledger.size(), 2);
    QCOMPARE(ledger.at(0).value(0).toInt(), 9);
    QCOMPARE(ledger.at(0).value(1).toDouble(), 2.0);
    QCOMPARE(ledger.at(0).value(3).toDouble(), 6.0);
    QCOMPARE(ledger.at(0).value(4).toString(), u"W01"_s);
    QCOMPARE(ledger.at(1).value(0).toInt(), 10);
    QCOMPARE(ledger.at(1).value(2).toDouble(), 2.0);
    QCOMPARE(ledger.at(1).value(3).toDouble(), 6.0);
    QCOMPARE(ledger.at(1).value(4).toString(), u"W02"_s);
    db.begin(true);
    bool refused = false;
    try {
        vx::server::stock::requireNotBooked(ctx, id, kinds);
    } catch (const vx::server::EngineError &e) {
        refused = e.message == u"此单已审核"_s;
    }
    db.rollback();
    QVERIFY(refused);
}

void TstStockProcs::views()
{
    QFETCH(QString, backend);
    World &w = world(backend);
    vx::Connection &c = w.login(u"K1"_s);
    const QString lens = lensItem(w, u"A30002"_s, u"-4.25"_s, u"-1.75"_s);
    Doc d = doc(6, {line(lens, 4, 12.5), line(u"E10001"_s, 3, 60)});
    BOOK(c, d);
    const QVariantList kcmx = w.rows(
        u"SELECT ckmc, mdbh, spbh, flbh, flbhm, pp, pm, qj, zj, qjz, zjz, sl, cbj, cbje, ysj, tm, spmc, ph "
        "FROM V_spzl_kcmx WHERE spid = ? AND ckbh = 'W01'"_s, {lens}).value(0);
    QCOMPARE(kcmx.value(0).toString(), u"总店仓"_s);
    QCOMPARE(kcmx.value(1).toString(), u"MD001"_s);
    QCOMPARE(kcmx.value(2).toString(), u"A30002"_s);
    QCOMPARE(kcmx.value(4).toString(), u"镜片"_s);
    QCOMPARE(kcmx.value(7).toString(), u"-4.25"_s);
    QCOMPARE(kcmx.value(8).toString(), u"-1.75"_s);
    QCOMPARE(kcmx.value(9).toDouble(), -4.25);
    QCOMPARE(kcmx.value(10).toDouble(), -1.75);
    QCOMPARE(kcmx.value(11).toDouble(), 4.0);
    QCOMPARE(kcmx.value(13).toDouble(), 50.0);
    QCOMPARE(kcmx.value(15).toString(), lens);
    QVERIFY2(kcmx.value(16).toString().endsWith(u"-4.25-1.75"_s), qPrintable(kcmx.value(16).toString()));
    // A frame: no powers (shorter than two characters), the catalogue's price as its price.
    const QVariantList frame = w.rows(u"SELECT qj, zj, qjz, ysj, flbhm, spmc FROM V_spzl_kcmx WHERE spid = 'E10001' "
                                      "AND ckbh = 'W01'"_s).value(0);
    QCOMPARE(frame.value(0).toString(), QString());
    QVERIFY(frame.value(2).isNull());
    QCOMPARE(frame.value(3).toDouble(), 100.0);
    QCOMPARE(frame.value(4).toString(), u"镜架"_s);
    QCOMPARE(w.scalar(u"SELECT sum(sl) FROM V_spzl_kcxz WHERE ckbh = 'W01' AND spbh = 'A30002' AND spid = ?"_s, {lens})
                 .toDouble(),
             4.0);
    const QVariantList mv = w.rows(u"SELECT dj, jg, djlx, rksl, cksl, ckmc, djbh, spbh FROM V_spjxcbb WHERE id = ? "
                                   "AND spid = ?"_s, {d.id, lens}).value(0);
    QCOMPARE(mv.value(0).toString(), u"采购入库"_s);
    QCOMPARE(mv.value(1).toDouble(), 12.5);
    QCOMPARE(mv.value(2).toInt(), 1);
    QCOMPARE(mv.value(3).toDouble(), 4.0);
    QCOMPARE(mv.value(5).toString(), u"总店仓"_s);
    QCOMPARE(mv.value(6).toString(), d.djbh);
    QCOMPARE(mv.value(7).toString(), u"A30002"_s);
}

QTEST_GUILESS_MAIN(TstStockProcs)
#include "tst_stock_procs.moc"

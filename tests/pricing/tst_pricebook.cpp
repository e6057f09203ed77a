// The price windows' rules (PriceBook) without a display, on the real engine (SQLite, and
// PostgreSQL with VX_TEST_PG): loading the three tab layouts, the sign quadrants and the plano
// cell, staged saves carried in one request, direct saves of the purchase and cost windows as
// one unit, the store window's rows, refusals before anything is sent.

#include "pricingworld.h"

#include "pricing/commission.h"
#include "pricing/pricebook.h"

#include "data/dataerror.h"

#include <QTest>

using namespace Qt::StringLiterals;
using vx::PowerCellTable;
using vx::pricing::PriceBook;
using vx::pricing::PriceWindow;
using pricetest::world;

namespace {

using Outcome = PriceBook::Outcome;

// Test harness that bundles a PriceBook with the grid it loads into, a switchable answer to
// permission checks, and a log of every check asked. The permission lambda captures this, so it
// reads allow and appends to asked of the Book it was constructed in.
struct Book {
    // The grid is passed to load, save and setSigns on each call; the PriceBook reads and fills it
    // but does not hold it here.
    PowerCellTable cells;
    // The value every permission check returns; refusals sets it to false to get a Refused outcome
    // from the window's own check.
    bool allow = true;
    // Each permission check recorded as "code:right" in call order, so tests can assert which
    // right a save asked for and how often.
    QStringList asked;
    std::unique_ptr<PriceBook> book;

    // The store scope is limited to MD001 and MD002 through an `in` condition on mdbh, the same
    // scope the commission test passes.
    Book(vx::Connection &c, PriceWindow kind)
    {
        book = std::make_unique<PriceBook>(
            &c, kind,
            [this](const QString &code, const QString &right) {
                asked << code + u':' + right;
                return allow;
            },
            vx::SqlWhere::in(u"mdbh"_s, {u"MD001"_s, u"MD002"_s}));
    }
    // Forwards to the PriceBook, so `b->load(...)` reaches the book while `b.cells`, `b.set` and
    // `b.at` reach the harness.
    PriceBook *operator->() { return book.get(); }

    // The cell of a sphere and cylinder text in the current quadrant.
    void set(const QString &qj, const QString &zj, const QString &text)
    {
        // cellOf maps sphere and cylinder text to a grid position through the book's current
        // rules, which follow the tab and sign quadrant. A pair with no cell stops the test with
        // qFatal instead of writing at -1,-1.
        int r = -1, c = -1;
        if (!book->rules().cellOf(qj, zj, &r, &c))
            qFatal("no cell for %s %s", qPrintable(qj), qPrintable(zj));
        cells.setCellText(r, c, text);
    }
    QString at(const QString &qj, const QString &zj) const
    {
        int r = -1, c = -1;
        return book->rules().cellOf(qj, zj, &r, &c) ? cells.cellText(r, c) : u"<none>"_s;
    }
    int filled() const
    {
        // Counts non-empty cells over the whole grid, hidden rows included; tests use it to check
        // that a quadrant shows only its own prices.
        int n = 0;
        for (int r = 0; r < cells.cellRows(); ++r)
            for (int c = 0; c < cells.cellCols(); ++c)
                n += cells.cellText(r, c).isEmpty() ? 0 : 1;
        return n;
    }
    // Row index of a heading in list layouts, where rows are headings such as "4.00"; an unknown
    // heading gives -1.
    int rowOf(const QString &heading) const { return int(book->listHeadings().indexOf(heading)); }
};

// Shared data function: one row per name from pricetest::backendNames, so every test that fetches
// "backend" runs once per configured engine.
void backends()
{
    QTest::addColumn<QString>("backend");
    for (const QString &b : pricetest::backendNames())
        QTest::newRow(qPrintable(b)) << b;
}

} // namespace

class TstPriceBook : public QObject {
    Q_OBJECT

private slots:
    // Drops every world built through world() once all tests have run.
    void cleanupTestCase() { pricetest::dropWorlds(); }
    // Each `_data` slot that calls `backends()` makes the paired test run once per configured
    // backend, fetched as the "backend" column.
    void salesMatrix_data() { backends(); }
    void salesMatrix();
    void quadrantsSave_data() { backends(); }
    void quadrantsSave();
    void notANumberSendsNothing_data() { backends(); }
    void notANumberSendsNothing();
    void readingList_data() { backends(); }
    void readingList();
    void productList_data() { backends(); }
    void productList();
    void storeWindow_data() { backends(); }
    void storeWindow();
    void purchaseAndCost_data();
    void purchaseAndCost();
    void directSaveIsOneUnit_data() { backends(); }
    void directSaveIsOneUnit();
    void refusals_data() { backends(); }
    void refusals();
    // Needs no database, so it has no backend data function.
    void fillAndClear();
    void commissionValues_data();
    void commissionValues();
    void commissionCopyAndSave_data() { backends(); }
    void commissionCopyAndSave();
};

// Sales window on the matrix tabs: tab 13100 gives a 121 by 25 grid and tab 13101 an 81 by 25 one.
// The brand list keeps a repeated brand, one entry per listed product row, so it is not
// deduplicated.
void TstPriceBook::salesMatrix()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    // Each test resets prices first; the count(*) = 0 checks after refused or failed saves rely on
    // the price table starting empty.
    w.resetPrices();
    Book b(w.login(u"U1"_s), PriceWindow::Sales);
    b->openLists();
    QCOMPARE(b->products.texts(u"spbh"_s), (QStringList{u"A10002"_s, u"A10001"_s, u"B10001"_s, u"G10001"_s}));
    QCOMPARE(b->brands.texts(u"pp"_s), (QStringList{u"暴龙"_s, u"雷朋"_s, u"暴龙"_s}));
    b->setTab(u"13100"_s);
    b->setProduct(u"A10001"_s);
    // A product with no price rows still loads as Done, leaving every cell empty.
    QCOMPARE(b->load(b.cells).result, Outcome::Done);
    QCOMPARE(b.cells.cellRows(), 121);
    QCOMPARE(b.cells.cellCols(), 25);
    QCOMPARE(b.filled(), 0);
    b.set(u"-1.00"_s, u"-0.50"_s, u"120"_s);
    b.set(u"-0.00"_s, u"-0.00"_s, u"50"_s);   // the plano cell: not saved by the sales windows
    b.set(u"-0.00"_s, u"-0.25"_s, u"60"_s);
    // All staged cells go in one save; rows is 2 because the plano cell is skipped, and the
    // permission callback is asked once for the whole save, not per cell.
    const Outcome o = b->save(b.cells);
    QCOMPARE(o.result, Outcome::Done);
    QCOMPARE(o.message, u"保存成功"_s);
    QCOMPARE(o.rows, 2);
    QCOMPARE(b.asked, QStringList{u"113:新建"_s});
    // The item id is the product code followed by the signed sphere and cylinder, e.g. "A10001" +
    // "-1.00" + "-0.50"; djnb = 0 selects the company row, while store rows use djnb = 1 with a
    // mdbh.
    QCOMPARE(w.scalar(u"select lsjg from VX_spjgb where spid = 'A10001-1.00-0.50' and djnb = 0"_s).toDouble(), 120.0);
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb where spid = 'A10001-0.00-0.00'"_s).toInt(), 0);
    // Reloading shows what was saved; another quadrant shows nothing of it, and back again.
    QCOMPARE(b->load(b.cells).rows, 2);
    // Loaded prices are shown through cellText, so 120 appears as "120" with no decimals.
    QCOMPARE(b.at(u"-1.00"_s, u"-0.50"_s), u"120"_s);
    QCOMPARE(b.at(u"-0.00"_s, u"-0.25"_s), u"60"_s);
    QCOMPARE(b.at(u"-0.00"_s, u"-0.00"_s), QString());
    // setSigns refills the grid from what was already loaded, with no new query; the "+/-"
    // quadrant holds neither negative-sphere price.
    b->setSigns(u'+', u'-', b.cells);
    QCOMPARE(b.filled(), 0);
    b->setSigns(u'-', u'-', b.cells);
    QCOMPARE(b.filled(), 2);
    // A power stored written short still finds its cell.
    w.exec(u"insert into VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg) "
           "values ('SHORT1', 'A10001-2.50-0.50', 'A10001', '13100', 0, '-2.5', '-.5', 70)"_s);
    // A row stored as '-2.5' and '-.5' is matched to the two-decimal cell for -2.50 / -0.50, so it
    // counts as a third loaded row.
    QCOMPARE(b->load(b.cells).rows, 3);
    QCOMPARE(b.at(u"-2.50"_s, u"-0.50"_s), u"70"_s);
    // Contact lenses: 81 spheres.
    b->setTab(u"13101"_s);
    b->setProduct(u"B10001"_s);
    QCOMPARE(b->load(b.cells).result, Outcome::Done);
    // Tab 13101 changes only the number of sphere rows, 81 against 121; the 25 cylinder columns
    // stay.
    QCOMPARE(b.cells.cellRows(), 81);
    QCOMPARE(b.cells.cellCols(), 25);
}

// Checks how the sign quadrant decides which cells are saved and which item ids they get.
void TstPriceBook::quadrantsSave()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    Book b(w.login(u"U1"_s), PriceWindow::Sales);
    b->setTab(u"13100"_s);
    b->setProduct(u"A10001"_s);
    b->load(b.cells);
    b->setSigns(u'+', u'-', b.cells);
    // Under a plus sphere the zero-sphere row is hidden, since -0.00 belongs to the minus
    // quadrant.
    QVERIFY(b->rules().rowHidden(0));
    // The zero-cylinder column under sphere "+" is "+0.00", whatever the cylinder sign.
    b.set(u"+1.00"_s, u"+0.00"_s, u"88"_s);
    b.set(u"+1.00"_s, u"-0.75"_s, u"90"_s);
    // Text typed straight into the hidden row is ignored by save, which is why only 2 rows are
    // sent.
    b.cells.setCellText(0, 3, u"77"_s);   // the hidden zero-sphere row: not saved
    QCOMPARE(b->save(b.cells).rows, 2);
    // Ordering by spid lists the saved ids, showing the zero cylinder under sphere "+" is stored
    // as "+0.00".
    QStringList items;
    for (const QVariantList &r : w.rows(u"select spid from VX_spjgb order by spid"_s))
        items << r.value(0).toString();
    QCOMPARE(items, (QStringList{u"A10001+1.00+0.00"_s, u"A10001+1.00-0.75"_s}));
    // "+/+" shows the "+0.00" item in its zero column too.
    b->load(b.cells);
    b->setSigns(u'+', u'+', b.cells);
    // After a reload the "+/+" quadrant shows the "+0.00" item in its zero column, while the -0.75
    // price stays out of it, leaving one filled cell.
    QCOMPARE(b.at(u"+1.00"_s, u"+0.00"_s), u"88"_s);
    QCOMPARE(b.filled(), 1);
}

// Every cell is checked before sending: one bad text fails the whole save, so the valid 120 is not
// written either and the table stays empty.
void TstPriceBook::notANumberSendsNothing()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    Book b(w.login(u"U1"_s), PriceWindow::Sales);
    b->setTab(u"13100"_s);
    b->setProduct(u"A10001"_s);
    b->load(b.cells);
    b.set(u"-1.00"_s, u"-0.50"_s, u"120"_s);
    b.set(u"-2.00"_s, u"-0.50"_s, u"1.2.0"_s);
    const Outcome o = b->save(b.cells);
    QCOMPARE(o.result, Outcome::Failed);
    QCOMPARE(o.message, u"保存失败"_s);
    // The reason quotes the offending text in brackets, so the user can find the cell.
    QCOMPARE(o.reason, u"单价[1.2.0]不是数字"_s);
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb"_s).toInt(), 0);
    // The grid keeps what was typed.
    QCOMPARE(b.at(u"-2.00"_s, u"-0.50"_s), u"1.2.0"_s);
}

// Reading-glasses list layout: rows are power headings, and the columns are item, cost price and
// sales price.
void TstPriceBook::readingList()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    // 13 price rows of other powers than 0.00 to 3.00: every power keeps its own row.
    auto &c = w.login(u"U1"_s);
    // Rows are staged as maps with spbh, qgd, lsjg and djnb; for i from 0 to 12 the power runs
    // "+1.00" to "+4.00" in 0.25 steps and lsjg 10 to 22, so i = 12 gives "+4.00" at 22.
    QVariantList staged;
    for (int i = 0; i < 13; ++i)
        staged << QVariantMap{{u"spbh"_s, u"G10001"_s}, {u"qgd"_s, u"+%1"_s.arg(1.0 + i * 0.25, 0, 'f', 2)},
                              {u"lsjg"_s, 10 + i}, {u"djnb"_s, 0}};
    c.call(u"SP_JGB"_s, {{u"rows"_s, staged}});
    Book b(c, PriceWindow::Sales);
    b->setTab(u"13106"_s);
    b->setProduct(u"G10001"_s);
    // Thirteen rows load, yet there are 25 headings starting at "0.00": the headings are fixed,
    // and a power without a stored row such as "0.75" shows an empty price.
    QCOMPARE(b->load(b.cells).rows, 13);
    QCOMPARE(b->listHeadings().size(), 25);
    QCOMPARE(b->listHeadings().first(), u"0.00"_s);
    QCOMPARE(b.cells.cellCols(), 3);   // item, 成本单价, 销售单价
    QCOMPARE(b.cells.cellText(b.rowOf(u"4.00"_s), 2), u"22"_s);
    // Column 0 holds the item id, the product code followed by the signed power.
    QCOMPARE(b.cells.cellText(b.rowOf(u"4.00"_s), 0), u"G10001+4.00"_s);
    QCOMPARE(b.cells.cellText(b.rowOf(u"0.75"_s), 2), QString());
    b.cells.setCellText(b.rowOf(u"0.75"_s), 2, u"9.5"_s);
    b.cells.setCellText(b.rowOf(u"4.00"_s), 2, u"23"_s);
    // 14 equals every row holding a price after the edits: the 13 loaded ones, 4.00 among them,
    // plus the new 0.75.
    QCOMPARE(b->save(b.cells).rows, 14);
    QCOMPARE(w.scalar(u"select lsjg from VX_spjgb where spid = 'G10001+0.75' and djnb = 0"_s).toDouble(), 9.5);
    QCOMPARE(w.scalar(u"select lsjg from VX_spjgb where spid = 'G10001+4.00' and djnb = 0"_s).toDouble(), 23.0);
    // The new row's qgd is stored with its plus sign, in the same form as the staged rows.
    QCOMPARE(w.scalar(u"select qgd from VX_spjgb where spid = 'G10001+0.75'"_s).toString(), u"+0.75"_s);
}

// Product-list tabs: tab 13104 lists a brand's products by model heading with catalogue prices,
// and sales-price edits are written to the catalogue.
void TstPriceBook::productList()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    Book b(w.login(u"U1"_s), PriceWindow::Sales);
    b->setTab(u"13104"_s);
    // Without a brand there is nothing to list, so load reports Nothing rather than an empty Done.
    QCOMPARE(b->load(b.cells).result, Outcome::Nothing);   // no brand chosen
    b->setBrand(u"暴龙"_s);
    QCOMPARE(b->load(b.cells).rows, 2);
    QCOMPARE(b->listHeadings(), (QStringList{u"BL3007"_s, u"BL3008"_s}));
    QCOMPARE(b.cells.cellText(0, 0), u"E10001"_s);
    QCOMPARE(b.cells.cellText(0, 1), u"60"_s);    // 成本单价 of the catalogue
    QCOMPARE(b.cells.cellText(0, 2), u"100"_s);   // 销售单价 of the catalogue
    b.cells.setCellText(1, 2, u"125"_s);
    QCOMPARE(b->save(b.cells).rows, 2);
    // On this tab the sales price lands in the catalogue's xsdj, not in VX_spjgb.
    QCOMPARE(w.scalar(u"select xsdj from VX_spzl where spbh = 'E10002'"_s).toDouble(), 125.0);
    b->load(b.cells);
    QCOMPARE(b.cells.cellText(1, 2), u"125"_s);
    // Single items: every enabled product of the category in the scope, by brand and name.
    b->setTab(u"13102"_s);
    // Tab 13102 needs no brand; the single in-scope product of its category forms the only
    // heading.
    QCOMPARE(b->load(b.cells).rows, 1);
    QCOMPARE(b->listHeadings(), QStringList{u"博士伦护理液"_s});
}

// Store window: nothing loads before a store is chosen, and saves write the store's special price
// beside the company's.
void TstPriceBook::storeWindow()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto &c = w.login(u"U1"_s);
    // Stages one company price of 120 for -1.00 / -0.50 with no djnb given.
    c.call(u"SP_JGB"_s, {{u"rows"_s, QVariantList{QVariantMap{{u"spbh"_s, u"A10001"_s}, {u"qj"_s, u"-1.00"_s},
                                                                 {u"zj"_s, u"-0.50"_s}, {u"lsjg"_s, 120}}}}});
    Book b(c, PriceWindow::StoreSales);
    b->setTab(u"13100"_s);
    b->setProduct(u"A10001"_s);
    // Loading without a store is refused up front, with a message asking for a store.
    const Outcome none = b->load(b.cells);
    QCOMPARE(none.result, Outcome::Refused);
    QCOMPARE(none.message, u"请选择门店信息!"_s);
    b->setStore(u"MD002"_s);
    // MD002 has no rows of its own yet, so nothing loads even though a company row exists.
    QCOMPARE(b->load(b.cells).rows, 0);
    b.set(u"-1.00"_s, u"-0.50"_s, u"110"_s);
    QCOMPARE(b->save(b.cells).result, Outcome::Done);
    // The store window asks a different permission code than the sales window's 113.
    QCOMPARE(b.asked, QStringList{u"114:新建"_s});
    const QVariantList row =
        w.rows(u"select lsjg, yjg from VX_spjgb where spid = 'A10001-1.00-0.50' and djnb = 1 and mdbh = 'MD002'"_s).value(0);
    // The store row keeps the company price 120 in lsjg and the store's 110 in yjg.
    QCOMPARE(row, (QVariantList{120.0, 110.0}));
    b->load(b.cells);
    QCOMPARE(b.at(u"-1.00"_s, u"-0.50"_s), u"110"_s);

    // Reading glasses: the store's rows (and the company's, when missing) are made on the
    // first load.
    b->setTab(u"13106"_s);
    b->setProduct(u"G10001"_s);
    // No G10001 rows exist before this load; the first load creates the 25 company rows, one per
    // heading.
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb where spbh = 'G10001'"_s).toInt(), 0);
    QCOMPARE(b->load(b.cells).rows, 25);
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb where spbh = 'G10001' and djnb = 0"_s).toInt(), 25);
    // This layout adds a store column beside the company price, so the special price is column 3.
    QCOMPARE(b.cells.cellCols(), 4);   // item, 成本单价, 公司统一单价, 门店特殊单价
    b.cells.setCellText(b.rowOf(u"1.50"_s), 3, u"66"_s);
    // Only the one edited special price is sent, not all 25 rows.
    QCOMPARE(b->save(b.cells).rows, 1);
    QCOMPARE(w.scalar(u"select yjg from VX_spjgb where spid = 'G10001+1.50' and djnb = 1 and mdbh = 'MD002'"_s).toDouble(),
             66.0);

    // Brand tab: the store's rows of the brand, with the company's price beside the special one.
    b->setTab(u"13104"_s);
    b->setBrand(u"暴龙"_s);
    // Column 2 shows the catalogue's company price; column 3 stays empty until a special price is
    // saved.
    QCOMPARE(b->load(b.cells).rows, 2);
    QCOMPARE(b.cells.cellText(0, 2), u"100"_s);   // 公司统一单价
    QCOMPARE(b.cells.cellText(0, 3), QString());  // no special price yet
    b.cells.setCellText(0, 3, u"95"_s);
    QCOMPARE(b->save(b.cells).rows, 1);
    b->load(b.cells);
    QCOMPARE(b.cells.cellText(0, 3), u"95"_s);
    // Saving the store's special price leaves the catalogue's xsdj at 100.
    QCOMPARE(w.scalar(u"select xsdj from VX_spzl where spbh = 'E10001'"_s).toDouble(), 100.0);
}

// Runs each backend twice, for Purchase and Cost, with the VX_spjgb column and the catalogue
// column that window writes.
void TstPriceBook::purchaseAndCost_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceField");
    QTest::addColumn<QString>("catalogueField");
    for (const QString &b : pricetest::backendNames()) {
        QTest::newRow(qPrintable(b + u" purchase"_s)) << b << int(PriceWindow::Purchase) << u"cgjg"_s << u"cgdj"_s;
        QTest::newRow(qPrintable(b + u" cost"_s)) << b << int(PriceWindow::Cost) << u"cbjg"_s << u"cbdj"_s;
    }
}

void TstPriceBook::purchaseAndCost()
{
    QFETCH(QString, backend);
    QFETCH(int, kind);
    QFETCH(QString, priceField);
    QFETCH(QString, catalogueField);
    auto &w = world(backend);
    w.resetPrices();
    auto &c = w.login(u"U1"_s);
    // The kind travels as int in the data table and is cast back to PriceWindow here.
    Book b(c, PriceWindow(kind));
    b->setTab(u"13100"_s);
    b->setProduct(u"A10001"_s);
    b->load(b.cells);
    b.set(u"-1.00"_s, u"-0.50"_s, u"70"_s);
    // Nothing read: nothing to update.
    const Outcome none = b->save(b.cells);
    QCOMPARE(none.result, Outcome::Failed);
    QCOMPARE(none.message, u"保存失败"_s);

    // SP_JP_SPID creates the rows for -1.00 / -0.50 and for plano, so the next load finds 2 rows.
    for (const auto &[qj, zj] : {std::pair{u"-1.00"_s, u"-0.50"_s}, std::pair{u"-0.00"_s, u"-0.00"_s}})
        c.call(u"SP_JP_SPID"_s, {{u"spbh"_s, u"A10001"_s}, {u"qj"_s, qj}, {u"zj"_s, zj}, {u"num"_s, 0}});
    QCOMPARE(b->load(b.cells).rows, 2);
    b.set(u"-1.00"_s, u"-0.50"_s, u"70"_s);
    b.set(u"-0.00"_s, u"-0.00"_s, u"30"_s);   // the plano cell is saved here
    b.set(u"-3.00"_s, u"-0.50"_s, u"80"_s);   // an item without a row is left alone
    QCOMPARE(b->save(b.cells).result, Outcome::Done);
    // The purchase window asks code 115 and the cost window 116; last() is used because the
    // earlier failed save may also have asked.
    QCOMPARE(b.asked.last(), (kind == int(PriceWindow::Purchase) ? u"115:新建"_s : u"116:新建"_s));
    // The column name is put in with arg because it cannot be a bound parameter; the spid is bound
    // with "?".
    auto price = [&](const QString &spid) {
        return w.scalar(u"select %1 from VX_spjgb where spid = ? and djnb = 0"_s.arg(priceField), {spid}).toDouble();
    };
    QCOMPARE(price(u"A10001-1.00-0.50"_s), 70.0);
    QCOMPARE(price(u"A10001-0.00-0.00"_s), 30.0);
    // The -3.00 cell had no row, so the direct save neither wrote nor created one.
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb where spid = 'A10001-3.00-0.50'"_s).toInt(), 0);

    // Product list: the catalogue and the company row take the price together.
    c.call(u"SP_LHCJ_jgb"_s, {{u"spid"_s, u"E10001"_s}, {u"mdbh"_s, QString()}, {u"pp"_s, QString()}, {u"no"_s, 4}});
    b->setTab(u"13104"_s);
    b->setBrand(u"暴龙"_s);
    QCOMPARE(b->load(b.cells).rows, 2);
    // itemRows holds only the one existing company row, while the grid lists both products.
    QCOMPARE(b->itemRows.rowCount(), 1);
    b.cells.setCellText(0, 2, u"48"_s);
    b.cells.setCellText(1, 2, u"53"_s);   // E10002 has no company row: only its catalogue price
    QCOMPARE(b->save(b.cells).result, Outcome::Done);
    QCOMPARE(w.scalar(u"select %1 from VX_spzl where spbh = 'E10001'"_s.arg(catalogueField)).toDouble(), 48.0);
    QCOMPARE(w.scalar(u"select %1 from VX_spzl where spbh = 'E10002'"_s.arg(catalogueField)).toDouble(), 53.0);
    QCOMPARE(price(u"E10001"_s), 48.0);
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb where spid = 'E10002'"_s).toInt(), 0);
}

// Purchase save over two rows where one vanishes after loading: the whole save must roll back.
void TstPriceBook::directSaveIsOneUnit()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    auto &c = w.login(u"U1"_s);
    for (const char16_t *spbh : {u"E10001", u"E10002"})
        c.call(u"SP_LHCJ_jgb"_s, {{u"spid"_s, QString::fromUtf16(spbh)}, {u"mdbh"_s, QString()},
                                  {u"pp"_s, QString()}, {u"no"_s, 4}});
    Book b(c, PriceWindow::Purchase);
    b->setTab(u"13104"_s);
    b->setBrand(u"暴龙"_s);
    b->load(b.cells);
    b.cells.setCellText(0, 2, u"48"_s);
    b.cells.setCellText(1, 2, u"53"_s);
    // Another user removes a price row meanwhile: the save fails whole.
    w.exec(u"delete from VX_spjgb where spid = 'E10002'"_s);
    const Outcome o = b->save(b.cells);
    QCOMPARE(o.result, Outcome::Failed);
    QVERIFY(!o.reason.isEmpty());
    // Both the catalogue price and the company row of E10001 keep 50, so the earlier update was
    // undone with the failing one.
    QCOMPARE(w.scalar(u"select cgdj from VX_spzl where spbh = 'E10001'"_s).toDouble(), 50.0);
    QCOMPARE(w.scalar(u"select cgjg from VX_spjgb where spid = 'E10001'"_s).toDouble(), 50.0);
    // Nothing stays pending: a reload and save work.
    b->load(b.cells);
    b.cells.setCellText(0, 2, u"49"_s);
    QCOMPARE(b->save(b.cells).result, Outcome::Done);
    QCOMPARE(w.scalar(u"select cgjg from VX_spjgb where spid = 'E10001'"_s).toDouble(), 49.0);
}

// Refusals are caught before sending: the window's own check gives Refused, and a missing product
// gives Nothing.
void TstPriceBook::refusals()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    Book b(w.login(u"U1"_s), PriceWindow::Sales);
    b->setTab(u"13100"_s);
    b->setProduct(u"A10001"_s);
    b->load(b.cells);
    b.set(u"-1.00"_s, u"-0.50"_s, u"120"_s);
    // With the callback answering false, save stops as Refused and nothing reaches the database.
    b.allow = false;
    QCOMPARE(b->save(b.cells).result, Outcome::Refused);
    b.allow = true;
    // With no product chosen, the staged cell is ignored and the outcome is Nothing.
    b->setProduct(QString());
    QCOMPARE(b->save(b.cells).result, Outcome::Nothing);
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb"_s).toInt(), 0);
    // The server refuses a user without the right even when the window's check is skipped.
    Book u3(w.login(u"U3"_s), PriceWindow::Sales);
    u3->setTab(u"13100"_s);
    u3->setProduct(u"A10001"_s);
    u3->load(u3.cells);
    u3.set(u"-1.00"_s, u"-0.50"_s, u"120"_s);
    const Outcome o = u3->save(u3.cells);
    QCOMPARE(o.result, Outcome::Failed);
    QCOMPARE(o.reason, u"用户[U3]没有[新建]权限"_s);
    QCOMPARE(w.scalar(u"select count(*) from VX_spjgb"_s).toInt(), 0);
}

// fillValue accepts only text that parses, after trimming, to a number above zero; zero,
// negatives, text and empty all get the same message.
void TstPriceBook::fillAndClear()
{
    double v = 0;
    QString message;
    for (const QString &bad : {u"0"_s, u"-1"_s, u"abc"_s, QString()}) {
        QVERIFY(!PriceBook::fillValue(bad, &v, &message));
        QCOMPARE(message, u"请输入一个大于0的值!"_s);
    }
    QVERIFY(PriceBook::fillValue(u" 12.5 "_s, &v, &message));
    QCOMPARE(v, 12.5);
    // cellText renders zero and null as empty text, drops trailing zeros (120.0 gives "120"),
    // keeps up to three decimals as shown, and passes string variants through.
    QCOMPARE(PriceBook::cellText(0.0), QString());
    QCOMPARE(PriceBook::cellText(128.5), u"128.5"_s);
    QCOMPARE(PriceBook::cellText(120.0), u"120"_s);
    QCOMPARE(PriceBook::cellText(0.05), u"0.05"_s);
    QCOMPARE(PriceBook::cellText(1.25), u"1.25"_s);
    QCOMPARE(PriceBook::cellText(1.234), u"1.234"_s);
    QCOMPARE(PriceBook::cellText(-3.1), u"-3.1"_s);
    QCOMPARE(PriceBook::cellText(u"99.9"_s), u"99.9"_s);
    QCOMPARE(PriceBook::cellText(QVariant()), QString());
}

// Accepted commission values lie in the closed range 0 to 1, and a blank value is accepted too.
void TstPriceBook::commissionValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("0") << u"0"_s << true;
    QTest::newRow("0.35") << u"0.35"_s << true;
    QTest::newRow("blank") << QString() << true;
    QTest::newRow("1.01") << u"1.01"_s << false;
    QTest::newRow("-0.01") << u"-0.01"_s << false;
    QTest::newRow("text") << u"abc"_s << false;
}

void TstPriceBook::commissionValues()
{
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    // check returns an empty string for an accepted value and the range message otherwise.
    QCOMPARE(vx::pricing::CommissionBook::check(value).isEmpty(), accepted);
    if (!accepted)
        QCOMPARE(vx::pricing::CommissionBook::check(value), u"请输入0到1之间的数值"_s);
}

// CommissionBook: range checks per field, copying a column over the shown rows only, and the
// database's own range check.
void TstPriceBook::commissionCopyAndSave()
{
    QFETCH(QString, backend);
    auto &w = world(backend);
    w.resetPrices();
    bool allow = true;
    // The permission lambda captures allow by reference, so setting allow to false later makes
    // setValue refuse.
    vx::pricing::CommissionBook book(&w.login(u"U1"_s), [&](const QString &, const QString &) { return allow; },
                                     vx::SqlWhere::in(u"mdbh"_s, {u"MD001"_s, u"MD002"_s}));
    book.open();
    // open selects the first category; 11 rows load, MD009's lens excluded by the scope and the
    // retired product included.
    QCOMPARE(book.type(), u"13100"_s);   // the first category
    QCOMPARE(book.rows.rowCount(), 11);  // MD009's lens is out of scope; the retired product is in
    book.setType(u"13104"_s);
    // shownRows gives the indices of rows in the current category, 3 for tab 13104.
    const QList<int> frames = book.shownRows();
    QCOMPARE(frames.size(), 3);
    QString message;
    QVERIFY(book.setValue(frames.first(), u"zdjk"_s, u"1"_s, &message));
    QVERIFY(!book.setValue(frames.first(), u"xsr"_s, u"1.01"_s, &message));
    QCOMPARE(message, u"请输入0到1之间的数值"_s);
    QVERIFY(!book.setValue(frames.first(), u"xsr"_s, u"-0.01"_s, &message));
    QVERIFY(book.setValue(frames.first(), u"xsr"_s, u"0.05"_s, &message));
    // "复制最低折扣" with frames chosen changes only frames.
    QVERIFY(book.copyColumn(frames.first(), u"zdjk"_s, &message));
    QString reason;
    // QVERIFY2 prints the returned reason if the save fails.
    QVERIFY2(book.save(&message, &reason), qPrintable(reason));
    QCOMPARE(message, u"保存成功"_s);
    QCOMPARE(w.scalar(u"select count(*) from VX_spzl where zdjk = 1"_s).toInt(), 3);
    QCOMPARE(w.scalar(u"select count(*) from VX_spzl where zdjk = 1 and flbh <> '13104'"_s).toInt(), 0);
    QCOMPARE(w.scalar(u"select xsr from VX_spzl where flbh = '13104' and xsr > 0"_s).toDouble(), 0.05);
    // Without the right nothing changes.
    allow = false;
    // With the right withheld, setValue refuses even a value inside the range.
    QVERIFY(!book.setValue(frames.first(), u"ygs"_s, u"0.2"_s, &message));
    // The database refuses what the window's check would have refused.
    w.exec(u"update VX_spzl set jgs = 0.5 where spbh = 'E10001'"_s);
    bool refused = false;
    try {
        vx::Dataset bad(&w.login(u"U1"_s), u"update VX_spzl set jgs = 1.5 where spbh = 'E10001'"_s);
        bad.exec();
    } catch (const vx::DataError &) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(w.scalar(u"select jgs from VX_spzl where spbh = 'E10001'"_s).toDouble(), 0.5);
}

// Runs without a GUI application, since the tests need no display.
QTEST_GUILESS_MAIN(TstPriceBook)
#include "tst_pricebook.moc"

// The stock query's conditions (inventory/stockquery.h) run on V_spzl_kcmx through a client
// connection, SQLite always and PostgreSQL when VX_TEST_PG is set: the sign pairs and power
// ranges, prices, the literal match of pinyin and quoted names, and boxes refused with a message
// before anything is queried.

#include "stockworld.h"

#include "data/dataset.h"
#include "inventory/stockquery.h"

#include <QSet>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace stocktest;
using vx::inventory::StockFilter;

namespace {

// The rows each case may see, by a short name.
struct Fixture {
    QHash<QString, QString> spid;   // name -> item
};

// Keyed by backend name and filled at most once per name. Every row of every test function
// therefore sees the same inserted products and bookings, so no case may change them.
QHash<QString, Fixture> g_fixtures;

// Adds a care product whose id and spbh are the same number, in store MD001 with supplier G01,
// cost 2 and price 9. The quoted brand and the names containing % travel as bound values, so the
// quote in O'Brien cannot end the statement.
void insertProduct(World &w, const QString &spbh, const QString &pp, const QString &pm, const QString &pmjm)
{
    w.exec(u"INSERT INTO VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, pmjm, dw, jp, dxjg, ty, cbdj, xsdj) "
           "VALUES (?, 'MD001', '13102', 'G01', ?, ?, ?, ?, '瓶', 'N', 'N', 'N', 2, 9)"_s,
           {spbh, spbh, pp, pm, pmjm});
}

// On the first call for a backend, it inserts two care products and six lenses of model A30002 and
// books their stock as K1. It caches the short names only after both bookings succeed. Later calls
// return the cached entry and insert nothing.
const Fixture &fixture(const QString &backend)
{
    if (g_fixtures.contains(backend))
        return g_fixtures[backend];
    World &w = world(backend);
    Fixture f;
    // Each entry gives a short name, a sphere, a cylinder, a warehouse, the quantity booked and
    // the ysj written after booking. L1–L3 get 10, 15 and 20; the rest get 0.
    struct Lens { const char16_t *name, *qj, *zj, *ckbh; double qty, ysj; };
    const Lens lenses[] = {
        {u"L1", u"-1.00", u"-0.50", u"W01", 3, 10}, {u"L2", u"-3.00", u"-0.50", u"W01", 2, 15},
        {u"L3", u"+1.50", u"-0.50", u"W01", 4, 20}, {u"L4", u"+2.00", u"+0.25", u"W01", 1, 0},
        {u"L5", u"-2.00", u"-0.00", u"W01", 5, 0},  {u"L6", u"-12.25", u"-3.00", u"W02", 6, 0},
    };
    insertProduct(w, u"C30001"_s, u"O'Brien"_s, u"护理液'50%"_s, u"AB%C"_s);
    insertProduct(w, u"C30002"_s, u"博士伦"_s, u"护理液"_s, u"ABXC"_s);
    vx::Connection &c = w.login(u"K1"_s);
    for (const Lens &l : lenses) {
        // The spid that lensItem returns is recorded under the short name, so found() can report
        // rows as L1…L6.
        const QString spid = lensItem(w, u"A30002"_s, QString::fromUtf16(l.qj), QString::fromUtf16(l.zj));
        f.spid.insert(QString::fromUtf16(l.name), spid);
        Doc d;
        d.kind = 6;
        d.ckbh = QString::fromUtf16(l.ckbh);
        Line line;
        line.spid = spid;
        line.qty = l.qty;
        line.price = 5;
        d.lines << line;
        // A failed booking ends the whole run through qFatal, because every later case depends on
        // these rows existing.
        const QString error = saveAndBook(c, d);
        if (!error.isEmpty())
            qFatal("fixture: %s", qPrintable(error));
        // Set after booking so the price cases see fixed values. "between 10 and 15.0" finds L1
        // (10) and L2 (15). "to 20" alone finds only L3, because a single bound acts as equality.
        w.exec(u"UPDATE VX_kczl SET ysj = ? WHERE spid = ?"_s, {l.ysj, spid});
    }
    Doc care;
    care.kind = 0;
    for (const QString &spbh : {u"C30001"_s, u"C30002"_s}) {
        Line line;
        line.spid = spbh;
        line.qty = spbh == u"C30001"_s ? 0 : 1;   // C30001: a row at 0; C30002 sold short: -1
        line.price = 9;
        care.lines << line;
        // Care rows map their number to itself. Their lines use the spbh as spid, so found() names
        // them C30001 and C30002.
        f.spid.insert(spbh, spbh);
    }
    const QString error = saveAndBook(c, care);
    if (!error.isEmpty())
        qFatal("fixture: %s", qPrintable(error));
    g_fixtures.insert(backend, f);
    return g_fixtures[backend];
}

} // namespace

class TstStockQuery : public QObject {
    Q_OBJECT

private slots:
    // Runs once after every test function, when the cached fixtures are no longer needed.
    void cleanupTestCase() { pricetest::dropWorlds(); }
    void conditions_data();
    void conditions();
    void storeConditionComesFirst_data();
    void storeConditionComesFirst();
    void spreadConditions_data();
    void spreadConditions();
};

void TstStockQuery::conditions_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<StockFilter>("filter");
    QTest::addColumn<QStringList>("expected");   // names of the rows found
    QTest::addColumn<QString>("error");          // the refusal, else empty

    // set fills a default StockFilter. For example, with no sign pair, sphere 1.00 to 3.00 matches
    // L1 (-1.00), L2 (-3.00) and L5 (-2.00), but not L6 (-12.25) or L3 (+1.50). Reversed bounds 3
    // to 1 give the same three rows.
    struct Case { const char *name; std::function<void(StockFilter &)> set; QStringList expected; QString error; };
    const QList<Case> cases = {
        {"no condition: every row", [](StockFilter &) {},
         {u"L1"_s, u"L2"_s, u"L3"_s, u"L4"_s, u"L5"_s, u"L6"_s, u"C30001"_s, u"C30002"_s}, {}},
        {"+/- sphere 1.00 to 2.00 and only cylinder to 0.50",
         [](StockFilter &f) { f.signs = u"+/-"_s; f.sphereFrom = u"1.00"_s; f.sphereTo = u"2.00"_s; f.cylinderTo = u"0.50"_s; },
         {u"L3"_s}, {}},
        {"- sphere 1.00 to 3.00 matches -3.00 to -1.00 inclusive",
         [](StockFilter &f) { f.sphereFrom = u"1.00"_s; f.sphereTo = u"3.00"_s; },
         {u"L1"_s, u"L2"_s, u"L5"_s}, {}},
        {"bounds typed the wrong way round",
         [](StockFilter &f) { f.sphereFrom = u"3"_s; f.sphereTo = u"1"_s; },
         {u"L1"_s, u"L2"_s, u"L5"_s}, {}},
        {"only the sphere from", [](StockFilter &f) { f.sphereFrom = u"3"_s; }, {u"L2"_s}, {}},
        {"a plano cylinder of the minus quadrant", [](StockFilter &f) { f.cylinderFrom = u"0"_s; }, {u"L5"_s}, {}},
        {"+/+ quadrant", [](StockFilter &f) { f.signs = u"+/+"_s; f.cylinderTo = u"0.25"_s; }, {u"L4"_s}, {}},
        {"second sphere range", [](StockFilter &f) { f.sphereFrom = u"10.25"_s; f.sphereTo = u"20"_s; }, {u"L6"_s}, {}},
        {"selling price between", [](StockFilter &f) { f.priceFrom = u"10"_s; f.priceTo = u"15.0"_s; },
         {u"L1"_s, u"L2"_s}, {}},
        {"selling price, one bound is equality", [](StockFilter &f) { f.priceTo = u"20"_s; }, {u"L3"_s}, {}},
        {"cost", [](StockFilter &f) { f.costFrom = u"2"_s; f.costTo = u"2"_s; }, {u"C30001"_s, u"C30002"_s}, {}},
        {"quantity below zero", [](StockFilter &f) { f.quantity = u"<0"_s; }, {u"C30002"_s}, {}},
        {"quantity zero", [](StockFilter &f) { f.quantity = u"=0"_s; }, {u"C30001"_s}, {}},
        {"warehouse by number", [](StockFilter &f) { f.ckbh = u"W02"_s; }, {u"L6"_s}, {}},
        {"barcode", [](StockFilter &f) { f.barcode = u"A30002-1.00-0.50"_s; }, {u"L1"_s}, {}},
        {"category name", [](StockFilter &f) { f.category = u"护理产品"_s; }, {u"C30001"_s, u"C30002"_s}, {}},
        {"pinyin with % matches literally, any case", [](StockFilter &f) { f.pinyin = u"b%c"_s; }, {u"C30001"_s}, {}},
        {"pinyin with _ matches literally", [](StockFilter &f) { f.pinyin = u"B_C"_s; }, {}, {}},
        {"brand with a quote", [](StockFilter &f) { f.brand = u"O'Brien"_s; }, {u"C30001"_s}, {}},
        {"model with a quote and %", [](StockFilter &f) { f.model = u"护理液'50%"_s; }, {u"C30001"_s}, {}},
        {"refractive index", [](StockFilter &f) { f.category = u"镜片"_s; f.index = u"1.6"_s; },
         {u"L1"_s, u"L2"_s, u"L3"_s, u"L4"_s, u"L5"_s, u"L6"_s}, {}},
        {"price that carries SQL", [](StockFilter &f) { f.priceFrom = u"1) or (1=1"_s; }, {},
         u"应售价[1) or (1=1]不是数字,请检查!"_s},
        {"price 1..2", [](StockFilter &f) { f.priceFrom = u"1..2"_s; f.priceTo = u"5"_s; }, {},
         u"应售价[1..2]不是数字,请检查!"_s},
        {"cost that is no number", [](StockFilter &f) { f.costTo = u"-3"_s; }, {}, u"成本价[-3]不是数字,请检查!"_s},
        {"index that is no number", [](StockFilter &f) { f.index = u"1.6 or 1=1"_s; }, {},
         u"折射率[1.6 or 1=1]不是数字,请检查!"_s},
        {"sphere off the quarter steps", [](StockFilter &f) { f.sphereFrom = u"1.30"_s; }, {}, u"球镜[1.30]无效,请检查!"_s},
        {"cylinder beyond its list", [](StockFilter &f) { f.cylinderTo = u"10.25"_s; }, {}, u"柱镜[10.25]无效,请检查!"_s},
        {"signed magnitude", [](StockFilter &f) { f.sphereTo = u"-1.00"_s; }, {}, u"球镜[-1.00]无效,请检查!"_s},
    };
    // Every case is repeated per backend. The backend prefix keeps the row names unique.
    for (const QString &b : backendNames())
        for (const Case &c : cases) {
            StockFilter f;
            c.set(f);
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(c.name))) << b << f << c.expected << c.error;
        }
}

namespace {

// Limits the view to the fixture's three product numbers so other rows in the world cannot appear.
// Each spid is mapped back to its short name. An unknown spid shows as "?" plus the spid, so an
// unexpected row fails the comparison instead of vanishing.
QStringList found(World &w, const Fixture &fx, const vx::SqlWhere &where)
{
    vx::Dataset ds(&w.login(u"K1"_s), u"select spid from V_spzl_kcmx where spbh in ('A30002', 'C30001', 'C30002')"_s);
    ds.appendWhere(where);
    ds.appendSql(u" order by spid"_s);
    ds.open();
    QStringList names;
    for (int r = 0; r < ds.rowCount(); ++r)
        names << fx.spid.key(ds.value(r, 0).toString(), u"?"_s + ds.value(r, 0).toString());
    // The names are sorted because the view's spid order differs from the short-name order that
    // conditions() compares against.
    names.sort();
    return names;
}

} // namespace

void TstStockQuery::conditions()
{
    QFETCH(QString, backend);
    QFETCH(StockFilter, filter);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);
    const Fixture &fx = fixture(backend);
    // Checks happen before any query. "1..2" is refused as a price, "-3" as a cost, "1.30" as off
    // the quarter steps, "10.25" as past the cylinder list, and "-1.00" because powers are typed
    // without a sign.
    const vx::inventory::StockCondition c = vx::inventory::stockQueryCondition(filter);
    QCOMPARE(c.error, error);
    if (!error.isEmpty()) {
        // A refused filter must also leave the condition empty, so nothing can be queried with it.
        QVERIFY(c.where.isEmpty());
        return;
    }
    // Values travel as parameters only.
    for (const QString &typed : {filter.brand, filter.model, filter.pinyin})
        if (!typed.isEmpty())
            QVERIFY2(!c.where.text().contains(typed, Qt::CaseInsensitive), qPrintable(c.where.text()));
    // expected is sorted to match found(), which returns names in sorted order.
    expected.sort();
    QCOMPARE(found(world(backend), fx, c.where), expected);
}

void TstStockQuery::storeConditionComesFirst_data()
{
    QTest::addColumn<QString>("backend");
    for (const QString &b : backendNames())
        QTest::newRow(qPrintable(b)) << b;
}

// A store condition passed in must open the WHERE text as a bound parameter. With MD002 nothing
// matches, since every fixture product is in MD001. With MD001, sphere "from 1" alone means
// exactly -1.00, so only L1 is found and L5 (-2.00) is not.
void TstStockQuery::storeConditionComesFirst()
{
    QFETCH(QString, backend);
    const Fixture &fx = fixture(backend);
    StockFilter f;
    f.sphereFrom = u"1"_s;
    const vx::inventory::StockCondition other =
        vx::inventory::stockQueryCondition(f, vx::SqlWhere::equals(u"mdbh"_s, u"MD002"_s));
    QVERIFY(other.ok());
    QVERIFY2(other.where.text().startsWith(u"(mdbh = :"_s), qPrintable(other.where.text()));
    QCOMPARE(found(world(backend), fx, other.where), QStringList());
    const vx::inventory::StockCondition own =
        vx::inventory::stockQueryCondition(f, vx::SqlWhere::equals(u"mdbh"_s, u"MD001"_s));
    QCOMPARE(found(world(backend), fx, own.where), QStringList{u"L1"_s});
}

// Stock distribution and supplier stock: the same literal matching, the supplier a bound value,
// powers without sign, the supplier required. Each case names its window, its mode and what it
// finds as (rows, total quantity) among the fixture's products.
void TstStockQuery::spreadConditions_data()
{
    using vx::inventory::SpreadFilter;
    using vx::inventory::SpreadMode;
    using vx::inventory::SpreadWindow;
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("supplier");
    QTest::addColumn<bool>("detail");
    QTest::addColumn<SpreadFilter>("filter");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("error");
    struct Case {
        const char *name;
        bool supplier, detail;
        std::function<void(SpreadFilter &)> set;
        int rows;
        double total;
        QString error;
    };
    // The supplier window refuses an empty supplier (see the "no supplier" case), so supplier
    // cases call g01 first.
    const auto g01 = [](SpreadFilter &f) { f.supplier = u"G01"_s; };
    // The by-model total of 20 equals the sum of every booked quantity in the fixture: 3+2+4+1+5+6
    // for the lenses, plus 0 and -1 for the care products. "sphere without sign" 2.00 finds L4
    // (+2.00, 1) and L5 (-2.00, 5), a total of 6.
    const QList<Case> cases{
        {"supplier, by model", true, false, g01, 4, 20, {}},
        {"supplier, summed over warehouses", true, false, [&](SpreadFilter &f) { g01(f); f.summed = true; }, 3, 20, {}},
        {"supplier, pinyin with % matches literally", true, false, [&](SpreadFilter &f) { g01(f); f.pinyin = u"b%c"_s; }, 1, 0, {}},
        {"supplier, brand with a quote", true, true, [&](SpreadFilter &f) { g01(f); f.brand = u"O'Brien"_s; }, 1, 0, {}},
        {"supplier, model with a quote and %", true, false, [&](SpreadFilter &f) { g01(f); f.model = u"护理液'50%"_s; }, 1, 0, {}},
        {"supplier that carries SQL", true, false, [](SpreadFilter &f) { f.supplier = u"G01' or '1'='1"_s; }, 0, 0, {}},
        {"no supplier", true, false, [](SpreadFilter &) {}, 0, 0, u"供应商不能为空 ,请检查!"_s},
        {"distribution, sphere without sign", false, true, [](SpreadFilter &f) { f.sphere = u"2.00"_s; }, 2, 6, {}},
        {"distribution, pinyin with _ matches literally", false, true, [](SpreadFilter &f) { f.pinyin = u"B_C"_s; }, 0, 0, {}},
        {"distribution, sphere off the quarter steps", false, true, [](SpreadFilter &f) { f.sphere = u"1.30"_s; }, 0, 0,
         u"球镜[1.30]无效,请检查!"_s},
    };
    for (const QString &b : backendNames())
        for (const Case &c : cases) {
            SpreadFilter f;
            c.set(f);
            QTest::newRow(qPrintable(b + u": "_s + QString::fromUtf8(c.name)))
                << b << c.supplier << c.detail << f << c.rows << c.total << c.error;
        }
}

void TstStockQuery::spreadConditions()
{
    using namespace vx::inventory;
    QFETCH(QString, backend);
    QFETCH(bool, supplier);
    QFETCH(bool, detail);
    QFETCH(SpreadFilter, filter);
    QFETCH(int, rows);
    QFETCH(double, total);
    QFETCH(QString, error);
    // Called only so the rows exist. Spread results are checked by row count and summed kcsl, not
    // by name.
    fixture(backend);
    const SpreadQuery q = spreadQuery(supplier ? SpreadWindow::Supplier : SpreadWindow::Distribution,
                                      detail ? SpreadMode::Detail : SpreadMode::ByModel, filter);
    QCOMPARE(q.error, error);
    if (!error.isEmpty())
        return;
    // The supplier is checked here as well. The "carries SQL" supplier yields no error and no
    // rows, because it is compared as a whole value.
    for (const QString &typed : {filter.brand, filter.model, filter.pinyin, filter.supplier})
        if (!typed.isEmpty())
            QVERIFY2(!q.where.text().contains(typed, Qt::CaseInsensitive), qPrintable(q.where.text()));
    vx::Dataset ds(&world(backend).login(u"K1"_s), q.select);
    // The IN list limits counting to the fixture's products. q.tail is appended after the
    // condition, since spreadQuery returns it separately from the select.
    ds.appendWhere(q.where && vx::SqlWhere::in(u"spbh"_s, {u"A30002"_s, u"C30001"_s, u"C30002"_s}));
    ds.appendSql(q.tail);
    ds.open();
    double sum = 0;
    for (int r = 0; r < ds.rowCount(); ++r)
        sum += ds.value(r, u"kcsl"_s).toDouble();
    QCOMPARE(ds.rowCount(), rows);
    // QCOMPARE on doubles compares with a small tolerance. These sums are whole numbers such as 20
    // or 6.
    QCOMPARE(sum, total);
}

// Registers the filter types as metatypes so QTest can store them in data columns and QFETCH can
// read them back.
Q_DECLARE_METATYPE(StockFilter)
Q_DECLARE_METATYPE(vx::inventory::SpreadFilter)

QTEST_GUILESS_MAIN(TstStockQuery)
#include "tst_stock_query.moc"

// The sales picker's rules on the stock world's catalogue (SQLite and, with VX_TEST_PG,
// PostgreSQL): power lists and check, presets from the slip, the list per tab and warehouse,
// items through SP_JP_SPID, the price order, the line handed to the slip and its refusals.
#include "../stock/stockworld.h"

#include "sales/picker.h"

#include <QtTest>

using namespace vx::sales;
using namespace Qt::StringLiterals;
using stocktest::World;

namespace {

const QString kWarehouse = u"W02"_s;   // the picker tests' own warehouse (总店二仓 of MD001)

class FakeSlip : public SalesPickTarget {
public:
    SlipPrescription slip;
    QList<PickedLine> lines;
    SlipPrescription prescription() const override { return slip; }
    bool hasItem(const QString &spid) const override { return index(spid) >= 0; }
    void incrementItem(const QString &spid) override
    {
        PickedLine &l = lines[index(spid)];
        l.sl += 1;
        l.je = l.sl * l.ssj;
    }
    void appendLine(const PickedLine &line) override { lines << line; }
    int index(const QString &spid) const
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].spid == spid)
                return i;
        return -1;
    }
};

EyeChoice eye(const QString &sphere, const QString &cylinder = {}, const QString &sphereSign = u"-"_s,
              const QString &cylinderSign = u"-"_s, const QString &addition = {})
{
    EyeChoice e;
    e.sphereSign = sphereSign;
    e.sphere = sphere;
    e.cylinderSign = cylinderSign;
    e.cylinder = cylinder;
    e.addition = addition;
    return e;
}

void stock(World &w, const QString &spid, const QString &spbh, double sl, double ysj, double cbj = 50,
           const QString &ph = {}, const QDate &scrq = {}, const QDate &yxq = {})
{
    w.exec(u"INSERT INTO VX_kczl (id, ckbh, spid, ph, spbh, sl, cbj, ysj, scrq, yxq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
           {QUuid::createUuid().toString(QUuid::Id128), kWarehouse, spid, ph, spbh, sl, cbj, ysj,
            scrq.isValid() ? QVariant(scrq) : QVariant(), yxq.isValid() ? QVariant(yxq) : QVariant()});
}

int rowOf(SalesPicker &p, const QString &spid)
{
    for (int i = 0; i < p.rows.rowCount(); ++i)
        if (p.rows.value(i, u"spid"_s).toString() == spid)
            return i;
    return -1;
}

} // namespace

class TestSalesPicker : public QObject {
    Q_OBJECT

    World *m_w = nullptr;

    void backends()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : stocktest::backendNames())
            QTest::newRow(qPrintable(b)) << b;
    }
    // A clean warehouse and price table, and a picker of U1 at MD001 on W02.
    std::unique_ptr<SalesPicker> start(bool additionMode = false)
    {
        QFETCH(QString, backend);
        m_w = &stocktest::world(backend);
        m_w->resetPrices();
        m_w->exec(u"DELETE FROM VX_kczl WHERE ckbh = ?"_s, {kWarehouse});
        SalesPicker::Context c;
        c.store = u"MD001"_s;
        c.defaultWarehouse = kWarehouse;
        c.storeScope = vx::SqlWhere::in(u"mdbh"_s, {u"MD001"_s, u"MD002"_s});
        c.additionMode = additionMode;
        auto p = std::make_unique<SalesPicker>(&m_w->login(u"U1"_s), c);
        const auto whs = p->warehouses();
        if (whs.size() != 1 || whs.first().ckbh != kWarehouse)
            qFatal("the default warehouse is not offered");
        return p;
    }

private slots:
    void cleanupTestCase() { pricetest::dropWorlds(); }

    void powerLists()
    {
        const QStringList sphere = spherePowerList();
        QCOMPARE(sphere.first(), QString());
        QCOMPARE(sphere.at(1), u"0.00"_s);
        QCOMPARE(sphere.last(), u"30.00"_s);
        for (const QString &made : {u"16.00"_s, u"16.50"_s, u"17.00"_s, u"17.50"_s, u"17.75"_s})
            QVERIFY2(sphere.contains(made), qPrintable(made));
        for (const QString &missing : {u"16.25"_s, u"16.75"_s, u"17.25"_s})
            QVERIFY2(!sphere.contains(missing), qPrintable(missing));
        QCOMPARE(sphere.size(), 1 + 65 + 3 + 50);
        const QStringList cylinder = cylinderPowerList();
        QCOMPARE(cylinder.size(), 1 + 25);
        QCOMPARE(cylinder.last(), u"6.00"_s);
    }

    void powerCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("power");
        QTest::addColumn<bool>("addition");
        QTest::newRow("quarter") << u"2.25"_s << true << true;
        QTest::newRow("long") << u"10.00"_s << true << false;
        QTest::newRow("odd") << u"1.30"_s << false << false;
        QTest::newRow("short") << u".25"_s << false << false;
        QTest::newRow("signed") << u"-1.75"_s << true << false;
    }
    void powerCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, power);
        QFETCH(bool, addition);
        QCOMPARE(isPowerText(text), power);
        QCOMPARE(isAdditionText(text), addition);
    }

    void presets()
    {
        SlipPrescription s;
        s.sphereR = u"-2.00"_s;           // cylinder blank: nothing chosen, the sign stays "-"
        s.sphereL = u"+1.50"_s;
        s.cylinderL = u"0.00"_s;          // no sign character: read as plus
        s.additionR = u"2.00"_s;
        s.additionL = u"10.00"_s;         // not in the list: nothing chosen
        s.contactL = u"-16.25"_s;         // not made: the spectacle sphere is replaced by nothing
        const PickerPresets p = presetsFrom(s, true);
        QCOMPARE(p.lens.right.sphereSign, u"-"_s);
        QCOMPARE(p.lens.right.sphere, u"2.00"_s);
        QCOMPARE(p.lens.right.cylinder, QString());
        QCOMPARE(p.lens.right.cylinderSign, u"-"_s);
        QCOMPARE(p.lens.left.sphereSign, u"+"_s);
        QCOMPARE(p.lens.left.sphere, u"1.50"_s);
        QCOMPARE(p.lens.left.cylinder, u"0.00"_s);
        QCOMPARE(p.lens.right.addition, u"2.00"_s);
        QCOMPARE(p.lens.left.addition, QString());
        QCOMPARE(p.contact.right.sphere, u"2.00"_s);
        QCOMPARE(p.contact.left.sphere, QString());
        QCOMPARE(p.contact.left.cylinder, u"0.00"_s);
        QCOMPARE(presetsFrom(s, false).lens.right.addition, QString());
    }

    void searchNeedsWarehouse_data() { backends(); }
    void searchNeedsWarehouse()
    {
        auto p = start();
        p->setWarehouse({});
        QCOMPARE(p->search(PickerTab::Lens), u"请选择仓库!"_s);
        QVERIFY(!p->loaded());
    }

    // Frames without stock in the warehouse are not listed, lenses are (without a quantity);
    // ADD mode lists only lenses made with an addition; filters take typed text literally.
    void listsPerTab_data() { backends(); }
    void listsPerTab()
    {
        auto p = start();
        stock(*m_w, u"E10003"_s, u"E10003"_s, 2, 0);
        QCOMPARE(p->search(PickerTab::Frames), QString());
        QCOMPARE(p->rows.texts(u"spbh"_s), QStringList{u"E10003"_s});
        QCOMPARE(p->categoryName(), m_w->scalar(u"SELECT mc FROM V_sjzd_flbh WHERE bh = '13104'"_s).toString());
        QCOMPARE(p->search(PickerTab::Lens), QString());
        QCOMPARE(p->rows.texts(u"spbh"_s), QStringList{u"A10001"_s});   // A90001 is another store's
        QVERIFY(p->rows.value(0, u"sl"_s).isNull());
        QCOMPARE(p->search(PickerTab::Frames, {.brand = u"暴"_s}), QString());
        QVERIFY(p->rows.isEmpty());
        QCOMPARE(p->search(PickerTab::Lens, {.pinyin = u"P%"_s}), QString());
        QVERIFY(p->rows.isEmpty());

        auto add = start(true);
        QCOMPARE(add->search(PickerTab::Lens), QString());
        QStringList flags = add->rows.texts(u"dxjg"_s);
        flags.removeDuplicates();
        QCOMPARE(flags, QStringList{u"Y"_s});
        QVERIFY(add->rows.texts(u"spbh"_s).contains(u"A10002"_s));
    }

    // The slip's -2.00 with a blank cylinder: the line reads -2.00-0.00; a plus sphere with a
    // zero cylinder is looked up and written with "+0.00"; the same lens twice is one line of 2.
    void lensLines_data() { backends(); }
    void lensLines()
    {
        auto p = start();
        m_w->exec(u"UPDATE VX_spzl SET xsdj = 199 WHERE spbh = 'A10001'"_s);
        QCOMPARE(p->search(PickerTab::Lens), QString());
        const int row = rowOf(*p, u"A10001"_s);
        QVERIFY(row >= 0);
        const QString name = p->rows.value(row, u"ppmc"_s).toString();
        FakeSlip slip;
        PowerChoice powers;
        powers.right = eye(u"2.00"_s);
        powers.left = eye(u"1.50"_s, u"0.00"_s, u"+"_s, u"-"_s);
        const PickOutcome o = p->pick(row, powers, slip);
        QCOMPARE(o.message, QString());
        QCOMPARE(o.added, 2);
        QCOMPARE(slip.lines.size(), 2);
        QCOMPARE(slip.lines[0].spid, u"A10001-2.00-0.00"_s);
        QCOMPARE(slip.lines[0].spmc, name + u"-2.00-0.00"_s);
        QCOMPARE(slip.lines[1].spid, u"A10001+1.50+0.00"_s);
        QCOMPARE(slip.lines[1].spmc, name + u"+1.50+0.00"_s);
        // No stock price and no price row: the list's price.
        QCOMPARE(slip.lines[0].ydj, 199.0);
        QCOMPARE(slip.lines[0].ssj, 199.0);
        QCOMPARE(slip.lines[0].je, 199.0);
        QCOMPARE(slip.lines[0].kcsl, 0.0);
        QCOMPARE(slip.lines[0].ckbh, kWarehouse);
        QCOMPARE(slip.lines[0].sl, 1.0);

        powers.left = {};
        QCOMPARE(p->pick(row, powers, slip).incremented, 1);
        QCOMPARE(slip.lines.size(), 2);
        QCOMPARE(slip.lines[0].sl, 2.0);
    }

    // First non-zero of: the stock row's price, the company price, the highest store price,
    // the list's price.
    void priceOrder_data() { backends(); }
    void priceOrder()
    {
        auto p = start();
        m_w->exec(u"UPDATE VX_spzl SET xsdj = 199 WHERE spbh = 'A10001'"_s);
        const QString stocked = stocktest::lensItem(*m_w, u"A10001"_s, u"-1.00"_s, u"-0.50"_s);
        stock(*m_w, stocked, u"A10001"_s, 3, 350, 120);
        const QString company = stocktest::lensItem(*m_w, u"A10001"_s, u"-1.25"_s, u"-0.50"_s);
        m_w->exec(u"UPDATE VX_spjgb SET lsjg = 280 WHERE spid = ? AND djnb = 0"_s, {company});
        const QString stores = stocktest::lensItem(*m_w, u"A10001"_s, u"-1.50"_s, u"-0.50"_s);
        for (const auto &[md, price] : {std::pair{u"MD001"_s, 300}, std::pair{u"MD002"_s, 320}})
            m_w->exec(u"INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, mdbh, qj, zj, lsjg) "
                      "VALUES (?, ?, 'A10001', '13100', 1, ?, '-1.50', '-0.50', ?)"_s,
                      {QUuid::createUuid().toString(QUuid::Id128), stores, md, price});
        QCOMPARE(p->search(PickerTab::Lens), QString());
        const int row = rowOf(*p, u"A10001"_s);
        FakeSlip slip;
        for (const QString &sphere : {u"1.00"_s, u"1.25"_s, u"1.50"_s, u"1.75"_s}) {
            PowerChoice powers;
            powers.right = eye(sphere, u"0.50"_s);
            QCOMPARE(p->pick(row, powers, slip).message, QString());
        }
        QCOMPARE(slip.lines.size(), 4);
        QCOMPARE(slip.lines[0].spid, stocked);
        QCOMPARE(slip.lines[0].ydj, 350.0);
        QCOMPARE(slip.lines[0].jj, 120.0);
        QCOMPARE(slip.lines[0].kcsl, 3.0);
        QCOMPARE(slip.lines[1].ydj, 280.0);
        QCOMPARE(slip.lines[2].ydj, 320.0);
        QCOMPARE(slip.lines[3].ydj, 350.0);   // the list's price: the warehouse's highest stock price
    }

    // An ADD lens is priced and stocked as the same lens without ADD; an irregular ADD or power
    // adds nothing for either eye.
    void additionLenses_data() { backends(); }
    void additionLenses()
    {
        auto p = start(true);
        const QString plain = stocktest::lensItem(*m_w, u"A10002"_s, u"-1.00"_s, u"-0.50"_s);
        stock(*m_w, plain, u"A10002"_s, 4, 260, 90);
        QCOMPARE(p->search(PickerTab::Lens), QString());
        const int row = rowOf(*p, u"A10002"_s);
        QVERIFY(row >= 0);
        FakeSlip slip;
        PowerChoice powers;
        powers.right = eye(u"1.00"_s, u"0.50"_s, u"-"_s, u"-"_s, u"10.00"_s);
        powers.left = eye(u"1.00"_s, u"0.50"_s, u"-"_s, u"-"_s, u"2.00"_s);
        QCOMPARE(p->pick(row, powers, slip).message, u"下加光右数据不规范,请检查!"_s);
        powers.right.addition.clear();
        powers.left.addition.clear();
        QCOMPARE(p->pick(row, powers, slip).message, u"下加光必须有数据,请检查!"_s);
        powers.left.addition = u"2.00"_s;
        powers.right.sphere = u"1.30"_s;
        QCOMPARE(p->pick(row, powers, slip).message, u"球镜右数据不规范,请检查!"_s);
        QVERIFY(slip.lines.isEmpty());

        powers.right = {};
        const PickOutcome o = p->pick(row, powers, slip);
        QCOMPARE(o.message, QString());
        QCOMPARE(slip.lines.size(), 1);
        QCOMPARE(slip.lines[0].spid, u"A10002-1.00-0.50+2.00L"_s);
        QVERIFY2(slip.lines[0].spmc.endsWith(u"-1.00-0.50ADD:2.00左"_s), qPrintable(slip.lines[0].spmc));
        QCOMPARE(slip.lines[0].ydj, 260.0);
        QCOMPARE(slip.lines[0].kcsl, 4.0);
        QCOMPARE(slip.lines[0].jj, 90.0);
    }

    // Reading glasses: one row per power in stock, the power filter, the line of the row's own
    // item at the list's price; picking it again raises the quantity.
    void readingGlasses_data() { backends(); }
    void readingGlasses()
    {
        auto p = start();
        for (const auto &[power, price] : {std::pair{u"+1.50"_s, 88}, std::pair{u"+2.00"_s, 98}})
            m_w->exec(u"INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qgd, lsjg) VALUES (?, ?, 'G10001', '13106', 0, ?, ?)"_s,
                      {QUuid::createUuid().toString(QUuid::Id128), u"G10001"_s + power, power, price});
        stock(*m_w, u"G10001+1.50"_s, u"G10001"_s, 3, 0, 30);
        QCOMPARE(p->search(PickerTab::ReadingGlasses), QString());
        QCOMPARE(p->rows.texts(u"spid"_s), QStringList{u"G10001+1.50"_s});
        QCOMPARE(p->search(PickerTab::ReadingGlasses, {.readingPower = u"2.00"_s}), QString());
        QVERIFY(p->rows.isEmpty());
        QCOMPARE(p->search(PickerTab::ReadingGlasses, {.readingPower = u"1.50"_s}), QString());
        QCOMPARE(p->rows.rowCount(), 1);
        FakeSlip slip;
        QCOMPARE(p->pick(0, {}, slip).message, QString());
        QCOMPARE(p->pick(0, {}, slip).incremented, 1);
        QCOMPARE(slip.lines.size(), 1);
        QCOMPARE(slip.lines[0].spid, u"G10001+1.50"_s);
        QCOMPARE(slip.lines[0].ydj, 88.0);
        QCOMPARE(slip.lines[0].kcsl, 3.0);
        QCOMPARE(slip.lines[0].jj, 30.0);
        QCOMPARE(slip.lines[0].sl, 2.0);
    }

    void refusals_data() { backends(); }
    void refusals()
    {
        auto p = start();
        QCOMPARE(p->search(PickerTab::ContactLenses), QString());
        const int row = rowOf(*p, u"B10001"_s);
        QVERIFY(row >= 0);
        FakeSlip slip;
        QCOMPARE(p->pick(row, {}, slip).message, u"球镜必须有数据,请检查!"_s);
        PowerChoice powers;
        powers.right = eye(u"1.00"_s);
        powers.left = eye(u"1.00"_s, u"0.60"_s);
        QCOMPARE(p->pick(row, powers, slip).message, u"隐形柱镜左数据不规范,请检查!"_s);
        QVERIFY(slip.lines.isEmpty());
    }

    // A contact lens line takes the batch of the item's first stock row; a frame is its own
    // item, priced from the list, with the list's stock and the stock row's cost.
    void batchesAndProducts_data() { backends(); }
    void batchesAndProducts()
    {
        auto p = start();
        const QString contact = u"B10001-3.00-0.00"_s;
        p->search(PickerTab::ContactLenses);
        FakeSlip slip;
        PowerChoice powers;
        powers.right = eye(u"3.00"_s);
        // The item is made on the first pick; stock it, then pick again on a fresh slip.
        QCOMPARE(p->pick(rowOf(*p, u"B10001"_s), powers, slip).message, QString());
        QCOMPARE(slip.lines.value(0).spid, contact);
        stock(*m_w, contact, u"B10001"_s, 6, 45, 20, u"L2"_s, QDate(2026, 1, 1), QDate(2028, 1, 1));
        stock(*m_w, contact, u"B10001"_s, 1, 45, 20, u"L1"_s, QDate(2025, 1, 1), QDate(2027, 1, 1));
        FakeSlip second;
        QCOMPARE(p->pick(rowOf(*p, u"B10001"_s), powers, second).message, QString());
        QCOMPARE(second.lines.value(0).ph, u"L1"_s);
        QCOMPARE(second.lines.value(0).yxq, QDate(2027, 1, 1));
        QCOMPARE(second.lines.value(0).ydj, 45.0);

        stock(*m_w, u"E10001"_s, u"E10001"_s, 2, 0, 60);
        p->search(PickerTab::Frames);
        QCOMPARE(p->pick(rowOf(*p, u"E10001"_s), {}, second).message, QString());
        const PickedLine &frame = second.lines.last();
        QCOMPARE(frame.spid, u"E10001"_s);
        QCOMPARE(frame.ydj, 100.0);   // no stock price: the catalogue's
        QCOMPARE(frame.kcsl, 2.0);
        QCOMPARE(frame.jj, 60.0);
        QCOMPARE(frame.spmc, p->rows.value(0, u"ppmc"_s).toString());
    }
};

QTEST_GUILESS_MAIN(TestSalesPicker)
#include "tst_salespicker.moc"

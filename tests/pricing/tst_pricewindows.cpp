// The price windows (113-116, one window over PriceBook) and the commission window (117)
// offscreen, found by objectName, on SQLite and (VX_TEST_PG) PostgreSQL: the lens tab's sign
// quadrants and zero rules, a cell that is not a number, the store window creating the store's
// missing rows from the company's, the purchase and cost windows changing existing items only,
// and the commission values and copy.
#include "common/driver.h"
#include "common/world.h"

#include "app/categories.h"
#include "app/routines.h"
#include "controls/powergrid.h"
#include "pricing/windows/pricewindow.h"
#include "workspace/windowregistry.h"

#include <QComboBox>
#include <QTableWidget>
#include <QtTest>

using namespace vx;
using namespace Qt::StringLiterals;
using vxtest::child;
using vxtest::click;

namespace {
vxtest::World &W() { return vxtest::world(); }

void seed()
{
    for (const char *m : {"MD001", "MD002"}) {
        W().owner(u"insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values (:id, :m, :m, 0, 'N')"_s,
                  {{u"id"_s, NewGuidId()}, {u"m"_s, QString::fromUtf8(m)}});
        W().owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, 'ADMIN', :m, 'Y', 'Y')"_s,
                  {{u"id"_s, NewGuidId()}, {u"m"_s, QString::fromUtf8(m)}});
    }
    struct Sp { const char *spbh, *flbh, *pp, *pm; };
    for (const Sp &p : {Sp{"A10001", "13100", "依视路", "钻晶"}, Sp{"E10001", "13104", "暴龙", "BL1"},
                        Sp{"E10002", "13104", "暴龙", "BL2"}, Sp{"C10001", "13102", "博士伦", "润明"},
                        Sp{"C10002", "13102", "博士伦", "新品"}})
        W().owner(u"insert into VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, zsl, ty) "
                  "values (:id, 'MD001', :f, 'GA', :s, :pp, :pm, 1.6, 'N')"_s,
                  {{u"id"_s, NewGuidId()}, {u"f"_s, QString::fromUtf8(p.flbh)}, {u"s"_s, QString::fromUtf8(p.spbh)},
                   {u"pp"_s, QString::fromUtf8(p.pp)}, {u"pm"_s, QString::fromUtf8(p.pm)}});
}

// The price rows of a test: company rows of two lens powers, both frames and one care product.
void resetPrices()
{
    W().owner(u"delete from VX_spjgb"_s);
    W().owner(u"update VX_spzl set cgdj = NULL, cbdj = NULL, xsdj = NULL, zdjk = NULL, xsr = NULL"_s);
    struct Row { const char *spid, *spbh, *flbh, *qj, *zj; double lsjg; };
    for (const Row &r : {Row{"A10001-1.00-0.50", "A10001", "13100", "-1.00", "-0.50", 200},
                         Row{"A10001+2.00+0.00", "A10001", "13100", "+2.00", "+0.00", 220},
                         Row{"E10001", "E10001", "13104", nullptr, nullptr, 300},
                         Row{"E10002", "E10002", "13104", nullptr, nullptr, 320},
                         Row{"C10001", "C10001", "13102", nullptr, nullptr, 40}})
        W().owner(u"insert into VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg, yjg, cgjg, cbjg) "
                  "values (:id, :spid, :spbh, :f, 0, :qj, :zj, :l, 0, 0, 0)"_s,
                  {{u"id"_s, NewGuidId()}, {u"spid"_s, QString::fromUtf8(r.spid)}, {u"spbh"_s, QString::fromUtf8(r.spbh)},
                   {u"f"_s, QString::fromUtf8(r.flbh)}, {u"qj"_s, r.qj ? QVariant(QString::fromUtf8(r.qj)) : QVariant()},
                   {u"zj"_s, r.zj ? QVariant(QString::fromUtf8(r.zj)) : QVariant()}, {u"l"_s, r.lsjg}});
}

double price(const QString &column, const QString &spid, int djnb = 0, const QString &store = {})
{
    const QVariant v = W().scalar(u"select "_s + column + u" from VX_spjgb where spid = :s and djnb = :d"_s
                                      + (store.isEmpty() ? QString() : u" and mdbh = :m"_s),
                                  {{u"s"_s, spid}, {u"d"_s, djnb}, {u"m"_s, store}});
    return v.isNull() ? -1 : v.toDouble();
}

PriceSettingWindow *openWindow(pricing::PriceWindow kind)
{
    auto *w = new PriceSettingWindow(kind);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

void choose(QComboBox *box, const QString &data)
{
    QVERIFY(box);
    const int i = box->findData(data);
    QVERIFY2(i >= 0, qPrintable(data));
    box->setCurrentIndex(i);
    emit box->activated(i);
}

// The entry cell of a sphere and cylinder magnitude (quarters) in a matrix grid.
void setMatrixCell(PowerGrid *g, int sphereQuarters, int cylinderQuarters, const QString &text)
{
    g->setCellText(sphereQuarters, cylinderQuarters, text);
}
} // namespace

class TestPriceWindows : public QObject {
    Q_OBJECT
    void backends() { vxtest::addBackendRows(); }
    void start(const QString &user = u"ADMIN"_s, const QStringList &codes = {}, const QStringList &flags = {})
    {
        QFETCH(QString, backend);
        W().setSeed(seed);
        W().use(backend);
        resetPrices();
        if (user != u"ADMIN"_s) {
            W().setRights(user, codes, flags);
            W().setStoreRights(user, u"MD001"_s, {u"cx"_s});
        }
        W().login(user, u"MD001"_s);
        W().prompts().clear();
    }

private slots:
    void cleanup() { vxtest::closeWindows(); }
    void cleanupTestCase() { W().close(); }

    void registryOpensTheFiveWindows_data() { backends(); }
    void registryOpensTheFiveWindows()
    {
        start();
        WindowRegistry r;
        registerPricingWindows(r);
        const QList<std::pair<QString, QString>> expected{{u"113"_s, u"TFMxsdjnd"_s}, {u"114"_s, u"TFMmdxsdjnd"_s},
                                                          {u"115"_s, u"TFMcgdjnd"_s}, {u"116"_s, u"TFMcbdjnd"_s},
                                                          {u"117"_s, u"TFMxstcsd"_s}};
        for (const auto &[code, name] : expected) {
            BusinessWindow *w = r.open(code);
            QVERIFY2(w, qPrintable(code));
            QCOMPARE(w->objectName(), name);
            w->close();
        }
        vxtest::closeWindows();   // before the registry goes
    }

    // The lens tab: 121 x 25, the quadrant's zero rules, the plano cell skipped, a zero
    // cylinder under sphere "+" written "+0.00" whatever the cylinder sign.
    void lensTabQuadrantsAndZeroRules_data() { backends(); }
    void lensTabQuadrantsAndZeroRules()
    {
        start();
        PriceSettingWindow *w = openWindow(pricing::PriceWindow::Sales);
        QCOMPARE(w->windowTitle(), u"销售单价拟定"_s);
        PowerGrid *g = w->grid(flbh::lens);
        QCOMPARE(g->cellRows(), 121);
        QCOMPARE(g->cellCols(), 25);
        QCOMPARE(g->cell(0, 0), u"球光\\散光"_s);
        choose(w->picker(flbh::lens), u"A10001"_s);
        QCOMPARE(g->cellText(4, 2), u"200"_s);   // -1.00 / -0.50
        // -/-: both zero lines shown.
        QVERIFY(!g->isGridRowHidden(1) && !g->isGridColHidden(1));
        setMatrixCell(g, 0, 0, u"99"_s);         // plano: not saved
        setMatrixCell(g, 8, 4, u"150"_s);        // -2.00 / -1.00
        click(w, u"btSave13100"_s);
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        QCOMPARE(price(u"lsjg"_s, u"A10001-2.00-1.00"_s), 150.0);
        QCOMPARE(W().count(u"select count(*) from VX_spjgb where spid like 'A10001_0.00_0.00'"_s), 0);
        QCOMPARE(g->cellText(0, 0), QString());  // reloaded: the plano cell stays empty

        // +/-: the zero-sphere row is hidden; the zero-cylinder column writes "+0.00".
        child<QComboBox>(w, u"cbqj13100"_s)->setCurrentText(u"+"_s);
        QVERIFY(g->isGridRowHidden(1));
        QVERIFY(!g->isGridColHidden(1));
        QCOMPARE(g->cellText(8, 0), u"220"_s);   // +2.00 / +0.00 read back in this quadrant
        setMatrixCell(g, 12, 0, u"260"_s);       // +3.00 / zero cylinder
        click(w, u"btSave13100"_s);
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        QCOMPARE(price(u"lsjg"_s, u"A10001+3.00+0.00"_s), 260.0);
        QCOMPARE(price(u"lsjg"_s, u"A10001+3.00-0.00"_s), -1.0);
        // -/+: the zero-cylinder column is hidden; +/+ shows both.
        child<QComboBox>(w, u"cbqj13100"_s)->setCurrentText(u"-"_s);
        child<QComboBox>(w, u"cbzj13100"_s)->setCurrentText(u"+"_s);
        QVERIFY(!g->isGridRowHidden(1) && g->isGridColHidden(1));
        child<QComboBox>(w, u"cbqj13100"_s)->setCurrentText(u"+"_s);
        QVERIFY(!g->isGridRowHidden(1) && !g->isGridColHidden(1));
        w->close();
    }

    // A cell that is not a number refuses the save before anything is sent; the grid keeps it.
    void cellNotANumberRefusesTheSave_data() { backends(); }
    void cellNotANumberRefusesTheSave()
    {
        start();
        PriceSettingWindow *w = openWindow(pricing::PriceWindow::Sales);
        PowerGrid *g = w->grid(flbh::lens);
        choose(w->picker(flbh::lens), u"A10001"_s);
        setMatrixCell(g, 8, 4, u"150"_s);
        setMatrixCell(g, 9, 4, u"1..5"_s);
        click(w, u"btSave13100"_s);
        QCOMPARE(W().prompts().lastText(), u"保存失败"_s);
        QCOMPARE(price(u"lsjg"_s, u"A10001-2.00-1.00"_s), -1.0);
        QCOMPARE(g->cellText(9, 4), u"1..5"_s);
        QCOMPARE(g->cellText(8, 4), u"150"_s);
    }

    // The store window reads the chosen store's rows; brand and single-item tabs create the
    // missing ones from the company's prices first; a save stages the special price.
    void storeLevelCreatesMissingStoreRows_data() { backends(); }
    void storeLevelCreatesMissingStoreRows()
    {
        start();
        PriceSettingWindow *w = openWindow(pricing::PriceWindow::StoreSales);
        auto *store = child<QComboBox>(w, u"cbmd"_s);
        QCOMPARE(store->currentData().toString(), u"MD001"_s);
        QVERIFY(store->isEnabled());
        store->setCurrentIndex(store->findData(u"MD002"_s));
        QCOMPARE(W().count(u"select count(*) from VX_spjgb where djnb = 1"_s), 0);
        w->showTab(flbh::frame);
        choose(w->picker(flbh::frame), u"暴龙"_s);
        QCOMPARE(W().count(u"select count(*) from VX_spjgb where djnb = 1 and mdbh = 'MD002'"_s), 2);
        QCOMPARE(price(u"lsjg"_s, u"E10001"_s, 1, u"MD002"_s), 300.0);
        PowerGrid *g = w->grid(flbh::frame);
        QCOMPARE(g->cellRows(), 2);
        QCOMPARE(g->cell(0, 1), u"BL1"_s);
        QCOMPARE(g->cell(3, 0), u"公司统一单价"_s);
        QCOMPARE(g->cellText(0, 2), u"300"_s);      // 公司统一单价
        QVERIFY(g->isColReadOnly(3));
        QVERIFY(!g->isColReadOnly(4));
        g->setCellText(0, 3, u"280"_s);             // 门店特殊单价 of E10001
        click(w, u"btSave13104"_s);
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        QCOMPARE(price(u"yjg"_s, u"E10001"_s, 1, u"MD002"_s), 280.0);
        QCOMPARE(price(u"lsjg"_s, u"E10001"_s, 1, u"MD002"_s), 300.0);
        QCOMPARE(price(u"lsjg"_s, u"E10001"_s), 300.0);   // the company price stays
        QCOMPARE(W().count(u"select count(*) from VX_spjgb where djnb = 1 and mdbh = 'MD001'"_s), 0);
        // Single items load as the tab is shown, creating the store's rows.
        w->showTab(flbh::care);
        QCOMPARE(price(u"lsjg"_s, u"C10001"_s, 1, u"MD002"_s), 40.0);
        QCOMPARE(w->grid(flbh::care)->cellRows(), 2);
    }

    // The purchase window changes the items that have a company row and drops the others; in
    // the product lists the catalogue's price too. The cost window likewise.
    void purchaseAndCostUpdateExistingItemsOnly_data() { backends(); }
    void purchaseAndCostUpdateExistingItemsOnly()
    {
        start();
        const int before = W().count(u"select count(*) from VX_spjgb"_s);
        PriceSettingWindow *w = openWindow(pricing::PriceWindow::Purchase);
        PowerGrid *g = w->grid(flbh::lens);
        choose(w->picker(flbh::lens), u"A10001"_s);
        setMatrixCell(g, 4, 2, u"90"_s);          // -1.00 / -0.50: has a row
        setMatrixCell(g, 20, 8, u"95"_s);         // -5.00 / -2.00: none
        click(w, u"btSave13100"_s);
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        QCOMPARE(price(u"cgjg"_s, u"A10001-1.00-0.50"_s), 90.0);
        QCOMPARE(price(u"cgjg"_s, u"A10001-5.00-2.00"_s), -1.0);
        QCOMPARE(W().count(u"select count(*) from VX_spjgb"_s), before);
        w->close();

        PriceSettingWindow *c = openWindow(pricing::PriceWindow::Cost);
        c->showTab(flbh::care);
        PowerGrid *care = c->grid(flbh::care);
        QCOMPARE(care->cellRows(), 2);              // C10001 (has a row), C10002 (none)
        const int has = care->cellText(0, 0) == u"C10001"_s ? 0 : 1;
        QCOMPARE(care->cellText(has, 0), u"C10001"_s);   // the item column, width 0
        care->setCellText(has, 2, u"12.5"_s);
        care->setCellText(1 - has, 2, u"13"_s);
        click(c, u"btSave13102"_s);
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        QCOMPARE(price(u"cbjg"_s, u"C10001"_s), 12.5);
        QCOMPARE(price(u"cbjg"_s, u"C10002"_s), -1.0);
        QCOMPARE(W().scalar(u"select cbdj from VX_spzl where spbh = 'C10001'"_s).toDouble(), 12.5);
        QCOMPARE(W().count(u"select count(*) from VX_spjgb"_s), before);
    }

    // The popup fill: a number greater than 0 fills the selection; anything else is refused.
    void fillSelection_data() { backends(); }
    void fillSelection()
    {
        start();
        PriceSettingWindow *w = openWindow(pricing::PriceWindow::Sales);
        PowerGrid *g = w->grid(flbh::lens);
        choose(w->picker(flbh::lens), u"A10001"_s);
        g->setSelectionRect(QRect(QPoint(2, 2), QPoint(3, 3)));
        W().prompts().inputs = {u"0"_s};
        w->fillSelection();
        QCOMPARE(W().prompts().lastText(), u"请输入一个大于0的值!"_s);
        W().prompts().inputs = {u"88"_s};
        w->fillSelection();
        QCOMPARE(g->cell(2, 2), u"88"_s);
        QCOMPARE(g->cell(3, 3), u"88"_s);
        QCOMPARE(g->cell(4, 4), QString());
        w->clearData();
        QCOMPARE(g->cell(2, 2), QString());
    }

    // 1 is accepted, 1.01 and -0.01 are refused; a copy changes the chosen type's rows only.
    void commissionValuesAndCopy_data() { backends(); }
    void commissionValuesAndCopy()
    {
        start();
        auto *w = new TFMxstcsd;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        auto *type = child<QComboBox>(w, u"cblx"_s);
        type->setCurrentIndex(type->findData(flbh::frame));
        QTableWidget *g = w->grid();
        QCOMPARE(g->rowCount(), 2);
        g->item(0, 1)->setText(u"1"_s);
        QVERIFY(W().prompts().texts().isEmpty());
        g->item(1, 1)->setText(u"1.01"_s);
        QCOMPARE(W().prompts().lastText(), u"请输入0到1之间的数值"_s);
        QCOMPARE(g->item(1, 1)->text(), QString());
        W().prompts().clear();
        g->item(1, 2)->setText(u"-0.01"_s);
        QCOMPARE(W().prompts().lastText(), u"请输入0到1之间的数值"_s);
        g->setCurrentCell(0, 1);
        w->copyColumn(1);
        QCOMPARE(g->item(1, 1)->text(), u"1"_s);
        w->save();
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        QCOMPARE(W().count(u"select count(*) from VX_spzl where zdjk = 1"_s), 2);
        QCOMPARE(W().count(u"select count(*) from VX_spzl where zdjk = 1 and flbh = '13104'"_s), 2);
        QCOMPARE(W().count(u"select count(*) from VX_spzl where xsr is not null"_s), 0);
    }
};

QTEST_MAIN(TestPriceWindows)
#include "tst_pricewindows.moc"

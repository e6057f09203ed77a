// The stock windows offscreen, found by objectName, on SQLite and (VX_TEST_PG) PostgreSQL: the
// stock query TFMkccx (401) with its conditions (sign pair and power ranges, a refused price
// box), server paging with the "共 N 条" label and "全部", the store and cost rules, the grid
// preview and the count sheet BB074 handed to printing with its title; the power matrix; stock
// distribution and supplier stock with its supplier picker.
#include "common/driver.h"
#include "common/world.h"

#include "app/routines.h"
#include "controls/datagrid.h"
#include "controls/powergrid.h"
#include "data/dataset.h"
#include "data/session.h"
#include "inventory/windows/stockwindows.h"
#include "masterdata/tfmgyszl.h"
#include "reports/engine/layout.h"
#include "reports/previewwindow.h"
#include "reports/runreport.h"
#include "workspace/windowregistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace vx;
using namespace vx::inventory;
using namespace Qt::StringLiterals;
using vxtest::child;
using vxtest::click;

namespace {
vxtest::World &W() { return vxtest::world(); }

// With VX_SHOTS_DIR set, a picture of the window as the test left it (not a check).
void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("VX_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(dir + u'/' + name + u".png"_s);
}

constexpr int kBatches = 230;   // frame batches in W01: two pages of 200

void seed()
{
    for (const char *m : {"MD001", "MD002"}) {
        W().owner(u"insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values (:id, :m, :m, 0, 'N')"_s,
                  {{u"id"_s, NewGuidId()}, {u"m"_s, QString::fromUtf8(m)}});
        W().owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, 'ADMIN', :m, 'Y', 'Y')"_s,
                  {{u"id"_s, NewGuidId()}, {u"m"_s, QString::fromUtf8(m)}});
    }
    W().owner(u"insert into VX_gyszl (ID, mdbh, gysbh, gysmc, ty) values ('G1', 'MD001', 'G01', '宝岛供应', 'N')"_s);
    W().owner(u"insert into VX_ckzl (id, mdbh, ckbh, ckmc, ty) values ('CW1', 'MD001', 'W01', '总店仓', 'N'), "
              "('CW2', 'MD002', 'W02', '分店仓', 'N')"_s);
    W().owner(u"insert into VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, pmjm, dw, zsl, ty) values "
              "('S1', 'MD001', '13100', 'G01', 'A10001', '依视路', '钻晶', 'YSLZJ', '片', 1.6, 'N'), "
              "('S2', 'MD001', '13104', 'G01', 'E10001', '暴龙', 'BL1', 'BLBL', '副', 0, 'N')"_s);
    struct Lens { const char *spid, *qj, *zj; double sl; };
    for (const Lens &l : {Lens{"A10001-1.00-0.50", "-1.00", "-0.50", 3}, Lens{"A10001+1.50-0.50", "+1.50", "-0.50", 4},
                          Lens{"A10001+1.50+0.50", "+1.50", "+0.50", 5}, Lens{"A10001+2.50-0.50", "+2.50", "-0.50", 6}}) {
        const QString spid = QString::fromUtf8(l.spid);
        W().owner(u"insert into VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg, yjg, cgjg, cbjg) "
                  "values (:id, :spid, 'A10001', '13100', 0, :qj, :zj, 200, 0, 0, 50)"_s,
                  {{u"id"_s, NewGuidId()}, {u"spid"_s, spid}, {u"qj"_s, QString::fromUtf8(l.qj)},
                   {u"zj"_s, QString::fromUtf8(l.zj)}});
        W().owner(u"insert into VX_kczl (id, ckbh, spid, ph, spbh, sl, cbj, ysj) "
                  "values (:id, 'W01', :spid, '', 'A10001', :sl, 50, 200)"_s,
                  {{u"id"_s, NewGuidId()}, {u"spid"_s, spid}, {u"sl"_s, l.sl}});
    }
    // Frame batches: kBatches rows in W01 and one in W02 (another store).
    QStringList values;
    for (int i = 0; i < kBatches; ++i)
        values << u"('K%1', 'W01', 'E10001', 'B%1', 'E10001', 1, 80, 300)"_s.arg(i + 1, 3, 10, QLatin1Char('0'));
    values << u"('K999', 'W02', 'E10001', '', 'E10001', 7, 80, 300)"_s;
    W().owner(u"insert into VX_kczl (id, ckbh, spid, ph, spbh, sl, cbj, ysj) values "_s + values.join(u", "_s));
}

template <class T>
T *box(QWidget *w, const QString &name)
{
    return child<T>(w, name);
}

void choose(QComboBox *b, const QString &text)
{
    QVERIFY(b);
    const int i = b->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    b->setCurrentIndex(i);
}

// Chooses as a person does: the box's activated signal runs what the choice runs.
void pick(QComboBox *b, const QString &text)
{
    choose(b, text);
    emit b->activated(b->currentIndex());
}

void chooseWarehouse(TFMkccx *w, const QString &ckbh)
{
    auto *b = box<QComboBox>(w, u"Cckbh"_s);
    const int i = b->findData(ckbh);
    QVERIFY2(i >= 0, qPrintable(ckbh));
    b->setCurrentIndex(i);
}

QStringList column(Dataset *ds, const QString &field)
{
    QStringList l = ds->texts(field);
    l.sort();
    return l;
}

// The previews the grid printer would have shown.
class PreviewRecorder : public report::ReportUi {
public:
    PreviewRecorder()
    {
        registerReportPrinting();
        report::setReportUi(this);
    }
    ~PreviewRecorder() override
    {
        report::setReportUi(nullptr);
        BusinessWindow::setGridPrintHook({});
        BusinessWindow::setPrintHook({});
    }
    void preview(const report::ReportDocument &doc, const QString &) override { docs << doc; }
    void design(const QString &, const report::ReportTemplate &, const QList<const report::ReportDataSource *> &) override {}
    void manager(const QList<Dataset *> &) override {}
    QStringList texts(int doc) const
    {
        QStringList l;
        for (const report::LaidPage &p : docs.at(doc).pages)
            for (const report::LaidItem &it : p.items)
                l << it.text;
        return l;
    }
    // The first document's page as the preview paints it, for the pictures.
    QWidget *page(int n)
    {
        auto *v = new report::PreviewWindow(docs.at(0));
        v->setAttribute(Qt::WA_DeleteOnClose);
        v->setPage(n);
        v->resize(1000, 800);
        v->show();
        return v;
    }
    QList<report::ReportDocument> docs;
};

TFMkccx *openWindow()
{
    auto *w = new TFMkccx;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

// "查询" beside the supplier box opens the supplier window in pick mode 9; the supplier
// picked is chosen in the box (by number) and the query runs.
void pickSupplier(StockSpreadWindow *w)
{
    click(w, u"btGys"_s);
    auto *picker = vxtest::topLevel<TFMgyszl>(u"TFMgyszl"_s);
    QVERIFY(picker);
    QCOMPARE(picker->mode(), 9);
    QVERIFY(picker->list().RFgyszl.locate(u"gysbh"_s, u"G01"_s));
    child<DataGrid>(picker, u"DBGrid1"_s)->setCurrentSourceRow(picker->list().RFgyszl.currentRow());
    click(picker, u"sbSelect"_s);
    QVERIFY(!vxtest::topLevel(u"TFMgyszl"_s));
    QCOMPARE(box<QComboBox>(w, u"Cgys"_s)->currentData().toString(), u"G01"_s);
}
} // namespace

class TestStockWindows : public QObject {
    Q_OBJECT
    void backends() { vxtest::addBackendRows(); }
    void start(const QString &user = u"ADMIN"_s, const QStringList &flags = {}, bool seeCost = true,
               const QStringList &codes = {u"401"_s})
    {
        QFETCH(QString, backend);
        W().setSeed(seed);
        W().use(backend);
        if (user != u"ADMIN"_s) {
            W().setRights(user, codes, flags);
            W().setStoreRights(user, u"MD001"_s, {u"cx"_s});
            W().setStoreRights(user, u"MD002"_s, {u"cx"_s});
        }
        vxtest::LoginOptions o;
        o.maySeeCost = seeCost;
        W().login(user, u"MD001"_s, o);
        Session::current().defaultWarehouse = u"W01"_s;   // the login store's first warehouse
        W().prompts().clear();
    }

private slots:
    void cleanup()
    {
        BusinessWindow::setPrintHook({});
        vxtest::closeWindows();
    }
    void cleanupTestCase() { W().close(); }

    void registryOpensTheStockQuery_data() { backends(); }
    void registryOpensTheStockQuery()
    {
        start();
        WindowRegistry r;
        registerInventoryWindows(r);
        BusinessWindow *w = r.open(u"401"_s);
        QVERIFY(w);
        QCOMPARE(w->objectName(), u"TFMkccx"_s);
        QCOMPARE(w->windowTitle(), u"库存查询"_s);
        // Preset to the login store's first warehouse; the lists are filled.
        QCOMPARE(box<QComboBox>(w, u"Cckbh"_s)->currentData().toString(), u"W01"_s);
        QVERIFY(box<QComboBox>(w, u"Cflbhm"_s)->findText(u"镜片"_s) > 0);
        QCOMPARE(box<QComboBox>(w, u"Cqj1"_s)->count(), 119);   // 118 spheres after an empty entry
        w->close();
        vxtest::closeWindows();
    }

    // "+/-", sphere 1.00 to 2.00 and only the cylinder "to" 0.50: positive spheres in the range
    // with cylinder -0.50.
    void signPairAndPowerRanges_data() { backends(); }
    void signPairAndPowerRanges()
    {
        start();
        TFMkccx *w = openWindow();
        choose(box<QComboBox>(w, u"Cflbhm"_s), u"镜片"_s);
        choose(box<QComboBox>(w, u"Cfh"_s), u"+/-"_s);
        choose(box<QComboBox>(w, u"Cqj1"_s), u"1.00"_s);
        choose(box<QComboBox>(w, u"Cqj2"_s), u"2.00"_s);
        choose(box<QComboBox>(w, u"Czj2"_s), u"0.50"_s);
        click(w, u"btQuery"_s);
        QCOMPARE(column(w->rows(), u"spid"_s), QStringList{u"A10001+1.50-0.50"_s});
        // Sign "-" from 1.00 finds -1.00 only.
        choose(box<QComboBox>(w, u"Cfh"_s), u"-/-"_s);
        choose(box<QComboBox>(w, u"Cqj2"_s), QString());
        click(w, u"btQuery"_s);
        QCOMPARE(column(w->rows(), u"spid"_s), QStringList{u"A10001-1.00-0.50"_s});
    }

    // A price box that is not a number refuses the search with a message; nothing is queried.
    void refusedPriceBox_data() { backends(); }
    void refusedPriceBox()
    {
        start();
        TFMkccx *w = openWindow();
        QTest::keyClicks(box<QLineEdit>(w, u"Eysj1"_s), u"1..2"_s);
        click(w, u"btQuery"_s);
        QCOMPARE(W().prompts().lastText(), u"应售价[1..2]不是数字,请检查!"_s);
        QVERIFY(!w->rows()->isOpen());
        // Letters never reach the box.
        auto *cost = box<QLineEdit>(w, u"Ecbj1"_s);
        QTest::keyClicks(cost, u"1) or (1=1"_s);
        QCOMPARE(cost->text(), u"111"_s);
    }

    // Server pages of 200, the label, next/last/typed page, "全部".
    void pagingAndCount_data() { backends(); }
    void pagingAndCount()
    {
        start();
        TFMkccx *w = openWindow();
        choose(box<QComboBox>(w, u"Cflbhm"_s), u"镜架"_s);
        click(w, u"btQuery"_s);
        auto *label = box<QLabel>(w, u"Lpage"_s);
        QCOMPARE(w->total(), qint64(kBatches));
        QCOMPARE(w->rows()->rowCount(), 200);
        QCOMPARE(label->text(), u"共 230 条 - 2 页，每页 200 条，当前第 1 页"_s);
        shoot(w, u"stock-query"_s);
        click(w, u"btNext"_s);
        QCOMPARE(w->rows()->rowCount(), kBatches - 200);
        QCOMPARE(label->text(), u"共 230 条 - 2 页，每页 200 条，当前第 2 页"_s);
        click(w, u"btNext"_s);   // past the last page: stays
        QCOMPARE(w->page(), 1);
        // The two pages hold every batch once.
        QSet<QString> seen;
        for (const QString &ph : w->rows()->texts(u"ph"_s))
            seen.insert(ph);
        click(w, u"btFirst"_s);
        for (const QString &ph : w->rows()->texts(u"ph"_s))
            seen.insert(ph);
        QCOMPARE(seen.size(), kBatches);
        auto *page = box<QLineEdit>(w, u"Eym"_s);
        page->setText(u"2"_s);
        QTest::keyClick(page, Qt::Key_Return);
        QCOMPARE(w->page(), 1);
        click(w, u"btPrior"_s);
        QCOMPARE(w->page(), 0);
        click(w, u"btLast"_s);
        QCOMPARE(w->page(), 1);
        choose(box<QComboBox>(w, u"Cmy"_s), u"全部"_s);
        emit box<QComboBox>(w, u"Cmy"_s)->activated(0);
        QCOMPARE(w->rows()->rowCount(), kBatches);
        QCOMPARE(label->text(), u"共 230 条 - 1 页，每页 230 条，当前第 1 页"_s);
    }

    // Cost columns: hidden for a user without cost visibility, shown to ADMIN; "查本门店" keeps
    // the login store's stock and disables the warehouse box.
    void costAndStoreRules_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("ownStore");
        QTest::addColumn<bool>("costShown");
        for (const QString &b : vxtest::backendNames()) {
            QTest::newRow(qPrintable(b + u" ADMIN"_s)) << b << u"ADMIN"_s << false << true;
            QTest::newRow(qPrintable(b + u" scope"_s)) << b << u"U1"_s << false << false;
            QTest::newRow(qPrintable(b + u" own store"_s)) << b << u"U2"_s << true << false;
        }
    }
    void costAndStoreRules()
    {
        QFETCH(QString, user);
        QFETCH(bool, ownStore);
        QFETCH(bool, costShown);
        QStringList flags{u"cx"_s};
        if (ownStore)
            flags << u"glmd"_s;
        start(user, flags, false);
        TFMkccx *w = openWindow();
        QCOMPARE(box<QComboBox>(w, u"Cckbh"_s)->isEnabled(), !ownStore);
        chooseWarehouse(w, QString());   // every warehouse the window may show
        choose(box<QComboBox>(w, u"Cflbhm"_s), u"镜架"_s);
        choose(box<QComboBox>(w, u"Cmy"_s), u"全部"_s);
        click(w, u"btQuery"_s);
        QCOMPARE(w->rows()->rowCount(), ownStore ? kBatches : kBatches + 1);
        DataGrid *g = w->grid();
        for (const QString &f : {u"cbj"_s, u"cbje"_s})
            QCOMPARE(g->isColumnVisible(g->columnByField(f)), costShown);
        QVERIFY(g->isColumnVisible(g->columnByField(u"ysj"_s)));
        QCOMPARE(box<QLineEdit>(w, u"Ecbj1"_s)->isVisible(), costShown);
    }

    // "打印": the grid as shown previewed under the login store's name + category + "库存报表"
    // and the print date: the cost columns only for a user who may see costs; refused without
    // the right 打印.
    void gridPrint_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("mayPrint");
        QTest::addColumn<bool>("costShown");
        for (const QString &b : vxtest::backendNames()) {
            QTest::newRow(qPrintable(b + u" ADMIN"_s)) << b << u"ADMIN"_s << true << true;
            QTest::newRow(qPrintable(b + u" no cost"_s)) << b << u"U6"_s << true << false;
            QTest::newRow(qPrintable(b + u" no 打印"_s)) << b << u"U7"_s << false << false;
        }
    }
    void gridPrint()
    {
        QFETCH(QString, user);
        QFETCH(bool, mayPrint);
        QFETCH(bool, costShown);
        start(user, mayPrint ? QStringList{u"cx"_s, u"dy"_s} : QStringList{u"cx"_s}, false);
        PreviewRecorder previews;
        TFMkccx *w = openWindow();
        choose(box<QComboBox>(w, u"Cflbhm"_s), u"镜片"_s);
        click(w, u"btQuery"_s);
        click(w, u"btPrint"_s);
        if (!mayPrint) {
            QCOMPARE(previews.docs.size(), 0);
            QVERIFY2(W().prompts().lastText().contains(u"打印"_s), qPrintable(W().prompts().lastText()));
            return;
        }
        QCOMPARE(previews.docs.size(), 1);
        const QStringList texts = previews.texts(0);
        QCOMPARE(texts.value(0), Session::current().storeName + u"镜片库存报表"_s);
        QVERIFY2(texts.value(1).startsWith(u"打印日期："_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s)),
                 qPrintable(texts.value(1)));
        QCOMPARE(texts.value(2), u"仓库"_s);
        QCOMPARE(texts.contains(u"成本价"_s), costShown);
        QCOMPARE(texts.contains(u"成本金额"_s), costShown);
        QVERIFY(texts.contains(u"应售价"_s));
        QCOMPARE(texts.count(u"A10001"_s), 4);   // 商品编号 of each lens row
        QCOMPARE(texts.last(), u"第1页"_s);
        if (user == u"ADMIN"_s)
            shoot(previews.page(0), u"stock-query-print"_s);
    }

    // "盘点单": the right 打印, then BB074 with the listed rows and the title row.
    void countSheetPrints_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("mayPrint");
        for (const QString &b : vxtest::backendNames()) {
            QTest::newRow(qPrintable(b + u" 打印"_s)) << b << true;
            QTest::newRow(qPrintable(b + u" no 打印"_s)) << b << false;
        }
    }
    void countSheetPrints()
    {
        QFETCH(bool, mayPrint);
        start(u"U3"_s, mayPrint ? QStringList{u"cx"_s, u"dy"_s} : QStringList{u"cx"_s});
        QString seen;
        BusinessWindow::setPrintHook([&](BusinessWindow &win, const QString &id, bool design) {
            const QList<Dataset *> ds = win.DataList();
            seen = id + u'|' + (design ? u"D"_s : u"P"_s) + u'|' + ds.value(0)->objectName() + u'|'
                   + QString::number(ds.value(0)->rowCount()) + u'|' + ds.value(1)->value(0, u"bt"_s).toString();
        });
        TFMkccx *w = openWindow();
        choose(box<QComboBox>(w, u"Cflbhm"_s), u"镜片"_s);
        click(w, u"btQuery"_s);
        click(w, u"btPdd"_s);
        if (!mayPrint) {
            QVERIFY(seen.isEmpty());
            QVERIFY2(W().prompts().lastText().contains(u"打印"_s), qPrintable(W().prompts().lastText()));
            return;
        }
        QCOMPARE(seen, u"BB074|P|RFkccx|4|镜片--盘点明细单"_s);
        click(w, u"btTm"_s);
        QCOMPARE(seen, u"BB083|P|RFkccx|4|镜片--盘点明细单"_s);
    }

    // The matrix of A10001 in W01 per quadrant: the cells of that quadrant only, addressed by
    // sphere and cylinder quarters; an empty range and a missing model are told.
    void powerMatrix_data() { backends(); }
    void powerMatrix()
    {
        start(u"U4"_s, {u"cx"_s, u"dy"_s});
        auto *w = new TFMzbxs;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QCOMPARE(box<QComboBox>(w, u"Cckbh"_s)->currentData().toString(), u"W01"_s);
        QCOMPARE(box<QComboBox>(w, u"Cpm"_s)->currentData().toString(), u"A10001"_s);
        struct Case { const char *sphere, *cylinder, *range; QList<std::tuple<int, int, QString>> cells; };
        const QList<Case> cases{
            {"+", "-", "0.00-10.00", {{6, 2, u"4"_s}, {10, 2, u"6"_s}}},
            {"-", "-", "0.00-10.00", {{4, 2, u"3"_s}}},
            {"+", "+", "0.00-10.00", {{6, 2, u"5"_s}}},
            {"+", "-", "10.25-20.00", {}},
        };
        for (const Case &c : cases) {
            choose(box<QComboBox>(w, u"Cqjfh"_s), QString::fromUtf8(c.sphere));
            choose(box<QComboBox>(w, u"Czjfh"_s), QString::fromUtf8(c.cylinder));
            choose(box<QComboBox>(w, u"Cqjfw"_s), QString::fromUtf8(c.range));
            W().prompts().clear();
            click(w, u"btOk"_s);
            PowerGrid *g = w->matrix();
            QCOMPARE(g->objectName(), u"SGzb"_s);
            if (c.cells.isEmpty()) {
                QCOMPARE(W().prompts().lastText(), u"该品名的商品没有库存！"_s);
                continue;
            }
            QVERIFY2(W().prompts().texts().isEmpty(), qPrintable(W().prompts().texts().join(u'|')));
            QCOMPARE(g->gridRows(), 1 + 41);
            QCOMPARE(g->gridCols(), 1 + 9);
            int filled = 0;
            for (int r = 0; r < 41; ++r)
                for (int col = 0; col < 9; ++col)
                    filled += g->cellText(r, col).isEmpty() ? 0 : 1;
            QCOMPARE(filled, int(c.cells.size()));
            for (const auto &[r, col, text] : c.cells)
                QCOMPARE(g->cellText(r, col), text);
            if (c.cells.size() == 2)
                shoot(w, u"stock-matrix"_s);
        }
        // "打印" prints the matrix shown last by its range pair: the first sphere range with the
        // second cylinder range is BB058.
        QString seen;
        BusinessWindow::setPrintHook([&](BusinessWindow &win, const QString &id, bool) {
            const QList<Dataset *> ds = win.DataList();
            seen = id + u'|' + ds.value(0)->objectName() + u'|' + ds.value(1)->value(0, u"bt"_s).toString() + u'|'
                   + ds.value(1)->value(0, u"fbt"_s).toString();
        });
        choose(box<QComboBox>(w, u"Cqjfw"_s), u"0.00-10.00"_s);
        choose(box<QComboBox>(w, u"Czjfw"_s), u"2.25-6.00"_s);
        W().owner(u"update VX_spjgb set zj = '-2.50' where spid = 'A10001-1.00-0.50'"_s);
        choose(box<QComboBox>(w, u"Cqjfh"_s), u"-"_s);
        choose(box<QComboBox>(w, u"Czjfh"_s), u"-"_s);
        click(w, u"btOk"_s);
        QCOMPARE(w->matrix()->cellText(4, 1), u"3"_s);   // -1.00 / -2.50: the second cylinder of 2.25-6.00
        click(w, u"btPrint"_s);
        QCOMPARE(seen, u"BB058|RFzbxs|仓库名称:总店仓     球SPH(-)   柱CYL(-)    单位(片)|"_s
                           + box<QComboBox>(w, u"Cpm"_s)->currentText());
        W().owner(u"update VX_spjgb set zj = '-0.50' where spid = 'A10001-1.00-0.50'"_s);
        // No model: the pinyin narrows the list to nothing.
        box<QLineEdit>(w, u"Espjm"_s)->setText(u"ZZZ"_s);
        W().prompts().clear();
        click(w, u"btOk"_s);
        QCOMPARE(W().prompts().lastText(), u"品名不能为空,请检查!"_s);
    }

    // Stock distribution: a category runs the detail query (one line per name and warehouse);
    // the powers compare without sign; "模糊查询" adds up by brand and model.
    void distribution_data() { backends(); }
    void distribution()
    {
        start();
        auto *w = new StockSpreadWindow(SpreadWindow::Distribution);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QCOMPARE(w->objectName(), u"TFMkcspfb"_s);
        pick(box<QComboBox>(w, u"Cflbhm"_s), u"镜架"_s);
        Dataset *ds = w->rows();
        QCOMPARE(ds->rowCount(), 2);
        QCOMPARE(ds->value(0, u"ckmc"_s).toString(), u"分店仓"_s);   // ordered by name, then warehouse
        QCOMPARE(ds->value(0, u"kcsl"_s).toDouble(), 7.0);
        QCOMPARE(ds->value(1, u"kcsl"_s).toDouble(), double(kBatches));
        pick(box<QComboBox>(w, u"Cflbhm"_s), u"镜片"_s);
        pick(box<QComboBox>(w, u"Cqj"_s), u"1.50"_s);   // +1.50 with cylinders -0.50 and +0.50
        QCOMPARE(ds->rowCount(), 2);
        click(w, u"btModel"_s);
        QCOMPARE(ds->rowCount(), 1);
        QCOMPARE(ds->value(0, u"kcsl"_s).toDouble(), 9.0);
        QCOMPARE(w->reportId(), u"BB075"_s);
    }

    // Supplier stock: the supplier is required; by brand and model per warehouse or, with
    // "品名规格汇总", one line over all warehouses (BB091); costs hidden without the flag.
    void supplierStock_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("costShown");
        for (const QString &b : vxtest::backendNames()) {
            QTest::newRow(qPrintable(b + u" ADMIN"_s)) << b << u"ADMIN"_s << true;
            QTest::newRow(qPrintable(b + u" no cost"_s)) << b << u"U5"_s << false;
        }
    }
    void supplierStock()
    {
        QFETCH(QString, user);
        QFETCH(bool, costShown);
        start(user, {u"cx"_s, u"dy"_s}, false, {u"403"_s});
        QString seen;
        BusinessWindow::setPrintHook([&](BusinessWindow &win, const QString &id, bool) {
            Dataset *t = win.DataList().value(1);
            seen = id + u'|' + t->value(0, u"bt"_s).toString() + u'|' + t->value(0, u"fbt"_s).toString() + u'|'
                   + t->value(0, u"yc"_s).toString();
        });
        auto *w = new StockSpreadWindow(SpreadWindow::Supplier);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QCOMPARE(w->objectName(), u"TFMgyskc"_s);
        pick(box<QComboBox>(w, u"Cflbhm"_s), u"镜架"_s);
        QCOMPARE(W().prompts().lastText(), u"供应商不能为空 ,请检查!"_s);
        pickSupplier(w);
        if (QTest::currentTestFailed())
            return;
        Dataset *ds = w->rows();
        QCOMPARE(ds->rowCount(), 2);
        QCOMPARE(ds->value(1, u"kcsl"_s).toDouble(), double(kBatches));
        QCOMPARE(ds->value(1, u"cbje"_s).toDouble(), kBatches * 80.0);
        DataGrid *g = w->grid();
        QCOMPARE(g->isColumnVisible(g->columnByField(u"cbje"_s)), costShown);
        // Typing pinyin narrows the open result on the model's mnemonic (BLBL), with no new query.
        QLineEdit *pinyin = box<QLineEdit>(w, u"Espjm"_s);
        for (const auto &[typed, shown] : {std::pair{u"lb"_s, 2}, std::pair{u"XQ"_s, 0}, std::pair{QString(), 2}}) {
            QTest::keyClick(pinyin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(pinyin, Qt::Key_Delete);
            QTest::keyClicks(pinyin, typed);
            QCOMPARE(g->rowCount(), shown);
            QCOMPARE(ds->rowCount(), 2);
        }
        box<QCheckBox>(w, u"Chz"_s)->setChecked(true);
        click(w, u"btModel"_s);
        QCOMPARE(ds->rowCount(), 1);
        QCOMPARE(ds->value(0, u"kcsl"_s).toDouble(), kBatches + 7.0);
        QCOMPARE(ds->value(0, u"ckmc"_s).toString(), QString());
        click(w, u"btPrint"_s);
        QCOMPARE(seen, u"BB091|[模糊查询]供应商库存|供应商:宝岛供应     商品分类:镜架|"_s + (costShown ? u"0"_s : u"1"_s));
        box<QCheckBox>(w, u"Chz"_s)->setChecked(false);
        click(w, u"btDetail"_s);
        click(w, u"btPrint"_s);
        QVERIFY2(seen.startsWith(u"BB076|[明细查询]供应商库存|"_s), qPrintable(seen));
    }
};

QTEST_MAIN(TestStockWindows)
#include "tst_stockwindows.moc"

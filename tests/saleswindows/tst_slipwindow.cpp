// The sales slip window TFMxsdd offscreen, found by objectName, on SQLite and (VX_TEST_PG)
// PostgreSQL: a whole sale (member by card with the open registration's prescription, lines
// handed over as the product picker hands them, cash and stored value, 过账) leaves the slip,
// its lines, prescription and balances in the database; the same post sent again after a lost
// answer is recognised and shown saved; an order keeps what the receipt window left owed; a
// saved slip opens locked; another store's employee is refused; the lines grid's model edits
// through the slip's rules and its footer sums amounts, not prices.
#include "common/driver.h"
#include "common/world.h"

#include "app/routines.h"
#include "controls/datagrid.h"
#include "customers/prescriptiongrid.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "sales/windows/receiptwindow.h"
#include "sales/windows/sliplinesmodel.h"
#include "sales/windows/slipwindow.h"
#include "reports/engine/layout.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

using namespace vx;
using namespace vx::sales;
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

int g_cards = 0;

void seed()
{
    W().owner(u"insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values (:id, 'MD001', '总店', 0, 'N') "
              "on conflict (mdbh) do nothing"_s,
              {{u"id"_s, NewGuidId()}});
    W().owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, 'ADMIN', 'MD001', 'Y', 'Y')"_s,
              {{u"id"_s, NewGuidId()}});
    W().owner(u"insert into VX_ckzl (id, mdbh, ckbh, ckmc, ty) values ('CW1', 'MD001', 'W01', '总店仓', 'N')"_s);
    W().owner(u"insert into VX_ygzl (id, gh, xm, mdbh, ty) values ('E1', 'Y01', '李销售', 'MD001', 'N'), "
              "('E2', 'Y02', '王验光', 'MD001', 'N'), ('E9', 'Y09', '外店员', 'MD009', 'N')"_s);
    W().owner(u"insert into VX_spzl (id, mdbh, flbh, spbh, pp, pm, dw, ty) values "
              "('S1', 'MD001', '13100', 'A10001', '依视路', '钻晶', '片', 'N'), "
              "('S2', 'MD001', '13104', 'E10001', '暴龙', 'BL1', '副', 'N')"_s);
    W().owner(u"insert into VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg, yjg, cgjg, cbjg) values "
              "('J1', 'A10001-1.00-0.50', 'A10001', '13100', 0, '-1.00', '-0.50', 200, 0, 0, 50)"_s);
    W().owner(u"insert into VX_kczl (id, ckbh, spid, ph, spbh, sl, cbj, ysj) values "
              "('K1', 'W01', 'A10001-1.00-0.50', '', 'A10001', 10, 50, 200), "
              "('K2', 'W01', 'E10001', '', 'E10001', 5, 80, 300)"_s);
}

// A member of MD001 stored in upper case, with points and stored value, and an open
// registration (a prescription not yet tied to a slip).
QString member()
{
    const QString kh = u"VIP%1"_s.arg(++g_cards, 3, 10, QLatin1Char('0'));
    W().owner(u"insert into VX_gkzl (ID, mdbh, xm, kh, nl, sj, xb, ljf, kyjf, yyjf, kyye, ljcs, ljje, ty) "
              "values (:id, 'MD001', '张三', :kh, 30, '13900000000', '男', 50, 50, 0, 500, 1, 100, 'N')"_s,
              {{u"id"_s, NewGuidId()}, {u"kh"_s, kh}});
    W().owner(u"insert into VX_xsddyg (mxid, kh, ygy, ygrq, c1_r, c1_l, c2_r) "
              "values (:m, :kh, 'Y02', :d, '-1.00', '-1.25', '-0.50')"_s,
              {{u"m"_s, NewGuidId()}, {u"kh"_s, kh}, {u"d"_s, QDate(2026, 3, 1)}});
    return kh;
}

PickedLine lens()
{
    PickedLine l;
    l.spid = u"A10001-1.00-0.50"_s;
    l.spbh = u"A10001"_s;
    l.ckbh = u"W01"_s;
    l.ydj = l.xtdj = l.ssj = 200;
    l.spmc = u"依视路钻晶-1.00-0.50"_s;
    l.dw = u"片"_s;
    l.jfbl = 1;
    l.kcsl = 10;
    return l;
}

PickedLine frame()
{
    PickedLine l;
    l.spid = l.spbh = u"E10001"_s;
    l.ckbh = u"W01"_s;
    l.ydj = l.xtdj = l.ssj = 300;
    l.spmc = u"暴龙BL1"_s;
    l.dw = u"副"_s;
    l.kcsl = 5;
    return l;
}

QLineEdit *edit(QWidget *w, const QString &name)
{
    return child<QLineEdit>(w, name);
}

// A new slip filled as the counter fills it: the card typed in lower case and left, the
// salesperson checked, a lens picked twice and a frame, 700 paid 500 cash + 200 stored value.
TFMxsdd *filledSlip(const QString &kh)
{
    auto *w = new TFMxsdd;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    vxtest::typeInto(edit(w, u"Lkh"_s), kh.toLower());
    w->lookUpMember();
    vxtest::typeInto(edit(w, u"Exsy"_s), u"Y01"_s);
    w->checkEmployee(true);
    SalesPickTarget &target = *w;
    target.appendLine(lens());
    if (target.hasItem(u"A10001-1.00-0.50"_s))   // as the picker does for an item already held
        target.incrementItem(u"A10001-1.00-0.50"_s);
    target.appendLine(frame());
    vxtest::typeInto(edit(w, u"Lsxj"_s), u"500"_s);
    vxtest::typeInto(edit(w, u"Lsczk"_s), u"200"_s);
    return w;
}

double number(const QString &sql, const QString &key)
{
    return W().scalar(sql, {{u"k"_s, key}}).toDouble();
}

} // namespace

class TestSlipWindow : public QObject {
    Q_OBJECT
    void backends() { vxtest::addBackendRows(); }
    void start()
    {
        QFETCH(QString, backend);
        W().setSeed(seed);
        W().use(backend);
        W().login(u"ADMIN"_s, u"MD001"_s);
        Session::current().businessDate = QDate(2026, 3, 5);
        Session::current().defaultWarehouse = u"W01"_s;
        W().prompts().clear();
    }

private slots:
    void cleanup() { vxtest::closeWindows(); }
    void cleanupTestCase() { W().close(); }

    void aSaleIsPostedWhole_data() { backends(); }
    void aSaleIsPostedWhole()
    {
        start();
        const QString kh = member();
        TFMxsdd *w = filledSlip(kh);
        QVERIFY(w->isEntering());
        QVERIFY(edit(w, u"Ldjbh"_s)->text().startsWith(u"XS"_s));
        // The card as stored, the member block, the open registration's prescription.
        QCOMPARE(edit(w, u"Lkh"_s)->text(), kh);
        QCOMPARE(edit(w, u"Lxm"_s)->text(), u"张三"_s);
        QCOMPARE(edit(w, u"Lkyye"_s)->text(), u"500"_s);
        QCOMPARE(edit(w, u"Ec1_r"_s)->text(), u"-1.00"_s);
        QCOMPARE(edit(w, u"Eygs"_s)->text(), u"Y02"_s);
        QCOMPARE(edit(w, u"Eygsm"_s)->text(), u"王验光"_s);
        QCOMPARE(edit(w, u"Exsym"_s)->text(), u"李销售"_s);
        QCOMPARE(w->slip().lines().size(), 2);
        QCOMPARE(edit(w, u"Lsszje"_s)->text(), u"700"_s);
        QCOMPARE(edit(w, u"Ltzzjf"_s)->text(), u"400"_s);   // lenses earn 1 point per unit
        w->lines()->recalcFooter();
        shoot(w, u"slip"_s);

        click(w, u"btsaveall"_s);
        QVERIFY2(W().prompts().texts().contains(u"保存成功"_s), qPrintable(W().prompts().texts().join(u'|')));
        QVERIFY(!w->isEntering());
        QVERIFY(w->isPosted());
        const QString id = w->djid();
        QCOMPARE(number(u"select count(*) from VX_xsdd where ID = :k and bj = 1"_s, id), 1.0);
        QCOMPARE(number(u"select zje from VX_xsdd where ID = :k"_s, id), 700.0);
        QCOMPARE(number(u"select scjk from VX_xsdd where ID = :k"_s, id), 200.0);
        QCOMPARE(number(u"select sum(sl) from VX_xsddmx where ID = :k"_s, id), 3.0);
        QCOMPARE(number(u"select count(*) from VX_xsddyg where ID = :k and c1_r = '-1.00'"_s, id), 1.0);
        QCOMPARE(number(u"select kyye from VX_gkzl where kh = :k"_s, kh), 300.0);
        // Points move by what the server booked on the slip.
        QCOMPARE(number(u"select ljf from VX_gkzl where kh = :k"_s, kh),
                 50 + number(u"select zjf - kjf from VX_xsdd where ID = :k"_s, id));
        // The saved slip is shown from the database.
        QCOMPARE(edit(w, u"Ldjbh"_s)->text(),
                 W().scalar(u"select djbh from VX_xsdd where ID = :k"_s, {{u"k"_s, id}}).toString());
    }

    // The first answer was lost after the server had saved: 过账 again shows the slip saved,
    // and nothing is booked twice.
    void aPostSentAgainIsShownSaved_data() { backends(); }
    void aPostSentAgainIsShownSaved()
    {
        start();
        const QString kh = member();
        TFMxsdd *w = filledSlip(kh);
        w->readBoxes();
        saveSlip(TDMDB::instance().RFConn, w->slip(), SaveMode::Post);
        QVERIFY(w->isEntering());
        W().prompts().clear();
        click(w, u"btsaveall"_s);
        QVERIFY(!W().prompts().texts().contains(u"保存失败"_s));
        QVERIFY(!w->isEntering());
        QVERIFY(w->isPosted());
        QCOMPARE(number(u"select count(*) from VX_xsdd where ID = :k"_s, w->djid()), 1.0);
        QCOMPARE(number(u"select kyye from VX_gkzl where kh = :k"_s, kh), 300.0);
    }

    // 订单(D): the receipt window takes 100 of 700 now; the order keeps 600 owed, unposted, and
    // the stored value typed on the slip is replaced by what the receipt window took.
    void anOrderKeepsItsBalanceOwed_data() { backends(); }
    void anOrderKeepsItsBalanceOwed()
    {
        start();
        const QString kh = member();
        TFMxsdd *w = filledSlip(kh);
        bool receipt = false;
        QTimer::singleShot(0, [&receipt] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *r = qobject_cast<TFMgkskxx *>(t)) {
                    receipt = true;
                    vxtest::type(r, u"Lsxj"_s, u"100"_s);
                    r->confirm();
                    r->reject();   // a refused confirm must not leave the test waiting
                }
        });
        click(w, u"sbSave"_s);
        QVERIFY(receipt);
        QVERIFY2(W().prompts().texts().contains(u"保存成功"_s), qPrintable(W().prompts().texts().join(u'|')));
        QVERIFY(!w->isEntering());
        QVERIFY(!w->isPosted());
        const QString id = w->djid();
        QCOMPARE(number(u"select qkje from VX_xsdd where ID = :k"_s, id), 600.0);
        QCOMPARE(number(u"select sxj + scjk from VX_xsdd where ID = :k"_s, id), 100.0);
        QCOMPARE(number(u"select count(*) from VX_xsdd where ID = :k and bj = 0"_s, id), 1.0);
        QCOMPARE(number(u"select kyye from VX_gkzl where kh = :k"_s, kh), 500.0);
    }

    // A saved slip opens locked; 新建(N) starts a fresh one with a new number.
    void aSavedSlipOpensLocked_data() { backends(); }
    void aSavedSlipOpensLocked()
    {
        start();
        TFMxsdd *first = filledSlip(member());
        click(first, u"btsaveall"_s);
        const QString id = first->djid(), djbh = first->djbh();
        first->close();
        QVERIFY(!TFMxsdd::instance());

        ShowSalesSlip(id);
        TFMxsdd *w = TFMxsdd::instance();
        QVERIFY(w);
        QVERIFY(!w->isEntering());
        QCOMPARE(edit(w, u"Ldjbh"_s)->text(), djbh);
        QCOMPARE(edit(w, u"Lsxj"_s)->text(), u"500"_s);
        QCOMPARE(edit(w, u"Ec1_l"_s)->text(), u"-1.25"_s);
        for (const QString &b : {u"Lkh"_s, u"Lsxj"_s, u"Exsy"_s, u"Ec1_r"_s})
            QVERIFY2(w->isLocked(edit(w, b)), qPrintable(b));
        QVERIFY(!child<QWidget>(w, u"btsaveall"_s)->isEnabled());
        QVERIFY(!child<QWidget>(w, u"sbSave"_s)->isEnabled());
        // 打印(A): BB045 over the slip, its prescription one row per eye, and its lines; a
        // posted slip is marked for the report.
        auto *rx = w->findChild<Dataset *>(u"RFxsddyg"_s);
        QVERIFY(rx);
        QCOMPARE(rx->rowCount(), 2);
        QCOMPARE(rx->value(0, u"yb"_s).toString(), u"右(R)"_s);
        QCOMPARE(rx->value(1, u"qj"_s).toString(), u"-1.25"_s);
        QStringList printed;
        BusinessWindow::setPrintHook([&](BusinessWindow &win, const QString &id, bool design) {
            QStringList sets;
            for (Dataset *ds : win.DataList())
                sets << ds->objectName() + u':' + QString::number(ds->rowCount());
            printed << id + (design ? u" design "_s : u" "_s) + sets.join(u',');
        });
        report::conditionTexts().salesperson.clear();
        click(w, u"btprint"_s);
        BusinessWindow::setPrintHook({});
        QCOMPARE(printed, QStringList{u"BB045 RFxsdd:1,RFxsddyg:2,RFxsmx:2"_s});
        QCOMPARE(report::conditionTexts().salesperson, u"1"_s);

        const QModelIndex price = w->linesModel()->index(0, SlipLinesModel::ActualPrice);
        QVERIFY(!(w->linesModel()->flags(price) & Qt::ItemIsEditable));
        QVERIFY(!w->linesModel()->setData(price, 1.0));

        click(w, u"sbInsert"_s);
        QVERIFY(w->isEntering());
        QVERIFY(w->djid() != id);
        QVERIFY(!edit(w, u"Ldjbh"_s)->text().isEmpty());
        QVERIFY(edit(w, u"Ldjbh"_s)->text() != djbh);
        QVERIFY(edit(w, u"Lkh"_s)->text().isEmpty());
        QCOMPARE(w->slip().lines().size(), 0);

        // An employee of a store outside the user's is no optometrist of this slip.
        vxtest::typeInto(edit(w, u"Eygs"_s), u"Y09"_s);
        W().prompts().clear();
        QVERIFY(!w->checkEmployee(false));
        QCOMPARE(W().prompts().lastText(), u"工号错误或不是本店职员,请检查!"_s);
        QVERIFY(edit(w, u"Eygs"_s)->text().isEmpty());
        QVERIFY(edit(w, u"Eygsm"_s)->text().isEmpty());
    }

    // Edits through the grid's model follow the slip's rules; the footer sums amounts and
    // points, never prices.
    void gridEditsFollowTheLineRules()
    {
        struct Case {
            const char *what;
            int column;
            QVariant value;
            int role;
            double ssj, je, kjf;
        };
        // A line: list 100, actual 100, quantity 2, 0.5 points per unit of list price as a gift.
        const Case cases[] = {
            {"gift ticked", SlipLinesModel::Gift, int(Qt::Checked), Qt::CheckStateRole, 0, 0, 100},
            {"list below actual lowers it", SlipLinesModel::ListPrice, 80.0, Qt::EditRole, 80, 160, 0},
            {"actual price", SlipLinesModel::ActualPrice, 84.5, Qt::EditRole, 84.5, 169, 0},
        };
        for (const Case &c : cases) {
            SalesSlip slip;
            SlipLine l;
            l.ydj = l.ssj = 100;
            l.sl = 2;
            l.zskjf = 0.5;
            l.spmc = u"镜片"_s;
            slip.addLine(l);
            SlipLinesModel m(&slip);
            QVERIFY2(m.setData(m.index(0, c.column), c.value, c.role), c.what);
            const SlipLine &s = slip.lines().first();
            QVERIFY2(qFuzzyCompare(s.ssj + 1, c.ssj + 1), c.what);
            QVERIFY2(qFuzzyCompare(s.je + 1, c.je + 1), c.what);
            QVERIFY2(qFuzzyCompare(s.kjf + 1, c.kjf + 1), c.what);
        }
        // Read-only columns refuse; text columns keep the line's place.
        SalesSlip slip;
        SlipLine a, b;
        a.ydj = a.ssj = b.ydj = b.ssj = 10;
        a.sl = b.sl = 1;
        a.spmc = u"A"_s;
        b.spmc = u"B"_s;
        slip.addLine(a);
        slip.addLine(b);
        SlipLinesModel m(&slip);
        QVERIFY(!m.setData(m.index(0, SlipLinesModel::Amount), 5.0));
        QVERIFY(!m.setData(m.index(0, SlipLinesModel::Discount), 0.5));
        QVERIFY(m.setData(m.index(0, SlipLinesModel::Remark), u"加急"_s));
        QCOMPARE(slip.lines().at(0).spmc, u"A"_s);
        QCOMPARE(slip.lines().at(0).hbz, u"加急"_s);

        DataGrid grid;
        grid.setModel(&m);
        grid.setup(false, false, true);
        grid.recalcFooter();
        QVERIFY(grid.footerText(SlipLinesModel::ListPrice).isEmpty());
        QVERIFY(grid.footerText(SlipLinesModel::ActualPrice).isEmpty());
        QVERIFY(!grid.footerText(SlipLinesModel::Amount).isEmpty());
        QVERIFY(!grid.footerText(SlipLinesModel::Quantity).isEmpty());
    }
};

QTEST_MAIN(TestSlipWindow)
#include "tst_slipwindow.moc"

// The sales slip window TFMxsdd offscreen, found by objectName, on SQLite and (VX_TEST_PG)
// PostgreSQL: a whole sale (member by card with the open registration's prescription, lines
// handed over as the product picker hands them, cash and stored value, 过账) leaves the slip,
// its lines, prescription and balances in the database; the same post sent again after a lost
// answer is recognised and shown saved; an order keeps what the receipt window left owed; a
// saved slip opens locked; another store's employee is refused; the lines grid's model edits
// through the slip's rules and its footer sums amounts, not prices. A sale whose lenses and
// frame are chosen in the product picker window by power prints BB045 as PDF and picture.
#include "common/driver.h"
#include "common/world.h"

#include "app/paths.h"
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
#include "reports/engine/render.h"
#include "reports/engine/template.h"
#include "reports/runreport.h"
#include "sales/windows/pickerwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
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
              "('K2', 'W01', 'E10001', '', 'E10001', 20, 80, 300), "
              "('K3', 'W01', 'A10001-1.25-0.00', '', 'A10001', 4, 45, 180)"_s);
    W().owner(u"insert into VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg, yjg, cgjg, cbjg) values "
              "('J2', 'A10001-1.25-0.00', 'A10001', '13100', 0, '-1.25', '-0.00', 0, 0, 0, 45)"_s);
    // Levels 普卡 (from 0) and 金卡 (from 700); lenses earn 1 point per unit of amount.
    W().owner(u"insert into VX_sjzd_zb (id, fbh, bh, mc, ty) values ('HY1', '12', 'L1', '普卡', 'N'), "
              "('HY2', '12', 'L2', '金卡', 'N')"_s);
    W().owner(u"insert into VX_hykjf (ID, mdbh, kfl, jfsj) values ('HK1', 'MD001', 'L1', 0), "
              "('HK2', 'MD001', 'L2', 700)"_s);
    W().owner(u"insert into VX_spjf (ID, qy, ksrq, jsrq, jfdh, mdbh) values ('R1', 9101, :a, :b, 10, 'MD001')"_s,
              {{u"a"_s, QDate(2026, 1, 1)}, {u"b"_s, QDate(2026, 12, 31)}});
    W().owner(u"insert into VX_spjf_spfl (mxid, ID, flbh, spjf) values ('RF1', 'R1', '13100', 1)"_s);
    W().owner(u"insert into VX_spjf_MD (mxid, ID, mdbh) values ('RM1', 'R1', 'MD001')"_s);
}

// A member of MD001 stored in upper case, with points and stored value, and an open
// registration (a prescription not yet tied to a slip).
QString member()
{
    const QString kh = u"VIP%1"_s.arg(++g_cards, 3, 10, QLatin1Char('0'));
    W().owner(u"insert into VX_gkzl (ID, mdbh, xm, kh, nl, sj, xb, ljf, kyjf, yyjf, kyye, ljcs, ljje, hykzl, ty) "
              "values (:id, 'MD001', '张三', :kh, 30, '13900000000', '男', 50, 50, 0, 500, 1, 100, 'L1', 'N')"_s,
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
TFMxsdd *filledSlip(const QString &kh, const QString &frameWarehouse = u"W01"_s)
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
    PickedLine f = frame();
    f.ckbh = frameWarehouse;
    target.appendLine(f);
    vxtest::typeInto(edit(w, u"Lsxj"_s), u"500"_s);
    vxtest::typeInto(edit(w, u"Lsczk"_s), u"200"_s);
    return w;
}

double number(const QString &sql, const QString &key)
{
    return W().scalar(sql, {{u"k"_s, key}}).toDouble();
}

struct Expect {
    const char *sql;   // one number, with :k bound
    double want;
};

// The statements whose number is not the one expected, with what they read.
QStringList mismatches(std::initializer_list<Expect> list, const QString &key)
{
    QStringList out;
    for (const Expect &e : list) {
        const double got = number(QString::fromLatin1(e.sql), key);
        if (!qFuzzyCompare(got + 1, e.want + 1))
            out << QString::fromLatin1(e.sql) + u" = "_s + QString::number(got);
    }
    return out;
}

// What RunReport would show in a preview window, kept for the test.
class KeptReports : public report::ReportUi {
public:
    QList<report::ReportDocument> docs;
    void preview(const report::ReportDocument &doc, const QString &) override { docs << doc; }
    void design(const QString &, const report::ReportTemplate &, const QList<const report::ReportDataSource *> &) override {}
    void manager(const QList<Dataset *> &) override {}
};

// Drives the product picker once it is open (it runs modally), then closes it.
void whenPickerOpens(std::function<void(TFMSPXZ *)> drive, bool *ran, int tries = 300)
{
    QTimer::singleShot(10, [drive, ran, tries] {
        auto *p = vxtest::topLevel<TFMSPXZ>(u"TFMSPXZ"_s);
        if (!p) {
            if (tries > 0)
                whenPickerOpens(drive, ran, tries - 1);
            return;
        }
        *ran = true;
        drive(p);
        click(p, u"sbClose"_s);
    });
}

QString combo(QWidget *w, const QString &name)
{
    auto *b = child<QComboBox>(w, name);
    return b ? b->currentText() : u"<missing>"_s;
}

void choose(QWidget *w, const QString &name, const QString &text)
{
    auto *b = child<QComboBox>(w, name);
    QVERIFY2(b && b->findText(text) >= 0, qPrintable(name + u' ' + text));
    b->setCurrentIndex(b->findText(text));
    emit b->activated(b->currentIndex());
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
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

    // The same sale whose stock booking fails (the frame's warehouse is gone) leaves no trace:
    // no slip, line, prescription or reminder row, balances and stock as they were, the open
    // registration still open, and the slip still on screen to be put right.
    void aFailedBookingLeavesNothing_data() { backends(); }
    void aFailedBookingLeavesNothing()
    {
        start();
        const QString kh = member();
        const double lensStock = W().scalar(u"select sl from VX_kczl where id = 'K1'"_s).toDouble();
        TFMxsdd *w = filledSlip(kh, u"WXX"_s);
        click(w, u"btsaveall"_s);
        QCOMPARE(W().prompts().texts(), QStringList{u"保存失败"_s});
        QVERIFY(w->isEntering());
        const struct {
            const char *sql;
            double expected;
        } checks[] = {
            {"select count(*) from VX_xsdd where kh = :k", 0},
            {"select count(*) from VX_xsddmx m join VX_xsdd h on h.ID = m.ID where h.kh = :k", 0},
            {"select count(*) from VX_xsddyg where kh = :k and coalesce(ID, '') <> ''", 0},
            {"select count(*) from VX_xsddyg where kh = :k and coalesce(ID, '') = ''", 1},
            {"select count(*) from VX_jftxjl where kh = :k", 0},
            {"select kyye from VX_gkzl where kh = :k", 500},
            {"select ljf + kyjf + yyjf from VX_gkzl where kh = :k", 100},
            {"select ljcs from VX_gkzl where kh = :k", 1},
            {"select ljje from VX_gkzl where kh = :k", 100},
        };
        for (const auto &c : checks)
            QVERIFY2(number(QString::fromUtf8(c.sql), kh) == c.expected, c.sql);
        QCOMPARE(W().scalar(u"select sl from VX_kczl where id = 'K1'"_s).toDouble(), lensStock);
    }

    // A power no eye is usually measured at is marked while typed and asked about once at the
    // post: "no" keeps the slip on screen unsaved, "yes" posts it with the value as typed.
    void anUnusualPrescriptionIsAskedAboutOnce_data() { backends(); }
    void anUnusualPrescriptionIsAskedAboutOnce()
    {
        start();
        TFMxsdd *w = filledSlip(member());
        QLineEdit *sphere = edit(w, u"Ec1_r"_s);
        QVERIFY(!sphere->property("doubt").toBool());
        sphere->clear();
        vxtest::typeInto(sphere, u"-25.00"_s);
        QVERIFY(sphere->property("doubt").toBool());
        QVERIFY(sphere->toolTip().contains(u"超出±20.00"_s));
        QVERIFY(w->isEntering());
        W().prompts().clear();
        W().prompts().answers.clear();   // closing the last test's window may leave a "yes"
        click(w, u"btsaveall"_s);   // the scripted prompter answers no
        const auto asked = [] {
            int n = 0;
            for (const auto &p : W().prompts().shown)
                n += p.kind == u"ask"_s && p.text.contains(u"右眼球镜[-25.00]"_s);
            return n;
        };
        QCOMPARE(asked(), 1);
        QVERIFY2(w->isEntering(), qPrintable(W().prompts().texts().join(u'|')));
        QCOMPARE(number(u"select count(*) from VX_xsdd where ID = :k"_s, w->djid()), 0.0);
        W().prompts().clear();
        W().prompts().answers << true;
        click(w, u"btsaveall"_s);
        QCOMPARE(asked(), 1);
        QVERIFY(w->isPosted());
        QCOMPARE(number(u"select count(*) from VX_xsddyg where ID = :k and c1_r = '-25.00'"_s, w->djid()), 1.0);
    }

    // The card box is a bound value: a quote in it finds no member and is no SQL error.
    void aQuotedCardFindsNobody_data() { backends(); }
    void aQuotedCardFindsNobody()
    {
        start();
        member();
        auto *w = new TFMxsdd;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        vxtest::typeInto(edit(w, u"Lkh"_s), u"VIP001' OR '1'='1"_s);
        w->lookUpMember();
        QVERIFY(edit(w, u"Lxm"_s)->text().isEmpty());
        QVERIFY(edit(w, u"Lkyye"_s)->text().isEmpty() || edit(w, u"Lkyye"_s)->text() == u"0"_s);
        QVERIFY2(W().prompts().shown.isEmpty(), qPrintable(W().prompts().texts().join(u'|')));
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

    // The counter's whole sale: the member by card with today's prescription, leaving the
    // optometrist opens the product picker, the lens pair is chosen there by power (right eye
    // -1.00/-0.50, left -1.25 with the cylinder chosen 0.00) and a frame on its tab; the frame
    // is sold 10% off; 450 cash + 200 stored value posts it. The rows, balances and level are
    // exactly the sale's, and BB045 prints the slip: its lines, the discount and the totals.
    void aSaleThroughThePickerPrints_data() { backends(); }
    void aSaleThroughThePickerPrints()
    {
        start();
        QDir().mkpath(reportsDir());
        QFile::remove(reportsDir() + u"BB045.vxr"_s);
        QVERIFY(QFile::copy(QStringLiteral(VX_SOURCE_DIR) + u"/reports-pack/BB045.vxr"_s, reportsDir() + u"BB045.vxr"_s));
        KeptReports kept;
        report::setReportUi(&kept);
        registerReportPrinting();
        const auto restore = qScopeGuard([] {
            report::setReportUi(nullptr);
            BusinessWindow::setPrintHook({});
        });
        const QString kh = member();
        const auto stock = [](const char *id) { return number(u"select sl from VX_kczl where id = :k"_s, QString::fromLatin1(id)); };
        const double before[] = {stock("K1"), stock("K3"), stock("K2")};

        auto *w = new TFMxsdd;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        child<QCheckBox>(w, u"chk1"_s)->setChecked(true);   // 过帐是否打印
        vxtest::typeInto(edit(w, u"Lkh"_s), kh.toLower());
        w->lookUpMember();
        vxtest::typeInto(edit(w, u"Exsy"_s), u"Y01"_s);
        QVERIFY(w->checkEmployee(true));
        QCOMPARE(edit(w, u"Eygsm"_s)->text(), u"王验光"_s);

        bool ran = false;
        QStringList presets, problems;
        whenPickerOpens(
            [&](TFMSPXZ *p) {
                for (const char *eye : {"R", "L"})
                    presets << combo(p, u"Cqjfh"_s + QLatin1String(eye)) + combo(p, u"Cqj"_s + QLatin1String(eye))
                                   + combo(p, u"Czjfh"_s + QLatin1String(eye)) + combo(p, u"Czj"_s + QLatin1String(eye));
                // The counter's choices on the lens tab, per eye, then 查询 and a double click.
                for (const auto &[box, value] : {std::pair{"CqjfhR", "-"}, std::pair{"CqjR", "1.00"},
                                                 std::pair{"CzjfhR", "-"}, std::pair{"CzjR", "0.50"},
                                                 std::pair{"CqjfhL", "-"}, std::pair{"CqjL", "1.25"},
                                                 std::pair{"CzjfhL", "-"}, std::pair{"CzjL", "0.00"}})
                    choose(p, QLatin1String(box), QLatin1String(value));
                click(p, u"btSearch"_s);
                if (p->picker().rows.texts(u"spbh"_s) != QStringList{u"A10001"_s})
                    problems << u"lens list: "_s + p->picker().rows.texts(u"spbh"_s).join(u',');
                emit child<DataGrid>(p, u"DBGrid1"_s)->rowDoubleClicked(0);
                // A frame in stock, found by its brand on its own tab.
                child<QTabWidget>(p, u"PageControl1"_s)->setCurrentIndex(int(PickerTab::Frames));
                vxtest::type(p, u"Epp13104"_s, u"暴"_s);
                if (p->picker().rows.texts(u"spbh"_s) != QStringList{u"E10001"_s})
                    problems << u"frame list: "_s + p->picker().rows.texts(u"spbh"_s).join(u',');
                emit child<DataGrid>(p, u"DBGrid1"_s)->rowDoubleClicked(0);
                problems << W().prompts().texts();
            },
            &ran);
        emit edit(w, u"Eygs"_s)->editingFinished();   // the optometrist box is left
        QVERIFY(ran);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'|')));
        // The slip's prescription preset the selectors (a blank cylinder selects nothing).
        QCOMPARE(presets, (QStringList{u"-1.00-0.50"_s, u"-1.25-"_s}));

        // One line per eye at the item's stock price and the frame at the list's price.
        QCOMPARE(w->slip().lines().size(), 3);
        QStringList picked;
        int frameRow = -1;
        for (int i = 0; i < w->slip().lines().size(); ++i) {
            const SlipLine &l = w->slip().lines().at(i);
            picked << u"%1 %2 %3 %4"_s.arg(l.spid).arg(l.sl).arg(l.ydj).arg(l.jfbl);
            if (l.spid == u"E10001"_s)
                frameRow = i;
        }
        QCOMPARE(picked, (QStringList{u"A10001-1.00-0.50 1 200 1"_s, u"A10001-1.25-0.00 1 180 1"_s, u"E10001 1 300 0"_s}));
        // 10% off the frame, typed into its 实售价 cell.
        QVERIFY(w->linesModel()->setData(w->linesModel()->index(frameRow, SlipLinesModel::ActualPrice), 270.0));
        QCOMPARE(edit(w, u"Lsszje"_s)->text(), u"650"_s);
        QCOMPARE(edit(w, u"Ltzzjf"_s)->text(), u"380"_s);
        vxtest::typeInto(edit(w, u"Lsxj"_s), u"450"_s);
        vxtest::typeInto(edit(w, u"Lsczk"_s), u"200"_s);
        W().prompts().clear();
        click(w, u"btsaveall"_s);
        QCOMPARE(W().prompts().texts(),
                 (QStringList{u"保存成功"_s, u"卡号：'%1'已升级为[金卡],请尽快更换新卡!"_s.arg(kh)}));
        QVERIFY(w->isPosted());

        const QString id = w->djid();
        const QString djbh = W().scalar(u"select djbh from VX_xsdd where ID = :k"_s, {{u"k"_s, id}}).toString();
        QCOMPARE(edit(w, u"Ldjbh"_s)->text(), djbh);
        QCOMPARE(W().scalar(u"select count(*) from VX_xsdd where kh = :k"_s, {{u"k"_s, kh}}).toInt(), 1);
        QCOMPARE(W().scalar(u"select kh || '|' || mdbh || '|' || xsr || '|' || ddly from VX_xsdd where ID = :k"_s,
                            {{u"k"_s, id}}).toString(),
                 kh + u"|MD001|Y01|线下订单"_s);
        QCOMPARE(mismatches({
            {"select count(*) from VX_xsdd where ID = :k and bj = 1 and djnb = 1", 1},
            {"select zsl from VX_xsdd where ID = :k", 3},
            {"select zje from VX_xsdd where ID = :k", 650},
            {"select sxj from VX_xsdd where ID = :k", 450},
            {"select scjk from VX_xsdd where ID = :k", 200},
            {"select syhk + smtje + swxje + swxscje + szfbje + ssbje + jfdkje from VX_xsdd where ID = :k", 0},
            {"select skje from VX_xsdd where ID = :k", 650},
            {"select qkje + mlje from VX_xsdd where ID = :k", 0},
            {"select zjf from VX_xsdd where ID = :k", 380},
            {"select kjf from VX_xsdd where ID = :k", 0},
            {"select count(*) from VX_xsddyg where ID = :k and c1_r = '-1.00' and c2_r = '-0.50' and c1_l = '-1.25'", 1},
        }, id), QStringList());
        QStringList saved;
        Dataset mx(&TDMDB::instance().RFConn,
                   u"select spid, ckbh, sl, ydj, ssj, zk, je, jfbl, zb from VX_xsddmx where ID = :id order by spid"_s);
        mx.setParam(u"id"_s, id);
        mx.open();
        for (int r = 0; r < mx.rowCount(); ++r) {
            QStringList cells;
            for (const char *c : {"spid", "ckbh", "sl", "ydj", "ssj", "zk", "je", "jfbl", "zb"})
                cells << mx.value(r, QString::fromLatin1(c)).toString();
            saved << cells.join(u' ');
        }
        QCOMPARE(saved, (QStringList{u"A10001-1.00-0.50 W01 1 200 200 1 200 1 0"_s,
                                     u"A10001-1.25-0.00 W01 1 180 180 1 180 1 0"_s,
                                     u"E10001 W01 1 300 270 0.9 270 0 0"_s}));
        // The member: 380 points earned, 200 stored value spent, one more purchase of 650, and
        // 750 spent in all reaches 金卡; the registration is the slip's now; a points and a
        // stored-value reminder.
        QCOMPARE(mismatches({
            {"select ljf from VX_gkzl where kh = :k", 430},
            {"select kyjf from VX_gkzl where kh = :k", 430},
            {"select yyjf from VX_gkzl where kh = :k", 0},
            {"select kyye from VX_gkzl where kh = :k", 300},
            {"select ljcs from VX_gkzl where kh = :k", 2},
            {"select ljje from VX_gkzl where kh = :k", 750},
            {"select count(*) from VX_gkzl where kh = :k and hykzl = 'L2'", 1},
            {"select count(*) from VX_xsddyg where kh = :k and coalesce(ID, '') = ''", 0},
            {"select count(*) from VX_jftxjl where kh = :k and coalesce(djnb, 1) = 1 and zjjf = 50 and zjf = 380 and sjf = 430", 1},
            {"select count(*) from VX_jftxjl where kh = :k and djnb = 2 and zjjf = 500 and jjf = 200 and sjf = 300", 1},
        }, kh), QStringList());
        QCOMPARE(stock("K1"), before[0] - 1);
        QCOMPARE(stock("K3"), before[1] - 1);
        QCOMPARE(stock("K2"), before[2] - 1);

        // The post printed BB045 (过帐是否打印): one A5 page of this slip.
        QCOMPARE(kept.docs.size(), 1);
        const report::ReportDocument &doc = kept.docs.first();
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join(u'\n')));
        QCOMPARE(doc.pages.size(), 1);
        QTemporaryDir dir;
        QString error;
        QVERIFY2(report::exportPng(doc, dir.filePath(u"bb045.png"_s), 100, &error), qPrintable(error));
        const QImage png(dir.filePath(u"bb045.png"_s));
        QVERIFY(!png.isNull());
        QVERIFY2(png.width() > png.height(), "A5 landscape");
        QCOMPARE(png.width(), qRound(210 / 25.4 * 100));
        // Ink on the page: text in the lines' rows, not a blank sheet.
        qint64 dark = 0;
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                dark += qGray(png.pixel(x, y)) < 128 ? 1 : 0;
        QVERIFY2(dark > png.width() * png.height() / 200, qPrintable(QString::number(dark)));
        const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QFile::remove(shots + u"/slip-bb045.png"_s);
            QFile::copy(dir.filePath(u"bb045.png"_s), shots + u"/slip-bb045.png"_s);
        }
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext is not installed");
        QVERIFY2(report::exportPdf(doc, dir.filePath(u"bb045.pdf"_s), &error), qPrintable(error));
        const QString text = pdfText(dir.filePath(u"bb045.pdf"_s));
        Dataset names(&TDMDB::instance().RFConn, u"select spmc from V_xsddmx_Edit where ID = :id order by spid"_s);
        names.setParam(u"id"_s, id);
        names.open();
        QCOMPARE(names.rowCount(), 3);
        QStringList want{djbh, kh, u"张三"_s, u"已过账"_s,
                         u"90%"_s,                                // the frame, 270 of 300
                         u"650.00"_s, SmallToBig(650)};            // 合计金额, 实收, in words
        for (int r = 0; r < names.rowCount(); ++r)
            want << names.value(r, u"spmc"_s).toString();
        for (const QString &t : want)
            QVERIFY2(text.contains(t), qPrintable(t + u"\n"_s + text));
        QCOMPARE(text.count(u"100%"_s), 2);   // the lenses at their list price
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

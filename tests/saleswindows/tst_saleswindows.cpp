// The sales windows offscreen, found by objectName, on SQLite and (VX_TEST_PG) PostgreSQL: the
// receipt window TFMgkskxx in both modes (boxes, amounts only, the recomputed balance, the
// checks with the stored-value balance read from the customer, the typed result of
// ShowReceipt) and the product picker TFMSPXZ (warehouse, presets, ADD mode, lists, picks).
#include "common/driver.h"
#include "common/world.h"
#include "salesfixture.h"

#include "app/routines.h"
#include "controls/datagrid.h"
#include "data/session.h"
#include "sales/windows/pickerwindow.h"
#include "sales/windows/receiptwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace vx;
using namespace vx::sales;
using namespace Qt::StringLiterals;
using vxtest::child;
using vxtest::click;

namespace {
vxtest::World &W() { return vxtest::world(); }

void start(const QString &backend)
{
    W().setSeed(salestest::seed);
    W().use(backend);
    W().login(u"ADMIN"_s, u"MD001"_s);
    Session::current().defaultWarehouse = u"W01"_s;   // the login store's first warehouse
    W().prompts().clear();
}

using Slip = salestest::Slip;

QString text(QWidget *w, const QString &name)
{
    auto *e = child<QLineEdit>(w, name);
    return e ? e->text() : u"<missing %1>"_s.arg(name);
}

QLabel *labelOf(QWidget *w, const QString &name)
{
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->buddy() && l->buddy()->objectName() == name)
            return l;
    return nullptr;
}

QString combo(QWidget *w, const QString &name)
{
    auto *b = child<QComboBox>(w, name);
    return b ? b->currentText() : u"<missing %1>"_s.arg(name);
}
} // namespace

class TestSalesWindows : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { vxtest::closeWindows(); }
    void cleanupTestCase() { W().close(); }

    void receiptOrder_data() { vxtest::addBackendRows(); }
    void receiptOrder()
    {
        QFETCH(QString, backend);
        start(backend);
        TFMgkskxx w({ReceiptMode::Order, u"300"_s, u"K0001"_s, u"李四"_s});
        w.show();
        for (const char *n : {"Lsszje", "Lsxj", "Lsyhk", "Lsczk", "Lsmtje", "Lswxje", "Lszfbje", "Lswxscje", "Lssbje",
                              "Lqkje", "Lwskje", "Lgkkh", "Lgkxm"})
            QVERIFY2(child<QLineEdit>(&w, QString::fromLatin1(n)), n);
        QCOMPARE(labelOf(&w, u"Lsszje"_s)->text(), u"实收总金额"_s);
        QCOMPARE(text(&w, u"Lsszje"_s), u"300.00"_s);
        QCOMPARE(text(&w, u"Lgkxm"_s), u"李四"_s);
        vxtest::type(&w, u"Lsxj"_s, u"1a0-0e"_s);   // only digits and "." get in
        QCOMPARE(text(&w, u"Lsxj"_s), u"100"_s);
        QCOMPARE(text(&w, u"Lqkje"_s), u"200.00"_s);
        QCOMPARE(text(&w, u"Lwskje"_s), u"0.00"_s);

        // Paying above the amount due, or more stored value than the card holds, is refused.
        vxtest::type(&w, u"Lswxje"_s, u"250"_s);
        click(&w, u"btnOk"_s);
        QCOMPARE(W().prompts().lastText(), u"收款金额大于实收总金额,请检查!"_s);
        child<QLineEdit>(&w, u"Lswxje"_s)->clear();
        vxtest::type(&w, u"Lsczk"_s, u"50.01"_s);
        click(&w, u"btnOk"_s);
        QCOMPARE(W().prompts().lastText(), u"储值卡金额不足：50.00"_s);
        QVERIFY(!w.result());
        QVERIFY(w.isVisible());

        vxtest::type(&w, u"Lsczk"_s, u"50"_s);
        click(&w, u"btnOk"_s);
        QVERIFY(w.result());
        QCOMPARE(w.result()->payments.cash, 100.0);
        QCOMPARE(w.result()->payments.storedValue, 50.0);
        QCOMPARE(w.result()->owed, 150.0);
        QCOMPARE(w.result()->discount, 0.0);
        QCOMPARE(w.result()->paid, 150.0);
    }

    void receiptSettle_data() { vxtest::addBackendRows(); }
    void receiptSettle()
    {
        QFETCH(QString, backend);
        start(backend);
        TFMgkskxx w({ReceiptMode::Settle, u"200"_s, u"K0001"_s, u"李四"_s});
        w.show();
        QCOMPARE(labelOf(&w, u"Lsszje"_s)->text(), u"欠款金额"_s);
        QVERIFY(!child<QLineEdit>(&w, u"Lqkje"_s)->isVisible());
        QVERIFY(!labelOf(&w, u"Lqkje"_s)->isVisible());
        QVERIFY(!child<QLineEdit>(&w, u"Lsmtje"_s)->isEnabled());
        QVERIFY(!child<QLineEdit>(&w, u"Lswxscje"_s)->isEnabled());
        QCOMPARE(text(&w, u"Lsxj"_s), u"200.00"_s);
        vxtest::type(&w, u"Lsxj"_s, u"150"_s);
        click(&w, u"btnOk"_s);
        QCOMPARE(W().prompts().lastText(), u"收款金额小于欠款金额,请检查!"_s);
        vxtest::type(&w, u"Lsyhk"_s, u"50"_s);
        click(&w, u"btnOk"_s);
        QVERIFY(w.result());
        QCOMPARE(w.result()->payments.bankCard, 50.0);
        QCOMPARE(w.result()->owed, 0.0);
    }

    // ShowReceipt opens the window modally and hands back what was confirmed; "取消" hands
    // back nothing.
    void showReceipt_data() { vxtest::addBackendRows(); }
    void showReceipt()
    {
        QFETCH(QString, backend);
        start(backend);
        bool secondOpened = true;
        QTimer::singleShot(0, [&] {
            // A second call while the window is open only brings it to front.
            secondOpened = bool(ShowReceipt({ReceiptMode::Order, u"1"_s, {}, {}}));
            QWidget *w = vxtest::topLevel<QWidget>(u"TFMgkskxx"_s);
            vxtest::type(w, u"Lszfbje"_s, u"120.5"_s);
            click(w, u"btnOk"_s);
        });
        const auto r = ShowReceipt({ReceiptMode::Order, u"300"_s, u"K0001"_s, u"李四"_s});
        QVERIFY(!secondOpened);
        QVERIFY(r);
        QCOMPARE(r->payments.alipay, 120.5);
        QCOMPARE(r->owed, 179.5);
        QTimer::singleShot(0, [] { click(vxtest::topLevel<QWidget>(u"TFMgkskxx"_s), u"sbClose"_s); });
        QVERIFY(!ShowReceipt({ReceiptMode::Order, u"300"_s, u"K0001"_s, u"李四"_s}));
    }

    // ADD mode: presets from the slip, only lenses made with an addition, the line priced as the
    // same lens without ADD; picking it again raises the quantity.
    void pickerAddMode_data() { vxtest::addBackendRows(); }
    void pickerAddMode()
    {
        QFETCH(QString, backend);
        start(backend);
        Slip slip;
        slip.slip.sphereR = u"-2.00"_s;
        slip.slip.additionR = u"2.00"_s;
        TFMSPXZ w(slip, true);
        w.show();
        QCOMPARE(child<QComboBox>(&w, u"Cckbh"_s)->count(), 1);
        QCOMPARE(child<QComboBox>(&w, u"Cckbh"_s)->currentData().toString(), u"W01"_s);
        QCOMPARE(combo(&w, u"CqjR"_s), u"2.00"_s);
        QCOMPARE(combo(&w, u"CqjfhR"_s), u"-"_s);
        QCOMPARE(combo(&w, u"CzjR"_s), QString());
        QCOMPARE(combo(&w, u"CxjgR"_s), u"2.00"_s);
        QCOMPARE(combo(&w, u"CyqjR"_s), u"2.00"_s);
        QVERIFY(!child<QComboBox>(&w, u"CqjR"_s)->isEditable());
        QCOMPARE(child<QTabWidget>(&w, u"PageControl1"_s)->count(), 8);
        click(&w, u"btSearch"_s);
        QCOMPARE(w.picker().rows.texts(u"spbh"_s), QStringList{u"A10002"_s});
        w.pickRow(0);
        QCOMPARE(W().prompts().texts(), QStringList());
        QCOMPARE(slip.lines.size(), 1);
        QCOMPARE(slip.lines[0].spid, u"A10002-2.00-0.00+2.00R"_s);
        QCOMPARE(slip.lines[0].ydj, 420.0);
        QVERIFY2(slip.lines[0].spmc.endsWith(u"-2.00-0.00ADD:2.00右"_s), qPrintable(slip.lines[0].spmc));
        emit child<DataGrid>(&w, u"DBGrid1"_s)->rowDoubleClicked(0);
        QCOMPARE(slip.lines.size(), 1);
        QCOMPARE(slip.lines[0].sl, 2.0);

        // An addition that is not chosen refuses the pick.
        child<QComboBox>(&w, u"CxjgR"_s)->setCurrentIndex(0);
        w.pickRow(0);
        QCOMPARE(W().prompts().lastText(), u"下加光必须有数据,请检查!"_s);
    }

    // Without ADD: frames only with stock, the brand filter, and a tab change closes the list.
    void pickerTabs_data() { vxtest::addBackendRows(); }
    void pickerTabs()
    {
        QFETCH(QString, backend);
        start(backend);
        Slip slip;
        TFMSPXZ w(slip, false);
        w.show();
        QVERIFY(!child<QComboBox>(&w, u"CxjgR"_s));
        click(&w, u"btSearch"_s);
        QCOMPARE(w.picker().rows.texts(u"spbh"_s), QStringList{u"A10001"_s});
        w.pickRow(0);
        QCOMPARE(W().prompts().lastText(), u"球镜必须有数据,请检查!"_s);
        auto *tabs = child<QTabWidget>(&w, u"PageControl1"_s);
        tabs->setCurrentIndex(int(PickerTab::Frames));
        QVERIFY(!w.picker().loaded());
        QCOMPARE(tabs->tabText(tabs->currentIndex()), u"镜架"_s);
        vxtest::type(&w, u"Epp13104"_s, u"暴"_s);
        QCOMPARE(w.picker().rows.texts(u"spbh"_s), QStringList{u"E10001"_s});
        w.pickRow(0);
        QCOMPARE(slip.lines.size(), 1);
        QCOMPARE(slip.lines[0].spid, u"E10001"_s);
        QCOMPARE(slip.lines[0].ydj, 300.0);
        QCOMPARE(slip.lines[0].kcsl, 2.0);
    }
};

QTEST_MAIN(TestSalesWindows)
#include "tst_saleswindows.moc"

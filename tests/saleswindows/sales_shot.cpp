// Renders the sales windows offscreen to PNG files for a look by eye (not a test):
//   sales_shot <folder> [style ...]     (default styles: "Sapphire Kamri" and "Cyan Night")
// The product picker on the lens tab (with and without ADD, the list loaded) and the receipt
// window in both modes, on an SQLite database of its own.
#include "salesfixture.h"

#include "common/world.h"
#include "data/session.h"
#include "sales/windows/pickerwindow.h"
#include "sales/windows/receiptwindow.h"
#include "workspace/styles.h"

#include "common/shots.h"

#include <QApplication>
#include <QLineEdit>

using namespace vx;
using namespace vx::sales;
using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    vxtest::shotsOffscreen();
    QApplication app(argc, argv);
    const vxtest::ShotArgs args = vxtest::shotArgs(argc, argv);
    vxtest::World &w = vxtest::world();
    w.setSeed(salestest::seed);
    w.use(u"sqlite"_s);
    w.login(u"ADMIN"_s, u"MD001"_s);
    Session::current().defaultWarehouse = u"W01"_s;

    bool ok = true;
    auto shot = [&](QWidget *win, const QString &name) {
        ok = vxtest::shoot(win, args.folder, name) && ok;
        win->close();
    };
    salestest::Slip slip;
    slip.slip.sphereR = u"-2.00"_s;
    slip.slip.cylinderR = u"-0.50"_s;
    slip.slip.sphereL = u"-1.75"_s;
    slip.slip.additionR = u"2.00"_s;
    slip.slip.additionL = u"2.00"_s;
    for (const QString &style : args.styles) {
        applyWindowStyle(style);
        const QString tag = QString(style).remove(u' ').toLower();
        for (bool add : {false, true}) {
            auto *picker = new TFMSPXZ(slip, add);
            picker->search();
            shot(picker, (add ? u"picker-lens-add-"_s : u"picker-lens-"_s) + tag);
            delete picker;
        }
        auto *order = new TFMgkskxx({ReceiptMode::Order, u"899.00"_s, u"K0001"_s, u"李四"_s});
        order->findChild<QLineEdit *>(u"Lsxj"_s)->setText(u"300"_s);
        order->findChild<QLineEdit *>(u"Lswxje"_s)->setText(u"200"_s);
        shot(order, u"receipt-order-"_s + tag);
        delete order;
        auto *settleWindow = new TFMgkskxx({ReceiptMode::Settle, u"399.00"_s, u"K0001"_s, u"李四"_s});
        shot(settleWindow, u"receipt-settle-"_s + tag);
        delete settleWindow;
    }
    w.close();
    return ok ? 0 : 1;
}

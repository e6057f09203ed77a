// The header+lines document window of the kit: what locks in each state, which buttons the
// state turns on, Alt letters of disabled buttons, and the lines' context menu rules.
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/dateedit.h"
#include "workspace/kit/documentwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace vx;

namespace {

// Slip is a concrete document window for these tests. It has six buttons in a fixed order, a
// header box holding one widget of each common kind, an extra toolbar checkbox, a two-column lines
// model and three line actions that only count their triggers, so each test can see which presses
// and menu choices got through.
class Slip : public DocumentWindow {
public:
    // The letter in brackets in a caption is the button's Alt letter: the tests press Alt+N for
    // 新建(N) (sbInsert) and Alt+Z for 过账(Z) (btsaveall). 刷新 has no letter and so cannot be pressed
    // from the keyboard this way.
    Slip()
        : DocumentWindow({.objectName = QStringLiteral("TFMtestdoc"),
                          .title = QStringLiteral("测试单"),
                          .buttons = {{QStringLiteral("sbInsert"), QStringLiteral("新建(N)"), DocAction::New},
                                      {QStringLiteral("btRefresh"), QStringLiteral("刷新"), DocAction::Refresh},
                                      {QStringLiteral("sbSave"), QStringLiteral("订单(D)"), DocAction::Save},
                                      {QStringLiteral("btsaveall"), QStringLiteral("过账(Z)"), DocAction::Post},
                                      {QStringLiteral("btprint"), QStringLiteral("打印(A)"), DocAction::Print},
                                      {QStringLiteral("sbClose"), QStringLiteral("关闭(C)"), DocAction::Close}}})
    {
        auto *box = new QGroupBox(QStringLiteral("会员信息"));
        auto *row = new QHBoxLayout(box);
        card = new QLineEdit;
        total = new QLineEdit;
        // total is read-only from the start, and the first test expects it to stay read-only after
        // every switch between entering and browsing.
        total->setReadOnly(true);
        sex = new QComboBox;
        sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
        flag = new QCheckBox(QStringLiteral("套餐无积分"));
        date = new DateEdit;
        memo = new QPlainTextEdit;
        find = new QPushButton(QStringLiteral("老顾客查询"));
        // All header widgets except total appear in the first test's list of widgets that must
        // lock while browsing and unlock while entering.
        for (QWidget *w : std::initializer_list<QWidget *>{card, total, sex, flag, date, memo, find})
            row->addWidget(w);
        header()->addWidget(box);
        outside = new QCheckBox(QStringLiteral("过帐是否打印"));
        // outside sits on the toolbar, not in the header; the first test registers it with
        // addLockable before it expects it to lock with the header widgets.
        toolbar()->addWidget(outside);
        model.setColumnCount(2);
        model.setHorizontalHeaderLabels({QStringLiteral("品名规格"), QStringLiteral("金额")});
        lines()->setModel(&model);
        lines()->setup(false, false, true);
        // The third field picks when an action is enabled. The last test expects discount to need
        // entering and at least one row, delete to need entering and a current row, and the
        // calculator (with its extra false) to stay enabled even while browsing.
        setLineActions({{QStringLiteral("单个商品折扣录入"), [this] { ++discounts; }, LineAction::Rows},
                        {QStringLiteral("删除商品"), [this] { ++deletes; }, LineAction::CurrentRow},
                        {QStringLiteral("计算器"), [this] { ++calculators; }, LineAction::Nothing, false}});
    }

    QLineEdit *card, *total;
    QComboBox *sex;
    QCheckBox *flag, *outside;
    DateEdit *date;
    QPlainTextEdit *memo;
    QPushButton *find;
    QStandardItemModel model;
    // Names of the buttons whose actions reached onAction, in press order.
    QStringList pressed;
    // One counter per line action, raised each time its lambda runs.
    int discounts = 0, deletes = 0, calculators = 0;

protected:
    // Only the button name is recorded; the DocAction is ignored, so tests compare names.
    void onAction(DocAction, const QString &name) override { pressed << name; }
};

// Finds a menu action by its exact caption and returns the first match, or nullptr when no action
// has that text.
QAction *actionOf(QMenu *m, const QString &caption)
{
    for (QAction *a : m->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

} // namespace

class TestDocumentWindow : public QObject {
    Q_OBJECT
private slots:
    // The states go true, false, true so that both switches are checked, including entering again
    // after browsing.
    void statesLockTheHeaderAndTurnTheButtons()
    {
        Slip w;
        w.addLockable(w.outside);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QList<QWidget *> boxes{w.card, w.sex, w.flag, w.date, w.memo, w.find, w.outside};
        for (bool entering : {true, false, true}) {
            w.setEntering(entering);
            for (QWidget *b : boxes)
                QVERIFY2(w.isLocked(b) == !entering, qPrintable(b->metaObject()->className()));
            // A shown total never unlocks.
            QVERIFY(w.total->isReadOnly());
            QCOMPARE(w.lines()->isReadOnly(), !entering);
            // While entering only Save and Post are usable; while browsing New, Refresh and Print
            // are; Close is enabled in both states.
            QCOMPARE(w.button(DocAction::Save)->isEnabled(), entering);
            QCOMPARE(w.button(DocAction::Post)->isEnabled(), entering);
            QCOMPARE(w.button(DocAction::New)->isEnabled(), !entering);
            QCOMPARE(w.button(DocAction::Refresh)->isEnabled(), !entering);
            QCOMPARE(w.button(DocAction::Print)->isEnabled(), !entering);
            QVERIFY(w.button(DocAction::Close)->isEnabled());
        }
        // A locked line edit keeps its text readable and selectable, not greyed out.
        w.setEntering(false);
        QVERIFY(w.card->isEnabled());
        QVERIFY(w.card->isReadOnly());
    }

    // Pressing Alt on a disabled button must do nothing. While browsing, Alt+Z (Post) is ignored
    // and Alt+N records sbInsert; while entering, Alt+N is ignored and Alt+Z appends btsaveall,
    // giving the two-name list.
    void altLettersPressOnlyEnabledButtons()
    {
        Slip w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setEntering(false);
        QTest::keyClick(&w, Qt::Key_Z, Qt::AltModifier);
        QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(w.pressed, QStringList{QStringLiteral("sbInsert")});
        w.setEntering(true);
        QTest::keyClick(&w, Qt::Key_Z, Qt::AltModifier);
        QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(w.pressed, (QStringList{QStringLiteral("sbInsert"), QStringLiteral("btsaveall")}));
    }

    void lineMenuFollowsRowsCurrentRowAndState()
    {
        Slip w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setEntering(true);
        // One row of the menu table: the state and line setup to apply, then the expected enabled
        // flag of each of the three actions.
        struct Case {
            bool entering;
            int rows;
            bool current;
            bool discount, remove, calculator;
        };
        const Case cases[] = {
            {true, 0, false, false, false, true},
            {true, 2, false, true, false, true},
            {true, 2, true, true, true, true},
            {false, 2, true, false, false, true},   // a shown document's lines stay as they are
        };
        for (const Case &c : cases) {
            // Row count and state are set before the current row, because row 1 only exists when
            // rows is 2; -1 leaves no current row.
            w.model.setRowCount(c.rows);
            w.setEntering(c.entering);
            w.lines()->setCurrentSourceRow(c.current ? 1 : -1);
            // lineMenu builds a new menu on each call; the unique_ptr deletes it on every pass.
            std::unique_ptr<QMenu> m(w.lineMenu());
            QCOMPARE(actionOf(m.get(), QStringLiteral("单个商品折扣录入"))->isEnabled(), c.discount);
            QCOMPARE(actionOf(m.get(), QStringLiteral("删除商品"))->isEnabled(), c.remove);
            QCOMPARE(actionOf(m.get(), QStringLiteral("计算器"))->isEnabled(), c.calculator);
        }
        // After the loop the window is browsing with two rows and the calculator is still enabled,
        // so triggering it runs its lambda once.
        std::unique_ptr<QMenu> m(w.lineMenu());
        actionOf(m.get(), QStringLiteral("计算器"))->trigger();
        QCOMPARE(w.calculators, 1);
    }
};

QTEST_MAIN(TestDocumentWindow)
#include "tst_documentwindow.moc"

/*
 * The sales slip window: it lays out member, prescription and payment blocks over a line grid
 * bound to a SalesSlip, and keeps its text boxes in m_boxes by object name. newSlip takes a number
 * from the server and starts entering; loadSlip reads the head, lines, customer, prescription and
 * print datasets and shows the slip read-only. Order saves go through checkSave, the receipt
 * window and save; posting goes through checkSave and save; save reloads the slip and may print
 * it. readBoxes copies every box into the slip before checks and saves. Only one window exists at
 * a time, through g_open; the picker feeds it through hasItem, incrementItem, appendLine and
 * prescription.
 */
#include "sales/windows/slipwindow.h"

#include "app/log.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "app/settings.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/dateedit.h"
#include "customers/customerpicker.h"
#include "customers/prescriptiongrid.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "data/showing.h"
#include "members/pointsrules.h"
#include "reports/engine/layout.h"
#include "sales/windows/pickerwindow.h"
#include "sales/windows/receiptwindow.h"
#include "sales/windows/sliplinesmodel.h"
#include "workspace/kit/amountbox.h"
#include "workspace/mainwindow.h"
#include "workspace/windowregistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

namespace vx::sales {

using namespace Qt::StringLiterals;

namespace {

// A QPointer empties itself when the window is deleted; the finished handler also clears it
// earlier.
QPointer<TFMxsdd> g_open;

// Every query and save in this window uses this one connection.
Connection &conn()
{
    return TDMDB::instance().RFConn;
}

// Character sets for lineBox's validator: they are wrapped as "[0-9]*" and "[0-9.+\-]*", so a
// digits box takes only digits and a signed box also takes dot, plus and minus.
const QString kDigits = u"0-9"_s;
const QString kSigned = u"0-9.+\\-"_s;

// The payment boxes in the order of Payments.
const QStringList kPaymentBoxes{u"Lsxj"_s, u"Lsyhk"_s, u"Lsczk"_s, u"Lsmtje"_s,
                                u"Lswxje"_s, u"Lszfbje"_s, u"Lswxscje"_s, u"Lssbje"_s};

// The binocular boxes and their prescription columns.
const QList<std::pair<QString, QString>> kBinocular{{u"LWOTH"_s, u"WOTH4"_s}, {u"LNRA"_s, u"NRA"_s},
                                                    {u"LPRA"_s, u"PRA"_s},     {u"LBCC"_s, u"BCC"_s},
                                                    {u"Lyyw"_s, u"yyw"_s},     {u"Ljyw"_s, u"jyw"_s}};

// A box and the column it shows.
using TextField = std::pair<const char *, const char *>;

// Blank or non-numeric text reads as 0.
double amountOf(const QLineEdit *e)
{
    return e->text().trimmed().toDouble();
}

// The value is rounded to two places by RoundTo before numberText formats it.
QString amountText(double v)
{
    return numberText(RoundTo(2, v));
}

// "1" and "Y" or "y" are on; anything else, empty included, is off.
bool isOn(const QString &flag)
{
    return flag == "1"_L1 || flag.compare("Y"_L1, Qt::CaseInsensitive) == 0;
}

// Lays label/control pairs out along one row of a grid.
void addRow(QGridLayout *g, int row, const QList<std::pair<QString, QWidget *>> &cells)
{
    // Each pair takes two grid columns, so the third pair of a row lands in columns 4 and 5; an
    // empty label leaves its cell blank.
    int col = 0;
    for (const auto &[label, w] : cells) {
        if (!label.isEmpty())
            g->addWidget(new QLabel(label), row, col, Qt::AlignRight);
        g->addWidget(w, row, col + 1);
        col += 2;
    }
}

} // namespace

TFMxsdd::TFMxsdd(const QVariantMap &args, QWidget *parent)
    : DocumentWindow({.objectName = u"TFMxsdd"_s,
                      .menuCode = QString::fromLatin1(kSalesSlipCode),
                      .buttons = {{u"btRefresh"_s, u"刷新"_s, DocAction::Refresh},
                                  {u"sbInsert"_s, u"新建(N)"_s, DocAction::New},
                                  {u"sbSave"_s, u"订单(D)"_s, DocAction::Save},
                                  {u"sbClose"_s, u"关闭(C)"_s, DocAction::Close},
                                  {u"btprint"_s, u"打印(A)"_s, DocAction::Print},
                                  {u"btsaveall"_s, u"过账(Z)"_s, DocAction::Post},
                                  {u"sbDesign"_s, u"设计"_s, DocAction::Design}},
                      .gridName = u"DBGridEh1"_s,
                      .size = {1280, 860}},
                     parent),
      m_slip(std::make_unique<SalesSlip>())
{
    setArguments(args);
    // Set at construction so instance() and ShowSalesSlip find this window from then on.
    g_open = this;
    // The window is the one slip window until it closes (it frees itself later).
    connect(this, &QDialog::finished, this, [this] {
        // Compared first, because a newer window may already have taken g_open.
        if (g_open == this)
            g_open = nullptr;
    });
    // What BB045 prints: the slip (first: printing needs it open), its prescription one row
    // per eye, its lines.
    m_print = new Dataset(&conn(), this);
    m_print->setObjectName(u"RFxsdd"_s);
    m_rxPrint = new Dataset(&conn(), this);
    m_rxPrint->setObjectName(u"RFxsddyg"_s);
    m_lines = new Dataset(&conn(), this);
    m_lines->setObjectName(u"RFxsmx"_s);
    addDataset(m_print);
    addDataset(m_rxPrint);
    addDataset(m_lines);

    // The blocks are added to the header in this order; each one fills m_boxes, which the handlers
    // connected inside them rely on through box().
    buildMemberBlock();
    buildPrescriptionBlock();
    buildPaymentBlock();
    buildLines();

    // "过帐是否打印" mirrors the local setting and is written at once; it is not part of the slip.
    m_printAfter = new QCheckBox(u"过帐是否打印"_s);
    m_printAfter->setObjectName(u"chk1"_s);
    // The box mirrors the stored setting; save reads Settings().xsPrint() itself, so a toggle
    // counts from the next save on.
    m_printAfter->setChecked(Settings().xsPrint());
    connect(m_printAfter, &QCheckBox::toggled, this, [](bool on) { Settings().setXsPrint(on); });
    toolbar()->addWidget(m_printAfter);

    // Lines can be edited only while a slip is being entered.
    connect(this, &DocumentWindow::stateChanged, this, [this](bool entering) { m_model->setReadOnly(!entering); });
    FormCreate();

    const QString key = args.value(u"key"_s).toString();
    // An empty key, or one whose slip cannot be read, starts a new slip instead.
    if (key.isEmpty() || !loadSlip(key))
        newSlip();
}

TFMxsdd::~TFMxsdd() = default;

TFMxsdd *TFMxsdd::instance()
{
    return g_open;
}

// A maxLength of 0 sets no limit and empty chars set no validator; registering the box by name is
// what lets box(), clearBoxes and readBoxes reach it.
QLineEdit *TFMxsdd::lineBox(const QString &name, int maxLength, const QString &chars)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    if (!chars.isEmpty())
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"["_s + chars + u"]*"_s), e));
    m_boxes.insert(name, e);
    return e;
}

QLineEdit *TFMxsdd::box(const QString &name) const
{
    // An unregistered name gives nullptr.
    return m_boxes.value(name);
}

void TFMxsdd::buildMemberBlock()
{
    auto *group = new QGroupBox(u"会员信息"_s);
    auto *g = new QGridLayout(group);
    m_date = new DateEdit;
    m_date->setObjectName(u"Dlrrq"_s);
    setDocumentDateControl(m_date);
    QLineEdit *card = lineBox(u"Lkh"_s, 12);
    // A box with its search button beside it, as one cell of the grid.
    const auto withButton = [](QWidget *box, QPushButton *button) {
        auto *row = new QWidget;
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(box);
        l->addWidget(button);
        return row;
    };
    auto *find = new QPushButton(u"老顾客查询"_s);
    find->setObjectName(u"btFindCustomer"_s);
    QWidget *cardRow = withButton(card, find);
    // Member statistics are only filled from a lookup or a pick, never typed.
    for (const QString &n : {u"Ldj"_s, u"Lljcs"_s, u"Lljje"_s, u"Lljjf"_s, u"Lkyye"_s})
        lineBox(n)->setReadOnly(true);
    m_sex = new QComboBox;
    m_sex->setObjectName(u"Csex"_s);
    // The empty first item is what clearBoxes selects for "no sex given".
    m_sex->addItems({QString(), u"男"_s, u"女"_s});
    QLineEdit *intro = lineBox(u"Ljsrkh"_s, 12);
    auto *introFind = new QPushButton(u"查询"_s);
    introFind->setObjectName(u"btFindIntroducer"_s);
    QWidget *introRow = withButton(intro, introFind);
    auto *birth = new QWidget;
    auto *bl = new QHBoxLayout(birth);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(lineBox(u"Lsrm"_s, 2, kDigits));
    bl->addWidget(new QLabel(u"日"_s));
    bl->addWidget(lineBox(u"Lsrd"_s, 2, kDigits));
    addRow(g, 0, {{u"日期"_s, m_date}, {u"卡号"_s, cardRow}, {u"等级"_s, box(u"Ldj"_s)}, {u"消费次数"_s, box(u"Lljcs"_s)},
                  {u"金额"_s, box(u"Lljje"_s)}, {u"积分"_s, box(u"Lljjf"_s)}, {u"储值卡金额"_s, box(u"Lkyye"_s)}});
    addRow(g, 1, {{u"姓名"_s, lineBox(u"Lxm"_s, 20)}, {u"性别"_s, m_sex}, {u"手机"_s, lineBox(u"Lsj"_s, 11, kDigits)},
                  {u"电话"_s, lineBox(u"Ldh"_s, 20)}, {u"年龄"_s, lineBox(u"Lnl"_s, 3, kDigits)},
                  {u"身份证"_s, lineBox(u"Lsfzh"_s, 18)}, {u"介绍人"_s, introRow}});
    addRow(g, 2, {{u"地址"_s, lineBox(u"Ldz"_s, 100)}, {u"职业"_s, lineBox(u"Lzy"_s, 20)}, {u"生日 月"_s, birth}});
    header()->addWidget(group);

    // The event filter looks the member up when the mouse leaves the box; editingFinished does the
    // same on Enter or focus loss.
    card->installEventFilter(this);
    connect(card, &QLineEdit::editingFinished, this, &TFMxsdd::lookUpMember);
    // The current card text seeds the customer picker, and the chosen customer goes to
    // takeCustomer.
    connect(find, &QPushButton::clicked, this, [this] {
        customers::pickForSlip(box(u"Lkh"_s)->text().trimmed(),
                               [this](const customers::SlipPick &p) { takeCustomer(p); });
    });
    connect(introFind, &QPushButton::clicked, this, [this] {
        customers::pickIntroducer(box(u"Ljsrkh"_s)->text().trimmed(),
                                  [this](const QString &kh) { box(u"Ljsrkh"_s)->setText(kh); });
    });
    // Leaving the address goes on to the first sphere box.
    connect(box(u"Ldz"_s), &QLineEdit::returnPressed, this, [this] { m_rx->box(u"c1_r"_s)->setFocus(); });
}

void TFMxsdd::buildPrescriptionBlock()
{
    auto *group = new QGroupBox(u"验光信息"_s);
    auto *v = new QHBoxLayout(group);
    m_rx = new customers::PrescriptionGrid(customers::RuleSet::Slip, group, u"E"_s);
    v->addWidget(m_rx, 3, Qt::AlignTop);
    auto *side = new QWidget;
    auto *g = new QGridLayout(side);
    g->setContentsMargins(0, 0, 0, 0);
    auto *ztj = new QWidget;
    auto *zl = new QHBoxLayout(ztj);
    zl->setContentsMargins(0, 0, 0, 0);
    zl->addWidget(new QLabel(u"远"_s));
    zl->addWidget(lineBox(u"Lztj_y"_s, 10));
    zl->addWidget(new QLabel(u"近"_s));
    zl->addWidget(lineBox(u"Lztj_j"_s, 10));
    QLineEdit *ygs = lineBox(u"Eygs"_s, 12);
    QLineEdit *ygsName = lineBox(u"Eygsm"_s);
    ygsName->setReadOnly(true);
    m_dbygs = new QComboBox;
    m_dbygs->setObjectName(u"DBygs"_s);
    m_pickup = new DateEdit;
    m_pickup->setObjectName(u"Dqjrq"_s);
    // A nullable pickup date; readBoxes writes an empty value while it is null.
    m_pickup->setNullable(true);
    QLineEdit *number = lineBox(u"Ldjbh"_s);
    number->setReadOnly(true);
    number->setMinimumWidth(150);
    QLineEdit *up = lineBox(u"Ltzzjf"_s);
    QLineEdit *down = lineBox(u"Ltzjjf"_s);
    up->setReadOnly(true);
    down->setReadOnly(true);
    addRow(g, 0, {{u"总瞳距："_s, ztj}, {u"验光师"_s, ygs}, {QString(), ygsName}});
    addRow(g, 1, {{u"验光备注"_s, lineBox(u"Lygbz"_s, 50)}, {u"选择"_s, m_dbygs}, {u"取镜日期"_s, m_pickup}});
    addRow(g, 2, {{u"单号"_s, number}, {u"备注"_s, lineBox(u"Lbz"_s, 100)}});
    addRow(g, 3, {{u"本次增加积分"_s, up}, {u"本次减少积分"_s, down}});
    auto *bino = new QGroupBox(u"视功能信息"_s);
    auto *bg = new QGridLayout(bino);
    addRow(bg, 0, {{u"WOTH四点"_s, lineBox(u"LWOTH"_s, 10, kSigned)}, {u"NRA"_s, lineBox(u"LNRA"_s, 10, kSigned)},
                   {u"PRA"_s, lineBox(u"LPRA"_s, 10, kSigned)}});
    addRow(bg, 1, {{u"BCC"_s, lineBox(u"LBCC"_s, 10, kSigned)}, {u"远眼位"_s, lineBox(u"Lyyw"_s, 10)},
                   {u"近眼位"_s, lineBox(u"Ljyw"_s, 10)}});
    // The binocular group spans the six columns of the three label/box pairs above it.
    g->addWidget(bino, 4, 0, 1, 6);
    v->addWidget(side, 2);
    header()->addWidget(group);

    fillEmployees(m_dbygs);
    ygs->installEventFilter(this);
    // Editing the number clears the name, so a stale name cannot stand beside a changed number.
    connect(ygs, &QLineEdit::textEdited, this, [this] { box(u"Eygsm"_s)->clear(); });
    // Leaving the optometrist with both boxes filled goes on to picking the goods.
    connect(ygs, &QLineEdit::editingFinished, this, [this] {
        // Only while entering with a number given: an unchecked number is looked up first and
        // stops the flow when unknown, then the picker opens for a user with the 新建 right.
        if (!isEntering() || box(u"Eygs"_s)->text().trimmed().isEmpty())
            return;
        if (box(u"Eygsm"_s)->text().isEmpty() && !checkEmployee(false))
            return;
        if (askRight(u"新建"_s))
            openPicker();
    });
}

void TFMxsdd::buildPaymentBlock()
{
    auto *group = new QGroupBox(u"收款信息"_s);
    auto *g = new QGridLayout(group);
    QLineEdit *xsy = lineBox(u"Exsy"_s, 12);
    QLineEdit *xsyName = lineBox(u"Exsym"_s);
    xsyName->setReadOnly(true);
    m_dbxsr = new QComboBox;
    m_dbxsr->setObjectName(u"DBxsr"_s);
    m_source = new QComboBox;
    m_source->setObjectName(u"cddly"_s);
    m_source->addItems({u"线下订单"_s, u"网上订单"_s});
    m_noPoints = new QCheckBox(u"套餐无积分"_s);
    m_noPoints->setObjectName(u"Ctcwjf"_s);
    const QStringList captions{u"收现金"_s,   u"银行卡"_s,     u"储值卡"_s,       u"美团金额"_s,
                               u"微信金额"_s, u"支付宝金额"_s, u"微信商城金额"_s, u"其他金额"_s};
    // The payment boxes and the points deduction are amount boxes, registered in m_boxes directly
    // so box(), clearBoxes and readBoxes cover them too.
    QStringList amounts = kPaymentBoxes;
    amounts << u"Ljfdkje"_s;
    for (const QString &n : amounts)
        m_boxes.insert(n, amountBox(n));
    QLineEdit *total = lineBox(u"Lsszje"_s);
    total->setReadOnly(true);
    QLineEdit *owed = lineBox(u"Lqkje"_s);
    // Hidden but kept: order writes the receipt's owed amount here and readBoxes reads it into the
    // slip's qkje.
    owed->setVisible(false);
    addRow(g, 0, {{u"销售员"_s, xsy}, {QString(), xsyName}, {u"选择"_s, m_dbxsr}, {u"订单来源"_s, m_source},
                  {u"实收总金额"_s, total}, {QString(), m_noPoints}});
    // Five payment boxes to a row, then the points deduction and the hidden balance owed.
    for (int i = 0; i <= kPaymentBoxes.size(); ++i) {
        const int r = 1 + i / 5, c = (i % 5) * 2;
        const bool points = i == kPaymentBoxes.size();
        g->addWidget(new QLabel(points ? u"积分抵扣金额"_s : captions[i]), r, c, Qt::AlignRight);
        g->addWidget(box(points ? u"Ljfdkje"_s : kPaymentBoxes[i]), r, c + 1);
    }
    // The hidden owed box sits after the points deduction in row 2.
    g->addWidget(owed, 2, 8);
    header()->addWidget(group);

    fillEmployees(m_dbxsr);
    connect(xsy, &QLineEdit::textEdited, this, [this] { box(u"Exsym"_s)->clear(); });
    // The salesperson is checked only while entering and only when a number was typed.
    connect(xsy, &QLineEdit::editingFinished, this, [this] {
        if (isEntering() && !box(u"Exsy"_s)->text().trimmed().isEmpty())
            checkEmployee(true);
    });
}

void TFMxsdd::fillEmployees(QComboBox *drop)
{
    // Typing filters the list by substring; NoInsert keeps typed text from becoming a new item.
    drop->setEditable(true);
    drop->setInsertPolicy(QComboBox::NoInsert);
    drop->completer()->setFilterMode(Qt::MatchContains);
    drop->completer()->setCompletionMode(QCompleter::PopupCompletion);
    // The empty first item is what clearBoxes selects.
    drop->addItem(QString());
    runLogged(u"读取职员失败"_s, [&] {
        // Only staff with ty 'N' within the session's store scope, ordered by number; each item
        // carries number and name as its data.
        Dataset ds(&conn(), u"select gh, xm from V_ygzl_xz where ty = :ty"_s);
        ds.setParam(u"ty"_s, u"N"_s);
        ds.appendWhere(Session::current().storeScope);
        ds.appendSql(u" order by gh"_s);
        ds.open();
        for (int r = 0; r < ds.rowCount(); ++r)
            drop->addItem(ds.value(r, u"gh"_s).toString() + u"  "_s + ds.value(r, u"xm"_s).toString(),
                          QStringList{ds.value(r, u"gh"_s).toString(), ds.value(r, u"xm"_s).toString()});
    });
    // Which pair of boxes a choice fills depends on which drop this is.
    const bool salesperson = drop == m_dbxsr;
    connect(drop, &QComboBox::activated, this, [this, drop, salesperson](int i) {
        const QStringList v = drop->itemData(i).toStringList();
        // The empty item carries no data, so choosing it changes nothing.
        if (v.size() != 2)
            return;
        box(salesperson ? u"Exsy"_s : u"Eygs"_s)->setText(v[0]);
        box(salesperson ? u"Exsym"_s : u"Eygsm"_s)->setText(v[1]);
    });
}

void TFMxsdd::buildLines()
{
    // The model keeps a raw pointer to the slip; newSlip and loadSlip call setSlip each time they
    // replace m_slip.
    m_model = new SlipLinesModel(m_slip.get(), this);
    lines()->setModel(m_model);
    lines()->setup(false, false, true);
    lines()->view()->setColumnWidth(SlipLinesModel::Name, 260);
    // A cell stored through the grid refreshes the points and total boxes.
    connect(m_model, &SlipLinesModel::lineStored, this, [this] { showTotals(); });
    connect(lines(), &DataGrid::rowDoubleClicked, this, [this] {
        if (isEntering() && askRight(u"新建"_s))
            openPicker();
    });
    // The grid's current source row, negative when there is none.
    auto needRow = [this] { return lines()->currentSourceRow(); };
    setLineActions({
        {u"单个商品折扣录入"_s,
         [this, needRow] {
             const int row = needRow();
             if (row < 0)
                 return;
             // The prompt starts at 1; applyDiscount returns error text or empty, and the lines
             // are refreshed either way.
             QString v = u"1"_s;
             if (!prompter().input(u"请输入要录入的折扣"_s, u"请输入一个介于0~1之间的值："_s, v, false))
                 return;
             const QString err = m_slip->applyDiscount(row, v);
             if (!err.isEmpty())
                 ShowInfo(err);
             linesChanged();
         },
         LineAction::Rows},
        {u"按成交金额分配平均折扣"_s,
         [this] {
             // The prompt is prefilled with the slip's current base for the average discount.
             QString v = numberText(m_slip->averageDiscountBase());
             if (!prompter().input(u"按成交金额平均分配折扣"_s, u"请输入成交金额："_s, v, false))
                 return;
             const QString err = m_slip->applyAverageDiscount(v);
             if (!err.isEmpty())
                 ShowInfo(err);
             linesChanged();
         },
         LineAction::Rows},
        {u"删除商品"_s,
         [this, needRow] {
             const int row = needRow();
             if (row < 0 || !AskYesNo(u"确定要删除该商品吗？"_s))
                 return;
             m_slip->removeLine(row);
             linesChanged();
         },
         LineAction::CurrentRow},
        // The lines of an unsaved slip are only here: emptying them is reopening them empty.
        {u"清空商品"_s,
         [this] {
             // Removed from the end so the remaining indexes stay valid.
             for (int i = int(m_slip->lines().size()) - 1; i >= 0; --i)
                 m_slip->removeLine(i);
             linesChanged();
         },
         LineAction::Nothing},
        {u"计算器"_s,
         [] {
             // The first calculator found is started detached; the message appears when none is
             // found or it fails to start.
             const QString tool = findDesktopTool({u"gnome-calculator"_s, u"kcalc"_s, u"galculator"_s,
                                                   u"mate-calc"_s, u"xcalc"_s, u"calc.exe"_s});
             if (tool.isEmpty() || !QProcess::startDetached(tool, {}))
                 ShowInfo(u"没有找到计算器程序，请先安装 gnome-calculator、kcalc 或 galculator。"_s);
         },
         LineAction::Nothing, false},
    });
}

// Only checks the right; no prompt is shown here.
bool TFMxsdd::askRight(const QString &right)
{
    return haveRight(right);
}

// The model is reset first so the footer sums the new rows, then the boxes are refreshed from the
// slip.
void TFMxsdd::linesChanged()
{
    m_model->reload();
    lines()->recalcFooter();
    showTotals();
}

// Points and the total come from the slip, not from the boxes.
void TFMxsdd::showTotals()
{
    box(u"Ltzzjf"_s)->setText(numberText(m_slip->pointsEarned()));
    box(u"Ltzjjf"_s)->setText(numberText(m_slip->pointsSpent()));
    box(u"Lsszje"_s)->setText(numberText(m_slip->totalAmount()));
}

void TFMxsdd::clearBoxes()
{
    // Every registered box is emptied, the combos go to their empty item, and the hidden owed box
    // goes back to "0".
    for (QLineEdit *e : std::as_const(m_boxes))
        e->clear();
    m_sex->setCurrentIndex(0);
    m_dbxsr->setCurrentIndex(0);
    m_dbygs->setCurrentIndex(0);
    m_rx->clear();
    m_pickup->setNull();
    m_noPoints->setChecked(false);
    box(u"Lqkje"_s)->setText(u"0"_s);
}

void TFMxsdd::newSlip()
{
    QString number;
    // When no number can be had, nothing changes and the current slip stays.
    if (!runShowing(u"取单号失败"_s, [&] { number = GetNextDocNo(u"XS"_s, 1).trimmed(); }))
        return;
    m_slip = std::make_unique<SalesSlip>(NewGuidId());
    m_model->setSlip(m_slip.get());
    m_model->setReadOnly(false);
    m_djbh = number;
    m_posted = false;
    // The print datasets are closed, so print does nothing until a saved slip is reloaded.
    for (Dataset *ds : {m_print, m_rxPrint, m_lines})
        ds->close();
    clearBoxes();
    m_slip->djbh = number;
    box(u"Ldjbh"_s)->setText(number);
    m_source->setCurrentText(u"线下订单"_s);
    // The session's business date when it has one, the server's date otherwise.
    const QDate today = Session::current().businessDate.isValid() ? Session::current().businessDate
                                                                  : GetServerTime().date();
    m_date->setValue(today);
    // Entering is set before the lines are refreshed, so the model is already editable.
    setEntering(true);
    linesChanged();
}

bool TFMxsdd::loadSlip(const QString &key)
{
    // found turns true only for exactly one head row; otherwise the window keeps its current slip
    // and false is returned.
    bool found = false;
    runShowing(u"读取销售单失败"_s, [&] {
        Dataset head(&conn(), u"select * from VX_xsdd where ID = :id"_s);
        head.setParam(u"id"_s, key);
        head.open();
        if (head.rowCount() != 1)
            return;
        found = true;
        auto h = [&](const char *f) { return head.value(0, QString::fromLatin1(f)); };
        // The lines go into a new slip first; m_slip is replaced only after all of them are read.
        auto slip = std::make_unique<SalesSlip>(key);
        // dj is the list price: the print's discount column is je over dj x sl.
        m_lines->setSql(u"select m.*, m.ydj as dj from V_xsddmx_Edit m where m.ID = :id order by m.flbhm"_s);
        m_lines->setParam(u"id"_s, key);
        m_lines->open();
        for (int r = 0; r < m_lines->rowCount(); ++r) {
            auto v = [&](const char *f) { return m_lines->value(r, QString::fromLatin1(f)); };
            SlipLine l;
            l.mxid = v("mxid").toString();
            l.ckbh = v("ckbh").toString();
            l.spid = v("spid").toString();
            l.spbh = v("spbh").toString();
            l.ph = v("ph").toString();
            l.hbz = v("hbz").toString();
            l.gysbh = v("gysbh").toString();
            l.xtdj = v("xtdj").toDouble();
            l.ydj = v("ydj").toDouble();
            l.ssj = v("ssj").toDouble();
            l.zk = v("zk").toDouble();
            l.sl = v("sl").toDouble();
            l.jj = v("jj").toDouble();
            l.jfbl = v("jfbl").toDouble();
            l.gift = v("zb").toInt() == 1;
            l.scrq = v("scrq").toDate();
            l.yxq = v("yxq").toDate();
            l.spmc = v("spmc").toString();
            l.flbhm = v("flbhm").toString();
            l.dw = v("dw").toString();
            l.kcsl = v("kcsl").toDouble();
            l.zskjf = v("zskjf").toDouble();
            slip->addLine(l);
        }
        m_slip = std::move(slip);
        m_model->setSlip(m_slip.get());
        // A loaded slip is shown read-only.
        m_model->setReadOnly(true);
        // The boxes are cleared only after the slip swap and before they are filled from the head.
        clearBoxes();
        m_djbh = h("djbh").toString();
        // The posted flag may come back as a boolean or as 1.
        m_posted = h("bj").toBool() || h("bj").toInt() == 1;
        m_slip->djbh = m_djbh;
        const QString kh = h("kh").toString();
        box(u"Lkh"_s)->setText(kh);
        box(u"Ljsrkh"_s)->setText(h("jxrkh").toString());
        m_date->setValue(h("rq").toDate());
        // The customer is read by card; without exactly one row those boxes stay empty.
        Dataset gk(&conn(), u"select hykzl, xb, xm, sj, dh, nl, sr, sfzh, dz, zy, ljcs, ljje, ljf, kyye "
                            "from VX_gkzl where kh = :kh"_s);
        gk.setParam(u"kh"_s, kh);
        gk.open();
        if (gk.rowCount() == 1) {
            auto g = [&](const char *f) { return gk.value(0, QString::fromLatin1(f)).toString(); };
            m_sex->setCurrentText(g("xb"));
            const TextField fields[] = {{"Lxm", "xm"}, {"Lsj", "sj"},   {"Ldh", "dh"}, {"Lnl", "nl"},
                                        {"Lsfzh", "sfzh"}, {"Ldz", "dz"}, {"Lzy", "zy"}, {"Lljcs", "ljcs"}};
            for (const auto &[name, f] : fields)
                box(QString::fromLatin1(name))->setText(g(f));
            box(u"Lljje"_s)->setText(amountText(gk.value(0, u"ljje"_s).toDouble()));
            box(u"Lljjf"_s)->setText(amountText(gk.value(0, u"ljf"_s).toDouble()));
            box(u"Lkyye"_s)->setText(amountText(gk.value(0, u"kyye"_s).toDouble()));
            // The birthday is stored as month.day, so "3.15" gives 3 and 15; any other shape
            // leaves both boxes empty.
            const QStringList sr = g("sr").split(u'.');
            if (sr.size() == 2) {
                box(u"Lsrm"_s)->setText(sr[0]);
                box(u"Lsrd"_s)->setText(sr[1]);
            }
        }
        // Head columns in the order of kPaymentBoxes, so index i pairs a box with its column.
        const char *pay[] = {"sxj", "syhk", "scjk", "smtje", "swxje", "szfbje", "swxscje", "ssbje"};
        for (int i = 0; i < kPaymentBoxes.size(); ++i)
            box(kPaymentBoxes[i])->setText(amountText(h(pay[i]).toDouble()));
        box(u"Ljfdkje"_s)->setText(amountText(h("jfdkje").toDouble()));
        box(u"Lqkje"_s)->setText(amountText(h("qkje").toDouble()));
        box(u"Ltzzjf"_s)->setText(numberText(h("zjf").toDouble()));
        box(u"Ltzjjf"_s)->setText(numberText(h("kjf").toDouble()));
        box(u"Lsszje"_s)->setText(amountText(h("skje").toDouble()));
        box(u"Exsy"_s)->setText(h("xsr").toString());
        box(u"Exsym"_s)->setText(employeeName(h("xsr").toString()));
        box(u"Lbz"_s)->setText(h("bz").toString());
        box(u"Ldjbh"_s)->setText(m_djbh);
        m_source->setCurrentText(h("ddly").toString());
        m_noPoints->setChecked(h("tcwjf").toInt() == 1);
        Dataset yg(&conn(), u"select * from VX_xsddyg where ID = :id"_s);
        yg.setParam(u"id"_s, key);
        yg.open();
        if (yg.rowCount() == 1) {
            QVariantMap row;
            // Column names are lowered, so every lookup below and the binocular columns use
            // lower-case keys, WOTH4 becoming woth4.
            for (const Column &c : yg.columns())
                row.insert(c.name.toLower(), yg.value(0, c.name));
            m_rx->setValues(row);
            box(u"Eygs"_s)->setText(row.value(u"ygy"_s).toString());
            box(u"Eygsm"_s)->setText(employeeName(row.value(u"ygy"_s).toString()));
            box(u"Lygbz"_s)->setText(row.value(u"ygbz"_s).toString());
            m_pickup->setValue(row.value(u"qjrq"_s).toDate());
            box(u"Lztj_y"_s)->setText(row.value(u"ztj_y"_s).toString());
            box(u"Lztj_j"_s)->setText(row.value(u"ztj_j"_s).toString());
            for (const auto &[name, col] : kBinocular)
                box(name)->setText(row.value(col.toLower()).toString());
        }
        m_print->setSql(u"select * from V_xsdd_print_zb where id = :id"_s);
        m_print->setParam(u"id"_s, key);
        m_print->open();
        // One row per eye: sphere, cylinder, axis, ADD, pupil distance, height, corrected acuity.
        QStringList eyes;
        const TextField sides[] = {{"r", "右(R)"}, {"l", "左(L)"}};
        // Worked case: the first pass sees eyes.size() 0 and builds "select 0 as eye, '右(R)' as
        // yb, c1_r as qj … where ID = :id0"; the second builds eye 1 for the left side with :id1,
        // and both parameters get the same key.
        for (const auto &[side, caption] : sides)
            eyes << u"select %1 as eye, '%2' as yb, c1_%3 as qj, c2_%3 as zj, c3_%3 as zw, c9_%3 as xjg, "
                    "c5_%3 as tj, c8_%3 as tg, c4_%3 as jyl from VX_xsddyg where ID = :id%1"_s
                        .arg(eyes.size())
                        .arg(QString::fromUtf8(caption), QString::fromLatin1(side));
        m_rxPrint->setSql(u"select * from ("_s + eyes.join(u" union all "_s) + u") e order by eye"_s);
        m_rxPrint->setParam(u"id0"_s, key);
        m_rxPrint->setParam(u"id1"_s, key);
        m_rxPrint->open();
    });
    // On failure the window is left as it was.
    if (!found)
        return false;
    // Leaving entering makes the model read-only through stateChanged; showTotals is not called
    // because the boxes already hold the stored head values.
    setEntering(false);
    m_model->reload();
    lines()->recalcFooter();
    return true;
}

QString TFMxsdd::employeeName(const QString &gh) const
{
    QString xm;
    // A blank number gives an empty name without a query.
    if (gh.trimmed().isEmpty())
        return xm;
    runLogged(u"查询职员失败"_s, [&] {
        Dataset ds(&conn(), u"select xm from V_ygzl_xz where zyty = 'N' and gh = :gh"_s);
        ds.setParam(u"gh"_s, gh.trimmed());
        ds.appendWhere(Session::current().storeScope);
        ds.open();
        if (!ds.isEmpty())
            xm = ds.value(0, u"xm"_s).toString();
    });
    return xm;
}

// Fills the name for the number; an unknown number is cleared, reported and focused, and false is
// returned.
bool TFMxsdd::checkEmployee(bool salesperson)
{
    QLineEdit *number = box(salesperson ? u"Exsy"_s : u"Eygs"_s);
    QLineEdit *name = box(salesperson ? u"Exsym"_s : u"Eygsm"_s);
    const QString xm = employeeName(number->text());
    name->setText(xm);
    if (!xm.isEmpty())
        return true;
    number->clear();
    ShowInfo(u"工号错误或不是本店职员,请检查!"_s);
    number->setFocus();
    return false;
}

void TFMxsdd::lookUpMember()
{
    const QString card = box(u"Lkh"_s)->text().trimmed();
    // Only while entering, with a card and still no name, so a member already shown is never
    // overwritten; the match ignores case.
    if (!isEntering() || card.isEmpty() || !box(u"Lxm"_s)->text().trimmed().isEmpty())
        return;
    runLogged(u"查询顾客失败"_s, [&] {
        Dataset gk(&conn(), u"select * from V_VX_gkzl where upper(kh) = :kh"_s);
        gk.setParam(u"kh"_s, card.toUpper());
        gk.open();
        if (gk.rowCount() != 1)
            return;   // a new card: the save registers the customer
        auto g = [&](const char *f) { return gk.value(0, QString::fromLatin1(f)).toString(); };
        const QString kh = g("kh");
        // The box takes the card as the database spells it.
        box(u"Lkh"_s)->setText(kh);
        const TextField fields[] = {{"Ldj", "hykm"}, {"Lljcs", "ljcs"}, {"Lxm", "xm"},     {"Lsj", "sj"}, {"Ldh", "dh"},
                                    {"Lnl", "nl"},   {"Lsfzh", "sfzh"}, {"Ldz", "dz"},     {"Lzy", "zy"}};
        for (const auto &[name, f] : fields)
            box(QString::fromLatin1(name))->setText(g(f));
        box(u"Lljje"_s)->setText(amountText(gk.value(0, u"ljje"_s).toDouble()));
        box(u"Lljjf"_s)->setText(amountText(gk.value(0, u"ljf"_s).toDouble()));
        box(u"Lkyye"_s)->setText(amountText(gk.value(0, u"kyye"_s).toDouble()));
        m_sex->setCurrentText(g("xb"));
        const QStringList sr = g("sr").split(u'.');
        if (sr.size() == 2) {
            box(u"Lsrm"_s)->setText(sr[0]);
            box(u"Lsrd"_s)->setText(sr[1]);
        }
        // The open registration of the customer (not tied to a slip yet), when there is one.
        Dataset yg(&conn(), u"select * from VX_xsddyg where kh = :kh and coalesce(ID, '') = ''"_s);
        yg.setParam(u"kh"_s, kh);
        yg.open();
        if (yg.rowCount() != 1)
            return;
        QVariantMap row;
        for (const Column &c : yg.columns())
            row.insert(c.name.toLower(), yg.value(0, c.name));
        m_rx->setValues(row);
        box(u"Lztj_y"_s)->setText(row.value(u"ztj_y"_s).toString());
        box(u"Lztj_j"_s)->setText(row.value(u"ztj_j"_s).toString());
        box(u"Lygbz"_s)->setText(row.value(u"ygbz"_s).toString());
        box(u"Eygs"_s)->setText(row.value(u"ygy"_s).toString());
        box(u"Eygsm"_s)->setText(employeeName(row.value(u"ygy"_s).toString()));
    });
}

// Copies a picked customer into the boxes; an age of 0 shows as empty, and the prescription is
// replaced only when the pick carries one.
void TFMxsdd::takeCustomer(const customers::SlipPick &p)
{
    const customers::CustomerPick &c = p.customer;
    box(u"Lkh"_s)->setText(c.kh);
    box(u"Ldj"_s)->setText(c.hykm);
    box(u"Lljcs"_s)->setText(QString::number(c.ljcs));
    box(u"Lljje"_s)->setText(amountText(c.ljje));
    box(u"Lljjf"_s)->setText(amountText(c.ljf));
    box(u"Lkyye"_s)->setText(amountText(c.kyye));
    m_sex->setCurrentText(c.xb);
    box(u"Lxm"_s)->setText(c.xm);
    box(u"Lsj"_s)->setText(c.sj);
    box(u"Ldh"_s)->setText(c.dh);
    box(u"Lnl"_s)->setText(c.nl ? QString::number(c.nl) : QString());
    box(u"Lsfzh"_s)->setText(c.sfzh);
    box(u"Ldz"_s)->setText(c.dz);
    box(u"Lzy"_s)->setText(c.zy);
    box(u"Lsrm"_s)->setText(p.birthMonth);
    box(u"Lsrd"_s)->setText(p.birthDay);
    if (!p.prescription)
        return;
    for (const QString &f : customers::prescription::cellFields())
        m_rx->setValue(f, p.prescription->cell(f));
    box(u"Lztj_y"_s)->setText(p.prescription->ztj_y);
    box(u"Lztj_j"_s)->setText(p.prescription->ztj_j);
    box(u"Lygbz"_s)->setText(p.prescription->ygbz);
    box(u"Eygs"_s)->setText(p.prescription->ygy);
    box(u"Eygsm"_s)->setText(employeeName(p.prescription->ygy));
}

void TFMxsdd::readBoxes()
{
    SalesSlip &s = *m_slip;
    const Session &u = Session::current();
    s.store = u.storeCode;
    s.shift = u.shiftGroup;
    s.businessDate = u.businessDate;
    s.gsp = isOn(u.isgsp);
    // The slip's time is the chosen date with the server's current time of day.
    s.rq = QDateTime(m_date->date(), GetServerTime().time());
    s.xsr = box(u"Exsy"_s)->text().trimmed();
    s.bz = box(u"Lbz"_s)->text();
    s.ddly = m_source->currentText();
    s.packageWithoutPoints = m_noPoints->isChecked();
    Member &m = s.member;
    m.kh = box(u"Lkh"_s)->text().trimmed();
    m.xb = m_sex->currentText();
    m.xm = box(u"Lxm"_s)->text();
    m.sj = box(u"Lsj"_s)->text();
    m.dh = box(u"Ldh"_s)->text();
    m.nl = box(u"Lnl"_s)->text();
    m.srm = box(u"Lsrm"_s)->text();
    m.srd = box(u"Lsrd"_s)->text();
    m.sfzh = box(u"Lsfzh"_s)->text();
    m.dz = box(u"Ldz"_s)->text();
    m.zy = box(u"Lzy"_s)->text();
    m.jxrkh = box(u"Ljsrkh"_s)->text();
    m.ljjf = amountOf(box(u"Lljjf"_s));
    m.czkje = amountOf(box(u"Lkyye"_s));
    // The prescription map holds the grid's cells plus the optometrist, remarks, pickup date (ISO
    // or empty), pupil distances and binocular columns.
    QMap<QString, QString> rx;
    const QVariantMap cells = m_rx->values();
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it)
        rx.insert(it.key(), it.value().toString());
    rx.insert(u"ygy"_s, box(u"Eygs"_s)->text().trimmed());
    rx.insert(u"ygbz"_s, box(u"Lygbz"_s)->text());
    rx.insert(u"qjrq"_s, m_pickup->isNull() ? QString() : m_pickup->date().toString(Qt::ISODate));
    rx.insert(u"ztj_y"_s, box(u"Lztj_y"_s)->text());
    rx.insert(u"ztj_j"_s, box(u"Lztj_j"_s)->text());
    for (const auto &[name, col] : kBinocular)
        rx.insert(col, box(name)->text());
    s.prescription = rx;
    Payments &p = s.payments;
    double *pay[] = {&p.sxj, &p.syhk, &p.scjk, &p.smtje, &p.swxje, &p.szfbje, &p.swxscje, &p.ssbje};
    for (int i = 0; i < kPaymentBoxes.size(); ++i)
        *pay[i] = amountOf(box(kPaymentBoxes[i]));
    s.jfdkje = amountOf(box(u"Ljfdkje"_s));
    s.qkje = amountOf(box(u"Lqkje"_s));
    // The points-to-money rate is read only when a points deduction is used.
    if (s.jfdkje > 0)
        runLogged(u"读取积分规则失败"_s,
                  [&] { s.pointsRate = members::PointsRules(&conn()).pointsToMoneyRate(s.store); });
    // Handed to the slip as a function; each call queries the stock of the line's product,
    // warehouse and batch, and gives 0 when there is no row.
    s.batchStock = [](const SlipLine &l) {
        Dataset ds(&conn(), u"select sl from VX_kczl where spid = :spid and ckbh = :ckbh and ph = :ph"_s);
        ds.setParam(u"spid"_s, l.spid);
        ds.setParam(u"ckbh"_s, l.ckbh);
        ds.setParam(u"ph"_s, l.ph);
        ds.open();
        return ds.isEmpty() ? 0.0 : ds.value(0, u"sl"_s).toDouble();
    };
}

bool TFMxsdd::checkSave(SaveMode mode)
{
    // Refused outside entering or without the 修改 right.
    if (!isEntering() || !haveRight(u"修改"_s))
        return false;
    lines()->view()->setFocus();   // a cell being edited is committed (and its line stored)
    readBoxes();
    // A posted slip carries no balance owed, so both the box and the slip are zeroed before the
    // check.
    if (mode == SaveMode::Post) {
        box(u"Lqkje"_s)->setText(u"0"_s);
        m_slip->qkje = 0;
    }
    if (box(u"Exsym"_s)->text().trimmed().isEmpty()) {
        ShowInfo(u"销售员为空，请检查!"_s);
        return false;
    }
    // The totals are shown after the check so the boxes match the slip even when the check fails.
    const Check c = mode == SaveMode::Post ? m_slip->checkPost() : m_slip->checkOrder();
    showTotals();
    if (!c.ok()) {
        ShowInfo(c.error);
        return false;
    }
    // Prescription doubts are confirmed before the slip's own question is asked.
    if (!m_rx->confirmDoubts())
        return false;
    return c.question.isEmpty() || AskYesNo(c.question);
}

bool TFMxsdd::post()
{
    // save runs only when every check passed.
    return checkSave(SaveMode::Post) && save(SaveMode::Post);
}

bool TFMxsdd::order()
{
    if (!checkSave(SaveMode::Order))
        return false;
    // An empty points deduction is written as 0.
    if (box(u"Ljfdkje"_s)->text().trimmed().isEmpty())
        box(u"Ljfdkje"_s)->setText(u"0"_s);
    const std::optional<ReceiptResult> r =
        ShowReceipt({ReceiptMode::Order, numberText(m_slip->orderDue()), box(u"Lkh"_s)->text().trimmed(),
                     box(u"Lxm"_s)->text().trimmed()},
                    this);
    // A cancelled receipt, or a receipt window that was already open, returns nothing and nothing
    // is saved.
    if (!r) {
        ShowInfo(u"收款失败，请重新收款!"_s);
        return false;
    }
    const ReceiptPayments &p = r->payments;
    // Listed in kPaymentBoxes order, so index i fills box i.
    const double values[] = {p.cash, p.bankCard, p.storedValue, p.meituan, p.wechat, p.alipay, p.wechatMall, p.other};
    for (int i = 0; i < kPaymentBoxes.size(); ++i)
        box(kPaymentBoxes[i])->setText(amountText(values[i]));
    box(u"Lqkje"_s)->setText(amountText(r->owed));
    // Read again so the slip takes the receipt's payments and owed amount.
    readBoxes();
    return save(SaveMode::Order);
}

bool TFMxsdd::save(SaveMode mode)
{
    SaveAnswer a;
    try {
        a = saveSlip(conn(), *m_slip, mode);
    } catch (const std::exception &e) {
        // The slip stays as typed; sending it again is safe (the server knows the slip's id).
        const auto *de = dynamic_cast<const DataError *>(&e);
        // A DataError gives its own message for the log; any other exception gives its what()
        // text.
        WriteLogLine(u"销售单保存失败："_s + (de ? de->message() : QString::fromUtf8(e.what())));
        ShowInfo(toldFailure(e, u"保存失败"_s));
        return false;
    }
    // "保存成功" unless the answer reports not saved and carries its own message.
    ShowInfo(a.saved || a.message.isEmpty() ? u"保存成功"_s : a.message);
    // Reloading by id shows the stored slip read-only and opens the print datasets that print
    // needs.
    loadSlip(m_slip->id());
    if (!a.levelNotice.isEmpty())
        ShowInfo(a.levelNotice);
    // An order is always printed; a posted slip when the login's setting says so.
    if (mode == SaveMode::Order || Settings().xsPrint())
        print();
    return true;
}

void TFMxsdd::print()
{
    // Nothing is printed until a loaded slip has opened the head dataset with a row.
    if (!m_print->isOpen() || m_print->isEmpty())
        return;
    // The report's condition text tells a posted slip from an order.
    report::conditionTexts().salesperson = m_posted ? u"1"_s : QString();
    printReport(u"BB045"_s, false);
}

void TFMxsdd::openPicker()
{
    // ADD mode when either eye's c9 cell holds a value.
    const bool add = !m_rx->value(u"c9_r"_s).trimmed().isEmpty() || !m_rx->value(u"c9_l"_s).trimmed().isEmpty();
    ShowSalesPicker(*this, add ? u"ADD"_s : QString(), this);
}

// The picker's view of the prescription, read from the grid as it stands.
SlipPrescription TFMxsdd::prescription() const
{
    SlipPrescription p;
    p.sphereR = m_rx->value(u"c1_r"_s);
    p.sphereL = m_rx->value(u"c1_l"_s);
    p.cylinderR = m_rx->value(u"c2_r"_s);
    p.cylinderL = m_rx->value(u"c2_l"_s);
    p.contactR = m_rx->value(u"c7_r"_s);
    p.contactL = m_rx->value(u"c7_l"_s);
    p.additionR = m_rx->value(u"c9_r"_s);
    p.additionL = m_rx->value(u"c9_l"_s);
    return p;
}

bool TFMxsdd::hasItem(const QString &spid) const
{
    for (const SlipLine &l : m_slip->lines())
        if (l.spid == spid)
            return true;
    return false;
}

void TFMxsdd::incrementItem(const QString &spid)
{
    // Only the first line with that product gets one more and is stored.
    for (int i = 0; i < m_slip->lines().size(); ++i)
        if (m_slip->lines().at(i).spid == spid) {
            m_slip->setQuantity(i, m_slip->lines().at(i).sl + 1);
            m_slip->storeLine(i);
            break;
        }
    linesChanged();
}

void TFMxsdd::appendLine(const PickedLine &p)
{
    // Copies every picked field into a new line appended to the slip, then refreshes the grid and
    // boxes.
    SlipLine l;
    l.spid = p.spid;
    l.spbh = p.spbh;
    l.ckbh = p.ckbh;
    l.ydj = p.ydj;
    l.xtdj = p.xtdj;
    l.ssj = p.ssj;
    l.sl = p.sl;
    l.spmc = p.spmc;
    l.flbhm = p.flbhm;
    l.dw = p.dw;
    l.jfbl = p.jfbl;
    l.zskjf = p.zskjf;
    l.gysbh = p.gysbh;
    l.jj = p.jj;
    l.kcsl = p.kcsl;
    l.ph = p.ph;
    l.scrq = p.scrq;
    l.yxq = p.yxq;
    m_slip->addLine(l);
    linesChanged();
}

void TFMxsdd::onAction(DocAction action, const QString &)
{
    switch (action) {
    // Save is the order path, with the receipt window; Post saves without it.
    case DocAction::New:
        if (haveRight(u"新建"_s))
            newSlip();
        break;
    case DocAction::Refresh:
        // For a slip not yet saved the head is not found and the window stays as typed.
        loadSlip(m_slip->id());
        break;
    case DocAction::Save: order(); break;
    case DocAction::Post: post(); break;
    case DocAction::Print:
        if (haveRight(u"打印"_s))
            print();
        break;
    case DocAction::Design: printReport(u"BB045"_s, true); break;
    case DocAction::Close: close(); break;
    case DocAction::Other: break;
    }
}

bool TFMxsdd::eventFilter(QObject *watched, QEvent *event)
{
    // The mouse leaving the card box looks the member up; leaving the optometrist box checks it.
    if (event->type() == QEvent::Leave && isEntering()) {
        if (watched == box(u"Lkh"_s))
            lookUpMember();
        else if (watched == box(u"Eygs"_s) && !box(u"Eygs"_s)->text().trimmed().isEmpty()
                 && box(u"Eygsm"_s)->text().isEmpty())
            checkEmployee(false);
    }
    return DocumentWindow::eventFilter(watched, event);
}

void ShowSalesSlip(const QString &key)
{
    // The open window is reused; an empty key keeps its current slip.
    if (TFMxsdd *w = TFMxsdd::instance()) {
        if (!key.isEmpty())
            w->loadSlip(key);
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
    WindowRegistry &reg = WindowRegistry::instance();
    // The window is registered on first use when the registry does not know it yet.
    if (!reg.isAvailable(QString::fromLatin1(kSalesSlipCode)))
        registerSalesWindows(reg);
    reg.open(QString::fromLatin1(kSalesSlipCode), {{u"key"_s, key}});
}

void registerSalesWindows(WindowRegistry &r)
{
    // Each open through the registry builds a new TFMxsdd from the given arguments.
    r.registerWindow(QString::fromLatin1(kSalesSlipCode), [](const QVariantMap &a) { return new TFMxsdd(a); });
}

} // namespace vx::sales

/*
 * Customer list window. The search boxes feed CustomerList::search, the customers found fill the
 * main grid, and each change of current row reloads the prescription history, documents and
 * revisit texts in the tabs below. The mode argument decides what picking a row does: Maintain
 * opens the editor, and the other modes hand the row to the matching handler in m_handlers and
 * close. updateButtons sets the state of the row buttons after every search, detail load and
 * dataset reset. Other windows are opened by registry key through openLater, which does nothing
 * when a key is unavailable.
 */
#include "customers/tfmgkzl.h"

#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "customers/customerwindows.h"
#include "customers/prescriptionrules.h"
#include "customers/tfmgkzl_edit.h"
#include "data/dmdb.h"
#include "data/rights.h"
#include "data/session.h"
#include "data/showing.h"
#include "workspace/kit/toolbar.h"
#include "workspace/windowregistry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>

namespace vx::customers {

using namespace Qt::StringLiterals;

namespace {
// With openAtStart false, RFgkzl starts closed. It is opened by a search, or by openByKey after an
// editor closes.
const ListDesc kList{
    .objectName = u"TFMgkzl"_s,
    .columns = u"qymc 区域|mdmc 门店名称|xm 顾客姓名|kh 卡号|hykm 会员卡|xb 性别|nl 年龄|sr 生日|sj 手机|dh 电话|"
               "ljcs 累计次数|ljje 累计金额#2|ljf 可用积分|kyjf 累积分|kyye 储值卡#2|pj 已配?|dz 地址|sm 说明"_s,
    .buttons = kInsert | kEdit | kExport,
    .gridName = u"DBGridEh1"_s,
    .size = {1100, 700},
    .openAtStart = false};

// The prescription history: date and optometrist, the pupil distances, the measurements in the
// editor's order, the remark.
QString prescriptionColumns()
{
    QString cols = u"ygrq 基本信息\n日期|xm 基本信息\n验光员|ztj_y 总瞳距\n远|ztj_j 总瞳距\n近"_s;
    // The Editor order is 1..12, so pupil height follows the contact-lens power in the history.
    for (int n : prescription::columnOrder(RuleSet::Editor))
        cols += u"|c%1_r %2\n右|c%1_l %2\n左"_s.arg(n).arg(prescription::title(n));
    return cols + u"|ygbz 验光备注"_s;
}
} // namespace

TFMgkzl::TFMgkzl(const QVariantMap &args)
    : RecordListWindow(std::make_unique<CustomerList>(&TDMDB::instance().RFConn), kList,
                       [](const QString &id, QWidget *) {
                           // The editor opens through the registry with the row's id. qobject_cast
                           // yields null when the window opened is not a RecordEditorWindow.
                           return qobject_cast<RecordEditorWindow *>(
                               WindowRegistry::instance().open(kCustomerEditorKey, {{u"id"_s, id}}));
                       })
{
    setArguments(args);
    CustomerList &l = list();
    // The argument is clamped into 0..4 before the cast: 7 becomes 4 and -1 becomes 0.
    l.mode = PickMode(qBound(0, args.value(u"mode"_s).toInt(), 4));
    // Store scope: own store only when the user holds "查本门店" on the list's code.
    l.mdsql = rights().storeClause(kCustomerListCode);
    content()->setContentsMargins(8, 8, 8, 4);

    // Search boxes.
    auto *search = new QGroupBox(u"查询条件"_s, body());
    auto *sl = new QGridLayout(search);
    m_name = box(u"Lxm"_s, u"姓名"_s, sl, 0, 0);
    m_card = box(u"Lkh"_s, u"卡号"_s, sl, 0, 2);
    m_mobile = box(u"Lsj"_s, u"手机"_s, sl, 0, 4);
    m_phone = box(u"Ldh"_s, u"电话"_s, sl, 0, 6);
    m_mnemonic = box(u"Lxmjm"_s, u"简码"_s, sl, 1, 0);
    sl->addWidget(new QLabel(u"类别"_s, search), 0, 8);
    m_category = new QComboBox(search);
    m_category->setObjectName(u"Cgkfl"_s);
    m_category->addItems({u"未配顾客"_s, u"已配顾客"_s, u"全部"_s});
    // No category is chosen at first, so the filter gets an empty category text until the user
    // picks one or Recheck mode sets it.
    m_category->setCurrentIndex(-1);
    sl->addWidget(m_category, 0, 9);
    auto *btSearch = new FlatButton(u"查询"_s, search);
    btSearch->setObjectName(u"btSearch"_s);
    sl->addWidget(btSearch, 0, 10);
    connect(btSearch, &QAbstractButton::clicked, this, [this] { btSearchClick(); });
    // Enter searches from the name, card, mobile and mnemonic boxes; the phone box is not
    // connected.
    for (QLineEdit *e : {m_name, m_card, m_mobile, m_mnemonic})
        connect(e, &QLineEdit::returnPressed, this, [this] { btSearchClick(); });
    content()->insertWidget(0, search);

    // Buttons of this list, between "修改(E)" and "导出".
    auto *more = new QHBoxLayout;
    more->setContentsMargins(0, 0, 0, 0);
    // Each points action needs the "审核" right and a non-empty list. The member pointer chooses
    // which CustomerList operation runs.
    auto points = [this](bool (CustomerList::*fn)()) {
        return [this, fn] {
            if (haveRight(u"审核"_s) && !list().RFgkzl.isEmpty())
                (list().*fn)();
        };
    };
    QWidget *add = addButton(more, u"btAddPoints"_s, u"加积分"_s, points(&CustomerList::addPoints));
    QWidget *sub = addButton(more, u"btSubPoints"_s, u"减积分"_s, points(&CustomerList::reducePoints));
    QWidget *clr = addButton(more, u"btClearPoints"_s, u"积分清零"_s, points(&CustomerList::clearPoints));
    // Card actions need the "修改" right and a current card, which is passed as "kh".
    auto byCard = [this](const QString &key) {
        return [this, key] {
            if (haveRight(u"修改"_s) && !list().currentCard().isEmpty())
                openLater(key, {{u"kh"_s, list().currentCard()}});
        };
    };
    QWidget *card = addButton(more, u"btChangeCard"_s, u"更换卡"_s, byCard(kCardChangeKey));
    m_topUp = addButton(more, u"btTopUp"_s, u"会员充值"_s, byCard(kTopUpKey));
    m_smsButton = addButton(more, u"btSms"_s, u"发送短信"_s, [this] {
        // The recipients are the customers of the last search: its condition, values bound.
        if (!list().RFgkzl.isEmpty())
            openLater(kSmsChooserKey, {{u"mode"_s, 0}, {u"recipients"_s, QVariant::fromValue(list().lastSearch())}});
    });
    m_recheck = addButton(more, u"btRecheck"_s, u"复查记录"_s, [this] {
        // The recheck list opens only for a current row whose pj is "Y"; updateButtons applies the
        // same test.
        if (!list().RFgkzl.isEmpty() && list().RFgkzl.value(u"pj"_s).toString() == u"Y"_s)
            openLater(kRecheckListKey, {{u"kh"_s, list().currentCard()}});
    });
    toolbar()->insertLayout(2, more);
    QWidget *refresh = addButton(toolbar(), u"btRefresh"_s, u"刷新"_s, [this] { TFMgkzl::refresh(); });
    // The refresh button is placed right after btExcel. If btExcel is absent, indexOf returns -1
    // and the button goes first.
    toolbar()->insertWidget(toolbar()->indexOf(findChild<QWidget *>(u"btExcel"_s)) + 1, refresh);
    // These buttons are enabled only while the list has rows. Top-up, SMS and recheck are left out
    // because updateButtons adds further conditions for them.
    m_rowButtons = {findChild<QWidget *>(u"sbEdit"_s), add, sub, clr, card, findChild<QWidget *>(u"btExcel"_s), refresh};

    grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        QAction *feedback = menu.addAction(u"顾客反馈"_s);
        QAction *reg = menu.addAction(u"顾客登记"_s);
        // Feedback also needs its window to be available. Registration needs only a card, and
        // openLater ignores it if unavailable.
        feedback->setEnabled(WindowRegistry::instance().isAvailable(kFeedbackKey) && !list().currentCard().isEmpty());
        reg->setEnabled(!list().currentCard().isEmpty());
        QAction *chosen = menu.exec(grid()->mapToGlobal(pos));
        if (chosen == feedback)
            openLater(kFeedbackKey, {{u"kh"_s, list().currentCard()}});
        else if (chosen == reg)
            openLater(kRegistrationKey, {{u"kh"_s, list().currentCard()}});
    });
    connect(grid(), &DataGrid::currentRowChanged, this, [this] { showDetails(); });

    // The customers and, below them, the current customer's details.
    auto *split = new QSplitter(Qt::Vertical, body());
    // replaceWidget puts the splitter where the grid was. The grid then becomes the splitter's top
    // pane.
    content()->replaceWidget(grid(), split);
    split->addWidget(grid());
    auto *tabs = new QTabWidget(split);
    m_ygGrid = makeGrid(this, &l.RFyg, u"DBGridEh2"_s, 0, prescriptionColumns());
    tabs->addTab(m_ygGrid, u"验光记录"_s);
    m_djGrid = makeGrid(this, &l.RFdj, u"DBGridEh3"_s, 0,
                        u"mdmc 消费门店|djbh 单号|sklx 单据类型|rq 开单日期|xsrm 销售员|gkxm 顾客姓名|zsl 总数量|"
                        "zje 总金额#2|skje 收款#2|bz 备注"_s);
    // The double-clicked row is made current before documentDoubleClick reads RFdj.
    connect(m_djGrid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            list().RFdj.setCurrentRow(row);
        documentDoubleClick();
    });
    tabs->addTab(m_djGrid, u"消费记录"_s);
    auto *smsBox = new QWidget(tabs);
    auto *smsLay = new QVBoxLayout(smsBox);
    smsLay->addWidget(new QLabel(u"回访日期——内容"_s, smsBox));
    auto *strip = new QHBoxLayout;
    // Six read-only memos; showDetails fills them from smsHistory.
    for (int i = 0; i < 6; ++i) {
        auto *memo = new QPlainTextEdit(smsBox);
        memo->setObjectName(u"Memo%1"_s.arg(i + 1));
        memo->setReadOnly(true);
        strip->addWidget(memo);
        m_sms << memo;
    }
    smsLay->addLayout(strip);
    tabs->addTab(smsBox, u"回访记录"_s);
    split->addWidget(tabs);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    content()->setStretchFactor(split, 1);
    addDataset(&l.RFyg);
    addDataset(&l.RFdj);
    // Any reset of RFgkzl, including one done by other windows' changes, brings the button states
    // back in step.
    connect(&l.RFgkzl, &Dataset::reset, this, [this] { updateButtons(); });

    // The picking caller's card text.
    const QString kh = args.value(u"kh"_s).toString();
    // Picking modes preset the card box. Recheck with no card preselects the "已配顾客" category. The
    // search runs at once only when a card was given.
    if (l.mode != PickMode::Maintain) {
        m_card->setText(kh);
        if (l.mode == PickMode::Recheck && kh.trimmed().isEmpty())
            m_category->setCurrentText(u"已配顾客"_s);
        if (!kh.trimmed().isEmpty())
            btSearchClick();
    }
    updateButtons();
    FormCreate();
}

QLineEdit *TFMgkzl::box(const QString &name, const QString &label, QGridLayout *lay, int row, int col)
{
    // The label sits at col and the box at col + 1, both parented to the layout's widget.
    lay->addWidget(new QLabel(label, lay->parentWidget()), row, col);
    auto *e = new QLineEdit(lay->parentWidget());
    e->setObjectName(name);
    lay->addWidget(e, row, col + 1);
    return e;
}

void TFMgkzl::btSearchClick()
{
    const CustomerFilter f{m_name->text(), m_card->text(), m_mobile->text(), m_phone->text(),
                           m_category->currentText(), m_mnemonic->text()};
    // An unfiltered search asks first; answering no leaves the list as it was.
    if (list().needsConfirmation(f) && !AskYesNo(u"没有设定查询条件，数据量大查询时间比较长,确定查询吗?"_s))
        return;
    setStatusPanel(0, u"数据查询中，请稍等...."_s);
    runShowing(u"查询失败"_s, [&] { list().search(f); });
    // The status panel shows the row count, or 0 when the search left the list closed.
    setStatusPanel(0, QString::number(list().RFgkzl.isOpen() ? list().RFgkzl.rowCount() : 0));
    if (!list().RFgkzl.isEmpty())
        grid()->setCurrentSourceRow(0);
    // Called even when nothing was found, so the tabs and buttons follow the new result.
    showDetails();
}

void TFMgkzl::refresh()
{
    // Refresh only re-runs a list that a search has already opened.
    if (!list().RFgkzl.isOpen())
        return;
    runLogged(u"刷新失败"_s, [this] { list().RFgkzl.refresh(); });
    showDetails();
}

void TFMgkzl::showDetails()
{
    runLogged(u"读取顾客明细失败"_s, [this] { list().loadDetails(); });
    const QStringList history = list().smsHistory();
    // Memos beyond the history length are blanked; history entries beyond six are not shown.
    for (int i = 0; i < m_sms.size(); ++i)
        m_sms.at(i)->setPlainText(i < history.size() ? history.at(i) : QString());
    updateButtons();
}

void TFMgkzl::updateButtons()
{
    const bool rows = list().RFgkzl.isOpen() && !list().RFgkzl.isEmpty();
    for (QWidget *b : std::as_const(m_rowButtons))
        b->setEnabled(rows);
    const WindowRegistry &reg = WindowRegistry::instance();
    m_topUp->setEnabled(rows && reg.isAvailable(kTopUpKey));
    m_smsButton->setEnabled(rows && reg.isAvailable(kSmsChooserKey));
    m_recheck->setEnabled(rows && reg.isAvailable(kRecheckListKey) && list().RFgkzl.value(u"pj"_s).toString() == u"Y"_s);
}

void TFMgkzl::openLater(const QString &key, const QVariantMap &args)
{
    // Unavailable keys are silently ignored, so callers need no availability test of their own.
    if (WindowRegistry::instance().isAvailable(key))
        WindowRegistry::instance().open(key, args);
}

void TFMgkzl::editorClosed(const EditorResult &r)
{
    // A new customer that was never saved is nowhere to be shown.
    if (r.key.trimmed().isEmpty() || (r.created && !r.saved))
        return;
    runLogged(u"刷新失败"_s, [&] {
        CustomerList &l = list();
        if (!l.RFgkzl.isOpen()) {
            // A closed list is opened on the customer's key. A new customer refreshes the whole
            // list and moves to its ID. An edit reloads only the current row.
            l.openByKey(r.key);
        } else if (r.created) {
            l.RFgkzl.refresh();
            l.RFgkzl.locate(u"ID"_s, r.key);
        } else {
            l.refreshCurrentRow();
        }
    });
    showDetails();
}

void TFMgkzl::pickCurrent()
{
    CustomerList &l = list();
    if (!l.RFgkzl.isOpen() || l.RFgkzl.isEmpty())
        return;
    if (l.mode == PickMode::Maintain) {
        openEditor(false);
        return;
    }
    // runLogged reports whether the step finished; only then does the window close. A missing
    // handler still counts as picked.
    const bool picked = runLogged(u"选择顾客失败"_s, [&] {
        switch (l.mode) {
        case PickMode::Maintain:
            break;
        case PickMode::SlipCard:
            if (m_handlers.slip)
                m_handlers.slip(l.slipPick(Session::current().businessDate));
            break;
        case PickMode::SlipIntroducer:
            if (m_handlers.introducer)
                m_handlers.introducer(l.currentCard());
            break;
        case PickMode::Recheck:
            if (m_handlers.recheck)
                m_handlers.recheck(l.currentCard(), l.firstDocumentDate());
            break;
        case PickMode::Training:
            if (m_handlers.training) {
                const CustomerPick c = l.currentCustomer();
                m_handlers.training({c.kh, c.xm, c.sr, c.sj, c.dz});
            }
            break;
        }
    });
    if (picked)
        accept();
}

void TFMgkzl::documentDoubleClick()
{
    CustomerList &l = list();
    if (!l.RFdj.isOpen() || l.RFdj.isEmpty())
        return;
    // A return slip opens the return window in every mode. Any other slip opens the sales slip in
    // Maintain, the viewer in SlipCard, and nothing in the other modes.
    const bool isReturn = l.RFdj.value(u"sklx"_s).toString() == u"销售退货单"_s;
    const QString id = l.RFdj.value(u"id"_s).toString();
    QString key;
    if (isReturn)
        key = kSalesReturnKey;
    else if (l.mode == PickMode::Maintain)
        key = kSalesSlipKey;
    else if (l.mode == PickMode::SlipCard)
        key = kSlipViewerKey;
    if (!key.isEmpty())
        openLater(key, {{u"id"_s, id}});
}

} // namespace vx::customers

#include "customers/tfmgkzl.h"

#include "app/log.h"
#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/gridexport.h"
#include "customers/customerwindows.h"
#include "customers/prescriptionrules.h"
#include "data/dataerror.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "workspace/windowregistry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>

namespace vx::customers {

using namespace Qt::StringLiterals;

namespace {
void setTitles(DatasetModel *m, const QList<std::pair<const char *, const char *>> &titles)
{
    for (const auto &[field, title] : titles)
        m->setTitle(QString::fromLatin1(field), QString::fromUtf8(title));
}

void showOnly(DataGrid *g, const QStringList &fields)
{
    QAbstractItemModel *m = g->sourceModel();
    if (!m)
        return;
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString f = g->fieldName(c);
        g->setColumnVisible(f, fields.contains(f, Qt::CaseInsensitive));
    }
    // Shown in the order given.
    QHeaderView *h = g->view()->horizontalHeader();
    for (int i = 0; i < fields.size(); ++i) {
        const int col = g->columnByField(fields.at(i));
        if (col >= 0)
            h->moveSection(h->visualIndex(col), i);
    }
}
} // namespace

TFMgkzl::TFMgkzl(const QVariantMap &args)
    : BusinessWindow(kCustomerListCode, u"顾客资料"_s), m_list(&TDMDB::instance().RFConn)
{
    setObjectName(u"TFMgkzl"_s);
    setArguments(args);
    resize(1100, 700);
    m_list.mode = PickMode(qBound(0, args.value(u"mode"_s).toInt(), 4));
    // Store scope: own store only when the user holds "查本门店" on the list's code.
    m_list.mdsql = HaveRightA(kCustomerListCode, u"查本门店"_s) ? Session::current().ownStore
                                                                : Session::current().storeScope;

    auto *root = new QVBoxLayout(body());
    root->setContentsMargins(8, 8, 8, 4);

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
    m_category->setCurrentIndex(-1);
    sl->addWidget(m_category, 0, 9);
    auto *btSearch = new FlatButton(u"查询"_s, search);
    btSearch->setObjectName(u"btSearch"_s);
    sl->addWidget(btSearch, 0, 10);
    connect(btSearch, &QAbstractButton::clicked, this, [this] { btSearchClick(); });
    for (QLineEdit *e : {m_name, m_card, m_mobile, m_mnemonic})
        connect(e, &QLineEdit::returnPressed, this, [this] { btSearchClick(); });
    root->addWidget(search);

    // Buttons.
    auto *bar = new QHBoxLayout;
    auto button = [&](const QString &name, const QString &caption) {
        auto *b = new FlatButton(caption, body());
        b->setObjectName(name);
        bar->addWidget(b);
        return b;
    };
    FlatButton *sbInsert = button(u"sbInsert"_s, u"新加(N)"_s);
    FlatButton *sbEdit = button(u"sbEdit"_s, u"修改(E)"_s);
    FlatButton *add = button(u"btAddPoints"_s, u"加积分"_s);
    FlatButton *sub = button(u"btSubPoints"_s, u"减积分"_s);
    FlatButton *clr = button(u"btClearPoints"_s, u"积分清零"_s);
    FlatButton *card = button(u"btChangeCard"_s, u"更换卡"_s);
    m_topUp = button(u"btTopUp"_s, u"会员充值"_s);
    m_smsButton = button(u"btSms"_s, u"发送短信"_s);
    m_recheck = button(u"btRecheck"_s, u"复查记录"_s);
    FlatButton *excel = button(u"btExcel"_s, u"导出"_s);
    FlatButton *refresh = button(u"btRefresh"_s, u"刷新"_s);
    bar->addStretch(1);
    FlatButton *close = button(u"sbClose"_s, u"关闭(X)"_s);
    root->addLayout(bar);
    m_rowButtons = {sbEdit, add, sub, clr, card, excel, refresh};

    connect(sbInsert, &QAbstractButton::clicked, this, [this] { sbInsertClick(); });
    connect(sbEdit, &QAbstractButton::clicked, this, [this] { sbEditClick(); });
    auto points = [this](bool (CustomerList::*fn)()) {
        if (!HaveRight(menuCode(), u"审核"_s) || m_list.RFgkzl.isEmpty())
            return;
        (m_list.*fn)();
    };
    connect(add, &QAbstractButton::clicked, this, [points] { points(&CustomerList::addPoints); });
    connect(sub, &QAbstractButton::clicked, this, [points] { points(&CustomerList::reducePoints); });
    connect(clr, &QAbstractButton::clicked, this, [points] { points(&CustomerList::clearPoints); });
    connect(card, &QAbstractButton::clicked, this, [this] {
        if (!HaveRight(menuCode(), u"修改"_s) || m_list.currentCard().isEmpty())
            return;
        openLater(kCardChangeKey, {{u"kh"_s, m_list.currentCard()}});
    });
    connect(m_topUp, &QAbstractButton::clicked, this, [this] {
        if (!HaveRight(menuCode(), u"修改"_s) || m_list.currentCard().isEmpty())
            return;
        openLater(kTopUpKey, {{u"kh"_s, m_list.currentCard()}});
    });
    connect(m_smsButton, &QAbstractButton::clicked, this, [this] {
        if (m_list.RFgkzl.isEmpty())
            return;
        // The recipients are the customers of the last search: its condition with its values.
        openLater(kSmsChooserKey, {{u"mode"_s, 0}, {u"where"_s, (m_list.strsql && m_list.mdsql).text()},
                                   {u"params"_s, (m_list.strsql && m_list.mdsql).values()}});
    });
    connect(m_recheck, &QAbstractButton::clicked, this, [this] {
        if (m_list.RFgkzl.isEmpty() || m_list.RFgkzl.value(u"pj"_s).toString() != u"Y"_s)
            return;
        openLater(kRecheckListKey, {{u"kh"_s, m_list.currentCard()}});
    });
    connect(excel, &QAbstractButton::clicked, this, [this] {
        if (!HaveRight(menuCode(), u"导出"_s) || m_list.RFgkzl.isEmpty())
            return;
        ExportGridToExcel(m_grid);
    });
    connect(refresh, &QAbstractButton::clicked, this, [this] {
        if (!m_list.RFgkzl.isOpen())
            return;
        try {
            m_list.RFgkzl.refresh();
            showDetails();
        } catch (const DataError &e) {
            WriteLogLine(e.message());
        }
    });
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);

    // The customers and, below them, the current customer's details.
    auto *split = new QSplitter(Qt::Vertical, body());
    m_grid = new DataGrid(split);
    m_grid->setObjectName(u"DBGridEh1"_s);
    m_model = new DatasetModel(&m_list.RFgkzl, this);
    setTitles(m_model, {{"qymc", "区域"}, {"mdmc", "门店名称"}, {"xm", "顾客姓名"}, {"kh", "卡号"},
                        {"hykm", "会员卡"}, {"xb", "性别"}, {"nl", "年龄"}, {"sr", "生日"},
                        {"sj", "手机"}, {"dh", "电话"}, {"ljcs", "累计次数"}, {"ljje", "累计金额"},
                        {"ljf", "可用积分"}, {"kyjf", "累积分"}, {"kyye", "储值卡"}, {"dz", "地址"},
                        {"pj", "已配"}, {"sm", "说明"}});
    m_grid->setModel(m_model);
    setGridTag(m_grid, 1);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        QAction *feedback = menu.addAction(u"顾客反馈"_s);
        QAction *reg = menu.addAction(u"顾客登记"_s);
        feedback->setEnabled(WindowRegistry::instance().isAvailable(kFeedbackKey) && !m_list.currentCard().isEmpty());
        reg->setEnabled(!m_list.currentCard().isEmpty());
        QAction *chosen = menu.exec(m_grid->mapToGlobal(pos));
        if (chosen == feedback)
            openLater(kFeedbackKey, {{u"kh"_s, m_list.currentCard()}});
        else if (chosen == reg)
            openLater(kRegistrationKey, {{u"kh"_s, m_list.currentCard()}});
    });
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_list.RFgkzl.currentRow())
            m_list.RFgkzl.setCurrentRow(row);
        showDetails();
    });
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            m_list.RFgkzl.setCurrentRow(row);
        pickCurrent();
    });

    auto *tabs = new QTabWidget(split);
    m_ygGrid = new DataGrid(tabs);
    m_ygGrid->setObjectName(u"DBGridEh2"_s);
    m_ygModel = new DatasetModel(&m_list.RFyg, this);
    setTitles(m_ygModel, {{"ygrq", "基本信息\n日期"}, {"xm", "基本信息\n验光员"}, {"ztj_y", "总瞳距\n远"},
                          {"ztj_j", "总瞳距\n近"}, {"ygbz", "验光备注"}});
    for (int n = 1; n <= 12; ++n) {
        m_ygModel->setTitle(u"c%1_r"_s.arg(n), prescription::title(n) + u"\n右"_s);
        m_ygModel->setTitle(u"c%1_l"_s.arg(n), prescription::title(n) + u"\n左"_s);
    }
    m_ygGrid->setModel(m_ygModel);
    setGridTag(m_ygGrid, 0);
    tabs->addTab(m_ygGrid, u"验光记录"_s);

    m_djGrid = new DataGrid(tabs);
    m_djGrid->setObjectName(u"DBGridEh3"_s);
    m_djModel = new DatasetModel(&m_list.RFdj, this);
    setTitles(m_djModel, {{"mdmc", "消费门店"}, {"djbh", "单号"}, {"sklx", "单据类型"}, {"rq", "开单日期"},
                          {"xsrm", "销售员"}, {"gkxm", "顾客姓名"}, {"zsl", "总数量"}, {"zje", "总金额"},
                          {"skje", "收款"}, {"jfdkje", "积分抵扣"}, {"bz", "备注"}});
    m_djGrid->setModel(m_djModel);
    setGridTag(m_djGrid, 0);
    connect(m_djGrid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            m_list.RFdj.setCurrentRow(row);
        documentDoubleClick();
    });
    tabs->addTab(m_djGrid, u"消费记录"_s);

    auto *smsBox = new QWidget(tabs);
    auto *smsLay = new QVBoxLayout(smsBox);
    auto *smsTitle = new QLabel(u"回访日期——内容"_s, smsBox);
    smsLay->addWidget(smsTitle);
    auto *strip = new QHBoxLayout;
    for (int i = 0; i < 6; ++i) {
        auto *memo = new QPlainTextEdit(smsBox);
        memo->setObjectName(u"Memo%1"_s.arg(i + 1));
        memo->setReadOnly(true);
        strip->addWidget(memo);
        m_sms << memo;
    }
    smsLay->addLayout(strip);
    tabs->addTab(smsBox, u"回访记录"_s);
    split->addWidget(m_grid);
    split->addWidget(tabs);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    root->addWidget(split, 1);

    addDataset(&m_list.RFgkzl);
    addDataset(&m_list.RFyg);
    addDataset(&m_list.RFdj);

    // The picking caller's card text.
    const QString kh = args.value(u"kh"_s).toString();
    if (m_list.mode != PickMode::Maintain) {
        m_card->setText(kh);
        if (m_list.mode == PickMode::Recheck && kh.trimmed().isEmpty())
            m_category->setCurrentText(u"已配顾客"_s);
        if (!kh.trimmed().isEmpty())
            btSearchClick();
    }
    updateButtons();
    FormCreate();
}

TFMgkzl::~TFMgkzl() = default;

QLineEdit *TFMgkzl::box(const QString &name, const QString &label, QGridLayout *lay, int row, int col)
{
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
    if (m_list.needsConfirmation(f)
        && !AskYesNo(u"没有设定查询条件，数据量大查询时间比较长,确定查询吗?"_s))
        return;
    setStatusPanel(0, u"数据查询中，请稍等...."_s);
    try {
        m_list.search(f);
    } catch (const DataError &e) {
        WriteLogLine(e.message());
        ShowInfo(u"查询失败"_s);
    }
    setStatusPanel(0, QString::number(m_list.RFgkzl.isOpen() ? m_list.RFgkzl.rowCount() : 0));
    if (m_grid->sourceModel() && !m_list.RFgkzl.isEmpty()) {
        showOnly(m_grid, {u"qymc"_s, u"mdmc"_s, u"xm"_s, u"kh"_s, u"hykm"_s, u"xb"_s, u"nl"_s, u"sr"_s,
                          u"sj"_s, u"dh"_s, u"ljcs"_s, u"ljje"_s, u"ljf"_s, u"kyjf"_s, u"kyye"_s,
                          u"pj"_s, u"dz"_s, u"sm"_s});
        m_grid->view()->resizeColumnsToContents();
        m_grid->setCurrentSourceRow(0);
    }
    showDetails();
    updateButtons();
}

void TFMgkzl::showDetails()
{
    try {
        m_list.loadDetails();
    } catch (const DataError &e) {
        WriteLogLine(e.message());
    }
    if (m_list.RFyg.isOpen() && m_list.RFyg.columnCount() > 0) {
        QStringList cols{u"ygrq"_s, u"xm"_s, u"ztj_y"_s, u"ztj_j"_s};
        for (int n : prescription::columnOrder(RuleSet::Editor))
            cols << u"c%1_r"_s.arg(n) << u"c%1_l"_s.arg(n);
        cols << u"ygbz"_s;
        showOnly(m_ygGrid, cols);
        m_ygGrid->view()->resizeColumnsToContents();
    }
    if (m_list.RFdj.isOpen() && m_list.RFdj.columnCount() > 0)
        showOnly(m_djGrid, {u"mdmc"_s, u"djbh"_s, u"sklx"_s, u"rq"_s, u"xsrm"_s, u"gkxm"_s, u"zsl"_s,
                            u"zje"_s, u"skje"_s, u"bz"_s});
    const QStringList history = m_list.smsHistory();
    for (int i = 0; i < m_sms.size(); ++i)
        m_sms.at(i)->setPlainText(i < history.size() ? history.at(i) : QString());
    updateButtons();
}

void TFMgkzl::updateButtons()
{
    const bool rows = m_list.RFgkzl.isOpen() && !m_list.RFgkzl.isEmpty();
    for (FlatButton *b : std::as_const(m_rowButtons))
        b->setEnabled(rows);
    const WindowRegistry &reg = WindowRegistry::instance();
    m_topUp->setEnabled(rows && reg.isAvailable(kTopUpKey));
    m_smsButton->setEnabled(rows && reg.isAvailable(kSmsChooserKey));
    m_recheck->setEnabled(rows && reg.isAvailable(kRecheckListKey)
                          && m_list.RFgkzl.value(u"pj"_s).toString() == u"Y"_s);
}

void TFMgkzl::openLater(const QString &key, const QVariantMap &args)
{
    if (!WindowRegistry::instance().isAvailable(key))
        return;
    BusinessWindow *w = WindowRegistry::instance().open(key, args);
    if (!w)
        return;
    // The editor tells the list which card to show when it closes.
    if (key == kCustomerEditorKey) {
        const bool created = args.value(u"id"_s).toString().isEmpty();
        connect(w, &QDialog::finished, this, [this, w, created] {
            afterEditor(w->property("vxCard").toString(), created);
        });
    }
}

void TFMgkzl::sbInsertClick()
{
    if (!HaveRight(menuCode(), u"新建"_s))
        return;
    openLater(kCustomerEditorKey, {{u"id"_s, QString()}});
}

void TFMgkzl::sbEditClick()
{
    if (!HaveRight(menuCode(), u"修改"_s) || m_list.RFgkzl.isEmpty())
        return;
    openLater(kCustomerEditorKey, {{u"id"_s, m_list.RFgkzl.value(u"ID"_s).toString()}});
}

void TFMgkzl::afterEditor(const QString &card, bool created)
{
    if (card.trimmed().isEmpty())
        return;
    try {
        if (!m_list.RFgkzl.isOpen()) {
            m_list.openByCard(card);
        } else if (created) {
            m_list.RFgkzl.refresh();
            m_list.RFgkzl.locate(u"kh"_s, card);
        } else {
            m_list.refreshCurrentRow();
        }
    } catch (const DataError &e) {
        WriteLogLine(e.message());
    }
    showDetails();
}

void TFMgkzl::pickCurrent()
{
    if (!m_list.RFgkzl.isOpen() || m_list.RFgkzl.isEmpty())
        return;
    try {
        switch (m_list.mode) {
        case PickMode::Maintain:
            sbEditClick();
            return;
        case PickMode::SlipCard:
            if (m_handlers.slip)
                m_handlers.slip(m_list.slipPick(Session::current().businessDate));
            break;
        case PickMode::SlipIntroducer:
            if (m_handlers.introducer)
                m_handlers.introducer(m_list.currentCard());
            break;
        case PickMode::Recheck:
            if (m_handlers.recheck)
                m_handlers.recheck(m_list.currentCard(), m_list.firstDocumentDate());
            break;
        case PickMode::Training:
            if (m_handlers.training) {
                const QVariantMap r = m_list.currentRow();
                m_handlers.training({r.value(u"kh"_s).toString(), r.value(u"xm"_s).toString(),
                                     r.value(u"sr"_s).toString(), r.value(u"sj"_s).toString(),
                                     r.value(u"dz"_s).toString()});
            }
            break;
        }
    } catch (const DataError &e) {
        WriteLogLine(e.message());
        return;
    }
    accept();
}

void TFMgkzl::documentDoubleClick()
{
    if (!m_list.RFdj.isOpen() || m_list.RFdj.isEmpty())
        return;
    const bool isReturn = m_list.RFdj.value(u"sklx"_s).toString() == u"销售退货单"_s;
    const QString id = m_list.RFdj.value(u"id"_s).toString();
    QString key;
    if (isReturn)
        key = kSalesReturnKey;
    else if (m_list.mode == PickMode::Maintain)
        key = kSalesSlipKey;
    else if (m_list.mode == PickMode::SlipCard)
        key = kSlipViewerKey;
    if (!key.isEmpty())
        openLater(key, {{u"id"_s, id}});
}

} // namespace vx::customers

/*
 * Builds three small dialogs that open for one card. The card change runs on the open customer
 * list when there is one, and otherwise on a standalone CustomerList over the same connection. The
 * optometry registration binds a PrescriptionGrid with the Registration rules to its RFyg dataset.
 * On saving, it first applies the leave rules to every box, then copies the optometrist, remark
 * and date into the row. The prescription picker lists the card's records and hands the current
 * row's recheck values to a handler. Every window calls FormCreate after its layout is built.
 */
#include "customers/smallwindows.h"

#include "app/log.h"
#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/dateedit.h"
#include "customers/customerwindows.h"
#include "customers/optometristbox.h"
#include "customers/prescriptiongrid.h"
#include "customers/tfmgkzl.h"
#include "data/dataerror.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "data/showing.h"
#include "workspace/kit/columns.h"
#include "workspace/kit/toolbar.h"
#include "workspace/windowregistry.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace vx::customers {

using namespace Qt::StringLiterals;

namespace {
TFMgkzl *customerList()
{
    // The result is null when no window is open under kCustomerListCode or the open one is not a
    // TFMgkzl, so every caller checks it.
    return qobject_cast<TFMgkzl *>(WindowRegistry::instance().instanceOf(kCustomerListCode));
}

QDate businessDay()
{
    const QDate d = Session::current().businessDate;
    // Falls back to today when the session holds no valid business date.
    return d.isValid() ? d : QDate::currentDate();
}
} // namespace

// ---- TFMghk ---------------------------------------------------------------------------------

TFMghk::TFMghk(const QVariantMap &args) : BusinessWindow(kCustomerListCode, u"更换卡"_s)
{
    setObjectName(u"TFMghk"_s);
    setArguments(args);
    auto *g = new QGridLayout(body());
    g->setContentsMargins(16, 16, 16, 8);
    g->addWidget(new QLabel(u"原卡号"_s, body()), 0, 0);
    // The old card comes only from the "kh" argument and is read-only here.
    m_old = new QLineEdit(args.value(u"kh"_s).toString(), body());
    m_old->setObjectName(u"Lykh"_s);
    m_old->setReadOnly(true);
    g->addWidget(m_old, 0, 1, 1, 2);
    g->addWidget(new QLabel(u"现卡号"_s, body()), 1, 0);
    m_new = new QLineEdit(body());
    m_new->setObjectName(u"Lxkh"_s);
    m_new->setMaxLength(20);
    g->addWidget(m_new, 1, 1, 1, 2);
    auto *bar = new QHBoxLayout;
    m_ok = addButton(bar, u"btnOk"_s, u"确定"_s, [this] { btnOkClick(); });
    addButton(bar, u"sbClose"_s, u"取消"_s, [this] { reject(); });
    g->addLayout(bar, 2, 1, 1, 2);
    resize(340, 150);
    FormCreate();
}

void TFMghk::btnOkClick()
{
    TFMgkzl *list = customerList();
    // The button is disabled while the change runs and re-enabled afterwards whatever the result.
    // On failure the dialog stays open.
    m_ok->setEnabled(false);
    bool ok = false;
    if (list) {
        ok = list->list().changeCard(m_old->text(), m_new->text());
        // updateButtons brings the list's row buttons in line with its data after the change.
        list->updateButtons();
    } else {
        // With no list window open, a temporary CustomerList performs the change and is destroyed
        // on return.
        CustomerList standalone(&TDMDB::instance().RFConn);
        ok = standalone.changeCard(m_old->text(), m_new->text());
    }
    m_ok->setEnabled(true);
    if (ok)
        accept();
}

// ---- TFMgkygdj ------------------------------------------------------------------------------

TFMgkygdj::TFMgkygdj(const QVariantMap &args)
    : BusinessWindow(kCustomerListCode, u"顾客验光登记"_s), m_reg(&TDMDB::instance().RFConn)
{
    setObjectName(u"TFMgkygdj"_s);
    setArguments(args);
    m_kh = args.value(u"kh"_s).toString().trimmed();   // v_kh
    auto *root = new QVBoxLayout(body());
    root->setContentsMargins(12, 12, 12, 6);
    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(u"卡号："_s + m_kh, body()));
    head->addStretch(1);
    head->addWidget(new QLabel(u"验光日期"_s, body()));
    m_ygrq = new DateEdit(body());
    m_ygrq->setObjectName(u"ygrq"_s);
    m_ygrq->setDate(businessDay());
    head->addWidget(m_ygrq);
    root->addLayout(head);
    m_grid = new PrescriptionGrid(RuleSet::Registration, body());
    root->addWidget(m_grid);
    auto *yl = new QHBoxLayout;
    yl->addWidget(new QLabel(u"验光师"_s, body()));
    m_ygy = new OptometristBox(u"ygy"_s, u"ygym"_s, u"0-9.+\\-"_s, body());
    yl->addWidget(m_ygy);
    yl->addWidget(new QLabel(u"验光备注"_s, body()));
    m_ygbz = new QLineEdit(body());
    m_ygbz->setObjectName(u"ygbz"_s);
    m_ygbz->setMaxLength(50);
    yl->addWidget(m_ygbz, 1);
    root->addLayout(yl);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    addButton(bar, u"btnOk"_s, u"确定"_s, [this] { btnOkClick(); });
    addButton(bar, u"sbClose"_s, u"取消"_s, [this] { reject(); });
    root->addLayout(bar);

    // The registration is started for the card before the grid is bound to RFyg. A failure is only
    // logged, and the window still opens.
    runLogged(u"开始验光登记失败"_s, [this] { m_reg.start(m_kh, businessDay()); });
    addDataset(&m_reg.RFyg);
    m_grid->bind(&m_reg.RFyg);
    resize(900, 240);
    FormCreate();
}

void TFMgkygdj::btnOkClick()
{
    // Registering a prescription writes data: it needs the right to create on the list's code.
    if (!HaveRight(menuCode(), u"新建"_s))
        return;
    // Leaving every box applies the rules just as focus-out would. The first refused box stops the
    // save.
    for (const QString &f : prescription::cellFields())
        if (!m_grid->leave(f))
            return;
    // No open row means there is nothing to save.
    if (!m_reg.RFyg.isOpen() || m_reg.RFyg.isEmpty())
        return;
    m_reg.RFyg.setValue(u"ygy"_s, m_ygy->code());
    m_reg.RFyg.setValue(u"ygbz"_s, m_ygbz->text().trimmed());
    // An invalid date leaves ygrq as start set it.
    if (m_ygrq->date().isValid())
        m_reg.RFyg.setValue(u"ygrq"_s, m_ygrq->date());
    // A failed save keeps the window open with the entered data.
    if (!m_reg.save())
        return;
    // The list's current row and details are reloaded, so its prescription history shows the new
    // record.
    if (TFMgkzl *list = customerList())
        runLogged(u"刷新失败"_s, [list] {
            list->list().refreshCurrentRow();
            list->list().loadDetails();
        });
    accept();
}

// ---- TFMygjl --------------------------------------------------------------------------------

TFMygjl::TFMygjl(const QVariantMap &args)
    : BusinessWindow(kCustomerListCode, u"验光记录"_s), m_choice(&TDMDB::instance().RFConn)
{
    setObjectName(u"TFMygjl"_s);
    setArguments(args);
    m_kh = args.value(u"kh"_s).toString();
    m_mode = args.value(u"mode"_s).toInt();
    auto *root = new QVBoxLayout(body());
    // Each column is "field caption", separated by "|". The loops add 24 measurement columns and
    // six training columns.
    QString cols = u"ygrq 日期|xm 验光师|kh 卡号|gkxm 顾客姓名|ztj_y 总瞳距\n远|ztj_j 总瞳距\n近"_s;
    for (int n = 1; n <= 12; ++n)
        cols += u"|c%1_r %2\n右|c%1_l %2\n左"_s.arg(n).arg(prescription::title(n));
    for (const char *f : {"WOTH4", "NRA", "PRA", "BCC", "jyw", "yyw"})
        cols += u"|%1 视觉训练\n%1"_s.arg(QString::fromLatin1(f));
    m_grid = makeGrid(this, &m_choice.RFygjl, u"DBGridEh1"_s, 1, cols);
    root->addWidget(m_grid, 1);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    addButton(bar, u"btSelect"_s, u"选中"_s, [this] { btSelectClick(); });
    addButton(bar, u"btRefresh"_s, u"刷新"_s, [this] { runLogged(u"刷新失败"_s, [this] { m_choice.open(m_kh); }); });
    addButton(bar, u"sbClose"_s, u"关闭"_s, [this] { reject(); });
    root->addLayout(bar);
    // A double click first makes the clicked row current. A row of -1 still selects the row that
    // is already current.
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            m_choice.RFygjl.setCurrentRow(row);
        btSelectClick();
    });
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_choice.RFygjl.setCurrentRow(row);
    });
    runLogged(u"读取验光记录失败"_s, [this] { m_choice.open(m_kh); });
    addDataset(&m_choice.RFygjl);
    resize(1000, 420);
    FormCreate();
}

void TFMygjl::btSelectClick()
{
    if (!m_choice.RFygjl.isOpen() || m_choice.RFygjl.isEmpty())
        return;
    // The handler runs only in mode 0. In any mode with a row, the window closes with accept.
    if (m_mode == 0 && m_handler)
        m_handler(m_choice.recheckValues());
    accept();
}

} // namespace vx::customers

#include "customers/smallwindows.h"

#include "app/log.h"
#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/dateedit.h"
#include "customers/customerwindows.h"
#include "customers/prescriptiongrid.h"
#include "customers/tfmgkzl.h"
#include "data/dataerror.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/session.h"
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
    return qobject_cast<TFMgkzl *>(WindowRegistry::instance().instanceOf(kCustomerListCode));
}

QDate businessDay()
{
    const QDate d = Session::current().businessDate;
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
    m_old = new QLineEdit(args.value(u"kh"_s).toString(), body());
    m_old->setObjectName(u"Lykh"_s);
    m_old->setReadOnly(true);
    g->addWidget(m_old, 0, 1, 1, 2);
    g->addWidget(new QLabel(u"现卡号"_s, body()), 1, 0);
    m_new = new QLineEdit(body());
    m_new->setObjectName(u"Lxkh"_s);
    m_new->setMaxLength(20);
    g->addWidget(m_new, 1, 1, 1, 2);
    m_ok = new FlatButton(u"确定"_s, body());
    m_ok->setObjectName(u"btnOk"_s);
    auto *cancel = new FlatButton(u"取消"_s, body());
    cancel->setObjectName(u"sbClose"_s);
    g->addWidget(m_ok, 2, 1);
    g->addWidget(cancel, 2, 2);
    connect(m_ok, &QAbstractButton::clicked, this, [this] { btnOkClick(); });
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    resize(340, 150);
    FormCreate();
}

void TFMghk::btnOkClick()
{
    TFMgkzl *list = customerList();
    m_ok->setEnabled(false);
    bool ok = false;
    if (list) {
        ok = list->list().changeCard(m_old->text(), m_new->text());
        list->updateButtons();
    } else {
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
    m_ygy = new QLineEdit(body());
    m_ygy->setObjectName(u"ygy"_s);
    m_ygy->setMaxLength(12);
    m_ygy->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.+\\-]*"_s), m_ygy));
    yl->addWidget(m_ygy);
    m_ygym = new QLabel(body());
    m_ygym->setObjectName(u"ygym"_s);
    m_ygym->setMinimumWidth(80);
    yl->addWidget(m_ygym);
    yl->addWidget(new QLabel(u"验光备注"_s, body()));
    m_ygbz = new QLineEdit(body());
    m_ygbz->setObjectName(u"ygbz"_s);
    m_ygbz->setMaxLength(50);
    yl->addWidget(m_ygbz, 1);
    root->addLayout(yl);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    auto *ok = new FlatButton(u"确定"_s, body());
    ok->setObjectName(u"btnOk"_s);
    auto *cancel = new FlatButton(u"取消"_s, body());
    cancel->setObjectName(u"sbClose"_s);
    bar->addWidget(ok);
    bar->addWidget(cancel);
    root->addLayout(bar);
    connect(ok, &QAbstractButton::clicked, this, [this] { btnOkClick(); });
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);

    try {
        m_reg.start(m_kh, businessDay());
    } catch (const DataError &e) {
        WriteLogLine(e.message());
    }
    addDataset(&m_reg.RFyg);
    m_grid->bind(&m_reg.RFyg);
    connect(m_ygy, &QLineEdit::editingFinished, this, [this] {
        m_ygym->clear();
        const QString gh = m_ygy->text().trimmed();
        if (gh.isEmpty())
            return;
        try {
            Dataset ds(&TDMDB::instance().RFConn, u"select xm from V_ygzl_xz where 1=1"_s);
            ds.appendWhere(SqlWhere::equals(u"gh"_s, gh));
            ds.appendWhere(Session::current().storeScope);
            ds.open();
            if (!ds.isEmpty())
                m_ygym->setText(ds.value(0, 0).toString());
        } catch (const DataError &e) {
            WriteLogLine(e.message());
        }
    });
    resize(900, 240);
    FormCreate();
}

void TFMgkygdj::btnOkClick()
{
    // Registering a prescription writes data: it needs the right to create on the list's code.
    if (!HaveRight(menuCode(), u"新建"_s))
        return;
    for (const QString &f : prescription::cellFields())
        if (!m_grid->leave(f))
            return;
    if (!m_reg.RFyg.isOpen() || m_reg.RFyg.isEmpty())
        return;
    m_reg.RFyg.setValue(u"ygy"_s, m_ygy->text().trimmed());
    m_reg.RFyg.setValue(u"ygbz"_s, m_ygbz->text().trimmed());
    if (m_ygrq->date().isValid())
        m_reg.RFyg.setValue(u"ygrq"_s, m_ygrq->date());
    if (!m_reg.save())
        return;
    if (TFMgkzl *list = customerList()) {
        try {
            list->list().refreshCurrentRow();
            list->list().loadDetails();
        } catch (const DataError &e) {
            WriteLogLine(e.message());
        }
    }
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
    m_grid = new DataGrid(body());
    m_grid->setObjectName(u"DBGridEh1"_s);
    m_model = new DatasetModel(&m_choice.RFygjl, this);
    m_model->setTitle(u"ygrq"_s, u"日期"_s);
    m_model->setTitle(u"xm"_s, u"验光师"_s);
    m_model->setTitle(u"kh"_s, u"卡号"_s);
    m_model->setTitle(u"gkxm"_s, u"顾客姓名"_s);
    m_model->setTitle(u"ztj_y"_s, u"总瞳距\n远"_s);
    m_model->setTitle(u"ztj_j"_s, u"总瞳距\n近"_s);
    for (int n = 1; n <= 12; ++n) {
        m_model->setTitle(u"c%1_r"_s.arg(n), prescription::title(n) + u"\n右"_s);
        m_model->setTitle(u"c%1_l"_s.arg(n), prescription::title(n) + u"\n左"_s);
    }
    for (const char *f : {"WOTH4", "NRA", "PRA", "BCC", "jyw", "yyw"})
        m_model->setTitle(QString::fromLatin1(f), u"视觉训练\n"_s + QString::fromLatin1(f));
    m_grid->setModel(m_model);
    setGridTag(m_grid, 1);
    root->addWidget(m_grid, 1);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    auto *sel = new FlatButton(u"选中"_s, body());
    sel->setObjectName(u"btSelect"_s);
    auto *refresh = new FlatButton(u"刷新"_s, body());
    refresh->setObjectName(u"btRefresh"_s);
    auto *close = new FlatButton(u"关闭"_s, body());
    close->setObjectName(u"sbClose"_s);
    bar->addWidget(sel);
    bar->addWidget(refresh);
    bar->addWidget(close);
    root->addLayout(bar);
    connect(sel, &QAbstractButton::clicked, this, [this] { btSelectClick(); });
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            m_choice.RFygjl.setCurrentRow(row);
        btSelectClick();
    });
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_choice.RFygjl.setCurrentRow(row);
    });
    connect(refresh, &QAbstractButton::clicked, this, [this] {
        try {
            m_choice.open(m_kh);
        } catch (const DataError &e) {
            WriteLogLine(e.message());
        }
    });
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    try {
        m_choice.open(m_kh);
    } catch (const DataError &e) {
        WriteLogLine(e.message());
    }
    addDataset(&m_choice.RFygjl);
    resize(1000, 420);
    FormCreate();
}

void TFMygjl::btSelectClick()
{
    if (!m_choice.RFygjl.isOpen() || m_choice.RFygjl.isEmpty())
        return;
    if (m_mode == 0 && m_handler)
        m_handler(m_choice.recheckValues());
    accept();
}

} // namespace vx::customers

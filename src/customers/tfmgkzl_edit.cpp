#include "customers/tfmgkzl_edit.h"

#include "app/log.h"
#include "app/prompter.h"
#include "controls/buttons.h"
#include "customers/customerwindows.h"
#include "customers/prescriptiongrid.h"
#include "data/dataerror.h"
#include "data/dmdb.h"
#include "data/session.h"

#include <QComboBox>
#include <QRegularExpressionValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

namespace vx::customers {

using namespace Qt::StringLiterals;

TFMgkzl_edit::TFMgkzl_edit(const QVariantMap &args)
    : BusinessWindow(kCustomerListCode, u"顾客编辑"_s), m_ed(&TDMDB::instance().RFConn)
{
    setObjectName(u"TFMgkzl_edit"_s);
    setArguments(args);
    const QString id = args.value(u"id"_s).toString();
    auto *root = new QVBoxLayout(body());
    root->setContentsMargins(10, 10, 10, 6);

    auto *form = new QGroupBox(u"顾客信息"_s, body());
    auto *g = new QGridLayout(form);
    g->setHorizontalSpacing(8);
    auto add = [&](const QString &field, const QString &label, int row, int col, int span = 1) {
        g->addWidget(new QLabel(label, form), row, col * 2);
        auto *e = new QLineEdit(form);
        e->setObjectName(u"E"_s + field);
        g->addWidget(e, row, col * 2 + 1, 1, span * 2 - 1);
        m_boxes.insert(field, e);
        return e;
    };
    add(u"xm"_s, u"顾客姓名"_s, 0, 0)->setMaxLength(10);
    add(u"kh"_s, u"卡号"_s, 0, 1)->setMaxLength(20);
    g->addWidget(new QLabel(u"性别"_s, form), 0, 4);
    m_sex = new QComboBox(form);
    m_sex->setObjectName(u"Exb"_s);
    m_sex->addItems({QString(), u"男"_s, u"女"_s});
    g->addWidget(m_sex, 0, 5);
    QLineEdit *age = add(u"nl"_s, u"年龄"_s, 0, 3);
    age->setValidator(new QIntValidator(0, 150, age));
    QLineEdit *birthday = add(u"sr"_s, u"生日"_s, 1, 0);
    birthday->setInputMask(u"99.00;_"_s);
    add(u"sj"_s, u"手机"_s, 1, 1)->setMaxLength(20);
    add(u"dh"_s, u"电话"_s, 1, 2)->setMaxLength(20);
    add(u"sfzh"_s, u"身份证"_s, 1, 3)->setMaxLength(18);
    add(u"zy"_s, u"职业"_s, 2, 0)->setMaxLength(20);
    add(u"yb"_s, u"邮编"_s, 2, 1)->setMaxLength(10);
    add(u"yx"_s, u"邮箱"_s, 2, 2)->setMaxLength(30);
    g->addWidget(new QLabel(u"会员卡"_s, form), 2, 6);
    m_level = new QComboBox(form);
    m_level->setObjectName(u"Ehykzl"_s);
    m_level->setEnabled(false);   // the level follows the sales, never typed here
    g->addWidget(m_level, 2, 7);
    add(u"dz"_s, u"地址"_s, 3, 0, 2)->setMaxLength(50);
    QLineEdit *ljf = add(u"ljf"_s, u"可用积分"_s, 3, 2);
    QLineEdit *kyjf = add(u"kyjf"_s, u"累积分"_s, 3, 3);
    ljf->setReadOnly(true);
    kyjf->setReadOnly(true);
    add(u"sm"_s, u"说明"_s, 4, 0, 4)->setMaxLength(100);
    root->addWidget(form);

    // The day's registration, creating only.
    m_panel = new QGroupBox(u"验光信息"_s, body());
    m_panel->setObjectName(u"PanelYg"_s);
    auto *pl = new QVBoxLayout(m_panel);
    m_grid = new PrescriptionGrid(RuleSet::Editor, m_panel);
    pl->addWidget(m_grid);
    auto *yl = new QHBoxLayout;
    yl->addWidget(new QLabel(u"验光师"_s, m_panel));
    m_ygy = new QLineEdit(m_panel);
    m_ygy->setObjectName(u"Eygy"_s);
    m_ygy->setMaxLength(12);
    m_ygy->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.+\\-A-Za-z]*"_s), m_ygy));
    yl->addWidget(m_ygy);
    m_ygym = new QLabel(m_panel);
    m_ygym->setObjectName(u"Lygym"_s);
    m_ygym->setMinimumWidth(80);
    yl->addWidget(m_ygym);
    yl->addWidget(new QLabel(u"验光备注"_s, m_panel));
    m_ygbz = new QLineEdit(m_panel);
    m_ygbz->setObjectName(u"Eygbz"_s);
    m_ygbz->setMaxLength(50);
    yl->addWidget(m_ygbz, 1);
    pl->addLayout(yl);
    root->addWidget(m_panel);
    root->addStretch(1);

    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    auto *sbInsert = new FlatButton(u"新加(N)"_s, body());
    sbInsert->setObjectName(u"sbInsert"_s);
    sbInsert->hide();
    auto *sbSave = new FlatButton(u"保存(C)"_s, body());
    sbSave->setObjectName(u"sbSave"_s);
    auto *sbClose = new FlatButton(u"关闭(X)"_s, body());
    sbClose->setObjectName(u"sbClose"_s);
    bar->addWidget(sbInsert);
    bar->addWidget(sbSave);
    bar->addWidget(sbClose);
    root->addLayout(bar);
    connect(sbSave, &QAbstractButton::clicked, this, [this] { sbSaveClick(); });
    connect(sbClose, &QAbstractButton::clicked, this, &QDialog::reject);

    try {
        QDate day = Session::current().businessDate;
        if (!day.isValid())
            day = QDate::currentDate();
        m_ed.open(id, day);
        Dataset levels(&TDMDB::instance().RFConn, u"select bh, mc from VX_sjzd_zb where fbh = '12' order by bh"_s);
        levels.open();
        m_level->addItem(QString(), QString());
        for (int r = 0; r < levels.rowCount(); ++r)
            m_level->addItem(levels.value(r, u"mc"_s).toString(), levels.value(r, u"bh"_s));
    } catch (const DataError &e) {
        WriteLogLine(e.message());
    }
    addDataset(&m_ed.RFgkzl);
    addDataset(&m_ed.RFyg);
    m_panel->setVisible(m_ed.isEdit());
    resize(800, m_ed.isEdit() ? 550 : 290);
    loadControls();
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it)
        bindText(it.value(), it.key());
    connect(m_sex, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (m_ed.RFgkzl.isOpen() && !m_ed.RFgkzl.isEmpty())
            m_ed.RFgkzl.setValue(u"xb"_s, t);
    });
    m_grid->bind(&m_ed.RFyg, [this] { m_ed.ensurePrescription(); });
    auto bindYg = [this](QLineEdit *e, const QString &field) {
        connect(e, &QLineEdit::textEdited, this, [this, field](const QString &t) {
            if (!m_ed.RFyg.isOpen())
                return;
            if (m_ed.RFyg.isEmpty() && !t.trimmed().isEmpty())
                m_ed.ensurePrescription();
            if (!m_ed.RFyg.isEmpty())
                m_ed.RFyg.setValue(field, t.trimmed());
        });
    };
    bindYg(m_ygy, u"ygy"_s);
    bindYg(m_ygbz, u"ygbz"_s);
    connect(m_ygy, &QLineEdit::editingFinished, this, [this] { lookUpOptometrist(); });
    FormCreate();
}

void TFMgkzl_edit::loadControls()
{
    setProperty("vxCard", m_ed.card());
    if (!m_ed.RFgkzl.isOpen() || m_ed.RFgkzl.isEmpty())
        return;
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it) {
        const QVariant v = m_ed.RFgkzl.value(it.key());
        it.value()->setText(v.isNull() ? QString() : v.toString());
    }
    m_sex->setCurrentText(m_ed.RFgkzl.value(u"xb"_s).toString());
    const int level = m_level->findData(m_ed.RFgkzl.value(u"hykzl"_s).toString());
    m_level->setCurrentIndex(qMax(0, level));
}

void TFMgkzl_edit::bindText(QLineEdit *e, const QString &field)
{
    if (e->isReadOnly())
        return;
    connect(e, &QLineEdit::textEdited, this, [this, field](const QString &t) {
        if (!m_ed.RFgkzl.isOpen() || m_ed.RFgkzl.isEmpty())
            return;
        if (field == u"nl"_s)
            m_ed.RFgkzl.setValue(field, t.trimmed().isEmpty() ? QVariant() : QVariant(t.trimmed().toInt()));
        else if (field == u"sr"_s)
            m_ed.RFgkzl.setValue(field, t.contains(QRegularExpression(u"\\d"_s)) ? QVariant(t) : QVariant());
        else
            m_ed.RFgkzl.setValue(field, t);
    });
}

void TFMgkzl_edit::lookUpOptometrist()
{
    const QString gh = m_ygy->text().trimmed();
    m_ygym->clear();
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
}

void TFMgkzl_edit::sbSaveClick()
{
    if (!HaveRight(menuCode(), u"修改"_s))
        return;
    // A box still being typed in is taken as left.
    for (const QString &f : prescription::cellFields())
        if (!m_grid->leave(f))
            return;
    const bool ok = m_ed.save();
    // A refused duplicate card empties the box.
    m_boxes.value(u"kh"_s)->setText(m_ed.RFgkzl.value(u"kh"_s).toString());
    if (ok)
        loadControls();
    setProperty("vxCard", m_ed.card());
}

} // namespace vx::customers

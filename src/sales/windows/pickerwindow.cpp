/*
 * Builds the modal item picker the sales slip opens and wires its boxes to a SalesPicker, which
 * does the querying and picking. The constructor lays out a warehouse choice, one tab per
 * pickerTabs() entry and a grid of the picker's rows. Lens and contact-lens tabs get power boxes,
 * the others text filters. Typing, choosing a reading power or pressing 查询 runs search with the
 * current tab's filter. A double-clicked row goes to pick with the powers of the tab the rows were
 * loaded from and the slip as target. ShowSalesPicker keeps at most one window open.
 */
#include "sales/windows/pickerwindow.h"

#include "app/prompter.h"
#include "controls/datagrid.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "data/showing.h"
#include "workspace/kit/columns.h"
#include "workspace/kit/toolbar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vx::sales {

namespace {
const QString kSalesSlipCode = QStringLiteral("301");

QComboBox *choiceBox(const QString &name, const QStringList &items)
{
    auto *b = new QComboBox;
    b->setObjectName(name);
    b->addItems(items);
    b->setEditable(false);   // chosen from the list, never typed
    return b;
}

QComboBox *signBox(const QString &name)
{
    return choiceBox(name, {QStringLiteral("-"), QStringLiteral("+")});
}

QLineEdit *filterBox(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setClearButtonEnabled(true);
    return e;
}

// A null box is skipped, and text not in the list selects the first item, so a blank preset picks
// "-" in a sign box.
void choose(QComboBox *b, const QString &text)
{
    if (!b)
        return;
    const int i = b->findText(text);
    b->setCurrentIndex(i >= 0 ? i : 0);
}
} // namespace

TFMSPXZ::TFMSPXZ(SalesPickTarget &target, bool additionMode, QWidget *parent)
    : BusinessWindow(kSalesSlipCode, QStringLiteral("销售商品选择"), parent), m_target(target)
{
    setObjectName(QStringLiteral("TFMSPXZ"));
    const Session &s = Session::current();
    // The picker reads through the shared RF connection with the session's store, default
    // warehouse and scope; additionMode also decides below whether the lens page gets addition
    // boxes.
    m_picker = std::make_unique<SalesPicker>(
        &TDMDB::instance().RFConn,
        SalesPicker::Context{s.storeCode, s.defaultWarehouse, s.storeScope, additionMode});

    auto *lay = new QVBoxLayout(body());
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("出库仓")));
    m_warehouse = new QComboBox;
    m_warehouse->setObjectName(QStringLiteral("Cckbh"));
    m_warehouse->setMinimumWidth(180);
    top->addWidget(m_warehouse);
    addButton(top, QStringLiteral("btSearch"), QStringLiteral("查询"), [this] { search(); });
    top->addStretch();
    addButton(top, QStringLiteral("sbClose"), QStringLiteral("关闭"), [this] { reject(); });
    lay->addLayout(top);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    // m_brand gets one entry per tab, null for the lens tab, so filter can index it by tab number.
    for (const PickerTabInfo &t : pickerTabs()) {
        QWidget *page = nullptr;
        QLineEdit *brand = nullptr;
        if (t.tab == PickerTab::Lens) {
            page = powerPage(QString(), m_lens, additionMode);
            m_pinyin = filterBox(QStringLiteral("Epy"));
            auto *row = new QHBoxLayout;
            row->addWidget(new QLabel(QStringLiteral("拼音")));
            row->addWidget(m_pinyin);
            row->addStretch();
            static_cast<QVBoxLayout *>(page->layout())->addLayout(row);
        } else if (t.tab == PickerTab::ContactLenses) {
            page = powerPage(QStringLiteral("y"), m_contact, false);
        } else {
            page = new QWidget;
            new QVBoxLayout(page);
        }
        if (t.tab != PickerTab::Lens) {
            auto *row = new QHBoxLayout;
            if (t.tab == PickerTab::ReadingGlasses) {
                row->addWidget(new QLabel(QStringLiteral("屈光度")));
                m_readingPower = choiceBox(QStringLiteral("Cqgd"), cylinderPowerList());
                row->addWidget(m_readingPower);
                connect(m_readingPower, &QComboBox::activated, this, [this] { search(); });
            }
            row->addWidget(new QLabel(QStringLiteral("品牌型号")));
            brand = filterBox(QStringLiteral("Epp") + t.category);
            row->addWidget(brand);
            row->addStretch();
            static_cast<QVBoxLayout *>(page->layout())->addLayout(row);
        }
        // The casts rely on every page's layout being a QVBoxLayout, as powerPage and the blank
        // page both create.
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
        page->setObjectName(QStringLiteral("ts") + t.category);
        m_tabs->addTab(page, t.caption);
        m_brand << brand;
    }
    for (QLineEdit *e : m_brand)
        if (e)
            connect(e, &QLineEdit::textEdited, this, [this] { search(); });
    // m_pinyin is created only while building the lens tab, so this relies on pickerTabs()
    // including it.
    connect(m_pinyin, &QLineEdit::textEdited, this, [this] { search(); });
    // Switching tabs closes the loaded list, which pickRow checks before picking.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { m_picker->closeList(); });
    lay->addWidget(m_tabs);

    m_grid = makeGrid(this, &m_picker->rows, QStringLiteral("DBGrid1"), 0,
                      QStringLiteral("ppmc 品名规格|pmjm 品名简码|dw 单位|sl 库存数量|lsdj 原单价#2"));
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int row) { pickRow(row); });
    lay->addWidget(m_grid, 1);

    // The slip's prescription presets the powers.
    const PickerPresets p = presetsFrom(m_target.prescription(), additionMode);
    preset(m_lens, p.lens);
    preset(m_contact, p.contact);

    runLogged(QStringLiteral("读取出库仓失败"), [this] {
        // Each item shows code and name and carries the code as data, which the activation handler
        // passes to setWarehouse.
        for (const SalesPicker::Warehouse &w : m_picker->warehouses())
            m_warehouse->addItem(w.ckbh + QStringLiteral(" ") + w.ckmc, w.ckbh);
    });
    // Only a user's choice emits activated, so filling the list does not set the picker's
    // warehouse.
    connect(m_warehouse, &QComboBox::activated, this,
            [this] { m_picker->setWarehouse(m_warehouse->currentData().toString()); });
    resize(820, 600);
    FormCreate();
}

TFMSPXZ::~TFMSPXZ() = default;

// Lays out a grid per eye: label in column 0, sign and value pairs in columns 1–2 and 3–4, the
// optional addition spanning 5–6, and a stretch in column 7 keeping them left. Names join C,
// prefix, field and eye, so the contact page's right sphere box is CyqjR.
QWidget *TFMSPXZ::powerPage(const QString &prefix, EyeBoxes eyes[2], bool withAddition)
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *g = new QGridLayout;
    const QStringList titles{QStringLiteral("球镜"), QStringLiteral("柱镜"), QStringLiteral("下加光")};
    for (int c = 0; c < (withAddition ? 3 : 2); ++c)
        g->addWidget(new QLabel(titles[c]), 0, 1 + c * 2, 1, 2, Qt::AlignCenter);
    for (int i = 0; i < 2; ++i) {
        const QString eye = i == 0 ? QStringLiteral("R") : QStringLiteral("L");
        EyeBoxes &b = eyes[i];
        g->addWidget(new QLabel(i == 0 ? QStringLiteral("右眼") : QStringLiteral("左眼")), i + 1, 0);
        b.sphereSign = signBox(QStringLiteral("C") + prefix + QStringLiteral("qjfh") + eye);
        b.sphere = choiceBox(QStringLiteral("C") + prefix + QStringLiteral("qj") + eye, spherePowerList());
        b.cylinderSign = signBox(QStringLiteral("C") + prefix + QStringLiteral("zjfh") + eye);
        b.cylinder = choiceBox(QStringLiteral("C") + prefix + QStringLiteral("zj") + eye, cylinderPowerList());
        g->addWidget(b.sphereSign, i + 1, 1);
        g->addWidget(b.sphere, i + 1, 2);
        g->addWidget(b.cylinderSign, i + 1, 3);
        g->addWidget(b.cylinder, i + 1, 4);
        if (withAddition) {
            // An addition is always a plus power: no sign to choose.
            b.addition = choiceBox(QStringLiteral("Cxjg") + eye, cylinderPowerList());
            g->addWidget(b.addition, i + 1, 5, 1, 2);
        }
    }
    g->setColumnStretch(7, 1);
    v->addLayout(g);
    return page;
}

// Index 0 is the right eye and 1 the left, matching powerPage's rows.
void TFMSPXZ::preset(EyeBoxes eyes[2], const PowerChoice &p)
{
    const EyeChoice *from[2] = {&p.right, &p.left};
    for (int i = 0; i < 2; ++i) {
        choose(eyes[i].sphereSign, from[i]->sphereSign);
        choose(eyes[i].sphere, from[i]->sphere);
        choose(eyes[i].cylinderSign, from[i]->cylinderSign);
        choose(eyes[i].cylinder, from[i]->cylinder);
        choose(eyes[i].addition, from[i]->addition);
    }
}

// The tab index is cast straight to PickerTab, so pickerTabs() must list tabs in the enum's order.
PickerTab TFMSPXZ::currentTab() const
{
    return PickerTab(m_tabs->currentIndex());
}

PowerChoice TFMSPXZ::powers(PickerTab tab) const
{
    // Only the lens and contact-lens tabs have powers; other tabs give an empty choice.
    const EyeBoxes *boxes = tab == PickerTab::Lens ? m_lens : tab == PickerTab::ContactLenses ? m_contact : nullptr;
    PowerChoice out;
    if (!boxes)
        return out;
    EyeChoice *to[2] = {&out.right, &out.left};
    for (int i = 0; i < 2; ++i) {
        to[i]->sphereSign = boxes[i].sphereSign->currentText();
        to[i]->sphere = boxes[i].sphere->currentText();
        to[i]->cylinderSign = boxes[i].cylinderSign->currentText();
        to[i]->cylinder = boxes[i].cylinder->currentText();
        if (boxes[i].addition)
            to[i]->addition = boxes[i].addition->currentText();
    }
    return out;
}

PickerFilter TFMSPXZ::filter() const
{
    PickerFilter f;
    const PickerTab tab = currentTab();
    // The lens tab filters by pinyin, the others by brand; value() yields null past the list,
    // leaving the brand blank.
    if (tab == PickerTab::Lens)
        f.pinyin = m_pinyin->text().trimmed();
    else if (QLineEdit *b = m_brand.value(int(tab)))
        f.brand = b->text().trimmed();
    if (tab == PickerTab::ReadingGlasses)
        f.readingPower = m_readingPower->currentText();
    return f;
}

void TFMSPXZ::search()
{
    QString refusal;
    // After a failed run the status panel keeps its old count; a refusal from the picker is shown
    // as information and the count still updates.
    if (!runShowing(QStringLiteral("查询失败"), [&] { refusal = m_picker->search(currentTab(), filter()); }))
        return;
    if (!refusal.isEmpty())
        ShowInfo(refusal);
    setStatusPanel(0, QString::number(m_picker->rows.rowCount()));
}

void TFMSPXZ::pickRow(int sourceRow)
{
    // Nothing is picked before a search has loaded rows.
    if (!m_picker->loaded() || m_picker->rows.isEmpty())
        return;
    PickOutcome o;
    if (!runShowing(QStringLiteral("选择商品失败"),
                    [&] { o = m_picker->pick(sourceRow, powers(m_picker->loadedTab()), m_target); }))
        return;
    if (!o.message.isEmpty())
        ShowInfo(o.message);
}

void ShowSalesPicker(SalesPickTarget &target, const QString &mode, QWidget *parent)
{
    // The QPointer clears when the window is deleted, so a later call opens a new one; while exec
    // runs, a repeat call only raises it.
    static QPointer<TFMSPXZ> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    // Mode "ADD" in any letter case turns on addition mode.
    auto *w = new TFMSPXZ(target, mode.compare(QLatin1String("ADD"), Qt::CaseInsensitive) == 0, parent);
    open = w;
    w->exec();
    delete w;
}

} // namespace vx::sales

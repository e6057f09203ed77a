/*
 * Holds the Qt windows of the four price-setting menus and of the sales-commission menu, and
 * registers them by menu code. PriceSettingWindow builds one page per product category, each with
 * an optional product or brand picker, sign boxes on matrix tabs, buttons and a PowerGrid. It
 * leaves all rules and SQL to a PriceBook: showing a tab points the book at that category and
 * reloads, and a picker change reloads while a sign change re-places the cells. Save hands the
 * grid to the book and reloads only after success. TFMxstcsd shows a CommissionBook's rows in a
 * QTableWidget, passes each edited cell back to the book and restores the cell when the book
 * refuses it.
 */
#include "pricing/windows/pricewindow.h"

#include "app/categories.h"
#include "app/log.h"
#include "app/prompter.h"
#include "controls/powergrid.h"
#include "data/dmdb.h"
#include "data/rights.h"
#include "data/session.h"
#include "data/showing.h"
#include "controls/buttons.h"
#include "workspace/kit/toolbar.h"
#include "workspace/windowregistry.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vx {

using namespace Qt::StringLiterals;
using pricing::PriceBook;
using pricing::TabLayout;

namespace {
// The product clause of the price and commission windows: the own store with "查本门店", else
// the store scope; ADMIN none.
SqlWhere productClause(const QString &menu)
{
    // Admin gets an empty clause, so its rows are not limited to any store.
    return Session::current().isAdmin() ? SqlWhere() : rights().storeClause(menu);
}

QComboBox *signBox(const QString &name)
{
    auto *b = new QComboBox;
    b->setObjectName(name);
    // "-" comes first, so every box starts on minus; callers pass the first character of the
    // chosen text as the sign.
    b->addItems({u"-"_s, u"+"_s});
    return b;
}

// The reason is logged only when there is one, prefixed by the message. A Nothing outcome with no
// message shows nothing.
void tell(const PriceBook::Outcome &o)
{
    if (!o.reason.isEmpty())
        WriteLogLine(o.message + u"："_s + o.reason);
    if (!o.message.isEmpty())
        ShowInfo(o.message);
}
} // namespace

// Per-page state. buildTab appends to m_tabs and adds the page in the same call, so a page index
// is also an index into m_tabs.
struct PriceSettingWindow::Tab {
    const ProductCategory *category = nullptr;
    TabLayout layout = TabLayout::ProductList;
    PowerGrid *grid = nullptr;
    QComboBox *picker = nullptr;     // products (prefix tabs) or brands (brand tabs)
    QComboBox *sphere = nullptr;
    QComboBox *cylinder = nullptr;
};

PriceSettingWindow::PriceSettingWindow(pricing::PriceWindow kind, const QVariantMap &args)
    : BusinessWindow(pricing::priceWindow(kind).menuCode, pricing::priceWindow(kind).caption)
{
    const pricing::PriceWindowSpec &spec = pricing::priceWindow(kind);
    setObjectName(spec.className);
    setArguments(args);
    // The book reads through the RFConn connection and checks rights through the static
    // BusinessWindow::HaveRight.
    m_book = std::make_unique<PriceBook>(
        &TDMDB::instance().RFConn, kind, [](const QString &code, const QString &right) { return BusinessWindow::HaveRight(code, right); },
        productClause(spec.menuCode));
    addDataset(&m_book->products);
    addDataset(&m_book->brands);
    auto *outer = new QVBoxLayout(body());
    // Only the level-1 spec, the store sales window, gets a store picker.
    if (spec.level == 1) {
        auto *bar = new QHBoxLayout;
        bar->addWidget(new QLabel(u"选择门店"_s));
        m_store = new QComboBox;
        m_store->setObjectName(u"cbmd"_s);
        m_store->setMinimumWidth(180);
        bar->addWidget(m_store);
        bar->addStretch();
        outer->addLayout(bar);
        runLogged(u"打开门店失败"_s, [this] { m_book->openStores(); });
        for (int r = 0; r < m_book->stores.rowCount(); ++r)
            m_store->addItem(m_book->stores.value(r, u"mdbh"_s).toString() + u"  "_s
                                 + m_book->stores.value(r, u"mdmc"_s).toString(),
                             m_book->stores.value(r, u"mdbh"_s));
        // Starts on the session's store. If that store is not listed, findData gives -1, nothing
        // is selected and the book gets an empty store.
        m_store->setCurrentIndex(m_store->findData(Session::current().storeCode));
        // A user holding 查本门店 cannot switch away from the store chosen above.
        m_store->setEnabled(!rights().haveA(spec.menuCode, u"查本门店"_s));
        m_book->setStore(m_store->currentData().toString());
        // Connected only after the initial selection, so setting it up does not trigger a load
        // before any tab exists.
        connect(m_store, &QComboBox::currentIndexChanged, this, [this] {
            m_book->setStore(m_store->currentData().toString());
            load();
        });
    }
    m_pages = new QTabWidget;
    m_pages->setObjectName(u"PageControl1"_s);
    outer->addWidget(m_pages, 1);
    // The lists are opened before the tabs are built so tabShown(0) can fill the first picker. A
    // failure is logged, and tabShown then skips datasets that are not open.
    runLogged(u"打开商品失败"_s, [this] { m_book->openLists(); });
    for (const ProductCategory &c : productCategories())
        buildTab(c);
    // The pages were added before this connect, so the first page's change signal was missed;
    // tabShown(0) is therefore called by hand to load it.
    connect(m_pages, &QTabWidget::currentChanged, this, &PriceSettingWindow::tabShown);
    tabShown(0);
    resize(1000, 640);
    FormCreate();
}

PriceSettingWindow::~PriceSettingWindow()
{
    // Tab structs are plain heap objects and need deleting here. The widgets they point to belong
    // to their pages.
    qDeleteAll(m_tabs);
}

void PriceSettingWindow::buildTab(const ProductCategory &c)
{
    auto *t = new Tab;
    t->category = &c;
    t->layout = pricing::layoutOf(c);
    m_tabs << t;
    auto *page = new QWidget;
    page->setObjectName(u"ts"_s + c.code);
    auto *v = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    // Single-item categories get no picker; brand tabs pick a brand, the other tabs pick a
    // product.
    if (c.kind != ProductCategory::Single) {
        bar->addWidget(new QLabel(c.kind == ProductCategory::Brand ? u"品牌"_s : u"商品"_s));
        t->picker = new QComboBox;
        t->picker->setObjectName(u"cbsp"_s + c.code);
        t->picker->setMinimumWidth(260);
        bar->addWidget(t->picker);
        // activated fires only on a user choice, so the refill in tabShown does not set the book
        // or trigger loads.
        connect(t->picker, &QComboBox::activated, this, [this, t] {
            if (t->category->kind == ProductCategory::Brand)
                m_book->setBrand(t->picker->currentData().toString());
            else
                m_book->setProduct(t->picker->currentData().toString());
            load();
        });
    }
    if (t->layout == TabLayout::Matrix) {
        bar->addWidget(new QLabel(u"球镜"_s));
        t->sphere = signBox(u"cbqj"_s + c.code);
        bar->addWidget(t->sphere);
        bar->addWidget(new QLabel(u"柱镜"_s));
        t->cylinder = signBox(u"cbzj"_s + c.code);
        bar->addWidget(t->cylinder);
        for (QComboBox *b : {t->sphere, t->cylinder})
            connect(b, &QComboBox::currentTextChanged, this, [this, t] {
                // A change in either box re-places the current tab's cells. The boxes hold only
                // "-" or "+", so at(0) always has a character.
                setSigns(t->sphere->currentText().at(0), t->cylinder->currentText().at(0));
            });
    }
    bar->addStretch();
    addButton(bar, u"btSave"_s + c.code, u"保存"_s, [this] { save(); });
    QWidget *refresh = addButton(bar, u"btRefresh"_s + c.code, u"刷新"_s, [this] { load(); });
    // The refresh button exists but stays hidden; loads come from tab, picker and store changes
    // and from a successful save.
    refresh->setVisible(false);
    addButton(bar, u"btClose"_s + c.code, u"关闭"_s, [this] { reject(); });
    v->addLayout(bar);
    t->grid = new PowerGrid;
    t->grid->setObjectName(u"grid"_s + c.code);
    t->grid->setDefaultColWidth(m_book->spec().defaultColWidth);
    // Matrix grids take their power axes from the category; list grids get their columns from the
    // spec.
    if (t->layout == TabLayout::Matrix)
        t->grid->setPowerAxes(c.sphere, c.cylinder);
    else
        setUpListGrid(*t);
    t->grid->setCellKind(CellKind::Price);
    t->grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both menu actions work on the current tab, which is the tab whose grid was clicked.
    connect(t->grid, &QWidget::customContextMenuRequested, this, [this, t](const QPoint &at) {
        QMenu menu;
        menu.addAction(m_book->spec().fillAction, this, &PriceSettingWindow::fillSelection);
        menu.addAction(u"清除数据"_s, this, &PriceSettingWindow::clearData);
        menu.exec(t->grid->viewport()->mapToGlobal(at));
    });
    v->addWidget(t->grid, 1);
    m_pages->addTab(page, c.tabCaption);
}

// Lays out the heading row of a list grid. Column 0 is the row heading, column 1 the hidden item
// code (width 0), and the spec's value columns follow. For the sales power list that gives 4
// columns: 屈光度, 商品编号, 成本单价, 销售单价.
void PriceSettingWindow::setUpListGrid(Tab &t)
{
    PowerGrid *g = t.grid;
    const QList<pricing::ValueColumn> cols =
        t.layout == TabLayout::PowerList ? m_book->spec().powerListColumns : m_book->spec().productListColumns;
    g->setGridSize(2 + int(cols.size()), 1);
    const bool single = t.category->kind == ProductCategory::Single;
    g->setCell(0, 0, t.layout == TabLayout::PowerList ? u"屈光度"_s : single ? u"品名规格"_s : u"型号"_s);
    g->setColWidth(0, t.layout == TabLayout::PowerList ? 80 : single ? 200 : 120);
    g->setCell(1, 0, u"商品编号"_s);
    g->setColWidth(1, 0);
    // The leading columns up to the last read-only price column are fixed.
    g->setColReadOnly(1, true);
    // Each value column is read-only unless the spec marks it editable. In the store sales window
    // grid columns 2 and 3 are read-only and column 4 can be edited.
    for (int i = 0; i < cols.size(); ++i) {
        g->setCell(2 + i, 0, cols.at(i).caption);
        g->setColReadOnly(2 + i, !cols.at(i).editable);
    }
}

// Linear search by category code; returns null when no tab has that code.
PriceSettingWindow::Tab *PriceSettingWindow::tabOf(const QString &flbh) const
{
    for (Tab *t : m_tabs)
        if (t->category->code == flbh)
            return t;
    return nullptr;
}

PriceSettingWindow::Tab *PriceSettingWindow::current() const
{
    const int i = m_pages->currentIndex();
    // The bounds check also covers -1, which the tab widget reports when it has no pages.
    return i >= 0 && i < m_tabs.size() ? m_tabs.at(i) : nullptr;
}

PowerGrid *PriceSettingWindow::grid(const QString &flbh) const
{
    Tab *t = tabOf(flbh);
    return t ? t->grid : nullptr;
}

QComboBox *PriceSettingWindow::picker(const QString &flbh) const
{
    Tab *t = tabOf(flbh);
    return t ? t->picker : nullptr;
}

QString PriceSettingWindow::currentTab() const
{
    Tab *t = current();
    return t ? t->category->code : QString();
}

void PriceSettingWindow::showTab(const QString &flbh)
{
    // Changing the index fires currentChanged and so tabShown. Choosing the tab already shown
    // changes nothing and does not reload.
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs.at(i)->category->code == flbh)
            m_pages->setCurrentIndex(i);
}

void PriceSettingWindow::tabShown(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    Tab &t = *m_tabs.at(index);
    m_book->setTab(t.category->code);
    // On matrix tabs the book takes the tab's own sign boxes, since each tab keeps its own
    // quadrant.
    if (t.sphere)
        m_book->setSigns(t.sphere->currentText().at(0), t.cylinder->currentText().at(0), *t.grid);
    // The tab's own list: its category's products or brands; the choice it held stays.
    if (t.picker) {
        // The key is read before clear() empties the picker. It is then looked up again in the
        // rebuilt list.
        const QString kept = t.picker->currentData().toString();
        const bool brand = t.category->kind == ProductCategory::Brand;
        const Dataset &ds = brand ? m_book->brands : m_book->products;
        t.picker->clear();
        for (int r = 0; ds.isOpen() && r < ds.rowCount(); ++r) {
            // Rows of other categories are skipped. flbh is trimmed before it is compared with the
            // category code.
            if (ds.value(r, u"flbh"_s).toString().trimmed() != t.category->code)
                continue;
            const QString key = ds.value(r, brand ? u"pp"_s : u"spbh"_s).toString();
            // Product tabs show ppmc and keep spbh as data; brand tabs show and keep pp.
            t.picker->addItem(brand ? key : ds.value(r, u"ppmc"_s).toString(), key);
        }
        t.picker->setCurrentIndex(t.picker->findData(kept));
        // When the kept key is not among the new items, nothing is chosen and the method returns
        // without loading, so the grid keeps what it showed.
        if (t.picker->currentIndex() < 0)
            return;
        if (brand)
            m_book->setBrand(kept);
        else
            m_book->setProduct(kept);
    }
    load();
}

void PriceSettingWindow::load()
{
    Tab *t = current();
    if (!t)
        return;
    // Done finishes the grid, Failed only goes to the log, and Nothing or Refused go through
    // tell().
    const PriceBook::Outcome o = m_book->load(*t->grid);
    if (o.result == PriceBook::Outcome::Done)
        afterLoad(*t);
    else if (o.result == PriceBook::Outcome::Failed)
        WriteLogLine(u"读取价格失败："_s + o.reason);
    else
        tell(o);
}

void PriceSettingWindow::afterLoad(Tab &t)
{
    // Matrix tabs apply the book's power rules to the grid. List tabs write their headings into
    // column 0 from row 1 on, below the caption row.
    if (t.layout == TabLayout::Matrix) {
        t.grid->applyRules(m_book->rules());
        return;
    }
    const QStringList headings = m_book->listHeadings();
    for (int r = 0; r < headings.size(); ++r)
        t.grid->setCell(0, r + 1, headings.at(r));
}

void PriceSettingWindow::setSigns(QChar sphere, QChar cylinder)
{
    Tab *t = current();
    if (!t || t->layout != TabLayout::Matrix)
        return;
    m_book->setSigns(sphere, cylinder, *t->grid);
    t->grid->applyRules(m_book->rules());
}

void PriceSettingWindow::save()
{
    Tab *t = current();
    if (!t)
        return;
    // Moving focus to the grid closes the open editor so the typed text is in the cell before the
    // book reads it.
    if (t->grid->isEditing())
        t->grid->setFocus();   // commits the cell being typed
    const PriceBook::Outcome o = m_book->save(*t->grid);
    tell(o);
    // A failed save keeps what was typed.
    if (o.result == PriceBook::Outcome::Done)
        load();
}

void PriceSettingWindow::fillSelection()
{
    Tab *t = current();
    // The 修改 right is checked before the prompt opens; input() returning false ends the fill
    // without a message.
    if (!t || !haveRight(u"修改"_s))
        return;
    QString input;
    if (!prompter().input(m_book->spec().fillTitle, m_book->spec().fillPrompt, input, false))
        return;
    double value = 0;
    QString message;
    if (!PriceBook::fillValue(input, &value, &message)) {
        ShowInfo(message);
        return;
    }
    // The value passed fillValue, so it is above 0 and cellText shows it as a number in every
    // selected cell.
    t->grid->fillSelection(PriceBook::cellText(value));
}

void PriceSettingWindow::clearData()
{
    if (Tab *t = current())
        m_book->clear(*t->grid);
}

// ---- TFMxstcsd ----------------------------------------------------------------------------

TFMxstcsd::TFMxstcsd(const QVariantMap &args)
    : BusinessWindow(pricing::CommissionBook::kMenu, u"销售提成设定"_s),
      m_book(&TDMDB::instance().RFConn, [](const QString &code, const QString &right) { return BusinessWindow::HaveRight(code, right); },
             productClause(pricing::CommissionBook::kMenu))
{
    // m_book was built in the initialiser list with the connection, the rights check and the
    // commission menu's store clause.
    setObjectName(u"TFMxstcsd"_s);
    setArguments(args);
    addDataset(&m_book.rows);
    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(u"类型"_s));
    m_type = new QComboBox;
    m_type->setObjectName(u"cblx"_s);
    m_type->setMinimumWidth(140);
    bar->addWidget(m_type);
    addButton(bar, u"sbSave"_s, u"保存(C)"_s, [this] { save(); });
    addButton(bar, u"sbRefresh"_s, u"刷新"_s, [this] { refresh(); });
    bar->addStretch();
    addButton(bar, u"sbClose"_s, u"关闭(X)"_s, [this] { reject(); });
    outer->addLayout(bar);
    m_grid = new QTableWidget;
    m_grid->setObjectName(u"DBGridEh1"_s);
    // Column 0 holds the brand or product name; grid column c shows field c-1 of
    // CommissionBook::fields().
    QStringList heads{u"品牌/品名"_s};
    heads << pricing::CommissionBook::captions();
    m_grid->setColumnCount(int(heads.size()));
    m_grid->setHorizontalHeaderLabels(heads);
    m_grid->setColumnWidth(0, 260);
    m_grid->verticalHeader()->setDefaultSectionSize(24);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu;
        // Offers copying for grid columns 1 to 4, the first four captions; c is the grid column,
        // not the field index.
        for (int c = 1; c <= 4; ++c)
            menu.addAction(u"复制"_s + pricing::CommissionBook::captions().at(c - 1), this, [this, c] { copyColumn(c); });
        menu.exec(m_grid->viewport()->mapToGlobal(at));
    });
    // Connected before the first fill; m_filling keeps fills made by code from reaching
    // cellEdited.
    connect(m_grid, &QTableWidget::cellChanged, this, &TFMxstcsd::cellEdited);
    outer->addWidget(m_grid, 1);
    // The type list is filled from m_book.types only after the first refresh.
    refresh();
    for (int r = 0; r < m_book.types.rowCount(); ++r)
        m_type->addItem(m_book.types.value(r, u"mc"_s).toString(), m_book.types.value(r, u"bh"_s));
    m_type->setCurrentIndex(m_type->findData(m_book.type()));
    // Connected after the initial selection, so choosing the book's type does not redraw twice.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] {
        m_book.setType(m_type->currentData().toString());
        showRows();
    });
    showRows();
    resize(760, 560);
    FormCreate();
}

void TFMxstcsd::refresh()
{
    runLogged(u"刷新失败"_s, [this] { m_book.refresh(); });
    showRows();
}

void TFMxstcsd::showRows()
{
    // m_filling stays set while items are created, since every setItem fires cellChanged.
    m_filling = true;
    // m_shown maps each grid row to its row in m_book.rows; every edit and copy goes through it.
    m_shown = m_book.shownRows();
    m_grid->setRowCount(int(m_shown.size()));
    const QStringList &fields = pricing::CommissionBook::fields();
    for (int i = 0; i < m_shown.size(); ++i) {
        auto *name = new QTableWidgetItem(m_book.rows.value(m_shown.at(i), u"ppmc"_s).toString());
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_grid->setItem(i, 0, name);
        for (int c = 0; c < fields.size(); ++c) {
            const QVariant v = m_book.rows.value(m_shown.at(i), fields.at(c));
            // A NULL value shows as empty, and cellText also shows 0 as empty.
            m_grid->setItem(i, c + 1, new QTableWidgetItem(v.isNull() ? QString() : PriceBook::cellText(v)));
        }
    }
    setStatusPanel(0, QString::number(m_shown.size()));
    m_filling = false;
}

void TFMxstcsd::cellEdited(int row, int column)
{
    // Column 0 (the name) and rows outside m_shown are ignored, as are changes made while filling.
    if (m_filling || column < 1 || row < 0 || row >= m_shown.size())
        return;
    QString message;
    const QString field = pricing::CommissionBook::fields().at(column - 1);
    // When the book refuses the text, its message is shown if there is one and the cell is
    // rewritten from the row.
    if (!m_book.setValue(m_shown.at(row), field, m_grid->item(row, column)->text(), &message)) {
        if (!message.isEmpty())
            ShowInfo(message);
        // The cell shows the row's value again.
        m_filling = true;
        const QVariant v = m_book.rows.value(m_shown.at(row), field);
        m_grid->item(row, column)->setText(v.isNull() ? QString() : PriceBook::cellText(v));
        m_filling = false;
    }
}

void TFMxstcsd::copyColumn(int column)
{
    const int row = m_grid->currentRow();
    // Needs a current row, and the column must be 1 to 4, the range the menu offers.
    if (column < 1 || column > 4 || row < 0 || row >= m_shown.size())
        return;
    QString message;
    if (!m_book.copyColumn(m_shown.at(row), pricing::CommissionBook::fields().at(column - 1), &message)
        && !message.isEmpty())
        ShowInfo(message);
    // Every shown row is redrawn afterwards, whether or not the copy succeeded.
    showRows();
}

void TFMxstcsd::save()
{
    QString message, reason;
    // The message is always shown and the reason goes to the log; the grid is redrawn from the
    // rows afterwards.
    m_book.save(&message, &reason);
    if (!reason.isEmpty())
        WriteLogLine(message + u"："_s + reason);
    ShowInfo(message);
    showRows();
}

void registerPricingWindows(WindowRegistry &r)
{
    for (const pricing::PriceWindowSpec &s : pricing::priceWindows()) {
        // The kind is copied into each factory, so each menu code opens a new window of its own
        // spec.
        const pricing::PriceWindow kind = s.kind;
        r.registerWindow(s.menuCode, [kind](const QVariantMap &a) { return new PriceSettingWindow(kind, a); });
    }
    r.registerWindow(pricing::CommissionBook::kMenu, [](const QVariantMap &a) { return new TFMxstcsd(a); });
}

} // namespace vx

/*
 * Builds the inventory query windows and registers them with the window registry at the end.
 * TFMkccx is a paged stock list, and TFMzbxs is a sphere-by-cylinder stock matrix for one model
 * that TFMkccx opens. StockSpreadWindow is one class serving two menu entries, one for stock
 * distribution and one for supplier stock. Each window fills its pick lists from database views
 * scoped by storeClause(), gathers its widgets into a filter struct, passes that to a condition
 * builder and opens its rows Dataset with the resulting where clause. Every printReport call is
 * preceded by filling the one-row title dataset RFbt through openTitleRow. In TFMkccx, m_filling
 * marks list changes made by code, and query() must set m_where and m_open before showPage or
 * countRows do anything.
 */
#include "inventory/windows/stockwindows.h"

#include "app/log.h"
#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/powergrid.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/rights.h"
#include "data/session.h"
#include "data/showing.h"
#include "masterdata/pickers.h"
#include "workspace/kit/columns.h"
#include "workspace/kit/toolbar.h"
#include "workspace/windowregistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vx::inventory {

using namespace Qt::StringLiterals;

namespace {

// Grid column spec for makeGrid, one "field title" pair per '|'-separated entry; only the price
// and amount columns carry the "#2" suffix, and cbj and cbje are later named as cost fields.
const QString kColumns = u"ckmc 仓库|flbhm 商品分类|spbh 商品编号|spmc 商品名称|tm 条码|ph 批号|dw 单位|"
                         "sl 数量|cbj 成本价#2|cbje 成本金额#2|ysj 应售价#2|ysje 应售金额#2"_s;

// "0.00" .. in steps of 0.25, each list preceded by an empty entry.
QStringList quarters(int from, int to, const QString &prefix = {})
{
    // Yields to - from + 1 values, q * 0.25 with two decimals after prefix: quarters(0, 4) gives
    // 0.00, 0.25, 0.50, 0.75, 1.00 and quarters(0, 2, "+") gives +0.00, +0.25, +0.50. The empty
    // first entry is prepended by the callers, as sphereList does.
    QStringList l;
    for (int q = from; q <= to; ++q)
        l << prefix + QString::number(q * 0.25, 'f', 2);
    return l;
}

// With the leading empty string the list holds 119 entries, so index 0 is always the empty text.
QStringList sphereList()
{
    // 0.00-16.00, then 16.50, 17.00, 17.50, then 17.75-30.00: 118 values.
    return QStringList{QString()} + quarters(0, 64) + QStringList{u"16.50"_s, u"17.00"_s, u"17.50"_s} + quarters(71, 120);
}

// Typed texts of a picked column, in order, with an empty first entry.
QStringList pickList(Dataset &ds, const QString &field)
{
    // Empty texts are dropped, so the only empty entry is the first one.
    QStringList l{QString()};
    for (const QString &t : ds.texts(field))
        if (!t.isEmpty())
            l << t;
    return l;
}

// Brands with stock of a category (and, typed, a mnemonic), then models of a brand; both lists
// start with an empty entry and follow the window's store clause.
QStringList brandList(const QString &category, const QString &pinyin, const SqlWhere &store)
{
    // Starts as just the empty entry and is replaced only once the dataset has been opened and
    // read.
    QStringList l{QString()};
    runLogged(u"库存窗口的品牌列表"_s, [&] {
        Dataset ds(&TDMDB::instance().RFConn);
        ds.setSql(u"select pp from V_spzl_kcmx where 1=1"_s);
        SqlWhere w;
        // An empty category adds no category condition.
        if (!category.isEmpty())
            w &= SqlWhere::equals(u"flbhm"_s, category);
        w &= containsLiterally(u"spjm"_s, pinyin.trimmed());
        // The store clause is ANDed in, so brands stocked only outside the window's store scope
        // are not offered.
        ds.appendWhere(w && store);
        // Grouping by pp lists each brand once, sorted.
        ds.appendSql(u" group by pp order by pp"_s);
        ds.open();
        l = pickList(ds, u"pp"_s);
    });
    return l;
}

QStringList modelList(const QString &brand, const SqlWhere &store)
{
    QStringList l{QString()};
    // No brand means no models: the list is only the empty entry and no query runs.
    if (brand.isEmpty())
        return l;
    runLogged(u"库存窗口的型号列表"_s, [&] {
        Dataset ds(&TDMDB::instance().RFConn);
        ds.setSql(u"select pm from V_spzl_kcmx where 1=1"_s);
        ds.appendWhere(SqlWhere::equals(u"pp"_s, brand) && store);
        ds.appendSql(u" group by pm order by pm"_s);
        ds.open();
        l = pickList(ds, u"pm"_s);
    });
    return l;
}

// The active warehouses the window may show, preset to the login store's first one.
void fillWarehouses(QComboBox *box, const SqlWhere &store)
{
    Dataset ds(&TDMDB::instance().RFConn);
    ds.setSql(u"select ckbh,ckmc from V_ckzl_xz where ty='N'"_s);
    ds.appendWhere(store);
    ds.appendSql(u" order by ckbh"_s);
    ds.open();
    box->clear();
    // The empty first item carries empty data, so choosing it leaves ckbh empty for the filter.
    box->addItem(QString(), QString());
    for (int r = 0; r < ds.rowCount(); ++r)
        box->addItem(ds.value(r, u"ckmc"_s).toString(), ds.value(r, u"ckbh"_s).toString());
    // If the session's default warehouse is not among the listed ones, findData returns -1 and the
    // empty first item is selected.
    const int own = box->findData(Session::current().defaultWarehouse);
    box->setCurrentIndex(own < 0 ? 0 : own);
}

// The one-row title dataset a report of these windows reads beside its rows: each field a text
// column of that name holding its bound value.
void openTitleRow(Dataset *title, const QList<std::pair<QString, QString>> &fields)
{
    runLogged(u"库存窗口的报表标题"_s, [&] {
        // Closing and clearing parameters first keeps values bound for an earlier title from
        // lingering; for {bt, fbt} the SQL becomes select cast(:bt as varchar(200)) as bt,
        // cast(:fbt as varchar(200)) as fbt.
        title->close();
        title->clearParams();
        QStringList columns;
        for (const auto &[name, value] : fields) {
            columns << u"cast(:%1 as varchar(200)) as %1"_s.arg(name);
            title->setParam(name, value);
        }
        title->setSql(u"select "_s + columns.join(u", "_s));
        title->open();
    });
}

void refill(QComboBox *box, const QStringList &items)
{
    // Clearing first makes items[0] current after the refill, which for these lists is the empty
    // entry.
    box->clear();
    box->addItems(items);
}

} // namespace

QComboBox *TFMkccx::combo(const QString &name, const QStringList &items)
{
    // Parented to body(), so the window owns it.
    auto *b = new QComboBox(body());
    b->setObjectName(name);
    b->addItems(items);
    return b;
}

QLineEdit *TFMkccx::edit(const QString &name, bool numeric)
{
    auto *e = new QLineEdit(body());
    e->setObjectName(name);
    if (numeric)   // digits and "."; the condition refuses what is still not a number
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.]*"_s), e));
    return e;
}

TFMkccx::TFMkccx(const QVariantMap &args) : BusinessWindow(QString::fromLatin1(kMenu))
{
    setObjectName(u"TFMkccx"_s);
    setArguments(args);
    resize(1100, 640);
    // m_rows feeds the grid, m_count only the row total and m_title the reports' title row; only
    // m_rows and m_title are registered with addDataset.
    m_rows = new Dataset(&TDMDB::instance().RFConn, this);
    m_rows->setObjectName(u"RFkccx"_s);
    m_count = new Dataset(&TDMDB::instance().RFConn, this);
    m_title = new Dataset(&TDMDB::instance().RFConn, this);
    m_title->setObjectName(u"RFbt"_s);   // the reports' title, one row: bt
    addDataset(m_rows);
    addDataset(m_title);

    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    addButton(bar, u"btQuery"_s, u"查询(Q)"_s, [this] { query(); });
    addButton(bar, u"btPrint"_s, u"打印"_s, [this] { printGrid(); });
    addButton(bar, u"btExcel"_s, u"导出"_s, [this] { exportGrid(m_grid); });
    addButton(bar, u"btPdd"_s, u"盘点单"_s, [this] { printCountSheet(); });
    addButton(bar, u"btTm"_s, u"打印条码"_s, [this] { printLabels(); });
    addButton(bar, u"sbDesign"_s, u"设计"_s, [this] {
        openTitle();
        printReport(u"BB074"_s, true);
    });
    // Designing the labels is ADMIN's, like "设计".
    addButton(bar, u"btZbxs"_s, u"坐标显示"_s, [this] {
        if (!HaveRight(menuCode(), u"打印"_s))
            return;
        // A parentless top-level window that deletes itself when closed, so each click opens a new
        // instance.
        auto *matrix = new TFMzbxs;
        matrix->setAttribute(Qt::WA_DeleteOnClose);
        matrix->show();
    });
    addButton(bar, u"btTmDesign"_s, u"报表条码"_s, [this] {
        openTitle();
        printReport(u"BB083"_s, true);
    })->setVisible(Session::current().isAdmin());
    bar->addStretch();
    addButton(bar, u"sbClose"_s, u"关闭(X)"_s, [this] { close(); });

    auto *form = new QGridLayout;
    outer->addLayout(form);
    int col = 0;
    QLabel *lastLabel = nullptr;
    // Each call places a label in column col and its widget in col + 1, then advances col by two,
    // so on row 0 the barcode box lands in columns 14 and 15; lastLabel keeps the label just
    // placed so it can be passed to addCostWidget.
    const auto put = [&](int row, const QString &label, QWidget *w) {
        lastLabel = new QLabel(label, body());
        form->addWidget(lastLabel, row, col++);
        form->addWidget(w, row, col++);
    };
    m_store = combo(u"Cckbh"_s);
    m_category = combo(u"Cflbhm"_s);
    m_quantity = combo(u"Csl"_s, {u"不限"_s, u">0"_s, u"=0"_s, u"<0"_s});
    m_priceFrom = edit(u"Eysj1"_s, true);
    m_priceTo = edit(u"Eysj2"_s, true);
    m_costFrom = edit(u"Ecbj1"_s, true);
    m_costTo = edit(u"Ecbj2"_s, true);
    m_barcode = edit(u"Etm"_s, true);
    put(0, u"仓库"_s, m_store);
    put(0, u"商品分类"_s, m_category);
    put(0, u"数量"_s, m_quantity);
    put(0, u"应售价"_s, m_priceFrom);
    put(0, u"至"_s, m_priceTo);
    put(0, u"成本价"_s, m_costFrom);
    // Both 成本价 labels and, below, both cost edits are passed to addCostWidget.
    addCostWidget(lastLabel);
    put(0, u"至"_s, m_costTo);
    addCostWidget(lastLabel);
    put(0, u"条码扫描"_s, m_barcode);
    addCostWidget(m_costFrom);
    addCostWidget(m_costTo);
    // Each form row restarts at column 0.
    col = 0;
    m_brand = combo(u"Cpp"_s);
    // Editable, so a brand can be typed as well as picked.
    m_brand->setEditable(true);
    m_model = combo(u"Cpm"_s);
    m_pinyin = edit(u"Espjm"_s);
    m_sphereFrom = combo(u"Cqj1"_s, sphereList());
    m_sphereTo = combo(u"Cqj2"_s, sphereList());
    // Cylinder choices run 0.00 to 10.00 and the addition 0.00 to 6.00; the reading list covers
    // the addition's range signed with '+'.
    m_cylFrom = combo(u"Czj1"_s, QStringList{QString()} + quarters(0, 40));
    m_cylTo = combo(u"Czj2"_s, QStringList{QString()} + quarters(0, 40));
    m_signs = combo(u"Cfh"_s, {u"-/-"_s, u"-/+"_s, u"+/-"_s, u"+/+"_s});
    m_addition = combo(u"Cxjg"_s, QStringList{QString()} + quarters(0, 24));
    m_index = combo(u"Czsl"_s);
    m_reading = combo(u"Cqgd"_s, QStringList{QString()} + quarters(0, 24, u"+"_s));
    put(1, u"品牌"_s, m_brand);
    put(1, u"品名型号"_s, m_model);
    put(1, u"拼音"_s, m_pinyin);
    put(1, u"球镜"_s, m_sphereFrom);
    put(1, u"至"_s, m_sphereTo);
    put(1, u"柱镜"_s, m_cylFrom);
    put(1, u"至"_s, m_cylTo);
    put(1, u"符号"_s, m_signs);
    col = 0;
    put(2, u"下加光"_s, m_addition);
    put(2, u"折射率"_s, m_index);
    put(2, u"屈光度"_s, m_reading);

    m_grid = makeGrid(this, m_rows, u"DBGrid1"_s, 1, kColumns);
    setCostFields({u"cbj"_s, u"cbje"_s});
    outer->addWidget(m_grid, 1);

    auto *pager = new QHBoxLayout;
    outer->addLayout(pager);
    pager->addWidget(new QLabel(u"每页"_s, body()));
    // Pages default to 200 rows; 全部 is not a number, so pageSize() reads it as 0 and paging stops.
    m_perPage = combo(u"Cmy"_s, {u"全部"_s, u"50"_s, u"100"_s, u"200"_s, u"500"_s, u"1000"_s});
    m_perPage->setCurrentText(u"200"_s);
    pager->addWidget(m_perPage);
    addButton(pager, u"btFirst"_s, u"|<"_s, [this] { firstPage(); });
    addButton(pager, u"btPrior"_s, u"<"_s, [this] { priorPage(); });
    addButton(pager, u"btNext"_s, u">"_s, [this] { nextPage(); });
    addButton(pager, u"btLast"_s, u">|"_s, [this] { lastPage(); });
    m_pageBox = edit(u"Eym"_s, true);
    m_pageBox->setMaximumWidth(60);
    pager->addWidget(m_pageBox);
    m_pageLabel = new QLabel(body());
    m_pageLabel->setObjectName(u"Lpage"_s);
    pager->addWidget(m_pageLabel, 1);

    // The lists are filled before any signal is connected, with m_filling set while they fill.
    fillLists();

    // What runs the query: choosing from a list, a power box, Enter in a typed box.
    const auto rerun = [this] {
        // m_filling keeps code-driven list changes from running the query.
        if (!m_filling)
            query();
    };
    for (QComboBox *b : {m_store, m_quantity, m_model, m_signs, m_addition, m_index, m_reading, m_sphereFrom,
                         m_sphereTo, m_cylFrom, m_cylTo})
        connect(b, &QComboBox::activated, this, rerun);
    // A chosen brand first reloads its models, so the query runs with the new model list and the
    // empty model current.
    connect(m_brand, &QComboBox::activated, this, [this] {
        fillModels();
        query();
    });
    connect(m_category, &QComboBox::activated, this, [this] { categoryChosen(); });
    for (QLineEdit *e : {m_priceFrom, m_priceTo, m_costFrom, m_costTo, m_barcode})
        connect(e, &QLineEdit::returnPressed, this, rerun);
    connect(m_pinyin, &QLineEdit::returnPressed, this, [this] {
        fillBrands();
        query();
    });
    // Changing the page size restarts at page 0, but only after a query has set the condition.
    connect(m_perPage, &QComboBox::activated, this, [this] {
        if (m_open)
            showPage(0);
    });
    // The box holds a 1-based number; 0, nothing or text gives page -1, which showPage raises to
    // 0, and a number past the end is lowered once the count is known.
    connect(m_pageBox, &QLineEdit::returnPressed, this, [this] { showPage(m_pageBox->text().toInt() - 1); });
    showPageText();
    FormCreate();
}

void TFMkccx::fillLists()
{
    m_filling = true;
    // The store clause is read once and shared by every list below.
    const SqlWhere store = storeClause();
    runLogged(u"库存查询的选择列表"_s, [&] {
        fillWarehouses(m_store, store);
        // With "查本门店" the window shows the login store's stock only.
        const bool ownOnly = !Session::current().isAdmin() && rights().haveA(menuCode(), u"查本门店"_s);
        // For non-admins holding 查本门店 the store combo is disabled, leaving the warehouse that
        // fillWarehouses preset.
        m_store->setEnabled(!ownOnly);

        Dataset ds(&TDMDB::instance().RFConn);
        // Categories are listed by name in bh order, without the store clause.
        ds.open(u"select bh,mc from V_sjzd_flbh order by bh"_s);
        m_category->clear();
        m_category->addItems(pickList(ds, u"mc"_s));

        ds.close();
        // Refractive indexes in stock: the distinct nonzero zsl values, each shown with two
        // decimals, e.g. 1.6 as 1.60, after an empty entry.
        ds.setSql(u"select zsl from vx_spzl where zsl<>0"_s);
        ds.appendWhere(store);
        ds.appendSql(u" group by zsl order by zsl"_s);
        ds.open();
        m_index->clear();
        m_index->addItem(QString());
        for (int r = 0; r < ds.rowCount(); ++r)
            m_index->addItem(QString::number(ds.value(r, u"zsl"_s).toDouble(), 'f', 2));
    });
    // fillBrands leaves m_filling set because it restores the value it found.
    fillBrands();
    m_filling = false;
}

void TFMkccx::fillBrands()
{
    // Saving and restoring m_filling lets this run inside fillLists or categoryChosen, or alone,
    // without clearing a flag its caller set.
    const bool was = m_filling;
    m_filling = true;
    refill(m_brand, brandList(m_category->currentText(), m_pinyin->text(), storeClause()));
    // After the refill the empty first brand is current, so fillModels leaves only the empty model
    // entry.
    fillModels();
    m_filling = was;
}

void TFMkccx::fillModels()
{
    const bool was = m_filling;
    m_filling = true;
    refill(m_model, modelList(m_brand->currentText(), storeClause()));
    m_filling = was;
}

void TFMkccx::categoryChosen()
{
    // Clears the typed bounds, barcode and mnemonic and resets the power lists and signs; store,
    // quantity and index keep their choice, while brand and model are rebuilt by fillBrands.
    m_filling = true;
    for (QLineEdit *e : {m_priceFrom, m_priceTo, m_costFrom, m_costTo, m_barcode, m_pinyin})
        e->clear();
    for (QComboBox *b : {m_sphereFrom, m_sphereTo, m_cylFrom, m_cylTo, m_addition, m_reading})
        b->setCurrentIndex(0);
    m_signs->setCurrentIndex(0);
    m_filling = false;
    fillBrands();
    query();
}

StockFilter TFMkccx::filter() const
{
    StockFilter f;
    // The warehouse is read from item data (ckbh), every other choice by its visible text.
    f.ckbh = m_store->currentData().toString();
    f.quantity = m_quantity->currentText();
    f.priceFrom = m_priceFrom->text();
    f.priceTo = m_priceTo->text();
    f.costFrom = m_costFrom->text();
    f.costTo = m_costTo->text();
    // Only the barcode is trimmed here.
    f.barcode = m_barcode->text().trimmed();
    f.category = m_category->currentText();
    f.pinyin = m_pinyin->text();
    f.brand = m_brand->currentText();
    f.model = m_model->currentText();
    f.addition = m_addition->currentText();
    f.index = m_index->currentText();
    f.reading = m_reading->currentText();
    f.sphereFrom = m_sphereFrom->currentText();
    f.sphereTo = m_sphereTo->currentText();
    f.cylinderFrom = m_cylFrom->currentText();
    f.cylinderTo = m_cylTo->currentText();
    f.signs = m_signs->currentText();
    return f;
}

bool TFMkccx::query()
{
    // The condition builder validates the filter; on an error the message is shown and the
    // previous condition, page and rows stay as they were.
    const StockCondition c = stockQueryCondition(filter(), storeClause());
    if (!c.ok()) {
        ShowInfo(c.error);
        return false;
    }
    m_where = c.where;
    m_open = true;
    m_total = -1;   // not counted yet: paging does not go past what it has seen
    // Rows are fetched before counting, so the first page appears before the total is known;
    // countRows then fills the page label.
    showPage(0);
    countRows();
    // Returns whether the rows dataset is open after the fetch.
    return m_rows->isOpen();
}

int TFMkccx::pageSize() const
{
    return m_perPage->currentText().toInt();   // "全部": 0, no paging
}

int TFMkccx::pageCount() const
{
    const int size = pageSize();
    // Without paging or with no counted rows there is a single page.
    if (size <= 0 || m_total <= 0)
        return 1;
    // Rounds up: 450 rows at 200 per page give (450 + 199) / 200 = 3 pages.
    return int((m_total + size - 1) / size);
}

void TFMkccx::showPage(int page)
{
    if (!m_open)
        return;
    const int size = pageSize();
    // The upper clamp waits for the count; with 450 rows at 200 per page, a request for page 5
    // becomes 2 and reads from offset 400.
    if (m_total >= 0)
        page = qMin(page, pageCount() - 1);
    // Negative pages become 0, and without paging every request becomes page 0.
    page = size <= 0 ? 0 : qMax(0, page);
    runLogged(u"库存查询"_s, [&] {
        m_rows->close();
        m_rows->clearParams();
        m_rows->setSql(u"select * from V_spzl_kcmx where 1=1"_s);
        m_rows->appendWhere(m_where);
        // Paging by limit and offset relies on this fixed order; spid last orders rows that tie on
        // the other keys.
        m_rows->appendSql(u" order by ckmc, flbhm, spmc, ph, spid"_s);
        if (size > 0) {
            m_rows->appendSql(u" limit :vx_limit offset :vx_offset"_s);
            m_rows->setParam(u"vx_limit"_s, size);
            // The offset is computed in 64 bits: page 2 at 200 rows gives offset 400.
            m_rows->setParam(u"vx_offset"_s, qint64(page) * size);
        }
        m_rows->open();
        // m_page changes only inside the run, after the open.
        m_page = page;
    });
    applyShowRules();   // the cost columns stay hidden whatever columns the rows brought
    showPageText();
}

void TFMkccx::countRows()
{
    runLogged(u"库存查询的条数"_s, [&] {
        m_count->close();
        m_count->clearParams();
        // Counts with the same m_where as showPage, without limit or offset.
        m_count->setSql(u"select count(*) as n from V_spzl_kcmx where 1=1"_s);
        m_count->appendWhere(m_where);
        m_count->open();
        // Reads the first column of the only row.
        m_total = m_count->value(0, 0).toLongLong();
    });
    showPageText();
}

QString TFMkccx::pageText() const
{
    // A negative total is shown as 0.
    const qint64 rows = qMax<qint64>(0, m_total);
    if (pageSize() <= 0)
        return u"共 %1 条 - %2 页，每页 %3 条，当前第 %4 页"_s.arg(rows).arg(1).arg(rows).arg(1);
    // With 450 rows at 200 per page and m_page 1 this reads 共 450 条 - 3 页，每页 200 条，当前第 2 页.
    return u"共 %1 条 - %2 页，每页 %3 条，当前第 %4 页"_s.arg(rows).arg(pageCount()).arg(pageSize()).arg(m_page + 1);
}

void TFMkccx::showPageText()
{
    // The summary stays empty until a query has run and its count is in.
    m_pageLabel->setText(m_open && m_total >= 0 ? pageText() : QString());
    if (m_open)
        m_pageBox->setText(QString::number(m_page + 1));
}

QString TFMkccx::sheetTitle() const
{
    // With no category chosen the title is only the suffix.
    return m_category->currentText() + u"--盘点明细单"_s;
}

void TFMkccx::openTitle()
{
    openTitleRow(m_title, {{u"bt"_s, sheetTitle()}});
}

bool TFMkccx::printGrid()
{
    // The grid printout is titled with the login store's name and the category.
    return BusinessWindow::printGrid(m_grid, Session::current().storeName + m_category->currentText() + u"库存报表"_s,
                                     printDateText());
}

void TFMkccx::printCountSheet()
{
    // Without the 打印 right nothing is printed; BB074 then reads the title row just filled.
    if (!HaveRight(menuCode(), u"打印"_s))
        return;
    openTitle();
    printReport(u"BB074"_s, false);
}

void TFMkccx::printLabels()
{
    // Same flow as the count sheet, with report BB083.
    if (!HaveRight(menuCode(), u"打印"_s))
        return;
    openTitle();
    printReport(u"BB083"_s, false);
}

// Opens under TFMkccx's menu code with its own caption.
TFMzbxs::TFMzbxs(const QVariantMap &args) : BusinessWindow(QString::fromLatin1(TFMkccx::kMenu), u"坐标显示"_s)
{
    setObjectName(u"TFMzbxs"_s);
    setArguments(args);
    resize(1000, 640);
    m_rows = new Dataset(&TDMDB::instance().RFConn, this);
    m_rows->setObjectName(u"RFzbxs"_s);
    // m_models loads every model in the store scope once; the pinyin box narrows it without a new
    // query.
    m_models = new Dataset(&TDMDB::instance().RFConn, this);
    m_title = new Dataset(&TDMDB::instance().RFConn, this);
    m_title->setObjectName(u"RFbt"_s);   // bt: warehouse and signs, fbt: the model
    addDataset(m_rows);
    addDataset(m_title);

    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    const auto make = [this](const QString &name, const QStringList &items) {
        auto *b = new QComboBox(body());
        b->setObjectName(name);
        b->addItems(items);
        return b;
    };
    m_store = make(u"Cckbh"_s, {});
    m_pinyin = new QLineEdit(body());
    m_pinyin->setObjectName(u"Espjm"_s);
    m_model = make(u"Cpm"_s, {});
    m_model->setMinimumWidth(200);
    m_sphereSign = make(u"Cqjfh"_s, {u"-"_s, u"+"_s});
    m_cylSign = make(u"Czjfh"_s, {u"-"_s, u"+"_s});
    // Each matrix covers one of two fixed sphere ranges and one of two cylinder ranges; their
    // indexes also pick the report in reportId().
    m_sphereRange = make(u"Cqjfw"_s, {u"0.00-10.00"_s, u"10.25-20.00"_s});
    m_cylRange = make(u"Czjfw"_s, {u"0.00-2.00"_s, u"2.25-6.00"_s});
    const QList<std::pair<QString, QWidget *>> fields{
        {u"仓库"_s, m_store}, {u"拼音"_s, m_pinyin}, {u"品名"_s, m_model}, {u"球镜"_s, m_sphereSign},
        {u"柱镜"_s, m_cylSign}, {u"球镜范围"_s, m_sphereRange}, {u"柱镜范围"_s, m_cylRange}};
    for (const auto &[label, w] : fields) {
        bar->addWidget(new QLabel(label, body()));
        bar->addWidget(w);
    }
    addButton(bar, u"btOk"_s, u"确定"_s, [this] { showMatrix(); });
    addButton(bar, u"btPrint"_s, u"打印"_s, [this] { print(false); });
    addButton(bar, u"sbDesign"_s, u"设计"_s, [this] { print(true); });
    bar->addStretch();
    addButton(bar, u"sbClose"_s, u"关闭(X)"_s, [this] { close(); });

    m_grid = new PowerGrid(body());
    m_grid->setObjectName(u"SGzb"_s);
    // Cells are read-only.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outer->addWidget(m_grid, 1);

    runLogged(u"坐标显示的选择列表"_s, [&] {
        fillWarehouses(m_store, storeClause());
        m_models->setSql(u"select spbh,ppmc,ppjm from V_spzl_jp where 1=1"_s);
        m_models->appendWhere(storeClause());
        m_models->appendSql(u" order by ppmc"_s);
        m_models->open();
    });
    // An empty prefix matches every row, so the model list starts complete, each item carrying
    // spbh as its data.
    filterModels(QString());
    connect(m_pinyin, &QLineEdit::textChanged, this, &TFMzbxs::filterModels);
    FormCreate();
}

void TFMzbxs::filterModels(const QString &typed)
{
    // Narrows the opened list locally: the mnemonic starts with what was typed, any case.
    const QString prefix = typed.trimmed().toUpper();
    // After the clear, the first matching model becomes current.
    m_model->clear();
    for (int r = 0; r < m_models->rowCount(); ++r)
        if (m_models->value(r, u"ppjm"_s).toString().toUpper().startsWith(prefix))
            m_model->addItem(m_models->value(r, u"ppmc"_s).toString(), m_models->value(r, u"spbh"_s).toString());
}

bool TFMzbxs::showMatrix()
{
    // Showing the matrix needs the 打印 right, like printing it.
    if (!HaveRight(menuCode(), u"打印"_s))
        return false;
    const QString spbh = m_model->currentData().toString();
    // spbh comes from the model's item data; an empty list, for example when no mnemonic matches,
    // leaves it empty.
    if (spbh.isEmpty()) {
        ShowInfo(u"品名不能为空,请检查!"_s);
        return false;
    }
    const PowerRange sphere = PowerRange::parse(m_sphereRange->currentText());
    const PowerRange cylinder = PowerRange::parse(m_cylRange->currentText());
    // The procedure receives the warehouse code, both signs and both range texts as shown, the
    // model and the user code; its result opens in m_rows.
    bool ok = runShowing(u"统计失败"_s, [&] {
        m_rows->close();
        m_rows->openProc(u"SP_KCZBXS"_s, {{u"ckbh"_s, m_store->currentData().toString()},
                                           {u"qjfh"_s, m_sphereSign->currentText()},
                                           {u"zjfh"_s, m_cylSign->currentText()},
                                           {u"qjfw"_s, m_sphereRange->currentText()},
                                           {u"zjfw"_s, m_cylRange->currentText()},
                                           {u"spbh"_s, spbh},
                                           {u"yhbh"_s, Session::current().userCode}});
    });
    // Axes and cleared cells are set before checking ok, so a failed run still leaves an empty
    // grid of the new size.
    m_grid->setPowerAxes(sphere, cylinder);
    for (int r = 0; r < sphere.count(); ++r)   // the last matrix's cells go
        for (int c = 0; c < cylinder.count(); ++c)
            m_grid->setCellText(r, c, QString());
    if (!ok)
        return false;
    int cells = 0;
    for (int r = 0; r < m_rows->rowCount(); ++r) {
        // hh is a 1-based sphere row; hh 3 with sphere.low 0 lands on grid row 2.
        const int row = m_rows->value(r, u"hh"_s).toInt() - 1 - sphere.low;
        for (int c = 0; c < m_rows->columnCount(); ++c) {
            const QString name = m_rows->columns().at(c).name.toLower();
            const QVariant v = m_rows->value(r, c);
            // Only non-null columns whose name starts with z hold cells; hh and other fields are
            // skipped.
            if (!name.startsWith(u'z') || v.isNull())
                continue;
            // The digits after z are divided by 25: z225 gives 225 / 25 = 9, then cylinder.low is
            // subtracted.
            const int col = name.mid(1).toInt() / 25 - cylinder.low;
            // Cells outside the axes are dropped, not written.
            if (row < 0 || row >= sphere.count() || col < 0 || col >= cylinder.count())
                continue;
            // Up to ten significant digits, so 12.0 shows as 12.
            m_grid->setCellText(row, col, QString::number(v.toDouble(), 'g', 10));
            ++cells;
        }
    }
    // No written cell means no stock to show; the remembered report is cleared so print does
    // nothing until another matrix is shown.
    if (cells == 0) {
        ShowInfo(u"该品名的商品没有库存！"_s);
        m_shownReport.clear();
        return false;
    }
    // Report, model and title are captured now, so choices changed afterwards do not alter what
    // prints for the matrix on screen.
    m_shownReport = reportId();
    m_shownModel = m_model->currentText();
    m_shownTitle = u"仓库名称:"_s + m_store->currentText() + u"     球SPH("_s + m_sphereSign->currentText()
                   + u")   柱CYL("_s + m_cylSign->currentText() + u")    单位(片)"_s;
    return true;
}

QString TFMzbxs::reportId() const
{
    // 57 plus twice the sphere range index plus the cylinder range index, zero-padded to three
    // digits: (0,0), (0,1), (1,0), (1,1) give BB057, BB058, BB059, BB060.
    return u"BB%1"_s.arg(57 + 2 * m_sphereRange->currentIndex() + m_cylRange->currentIndex(), 3, 10, QLatin1Char('0'));
}

void TFMzbxs::print(bool design)
{
    // Design skips the 打印 right; plain printing needs it.
    if (!design && !HaveRight(menuCode(), u"打印"_s))
        return;
    if (m_shownReport.isEmpty())
        return;   // the rows and the report belong to the matrix shown last
    openTitleRow(m_title, {{u"bt"_s, m_shownTitle}, {u"fbt"_s, m_shownModel}});
    printReport(m_shownReport, design);
}

namespace {
// What tells the two members of the family apart.
struct SpreadSpec {
    SpreadWindow kind;
    // menu is both the registry key and the menu code given to BusinessWindow; columns is the
    // makeGrid spec.
    const char *menu, *objectName, *columns;
};
const SpreadSpec kSpreads[] = {
    {SpreadWindow::Distribution, "402", "TFMkcspfb", "ckmc 仓库|flbhm 商品分类|spmc 商品名称|kcsl 库存数量"},
    {SpreadWindow::Supplier, "403", "TFMgyskc", "ckmc 仓库|flbhm 商品分类|pppm 商品名称|kcsl 库存数量|cbje 成本金额#2"},
};
const SpreadSpec &spreadSpec(SpreadWindow kind)
{
    // Any kind other than Distribution maps to the supplier entry.
    return kSpreads[kind == SpreadWindow::Distribution ? 0 : 1];
}
} // namespace

StockSpreadWindow::StockSpreadWindow(SpreadWindow kind, const QVariantMap &args)
    : BusinessWindow(QString::fromLatin1(spreadSpec(kind).menu)), m_kind(kind)
{
    const SpreadSpec &spec = spreadSpec(kind);
    // The kind decides which widgets exist: only the supplier kind creates m_supplier and
    // m_summed, only the distribution kind m_sphere, m_cylinder and m_reading, and every later use
    // checks the kind first.
    const bool supplier = kind == SpreadWindow::Supplier;
    setObjectName(QString::fromLatin1(spec.objectName));
    setArguments(args);
    resize(900, 600);
    m_rows = new Dataset(&TDMDB::instance().RFConn, this);
    m_rows->setObjectName(u"RFkcfb"_s);
    m_title = new Dataset(&TDMDB::instance().RFConn, this);
    m_title->setObjectName(u"RFbt"_s);   // one row: bt title, fbt subtitle, yc "1" leaves costs out
    addDataset(m_rows);
    addDataset(m_title);

    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    addButton(bar, u"btDetail"_s, u"明细查询"_s, [this] { query(SpreadMode::Detail); });
    addButton(bar, u"btModel"_s, u"模糊查询"_s, [this] { query(SpreadMode::ByModel); });
    addButton(bar, u"btPrint"_s, u"打印"_s, [this] { print(); });
    addButton(bar, u"btExcel"_s, u"导出"_s, [this] { exportGrid(m_grid); });
    // Design uses the report of the current kind and checkbox, with a title built for the last
    // query mode.
    addButton(bar, u"sbDesign"_s, u"设计"_s, [this] {
        openTitle();
        printReport(reportId(), true);
    });
    bar->addStretch();
    addButton(bar, u"sbClose"_s, u"关闭(X)"_s, [this] { close(); });

    auto *form = new QHBoxLayout;
    outer->addLayout(form);
    const auto put = [&](const QString &label, QWidget *w, const QString &name) {
        w->setObjectName(name);
        form->addWidget(new QLabel(label, body()));
        form->addWidget(w);
    };
    if (supplier) {
        m_supplier = new QComboBox(body());
        m_supplier->setMinimumWidth(160);
        put(u"供应商"_s, m_supplier, u"Cgys"_s);
        // This 查询 button opens a supplier picker rather than running the stock query.
        addButton(form, u"btGys"_s, u"查询"_s, [this] { pickSupplier(); });
    }
    m_category = new QComboBox(body());
    put(u"商品分类"_s, m_category, u"Cflbhm"_s);
    m_pinyin = new QLineEdit(body());
    put(u"拼音"_s, m_pinyin, u"Espjm"_s);
    m_brand = new QComboBox(body());
    put(u"品牌"_s, m_brand, u"Cpp"_s);
    m_model = new QComboBox(body());
    put(u"品名型号"_s, m_model, u"Cpm"_s);
    if (supplier) {
        m_summed = new QCheckBox(u"品名规格汇总"_s, body());
        m_summed->setObjectName(u"Chz"_s);
        form->addWidget(m_summed);
    } else {
        m_sphere = new QComboBox(body());
        m_sphere->addItems(sphereList());
        put(u"球镜"_s, m_sphere, u"Cqj"_s);
        m_cylinder = new QComboBox(body());
        m_cylinder->addItems(QStringList{QString()} + quarters(0, 40));
        put(u"柱镜"_s, m_cylinder, u"Czj"_s);
        m_reading = new QComboBox(body());
        m_reading->addItems(QStringList{QString()} + quarters(0, 24, u"+"_s));
        put(u"屈光度"_s, m_reading, u"Cqgd"_s);
    }
    form->addStretch();

    m_grid = makeGrid(this, m_rows, u"DBGrid1"_s, 1, QString::fromUtf8(spec.columns));
    // Only the supplier grid has a cost column.
    if (supplier)
        setCostFields({u"cbje"_s});
    outer->addWidget(m_grid, 1);

    runLogged(u"库存窗口的选择列表"_s, [&] {
        Dataset ds(&TDMDB::instance().RFConn);
        ds.open(u"select bh,mc from V_sjzd_flbh order by bh"_s);
        refill(m_category, pickList(ds, u"mc"_s));
        // Distribution needs no supplier list, so the run ends here.
        if (!supplier)
            return;
        ds.close();
        ds.setSql(u"select gysbh,gysmc from V_gyszl_xz where 1=1"_s);
        ds.appendWhere(storeClause());
        ds.appendSql(u" order by gysbh"_s);
        ds.open();
        // Suppliers carry gysbh as item data behind an empty first entry.
        m_supplier->addItem(QString(), QString());
        for (int r = 0; r < ds.rowCount(); ++r)
            m_supplier->addItem(ds.value(r, u"gysmc"_s).toString(), ds.value(r, u"gysbh"_s).toString());
    });
    // Brands initially span every category with no pinyin; with no brand the model list is only
    // the empty entry.
    refill(m_brand, brandList({}, {}, storeClause()));
    refill(m_model, modelList({}, storeClause()));

    // Distribution runs its detail query, supplier stock its brand-and-model query.
    const SpreadMode onChoice = supplier ? SpreadMode::ByModel : SpreadMode::Detail;
    connect(m_category, &QComboBox::activated, this, [this, onChoice, supplier] {
        // Clearing text that was there fires textChanged, so for supplier stock the grid's row
        // filter is dropped too.
        m_pinyin->clear();
        if (!supplier)
            for (QComboBox *b : {m_sphere, m_cylinder, m_reading})
                b->setCurrentIndex(0);
        refill(m_brand, brandList(m_category->currentText(), {}, storeClause()));
        // The brand list was just rebuilt with the empty entry current, so models reset to the
        // empty entry.
        refill(m_model, modelList({}, storeClause()));
        query(onChoice);
    });
    connect(m_brand, &QComboBox::activated, this, [this, onChoice] {
        refill(m_model, modelList(m_brand->currentText(), storeClause()));
        query(onChoice);
    });
    connect(m_model, &QComboBox::activated, this, [this, onChoice] { query(onChoice); });
    connect(m_pinyin, &QLineEdit::returnPressed, this, [this, onChoice, supplier] {
        refill(m_brand, brandList(m_category->currentText(), m_pinyin->text(), storeClause()));
        // Supplier stock narrows its grid locally as text is typed, so Enter only rebuilds the
        // brand list.
        if (!supplier)
            query(onChoice);
    });
    if (supplier) {
        connect(m_supplier, &QComboBox::activated, this, [this] { query(SpreadMode::ByModel); });
        connect(m_pinyin, &QLineEdit::textChanged, this, [this](const QString &typed) { narrowByPinyin(typed); });
    }
    else
        for (QComboBox *b : {m_sphere, m_cylinder, m_reading})
            connect(b, &QComboBox::activated, this, [this] { query(SpreadMode::Detail); });
    FormCreate();
}

BusinessWindow *StockSpreadWindow::pickSupplier()
{
    // The supplier window in its pick mode for this window (scoped by 403's "查本门店"); a
    // supplier this window lists is chosen as if from the list, which runs the query.
    QPointer<StockSpreadWindow> self(this);
    // QPointer guards the callback: if this window is gone when a pick arrives, nothing happens.
    return openSupplierPicker(9, [self](const QList<SupplierPick> &picks) {
        if (self && choosePickIfListed(self->m_supplier, picks, u"gysbh"_s))
            self->query(SpreadMode::ByModel);
    });
}

void StockSpreadWindow::narrowByPinyin(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        // An empty or blank entry removes the row filter and shows every row.
        m_grid->setRowFilter({});
        return;
    }
    // A row stays visible when its spjm contains the text in any case, e.g. ab keeps a row whose
    // spjm is XABC.
    m_grid->setRowFilter([this, text](int row) {
        return m_rows->value(row, u"spjm"_s).toString().contains(text, Qt::CaseInsensitive);
    });
}

SpreadFilter StockSpreadWindow::filter() const
{
    SpreadFilter f;
    f.category = m_category->currentText();
    f.pinyin = m_pinyin->text();
    f.brand = m_brand->currentText();
    f.model = m_model->currentText();
    // Reads only the widgets that exist for this kind.
    if (m_kind == SpreadWindow::Supplier) {
        f.supplier = m_supplier->currentData().toString();
        f.summed = m_summed->isChecked();
    } else {
        f.sphere = m_sphere->currentText();
        f.cylinder = m_cylinder->currentText();
        f.reading = m_reading->currentText();
    }
    return f;
}

bool StockSpreadWindow::query(SpreadMode mode)
{
    // spreadQuery builds select, where and tail from kind, mode and filter; an error leaves the
    // previous rows and mode.
    const SpreadQuery q = spreadQuery(m_kind, mode, filter(), storeClause());
    if (!q.ok()) {
        ShowInfo(q.error);
        return false;
    }
    // The mode is stored before the fetch, so openTitle names the last requested mode even if the
    // open fails.
    m_mode = mode;
    const bool ok = runLogged(windowTitle(), [&] {
        m_rows->close();
        m_rows->clearParams();
        m_rows->setSql(q.select);
        m_rows->appendWhere(q.where);
        m_rows->appendSql(q.tail);
        m_rows->open();
    });
    applyShowRules();
    // Status panel 0 shows the row count, or 0 when the dataset did not open.
    setStatusPanel(0, QString::number(m_rows->isOpen() ? m_rows->rowCount() : 0));
    return ok;
}

bool StockSpreadWindow::hideCost() const
{
    const Session &s = Session::current();
    // Costs are hidden for anyone who is neither admin nor allowed maySeeCost.
    return !s.isAdmin() && !s.maySeeCost;
}

QString StockSpreadWindow::reportId() const
{
    if (m_kind == SpreadWindow::Distribution)
        return u"BB075"_s;
    // Supplier stock picks the summed report when 品名规格汇总 is checked at print time.
    return m_summed->isChecked() ? u"BB091"_s : u"BB076"_s;
}

void StockSpreadWindow::openTitle()
{
    const QString how = m_mode == SpreadMode::Detail ? u"[明细查询]"_s : u"[模糊查询]"_s;
    QString title, subtitle;
    if (m_kind == SpreadWindow::Distribution) {
        title = m_category->currentText() + how + u"库存"_s;
    } else {
        title = how + u"供应商库存"_s;
        // The subtitle names the supplier and, when one is chosen, the category.
        subtitle = u"供应商:"_s + m_supplier->currentText();
        if (!m_category->currentText().isEmpty())
            subtitle += u"     商品分类:"_s + m_category->currentText();
    }
    // yc carries hideCost as 1 or 0.
    openTitleRow(m_title, {{u"bt"_s, title}, {u"fbt"_s, subtitle}, {u"yc"_s, hideCost() ? u"1"_s : u"0"_s}});
}

void StockSpreadWindow::print()
{
    if (!HaveRight(menuCode(), u"打印"_s))
        return;
    openTitle();
    printReport(reportId(), false);
}

void registerInventoryWindows(WindowRegistry &r)
{
    // Each spec is registered under its menu code; kind is copied into the factory so each entry
    // builds its own variant.
    for (const SpreadSpec &s : kSpreads) {
        const SpreadWindow kind = s.kind;
        r.registerWindow(QString::fromLatin1(s.menu), [kind](const QVariantMap &a) { return new StockSpreadWindow(kind, a); });
    }
    // The matrix window is registered by object name with its caption, besides being opened
    // directly from the stock window's button.
    r.registerWindow(u"TFMzbxs"_s, u"坐标显示"_s, [](const QVariantMap &a) { return new TFMzbxs(a); });
    r.registerWindow(QString::fromLatin1(TFMkccx::kMenu), [](const QVariantMap &a) { return new TFMkccx(a); });
}

} // namespace vx::inventory

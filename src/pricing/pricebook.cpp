/*
 * Loads and saves the price grid of one price window for the chosen tab, product and store, in one
 * of three layouts. A sphere × cylinder matrix, a list of powers of one product, or a list of
 * products. setTab() picks the tab; ready() checks the selection, and load() fills a PowerCells
 * grid from VX_spjgb or the catalogue. save() writes back the edited cells, either staged through
 * SP_JGB or directly through the datasets read by load(). The datasets and index lists filled by
 * load() are what saveDirect() later updates, so a save needs a load of the same selection first.
 */
#include "pricing/pricebook.h"

#include "data/dataerror.h"
#include "data/wire.h"

#include <QHash>

#include <cstring>

#include <vector>

namespace vx::pricing {

using namespace Qt::StringLiterals;

namespace {

const QString kSaveFailed = u"保存失败"_s;
const QString kNoStore = u"请选择门店信息!"_s;
// Rows of a matrix answer to a batch: a whole tab (121 x 25) in one.
constexpr int kMatrixBatch = 4096;

// One pending price change, collected while the cells are read and written only once every cell
// has parsed.
struct Change {
    int row;          // dataset row
    double value;
};

} // namespace

PriceBook::PriceBook(Connection *c, PriceWindow kind, RightCheck have, SqlWhere productClause)
    : products(c), brands(c), stores(c), rows(c), catalogue(c), itemRows(c), m_conn(c), m_spec(priceWindow(kind)),
      m_have(std::move(have)), m_clause(std::move(productClause))
{
    rows.setUpdateTable(u"VX_spjgb"_s);
    rows.setKeyFields({u"id"_s});
    itemRows.setUpdateTable(u"VX_spjgb"_s);
    itemRows.setKeyFields({u"id"_s});
    catalogue.setUpdateTable(u"VX_spzl"_s);
    catalogue.setKeyFields({u"id"_s});
    catalogue.setReadOnlyFields({u"pmgg"_s});
}

void PriceBook::openLists()
{
    products.setSql(u"select spbh, flbh, ppmc, pp, pm from V_spzl where flbh in ('13100', '13101', '13106') "
                    "and ty = 'N'"_s);
    products.clearParams();
    products.appendWhere(m_clause);
    products.appendSql(u"order by pp, pm"_s);
    products.open();
    brands.setSql(u"select pp, flbh from VX_spzl where flbh in ('13104', '13105') and ty = 'N'"_s);
    brands.clearParams();
    brands.appendWhere(m_clause);
    brands.appendSql(u"group by pp, flbh order by flbh, pp"_s);
    brands.open();
}

void PriceBook::openStores()
{
    stores.setSql(u"select mdbh, mdmc from VX_mdzl where ty = 'N'"_s);
    stores.clearParams();
    stores.appendWhere(m_clause);
    stores.appendSql(u"order by mdbh"_s);
    stores.open();
}

void PriceBook::setTab(const QString &flbh)
{
    // Changing tabs drops the selection and every dataset read for the previous tab, so a save
    // cannot reach the old rows.
    m_tab = productCategory(flbh);
    m_product.clear();
    m_brand.clear();
    m_headings.clear();
    m_items.clear();
    rows.close();
    m_matrix.clear();
    catalogue.close();
    itemRows.close();
    if (m_tab && layoutOf(*m_tab) == TabLayout::Matrix) {
        // The signs are read from the old rules before these are rebuilt, so the user's sign
        // choice carries over to the new matrix tab.
        const QChar s = m_rules.sphereSign(), c = m_rules.cylinderSign();
        m_rules = PowerRules(m_tab->sphere, m_tab->cylinder);
        m_rules.setSigns(s, c);
    }
}

TabLayout PriceBook::layout() const
{
    return m_tab ? layoutOf(*m_tab) : TabLayout::ProductList;
}

QList<ValueColumn> PriceBook::valueColumns() const
{
    // Matrix tabs also use the product list columns here.
    return layout() == TabLayout::PowerList ? m_spec.powerListColumns : m_spec.productListColumns;
}

int PriceBook::cellRows() const
{
    if (!m_tab)
        return 0;
    if (layout() == TabLayout::Matrix)
        return m_rules.rowCount();
    // List layouts have one grid row per heading; column 0 holds the item number and the value
    // columns follow it.
    return m_headings.size();
}

int PriceBook::cellCols() const
{
    if (!m_tab)
        return 0;
    if (layout() == TabLayout::Matrix)
        return m_rules.colCount();
    return 1 + int(valueColumns().size());
}

int PriceBook::editableColumn() const
{
    const QList<ValueColumn> cols = valueColumns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).editable)
            return i + 1;
    return -1;
}

QString PriceBook::listItem(int row) const
{
    return m_items.value(row);
}

QString PriceBook::cellText(const QVariant &value)
{
    // A NULL price shows as an empty cell rather than 0.
    return value.isNull() ? QString() : priceText(value.toDouble());
}

bool PriceBook::ready(Outcome *o) const
{
    // Nothing means the selection is incomplete and no message is owed. Refused with kNoStore is
    // set only when a store-level window has no store.
    o->result = Outcome::Nothing;
    if (!m_tab)
        return false;
    switch (layout()) {
    case TabLayout::Matrix:
    case TabLayout::PowerList:
        if (m_product.isEmpty())
            return false;
        break;
    case TabLayout::ProductList:
        if (m_tab->kind == ProductCategory::Brand && m_brand.isEmpty())
            return false;
        break;
    }
    if (m_spec.level == 1 && m_store.isEmpty()) {
        o->result = Outcome::Refused;
        o->message = kNoStore;
        return false;
    }
    return true;
}

void PriceBook::setSigns(QChar sphere, QChar cylinder, PowerCells &cells)
{
    m_rules.setSigns(sphere, cylinder);
    if (layout() == TabLayout::Matrix)
        placeMatrix(cells);
}

PriceBook::Outcome PriceBook::load(PowerCells &cells)
{
    Outcome o;
    if (!ready(&o))
        return o;
    try {
        switch (layout()) {
        case TabLayout::Matrix:
            return loadMatrix(cells);
        case TabLayout::PowerList:
            return loadPowerList(cells);
        case TabLayout::ProductList:
            return loadProductList(cells);
        }
    } catch (const DataError &e) {
        o.result = Outcome::Failed;
        o.message = e.message();
        o.reason = e.message();
    }
    return o;
}

int PriceBook::MatrixRows::axisIndex(Axis &axis, const char *utf8, qsizetype size)
{
    // A power text is a few bytes: its bytes are its key, without a string made per row.
    if (size <= 7) {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, utf8, size_t(size));
        bytes[7] = static_cast<unsigned char>(size);
        quint64 key = 0;
        std::memcpy(&key, bytes, sizeof key);
        const auto it = axis.shortIndex.constFind(key);
        if (it != axis.shortIndex.constEnd())
            return it.value();
        // A new text gets the next index, so indexes follow the order in which texts first appear.
        const int i = int(axis.texts.size());
        axis.texts << QString::fromUtf8(utf8, size);
        axis.shortIndex.insert(key, i);
        return i;
    }
    const auto it = axis.index.constFind(QByteArray::fromRawData(utf8, size));
    if (it != axis.index.constEnd())
        return it.value();
    const int i = int(axis.texts.size());
    axis.texts << QString::fromUtf8(utf8, size);
    axis.index.insert(QByteArray(utf8, size), i);
    return i;
}

int PriceBook::MatrixRows::axisIndex(Axis &axis, const QVariant &value)
{
    // A NULL power gives -1, which add() counts but does not place.
    if (value.isNull())
        return -1;
    const QByteArray t = value.toString().toUtf8();
    return axisIndex(axis, t.constData(), t.size());
}

void PriceBook::MatrixRows::clear()
{
    *this = MatrixRows();
}

void PriceBook::MatrixRows::add(int sphere, int cylinder, double value)
{
    // Rows with a NULL power still count toward the rows reported, though they never reach a cell.
    if (sphere >= 0 && cylinder >= 0)
        cells.push_back({sphere, cylinder, value});
    ++count;
}

PriceBook::Outcome PriceBook::loadMatrix(PowerCells &cells)
{
    // The sales windows read what the cells show; the purchase and cost windows also the rows'
    // keys, which their save updates.
    const QString columns = u"qj, zj, "_s + m_spec.matrixField + (m_spec.staged ? QString() : u", spid, id"_s);
    QVariantMap params{{u"spbh"_s, m_product}};
    QString sql;
    // Level 0 reads the company prices (djnb = 0); level 1 reads the chosen store's prices (djnb =
    // 1).
    if (m_spec.level == 0) {
        sql = u"select %1 from VX_spjgb where spbh = :spbh and djnb = 0"_s.arg(columns);
    } else {
        sql = u"select %1 from VX_spjgb where spbh = :spbh and djnb = 1 and mdbh = :mdbh"_s.arg(columns);
        params.insert(u"mdbh"_s, m_store);
    }
    m_matrix.clear();
    if (m_spec.staged) {
        readMatrix(sql, params);
    } else {
        rows.setSql(sql);
        for (auto it = params.constBegin(); it != params.constEnd(); ++it)
            rows.setParam(it.key(), it.value());
        rows.open();
        const int n = rows.rowCount();
        for (int i = 0; i < n; ++i)
            m_matrix.add(MatrixRows::axisIndex(m_matrix.spheres, rows.value(i, 0)),
                         MatrixRows::axisIndex(m_matrix.cylinders, rows.value(i, 1)), rows.value(i, 2).toDouble());
    }
    placeMatrix(cells);
    Outcome o;
    o.result = Outcome::Done;
    o.rows = m_matrix.count;
    return o;
}

void PriceBook::readMatrix(const QString &sql, const QVariantMap &params)
{
    // The answer is read straight into the compact rows as it streams in: no dataset, no value
    // boxed per cell. A full tab comes in one batch.
    QCborMap f;
    f.insert(u"sql"_s, sql);
    f.insert(u"params"_s, Connection::paramsToCbor(params));
    f.insert(u"pack"_s, true);
    f.insert(u"stream"_s, kMatrixBatch);
    f.insert(u"first"_s, kMatrixBatch);
    // The frames are kept as they come (their bytes shared, not copied) and read once the
    // stream has let go, so a bad answer is thrown outside the transport's hands.
    QList<Column> cols;
    QList<QCborValue> frames;
    m_conn->stream(u"query"_s, f, [&](const QCborMap &frame) {
        if (frame.contains(u"cols"_s))
            cols = Connection::columnsFromCbor(frame.value(u"cols"_s));
        frames << (frame.contains(u"rows"_s) ? frame.value(u"rows"_s) : frame.value(u"data"_s));
        return true;
    });
    // At least the sphere, cylinder and price columns must be present, or the answer is refused.
    if (cols.size() < 3)
        throw DataError(u"服务器返回了无效的应答"_s);
    const FieldType valueType = cols.at(2).type;
    for (const QCborValue &frame : std::as_const(frames)) {
        if (frame.isArray()) {   // rows from a server that does not pack
            for (const QVariantList &r : Connection::rowsFromCbor(frame, cols))
                m_matrix.add(MatrixRows::axisIndex(m_matrix.spheres, r.value(0)),
                             MatrixRows::axisIndex(m_matrix.cylinders, r.value(1)),
                             Connection::typed(r.value(2), valueType).toDouble());
            continue;
        }
        wire::PackedReader in(frame.toByteArray());
        auto axis = [&](MatrixRows::Axis &ax) {
            const char *utf8 = nullptr;
            qsizetype size = 0;
            // Text values take the no-copy path; anything else is read as a variant and converted
            // to text.
            return in.nextText(&utf8, &size) ? MatrixRows::axisIndex(ax, utf8, size)
                                             : MatrixRows::axisIndex(ax, in.next());
        };
        while (!in.atEnd()) {
            const int sphere = axis(m_matrix.spheres);
            const int cylinder = axis(m_matrix.cylinders);
            const QVariant v = in.next();
            // A double is used as is; any other type is converted through the third column's
            // declared type.
            const double value = v.metaType().id() == QMetaType::Double ? v.toDouble()
                                                                        : Connection::typed(v, valueType).toDouble();
            // Columns beyond the first three are read and dropped, so the reader stays aligned on
            // the next row.
            for (qsizetype k = 3; k < cols.size(); ++k)
                in.next();
            m_matrix.add(sphere, cylinder, value);
        }
    }
}

void PriceBook::placeMatrix(PowerCells &cells) const
{
    const int nr = m_rules.rowCount();
    const int nc = m_rules.colCount();
    // Cells with no row read stay at 0.0.
    std::vector<double> prices(size_t(nr) * nc);
    if (cells.cellRows() != nr || cells.cellCols() != nc)
        cells.setCellSize(nr, nc);
    // Each distinct power text is read once into its row or column of the quadrant, not again
    // for every cell it heads.
    std::vector<int> rowOf, colOf;
    rowOf.reserve(size_t(m_matrix.spheres.texts.size()));
    colOf.reserve(size_t(m_matrix.cylinders.texts.size()));
    for (const QString &t : m_matrix.spheres.texts)
        rowOf.push_back(m_rules.rowOf(t));
    for (const QString &t : m_matrix.cylinders.texts)
        colOf.push_back(m_rules.colOf(t));
    for (const MatrixRows::Cell &cell : m_matrix.cells) {
        // A power outside the rules' quadrant maps to -1 and its row is skipped. When two rows
        // share a power, the later one wins.
        const int r = rowOf[size_t(cell.sphere)];
        const int c = colOf[size_t(cell.cylinder)];
        if (r >= 0 && c >= 0)
            prices[size_t(r) * nc + c] = cell.value;
    }
    cells.setCellPrices(prices);
}

PriceBook::Outcome PriceBook::loadPowerList(PowerCells &cells)
{
    if (m_spec.level == 1) {
        // The store's rows are made from the company's the first time the store shows them.
        Dataset have(m_conn, u"select count(*) from VX_spjgb where spbh = :spbh and djnb = 1 and mdbh = :mdbh"_s);
        have.setParam(u"spbh"_s, m_product);
        have.setParam(u"mdbh"_s, m_store);
        have.open();
        // Asks the server procedure to create this store's rows for the product when none exist
        // yet, before they are read.
        if (have.value(0, 0).toLongLong() == 0)
            m_conn->call(u"SP_LHCJ_jgb"_s, {{u"spid"_s, m_product}, {u"mdbh"_s, m_store}, {u"pp"_s, QString()},
                                            {u"no"_s, 1}});
        rows.setSql(u"select lsjg, cgjg, cbjg, yjg, xh, spid, qgd, id from VX_spjgb where spbh = :spbh "
                    "and djnb = 1 and mdbh = :mdbh"_s);
        rows.setParam(u"mdbh"_s, m_store);
    } else {
        rows.setSql(u"select lsjg, cgjg, cbjg, xh, spid, qgd, id from VX_spjgb where spbh = :spbh and djnb = 0"_s);
    }
    rows.setParam(u"spbh"_s, m_product);
    rows.open();
    // Every power of the list has its row, whatever the rows read hold.
    m_headings.clear();
    m_items.clear();
    for (int i = 0; i < m_tab->sphere.count(); ++i) {
        m_headings << m_tab->sphere.heading(i);
        // Each heading gets its item number from the product and the "+"-signed power.
        m_items << readingItemNumber(m_product, u"+"_s + m_tab->sphere.heading(i));
    }
    const QList<ValueColumn> cols = valueColumns();
    const int nc = 1 + int(cols.size());
    QList<QString> texts(m_headings.size() * nc);
    cells.setCellSize(int(m_headings.size()), nc);
    for (int r = 0; r < m_items.size(); ++r)
        texts[r * nc] = m_items.at(r);
    const int qgd = rows.indexOf(u"qgd"_s);
    for (int i = 0; i < rows.rowCount(); ++i) {
        QChar sign;
        int q = 0;
        // Rows whose qgd does not parse or is negative are skipped, since the list holds only "+"
        // powers.
        if (!power::parse(rows.value(i, qgd).toString(), &sign, &q) || sign == u'-')
            continue;
        const int r = m_tab->sphere.indexOf(q);
        if (r < 0)
            continue;
        for (int k = 0; k < cols.size(); ++k)
            texts[r * nc + 1 + k] = cellText(rows.value(i, cols.at(k).field));
    }
    cells.setCellTexts(texts);
    Outcome o;
    o.result = Outcome::Done;
    o.rows = rows.rowCount();
    return o;
}

PriceBook::Outcome PriceBook::loadProductList(PowerCells &cells)
{
    const bool byBrand = m_tab->kind == ProductCategory::Brand;
    if (m_spec.level == 1) {
        // Level 1 first has the server make the store's rows for the whole tab, or for the chosen
        // brand only: no is 2 with a brand and 3 without.
        m_conn->call(u"SP_LHCJ_jgb"_s, {{u"spid"_s, m_tab->code}, {u"mdbh"_s, m_store},
                                        {u"pp"_s, byBrand ? m_brand : QString()}, {u"no"_s, byBrand ? 2 : 3}});
        // The outer "select * ... t where 1=1" lets the scope clause and the ordering apply to the
        // derived columns, pmgg among them.
        catalogue.setSql(u"select * from (select a.id, a.flbh, a.spbh, a.pp, a.pm, "
                         "coalesce(a.pp, '') || coalesce(a.pm, '') as pmgg, a.mdbh, b.lsjg, b.cgjg, b.cbjg, b.yjg "
                         "from VX_spzl a join VX_spjgb b on b.spid = a.spbh and b.djnb = 1 and b.mdbh = :md "
                         "where a.flbh = :flbh and a.ty = 'N'"_s
                         + (byBrand ? u" and a.pp = :pp"_s : QString()) + u") t where 1=1"_s);
        catalogue.clearParams();
        catalogue.setParam(u"md"_s, m_store);
    } else {
        catalogue.setSql(u"select * from (select id, flbh, spbh, pp, pm, pmjm, "
                         "coalesce(pp, '') || coalesce(pm, '') as pmgg, xsdj, cgdj, cbdj, mdbh from VX_spzl "
                         "where flbh = :flbh and ty = 'N'"_s
                         + (byBrand ? u" and pp = :pp"_s : QString()) + u") t where 1=1"_s);
        catalogue.clearParams();
    }
    catalogue.setParam(u"flbh"_s, m_tab->code);
    if (byBrand)
        catalogue.setParam(u"pp"_s, m_brand);
    catalogue.appendWhere(m_clause);
    catalogue.appendSql(u"order by pp, pm"_s);
    catalogue.open();

    if (!m_spec.staged) {
        // The company rows of the listed products, which the save updates beside the catalogue.
        itemRows.setSql(u"select spid, cgjg, cbjg, id from VX_spjgb where djnb = 0 and spid in "
                        "(select spbh from VX_spzl where flbh = :flbh"_s
                        + (byBrand ? u" and pp = :pp"_s : QString()));
        itemRows.clearParams();
        itemRows.setParam(u"flbh"_s, m_tab->code);
        if (byBrand)
            itemRows.setParam(u"pp"_s, m_brand);
        itemRows.appendWhere(m_clause);
        itemRows.appendSql(u") order by spid"_s);
        itemRows.open();
    }

    m_headings.clear();
    m_items.clear();
    const QList<ValueColumn> cols = valueColumns();
    const int nc = 1 + int(cols.size());
    // Brand tabs head each row with the name alone; other tabs use brand plus name.
    const int head = catalogue.indexOf(byBrand ? u"pm"_s : u"pmgg"_s);
    const int spbh = catalogue.indexOf(u"spbh"_s);
    QList<QString> texts(catalogue.rowCount() * nc);
    for (int i = 0; i < catalogue.rowCount(); ++i) {
        m_headings << catalogue.value(i, head).toString();
        m_items << catalogue.value(i, spbh).toString();
        texts[i * nc] = m_items.last();
        for (int k = 0; k < cols.size(); ++k)
            texts[i * nc + 1 + k] = cellText(catalogue.value(i, cols.at(k).field));
    }
    cells.setCellSize(catalogue.rowCount(), nc);
    cells.setCellTexts(texts);
    Outcome o;
    o.result = Outcome::Done;
    o.rows = catalogue.rowCount();
    return o;
}

PriceBook::Outcome PriceBook::save(const PowerCells &cells)
{
    Outcome o;
    // A missing "新建" right refuses with no message, before the selection is even checked.
    if (!m_have(m_spec.menuCode, u"新建"_s)) {
        o.result = Outcome::Refused;
        return o;
    }
    if (!ready(&o))
        return o;
    return m_spec.staged ? saveStaged(cells) : saveDirect(cells);
}

PriceBook::Outcome PriceBook::saveStaged(const PowerCells &cells)
{
    Outcome o;
    o.result = Outcome::Failed;
    // The outcome starts as a failure, so every early return reports "保存失败".
    o.message = kSaveFailed;
    // A staged row names the product and the power; the server derives the item number from
    // them, as every item number is derived. The rows go as value lists under one list of
    // names (SP_JGB's "cols"): a full tab is thousands of rows.
    const QVariantList cols{u"spbh"_s, u"qj"_s, u"zj"_s, u"qgd"_s, u"lsjg"_s, u"djnb"_s, u"mdbh"_s};
    QVariantList staged;
    const QVariant level = m_spec.level;
    // A company-level row sends NULL for the store, and the level doubles as djnb.
    const QVariant store = m_spec.level == 1 ? QVariant(m_store) : QVariant();
    const QVariant product = m_product;
    // A cell that does not parse stops the whole save and names its first 20 characters. Cells
    // that parse as empty are skipped, and nothing is sent.
    auto stage = [&](const QString &text, const QVariant &spbh, const QVariant &qj, const QVariant &zj,
                     const QVariant &qgd) {
        const CellValue v = parseCell(CellKind::Price, text);
        if (!v.ok) {
            o.reason = u"单价[%1]不是数字"_s.arg(text.left(20));
            return false;
        }
        if (!v.empty)
            staged << QVariant(QVariantList{spbh, qj, zj, qgd, v.price, level, store});
        return true;
    };
    switch (layout()) {
    case TabLayout::Matrix: {
        QVariantList spheres, cylinders;
        for (int r = 0; r < m_rules.rowCount(); ++r)
            spheres << m_rules.sphereText(r);
        for (int c = 0; c < m_rules.colCount(); ++c)
            cylinders << m_rules.cylinderText(c);
        staged.reserve(m_rules.rowCount() * m_rules.colCount());
        // Cells are walked column by column. Hidden rows and columns, blank cells and, when the
        // spec asks for it, the plano cell are left out.
        for (int c = 0; c < m_rules.colCount(); ++c)
            for (int r = 0; r < m_rules.rowCount(); ++r) {
                if (m_rules.rowHidden(r) || m_rules.colHidden(c))
                    continue;
                if (m_spec.skipsPlanoCell && m_rules.isZeroCell(r, c))
                    continue;
                const QString text = cells.cellText(r, c);
                if (text.trimmed().isEmpty())
                    continue;
                if (!stage(text, product, spheres.at(r), cylinders.at(c), QVariant()))
                    return o;
            }
        break;
    }
    case TabLayout::PowerList:
    case TabLayout::ProductList: {
        const int col = editableColumn();
        const bool power = layout() == TabLayout::PowerList;
        for (int r = 0; r < m_items.size(); ++r) {
            const QString text = cells.cellText(r, col);
            if (text.trimmed().isEmpty())
                continue;
            // A power row names the product and its "+" power; a product row names the item number
            // alone.
            const bool ok = power ? stage(text, product, QVariant(), QVariant(), QString(u"+"_s + m_headings.at(r)))
                                  : stage(text, m_items.at(r), QVariant(), QVariant(), QVariant());
            if (!ok)
                return o;
        }
        break;
    }
    }
    try {
        // With nothing staged no call is made, and the save still reports success with 0 rows.
        if (!staged.isEmpty())
            m_conn->call(u"SP_JGB"_s, {{u"cols"_s, cols}, {u"rows"_s, staged}});
    } catch (const DataError &e) {
        o.reason = e.message();
        return o;
    }
    o.result = Outcome::Done;
    o.message = u"保存成功"_s;
    o.rows = int(staged.size());
    return o;
}

PriceBook::Outcome PriceBook::saveDirect(const PowerCells &cells)
{
    Outcome o;
    o.result = Outcome::Failed;
    o.message = kSaveFailed;
    const bool productList = layout() == TabLayout::ProductList;
    // The product list updates its company price rows (itemRows) as well as the catalogue; the
    // other layouts update the rows read by load().
    Dataset &prices = productList ? itemRows : rows;
    // Without rows read by load() there is nothing to update, so the save fails with a reason.
    if (productList ? (!catalogue.isOpen() || catalogue.isEmpty()) : (!rows.isOpen() || rows.isEmpty())) {
        o.reason = u"没有读取到价格记录"_s;
        return o;
    }
    QHash<QString, int> priceRow;
    if (prices.isOpen()) {
        const int spid = prices.indexOf(u"spid"_s);
        for (int i = 0; i < prices.rowCount(); ++i)
            priceRow.insert(prices.value(i, spid).toString(), i);
    }
    QHash<QString, int> catalogueRow;
    if (productList) {
        const int spbh = catalogue.indexOf(u"spbh"_s);
        for (int i = 0; i < catalogue.rowCount(); ++i)
            catalogueRow.insert(catalogue.value(i, spbh).toString(), i);
    }
    // Every cell is read before anything changes: a cell that is not a number stops the save.
    QList<Change> priceChanges, catalogueChanges;
    // An empty cell is skipped before the number check, so clearing a cell never clears a stored
    // price.
    auto take = [&](const QString &item, const QString &text) {
        const CellValue v = parseCell(CellKind::Price, text);
        if (v.empty)
            return true;
        if (!v.ok) {
            o.reason = u"单价[%1]不是数字"_s.arg(text.left(20));
            return false;
        }
        // Items without a company row are left alone.
        if (const auto it = priceRow.constFind(item); it != priceRow.constEnd())
            priceChanges << Change{it.value(), v.price};
        if (const auto it = catalogueRow.constFind(item); it != catalogueRow.constEnd())
            catalogueChanges << Change{it.value(), v.price};
        return true;
    };
    if (layout() == TabLayout::Matrix) {
        for (int c = 0; c < m_rules.colCount(); ++c)
            for (int r = 0; r < m_rules.rowCount(); ++r) {
                if (m_rules.rowHidden(r) || m_rules.colHidden(c))
                    continue;
                // Matrix cells find their company row through the item number derived from the
                // product and the cell's powers.
                if (!take(m_rules.itemNumber(m_product, r, c), cells.cellText(r, c)))
                    return o;
            }
    } else {
        const int col = editableColumn();
        for (int r = 0; r < m_items.size(); ++r)
            if (!take(m_items.at(r), cells.cellText(r, col)))
                return o;
    }
    // Each change moves the current row, sets the field and posts it into the dataset's pending
    // changes.
    auto write = [](Dataset &ds, const QList<Change> &changes, const QString &field) {
        for (const Change &ch : changes) {
            ds.setCurrentRow(ch.row);
            ds.setValue(field, ch.value);
            ds.post();
        }
    };
    try {
        write(prices, priceChanges, m_spec.priceField);
        QList<Dataset *> sets{&prices};
        if (productList) {
            write(catalogue, catalogueChanges, m_spec.catalogueField);
            sets << &catalogue;
        }
        // The price rows and, for product lists, the catalogue are applied together.
        m_conn->apply(sets);
    } catch (const DataError &e) {
        // On failure the pending changes of both datasets are dropped, so the datasets match the
        // database again.
        prices.cancelChanges();
        catalogue.cancelChanges();
        o.reason = e.message();
        return o;
    }
    o.result = Outcome::Done;
    o.message = u"保存成功"_s;
    // Reports the larger of the two change counts, since one product-list cell may change both
    // datasets.
    o.rows = int(qMax(priceChanges.size(), catalogueChanges.size()));
    return o;
}

bool PriceBook::fillValue(const QString &input, double *value, QString *message)
{
    bool ok = false;
    const double v = input.trimmed().toDouble(&ok);
    // The check !(v > 0) also rejects NaN; accepted values lie in the range (0, 1e12].
    if (!ok || !(v > 0) || v > 1e12) {
        *message = u"请输入一个大于0的值!"_s;
        return false;
    }
    *value = v;
    return true;
}

void PriceBook::clear(PowerCells &cells) const
{
    if (layout() == TabLayout::Matrix) {
        cells.clearCellTexts();
        return;
    }
    // List layouts blank only the editable column; the item numbers in column 0 stay.
    const int col = editableColumn();
    for (int r = 0; r < cells.cellRows(); ++r)
        cells.setCellText(r, col, QString());
}

} // namespace vx::pricing

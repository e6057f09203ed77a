// Catalogue items and prices: the item of a product and power (SP_JP_SPID), the price rows a
// window expects before it reads (SP_LHCJ_jgb) and the carry of staged prices (SP_JGB).
//
// Items are rows of the price table: one company row (djnb 0) per item, one store row (djnb 1)
// per item and store. An item always has its company row: every procedure that creates a store
// row creates the company row first, so V_spjgb_tm (one row per item) lists every item.
//
// Staged prices are never parked in a shared table: SP_JGB receives them in its own request
// (parameter "rows") and carries them inside that request's one transaction, so two users saving
// at once never see or remove each other's rows, and a save lands whole or not at all.
#include "app/categories.h"
#include "app/powerrules.h"
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"

#include <QHash>

#include <cmath>

namespace vx::server {

namespace {

const QString kSalesPrice = QStringLiteral("113");
const QString kStorePrice = QStringLiteral("114");
const QString kLowerLimit = QStringLiteral("414");
const QString kUpperLimit = QStringLiteral("413");
const QString kOwnStore = QStringLiteral("查本门店");

// The windows that look items up by power: sales slip (picker), purchase order and stock-in
// request (positioning entry), store limits (upper and lower).
const QStringList kItemCallers = {QStringLiteral("301"), QStringLiteral("201"), QStringLiteral("203"),
                                  kUpperLimit, kLowerLimit};
// The windows that read store rows after SP_LHCJ_jgb modes 1 to 3.
const QStringList kStoreRowCallers = {kStorePrice, kLowerLimit, kUpperLimit};

constexpr int kMaxItemLength = 30;
constexpr int kMaxStagedRows = 100000;

struct Product {
    QString spbh, flbh, mdbh;
    double xsdj = 0, cgdj = 0, cbdj = 0;
    const ProductCategory *category = nullptr;
};

std::optional<Product> findProduct(ProcContext &ctx, const QString &spbh)
{
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT spbh, flbh, mdbh, coalesce(xsdj, 0), coalesce(cgdj, 0), coalesce(cbdj, 0) "
                       "FROM VX_spzl WHERE spbh = ?"),
        {spbh});
    if (r.rows.isEmpty())
        return std::nullopt;
    const QVariantList &row = r.rows.first();
    Product p;
    p.spbh = row.value(0).toString();
    p.flbh = row.value(1).toString().trimmed();
    p.mdbh = row.value(2).toString();
    p.xsdj = row.value(3).toDouble();
    p.cgdj = row.value(4).toDouble();
    p.cbdj = row.value(5).toDouble();
    p.category = productCategory(p.flbh);
    return p;
}

Product requireProduct(ProcContext &ctx, const QString &spbh)
{
    const QString code = spbh.trimmed();
    if (code.isEmpty())
        throw EngineError{QStringLiteral("商品编号不能为空")};
    std::optional<Product> p = findProduct(ctx, code);
    if (!p)
        throw EngineError{QStringLiteral("商品[%1]不存在").arg(code.left(30))};
    if (!p->category)
        throw EngineError{QStringLiteral("商品[%1]的分类[%2]无效").arg(code.left(30), p->flbh.left(10))};
    return *p;
}

// Whether the user may work on the given store under a menu code: "查本门店" there limits him
// to the store he logged in to, otherwise the store must be in his store scope.
bool storeAllowed(ProcContext &ctx, const QString &menuCode, const QString &store)
{
    if (isAdminUser(ctx.user))
        return true;
    if (hasRight(ctx, menuCode, kOwnStore))
        return !store.isEmpty() && store == ctx.store.trimmed();
    return hasStoreRight(ctx, store, QStringLiteral("查询"));
}

void requireStoreAllowed(ProcContext &ctx, const QString &menuCode, const QString &store)
{
    if (!storeAllowed(ctx, menuCode, store))
        throw EngineError{QStringLiteral("用户[%1]没有[%2]门店[查询]权限")
                              .arg(ctx.user.trimmed().toUpper(), store.left(20))};
}

void requireAnyRight(ProcContext &ctx, const QStringList &codes, const QString &right)
{
    for (const QString &c : codes)
        if (hasRight(ctx, c, right))
            return;
    requireRight(ctx, codes.first(), right);   // throws with the usual text
}

// The catalogue save prepares price rows: its user holds "新建" or "修改" of the category's
// catalogue window.
void requireCatalogueSave(ProcContext &ctx, const Product &p)
{
    if (!hasRight(ctx, p.category->menuCode, QStringLiteral("新建")))
        requireRight(ctx, p.category->menuCode, QStringLiteral("修改"));
}

void requireStoreExists(ProcContext &ctx, const QString &store)
{
    if (store.isEmpty())
        throw EngineError{QStringLiteral("请选择门店信息!")};
    const Rows r = ctx.db.selectPositional(QStringLiteral("SELECT count(*) FROM VX_mdzl WHERE mdbh = ?"), {store});
    if (r.rows.isEmpty() || r.rows.first().value(0).toLongLong() == 0)
        throw EngineError{QStringLiteral("门店[%1]不存在").arg(store.left(20))};
}

// The columns of one item beside its number.
struct Item {
    QString spid, qj, zj, qgd, xjg, xj, jzy;
};

QVariant textOrNull(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// The company row of an item, created when missing. Products priced per product start with
// the catalogue's prices; powers start without a price.
void ensureCompanyRow(ProcContext &ctx, const Product &p, const Item &item)
{
    const bool perProduct = p.category->kind != ProductCategory::Prefix;
    const double lsjg = perProduct ? p.xsdj : 0.0;
    ctx.db.execPositional(
        QStringLiteral("INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, qgd, xjg, xj, jzy, lsjg, yjg, "
                       "cgjg, cbjg, in_by, in_time) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT DO NOTHING"),
        {newGuidId(), item.spid, p.spbh, p.flbh, textOrNull(item.qj), textOrNull(item.zj), textOrNull(item.qgd),
         textOrNull(item.xjg), textOrNull(item.xj), textOrNull(item.jzy), lsjg, lsjg,
         perProduct ? p.cgdj : 0.0, perProduct ? p.cbdj : 0.0, ctx.user.left(50), ctx.now});
}

// The item of a product in the form its category takes; throws naming product and power when
// the product or the power cannot give one.
Item itemOf(const Product &p, const QString &qj, const QString &zj, const QString &xjg, int num)
{
    const auto refuse = [&](const QString &reason) {
        QStringList parts;
        for (const QString &s : {qj, zj, xjg})
            if (!s.trimmed().isEmpty())
                parts << s.trimmed().left(10);
        return EngineError{QStringLiteral("商品[%1]光度[%2]不能生成商品编号：%3")
                               .arg(p.spbh, parts.join(QLatin1Char('/')), reason)};
    };
    Item item;
    const bool blank = qj.trimmed().isEmpty() && zj.trimmed().isEmpty() && xjg.trimmed().isEmpty();
    if (p.flbh == flbh::reading) {
        if (!zj.trimmed().isEmpty() || !xjg.trimmed().isEmpty())
            throw refuse(QStringLiteral("老花成镜只有屈光度"));
        item.qgd = readingPower(qj);
        if (item.qgd.isEmpty())
            throw refuse(QStringLiteral("屈光度[%1]无效").arg(qj.trimmed().left(10)));
        item.spid = readingItemNumber(p.spbh, item.qgd);
    } else if (num == 1) {
        throw refuse(QStringLiteral("不是老花成镜"));
    } else if (p.category->kind == ProductCategory::Prefix) {
        if (p.flbh != flbh::lens && !xjg.trimmed().isEmpty())
            throw refuse(QStringLiteral("只有镜片有下加光"));
        const LensPower power = lensPower(qj, zj, xjg);
        if (!power.ok)
            throw refuse(power.reason);
        item.qj = power.qj;
        item.zj = power.zj;
        item.xjg = power.addition;
        item.xj = power.additionCode;
        item.jzy = eyeName(power.eye);
        item.spid = lensItemNumber(p.spbh, power);
    } else {
        if (!blank)
            throw refuse(QStringLiteral("该商品没有光度"));
        item.spid = p.spbh;
    }
    if (item.spid.size() > kMaxItemLength)
        throw refuse(QStringLiteral("商品编号超过%1位").arg(kMaxItemLength));
    return item;
}

// SP_JP_SPID(spbh, mdbh, qj, zj, xjg, ckbh, num) -> Getspid: finds or creates the item.
ProcResult itemOfPower(ProcContext &ctx, const QVariantMap &params)
{
    requireAnyRight(ctx, kItemCallers, QStringLiteral("查询"));
    const Product p = requireProduct(ctx, paramText(params, "spbh"));
    const int num = param(params, "num").toInt();
    const Item item = itemOf(p, paramText(params, "qj"), paramText(params, "zj"), paramText(params, "xjg"), num);
    ensureCompanyRow(ctx, p, item);
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT spid FROM VX_spjgb WHERE spid = ? AND djnb = 0"), {item.spid});
    if (r.rows.isEmpty())
        throw EngineError{QStringLiteral("商品[%1]的商品编号[%2]未能生成").arg(p.spbh, item.spid)};
    ProcResult res;
    res.out.insert(QStringLiteral("Getspid"), r.rows.first().value(0).toString());
    return res;
}

// Mode 0: the reading-glasses items of every power the lists offer (+0.00 to +6.00).
void ensureReadingItems(ProcContext &ctx, const Product &p)
{
    const Rows have = ctx.db.selectPositional(
        QStringLiteral("SELECT count(*) FROM VX_spjgb WHERE spbh = ? AND djnb = 0"), {p.spbh});
    const int wanted = p.category->sphere.count();
    if (!have.rows.isEmpty() && have.rows.first().value(0).toLongLong() >= wanted)
        return;
    for (int i = 0; i < wanted; ++i) {
        Item item;
        item.qgd = power::text(QLatin1Char('+'), p.category->sphere.quartersAt(i));
        item.spid = readingItemNumber(p.spbh, item.qgd);
        ensureCompanyRow(ctx, p, item);
    }
}

// Mode 4: the company row of a product priced per product, its prices those of the catalogue
// (which the catalogue editor and the price windows keep), mirrored into its store rows.
void alignProductRow(ProcContext &ctx, const Product &p)
{
    Item item;
    item.spid = p.spbh;
    ensureCompanyRow(ctx, p, item);
    ctx.db.execPositional(QStringLiteral("UPDATE VX_spjgb SET lsjg = ?, yjg = ?, cgjg = ?, cbjg = ? "
                                         "WHERE spid = ? AND djnb = 0"),
                          {p.xsdj, p.xsdj, p.cgdj, p.cbdj, p.spbh});
    ctx.db.execPositional(QStringLiteral("UPDATE VX_spjgb SET lsjg = ? WHERE spid = ? AND djnb = 1"),
                          {p.xsdj, p.spbh});
}

// The store rows that a store lacks for the company rows a condition selects; each new store
// row holds the company's prices and no special price of its own.
void ensureStoreRows(ProcContext &ctx, const QString &store, const QString &condition, const QVariantList &values)
{
    QVariantList v = values;
    v << store;
    const Rows missing = ctx.db.selectPositional(
        QStringLiteral("SELECT c.spid, c.spbh, c.flbh, c.qj, c.zj, c.qgd, c.xjg, c.xj, c.jzy, "
                       "coalesce(c.lsjg, 0), coalesce(c.cgjg, 0), coalesce(c.cbjg, 0) "
                       "FROM VX_spjgb c JOIN VX_spzl s ON s.spbh = c.spbh WHERE c.djnb = 0 AND %1 "
                       "AND NOT EXISTS (SELECT 1 FROM VX_spjgb t WHERE t.djnb = 1 AND t.mdbh = ? "
                       "AND t.spid = c.spid)")
            .arg(condition),
        v);
    for (const QVariantList &row : missing.rows)
        ctx.db.execPositional(
            QStringLiteral("INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, mdbh, qj, zj, qgd, xjg, xj, jzy, "
                           "lsjg, yjg, cgjg, cbjg, in_by, in_time) "
                           "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
            {newGuidId(), row.value(0), row.value(1), row.value(2), store, row.value(3), row.value(4),
             row.value(5), row.value(6), row.value(7), row.value(8), row.value(9), row.value(10), row.value(11),
             ctx.user.left(50), ctx.now});
}

// The company rows of the enabled products of a category (and brand) priced per product.
void ensureProductRows(ProcContext &ctx, const QString &category, const QString &brand)
{
    QVariantList v{category};
    QString sql = QStringLiteral("SELECT spbh FROM VX_spzl s WHERE s.flbh = ? AND s.ty = 'N' ");
    if (!brand.isEmpty()) {
        sql += QStringLiteral("AND s.pp = ? ");
        v << brand;
    }
    sql += QStringLiteral("AND NOT EXISTS (SELECT 1 FROM VX_spjgb c WHERE c.djnb = 0 AND c.spid = s.spbh)");
    const Rows missing = ctx.db.selectPositional(sql, v);
    for (const QVariantList &row : missing.rows) {
        const std::optional<Product> p = findProduct(ctx, row.value(0).toString());
        if (!p || !p->category)
            continue;
        Item item;
        item.spid = p->spbh;
        ensureCompanyRow(ctx, *p, item);
    }
}

// SP_LHCJ_jgb(spid, mdbh, pp, no): creates the price rows a window expects before it reads.
//   0  spid = reading-glasses product: its company rows, one per power
//   1  spid = reading-glasses product, mdbh = store: its company rows and the store's rows
//   2  spid = category (frames, sunglasses), mdbh = store, pp = brand: the store's rows
//   3  spid = category (per-product categories), mdbh = store: the store's rows
//   4  spid = product priced per product: its company row, aligned with the catalogue
ProcResult preparePriceRows(ProcContext &ctx, const QVariantMap &params)
{
    bool ok = false;
    const int mode = paramText(params, "no").trimmed().toInt(&ok);
    const QString key = paramText(params, "spid").trimmed();
    const QString store = paramText(params, "mdbh").trimmed();
    const QString brand = paramText(params, "pp").trimmed();
    if (!ok || mode < 0 || mode > 4)
        throw EngineError{QStringLiteral("方式[%1]无效").arg(paramText(params, "no").left(10))};
    if (mode == 0 || mode == 4) {
        const Product p = requireProduct(ctx, key);
        requireCatalogueSave(ctx, p);
        if (mode == 0) {
            if (p.flbh != flbh::reading)
                throw EngineError{QStringLiteral("商品[%1]不是老花成镜").arg(p.spbh)};
            ensureReadingItems(ctx, p);
        } else {
            if (p.category->kind == ProductCategory::Prefix)
                throw EngineError{QStringLiteral("商品[%1]按光度定价").arg(p.spbh)};
            alignProductRow(ctx, p);
        }
        return {};
    }
    requireAnyRight(ctx, kStoreRowCallers, QStringLiteral("查询"));
    if (store.isEmpty())
        throw EngineError{QStringLiteral("请选择门店信息!")};
    bool storeOk = false;
    for (const QString &c : kStoreRowCallers)
        storeOk = storeOk || (hasRight(ctx, c, QStringLiteral("查询")) && storeAllowed(ctx, c, store));
    if (!storeOk)
        requireStoreAllowed(ctx, kStorePrice, store);   // throws with the store's text
    requireStoreExists(ctx, store);
    if (mode == 1) {
        const Product p = requireProduct(ctx, key);
        if (p.flbh != flbh::reading)
            throw EngineError{QStringLiteral("商品[%1]不是老花成镜").arg(p.spbh)};
        ensureReadingItems(ctx, p);
        ensureStoreRows(ctx, store, QStringLiteral("c.spbh = ?"), {p.spbh});
        return {};
    }
    const ProductCategory *category = productCategory(key);
    if (!category || category->kind == ProductCategory::Prefix)
        throw EngineError{QStringLiteral("商品分类[%1]无效").arg(key.left(10))};
    if (mode == 2 && brand.isEmpty())
        throw EngineError{QStringLiteral("品牌不能为空")};
    ensureProductRows(ctx, category->code, mode == 2 ? brand : QString());
    if (mode == 2)
        ensureStoreRows(ctx, store, QStringLiteral("s.flbh = ? AND s.pp = ? AND s.ty = 'N'"), {category->code, brand});
    else
        ensureStoreRows(ctx, store, QStringLiteral("s.flbh = ? AND s.ty = 'N'"), {category->code});
    return {};
}

double priceOf(const QVariant &v, bool *given)
{
    *given = v.isValid() && !v.isNull() && !v.toString().trimmed().isEmpty();
    if (!*given)
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 0 || d > 1e12)
        throw EngineError{QStringLiteral("单价[%1]无效").arg(v.toString().left(20))};
    return d;
}

// One staged row of SP_JGB, whichever shape it came in.
struct StagedRow {
    QVariant level, store, spbh, qj, zj, qgd, spid, lsjg, yjg;
};

// The staged rows of SP_JGB's "rows": a list of maps (keys in any case), or, with "cols" (the
// field names), a list of value lists in that order. A tab of thousands of rows travels as the
// latter: its names once instead of in every row.
QList<StagedRow> stagedRows(const QVariantMap &params)
{
    const QVariant rowsParam = param(params, "rows");
    if (rowsParam.metaType().id() != QMetaType::QVariantList)
        throw EngineError{QStringLiteral("没有要保存的价格")};
    const QVariantList rows = rowsParam.toList();
    if (rows.size() > kMaxStagedRows)
        throw EngineError{QStringLiteral("一次保存的价格过多")};
    static const QStringList kFields = {QStringLiteral("djnb"), QStringLiteral("mdbh"), QStringLiteral("spbh"),
                                        QStringLiteral("qj"),   QStringLiteral("zj"),   QStringLiteral("qgd"),
                                        QStringLiteral("spid"), QStringLiteral("lsjg"), QStringLiteral("yjg")};
    auto slot = [](StagedRow &r, qsizetype field) -> QVariant & {
        QVariant *fields[] = {&r.level, &r.store, &r.spbh, &r.qj, &r.zj, &r.qgd, &r.spid, &r.lsjg, &r.yjg};
        return *fields[field];
    };
    QList<StagedRow> out;
    out.reserve(rows.size());
    const QVariant colsParam = param(params, "cols");
    if (colsParam.isValid() && !colsParam.isNull()) {
        if (colsParam.metaType().id() != QMetaType::QVariantList)
            throw EngineError{QStringLiteral("价格行格式无效")};
        QList<qsizetype> fieldOf;   // per column: the field, -1 for one not read
        for (const QVariant &c : colsParam.toList())
            fieldOf << kFields.indexOf(c.toString().trimmed().toLower());
        for (const QVariant &rv : rows) {
            if (rv.metaType().id() != QMetaType::QVariantList)
                throw EngineError{QStringLiteral("价格行格式无效")};
            const QVariantList values = rv.toList();
            if (values.size() != fieldOf.size())
                throw EngineError{QStringLiteral("价格行格式无效")};
            StagedRow r;
            for (qsizetype i = 0; i < values.size(); ++i)
                if (fieldOf.at(i) >= 0)
                    slot(r, fieldOf.at(i)) = values.at(i);
            out << std::move(r);
        }
        return out;
    }
    for (const QVariant &rv : rows) {
        if (rv.metaType().id() != QMetaType::QVariantMap)
            throw EngineError{QStringLiteral("价格行格式无效")};
        const QVariantMap m = rv.toMap();
        StagedRow r;
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
            const qsizetype field = kFields.indexOf(it.key().toLower());
            if (field >= 0)
                slot(r, field) = it.value();
        }
        out << std::move(r);
    }
    return out;
}

// The company rows of a carry, written many rows to a statement: a tab of 3,025 items costs a
// few dozen statements instead of 3,025. An item staged twice keeps its last price (one
// statement must not upsert a row twice).
class CompanyUpserts {
public:
    void put(const QString &spid, QVariantList values)
    {
        const auto it = m_index.constFind(spid);
        if (it != m_index.constEnd()) {
            m_rows[it.value()] = std::move(values);
            return;
        }
        m_index.insert(spid, int(m_rows.size()));
        m_rows << std::move(values);
    }

    void flush(Db &db)
    {
        for (qsizetype from = 0; from < m_rows.size(); from += kBatch) {
            const qsizetype n = qMin<qsizetype>(kBatch, m_rows.size() - from);
            QVariantList values;
            values.reserve(n * kColumns);
            for (qsizetype i = from; i < from + n; ++i)
                values += m_rows.at(i);
            db.execPositional(sql(int(n)), values);
        }
        m_rows.clear();
        m_index.clear();
    }

private:
    static constexpr int kBatch = 200;
    static constexpr int kColumns = 13;

    static QString sql(int rows)
    {
        static const QString one = QStringLiteral("(?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        QStringList tuples(rows, one);
        return QStringLiteral("INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, qgd, lsjg, yjg, cgjg, cbjg, "
                              "in_by, in_time) VALUES ")
            + tuples.join(QStringLiteral(", "))
            + QStringLiteral(" ON CONFLICT (spid) WHERE djnb = 0 DO UPDATE SET lsjg = excluded.lsjg, "
                             "yjg = excluded.yjg, up_by = excluded.in_by, up_time = excluded.in_time");
    }

    QList<QVariantList> m_rows;
    QHash<QString, int> m_index;
};

// SP_JGB(rows): carries staged sales prices into the price table. Each row: spbh, spid
// (optional; checked against the powers), qj and zj or qgd where the category has powers, lsjg
// and yjg (the entered price; one of them is enough), djnb (0 company, 1 store) and mdbh (the
// store of a store row). A company row takes the price as its sales price (lsjg, yjg), and the
// store rows of the item mirror the new lsjg; a brand or single-item product also takes it as
// its catalogue sales price (xsdj). A store row takes it as the store's special price (yjg) and
// keeps the company price in lsjg. The rows come as maps or, with "cols", as value lists
// (stagedRows). Out: count, the rows carried.
ProcResult carryStagedPrices(ProcContext &ctx, const QVariantMap &params)
{
    const QList<StagedRow> rows = stagedRows(params);

    QHash<QString, Product> products;
    QHash<QString, bool> checked;   // "level|store|product store" -> passed
    QStringList mirrored;           // products whose store rows take the company price
    QHash<QString, double> catalogueSales;   // per-product items: their new catalogue price
    CompanyUpserts company;
    const QString user = ctx.user.left(50);
    int count = 0;
    auto text = [](const QVariant &v) { return v.isNull() ? QString() : v.toString(); };
    int lastLevel = -1;
    QString lastStore, lastProductStore;
    for (const StagedRow &row : rows) {
        const int level = row.level.toInt();
        if (level != 0 && level != 1)
            throw EngineError{QStringLiteral("价格级别[%1]无效").arg(level)};
        const QString store = level == 1 ? text(row.store).trimmed() : QString();
        const QString spbh = text(row.spbh).trimmed();
        auto pit = products.find(spbh);
        if (pit == products.end())
            pit = products.insert(spbh, requireProduct(ctx, spbh));
        const Product &p = *pit;

        // Rights are checked once per level, store and product store.
        if (level != lastLevel || store != lastStore || p.mdbh != lastProductStore) {
            const QString checkKey = QStringLiteral("%1|%2|%3").arg(level).arg(store, p.mdbh);
            if (!checked.contains(checkKey)) {
                const QString code = level == 0 ? kSalesPrice : kStorePrice;
                requireRight(ctx, code, QStringLiteral("新建"));
                if (level == 1 && store.isEmpty())
                    throw EngineError{QStringLiteral("请选择门店信息!")};
                if (level == 1) {
                    requireStoreAllowed(ctx, code, store);
                    requireStoreExists(ctx, store);
                }
                // The product must be one the window lists for the user.
                if (!storeAllowed(ctx, code, p.mdbh.trimmed()))
                    throw EngineError{QStringLiteral("用户[%1]不能修改商品[%2]的价格")
                                          .arg(ctx.user.trimmed().toUpper(), p.spbh)};
                checked.insert(checkKey, true);
            }
            lastLevel = level;
            lastStore = store;
            lastProductStore = p.mdbh;
        }

        Item item;
        if (p.flbh == flbh::reading)
            item = itemOf(p, text(row.qgd), QString(), QString(), 0);
        else
            item = itemOf(p, text(row.qj), text(row.zj), QString(), 0);
        const QString given = text(row.spid).trimmed();
        if (!given.isEmpty() && given != item.spid)
            throw EngineError{QStringLiteral("商品编号[%1]与商品[%2]的光度不符").arg(given.left(30), p.spbh)};

        bool hasL = false, hasY = false;
        const double lsjg = priceOf(row.lsjg, &hasL);
        const double yjg = priceOf(row.yjg, &hasY);
        if (!hasL && !hasY)
            throw EngineError{QStringLiteral("商品[%1]没有单价").arg(item.spid)};
        const bool perProduct = p.category->kind != ProductCategory::Prefix;
        if (level == 0) {
            const double sales = hasL ? lsjg : yjg;
            const double entered = hasY ? yjg : lsjg;
            company.put(item.spid,
                        {newGuidId(), item.spid, p.spbh, p.flbh, textOrNull(item.qj), textOrNull(item.zj),
                         textOrNull(item.qgd), sales, entered, perProduct ? p.cgdj : 0.0, perProduct ? p.cbdj : 0.0,
                         user, ctx.now});
            if (perProduct)
                catalogueSales.insert(p.spbh, sales);
            if (!mirrored.contains(p.spbh))
                mirrored << p.spbh;
        } else {
            ensureCompanyRow(ctx, p, item);
            const double special = hasY ? yjg : lsjg;
            ctx.db.execPositional(
                QStringLiteral("INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, mdbh, qj, zj, qgd, lsjg, yjg, cgjg, "
                               "cbjg, in_by, in_time) SELECT ?, ?, ?, ?, 1, ?, ?, ?, ?, coalesce(c.lsjg, 0), ?, "
                               "coalesce(c.cgjg, 0), coalesce(c.cbjg, 0), ?, ? FROM VX_spjgb c "
                               "WHERE c.spid = ? AND c.djnb = 0 "
                               "ON CONFLICT (spid, mdbh) WHERE djnb = 1 DO UPDATE SET yjg = excluded.yjg, "
                               "up_by = excluded.in_by, up_time = excluded.in_time"),
                {newGuidId(), item.spid, p.spbh, p.flbh, store, textOrNull(item.qj), textOrNull(item.zj),
                 textOrNull(item.qgd), special, user, ctx.now, item.spid});
        }
        ++count;
    }
    company.flush(ctx.db);
    for (auto it = catalogueSales.constBegin(); it != catalogueSales.constEnd(); ++it)
        ctx.db.execPositional(QStringLiteral("UPDATE VX_spzl SET xsdj = ? WHERE spbh = ?"), {it.value(), it.key()});
    for (const QString &spbh : mirrored)
        ctx.db.execPositional(
            QStringLiteral("UPDATE VX_spjgb SET lsjg = (SELECT c.lsjg FROM VX_spjgb c WHERE c.djnb = 0 "
                           "AND c.spid = VX_spjgb.spid) WHERE djnb = 1 AND spbh = ?"),
            {spbh});
    ProcResult res;
    res.out.insert(QStringLiteral("count"), count);
    return res;
}

} // namespace

void registerPricingProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_JP_SPID"), {itemOfPower, true});
    r.add(QStringLiteral("SP_LHCJ_jgb"), {preparePriceRows, true});
    r.add(QStringLiteral("SP_JGB"), {carryStagedPrices, true});
}

} // namespace vx::server

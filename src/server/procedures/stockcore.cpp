/*
 * Books a document's stock moves into the stock rows and the ledger. apply validates every move
 * and resolves its items and warehouses first, then creates or locks each touched VX_kczl row in
 * sorted key order and replays the moves in memory to get quantities and moving-average costs. It
 * then writes relative quantity updates, new costs and changed batch dates, and appends one
 * VX_kcls row per move. The helpers build placeholder lists for batches of at most kBatch rows.
 * ledgerKinds gives the ledger kinds that requireNotBooked looks for, and forUpdate adds row
 * locking on PostgreSQL.
 */
#include "server/procedures/stockcore.h"

#include "app/categories.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <cmath>
#include <tuple>

namespace vx::server::stock {

namespace {

// Rows per multi-row statement: few round trips, and far below both databases' limits on
// bound values.
constexpr int kBatch = 100;

// Builds the VALUES list of a multi-row statement, e.g. columns 3 and rows 2 give "(?, ?, ?), (?,
// ?, ?)".
QString placeholders(int columns, int rows)
{
    const QString one = QLatin1Char('(') + QStringList(columns, QStringLiteral("?")).join(QStringLiteral(", "))
        + QLatin1Char(')');
    return QStringList(rows, one).join(QStringLiteral(", "));
}

// Builds an IN list of n markers, e.g. n 3 gives "(?, ?, ?)"; the caller binds exactly n values in
// the same order.
QString inList(int n)
{
    return QLatin1Char('(') + QStringList(n, QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Orders by warehouse, then item, then batch, so a QMap keyed by it iterates in the order rows are
// locked.
struct Key {
    QString ckbh, spid, ph;
    bool operator<(const Key &o) const { return std::tie(ckbh, spid, ph) < std::tie(o.ckbh, o.spid, o.ph); }
    bool operator==(const Key &o) const { return ckbh == o.ckbh && spid == o.spid && ph == o.ph; }
};

// A null text is bound as NULL; a row without a batch has '' (the key's NOT NULL column).
QString notNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// A move without a batch gets '' here, so it matches the key rebuilt from the ph column that the
// insert's RETURNING gives back.
Key keyOf(const Move &m)
{
    return {m.ckbh, m.spid, notNull(m.ph)};
}

struct Item {
    QString spbh;
    double cost = 0;    // the cost a row created by a booking starts with
    double price = 0;   // the selling price it starts with
};

// The product of each item, with the prices a new stock row starts from: the company row's
// cost and sales price, else the catalogue's. An item without a company row is accepted only
// when it is a product sold as itself (frames, care products ...).
QHash<QString, Item> resolveItems(Db &db, const QStringList &spids)
{
    // items is keyed by the requested spid; itemsOfProduct groups the spids found in VX_spjgb by
    // their product code so the catalogue pass can fill their prices.
    QHash<QString, Item> items;
    QHash<QString, QStringList> itemsOfProduct;
    for (qsizetype from = 0; from < spids.size(); from += kBatch) {
        const QStringList part = spids.mid(from, kBatch);
        const Rows r = db.selectPositional(
            QStringLiteral("SELECT spid, spbh, coalesce(cbjg, 0), coalesce(lsjg, 0) FROM VX_spjgb "
                           "WHERE djnb = 0 AND spid IN %1")
                .arg(inList(int(part.size()))),
            QVariantList(part.cbegin(), part.cend()));
        for (const QVariantList &row : r.rows) {
            Item it;
            it.spbh = row.value(1).toString();
            it.cost = row.value(2).toDouble();
            it.price = row.value(3).toDouble();
            items.insert(row.value(0).toString(), it);
            itemsOfProduct[it.spbh] << row.value(0).toString();
        }
    }
    // The catalogue is read for the products of found items and for every spid not found, which is
    // tried as a product code itself.
    QStringList products = itemsOfProduct.keys();
    for (const QString &s : spids)
        if (!items.contains(s))
            products << s;
    for (qsizetype from = 0; from < products.size(); from += kBatch) {
        const QStringList part = products.mid(from, kBatch);
        const Rows r = db.selectPositional(
            QStringLiteral("SELECT spbh, flbh, coalesce(cbdj, 0), coalesce(xsdj, 0) FROM VX_spzl WHERE spbh IN %1")
                .arg(inList(int(part.size()))),
            QVariantList(part.cbegin(), part.cend()));
        for (const QVariantList &row : r.rows) {
            const QString spbh = row.value(0).toString();
            const double cost = row.value(2).toDouble();
            const double price = row.value(3).toDouble();
            for (const QString &spid : itemsOfProduct.value(spbh)) {
                Item &it = items[spid];
                // The catalogue only fills a price the company row left at zero or below, e.g.
                // cbjg 0 and cbdj 12.5 give a cost of 12.5.
                if (it.cost <= 0)
                    it.cost = cost;
                if (it.price <= 0)
                    it.price = price;
            }
            const ProductCategory *category = productCategory(row.value(1).toString().trimmed());
            // A spid that is already resolved is never replaced; a bare product code needs a known
            // category that is not of Prefix kind, and it starts from the catalogue prices.
            if (!items.contains(spbh) && category && category->kind != ProductCategory::Prefix)
                items.insert(spbh, Item{spbh, cost, price});
        }
    }
    // Any spid still unresolved refuses the whole booking, with the code cut to 30 characters in
    // the message.
    for (const QString &s : spids)
        if (!items.contains(s))
            throw EngineError{QStringLiteral("商品[%1]不存在").arg(s.left(30))};
    return items;
}

// The store of each warehouse; an unknown warehouse is refused.
QHash<QString, QString> resolveWarehouses(Db &db, const QStringList &codes)
{
    QHash<QString, QString> stores;
    // All codes go into one IN list, without batching; a code missing from VX_ckzl throws below.
    const Rows r = db.selectPositional(
        QStringLiteral("SELECT ckbh, mdbh FROM VX_ckzl WHERE ckbh IN %1").arg(inList(int(codes.size()))),
        QVariantList(codes.cbegin(), codes.cend()));
    for (const QVariantList &row : r.rows)
        stores.insert(row.value(0).toString(), row.value(1).toString());
    for (const QString &c : codes)
        if (!stores.contains(c))
            throw EngineError{QStringLiteral("仓库[%1]不存在").arg(c.left(20))};
    return stores;
}

// Checks one move against the rules apply relies on: a non-empty item and warehouse, a batch of at
// most 30 characters, a line id, ledger kind 1..10, and finite, non-negative quantity and prices.
// A carryFrom may only be set on an In move and must point to an earlier Out move, so its ledger
// entry already exists when the In is replayed.
void checkMove(const Booking &b, int index)
{
    const Move &m = b.moves.at(index);
    const QString item = m.spid.left(30);
    if (m.spid.trimmed().isEmpty())
        throw EngineError{QStringLiteral("单据明细的商品编号不能为空")};
    if (m.ckbh.trimmed().isEmpty())
        throw EngineError{QStringLiteral("商品[%1]的仓库不能为空").arg(item)};
    if (m.ph.size() > 30)
        throw EngineError{QStringLiteral("商品[%1]的批号超过30位").arg(item)};
    if (m.mxid.isEmpty() || m.djlx < 1 || m.djlx > 10)
        throw EngineError{QStringLiteral("商品[%1]的明细无效").arg(item)};
    if (!std::isfinite(m.qty) || m.qty < 0)
        throw EngineError{QStringLiteral("商品[%1]的数量不能为负数").arg(item)};
    if (!std::isfinite(m.price) || m.price < 0 || (m.inCost && (!std::isfinite(*m.inCost) || *m.inCost < 0))
        || !std::isfinite(m.countCost) || m.countCost < 0)
        throw EngineError{QStringLiteral("商品[%1]的单价不能为负数").arg(item)};
    if (m.carryFrom >= 0
        && (m.side != Side::In || m.carryFrom >= index || b.moves.at(m.carryFrom).side != Side::Out))
        throw EngineError{QStringLiteral("商品[%1]的成本来源无效").arg(item)};
}

// One stock row as the booking holds it.
struct Row {
    QString id;
    // True when the id returned is the one generated for this key, i.e. the insert made the row;
    // on a conflict the existing row's id comes back.
    bool created = false;
    // sl and cbj keep the values read under the lock; the new* fields follow the in-memory replay,
    // and delta is what gets written as sl = sl + delta.
    double sl = 0, cbj = 0;         // as locked
    double newSl = 0, newCbj = 0;   // after the booking's moves
    double delta = 0;               // sum of the signed movements
    QDate scrq, yxq, newScrq, newYxq;
};

// Accepts a date, a timestamp or text whose first ten characters are an ISO date; anything else
// gives an invalid date, and NULL gives one too.
QDate dateOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QVariant dateOrNull(const QDate &d)
{
    return d.isValid() ? QVariant(d) : QVariant();
}

struct LedgerRow {
    // Points into the booking's moves, which outlive the ledger list built inside apply.
    const Move *move;
    double rksl = 0, cksl = 0, cbdj = 0, cbj = 0, kcsl = 0;
};

} // namespace

// Rounds to four decimals, e.g. 2.345678 becomes 2.3457.
double roundCost(double v)
{
    return std::round(v * 10000.0) / 10000.0;
}

// Transfer (4) and conversion each map to an out kind and an in kind; kind 2 and unknown kinds
// give an empty list.
QList<int> ledgerKinds(int bookingKind)
{
    switch (bookingKind) {
    case 0: return {3};
    case 1: return {4};
    case 3: return {7};
    case 4: return {5, 6};
    case 5: return {8};
    case 6: return {1};
    case 7: return {2};
    case kConversion: return {9, 10};
    default: return {};
    }
}

QString forUpdate(Db &db)
{
    return db.backend() == Backend::Postgres ? QStringLiteral(" FOR UPDATE") : QString();
}

void requireNotBooked(ProcContext &ctx, const QString &docId, const QList<int> &kinds)
{
    // The document id binds the first marker, then one value per kind fills the IN list.
    QVariantList values{docId};
    for (int k : kinds)
        values << k;
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT count(*) FROM VX_kcls WHERE id = ? AND djlx IN %1").arg(inList(int(kinds.size()))),
        values);
    if (!r.rows.isEmpty() && r.rows.first().value(0).toLongLong() > 0)
        throw EngineError{QStringLiteral("此单已审核")};
}

void apply(ProcContext &ctx, const Booking &b)
{
    Db &db = ctx.db;
    if (b.moves.isEmpty())
        throw EngineError{QStringLiteral("明细没有数据,不能记账")};

    // Everything that can be refused is refused here, before the first write.
    QSet<QString> spidSet, ckbhSet;
    // The first move of each key supplies the batch dates of a row created for it, but only when
    // that move is an In.
    QMap<Key, int> firstMoveOf;   // sorted: the order rows are locked in
    for (int i = 0; i < b.moves.size(); ++i) {
        checkMove(b, i);
        const Move &m = b.moves.at(i);
        spidSet.insert(m.spid);
        ckbhSet.insert(m.ckbh);
        if (!firstMoveOf.contains(keyOf(m)))
            firstMoveOf.insert(keyOf(m), i);
    }
    const QHash<QString, Item> items = resolveItems(db, QStringList(spidSet.cbegin(), spidSet.cend()));
    const QHash<QString, QString> stores = resolveWarehouses(db, QStringList(ckbhSet.cbegin(), ckbhSet.cend()));

    // Create-and-lock the stock rows in key order, so two bookings never wait on each other in
    // opposite orders. A missing row is created at 0 with its item's cost and price; an existing
    // one is locked by the no-op update. Both come back with what the row holds now.
    QHash<QString, Key> keyOfId;
    QMap<Key, Row> rows;
    const QList<Key> keys = firstMoveOf.keys();
    for (qsizetype from = 0; from < keys.size(); from += kBatch) {
        // E.g. 250 keys give statements of 100, 100 and 50 rows.
        const qsizetype n = qMin<qsizetype>(kBatch, keys.size() - from);
        QVariantList values;
        values.reserve(n * 10);
        for (qsizetype i = from; i < from + n; ++i) {
            const Key &k = keys.at(i);
            const Move &first = b.moves.at(firstMoveOf.value(k));
            const Item &it = items.value(k.spid);
            // A fresh id per key; comparing it with the returned id tells a created row from an
            // existing one.
            const QString id = newGuidId();
            keyOfId.insert(id, k);
            values << id << k.ckbh << k.spid << k.ph << it.spbh << it.cost << it.price
                   << dateOrNull(first.side == Side::In ? first.scrq : QDate())
                   << dateOrNull(first.side == Side::In ? first.yxq : QDate()) << ctx.now;
        }
        // The no-op DO UPDATE both locks an existing row and makes RETURNING include it, which DO
        // NOTHING would not do, so every key comes back with its current sl, cbj and dates.
        const Rows r = db.selectPositional(
            QStringLiteral("INSERT INTO VX_kczl (id, ckbh, spid, ph, spbh, cbj, ysj, scrq, yxq, in_time) VALUES %1 "
                           "ON CONFLICT (ckbh, spid, ph) DO UPDATE SET sl = VX_kczl.sl "
                           "RETURNING id, ckbh, spid, ph, sl, cbj, scrq, yxq")
                .arg(placeholders(10, int(n))),
            values);
        for (const QVariantList &row : r.rows) {
            // The key is rebuilt from the returned columns, not from the bound values, because an
            // existing row returns its own id.
            const Key k{row.value(1).toString(), row.value(2).toString(), row.value(3).toString()};
            Row s;
            s.id = row.value(0).toString();
            s.created = keyOfId.value(s.id) == k;
            s.sl = s.newSl = row.value(4).toDouble();
            s.cbj = s.newCbj = row.value(5).toDouble();
            s.scrq = s.newScrq = dateOf(row.value(6));
            s.yxq = s.newYxq = dateOf(row.value(7));
            rows.insert(k, s);
        }
    }
    // Each key must come back exactly once; a mismatch throws before any quantity is changed.
    if (rows.size() != keys.size())
        throw EngineError{QStringLiteral("库存记录锁定失败")};

    // The moves in document order, in memory.
    QList<LedgerRow> ledger;
    ledger.reserve(b.moves.size());
    for (const Move &m : b.moves) {
        Row &s = rows[keyOf(m)];
        LedgerRow l{&m};
        auto receive = [&](double qty, double unit) {
            if (qty > 0) {
                // Moving average, e.g. 10 held at 5.00 plus 5 received at 8.00 give (50 + 40) / 15
                // = 6.00; with zero or negative stock the incoming unit becomes the cost.
                s.newCbj = s.newSl > 0 ? (s.newSl * s.newCbj + qty * unit) / (s.newSl + qty) : unit;
                s.newCbj = qMax(0.0, roundCost(s.newCbj));
            }
            // The quantity is added even when it is zero, and the cost is left as it is.
            s.newSl += qty;
            s.delta += qty;
            l.rksl = qty;
            l.cbdj = unit;
        };
        auto issue = [&](double qty) {
            s.newSl -= qty;
            s.delta -= qty;
            l.cksl = qty;
            // An issue leaves the cost unchanged and records the current cost as the unit the
            // goods leave with.
            l.cbdj = s.newCbj;
        };
        switch (m.side) {
        case Side::Out:
            issue(m.qty);
            break;
        case Side::In: {
            double unit = m.inCost.value_or(s.newCbj);
            if (m.carryFrom >= 0) {
                // The entry exists because checkMove requires an earlier index and the ledger
                // grows in document order; its cbdj is the cost the Out move left with.
                const LedgerRow &from = ledger.at(m.carryFrom);
                const Row &source = rows.value(keyOf(*from.move));
                unit = from.cbdj;
                // Dates are only filled on a row that has none; dates carried from the source row
                // win over the move's own dates.
                if (!s.newScrq.isValid())
                    s.newScrq = source.newScrq;
                if (!s.newYxq.isValid())
                    s.newYxq = source.newYxq;
            }
            if (!s.newScrq.isValid())
                s.newScrq = m.scrq;
            if (!s.newYxq.isValid())
                s.newYxq = m.yxq;
            receive(m.qty, unit);
            break;
        }
        case Side::Count: {
            // E.g. a row at 8 counted as 5 issues 3; counted as 12 it receives 4 at the row's
            // cost, or at countCost when the row holds nothing and countCost is positive.
            const double diff = m.qty - s.newSl;
            if (diff < 0)
                issue(-diff);
            else
                receive(diff, s.newSl > 0 || m.countCost <= 0 ? s.newCbj : m.countCost);
            // The count is the row's quantity, whatever the sums of floating steps say.
            s.newSl = m.qty;
            break;
        }
        }
        // The ledger row records the cost and quantity after this move.
        l.cbj = s.newCbj;
        l.kcsl = s.newSl;
        ledger << l;
    }

    // Quantities as relative updates on the locked rows; costs as computed on them.
    QVariantList values;
    int pending = 0;
    auto flush = [&] {
        if (pending == 0)
            return;
        // One UPDATE per batch joins the locked rows to a VALUES list of (id, delta, cost); the
        // casts give the VALUES columns a numeric type, and column1..3 are the default names both
        // databases give them.
        db.execPositional(
            QStringLiteral("UPDATE VX_kczl SET sl = VX_kczl.sl + v.column2, cbj = v.column3, up_time = ? "
                           "FROM (VALUES %1) AS v WHERE VX_kczl.id = v.column1")
                .arg(QStringList(pending, QStringLiteral("(?, CAST(? AS double precision), "
                                                         "CAST(? AS double precision))"))
                         .join(QStringLiteral(", "))),
            values);
        values.clear();
        pending = 0;
    };
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const Row &s = it.value();
        // A row whose moves cancel out at an unchanged cost, e.g. In 5 then Out 5, is not written.
        if (s.delta == 0 && s.newCbj == s.cbj)
            continue;
        // up_time's value goes first once per batch, matching the marker before the VALUES list.
        if (pending == 0)
            values << ctx.now;
        values << s.id << s.delta << s.newCbj;
        if (++pending == kBatch)
            flush();
    }
    flush();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const Row &s = it.value();
        // Batch dates are written row by row, and only when the replay changed them.
        if (s.newScrq != s.scrq || s.newYxq != s.yxq)
            db.execPositional(QStringLiteral("UPDATE VX_kczl SET scrq = ?, yxq = ? WHERE id = ?"),
                              {dateOrNull(s.newScrq), dateOrNull(s.newYxq), s.id});
    }

    // The ledger, one row per move.
    const QString user = ctx.user.left(30);
    for (qsizetype from = 0; from < ledger.size(); from += kBatch) {
        const qsizetype n = qMin<qsizetype>(kBatch, ledger.size() - from);
        QVariantList v;
        v.reserve(n * 19);
        for (qsizetype i = from; i < from + n; ++i) {
            const LedgerRow &l = ledger.at(i);
            const Move &m = *l.move;
            // There are 19 values in the column order; the store comes from the warehouse, the
            // product code from the resolved item, and a missing batch is stored as ''.
            v << newGuidId() << b.id << b.djbh.left(30) << m.djlx << m.mxid << b.rq << stores.value(m.ckbh)
              << m.ckbh << m.spid << items.value(m.spid).spbh << notNull(m.ph) << l.rksl << l.cksl << m.price << l.cbdj
              << l.cbj << l.kcsl << user << ctx.now;
        }
        db.execPositional(QStringLiteral("INSERT INTO VX_kcls (lsid, id, djbh, djlx, mxid, rq, mdbh, ckbh, spid, spbh, "
                                         "ph, rksl, cksl, dj, cbdj, cbj, kcsl, in_by, in_time) VALUES %1")
                              .arg(placeholders(19, int(n))),
                          v);
    }
}

} // namespace vx::server::stock

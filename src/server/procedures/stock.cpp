// Stock procedures: the booking of every document kind (SP_SPZL_kcsl) through the booking core,
// the stock check before a transfer or purchase return is approved (SP_KCZL_JC), and the power
// matrix of one lens model (SP_KCZBXS), returned as the call's own result set.
//
// Each kind has one reader: which header and line tables it reads, which columns are warehouse,
// item, batch, quantity and price, and which way the goods go (docs/stock.md, "Line contract").
#include "app/categories.h"
#include "app/powerrules.h"
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"
#include "server/procedures/stockcore.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSet>

namespace vx::server {

namespace {

using stock::Booking;
using stock::Move;
using stock::Side;

const QString kOwnStore = QStringLiteral("查本门店");

// The right a booking needs: the action on one of the menu codes of the windows that book the
// kind. A user limited to his own store books only documents of the store he logged in to.
struct KindRights {
    QStringList codes;
    QString action;
};

KindRights rightsOf(int kind)
{
    switch (kind) {
    case 0: return {{QStringLiteral("301")}, QStringLiteral("修改")};
    case 1: return {{QStringLiteral("303")}, QStringLiteral("新建")};
    case 3: return {{QStringLiteral("418"), QStringLiteral("417")}, QStringLiteral("审核")};
    case 4: return {{QStringLiteral("421"), QStringLiteral("420")}, QStringLiteral("审核")};
    case 5: return {{QStringLiteral("407"), QStringLiteral("406")}, QStringLiteral("新建")};
    case 6: return {{QStringLiteral("204"), QStringLiteral("203")}, QStringLiteral("审核")};
    case 7: return {{QStringLiteral("207"), QStringLiteral("206")}, QStringLiteral("审核")};
    default: return {};
    }
}

void requireDocumentRight(ProcContext &ctx, const KindRights &rights, const QString &docStore)
{
    for (const QString &code : rights.codes) {
        if (!hasRight(ctx, code, rights.action))
            continue;
        if (hasRight(ctx, code, kOwnStore) && docStore.trimmed() != ctx.store.trimmed())
            throw EngineError{QStringLiteral("用户[%1]只能处理本门店的单据").arg(ctx.user.trimmed().toUpper())};
        return;
    }
    requireRight(ctx, rights.codes.value(0), rights.action);   // throws with the usual text
}

QDateTime dateTimeOf(const QVariant &v, const QDateTime &fallback)
{
    if (v.isNull() || !v.isValid())
        return fallback;
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    QDateTime t = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        t = QDate::fromString(s.left(10), Qt::ISODate).startOfDay();
    return t.isValid() ? t : fallback;
}

QDate dateOf(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    return dateTimeOf(v, {}).date();
}

// Never a null text: a null QString is bound as NULL, and '' is what blank columns compare to.
QString text(const QVariant &v)
{
    const QString s = v.isNull() ? QString() : v.toString().trimmed();
    return s.isNull() ? QStringLiteral("") : s;
}

double number(const QVariant &v)
{
    return v.isNull() ? 0.0 : v.toDouble();
}

// The document's header, locked for the rest of the unit: a second booking of the same
// document waits here and then finds the first one's ledger rows.
struct Header {
    QString id, djbh, mdbh;
    QDateTime rq;
    QVariantList extra;
};

Header lockHeader(ProcContext &ctx, const QString &table, const QString &extraColumns, const QString &id,
                  int djnb)
{
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT id, djbh, rq, mdbh, djnb%1 FROM %2 WHERE id = ?%3")
            .arg(extraColumns.isEmpty() ? QString() : QStringLiteral(", ") + extraColumns, table,
                 stock::forUpdate(ctx.db)),
        {id});
    if (r.rows.isEmpty())
        throw EngineError{QStringLiteral("单据[%1]不存在").arg(id.left(32))};
    const QVariantList &row = r.rows.first();
    if (djnb >= 0 && row.value(4).toInt() != djnb)
        throw EngineError{QStringLiteral("单据[%1]的类型与记账类型不符").arg(text(row.value(1)))};
    Header h;
    h.id = row.value(0).toString();
    h.djbh = text(row.value(1));
    h.rq = dateTimeOf(row.value(2), ctx.now);
    h.mdbh = text(row.value(3));
    h.extra = row.mid(5);
    return h;
}

void setApproved(ProcContext &ctx, const QString &table, const QString &id)
{
    ctx.db.execPositional(QStringLiteral("UPDATE %1 SET sh = 1, shy = CASE WHEN coalesce(shy, '') = '' THEN ? "
                                         "ELSE shy END, shsj = coalesce(shsj, ?) WHERE id = ?")
                              .arg(table),
                          {ctx.user.left(30), ctx.now, id});
}

// A line's own copy of a header warehouse must be the header's (or blank).
void requireSameWarehouse(const QString &lineValue, const QString &headerValue, const QString &spid)
{
    if (!lineValue.isEmpty() && lineValue != headerValue)
        throw EngineError{QStringLiteral("商品[%1]的仓库与单据不一致").arg(spid.left(30))};
}

void requireWarehouse(const QString &ckbh, const QString &djbh)
{
    if (ckbh.isEmpty())
        throw EngineError{QStringLiteral("单据[%1]的仓库不能为空").arg(djbh)};
}

Move move(const QString &mxid, int djlx, const QString &ckbh, const QString &spid, const QString &ph, Side side,
          double qty, double price)
{
    Move m;
    m.mxid = mxid;
    m.djlx = djlx;
    m.ckbh = ckbh;
    m.spid = spid;
    m.ph = ph;
    m.side = side;
    m.qty = qty;
    m.price = price;
    return m;
}

// Sales slips (0) and sales returns (1): VX_xsdd with djnb 1 or 2, lines in VX_xsddmx with
// their own warehouse. A return comes in at the cost its sale took the goods out with.
QList<Move> salesMoves(ProcContext &ctx, const Header &h, int kind)
{
    QHash<QString, double> saleCost;
    if (kind == 1) {
        const Rows r = ctx.db.selectPositional(
            QStringLiteral("SELECT ckbh, spid, ph, cbdj FROM VX_kcls WHERE djlx = 3 AND id IN "
                           "(SELECT ID FROM VX_xsdd WHERE djbh = ? AND djnb = 1)"),
            {text(h.extra.value(0))});
        for (const QVariantList &row : r.rows)
            saleCost.insert(text(row.value(0)) + QLatin1Char('\n') + text(row.value(1)) + QLatin1Char('\n')
                                + text(row.value(2)),
                            number(row.value(3)));
    }
    const Rows lines = ctx.db.selectPositional(
        QStringLiteral("SELECT mxid, ckbh, spid, ph, sl, ssj, scrq, yxq FROM VX_xsddmx WHERE ID = ? ORDER BY mxid"),
        {h.id});
    QList<Move> moves;
    for (const QVariantList &l : lines.rows) {
        const QString ckbh = text(l.value(1)), spid = text(l.value(2)), ph = text(l.value(3));
        Move m = move(text(l.value(0)), kind == 0 ? 3 : 4, ckbh, spid, ph, kind == 0 ? Side::Out : Side::In,
                      number(l.value(4)), number(l.value(5)));
        if (kind == 1) {
            const QString key = ckbh + QLatin1Char('\n') + spid + QLatin1Char('\n') + ph;
            if (saleCost.contains(key))
                m.inCost = saleCost.value(key);
            m.scrq = dateOf(l.value(6));
            m.yxq = dateOf(l.value(7));
        }
        moves << m;
    }
    return moves;
}

// Loss reports (3): VX_bsd's warehouse, lines in VX_bsdmx, out at their cost price.
QList<Move> lossMoves(ProcContext &ctx, const Header &h)
{
    const QString ckbh = text(h.extra.value(0));
    requireWarehouse(ckbh, h.djbh);
    const Rows lines = ctx.db.selectPositional(
        QStringLiteral("SELECT mxid, ckbh, spid, ph, sl, cbdj FROM VX_bsdmx WHERE ID = ? ORDER BY mxid"), {h.id});
    QList<Move> moves;
    for (const QVariantList &l : lines.rows) {
        const QString spid = text(l.value(2));
        requireSameWarehouse(text(l.value(1)), ckbh, spid);
        moves << move(text(l.value(0)), 7, ckbh, spid, text(l.value(3)), Side::Out, number(l.value(4)),
                      number(l.value(5)));
    }
    return moves;
}

// Transfers (4): out of vx_DBD's ccbh (kind 5), into its rcbh (kind 6) at the cost the goods
// left with.
QList<Move> transferMoves(ProcContext &ctx, const Header &h)
{
    const QString out = text(h.extra.value(0)), in = text(h.extra.value(1));
    if (out.isEmpty() || in.isEmpty())
        throw EngineError{QStringLiteral("调出仓与调入仓不能为空,请检查!")};
    if (out == in)
        throw EngineError{QStringLiteral("调出仓与调入仓不能一样,请检查!")};
    const Rows lines = ctx.db.selectPositional(
        QStringLiteral("SELECT mxid, ccbh, rcbh, spid, ph, sl, cbdj FROM vx_DBdmx WHERE ID = ? ORDER BY mxid"),
        {h.id});
    QList<Move> moves;
    for (const QVariantList &l : lines.rows) {
        const QString mxid = text(l.value(0)), spid = text(l.value(3)), ph = text(l.value(4));
        requireSameWarehouse(text(l.value(1)), out, spid);
        requireSameWarehouse(text(l.value(2)), in, spid);
        const double qty = number(l.value(5));
        moves << move(mxid, 5, out, spid, ph, Side::Out, qty, 0);
        Move m = move(mxid, 6, in, spid, ph, Side::In, qty, 0);
        m.carryFrom = int(moves.size()) - 1;
        moves << m;
    }
    return moves;
}

// Stocktakes (5): VX_pdd's warehouse, lines in VX_pddmx; each counted quantity becomes the
// stock of its item and batch. An item and batch counted twice is refused.
QList<Move> countMoves(ProcContext &ctx, const Header &h)
{
    const QString ckbh = text(h.extra.value(0));
    requireWarehouse(ckbh, h.djbh);
    const Rows lines = ctx.db.selectPositional(
        QStringLiteral("SELECT mxid, ckbh, SPID, ph, pdsl, cbdj FROM VX_pddmx WHERE ID = ? ORDER BY mxid"), {h.id});
    QList<Move> moves;
    QSet<QString> seen;
    for (const QVariantList &l : lines.rows) {
        const QString spid = text(l.value(2)), ph = text(l.value(3));
        requireSameWarehouse(text(l.value(1)), ckbh, spid);
        const QString key = spid + QLatin1Char('\n') + ph;
        if (!spid.isEmpty() && seen.contains(key))
            throw EngineError{QStringLiteral("商品[%1]在盘点单中重复").arg(spid.left(30))};
        seen.insert(key);
        Move m = move(text(l.value(0)), 8, ckbh, spid, ph, Side::Count, number(l.value(4)), number(l.value(5)));
        m.countCost = m.price;
        moves << m;
    }
    return moves;
}

// Stock-ins (6) and purchase returns (7): VX_cgdhd with djnb 2 or 3, its warehouse, lines in
// VX_cgdhdmx; the quantity is rksl, the price dj (a gift line comes in at 0).
QList<Move> purchaseMoves(ProcContext &ctx, const Header &h, int kind)
{
    const QString ckbh = text(h.extra.value(0));
    requireWarehouse(ckbh, h.djbh);
    const Rows lines = ctx.db.selectPositional(
        QStringLiteral("SELECT mxID, spid, ph, rksl, dj, zb, scrq, yxq FROM VX_cgdhdmx WHERE ID = ? ORDER BY mxID"),
        {h.id});
    QList<Move> moves;
    for (const QVariantList &l : lines.rows) {
        const bool gift = l.value(5).toInt() == 1;
        const double price = gift ? 0.0 : number(l.value(4));
        Move m = move(text(l.value(0)), kind == 6 ? 1 : 2, ckbh, text(l.value(1)), text(l.value(2)),
                      kind == 6 ? Side::In : Side::Out, number(l.value(3)), price);
        if (kind == 6) {
            m.inCost = price;
            m.scrq = dateOf(l.value(6));
            m.yxq = dateOf(l.value(7));
        }
        moves << m;
    }
    return moves;
}

struct KindTable {
    const char *table;
    const char *extra;   // the header columns the reader needs after id, djbh, rq, mdbh, djnb
    int djnb;            // -1: not checked
};

KindTable tableOf(int kind)
{
    switch (kind) {
    case 0: return {"VX_xsdd", "", 1};
    case 1: return {"VX_xsdd", "ydbh", 2};
    case 3: return {"VX_bsd", "ckbh", -1};
    case 4: return {"vx_DBD", "ccbh, rcbh", -1};
    case 5: return {"VX_pdd", "ckbh", -1};
    case 6: return {"VX_cgdhd", "ckbh", 2};
    case 7: return {"VX_cgdhd", "ckbh", 3};
    default: return {nullptr, nullptr, -1};
    }
}

// SP_SPZL_kcsl(id, lx): books document id of kind lx. A second call for the same document and
// kind changes nothing and is refused with "此单已审核".
ProcResult bookDocument(ProcContext &ctx, const QVariantMap &params)
{
    const QString id = paramText(params, "id").trimmed();
    bool ok = false;
    const int kind = paramText(params, "lx").trimmed().toInt(&ok);
    const QList<int> kinds = ok && kind != stock::kConversion ? stock::ledgerKinds(kind) : QList<int>{};
    if (kinds.isEmpty())
        throw EngineError{QStringLiteral("记账类型[%1]无效").arg(paramText(params, "lx").left(10))};
    if (id.isEmpty())
        throw EngineError{QStringLiteral("单据编号不能为空")};

    const KindTable t = tableOf(kind);
    const QString table = QString::fromLatin1(t.table);
    const Header h = lockHeader(ctx, table, QString::fromLatin1(t.extra), id, t.djnb);
    requireDocumentRight(ctx, rightsOf(kind), h.mdbh);
    stock::requireNotBooked(ctx, h.id, kinds);

    Booking b;
    b.id = h.id;
    b.djbh = h.djbh;
    b.rq = h.rq;
    switch (kind) {
    case 0:
    case 1: b.moves = salesMoves(ctx, h, kind); break;
    case 3: b.moves = lossMoves(ctx, h); break;
    case 4: b.moves = transferMoves(ctx, h); break;
    case 5: b.moves = countMoves(ctx, h); break;
    default: b.moves = purchaseMoves(ctx, h, kind); break;
    }
    if (b.moves.isEmpty())
        throw EngineError{QStringLiteral("明细没有数据,不能记账")};
    setApproved(ctx, table, h.id);
    stock::apply(ctx, b);
    ProcResult r;
    r.out.insert(QStringLiteral("count"), qint64(b.moves.size()));
    return r;
}

QString quantityText(double v)
{
    return QLocale::c().toString(v, 'g', 12);
}

// SP_KCZL_JC(id, num) -> spsm: the lines of a transfer (num 1) or purchase return (num 0) whose
// warehouse holds less than they take, one per line of text; empty when every line is covered.
// Lines of one item and batch are taken together.
ProcResult checkStock(ProcContext &ctx, const QVariantMap &params)
{
    const QString id = paramText(params, "id").trimmed();
    const QString num = paramText(params, "num").trimmed();
    QString headerSql, linesSql;
    KindRights rights;
    if (num == QLatin1String("1")) {
        rights = {{QStringLiteral("421"), QStringLiteral("420")}, QStringLiteral("查询")};
        headerSql = QStringLiteral("SELECT ccbh, mdbh FROM vx_DBD WHERE id = ?");
        linesSql = QStringLiteral("SELECT spid, coalesce(ph, ''), sum(sl) FROM vx_DBdmx WHERE ID = ? "
                                  "GROUP BY spid, coalesce(ph, '') ORDER BY spid, coalesce(ph, '')");
    } else if (num == QLatin1String("0")) {
        rights = {{QStringLiteral("207"), QStringLiteral("206")}, QStringLiteral("查询")};
        headerSql = QStringLiteral("SELECT ckbh, mdbh FROM VX_cgdhd WHERE id = ? AND djnb = 3");
        linesSql = QStringLiteral("SELECT spid, coalesce(ph, ''), sum(rksl) FROM VX_cgdhdmx WHERE ID = ? "
                                  "GROUP BY spid, coalesce(ph, '') ORDER BY spid, coalesce(ph, '')");
    } else {
        throw EngineError{QStringLiteral("检查类型[%1]无效").arg(num.left(10))};
    }
    const Rows header = ctx.db.selectPositional(headerSql, {id});
    if (header.rows.isEmpty())
        throw EngineError{QStringLiteral("单据[%1]不存在").arg(id.left(32))};
    requireDocumentRight(ctx, rights, text(header.rows.first().value(1)));
    const QString ckbh = text(header.rows.first().value(0));

    QStringList shortLines;
    const Rows lines = ctx.db.selectPositional(linesSql, {id});
    for (const QVariantList &l : lines.rows) {
        const QString spid = text(l.value(0)), ph = text(l.value(1));
        const double need = number(l.value(2));
        const Rows have = ctx.db.selectPositional(
            QStringLiteral("SELECT sum(sl) FROM VX_kczl WHERE ckbh = ? AND spid = ? AND ph = ?"), {ckbh, spid, ph});
        const double stockQty = have.rows.isEmpty() ? 0.0 : number(have.rows.first().value(0));
        if (need <= stockQty)
            continue;
        const Rows name = ctx.db.selectPositional(
            QStringLiteral("SELECT coalesce((SELECT spmc FROM V_spjgb_tm WHERE spid = ?), "
                           "(SELECT ppmc FROM V_spzl WHERE spbh = ?), ?)"),
            {spid, spid, spid});
        QString line = text(name.rows.value(0).value(0));
        if (!ph.isEmpty())
            line += QStringLiteral("(批号%1)").arg(ph);
        shortLines << line + QStringLiteral("-库存不足,库存:%1,需要:%2").arg(quantityText(stockQty), quantityText(need));
    }
    ProcResult r;
    r.out.insert(QStringLiteral("spsm"), shortLines.join(QLatin1Char('\n')));
    return r;
}

// Whether the user may see the stock of a store under the stock query's right: "查本门店" limits
// him to his login store, otherwise the store must be in his store scope.
bool storeVisible(ProcContext &ctx, const QString &store)
{
    if (isAdminUser(ctx.user))
        return true;
    if (hasRight(ctx, QStringLiteral("401"), kOwnStore))
        return store == ctx.store.trimmed();
    return hasStoreRight(ctx, store, QStringLiteral("查询"));
}

QChar signOf(const QString &given, const char *what)
{
    const QString s = given.trimmed();
    if (s == QLatin1String("-") || s == QLatin1String("+"))
        return s.at(0);
    throw EngineError{QStringLiteral("%1符号[%2]无效").arg(QString::fromUtf8(what), s.left(5))};
}

PowerRange rangeOf(const QString &given, int maxQuarters, const char *what)
{
    const PowerRange r = PowerRange::parse(given.trimmed());
    if (r.isEmpty() || r.high > maxQuarters)
        throw EngineError{QStringLiteral("%1范围[%2]无效").arg(QString::fromUtf8(what), given.trimmed().left(20))};
    return r;
}

// The column of a cylinder in the matrix result: "z" and the cylinder in hundredths ("z025").
QString cylinderColumn(int quarters)
{
    return QStringLiteral("z%1").arg(quarters * 25, 3, 10, QLatin1Char('0'));
}

// SP_KCZBXS(ckbh, qjfh, zjfh, qjfw, zjfw, spbh, yhbh): the stock of one lens model per sphere
// (row) and cylinder (column) in one warehouse (or, blank, every warehouse the user may see),
// for one sign quadrant and one pair of ranges, as this call's own result set: hh (row number,
// sphere quarters + 1), qj (the sphere), one column per cylinder (z000 ...), NULL where no stock
// row exists. out count: how many stock rows fell into the matrix. Nothing is written, so two
// users' matrices never meet.
ProcResult powerMatrix(ProcContext &ctx, const QVariantMap &params)
{
    requireRight(ctx, QStringLiteral("401"), QStringLiteral("查询"));
    const QString spbh = paramText(params, "spbh").trimmed();
    if (spbh.isEmpty())
        throw EngineError{QStringLiteral("品名不能为空,请检查!")};
    const QChar sphereSign = signOf(paramText(params, "qjfh"), "球镜");
    const QChar cylinderSign = signOf(paramText(params, "zjfh"), "柱镜");
    const PowerRange sphere = rangeOf(paramText(params, "qjfw"), power::kMaxSphere, "球镜");
    const PowerRange cylinder = rangeOf(paramText(params, "zjfw"), power::kMaxCylinder, "柱镜");
    const Rows product = ctx.db.selectPositional(QStringLiteral("SELECT flbh FROM VX_spzl WHERE spbh = ?"), {spbh});
    if (product.rows.isEmpty() || !isMatrixCategory(text(product.rows.first().value(0))))
        throw EngineError{QStringLiteral("商品[%1]不是镜片").arg(spbh.left(10))};

    const QString ckbh = paramText(params, "ckbh").trimmed();
    QString where;
    QVariantList values{spbh, spbh};
    if (!ckbh.isEmpty()) {
        const Rows w = ctx.db.selectPositional(QStringLiteral("SELECT mdbh FROM VX_ckzl WHERE ckbh = ?"), {ckbh});
        if (w.rows.isEmpty())
            throw EngineError{QStringLiteral("仓库[%1]不存在").arg(ckbh.left(20))};
        if (!storeVisible(ctx, text(w.rows.first().value(0))))
            throw EngineError{QStringLiteral("用户[%1]没有仓库[%2]的查询权限")
                                  .arg(ctx.user.trimmed().toUpper(), ckbh.left(20))};
        where = QStringLiteral(" AND k.ckbh = ?");
        values << ckbh;
    } else if (!isAdminUser(ctx.user)) {
        if (hasRight(ctx, QStringLiteral("401"), kOwnStore)) {
            where = QStringLiteral(" AND k.ckbh IN (SELECT ckbh FROM VX_ckzl WHERE mdbh = ?)");
            values << ctx.store.trimmed();
        } else {
            where = QStringLiteral(" AND k.ckbh IN (SELECT c.ckbh FROM VX_ckzl c JOIN VX_xtmd m ON m.mdbh = c.mdbh "
                                   "WHERE upper(m.yhbh) = ? AND m.cx = 'Y')");
            values << ctx.user.trimmed().toUpper();
        }
    }
    // The items are joined by the model too (a stock row's spbh is its item's): the items table
    // holds the powers of every model, and only this model's should be read.
    const Rows cells = ctx.db.selectPositional(
        QStringLiteral("SELECT j.qj, j.zj, sum(k.sl), count(*) FROM VX_kczl k JOIN VX_spjgb j ON j.spid = k.spid "
                       "AND j.djnb = 0 AND j.spbh = ? WHERE k.spbh = ?%1 GROUP BY j.qj, j.zj")
            .arg(where),
        values);

    PowerRules rules(sphere, cylinder);
    rules.setSigns(sphereSign, cylinderSign);
    const int nRows = rules.rowCount(), nCols = rules.colCount();
    QList<QVariant> grid(nRows * nCols);
    qint64 count = 0;
    for (const QVariantList &c : cells.rows) {
        int row = 0, col = 0;
        if (!rules.cellOf(text(c.value(0)), text(c.value(1)), &row, &col))
            continue;
        QVariant &cell = grid[row * nCols + col];
        cell = (cell.isNull() ? 0.0 : cell.toDouble()) + number(c.value(2));
        count += c.value(3).toLongLong();
    }

    Rows out;
    out.cols << vx::server::Column{QStringLiteral("hh"), FieldType::Integer}
             << vx::server::Column{QStringLiteral("qj"), FieldType::String};
    for (int k = 0; k < nCols; ++k)
        out.cols << vx::server::Column{cylinderColumn(cylinder.quartersAt(k)), FieldType::Float};
    for (int r = 0; r < nRows; ++r) {
        QVariantList row;
        row << qint64(sphere.quartersAt(r) + 1) << rules.sphereText(r);
        for (int k = 0; k < nCols; ++k)
            row << grid.at(r * nCols + k);
        out.rows << row;
    }
    ProcResult res;
    res.rows = out;
    res.out.insert(QStringLiteral("count"), count);
    return res;
}

} // namespace

void registerStockProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_SPZL_kcsl"), {bookDocument, true});
    r.add(QStringLiteral("SP_KCZL_JC"), {checkStock, false});
    r.add(QStringLiteral("SP_KCZBXS"), {powerMatrix, false});
}

} // namespace vx::server

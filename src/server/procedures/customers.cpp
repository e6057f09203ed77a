// Customer procedures: the card change (SP_GKZL_BGKH) and the points adjustment of the
// customer list (SP_GKZL_JFTZ).
#include "server/procedures/registry.h"

#include <QStringList>

namespace vx::server {

namespace {

// Every table and column that carries a customer's card. Tables of later subsystems are
// listed too; a table that does not exist (yet) in this database is skipped, so a new table
// only needs its line here.
struct CardColumn {
    const char *table;
    const char *column;
};
constexpr CardColumn kCardColumns[] = {
    {"VX_gkzl", "jsrkh"},
    {"VX_xsdd", "kh"},
    {"VX_xsdd", "jxrkh"},
    {"VX_xsddyg", "kh"},
    {"VX_skd", "kh"},
    {"VX_dxfsjl", "kh"},
    {"VX_khjl", "kh"},
    {"VX_jftxjl", "kh"},
    {"VX_dxfs_Temp", "kh"},
    {"VX_gkfcjl", "kh"},
    {"VX_sjxldjzb", "gkkh"},
    {"VX_sjxldj", "gkkh"},
    {"VX_sjxldcjlb", "gkkh"},
};

bool tableExists(Db &db, const QString &table)
{
    const Rows r = db.backend() == Backend::Sqlite
        ? db.selectPositional(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                             "AND lower(name) = lower(?)"),
                              {table})
        : db.selectPositional(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE "
                                             "table_schema = current_schema() AND "
                                             "lower(table_name) = lower(?)"),
                              {table});
    return !r.rows.isEmpty();
}

QString userOf(const ProcContext &ctx, const QVariantMap &p, const char *name)
{
    const QString given = paramText(p, name).trimmed();
    return ctx.user.isEmpty() ? given : ctx.user;
}

// SP_GKZL_BGKH(old card, new card, user): the card replaced on the customer and on every row
// that carries it, inside the request's one transaction.
ProcResult changeCard(ProcContext &ctx, const QVariantMap &p)
{
    const QString oldCard = paramText(p, "ykh").trimmed();
    const QString newCard = paramText(p, "xkh").trimmed();
    if (oldCard.isEmpty())
        throw EngineError{QStringLiteral("原卡号不能为空！")};
    if (newCard.isEmpty())
        throw EngineError{QStringLiteral("新卡号不能为空！")};
    if (newCard.size() > 20)
        throw EngineError{QStringLiteral("新卡号过长")};
    if (oldCard == newCard)
        throw EngineError{QStringLiteral("新卡号已经存在!")};
    // The customer row first: it takes the row lock, and the unique index on kh refuses a
    // card taken meanwhile by another client.
    const Rows taken = ctx.db.selectPositional(
        QStringLiteral("SELECT count(*) FROM VX_gkzl WHERE kh = ?"), {newCard});
    if (!taken.rows.isEmpty() && taken.rows.first().value(0).toLongLong() > 0)
        throw EngineError{QStringLiteral("新卡号已经存在!")};
    const QString user = userOf(ctx, p, "usercode");
    const qint64 n = ctx.db.execPositional(
        QStringLiteral("UPDATE VX_gkzl SET kh = ?, up_time = ?, up_by = ? WHERE kh = ?"),
        {newCard, ctx.now, user.left(30), oldCard});
    if (n == 0)
        throw EngineError{QStringLiteral("原卡号不存在：") + oldCard.left(20)};
    for (const CardColumn &c : kCardColumns) {
        const QString table = QString::fromLatin1(c.table);
        if (!tableExists(ctx.db, table))
            continue;
        const QString column = QString::fromLatin1(c.column);
        ctx.db.execPositional(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, column),
                              {newCard, oldCard});
    }
    return {};
}

QString pointsText(double v)
{
    return QString::number(v, 'g', 15);
}

// SP_GKZL_JFTZ(kh, jf, ql, usercode): adds jf (negative to take points away) to the available
// points, never below 0; ql = 1 clears them instead. The change is a relative update, so a sale
// or top-up saved meanwhile by another client stays counted; the journal row records the
// balance before and after as this transaction saw it. Nothing is written when the balance
// does not change (clearing 0 points, adding 0). Output: ljf, the new balance; Changed 1/0.
ProcResult adjustPoints(ProcContext &ctx, const QVariantMap &p)
{
    const QString card = paramText(p, "kh").trimmed();
    if (card.isEmpty())
        throw EngineError{QStringLiteral("卡号不能为空")};
    const bool clear = param(p, "ql").toInt() == 1;
    bool ok = true;
    const QVariant jfv = param(p, "jf");
    const double delta = clear ? 0.0 : jfv.toDouble(&ok);
    if (!ok)
        throw EngineError{QStringLiteral("积分必须是数值")};
    // Lock the row before reading it: on PostgreSQL a second writer waits here until the first
    // commits and then reads the committed balance; SQLite serialises writers anyway.
    if (ctx.db.execPositional(QStringLiteral("UPDATE VX_gkzl SET ljf = ljf WHERE kh = ?"), {card}) == 0)
        throw EngineError{QStringLiteral("卡号不存在：") + card.left(20)};
    auto balance = [&] {
        const Rows r = ctx.db.selectPositional(
            QStringLiteral("SELECT coalesce(ljf, 0) FROM VX_gkzl WHERE kh = ?"), {card});
        return r.rows.isEmpty() ? 0.0 : r.rows.first().value(0).toDouble();
    };
    const double before = balance();
    if (clear) {
        ctx.db.execPositional(QStringLiteral("UPDATE VX_gkzl SET ljf = 0 WHERE kh = ? AND ljf > 0"), {card});
    } else {
        ctx.db.execPositional(
            QStringLiteral("UPDATE VX_gkzl SET ljf = CASE WHEN coalesce(ljf, 0) + ? < 0 THEN 0 "
                           "ELSE coalesce(ljf, 0) + ? END WHERE kh = ?"),
            {delta, delta, card});
    }
    const double after = balance();
    ProcResult res;
    res.out.insert(QStringLiteral("ljf"), after);
    const bool changed = before != after;
    res.out.insert(QStringLiteral("Changed"), changed ? 1 : 0);
    if (!changed)
        return res;
    ctx.db.execPositional(
        QStringLiteral("INSERT INTO VX_khjl (id, kh, bz, in_by, in_time, djnb) VALUES (?, ?, ?, ?, ?, 1)"),
        {newGuidId(), card,
         QStringLiteral("原积分:") + pointsText(before) + QStringLiteral(";修改后积分:") + pointsText(after),
         userOf(ctx, p, "usercode").left(30), ctx.now});
    return res;
}

} // namespace

void registerCustomerProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_GKZL_BGKH"), {changeCard, true});
    r.add(QStringLiteral("SP_GKZL_JFTZ"), {adjustPoints, true});
}

} // namespace vx::server

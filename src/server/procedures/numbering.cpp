// S_GetNextNumBM: document numbers and master-data codes (formats in docs/numbering.md).
#include "server/procedures/registry.h"

namespace vx::server {

namespace {

struct NumberPlan {
    QString prefix;   // the literal text in front of the sequence; also the counter's key
    int width;        // fixed number of sequence digits
};

NumberPlan planFor(int mode, const QString &mainDjlx, const QString &zbm, const QDate &today)
{
    switch (mode) {
    case 1:
        // Documents: one series per kind and store, restarting every day. The extra key does
        // not enter the number, so kinds that share a prefix (receipts with and without the
        // sales sub-code) share the counter and never collide.
        if (mainDjlx.isEmpty())
            throw EngineError{QStringLiteral("单据类型不能为空")};
        return {mainDjlx + today.toString(QStringLiteral("yyMMdd")), 4};
    case 2:
        // Master codes: the sub-code is the visible stem (category letter + store, region, ...).
        return {zbm.isEmpty() ? mainDjlx : zbm, 4};
    case 3:
        // Customer cards: the store code followed by six digits, one series per store.
        return {zbm.isEmpty() ? mainDjlx : zbm, 6};
    case 4:
        if (mainDjlx.isEmpty())
            throw EngineError{QStringLiteral("编号前缀不能为空")};
        return {mainDjlx, 4};
    default:
        throw EngineError{QStringLiteral("编号方式无效：%1").arg(mode)};
    }
}

// Every number is prefix + exactly `width` digits. Because the width is fixed per series, the
// prefix is recoverable from the number, so distinct counters can never produce equal numbers;
// a series that runs out refuses instead of widening into a neighbour's range.
ProcResult getNextNum(ProcContext &ctx, const QVariantMap &p)
{
    const QString mainDjlx = paramText(p, "MainDJLX").trimmed();
    const QString zbm = paramText(p, "ZBM").trimmed();
    bool ok = false;
    const int mode = param(p, "ISZBM").toString().trimmed().toInt(&ok);
    if (!ok)
        throw EngineError{QStringLiteral("编号方式无效：%1").arg(paramText(p, "ISZBM"))};
    const NumberPlan plan = planFor(mode, mainDjlx, zbm, ctx.now.date());
    if (plan.prefix.isEmpty())
        throw EngineError{QStringLiteral("编号前缀不能为空")};
    if (plan.prefix.size() > 80)
        throw EngineError{QStringLiteral("编号前缀过长")};

    // One statement creates the counter row on first use or moves it by a relative update
    // and reads the new value back: the row lock (PostgreSQL; SQLite runs the unit under the
    // IMMEDIATE transaction's write lock) is taken by the one round trip that needs it, and the
    // value is this caller's alone.
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("INSERT INTO VX_NUMBM (qz, ms, dqh, up_time) VALUES (?, ?, 1, ?) "
                       "ON CONFLICT (qz) DO UPDATE SET dqh = VX_NUMBM.dqh + 1, up_time = excluded.up_time "
                       "RETURNING dqh"),
        {plan.prefix, mode, ctx.now});
    if (r.rows.isEmpty())
        throw EngineError{QStringLiteral("取编号失败")};
    const qint64 seq = r.rows.first().value(0).toLongLong();
    qint64 limit = 1;
    for (int i = 0; i < plan.width; ++i)
        limit *= 10;
    if (seq >= limit)
        throw EngineError{QStringLiteral("编号已用完：%1").arg(plan.prefix)};

    ProcResult res;
    res.out.insert(QStringLiteral("GetDQDH"),
                   plan.prefix + QStringLiteral("%1").arg(seq, plan.width, 10, QLatin1Char('0')));
    return res;
}

} // namespace

void registerNumberingProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("S_GetNextNumBM"), {getNextNum, true});
}

} // namespace vx::server

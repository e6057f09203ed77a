// Member levels and points rules: deleting a store's levels (SP_Hykjf_DEl), copying one store's
// levels to another (SP_Hykjf_Fz) and deleting a product points rule with its category and
// store rows (SP_spjf_DEl). Each runs inside the request's one transaction and checks on the
// server what the windows check: the menu right on 709 or 714, and that the store concerned is
// among the caller's stores.
//
// The deletions answer with a message text (output "Msg", also as a one-row result set) that the
// window shows as it comes; deleting what is already gone answers so and changes nothing.
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"

namespace vx::server {

namespace {

const QString kLevelsMenu = QStringLiteral("709");
const QString kRulesMenu = QStringLiteral("714");
const QString kLevelsPresent = QStringLiteral("此门店已设会员积分,请选其它门店!");

// The session's user when logged in; the parameter only for a trusted engine without logins.
QString actingUser(const ProcContext &ctx, const QVariantMap &p)
{
    return (ctx.user.isEmpty() ? paramText(p, "usercode") : ctx.user).trimmed().left(30);
}

// A store the caller's lists can show: ADMIN sees every store, anyone else those of his store
// rights.
void requireVisibleStore(ProcContext &ctx, const QString &store)
{
    if (isAdminUser(ctx.user))
        return;
    requireStoreRight(ctx, store, QStringLiteral("查询"));
}

qint64 countOf(Db &db, const QString &sql, const QVariantList &values)
{
    const Rows r = db.selectPositional(sql, values);
    return r.rows.isEmpty() ? 0 : r.rows.first().value(0).toLongLong();
}

void writeLog(ProcContext &ctx, const QVariantMap &p, const QString &user, const QString &store,
              const QString &text)
{
    ctx.db.execPositional(
        QStringLiteral("INSERT INTO VX_LOGS (id, czr, mdbh, ipdz, jsjm, czsj, czlx, cznr) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {newGuidId(), user, store.left(20), paramText(p, "ip").left(64), paramText(p, "host").left(100),
         ctx.now, QStringLiteral("删除"), text.left(1000)});
}

ProcResult message(const QString &text)
{
    ProcResult r;
    r.out.insert(QStringLiteral("Msg"), text);
    Rows rows;
    rows.cols << Column{QStringLiteral("Msg"), FieldType::String};
    rows.rows << QVariantList{text};
    r.rows = rows;
    return r;
}

// SP_Hykjf_DEl(mdbh, usercode, ip, host): every level row of the store.
ProcResult deleteStoreLevels(ProcContext &ctx, const QVariantMap &p)
{
    const QString store = paramText(p, "mdbh").trimmed();
    if (store.isEmpty())
        throw EngineError{QStringLiteral("门店没有选择,请检查!")};
    requireRight(ctx, kLevelsMenu, QStringLiteral("删除"));
    requireVisibleStore(ctx, store);
    const QString user = actingUser(ctx, p);
    const qint64 n = ctx.db.execPositional(QStringLiteral("DELETE FROM VX_hykjf WHERE mdbh = ?"), {store});
    if (n == 0)
        return message(QStringLiteral("门店[%1]没有会员积分设定,无需删除").arg(store));
    writeLog(ctx, p, user, store, QStringLiteral("删除门店[%1]的会员积分设定%2条").arg(store).arg(n));
    return message(QStringLiteral("删除成功,共删除%1条会员积分设定").arg(n));
}

// SP_Hykjf_Fz(mdbh, ymdbh, usercode): the source store's levels copied to a target store that
// has none. Output "Count": the rows copied.
ProcResult copyStoreLevels(ProcContext &ctx, const QVariantMap &p)
{
    const QString target = paramText(p, "mdbh").trimmed();
    const QString source = paramText(p, "ymdbh").trimmed();
    if (target.isEmpty())
        throw EngineError{QStringLiteral("门店没有选择,请检查!")};
    if (source.isEmpty())
        throw EngineError{QStringLiteral("没有要复制的门店")};
    requireRight(ctx, kLevelsMenu, QStringLiteral("新建"));
    requireVisibleStore(ctx, target);
    requireVisibleStore(ctx, source);
    // The target's store row is locked first: a second copy to the same store waits here
    // (PostgreSQL) or behind the write lock (SQLite), then finds the first one's rows and is
    // refused with the text the dialog shows, not with a key violation.
    if (ctx.db.execPositional(QStringLiteral("UPDATE VX_mdzl SET mdbh = mdbh WHERE mdbh = ?"), {target}) == 0)
        throw EngineError{QStringLiteral("门店[%1]不存在").arg(target.left(20))};
    if (countOf(ctx.db, QStringLiteral("SELECT count(*) FROM VX_hykjf WHERE mdbh = ?"), {target}) > 0)
        throw EngineError{kLevelsPresent};
    const QString user = actingUser(ctx, p);
    const Rows rows = ctx.db.selectPositional(
        QStringLiteral("SELECT kfl, jfsj, jfbl, flbh, pjyh, yxyh, lhyh, tyjyh, hlcpyh, jpyh "
                       "FROM VX_hykjf WHERE mdbh = ? ORDER BY kfl"),
        {source});
    for (const QVariantList &row : rows.rows) {
        QVariantList values{newGuidId(), target};
        values << row;
        values << ctx.now << user;
        ctx.db.execPositional(
            QStringLiteral("INSERT INTO VX_hykjf (ID, mdbh, kfl, jfsj, jfbl, flbh, pjyh, yxyh, lhyh, "
                           "tyjyh, hlcpyh, jpyh, in_time, in_by) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            values);
    }
    ProcResult r;
    r.out.insert(QStringLiteral("Count"), qint64(rows.rows.size()));
    return r;
}

// SP_spjf_DEl(id, usercode, ip, host): a product points rule with its category and store rows.
ProcResult deleteRule(ProcContext &ctx, const QVariantMap &p)
{
    const QString id = paramText(p, "id").trimmed();
    if (id.isEmpty())
        throw EngineError{QStringLiteral("没有选择要删除的记录")};
    requireRight(ctx, kRulesMenu, QStringLiteral("删除"));
    const Rows rule = ctx.db.selectPositional(
        QStringLiteral("SELECT r.mdbh, q.FGroupCaption FROM VX_spjf r LEFT JOIN VX_qy q ON r.qy = q.FTreeKeyID "
                       "WHERE r.ID = ?"),
        {id});
    if (rule.rows.isEmpty())
        return message(QStringLiteral("该商品积分设定不存在或已被删除"));
    const QString store = rule.rows.first().value(0).toString().trimmed();
    if (!isAdminUser(ctx.user)) {
        // A rule is listed under the store that created it.
        if (store.isEmpty())
            throw EngineError{QStringLiteral("只有超级管理员可以删除没有门店的商品积分设定")};
        requireStoreRight(ctx, store, QStringLiteral("查询"));
    }
    const QString user = actingUser(ctx, p);
    ctx.db.execPositional(QStringLiteral("DELETE FROM VX_spjf_spfl WHERE ID = ?"), {id});
    ctx.db.execPositional(QStringLiteral("DELETE FROM VX_spjf_MD WHERE ID = ?"), {id});
    ctx.db.execPositional(QStringLiteral("DELETE FROM VX_spjf WHERE ID = ?"), {id});
    writeLog(ctx, p, user, store,
             QStringLiteral("删除区域[%1]的商品积分设定").arg(rule.rows.first().value(1).toString()));
    return message(QStringLiteral("删除成功"));
}

} // namespace

void registerMemberProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_Hykjf_DEl"), {deleteStoreLevels, true});
    r.add(QStringLiteral("SP_Hykjf_Fz"), {copyStoreLevels, true});
    r.add(QStringLiteral("SP_spjf_DEl"), {deleteRule, true});
}

} // namespace vx::server

// Who may change users and rights. The user, rights, store-rights and warehouse-rights
// tables are read-only for client statements (protected.h); the users window saves them as
// change logs in a unit of work, and every such change passes the guard of its table here,
// run by the server before it applies the change with its own rights:
//   - the editor is ADMIN, or holds 新建 (a new user), 删除 (removing a user) or 修改
//     (everything else) of the users window, menu 802;
//   - an editor other than ADMIN never touches ADMIN's rows nor his own (he cannot raise his
//     own rights), sets only rights he holds himself, on menus he may query, stores and
//     warehouses he has himself;
//   - nobody writes a password through a change log (SP_SetPassword does, with its checks);
//   - ADMIN cannot be deleted.
// A user disabled or deleted loses his sessions at once.
//
// SP_XTYH_GRZL(Facefiles, userqmname[, yhbh]): the caller's own picture and signature (main
// window); only the parameters given are written, and only on the row of the session's user.
// yhbh is read only by an engine without the login gate (tests), whose sessions carry no user.
#include "server/accounts.h"
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"

namespace vx::server {

namespace {

const QString kMenuUsers = QStringLiteral("802");

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

QVariantMap firstRow(const Rows &r)
{
    QVariantMap row;
    if (!r.rows.isEmpty())
        for (int i = 0; i < r.cols.size(); ++i)
            row.insert(r.cols.at(i).name.toLower(), r.rows.first().value(i));
    return row;
}

// The row a change of an existing row addresses, by its original key values.
QVariantMap currentRow(ProcContext &ctx, const TableChange &c)
{
    QStringList conds;
    QVariantList values;
    for (const QString &k : c.keys) {
        conds << k + QStringLiteral(" = ?");
        values << c.original.value(k);
    }
    // Table and key names were checked to be plain identifiers by the engine.
    return firstRow(ctx.db.selectPositional(
        QStringLiteral("SELECT * FROM %1 WHERE %2").arg(c.table, conds.join(QStringLiteral(" AND "))), values));
}

// The user codes a change concerns (upper case): the row's user before and after.
QStringList targetUsers(const TableChange &c, const QVariantMap &current)
{
    QStringList out;
    auto add = [&](const QVariant &v) {
        const QString code = text(v).trimmed().toUpper();
        if (!code.isEmpty() && !out.contains(code))
            out << code;
    };
    if (c.op != QLatin1String("i"))
        add(current.value(QStringLiteral("yhbh")));
    if (c.values.contains(QStringLiteral("yhbh")))
        add(c.values.value(QStringLiteral("yhbh")));
    return out;
}

// Flag columns whose value the change sets to something new (for an insert: every "Y").
QStringList changedFlags(const TableChange &c, const QVariantMap &current, const QStringList &flags)
{
    QStringList out;
    for (const QString &f : flags) {
        if (!c.values.contains(f))
            continue;
        const QString now = text(c.values.value(f)).trimmed();
        const QString before = c.op == QLatin1String("i") ? QStringLiteral("N") : text(current.value(f)).trimmed();
        if (now != before && (c.op != QLatin1String("i") || now == QLatin1String("Y")))
            out << f;
    }
    return out;
}

// The caller's own row of a rights table for one menu, store or warehouse.
QVariantMap ownRow(ProcContext &ctx, const QString &table, const QString &keyColumn, const QString &key)
{
    return firstRow(ctx.db.selectPositional(
        QStringLiteral("SELECT * FROM %1 WHERE upper(yhbh) = ? AND %2 = ?").arg(table, keyColumn),
        {ctx.user.trimmed().toUpper(), key}));
}

bool flagY(const QVariantMap &row, const QString &column)
{
    return text(row.value(column)) == QLatin1String("Y");
}

QStringList keysOf(const TableChange &c, const QVariantMap &current, const QString &column)
{
    QStringList out;
    if (c.op != QLatin1String("i") && !text(current.value(column)).isEmpty())
        out << text(current.value(column)).trimmed();
    if (c.values.contains(column) && !out.contains(text(c.values.value(column)).trimmed()))
        out << text(c.values.value(column)).trimmed();
    return out;
}

void refuse(const QString &msg)
{
    throw EngineError{msg};
}

void guardUserChange(ProcContext &ctx, const TableChange &c)
{
    const bool admin = isAdminUser(ctx.user);
    const QVariantMap current = c.op == QLatin1String("i") ? QVariantMap() : currentRow(ctx, c);
    if (c.op != QLatin1String("i") && current.isEmpty())
        return;   // nothing to change; the engine reports the row as changed by someone else
    // Rolled back with the unit when the change is refused.
    rightsChanged(ctx.db);
    const QStringList targets = targetUsers(c, current);
    const QString self = ctx.user.trimmed().toUpper();

    if (c.table == QLatin1String("vx_xtyh")) {
        if (!text(c.values.value(QStringLiteral("yhmm"))).isEmpty())
            refuse(QStringLiteral("密码只能通过修改密码设置"));
        if (c.op == QLatin1String("d") && targets.contains(QStringLiteral("ADMIN")))
            refuse(QStringLiteral("系统用户不能删除,请检查!"));
    }
    if (!admin) {
        const QString right = c.table != QLatin1String("vx_xtyh") ? QStringLiteral("修改")
            : c.op == QLatin1String("i")                        ? QStringLiteral("新建")
            : c.op == QLatin1String("d")                        ? QStringLiteral("删除")
                                                                : QStringLiteral("修改");
        requireRight(ctx, kMenuUsers, right);
        if (targets.contains(QStringLiteral("ADMIN")))
            refuse(QStringLiteral("只有超级管理员可以修改系统用户"));
        if (targets.contains(self))
            refuse(QStringLiteral("不能修改自己的用户资料或权限"));
    }

    if (c.table == QLatin1String("vx_xtyh")) {
        if (!admin) {
            const Rows r = ctx.db.selectPositional(
                QStringLiteral("SELECT ckcbdj, xgldrq FROM VX_xtyh WHERE upper(yhbh) = ?"), {self});
            const QVariantMap mine{{QStringLiteral("ckcbdj"), r.rows.value(0).value(0)},
                                   {QStringLiteral("xgldrq"), r.rows.value(0).value(1)}};
            for (const QString &f : changedFlags(c, current, {QStringLiteral("ckcbdj"), QStringLiteral("xgldrq")}))
                if (text(c.values.value(f)) == QLatin1String("Y") && !flagY(mine, f))
                    refuse(QStringLiteral("不能授予自己没有的权限：%1").arg(f));
        }
        // A user disabled, renamed or removed loses his sessions; his password follows a rename.
        const QString before = text(current.value(QStringLiteral("yhbh"))).trimmed().toUpper();
        const QString after = text(c.values.value(QStringLiteral("yhbh"))).trimmed().toUpper();
        const bool disabled = text(c.values.value(QStringLiteral("ty"))) == QLatin1String("Y");
        const bool renamed = c.op == QLatin1String("u") && c.values.contains(QStringLiteral("yhbh")) && after != before;
        if (c.op == QLatin1String("d") || disabled || renamed)
            endSessionsOf(ctx.db, before.isEmpty() ? after : before);
        if (c.op == QLatin1String("d"))
            ctx.db.execPositional(QStringLiteral("DELETE FROM VX_xtyhmm WHERE yhbh = ?"), {before});
        if (renamed)
            ctx.db.execPositional(QStringLiteral("UPDATE VX_xtyhmm SET yhbh = ? WHERE yhbh = ?"), {after, before});
        return;
    }
    if (admin)
        return;

    struct Scope {
        const char *table;
        const char *keyColumn;
        QStringList flags;
        const char *denied;
    };
    const QList<Scope> scopes = {
        {"vx_xtqx", "cdbh",
         {"cx", "xz", "bj", "sh", "sc", "dy", "dc", "glmd", "xgrq"},
         "只能设置自己有查询权限的菜单"},
        {"vx_xtmd", "mdbh", {"cx", "bj", "dydz", "xscx"}, "只能授权自己有权限的门店"},
        {"vx_xtck", "ckbh", {"cx", "cccx"}, "只能授权自己有权限的仓库"},
    };
    for (const Scope &s : scopes) {
        if (c.table != QLatin1String(s.table))
            continue;
        const QString keyColumn = QString::fromLatin1(s.keyColumn);
        for (const QString &key : keysOf(c, current, keyColumn)) {
            const QVariantMap mine = ownRow(ctx, QString::fromLatin1(s.table), keyColumn, key);
            const bool reachable = c.table == QLatin1String("vx_xtck")
                ? (flagY(mine, QStringLiteral("cx")) || flagY(mine, QStringLiteral("cccx")))
                : flagY(mine, QStringLiteral("cx"));
            if (!reachable)
                refuse(QString::fromUtf8(s.denied) + QStringLiteral("：") + key);
            for (const QString &f : changedFlags(c, current, s.flags))
                if (!flagY(mine, f))
                    refuse(QStringLiteral("不能授予自己没有的权限：%1 %2").arg(key, f));
        }
        return;
    }
}

ProcResult ownProfile(ProcContext &ctx, const QVariantMap &p)
{
    const QString self = (ctx.user.trimmed().isEmpty() ? paramText(p, "yhbh") : ctx.user).trimmed().toUpper();
    if (self.isEmpty())
        throw EngineError{QStringLiteral("请先登录系统")};
    QStringList sets;
    QVariantList values;
    for (const char *name : {"Facefiles", "userqmname"}) {
        const QString key = QString::fromLatin1(name).toLower();
        if (!p.contains(key))
            continue;
        const QString v = paramText(p, name);
        if (v.size() > 200)
            throw EngineError{QStringLiteral("%1 过长（最多 200 个字符）").arg(QLatin1String(name))};
        sets << QString::fromLatin1(name) + QStringLiteral(" = ?");
        values << v;
    }
    if (sets.isEmpty())
        return {};
    sets << QStringLiteral("up_time = ?") << QStringLiteral("up_by = ?");
    values << ctx.now << self << self;
    ctx.db.execPositional(QStringLiteral("UPDATE VX_xtyh SET %1 WHERE upper(yhbh) = ?").arg(sets.join(QStringLiteral(", "))),
                          values);
    return {};
}

} // namespace

void registerUserProcedures(ProcedureRegistry &r)
{
    for (const char *table : {"VX_xtyh", "VX_xtqx", "VX_xtmd", "VX_xtck"})
        r.addGuard(QString::fromLatin1(table), guardUserChange);
    r.add(QStringLiteral("SP_XTYH_GRZL"), {ownProfile, true});
}

} // namespace vx::server

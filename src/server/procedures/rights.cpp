/*
 * Answers rights questions for the session's user. A right name maps to a fixed flag column. ADMIN
 * short-circuits the check, and any other user gets a count query on the rights table, whose
 * answer flagIsY keeps in the session's RightsCache when one is attached. The cache answers only
 * under the stamp it was last validated with, so answers are reused only after the engine calls
 * validate with the request's stamp. The require functions turn a false answer into an EngineError
 * carrying the text to show.
 */
#include "server/procedures/rights.h"

#include <QHash>

namespace vx::server {

namespace {

const QString kOwnStoreOnly = QStringLiteral("查本门店");

QString userOf(const ProcContext &ctx)
{
    return ctx.user.trimmed().toUpper();
}

// The flag column is one of the fixed names of the maps below, never text from a request.
bool flagIsY(ProcContext &ctx, const QString &table, const QString &column, const QString &keyColumn,
             const QString &user, const QString &key)
{
    // The user is not part of the key, because validate clears the answers when the user changes;
    // for example, menu 802 and right 修改 give "VX_xtqx/bj/802".
    const QString cacheKey = table + QLatin1Char('/') + column + QLatin1Char('/') + key;
    if (ctx.rights)
        if (const std::optional<bool> known = ctx.rights->find(cacheKey, ctx.rightsStamp))
            return *known;
    // The table and column names are pasted in with arg, while the user and key are bound. The
    // user arrives upper-cased from userOf, matching upper(yhbh).
    const Rows r = ctx.db.selectPositional(QStringLiteral("SELECT count(*) FROM %1 WHERE upper(yhbh) = ? AND %2 = ? "
                                                      "AND %3 = 'Y'")
                                           .arg(table, keyColumn, column),
                                       {user, key});
    // An empty result or a count of 0 denies; one or more matching rows grants.
    const bool granted = !r.rows.isEmpty() && r.rows.first().value(0).toLongLong() > 0;
    // A refusal is cached as well, so a missing rights row does not cost a query on every check.
    if (ctx.rights)
        ctx.rights->store(cacheKey, granted, ctx.rightsStamp);
    return granted;
}

} // namespace

void RightsCache::validate(qint64 stamp, const QString &user)
{
    QMutexLocker lock(&m_mutex);
    // With the same stamp and user, the cached answers stay valid.
    if (stamp == m_stamp && user == m_user)
        return;
    m_stamp = stamp;
    m_user = user;
    m_answers.clear();
}

std::optional<bool> RightsCache::find(const QString &key, qint64 stamp) const
{
    QMutexLocker lock(&m_mutex);
    // A request holding any other stamp gets no answer and asks the database instead.
    if (stamp != m_stamp)
        return std::nullopt;
    const auto it = m_answers.constFind(key);
    if (it == m_answers.constEnd())
        return std::nullopt;
    return *it;
}

void RightsCache::store(const QString &key, bool granted, qint64 stamp)
{
    QMutexLocker lock(&m_mutex);
    // An answer read under another stamp is dropped, so it cannot outlive the data it came from.
    if (stamp != m_stamp)
        return;
    m_answers.insert(key, granted);
}

bool isAdminUser(const QString &userCode)
{
    return userCode.trimmed().compare(QLatin1String("ADMIN"), Qt::CaseInsensitive) == 0;
}

QString menuRightColumn(const QString &rightName)
{
    static const QHash<QString, QString> columns = {
        {QStringLiteral("查询"), QStringLiteral("cx")},   {QStringLiteral("新建"), QStringLiteral("xz")},
        {QStringLiteral("修改"), QStringLiteral("bj")},   {QStringLiteral("审核"), QStringLiteral("sh")},
        {QStringLiteral("删除"), QStringLiteral("sc")},   {QStringLiteral("打印"), QStringLiteral("dy")},
        {QStringLiteral("导出"), QStringLiteral("dc")},   {QStringLiteral("修改日期"), QStringLiteral("xgrq")},
        {kOwnStoreOnly, QStringLiteral("glmd")},
    };
    // An unknown name yields an empty string, which hasRight treats as no right.
    return columns.value(rightName.trimmed());
}

QString storeRightColumn(const QString &rightName)
{
    static const QHash<QString, QString> columns = {
        {QStringLiteral("查询"), QStringLiteral("cx")},
        {QStringLiteral("修改"), QStringLiteral("bj")},
        {QStringLiteral("打印地址"), QStringLiteral("dydz")},
        {QStringLiteral("销售查询"), QStringLiteral("xscx")},
    };
    return columns.value(rightName.trimmed());
}

bool hasRight(ProcContext &ctx, const QString &menuCode, const QString &rightName)
{
    const QString user = userOf(ctx);
    const QString column = menuRightColumn(rightName);
    const QString code = menuCode.trimmed();
    // Before login the user is empty, so every check fails here before any query runs.
    if (user.isEmpty() || column.isEmpty() || code.isEmpty())
        return false;
    if (isAdminUser(user))
        return rightName.trimmed() != kOwnStoreOnly;
    return flagIsY(ctx, QStringLiteral("VX_xtqx"), column, QStringLiteral("cdbh"), user, code);
}

void requireRight(ProcContext &ctx, const QString &menuCode, const QString &rightName)
{
    if (!hasRight(ctx, menuCode, rightName))
        throw EngineError{QStringLiteral("用户[%1]没有[%2]权限").arg(userOf(ctx), rightName.trimmed())};
}

bool hasStoreRight(ProcContext &ctx, const QString &storeCode, const QString &rightName)
{
    const QString user = userOf(ctx);
    const QString column = storeRightColumn(rightName);
    const QString store = storeCode.trimmed();
    if (user.isEmpty() || column.isEmpty() || store.isEmpty())
        return false;
    if (isAdminUser(user))
        return true;
    // Store rights are checked against VX_xtmd by store code (mdbh), in the same way menu rights
    // are checked by menu code.
    return flagIsY(ctx, QStringLiteral("VX_xtmd"), column, QStringLiteral("mdbh"), user, store);
}

void requireStoreRight(ProcContext &ctx, const QString &storeCode, const QString &rightName)
{
    if (!hasStoreRight(ctx, storeCode, rightName))
        throw EngineError{QStringLiteral("用户[%1]没有[%2]门店[%3]权限")
                              .arg(userOf(ctx), storeCode.trimmed(), rightName.trimmed())};
}

void requireAdmin(ProcContext &ctx, const QString &what)
{
    // This uses ctx.user directly; isAdminUser does its own trimming and case folding.
    if (!isAdminUser(ctx.user))
        throw EngineError{QStringLiteral("只有超级管理员可以") + what};
}

} // namespace vx::server

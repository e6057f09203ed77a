#pragma once
// Rights checks of server procedures: the same rows the window base reads (VX_xtqx per menu
// code, VX_xtmd per store), evaluated on the server for the session's logged-in user. A
// procedure that changes data on behalf of a window checks here what the window checked on the
// client, because the client's check can be skipped by anyone who speaks the wire protocol.
//
//   requireRight(ctx, "802", "修改");          // throws EngineError with the text to show
//   if (hasRight(ctx, "301", "审核")) ...
//   requireStoreRight(ctx, store, "修改");
//
// Right names are the window base's: 查询 新建 修改 审核 删除 打印 导出 修改日期 查本门店 (menu
// rights) and 查询 修改 打印地址 销售查询 (store rights). A flag grants only when it is exactly "Y".
// The system user ADMIN (any case) passes every check, except that 查本门店 ("own store only")
// is a restriction, not a right, and never applies to him. Before login (no user) nothing passes.
// An unknown right name never passes.

#include "server/procedures/registry.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace vx::server {

// The rights answers of one session in one process. The engine hands it the rights stamp and
// the user it read with the session on every request (validate); a different stamp or user
// drops what was cached, so a change made through any process on the database counts from
// the next request, without a write per request.
// An answer is found or kept only under the stamp its request read: a slower request that
// read an older stamp neither uses nor leaves answers of the newer one.
class RightsCache {
public:
    void validate(qint64 stamp, const QString &user);
    std::optional<bool> find(const QString &key, qint64 stamp) const;
    void store(const QString &key, bool granted, qint64 stamp);

private:
    mutable QMutex m_mutex;
    qint64 m_stamp = -1;
    QString m_user;
    QHash<QString, bool> m_answers;
};

bool isAdminUser(const QString &userCode);

// Column of VX_xtqx for a menu right name, of VX_xtmd for a store right name; empty if unknown.
QString menuRightColumn(const QString &rightName);
QString storeRightColumn(const QString &rightName);

bool hasRight(ProcContext &ctx, const QString &menuCode, const QString &rightName);
// Throws EngineError "用户[U]没有[修改]权限" when hasRight is false.
void requireRight(ProcContext &ctx, const QString &menuCode, const QString &rightName);

bool hasStoreRight(ProcContext &ctx, const QString &storeCode, const QString &rightName = QStringLiteral("查询"));
// Throws EngineError "用户[U]没有[MD001]门店[修改]权限" when hasStoreRight is false.
void requireStoreRight(ProcContext &ctx, const QString &storeCode, const QString &rightName = QStringLiteral("查询"));

// Throws EngineError "只有超级管理员可以..." + what, unless the caller is ADMIN.
void requireAdmin(ProcContext &ctx, const QString &what);

} // namespace vx::server

#pragma once
// The window base's and the main window's tests in the shared test world (common/world.h),
// under the names these tests use. Users log in to the store MD01.

#include "common/driver.h"
#include "common/world.h"

namespace frametest {

// "sqlite" or "pg" for the run in progress.
inline QString backendName() { return vxtest::world().backend(); }
// Makes the backend current; false when it did not open.
bool openBackend(const QString &backend);
inline void closeBackend() { vxtest::world().close(); }

inline void sql(const QString &statement, const QVariantMap &params = {}) { vxtest::world().sql(statement, params); }
inline QVariant scalar(const QString &query, const QVariantMap &params = {}) { return vxtest::world().scalar(query, params); }
inline int count(const QString &query, const QVariantMap &params = {}) { return vxtest::world().count(query, params); }
inline void owner(const QString &statement, const QVariantMap &params = {}) { vxtest::world().owner(statement, params); }

// Removes every rights row of the user and writes one per menu code; `columns` are the VX_xtqx
// flags set to "Y" (cx, bj, ...).
inline void setRights(const QString &user, const QStringList &codes, const QStringList &columns = {"cx"})
{
    vxtest::world().setRights(user, codes, columns);
}
inline void setStoreRights(const QString &user, const QString &store, const QStringList &columns)
{
    vxtest::world().setStoreRights(user, store, columns);
}
inline void clearRights(const QString &user) { vxtest::world().clearRights(user); }

// Logs the user in to MD01 and reads his rights.
inline void login(const QString &user, int myMemu = -1, bool maySeeCost = false, bool mayChangeDates = false)
{
    vxtest::world().login(user, QStringLiteral("MD01"),
                          {.userName = user.trimmed().toUpper() == QLatin1String("ADMIN") ? QString() : QStringLiteral("张三"),
                           .storeName = QStringLiteral("总店"), .maySeeCost = maySeeCost,
                           .mayChangeDates = mayChangeDates, .defaultGroup = myMemu});
}

inline vx::ScriptedPrompter &prompts() { return vxtest::world().prompts(); }

} // namespace frametest

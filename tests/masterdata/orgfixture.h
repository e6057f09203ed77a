#pragma once
// The organisation data's rows in the shared test world (common/world.h), and the world's
// calls under the names these tests use:
//   regions  1 华南 > 2 广州,  3 华东
//   stores   MD001 总店 (广州), MD007 七店 (no region), MD009 九店 (华东), MD005 停用店 (retired)
//   users    ADMIN; U1 logs in to MD001 and may see MD001, MD007; U7 logs in to MD007.

#include "common/driver.h"
#include "common/world.h"

namespace orgtest {

using vxtest::backendNames;

// Makes the backend the current one (opening it and seeding the chain the first time).
void use(const QString &backend);
inline void closeAll() { vxtest::world().close(); }
inline void sql(const QString &statement, const QVariantMap &params = {}) { vxtest::world().sql(statement, params); }
inline QVariant scalar(const QString &query, const QVariantMap &params = {}) { return vxtest::world().scalar(query, params); }
inline void owner(const QString &statement, const QVariantMap &params = {}) { vxtest::world().owner(statement, params); }
inline void setRights(const QString &user, const QStringList &codes, const QStringList &flags)
{
    vxtest::world().setRights(user, codes, flags);
}
inline void login(const QString &user, const QString &store) { vxtest::world().login(user, store); }
inline vx::ScriptedPrompter &prompts() { return vxtest::world().prompts(); }

} // namespace orgtest

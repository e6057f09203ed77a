#pragma once
#include <QDateTime>
#include <QString>

namespace vx::server {

class Db;

// What a fresh database needs before anybody can log in: one store (MD001) with one warehouse
// (CK001), ADMIN's store and warehouse rights, and ADMIN's rights rows on every menu. Runs
// inside the caller's transaction; rows that exist already are left as they are.
void seedStarterData(Db &db, const QDateTime &now, const QString &storeName);

} // namespace vx::server

#pragma once
// A migrated database per backend (SQLite always, PostgreSQL when VX_TEST_PG is set) with the
// stores, users, rights and catalogue rows the pricing tests use, and client connections that
// log in through SP_Login like the real programme.
//
// Stores MD001 总店, MD002 分店, MD009 外店. Users (password kPassword):
//   ADMIN  every right; stores MD001, MD002
//   U1     113 新建, 114 查询+新建, 115/116 查询+修改, 117 查询+修改, 301 查询, 105-112 新建+修改;
//          stores MD001, MD002
//   U2     113 新建, 114 查询+新建+查本门店; stores MD001, MD002
//   U3     no menu rights; store MD001 (may log in, nothing else)
// Products: A10001 lens, A10002 lens with addition (dxjg Y), B10001 contact lens, G10001
// reading glasses, E10001/E10002 frames "暴龙", E10003 frame "雷朋", F10001 sunglasses "暴龙",
// C10001/C10002 care (C10002 retired), H10001 training product: all of MD001; A90001 lens of
// MD009.

#include "data/connection.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <map>
#include <memory>

namespace vx::server {
class Db;
}

namespace pricetest {

inline const QString kPassword = QStringLiteral("Pw-test-1");

QStringList backendNames();

class World {
public:
    explicit World(const QString &backend);
    ~World();

    const QString &backend() const { return m_backend; }
    const QString &target() const { return m_target; }
    // A connection logged in as user at store (through the embedded engine), kept for the
    // run (a login costs a password hash); slot tells apart several clients of one user.
    vx::Connection &login(const QString &user, const QString &store = QStringLiteral("MD001"), int slot = 0);

    // Direct statements on the database (fixture set-up and checks).
    void exec(const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    // Gives ADMIN kPassword again (a vxserver started on this database sets its own).
    void resetAdminPassword();
    // Empties the price table and restores the seeded catalogue.
    void resetPrices();

private:
    void seed();
    QString m_backend;
    QTemporaryDir m_dir;
    QString m_target;
    std::unique_ptr<vx::server::Db> m_db;
    std::map<QString, std::unique_ptr<vx::Connection>> m_logins;
};

// One world per backend for the whole test run.
World &world(const QString &backend);
void dropWorlds();

} // namespace pricetest

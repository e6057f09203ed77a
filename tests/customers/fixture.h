#pragma once
// The customer tests in the shared test world (common/world.h): each test starts on empty
// customer tables, logged in as ADMIN to MD001, who may see MD001 and MD002.

#include "common/driver.h"
#include "common/world.h"

#include <QDate>
#include <QList>
#include <QString>
#include <memory>

namespace custtest {

struct Backend {
    QString name;     // "sqlite" / "pg"
    QString def;
    QString target;
};

class Fixture {
public:
    Fixture();
    QList<Backend> backends;

    // A new connection to the current backend, logged in like the data module's (made on the
    // test's own thread; a worker thread may then use it alone).
    std::unique_ptr<vx::Connection> connect(const QString &backend) const;
    // Points TDMDB's RFConn and the shared services at a backend, empties the customer tables
    // and logs ADMIN in to MD001.
    void use(const QString &backend);
    // Set-up and inspection statements: written as the database owner (balances, rights).
    static void exec(const QString &sql, const QVariantMap &params = {});
    static QVariant scalar(const QString &sql, const QVariantMap &params = {});
    // A customer row; returns its id.
    static QString addCustomer(const QString &kh, const QString &xm, double ljf = 0,
                               const QString &sj = {}, const QString &dh = {});
    static void addPrescription(const QString &kh, const QDate &day, const QString &slipId,
                                const QString &sphereR);
    static void addSlip(const QString &kh, int djnb, int bj, const QDate &day);
};

Fixture &fixture();

} // namespace custtest

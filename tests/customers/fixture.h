#pragma once
// A database for the customer tests: the embedded engine on a temporary folder, without the
// login rule, on SQLite and (VX_TEST_PG) PostgreSQL. The client's data module connection and
// the login values point at it.

#include "data/connection.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTemporaryDir>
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
    QString dir() const { return m_dir.path(); }

    // A new connection to a backend (embedded engine, no login needed).
    std::unique_ptr<vx::Connection> connect(const QString &backend) const;
    // Points TDMDB's RFConn and the shared services at a backend, empties the customer tables
    // and fills the login values (store MD001, user ADMIN).
    void use(const QString &backend);
    // Runs a statement with bound values on the data module's connection.
    static void exec(const QString &sql, const QVariantMap &params = {});
    static QVariant scalar(const QString &sql, const QVariantMap &params = {});
    // A customer row; returns its id.
    static QString addCustomer(const QString &kh, const QString &xm, double ljf = 0,
                               const QString &sj = {}, const QString &dh = {});
    static void addPrescription(const QString &kh, const QDate &day, const QString &slipId,
                                const QString &sphereR);
    static void addSlip(const QString &kh, int djnb, int bj, const QDate &day);

private:
    QTemporaryDir m_dir;
};

Fixture &fixture();

} // namespace custtest

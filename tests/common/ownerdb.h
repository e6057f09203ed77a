#pragma once
// Test set-up with the server's own rights, as an administrator's SQL would do it: creating
// tables, writing users, rights and passwords. Client statements (query, exec, apply) cannot
// do these. One connection per definition for the whole test process, on a migrated schema.
// Links vx_server.

#include "server/backend.h"
#include "server/schema/migrations.h"

#include <QHash>
#include <QMutex>
#include <QVariantMap>

#include <memory>

namespace vxtest {

inline vx::server::Db &ownerDb(const QString &definition)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<vx::server::Db>> dbs;
    QMutexLocker lock(&mutex);
    auto it = dbs.find(definition);
    if (it == dbs.end()) {
        vx::server::DbTarget target;
        QString error;
        if (!vx::server::parseDefinition(definition, &target, &error))
            qFatal("owner set-up: %s", qPrintable(error));
        try {
            auto db = std::make_shared<vx::server::Db>(QStringLiteral("owner-setup"), target);
            vx::server::migrateDatabase(*db);
            it = dbs.insert(definition, db);
        } catch (const vx::server::EngineError &e) {
            qFatal("owner set-up: %s", qPrintable(e.message));
        }
    }
    return **it;
}

inline QVariantMap lowerKeys(const QVariantMap &params)
{
    QVariantMap out;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        out.insert(it.key().toLower(), it.value());
    return out;
}

// Runs one statement (":name" parameters); qFatal when it fails: set-up must not. After a
// CREATE, ALTER or DROP the client role gets its grants on the new tables, as a server start
// would give them.
inline qint64 ownerExec(const QString &definition, const QString &sql, const QVariantMap &params = {})
{
    try {
        vx::server::Db &db = ownerDb(definition);
        const qint64 n = db.exec(sql, lowerKeys(params));
        const QString word = sql.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
        if (word == QLatin1String("create") || word == QLatin1String("alter") || word == QLatin1String("drop"))
            db.applyClientAccess(true);
        return n;
    } catch (const vx::server::EngineError &e) {
        qFatal("owner set-up failed: %s\n%s", qPrintable(e.message), qPrintable(sql));
    }
    return 0;
}

inline vx::server::Rows ownerRows(const QString &definition, const QString &sql, const QVariantMap &params = {})
{
    try {
        return ownerDb(definition).select(sql, lowerKeys(params));
    } catch (const vx::server::EngineError &e) {
        qFatal("owner query failed: %s\n%s", qPrintable(e.message), qPrintable(sql));
    }
    return {};
}

inline QVariant ownerScalar(const QString &definition, const QString &sql, const QVariantMap &params = {})
{
    return ownerRows(definition, sql, params).rows.value(0).value(0);
}

} // namespace vxtest

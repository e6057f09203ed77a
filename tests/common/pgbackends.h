#pragma once
// The backends a data test runs on: SQLite always, PostgreSQL when VX_TEST_PG names a server
// (an owner role's URL, as scripts/pg-cluster prints it).
#include <QStringList>
#include <QUuid>

#include <map>
#include <memory>

namespace vxtest {

inline QString pgUrl()
{
    return qEnvironmentVariable("VX_TEST_PG");
}

inline QStringList backendNames()
{
    return pgUrl().isEmpty() ? QStringList{QStringLiteral("sqlite")}
                             : QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")};
}

// The PostgreSQL URL with a fresh schema of its own (prefix + random letters).
inline QString pgSchemaUrl(const QString &prefix)
{
    return pgUrl() + (pgUrl().contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
        + QStringLiteral("schema=") + prefix + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// One fixture per backend for a whole test program: made on first use (T(backend)), dropped
// by clear() (in cleanupTestCase, before the application object goes).
template <class T>
class PerBackend {
public:
    T &operator()(const QString &backend)
    {
        auto &p = m_items[backend];
        if (!p)
            p = std::make_unique<T>(backend);
        return *p;
    }
    void clear() { m_items.clear(); }

private:
    std::map<QString, std::unique_ptr<T>> m_items;
};

} // namespace vxtest

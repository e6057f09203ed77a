#pragma once
// The request shapes of the data service's wire ops, for tests that talk to an Engine
// directly. A fixture derives as `struct F : vxtest::EngineCalls<F>` and provides
// `QCborMap req(QCborMap) const`, which adds its session id (and peer) and hands the map on.
#include <QCborMap>
#include <QString>

namespace vxtest {

template <class Self>
struct EngineCalls {
    QCborMap exec(const QString &sql, const QCborMap &params = {}) const
    {
        return self().req(QCborMap{{QStringLiteral("op"), QStringLiteral("exec")}, {QStringLiteral("sql"), sql},
                                   {QStringLiteral("params"), params}});
    }
    QCborMap query(const QString &sql, const QCborMap &params = {}) const
    {
        return self().req(QCborMap{{QStringLiteral("op"), QStringLiteral("query")}, {QStringLiteral("sql"), sql},
                                   {QStringLiteral("params"), params}});
    }
    QCborMap call(const QString &proc, const QCborMap &params = {}) const
    {
        return self().req(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("proc"), proc},
                                   {QStringLiteral("params"), params}});
    }

private:
    const Self &self() const { return static_cast<const Self &>(*this); }
};

} // namespace vxtest

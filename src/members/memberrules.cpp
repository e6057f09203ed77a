/*
 * Implements the helpers that the level and rule editors share. Each of the three server checks
 * runs one count query through countOf with bound values and answers whether the count is above
 * zero. missingLevels filters a level list against the codes a store already has. parseRate and
 * isRateCharacter decide what the exchange-rate box accepts.
 */
#include "members/memberrules.h"

#include "data/dataset.h"

#include <QRegularExpression>
#include <QSet>

namespace vx::members {

namespace {
// Each entry of params is bound by name before the query opens. The value is column 0 of row 0 as
// an integer, or 0 when the query returns no row.
qint64 countOf(Connection *c, const QString &sql, const QVariantMap &params)
{
    Dataset ds(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        ds.setParam(it.key(), it.value());
    ds.open();
    return ds.isEmpty() ? 0 : ds.value(0, 0).toLongLong();
}
} // namespace

QList<LevelChoice> missingLevels(const QList<LevelChoice> &levels, const QStringList &present)
{
    QSet<QString> have;
    // Codes are trimmed on both sides, so a present "01 " still matches a listed "01".
    for (const QString &code : present)
        have.insert(code.trimmed());
    QList<LevelChoice> out;
    for (const LevelChoice &l : levels) {
        if (have.contains(l.code.trimmed()))
            continue;
        have.insert(l.code.trimmed());   // a level listed twice is added once
        out << l;
    }
    return out;
}

bool levelTaken(Connection *c, const QString &store, const QString &level)
{
    return countOf(c, QStringLiteral("select count(kfl) from VX_hykjf where mdbh = :mdbh and kfl = :kfl"),
                   {{QStringLiteral("mdbh"), store}, {QStringLiteral("kfl"), level}})
        > 0;
}

bool storeHasLevels(Connection *c, const QString &store)
{
    return countOf(c, QStringLiteral("select count(mdbh) from VX_hykjf where mdbh = :mdbh"),
                   {{QStringLiteral("mdbh"), store}})
        > 0;
}

bool regionTaken(Connection *c, qint64 region)
{
    return countOf(c, QStringLiteral("select count(qy) from VX_spjf where qy = :qy"), {{QStringLiteral("qy"), region}})
        > 0;
}

std::optional<double> parseRate(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

bool isRateCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
}

} // namespace vx::members

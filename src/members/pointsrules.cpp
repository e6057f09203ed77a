/*
 * Reads a store's member rules for a sale straight from the database, with no widgets involved.
 * Each method builds one parameterised query and keeps only its first row. The two rate queries
 * share an ordering suffix so that the latest product points rule wins. The level lookup instead
 * orders by threshold. A missing row gives 0 for a rate, or no level.
 */
#include "members/pointsrules.h"

#include "data/dataset.h"

namespace vx::members {

namespace {

// Latest end date first; a rule without an end date counts as the oldest on both databases.
const QString kLatestRuleFirst = QStringLiteral(" order by jsrq desc nulls last, ksrq desc nulls last, id limit 1");

// Opens the query and returns column 0 of its first row as a number; both an empty answer and a
// NULL value give 0.
double firstNumber(Dataset &ds)
{
    ds.open();
    if (ds.isEmpty())
        return 0.0;
    const QVariant v = ds.value(0, 0);
    return v.isNull() ? 0.0 : v.toDouble();
}

} // namespace

// Only rules that rate this category for this store are considered, so a later rule that leaves
// the category out does not hide an older one that rates it.
double PointsRules::earningRate(const QString &store, const QString &category) const
{
    Dataset ds(m_conn, QStringLiteral("select jfbl from V_spjfbl where mdbh = :mdbh and flbh = :flbh")
                           + kLatestRuleFirst);
    ds.setParam(QStringLiteral("mdbh"), store);
    ds.setParam(QStringLiteral("flbh"), category);
    return firstNumber(ds);
}

// Unlike earningRate, any rule of the store counts here, whatever categories it rates.
double PointsRules::pointsToMoneyRate(const QString &store) const
{
    Dataset ds(m_conn, QStringLiteral("select jfdh from V_spjfbl where mdbh = :mdbh") + kLatestRuleFirst);
    ds.setParam(QStringLiteral("mdbh"), store);
    return firstNumber(ds);
}

// The left join keeps a level whose card type has left the dictionary; its name then reads as an
// empty string. Example: thresholds 0, 1000 and 5000 with a spending of 3000 give the 1000 level.
// Two levels at 1000 are settled by the higher kfl.
std::optional<MemberLevel> PointsRules::levelFor(const QString &store, double spending) const
{
    Dataset ds(m_conn, QStringLiteral("select h.kfl, k.mc, h.jfsj from VX_hykjf h "
                                      "left join V_sjzd_hyk k on h.kfl = k.bh "
                                      "where h.mdbh = :mdbh and h.jfsj <= :je "
                                      "order by h.jfsj desc, h.kfl desc limit 1"));
    ds.setParam(QStringLiteral("mdbh"), store);
    ds.setParam(QStringLiteral("je"), spending);
    ds.open();
    if (ds.isEmpty())
        return std::nullopt;
    return MemberLevel{ds.value(0, 0).toString().trimmed(), ds.value(0, 1).toString().trimmed(),
                       ds.value(0, 2).toDouble()};
}

} // namespace vx::members

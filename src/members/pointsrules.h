#pragma once
// What a sale reads of the member rules of a store, without widgets:
//  - the earning rate of a product category (points per unit of money spent),
//  - the points-to-money rate (points charged per unit of money paid with points),
//  - the member level a cumulative spending reaches.
// The two rates come from the product points rule with the latest end date among those that
// cover the store, whatever the sale date: a rule whose end date has passed still applies
// while no rule with a later end date covers the store. Rules of equal end date are taken in
// order of the later start date, then of their id, so the answer never depends on the
// database's row order.

#include "data/connection.h"

#include <QString>
#include <optional>

namespace vx::members {

struct MemberLevel {
    QString code;        // kfl, a member-card type of V_sjzd_hyk
    QString name;        // its name (empty when the type is no longer in the dictionary)
    double threshold = 0;   // jfsj
};

class PointsRules {
public:
    explicit PointsRules(Connection *connection) : m_conn(connection) {}

    // The category's rate on the latest rule of the store that rates the category; 0 without one.
    double earningRate(const QString &store, const QString &category) const;
    // jfdh of the latest rule of the store; 0 without one (a sale refuses to take points then).
    double pointsToMoneyRate(const QString &store) const;
    // The store's level with the highest threshold not above the spending; none when the store
    // has no levels or the spending is below every threshold (the customer's level then stays).
    std::optional<MemberLevel> levelFor(const QString &store, double spending) const;

private:
    Connection *m_conn;
};

} // namespace vx::members

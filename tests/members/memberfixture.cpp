/*
 * Seeds and resets the member-window test world. seed() writes two regions, three stores and
 * per-user store rights. start() makes the row's backend current with that seed, empties the four
 * member tables, sets rights and logs in. addLevel() inserts one card level for a store.
 */
#include "memberfixture.h"

#include "members/memberrules.h"

using namespace Qt::StringLiterals;

namespace membertest {

namespace {
vxtest::World &w() { return vxtest::world(); }
} // namespace

void seed()
{
    w().owner(u"insert into VX_qy (FTreeKeyID, FTreeParentID, FGroupCaption) values (1, 0, '华东')"_s);
    w().owner(u"insert into VX_qy (FTreeKeyID, FTreeParentID, FGroupCaption) values (2, 0, '华西')"_s);
    for (const QStringList &s : QList<QStringList>{{u"MD001"_s, u"总店"_s, u"1"_s}, {u"MD002"_s, u"分店"_s, u"1"_s},
                                                   {u"MD003"_s, u"西店"_s, u"2"_s}})
        w().owner(u"insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values (:id, :m, :n, :q, 'N')"_s,
                  {{u"id"_s, u"S"_s + s[0]}, {u"m"_s, s[0]}, {u"n"_s, s[1]}, {u"q"_s, s[2].toInt()}});
    // Sets cx and bj to 'Y' for one user and store; the id joins the two, as 'U1MD001'.
    auto storeRight = [](const QString &user, const QString &store) {
        w().owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, :u, :m, 'Y', 'Y')"_s,
                  {{u"id"_s, user + store}, {u"u"_s, user}, {u"m"_s, store}});
    };
    for (const QString &s : {u"MD001"_s, u"MD002"_s, u"MD003"_s})
        storeRight(u"ADMIN"_s, s);
    storeRight(u"U1"_s, u"MD001"_s);
    storeRight(u"U1"_s, u"MD002"_s);
    storeRight(u"U2"_s, u"MD001"_s);
}

void start(const QString &user, const QStringList &flags)
{
    w().setSeed(seed);
    vxtest::useRowBackend();
    // The member tables are emptied on every start, so rows from an earlier test or run on the
    // same backend never carry over.
    for (const QString t : {u"VX_hykjf"_s, u"VX_spjf"_s, u"VX_spjf_spfl"_s, u"VX_spjf_MD"_s})
        w().owner(u"delete from "_s + t);
    if (user != u"ADMIN"_s)
        w().setRights(user, {vx::members::kMenuLevels, vx::members::kMenuRules}, flags);
    w().login(user, u"MD001"_s);
    w().prompts().clear();
    w().prompts().answers.clear();
}

void addLevel(const QString &store, const QString &level, double threshold)
{
    // The id joins store and level, as 'MD00112102'; jfbl is always 1.
    w().owner(u"insert into VX_hykjf (ID, mdbh, kfl, jfsj, jfbl) values (:id, :m, :k, :j, 1)"_s,
              {{u"id"_s, store + level}, {u"m"_s, store}, {u"k"_s, level}, {u"j"_s, threshold}});
}

} // namespace membertest

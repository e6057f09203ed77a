#pragma once
// The member windows' rows in the shared test world (common/world.h):
//   regions 1 华东 (MD001 总店, MD002 分店), 2 华西 (MD003 西店)
//   store rights: ADMIN all three, U1 MD001 and MD002, U2 MD001
// The dictionary's member-card levels (group 12) and product categories (group 13) come with
// every database.

#include "common/world.h"

namespace membertest {

void seed();
// Makes the row's backend current (seeding it the first time) with empty member tables and the
// user logged in to MD001 (holding flags on 709 and 714 unless ADMIN).
void start(const QString &user = QStringLiteral("ADMIN"), const QStringList &flags = {});
void addLevel(const QString &store, const QString &level, double threshold);

} // namespace membertest

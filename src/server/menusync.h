#pragma once
// Brings the menu table VX_xtcd in line with the menu catalogue (app/menucatalogue.h) when a
// database is opened, after its migrations: adds the entries it lacks, corrects captions and
// places in the tree, and gives every user the rights rows he lacks for the added entries
// (ADMIN's granting, as the starter data does; everyone else's granting nothing). Applied
// migrations stay as they are: this runs every start and changes only what differs.

namespace vx::server {

class Db;

// Runs in a transaction of its own. Returns the number of menu rows added or corrected.
int syncMenuCatalogue(Db &db);

} // namespace vx::server

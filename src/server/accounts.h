#pragma once
// Password hashes and sessions of users, for the login procedures, the users window's guards
// and vxserver's administration commands. Hashes live in VX_xtyhmm, which no client statement
// can read (protected.h); VX_xtyh.yhmm stays for the shape of the user row and reads empty.
// A value found in VX_xtyh.yhmm (a database from before, or an administrator's own SQL) is
// still honoured once and moved.

#include <QDateTime>
#include <QString>

namespace vx::server {

class Db;

struct StoredPassword {
    QString value;          // Argon2id hash, or a legacy Base64 value; empty = none set
    bool inUserRow = false; // found in VX_xtyh.yhmm (moved on the next store)
};

StoredPassword storedPassword(Db &db, const QString &userCode);
// Writes the hash for the user (code compared in upper case) and empties VX_xtyh.yhmm.
void storePassword(Db &db, const QString &userCode, const QString &hash, const QDateTime &now);
// Moves every value left in VX_xtyh.yhmm into VX_xtyhmm (run with the migrations).
void sweepUserRowPasswords(Db &db);

// Raises the rights stamp (VX_RIGHTS_STAMP): every change of users or rights made by the
// server calls it in the same transaction, so every process drops the rights answers it
// cached and the next request of any session checks against the new rows. Rights written by
// SQL outside the server count from the user's next login, or at once after this update.
void rightsChanged(Db &db);

// Ends the sessions of a user, except the one with keepSidHash.
void endSessionsOf(Db &db, const QString &userCode, const QString &keepSidHash = {});

} // namespace vx::server

/*
 * Reads and writes users' password hashes, the rights stamp and session rows through Db's
 * positional statements, trimming and upper-casing every user code before comparing it. A password
 * still found in VX_xtyh.yhmm wins over VX_xtyhmm. storePassword and sweepUserRowPasswords both
 * write values into VX_xtyhmm first and only then blank the user-row column.
 */
#include "server/accounts.h"

#include "server/backend.h"

namespace vx::server {

StoredPassword storedPassword(Db &db, const QString &userCode)
{
    const QString code = userCode.trimmed().toUpper();
    StoredPassword p;
    const Rows row = db.selectPositional(
        QStringLiteral("SELECT coalesce(yhmm, '') FROM VX_xtyh WHERE upper(yhbh) = ?"), {code});
    // A user with no row, or with an empty yhmm, gives an empty string here and falls through to
    // VX_xtyhmm. That table is matched on yhbh as stored, since its codes are always written
    // upper-cased.
    const QString inRow = row.rows.value(0).value(0).toString();
    if (!inRow.isEmpty()) {
        p.value = inRow;
        p.inUserRow = true;
        return p;
    }
    const Rows r = db.selectPositional(QStringLiteral("SELECT mm FROM VX_xtyhmm WHERE yhbh = ?"), {code});
    p.value = r.rows.value(0).value(0).toString();
    return p;
}

void storePassword(Db &db, const QString &userCode, const QString &hash, const QDateTime &now)
{
    const QString code = userCode.trimmed().toUpper();
    // The upsert runs before the user row is blanked, so the VX_xtyh value is cleared only after
    // the hash has been written.
    db.execPositional(QStringLiteral("INSERT INTO VX_xtyhmm (yhbh, mm, up_time) VALUES (?, ?, ?) "
                                     "ON CONFLICT (yhbh) DO UPDATE SET mm = excluded.mm, up_time = excluded.up_time"),
                      {code, hash, now});
    db.execPositional(QStringLiteral("UPDATE VX_xtyh SET yhmm = '' WHERE upper(yhbh) = ? AND coalesce(yhmm, '') <> ''"),
                      {code});
}

void sweepUserRowPasswords(Db &db)
{
    db.execPositional(QStringLiteral("INSERT INTO VX_xtyhmm (yhbh, mm, up_time) "
                                     "SELECT upper(yhbh), yhmm, up_time FROM VX_xtyh WHERE coalesce(yhmm, '') <> '' "
                                     "ON CONFLICT (yhbh) DO UPDATE SET mm = excluded.mm, up_time = excluded.up_time"),
                      {});
    db.execPositional(QStringLiteral("UPDATE VX_xtyh SET yhmm = '' WHERE coalesce(yhmm, '') <> ''"), {});
}

void rightsChanged(Db &db)
{
    db.execPositional(QStringLiteral("UPDATE VX_RIGHTS_STAMP SET bb = bb + 1 WHERE id = 1"), {});
}

void endSessionsOf(Db &db, const QString &userCode, const QString &keepSidHash)
{
    db.execPositional(QStringLiteral("DELETE FROM VX_SESSIONS WHERE upper(yhbh) = ? AND sidhash <> ?"),
                      {userCode.trimmed().toUpper(), keepSidHash});
}

} // namespace vx::server

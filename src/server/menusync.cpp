/*
 * Brings the VX_xtcd menu table in line with menuRightsEntries(), matching rows by code. Captions
 * or trees that differ are updated. Missing codes are inserted, and every user in VX_xtyh gets a
 * rights row for each one. All writes run in one transaction that is rolled back and rethrown on
 * any exception. The return value is the number of entries inserted or updated, or 0 when nothing
 * differed and nothing was written.
 */
#include "server/menusync.h"

#include "server/accounts.h"

#include "app/menucatalogue.h"
#include "server/backend.h"
#include "server/procedures/registry.h"

#include <QHash>

namespace vx::server {

namespace {
struct Stored {
    QString caption;
    QString tree;
};

QHash<QString, Stored> storedMenus(Db &db)
{
    QHash<QString, Stored> out;
    const Rows r = db.selectPositional(QStringLiteral("SELECT cdbh, cdmc, FTreeCode FROM VX_xtcd"), {});
    // Codes are trimmed as keys so padded stored values still match; caption and tree are compared
    // untrimmed.
    for (const QVariantList &row : r.rows)
        out.insert(row.value(0).toString().trimmed(), Stored{row.value(1).toString(), row.value(2).toString()});
    return out;
}

void grantNewMenu(Db &db, const QString &code, const QDateTime &now)
{
    const Rows users = db.selectPositional(QStringLiteral("SELECT yhbh FROM VX_xtyh"), {});
    for (const QVariantList &u : users.rows) {
        // The user named ADMIN, in any case and ignoring blanks, gets Y for every right column;
        // all others get N; the store-only column is always 'N'.
        const QString user = u.value(0).toString();
        // ADMIN holds every right but "own store only" (a restriction, not a right).
        const QString y = user.trimmed().compare(QLatin1String("ADMIN"), Qt::CaseInsensitive) == 0
                              ? QStringLiteral("Y")
                              : QStringLiteral("N");
        // ON CONFLICT keeps rights a user already has for this code, so a rerun never overwrites
        // them.
        db.execPositional(QStringLiteral("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sh, sc, dy, dc, glmd, "
                                         "xgrq, in_time, in_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?, ?, "
                                         "'ADMIN') ON CONFLICT (yhbh, cdbh) DO NOTHING"),
                          {newGuidId(), user, code, y, y, y, y, y, y, y, y, now});
    }
}
} // namespace

int syncMenuCatalogue(Db &db)
{
    const QHash<QString, Stored> stored = storedMenus(db);
    QList<MenuEntry> missing, changed;
    for (const MenuEntry &e : menuRightsEntries()) {
        const auto it = stored.constFind(e.code);
        // A stored code that the catalogue no longer lists is left in place.
        if (it == stored.cend())
            missing << e;
        else if (it->caption != e.caption || it->tree != e.tree)
            changed << e;
    }
    // Returning early avoids opening a transaction when nothing differs.
    if (missing.isEmpty() && changed.isEmpty())
        return 0;
    const QDateTime now = serverNow();
    db.begin(true);
    try {
        for (const MenuEntry &e : changed)
            db.execPositional(QStringLiteral("UPDATE VX_xtcd SET cdmc = ?, FTreeCode = ?, up_time = ?, "
                                             "up_by = 'ADMIN' WHERE cdbh = ?"),
                              {e.caption, e.tree, now, e.code});
        for (const MenuEntry &e : missing) {
            db.execPositional(QStringLiteral("INSERT INTO VX_xtcd (id, cdbh, cdmc, FTreeCode, in_time, in_by) "
                                             "VALUES (?, ?, ?, ?, ?, 'ADMIN') ON CONFLICT (cdbh) DO NOTHING"),
                              {newGuidId(), e.code, e.caption, e.tree, now});
            // Rights are granted inside the same transaction, so a failure removes the menu row
            // and its rights together.
            grantNewMenu(db, e.code, now);
        }
        // Other processes on the database may hold answers cached for a menu they did not know.
        if (!missing.isEmpty())
            rightsChanged(db);
        db.commit();
    } catch (...) {
        // The rollback runs only if the transaction is still open, and the exception then goes on
        // to the caller.
        if (db.inTransaction())
            db.rollback();
        throw;
    }
    // Counts entries attempted; an insert skipped by ON CONFLICT still counts.
    return int(missing.size() + changed.size());
}

} // namespace vx::server

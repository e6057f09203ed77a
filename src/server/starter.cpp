/*
 * Seeds a fresh database with the rows needed for the first login: store MD001, its warehouse
 * CK001, ADMIN's rights on both, and one ADMIN rights row per menu. Each insert has ON CONFLICT DO
 * NOTHING on its key columns, so a repeated call keeps existing rows and adds only missing ones.
 */
#include "server/starter.h"

#include "app/pinyin.h"
#include "server/backend.h"
#include "server/procedures/registry.h"

namespace vx::server {

void seedStarterData(Db &db, const QDateTime &now, const QString &storeName)
{
    const QString by = QStringLiteral("ADMIN");
    // The store's name is taken from the caller, and the same name plus a fixed suffix names the
    // warehouse in the next insert.
    db.execPositional(QStringLiteral("INSERT INTO VX_mdzl (id, mdbh, mdmc, mdjm, qy, ty, in_time, in_by) "
                                     "VALUES (?, 'MD001', ?, ?, 0, 'N', ?, ?) ON CONFLICT (mdbh) DO NOTHING"),
                      {newGuidId(), storeName, MnemonicCode(storeName), now, by});
    db.execPositional(QStringLiteral("INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc, ty, in_time, in_by) "
                                     "VALUES (?, 'MD001', 'CK001', ?, 'N', ?, ?) ON CONFLICT (ckbh) DO NOTHING"),
                      {newGuidId(), storeName + QStringLiteral("仓库"), now, by});
    // Both rights rows grant every flag 'Y' for ADMIN on MD001 and CK001; the codes are literals
    // and must match the store and warehouse inserted above.
    db.execPositional(QStringLiteral("INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj, xscx, in_time, in_by) "
                                     "VALUES (?, 'ADMIN', 'MD001', 'Y', 'Y', 'Y', ?, ?) "
                                     "ON CONFLICT (yhbh, mdbh) DO NOTHING"),
                      {newGuidId(), now, by});
    db.execPositional(QStringLiteral("INSERT INTO VX_xtck (id, yhbh, mdbh, ckbh, cx, cccx, in_time, in_by) "
                                     "VALUES (?, 'ADMIN', 'MD001', 'CK001', 'Y', 'Y', ?, ?) "
                                     "ON CONFLICT (yhbh, mdbh, ckbh) DO NOTHING"),
                      {newGuidId(), now, by});
    // Every right but "own store only", which is a restriction rather than a right.
    const Rows menus = db.selectPositional(QStringLiteral("SELECT cdbh FROM VX_xtcd ORDER BY cdbh"), {});
    // Menus are read from VX_xtcd, so this needs that table filled first; with no menu rows ADMIN
    // gets no menu rights. Each row sets every flag to 'Y' except glmd, which stays 'N'.
    for (const QVariantList &m : menus.rows)
        db.execPositional(QStringLiteral("INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sh, sc, dy, dc, glmd, "
                                         "xgrq, in_time, in_by) VALUES (?, 'ADMIN', ?, 'Y', 'Y', 'Y', 'Y', 'Y', "
                                         "'Y', 'Y', 'N', 'Y', ?, ?) ON CONFLICT (yhbh, cdbh) DO NOTHING"),
                          {newGuidId(), m.value(0), now, by});
}

} // namespace vx::server

#pragma once
// The rights of the logged-in user (Session::current()) and the rules every window follows
// with them: the menu rights of his VX_xtqx rows, the store rights of his VX_xtmd rows. A flag
// grants only when it is exactly "Y", as the login and the scope clauses read it (and as the
// server's procedures check). Rules classes ask rights() themselves; tests install a FakeRights.

#include "data/sqlwhere.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vx {

class Rights {
public:
    virtual ~Rights() = default;

    // HaveRight: ADMIN passes; an empty code is refused without a message; otherwise the
    // user's row for the code must grant the right. A refusal shows
    // "用户[code]没有[right]权限" and returns false: the caller returns at once.
    bool have(const QString &code, const QString &right);
    // HaveRightA: never a message; ADMIN is looked up like anyone else, except that he never
    // holds "查本门店" (a restriction, not a right).
    bool haveA(const QString &code, const QString &right);
    // HaveRightMD: store rights; ADMIN passes; an empty store is refused silently; a refusal
    // shows "用户[user]没有[store]门店[right]权限".
    bool haveMD(const QString &store, const QString &right);
    // The store clause of a list under a menu code: the own-store clause when the user holds
    // "查本门店" there, the store scope clause otherwise.
    SqlWhere storeClause(const QString &code);

    // Column of a right name in VX_xtqx ("查询" -> "cx"), of a store right in VX_xtmd; empty
    // for a name that is not a right (refused).
    static QString column(const QString &right);
    static QString storeColumn(const QString &right);

protected:
    // The flag of the user's row: exactly "Y" grants.
    virtual bool granted(const QString &code, const QString &column) = 0;
    virtual bool storeGranted(const QString &store, const QString &column) = 0;
};

// The installed rights: by default the rows TDMDB read at login (USer_Right, USer_xtmd).
Rights &rights();
void installRights(Rights *r);   // not owned; nullptr restores the default

// The default: the rights datasets of the data module, read again when they are closed.
class DatasetRights : public Rights {
protected:
    bool granted(const QString &code, const QString &column) override;
    bool storeGranted(const QString &store, const QString &column) override;
};

// A test double: grants what it is told, for the user of the session.
class FakeRights : public Rights {
public:
    void grant(const QString &code, const QStringList &columns);
    void grantStore(const QString &store, const QStringList &columns);
    void clear();

protected:
    bool granted(const QString &code, const QString &column) override;
    bool storeGranted(const QString &store, const QString &column) override;

private:
    QHash<QString, QSet<QString>> m_menu, m_store;
};

} // namespace vx

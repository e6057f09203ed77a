#pragma once
// Filling the process-wide login values (vx::Session) from the answer of a successful login.

#include "data/session.h"
#include "data/sqlwhere.h"

#include <QString>
#include <QVariantMap>

namespace vx {

// The five clauses list queries append, for a user code (compared in upper case) and the login
// store. The user code and the store are bound values, never part of the text.
SqlWhere storeScopeClause(const QString &userCode);
SqlWhere salesStoreScopeClause(const QString &userCode);
SqlWhere ownStoreClause(const QString &storeCode);
SqlWhere warehouseScopeClause(const QString &userCode);
SqlWhere stockWarehouseScopeClause(const QString &userCode);

// The store number of the store box's text: the trimmed text, and when it holds ")" only the
// characters between the first one and that ")" ("(MD01)总店" gives "MD01").
QString storeNumberFromText(const QString &text);

// "(" + mdbh + ")" + mdmc, the entries of the store list.
QString storeEntryText(const QString &mdbh, const QString &mdmc);

// What the login window knows besides the server's answer.
struct LoginChoice {
    QString typedCode;     // as typed in the user-code box
    QString shiftGroup;    // "A" or "B"
    int defaultGroup = -1; // Login/MyMemu
    QString isgsp;         // from SP_LoginInfo
    QString rebuildMobile; // XTCZSJ from SP_LoginInfo
};

// Replaces the login values of `session` by those of a successful SP_Login (its outputs,
// found case-insensitively) and the window's choice. Values the main window adds later (machine
// identity, business date, SMS texts) are kept.
void fillLoginValues(Session &session, const QVariantMap &outputs, const LoginChoice &choice);

} // namespace vx

#pragma once
// The test world of the window base and the main window: an embedded engine on a temporary
// folder (SQLite, or PostgreSQL in a fresh schema), the data module's connection opened on it,
// a scripted prompter, and helpers that write rights rows and log a user in.

#include "app/prompter.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace frametest {

// "sqlite" or "pg" for the run in progress.
QString backendName();
// Opens TDMDB().RFConn on a fresh database of the backend; false when it failed.
bool openBackend(const QString &backend, const QString &dir);
void closeBackend();

// Runs one statement with bound values (test set-up only).
void sql(const QString &statement, const QVariantMap &params = {});
QVariant scalar(const QString &query, const QVariantMap &params = {});
int count(const QString &query, const QVariantMap &params = {});

// Removes every rights row of the user and writes one per menu code; `columns` are the VX_xtqx
// flags set to "Y" (cx, bj, ...).
void setRights(const QString &user, const QStringList &codes, const QStringList &columns = {"cx"});
void setStoreRights(const QString &user, const QString &store, const QStringList &columns);
void clearRights(const QString &user);

// Fills vx::Session::current() for a user and reads his rights (GetrightData).
void login(const QString &user, int myMemu = -1, bool maySeeCost = false, bool mayChangeDates = false);

// The scripted prompter installed for every test.
vx::ScriptedPrompter &prompts();

} // namespace frametest

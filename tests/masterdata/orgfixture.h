#pragma once
// The test world of the organisation data: an embedded engine (login not required) on a
// temporary folder, SQLite always and PostgreSQL in a fresh schema when VX_TEST_PG is set,
// the data module's connection opened on it, a scripted prompter, and a small chain:
//   regions  1 华南 > 2 广州,  3 华东
//   stores   MD001 总店 (广州), MD007 七店 (no region), MD009 九店 (华东), MD005 停用店 (retired)
//   users    ADMIN; U1 logs in to MD001 and may see MD001, MD007; U7 logs in to MD007.

#include "app/prompter.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace orgtest {

QStringList backendNames();                    // "sqlite" (+ "pg")
// Makes the backend the current one (opening it and seeding the chain the first time).
void use(const QString &backend, const QString &dir);
void closeAll();

void sql(const QString &statement, const QVariantMap &params = {});
QVariant scalar(const QString &query, const QVariantMap &params = {});

// Rights rows: one per menu code with the listed VX_xtqx flags "Y"; replaces the user's rows.
void setRights(const QString &user, const QStringList &codes, const QStringList &flags);
// Logs the user in to a store (session values, scope clauses, rights datasets).
void login(const QString &user, const QString &store);

vx::ScriptedPrompter &prompts();

} // namespace orgtest

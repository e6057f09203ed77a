#pragma once
// Versioned schema of every connection definition: each migration is a list of portable
// statements, applied once, in order, inside one transaction.

#include <QList>
#include <QString>

#include <functional>

namespace vx::server {

class Db;

struct SchemaStatement {
    enum Only { Both, SqliteOnly, PostgresOnly };
    QString sql;
    Only only = Both;
    // A step that needs what the database holds (a catalogue read first) runs here instead
    // of sql, inside the migration's transaction with the owner's rights.
    std::function<void(Db &)> run = {};
};

struct Migration {
    int version;
    QString title;
    QList<SchemaStatement> statements;
};

// Every migration the program knows, in version order.
const QList<Migration> &allMigrations();

// Applies what is missing; throws EngineError with the failing statement's message.
void migrateDatabase(Db &db);

// The highest version recorded in the database (0 when none).
int schemaVersion(Db &db);

} // namespace vx::server

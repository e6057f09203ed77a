#pragma once
// One database connection of one worker thread: opening either backend, binding ":name"
// parameters, cached prepared statements, typed result sets and explicit transactions.

#include "data/fieldtype.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QSqlQuery;

namespace vx::server {

// Raised by the engine's own layers; handle() turns it into an ok=false answer.
struct EngineError {
    QString message;
};

enum class Backend { Sqlite, Postgres };

struct DbTarget {
    Backend backend = Backend::Sqlite;
    QString sqlitePath;
    QString host, user, password, database, schema, sslmode;
    int port = 5432;
};

// A definition is a SQLite file path or a postgresql:// URL (optional ?schema= and ?sslmode=).
bool parseDefinition(const QString &text, DbTarget *out, QString *error);

struct Column {
    QString name;
    FieldType type = FieldType::Unknown;
};

struct Rows {
    QList<Column> cols;
    QList<QVariantList> rows;
    bool more = false;
};

// True for plain identifiers [A-Za-z_][A-Za-z0-9_]*, the only names the engine ever puts into
// SQL text it composes itself.
bool isPlainIdentifier(const QString &name);

// SQL text that tries to run a procedure ("EXEC name ...", "EXECUTE", "CALL"): procedures are
// reached only through the "call" operation with named parameters.
bool looksLikeProcedureText(const QString &sql);

// False when the text holds more than one statement (a ";" followed by more than blanks and
// comments, outside quotes). SQLite refuses such text anyway; PostgreSQL would run them all.
bool isSingleStatement(const QString &sql);

// Rewrites ":name" placeholders to positional ones, outside quotes and comments, and returns
// the names in order (a name used twice appears twice). "::" casts are left alone.
QString toPositional(const QString &sql, QStringList *names);

class Db {
public:
    Db(const QString &connectionName, const DbTarget &target);
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    Backend backend() const { return m_target.backend; }
    const DbTarget &target() const { return m_target; }

    // Statements with ":name" parameters, looked up case-insensitively in params (keys in
    // lower case); a parameter not given is bound as null.
    Rows select(const QString &sql, const QVariantMap &params, qint64 offset = 0, qint64 limit = -1);
    qint64 exec(const QString &sql, const QVariantMap &params);
    // Statements composed by the engine with "?" markers.
    qint64 execPositional(const QString &sql, const QVariantList &values);
    Rows selectPositional(const QString &sql, const QVariantList &values);

    // A unit of work. write = the unit will write: on SQLite it starts IMMEDIATE so that two
    // writers queue on the busy timeout instead of deadlocking on a lock upgrade.
    void begin(bool write);
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTx; }

    // Runs a statement without preparing or caching it (DDL of migrations, pragmas).
    void execRaw(const QString &sql);

    QSqlDatabase &database() { return m_db; }

    // True when the server side of the connection is gone (a restarted or failed-over
    // PostgreSQL); the engine then opens a new one for the next request.
    // Called after a failed request only: it may ask the server.
    bool isBroken();

private:
    QSqlQuery &prepared(const QString &positionalSql);
    void bindAll(QSqlQuery &q, const QVariantList &values);
    Rows fetch(QSqlQuery &q, qint64 offset, qint64 limit);
    [[noreturn]] void fail(const QSqlQuery &q, const QString &what);

    QString m_name;
    DbTarget m_target;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery *> m_cache;
    bool m_inTx = false;
};

// Values as the column type says: integers as qint64, floats as double, dates and times typed.
QVariant typedValue(const QVariant &raw, FieldType type);

// Local server time with millisecond precision dropped, the stamp the engine writes.
QDateTime serverNow();

} // namespace vx::server

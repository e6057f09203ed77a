#pragma once
// One database connection of one worker thread, on the C API of its backend (sqlite3 or
// libpq): ":name" and "?" parameters, cached prepared statements, typed result sets,
// explicit transactions, and the least-privilege execution of the SQL text clients send.
//
// Two kinds of statements run on a connection:
//   - the server's own (procedures, migrations, sessions): select/exec/selectPositional/
//     execPositional/execRaw, with the connection's full rights;
//   - client statements (clientSelect/clientExec/clientExecPositional): the text a client sent
//     or the engine composed from a client's change log. SQLite runs them under an authorizer
//     (no DDL, no ATTACH, no PRAGMA, no transaction control, nothing of the protected tables
//     of protected.h) in defensive mode; PostgreSQL runs them over the extended protocol under
//     SET LOCAL ROLE <client role>, checking current_user afterwards (statements composed from
//     a change log share one SET and one check per run). clientSelect admits only read-only
//     statements.

#include "data/fieldtype.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vx::server {

// Raised by the engine's own layers; handle() turns it into an ok=false answer.
struct EngineError {
    QString message;
    QString code;   // for the client to act on (wire.h kCode), usually empty
    // The database gave the unit up because of other units (PostgreSQL: serialization failure
    // or deadlock): the whole unit may run again from its start.
    bool retry = false;
};

enum class Backend { Sqlite, Postgres };

struct DbTarget {
    Backend backend = Backend::Sqlite;
    QString sqlitePath;
    QString host, user, password, database, schema, sslmode;
    // PostgreSQL role client statements run as (?client_role=; default <user>_client).
    QString clientRole;
    int port = 5432;
};

// A definition is a SQLite file path or a postgresql:// URL (optional ?schema=, ?sslmode= and
// ?client_role=).
bool parseDefinition(const QString &text, DbTarget *out, QString *error);

// Bounds of the work of one connection. 0 = no bound.
struct DbLimits {
    int statementTimeoutMs = 120000;   // one statement (SQLite: progress handler)
    int busyTimeoutMs = 10000;         // SQLite: waiting for another writer
    int lockTimeoutMs = 15000;         // PostgreSQL: waiting for a row or table lock
    int idleInTransactionMs = 60000;   // PostgreSQL: a transaction left open by a stuck worker
    qint64 maxResultBytes = 0;         // one result set, counted as the wire would carry it
                                       // (client statements and procedures' result sets)
};

struct Column {
    QString name;
    FieldType type = FieldType::Unknown;
};

struct Rows {
    QList<Column> cols;
    QList<QVariantList> rows;
    bool more = false;
};

// One batch of a streamed result: the columns (typed as far as the rows so far tell), the
// cells of `rows` rows packed as wire::PackedWriter writes them. Returns false to stop reading
// (the peer is gone).
using BatchSink = std::function<bool(const QList<Column> &cols, const QByteArray &packed, qint64 rows)>;

// A client select read forward a batch at a time by whoever holds it (Db::openClientStream).
// While it lives the statement holds its connection: nothing else may run on that connection.
// Dropping it before the end stops the statement; the transaction stays for its owner to end.
class ClientStream {
public:
    enum Step { More, End, Stopped };
    virtual ~ClientStream() = default;
    // Reads up to `rows` rows and hands them to sink as one batch: More when the batch was
    // full (more rows may follow), End when the result ended (the batch, possibly empty, was
    // the last), Stopped when the sink returned false. Bounded like Db::clientStream.
    virtual Step next(qint64 rows, const BatchSink &sink) = 0;
};

// True for plain identifiers [A-Za-z_][A-Za-z0-9_]*, the only names the engine ever puts into
// SQL text it composes itself.
bool isPlainIdentifier(const QString &name);

// SQL text that tries to run a procedure ("EXEC name ...", "EXECUTE", "CALL", "DO"): procedures
// are reached only through the "call" operation with named parameters.
bool looksLikeProcedureText(const QString &sql);

// PostgreSQL text with ":name" (named = true) or "?" markers rewritten to $1, $2, ... outside
// quoted text (E'' and dollar quoting included), quoted names and comments (nested ones
// included); "::" casts stay. names receives the names in order, one entry per marker.
QString toPgPositional(const QString &sql, bool named, QStringList *names);

class DbImpl;

class Db {
public:
    Db(const QString &connectionName, const DbTarget &target, const DbLimits &limits = {});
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
    // The same inside a transaction whose next statement is a client one: on PostgreSQL the
    // select itself takes the client role when it returns a row, so that statement needs no
    // SET LOCAL ROLE of its own. A statement of the server's own that follows gives the role
    // back first, as after any client statement.
    Rows selectTakingClientRole(const QString &sql, const QVariantList &values);

    // A unit of work. write = the unit will write: on SQLite it starts IMMEDIATE so that two
    // writers queue on the busy timeout instead of deadlocking on a lock upgrade.
    void begin(bool write);
    // A unit that only reads (the "query" operation); PostgreSQL refuses writes in it.
    void beginReadOnly();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTx; }

    // Runs a statement without preparing or caching it (DDL of migrations, pragmas).
    void execRaw(const QString &sql);

    // Client statements (see the top of this file). clientSelect refuses a statement that
    // writes. Every result set is bounded by DbLimits::maxResultBytes.
    Rows clientSelect(const QString &sql, const QVariantMap &params, qint64 offset = 0, qint64 limit = -1);
    qint64 clientExec(const QString &sql, const QVariantMap &params);
    // Client statements run in order as if by clientExec one by one, each answering its count;
    // on PostgreSQL in one round trip, so rows they lock stay locked for less time.
    QList<qint64> clientExecBatch(const QList<std::pair<QString, QVariantMap>> &statements);
    // A client select read forward in batches, each handed to sink as soon as it is full: the
    // first of `first` rows, the others of `batch` rows (the last one possibly short or empty).
    // Bounded by maxResultBytes over the whole result like clientSelect. False when the sink
    // stopped it.
    bool clientStream(const QString &sql, const QVariantMap &params, qint64 first, qint64 batch,
                      const BatchSink &sink);
    // The same statement read by the caller a batch at a time, so that the reading can stop
    // after the first batch and go on later, on another thread. Null where the backend reads
    // only through clientStream (PostgreSQL).
    std::unique_ptr<ClientStream> openClientStream(const QString &sql, const QVariantMap &params);
    // A statement the engine composed from a client's change log ("?" markers, plain names).
    qint64 clientExecPositional(const QString &sql, const QVariantList &values);

    // A number that differs whenever the database changed (a commit of any connection, this
    // one's included), as this connection's transaction sees it; the transaction takes its
    // snapshot here if it has not yet. -1 where the backend cannot tell (PostgreSQL). With
    // serial() it tells that nothing changed between two reads.
    qint64 dataVersion();
    // Unique in the process for the connection's life: a connection made later at the same
    // address has another.
    quint64 serial() const { return m_serial; }

    // Off only for the in-run baseline of the benchmarks: client statements then run like the
    // server's own.
    void setClientRestrictions(bool on);

    // After the schema is up to date: SQLite learns the protected columns' positions;
    // PostgreSQL (owner, once per definition and start) grants the client role what
    // protected.h allows and nothing more.
    void applyClientAccess(bool grants);

    // Before a request reuses the connection: a transaction left open (a failed request, a
    // broken pipeline) is rolled back.
    void ensureIdle();

    // True when the server side of the connection is gone (a restarted or failed-over
    // PostgreSQL); the engine then opens a new one for the next request.
    // Called after a failed request only: it may ask the server.
    bool isBroken();

    const DbLimits &limits() const { return m_limits; }

private:
    DbTarget m_target;
    DbLimits m_limits;
    std::unique_ptr<DbImpl> m_impl;
    bool m_inTx = false;
    quint64 m_serial = 0;
};

// Values as the column type says: integers as qint64, floats as double, dates and times typed.
QVariant typedValue(const QVariant &raw, FieldType type);

// Local server time with millisecond precision dropped, the stamp the engine writes.
QDateTime serverNow();

// Without TZ in the environment the C library looks at /etc/localtime again for every local
// time it makes (a stat per conversion, several per request); with TZ naming that file it
// reads it once. Called by the engine before it serves; a TZ already set is left alone, and a
// change of the machine's zone then counts from the next start.
void pinLocalTimeZone();

} // namespace vx::server

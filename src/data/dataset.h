#pragma once
// A dataset of the data service: SQL text with ":name" parameters run by the engine, typed
// columns, rows fetched at once (or a page at a time), a current row, and a local change log
// of inserts, edits and deletes applied to updateTableName by keyFields.
//
// open() returns with the first batch of rows; the others arrive in the background within the
// same request (docs/data-service.md, "Streamed answers") and are taken in as they come
// (rowsArrived). Whatever needs every row waits for the last one first: rowCount, last,
// locate, texts, insert, a row beyond those arrived. fetchedCount, isFetching and waitForRows
// look and wait without forcing; a grid shows the arrived rows through DatasetModel's
// canFetchMore/fetchMore.

#include "data/connection.h"
#include "data/rowstore.h"
#include "data/sqlwhere.h"

#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace vx {

class Dataset;

// A stamp column of the update table (in_time, in_by, up_time, up_by ...): filled by the
// server from the session inside the unit of work, never written by the client. on: the
// change that stamps it, insert or update; fill: "user" (user code), "name" (display name),
// "time" (server time), "timetext", "date" (business date), "datetext" (server/stamps.h).
struct Stamp {
    enum On { Insert, Update };
    QString column;
    On on = Insert;
    QString fill;
    int length = 0;          // the column's width for text (0: no limit)
};

// Field access on the current row, found case-insensitively: ds.field("XM").asString().
class Field {
public:
    Field(Dataset *ds, int column) : m_ds(ds), m_col(column) {}
    QString name() const;
    FieldType type() const;
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    qint64 asInt() const;
    double asFloat() const;
    bool asBool() const;
    QDateTime asDateTime() const;
    QDate asDate() const;
    void setValue(const QVariant &v);
    Field &operator=(const QVariant &v) { setValue(v); return *this; }

private:
    Dataset *m_ds;
    int m_col;
};

class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Dataset(Connection *connection, QObject *parent = nullptr);
    Dataset(Connection *connection, const QString &sql, QObject *parent = nullptr);
    ~Dataset() override;

    Connection *connection() const { return m_conn; }
    void setConnection(Connection *c) { m_conn = c; }

    // SQL text and parameters. setSql keeps parameter values whose names still occur.
    void setSql(const QString &sql);
    QString sql() const { return m_sql; }
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const { return m_params.value(name); }
    QVariantMap params() const { return m_params; }
    void clearParams() { m_params.clear(); }
    // Appends " <joiner> (condition)" to the SQL text and binds its values; placeholder names
    // that clash with the text's own are renamed. An empty condition appends nothing.
    void appendWhere(const SqlWhere &where, const QString &joiner = QStringLiteral("and"));
    // Appends plain SQL text written by the program (an "order by", a join); never user input.
    void appendSql(const QString &text);

    // Update target of the change log.
    void setUpdateTable(const QString &table) { m_updateTable = table; }
    QString updateTable() const { return m_updateTable; }
    void setKeyFields(const QStringList &keys) { m_keyFields = keys; }
    QStringList keyFields() const { return m_keyFields; }
    // Columns that are never written (computed or joined columns of the query).
    void setReadOnlyFields(const QStringList &fields);
    // The stamp columns the server fills; they travel as a declaration with the change log.
    void setStamps(const QList<Stamp> &stamps) { m_stamps = stamps; }
    const QList<Stamp> &stamps() const { return m_stamps; }
    bool isStamp(const QString &field) const;

    // Fetching.
    void open();
    void open(const QString &sql) { setSql(sql); open(); }
    void openProc(const QString &proc, const QVariantMap &params = {});  // a procedure's result set
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    void refresh();        // re-runs the query, keeps the current row by key when it can
    void refreshRow();     // re-reads the current row by its key values
    // Takes values the server wrote (stamps) into the current row as fetched: no change is
    // logged for them.
    void takeFetched(const QVariantMap &values);
    int exec();            // runs the SQL as a statement; affected rows

    // Streaming (on by default; off: open() returns with every row).
    void setStreamed(bool on) { m_streamed = on; }
    bool isStreamed() const { return m_streamed; }
    bool isFetching() const { return bool(m_fetch); }
    int fetchedCount() const { return int(m_rows.size()); }   // rows taken in so far
    // Takes in the rows that arrived; returns how many.
    int takeArrived();
    // Waits up to msecs for more rows and takes them in; false when no more will come.
    bool waitForRows(int msecs);
    // Waits for the last row; DataError when the fetch failed on the way.
    void fetchAll();
    // The failure of a fetch that ended early (its rows stay; fetchAll throws it).
    QString fetchError() const { return m_fetchError; }

    // Server-side pages: with a page size, open() fetches page 0.
    void setPageSize(int rows) { m_pageSize = rows; }
    int pageSize() const { return m_pageSize; }
    int page() const { return m_page; }
    bool hasMorePages() const { return m_more; }
    void firstPage();
    void nextPage();
    void priorPage();
    void lastPage();

    // Columns and rows.
    int columnCount() const { return int(m_cols.size()); }
    const QList<Column> &columns() const { return m_cols; }
    int indexOf(const QString &field) const;    // case-insensitive; -1 when absent
    bool hasField(const QString &field) const { return indexOf(field) >= 0; }
    int rowCount() const;          // every row: waits for a fetch to finish
    bool isEmpty() const;
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString &field) const;
    QStringList texts(const QString &field) const;   // the field's text in every row, in order

    // Navigation.
    int currentRow() const { return m_cur; }
    void setCurrentRow(int row);
    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool locate(const QString &field, const QVariant &value);   // case-insensitive text match

    Field field(const QString &name);                 // DataError when absent
    QVariant value(const QString &field) const;       // of the current row
    void setValue(const QString &field, const QVariant &v);
    void setValue(int column, const QVariant &v);

    // Editing; the change log collects the posted edits until applyUpdates / Connection::apply.
    void edit();
    void insert();         // appends a new row and makes it current
    void post();           // runs beforePost hooks, closes the edit, runs afterPost hooks
    void cancel();
    void remove();         // deletes the current row (logged when it came from the server)

    bool hasChanges() const;
    int changeCount() const;
    // The change log as the "apply" message wants it (one entry of "sets").
    QCborMap changeMessage() const;
    void commitChanges();  // the change log was applied: rows become unchanged
    void cancelChanges();  // drops the change log and restores the rows as fetched
    void applyUpdates();   // this dataset alone as a unit of work
    // Drops every local row and the change log, keeping the columns: the next document starts
    // empty without asking the server again.
    void discardRows();

    // Hooks ("line rules"). A field hook runs after the field's value changed in an edit.
    using FieldHook = std::function<void(Dataset &, const QString &field)>;
    using RowHook = std::function<void(Dataset &)>;
    void onFieldChange(const QString &field, FieldHook hook);
    void onBeforePost(RowHook hook) { m_beforePost << std::move(hook); }
    void onAfterPost(RowHook hook) { m_afterPost << std::move(hook); }

signals:
    void reset();                  // opened, closed, refreshed: everything may have changed
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentChanged(int row);
    void rowsArrived(int first, int count);   // rows of the running fetch taken in
    void fetchFinished();                     // the last row arrived (or the fetch failed)

private:
    friend class Field;
    // A fetched row keeps its values in m_store (stored) until it is changed: values and
    // original are then filled.
    struct Row {
        quint64 id = 0;
        int stored = -1;
        QVariantList values;
        QVariantList original;    // as fetched (empty for an inserted row)
        QSet<int> touched;        // columns set since fetched / inserted
        bool inserted = false;
    };
    struct Deleted {
        Row row;                  // as fetched, for cancelChanges
        int index = 0;
    };

    struct Fetch;
    void load(const QCborMap &answer, bool keepPosition);
    void openStreamed(bool keepPosition);
    void stopFetch();
    void ensureRows(int count) const;   // waits until count rows arrived or the fetch ended
    void takeIn(bool signal);
    QVariant cell(const Row &r, int column) const;
    QVariant originalCell(const Row &r, int column) const;
    Row &writable(int index);
    QCborMap queryFields(int offset, int limit) const;
    void requireOpen() const;
    void requireBrowse(const char *what) const;
    int columnOrThrow(const QString &field) const;
    QVariantMap keyValues(const Row &r, bool original) const;
    void markChanged(quint64 id);
    void fireFieldHooks(int column);
    void setCur(int row);

    Connection *m_conn;
    QString m_sql;
    QVariantMap m_params;
    QString m_updateTable;
    QStringList m_keyFields;
    QSet<QString> m_readOnly;     // lower-case names
    QList<Stamp> m_stamps;

    State m_state = State::Inactive;
    QList<Column> m_cols;
    QList<Row> m_rows;
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    int m_pageSize = 0;
    int m_page = 0;
    bool m_more = false;
    bool m_streamed = true;
    RowStore m_store;             // fetched rows' values
    std::shared_ptr<Fetch> m_fetch;   // the running fetch
    QString m_fetchError;
    // The last streamed request and the header of its answer: a dataset opened again with
    // the same text and values (a lookup by key) sends the same request and reads the same
    // header without making them anew.
    QCborMap m_streamRequest;
    QString m_streamSql;
    QVariantMap m_streamParams;
    QCborValue m_colsCbor;
    QList<Column> m_colsOfCbor;
    QString m_procName;           // set when opened from a procedure
    QVariantMap m_procParams;

    // The change log: row ids in the order they were first changed, deleted rows' keys.
    QList<quint64> m_logOrder;
    QHash<quint64, Deleted> m_deleted;
    quint64 m_nextId = 1;

    Row m_editBackup;             // row before edit()
    bool m_inHook = false;
    QHash<QString, QList<FieldHook>> m_fieldHooks;   // lower-case field name
    QList<RowHook> m_beforePost, m_afterPost;
};

} // namespace vx

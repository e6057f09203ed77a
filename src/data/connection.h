#pragma once
// The one data connection of the client (the data module's RFConn): a session with the
// engine over a Transport. Every call blocks until the answer is in; failures throw DataError.

#include "data/fieldtype.h"
#include "data/transport.h"

#include <QCborMap>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace vx {

class Dataset;

struct Column {
    QString name;
    FieldType type = FieldType::Unknown;
};

// Output parameters of a procedure call and its optional result set.
struct CallResult {
    QVariantMap outputs;
    bool hasRows = false;
    QList<Column> columns;
    QList<QVariantList> rows;
    // Output by name, case-insensitive; invalid when absent.
    QVariant output(const QString &name) const;
};

// A follow-up of a unit of work: a statement or a procedure call, run after the change logs
// inside the same transaction.
struct FollowUp {
    QString sql;            // either sql ...
    QString proc;           // ... or proc
    QVariantMap params;
    static FollowUp statement(const QString &sql, const QVariantMap &params = {}) { return {sql, {}, params}; }
    static FollowUp call(const QString &proc, const QVariantMap &params = {}) { return {{}, proc, params}; }
};

struct ClientInfo {
    QString label;          // CUserName
    QString mac;
    QString ip;
    int port = 0;
    QString def;
    QDateTime connected;
    QDateTime active;
};

class Connection {
public:
    Connection();
    explicit Connection(std::unique_ptr<Transport> transport);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Picks the transport from the server address ("local" = embedded). Closes first.
    void setServer(const TransportOptions &options);
    void setTransport(std::unique_ptr<Transport> transport);

    // Opens a session: connection-definition name, client label (CUserName), adapter address
    // (MacAddr) and the key account of the settings file.
    void open(const QString &def, const QString &label, const QString &mac,
              const QString &keyUser = {}, const QString &keyPass = {});
    void close();                      // never throws
    bool active() const { return !m_sid.isEmpty(); }
    QString definition() const { return m_def; }
    QString label() const { return m_label; }
    QString mac() const { return m_mac; }

    // A second connection on the same session, for a worker thread (a Connection is not
    // thread-safe). It shares the session and never closes it. Needs setServer().
    std::unique_ptr<Connection> sibling() const;

    void setLabel(const QString &label);   // the client label after login
    QDateTime serverTime();
    QList<ClientInfo> clients();

    // File store of the server (paths relative to it; the server refuses any path leaving it).
    // download writes the local file only when the whole file arrived.
    void download(const QString &serverPath, const QString &localPath);
    void upload(const QString &localFile, const QString &serverFolder, const QString &serverName = {});
    QByteArray downloadData(const QString &serverPath);
    void uploadData(const QString &serverFolder, const QString &serverName, const QByteArray &data);

    CallResult call(const QString &proc, const QVariantMap &params = {});

    // The unit of work: every dataset's change log plus the follow-ups in ONE request, run in
    // ONE server transaction. On success every change log is committed (and the outputs of
    // each follow-up returned, in order); on failure DataError carries the server's message and
    // every change log stays as it was.
    QList<QVariantMap> apply(const QList<Dataset *> &datasets, const QList<FollowUp> &followUps = {});

    // One request of the session: adds op and sid, throws DataError on ok=false.
    QCborMap request(const QString &op, QCborMap fields = {});
    // A request whose answer comes in frames (a streamed query, wire.h): each frame goes to
    // onFrame in order, in the calling thread (any thread; the transport serialises). Throws
    // DataError on an ok=false frame; onFrame returning false stops the answer.
    void stream(const QString &op, QCborMap fields, const std::function<bool(const QCborMap &)> &onFrame);

    // The same request answered in the calling thread as far as its first frame, where the
    // transport can (embedded): onFrame gets that frame, and the rest, when more frames
    // follow, is returned to be read with readRest (in any thread). Nothing is sent and
    // false returned where the transport cannot; stream() then, from a thread that may wait.
    bool streamFirst(const QString &op, QCborMap fields, const std::function<bool(const QCborMap &)> &onFrame,
                     std::unique_ptr<Transport::StreamRest> *rest);
    // The frames of such a rest, as stream() hands them.
    static void readRest(Transport::StreamRest &rest, const std::function<bool(const QCborMap &)> &onFrame);

    // Codec helpers shared with Dataset and StoredProc.
    static QCborMap paramsToCbor(const QVariantMap &params);
    static QVariantMap mapFromCbor(const QCborMap &map);
    static QList<Column> columnsFromCbor(const QCborValue &cols);
    static QList<QVariantList> rowsFromCbor(const QCborValue &rows, const QList<Column> &cols);
    static QVariant typed(const QVariant &value, FieldType type);

private:
    QCborMap send(QCborMap request);
    bool renewSession(QCborMap &request, QCborMap &answer);
    static void throwIfFailed(const QCborMap &answer);
    QCborMap openRequest() const;
    std::unique_ptr<Transport> m_transport;
    std::optional<TransportOptions> m_options;   // what setServer was given
    bool m_borrowedSession = false;              // a sibling: the session is not ours to close
    QString m_sid, m_def, m_label, m_mac;
    // Kept to open a new session when the server lets one that nobody logged in to expire.
    QString m_keyUser, m_keyPass;
    bool m_loggedIn = false;
};

} // namespace vx

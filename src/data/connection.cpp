/*
 * Implements the client's data connection. Every operation becomes a CBOR request map carrying op
 * and sid, is sent through the Transport, and an answer whose ok is false becomes a DataError.
 * send() is the path for plain requests; it and both stream paths give renewSession one chance to
 * reopen a session that expired before login and then resend. open() keeps the identity that
 * openRequest sends, so a renewed session opens the same way, and sibling() copies that identity
 * onto a second transport joined to the same session. Static helpers convert parameters, column
 * headers and rows between CBOR and QVariant, and typed() coerces each value to its column's
 * FieldType.
 */
#include "data/connection.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/wire.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vx {

using namespace Qt::StringLiterals;

QVariant CallResult::output(const QString &name) const
{
    // A linear scan with a case-insensitive compare, so "ret" finds "Ret". When two keys differ
    // only in case, the first in the map's key order wins.
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

Connection::Connection() = default;

Connection::Connection(std::unique_ptr<Transport> transport) : m_transport(std::move(transport)) {}

Connection::~Connection()
{
    close();
}

void Connection::setServer(const TransportOptions &options)
{
    // The old session is closed through the old transport before that transport is replaced. The
    // options are kept so that sibling() can build a transport of its own.
    close();
    m_transport = makeTransport(options);
    m_options = options;
}

void Connection::setTransport(std::unique_ptr<Transport> transport)
{
    // Resetting the options makes sibling() refuse afterwards, because a transport given directly
    // cannot be rebuilt.
    close();
    m_transport = std::move(transport);
    m_options.reset();
}

std::unique_ptr<Connection> Connection::sibling() const
{
    if (!m_options)
        throw DataError(u"数据连接未设置服务器"_s);
    if (m_sid.isEmpty())
        throw DataError(u"数据连接未打开"_s);
    // The sibling gets a fresh transport joined to this session by its definition name, and the
    // sid and identity are copied. m_borrowedSession makes its close() only forget the sid.
    auto c = std::make_unique<Connection>(makeTransport(*m_options));
    c->m_transport->joinSession(m_def);
    c->m_options = m_options;
    c->m_borrowedSession = true;
    c->m_sid = m_sid;
    c->m_def = m_def;
    c->m_label = m_label;
    c->m_mac = m_mac;
    return c;
}

QCborMap Connection::openRequest() const
{
    // The key account goes with every open, so that a renewed session authenticates like the first
    // one.
    QCborMap req;
    req.insert(wire::kOp, u"open"_s);
    req.insert(u"def"_s, m_def);
    req.insert(u"label"_s, m_label);
    req.insert(u"mac"_s, m_mac);
    req.insert(u"keyUser"_s, m_keyUser);
    req.insert(u"keyPass"_s, m_keyPass);
    return req;
}

// The server lets a session that nobody logged in to expire after some minutes (and then
// forgets it), while the login window may stay open longer: a new session is opened and the
// request is to be sent again, once, without a message. True when the request should be sent
// again (its sid renewed); answer holds the failure otherwise.
bool Connection::renewSession(QCborMap &request, QCborMap &answer)
{
    const QString code = answer.value(wire::kCode).toString();
    // Leaves alone successful answers, logged-in sessions, siblings, closed connections, other
    // refusal codes, and any request sent under an sid that is no longer current.
    if (answer.value(wire::kOk).toBool(false) || m_loggedIn || m_borrowedSession || m_sid.isEmpty()
        || (code != wire::kExpired && code != wire::kInvalid) || request.value(wire::kSid).toString() != m_sid)
        return false;
    const QString op = request.value(wire::kOp).toString();
    // The sid is cleared before reopening, so a failed reopen leaves the connection inactive. A
    // refused close needs no new session.
    m_sid.clear();
    if (op == u"close"_s)
        return false;
    const QCborMap opened = m_transport->roundTrip(openRequest());
    const QString sid = opened.value(wire::kSid).toString();
    // When the reopen fails, its answer replaces the original one, so the caller throws the open's
    // own message.
    if (!opened.value(wire::kOk).toBool(false) || sid.isEmpty()) {
        answer = opened;
        return false;
    }
    m_sid = sid;
    // The caller's request carries the new sid, ready to be sent again.
    request.insert(wire::kSid, m_sid);
    return true;
}

void Connection::throwIfFailed(const QCborMap &answer)
{
    if (!answer.value(wire::kOk).toBool(false)) {
        QString message = answer.value(wire::kError).toString();
        if (message.isEmpty())
            message = u"服务器返回了无效的应答"_s;
        throw DataError(message, answer.value(wire::kCode).toString());
    }
}

QCborMap Connection::send(QCborMap request)
{
    if (!m_transport)
        throw DataError(u"数据连接未设置服务器"_s);
    // At most one resend: the second answer is thrown on as it is, even if it is refused again.
    QCborMap answer = m_transport->roundTrip(request);
    if (renewSession(request, answer))
        answer = m_transport->roundTrip(request);
    throwIfFailed(answer);
    return answer;
}

void Connection::stream(const QString &op, QCborMap fields, const std::function<bool(const QCborMap &)> &onFrame)
{
    if (!m_transport)
        throw DataError(u"数据连接未设置服务器"_s);
    fields.insert(wire::kOp, op);
    fields.insert(wire::kSid, m_sid);
    // A refused first frame is looked at after the transport let go (renewing the session
    // sends a request of its own).
    for (int run = 0; run < 2; ++run) {
        bool first = true;
        QCborMap refused;
        // A refused first frame is only kept and stops the transport; it is handled after
        // roundTripStream returns. A refused later frame throws from inside the callback.
        m_transport->roundTripStream(fields, [&](const QCborMap &frame) {
            if (first && !frame.value(wire::kOk).toBool(false)) {
                refused = frame;
                return false;
            }
            first = false;
            throwIfFailed(frame);
            return onFrame(frame);
        });
        if (refused.isEmpty())
            return;
        // A second refusal, or one that cannot be renewed, is thrown. Otherwise the loop streams
        // again with the renewed sid.
        if (run > 0 || !renewSession(fields, refused))
            throwIfFailed(refused);
    }
}

bool Connection::streamFirst(const QString &op, QCborMap fields, const std::function<bool(const QCborMap &)> &onFrame,
                             std::unique_ptr<Transport::StreamRest> *rest)
{
    if (!m_transport)
        throw DataError(u"数据连接未设置服务器"_s);
    fields.insert(QLatin1StringView("op"), op);
    fields.insert(QLatin1StringView("sid"), m_sid);
    for (int run = 0; run < 2; ++run) {
        QCborMap first;
        // Any rest from an earlier attempt is dropped before the next start, so the caller never
        // receives a rest of a refused answer.
        rest->reset();
        // False means the transport cannot answer in this thread; nothing has been sent.
        if (!m_transport->startStream(fields, &first, rest))
            return false;
        if (!first.value(wire::kOk).toBool(false)) {
            rest->reset();
            if (run > 0 || !renewSession(fields, first))
                throwIfFailed(first);
            continue;
        }
        // When onFrame wants no more frames the rest is dropped, so the caller finds no rest to
        // read.
        if (!onFrame(first))
            rest->reset();
        return true;
    }
    return true;
}

void Connection::readRest(Transport::StreamRest &rest, const std::function<bool(const QCborMap &)> &onFrame)
{
    // Each frame of the rest is checked like a streamed frame, so a refusal part way through
    // throws in the reading thread.
    rest.read([&](const QCborMap &frame) {
        throwIfFailed(frame);
        return onFrame(frame);
    });
}

void Connection::open(const QString &def, const QString &label, const QString &mac,
                      const QString &keyUser, const QString &keyPass)
{
    // Closing first ends any earlier session. The session starts as not logged in, so renewSession
    // may replace it until SP_Login succeeds.
    close();
    m_def = def;
    m_label = label;
    m_mac = mac;
    m_keyUser = keyUser;
    m_keyPass = keyPass;
    m_loggedIn = false;
    const QCborMap answer = send(openRequest());
    const QString sid = answer.value(wire::kSid).toString();
    if (sid.isEmpty())
        throw DataError(u"服务器没有返回会话"_s);
    m_sid = sid;
}

void Connection::close()
{
    // Closing an inactive connection does nothing. A sibling only forgets the sid, because the
    // session belongs to the connection it was made from.
    if (m_sid.isEmpty())
        return;
    if (m_borrowedSession) {
        m_sid.clear();
        return;
    }
    try {
        // request() may throw (server gone, session expired); the sid is cleared in either case,
        // so active() turns false.
        request(u"close"_s);
    } catch (...) {
        // the server may be gone already; the session ends on its side by time-out
    }
    m_sid.clear();
}

QCborMap Connection::request(const QString &op, QCborMap fields)
{
    if (m_sid.isEmpty())
        throw DataError(u"数据连接未打开"_s);
    fields.insert(wire::kOp, op);
    fields.insert(wire::kSid, m_sid);
    return send(fields);
}

void Connection::setLabel(const QString &label)
{
    QCborMap f;
    f.insert(u"label"_s, label);
    request(u"label"_s, f);
    // The label is kept locally only after the server has accepted it.
    m_label = label;
}

QDateTime Connection::serverTime()
{
    const QCborMap a = request(u"time"_s);
    // The server's time is typed as a DateTime; an absent or unparsable value throws.
    const QVariant t = typed(wire::fromCbor(a.value(u"time"_s)), FieldType::DateTime);
    if (!t.toDateTime().isValid())
        throw DataError(u"服务器时间无效"_s);
    return t.toDateTime();
}

QList<ClientInfo> Connection::clients()
{
    const QCborMap a = request(u"clients"_s);
    QList<ClientInfo> out;
    const QCborArray list = a.value(u"clients"_s).toArray();
    for (const QCborValue &v : list) {
        const QCborMap m = v.toMap();
        ClientInfo c;
        c.label = m.value(u"label"_s).toString();
        c.mac = m.value(u"mac"_s).toString();
        c.ip = m.value(u"ip"_s).toString();
        c.port = int(m.value(u"port"_s).toInteger());
        c.def = m.value(u"def"_s).toString();
        // Absent timestamps become invalid QDateTimes, because typed() turns null into an invalid
        // QVariant.
        c.connected = typed(wire::fromCbor(m.value(u"connected"_s)), FieldType::DateTime).toDateTime();
        c.active = typed(wire::fromCbor(m.value(u"active"_s)), FieldType::DateTime).toDateTime();
        out << c;
    }
    return out;
}

void Connection::download(const QString &serverPath, const QString &localPath)
{
    const QByteArray data = downloadData(serverPath);
    // The whole file is held in memory. The folder is created first, and QSaveFile writes to a
    // temporary file that replaces localPath only on commit, so a failed write leaves any earlier
    // file untouched.
    QDir().mkpath(QFileInfo(localPath).absolutePath());
    QSaveFile f(localPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw DataError(u"无法写入文件 %1"_s.arg(localPath));
}

void Connection::upload(const QString &localFile, const QString &serverFolder, const QString &serverName)
{
    QFile f(localFile);
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(u"无法读取文件 %1"_s.arg(localFile));
    // An empty serverName keeps the local file name.
    uploadData(serverFolder, serverName.isEmpty() ? QFileInfo(localFile).fileName() : serverName, f.readAll());
}

QByteArray Connection::downloadData(const QString &serverPath)
{
    QCborMap f;
    f.insert(u"path"_s, serverPath);
    // An answer without data gives an empty array.
    return request(u"download"_s, f).value(u"data"_s).toByteArray();
}

void Connection::uploadData(const QString &serverFolder, const QString &serverName, const QByteArray &data)
{
    QCborMap f;
    f.insert(u"folder"_s, serverFolder);
    f.insert(u"name"_s, serverName);
    f.insert(u"data"_s, data);
    request(u"upload"_s, f);
}

CallResult Connection::call(const QString &proc, const QVariantMap &params)
{
    QCborMap f;
    f.insert(u"proc"_s, proc);
    f.insert(u"params"_s, paramsToCbor(params));
    const QCborMap a = request(u"call"_s, f);
    CallResult r;
    r.outputs = mapFromCbor(a.value(u"out"_s).toMap());
    // From a successful login on, the session is a user's: it is never replaced silently.
    if (proc.trimmed().compare(u"SP_Login"_s, Qt::CaseInsensitive) == 0 && r.output(u"Ret"_s).toInt() == 0
        && !r.output(u"Ret"_s).isNull())
        m_loggedIn = true;
    // Only answers that carry "cols" have a result set; otherwise hasRows stays false and columns
    // and rows stay empty.
    if (a.contains(u"cols"_s)) {
        r.hasRows = true;
        r.columns = columnsFromCbor(a.value(u"cols"_s));
        r.rows = rowsFromCbor(a.value(u"rows"_s), r.columns);
    }
    return r;
}

QList<QVariantMap> Connection::apply(const QList<Dataset *> &datasets, const QList<FollowUp> &followUps)
{
    QCborArray sets;
    // Null datasets are skipped. An open edit or insert is posted first so that it enters the
    // change log, and datasets with no real changes send nothing.
    for (Dataset *ds : datasets) {
        if (!ds)
            continue;
        if (ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert)
            ds->post();
        if (ds->hasChanges())
            sets.append(ds->changeMessage());
    }
    QCborArray follow;
    for (const FollowUp &fu : followUps) {
        QCborMap m;
        // A follow-up with a proc name is sent as a call, and its sql is then ignored.
        if (!fu.proc.isEmpty())
            m.insert(u"proc"_s, fu.proc);
        else
            m.insert(u"sql"_s, fu.sql);
        m.insert(u"params"_s, paramsToCbor(fu.params));
        follow.append(m);
    }
    QList<QVariantMap> outs;
    // With nothing to send there is no request and no output.
    if (sets.isEmpty() && follow.isEmpty())
        return outs;
    QCborMap f;
    f.insert(u"sets"_s, sets);
    f.insert(u"follow"_s, follow);
    const QCborMap a = request(u"apply"_s, f);   // throws: every change log stays
    // Change logs are committed only after the request has returned without throwing.
    for (Dataset *ds : datasets)
        if (ds)
            ds->commitChanges();
    const QCborArray o = a.value(u"outs"_s).toArray();
    for (const QCborValue &v : o)
        outs << mapFromCbor(v.toMap());
    return outs;
}

QCborMap Connection::paramsToCbor(const QVariantMap &params)
{
    QCborMap m;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        m.insert(it.key(), wire::toCbor(it.value()));
    return m;
}

QVariantMap Connection::mapFromCbor(const QCborMap &map)
{
    QVariantMap out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out.insert(it.key().toString(), wire::fromCbor(it.value()));
    return out;
}

QList<Column> Connection::columnsFromCbor(const QCborValue &cols)
{
    QList<Column> out;
    const QCborArray a = cols.toArray();
    for (const QCborValue &v : a) {
        const QCborMap m = v.toMap();
        Column c;
        c.name = m.value(u"n"_s).toString();
        const qint64 t = m.value(u"t"_s).toInteger(qint64(FieldType::Unknown));
        // A missing type defaults to Unknown, and a number outside the enum's range also becomes
        // Unknown (t = -1 gives Unknown).
        c.type = (t >= 0 && t <= qint64(FieldType::Unknown)) ? FieldType(t) : FieldType::Unknown;
        out << c;
    }
    return out;
}

QList<QVariantList> Connection::rowsFromCbor(const QCborValue &rows, const QList<Column> &cols)
{
    QList<QVariantList> out;
    const QCborArray a = rows.toArray();
    out.reserve(a.size());
    for (const QCborValue &r : a) {
        const QCborArray cells = r.toArray();
        QVariantList row;
        row.reserve(cols.size());
        // Every row gets exactly one cell per column: short rows are padded with nulls and extra
        // cells are dropped.
        for (int i = 0; i < cols.size(); ++i)
            row << typed(wire::fromCbor(i < cells.size() ? cells.at(i) : QCborValue()), cols.at(i).type);
        out << row;
    }
    return out;
}

QVariant Connection::typed(const QVariant &v, FieldType type)
{
    // Null or invalid input gives an invalid QVariant, whatever the type. Where a conversion
    // fails, the value is returned as it came rather than lost.
    if (!v.isValid() || v.isNull())
        return QVariant();
    const int id = v.metaType().id();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return id == QMetaType::QString ? v : QVariant(v.toString());
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        // A double is rounded, so 2.5 becomes 3. Text is trimmed and parsed, so "12 " becomes 12
        // while "abc" stays text. Anything else goes through toLongLong.
        if (id == QMetaType::Double)
            return QVariant(qint64(qRound64(v.toDouble())));
        if (id == QMetaType::QString) {
            bool ok = false;
            const qint64 n = v.toString().trimmed().toLongLong(&ok);
            return ok ? QVariant(n) : v;
        }
        return QVariant(v.toLongLong());
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? QVariant(d) : v;
    }
    case FieldType::Boolean:
        if (id == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            // In text, only "1", "true" or "y" (any case, trimmed) count as true.
            return QVariant(s == u"1"_s || s == u"true"_s || s == u"y"_s);
        }
        return QVariant(v.toBool());
    case FieldType::Date:
        if (id == QMetaType::QDateTime)
            return QVariant(v.toDateTime().toLocalTime().date());
        if (id == QMetaType::QString) {
            // Only the first ten characters are parsed as an ISO date, so a date-and-time text
            // gives its date part.
            const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
            return d.isValid() ? QVariant(d) : v;
        }
        return v;
    case FieldType::Time:
        if (id == QMetaType::QDateTime)
            return QVariant(v.toDateTime().time());
        if (id == QMetaType::QString) {
            const QTime t = QTime::fromString(v.toString(), Qt::ISODate);
            return t.isValid() ? QVariant(t) : v;
        }
        return v;
    case FieldType::DateTime:
        if (id == QMetaType::QString) {
            // Text is tried as ISO with milliseconds, then "yyyy-MM-dd hh:mm:ss", then a bare date
            // at midnight.
            QString s = v.toString().trimmed();
            QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime::fromString(s, u"yyyy-MM-dd hh:mm:ss"_s);
            if (!dt.isValid())
                dt = QDateTime::fromString(s, u"yyyy-MM-dd"_s);
            return dt.isValid() ? QVariant(dt) : v;
        }
        if (id == QMetaType::QDate)
            return QVariant(v.toDate().startOfDay());
        if (id == QMetaType::QDateTime)
            return QVariant(v.toDateTime().toLocalTime());
        return v;
    case FieldType::Blob:
        return id == QMetaType::QByteArray ? v : QVariant(v.toByteArray());
    case FieldType::Unknown:
        break;
    }
    return v;
}

} // namespace vx

/*
 * Free functions that reach the server through one process-wide connection pointer, held
 * atomically. conn() throws DataError when no connection is set, and each function decides whether
 * errors reach its caller. GetServerTime falls back to the local clock, AddOperationLog logs and
 * swallows, and BackupDatabase reports to the user. GetNextDocNo and QueryScalar pass errors
 * through.
 */
#include "data/services.h"

#include "app/log.h"
#include "app/prompter.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/session.h"
#include "data/storedproc.h"

#include <QRegularExpression>
#include <atomic>

namespace vx {

using namespace Qt::StringLiterals;

namespace {
std::atomic<Connection *> g_connection{nullptr};

Connection &conn()
{
    Connection *c = g_connection.load();
    if (!c)
        throw DataError(u"数据连接未建立"_s);
    return *c;
}
} // namespace

void setServiceConnection(Connection *connection) { g_connection.store(connection); }
Connection *serviceConnection() { return g_connection.load(); }

QDateTime GetServerTime()
{
    try {
        return conn().serverTime();
    } catch (...) {
        return QDateTime::currentDateTime();
    }
}

QString StoreNumber(const QString &storeCode)
{
    static const QRegularExpression digits(u"^[0-9]+$"_s);
    // The first two characters are dropped: "MD003" -> "003" -> 3 -> "3". An empty tail, a sign or
    // any non-digit fails the match and throws.
    const QString tail = storeCode.mid(2);
    bool ok = false;
    const qint64 n = digits.match(tail).hasMatch() ? tail.toLongLong(&ok) : 0;
    if (!ok || n > std::numeric_limits<int>::max())
        throw DataError(u"'%1' is not a valid integer value"_s.arg(tail));
    return QString::number(n);
}

QString GetNextDocNo(const QString &prefix, int mode, const QString &extra)
{
    // For example, prefix "YGZL" with store "MD007" sends "YGZL7" in every mode but 4.
    const QString main = mode == 4 ? prefix : prefix + StoreNumber(Session::current().storeCode);
    StoredProc sp(&conn(), u"S_GetNextNumBM"_s);
    sp.setParam(u"MainDJLX"_s, main);
    sp.setParam(u"ISZBM"_s, mode);
    sp.setParam(u"ZBM"_s, extra);
    sp.execute();
    const QVariant no = sp.output(u"GetDQDH"_s);
    // A missing or empty output throws, so callers never receive a blank number.
    if (!no.isValid() || no.toString().isEmpty())
        throw DataError(u"服务器没有返回单号"_s);
    return no.toString();
}

QVariant QueryScalar(const QString &sql, int kind, const QVariantMap &params)
{
    Dataset ds(&conn(), sql);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        ds.setParam(it.key(), it.value());
    ds.open();
    // No row or no column gives a null value, which each kind turns into its empty value.
    const bool none = ds.isEmpty() || ds.columnCount() == 0;
    const QVariant v = none ? QVariant() : ds.value(0, 0);
    // Date-times are formatted so kind 0 and the error texts show a fixed layout.
    const QString text = v.metaType().id() == QMetaType::QDateTime
        ? v.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s) : v.toString();
    switch (kind) {
    case 0:
        return v.metaType().id() == QMetaType::QDate ? v.toDate().toString(u"yyyy-MM-dd"_s) : text;
    case 1: {
        if (text.trimmed().isEmpty())
            return qint64(0);
        const int id = v.metaType().id();
        // A double is truncated toward zero: 2.9 gives 2. Any other text must parse as an integer,
        // or the call throws.
        if (id == QMetaType::Double)
            return qint64(v.toDouble());
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw DataError(u"'%1' is not a valid integer value"_s.arg(text));
        return n;
    }
    case 2: {
        // Null gives 0.0; a text that does not read as a number throws.
        if (v.isNull())
            return 0.0;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw DataError(u"'%1' is not a valid floating point value"_s.arg(text));
        return d;
    }
    case 3: {
        if (v.isNull())
            return false;
        if (v.metaType().id() == QMetaType::QString) {
            const QString s = text.trimmed();
            // Only the first character counts: "Yes" and "1" give true, "N" and "0" give false.
            return !s.isEmpty() && (QStringLiteral("TtYy1").contains(s.at(0)));
        }
        return v.toBool();
    }
    case 4:
        return Connection::typed(v, FieldType::DateTime).toDateTime();
    default:
        return v;
    }
}

void AddOperationLog(const QString &userCode, const QString &ip, const QString &machineName,
                     const QString &type, const QString &text)
{
    try {
        StoredProc sp(&conn(), u"SP_AddLogs"_s);
        sp.setParam(u"userCode"_s, userCode);
        sp.setParam(u"ipdz"_s, ip);
        sp.setParam(u"jsjm"_s, machineName);
        sp.setParam(u"czlx"_s, type);
        sp.setParam(u"cznr"_s, text);
        sp.setParam(u"mdbh"_s, Session::current().storeCode);
        sp.execute();
    } catch (const DataError &e) {
        WriteLogLine(e.message());
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromLocal8Bit(e.what()));
    }
}

bool BackupDatabase(const QString &path)
{
    try {
        StoredProc sp(&conn(), u"SP_BackupDB"_s);
        sp.setParam(u"savePath"_s, path);
        sp.execute();
        // Only Ret = 1 counts as success; the operation log is written only then.
        if (sp.output(u"Ret"_s).toInt() == 1) {
            const Session &s = Session::current();
            AddOperationLog(s.userCode, s.machineIp, s.machineName, u"系统备份"_s, u"系统数据库备份"_s);
            ShowInfo(u"数据库已经备份到服务器[ "_s + path + u" ]！"_s);
            return true;
        }
        ShowInfo(u"数据库备份失败！"_s);
        return false;
    } catch (const DataError &e) {
        ShowInfo(u"数据库备份失败！"_s + e.message(), u"错误提示"_s);
        return false;
    }
}

} // namespace vx

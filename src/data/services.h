#pragma once
// Shared services of the client that talk to the server: the server clock, document numbers,
// one-value queries, the operation log and the database backup call. They use the data
// module's connection (setServiceConnection) and the process-wide login values (Session).

#include "data/connection.h"

#include <QDateTime>
#include <QVariant>

namespace vx {

void setServiceConnection(Connection *connection);   // not owned
Connection *serviceConnection();

// The server's date-time; the local clock when the server cannot answer (no message).
QDateTime GetServerTime();

// The store number of a store code: its characters from the third on, read as a decimal
// integer and written without leading zeros ("MD003" -> "3"). DataError when they are not one.
QString StoreNumber(const QString &storeCode);

// The next number from S_GetNextNumBM. Mode 4 sends the prefix as it is; every other mode
// sends the prefix followed by the current store's number. Errors reach the caller.
QString GetNextDocNo(const QString &prefix, int mode, const QString &extra = {});

// First column of the first row: kind 0 text, 1 integer (0 when blank), 2 floating number,
// 3 boolean, 4 date-time, any other kind the raw value. With no row: the kind's empty value.
QVariant QueryScalar(const QString &sql, int kind, const QVariantMap &params = {});

// One operation-log row through SP_AddLogs with the current store; a failure goes to the
// daily log file and is otherwise ignored.
void AddOperationLog(const QString &userCode, const QString &ip, const QString &machineName,
                     const QString &type, const QString &text);

// SP_BackupDB(savePath): tells the user the outcome; true when the server wrote the backup.
bool BackupDatabase(const QString &path);

} // namespace vx

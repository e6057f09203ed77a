#pragma once
#include <QDateTime>
#include <QString>

namespace vx {

// Appends "yyyy-MM-dd hh:mm:ss：text" + CR LF to Logs/LogsYYYYMMDD.txt of the program folder,
// local time. Never throws; a line that cannot be written is lost.
void WriteLogLine(const QString &text);

// The same, for a given moment (tests use it to show the file-name and line forms).
void WriteLogLineAt(const QString &text, const QDateTime &local);
QString logFilePathFor(const QDate &day);

} // namespace vx

#include "app/log.h"

#include "app/paths.h"

#include <QFile>
#include <QMutex>

namespace vx {
namespace {
QMutex g_logMutex;
} // namespace

QString logFilePathFor(const QDate &day)
{
    return logsDir() + QStringLiteral("Logs") + day.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".txt");
}

void WriteLogLineAt(const QString &text, const QDateTime &local)
{
    try {
        const QString line = local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
            + QStringLiteral("：") + text + QStringLiteral("\r\n");
        const QByteArray bytes = line.toLocal8Bit();
        QMutexLocker lock(&g_logMutex);
        // Append only; the file is created when missing, the folder never is: without a Logs
        // folder the line is lost, as a log must not fail the action that writes it.
        QFile f(logFilePathFor(local.date()));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        f.write(bytes);
    } catch (...) {
        // A log line must never take the caller down.
    }
}

void WriteLogLine(const QString &text)
{
    WriteLogLineAt(text, QDateTime::currentDateTime());
}

} // namespace vx

/*
 * Fixes the process-wide default locale and turns dates and times into and out of the client's
 * fixed text forms.
 */
#include "app/formats.h"

#include <QLocale>

namespace vx {

// Only the default locale changes here. The other functions in this file format with explicit
// patterns rather than through QLocale().
void initFormats()
{
    QLocale l(QLocale::Chinese, QLocale::China);
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(l);
}

QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(QLatin1String(kDateFormat)) : QString();
}

QString timeText(const QTime &t)
{
    return t.isValid() ? t.toString(QLatin1String(kTimeFormat)) : QString();
}

QString dateTimeText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(QLatin1String(kDateTimeFormat)) : QString();
}

QString compactDate(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
}

QString compactDateTime(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("yyyyMMddhhmmss")) : QString();
}

// The text is trimmed first, so " 2024-03-05 " parses. Any other mismatch gives an invalid QDate,
// and the time and date-time readers behave the same way.
QDate parseDate(const QString &text)
{
    return QDate::fromString(text.trimmed(), QLatin1String(kDateFormat));
}

QTime parseTime(const QString &text)
{
    return QTime::fromString(text.trimmed(), QLatin1String(kTimeFormat));
}

QDateTime parseDateTime(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), QLatin1String(kDateTimeFormat));
}

} // namespace vx

#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace vx {

// The client's one way of writing dates and times, whatever the machine's regional settings:
// on screen, in captions, in file names and wherever a date becomes text.
inline constexpr char kDateFormat[] = "yyyy-MM-dd";
inline constexpr char kTimeFormat[] = "hh:mm:ss";
inline constexpr char kDateTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
inline constexpr QChar kDateSeparator = u'-';
inline constexpr QChar kTimeSeparator = u':';

// Fixes the process-wide formats at start-up: the default QLocale becomes Chinese (China)
// without digit grouping, so widgets that format numbers or dates through QLocale() behave the
// same on every machine and do not follow later changes of the system's regional settings.
void initFormats();

QString dateText(const QDate &d);              // "2024-03-05"; empty for an invalid date
QString timeText(const QTime &t);              // "09:07:02"
QString dateTimeText(const QDateTime &dt);     // "2024-03-05 09:07:02"
QString compactDate(const QDate &d);           // "20240305", for file names
QString compactDateTime(const QDateTime &dt);  // "20240305090702", for file names

// Reads text in the formats above; an invalid value when the text does not match.
QDate parseDate(const QString &text);
QTime parseTime(const QString &text);
QDateTime parseDateTime(const QString &text);

} // namespace vx

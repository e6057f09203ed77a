#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>

namespace vx {

// An amount in Chinese capital numerals, every position written ("零拾" included), no "整":
// 1205.5 gives "壹千贰佰零拾伍元伍角零分", -12.3 gives "负壹拾贰元叁角零分". Digits above the
// hundred-billions take the unit of that position again. Empty for NaN or infinity.
QString SmallToBig(double amount);

// The one rounding routine of the product. decimals < 0: the number truncated to an integer;
// otherwise rounded half away from zero to that many decimals. The value is first read as its
// 15-significant-digit decimal, so binary noise does not decide: RoundTo(2, 1.005) is 1.01 and
// RoundTo(-1, 0.29 * 100) is 29.
double RoundTo(int decimals, double value);

// The absolute difference as "1天2小时3分钟4秒", each part only when above zero; empty for less
// than a second.
QString TimeSpanText(const QDateTime &a, const QDateTime &b);

// "星期日" .. "星期六" for the day (today when none is given).
QString WeekdayName(const QDate &day = QDate::currentDate());

// count digits, each from 0 to 8 (nine values, never 9), drawn from the system's generator.
QString RandomDigits(int count);

// A new GUID as 32 uppercase hexadecimal digits, without braces or dashes.
QString NewGuidId();

// Base64 of the text's UTF-8 bytes, in lines of at most 76 characters joined by CR LF; and back
// (line breaks and other blanks in the input are ignored).
QString EncodeBase64(const QString &text);
QString DecodeBase64(const QString &text);

// True when the trimmed text parses as a finite floating number ("12", "-1.5", "1e3").
bool IsNumeric(const QString &text);

// The text before the first occurrence of separator (the whole text when it does not occur),
// and the text after it (empty when it does not occur). An empty separator never occurs.
QString TextBefore(const QString &separator, const QString &text);
QString TextAfter(const QString &separator, const QString &text);

// a when its trimmed text is not empty, else b.
QString FirstNonEmpty(const QString &a, const QString &b);

// a when the condition holds, else b.
template <typename T>
T PickValue(bool condition, const T &a, const T &b)
{
    return condition ? a : b;
}
inline QString PickValue(bool condition, const QString &a, const QString &b)
{
    return condition ? a : b;
}

// Size in bytes of a file; -1 when there is no such file.
qint64 FileSizeOf(const QString &fileName);

// extract: every entry of zipFile into folder (created when missing). Otherwise: the folder's
// contents into a new zipFile (replaced when present), deflate, UTF-8 names. False on any
// failure. An archive with an entry that would land outside the folder (".." steps, absolute
// names, drive letters, symbolic-link entries, or a path through a symbolic link already in
// the folder) is refused as a whole before anything is written.
bool ZipOrUnzip(bool extract, const QString &zipFile, const QString &folder);

// Machine identity. GetLocalIP: the first IPv4 address of the machine's host name, dotted;
// empty when the name service fails. GetComputerNameText: the host name. GetMacAddress: the
// first non-loopback adapter's hardware address as "XX-XX-XX-XX-XX-XX"; adapters reporting all
// zeros are passed over ("00-00-00-00-00-00" only when no other is found; empty when none).
QString GetLocalIP();
QString GetComputerNameText();
QString GetMacAddress();

} // namespace vx

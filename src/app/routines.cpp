/*
 * Utility routines: decimal rounding, Chinese capital amounts, time spans and weekdays, random
 * digit codes, GUIDs, host identity, wrapped Base64, text splitting, file sizes, and zipping a
 * folder or unzipping an archive. SmallToBig rounds through RoundTo, and both read values through
 * the 15-digit decimal helpers. ZipOrUnzip dispatches to unzipInto or zipFolder and turns any
 * exception into false. unzipInto vets every entry with safeEntryName and passesThroughLink in a
 * first pass and writes only in a second. Apart from function-local constant tables, the functions
 * share no state.
 */
#include "app/routines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QUuid>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <cmath>

namespace vx {

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {

// The value as its decimal of 15 significant digits: digits "d1..d15" and the power of ten of d1.
struct Decimal15 {
    QByteArray digits;  // 15 digits
    int exponent = 0;   // value = 0.d1d2... * 10^(exponent + 1)
    bool negative = false;
};

Decimal15 toDecimal15(double v)
{
    Decimal15 d;
    d.negative = std::signbit(v);
    // "d.dddddddddddddde+XX"
    const QByteArray s = QByteArray::number(std::fabs(v), 'e', 14);
    const qsizetype e = s.indexOf('e');
    d.digits = s.left(e);
    d.digits.remove(1, 1);  // the decimal point
    d.exponent = s.mid(e + 1).toInt();
    return d;
}

double fromDigits(bool negative, const QByteArray &digits, int powerOfTen)
{
    // Parsing "digits e power" as text means the double is the one nearest that decimal, not the
    // product of two inexact doubles.
    const double v = (digits + 'e' + QByteArray::number(powerOfTen)).toDouble();
    if (v == 0.0)
        return 0.0;  // never a negative zero
    return negative ? -v : v;
}

} // namespace

// Worked example: RoundTo(2, 1.005) gives digits "100500000000000" and exponent 0, so keep = 3 and
// kept is "100". The next digit is '5', so n becomes 101, and fromDigits(false, "101", -2) returns
// 1.01.
double RoundTo(int decimals, double value)
{
    // NaN and the infinities come back unchanged; both zeros become a positive 0.0.
    if (!std::isfinite(value) || value == 0.0)
        return value == 0.0 ? 0.0 : value;
    const Decimal15 d = toDecimal15(value);
    // Digits in front of the cut: the integer digits plus the wanted decimals (none for a
    // truncation).
    const int keep = d.exponent + 1 + std::max(decimals, 0);
    // For decimals >= 0 this returns the 15-digit reading itself; for a truncation the value is at
    // least 10^14, so std::trunc has nothing beyond those digits to drop.
    if (keep >= 15)  // nothing below the 15th digit to decide on
        return decimals < 0 ? std::trunc(value) + 0.0
                            : fromDigits(d.negative, d.digits, d.exponent - 14);
    // The first digit lies more than one place below the last place kept, so even rounding up
    // cannot reach it: RoundTo(2, 0.0004) has exponent -4 and keep -1.
    if (keep < 0)
        return 0.0;
    QByteArray kept = d.digits.left(keep);
    // keep 0 means the first digit sits right below the cut: 0.006 with two decimals keeps "0",
    // and the '6' at index 0 rounds n up to 1, giving 0.01.
    if (kept.isEmpty())
        kept = "0";
    qint64 n = kept.toLongLong();
    // n holds the magnitude and the sign is applied afterwards, which makes this half away from
    // zero. Since keep < 15 here, at(keep) is always inside the digits.
    if (decimals >= 0 && d.digits.at(keep) >= '5')
        ++n;
    return fromDigits(d.negative, QByteArray::number(n), -std::max(decimals, 0));
}

QString SmallToBig(double amount)
{
    if (!std::isfinite(amount))
        return {};
    static const QString numerals = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    // Units of the positions -2 .. 11.
    static const QString units = QStringLiteral("分角元拾佰千万拾佰千亿十佰千");
    // Rounding first lets a tiny negative such as -0.001 become 0.0, which prints without a minus
    // and so gets no negative prefix.
    QString text = QString::number(RoundTo(2, amount), 'f', 2);
    QString prefix;
    const qsizetype minus = text.indexOf(QLatin1Char('-'));
    if (minus >= 0) {
        text = text.mid(minus + 1);
        prefix = QStringLiteral("负");
    }
    QString built;
    int k = 0;
    // The loop walks from the last character leftwards. k counts the digits seen, so k 0 is the
    // smallest unit and the point is skipped: "1205.50" yields 0, 5, 5, 0, 2, 1 with units 0 to 5.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.'))
            continue;
        // Digits beyond the last unit reuse that final unit rather than indexing past the table.
        const int unit = std::min<int>(k, int(units.size()) - 1);
        built.prepend(units.at(unit));
        built.prepend(numerals.at(c.digitValue()));
        ++k;
    }
    return prefix + built;
}

bool IsNumeric(const QString &text)
{
    bool ok = false;
    // The C locale makes the result independent of the user's locale: "1,5" is refused and "1.5"
    // accepted. The finiteness test refuses any infinite or NaN result.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v);
}

// ---------------------------------------------------------------------------------------------
// Time and identity

QString TimeSpanText(const QDateTime &a, const QDateTime &b)
{
    // llabs makes the order of a and b irrelevant, and integer division drops the milliseconds:
    // 93784000 ms gives 93784 s, which is 1 day, 1 hour, 3 minutes and 4 seconds.
    qint64 secs = std::llabs(a.msecsTo(b)) / 1000;
    const qint64 days = secs / 86400;
    secs %= 86400;
    const qint64 hours = secs / 3600;
    secs %= 3600;
    const qint64 minutes = secs / 60;
    secs %= 60;
    QString out;
    if (days > 0)
        out += QString::number(days) + QStringLiteral("天");
    if (hours > 0)
        out += QString::number(hours) + QStringLiteral("小时");
    if (minutes > 0)
        out += QString::number(minutes) + QStringLiteral("分钟");
    if (secs > 0)
        out += QString::number(secs) + QStringLiteral("秒");
    return out;
}

QString WeekdayName(const QDate &day)
{
    static const QString names[] = {
        QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
        QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
        QStringLiteral("星期六")};
    if (!day.isValid())
        return {};
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so % 7 maps Sunday to index 0, the first name.
    return names[day.dayOfWeek() % 7];
}

QString RandomDigits(int count)
{
    // The codes keep the nine digits 0 to 8 they have always had. They come from the system's
    // generator: reseeding from the clock on every call gave equal codes within one tick.
    QString out;
    if (count <= 0)
        return out;
    out.reserve(count);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out += QChar(u'0' + gen->bounded(9));
    return out;
}

QString NewGuidId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QString GetLocalIP()
{
    // The host-name lookup blocks until the name service answers.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() != QHostInfo::NoError)
        return {};
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    }
    return {};
}

QString GetComputerNameText()
{
    return QHostInfo::localHostName();
}

QString GetMacAddress()
{
    static const QString zero = QStringLiteral("00-00-00-00-00-00");
    bool sawZero = false;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (nic.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString hw = nic.hardwareAddress();  // "AA:BB:CC:DD:EE:FF"
        // Only the 17-character colon form is taken, which passes over adapters whose address is
        // empty or of another length.
        if (hw.size() != 17)
            continue;
        const QString text = hw.toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
        if (text == zero) {
            sawZero = true;
            continue;
        }
        return text;
    }
    return sawZero ? zero : QString();
}

// ---------------------------------------------------------------------------------------------
// Text

QString EncodeBase64(const QString &text)
{
    const QByteArray b64 = text.toUtf8().toBase64();
    QString out;
    // The reserve counts the base text plus one CR LF for each full 76-character block.
    out.reserve(b64.size() + b64.size() / 76 * 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out += QStringLiteral("\r\n");
        out += QString::fromLatin1(b64.mid(i, 76));
    }
    return out;
}

QString DecodeBase64(const QString &text)
{
    QByteArray b64 = text.toLatin1();
    // Every blank is removed before decoding, so text wrapped by EncodeBase64 or by a mail client
    // decodes the same.
    b64.replace('\r', "").replace('\n', "").replace(' ', "").replace('\t', "");
    return QString::fromUtf8(QByteArray::fromBase64(b64));
}

QString TextBefore(const QString &separator, const QString &text)
{
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

QString TextAfter(const QString &separator, const QString &text)
{
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    return at < 0 ? QString() : text.mid(at + separator.size());
}

QString FirstNonEmpty(const QString &a, const QString &b)
{
    return a.trimmed().isEmpty() ? b : a;
}

qint64 FileSizeOf(const QString &fileName)
{
    const QFileInfo fi(fileName);
    // A directory or a missing path both give -1.
    return fi.exists() && fi.isFile() ? fi.size() : -1;
}

// ---------------------------------------------------------------------------------------------
// Zip

namespace {

// A relative entry name that stays below the folder, with '/' separators; "." for the folder
// itself; empty when it could land outside it.
QString safeEntryName(const QString &raw)
{
    QString name = raw;
    // Backslashes are turned into slashes first, so Windows-style names meet the same checks; the
    // colon test refuses drive letters.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':'))
        || name.contains(QChar(0)))
        return {};
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString &p : parts) {
        if (p == QLatin1String(".."))
            return {};
    }
    QStringList kept;
    for (const QString &p : parts) {
        if (p != QLatin1String("."))
            kept << p;
    }
    if (kept.isEmpty())
        return QStringLiteral(".");  // "./": the folder itself
    // "a/./b/" becomes "a/b/". The trailing slash is kept because unzipInto reads it as the mark
    // of a directory entry.
    QString out = kept.join(QLatin1Char('/'));
    if (name.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out;
}

// True when some existing step of root/rel (below root) is a symbolic link, through which a
// write could leave the folder.
bool passesThroughLink(const QString &root, const QString &rel)
{
    QString path = root;
    for (const QString &p : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + p;
        const QFileInfo fi(path);
        if (fi.isSymLink())
            return true;
        // A step that does not exist yet has nothing below it on disk, so no link can lie further
        // along.
        if (!fi.exists())
            return false;
    }
    return false;
}

bool unzipInto(const QString &zipFile, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // The canonical path resolves links in the folder itself, so the prefix test below compares
    // real paths.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return false;

    QuaZip zip(zipFile);
    if (!zip.open(QuaZip::mdUnzip))
        return false;

    // Check every entry before writing any, so a refused archive leaves nothing behind.
    struct Entry { QString zipName, rel; bool dir; };
    QList<Entry> entries;
    // goToNextFile returns false both at the end and on a read error; getZipError below tells the
    // two apart.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        if (info.isSymbolicLink())
            return false;
        const QString rel = safeEntryName(info.name);
        if (rel.isEmpty())
            return false;
        if (rel == QLatin1String("."))
            continue;
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + rel);
        // The trailing slash in the prefix stops a sibling such as "root2" from passing as inside
        // "root".
        if (!target.startsWith(root + QLatin1Char('/')))
            return false;
        if (passesThroughLink(root, rel))
            return false;
        entries.append({info.name, rel, rel.endsWith(QLatin1Char('/'))});
    }
    if (zip.getZipError() != UNZ_OK)
        return false;

    for (const Entry &e : entries) {
        const QString target = root + QLatin1Char('/') + e.rel;
        if (e.dir) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        // Entries are located again by their stored name because the first pass has already moved
        // past them.
        if (!zip.setCurrentFile(e.zipName))
            return false;
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        char buf[64 * 1024];
        for (;;) {
            const qint64 n = in.read(buf, sizeof buf);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (out.write(buf, n) != n)
                return false;
        }
        in.close();
        if (in.getZipError() != UNZ_OK)  // a CRC mismatch shows here
            return false;
    }
    return true;
}

bool zipFolder(const QString &zipFile, const QString &folder)
{
    const QFileInfo dirInfo(folder);
    if (!dirInfo.isDir())
        return false;
    const QDir dir(dirInfo.absoluteFilePath());
    const QString zipPath = QFileInfo(zipFile).absoluteFilePath();
    // Any earlier archive is deleted so mdCreate starts from an empty file.
    QFile::remove(zipPath);

    QuaZip zip(zipPath);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    bool ok = true;
    QDirIterator it(dir.absolutePath(),
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.absoluteFilePath() == zipPath)
            continue;  // the archive being written inside the folder it packs
        QString rel = dir.relativeFilePath(path);
        if (fi.isDir())
            rel += QLatin1Char('/');
        QuaZipNewInfo info(rel, path);
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
            ok = false;
            break;
        }
        if (!fi.isDir()) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                ok = false;
            } else {
                char buf[64 * 1024];
                qint64 n = 0;
                // n keeps the last read result, which lets the test below tell a read error
                // (negative) from the end of the file (zero).
                while (ok && (n = in.read(buf, sizeof buf)) > 0)
                    ok = out.write(buf, n) == n;
                if (n < 0)
                    ok = false;
            }
        }
        out.close();
        if (out.getZipError() != ZIP_OK)
            ok = false;
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        ok = false;
    if (!ok)
        QFile::remove(zipPath);
    return ok;
}

} // namespace

bool ZipOrUnzip(bool extract, const QString &zipFile, const QString &folder)
{
    try {
        // Any exception from either path, such as a failed allocation, is reported as false
        // instead of propagating.
        return extract ? unzipInto(zipFile, folder) : zipFolder(zipFile, folder);
    } catch (...) {
        return false;
    }
}

} // namespace vx

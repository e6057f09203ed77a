// The application frame's routines that need no server: settings cipher, pinyin codes, daily
// log, amounts in capital numerals, rounding, text helpers, Base64 and zip handling.
#include "app/cipher.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/pinyin.h"
#include "app/routines.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <cmath>

using namespace vx;

namespace {

// Restores an environment variable when the test case ends, whatever happens.
struct EnvGuard {
    // The variable's name and its value at construction; had records whether it was set at all,
    // because qgetenv returns an empty array both for an unset variable and for one set to empty.
    QByteArray name, old;
    bool had;
    // Captures the state when the guard is built, so it must be declared before the test changes
    // the variable.
    explicit EnvGuard(const char *n) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {}
    ~EnvGuard()
    {
        // Puts back the saved value if the variable existed, and otherwise removes it, so a value
        // set only by the test does not leak into later cases.
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one; tests that care about existence check it separately.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates any missing parent folders first, so fixtures such as src/报表/销售单.fr3 can be written in
// one call. Success requires the open to work and every byte to be written; a short write counts
// as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// One archive entry for makeZip. A nonzero unixMode goes into the upper 16 bits of the external
// attributes, where Unix zip tools read file type and permissions, so 0120777 marks the entry as a
// symbolic link.
struct ZipEntry {
    QString name;
    QByteArray data;
    quint32 unixMode = 0;  // 0: an ordinary file
};

// Writes an archive exactly as given, names included, the way a hostile archive would be made.
bool makeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QuaZip zip(path);
    // UTF-8 names keep entries such as 报表/ stored exactly as written.
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    // Entries are written in list order, and each name is passed through unchanged, so names such
    // as "../evil.txt" reach the archive as they are.
    for (const ZipEntry &e : entries) {
        QuaZipNewInfo info(e.name);
        if (e.unixMode)
            info.externalAttr = e.unixMode << 16;
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, info))
            return false;
        f.write(e.data);
        f.close();
    }
    zip.close();
    // Success means the final close left no error, so a failure while writing the central
    // directory is also reported.
    return zip.getZipError() == ZIP_OK;
}

// The ciphertext of "SMS-account" under the default key. cipherKeySources compares against it to
// show that a different key was used, and that removing the overrides brings the default back.
const QString kDefaultKeyCipher = QStringLiteral("1BB610D2D0A84D619138BE089199E0EB");

} // namespace

// home is an empty temporary folder that acts as the program folder for every case. Cases that
// need their own folder switch to it and switch back through a scope guard.
class TstApp : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase();

    // Settings cipher
    void cipherKnownAnswer();
    void cipherRoundTrip_data();
    void cipherRoundTrip();
    void cipherLosesOuterBlanks();
    void decipherRefuses_data();
    void decipherRefuses();
    void decipherFinalSingleDigit();
    void cipherKeySources();

    // Pinyin
    void mnemonic_data();
    void mnemonic();
    void pinyinTableShape();

    // Numbers
    void smallToBig_data();
    void smallToBig();
    void roundTo_data();
    void roundTo();

    // Text and time
    void timeSpanText_data();
    void timeSpanText();
    void weekdayName_data();
    void weekdayName();
    void textBeforeAfter_data();
    void textBeforeAfter();
    void isNumeric_data();
    void isNumeric();
    void firstNonEmptyAndPick();
    void base64_data();
    void base64();
    void randomDigits();
    void guidAndIdentity();
    void fileSizeOf();

    // Daily log
    void logFileAndLine();
    void logWithoutFolderLosesLine();
    void logFromThreads();

    // Zip
    void zipRoundTrip();
    void unzipRefuses_data();
    void unzipRefuses();
    void unzipRefusesPathThroughLink();
    void zipFailures();
};

// Runs once before any case. Pointing the program folder at an empty folder keeps a key file or
// Logs folder from a real install out of the results, and clearing the environment key makes the
// default key apply.
void TstApp::initTestCase()
{
    QVERIFY(home.isValid());
    setProgramDir(home.path());
    qunsetenv("VX_SETTINGS_KEY");
}

// ---------------------------------------------------------------------------------------------

void TstApp::cipherKnownAnswer()
{
    // Reference values from `openssl enc -aes-128-ecb -nopad` with the key "VxErpKey9" + 7 zeros.
    QCOMPARE(settingsKey(), QByteArray("VxErpKey9\0\0\0\0\0\0\0", 16));
    // 11 plain bytes are padded to one 16-byte block, which gives 32 hex digits. The second known
    // answer fills a block exactly and still gives 32 digits, so a full block gets no extra
    // padding block.
    QCOMPARE(EncipherSetting(QStringLiteral("SMS-account")), kDefaultKeyCipher);
    QCOMPARE(EncipherSetting(QStringLiteral("0123456789abcdef")),
             QStringLiteral("7363FCC3C8E36C4B4916AFBF0D3ED370"));
}

// digits is two hex digits per byte after the UTF-8 bytes are padded up to whole 16-byte blocks.
// For example, 17 bytes need 2 blocks, which is 32 bytes and so 64 digits. Empty input stays empty
// rather than becoming one block of padding.
void TstApp::cipherRoundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("digits");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one byte") << QStringLiteral("a") << 32;
    QTest::newRow("exactly 16 bytes") << QStringLiteral("ABCDEFGHIJKLMNOP") << 32;
    QTest::newRow("17 bytes") << QStringLiteral("ABCDEFGHIJKLMNOPQ") << 64;
    // Six characters at three UTF-8 bytes each make 18 bytes, so 2 blocks and 64 digits.
    QTest::newRow("chinese") << QStringLiteral("短信平台账号") << 64;  // 18 UTF-8 bytes
    // 44 bytes round up to 3 blocks, which is 48 bytes and so 96 digits.
    QTest::newRow("gateway address")
        << QStringLiteral("http://127.0.0.1:8080/sms/send?user=a&sign=b") << 96;
}

void TstApp::cipherRoundTrip()
{
    QFETCH(QString, plain);
    QFETCH(int, digits);
    const QString stored = EncipherSetting(plain);
    QCOMPARE(stored.size(), digits);
    // Stored values are uppercase hex only.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(stored).hasMatch());
    QCOMPARE(DecipherSetting(stored), plain);
    // Deciphering also accepts lowercase hex, so values edited by hand still read back.
    QCOMPARE(DecipherSetting(stored.toLower()), plain);
}

void TstApp::cipherLosesOuterBlanks()
{
    // Across a round trip, the leading and trailing blanks, including the tab, are lost while the
    // inner blank is kept. A setting therefore cannot depend on outer whitespace.
    QCOMPARE(DecipherSetting(EncipherSetting(QStringLiteral("  pass word\t "))),
             QStringLiteral("pass word"));
}

void TstApp::decipherRefuses_data()
{
    QTest::addColumn<QString>("stored");
    // good is a valid 32-digit ciphertext, and each row below damages it or is malformed on its
    // own.
    const QString good = EncipherSetting(QStringLiteral("SMS-account"));
    QTest::newRow("empty") << QString();
    // 30 digits make 15 bytes, which is not a whole block.
    QTest::newRow("short") << good.left(30);
    // 33 digits leave a final lone digit, which makes a 17th byte.
    QTest::newRow("one digit too many") << good + QLatin1Char('1');
    QTest::newRow("three digits") << QStringLiteral("ABC");
    QTest::newRow("non-hex digit") << good.left(31) + QLatin1Char('G');
    // The blank replaces the 11th digit, so the length stays a valid 32.
    QTest::newRow("blank inside") << good.left(10) + QLatin1Char(' ') + good.mid(11);
    // The minus replaces the first digit and keeps the length at 32.
    QTest::newRow("sign") << QStringLiteral("-") + good.mid(1);
}

void TstApp::decipherRefuses()
{
    QFETCH(QString, stored);
    // An empty string is the only failure signal DecipherSetting gives.
    QCOMPARE(DecipherSetting(stored), QString());
}

void TstApp::decipherFinalSingleDigit()
{
    // 31 digits: the final single digit is a pair of its own, so "…0X" and "…X" give the same
    // 16 bytes. Find a plain text whose last ciphertext byte is below 16.
    for (int i = 0; i < 2000; ++i) {
        // Tries k0, k1 and so on until a ciphertext's second-last digit is '0', which means its
        // last byte is below 16. Each try has about a 1 in 16 chance, so 2000 tries are enough.
        const QString plain = QStringLiteral("k%1").arg(i);
        const QString stored = EncipherSetting(plain);
        if (stored.at(30) != QLatin1Char('0'))
            continue;
        // Dropping that '0' leaves 31 digits, and this must still decipher to the same text.
        // Compare the 33-digit row above, where the lone final digit makes a 17th byte and is
        // refused.
        const QString shortened = stored.left(30) + stored.at(31);
        QCOMPARE(DecipherSetting(shortened), plain);
        return;
    }
    // Reached only if no try produced a suitable ciphertext.
    QFAIL("no ciphertext ending in a byte below 16");
}

void TstApp::cipherKeySources()
{
    EnvGuard guard("VX_SETTINGS_KEY");
    QTemporaryDir dir;
    // A separate program folder holds the key file. The scope guard restores home even when a
    // failed check returns early from the case.
    setProgramDir(dir.path());
    const auto restore = qScopeGuard([this] { setProgramDir(home.path()); });

    // A key file in the program folder replaces the default...
    QVERIFY(writeFile(dir.filePath(QStringLiteral("vxkey.txt")), "FileKey01\r\nignored\r\n"));
    // Only the first line of vxkey.txt counts. Its 9 characters are padded with zero bytes to 16,
    // and the CRLF and the following line are ignored.
    QCOMPARE(settingsKey(), QByteArray("FileKey01\0\0\0\0\0\0\0", 16));
    const QString byFile = EncipherSetting(QStringLiteral("SMS-account"));
    QVERIFY(byFile != kDefaultKeyCipher);
    // With the file key in force, the default-key ciphertext no longer deciphers to the original
    // text.
    QVERIFY(DecipherSetting(kDefaultKeyCipher) != QStringLiteral("SMS-account"));

    // ...and the environment wins over the file; a longer text is cut at 16 bytes.
    qputenv("VX_SETTINGS_KEY", "EnvKey-0123456789-tail");
    // The 22-character value is cut to its first 16 bytes, so no padding is added.
    QCOMPARE(settingsKey(), QByteArray("EnvKey-012345678"));
    const QString byEnv = EncipherSetting(QStringLiteral("SMS-account"));
    QVERIFY(byEnv != byFile);
    QVERIFY(byEnv != kDefaultKeyCipher);
    // The environment key is used for deciphering as well as enciphering.
    QCOMPARE(DecipherSetting(byEnv), QStringLiteral("SMS-account"));

    qunsetenv("VX_SETTINGS_KEY");
    QFile::remove(dir.filePath(QStringLiteral("vxkey.txt")));
    // With both overrides gone the default result returns. The key is therefore looked up again on
    // each call rather than kept from an earlier one.
    QCOMPARE(EncipherSetting(QStringLiteral("SMS-account")), kDefaultKeyCipher);
}

// ---------------------------------------------------------------------------------------------

void TstApp::mnemonic_data()
{
    // MnemonicCode maps characters one by one. A Hanzi becomes the uppercase first initial of its
    // first reading, Latin letters are upper-cased, and digits, punctuation, blanks and characters
    // without a reading pass through unchanged.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("lens") << QStringLiteral("镜片") << QStringLiteral("JP");
    QTest::newRow("latin and blank") << QStringLiteral("abc 镜") << QStringLiteral("ABC J");
    QTest::newRow("digits punctuation")
        << QStringLiteral("依视路1.56-非球面") << QStringLiteral("YSL1.56-FQM");
    // The table lists "wm" for 万, and only the first initial is used.
    QTest::newRow("polyphonic takes first") << QStringLiteral("万达") << QStringLiteral("WD");
    // Checks both ends of the U+4E00 to U+9FA5 range the table covers.
    QTest::newRow("first and last of block")
        << QStringLiteral("一\u9FA5") << QStringLiteral("YY");  // 龥 yù
    QTest::newRow("extension A passes") << QStringLiteral("\u3400镜") << QStringLiteral("\u3400J");
    QTest::newRow("extension B passes")
        << QString::fromUcs4(U"\U00020000镜") << QString::fromUcs4(U"\U00020000J");
    // 兙 lies inside the range but has no reading, so it is kept as it is.
    QTest::newRow("no reading passes") << QStringLiteral("兙镜") << QStringLiteral("兙J");
    // Upper-casing also applies to full-width letters, so ａ becomes Ａ rather than A.
    QTest::newRow("full-width letters") << QStringLiteral("ａ镜") << QStringLiteral("ＡJ");
}

void TstApp::mnemonic()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(MnemonicCode(name), code);
}

void TstApp::pinyinTableShape()
{
    // Pins the table size so that a truncated or regenerated table shows up.
    QCOMPARE(pinyinTable().size(), qsizetype(62706));
    // Every entry is exactly three characters: up to three lowercase initials aligned left and
    // padded with blanks. Three blanks mean no reading.
    const QRegularExpression entry(QStringLiteral("^(?:[a-z]{3}|[a-z]{2} |[a-z]  |   )$"));
    int withReading = 0;
    // A char16_t is enough because 0x9FA5 is below 0xFFFF, so ++u never wraps before the loop
    // ends.
    for (char16_t u = 0x4E00; u <= 0x9FA5; ++u) {
        const QString e = PinyinInitials(QChar(u));
        QVERIFY2(entry.match(e).hasMatch(), qPrintable(QString::number(u, 16) + ": '" + e + "'"));
        // Counts the characters whose first slot holds an initial.
        withReading += e.at(0) != QLatin1Char(' ');
    }
    // A floor on how many characters have a reading, which catches a table shifted against the
    // code points.
    QVERIFY(withReading > 20800);
    QCOMPARE(PinyinInitials(QChar(u'万')), QStringLiteral("wm "));
    QCOMPARE(PinyinInitials(QChar(u'镜')), QStringLiteral("j  "));
    // Outside the block the result is an empty string, not three blanks.
    QCOMPARE(PinyinInitials(QChar(u'a')), QString());
    QCOMPARE(PinyinInitials(QChar(0x9FA6)), QString());
}

// ---------------------------------------------------------------------------------------------

void TstApp::smallToBig_data()
{
    // SmallToBig names every position from the highest down to 分 and writes zeros as 零 plus the
    // unit rather than collapsing them.
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    // 1205.5 gives 1 thousand, 2 hundred, 0 ten, 5 yuan, 5 jiao and 0 fen, which is the text
    // shown.
    QTest::newRow("example") << 1205.5 << QStringLiteral("壹千贰佰零拾伍元伍角零分");
    QTest::newRow("negative") << -12.3 << QStringLiteral("负壹拾贰元叁角零分");
    QTest::newRow("zero") << 0.0 << QStringLiteral("零元零角零分");
    // -0.001 rounds to zero fen, and the sign word 负 is dropped with it.
    QTest::newRow("negative rounding to zero") << -0.001 << QStringLiteral("零元零角零分");
    QTest::newRow("one fen") << 0.01 << QStringLiteral("零元零角壹分");
    // The double nearest 2.675 lies slightly below it, yet the result is 8 fen, so the rounding
    // goes by the decimal value.
    QTest::newRow("half fen rounds up") << 2.675 << QStringLiteral("贰元陆角捌分");
    QTest::newRow("ten thousand")
        << 10000.0 << QStringLiteral("壹万零千零佰零拾零元零角零分");
    // The tens position above 亿 uses 十, while the one above 元 uses 拾.
    QTest::newRow("position 9 uses 十")
        << 1234567890.12
        << QStringLiteral("壹十贰亿叁千肆佰伍拾陆万柒千捌佰玖拾零元壹角贰分");
    QTest::newRow("10^12 repeats 千")
        << 1e12
        << QStringLiteral("壹千零千零佰零十零亿零千零佰零拾零万零千零佰零拾零元零角零分");
    // An amount that is not finite gives an empty string.
    QTest::newRow("infinite") << qInf() << QString();
}

void TstApp::smallToBig()
{
    QFETCH(double, amount);
    QFETCH(QString, text);
    QCOMPARE(SmallToBig(amount), text);
}

void TstApp::roundTo_data()
{
    // decimals -1 means truncate toward zero instead of rounding.
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // 1.005 is stored as slightly less than 1.005, yet it rounds up, so halves are rounded away
    // from zero on the decimal value.
    QTest::newRow("1.005") << 2 << 1.005 << 1.01;
    QTest::newRow("2.675") << 2 << 2.675 << 2.68;
    QTest::newRow("-2.675") << 2 << -2.675 << -2.68;
    QTest::newRow("below half") << 2 << 1.00499 << 1.0;
    // 0.1 + 0.2 is 0.30000000000000004 as a double and must come back as exactly 0.3.
    QTest::newRow("sum noise") << 2 << 0.1 + 0.2 << 0.3;
    QTest::newRow("product noise") << 2 << 1.15 * 3 << 3.45;
    QTest::newRow("half to integer") << 0 << 2.5 << 3.0;
    // Negative halves also go away from zero.
    QTest::newRow("negative half to integer") << 0 << -2.5 << -3.0;
    QTest::newRow("large amount") << 2 << 1234567.125 << 1234567.13;
    QTest::newRow("tiny to zero") << 3 << 0.0004 << 0.0;
    QTest::newRow("half of last place") << 2 << 0.005 << 0.01;
    QTest::newRow("nothing to do") << 2 << 12.5 << 12.5;
    QTest::newRow("truncate") << -1 << 2.9 << 2.0;
    QTest::newRow("truncate negative") << -1 << -2.9 << -2.0;
    // 0.29 * 100 is a little under 29 as a double, yet it truncates to 29, so truncation also
    // absorbs that noise.
    QTest::newRow("truncate product noise") << -1 << 0.29 * 100 << 29.0;
    QTest::newRow("truncate below one") << -1 << 0.7 << 0.0;
    QTest::newRow("zero") << 2 << 0.0 << 0.0;
}

void TstApp::roundTo()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(double, expected);
    const double got = RoundTo(decimals, value);
    // Uses exact equality rather than a fuzzy compare, and prints 17 significant digits on failure
    // so the stray tail can be seen.
    QVERIFY2(got == expected, qPrintable(QString::number(got, 'g', 17)));
    // A sign bit is allowed only when the expected value is negative, which rejects a negative
    // zero result.
    QVERIFY(!std::signbit(got) || expected < 0);
}

// ---------------------------------------------------------------------------------------------

void TstApp::timeSpanText_data()
{
    // The span runs from a fixed start to that start plus msecs, so the result does not depend on
    // when the test runs.
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("text");
    QTest::newRow("equal") << qint64(0) << QString();
    // Anything under a whole second gives an empty string.
    QTest::newRow("under a second") << qint64(999) << QString();
    // The extra 500 ms is dropped, not rounded.
    QTest::newRow("all parts") << qint64(((86400 + 2 * 3600 + 3 * 60 + 4) * 1000LL) + 500)
                               << QStringLiteral("1天2小时3分钟4秒");
    // A negative span gives the same text, so the order of the arguments does not matter.
    QTest::newRow("backwards") << -qint64((86400 + 2 * 3600 + 3 * 60 + 4) * 1000LL)
                               << QStringLiteral("1天2小时3分钟4秒");
    // Parts that are zero are left out, so hours and minutes do not appear here.
    QTest::newRow("zero parts left out") << qint64((2 * 86400 + 5) * 1000LL)
                                         << QStringLiteral("2天5秒");
    QTest::newRow("one hour") << qint64(3600 * 1000) << QStringLiteral("1小时");
}

void TstApp::timeSpanText()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, text);
    const QDateTime a(QDate(2026, 3, 1), QTime(10, 0));
    QCOMPARE(TimeSpanText(a, a.addMSecs(msecs)), text);
}

void TstApp::weekdayName_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    // Qt numbers Sunday as day 7, and this row checks that it maps to 星期日.
    QTest::newRow("sunday") << QDate(2026, 12, 13) << QStringLiteral("星期日");
    QTest::newRow("monday") << QDate(2026, 12, 14) << QStringLiteral("星期一");
    QTest::newRow("saturday") << QDate(2026, 12, 19) << QStringLiteral("星期六");
}

void TstApp::weekdayName()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);
    QCOMPARE(WeekdayName(day), name);
}

void TstApp::textBeforeAfter_data()
{
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Splits at the first occurrence of the separator, and "after" keeps the rest, later
    // separators included.
    QTest::newRow("present") << "|" << "a|b|c" << "a" << "b|c";
    // When the separator is absent, "before" is the whole text and "after" is empty.
    QTest::newRow("absent") << "#" << "abc" << "abc" << "";
    QTest::newRow("longer separator") << "--" << "x-y--z" << "x-y" << "z";
    QTest::newRow("at start") << "=" << "=v" << "" << "v";
    // An empty separator is treated as absent, not as a match at position 0.
    QTest::newRow("empty separator") << "" << "abc" << "abc" << "";
    // The full-width colon is matched like any other separator.
    QTest::newRow("chinese") << "：" << "时间：内容" << "时间" << "内容";
}

void TstApp::textBeforeAfter()
{
    QFETCH(QString, sep);
    QFETCH(QString, text);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(TextBefore(sep, text), before);
    QCOMPARE(TextAfter(sep, text), after);
}

void TstApp::isNumeric_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("integer") << "12" << true;
    // Surrounding blanks are trimmed before the text is tested, and a sign and a decimal point are
    // accepted.
    QTest::newRow("blanks around") << " -1.5 " << true;
    QTest::newRow("exponent") << "1e3" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "  " << false;
    QTest::newRow("letters") << "12a" << false;
    QTest::newRow("two points") << "1.2.3" << false;
    // nan and inf are refused even though they name floating-point values.
    QTest::newRow("nan") << "nan" << false;
    QTest::newRow("infinity") << "inf" << false;
}

void TstApp::isNumeric()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QCOMPARE(IsNumeric(text), numeric);
}

void TstApp::firstNonEmptyAndPick()
{
    QCOMPARE(FirstNonEmpty(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    // Text made only of blanks counts as empty.
    QCOMPARE(FirstNonEmpty(QStringLiteral("  "), QStringLiteral("b")), QStringLiteral("b"));
    QCOMPARE(FirstNonEmpty(QString(), QStringLiteral("b")), QStringLiteral("b"));
    // Literals of unequal length, and plain ints, are both accepted as the two choices.
    QCOMPARE(PickValue(true, "yes", "no"), QStringLiteral("yes"));
    QCOMPARE(PickValue(false, "yes", "no!"), QStringLiteral("no!"));
    QCOMPARE(PickValue(false, 1, 2), 2);
}

void TstApp::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");  // line lengths of the encoded form, as text
    // EncodeBase64 encodes the UTF-8 bytes and breaks lines every 76 characters with CRLF. 57
    // bytes make exactly 76 characters with no trailing break, and 100 bytes make 136 characters,
    // which gives lines of 76 and 60.
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("57 bytes fill one line") << QString(57, QLatin1Char('x')) << QStringList{"76"};
    QTest::newRow("100 bytes make two lines") << QString(100, QLatin1Char('y'))
                                              << QStringList{"76", "60"};
    // Five characters make 15 UTF-8 bytes, which gives 20 Base64 characters.
    QTest::newRow("chinese") << QStringLiteral("管理员密码") << QStringList{"20"};
}

void TstApp::base64()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const QString enc = EncodeBase64(text);
    QStringList lengths;
    // Splitting an empty string yields one empty part, so the empty case is skipped to match the
    // empty list.
    if (!enc.isEmpty()) {
        for (const QString &l : enc.split(QStringLiteral("\r\n")))
            lengths << QString::number(l.size());
    }
    QCOMPARE(lengths, lines);
    // Every \n must follow a \r and every \r must precede a \n, so no bare line ends appear.
    QVERIFY(!enc.contains(QRegularExpression(QStringLiteral("[^\r]\n|\r[^\n]"))));
    QCOMPARE(DecodeBase64(enc), text);
    // Decoding also accepts bare LF line breaks.
    QCOMPARE(DecodeBase64(QString(enc).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))), text);
    // For a single line the output is plain standard Base64 of the UTF-8 bytes.
    if (text == QStringLiteral("管理员密码"))
        QCOMPARE(enc, QString::fromLatin1(text.toUtf8().toBase64()));
}

void TstApp::randomDigits()
{
    // Zero or negative counts give an empty string rather than failing.
    QCOMPARE(RandomDigits(0), QString());
    QCOMPARE(RandomDigits(-3), QString());
    QCOMPARE(RandomDigits(6).size(), 6);
    const QString many = RandomDigits(2000);
    QCOMPARE(many.size(), 2000);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-8]+$")).match(many).hasMatch());
    QCOMPARE(QSet<QChar>(many.begin(), many.end()).size(), 9);
    // Calls in quick succession must not repeat each other.
    QVERIFY(RandomDigits(20) != RandomDigits(20));
}

void TstApp::guidAndIdentity()
{
    const QString a = NewGuidId(), b = NewGuidId();
    const QRegularExpression hex32(QStringLiteral("^[0-9A-F]{32}$"));
    // 32 uppercase hex digits, without braces or dashes.
    QVERIFY(hex32.match(a).hasMatch());
    QVERIFY(a != b);

    const QString mac = GetMacAddress();
    // The MAC address may be empty on a host with no suitable interface. Otherwise it is six
    // uppercase hex pairs joined by dashes.
    QVERIFY2(mac.isEmpty()
                 || QRegularExpression(QStringLiteral("^[0-9A-F]{2}(-[0-9A-F]{2}){5}$")).match(mac).hasMatch(),
             qPrintable(mac));
    const QString ip = GetLocalIP();
    // The IP is either empty or an IPv4 address.
    QVERIFY2(ip.isEmpty() || QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol,
             qPrintable(ip));
    QVERIFY(!GetComputerNameText().isEmpty());
}

void TstApp::fileSizeOf()
{
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("five.bin"));
    QVERIFY(writeFile(f, "12345"));
    // FileSizeOf returns -1 both for a missing path and for a folder, and 0 for an empty file, so
    // -1 is the only failure value.
    QCOMPARE(FileSizeOf(f), qint64(5));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("empty.bin")), QByteArray()));
    QCOMPARE(FileSizeOf(dir.filePath(QStringLiteral("empty.bin"))), qint64(0));
    QCOMPARE(FileSizeOf(dir.filePath(QStringLiteral("missing.bin"))), qint64(-1));
    QCOMPARE(FileSizeOf(dir.path()), qint64(-1));
}

// ---------------------------------------------------------------------------------------------

void TstApp::logFileAndLine()
{
    QTemporaryDir dir;
    // Log files live in the Logs subfolder of the program folder, and that subfolder must already
    // exist.
    setProgramDir(dir.path());
    const auto restore = qScopeGuard([this] { setProgramDir(home.path()); });
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Logs")));

    const QString path = logFilePathFor(QDate(2026, 3, 5));
    // The file name is Logs followed by yyyyMMdd and .txt.
    QCOMPARE(path, dir.path() + QStringLiteral("/Logs/Logs20260305.txt"));
    QVERIFY(!QFile::exists(path));

    // Each line is "yyyy-MM-dd HH:mm:ss", a full-width colon, the text and CRLF, written as UTF-8.
    // Later lines of the same day are appended.
    WriteLogLineAt(QStringLiteral("保存失败：库存不足"), QDateTime(QDate(2026, 3, 5), QTime(8, 9, 10)));
    QVERIFY(QFile::exists(path));  // the first line of the day creates the file
    WriteLogLineAt(QStringLiteral("second"), QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)));
    // The timestamp's date picks the file, so 23:59:59 and 00:00:00 land in different files.
    WriteLogLineAt(QStringLiteral("next day"), QDateTime(QDate(2026, 3, 6), QTime(0, 0, 0)));

    QCOMPARE(readAll(path),
             QStringLiteral("2026-03-05 08:09:10：保存失败：库存不足\r\n"
                            "2026-03-05 23:59:59：second\r\n").toUtf8());
    QCOMPARE(readAll(logFilePathFor(QDate(2026, 3, 6))),
             QStringLiteral("2026-03-06 00:00:00：next day\r\n").toUtf8());

    // Today's line goes to today's file.
    WriteLogLine(QStringLiteral("now"));
    const QByteArray today = readAll(logFilePathFor(QDate::currentDate()));
    QVERIFY(today.endsWith(QStringLiteral("：now\r\n").toUtf8()));
}

void TstApp::logWithoutFolderLosesLine()
{
    QTemporaryDir dir;
    setProgramDir(dir.path());
    const auto restore = qScopeGuard([this] { setProgramDir(home.path()); });
    // With no Logs folder the line is dropped: neither the folder nor any file gets created.
    WriteLogLine(QStringLiteral("lost"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Logs"))));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TstApp::logFromThreads()
{
    QTemporaryDir dir;
    setProgramDir(dir.path());
    const auto restore = qScopeGuard([this] { setProgramDir(home.path()); });
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Logs")));
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5));
    // 1000 lines in all share one timestamp and so go to one file.
    constexpr int threads = 4, lines = 250;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t, at] {
            for (int i = 0; i < lines; ++i)
                WriteLogLineAt(QStringLiteral("线程%1-行%2").arg(t).arg(i), at);
        });
        workers.last()->start();
    }
    for (QThread *w : workers) {
        // Each worker gets up to 20 seconds, and is deleted only after it has finished.
        QVERIFY(w->wait(20000));
        delete w;
    }
    const QList<QByteArray> got = readAll(logFilePathFor(at.date())).split('\n');
    // The count shows no line was lost, and the pattern check below shows no two lines were
    // interleaved, since each must be whole and end in \r.
    QCOMPARE(got.size(), threads * lines + 1);  // the last split part is empty
    const QRegularExpression form(QStringLiteral("^2026-01-02 03:04:05：线程[0-3]-行\\d+\r$"));
    for (int i = 0; i < threads * lines; ++i)
        QVERIFY2(form.match(QString::fromUtf8(got.at(i))).hasMatch(), got.at(i).constData());
}

// ---------------------------------------------------------------------------------------------

void TstApp::zipRoundTrip()
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    // The destination is two levels deep and does not exist, so extraction must create it.
    const QString dst = dir.filePath(QStringLiteral("dst/new"));
    QVERIFY(writeFile(src + QStringLiteral("/a.txt"), "alpha"));
    QVERIFY(writeFile(src + QStringLiteral("/报表/销售单.fr3"), QByteArray(5000, 'r')));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/empty")));
    const QString zip = dir.filePath(QStringLiteral("pack.zip"));
    // The old file must be replaced, which the exact name list below bears out.
    QVERIFY(writeFile(zip, "stale content"));  // replaced, not appended to

    // false packs the folder into the archive, and true extracts the archive into the folder.
    QVERIFY(ZipOrUnzip(false, zip, src));

    // Names are stored as UTF-8 and the data deflated.
    QuaZip z(zip);
    QVERIFY(z.open(QuaZip::mdUnzip));
    QStringList names = z.getFileNameList();
    names.sort();
    // Names are relative to src. Folders, including the empty one, appear as entries with a
    // trailing slash.
    QCOMPARE(names, (QStringList{"a.txt", "empty/", "报表/", "报表/销售单.fr3"}));
    QVERIFY(z.setCurrentFile(QStringLiteral("报表/销售单.fr3")));
    QuaZipFileInfo64 info;
    QVERIFY(z.getCurrentFileInfo(&info));
    QCOMPARE(int(info.method), Z_DEFLATED);
    // 5000 repeated bytes must shrink, which proves real deflate output.
    QVERIFY(info.compressedSize < info.uncompressedSize);
    QVERIFY(info.flags & 0x800);  // the UTF-8 name flag
    z.close();

    QVERIFY(ZipOrUnzip(true, zip, dst));
    QCOMPARE(readAll(dst + QStringLiteral("/a.txt")), QByteArray("alpha"));
    QCOMPARE(readAll(dst + QStringLiteral("/报表/销售单.fr3")), QByteArray(5000, 'r'));
    // The empty folder comes back as a folder, not a file.
    QVERIFY(QFileInfo(dst + QStringLiteral("/empty")).isDir());

    // A zip written into the folder it packs does not swallow itself.
    const QString inside = src + QStringLiteral("/self.zip");
    // The archive is created inside the very folder being packed.
    QVERIFY(ZipOrUnzip(false, inside, src));
    QuaZip self(inside);
    QVERIFY(self.open(QuaZip::mdUnzip));
    QVERIFY(!self.getFileNameList().contains(QStringLiteral("self.zip")));
}

void TstApp::unzipRefuses_data()
{
    QTest::addColumn<QString>("evilName");
    QTest::addColumn<quint32>("mode");
    // Each row puts one bad entry between a harmless entry and link/after.txt.
    QTest::newRow("parent step") << "../evil.txt" << 0u;
    QTest::newRow("parent step inside") << "sub/../../evil.txt" << 0u;
    QTest::newRow("backslash parent") << "..\\evil.txt" << 0u;
    // @ABS@ is replaced by the temporary folder's absolute path at run time.
    QTest::newRow("absolute") << "@ABS@/evil.txt" << 0u;
    QTest::newRow("drive letter") << "C:/evil.txt" << 0u;
    QTest::newRow("drive relative") << "C:evil.txt" << 0u;
    // A link entry whose content is "..", followed by link/after.txt, which would be written
    // through it.
    QTest::newRow("symlink entry") << "link" << 0120777u;
}

void TstApp::unzipRefuses()
{
    QFETCH(QString, evilName);
    QFETCH(quint32, mode);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a/target"));
    // target sits at a/target, so parent steps from it lead into a/ or the temporary folder, which
    // are the places checked below.
    evilName.replace(QStringLiteral("@ABS@"), dir.path());
    const QString zip = dir.filePath(QStringLiteral("evil.zip"));
    // The harmless entry comes first, so passing requires the whole archive to be checked before
    // anything is written.
    QVERIFY(makeZip(zip, {{QStringLiteral("good.txt"), "fine"},
                          {evilName, mode ? QByteArray("..") : QByteArray("owned"), mode},
                          {QStringLiteral("link/after.txt"), "through"}}));

    QVERIFY(!ZipOrUnzip(true, zip, target));
    // Nothing written at all: neither the harmless entry nor anything outside.
    QVERIFY(!QFile::exists(target + QStringLiteral("/good.txt")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("a/evil.txt"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("after.txt"))));
}

void TstApp::unzipRefusesPathThroughLink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(outside));
    // A link inside the target that already exists on disk and leads outside it; the archive
    // itself holds no link.
    QVERIFY(QFile::link(outside, target + QStringLiteral("/link")));
    const QString zip = dir.filePath(QStringLiteral("link.zip"));
    QVERIFY(makeZip(zip, {{QStringLiteral("good.txt"), "fine"},
                          {QStringLiteral("link/evil.txt"), "owned"}}));
    // Checking the names alone would pass link/evil.txt, so the refusal must come from looking at
    // what is on disk.
    QVERIFY(!ZipOrUnzip(true, zip, target));
    QVERIFY(!QFile::exists(outside + QStringLiteral("/evil.txt")));
    QVERIFY(!QFile::exists(target + QStringLiteral("/good.txt")));
}

void TstApp::zipFailures()
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.zip"));
    QVERIFY(writeFile(junk, QByteArray(300, 'j')));
    // 300 bytes that are not a zip, a missing archive, and a folder that does not exist all fail.
    QVERIFY(!ZipOrUnzip(true, junk, dir.filePath(QStringLiteral("out"))));
    QVERIFY(!ZipOrUnzip(true, dir.filePath(QStringLiteral("missing.zip")), dir.filePath(QStringLiteral("out"))));
    QVERIFY(!ZipOrUnzip(false, dir.filePath(QStringLiteral("new.zip")), dir.filePath(QStringLiteral("no-such-folder"))));
    // A failed pack leaves no partial archive behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.zip"))));

    // A damaged entry (checksum mismatch) fails the extraction.
    const QString good = dir.filePath(QStringLiteral("good.zip"));
    QVERIFY(makeZip(good, {{QStringLiteral("data.txt"), QByteArray(4000, 'd')}}));
    QByteArray bytes = readAll(good);
    // The first occurrence of the name is in the local header, which comes before the central
    // directory's copy. The offset takes it as directly followed by the compressed data.
    const qsizetype at = bytes.indexOf("data.txt") + 8 + 5;  // inside the deflated data
    // Flipping bits in one byte damages the deflated data, so either inflating or the checksum
    // check must fail.
    bytes[at] = char(bytes[at] ^ 0x5A);
    QVERIFY(writeFile(good, bytes));
    QVERIFY(!ZipOrUnzip(true, good, dir.filePath(QStringLiteral("out2"))));
}

// Runs the cases without a GUI application object.
QTEST_GUILESS_MAIN(TstApp)
#include "tst_app.moc"

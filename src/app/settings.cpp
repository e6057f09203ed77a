#include "app/settings.h"

#include "app/cipher.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace vx {
namespace {

// The file as lines, so untouched lines are written back exactly as they were.
struct IniLines {
    QStringList lines;
    bool readable = false;
};

IniLines loadLines(const QString &path, QString *error = nullptr)
{
    IniLines out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return out;
    }
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    out.readable = true;
    if (bytes.isEmpty())
        return out;
    out.lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString &l : out.lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    // "a\r\nb\r\n" splits into a trailing empty piece that is only the last line end.
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast();
    return out;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<QString> sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

// The key of a "key=value" line, or nullopt.
std::optional<QString> keyOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || sectionOf(line))
        return std::nullopt;
    return line.left(eq).trimmed();
}

QString valueOf(const QString &line)
{
    QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))
        && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where the first section called `section` starts (its header line) and ends (one past its
// last line); begin is -1 when there is no such section.
struct SectionRange {
    qsizetype begin = -1, end = -1;
};

SectionRange findSection(const QStringList &lines, const QString &section)
{
    SectionRange r;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionOf(lines.at(i));
        if (!name)
            continue;
        if (r.begin >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(*name, section))
            r.begin = i;
    }
    if (r.begin >= 0)
        r.end = lines.size();
    return r;
}

qsizetype findKey(const QStringList &lines, const SectionRange &r, const QString &key)
{
    for (qsizetype i = r.begin + 1; i < r.end; ++i) {
        const auto k = keyOf(lines.at(i));
        if (k && sameName(*k, key))
            return i;
    }
    return -1;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::exists() const
{
    return QFileInfo(m_path).isFile();
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const IniLines f = loadLines(m_path);
    const SectionRange r = findSection(f.lines, section);
    if (r.begin < 0)
        return std::nullopt;
    const qsizetype i = findKey(f.lines, r, key);
    if (i < 0)
        return std::nullopt;
    return valueOf(f.lines.at(i));
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    return value(section, key).value_or(def);
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    return writeStrings({{section, key, value}});
}

bool IniFile::writeStrings(const QList<Entry> &entries)
{
    m_error.clear();
    // A line break inside a value would start a new line in the file and could plant other
    // keys or sections; such a value cannot be stored.
    for (const Entry &e : entries) {
        if (hasLineBreak(e.value) || hasLineBreak(e.section) || hasLineBreak(e.key)
            || e.key.contains(QLatin1Char('=')) || e.section.contains(QLatin1Char(']'))
            || e.key.trimmed().isEmpty() || e.key.trimmed().startsWith(QLatin1Char('['))) {
            m_error = QStringLiteral("invalid settings entry [%1] %2").arg(e.section, e.key);
            return false;
        }
    }

    IniLines f;
    if (QFileInfo::exists(m_path)) {
        f = loadLines(m_path, &m_error);
        if (!f.readable)
            return false;  // never replace a file we could not read: its other keys would be lost
    }
    QStringList &lines = f.lines;

    for (const Entry &e : entries) {
        const SectionRange r = findSection(lines, e.section);
        if (r.begin < 0) {
            lines << QLatin1Char('[') + e.section + QLatin1Char(']') << e.key + QLatin1Char('=') + e.value;
            continue;
        }
        const qsizetype i = findKey(lines, r, e.key);
        if (i >= 0) {
            // Keep the key as the file spells it.
            lines[i] = *keyOf(lines.at(i)) + QLatin1Char('=') + e.value;
        } else {
            // After the section's last non-blank line, so blank separators stay in place.
            qsizetype at = r.end;
            while (at > r.begin + 1 && lines.at(at - 1).trimmed().isEmpty())
                --at;
            lines.insert(at, e.key + QLatin1Char('=') + e.value);
        }
    }

    QByteArray bytes;
    for (const QString &l : std::as_const(lines))
        bytes += l.toUtf8() + "\r\n";

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly)) {
        m_error = out.errorString();
        return false;
    }
    // Flush here: a write error that only shows when the buffer is flushed (a full disk) must
    // stop the rename, and commit() alone does not always report it.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        m_error = out.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        m_error = out.errorString();
        return false;
    }
    return true;
}

QList<SettingKey> allSettingKeys()
{
    using namespace settingkeys;
    return {SerNameAdd, LoginPort, DatabaseName, KeyUserid, KeyPassWord, CaFile,
            SmsUserName, SmsPassWord, SmsHost,
            Url, ReportsUrl, Ver, ReportsVer,
            MyFace, UserCode, USerDept, UserGroup, XSPrint, MyMemu};
}

QString encodeSettingBase64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString decodeSettingBase64(const QString &stored)
{
    const auto r = QByteArray::fromBase64Encoding(stored.trimmed().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return {};
    return QString::fromUtf8(*r);
}

Settings::Settings(const QString &path) : m_file(path) {}

std::optional<QString> Settings::raw(const SettingKey &k) const
{
    return m_file.value(QLatin1String(k.section), QLatin1String(k.key));
}

QString Settings::text(const SettingKey &k) const
{
    return text(k, QString::fromUtf8(k.defaultValue));
}

QString Settings::text(const SettingKey &k, const QString &def) const
{
    const auto v = raw(k);
    if (!v)
        return def;
    switch (k.kind) {
    case SettingKind::Base64:
        return decodeSettingBase64(*v);
    case SettingKind::Enciphered:
        return DecipherSetting(*v);
    default:
        return *v;
    }
}

int Settings::integer(const SettingKey &k) const
{
    return integer(k, QByteArray(k.defaultValue).toInt());
}

int Settings::integer(const SettingKey &k, int def) const
{
    const auto v = raw(k);
    if (!v)
        return def;
    bool ok = false;
    const int n = v->toInt(&ok, 10);
    return ok ? n : def;
}

bool Settings::boolean(const SettingKey &k) const
{
    return integer(k) != 0;
}

namespace {
QString storedForm(const SettingKey &k, const QString &plain)
{
    switch (k.kind) {
    case SettingKind::Base64:
        return encodeSettingBase64(plain);
    case SettingKind::Enciphered:
        return EncipherSetting(plain);
    default:
        return plain;
    }
}
} // namespace

bool Settings::setText(const SettingKey &k, const QString &plain)
{
    return m_file.writeString(QLatin1String(k.section), QLatin1String(k.key), storedForm(k, plain));
}

bool Settings::setTexts(const QList<QPair<SettingKey, QString>> &values)
{
    QList<IniFile::Entry> entries;
    for (const auto &[k, plain] : values)
        entries.append({QLatin1String(k.section), QLatin1String(k.key), storedForm(k, plain)});
    return m_file.writeStrings(entries);
}

bool Settings::setInteger(const SettingKey &k, int v)
{
    return m_file.writeString(QLatin1String(k.section), QLatin1String(k.key), QString::number(v));
}

bool Settings::setBoolean(const SettingKey &k, bool v)
{
    return m_file.writeString(QLatin1String(k.section), QLatin1String(k.key),
                              v ? QStringLiteral("1") : QStringLiteral("0"));
}

bool Settings::writeDefault(const SettingKey &k)
{
    return setText(k, QString::fromUtf8(k.defaultValue));
}

} // namespace vx

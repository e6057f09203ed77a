#pragma once
#include "app/paths.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vx {

// VXSet.ini is a Windows initialisation file: "[Section]" lines and "key=value" lines. We read
// and write it ourselves rather than through QSettings, whose escaping turns Chinese into
// "\x..." sequences and which rewrites the file in its own order:
//  - sections and keys match case-insensitively, as the Windows profile functions do; the first
//    matching section and the first matching key in it win;
//  - a value is trimmed and loses one pair of enclosing quotes when read (Windows does the same);
//  - the text is UTF-8 (a leading byte-order mark is accepted), lines end in CR LF;
//  - lines we do not touch (unknown keys, comments, blank lines) stay where they are;
//  - a write creates the file, the section or the key as needed and replaces the file
//    atomically (temporary file + rename), so a crash never leaves half a file behind.
// Every read looks at the file as it is now, as another window may have written it meanwhile.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }
    bool exists() const;

    // The raw value (trimmed, quotes removed); nullopt when the file, section or key is absent.
    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;

    // False when the value cannot be stored as one line (it holds a line break) or the file
    // cannot be replaced; the file on disk is then unchanged. errorString() tells why.
    bool writeString(const QString &section, const QString &key, const QString &value);

    // Several keys in one replacement of the file: either all are written or, on any failure
    // (an entry that cannot be stored, the file not readable or not replaceable), none is.
    struct Entry {
        QString section, key, value;
    };
    bool writeStrings(const QList<Entry> &entries);

    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};

// How a key's value is stored in the file.
enum class SettingKind {
    Text,        // as typed
    Integer,     // decimal; an absent or non-numeric value reads as the default
    Boolean,     // "1" / "0"; any non-zero integer reads as true
    Base64,      // Base64 (standard alphabet, padded, one line) of the UTF-8 text
    Enciphered,  // EncipherSetting / DecipherSetting (app/cipher.h)
};

struct SettingKey {
    const char *section;
    const char *key;
    SettingKind kind;
    const char *defaultValue;  // as the decoded text: "1521", "1", "" ...
};

// Every key the client reads or writes; nothing else belongs in the file.
namespace settingkeys {
inline constexpr SettingKey SerNameAdd{"DataSet", "SerNameAdd", SettingKind::Text, "127.0.0.1"};
inline constexpr SettingKey LoginPort{"DataSet", "LoginPort", SettingKind::Integer, "1521"};
inline constexpr SettingKey DatabaseName{"DataSet", "DatabaseName", SettingKind::Base64, ""};
inline constexpr SettingKey KeyUserid{"DataSet", "Userid", SettingKind::Base64, ""};
inline constexpr SettingKey KeyPassWord{"DataSet", "PassWord", SettingKind::Base64, ""};
// The certificate authority (PEM file) that signed the server's TLS certificate, when it is a
// private one; a relative path is taken from the program folder. Empty = the system's CAs.
inline constexpr SettingKey CaFile{"DataSet", "CaFile", SettingKind::Text, ""};
inline constexpr SettingKey SmsUserName{"SMSSet", "UserName", SettingKind::Enciphered, ""};
inline constexpr SettingKey SmsPassWord{"SMSSet", "PassWord", SettingKind::Enciphered, ""};
inline constexpr SettingKey SmsHost{"SMSSet", "SMSHost", SettingKind::Enciphered, ""};
inline constexpr SettingKey Url{"AppSet", "Url", SettingKind::Text,
                                "http://update.vxerp.example/client/vxerp"};
inline constexpr SettingKey ReportsUrl{"AppSet", "ReportsUrl", SettingKind::Text,
                                       "http://update.vxerp.example/client/Reports.zip"};
inline constexpr SettingKey Ver{"AppSet", "ver", SettingKind::Text, ""};
inline constexpr SettingKey ReportsVer{"AppSet", "ReportsVer", SettingKind::Text, ""};
inline constexpr SettingKey MyFace{"Login", "MyFace", SettingKind::Text, "Sapphire Kamri"};
inline constexpr SettingKey UserCode{"Login", "UserCode", SettingKind::Text, ""};
inline constexpr SettingKey USerDept{"Login", "USerDept", SettingKind::Integer, "0"};
inline constexpr SettingKey UserGroup{"Login", "UserGroup", SettingKind::Integer, "0"};
inline constexpr SettingKey XSPrint{"Login", "XSPrint", SettingKind::Boolean, "1"};
inline constexpr SettingKey MyMemu{"Login", "MyMemu", SettingKind::Integer, "-1"};
} // namespace settingkeys

// All of the above, in the order of the sections.
QList<SettingKey> allSettingKeys();

// LoginPort has two defaults: the start-up connects to 1521 when the key is absent, while the
// settings window proposes 9981 (the application server's port) for the same file.
inline constexpr int kStartupLoginPort = 1521;
inline constexpr int kSettingsWindowLoginPort = 9981;

// The value encodings, usable on their own.
QString encodeSettingBase64(const QString &text);
QString decodeSettingBase64(const QString &stored);  // empty when not valid Base64

// Typed access to VXSet.ini. Reads give the decoded value, or the key's default when the key
// is absent; writes encode and return false when the file could not be written.
class Settings {
public:
    explicit Settings(const QString &path = settingsFilePath());

    IniFile &file() { return m_file; }
    const IniFile &file() const { return m_file; }
    bool exists() const { return m_file.exists(); }

    // Generic access by key.
    std::optional<QString> raw(const SettingKey &k) const;
    QString text(const SettingKey &k) const;
    QString text(const SettingKey &k, const QString &def) const;
    int integer(const SettingKey &k) const;
    int integer(const SettingKey &k, int def) const;
    bool boolean(const SettingKey &k) const;
    bool setText(const SettingKey &k, const QString &plain);
    bool setInteger(const SettingKey &k, int v);
    bool setBoolean(const SettingKey &k, bool v);
    bool writeDefault(const SettingKey &k);
    // Several keys at once, all or nothing (IniFile::writeStrings). Each value is the decoded
    // text: integers in decimal, booleans "1"/"0", and the key's own encoding is applied.
    bool setTexts(const QList<QPair<SettingKey, QString>> &values);

    // [DataSet]
    QString serNameAdd() const { return text(settingkeys::SerNameAdd); }
    bool setSerNameAdd(const QString &v) { return setText(settingkeys::SerNameAdd, v); }
    int loginPort(int def = kStartupLoginPort) const { return integer(settingkeys::LoginPort, def); }
    bool setLoginPort(int v) { return setInteger(settingkeys::LoginPort, v); }
    QString databaseName() const { return text(settingkeys::DatabaseName); }
    bool setDatabaseName(const QString &v) { return setText(settingkeys::DatabaseName, v); }
    QString keyUserid() const { return text(settingkeys::KeyUserid); }
    bool setKeyUserid(const QString &v) { return setText(settingkeys::KeyUserid, v); }
    QString keyPassWord() const { return text(settingkeys::KeyPassWord); }
    bool setKeyPassWord(const QString &v) { return setText(settingkeys::KeyPassWord, v); }
    QString caFile() const { return text(settingkeys::CaFile); }
    bool setCaFile(const QString &v) { return setText(settingkeys::CaFile, v); }

    // [SMSSet]
    QString smsUserName() const { return text(settingkeys::SmsUserName); }
    bool setSmsUserName(const QString &v) { return setText(settingkeys::SmsUserName, v); }
    QString smsPassWord() const { return text(settingkeys::SmsPassWord); }
    bool setSmsPassWord(const QString &v) { return setText(settingkeys::SmsPassWord, v); }
    QString smsHost() const { return text(settingkeys::SmsHost); }
    bool setSmsHost(const QString &v) { return setText(settingkeys::SmsHost, v); }

    // [AppSet]
    QString url() const { return text(settingkeys::Url); }
    bool setUrl(const QString &v) { return setText(settingkeys::Url, v); }
    QString reportsUrl() const { return text(settingkeys::ReportsUrl); }
    bool setReportsUrl(const QString &v) { return setText(settingkeys::ReportsUrl, v); }
    QString ver() const { return text(settingkeys::Ver); }
    bool setVer(const QString &v) { return setText(settingkeys::Ver, v); }
    QString reportsVer() const { return text(settingkeys::ReportsVer); }
    bool setReportsVer(const QString &v) { return setText(settingkeys::ReportsVer, v); }

    // [Login]
    QString myFace() const { return text(settingkeys::MyFace); }
    bool setMyFace(const QString &v) { return setText(settingkeys::MyFace, v); }
    QString userCode() const { return text(settingkeys::UserCode); }
    bool setUserCode(const QString &v) { return setText(settingkeys::UserCode, v); }
    int userDept() const { return integer(settingkeys::USerDept); }
    bool setUserDept(int v) { return setInteger(settingkeys::USerDept, v); }
    int userGroup() const { return integer(settingkeys::UserGroup); }
    bool setUserGroup(int v) { return setInteger(settingkeys::UserGroup, v); }
    bool xsPrint() const { return boolean(settingkeys::XSPrint); }
    bool setXsPrint(bool v) { return setBoolean(settingkeys::XSPrint, v); }
    int myMemu() const { return integer(settingkeys::MyMemu); }
    bool setMyMemu(int v) { return setInteger(settingkeys::MyMemu, v); }

    QString errorString() const { return m_file.errorString(); }

private:
    IniFile m_file;
};

} // namespace vx

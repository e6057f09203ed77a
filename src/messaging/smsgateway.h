#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace vx {

// What a balance query found. NotConfigured: no gateway address or no account to ask with (no
// request is sent); Failed: the gateway could not be reached or refused the request (the reason
// is in the daily log, "GetBalanceError:"); Ok: the gateway's figure, which may be "0".
struct SmsBalance {
    enum class Status { Ok, NotConfigured, Failed };
    Status status = Status::Failed;
    QString balance = QStringLiteral("0");   // "0" unless Ok
    bool ok() const { return status == Status::Ok; }
};

// An account of the SMS gateway: application id and secret key.
struct SmsAccount {
    QString appId;
    QString secret;
    bool isEmpty() const { return appId.trimmed().isEmpty(); }
};

// The account the system rebuild's verification message is sent with. It used to be compiled
// in; it now comes from the environment (VX_SMS_BUILTIN_APPID / VX_SMS_BUILTIN_SECRET) or from
// the file "smsaccount.txt" of the program folder (two lines: id, key), with the old values as
// the default so existing installations keep working.
SmsAccount builtinSmsAccount();

// Client of the outside SMS gateway: form posts to "http://" + host + path, signed with
// MD5(appId + secret + timestamp). Failures never raise: they are written to the daily log and
// the operation answers "0" or false.
class SmsGateway {
public:
    explicit SmsGateway(QString host = QString());

    void setHost(const QString &host) { m_host = host.trimmed(); }
    QString host() const { return m_host; }
    void setOrdinaryAccount(const SmsAccount &a) { m_ordinary = a; }
    void setMarketingAccount(const SmsAccount &a) { m_marketing = a; }
    SmsAccount ordinaryAccount() const { return m_ordinary; }
    SmsAccount marketingAccount() const { return m_marketing; }
    // The clock the timestamp is taken from: the server time in the client.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // mode 0: the ordinary account, 1: the marketing account. balance() is the figure alone,
    // "0" on any failure; queryBalance() also tells a missing configuration and a failure
    // apart from an account with nothing left.
    QString balance(int mode = 0) const;
    QString balanceOf(const QString &appId, const QString &secret) const;
    SmsBalance queryBalance(int mode = 0) const;
    SmsBalance queryBalanceOf(const QString &appId, const QString &secret) const;
    bool send(const QString &mobiles, const QString &content) const;
    bool sendPersonalised(const QString &batchText) const;
    bool sendWithBuiltin(const QString &mobiles, const QString &content) const;

    // Pieces, public for the tests and the sending windows.
    static QString timestamp(const QDateTime &t);   // yyyyMMddhhmmss
    static QString sign(const QString &appId, const QString &secret, const QString &timestamp);
    static const QString &batchSeparator();          // four backslashes
    // "mobile=text" + separator, repeated -> ordered (name, value) fields; a trailing empty
    // piece gives an empty field.
    static QList<QPair<QString, QString>> splitBatch(const QString &batchText);
    static QByteArray formBody(const QList<QPair<QString, QString>> &fields);

private:
    struct Answer { bool ok = false; QString balance; };
    Answer post(const QString &path, const QList<QPair<QString, QString>> &fields,
                const char *logPrefix) const;
    SmsBalance balanceWith(const SmsAccount &a) const;
    bool sendWith(const SmsAccount &a, const QString &mobiles, const QString &content) const;

    QString m_host;
    SmsAccount m_ordinary, m_marketing;
    std::function<QDateTime()> m_clock;
};

} // namespace vx

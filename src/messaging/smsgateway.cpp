/*
 * Talks to an outside SMS gateway over plain HTTP form posts. Every public call builds its signed
 * field list and goes through post(). post() turns transport errors, non-JSON answers and refusals
 * into a single failed Answer and one log line. The signature and timestamp come from the
 * injectable clock, so a timestamp and the sign made from it always match within one request.
 * Balance calls check the configuration first and report why they got no figure; send calls return
 * only true or false.
 */
#include "messaging/smsgateway.h"

#include "app/log.h"
#include "app/paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

namespace vx {

// The environment wins only when both variables are set. The file needs a non-empty first line and
// at least one more line; otherwise the fixed pair is used.
SmsAccount builtinSmsAccount()
{
    SmsAccount a;
    a.appId = qEnvironmentVariable("VX_SMS_BUILTIN_APPID");
    a.secret = qEnvironmentVariable("VX_SMS_BUILTIN_SECRET");
    if (!a.appId.isEmpty() && !a.secret.isEmpty())
        return a;
    QFile f(programDir() + QStringLiteral("smsaccount.txt"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Splitting on '\n' and trimming each line also drops a '\r' from files saved with CRLF
        // endings.
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (lines.size() >= 2 && !lines[0].trimmed().isEmpty())
            return {lines[0].trimmed(), lines[1].trimmed()};
    }
    return {QStringLiteral("8SDK-EMY-6699-RKYMK"), QStringLiteral("0DA0E1D5B1C6E5F2")};
}

// The clock defaults to the local machine time until setClock() replaces it.
SmsGateway::SmsGateway(QString host) : m_host(host.trimmed())
{
    m_clock = [] { return QDateTime::currentDateTime(); };
}

QString SmsGateway::timestamp(const QDateTime &t)
{
    // Gives 14 digits with a 24-hour hour, the form the signature and the gateway's timestamp
    // field both use.
    return t.toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString SmsGateway::sign(const QString &appId, const QString &secret, const QString &ts)
{
    // The MD5 of the UTF-8 bytes of appId + secret + timestamp, written as 32 upper-case hex
    // digits.
    return QString::fromLatin1(
        QCryptographicHash::hash((appId + secret + ts).toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

const QString &SmsGateway::batchSeparator()
{
    static const QString sep = QStringLiteral("\\\\\\\\");
    return sep;
}

// Splits at the first '=' only, so message text may contain '='. For example, "m1=x=y" + separator
// + "m2=z" gives (m1, "x=y") and (m2, "z"). A piece without '=' becomes a name with an empty
// value.
QList<QPair<QString, QString>> SmsGateway::splitBatch(const QString &batchText)
{
    QList<QPair<QString, QString>> out;
    for (const QString &piece : batchText.split(batchSeparator())) {
        const int eq = piece.indexOf('=');
        if (eq < 0)
            out.append({piece, QString()});
        else
            out.append({piece.left(eq), piece.mid(eq + 1)});
    }
    return out;
}

// Both names and values are percent-encoded, so '&' or '=' inside a message cannot break the form.
// An empty list gives an empty body.
QByteArray SmsGateway::formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &f : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return body;
}

SmsGateway::Answer SmsGateway::post(const QString &path, const QList<QPair<QString, QString>> &fields,
                                    const char *logPrefix) const
{
    Answer answer;
    const QString prefix = QString::fromLatin1(logPrefix);
    try {
        // The host may carry its own ":port"; url.port(80) falls back to 80 only when it does not.
        const QUrl url(QStringLiteral("http://") + m_host);
        if (!url.isValid() || url.host().isEmpty())
            throw std::runtime_error("invalid gateway address");
        httplib::Client client(url.host().toStdString(), url.port(80));
        // A short connect timeout keeps an unreachable gateway from holding the caller for long;
        // reads and writes get 10 seconds each.
        client.set_connection_timeout(2, 0);
        client.set_read_timeout(10, 0);
        client.set_write_timeout(10, 0);
        const httplib::Headers headers = {
            {"Accept", "application/json;"},
            {"Accept-Charset", "utf-8"},
            {"Accept-Encoding", "UTF-8"},
            {"Accept-Language", "zh-CN"},
            {"User-Agent", "Embarcadero URI Client/1.0"},
        };
        const QByteArray body = formBody(fields);
        auto res = client.Post(path.toStdString(), headers, body.constData(), size_t(body.size()),
                               "application/x-www-form-urlencoded");
        if (!res)
            throw std::runtime_error(httplib::to_string(res.error()));
        QJsonParseError perr;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &perr);
        if (perr.error != QJsonParseError::NoError || !doc.isObject())
            throw std::runtime_error("answer is not a JSON object");
        const QJsonObject obj = doc.object();
        if (!obj.contains(QStringLiteral("code")) || !obj.contains(QStringLiteral("data")))
            throw std::runtime_error("answer lacks code or data");
        // The code is compared as text, so a numeric code in the JSON also reaches the refusal
        // branch.
        const QString code = obj.value(QStringLiteral("code")).toVariant().toString();
        const QJsonValue data = obj.value(QStringLiteral("data"));
        // A refusal (wrong account, bad sign, no credit) is a failure like any other: without
        // this line a wrong account would only ever show up as "no messages left".
        if (code != QStringLiteral("SUCCESS") || data.isNull() || data.isUndefined()) {
            QString why = QStringLiteral("code=") + code;
            for (const char *key : {"message", "msg"}) {
                const QString m = obj.value(QLatin1String(key)).toVariant().toString();
                if (!m.isEmpty())
                    why += QStringLiteral(" ") + QLatin1String(key) + QLatin1Char('=') + m;
            }
            if (data.isNull() || data.isUndefined())
                why += QStringLiteral(" data=null");
            throw std::runtime_error(why.toStdString());
        }
        answer.ok = true;
        if (data.isObject()) {
            const QJsonValue b = data.toObject().value(QStringLiteral("balance"));
            // A numeric balance is printed with up to 15 significant digits, so 1234 becomes
            // "1234" rather than "1234.0". A balance is only read when data is an object.
            answer.balance = b.isDouble() ? QString::number(b.toDouble(), 'g', 15) : b.toVariant().toString();
        }
    } catch (const std::exception &e) {
        WriteLogLine(prefix + QString::fromUtf8(e.what()));
        // Resetting the Answer clears ok and any balance already set, so a caller sees one uniform
        // failure.
        answer = Answer();
    }
    return answer;
}

SmsBalance SmsGateway::balanceWith(const SmsAccount &a) const
{
    SmsBalance out;
    // A blank host, appId or secret sends nothing; the log line tells a missing address from a
    // missing account.
    if (m_host.isEmpty() || a.isEmpty() || a.secret.trimmed().isEmpty()) {
        WriteLogLine(QStringLiteral("GetBalanceError:")
                     + (m_host.isEmpty() ? QStringLiteral("短信接口地址未配置") : QStringLiteral("短信帐号未配置")));
        out.status = SmsBalance::Status::NotConfigured;
        return out;
    }
    const QString ts = timestamp(m_clock());
    const Answer r = post(QStringLiteral("/simpleinter/getBalance"),
                          {{QStringLiteral("appId"), a.appId},
                           {QStringLiteral("timestamp"), ts},
                           {QStringLiteral("sign"), sign(a.appId, a.secret, ts)}},
                          "GetBalanceError:");
    // The status stays Failed and the balance stays at its "0" default; post() has already logged
    // the reason.
    if (!r.ok)
        return out;
    out.status = SmsBalance::Status::Ok;
    // A successful answer without a balance keeps the "0" default while still reporting Ok.
    if (!r.balance.isEmpty())
        out.balance = r.balance;
    return out;
}

SmsBalance SmsGateway::queryBalance(int mode) const
{
    // Any mode other than 1 uses the ordinary account.
    return balanceWith(mode == 1 ? m_marketing : m_ordinary);
}

SmsBalance SmsGateway::queryBalanceOf(const QString &appId, const QString &secret) const
{
    return balanceWith({appId, secret});
}

QString SmsGateway::balance(int mode) const
{
    return queryBalance(mode).balance;
}

QString SmsGateway::balanceOf(const QString &appId, const QString &secret) const
{
    return queryBalanceOf(appId, secret).balance;
}

// Posts with whatever account it is given, with no check that the host or the account is set.
bool SmsGateway::sendWith(const SmsAccount &a, const QString &mobiles, const QString &content) const
{
    const QString ts = timestamp(m_clock());
    return post(QStringLiteral("/simpleinter/sendSMS"),
                {{QStringLiteral("appId"), a.appId},
                 {QStringLiteral("sign"), sign(a.appId, a.secret, ts)},
                 {QStringLiteral("timestamp"), ts},
                 {QStringLiteral("mobiles"), mobiles},
                 {QStringLiteral("content"), content}},
                "SendSMSError:")
        .ok;
}

bool SmsGateway::send(const QString &mobiles, const QString &content) const
{
    return sendWith(m_ordinary, mobiles, content);
}

bool SmsGateway::sendWithBuiltin(const QString &mobiles, const QString &content) const
{
    return sendWith(builtinSmsAccount(), mobiles, content);
}

// The per-recipient fields from splitBatch follow the three signing fields in batch order, all
// signed with the ordinary account.
bool SmsGateway::sendPersonalised(const QString &batchText) const
{
    const QString ts = timestamp(m_clock());
    QList<QPair<QString, QString>> fields = {
        {QStringLiteral("appId"), m_ordinary.appId},
        {QStringLiteral("sign"), sign(m_ordinary.appId, m_ordinary.secret, ts)},
        {QStringLiteral("timestamp"), ts}};
    fields += splitBatch(batchText);
    return post(QStringLiteral("/simpleinter/sendPersonalitySMS"), fields, "sendPersonalitySMSError:").ok;
}

} // namespace vx

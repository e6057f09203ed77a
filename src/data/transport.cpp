#include "data/transport.h"

#include "data/dataerror.h"

#include <QCborParserError>
#include <QCborValue>
#include <QMutex>
#include <QUrl>

#include <httplib.h>

namespace vx {

namespace {

EmbeddedFactory &embeddedFactory()
{
    static EmbeddedFactory f;
    return f;
}

QMutex &factoryMutex()
{
    static QMutex m;
    return m;
}

// Blocking HTTP(S) client. One keep-alive socket per connection; calls are serialised because
// the client object is not meant for concurrent requests.
class HttpTransport final : public Transport {
public:
    explicit HttpTransport(const TransportOptions &o)
    {
        QString address = o.address.trimmed();
        bool tls = o.tls;
        QString host = address;
        int port = o.port;
        if (address.contains(QStringLiteral("://"))) {
            const QUrl url(address);
            tls = tls || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
            host = url.host();
            port = url.port(o.port);
        }
        if (host.isEmpty())
            throw DataError(QStringLiteral("服务器地址为空"));
        m_where = QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port);
        m_client = std::make_unique<httplib::Client>(m_where.toStdString());
        m_client->set_keep_alive(true);
        m_client->set_tcp_nodelay(true);   // small request bodies must not wait for delayed ACKs
        m_client->set_connection_timeout(o.timeoutSeconds, 0);
        m_client->set_read_timeout(o.timeoutSeconds, 0);
        m_client->set_write_timeout(o.timeoutSeconds, 0);
        if (tls) {
            m_client->enable_server_certificate_verification(o.verifyPeer);
            if (!o.caFile.isEmpty())
                m_client->set_ca_cert_path(o.caFile.toStdString());
        }
    }

    QCborMap roundTrip(const QCborMap &request) override
    {
        const QByteArray body = encodeMessage(request);
        QMutexLocker lock(&m_mutex);
        auto res = m_client->Post("/RemoteFunction", body.constData(), size_t(body.size()),
                                  "application/cbor");
        if (!res)
            throw DataError(QStringLiteral("服务器 %1 无法访问: %2")
                                .arg(m_where, QString::fromStdString(httplib::to_string(res.error()))));
        if (res->status != 200)
            throw DataError(QStringLiteral("服务器拒绝请求 (HTTP %1): %2")
                                .arg(res->status)
                                .arg(QString::fromStdString(res->body).left(500)));
        return decodeMessage(QByteArray::fromStdString(res->body));
    }

private:
    QMutex m_mutex;
    QString m_where;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace

void setEmbeddedFactory(EmbeddedFactory factory)
{
    QMutexLocker lock(&factoryMutex());
    embeddedFactory() = std::move(factory);
}

bool hasEmbeddedFactory()
{
    QMutexLocker lock(&factoryMutex());
    return bool(embeddedFactory());
}

std::unique_ptr<Transport> makeTransport(const TransportOptions &options)
{
    if (options.address.trimmed().compare(QStringLiteral("local"), Qt::CaseInsensitive) == 0) {
        EmbeddedFactory f;
        {
            QMutexLocker lock(&factoryMutex());
            f = embeddedFactory();
        }
        if (!f)
            throw DataError(QStringLiteral("本机数据服务不可用"));
        return f(options);
    }
    return makeHttpTransport(options);
}

std::unique_ptr<Transport> makeHttpTransport(const TransportOptions &options)
{
    return std::make_unique<HttpTransport>(options);
}

QByteArray encodeMessage(const QCborMap &message)
{
    return message.toCborValue().toCbor();
}

QCborMap decodeMessage(const QByteArray &body)
{
    QCborParserError err;
    const QCborValue v = QCborValue::fromCbor(body, &err);
    if (err.error != QCborError::NoError)
        throw DataError(QStringLiteral("报文不是有效的 CBOR: %1").arg(err.errorString()));
    if (!v.isMap())
        throw DataError(QStringLiteral("报文不是 CBOR 映射"));
    return v.toMap();
}

} // namespace vx

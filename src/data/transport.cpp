#include "data/transport.h"

#include "data/dataerror.h"
#include "data/wire.h"

#include <QCborParserError>
#include <QCborValue>
#include <QtEndian>
#include <QHostAddress>
#include <QMutex>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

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
        const HttpEndpoint where = resolveHttpEndpoint(o);
        const bool tls = where.tls;
        m_where = where.url();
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
            if (o.verifyPeer)
                requireServerName(where.host);
        }
    }

    QCborMap roundTrip(const QCborMap &request) override
    {
        const QByteArray body = encodeMessage(request);
        QMutexLocker lock(&m_mutex);
        // The server drops a keep-alive socket after a few idle seconds (5 by default); a request
        // written to it just as it closes fails with a read error though the server never saw
        // it. A socket idle for longer than kReuseMs is replaced before sending instead.
        if (m_idle.isValid() && m_idle.elapsed() > kReuseMs)
            m_client->stop();
        const auto used = qScopeGuard([this] { m_idle.start(); });
        auto post = [&] {
            return m_client->Post("/RemoteFunction", body.constData(), size_t(body.size()),
                                  "application/cbor");
        };
        // 429 and 503 come before the server ran anything (request rate, connection or memory
        // caps): waiting as asked and sending again is safe, and a burst of a busy shop passes.
        auto res = post();
        for (int waitedMs = 0; res && (res->status == 429 || res->status == 503)
                               && waitedMs < kMaxRetryWaitMs;) {
            const int asked = QByteArray::fromStdString(res->get_header_value("Retry-After")).toInt();
            const int ms = qBound(200, asked * 1000, 2000);
            QThread::msleep(ulong(ms));
            waitedMs += ms;
            res = post();
        }
        if (!res)
            throw DataError(QStringLiteral("服务器 %1 无法访问: %2")
                                .arg(m_where, QString::fromStdString(httplib::to_string(res.error()))));
        if (res->status != 200)
            throw DataError(QStringLiteral("服务器拒绝请求 (HTTP %1): %2")
                                .arg(res->status)
                                .arg(QString::fromStdString(res->body).left(500)));
        return decodeMessage(QByteArray::fromStdString(res->body));
    }

    // The answer is read as it arrives: a streamed one (wire::kFramesType) frame by frame,
    // any other one whole as roundTrip reads it.
    void roundTripStream(const QCborMap &request, const FrameHandler &onFrame) override
    {
        const QByteArray body = encodeMessage(request);
        QMutexLocker lock(&m_mutex);
        if (m_idle.isValid() && m_idle.elapsed() > kReuseMs)
            m_client->stop();
        const auto used = qScopeGuard([this] { m_idle.start(); });
        for (int waitedMs = 0;;) {
            int status = 0;
            bool framed = false;
            bool stopped = false;
            int frames = 0;
            bool finished = false;   // the last frame came: "end", or a failure
            QByteArray buf;
            std::string plain;
            std::exception_ptr failure;
            QString retryAfter;
            httplib::Request req;
            req.method = "POST";
            req.path = "/RemoteFunction";
            req.set_header("Content-Type", "application/cbor");
            req.body.assign(body.constData(), size_t(body.size()));
            req.response_handler = [&](const httplib::Response &r) {
                status = r.status;
                framed = r.status == 200 && r.get_header_value("Content-Type") == wire::kFramesType;
                retryAfter = QString::fromStdString(r.get_header_value("Retry-After"));
                return true;
            };
            req.content_receiver = [&](const char *data, size_t n, uint64_t, uint64_t) {
                if (!framed) {
                    plain.append(data, n);
                    return true;
                }
                buf.append(data, qsizetype(n));
                qsizetype at = 0;
                try {
                    while (buf.size() - at >= 4) {
                        const quint32 len = qFromBigEndian<quint32>(buf.constData() + at);
                        if (quint64(buf.size() - at - 4) < len)
                            break;
                        const QCborMap frame = decodeMessage(QByteArray::fromRawData(buf.constData() + at + 4, len));
                        at += 4 + qsizetype(len);
                        ++frames;
                        finished = frame.value(QStringLiteral("end")).toBool(false) || !frame.value(wire::kOk).toBool(false);
                        if (!onFrame(frame)) {
                            stopped = true;
                            return false;
                        }
                    }
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
                buf.remove(0, at);
                // A frame of a large batch comes in many small reads: room for all of it at once,
                // so it is not copied again each time the buffer grows.
                if (buf.size() >= 4) {
                    const qsizetype want = 4 + qsizetype(qMin<quint32>(qFromBigEndian<quint32>(buf.constData()), kReserveMax));
                    if (buf.capacity() < want)
                        buf.reserve(want);
                }
                return true;
            };
            httplib::Response res;
            httplib::Error error = httplib::Error::Success;
            const bool ok = m_client->send(req, res, error);
            if (failure)
                std::rethrow_exception(failure);
            if (stopped) {
                m_client->stop();   // the rest of the answer is not read: the socket is spent
                return;
            }
            if (!ok && frames > 0)   // rows came, then the server or the network went away
                throw DataError(QStringLiteral("与服务器 %1 的连接在读取数据时中断: %2")
                                    .arg(m_where, QString::fromStdString(httplib::to_string(error))));
            if (!ok)
                throw DataError(QStringLiteral("服务器 %1 无法访问: %2")
                                    .arg(m_where, QString::fromStdString(httplib::to_string(error))));
            if ((status == 429 || status == 503) && waitedMs < kMaxRetryWaitMs) {
                const int ms = qBound(200, retryAfter.toInt() * 1000, 2000);
                QThread::msleep(ulong(ms));
                waitedMs += ms;
                continue;
            }
            if (status != 200)
                throw DataError(QStringLiteral("服务器拒绝请求 (HTTP %1): %2")
                                    .arg(status)
                                    .arg(QString::fromStdString(plain).left(500)));
            if (!framed)
                onFrame(decodeMessage(QByteArray::fromStdString(plain)));
            else if (!buf.isEmpty() || !finished)
                throw DataError(QStringLiteral("服务器的应答不完整"));
            return;
        }
    }

private:
    // OpenSSL checks the name as RFC 6125 asks: the subject alternative names decide, and the
    // common name counts only in a certificate without any. The HTTP library's own check, which
    // still runs, also accepted a matching common name beside alternative names of another host.
    void requireServerName(const QString &host)
    {
        SSL_CTX *ctx = m_client->ssl_context();
        if (!ctx)
            return;
        X509_VERIFY_PARAM *param = SSL_CTX_get0_param(ctx);
        if (QHostAddress(host).isNull()) {
            const QByteArray ace = QUrl::toAce(host);
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, ace.constData(), size_t(ace.size()));
        } else {
            X509_VERIFY_PARAM_set1_ip_asc(param, host.toLatin1().constData());
        }
    }

    static constexpr int kMaxRetryWaitMs = 6000;
    static constexpr quint32 kReserveMax = 64 << 20;   // what a frame's stated length may reserve
    static constexpr qint64 kReuseMs = 2000;
    QMutex m_mutex;
    QElapsedTimer m_idle;   // since the last answer; invalid before the first request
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

QString HttpEndpoint::url() const
{
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http"), h).arg(port);
}

HttpEndpoint resolveHttpEndpoint(const TransportOptions &o)
{
    const QString address = o.address.trimmed();
    HttpEndpoint e;
    e.port = o.port;
    bool explicitScheme = false;
    if (address.contains(QStringLiteral("://"))) {
        const QUrl url(address);
        explicitScheme = true;
        e.tls = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
        e.host = url.host();
        e.port = url.port(o.port);
    } else {
        e.host = address;
        if (e.host.startsWith(QLatin1Char('[')) && e.host.endsWith(QLatin1Char(']')))
            e.host = e.host.mid(1, e.host.size() - 2);
    }
    if (e.host.isEmpty())
        throw DataError(QStringLiteral("服务器地址为空"));
    const bool loopback = e.host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(e.host).isLoopback();
    e.tls = e.tls || o.tls || (!explicitScheme && !loopback);
    return e;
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

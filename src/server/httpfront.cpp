#include "server/httpfront.h"

#include "data/wire.h"
#include "server/engine.h"

#include <QCborParserError>
#include <QCborValue>
#include <QDateTime>
#include <QElapsedTimer>

#include <httplib.h>

#include <cstdio>
#include <thread>

namespace vx::server {

using namespace Qt::StringLiterals;

bool decodeRequestBody(const QByteArray &body, QCborMap *request, QString *reason)
{
    if (body.isEmpty()) {
        *reason = u"empty body"_s;
        return false;
    }
    QCborParserError err;
    const QCborValue v = QCborValue::fromCbor(body, &err);
    if (err.error != QCborError::NoError) {
        *reason = u"body is not CBOR: "_s + err.errorString();
        return false;
    }
    if (err.offset != body.size()) {
        *reason = u"trailing bytes after the CBOR message"_s;
        return false;
    }
    if (!v.isMap()) {
        *reason = u"body is not a CBOR map"_s;
        return false;
    }
    const QCborMap m = v.toMap();
    const QCborValue op = m.value(wire::kOp);
    if (!op.isString() || op.toString().isEmpty()) {
        *reason = u"request has no op"_s;
        return false;
    }
    *request = m;
    return true;
}

namespace {

void logLine(const QString &text)
{
    // One line per request on stderr: time, peer, op, outcome. Never a body or a key.
    const QByteArray line = (QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s)
                             + u' ' + text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace

struct HttpFront::Impl {
    Engine &engine;
    ServerSettings settings;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    bool quiet = qEnvironmentVariableIsSet("VX_SERVER_QUIET");

    Impl(Engine &e, const ServerSettings &s) : engine(e), settings(s) {}

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        QElapsedTimer timer;
        timer.start();
        const QString peer = QString::fromStdString(req.remote_addr);
        QCborMap request;
        QString reason;
        if (!decodeRequestBody(QByteArray::fromStdString(req.body), &request, &reason)) {
            res.status = 400;
            res.set_content(reason.toStdString(), "text/plain; charset=utf-8");
            if (!quiet)
                logLine(u"%1:%2 400 %3"_s.arg(peer).arg(req.remote_port).arg(reason));
            return;
        }
        const QString op = request.value(wire::kOp).toString();
        QCborMap answer;
        try {
            answer = engine.handle(request, peer, req.remote_port);
        } catch (const std::exception &e) {
            answer = wire::errorAnswer(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            answer = wire::errorAnswer(u"internal server error"_s);
        }
        const QByteArray out = answer.toCborValue().toCbor();
        res.status = 200;
        res.set_content(out.constData(), size_t(out.size()), "application/cbor");
        if (!quiet) {
            QString what = op;
            if (op == u"open"_s)   // the definition name only; the key account stays out of logs
                what += u" def="_s + request.value(u"def"_s).toString();
            logLine(u"%1:%2 %3 %4 %5 ms"_s.arg(peer).arg(req.remote_port).arg(what,
                        answer.value(wire::kOk).toBool() ? u"ok"_s : u"refused"_s)
                        .arg(timer.elapsed()));
        }
    }
};

HttpFront::HttpFront(Engine &engine, const ServerSettings &settings)
    : d(std::make_unique<Impl>(engine, settings))
{
}

HttpFront::~HttpFront()
{
    stop();
}

bool HttpFront::start(QString *error)
{
    const ServerSettings &s = d->settings;
    if (s.tls()) {
        auto ssl = std::make_unique<httplib::SSLServer>(s.certFile.toLocal8Bit().constData(),
                                                       s.keyFile.toLocal8Bit().constData());
        if (!ssl->is_valid()) {
            if (error) *error = u"TLS certificate or key cannot be loaded"_s;
            return false;
        }
        d->server = std::move(ssl);
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    httplib::Server &svr = *d->server;
    const int workers = s.workers;
    svr.new_task_queue = [workers] { return new httplib::ThreadPool(size_t(workers)); };
    svr.set_payload_max_length(size_t(s.maxRequestBytes));
    svr.set_keep_alive_timeout(s.keepAliveSeconds);
    svr.set_keep_alive_max_count(100000);
    svr.set_read_timeout(600, 0);
    svr.set_write_timeout(600, 0);
    svr.set_tcp_nodelay(true);
    Impl *impl = d.get();
    svr.Post("/RemoteFunction", [impl](const httplib::Request &req, httplib::Response &res) {
        impl->handle(req, res);
    });
    svr.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content("internal server error", "text/plain; charset=utf-8");
    });

    const std::string host = s.listen.toStdString();
    if (s.port == 0) {
        m_port = svr.bind_to_any_port(host);
        if (m_port <= 0) {
            if (error) *error = u"cannot listen on %1"_s.arg(s.listen);
            return false;
        }
    } else {
        if (!svr.bind_to_port(host, s.port)) {
            if (error) *error = u"cannot listen on %1:%2"_s.arg(s.listen).arg(s.port);
            return false;
        }
        m_port = s.port;
    }
    d->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    return true;
}

void HttpFront::stop()
{
    if (!d || !d->server)
        return;
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
}

} // namespace vx::server

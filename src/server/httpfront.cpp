#include "server/httpfront.h"

#include "data/wire.h"
#include "server/engine.h"
#include "server/httpparse.h"

#include <QBuffer>
#include <QCborParserError>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QDateTime>
#include <QElapsedTimer>
#include <QtEndian>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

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

constexpr quint64 kListenId = 0;
constexpr quint64 kWakeId = 1;
constexpr qint64 kNever = std::numeric_limits<qint64>::max();
constexpr qint64 kDrainMs = 2000;        // reading and dropping what a refused peer still sends
constexpr int kReadChunk = 64 * 1024;
constexpr int kReadsPerTurn = 16;        // then other sockets get their turn
constexpr int kWriteBuffers = 16;        // queued buffers handed to one sendmsg

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void logLine(const QString &text)
{
    // One line per request on stderr: time, peer, op, outcome. Never a body or a key.
    const QByteArray line = (QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s)
                             + u' ' + text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

QByteArray httpDate()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return QByteArray(buf, qsizetype(n));
}

QByteArray buildResponse(int status, const char *type, const QByteArray &body, bool keepAlive,
                         int keepAliveSeconds, const QByteArray &extraHeaders = {})
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + http::reasonPhrase(status)
        + "\r\nDate: " + httpDate() + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders;
    if (keepAlive)
        head += "Connection: keep-alive\r\nKeep-Alive: timeout=" + QByteArray::number(keepAliveSeconds) + "\r\n";
    else
        head += "Connection: close\r\n";
    head += "\r\n";
    QByteArray out;
    out.reserve(head.size() + body.size());
    out += head;
    out += body;
    return out;
}

QByteArray textResponse(int status, const QString &reason, bool keepAlive, int keepAliveSeconds,
                        const QByteArray &extraHeaders = {})
{
    return buildResponse(status, "text/plain; charset=utf-8", reason.toUtf8(), keepAlive,
                         keepAliveSeconds, extraHeaders);
}

// Requests per second per client address: a token bucket per address.
class RateLimiter {
public:
    RateLimiter(double perSecond, int burst) : m_rate(perSecond), m_burst(burst) {}

    bool take(const QString &who, qint64 now)
    {
        if (m_rate <= 0)
            return true;
        auto [it, fresh] = m_buckets.try_emplace(who, Bucket{double(m_burst), now});
        Bucket &b = it->second;
        if (!fresh) {
            b.tokens = std::min(double(m_burst), b.tokens + double(now - b.at) * m_rate / 1000.0);
            b.at = now;
        }
        if (b.tokens < 1.0)
            return false;
        b.tokens -= 1.0;
        return true;
    }

    // Forgets addresses whose bucket has filled up again: they are as good as new.
    void purge(qint64 now)
    {
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            if (it->second.tokens + double(now - it->second.at) * m_rate / 1000.0 >= m_burst)
                it = m_buckets.erase(it);
            else
                ++it;
        }
    }

private:
    struct Bucket {
        double tokens;
        qint64 at;
    };
    struct Hash {
        size_t operator()(const QString &s) const { return qHash(s); }
    };
    double m_rate;
    int m_burst;
    std::unordered_map<QString, Bucket, Hash> m_buckets;
};

// A flood must not turn into a flood of log lines: one line per address and second at most,
// with the count of the refusals it stands for.
class LogThrottle {
public:
    // Returns the number of refusals folded into this line (1 = only this one), 0 = stay quiet.
    int admit(const QString &who, qint64 now)
    {
        Entry &e = m_entries[who];
        ++e.pending;
        if (now - e.lastLine < 1000)
            return 0;
        e.lastLine = now;
        return std::exchange(e.pending, 0);
    }
    void purge(qint64 now)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (now - it->second.lastLine > 60000)
                it = m_entries.erase(it);
            else
                ++it;
        }
    }

private:
    struct Entry {
        qint64 lastLine = -1000000;
        int pending = 0;
    };
    struct Hash {
        size_t operator()(const QString &s) const { return qHash(s); }
    };
    std::unordered_map<QString, Entry, Hash> m_entries;
};

struct Job {
    quint64 conn = 0;
    http::Body body;
    QString client;      // what the engine is told
    int clientPort = 0;
    QString via;         // the proxy, when the address came from X-Forwarded-For
    bool keepAlive = true;
    // A plain socket with nothing else to write: a descriptor of its own through which the
    // worker sends the answer itself (see workerLoop); -1 otherwise.
    int directFd = -1;
};

// The frames of a streamed answer on their way from a worker to the socket. The worker waits
// while more than kStreamQueueBytes are queued and unwritten, so a slow reader slows the
// statement down instead of growing the server; a closed socket stops it. It waits no longer
// than the request's time limit (statementTimeoutMs from the request's start) nor, at a time,
// writeTimeoutSeconds: past either the statement stops (late), its snapshot and locks end, and
// the answer's last frame says why.
constexpr qint64 kStreamQueueBytes = 4 << 20;
// A streamed answer of more than this gives the memory of its batches back when it is written.
constexpr qint64 kTrimAfterBytes = 8 << 20;
struct StreamGate {
    std::mutex mutex;
    std::condition_variable cv;
    qint64 queued = 0;
    qint64 sent = 0;      // every byte handed on
    bool gone = false;
    bool late = false;

    void release(qint64 bytes)
    {
        {
            std::lock_guard lock(mutex);
            queued -= bytes;
        }
        cv.notify_all();
    }
    void close()
    {
        {
            std::lock_guard lock(mutex);
            gone = true;
        }
        cv.notify_all();
    }
};

struct Result {
    quint64 conn = 0;
    QByteArray response;
    bool keepAlive = true;
    bool partial = false;                 // a frame of a streamed answer; more follows
    std::shared_ptr<StreamGate> gate;     // set for every piece of a streamed answer
};

struct Conn {
    enum class Phase { Reading, Busy, Writing, Draining };

    quint64 id = 0;
    int fd = -1;
    SSL *ssl = nullptr;
    bool handshaken = false;
    bool handshakeWantsWrite = false;
    bool readWantsWrite = false;     // a TLS read waits for the socket to take data
    bool writeWantsRead = false;     // a TLS write waits for data from the peer
    QString peer;                    // the direct peer
    int peerPort = 0;
    bool countedForAddress = false;
    uint32_t events = 0;

    Phase phase = Phase::Reading;
    http::RequestParser parser;
    QByteArray in;
    // What waits to be written, in order: the frames of a streamed answer stay the buffers
    // the worker made, so none is copied again on its way to the socket.
    std::deque<QByteArray> out;
    qsizetype outPos = 0;            // written of out.front()
    bool closeAfterWrite = false;
    qint64 heldBytes = 0;            // body bytes of this socket counted in Impl::heldBytes
    std::shared_ptr<StreamGate> gate;   // of the streamed answer being written
    bool moreToCome = false;         // the streamed answer has frames still to come

    bool servedOne = false;
    qint64 connectedAt = 0;
    qint64 idleSince = 0;
    qint64 headStart = 0;
    qint64 bodyStart = 0;
    qint64 lastByte = 0;
    qint64 lastWrite = 0;
    qint64 drainUntil = 0;
    QString client;                  // the client address of the current request

    explicit Conn(http::Limits limits) : parser(limits) {}

    bool writePending() const { return !out.empty(); }
    void queue(QByteArray bytes)
    {
        if (!bytes.isEmpty())
            out.push_back(std::move(bytes));
    }
};

} // namespace

struct HttpFront::Impl {
    Engine &engine;
    ServerSettings settings;
    QList<http::AddressRange> trusted;
    http::Limits limits;
    bool quiet = qEnvironmentVariableIsSet("VX_SERVER_QUIET");

    SSL_CTX *sslCtx = nullptr;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::thread ioThread;
    std::vector<std::thread> workers;
    bool started = false;
    bool stopped = false;

    // Worker side.
    std::mutex jobMutex;
    std::condition_variable jobCv;
    std::deque<Job> jobs;
    bool workersStop = false;
    std::mutex resultMutex;
    std::deque<Result> results;
    std::atomic<bool> stopRequested{false};
    std::atomic<int> running{0};      // handed to a worker and not yet taken back

    // I/O thread side.
    std::unordered_map<quint64, std::unique_ptr<Conn>> conns;
    std::unordered_map<std::string, int> perAddress;
    std::vector<quint64> readAgain;
    quint64 nextId = 2;
    qint64 heldBytes = 0;
    qint64 stopDeadline = kNever;
    bool stopSeen = false;
    qint64 acceptPausedUntil = 0;
    bool listening = false;
    RateLimiter rate;
    LogThrottle throttle;
    bool finishedInTime = true;
    qint64 lastPurge = 0;

    Impl(Engine &e, const ServerSettings &s)
        : engine(e), settings(s), rate(s.requestsPerSecond, s.requestBurst)
    {
        for (const QString &p : s.trustedProxies) {
            http::AddressRange r;
            if (http::AddressRange::parse(p, &r))
                trusted << r;
        }
        limits.maxBodyBytes = s.maxRequestBytes;
    }

    ~Impl()
    {
        for (auto &[id, c] : conns)
            dropSocket(*c);
        if (listenFd >= 0)
            ::close(listenFd);
        if (epollFd >= 0)
            ::close(epollFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        if (sslCtx)
            SSL_CTX_free(sslCtx);
    }

    // ---- set-up -------------------------------------------------------------------------

    bool loadTls(QString *error)
    {
        sslCtx = SSL_CTX_new(TLS_server_method());
        if (!sslCtx) {
            *error = u"TLS cannot be set up"_s;
            return false;
        }
        SSL_CTX_set_min_proto_version(sslCtx, TLS1_2_VERSION);
        SSL_CTX_set_options(sslCtx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
        SSL_CTX_set_mode(sslCtx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER
                                     | SSL_MODE_RELEASE_BUFFERS);
        const QByteArray cert = settings.certFile.toLocal8Bit();
        const QByteArray key = settings.keyFile.toLocal8Bit();
        if (SSL_CTX_use_certificate_chain_file(sslCtx, cert.constData()) != 1
            || SSL_CTX_use_PrivateKey_file(sslCtx, key.constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_check_private_key(sslCtx) != 1) {
            ERR_clear_error();
            *error = u"TLS certificate or key cannot be loaded"_s;
            return false;
        }
        return true;
    }

    bool bindListen(QString *error, int *boundPort)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo *list = nullptr;
        const QByteArray host = settings.listen.toLatin1();
        const QByteArray port = QByteArray::number(settings.port);
        if (getaddrinfo(host.isEmpty() ? nullptr : host.constData(), port.constData(), &hints, &list) != 0) {
            *error = u"cannot listen on %1: unknown address"_s.arg(settings.listen);
            return false;
        }
        for (addrinfo *ai = list; ai; ai = ai->ai_next) {
            const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                    ai->ai_protocol);
            if (fd < 0)
                continue;
            const int one = 1, zero = 0;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (ai->ai_family == AF_INET6)
                setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
                listenFd = fd;
                break;
            }
            ::close(fd);
        }
        freeaddrinfo(list);
        if (listenFd < 0) {
            *error = u"cannot listen on %1:%2"_s.arg(settings.listen).arg(settings.port);
            return false;
        }
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        getsockname(listenFd, reinterpret_cast<sockaddr *>(&sa), &len);
        *boundPort = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in *>(&sa)->sin_port);
        return true;
    }

    void watch(int fd, quint64 id, uint32_t events)
    {
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = id;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    }

    // ---- workers ------------------------------------------------------------------------

    void workerLoop()
    {
        while (true) {
            Job job;
            {
                std::unique_lock lock(jobMutex);
                jobCv.wait(lock, [&] { return !jobs.empty() || workersStop; });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Result r;
            r.conn = job.conn;
            r.keepAlive = job.keepAlive;
            r.response = answer(job, &r.gate);
            if (job.directFd >= 0) {
                // The client has its answer without waiting for the I/O thread to wake: on a
                // busy machine that wait was a large part of a short request's time. What the
                // socket does not take now, the I/O thread writes. The descriptor is the
                // worker's own, so a socket the I/O thread closed meanwhile is never another's.
                if (!r.gate && !r.response.isEmpty()) {
                    const ssize_t n = ::send(job.directFd, r.response.constData(), size_t(r.response.size()),
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n >= r.response.size())
                        r.response = QByteArray();
                    else if (n > 0)
                        r.response = r.response.mid(n);
                }
                ::close(job.directFd);
            }
            {
                std::lock_guard lock(resultMutex);
                results.push_back(std::move(r));
            }
            wake();
        }
    }

    // One piece of a streamed answer for the I/O thread; waits while the socket is behind.
    bool pushFrame(quint64 conn, const std::shared_ptr<StreamGate> &gate, QByteArray bytes,
                   std::chrono::steady_clock::time_point deadline)
    {
        {
            std::unique_lock lock(gate->mutex);
            const auto until = std::min(deadline, std::chrono::steady_clock::now()
                                                      + std::chrono::seconds(settings.writeTimeoutSeconds));
            if (!gate->cv.wait_until(lock, until, [&] { return gate->gone || gate->queued < kStreamQueueBytes; }))
                gate->late = true;
            if (gate->gone || gate->late)
                return false;
            gate->queued += bytes.size();
            gate->sent += bytes.size();
        }
        Result r;
        r.conn = conn;
        r.partial = true;
        r.gate = gate;
        r.response = std::move(bytes);
        {
            std::lock_guard lock(resultMutex);
            results.push_back(std::move(r));
        }
        wake();
        return true;
    }

    QByteArray answer(Job &job, std::shared_ptr<StreamGate> *gateOut)
    {
        QElapsedTimer timer;
        timer.start();
        const QString who = job.via.isEmpty()
            ? u"%1:%2"_s.arg(job.client).arg(job.clientPort)
            : u"%1 via %2"_s.arg(job.client, job.via);
        QCborMap request;
        QString reason;
        const bool decoded = decodeRequestBody(job.body.bytes(), &request, &reason);
        job.body = http::Body();
        // A stop that began meanwhile closes the socket after this answer.
        const bool keepAlive = job.keepAlive && !stopRequested.load();
        if (!decoded) {
            if (!quiet)
                logLine(u"%1 400 %2"_s.arg(who, reason));
            return textResponse(400, reason, keepAlive, settings.keepAliveSeconds);
        }
        const QString op = request.value(wire::kOp).toString();
        QCborMap reply;
        // A streamed query: every frame but the last goes out as an HTTP chunk as soon as the
        // engine has it (data/transport.h: a 4-byte length, then the frame's CBOR).
        std::shared_ptr<StreamGate> gate;
        const int limitMs = settings.engine.limits.statementTimeoutMs;
        const auto deadline = limitMs > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs)
                                          : std::chrono::steady_clock::time_point::max();
        const FrameSink sink = [&](const QCborMap &frame) {
            QByteArray head;
            if (!gate) {
                gate = std::make_shared<StreamGate>();
                head = streamHead(keepAlive);
            }
            return pushFrame(job.conn, gate, frameChunk(frame, head), deadline);
        };
        try {
            reply = engine.handle(request, job.client, job.clientPort, sink);
        } catch (const std::exception &e) {
            reply = wire::errorAnswer(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            reply = wire::errorAnswer(u"internal server error"_s);
        }
        if (!quiet) {
            QString what = op;
            if (op == u"open"_s)   // the definition name only; the key account stays out of logs
                what += u" def="_s + request.value(u"def"_s).toString();
            logLine(u"%1 %2 %3 %4 ms"_s.arg(who, what,
                        reply.value(wire::kOk).toBool() ? u"ok"_s : u"refused"_s)
                        .arg(timer.elapsed()));
        }
        if (gate) {
            if (gate->late)
                reply = wire::errorAnswer(u"客户端读取查询结果过慢，超过了服务器的时限，查询已取消；请缩小查询范围或分页查询"_s);
            *gateOut = gate;
            return frameChunk(reply, {}, "0\r\n\r\n");
        }
        return buildResponse(200, "application/cbor", reply.toCborValue().toCbor(), keepAlive,
                             settings.keepAliveSeconds);
    }

    QByteArray streamHead(bool keepAlive) const
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nDate: " + httpDate() + "\r\nContent-Type: " + wire::kFramesType
            + "\r\nTransfer-Encoding: chunked\r\n";
        if (keepAlive)
            head += "Connection: keep-alive\r\nKeep-Alive: timeout=" + QByteArray::number(settings.keepAliveSeconds)
                + "\r\n";
        else
            head += "Connection: close\r\n";
        return head + "\r\n";
    }

    // One HTTP chunk holding one frame (a 4-byte length, then the frame's CBOR), after prefix
    // and before suffix, all in one buffer: the frame is encoded straight into it and its size
    // line, of a fixed width, filled in afterwards, so the rows are copied once on their way
    // from the frame to the socket.
    static QByteArray frameChunk(const QCborMap &frame, const QByteArray &prefix = {},
                                 const QByteArray &suffix = {})
    {
        QByteArray out;
        out.reserve(prefix.size() + 64 + suffix.size());
        out += prefix;
        const qsizetype sizeAt = out.size();
        out.append("00000000\r\n\0\0\0\0", 14);
        {
            QBuffer sink(&out);
            sink.open(QIODevice::WriteOnly | QIODevice::Append);
            QCborStreamWriter writer(&sink);
            frame.toCborValue().toCbor(writer);
        }
        const qsizetype chunk = out.size() - sizeAt - 10;   // the length and the CBOR
        const quint32 cbor = quint32(chunk - 4);
        char *at = out.data() + sizeAt;
        static constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 8; ++i)
            at[i] = kHex[(quint64(chunk) >> (28 - 4 * i)) & 0xf];
        qToBigEndian(cbor, at + 10);
        out += "\r\n";
        out += suffix;
        return out;
    }

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // ---- the I/O loop -------------------------------------------------------------------

    void ioLoop()
    {
        epoll_event events[256];
        qint64 nextSweep = 0;
        while (true) {
            const int timeout = readAgain.empty() ? 100 : 0;
            const int n = epoll_wait(epollFd, events, 256, timeout);
            for (int i = 0; i < n; ++i) {
                const quint64 id = events[i].data.u64;
                if (id == kListenId) {
                    acceptAll();
                } else if (id == kWakeId) {
                    uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
                } else {
                    onEvent(id, events[i].events);
                }
            }
            takeResults();
            if (!readAgain.empty()) {
                const std::vector<quint64> again = std::exchange(readAgain, {});
                for (quint64 id : again)
                    if (Conn *c = find(id); c && c->phase == Conn::Phase::Reading)
                        readSome(*c);
            }
            const qint64 now = nowMs();
            if (stopRequested.load() && !stopSeen)
                beginStop(now);
            if (now >= nextSweep) {
                sweep(now);
                nextSweep = now + 100;
            }
            if (stopSeen) {
                if (conns.empty() && running.load() == 0)
                    break;
                if (now >= stopDeadline) {
                    finishedInTime = running.load() == 0;
                    break;
                }
            }
        }
        for (auto &[id, c] : conns)
            dropSocket(*c);
        conns.clear();
    }

    Conn *find(quint64 id)
    {
        const auto it = conns.find(id);
        return it == conns.end() ? nullptr : it->second.get();
    }

    void acceptAll()
    {
        for (int i = 0; i < 64 && listenFd >= 0; ++i) {
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            const int fd = accept4(listenFd, reinterpret_cast<sockaddr *>(&sa), &len,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: stop accepting for a moment instead of spinning.
                    epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                    listening = false;
                    acceptPausedUntil = nowMs() + 100;
                }
                return;
            }
            char host[INET6_ADDRSTRLEN] = {};
            int port = 0;
            if (sa.ss_family == AF_INET6) {
                const auto *a = reinterpret_cast<const sockaddr_in6 *>(&sa);
                inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
                port = ntohs(a->sin6_port);
            } else {
                const auto *a = reinterpret_cast<const sockaddr_in *>(&sa);
                inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
                port = ntohs(a->sin_port);
            }
            const QString peer = http::normalizeAddress(QString::fromLatin1(host));
            admit(fd, peer, port);
        }
    }

    void admit(int fd, const QString &peer, int port)
    {
        const bool proxy = http::isTrusted(peer, trusted);
        const std::string key = peer.toStdString();
        const bool overTotal = int(conns.size()) >= settings.maxConnections;
        const bool overAddress = !proxy && settings.maxConnectionsPerAddress > 0
            && perAddress[key] >= settings.maxConnectionsPerAddress;
        if (overTotal || overAddress) {
            if (!sslCtx) {
                const QByteArray r = textResponse(503, u"too many connections"_s, false, 0,
                                                  "Retry-After: 1\r\n");
                [[maybe_unused]] const ssize_t n = ::send(fd, r.constData(), size_t(r.size()),
                                                          MSG_NOSIGNAL | MSG_DONTWAIT);
                ::shutdown(fd, SHUT_WR);
            }
            ::close(fd);
            if (perAddress[key] == 0)
                perAddress.erase(key);
            noteRefusal(peer, overTotal ? u"503 too many connections"_s
                                        : u"503 too many connections from this address"_s);
            return;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>(limits);
        c->id = nextId++;
        c->fd = fd;
        c->peer = peer;
        c->peerPort = port;
        c->connectedAt = c->headStart = nowMs();
        if (!proxy) {
            ++perAddress[key];
            c->countedForAddress = true;
        }
        if (sslCtx) {
            c->ssl = SSL_new(sslCtx);
            if (!c->ssl) {
                ERR_clear_error();
                dropSocket(*c);
                return;
            }
            SSL_set_fd(c->ssl, fd);
            SSL_set_accept_state(c->ssl);
        } else {
            c->handshaken = true;
        }
        c->events = EPOLLIN;
        watch(fd, c->id, c->events);
        conns.emplace(c->id, std::move(c));
    }

    void noteRefusal(const QString &who, const QString &what)
    {
        if (quiet)
            return;
        const int folded = throttle.admit(who, nowMs());
        if (folded == 1)
            logLine(u"%1 %2"_s.arg(who, what));
        else if (folded > 1)
            logLine(u"%1 %2 (%3 refusals in the last seconds)"_s.arg(who, what).arg(folded));
    }

    // Closes the socket and forgets its counts; the Conn object stays for the caller to erase.
    void dropSocket(Conn &c)
    {
        if (c.gate) {
            c.gate->close();
            c.gate.reset();
        }
        if (c.fd < 0)
            return;
        epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        if (c.ssl) {
            SSL_free(c.ssl);
            c.ssl = nullptr;
        }
        ::close(c.fd);
        c.fd = -1;
        if (c.countedForAddress) {
            const std::string key = c.peer.toStdString();
            if (--perAddress[key] <= 0)
                perAddress.erase(key);
            c.countedForAddress = false;
        }
        heldBytes -= c.heldBytes;
        c.heldBytes = 0;
    }

    void close(Conn &c)
    {
        dropSocket(c);
        conns.erase(c.id);   // c is gone after this
    }

    void updateInterest(Conn &c)
    {
        uint32_t ev = 0;
        if (!c.handshaken) {
            ev = c.handshakeWantsWrite ? EPOLLOUT : EPOLLIN;
        } else {
            if (c.phase == Conn::Phase::Reading || c.phase == Conn::Phase::Draining || c.writeWantsRead)
                ev |= EPOLLIN;
            if ((c.writePending() && !c.writeWantsRead) || c.readWantsWrite)
                ev |= EPOLLOUT;
        }
        if (ev != c.events) {
            epoll_event e{};
            e.events = ev;
            e.data.u64 = c.id;
            epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &e);
            c.events = ev;
        }
    }

    void onEvent(quint64 id, uint32_t ev)
    {
        Conn *c = find(id);
        if (!c)
            return;
        if (ev & EPOLLERR) {
            close(*c);
            return;
        }
        if (!c->handshaken) {
            handshake(*c);
            return;
        }
        if (c->phase == Conn::Phase::Draining) {
            drain(*c);
            return;
        }
        if ((ev & EPOLLHUP) && c->phase == Conn::Phase::Busy) {
            // The peer is gone; the engine's answer will find no socket and is dropped.
            close(*c);
            return;
        }
        const quint64 cid = c->id;
        if (((ev & EPOLLOUT) || (c->writeWantsRead && (ev & EPOLLIN))) && c->writePending()) {
            writeSome(*c);
            if (!(c = find(cid)))
                return;
        }
        if (c->phase == Conn::Phase::Reading && ((ev & (EPOLLIN | EPOLLHUP)) || (c->readWantsWrite && (ev & EPOLLOUT)))) {
            readSome(*c);
            if (!(c = find(cid)))
                return;
        }
        updateInterest(*c);
    }

    void handshake(Conn &c)
    {
        ERR_clear_error();
        const int r = SSL_do_handshake(c.ssl);
        if (r == 1) {
            c.handshaken = true;
            updateInterest(c);
            readSome(c);   // the request may have come with the handshake's last flight
            return;
        }
        const int err = SSL_get_error(c.ssl, r);
        ERR_clear_error();
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            c.handshakeWantsWrite = err == SSL_ERROR_WANT_WRITE;
            updateInterest(c);
            return;
        }
        close(c);   // not TLS, or a client that does not trust this certificate
    }

    // Reads what the socket has (a bounded amount per turn) and moves the request along.
    void readSome(Conn &c)
    {
        const quint64 id = c.id;
        char buf[kReadChunk];
        for (int turn = 0; turn < kReadsPerTurn; ++turn) {
            qint64 n = 0;
            bool eof = false, again = false;
            if (c.ssl) {
                ERR_clear_error();
                size_t got = 0;
                c.readWantsWrite = false;
                if (SSL_read_ex(c.ssl, buf, sizeof buf, &got) == 1) {
                    n = qint64(got);
                } else {
                    const int err = SSL_get_error(c.ssl, 0);
                    ERR_clear_error();
                    if (err == SSL_ERROR_WANT_READ) {
                        again = true;
                    } else if (err == SSL_ERROR_WANT_WRITE) {
                        c.readWantsWrite = true;
                        again = true;
                    } else {
                        eof = true;
                    }
                }
            } else {
                const ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
                if (r > 0)
                    n = r;
                else if (r == 0)
                    eof = true;
                else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    again = true;
                else
                    eof = true;
            }
            if (again) {
                updateInterest(c);
                return;
            }
            if (eof) {
                close(c);
                return;
            }
            c.lastByte = nowMs();
            c.in.append(buf, n);
            processInput(c);
            Conn *still = find(id);
            if (!still || still->phase != Conn::Phase::Reading)
                return;
        }
        readAgain.push_back(id);
    }

    void processInput(Conn &c)
    {
        const quint64 id = c.id;
        while (c.phase == Conn::Phase::Reading) {
            const bool wasStarted = c.parser.started();
            const qint64 bodyBefore = c.parser.bodyBytes();
            http::RequestParser::Status st;
            try {
                st = c.parser.feed(c.in);
            } catch (const std::exception &) {   // no memory for the body: refuse, keep serving
                refuse(c, 503, u"server busy: no memory for the request"_s, "Retry-After: 1\r\n");
                return;
            }
            const qint64 now = nowMs();
            if (!wasStarted && c.parser.started() && c.servedOne)
                c.headStart = now;   // a keep-alive socket's next request begins
            const qint64 grown = c.parser.bodyBytes() - bodyBefore;
            if (grown > 0) {
                c.heldBytes += grown;
                heldBytes += grown;
                if (heldBytes > settings.maxBufferedBytes) {
                    refuse(c, 503, u"server busy: too much request data at once"_s, "Retry-After: 1\r\n");
                    return;
                }
            }
            switch (st) {
            case http::RequestParser::Status::NeedMore:
                return;
            case http::RequestParser::Status::Error:
                refuse(c, c.parser.status(), c.parser.reason());
                return;
            case http::RequestParser::Status::HeadReady:
                if (!acceptHead(c, now))
                    return;
                if (!find(id))
                    return;
                continue;
            case http::RequestParser::Status::Complete:
                dispatch(c);
                return;
            }
        }
    }

    // Checks a complete head before any of its body is read. False when it was refused.
    bool acceptHead(Conn &c, qint64 now)
    {
        const http::RequestHead &h = c.parser.head();
        c.client = http::clientAddress(c.peer, h.headerValues("x-forwarded-for"), trusted);
        QByteArray path = h.target;
        if (const qsizetype q = path.indexOf('?'); q >= 0)
            path.truncate(q);
        if (path != "/RemoteFunction") {
            refuse(c, 404, u"not found"_s);
            return false;
        }
        if (h.method != "POST") {
            refuse(c, 405, u"only POST is served"_s, "Allow: POST\r\n");
            return false;
        }
        if (!rate.take(c.client, now)) {
            refuse(c, 429, u"too many requests from %1"_s.arg(c.client), "Retry-After: 1\r\n");
            return false;
        }
        if (h.contentLength > 0 && heldBytes + h.contentLength > settings.maxBufferedBytes) {
            refuse(c, 503, u"server busy: too much request data at once"_s, "Retry-After: 1\r\n");
            return false;
        }
        if (h.expectContinue) {
            const quint64 id = c.id;
            c.queue("HTTP/1.1 100 Continue\r\n\r\n");
            writeSome(c);
            if (!find(id))
                return false;
        }
        c.bodyStart = c.lastByte = now;
        return true;
    }

    void dispatch(Conn &c)
    {
        Job job;
        job.conn = c.id;
        job.body = c.parser.takeBody();
        job.client = c.client;
        job.keepAlive = c.parser.head().keepAlive;
        if (c.client != c.peer) {
            job.via = c.peer;      // the port of a forwarded client is not known
        } else {
            job.clientPort = c.peerPort;
        }
        if (!c.ssl && !c.writePending())
            job.directFd = fcntl(c.fd, F_DUPFD_CLOEXEC, 0);
        c.phase = Conn::Phase::Busy;
        running.fetch_add(1);
        updateInterest(c);
        {
            std::lock_guard lock(jobMutex);
            jobs.push_back(std::move(job));
        }
        jobCv.notify_one();
    }

    void takeResults()
    {
        std::deque<Result> done;
        {
            std::lock_guard lock(resultMutex);
            done.swap(results);
        }
        for (Result &r : done) {
            if (!r.partial)
                running.fetch_sub(1);
            Conn *c = find(r.conn);
            if (!c) {
                if (r.gate)
                    r.gate->close();   // the peer hung up meanwhile: the statement stops
                continue;   // its counts went with the socket
            }
            heldBytes -= c->heldBytes;
            c->heldBytes = 0;
            c->phase = Conn::Phase::Writing;
            if (!r.partial)
                c->closeAfterWrite = !r.keepAlive || stopSeen;
            c->gate = r.gate;
            c->moreToCome = r.partial;
            c->queue(std::move(r.response));
            c->lastWrite = nowMs();
            writeSome(*c);
        }
    }

    // Answers with an error and closes: the rest of the request is never read.
    void refuse(Conn &c, int status, const QString &reason, const QByteArray &extraHeaders = {})
    {
        noteRefusal(c.client.isEmpty() ? c.peer : c.client, u"%1 %2"_s.arg(status).arg(reason));
        heldBytes -= c.heldBytes;
        c.heldBytes = 0;
        c.parser.takeBody();
        c.in.clear();
        c.phase = Conn::Phase::Writing;
        c.closeAfterWrite = true;
        c.out.clear();
        c.outPos = 0;
        c.queue(textResponse(status, reason, false, 0, extraHeaders));
        c.lastWrite = nowMs();
        writeSome(c);
    }

    void writeSome(Conn &c)
    {
        const quint64 id = c.id;
        while (c.writePending()) {
            const QByteArray &front = c.out.front();
            const char *p = front.constData() + c.outPos;
            const size_t left = size_t(front.size() - c.outPos);
            qint64 n = 0;
            if (c.ssl) {
                ERR_clear_error();
                size_t put = 0;
                c.writeWantsRead = false;
                if (SSL_write_ex(c.ssl, p, left, &put) == 1) {
                    n = qint64(put);
                } else {
                    const int err = SSL_get_error(c.ssl, 0);
                    ERR_clear_error();
                    if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                        c.writeWantsRead = err == SSL_ERROR_WANT_READ;
                        updateInterest(c);
                        return;
                    }
                    close(c);
                    return;
                }
            } else {
                // Every queued buffer in one call: the frames that piled up while the socket was
                // full leave together.
                iovec iov[kWriteBuffers];
                int count = 0;
                iov[count++] = {const_cast<char *>(p), left};
                for (auto it = c.out.begin() + 1; it != c.out.end() && count < kWriteBuffers; ++it)
                    iov[count++] = {const_cast<char *>(it->constData()), size_t(it->size())};
                msghdr msg{};
                msg.msg_iov = iov;
                msg.msg_iovlen = size_t(count);
                const ssize_t r = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
                if (r < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                        updateInterest(c);
                        return;
                    }
                    close(c);
                    return;
                }
                n = r;
            }
            c.lastWrite = nowMs();
            if (c.gate)
                c.gate->release(n);
            for (qint64 rest = n; rest > 0;) {
                const qint64 inFront = c.out.front().size() - c.outPos;
                if (rest < inFront) {
                    c.outPos += rest;
                    break;
                }
                rest -= inFront;
                c.out.pop_front();
                c.outPos = 0;
            }
        }
        c.outPos = 0;
        if (c.moreToCome) {   // a streamed answer waits for its next frame
            c.phase = Conn::Phase::Busy;
            updateInterest(c);
            return;
        }
        if (c.gate && c.gate->sent > kTrimAfterBytes) {
            // The batches of a large answer were packed in a worker's malloc arena and freed
            // here; the arenas keep such memory for later unless asked to give it back, and
            // each worker has its own, so the server would grow by an answer per worker.
            malloc_trim(0);
        }
        c.gate.reset();
        if (c.phase != Conn::Phase::Writing) {   // an interim "100 Continue"
            updateInterest(c);
            return;
        }
        if (c.closeAfterWrite) {
            startDrain(c);
            return;
        }
        c.phase = Conn::Phase::Reading;
        c.servedOne = true;
        c.idleSince = c.lastWrite;
        c.parser.reset();
        updateInterest(c);
        if (!c.in.isEmpty()) {
            processInput(c);   // a request that came right behind the last one
            if (!find(id) || c.phase != Conn::Phase::Reading)
                return;
        }
        readSome(c);
    }

    // After the last answer: tell the peer we are done, then read and drop what it still sends
    // for a moment, so that closing does not reset the connection before it read the answer.
    void startDrain(Conn &c)
    {
        if (c.ssl) {
            ERR_clear_error();
            SSL_shutdown(c.ssl);
            ERR_clear_error();
        }
        ::shutdown(c.fd, SHUT_WR);
        if (stopSeen) {
            close(c);
            return;
        }
        c.phase = Conn::Phase::Draining;
        c.drainUntil = nowMs() + kDrainMs;
        updateInterest(c);
        drain(c);
    }

    void drain(Conn &c)
    {
        char buf[kReadChunk];
        for (int turn = 0; turn < kReadsPerTurn; ++turn) {
            const ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
            if (r > 0)
                continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            close(c);   // the peer closed too
            return;
        }
    }

    qint64 deadlineOf(const Conn &c) const
    {
        const qint64 header = qint64(settings.headerTimeoutSeconds) * 1000;
        switch (c.phase) {
        case Conn::Phase::Busy:
            return kNever;
        case Conn::Phase::Writing:
            return c.lastWrite + qint64(settings.writeTimeoutSeconds) * 1000;
        case Conn::Phase::Draining:
            return c.drainUntil;
        case Conn::Phase::Reading:
            break;
        }
        if (!c.parser.started()) {
            return c.servedOne ? c.idleSince + qint64(settings.keepAliveSeconds) * 1000
                               : c.connectedAt + header;
        }
        if (!c.parser.inBody())
            return c.headStart + header;
        const qint64 body = qint64(settings.bodyTimeoutSeconds) * 1000;
        qint64 d = c.lastByte + body;
        if (settings.minBodyBytesPerSecond > 0)
            d = std::min(d, c.bodyStart + body + c.parser.bodyBytes() * 1000 / settings.minBodyBytesPerSecond);
        return d;
    }

    void sweep(qint64 now)
    {
        std::vector<quint64> expired;
        for (const auto &[id, c] : conns)
            if (now >= deadlineOf(*c))
                expired.push_back(id);
        for (quint64 id : expired) {
            Conn *c = find(id);
            if (!c)
                continue;
            if (c->phase == Conn::Phase::Reading && c->parser.started() && c->handshaken) {
                refuse(*c, 408, c->parser.inBody() ? u"request body too slow"_s
                                                   : u"request head too slow"_s);
                // refuse() goes on to drain; a peer that does not read is dropped right away.
                if ((c = find(id)) && c->phase == Conn::Phase::Writing)
                    close(*c);
            } else {
                close(*c);
            }
        }
        if (!listening && listenFd >= 0 && !stopSeen && now >= acceptPausedUntil) {
            watch(listenFd, kListenId, EPOLLIN);
            listening = true;
        }
        if (now - lastPurge > 10000) {
            rate.purge(now);
            throttle.purge(now);
            lastPurge = now;
        }
    }

    void beginStop(qint64 now)
    {
        stopSeen = true;
        stopDeadline = now + qint64(settings.shutdownSeconds) * 1000;
        if (listenFd >= 0) {
            epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
            ::close(listenFd);
            listenFd = -1;
            listening = false;
        }
        // Sockets without a request in the engine have nothing left to finish.
        std::vector<quint64> idle;
        for (const auto &[id, c] : conns)
            if (c->phase == Conn::Phase::Reading || c->phase == Conn::Phase::Draining)
                idle.push_back(id);
        for (quint64 id : idle)
            if (Conn *c = find(id))
                close(*c);
        for (auto &[id, c] : conns)
            c->closeAfterWrite = true;
    }
};

HttpFront::HttpFront(Engine &engine, const ServerSettings &settings)
    : d(std::make_unique<Impl>(engine, settings))
{
}

HttpFront::~HttpFront()
{
    if (!stop()) {
        // Threads are still inside the engine; they keep their state until the process ends.
        (void)d.release();
    }
}

bool HttpFront::start(QString *error)
{
    QString dummy;
    QString &err = error ? *error : dummy;
    if (d->started) {
        err = u"already started"_s;
        return false;
    }
    if (d->settings.tls() && !d->loadTls(&err))
        return false;
    if (!d->bindListen(&err, &m_port))
        return false;
    d->epollFd = epoll_create1(EPOLL_CLOEXEC);
    d->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d->epollFd < 0 || d->wakeFd < 0) {
        err = u"cannot set up the socket loop"_s;
        return false;
    }
    d->watch(d->listenFd, kListenId, EPOLLIN);
    d->listening = true;
    d->watch(d->wakeFd, kWakeId, EPOLLIN);
    Impl *impl = d.get();
    for (int i = 0; i < d->settings.workers; ++i)
        d->workers.emplace_back([impl] { impl->workerLoop(); });
    d->ioThread = std::thread([impl] { impl->ioLoop(); });
    d->started = true;
    return true;
}

bool HttpFront::stop()
{
    if (!d || !d->started || d->stopped)
        return true;
    d->stopped = true;
    d->stopRequested = true;
    d->wake();
    d->ioThread.join();
    {
        std::lock_guard lock(d->jobMutex);
        d->workersStop = true;
    }
    d->jobCv.notify_all();
    if (!d->finishedInTime || d->running.load() != 0) {
        for (auto &t : d->workers)
            t.detach();
        return false;
    }
    for (auto &t : d->workers)
        t.join();
    return true;
}

} // namespace vx::server

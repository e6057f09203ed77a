#pragma once
// A real HTTP server on 127.0.0.1 for tests that talk to an outside service (update server, SMS
// gateway): derive, add the routes to `server`, then call start(). It listens on a free port in
// a thread of its own and stops when destroyed.
#include <QString>

#include <httplib.h>

#include <chrono>
#include <thread>

namespace vxtest {

struct LocalHttp {
    httplib::Server server;
    int port = 0;

    LocalHttp() = default;
    LocalHttp(const LocalHttp &) = delete;
    LocalHttp &operator=(const LocalHttp &) = delete;

    void start()
    {
        port = server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ~LocalHttp()
    {
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }

    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

private:
    std::thread m_thread;
};

} // namespace vxtest

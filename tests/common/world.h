#pragma once
// The test world of every module that works on the real engine: a temporary folder, SQLite
// always and PostgreSQL (a fresh schema) when VX_TEST_PG names a server; the data module's
// connection opened on it through the embedded engine, or, with VX_TEST_TRANSPORT=http,
// through a real vxserver on 127.0.0.1; a scripted prompter; an owner's channel for what a
// client may not write (users, rights, balances); and logins with given rights.
//
//     vxtest::World &w = vxtest::world();
//     w.setSeed([] { ...module rows... });      // once per backend, through owner()
//     w.use("sqlite");                           // TDMDB().RFConn and the shared services
//     w.setRights("U1", {"102"}, {"cx", "xz"});  // VX_xtqx rows of the user
//     w.login("U1", "MD001");                    // the session is U1's on the server, too
//
// A test's run on PostgreSQL shows in its log ("=== backend pg").

#include "app/prompter.h"
#include "data/connection.h"

#include <QString>
#include <QStringList>
#include <QAtomicInt>
#include <QVariantMap>
#include <functional>
#include <memory>

class QTemporaryDir;

namespace vxtest {

// "sqlite" (+ "pg" when VX_TEST_PG is set).
QStringList backendNames();
// A data function's rows: a "backend" column, one row per backend.
void addBackendRows();
// In a test of such rows: the row's backend made current, the prompter's record cleared.
void useRowBackend();
// The run goes through a vxserver over HTTP (VX_TEST_TRANSPORT=http).
bool overHttp();

struct LoginOptions {
    QString userName;          // display name; default "系统管理员" for ADMIN, "张三" + code else
    QString storeName;         // default: the store number
    bool maySeeCost = false;
    bool mayChangeDates = false;
    int defaultGroup = -1;     // MyMemu
};

class World {
public:
    World();
    ~World();

    QString dir() const;
    // The server's file store of the current backend (downloads, uploads).
    QString fileStore() const;
    // The module's rows, written once per backend (use owner() for protected ones).
    void setSeed(std::function<void()> seed) { m_seed = std::move(seed); }
    // Makes a backend current (opening it the first time) and logs ADMIN in to MD001.
    void use(const QString &backend);
    QString backend() const { return m_backend; }
    // The connection definition and target of a backend (for tests that talk to it themselves).
    QString definition(const QString &backend) const;
    QString target(const QString &backend) const;
    void close();

    // A statement as the database owner: seeds of users, rights and protected columns.
    void owner(const QString &sql, const QVariantMap &params = {});
    // Client statements on the data module's connection.
    void sql(const QString &sql, const QVariantMap &params = {});
    QVariant scalar(const QString &sql, const QVariantMap &params = {});
    int count(const QString &sql, const QVariantMap &params = {});

    // Replaces the user's menu rights by one row per code with the listed VX_xtqx flags "Y".
    void setRights(const QString &user, const QStringList &codes, const QStringList &flags);
    void setStoreRights(const QString &user, const QString &store, const QStringList &flags);
    void clearRights(const QString &user);

    // Logs the user in to a store: his user row exists (with the display name), the session is
    // his on the server, vx::Session holds his login values and scope clauses, his rights are read.
    void login(const QString &user, const QString &store = QStringLiteral("MD001"), const LoginOptions &o = {});
    // A second client connection on the current backend, logged in as the current user.
    std::unique_ptr<vx::Connection> connect(const QString &label = QStringLiteral("(0000)test"));
    // Binds a connection's session (by its label) to a user and store on the server.
    void bind(const QString &label, const QString &user, const QString &store);

    vx::ScriptedPrompter &prompts() { return m_prompter; }

private:
    struct Backend;
    Backend &backendNamed(const QString &name);
    vx::TransportOptions server(Backend &b);
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<Backend *> m_backends;
    QString m_backend;
    QString m_user = QStringLiteral("ADMIN");
    QString m_store = QStringLiteral("MD001");
    QAtomicInt m_labels = 0;
    std::function<void()> m_seed;
    vx::ScriptedPrompter m_prompter;
};

// The process's world.
World &world();

} // namespace vxtest

// Many shop clients booking at once over HTTP against a real vxserver, on the stock world's
// database (SQLite, and PostgreSQL with VX_TEST_PG): 16 clients save and approve transfers
// between two warehouses, sales and receipts against the same 20 items. At the end every
// document is booked exactly once (its ledger rows, its flag), and every stock row holds what
// its documents moved and what its ledger rows sum to.
//
// The second run kills the server with SIGKILL in the middle and starts it again on the same
// port: a client that had no answer waits for the server, then sends again what it had sent
// (a draft it cannot find is saved again; an approval is sent as it was and either books or is
// answered "此单已审核", judged by the ledger).
//
// The default is scaled down to keep the suite quick; VX_STOCK_LOAD_DOCS sets the number of
// documents of a run (10000 for the full load).

#include "stockworld.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/testserver.h"

#include <QTest>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace stocktest;

namespace {

constexpr int kClients = 16;
constexpr int kItems = 20;
constexpr int kDefaultDocs = 480;

int documentCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VX_STOCK_LOAD_DOCS", &ok);
    return ok && n >= kClients ? n : kDefaultDocs;
}

// The transport's own message when no answer came (server gone, connection reset or refused),
// as opposed to the server's answer refusing the work.
bool noAnswer(const vx::DataError &e)
{
    return e.message().contains(u"无法访问"_s);
}

// The header of a document, by kind, as the client reads back its own draft.
QString headerTable(int kind)
{
    switch (kind) {
    case 0:
    case 1: return u"VX_xsdd"_s;
    case 4: return u"vx_DBD"_s;
    default: return u"VX_cgdhd"_s;
    }
}

// What the main thread tells the clients about the server: down while it is killed and
// started again.
struct ServerState {
    std::atomic<bool> down{false};
    std::atomic<int> restarts{0};
    std::atomic<int> finished{0};   // documents the clients are through with
};

enum class Outcome { Done, NoAnswer, Refused };

struct Client {
    std::unique_ptr<vx::Connection> conn;
    QList<Doc> docs;
    QStringList failures;
    int resent = 0, alreadyBooked = 0;
};

} // namespace

class TstStockLoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void cleanupTestCase() { pricetest::dropWorlds(); }
    void manyClientsOverHttp_data();
    void manyClientsOverHttp();
};

void TstStockLoad::manyClientsOverHttp_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("killed");
    for (const QString &b : backendNames()) {
        QTest::newRow(qPrintable(b + u": steady"_s)) << b << false;
        QTest::newRow(qPrintable(b + u": server killed and restarted"_s)) << b << true;
    }
}

void TstStockLoad::manyClientsOverHttp()
{
    QFETCH(QString, backend);
    QFETCH(bool, killed);
    World &w = world(backend);
    const int total = documentCount();
    QStringList items;
    for (int i = 0; i < kItems; ++i)
        items << freshLens(w, 5, 30);

    QTemporaryDir home;
    vxtest::ServerProcess server;
    server.prepareAdmin = false;                          // the clients are the world's K1 and K2
    server.extraSettings.insert(u"requestsPerSecond"_s, 0);   // one address, many busy clients
    QString error;
    const QList<vxtest::BackendDef> defs{vxtest::BackendDef{backend, u"VXP"_s, w.target()}};
    QVERIFY2(server.start(home.path(), defs, &error, kClients), qPrintable(error));

    Client clients[kClients];
    for (int t = 0; t < kClients; ++t) {
        vx::TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 120;
        clients[t].conn = std::make_unique<vx::Connection>(vx::makeTransport(o));
        clients[t].conn->open(u"VXP"_s, u"(0000)load-%1"_s.arg(t), u"0A-1B-2C-3D-4E-5F"_s);
        const vx::CallResult r = clients[t].conn->call(
            u"SP_Login"_s, {{u"yhbh"_s, t % 2 ? u"K2"_s : u"K1"_s}, {u"mm"_s, pricetest::kPassword}, {u"mdbh"_s, u"MD001"_s}});
        QCOMPARE(r.output(u"Ret"_s).toInt(), 0);
    }

    ServerState state;
    // One request of a client: what came back. With no answer (only in the run that kills the
    // server) the client waits until the server is up again; the caller decides what to send
    // again. A server that stays away ends the client's run with a failure.
    auto send = [&](const std::function<void()> &request, QString *refusal) {
        try {
            request();
            return Outcome::Done;
        } catch (const vx::DataError &e) {
            *refusal = e.message();
            if (!killed || !noAnswer(e))
                return Outcome::Refused;
        }
        while (state.down.load() || state.restarts.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Outcome::NoAnswer;
    };
    constexpr int kMaxTries = 50;

    const int perClient = total / kClients;
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            Client &c = clients[t];
            QRandomGenerator rng(7000 + t);
            for (int n = 0; n < perClient + (t < total % kClients ? 1 : 0); ++n) {
                // 0 W01 -> W02, 1 W02 -> W01, 2 sale from W01, 3 receipt into W01 or W02
                const int shape = int(rng.bounded(4));
                Doc d;
                d.kind = shape <= 1 ? 4 : shape == 2 ? 0 : 6;
                d.ckbh = shape == 1 || (shape == 3 && rng.bounded(2)) ? u"W02"_s : u"W01"_s;
                d.rcbh = shape == 0 ? u"W02"_s : shape == 1 ? u"W01"_s : QString();
                QList<int> picks;
                const int lines = 1 + int(rng.bounded(5));
                while (picks.size() < lines) {
                    const int k = int(rng.bounded(kItems));
                    if (!picks.contains(k))
                        picks << k;
                }
                for (int k : picks) {
                    Line l;
                    l.spid = items.at(k);
                    l.qty = 1 + rng.bounded(4);
                    l.price = 5 + rng.bounded(10);
                    d.lines << l;
                }
                const QList<vx::FollowUp> save = saveStatements(d);
                c.docs << d;
                QString refusal;
                // The draft: when no answer came, the client looks for it and saves it again
                // only when it is not there.
                for (int tries = 0;; ++tries) {
                    if (tries == kMaxTries)
                        break;   // refusal holds the last no-answer
                    bool saved = false;
                    if (tries > 0) {
                        const Outcome found = send([&] {
                            vx::Dataset ds(c.conn.get(), u"select count(*) from %1 where id = :id"_s.arg(headerTable(d.kind)));
                            ds.setParam(u"id"_s, d.id);
                            ds.open();
                            saved = ds.value(0, 0).toInt() == 1;
                        }, &refusal);
                        if (found == Outcome::NoAnswer)
                            continue;
                        if (found == Outcome::Refused)
                            break;
                        refusal.clear();
                    }
                    if (saved)
                        break;
                    const Outcome o = send([&] { c.conn->apply({}, save); }, &refusal);
                    if (o != Outcome::NoAnswer) {
                        refusal = o == Outcome::Done ? QString() : refusal;
                        break;
                    }
                    ++c.resent;
                }
                // The approval, sent again as it was until an answer comes.
                for (int tries = 0; refusal.isEmpty() && tries < kMaxTries; ++tries) {
                    const Outcome o = send([&] { c.conn->apply({}, {bookCall(d)}); }, &refusal);
                    if (o == Outcome::NoAnswer) {
                        ++c.resent;
                        if (tries + 1 < kMaxTries)
                            refusal.clear();
                        continue;
                    }
                    if (o == Outcome::Refused && tries > 0 && refusal == u"此单已审核"_s) {
                        ++c.alreadyBooked;
                        refusal.clear();
                    }
                    break;
                }
                if (!refusal.isEmpty())
                    c.failures << d.id + u": "_s + refusal;
                ++state.finished;
            }
        });

    if (killed) {
        // Kill it when about half the documents are through, with requests in flight.
        while (state.finished.load() < total / 2)
            QThread::msleep(5);
        state.down = true;
        server.kill();
        if (!server.restart(&error))
            qFatal("vxserver does not start again: %s", qPrintable(error));
        state.restarts = 1;
        state.down = false;
    } else {
        state.restarts = 1;
    }
    for (auto &th : threads)
        th.join();

    int resent = 0, alreadyBooked = 0;
    for (const Client &c : clients) {
        QVERIFY2(c.failures.isEmpty(), qPrintable(c.failures.mid(0, 5).join(u" | "_s)));
        resent += c.resent;
        alreadyBooked += c.alreadyBooked;
    }
    qInfo("%d documents, %d requests sent again, %d approvals answered 此单已审核", total, resent, alreadyBooked);
    if (killed)
        QVERIFY2(resent > 0, "the kill met no request");

    // Every document booked once: its ledger rows are its lines (two per transfer line), its
    // flag is set. Expected stock per warehouse and item from the documents.
    QHash<QString, int> ledgerOf;
    const QVariantList itemValues(items.cbegin(), items.cend());
    const QString itemList = u"("_s + QStringList(kItems, u"?"_s).join(u", "_s) + u")"_s;
    for (const QVariantList &r : w.rows(u"SELECT id, count(*) FROM VX_kcls WHERE spid IN %1 GROUP BY id"_s.arg(itemList),
                                        itemValues))
        ledgerOf.insert(r.value(0).toString(), r.value(1).toInt());
    Totals expected;
    int documents = 0;
    for (const Client &c : clients)
        for (const Doc &d : c.docs) {
            ++documents;
            const int want = int(d.lines.size()) * (d.kind == 4 ? 2 : 1);
            QVERIFY2(ledgerOf.value(d.id) == want,
                     qPrintable(u"document %1 (kind %2): %3 ledger rows, want %4"_s.arg(d.id).arg(d.kind)
                                    .arg(ledgerOf.value(d.id)).arg(want)));
            QCOMPARE(approvedFlag(w, d), 1);
            for (const Line &l : d.lines) {
                const QString key = u"\n"_s + l.spid;
                if (d.kind == 6) {
                    expected[d.ckbh + key] += l.qty;
                } else {
                    expected[d.ckbh + key] -= l.qty;
                    if (d.kind == 4)
                        expected[d.rcbh + key] += l.qty;
                }
            }
        }
    QCOMPARE(documents, total);
    QCOMPARE(int(ledgerOf.size()), total);   // no ledger rows of a document nobody sent
    const QString mismatch = stockMismatch(w, {u"W01"_s, u"W02"_s}, items, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    server.terminate();
}

QTEST_GUILESS_MAIN(TstStockLoad)
#include "tst_stock_load.moc"

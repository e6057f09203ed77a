#pragma once
// In-memory counters per peer address of one engine: how many sessions an address may open
// and how long it waits after wrong key-account guesses or failed logins. They keep a flood
// off the database (no row is written for a refused attempt); the per-user lock of failed
// logins lives in the database (VX_LOGINFAIL) so that every server process shares it.

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

namespace vx::server {

// A token bucket per key: `burst` at once, refilled at `perSecond`.
class RateLimiter {
public:
    RateLimiter(double perSecond, double burst);
    // Takes one token; false when the key has none left.
    bool take(const QString &key);

private:
    struct Bucket {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<QString, Bucket> m_buckets;
    double m_perMs, m_burst;
};

// Failures per key within a window; from the freeFailures-th failure on, each further one
// locks the key for a time that doubles from baseLockSecs up to maxLockSecs.
class FailureThrottle {
public:
    FailureThrottle(int freeFailures, qint64 windowSecs, qint64 baseLockSecs, qint64 maxLockSecs);
    // Seconds the key still waits; 0 when it may try.
    qint64 lockedSeconds(const QString &key);
    void fail(const QString &key);

private:
    struct Entry {
        int fails = 0;
        qint64 lastFailMs = 0;
        qint64 lockedUntilMs = 0;
    };
    void prune(qint64 now);
    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<QString, Entry> m_entries;
    int m_free;
    qint64 m_windowMs, m_baseMs, m_maxMs;
};

// Lock time after `fails` failures in the window (0 below freeFailures), as FailureThrottle
// and the per-user lock of the login count it.
qint64 progressiveLockSeconds(qint64 fails, int freeFailures, qint64 baseLockSecs, qint64 maxLockSecs);

} // namespace vx::server

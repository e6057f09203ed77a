/*
 * Throttles attempts per key in memory, using two tables guarded by mutexes and timed by a
 * monotonic clock started at construction. RateLimiter keeps a token bucket per key, and
 * FailureThrottle counts failures in a window and stores when a lock ends. Each table is pruned
 * only when it holds more than 4096 entries, and only of entries whose removal leaves every later
 * answer the same.
 */
#include "server/limits.h"

#include <QMutexLocker>

namespace vx::server {

namespace {
constexpr qsizetype kPruneAbove = 4096;
}

qint64 progressiveLockSeconds(qint64 fails, int freeFailures, qint64 baseLockSecs, qint64 maxLockSecs)
{
    // Example with freeFailures 3, base 30, max 3600: 2 fails give 0, 3 give 30, 4 give 60, and 10
    // give 30 << 7 = 3840, capped to 3600.
    if (fails < freeFailures)
        return 0;
    // At most 16 doublings keep the shift far from overflowing; FailureThrottle passes
    // milliseconds, so there the result is in milliseconds.
    const qint64 steps = qMin<qint64>(fails - freeFailures, 16);
    return qMin(baseLockSecs << steps, maxLockSecs);
}

RateLimiter::RateLimiter(double perSecond, double burst) : m_perMs(perSecond / 1000.0), m_burst(burst)
{
    m_clock.start();
}

bool RateLimiter::take(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    // A pruned bucket would come back full at the same moment anyway.
    if (m_buckets.size() > kPruneAbove) {
        // Full buckets carry no information.
        for (auto it = m_buckets.begin(); it != m_buckets.end();)
            it = (it->tokens + double(now - it->lastMs) * m_perMs >= m_burst) ? m_buckets.erase(it) : std::next(it);
    }
    auto it = m_buckets.find(key);
    // A new key starts with a full bucket.
    if (it == m_buckets.end())
        it = m_buckets.insert(key, Bucket{m_burst, now});
    // Example: 2 per second and burst 5; after five takes at once the bucket is empty, and 500 ms
    // later it holds one token again.
    it->tokens = qMin(m_burst, it->tokens + double(now - it->lastMs) * m_perMs);
    it->lastMs = now;
    if (it->tokens < 1.0)
        return false;
    it->tokens -= 1.0;
    return true;
}

FailureThrottle::FailureThrottle(int freeFailures, qint64 windowSecs, qint64 baseLockSecs, qint64 maxLockSecs)
    : m_free(freeFailures), m_windowMs(windowSecs * 1000), m_baseMs(baseLockSecs * 1000), m_maxMs(maxLockSecs * 1000)
{
    m_clock.start();
}

qint64 FailureThrottle::lockedSeconds(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return 0;
    const qint64 left = it->lockedUntilMs - m_clock.elapsed();
    // Rounded up, so 1500 ms left reads as 2 seconds.
    return left > 0 ? (left + 999) / 1000 : 0;
}

void FailureThrottle::fail(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    prune(now);
    Entry &e = m_entries[key];
    // A failure within the window of the previous one adds to the count; after a longer gap the
    // count restarts at 1.
    e.fails = (e.lastFailMs > 0 && now - e.lastFailMs <= m_windowMs) ? e.fails + 1 : 1;
    e.lastFailMs = now;
    const qint64 lockMs = progressiveLockSeconds(e.fails, m_free, m_baseMs, m_maxMs);
    // Below freeFailures no new lock is set, and an earlier lock end time stays as it is.
    if (lockMs > 0)
        e.lockedUntilMs = now + lockMs;
}

void FailureThrottle::prune(qint64 now)
{
    if (m_entries.size() <= kPruneAbove)
        return;
    // Only entries whose last failure is outside the window and whose lock has ended are removed.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = (now - it->lastFailMs > m_windowMs && it->lockedUntilMs <= now) ? m_entries.erase(it) : std::next(it);
}

} // namespace vx::server

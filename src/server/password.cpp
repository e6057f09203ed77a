#include "server/password.h"

#include "app/routines.h"

#include <sodium.h>

namespace vx::server {

namespace {
// Interactive limits: about 64 MiB and a few tenths of a second per check, which keeps a
// login quick while making guessing expensive.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}
} // namespace

bool IsPasswordHash(const QString &stored)
{
    return stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX));
}

QString HashPassword(const QString &plain)
{
    if (!sodiumReady())
        return {};
    const QByteArray pw = plain.trimmed().toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pw.constData(), size_t(pw.size()), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

PasswordCheck VerifyPassword(const QString &stored, const QString &plain)
{
    PasswordCheck r;
    if (!sodiumReady() || stored.isEmpty())
        return r;
    const QString pwText = plain.trimmed();
    if (IsPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        const QByteArray pw = pwText.toUtf8();
        r.ok = crypto_pwhash_str_verify(hash.constData(), pw.constData(), size_t(pw.size())) == 0;
        r.needsRehash = r.ok && crypto_pwhash_str_needs_rehash(hash.constData(), kOpsLimit, kMemLimit) != 0;
        return r;
    }
    // A legacy Base64 value: compared exactly, as it always was, then upgraded by the caller.
    r.ok = !pwText.isEmpty() && constantTimeEqual(stored.toUtf8(), EncodeBase64(pwText).toUtf8());
    r.needsRehash = r.ok;
    return r;
}

} // namespace vx::server

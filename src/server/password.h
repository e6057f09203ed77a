#pragma once
#include <QString>

namespace vx::server {

// User passwords are kept as Argon2id hash strings (libsodium's crypto_pwhash_str format,
// "$argon2id$..."). Older data holds the Base64 of the password's UTF-8 text instead; such a
// value is accepted once and must then be replaced by a hash (needsRehash).
QString HashPassword(const QString &plain);   // empty when hashing failed (out of memory)

struct PasswordCheck {
    bool ok = false;
    bool needsRehash = false;   // a legacy value, or a hash made with weaker limits
};
// The plain password is trimmed first, as the login always did.
PasswordCheck VerifyPassword(const QString &stored, const QString &plain);

bool IsPasswordHash(const QString &stored);

} // namespace vx::server

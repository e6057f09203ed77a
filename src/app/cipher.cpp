#include "app/cipher.h"

#include "app/paths.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace vx {
namespace {

// The settings key is not compiled in as the only possible value: an installation can set its
// own nine-character text, so a leaked program file does not unlock every site's settings.
// Where the text comes from, first found wins:
//   1. the environment variable VX_SETTINGS_KEY,
//   2. the first line of "vxkey.txt" in the program folder,
//   3. the built-in default below, which every installation shares unless it sets one of the
//      above. Sites that exchange settings files must use the same key text.
const char kDefaultKeyText[] = "VxErpKey9";

QString settingsKeyText()
{
    const QString env = qEnvironmentVariable("VX_SETTINGS_KEY");
    if (!env.isEmpty())
        return env;
    QFile f(programDir() + QStringLiteral("vxkey.txt"));
    if (f.open(QIODevice::ReadOnly)) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString::fromLatin1(kDefaultKeyText);
}

// Trims every character up to the blank from both ends, as the stored values were always
// trimmed: this removes the zero padding as well as blanks and control characters.
QString trimControls(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs AES-128 ECB over whole blocks, without OpenSSL's own padding. Empty on failure.
QByteArray aesEcb(const QByteArray &in, bool encrypt)
{
    if (in.isEmpty() || in.size() % 16 != 0)
        return {};
    const QByteArray key = settingsKey();
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                          reinterpret_cast<const unsigned char *>(key.constData()), nullptr,
                          encrypt ? 1 : 0) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray out(in.size() + 16, '\0');
    int len1 = 0, len2 = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len1,
                         reinterpret_cast<const unsigned char *>(in.constData()),
                         int(in.size())) != 1)
        return {};
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len1,
                           &len2) != 1)
        return {};
    out.truncate(len1 + len2);
    return out;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QByteArray settingsKey()
{
    QByteArray key = settingsKeyText().toUtf8().left(16);
    key.append(16 - key.size(), '\0');
    return key;
}

QString EncipherSetting(const QString &plain)
{
    QByteArray bytes = plain.toLocal8Bit();
    if (bytes.isEmpty())
        return {};
    if (const auto rest = bytes.size() % 16)
        bytes.append(16 - rest, '\0');
    const QByteArray cipher = aesEcb(bytes, true);
    return QString::fromLatin1(cipher.toHex().toUpper());
}

QString DecipherSetting(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    QByteArray bytes;
    bytes.reserve(stored.size() / 2 + 1);
    for (qsizetype i = 0; i < stored.size(); i += 2) {
        // A final single digit is a pair of its own.
        const int hi = hexValue(stored.at(i));
        if (hi < 0)
            return {};
        if (i + 1 < stored.size()) {
            const int lo = hexValue(stored.at(i + 1));
            if (lo < 0)
                return {};
            bytes.append(char(hi * 16 + lo));
        } else {
            bytes.append(char(hi));
        }
    }
    if (bytes.size() % 16 != 0)
        return {};
    const QByteArray plain = aesEcb(bytes, false);
    if (plain.isEmpty())
        return {};
    return trimControls(QString::fromLocal8Bit(plain));
}

} // namespace vx

#pragma once
#include <QByteArray>
#include <QString>

namespace vx {

// The settings cipher for the enciphered keys of VXSet.ini: AES-128 ECB, zero padding,
// uppercase hexadecimal. The key comes from settingsKey().
QString EncipherSetting(const QString &plain);
QString DecipherSetting(const QString &stored);   // empty on any failure

// The 16-byte key: the nine-character settings key's ASCII bytes, zero-padded. An installation
// may replace the default key text (see cipher.cpp for where it is read from).
QByteArray settingsKey();

} // namespace vx

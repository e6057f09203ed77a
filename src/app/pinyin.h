#pragma once
#include <QChar>
#include <QString>

namespace vx {

// The upper-case mnemonic of a name: each ideograph of U+4E00..U+9FA5 becomes the first
// initial of its pinyin readings; every other character (digits, Latin letters, blanks,
// punctuation, ideographs outside that block, ideographs without a known reading) is kept.
// 镜片 gives "JP", "abc 镜" gives "ABC J".
QString MnemonicCode(const QString &text);

// The raw table entry of one ideograph: three characters, the distinct lower-case initials of
// its readings, first reading first, padded with blanks ("wm " for 万); three blanks when no
// reading is known; empty outside U+4E00..U+9FA5.
QString PinyinInitials(QChar c);

// The whole table (62706 characters), for checks of the generated data.
QLatin1StringView pinyinTable();

} // namespace vx

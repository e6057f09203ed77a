#pragma once
// A box for an amount of money typed by hand: digits and one "." only (no sign, no exponent,
// no thousands separator), so what it holds is always a plain decimal or blank.

#include <QString>

class QLineEdit;

namespace vx {

QLineEdit *amountBox(const QString &objectName, bool readOnly = false);

} // namespace vx

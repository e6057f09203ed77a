/*
 * Creates a right-aligned line edit, optionally read-only, whose validator lets only digits and at
 * most one "." through.
 */
#include "workspace/kit/amountbox.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace vx {

QLineEdit *amountBox(const QString &objectName, bool readOnly)
{
    auto *e = new QLineEdit;
    e->setObjectName(objectName);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setReadOnly(readOnly);
    // Built once and shared; blank text and a lone "." also match.
    static const QRegularExpression kAmount(QStringLiteral("[0-9]*\\.?[0-9]*"));
    e->setValidator(new QRegularExpressionValidator(kAmount, e));
    return e;
}

} // namespace vx

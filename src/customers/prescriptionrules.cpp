#include "customers/prescriptionrules.h"

#include <QLocale>
#include <cmath>

namespace vx::customers::prescription {

namespace {
const QString kSignedChars = QStringLiteral("0123456789.+-");
const QString kUnsignedChars = QStringLiteral("0123456789.");

bool formatsSign(RuleSet set, int n)
{
    if (n == 1 || n == 2)
        return true;
    return n == 7 && (set == RuleSet::Slip || set == RuleSet::Editor);
}

double toNumber(const QString &text, bool *ok)
{
    return QLocale::c().toDouble(text.trimmed(), ok);
}
} // namespace

QString title(int number)
{
    static const char *const titles[] = {"球镜", "柱镜", "轴向", "矫正", "瞳距", "裸视",
                                         "隐形", "瞳高", "ADD", "棱镜", "基底", "原光"};
    return number >= 1 && number <= 12 ? QString::fromUtf8(titles[number - 1]) : QString();
}

QList<int> columnOrder(RuleSet set)
{
    if (set == RuleSet::Slip)
        return {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 8};
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

QString allowedCharacters(RuleSet set, int number)
{
    switch (set) {
    case RuleSet::Slip:
        if (number == 9)
            return kUnsignedChars;
        return number == 6 ? QString() : kSignedChars;
    case RuleSet::Registration:
        return number == 1 || number == 2 ? kSignedChars : QString();
    case RuleSet::Editor:
        return number == 9 ? kUnsignedChars : kSignedChars;
    }
    return {};
}

bool isNumber(const QString &text)
{
    bool ok = false;
    const double v = toNumber(text, &ok);
    return ok && std::isfinite(v);
}

QString signedPower(const QString &text)
{
    const QString t = text.trimmed();
    const bool plus = t.contains(u'+') && !t.contains(u'-');
    const double v = std::fabs(toNumber(t, nullptr));
    return (plus ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(v, 'f', 2);
}

QString unsignedPower(const QString &text)
{
    return QString::number(std::fabs(toNumber(text, nullptr)), 'f', 2);
}

QString editorPower(const QString &text)
{
    QString t = text.trimmed();
    if (!t.contains(u'+') && !t.contains(u'-'))
        t.prepend(u'-');
    return editorAdd(t);
}

QString editorAdd(const QString &text)
{
    QString t = text.trimmed();
    if (!t.contains(u'.'))
        t += QStringLiteral(".00");
    return t;
}

Leave onLeave(RuleSet set, int number, const QString &text)
{
    Leave r;
    r.text = text;
    if (text.trimmed().isEmpty())
        return r;
    if (set == RuleSet::Editor) {
        if (formatsSign(set, number))
            r.text = editorPower(text);
        else if (number == 9)
            r.text = editorAdd(text);
        return r;
    }
    const bool formats = formatsSign(set, number) || (set == RuleSet::Slip && number == 9);
    if (!formats)
        return r;
    // Refused with a message instead of a conversion error; the text stays as typed.
    if (!isNumber(text)) {
        r.ok = false;
        r.message = QStringLiteral("[%1]不是有效的数值,请检查!").arg(text.trimmed());
        return r;
    }
    r.text = number == 9 ? unsignedPower(text) : signedPower(text);
    return r;
}

QStringList cellFields()
{
    QStringList out;
    for (int i = 1; i <= 12; ++i)
        out << QStringLiteral("c%1_r").arg(i) << QStringLiteral("c%1_l").arg(i);
    return out;
}

} // namespace vx::customers::prescription

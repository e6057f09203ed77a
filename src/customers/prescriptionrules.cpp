/*
 * Implements the prescription entry rules. onLeave decides, from the rule set and the measurement
 * number, whether a box's text is left alone, given the Editor text additions, or checked with
 * isNumber and rewritten by signedPower or unsignedPower. doubts is separate: it scans a whole row
 * of values and returns warnings without changing anything. All parsing trims the text and uses
 * the C locale, so "." is the decimal point whatever the system locale.
 */
#include "customers/prescriptionrules.h"

#include <QHash>
#include <QLocale>
#include <cmath>

namespace vx::customers::prescription {

namespace {
const QString kSignedChars = QStringLiteral("0123456789.+-");
const QString kUnsignedChars = QStringLiteral("0123456789.");

// Measurements 1 and 2 carry a sign in every rule set, and 7 only in Slip and Editor, so
// Registration formats sphere and cylinder alone.
bool formatsSign(RuleSet set, int n)
{
    if (n == 1 || n == 2)
        return true;
    return n == 7 && (set == RuleSet::Slip || set == RuleSet::Editor);
}

// A failed parse returns 0. signedPower and unsignedPower pass a null ok, so text that is not a
// number comes out as 0.00.
double toNumber(const QString &text, bool *ok)
{
    return QLocale::c().toDouble(text.trimmed(), ok);
}
} // namespace

QString title(int number)
{
    static const char *const titles[] = {"球镜", "柱镜", "轴向", "矫正", "瞳距", "裸视",
                                         "隐形", "瞳高", "ADD", "棱镜", "基底", "原光"};
    // The index is number - 1; any number outside 1..12 gives a null string instead of reading
    // past the table.
    return number >= 1 && number <= 12 ? QString::fromUtf8(titles[number - 1]) : QString();
}

QList<int> columnOrder(RuleSet set)
{
    if (set == RuleSet::Slip)
        return {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 8};
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

// Slip: 9 takes digits and "." only, 6 has no filter, and every other box also takes signs.
// Registration filters only 1 and 2. Editor: 9 is unsigned and all others are signed. The final
// return covers a RuleSet value outside the three enumerators.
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
    // isfinite keeps infinities and NaN from counting as numbers.
    return ok && std::isfinite(v);
}

QString signedPower(const QString &text)
{
    const QString t = text.trimmed();
    // "+" is kept only when the text has a plus and no minus; a text with neither sign becomes
    // negative.
    const bool plus = t.contains(u'+') && !t.contains(u'-');
    // fabs drops the parsed sign, so the chosen prefix is the only one: "1.5" -> "-1.50", "+1.5"
    // -> "+1.50".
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
    // No numeric check is made: "1" -> "-1" -> "-1.00", "+2.5" stays "+2.5", and "abc" becomes
    // "-abc.00".
    if (!t.contains(u'+') && !t.contains(u'-'))
        t.prepend(u'-');
    return editorAdd(t);
}

QString editorAdd(const QString &text)
{
    QString t = text.trimmed();
    // Any "." leaves the text as typed, so "2.5" stays "2.5" and only "2" becomes "2.00".
    if (!t.contains(u'.'))
        t += QStringLiteral(".00");
    return t;
}

Leave onLeave(RuleSet set, int number, const QString &text)
{
    Leave r;
    r.text = text;
    // A blank box is accepted unchanged in every rule set.
    if (text.trimmed().isEmpty())
        return r;
    if (set == RuleSet::Editor) {
        if (formatsSign(set, number))
            r.text = editorPower(text);
        else if (number == 9)
            r.text = editorAdd(text);
        // The Editor set never refuses a text.
        return r;
    }
    // Beyond the signed measurements, only Slip formats ADD (9).
    const bool formats = formatsSign(set, number) || (set == RuleSet::Slip && number == 9);
    if (!formats)
        return r;
    // Refused with a message instead of a conversion error; the text stays as typed.
    if (!isNumber(text)) {
        r.ok = false;
        r.message = QStringLiteral("[%1]不是有效的数值,请检查!").arg(text.trimmed());
        return r;
    }
    // Number 9 reaches this line only under Slip, so ADD is written without a sign: "-2" ->
    // "2.00".
    r.text = number == 9 ? unsignedPower(text) : signedPower(text);
    return r;
}

QStringList cellFields()
{
    QStringList out;
    // Eyes alternate within each measurement (c1_r, c1_l, c2_r, ...), which gives 24 names.
    for (int i = 1; i <= 12; ++i)
        out << QStringLiteral("c%1_r").arg(i) << QStringLiteral("c%1_l").arg(i);
    return out;
}

namespace {
bool onQuarterStep(double v)
{
    // The 1e-6 tolerance absorbs binary rounding: 1.25 * 4 = 5 passes, while 1.3 * 4 = 5.2 fails.
    return std::fabs(v * 4 - std::round(v * 4)) < 1e-6;
}
} // namespace

QList<Doubt> doubts(const QVariantMap &values)
{
    QHash<QString, QString> text;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        text.insert(it.key().toLower(), it.value().toString().trimmed());
    // A blank box or one that is not a number has nothing to doubt.
    auto number = [&](const QString &field, double *v) {
        const QString t = text.value(field);
        bool ok = false;
        *v = t.isEmpty() ? 0.0 : toNumber(t, &ok);
        return ok && std::isfinite(*v);
    };
    QList<Doubt> out;
    // pd takes at most one distance per eye, so pdCount reaches 2 only when both eyes hold a
    // numeric c5.
    double pd[2] = {0, 0};
    int pdCount = 0;
    for (bool right : {true, false}) {
        const QString eye = right ? QStringLiteral("右眼") : QStringLiteral("左眼");
        const QString side = right ? QStringLiteral("_r") : QStringLiteral("_l");
        auto doubt = [&](int n, const QString &what) {
            const QString field = QStringLiteral("c%1").arg(n) + side;
            out.append({field, eye + title(n) + QStringLiteral("[%1]").arg(text.value(field)) + what});
        };
        double v = 0;
        // The 1e-9 margin lets exactly 20.00 pass.
        if (number(QStringLiteral("c1") + side, &v) && (std::fabs(v) > 20.0 + 1e-9 || !onQuarterStep(v)))
            doubt(1, QStringLiteral("超出±20.00或不是0.25的倍数"));
        double cyl = 0;
        const bool hasCyl = number(QStringLiteral("c2") + side, &cyl);
        if (hasCyl && (std::fabs(cyl) > 6.0 + 1e-9 || !onQuarterStep(cyl)))
            doubt(2, QStringLiteral("超出±6.00或不是0.25的倍数"));
        const QString axis = text.value(QStringLiteral("c3") + side);
        if (hasCyl && cyl != 0 && !axis.isEmpty()) {
            // A cylinder of 0 or a blank axis skips this check. A non-numeric axis text is
            // reported here as well, because the failed parse leaves whole false.
            const bool whole = number(QStringLiteral("c3") + side, &v) && v == std::floor(v) && v >= 0 && v <= 180;
            if (!whole)
                doubt(3, QStringLiteral("应为0到180的整数"));
        }
        // ADD is compared by magnitude, so -2 is within range.
        if (number(QStringLiteral("c9") + side, &v) && (std::fabs(v) < 0.5 - 1e-9 || std::fabs(v) > 4.0 + 1e-9))
            doubt(9, QStringLiteral("超出0.50到4.00"));
        if (number(QStringLiteral("c5") + side, &v)) {
            // An out-of-range distance still counts toward the total below.
            pd[pdCount++] = v;
            if (v < 20 || v > 40)
                doubt(5, QStringLiteral("超出20到40毫米"));
        }
    }
    // Example: 31 + 30 = 61 gives no warning. 18 + 20 gives two per-eye warnings plus a total
    // warning of 38, kept on c5_r.
    if (pdCount == 2 && (pd[0] + pd[1] < 40 || pd[0] + pd[1] > 80))
        out.append({QStringLiteral("c5_r"), QStringLiteral("双眼瞳距之和[%1]超出40到80毫米").arg(pd[0] + pd[1])});
    return out;
}

} // namespace vx::customers::prescription

/*
 * Parses and writes optical powers as whole quarters and maps stored powers to cells of a
 * sign-quadrant grid. It also builds normalised lens and reading item numbers from powers and
 * reads grid cells as prices or quantities. PowerRules pairs two PowerRanges with the current
 * signs: row and column indexes become signed texts, and rowOf and colOf turn stored texts back
 * into indexes. Item numbers go through lensPower, so grid cells and stored powers are normalised
 * alike. PowerCells' default bulk loads fill cells row by row through the virtual setters, and
 * PowerCellTable replaces them with one list assignment.
 */
#include "app/powerrules.h"

#include <cmath>

namespace vx {

namespace power {

// Outputs are written only on success. For example, "+01.5" gives sign '+', whole 1, fraction 5
// scaled to 50 hundredths, total 150 and 6 quarters.
bool parse(const QString &text, QChar *sign, int *quarters)
{
    const QString t = text.trimmed();
    int i = 0;
    QChar s;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        s = t.at(i++);
    int whole = 0;
    int wholeDigits = 0;
    // The ASCII check is needed because isDigit also accepts non-Latin digits.
    while (i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 128) {
        if (++wholeDigits > 3)
            return false;
        whole = whole * 10 + t.at(i++).digitValue();
    }
    int hundredths = 0;
    int fracDigits = 0;
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 128) {
            if (++fracDigits > 2)
                return false;
            hundredths = hundredths * 10 + t.at(i++).digitValue();
        }
        // A single decimal counts tenths, so "1.5" holds 50 hundredths, not 5.
        if (fracDigits == 1)
            hundredths *= 10;
    }
    // This rejects trailing characters, and also a text with no digits at all, such as "+" or ".".
    if (i != t.size() || wholeDigits + fracDigits == 0)
        return false;
    const int total = whole * 100 + hundredths;
    // Only quarter steps pass, so "1.10" (110 hundredths) is rejected.
    if (total % 25 != 0)
        return false;
    if (sign)
        *sign = s;
    if (quarters)
        *quarters = total / 25;
    return true;
}

QString magnitude(int quarters)
{
    const int hundredths = quarters * 25;
    // Negative values and values of 1000.00 or more take the formatted path. Below that, at most
    // three whole digits plus ".dd" fit the 8-unit buffer.
    if (hundredths < 0 || hundredths >= 100000)
        return QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    // Every heading and item number is made of these: written directly, not through arg().
    char16_t buf[8];
    int at = 8;
    const int frac = hundredths % 100;
    buf[--at] = char16_t(u'0' + frac % 10);
    buf[--at] = char16_t(u'0' + frac / 10);
    buf[--at] = u'.';
    int whole = hundredths / 100;
    // The do-while writes at least one digit, so 0 quarters gives "0.00" and 5 gives "1.25".
    do {
        buf[--at] = char16_t(u'0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    return QString(reinterpret_cast<const QChar *>(buf + at), 8 - at);
}

QString text(QChar sign, int quarters)
{
    return sign.isNull() ? magnitude(quarters) : QString(sign) + magnitude(quarters);
}

} // namespace power

PowerRange PowerRange::parse(const QString &text)
{
    // "0.00-10.00": the first "-" after the first character separates the two magnitudes.
    const int dash = text.indexOf(QLatin1Char('-'), 1);
    if (dash < 0)
        return {0, -1};
    QChar s1, s2;
    int lo = 0, hi = 0;
    // Both magnitudes must be unsigned and in ascending order. In "-1.00-2.00" the search from
    // index 1 finds the second dash, the left side keeps its '-', and the result is an empty
    // range.
    if (!power::parse(text.left(dash), &s1, &lo) || !power::parse(text.mid(dash + 1), &s2, &hi)
        || !s1.isNull() || !s2.isNull() || hi < lo)
        return {0, -1};
    return {lo, hi};
}

int PowerRange::indexOf(int quarters) const
{
    // The index counts from low: with low 4 (1.00), 5 quarters is index 1.
    return quarters >= low && quarters <= high ? quarters - low : -1;
}

QString cellChars(CellKind kind)
{
    return kind == CellKind::QuantityPrice ? QStringLiteral("0123456789./") : QStringLiteral("0123456789.");
}

namespace {

// A non-negative decimal written with digits and at most one point.
bool plainNumber(const QString &t, double *out)
{
    if (t.isEmpty() || t == QLatin1String("."))
        return false;
    int points = 0;
    for (const QChar c : t) {
        if (c == QLatin1Char('.')) {
            if (++points > 1)
                return false;
        } else if (!(c.unicode() >= '0' && c.unicode() <= '9')) {
            return false;
        }
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Values above 1e12 are refused, as are non-finite ones.
    if (!ok || !std::isfinite(v) || v > 1e12)
        return false;
    *out = v;
    return true;
}

} // namespace

CellValue parseCell(CellKind kind, const QString &text)
{
    CellValue v;
    const QString t = text.trimmed();
    // A blank cell stays empty and ok, so callers skip it without reporting an error.
    if (t.isEmpty())
        return v;
    v.empty = false;
    if (kind != CellKind::QuantityPrice) {
        double x = 0;
        // When the text fails, the value stays 0 and ok is false.
        v.ok = plainNumber(t, &x);
        if (kind == CellKind::Price)
            v.price = x;
        else
            v.quantity = x;
        return v;
    }
    const QStringList parts = t.split(QLatin1Char('/'));
    // A second slash, as in "2/3/4", is not a value.
    if (parts.size() > 2) {
        v.ok = false;
        return v;
    }
    // A blank quantity counts 0; a blank price means none was given.
    const QString q = parts.at(0).trimmed();
    // "2/15.5" gives quantity 2 and price 15.5, "/15" gives quantity 0 and price 15, and "3/"
    // gives quantity 3 and price 0.
    v.ok = q.isEmpty() || plainNumber(q, &v.quantity);
    if (v.ok && parts.size() == 2 && !parts.at(1).trimmed().isEmpty())
        v.ok = plainNumber(parts.at(1).trimmed(), &v.price);
    return v;
}

void PowerCells::setCellTexts(const QList<QString> &texts)
{
    const int cols = cellCols();
    for (int r = 0; r < cellRows(); ++r)
        for (int c = 0; c < cols; ++c)
            setCellText(r, c, texts.value(r * cols + c));
}

void PowerCells::setCellPrices(const std::vector<double> &prices)
{
    QList<QString> texts(qsizetype(cellRows()) * cellCols());
    // Prices beyond the cell count are ignored, and cells without a price stay empty.
    for (qsizetype i = 0; i < texts.size() && i < qsizetype(prices.size()); ++i)
        texts[i] = priceText(prices[size_t(i)]);
    setCellTexts(texts);
}

QString priceText(double v)
{
    if (v == 0 || std::isnan(v))
        return {};
    // Prices have at most two decimals: written without the general formatter, which a grid
    // of 3,025 prices would feel.
    const double cents = std::round(v * 100);
    // The fast path runs only when v has at most two decimals and its cents fit a qint64; anything
    // else gets up to 15 significant digits.
    if (std::abs(cents - v * 100) < 1e-6 && std::abs(cents) < 1e15) {
        const qint64 c = qint64(cents);
        qint64 whole = (c < 0 ? -c : c) / 100;
        const int frac = int((c < 0 ? -c : c) % 100);
        // Written backwards into a buffer, then made a string once.
        char16_t buf[24];
        int at = 24;
        if (frac != 0) {
            // A trailing zero decimal is dropped: 1250 cents gives "12.5", 1205 gives "12.05", and
            // 1200 skips the point and gives "12".
            if (frac % 10)
                buf[--at] = char16_t(u'0' + frac % 10);
            buf[--at] = char16_t(u'0' + frac / 10);
            buf[--at] = u'.';
        }
        do {
            buf[--at] = char16_t(u'0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        if (c < 0)
            buf[--at] = u'-';
        return QString(reinterpret_cast<const QChar *>(buf + at), 24 - at);
    }
    return QString::number(v, 'g', 15);
}

void PowerCellTable::resize(int rows, int cols)
{
    m_rows = qMax(0, rows);
    m_cols = qMax(0, cols);
    // Resizing discards every cell text. Negative sizes count as 0.
    m_cells = QList<QString>(m_rows * m_cols);
}

QString PowerCellTable::cellText(int row, int col) const
{
    if (row < 0 || col < 0 || row >= m_rows || col >= m_cols)
        return {};
    return m_cells.at(row * m_cols + col);
}

void PowerCellTable::setCellText(int row, int col, const QString &text)
{
    if (row >= 0 && col >= 0 && row < m_rows && col < m_cols)
        m_cells[row * m_cols + col] = text;
}

void PowerCellTable::setCellTexts(const QList<QString> &texts)
{
    m_cells = texts;
    // The list is padded with empty texts or cut to rows times columns.
    m_cells.resize(m_rows * m_cols);
}

PowerRules::PowerRules(PowerRange sphere, PowerRange cylinder) : m_sphere(sphere), m_cylinder(cylinder) {}

void PowerRules::setSigns(QChar sphereSign, QChar cylinderSign)
{
    m_sphereSign = sphereSign == QLatin1Char('+') ? QLatin1Char('+') : QLatin1Char('-');
    m_cylinderSign = cylinderSign == QLatin1Char('+') ? QLatin1Char('+') : QLatin1Char('-');
}

QString PowerRules::sphereText(int row) const
{
    return QString(m_sphereSign) + sphereHeading(row);
}

QString PowerRules::cylinderText(int col) const
{
    // Under a '+' sphere the zero column reads "+0.00" whatever the cylinder sign.
    if (isZeroCol(col) && m_sphereSign == QLatin1Char('+'))
        return QStringLiteral("+0.00");
    return QString(m_cylinderSign) + cylinderHeading(col);
}

bool PowerRules::rowHidden(int row) const
{
    return isZeroRow(row) && m_sphereSign == QLatin1Char('+') && m_cylinderSign == QLatin1Char('-');
}

bool PowerRules::colHidden(int col) const
{
    return isZeroCol(col) && m_sphereSign == QLatin1Char('-') && m_cylinderSign == QLatin1Char('+');
}

int PowerRules::rowOf(const QString &qj) const
{
    QChar s;
    int sq = 0;
    // An unsigned text never matches, because the stored sign is always '+' or '-'. With sign '-'
    // and range 0..120, "-1.25" gives row 5.
    if (!power::parse(qj, &s, &sq) || s != m_sphereSign)
        return -1;
    return m_sphere.indexOf(sq);
}

int PowerRules::colOf(const QString &zj) const
{
    QChar c;
    int cq = 0;
    if (!power::parse(zj, &c, &cq))
        return -1;
    // The cylinder sign must be the one this quadrant writes (the "+0.00" rule included).
    const QChar written = (cq == 0 && m_sphereSign == QLatin1Char('+')) ? QLatin1Char('+') : m_cylinderSign;
    return c == written ? m_cylinder.indexOf(cq) : -1;
}

bool PowerRules::cellOf(const QString &qj, const QString &zj, int *row, int *col) const
{
    const int r = rowOf(qj);
    // The column is looked up only when the row was found.
    const int k = r < 0 ? -1 : colOf(zj);
    if (k < 0)
        return false;
    if (row)
        *row = r;
    if (col)
        *col = k;
    return true;
}

QString PowerRules::itemNumber(const QString &spbh, int row, int col, const QString &addition) const
{
    const LensPower p = lensPower(sphereText(row), cylinderText(col), addition);
    return lensItemNumber(spbh, p);
}

LensPower lensPower(const QString &qj, const QString &zj, const QString &additionCode)
{
    LensPower p;
    QChar s, c;
    int sq = 0, cq = 0;
    // Both sphere and cylinder must carry a sign and stay within their maximums. The reason quotes
    // at most 10 characters of the text.
    if (!power::parse(qj, &s, &sq) || s.isNull() || sq > power::kMaxSphere) {
        p.reason = QStringLiteral("球镜[%1]无效").arg(qj.left(10));
        return p;
    }
    if (!power::parse(zj, &c, &cq) || c.isNull() || cq > power::kMaxCylinder) {
        p.reason = QStringLiteral("柱镜[%1]无效").arg(zj.left(10));
        return p;
    }
    p.qj = power::text(s, sq);
    p.zj = (cq == 0 && s == QLatin1Char('+')) ? QStringLiteral("+0.00") : power::text(c, cq);
    const QString a = additionCode.trimmed();
    if (!a.isEmpty()) {
        // The last character is the eye letter, in either case. "2.00r" gives eye 'R', 8 quarters,
        // addition "2.00" and code "2.00R". A '-' addition is refused, while '+' is allowed but
        // not written.
        const QChar eye = a.back().toUpper();
        QChar as;
        int aq = 0;
        if ((eye != QLatin1Char('R') && eye != QLatin1Char('L')) || !power::parse(a.chopped(1), &as, &aq)
            || as == QLatin1Char('-') || aq > power::kMaxAddition) {
            p.reason = QStringLiteral("下加光[%1]无效").arg(a.left(10));
            return p;
        }
        p.addition = power::magnitude(aq);
        p.eye = eye;
        p.additionCode = p.addition + eye;
    }
    p.ok = true;
    return p;
}

QString readingPower(const QString &text)
{
    QChar s;
    int q = 0;
    // "1.50" becomes "+1.50". Negative powers and powers above 6.00 give an empty text.
    if (!power::parse(text, &s, &q) || s == QLatin1Char('-') || q > power::kMaxReading)
        return {};
    return power::text(QLatin1Char('+'), q);
}

QString lensItemNumber(const QString &spbh, const LensPower &p)
{
    // For example "A10001" + "-1.25" + "-0.50" + "+2.00R".
    QString id = spbh + p.qj + p.zj;
    if (!p.additionCode.isEmpty())
        id += QLatin1Char('+') + p.additionCode;
    return id;
}

QString eyeName(QChar eye)
{
    // Any other letter gives an empty name.
    return eye == QLatin1Char('L') ? QStringLiteral("左") : eye == QLatin1Char('R') ? QStringLiteral("右") : QString();
}

} // namespace vx

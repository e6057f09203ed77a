#include "app/powerrules.h"

#include <cmath>

namespace vx {

namespace power {

bool parse(const QString &text, QChar *sign, int *quarters)
{
    const QString t = text.trimmed();
    int i = 0;
    QChar s;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        s = t.at(i++);
    int whole = 0;
    int wholeDigits = 0;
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
        if (fracDigits == 1)
            hundredths *= 10;
    }
    if (i != t.size() || wholeDigits + fracDigits == 0)
        return false;
    const int total = whole * 100 + hundredths;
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
    return QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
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
    if (!power::parse(text.left(dash), &s1, &lo) || !power::parse(text.mid(dash + 1), &s2, &hi)
        || !s1.isNull() || !s2.isNull() || hi < lo)
        return {0, -1};
    return {lo, hi};
}

int PowerRange::indexOf(int quarters) const
{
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
    if (t.isEmpty())
        return v;
    v.empty = false;
    if (kind != CellKind::QuantityPrice) {
        double x = 0;
        v.ok = plainNumber(t, &x);
        if (kind == CellKind::Price)
            v.price = x;
        else
            v.quantity = x;
        return v;
    }
    const QStringList parts = t.split(QLatin1Char('/'));
    if (parts.size() > 2) {
        v.ok = false;
        return v;
    }
    // A blank quantity counts 0; a blank price means none was given.
    const QString q = parts.at(0).trimmed();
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

void PowerCellTable::resize(int rows, int cols)
{
    m_rows = qMax(0, rows);
    m_cols = qMax(0, cols);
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

bool PowerRules::cellOf(const QString &qj, const QString &zj, int *row, int *col) const
{
    QChar s, c;
    int sq = 0, cq = 0;
    if (!power::parse(qj, &s, &sq) || !power::parse(zj, &c, &cq) || s != m_sphereSign)
        return false;
    const int r = m_sphere.indexOf(sq);
    const int k = m_cylinder.indexOf(cq);
    if (r < 0 || k < 0)
        return false;
    // The cylinder sign must be the one this quadrant writes (the "+0.00" rule included).
    const QChar written = (cq == 0 && m_sphereSign == QLatin1Char('+')) ? QLatin1Char('+') : m_cylinderSign;
    if (c != written)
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
    if (!power::parse(text, &s, &q) || s == QLatin1Char('-') || q > power::kMaxReading)
        return {};
    return power::text(QLatin1Char('+'), q);
}

QString lensItemNumber(const QString &spbh, const LensPower &p)
{
    QString id = spbh + p.qj + p.zj;
    if (!p.additionCode.isEmpty())
        id += QLatin1Char('+') + p.additionCode;
    return id;
}

QString eyeName(QChar eye)
{
    return eye == QLatin1Char('L') ? QStringLiteral("左") : eye == QLatin1Char('R') ? QStringLiteral("右") : QString();
}

} // namespace vx

#pragma once
// Optical powers of catalogue items and the rules every power grid follows: the sign quadrants,
// the zero row and column, and the item numbers of lens, contact-lens and reading-glasses items.
// One class serves the grids of the price, stock, purchase and stocktake windows, the price
// save and the server's item procedures, so an item number is computed the same way everywhere.
//
// Powers are texts: a sign and the magnitude with two decimals, in steps of 0.25 ("-1.25",
// "+0.50", "-10.00"). Inside, a magnitude is counted in quarters (1.25 = 5).
//
// Item numbers (spid, up to 30 characters):
//   lens / contact lens   spbh + sphere + cylinder                    "A10001-1.25-0.50"
//   with a near addition  spbh + sphere + cylinder + "+" + addition + eye letter
//                                                                     "A10001-1.25-0.50+2.00R"
//   reading glasses       spbh + power                                "G10001+1.50"
//   other products        spbh
//
// Sign convention: a zero sphere or cylinder is written with the sign of the quadrant it is
// entered in, except that with the sphere sign "+" a zero cylinder is always "+0.00".
// A grid hides the duplicate zero line of a quadrant: the zero-sphere row while the signs are
// "+" (sphere) and "-" (cylinder), the zero-cylinder column while they are "-" and "+". The cell
// at sphere 0.00 and cylinder 0.00 is the plano cell (the sales-price windows skip it).

#include <QChar>
#include <QList>
#include <QString>

#include <vector>

namespace vx {

// Magnitudes in quarters of a diopter.
namespace power {
constexpr int kQuarter = 1;
constexpr int kMaxSphere = 120;      // 30.00
constexpr int kMaxCylinder = 40;     // 10.00
constexpr int kMaxReading = 24;      // 6.00
constexpr int kMaxAddition = 24;     // 6.00

// Reads "1.25", "-1.25", "+01.5": optional sign, digits, at most two decimals, a multiple of
// 0.25. The sign is '-' or '+', or a null QChar when the text has none.
bool parse(const QString &text, QChar *sign, int *quarters);
// "-1.25" for ('-', 5); "1.25" for a null sign.
QString text(QChar sign, int quarters);
// The magnitude with two decimals, as the grids head their rows and columns: "1.25".
QString magnitude(int quarters);
} // namespace power

// One axis of a power grid: the magnitudes from low to high in steps of 0.25.
struct PowerRange {
    int low = 0;    // quarters
    int high = -1;  // quarters; below low: an empty range

    static PowerRange quarters(int low, int high) { return {low, high}; }
    // "0.00-10.00" (the stock matrix's range texts); an empty range when it cannot be read.
    static PowerRange parse(const QString &text);

    bool isEmpty() const { return high < low; }
    int count() const { return isEmpty() ? 0 : high - low + 1; }
    int quartersAt(int index) const { return low + index; }
    QString heading(int index) const { return power::magnitude(quartersAt(index)); }
    int indexOf(int quarters) const;   // -1 outside the range
    bool operator==(const PowerRange &o) const { return low == o.low && high == o.high; }
};

// What a grid's entry cell holds.
enum class CellKind {
    Price,           // a price: digits and "."
    Quantity,        // a quantity or limit: digits and "."
    QuantityPrice,   // quantity, or quantity "/" unit price
};

// Characters a cell of the kind accepts while typing.
QString cellChars(CellKind kind);

struct CellValue {
    bool empty = true;    // blank cell: nothing to save
    bool ok = true;       // false: the text is not a value of the kind
    double quantity = 0;  // Quantity, QuantityPrice
    double price = 0;     // Price, QuantityPrice (0 when no price was given)
};
CellValue parseCell(CellKind kind, const QString &text);

// A price as a cell shows it: 0 (or NaN) is an empty cell; "12.5" for 12.50, "12" for 12.00.
QString priceText(double value);

// The entry cells of a grid (rows and columns from 0; the heading row and column not counted):
// what the price, limit and positioning logic reads and writes. The grid control implements
// it, and PowerCellTable holds the same cells without a display.
class PowerCells {
public:
    virtual ~PowerCells() = default;
    virtual int cellRows() const = 0;
    virtual int cellCols() const = 0;
    virtual QString cellText(int row, int col) const = 0;
    virtual void setCellText(int row, int col, const QString &text) = 0;
    // Lists change their number of rows with what is read.
    virtual void setCellSize(int rows, int cols) = 0;
    // Row by row, cellRows() x cellCols() texts (missing ones empty): a load in one pass.
    virtual void setCellTexts(const QList<QString> &texts);
    // The same with prices, each cell showing priceText(): a grid keeps the numbers and writes
    // only the texts it is asked for.
    virtual void setCellPrices(const std::vector<double> &prices);
    void clearCellTexts() { setCellTexts({}); }
};

class PowerCellTable : public PowerCells {
public:
    PowerCellTable(int rows = 0, int cols = 0) { resize(rows, cols); }
    void resize(int rows, int cols);
    void setCellSize(int rows, int cols) override { resize(rows, cols); }
    int cellRows() const override { return m_rows; }
    int cellCols() const override { return m_cols; }
    QString cellText(int row, int col) const override;
    void setCellText(int row, int col, const QString &text) override;
    void setCellTexts(const QList<QString> &texts) override;

private:
    int m_rows = 0;
    int m_cols = 0;
    QList<QString> m_cells;
};

// The sign quadrant of a power grid over two ranges.
class PowerRules {
public:
    PowerRules() = default;
    PowerRules(PowerRange sphere, PowerRange cylinder);

    const PowerRange &sphereRange() const { return m_sphere; }
    const PowerRange &cylinderRange() const { return m_cylinder; }
    int rowCount() const { return m_sphere.count(); }      // entry rows (spheres)
    int colCount() const { return m_cylinder.count(); }    // entry columns (cylinders)

    // '-' or '+'; anything else counts as '-' (the boxes' preselection).
    void setSigns(QChar sphereSign, QChar cylinderSign);
    QChar sphereSign() const { return m_sphereSign; }
    QChar cylinderSign() const { return m_cylinderSign; }

    // Entry rows and columns count from 0 (the grid's heading row and column not counted).
    QString sphereHeading(int row) const { return m_sphere.heading(row); }
    QString cylinderHeading(int col) const { return m_cylinder.heading(col); }
    QString sphereText(int row) const;     // sign + heading
    QString cylinderText(int col) const;   // sign + heading, "+0.00" when the sphere sign is "+"
    bool isZeroRow(int row) const { return m_sphere.quartersAt(row) == 0; }
    bool isZeroCol(int col) const { return m_cylinder.quartersAt(col) == 0; }
    bool isZeroCell(int row, int col) const { return isZeroRow(row) && isZeroCol(col); }
    bool rowHidden(int row) const;
    bool colHidden(int col) const;

    // The cell of a stored power in the current quadrant; false when it has none.
    bool cellOf(const QString &qj, const QString &zj, int *row, int *col) const;
    // Its row alone, or its column alone; -1 when the quadrant has none.
    int rowOf(const QString &qj) const;
    int colOf(const QString &zj) const;

    // Item number of a cell; addition is empty or an addition code ("2.00R").
    QString itemNumber(const QString &spbh, int row, int col, const QString &addition = {}) const;

private:
    PowerRange m_sphere;
    PowerRange m_cylinder;
    QChar m_sphereSign = QLatin1Char('-');
    QChar m_cylinderSign = QLatin1Char('-');
};

// The power of a lens or contact-lens item, normalised: signs present, two decimals, the
// "+0.00" rule applied. ok is false (with a reason) when a text is not such a power.
struct LensPower {
    bool ok = false;
    QString reason;
    QString qj, zj;
    QString additionCode;   // "2.00R", empty without addition
    QString addition;       // "2.00"
    QChar eye;              // 'R' or 'L'
};
LensPower lensPower(const QString &qj, const QString &zj, const QString &additionCode = {});

// A reading power ("+1.50"; "1.50" gets its "+"), empty when it is not one.
QString readingPower(const QString &text);

QString lensItemNumber(const QString &spbh, const LensPower &p);
inline QString readingItemNumber(const QString &spbh, const QString &power) { return spbh + power; }

// The eye's name as the price table stores it: "右" for 'R', "左" for 'L'.
QString eyeName(QChar eye);

} // namespace vx

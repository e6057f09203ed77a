// The power rules without a display: power texts, ranges, the four sign quadrants with their
// zero row and column, where a stored power lands, item numbers and cell values.

#include "app/categories.h"
#include "app/powerrules.h"

#include <QTest>

using namespace Qt::StringLiterals;
using vx::CellKind;
using vx::PowerRange;
using vx::PowerRules;

// Each check with a _data slot runs once per row of that table; ranges and categoryAxes run once.
class TstPowerRules : public QObject {
    Q_OBJECT

private slots:
    void parsePower_data();
    void parsePower();
    void ranges();
    void quadrants_data();
    void quadrants();
    void cellOfStoredPower_data();
    void cellOfStoredPower();
    void itemNumbers_data();
    void itemNumbers();
    void cells_data();
    void cells();
    void categoryAxes();
};

void TstPowerRules::parsePower_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("sign");
    QTest::addColumn<int>("quarters");
    QTest::newRow("minus") << u"-1.25"_s << true << u"-"_s << 5;
    QTest::newRow("plus") << u"+0.50"_s << true << u"+"_s << 2;
    QTest::newRow("no sign") << u"6.00"_s << true << QString() << 24;
    QTest::newRow("one decimal") << u"-1.5"_s << true << u"-"_s << 6;
    QTest::newRow("no decimals") << u"+2"_s << true << u"+"_s << 8;
    QTest::newRow("leading point") << u".75"_s << true << QString() << 3;
    QTest::newRow("blanks around") << u" -0.25 "_s << true << u"-"_s << 1;
    // -0.00 is accepted and keeps its '-' with 0 quarters.
    QTest::newRow("zero minus") << u"-0.00"_s << true << u"-"_s << 0;
    QTest::newRow("thirty") << u"-30.00"_s << true << u"-"_s << 120;
    QTest::newRow("off the steps") << u"-1.30"_s << false << QString() << 0;
    QTest::newRow("three decimals") << u"1.250"_s << false << QString() << 0;
    QTest::newRow("empty") << QString() << false << QString() << 0;
    QTest::newRow("sign only") << u"-"_s << false << QString() << 0;
    QTest::newRow("point only") << u"."_s << false << QString() << 0;
    QTest::newRow("two signs") << u"--1.00"_s << false << QString() << 0;
    QTest::newRow("letters") << u"1.2a"_s << false << QString() << 0;
    QTest::newRow("full-width digits") << u"１.00"_s << false << QString() << 0;
    QTest::newRow("huge") << u"12345.00"_s << false << QString() << 0;
}

void TstPowerRules::parsePower()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, sign);
    QFETCH(int, quarters);
    QChar s;
    // Preset to -1 so a successful parse must write the quarters; on failure the outputs are not
    // checked.
    int q = -1;
    QCOMPARE(vx::power::parse(text, &s, &q), ok);
    if (!ok)
        return;
    // A null QChar means no sign and is compared as an empty string.
    QCOMPARE(s.isNull() ? QString() : QString(s), sign);
    QCOMPARE(q, quarters);
}

void TstPowerRules::ranges()
{
    // quarters(0, 120) covers 0.00 to 30.00 in 121 headings; heading(41) is 41 × 0.25 = 10.25, and
    // indexOf takes quarters and gives -1 outside the range.
    const PowerRange lens = PowerRange::quarters(0, 120);
    QCOMPARE(lens.count(), 121);
    QCOMPARE(lens.heading(0), u"0.00"_s);
    QCOMPARE(lens.heading(3), u"0.75"_s);
    QCOMPARE(lens.heading(41), u"10.25"_s);
    QCOMPARE(lens.heading(120), u"30.00"_s);
    QCOMPARE(lens.indexOf(5), 5);
    QCOMPARE(lens.indexOf(121), -1);
    // The stock matrix's range texts.
    const PowerRange second = PowerRange::parse(u"10.25-20.00"_s);
    QCOMPARE(second.count(), 40);
    QCOMPARE(second.heading(0), u"10.25"_s);
    QCOMPARE(second.indexOf(41), 0);
    QCOMPARE(second.indexOf(40), -1);
    QCOMPARE(PowerRange::parse(u"2.25-6.00"_s).count(), 16);
    QCOMPARE(PowerRange::parse(u"0.00-2.00"_s).count(), 9);
    // A reversed pair, a negative start or text that is no range all parse as empty.
    QVERIFY(PowerRange::parse(u"6.00-2.25"_s).isEmpty());
    QVERIFY(PowerRange::parse(u"-1.00-2.00"_s).isEmpty());
    QVERIFY(PowerRange::parse(u"abc"_s).isEmpty());
    QVERIFY(PowerRange().isEmpty());
    QCOMPARE(PowerRange().count(), 0);
}

// The first sign is the sphere's, the second the cylinder's. Only mixed quadrants hide a zero
// line: the row in +/- and the column in -/+. The zero row takes the sphere sign, and the zero
// cylinder takes the cylinder sign except in +/-, where it is +0.00.
void TstPowerRules::quadrants_data()
{
    QTest::addColumn<QString>("signs");
    QTest::addColumn<bool>("zeroRowHidden");
    QTest::addColumn<bool>("zeroColHidden");
    QTest::addColumn<QString>("zeroRow");      // sphere text of row 0
    QTest::addColumn<QString>("zeroCol");      // cylinder text of column 0
    QTest::addColumn<QString>("cell");         // item of sphere 1.25, cylinder 0.50
    QTest::addColumn<QString>("zeroColItem");  // item of sphere 1.25, cylinder 0.00
    QTest::newRow("-/-") << u"--"_s << false << false << u"-0.00"_s << u"-0.00"_s << u"P-1.25-0.50"_s << u"P-1.25-0.00"_s;
    QTest::newRow("-/+") << u"-+"_s << false << true << u"-0.00"_s << u"+0.00"_s << u"P-1.25+0.50"_s << u"P-1.25+0.00"_s;
    QTest::newRow("+/-") << u"+-"_s << true << false << u"+0.00"_s << u"+0.00"_s << u"P+1.25-0.50"_s << u"P+1.25+0.00"_s;
    QTest::newRow("+/+") << u"++"_s << false << false << u"+0.00"_s << u"+0.00"_s << u"P+1.25+0.50"_s << u"P+1.25+0.00"_s;
}

void TstPowerRules::quadrants()
{
    QFETCH(QString, signs);
    QFETCH(bool, zeroRowHidden);
    QFETCH(bool, zeroColHidden);
    QFETCH(QString, zeroRow);
    QFETCH(QString, zeroCol);
    QFETCH(QString, cell);
    QFETCH(QString, zeroColItem);
    // Sphere axis 0.00 to 30.00 gives 121 rows and cylinder axis 0.00 to 6.00 gives 25 columns.
    PowerRules r(PowerRange::quarters(0, 120), PowerRange::quarters(0, 24));
    r.setSigns(signs.at(0), signs.at(1));
    QCOMPARE(r.rowCount(), 121);
    QCOMPARE(r.colCount(), 25);
    QCOMPARE(r.rowHidden(0), zeroRowHidden);
    QCOMPARE(r.colHidden(0), zeroColHidden);
    // Only the zero line is ever hidden.
    QVERIFY(!r.rowHidden(1));
    QVERIFY(!r.colHidden(1));
    QCOMPARE(r.sphereText(0), zeroRow);
    QCOMPARE(r.cylinderText(0), zeroCol);
    QVERIFY(r.isZeroCell(0, 0));
    QVERIFY(!r.isZeroCell(0, 1));
    // Row 5 is sphere 1.25 and column 2 is cylinder 0.50, joined after the prefix with the
    // quadrant's signs.
    QCOMPARE(r.itemNumber(u"P"_s, 5, 2), cell);
    QCOMPARE(r.itemNumber(u"P"_s, 5, 0), zeroColItem);
    // Unknown signs count as the preselected "-".
    r.setSigns(u'x', u'?');
    QCOMPARE(r.sphereSign(), u'-');
    QCOMPARE(r.cylinderSign(), u'-');
}

// row and col are quarter indexes inside the chosen quadrant; -1 means the pair is not placed. In
// +/- a zero cylinder lands only when written +0.00, and short forms such as -1.5 and -.5 still
// land at 6 and 2.
void TstPowerRules::cellOfStoredPower_data()
{
    QTest::addColumn<QString>("signs");
    QTest::addColumn<QString>("qj");
    QTest::addColumn<QString>("zj");
    QTest::addColumn<int>("row");   // -1: not in this quadrant
    QTest::addColumn<int>("col");
    QTest::newRow("-/- plain") << u"--"_s << u"-1.25"_s << u"-0.50"_s << 5 << 2;
    QTest::newRow("-/- other quadrant") << u"--"_s << u"+1.25"_s << u"-0.50"_s << -1 << -1;
    QTest::newRow("-/- zero cylinder") << u"--"_s << u"-1.25"_s << u"-0.00"_s << 5 << 0;
    QTest::newRow("+/- zero cylinder is +0.00") << u"+-"_s << u"+1.25"_s << u"+0.00"_s << 5 << 0;
    QTest::newRow("+/- -0.00 is not written") << u"+-"_s << u"+1.25"_s << u"-0.00"_s << -1 << -1;
    QTest::newRow("+/+ zero cylinder") << u"++"_s << u"+1.25"_s << u"+0.00"_s << 5 << 0;
    QTest::newRow("-/+ zero cylinder") << u"-+"_s << u"-1.25"_s << u"+0.00"_s << 5 << 0;
    QTest::newRow("-/+ plano sphere") << u"-+"_s << u"-0.00"_s << u"+0.75"_s << 0 << 3;
    // -31.00 is 124 quarters, past the last row, 120.
    QTest::newRow("outside the range") << u"--"_s << u"-31.00"_s << u"-0.50"_s << -1 << -1;
    QTest::newRow("written short") << u"--"_s << u"-1.5"_s << u"-.5"_s << 6 << 2;
    QTest::newRow("not a power") << u"--"_s << u"abc"_s << u"-0.50"_s << -1 << -1;
}

void TstPowerRules::cellOfStoredPower()
{
    QFETCH(QString, signs);
    QFETCH(QString, qj);
    QFETCH(QString, zj);
    QFETCH(int, row);
    QFETCH(int, col);
    PowerRules r(PowerRange::quarters(0, 120), PowerRange::quarters(0, 24));
    r.setSigns(signs.at(0), signs.at(1));
    int gotRow = -1, gotCol = -1;
    // cellOf returns true exactly when the row expects a cell, and the outputs must still be -1
    // otherwise.
    QCOMPARE(r.cellOf(qj, zj, &gotRow, &gotCol), row >= 0);
    QCOMPARE(gotRow, row);
    QCOMPARE(gotCol, col);
    // lensPower normalises the stored texts, so a power that lands must read back as that row's
    // and column's headings.
    if (row >= 0) {
        // What lands in a cell is what that cell saves.
        const vx::LensPower p = vx::lensPower(qj, zj);
        QCOMPARE(r.sphereText(row), p.qj);
        QCOMPARE(r.cylinderText(col), p.zj);
    }
}

// An item is the product code, the sphere, the cylinder and, with an addition, "+", the addition
// to two decimals and the upper-case eye letter; the longest, A10001-30.00-10.00+6.00L, has 24
// characters. Refused: an addition without an eye letter, negative or above 6.00, a cylinder above
// 10.00 and a sphere without a sign.
void TstPowerRules::itemNumbers_data()
{
    QTest::addColumn<QString>("qj");
    QTest::addColumn<QString>("zj");
    QTest::addColumn<QString>("addition");
    QTest::addColumn<QString>("item");    // empty: refused
    QTest::newRow("plain") << u"-1.25"_s << u"-0.50"_s << QString() << u"A10001-1.25-0.50"_s;
    // A zero cylinder is written +0.00 whichever sign it was stored with.
    QTest::newRow("plus sphere zero cylinder") << u"+1.50"_s << u"-0.00"_s << QString() << u"A10001+1.50+0.00"_s;
    QTest::newRow("minus sphere zero cylinder") << u"-1.50"_s << u"+0.00"_s << QString() << u"A10001-1.50+0.00"_s;
    QTest::newRow("right addition") << u"-1.25"_s << u"-0.50"_s << u"2.00R"_s << u"A10001-1.25-0.50+2.00R"_s;
    QTest::newRow("left addition, lower case") << u"-1.25"_s << u"-0.50"_s << u"1.5l"_s << u"A10001-1.25-0.50+1.50L"_s;
    QTest::newRow("addition with plus") << u"-1.25"_s << u"-0.50"_s << u"+2.00R"_s << u"A10001-1.25-0.50+2.00R"_s;
    QTest::newRow("longest") << u"-30.00"_s << u"-10.00"_s << u"6.00L"_s << u"A10001-30.00-10.00+6.00L"_s;
    QTest::newRow("addition without eye") << u"-1.25"_s << u"-0.50"_s << u"2.00"_s << QString();
    QTest::newRow("negative addition") << u"-1.25"_s << u"-0.50"_s << u"-2.00R"_s << QString();
    QTest::newRow("addition beyond 6") << u"-1.25"_s << u"-0.50"_s << u"6.25R"_s << QString();
    QTest::newRow("cylinder beyond 10") << u"-1.25"_s << u"-10.25"_s << QString() << QString();
    QTest::newRow("sphere without sign") << u"1.25"_s << u"-0.50"_s << QString() << QString();
}

void TstPowerRules::itemNumbers()
{
    QFETCH(QString, qj);
    QFETCH(QString, zj);
    QFETCH(QString, addition);
    QFETCH(QString, item);
    const vx::LensPower p = vx::lensPower(qj, zj, addition);
    QCOMPARE(p.ok, !item.isEmpty());
    if (!p.ok) {
        // A refused power must always carry a reason.
        QVERIFY(!p.reason.isEmpty());
        return;
    }
    const QString id = vx::lensItemNumber(u"A10001"_s, p);
    QCOMPARE(id, item);
    QVERIFY(id.size() <= 30);
    // These reading-power checks do not depend on the row: 1.5 becomes +1.50, while a minus power
    // or one above 6.00 gives an empty text.
    QCOMPARE(vx::readingItemNumber(u"G10001"_s, vx::readingPower(u"1.5"_s)), u"G10001+1.50"_s);
    QVERIFY(vx::readingPower(u"-1.50"_s).isEmpty());
    QVERIFY(vx::readingPower(u"+6.25"_s).isEmpty());
    QCOMPARE(vx::eyeName(u'R'), u"右"_s);
    QCOMPARE(vx::eyeName(u'L'), u"左"_s);
}

// A Price cell holds one non-negative number, and a blank one is empty yet ok. A QuantityPrice
// cell holds quantity/price, where a missing price or a blank quantity counts 0. Two slashes,
// letters, a negative or a lone point fail.
void TstPowerRules::cells_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("price");
    const int P = int(CellKind::Price), Q = int(CellKind::Quantity), QP = int(CellKind::QuantityPrice);
    QTest::newRow("price") << P << u"128.5"_s << false << true << 0.0 << 128.5;
    QTest::newRow("price blank") << P << u"  "_s << true << true << 0.0 << 0.0;
    QTest::newRow("price two points") << P << u"1.2.3"_s << false << false << 0.0 << 0.0;
    QTest::newRow("price with slash") << P << u"2/3"_s << false << false << 0.0 << 0.0;
    QTest::newRow("price negative") << P << u"-3"_s << false << false << 0.0 << 0.0;
    QTest::newRow("price point only") << P << u"."_s << false << false << 0.0 << 0.0;
    QTest::newRow("quantity") << Q << u"3"_s << false << true << 3.0 << 0.0;
    QTest::newRow("quantity and price") << QP << u"2/15.5"_s << false << true << 2.0 << 15.5;
    QTest::newRow("quantity alone") << QP << u"2"_s << false << true << 2.0 << 0.0;
    QTest::newRow("quantity, slash, no price") << QP << u"2/"_s << false << true << 2.0 << 0.0;
    QTest::newRow("blank quantity counts 0") << QP << u"/15"_s << false << true << 0.0 << 15.0;
    QTest::newRow("two slashes") << QP << u"1/2/3"_s << false << false << 0.0 << 0.0;
    // The quantity 2.0 here is not compared, since values are only checked on rows that are ok.
    QTest::newRow("letters") << QP << u"2/x"_s << false << false << 2.0 << 0.0;
}

void TstPowerRules::cells()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QFETCH(bool, ok);
    QFETCH(double, quantity);
    QFETCH(double, price);
    const vx::CellValue v = vx::parseCell(CellKind(kind), text);
    QCOMPARE(v.empty, empty);
    QCOMPARE(v.ok, ok);
    if (ok) {
        QCOMPARE(v.quantity, quantity);
        QCOMPARE(v.price, price);
    }
    // Only QuantityPrice accepts '/' among its typed characters.
    QCOMPARE(vx::cellChars(CellKind(kind)).contains(u'/'), kind == int(CellKind::QuantityPrice));
}

// Sphere axes differ per category: 13100 has 121 headings, 13101 81, 13106 25 and 13104 none;
// 13108 is unknown and gives null, and " 13101" is still found despite its leading blank. The list
// order and each letter with its menu code are fixed.
void TstPowerRules::categoryAxes()
{
    const vx::ProductCategory *lens = vx::productCategory(u"13100"_s);
    QVERIFY(lens);
    QCOMPARE(lens->sphere.count(), 121);
    QCOMPARE(lens->cylinder.count(), 25);
    QCOMPARE(vx::productCategory(u" 13101"_s)->sphere.count(), 81);
    QCOMPARE(vx::productCategory(u"13106"_s)->sphere.count(), 25);
    QCOMPARE(vx::productCategory(u"13104"_s)->sphere.count(), 0);
    QVERIFY(!vx::productCategory(u"13108"_s));
    QStringList order;
    for (const vx::ProductCategory &c : vx::productCategories())
        order << c.code;
    QCOMPARE(order, (QStringList{u"13100"_s, u"13101"_s, u"13106"_s, u"13104"_s, u"13105"_s, u"13102"_s,
                                 u"13103"_s, u"13107"_s}));
    QStringList letters;
    for (const vx::ProductCategory &c : vx::productCategories())
        letters << QString(c.letter) + c.menuCode;
    QCOMPARE(letters.join(u','), u"A105,B106,G111,E109,F110,C107,D108,H112"_s);
}

QTEST_GUILESS_MAIN(TstPowerRules)
#include "tst_powerrules.moc"

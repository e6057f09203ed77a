/*
 * Builds the in-memory datasets that the report tests give to the engine, each named after the
 * dataset a template reads. It also gives paths into the source tree, a fixed clock and a
 * golden-file check. Every builder returns a new MemoryDataSource by value, so each test owns its
 * rows and passes their address to a ReportEngine. The row values are chosen so tests can
 * recompute totals from the data, and several sums line up with header fields or with the figures
 * the tests search for. matchesGolden compares a rendered text with a checked-in file, or rewrites
 * that file when VX_UPDATE_GOLDEN is 1.
 */
#pragma once
// Datasets and helpers shared by the report tests.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTest>

#include "reports/engine/datasource.h"
#include "reports/engine/layout.h"
#include "reports/engine/template.h"

namespace fixtures {

using vx::FieldType;
using vx::report::MemoryDataSource;

// VX_SOURCE_DIR is a compile-time macro, so fixture and golden paths point into the source tree
// rather than the build folder, and updating goldens writes straight into the checked-in files.
inline QString sourceDir() { return QStringLiteral(VX_SOURCE_DIR); }
inline QString fixturePath(const QString &name) { return sourceDir() + QStringLiteral("/tests/reports/fixtures/") + name; }
inline QString goldenPath(const QString &name) { return sourceDir() + QStringLiteral("/tests/reports/golden/") + name; }

// 3 stores, 25 rows: enough for several pages of the small groups page.
inline MemoryDataSource sales()
{
    MemoryDataSource ds(QStringLiteral("sales"), {{QStringLiteral("md"), FieldType::String},
                                                  {QStringLiteral("pm"), FieldType::String},
                                                  {QStringLiteral("sl"), FieldType::Integer},
                                                  {QStringLiteral("je"), FieldType::Float}});
    const QStringList stores = {QStringLiteral("总店"), QStringLiteral("东门店"), QStringLiteral("西湖店")};
    // 12 + 4 + 9 gives the 25 rows; the outer loop bound of 3 has to match the length of both
    // stores and this array.
    const int perStore[] = {12, 4, 9};
    // n runs across all stores without restarting, so product names go from 1 to 25. The quantity
    // cycles 1, 2, 3 and the amount grows by 10.25 a row: n = 0 gives 100.5 and n = 24 gives
    // 346.5. The second store's rows (n = 12..15) give 223.5 + 233.75 + 244.0 + 254.25 = 955.5.
    int n = 0;
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < perStore[s]; ++i, ++n)
            ds.addRow({stores[s], QStringLiteral("镜片%1").arg(n + 1), (n % 3) + 1, 100.5 + n * 10.25});
    return ds;
}

inline MemoryDataSource notes()
{
    MemoryDataSource ds(QStringLiteral("notes"), {{QStringLiteral("code"), FieldType::String},
                                                  {QStringLiteral("memo"), FieldType::Memo}});
    const QString longText = QStringLiteral("顾客要求加急配镜，镜架需要调整鼻托并检查镜腿长度；"
                                            "取镜时请再次核对处方度数与瞳距，必要时重新验光。");
    // Thirty rows in a four-row cycle. i % 4 == 1 gets the long text twice, i % 4 == 3 gets it
    // once, and the rest get a short numbered note, so wrapping is seen at two lengths among rows
    // that fit on one line.
    for (int i = 0; i < 30; ++i) {
        QString memo = i % 4 == 1 ? longText + longText : (i % 4 == 3 ? longText : QStringLiteral("普通备注 %1").arg(i + 1));
        // The code pads i to three digits with zeros, so i = 7 ends in 007 and every code has the
        // same length.
        ds.addRow({QStringLiteral("XS20261214%1").arg(i, 3, 10, QLatin1Char('0')), memo});
    }
    return ds;
}

inline MemoryDataSource chartData()
{
    MemoryDataSource ds(QStringLiteral("chart"), {{QStringLiteral("name"), FieldType::String},
                                                  {QStringLiteral("amount"), FieldType::Float}});
    // These three amounts, in this order, are what growAndRepeat expects the laid chart item to
    // carry.
    ds.addRow({QStringLiteral("一月"), 120.0});
    ds.addRow({QStringLiteral("二月"), 80.0});
    ds.addRow({QStringLiteral("三月"), 150.5});
    return ds;
}

// A sales slip as report BB045 reads it: header (one row), lines and the prescription rows.
inline MemoryDataSource slipHeader()
{
    // A single row. rq is a DateTime and qjrq a Date, so both value kinds reach the template. ysje
    // (1286.0) and ssje (1205.5) differ, so a test can tell which one a template prints.
    MemoryDataSource ds(QStringLiteral("RFxsdd"), {
        {QStringLiteral("mdmc"), FieldType::String}, {QStringLiteral("djbh"), FieldType::String},
        {QStringLiteral("rq"), FieldType::DateTime}, {QStringLiteral("kh"), FieldType::String},
        {QStringLiteral("xm"), FieldType::String}, {QStringLiteral("sj"), FieldType::String},
        {QStringLiteral("ysje"), FieldType::Float}, {QStringLiteral("ssje"), FieldType::Float},
        {QStringLiteral("xsrm"), FieldType::String}, {QStringLiteral("qjrq"), FieldType::Date},
        {QStringLiteral("bz"), FieldType::String}});
    ds.addRow({QStringLiteral("澄瞳眼镜总店"), QStringLiteral("XS2026121400017"),
               QDateTime(QDate(2026, 12, 14), QTime(10, 42, 5)), QStringLiteral("VIP10086"),
               QStringLiteral("王小明"), QStringLiteral("13800138000"), 1286.0, 1205.5,
               QStringLiteral("李娜"), QDate(2026, 12, 17), QStringLiteral("加急，周三取镜")});
    return ds;
}

inline MemoryDataSource slipLines()
{
    MemoryDataSource ds(QStringLiteral("RFxsmx"), {
        {QStringLiteral("spbh"), FieldType::String}, {QStringLiteral("spmc"), FieldType::String},
        {QStringLiteral("pm"), FieldType::String}, {QStringLiteral("gg"), FieldType::String},
        {QStringLiteral("qj"), FieldType::String}, {QStringLiteral("zj"), FieldType::String},
        {QStringLiteral("sl"), FieldType::Float}, {QStringLiteral("dj"), FieldType::Float},
        {QStringLiteral("je"), FieldType::Float}});
    // The je column sums to 380 + 380 + 420.5 + 25 = 1205.5, equal to the header's ssje. The last
    // two rows carry null QString values for qj and zj.
    ds.addRow({QStringLiteral("JP0001"), QStringLiteral("依视路 1.60 钻晶A4 非球面"), QStringLiteral("依视路钻晶A4"),
               QStringLiteral("1.60"), QStringLiteral("-3.25"), QStringLiteral("-0.50"), 1.0, 380.0, 380.0});
    ds.addRow({QStringLiteral("JP0001"), QStringLiteral("依视路 1.60 钻晶A4 非球面"), QStringLiteral("依视路钻晶A4"),
               QStringLiteral("1.60"), QStringLiteral("-2.75"), QStringLiteral("-0.75"), 1.0, 380.0, 380.0});
    ds.addRow({QStringLiteral("JK2033"), QStringLiteral("暴龙 BJ6088 钛架 全框"), QStringLiteral("暴龙钛架"),
               QStringLiteral("BJ6088"), QString(), QString(), 1.0, 468.0, 420.5});
    ds.addRow({QStringLiteral("HL0102"), QStringLiteral("博士伦 润明护理液 500ml"), QStringLiteral("润明护理液"),
               QStringLiteral("500ml"), QString(), QString(), 1.0, 58.0, 25.0});
    return ds;
}

inline MemoryDataSource slipPrescription()
{
    MemoryDataSource ds(QStringLiteral("RFxsddyg"), {
        {QStringLiteral("yb"), FieldType::String}, {QStringLiteral("qj"), FieldType::String},
        {QStringLiteral("zj"), FieldType::String}, {QStringLiteral("zw"), FieldType::String},
        {QStringLiteral("xjg"), FieldType::String}, {QStringLiteral("tj"), FieldType::String},
        {QStringLiteral("tg"), FieldType::String}, {QStringLiteral("jyl"), FieldType::String}});
    // Two rows, one per eye as the first column's text shows; the fifth column is left as a null
    // QString in both.
    ds.addRow({QStringLiteral("右眼(R)"), QStringLiteral("-3.25"), QStringLiteral("-0.50"), QStringLiteral("180"),
               QString(), QStringLiteral("32"), QStringLiteral("18"), QStringLiteral("1.0")});
    ds.addRow({QStringLiteral("左眼(L)"), QStringLiteral("-2.75"), QStringLiteral("-0.75"), QStringLiteral("175"),
               QString(), QStringLiteral("31.5"), QStringLiteral("18"), QStringLiteral("1.0")});
    return ds;
}

// The stock query's listed rows (V_spzl_kcmx) for the count sheet BB074: n rows; the first
// three are a lens with a batch, a frame and a care product sold short (-2).
inline MemoryDataSource stockRows(int n = 3)
{
    // The three fixed rows are always added, so an n below 3 still yields three rows. Their
    // quantities 12 + 3 - 2 make 13, and each extra row adds 1.0, so n = 90 gives 13 + 87 = 100:
    // the totals bb074 expects.
    MemoryDataSource ds(QStringLiteral("RFkccx"), {
        {QStringLiteral("ckmc"), FieldType::String}, {QStringLiteral("spbh"), FieldType::String},
        {QStringLiteral("spmc"), FieldType::String}, {QStringLiteral("ph"), FieldType::String},
        {QStringLiteral("dw"), FieldType::String}, {QStringLiteral("sl"), FieldType::Float},
        {QStringLiteral("ysj"), FieldType::Float}, {QStringLiteral("cbje"), FieldType::Float},
        {QStringLiteral("ysje"), FieldType::Float}, {QStringLiteral("tm"), FieldType::String}});
    ds.addRow({QStringLiteral("总店仓"), QStringLiteral("JP0001"), QStringLiteral("依视路 1.60 钻晶A4 -3.25/-0.50"),
               QStringLiteral("P2026"), QStringLiteral("片"), 12.0, 380.0, 1200.0, 4560.0, QStringLiteral("JP0001-3.25-0.50")});
    ds.addRow({QStringLiteral("总店仓"), QStringLiteral("JK2033"), QStringLiteral("暴龙 BJ6088 钛架 全框"), QString(),
               QStringLiteral("副"), 3.0, 468.0, 600.0, 1404.0, QStringLiteral("JK2033")});
    ds.addRow({QStringLiteral("总店仓"), QStringLiteral("HL0102"), QStringLiteral("博士伦 润明护理液 500ml"), QString(),
               QStringLiteral("瓶"), -2.0, 58.0, -50.0, -116.0, QStringLiteral("HL0102")});
    // Extra rows take codes from 1000 + i padded to four digits (i = 3 gives JP1003), used both as
    // the code and as the tm value.
    for (int i = 3; i < n; ++i)
        ds.addRow({QStringLiteral("总店仓"), QStringLiteral("JP%1").arg(1000 + i, 4, 10, QLatin1Char('0')),
                   QStringLiteral("镜片 %1").arg(i), QString(), QStringLiteral("片"), 1.0, 100.0, 50.0, 100.0,
                   QStringLiteral("JP%1").arg(1000 + i, 4, 10, QLatin1Char('0'))});
    return ds;
}

// The stock distribution and supplier stock windows' rows (RFkcfb): two warehouses of one
// frame model and a lens line.
inline MemoryDataSource spreadRows()
{
    // Quantities 7 + 230 + 4 make 241 and costs 560 + 18400 + 200 make 19160, the figures
    // stockSpreadReports looks for. The first two rows hold the same item in two warehouses, so a
    // report summing over warehouses and one listing them print different lines.
    MemoryDataSource ds(QStringLiteral("RFkcfb"), {
        {QStringLiteral("ckmc"), FieldType::String}, {QStringLiteral("flbhm"), FieldType::String},
        {QStringLiteral("spmc"), FieldType::String}, {QStringLiteral("pppm"), FieldType::String},
        {QStringLiteral("kcsl"), FieldType::Float}, {QStringLiteral("cbje"), FieldType::Float}});
    ds.addRow({QStringLiteral("分店仓"), QStringLiteral("镜架"), QStringLiteral("暴龙BL1"), QStringLiteral("暴龙BL1"), 7.0, 560.0});
    ds.addRow({QStringLiteral("总店仓"), QStringLiteral("镜架"), QStringLiteral("暴龙BL1"), QStringLiteral("暴龙BL1"), 230.0, 18400.0});
    ds.addRow({QStringLiteral("总店仓"), QStringLiteral("镜片"), QStringLiteral("依视路钻晶+1.50-0.50"),
               QStringLiteral("依视路钻晶"), 4.0, 200.0});
    return ds;
}

// The title row of the stock windows' reports: bt, fbt (a subtitle), yc ("1" leaves costs out).
inline MemoryDataSource reportTitle(const QString &title, const QString &subtitle, const QString &hideCost)
{
    // yc is a string column, not a boolean; per the comment above, the value "1" leaves costs out.
    MemoryDataSource ds(QStringLiteral("RFbt"), {{QStringLiteral("bt"), FieldType::String},
                                                 {QStringLiteral("fbt"), FieldType::String},
                                                 {QStringLiteral("yc"), FieldType::String}});
    ds.addRow({title, subtitle, hideCost});
    return ds;
}

// SP_KCZBXS's rows for the matrix reports: three spheres of one cylinder range (second: 2.25 -
// 6.00), NULL where the model has no stock row.
inline MemoryDataSource matrixRows(bool secondCylinders)
{
    // The first range has columns q = 0..8 and the second q = 9..24. Each column is named z plus q
    // * 25 padded to three digits, so q = 0 gives z000, q = 9 gives z225 and q = 24 gives z600.
    const int low = secondCylinders ? 9 : 0, high = secondCylinders ? 24 : 8;
    MemoryDataSource ds(QStringLiteral("RFzbxs"), {{QStringLiteral("hh"), FieldType::Integer},
                                                   {QStringLiteral("qj"), FieldType::String}});
    for (int q = low; q <= high; ++q)
        ds.addColumn(QStringLiteral("z%1").arg(q * 25, 3, 10, QLatin1Char('0')), FieldType::Float);
    for (int hh : {5, 7, 8}) {
        // qj is a minus sign followed by (hh - 1) * 0.25 with two decimals: hh = 5, 7 and 8 give
        // -1.00, -1.50 and -1.75.
        QVariantList row{hh, QStringLiteral("-%1").arg((hh - 1) * 0.25, 0, 'f', 2)};
        // A cell holds hh + q when (q - low) % 3 equals hh % 3, and a null QVariant otherwise. In
        // the first range, hh = 5 fills q = 2, 5, 8 with 7, 10, 13. The three rows sum to 30 + 33
        // + 39 = 102 in the first range and 110 + 115 + 125 = 350 in the second.
        for (int q = low; q <= high; ++q)
            row << ((q - low) % 3 == hh % 3 ? QVariant(double(hh + q)) : QVariant());
        ds.addRow(row);
    }
    return ds;
}

// The one-column title that BB074 and BB083 read; only bt is set.
inline MemoryDataSource reportTitle(const QString &title)
{
    MemoryDataSource ds(QStringLiteral("RFbt"), {{QStringLiteral("bt"), FieldType::String}});
    ds.addRow({title});
    return ds;
}

// Passed to setNow, so printed dates and times are the same on every run and match the golden
// files.
inline QDateTime fixedNow() { return QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0)); }

// Compares with the golden file, or rewrites it when VX_UPDATE_GOLDEN=1.
inline bool matchesGolden(const QString &name, const QString &actual, QString *diff)
{
    const QString path = goldenPath(name);
    // In update mode the actual text is written and the function returns true without comparing,
    // so such a run never fails on content. The folder is created first because a new golden may
    // be the first file in it.
    if (qEnvironmentVariableIntValue("VX_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // diff must be non-null: every failing path writes to it.
        if (!f.open(QIODevice::WriteOnly)) { *diff = QStringLiteral("cannot write ") + path; return false; }
        f.write(actual.toUtf8());
        return true;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *diff = QStringLiteral("missing golden file %1 (run with VX_UPDATE_GOLDEN=1)").arg(path);
        return false;
    }
    // Both texts are split on '\n' and compared up to the longer count. value() returns an empty
    // string past the end, so an extra or missing line shows as a mismatch against empty. Only the
    // first differing line is reported, numbered from 1.
    const QStringList want = QString::fromUtf8(f.readAll()).split(u'\n');
    const QStringList got = actual.split(u'\n');
    for (int i = 0; i < qMax(want.size(), got.size()); ++i) {
        if (want.value(i) != got.value(i)) {
            *diff = QStringLiteral("%1 line %2:\n  want: %3\n  got:  %4").arg(name).arg(i + 1).arg(want.value(i), got.value(i));
            return false;
        }
    }
    return true;
}

} // namespace fixtures

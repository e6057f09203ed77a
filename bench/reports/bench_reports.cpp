// A 10,000-line report laid out and written to PDF, beside a baseline that draws the same text
// lines straight into a PDF with QPainter. Figures: pages per second by the wall clock (real time,
// not CPU time: painting and writing wait on more than the CPU) and the ratio to baseline.
#include <benchmark/benchmark.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "reports/engine/datasource.h"
#include "reports/engine/layout.h"
#include "reports/engine/render.h"

using namespace vx::report;

namespace {

// Number of data rows in the report, also the row bound the baseline loops over, so all three
// benchmarks lay out the same 10,000 lines.
constexpr int kRows = 10000;

const char *const kTemplate = R"(<report version="1" name="bench">
  <page size="A4" left="10" top="10" right="10" bottom="10"/>
  <total name="PageSum" kind="sum" expression="lines.je" band="rows" reset="page"/>
  <band type="pageHeader" height="7">
    <text x="0" y="0" w="30" h="6" text="单号" frame="b"/>
    <text x="30" y="0" w="90" h="6" text="品名规格" frame="b"/>
    <text x="120" y="0" w="30" h="6" text="数量" align="right" frame="b"/>
    <text x="150" y="0" w="40" h="6" text="金额" align="right" frame="b"/>
  </band>
  <band type="masterData" name="rows" dataset="lines" height="5">
    <text x="0" y="0" w="30" h="5" text="[lines.djbh]"/>
    <text x="30" y="0" w="90" h="5" text="[lines.spmc]"/>
    <text x="120" y="0" w="30" h="5" text="[lines.sl]" align="right"/>
    <text x="150" y="0" w="40" h="5" text="[lines.je]" format="#,##0.00" align="right"/>
  </band>
  <band type="pageFooter" height="6">
    <text x="0" y="0" w="90" h="6" text="本页 [FormatFloat('#,##0.00', PageSum)]"/>
    <text x="90" y="0" w="100" h="6" text="第[Page]页 共[TotalPages]页" align="right"/>
  </band>
</report>)";

// Builds the data source once, on the first call, through a function-local static, so the 10,000
// rows are not rebuilt in any timed loop and every benchmark reads the same rows. For example, row
// 12 gets djbh "XS00000012", sl = 12 % 5 + 1 = 3 and je = 100.25 + 12 = 112.25.
MemoryDataSource &lines()
{
    static MemoryDataSource ds = [] {
        MemoryDataSource d(QStringLiteral("lines"), {{QStringLiteral("djbh"), vx::FieldType::String},
                                                     {QStringLiteral("spmc"), vx::FieldType::String},
                                                     {QStringLiteral("sl"), vx::FieldType::Integer},
                                                     {QStringLiteral("je"), vx::FieldType::Float}});
        for (int i = 0; i < kRows; ++i)
            d.addRow({QStringLiteral("XS%1").arg(i, 8, 10, QLatin1Char('0')),
                      QStringLiteral("依视路 1.60 钻晶A4 非球面 %1").arg(i % 97), i % 5 + 1, 100.25 + i % 1000});
        return d;
    }();
    return ds;
}

// Parses the template and runs the engine on every call, so template loading counts in the timed
// figure. The engine gets a pointer to the shared static source, not a copy of the rows.
ReportDocument layOut()
{
    ReportEngine e(loadTemplate(QByteArray(kTemplate)));
    e.addDataSource(&lines());
    return e.run();
}

// Sums the pages of every iteration. kIsRate turns that total into pages per second over the
// measured time. DoNotOptimize keeps the laid-out document observable, so the layout is not
// dropped as unused.
void BM_ReportLayout(benchmark::State &state)
{
    qint64 pages = 0;
    for (auto _ : state) {
        const ReportDocument doc = layOut();
        pages += doc.pages.size();
        benchmark::DoNotOptimize(doc.pages.size());
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

// Each iteration lays out again and overwrites the same file in a temporary directory, which is
// removed when the benchmark returns.
void BM_ReportToPdf(benchmark::State &state)
{
    QTemporaryDir dir;
    qint64 pages = 0;
    for (auto _ : state) {
        const ReportDocument doc = layOut();
        exportPdf(doc, dir.filePath("report.pdf"));
        pages += doc.pages.size();
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

// The same text lines, positioned by hand and drawn with QPainter into a PDF.
void BM_BaselinePdf(benchmark::State &state)
{
    // Reads the same static rows as the report, so both sides draw identical values.
    QTemporaryDir dir;
    const MemoryDataSource &ds = lines();
    qint64 pages = 0;
    for (auto _ : state) {
        // A new writer on each iteration, so every pass writes a complete, fresh PDF to the same
        // path.
        QPdfWriter writer(dir.filePath("baseline.pdf"));
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        QFont font(defaultFontFamily());
        font.setPointSizeF(9);
        p.setFont(font);
        // Device dots per millimetre at 600 dpi: 600 / 25.4 ≈ 23.62. Every millimetre position
        // below is scaled by it.
        const double px = 600 / 25.4;
        // Rows that fit in the template's body: 297 mm minus 20 mm of margins, 7 mm of header and
        // 6 mm of footer leaves 264 mm; 264 / 5 = 52.8, so 52 rows. 10,000 rows then take 193
        // pages, the last holding 16.
        const int perPage = int((297 - 20 - 7 - 6) / 5);
        int page = 0;
        for (int r = 0; r < kRows; r += perPage) {
            // The writer already has a first page open, so a new page is started only before the
            // second and later pages.
            if (page++ > 0)
                writer.newPage();
            // The first row starts below the 10 mm top margin plus the 7 mm header.
            double y = 17;
            const QStringList head = {QStringLiteral("单号"), QStringLiteral("品名规格"), QStringLiteral("数量"), QStringLiteral("金额")};
            // Column left edges are the template's x offsets shifted by the 10 mm left margin; the
            // widths match the template's w values.
            const double xs[] = {10, 40, 130, 160}, ws[] = {30, 90, 30, 40};
            for (int c = 0; c < 4; ++c)
                p.drawText(QRectF(xs[c] * px, 10 * px, ws[c] * px, 6 * px), Qt::AlignVCenter, head[c]);
            for (int i = r; i < qMin(kRows, r + perPage); ++i, y += 5) {
                for (int c = 0; c < 4; ++c)
                    p.drawText(QRectF(xs[c] * px, y * px, ws[c] * px, 5 * px), Qt::AlignVCenter,
                               c == 3 ? QString::number(ds.value(i, 3).toDouble(), 'f', 2) : ds.value(i, c).toString());
            }
            // Footer box at 297 − 10 − 6 = 281 mm, holding only the page number.
            p.drawText(QRectF(100 * px, 281 * px, 100 * px, 6 * px), Qt::AlignRight,
                       QStringLiteral("第%1页").arg(page));
        }
        // Ending the painter finishes the PDF file inside the timed iteration.
        p.end();
        pages += page;
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

} // namespace

// All three run with millisecond units and wall-clock time, so the pages_per_s rates are
// comparable.
BENCHMARK(BM_BaselinePdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReportLayout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Without a display, fonts and painting need a platform plugin. The offscreen one is chosen
    // unless the caller already set one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The GUI application must exist before any font, QPdfWriter or QPainter is made in the
    // benchmarks.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

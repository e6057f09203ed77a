/*
 * Builds a ReportTemplate that prints a grid as a plain table from a dataset name, its columns and
 * a few texts. The bands are a title, a column-title band repeated on every page, a growing data
 * band with one cell per column, an optional totals band and a page-number footer. The column
 * widths are summed once to choose the orientation and one scale factor. The caption, value and
 * total cells of each column are then placed at the same running x, so the three bands line up
 * column by column.
 */
#include "reports/engine/gridreport.h"

#include "reports/engine/expression.h"

#include <QColor>

namespace vx::report {

namespace {

constexpr double kLine = 6.0;        // a row, mm
constexpr double kHead = 7.0;        // the column titles
constexpr double kMargin = 10.0;

// A caption or a total is printed as typed: a '[' in it starts no expression.
QString literalMemo(const QString &text)
{
    // Each '[' becomes '[[' so the memo parser prints it literally: a caption "Qty [kg]" becomes
    // "Qty [[kg]".
    QString out = text;
    return out.replace(u'[', QStringLiteral("[["));
}

// Shared cell shape: a framed 9-point text item at the given x and width, at the top of its band
// and vertically centred; callers change frame, font or fill afterwards.
ReportItem cell(double x, double w, double h, const QString &memo, int align)
{
    ReportItem it;
    it.kind = ReportItem::Text;
    it.geometry = QRectF(x, 0, w, h);
    it.text = memo;
    it.align = align | Qt::AlignVCenter;
    it.frame = FrameAll;
    it.font.size = 9;
    return it;
}

} // namespace

ReportTemplate gridReportTemplate(const QString &dataset, const QList<GridReportColumn> &columns,
                                  const GridReportTexts &texts)
{
    ReportTemplate t = emptyTemplate();
    t.name = dataset;
    t.page.left = t.page.right = t.page.top = t.page.bottom = kMargin;
    // A width below 1 mm counts as 1 mm here and when the cells are placed, so the sum and the
    // drawn widths agree.
    double wanted = 0;
    for (const GridReportColumn &c : columns)
        wanted += qMax(1.0, c.width);
    t.page.landscape = wanted > t.page.pageWidth() - 2 * kMargin;
    // Room is read after landscape is set, so it is the width of the chosen orientation. With room
    // 270 and wanted 360 the scale is 0.75, and a 40 mm column prints 30 mm wide.
    const double room = t.page.pageWidth() - 2 * kMargin;
    const double scale = wanted > room ? room / wanted : 1.0;
    // The texts go in quoted as string literals, so quotes or brackets in a title are printed
    // rather than parsed.
    t.variables = {{QStringLiteral("CompanyName"), quoteLiteral(texts.title)},
                   {QStringLiteral("printdate"), quoteLiteral(texts.subtitle)}};

    ReportBand title;
    title.type = ReportBand::ReportTitle;
    title.height = 18;
    ReportItem name = cell(0, room, 9, QStringLiteral("[CompanyName]"), Qt::AlignHCenter);
    name.frame = 0;
    name.font.size = 14;
    name.font.bold = true;
    ReportItem date = cell(0, room, 6, QStringLiteral("[printdate]"), Qt::AlignLeft);
    date.frame = 0;
    date.geometry.moveTop(10);
    title.items = {name, date};

    ReportBand head;
    head.type = ReportBand::DataHeader;
    head.height = kHead;
    head.repeatOnEveryPage = true;
    ReportBand rows;
    rows.type = ReportBand::MasterData;
    rows.name = QStringLiteral("rows");
    rows.dataset = dataset;
    rows.height = kLine;
    rows.canGrow = true;
    ReportBand sums;
    sums.type = ReportBand::DataFooter;
    sums.height = kLine;
    double x = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const GridReportColumn &c = columns.at(i);
        const double w = qMax(1.0, c.width) * scale;
        const int align = c.alignRight ? Qt::AlignRight : Qt::AlignLeft;
        ReportItem caption = cell(x, w, kHead, literalMemo(c.caption), Qt::AlignHCenter);
        caption.font.bold = true;
        caption.fill = QColor(0xe8, 0xe8, 0xe8);
        head.items << caption;
        ReportItem value = cell(x, w, kLine, QStringLiteral("[%1.%2]").arg(dataset, c.field), align);
        value.wordWrap = true;
        value.canGrow = true;
        rows.items << value;
        // value(i) gives empty text for columns beyond the end of totals, so a short totals list
        // leaves the later cells blank.
        sums.items << cell(x, w, kLine, literalMemo(texts.totals.value(i)), align);
        x += w;
    }

    ReportBand foot;
    foot.type = ReportBand::PageFooter;
    foot.height = 8;
    ReportItem page = cell(0, room, 6, QStringLiteral("第[Page]页"), Qt::AlignHCenter);
    page.frame = 0;
    page.geometry.moveTop(2);
    foot.items = {page};

    t.bands = {title, head, rows};
    if (!texts.totals.isEmpty())
        t.bands << sums;
    t.bands << foot;
    return t;
}

} // namespace vx::report

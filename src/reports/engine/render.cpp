/*
 * Turns laid-out pages into output. paintPage draws every item kind through a Mapper that converts
 * millimetres to device units, and renderPage, exportPdf, exportPng and the HTML image embedding
 * all go through it, so preview, image and PDF share one drawing path. The PDF export paints every
 * page into one file at 600 dpi, and the PNG export writes one image file per page. The CSV and
 * plain-text exports use only text items, grouped into rows by textRows. The HTML export places
 * each item as an absolutely positioned box in millimetres. findText searches item texts for the
 * viewer.
 */
#include "reports/engine/render.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

#include "reports/engine/expression.h"

namespace vx::report {

namespace {

// Scales millimetres to device units: sx and sy are dots per millimetre (dpi / 25.4), so at 300
// dpi one millimetre is about 11.81 dots and a 10 mm edge about 118.1. len serves lengths that
// belong to no single axis, such as pen widths, by averaging both scales.
struct Mapper {
    double sx, sy;
    QPointF pt(double x, double y) const { return QPointF(x * sx, y * sy); }
    QRectF rect(const QRectF &r) const { return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy); }
    double len(double mm) const { return mm * (sx + sy) / 2; }
};

// Pen widths never fall below one device unit, so a 0.2 mm line at 96 dpi (about 0.76 units) is
// drawn one unit wide. The flat cap ends each line exactly at its end points, so frame sides and
// rules do not overshoot their corners by half the pen width.
QPen penFor(const Mapper &m, double widthMm, const QColor &color)
{
    QPen pen(color);
    pen.setWidthF(qMax(1.0, m.len(widthMm)));
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Draws only the sides whose bits are set in frame, each as its own line, so items with partial
// frames, such as top and bottom only, can join into table grids.
void drawFrame(QPainter &p, const Mapper &m, const LaidItem &it)
{
    if (!it.frame)
        return;
    p.setPen(penFor(m, it.lineWidth, it.color));
    const QRectF r = m.rect(it.rect);
    if (it.frame & FrameLeft) p.drawLine(r.topLeft(), r.bottomLeft());
    if (it.frame & FrameTop) p.drawLine(r.topLeft(), r.topRight());
    if (it.frame & FrameRight) p.drawLine(r.topRight(), r.bottomRight());
    if (it.frame & FrameBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
}

// Fonts and their metrics on the painter's device, set only when the next item needs another.
struct TextPainter {
    QPainter &p;
    struct Entry { QFont font; QFontMetricsF metrics; };
    // Fonts already made, keyed by their FontSpec and searched linearly.
    QList<std::pair<FontSpec, Entry>> fonts;
    // Index of the font the painter currently has, or -1 when it is unknown and the next use must
    // call setFont.
    int current = -1;

    // Returns the metrics for spec and leaves its font set on the painter. When the previous text
    // item used the same font, it returns without touching the painter. A font seen before is set
    // again from the cache. A new one is made once, and its metrics are measured on the painter's
    // device.
    const QFontMetricsF &use(const FontSpec &spec)
    {
        // Two specs count as the same font only when size, bold, italic, underline and family all
        // match.
        auto same = [](const FontSpec &a, const FontSpec &b) {
            return a.size == b.size && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline
                && a.family == b.family;
        };
        if (current >= 0 && same(fonts[current].first, spec))
            return fonts[current].second.metrics;
        int found = -1;
        for (int i = 0; i < fonts.size(); ++i)
            if (same(fonts[i].first, spec)) { found = i; break; }
        if (found < 0) {
            const QFont f = makeFont(spec);
            p.setFont(f);
            fonts.append({spec, Entry{f, QFontMetricsF(f, p.device())}});
            found = int(fonts.size()) - 1;
        } else {
            p.setFont(fonts[found].second.font);
        }
        current = found;
        return fonts[found].second.metrics;
    }
};

// Fills the box, draws each pre-broken line, then the frame, so the frame lies over both the fill
// and the text. An item whose lines are empty, or are a single empty string, still gets its fill
// and frame; only the font and text steps are skipped.
void drawText(TextPainter &tp, const Mapper &m, const LaidItem &it)
{
    QPainter &p = tp.p;
    const QRectF r = m.rect(it.rect);
    if (it.fill.isValid())
        p.fillRect(r, it.fill);
    if (!it.lines.isEmpty() && !(it.lines.size() == 1 && it.lines.first().isEmpty())) {
        const QFontMetricsF &fm = tp.use(it.font);
        p.setPen(it.color);
        const double padX = kTextPadX, padY = kTextPadY;
        // Vertical placement is worked out in millimetres before mapping. With top alignment the
        // block starts padY below the box, with bottom alignment it ends padY above the bottom,
        // and centring ignores the padding. Example: a 10 mm box with two centred 4 mm lines
        // starts its text at y + 1.
        const double blockH = it.lines.size() * it.lineHeight;
        double top = it.rect.y() + padY;
        if (it.align & Qt::AlignVCenter) top = it.rect.y() + (it.rect.height() - blockH) / 2;
        else if (it.align & Qt::AlignBottom) top = it.rect.bottom() - padY - blockH;
        // Clipping costs a path per item in a PDF: only text taller than its box needs it.
        const bool clip = blockH > it.rect.height() + 0.01;
        // The clip is widened by one device unit on each side so glyphs touching the box border
        // keep their edge pixels.
        if (clip) {
            p.save();
            p.setClipRect(r.adjusted(-1, -1, 1, 1));
        }
        // Only the horizontal alignment bits are kept; each line is centred vertically within its
        // own line slot.
        const int h = it.align & (Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignRight);
        for (int i = 0; i < it.lines.size(); ++i) {
            const QRectF lr = m.rect(QRectF(it.rect.x() + padX, top + i * it.lineHeight,
                                            it.rect.width() - 2 * padX, it.lineHeight));
            // The breaks were found at the layout's resolution; a device that rounds glyph
            // advances may need the line a little narrower to stay inside its box.
            const double advance = fm.horizontalAdvance(it.lines[i]);
            // A line that is too wide is squeezed horizontally to exactly the slot width, so it
            // starts at the slot's left whatever the alignment. For example, an advance of 105
            // units in a 100-unit slot is scaled by about 0.952. The save and restore keep the
            // scale from reaching the next line.
            if (advance > lr.width() && lr.width() > 0) {
                p.save();
                p.translate(lr.topLeft());
                p.scale(lr.width() / advance, 1.0);
                p.drawText(QRectF(0, 0, advance, lr.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           it.lines[i]);
                p.restore();
            } else {
                // TextDontClip lets glyph parts extend past the line slot; any clipping is done
                // once for the whole box.
                p.drawText(lr, h | Qt::AlignVCenter | Qt::TextDontClip | Qt::TextSingleLine, it.lines[i]);
            }
        }
        if (clip)
            p.restore();
    }
    drawFrame(p, m, it);
}

// Bars are stored relative to the item's corner. Each is shifted by the item's top-left in
// millimetres, then filled without an outline so module widths stay exact. The save and restore
// give the following items back the painter's pen, brush and font.
void drawBarcode(QPainter &p, const Mapper &m, const LaidItem &it)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(it.color);
    for (const QRectF &b : it.bars)
        p.drawRect(m.rect(b.translated(it.rect.topLeft())));
    // The readable text is skipped for QR symbols, for empty text and when lineHeight is negative.
    if (it.lineHeight >= 0 && !it.text.isEmpty() && it.symbology != u"qr") {
        QFont f = makeFont(it.font);
        p.setFont(f);
        p.setPen(it.color);
        // The text band is as tall as the point size in millimetres (0.3528 mm per point) times
        // 1.3, about 4.13 mm at 9 pt. It lies inside the item rect along its bottom edge.
        const double th = it.font.size * 0.3528 * 1.3;
        const QRectF tr(it.rect.x(), it.rect.bottom() - th, it.rect.width(), th);
        p.drawText(m.rect(tr), Qt::AlignCenter | Qt::TextDontClip, it.text);
    }
    p.restore();
}

// Draws the frame and axes, then one bar or line point per value, with its label below the plot
// and its value above it. The plot is the item rect inset 2 mm on each side, with one label height
// kept free above and below for those labels.
void drawChart(QPainter &p, const Mapper &m, const LaidItem &it)
{
    p.save();
    drawFrame(p, m, it);
    const double labelH = it.font.size * 0.3528 * 1.4;
    const QRectF plot(it.rect.x() + 2, it.rect.y() + 2 + labelH, it.rect.width() - 4, it.rect.height() - 4 - 2 * labelH);
    // Both extremes start at zero, so the range always includes the baseline. For values {-5, 15},
    // minV is -5, maxV is 15 and span is 20, which puts zero a quarter of the way up the plot.
    // When all values are zero the span is set to 1, avoiding a division by zero.
    double maxV = 0, minV = 0;
    for (double v : it.values) { maxV = std::max(maxV, v); minV = std::min(minV, v); }
    const double span = maxV - minV > 0 ? maxV - minV : 1;
    auto yOf = [&](double v) { return plot.bottom() - (v - minV) / span * plot.height(); };
    p.setPen(penFor(m, 0.2, Qt::black));
    p.drawLine(m.pt(plot.left(), plot.top()), m.pt(plot.left(), plot.bottom()));
    // The zero line is drawn before the empty check, so a chart without values still shows its
    // axes; the early return restores the painter.
    p.drawLine(m.pt(plot.left(), yOf(0)), m.pt(plot.right(), yOf(0)));
    const int n = int(it.values.size());
    if (n == 0) { p.restore(); return; }
    // Each value gets an equal slot. A bar takes the middle 70 percent of its slot and grows up or
    // down from the zero line, so negative values hang below it.
    const double slot = plot.width() / n;
    QFont f = makeFont(it.font);
    p.setFont(f);
    QPolygonF poly;
    for (int i = 0; i < n; ++i) {
        const double cx = plot.left() + slot * (i + 0.5);
        const double v = it.values[i];
        if (it.chartType == u"line") {
            poly << m.pt(cx, yOf(v));
        } else {
            const QRectF bar(cx - slot * 0.35, std::min(yOf(v), yOf(0)), slot * 0.7, std::abs(yOf(v) - yOf(0)));
            // A black or invalid item colour falls back to a fixed bar colour; any other colour is
            // used as set.
            p.fillRect(m.rect(bar), it.color.isValid() && it.color != Qt::black ? it.color : QColor(0x4a, 0x7e, 0xbb));
        }
        p.setPen(Qt::black);
        p.drawText(m.rect(QRectF(cx - slot / 2, plot.bottom() + 0.5, slot, labelH)),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, it.labels.value(i));
        // The value label sits above the bar top for positive values and above the zero line for
        // negative ones, formatted with the pattern 0.##.
        p.drawText(m.rect(QRectF(cx - slot / 2, yOf(std::max(v, 0.0)) - labelH, slot, labelH)),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextDontClip, displayText(v, QStringLiteral("0.##")));
    }
    // Line charts collect their points in the loop and draw one polyline afterwards, over the
    // labels, in the fixed chart colour.
    if (!poly.isEmpty()) {
        p.setPen(penFor(m, 0.4, QColor(0x4a, 0x7e, 0xbb)));
        p.drawPolyline(poly);
    }
    p.restore();
}

// One row of text items for the flat exports: its page, its top edge rounded to 0.1 mm, and its
// items from left to right. The pointers point into the document, which must outlive the rows.
struct TextRow {
    int page;
    double y;
    QList<const LaidItem *> items;
};

// Text items grouped by page and top edge (to a tenth of a millimetre), left to right.
QList<TextRow> textRows(const ReportDocument &doc)
{
    QList<TextRow> rows;
    for (int p = 0; p < doc.pages.size(); ++p) {
        QList<const LaidItem *> items;
        for (const LaidItem &it : doc.pages[p].items)
            if (it.kind == ReportItem::Text)
                items.append(&it);
        // Sorting on the top edge in tenths of a millimetre lets items a few hundredths apart
        // share a row. For example, tops of 19.98 and 20.04 both become 200 and are then ordered
        // by x. stable_sort keeps document order for items with equal top and left.
        std::stable_sort(items.begin(), items.end(), [](const LaidItem *a, const LaidItem *b) {
            const long ya = std::lround(a->rect.y() * 10), yb = std::lround(b->rect.y() * 10);
            return ya != yb ? ya < yb : a->rect.x() < b->rect.x();
        });
        for (const LaidItem *it : items) {
            const double y = std::round(it->rect.y() * 10) / 10;
            // A new row starts on a new page or a new rounded top; because the items are sorted,
            // equal tops are adjacent.
            if (rows.isEmpty() || rows.last().page != p || rows.last().y != y)
                rows.append({p, y, {}});
            rows.last().items.append(it);
        }
    }
    return rows;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles inner quotes, so
// a"b becomes "a""b"; plain text stays unquoted.
QString csvField(const QString &s)
{
    if (s.contains(u',') || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r'))
        return u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return s;
}

// Formats a length for CSS with two decimals: 12.3456 becomes 12.35mm.
QString mm(double v) { return QString::number(std::round(v * 100) / 100, 'f', 2) + QStringLiteral("mm"); }

} // namespace

// Draws items in list order, so later items cover earlier ones. The painter is saved and restored
// around the page, so render hints and pens do not reach the caller.
void paintPage(QPainter &p, const LaidPage &page, double dpiX, double dpiY)
{
    const Mapper m{dpiX / 25.4, dpiY / 25.4};
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    TextPainter tp{p, {}, -1};
    for (const LaidItem &it : page.items) {
        if (it.kind != ReportItem::Text)
            tp.current = -1;   // other items may change the painter's font
        switch (it.kind) {
        case ReportItem::Text:
            drawText(tp, m, it);
            break;
        case ReportItem::Line:
            p.setPen(penFor(m, it.lineWidth, it.color));
            // A line runs from its rect's top-left to its bottom-right corner, so a negative width
            // or height draws the other diagonal, and a zero one gives a horizontal or vertical
            // rule.
            p.drawLine(m.pt(it.rect.left(), it.rect.top()), m.pt(it.rect.right(), it.rect.bottom()));
            break;
        case ReportItem::Rect: {
            const QRectF r = m.rect(it.rect);
            if (it.fill.isValid())
                p.fillRect(r, it.fill);
            p.setPen(penFor(m, it.lineWidth, it.color));
            // The brush is cleared so drawRect does not fill again with a brush left by an earlier
            // item.
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            break;
        }
        case ReportItem::Picture:
            if (!it.image.isNull()) {
                const QRectF r = m.rect(it.rect);
                // The picture is scaled to fit the box with its aspect ratio kept, then centred; a
                // null image draws nothing but the frame.
                const QSizeF s = QSizeF(it.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                p.drawImage(QRectF(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2,
                                   s.width(), s.height()), it.image);
            }
            drawFrame(p, m, it);
            break;
        case ReportItem::Barcode:
            drawBarcode(p, m, it);
            break;
        case ReportItem::Chart:
            drawChart(p, m, it);
            break;
        }
    }
    p.restore();
}

void paintPage(QPainter &p, const LaidPage &page)
{
    // Takes the resolution from the device's logical dpi in each direction.
    QPaintDevice *d = p.device();
    paintPage(p, page, d->logicalDpiX(), d->logicalDpiY());
}

QImage renderPage(const LaidPage &page, double dpi)
{
    // Pixel size follows from millimetres and dpi: A4 at 150 dpi is 210 / 25.4 × 150 ≈ 1240 by
    // 1754 pixels. Each side is at least one pixel, so a zero-sized page still yields an image.
    const int w = int(std::lround(page.width / 25.4 * dpi));
    const int h = int(std::lround(page.height / 25.4 * dpi));
    QImage img(qMax(1, w), qMax(1, h), QImage::Format_RGB32);
    // The dots-per-metre values store the resolution in the image, so a saved PNG keeps it; 150
    // dpi is about 5906 dots per metre.
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    // The pixels of a new QImage are uninitialised, so the image is filled white before painting.
    img.fill(Qt::white);
    QPainter p(&img);
    // The resolution is passed explicitly, so item sizes follow dpi rather than the image's own
    // logical dpi.
    paintPage(p, page, dpi, dpi);
    p.end();
    return img;
}

// Writes all pages into one PDF at 600 dpi with zero margins, so page coordinates start at the
// paper corner, as paintPage expects.
bool exportPdf(const ReportDocument &doc, const QString &path, QString *error, const QString &title)
{
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("vxerp"));
    if (!title.isEmpty())
        writer.setTitle(title);
    // The first page's size must be set before begin(), which opens that page. With no pages,
    // value(0) yields a default LaidPage of 210 × 297 mm.
    const LaidPage first = doc.pages.value(0);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(first.width, first.height), QPageSize::Millimeter));
    QPainter p;
    if (!p.begin(&writer)) {
        if (error) *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    for (int i = 0; i < doc.pages.size(); ++i) {
        // Each later page takes its own size, set before newPage, so one document can mix paper
        // sizes and orientations.
        if (i > 0) {
            writer.setPageSize(QPageSize(QSizeF(doc.pages[i].width, doc.pages[i].height), QPageSize::Millimeter));
            writer.newPage();
        }
        paintPage(p, doc.pages[i], writer.resolution(), writer.resolution());
    }
    p.end();
    // After end(), a missing file is reported as a write failure.
    if (!QFileInfo(path).exists()) {
        if (error) *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// Renders page by page and stops at the first file that cannot be saved; files already written
// stay. A document with no pages writes nothing and returns true.
bool exportPng(const ReportDocument &doc, const QString &path, double dpi, QString *error)
{
    const QFileInfo fi(path);
    for (int i = 0; i < doc.pages.size(); ++i) {
        // For out.png, the second page goes to out_2.png and the third to out_3.png.
        // completeBaseName keeps inner dots, so a.b.png gives a.b_2.png.
        const QString name = i == 0 ? path
                                    : fi.path() + u'/' + fi.completeBaseName() + QStringLiteral("_%1.").arg(i + 1) + fi.suffix();
        if (!renderPage(doc.pages[i], dpi).save(name, "PNG")) {
            if (error) *error = QStringLiteral("cannot write %1").arg(name);
            return false;
        }
    }
    return true;
}

// Writes one CSV line per text row, ended by CR LF. Empty texts still give empty fields, so rows
// keep every item's position. Fields hold the item's full text, not its wrapped lines.
QString exportCsv(const ReportDocument &doc)
{
    QString out;
    for (const TextRow &row : textRows(doc)) {
        QStringList fields;
        for (const LaidItem *it : row.items)
            fields << csvField(it->text);
        out += fields.join(u',') + QStringLiteral("\r\n");
    }
    return out;
}

// Empty texts are dropped, and fields are joined by two spaces. Line breaks inside a text become
// spaces, so each row stays on one line.
QString exportText(const ReportDocument &doc)
{
    QString out;
    int page = 0;
    for (const TextRow &row : textRows(doc)) {
        // A form feed separates pages. Because page starts at 0, the first page gets none, and a
        // page without text rows adds no feed of its own.
        if (row.page != page) {
            out += u'\f';
            page = row.page;
        }
        QStringList fields;
        for (const LaidItem *it : row.items)
            if (!it->text.isEmpty())
                fields << QString(it->text).replace(u'\n', u' ');
        out += fields.join(QStringLiteral("  ")) + u'\n';
    }
    return out;
}

// Builds one standalone HTML file. Each report page is a relatively positioned box sized in
// millimetres, and each item is an absolutely positioned child, so the layout's coordinates carry
// over unchanged. The font is the report font's family from defaultFontFamily, with sans-serif as
// the fallback.
QString exportHtml(const ReportDocument &doc, const QString &title)
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n"
                                 "<style>.page{position:relative;background:#fff;margin:8mm auto;"
                                 "box-shadow:0 0 3mm #888;overflow:hidden}.page div{position:absolute;"
                                 "white-space:pre;overflow:hidden;box-sizing:border-box;padding:0.3mm 0.5mm}"
                                 ".page img{position:absolute}body{background:#ddd;font-family:'%2',sans-serif}</style>"
                                 "</head><body>\n")
                      .arg(title.toHtmlEscaped(), defaultFontFamily());
    for (const LaidPage &page : doc.pages) {
        out += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n").arg(mm(page.width), mm(page.height));
        for (const LaidItem &it : page.items) {
            const QString box = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                                    .arg(mm(it.rect.x()), mm(it.rect.y()), mm(it.rect.width()), mm(it.rect.height()));
            if (it.kind == ReportItem::Text) {
                QString style = box + QStringLiteral("font-size:%1pt;").arg(it.font.size);
                if (it.font.bold) style += QStringLiteral("font-weight:bold;");
                if (it.align & Qt::AlignHCenter) style += QStringLiteral("text-align:center;");
                if (it.align & Qt::AlignRight) style += QStringLiteral("text-align:right;");
                if (it.fill.isValid()) style += QStringLiteral("background:%1;").arg(it.fill.name());
                const QString border = QStringLiteral("%1 solid %2;").arg(mm(it.lineWidth), it.color.name());
                if (it.frame & FrameLeft) style += QStringLiteral("border-left:") + border;
                if (it.frame & FrameTop) style += QStringLiteral("border-top:") + border;
                if (it.frame & FrameRight) style += QStringLiteral("border-right:") + border;
                if (it.frame & FrameBottom) style += QStringLiteral("border-bottom:") + border;
                // Lines are joined with newlines and escaped; the white-space:pre rule keeps the
                // breaks where layout put them.
                out += QStringLiteral("<div style=\"%1\">%2</div>\n").arg(style, it.lines.join(u'\n').toHtmlEscaped());
            } else if (it.kind == ReportItem::Line) {
                // A line becomes an empty box with one border: vertical when it is taller than
                // wide, otherwise horizontal. normalized() turns negative extents into a positive
                // box, so left and top are the real corner.
                const bool vertical = std::abs(it.rect.width()) < std::abs(it.rect.height());
                const QRectF r = it.rect.normalized();
                out += QStringLiteral("<div style=\"left:%1;top:%2;width:%3;height:%4;padding:0;border-%5:%6 solid %7\"></div>\n")
                           .arg(mm(r.x()), mm(r.y()), mm(vertical ? 0 : r.width()), mm(vertical ? r.height() : 0),
                                vertical ? QStringLiteral("left") : QStringLiteral("top"), mm(it.lineWidth), it.color.name());
            } else if (it.kind == ReportItem::Rect) {
                out += QStringLiteral("<div style=\"%1padding:0;border:%2 solid %3;%4\"></div>\n")
                           .arg(box, mm(it.lineWidth), it.color.name(),
                                it.fill.isValid() ? QStringLiteral("background:") + it.fill.name() : QString());
            } else {
                // Pictures, barcodes and charts travel as images of the item itself.
                LaidPage single;
                // The item is moved onto a page exactly its own size and rendered at 200 dpi. It
                // is then embedded as a base64 PNG data URI, sized back to its box in millimetres.
                single.width = it.rect.width();
                single.height = it.rect.height();
                LaidItem moved = it;
                moved.rect.moveTo(0, 0);
                single.items.append(moved);
                QByteArray png;
                QBuffer buf(&png);
                buf.open(QIODevice::WriteOnly);
                renderPage(single, 200).save(&buf, "PNG");
                out += QStringLiteral("<img style=\"%1\" src=\"data:image/png;base64,%2\">\n")
                           .arg(box, QString::fromLatin1(png.toBase64()));
            }
        }
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</body></html>\n");
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier file as it was. The text is stored as UTF-8.
bool writeTextFile(const QString &path, const QString &text, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// An empty needle finds nothing. Text and barcode items match on their full text. The item index
// counts every item on the page, so it addresses the item directly in pages[p].items.
QList<FindHit> findText(const ReportDocument &doc, const QString &needle)
{
    QList<FindHit> hits;
    if (needle.isEmpty())
        return hits;
    for (int p = 0; p < doc.pages.size(); ++p) {
        const auto &items = doc.pages[p].items;
        for (int i = 0; i < items.size(); ++i)
            if ((items[i].kind == ReportItem::Text || items[i].kind == ReportItem::Barcode)
                && items[i].text.contains(needle, Qt::CaseInsensitive))
                hits.append({p, i});
    }
    return hits;
}

} // namespace vx::report

/*
 * Reads the XML report template into a ReportTemplate and writes one back. A Reader walks the
 * document with QXmlStreamReader. The root <report> holds page, variable, total and band elements
 * in any order, bands hold items, and the other elements must be empty. Any unknown element,
 * attribute or value, and any expression that fails to parse, throws TemplateError with a line
 * number. After reading, validate cross-checks the names that totals and group footers refer to.
 * saveTemplate writes the same structure back, leaving out most attributes that hold their
 * default.
 */
#include "reports/engine/template.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "reports/engine/expression.h"

namespace vx::report {

namespace {

// Maps each band type to its XML name. readBand looks names up here and bandTypeName goes the
// other way, so loading and saving share one table.
struct BandTypeName { ReportBand::Type type; const char *name; };
const BandTypeName kBandTypes[] = {
    {ReportBand::ReportTitle, "reportTitle"}, {ReportBand::PageHeader, "pageHeader"},
    {ReportBand::DataHeader, "dataHeader"},   {ReportBand::GroupHeader, "groupHeader"},
    {ReportBand::MasterData, "masterData"},   {ReportBand::GroupFooter, "groupFooter"},
    {ReportBand::DataFooter, "dataFooter"},   {ReportBand::Summary, "summary"},
    {ReportBand::PageFooter, "pageFooter"},
};

// Element names of the item kinds, used both to read items and to choose the element name when
// saving.
struct ItemKindName { ReportItem::Kind kind; const char *name; };
const ItemKindName kItemKinds[] = {
    {ReportItem::Text, "text"}, {ReportItem::Line, "line"}, {ReportItem::Rect, "rect"},
    {ReportItem::Picture, "picture"}, {ReportItem::Barcode, "barcode"}, {ReportItem::Chart, "chart"},
};

class Reader {
public:
    // A Reader is used once: read() consumes the stream from its start.
    Reader(const QByteArray &xml) : x(xml) {}

    // The root must come first, and its version must be a whole number from 1 to FormatVersion.
    // Child elements are handled as they come, so variables, totals and bands keep file order, and
    // a repeated <page> overwrites the earlier one.
    ReportTemplate read(const QString &baseDir)
    {
        ReportTemplate t;
        t.baseDir = baseDir;
        if (!nextStart())
            fail(QStringLiteral("no <report> element"));
        if (x.name() != u"report")
            fail(QStringLiteral("the root element must be <report>, not <%1>").arg(x.name()));
        check({"version", "name"});
        const QString version = attr("version");
        if (version.isEmpty())
            fail(QStringLiteral("<report> needs a version attribute"));
        t.version = toInt(version, "version");
        if (t.version < 1 || t.version > ReportTemplate::FormatVersion)
            fail(QStringLiteral("template version %1 is not supported (this program reads up to %2)")
                     .arg(t.version).arg(ReportTemplate::FormatVersion));
        t.name = attr("name");
        while (nextStart()) {
            const QString el = x.name().toString();
            if (el == u"page") readPage(t.page);
            else if (el == u"variable") readVariable(t);
            else if (el == u"total") readTotal(t);
            else if (el == u"band") readBand(t);
            else fail(QStringLiteral("unknown element <%1>").arg(el));
        }
        if (x.hasError())
            fail(x.errorString());
        validate(t);
        return t;
    }

private:
    // A line of 0 means the reader's current line. validate passes stored lines instead, because
    // by then the reader has reached the end of the file.
    [[noreturn]] void fail(const QString &msg, int line = 0)
    {
        throw TemplateError(line > 0 ? line : int(x.lineNumber()), msg);
    }

    // Moves to the next start element of the current parent; false at its end.
    bool nextStart()
    {
        // Comments and processing instructions are skipped. Text that is not whitespace is an
        // error, because the format keeps all its data in attributes.
        while (!x.atEnd()) {
            const auto tok = x.readNext();
            if (tok == QXmlStreamReader::StartElement)
                return true;
            if (tok == QXmlStreamReader::EndElement)
                return false;
            if (tok == QXmlStreamReader::Characters && !x.isWhitespace())
                fail(QStringLiteral("unexpected text '%1'").arg(x.text().trimmed().left(20)));
        }
        // On a malformed document atEnd turns true, so the parse error is raised here and not
        // lost.
        if (x.hasError())
            fail(x.errorString());
        return false;
    }

    // For elements that must be empty, any child is an error, named with the parent recorded by
    // the last check(). With no child, nextStart consumes the element's end tag.
    void skipToEnd()
    {
        if (nextStart())
            fail(QStringLiteral("<%1> cannot contain <%2>").arg(parent).arg(x.name()));
    }

    // A missing attribute reads as an empty string, the same as an attribute set to an empty
    // value; has() tells the two apart where that matters.
    QString attr(const char *name) const { return x.attributes().value(QLatin1String(name)).toString(); }
    bool has(const char *name) const { return x.attributes().hasAttribute(QLatin1String(name)); }

    // Rejects any attribute not in allowed, matching names case-sensitively, and records the
    // element name in parent for later messages. It must run before skipToEnd on the same element.
    void check(std::initializer_list<const char *> allowed)
    {
        parent = x.name().toString();
        for (const auto &a : x.attributes()) {
            bool ok = false;
            for (const char *n : allowed)
                if (a.name() == QLatin1String(n)) { ok = true; break; }
            if (!ok)
                fail(QStringLiteral("unknown attribute '%1' on <%2>").arg(a.name()).arg(parent));
        }
    }

    // A missing attribute gives def. A present one must parse as a number between -10000 and 10000
    // mm, so a value such as '12mm' is an error rather than a zero.
    double toMm(const char *name, double def)
    {
        if (!has(name))
            return def;
        bool ok = false;
        const double v = attr(name).toDouble(&ok);
        if (!ok || v < -10000 || v > 10000)
            fail(QStringLiteral("%1 must be a number of millimetres, not '%2'").arg(QLatin1String(name), attr(name)));
        return v;
    }
    // Accepts only integers: '2.0' fails.
    int toInt(const QString &s, const char *what)
    {
        bool ok = false;
        const int v = s.toInt(&ok);
        if (!ok)
            fail(QStringLiteral("%1 must be a whole number, not '%2'").arg(QLatin1String(what), s));
        return v;
    }
    // Only true, 1, false and 0 are accepted, and an absent attribute means false. The final fail
    // never returns, so no return statement follows it.
    bool toBool(const char *name)
    {
        if (!has(name))
            return false;
        const QString v = attr(name);
        if (v == u"true" || v == u"1") return true;
        if (v == u"false" || v == u"0") return false;
        fail(QStringLiteral("%1 must be true or false, not '%2'").arg(QLatin1String(name), v));
    }
    // A missing attribute gives def. The text goes through QColor::fromString, so both '#rrggbb'
    // forms and colour names are accepted.
    QColor toColor(const char *name, QColor def)
    {
        if (!has(name))
            return def;
        const QColor c = QColor::fromString(attr(name));
        if (!c.isValid())
            fail(QStringLiteral("'%1' is not a colour").arg(attr(name)));
        return c;
    }

    // Parses an expression only to reject bad syntax at load time; the result is discarded. An
    // ExprError becomes a TemplateError at the current line. memo selects parseMemo, which item
    // texts use.
    void checkExpression(const QString &text, bool memo)
    {
        try {
            if (memo) parseMemo(text);
            else Expression::parse(text);
        } catch (const ExprError &e) {
            fail(QStringLiteral("expression '%1': %2").arg(text, e.describe()));
        }
    }

    // The size preset fills width and height first, and explicit width and height then override
    // it, so size='A4' width='200' gives 200 × 297 mm. A custom size must give both.
    void readPage(PageSetup &p)
    {
        check({"size", "width", "height", "orientation", "left", "top", "right", "bottom"});
        const QString size = attr("size");
        if (size.isEmpty() || size == u"A4") { p.width = 210; p.height = 297; }
        else if (size == u"A5") { p.width = 148; p.height = 210; }
        else if (size == u"A3") { p.width = 297; p.height = 420; }
        else if (size == u"Letter") { p.width = 215.9; p.height = 279.4; }
        else if (size == u"custom") {
            if (!has("width") || !has("height"))
                fail(QStringLiteral("a custom page needs width and height"));
        } else fail(QStringLiteral("unknown page size '%1'").arg(size));
        p.width = toMm("width", p.width);
        p.height = toMm("height", p.height);
        const QString o = attr("orientation");
        if (o.isEmpty() || o == u"portrait") p.landscape = false;
        else if (o == u"landscape") p.landscape = true;
        else fail(QStringLiteral("orientation must be portrait or landscape, not '%1'").arg(o));
        // Margins default to 10 mm and must leave room on the page as pageWidth() and pageHeight()
        // report it. On A5 (148 mm wide), left 80 and right 70 fail.
        p.left = toMm("left", 10); p.top = toMm("top", 10);
        p.right = toMm("right", 10); p.bottom = toMm("bottom", 10);
        if (p.width <= 0 || p.height <= 0 || p.left + p.right >= p.pageWidth()
            || p.top + p.bottom >= p.pageHeight())
            fail(QStringLiteral("the margins leave no room on the page"));
        skipToEnd();
    }

    // value is turned into a quoted literal and wins over expression when both are set. A variable
    // with neither becomes the empty literal ''. Either way the stored text is an expression,
    // which is what saveTemplate writes back.
    void readVariable(ReportTemplate &t)
    {
        check({"name", "value", "expression"});
        ReportVariable v;
        v.name = attr("name");
        if (v.name.isEmpty())
            fail(QStringLiteral("<variable> needs a name"));
        v.expression = has("value") ? quoteLiteral(attr("value")) : attr("expression");
        if (v.expression.isEmpty())
            v.expression = QStringLiteral("''");
        checkExpression(v.expression, false);
        t.variables.append(v);
        skipToEnd();
    }

    // kind is compared lower-cased, but reset is not. A count needs no expression; a sum needs one
    // that parses. The band and group names are checked in validate after every band has been
    // read, which is why the source line is kept.
    void readTotal(ReportTemplate &t)
    {
        check({"name", "kind", "expression", "band", "reset", "group"});
        ReportTotal tot;
        tot.sourceLine = int(x.lineNumber());
        tot.name = attr("name");
        if (tot.name.isEmpty())
            fail(QStringLiteral("<total> needs a name"));
        const QString kind = attr("kind").toLower();
        if (kind.isEmpty() || kind == u"sum") tot.kind = ReportTotal::Sum;
        else if (kind == u"count") tot.kind = ReportTotal::Count;
        else fail(QStringLiteral("total kind must be sum or count, not '%1'").arg(kind));
        tot.expression = attr("expression");
        if (tot.kind == ReportTotal::Sum) {
            if (tot.expression.isEmpty())
                fail(QStringLiteral("a sum needs an expression"));
            checkExpression(tot.expression, false);
        }
        tot.band = attr("band");
        if (tot.band.isEmpty())
            fail(QStringLiteral("<total> needs the band whose rows it adds up"));
        const QString reset = attr("reset");
        if (reset.isEmpty() || reset == u"report") tot.reset = ReportTotal::ResetReport;
        else if (reset == u"page") tot.reset = ReportTotal::ResetPage;
        else if (reset == u"group") tot.reset = ReportTotal::ResetGroup;
        else fail(QStringLiteral("reset must be report, page or group, not '%1'").arg(reset));
        tot.group = attr("group");
        t.totals.append(tot);
        skipToEnd();
    }

    // A height is required, with the -1 default marking it missing, but 0 is allowed. masterData
    // needs a dataset, and groupHeader needs a condition that parses. There is no skipToEnd here:
    // the item loop stops at the band's own end tag.
    void readBand(ReportTemplate &t)
    {
        check({"type", "name", "height", "dataset", "condition", "group", "canGrow", "keepTogether",
               "startNewPage", "repeatOnEveryPage"});
        ReportBand b;
        b.sourceLine = int(x.lineNumber());
        const QString type = attr("type");
        bool known = false;
        // The loop does not break, but the band type names are distinct, so at most one row
        // matches.
        for (const auto &bt : kBandTypes)
            if (type == QLatin1String(bt.name)) { b.type = bt.type; known = true; }
        if (!known)
            fail(QStringLiteral("unknown band type '%1'").arg(type));
        b.name = attr("name");
        b.height = toMm("height", -1);
        if (b.height < 0)
            fail(QStringLiteral("<band> needs a height"));
        b.dataset = attr("dataset");
        b.condition = attr("condition");
        b.group = attr("group");
        b.canGrow = toBool("canGrow");
        b.keepTogether = toBool("keepTogether");
        b.startNewPage = toBool("startNewPage");
        b.repeatOnEveryPage = toBool("repeatOnEveryPage");
        if (b.type == ReportBand::MasterData && b.dataset.isEmpty())
            fail(QStringLiteral("a masterData band needs a dataset"));
        if (b.type == ReportBand::GroupHeader) {
            if (b.condition.isEmpty())
                fail(QStringLiteral("a groupHeader band needs a condition"));
            checkExpression(b.condition, false);
        }
        while (nextStart())
            b.items.append(readItem());
        t.bands.append(b);
    }

    // Each kind allows its own set of attributes; after that check, every attribute is read for
    // every kind. Attributes a kind may not carry were already rejected, so for that kind they
    // come back empty or at their default.
    ReportItem readItem()
    {
        ReportItem it;
        it.sourceLine = int(x.lineNumber());
        const QString el = x.name().toString();
        bool known = false;
        for (const auto &k : kItemKinds)
            if (el == QLatin1String(k.name)) { it.kind = k.kind; known = true; }
        if (!known)
            fail(QStringLiteral("unknown item <%1>").arg(el));
        switch (it.kind) {
        case ReportItem::Text:
            check({"name", "x", "y", "w", "h", "text", "format", "font", "size", "bold", "italic",
                   "underline", "align", "valign", "wrap", "canGrow", "frame", "lineWidth", "color", "fill"});
            break;
        case ReportItem::Line:
            check({"name", "x", "y", "w", "h", "lineWidth", "color"});
            break;
        case ReportItem::Rect:
            check({"name", "x", "y", "w", "h", "lineWidth", "color", "fill"});
            break;
        case ReportItem::Picture:
            check({"name", "x", "y", "w", "h", "file", "field", "frame", "lineWidth"});
            break;
        case ReportItem::Barcode:
            check({"name", "x", "y", "w", "h", "type", "text", "showText", "size", "color"});
            break;
        case ReportItem::Chart:
            check({"name", "x", "y", "w", "h", "type", "dataset", "label", "value", "size", "color", "frame", "lineWidth"});
            break;
        }
        it.name = attr("name");
        it.geometry = QRectF(toMm("x", 0), toMm("y", 0), toMm("w", 0), toMm("h", 0));
        // Lines may have zero or negative w and h, because their rect runs from start point to end
        // point; every other item needs a positive box.
        if (it.kind != ReportItem::Line && (it.geometry.width() <= 0 || it.geometry.height() <= 0))
            fail(QStringLiteral("<%1> needs a positive w and h").arg(el));
        it.text = attr("text");
        it.format = attr("format");
        it.font.family = attr("font");
        // A point size must be above 0 and at most 200. Without the attribute, the item keeps its
        // default size.
        if (has("size")) {
            bool ok = false;
            it.font.size = attr("size").toDouble(&ok);
            if (!ok || it.font.size <= 0 || it.font.size > 200)
                fail(QStringLiteral("size must be a point size, not '%1'").arg(attr("size")));
        }
        it.font.bold = toBool("bold");
        it.font.italic = toBool("italic");
        it.font.underline = toBool("underline");
        const QString align = attr("align"), valign = attr("valign");
        // Horizontal and vertical alignment are ORed into one value. With neither attribute set,
        // an item is left-aligned and vertically centred.
        if (align.isEmpty() || align == u"left") it.align = Qt::AlignLeft;
        else if (align == u"center") it.align = Qt::AlignHCenter;
        else if (align == u"right") it.align = Qt::AlignRight;
        else fail(QStringLiteral("align must be left, center or right, not '%1'").arg(align));
        if (valign.isEmpty() || valign == u"middle") it.align |= Qt::AlignVCenter;
        else if (valign == u"top") it.align |= Qt::AlignTop;
        else if (valign == u"bottom") it.align |= Qt::AlignBottom;
        else fail(QStringLiteral("valign must be top, middle or bottom, not '%1'").arg(valign));
        it.wordWrap = toBool("wrap");
        it.canGrow = toBool("canGrow");
        // frame is 'all', 'none', empty, or letters from ltrb in any order, repeats allowed: 'lb'
        // sets left and bottom.
        const QString frame = attr("frame");
        if (frame == u"all") it.frame = FrameAll;
        else if (frame.isEmpty() || frame == u"none") it.frame = 0;
        else {
            for (QChar c : frame) {
                if (c == u'l') it.frame |= FrameLeft;
                else if (c == u't') it.frame |= FrameTop;
                else if (c == u'r') it.frame |= FrameRight;
                else if (c == u'b') it.frame |= FrameBottom;
                else fail(QStringLiteral("frame must be all, none or letters of ltrb, not '%1'").arg(frame));
            }
        }
        it.lineWidth = toMm("lineWidth", 0.2);
        it.color = toColor("color", Qt::black);
        it.fill = toColor("fill", QColor());
        it.file = attr("file");
        it.field = attr("field");
        if (it.kind == ReportItem::Picture) {
            // Exactly one of file and field must be given; both empty or both set fails. A file
            // must be a relative name without '..', backslash or colon, so it names a file in the
            // template's own folder.
            if (it.file.isEmpty() == it.field.isEmpty())
                fail(QStringLiteral("<picture> needs either file or field"));
            if (!it.file.isEmpty() && (QFileInfo(it.file).isAbsolute() || it.file.contains(u"..")
                                       || it.file.contains(u'\\') || it.file.contains(u':')))
                fail(QStringLiteral("picture file '%1' must be a plain name beside the template").arg(it.file));
            if (!it.field.isEmpty())
                checkExpression(it.field, false);
        }
        if (it.kind == ReportItem::Barcode) {
            // The barcode type is lower-cased, defaults to code128 and must be one of four
            // symbologies. showText defaults to true when absent.
            it.symbology = attr("type").isEmpty() ? QStringLiteral("code128") : attr("type").toLower();
            static const QStringList symbologies = {"code128", "qr", "ean13", "code39"};
            if (!symbologies.contains(it.symbology))
                fail(QStringLiteral("unknown barcode type '%1'").arg(it.symbology));
            it.showText = !has("showText") || toBool("showText");
        }
        if (it.kind == ReportItem::Chart) {
            // The chart type is case-sensitive and defaults to bar. dataset and value are
            // required; label is optional and checked only when given.
            it.chartType = attr("type").isEmpty() ? QStringLiteral("bar") : attr("type");
            if (it.chartType != u"bar" && it.chartType != u"line")
                fail(QStringLiteral("chart type must be bar or line, not '%1'").arg(it.chartType));
            it.dataset = attr("dataset");
            it.labelExpr = attr("label");
            it.valueExpr = attr("value");
            if (it.dataset.isEmpty() || it.valueExpr.isEmpty())
                fail(QStringLiteral("<chart> needs a dataset and a value"));
            checkExpression(it.valueExpr, false);
            if (!it.labelExpr.isEmpty())
                checkExpression(it.labelExpr, false);
        }
        // Text and barcode texts are checked as memos, even when empty.
        if (it.kind == ReportItem::Text || it.kind == ReportItem::Barcode)
            checkExpression(it.text, true);
        skipToEnd();
        return it;
    }

    // Group and masterData names compare case-insensitively. A group footer must name a group
    // header that appears earlier in the file, because groups fills in band order; a footer with
    // no group name passes. Totals are checked after the band loop, so their band and group may
    // appear anywhere in the file.
    void validate(const ReportTemplate &t)
    {
        QSet<QString> groups, dataBands;
        QList<QString> open;   // group headers waiting for their master data
        for (const ReportBand &b : t.bands) {
            if (b.type == ReportBand::GroupHeader) {
                if (b.name.isEmpty())
                    fail(QStringLiteral("a groupHeader band needs a name"), b.sourceLine);
                groups.insert(b.name.toLower());
            }
            if (b.type == ReportBand::MasterData && !b.name.isEmpty())
                dataBands.insert(b.name.toLower());
            if (b.type == ReportBand::GroupFooter && !b.group.isEmpty() && !groups.contains(b.group.toLower()))
                fail(QStringLiteral("groupFooter names the unknown group '%1'").arg(b.group), b.sourceLine);
        }
        for (const ReportTotal &tot : t.totals) {
            if (!dataBands.contains(tot.band.toLower()))
                fail(QStringLiteral("total '%1' names the unknown masterData band '%2'").arg(tot.name, tot.band),
                     tot.sourceLine);
            if (!tot.group.isEmpty() && !groups.contains(tot.group.toLower()))
                fail(QStringLiteral("total '%1' names the unknown group '%2'").arg(tot.name, tot.group),
                     tot.sourceLine);
        }
    }

    QXmlStreamReader x;
    QString parent;
};

// Writes up to ten significant digits, so 215.9 is written as 215.9 and a sum like 0.1 + 0.2 as
// 0.3, with no long binary tail.
QString num(double v) { return QString::number(v, 'g', 10); }

} // namespace

// Returns an empty string for a type missing from kBandTypes.
QString bandTypeName(ReportBand::Type t)
{
    for (const auto &bt : kBandTypes)
        if (bt.type == t) return QLatin1String(bt.name);
    return QString();
}

ReportTemplate loadTemplate(const QByteArray &xml, const QString &baseDir)
{
    // baseDir is stored unchanged in the template.
    return Reader(xml).read(baseDir);
}

ReportTemplate loadTemplateFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TemplateError(0, QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    return loadTemplate(f.readAll(), QFileInfo(path).absolutePath());
}

ReportTemplate emptyTemplate()
{
    return ReportTemplate();
}

// Writes the current FormatVersion whatever version was read. The page is always written as a
// custom size with explicit width and height, so no preset has to be recovered. Elements without
// children use writeEmptyElement, and the attributes written after it belong to that element until
// the next element starts.
QByteArray saveTemplate(const ReportTemplate &t)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("version"), QString::number(ReportTemplate::FormatVersion));
    if (!t.name.isEmpty()) w.writeAttribute(QStringLiteral("name"), t.name);
    w.writeEmptyElement(QStringLiteral("page"));
    w.writeAttribute(QStringLiteral("size"), QStringLiteral("custom"));
    w.writeAttribute(QStringLiteral("width"), num(t.page.width));
    w.writeAttribute(QStringLiteral("height"), num(t.page.height));
    w.writeAttribute(QStringLiteral("orientation"), t.page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    w.writeAttribute(QStringLiteral("left"), num(t.page.left));
    w.writeAttribute(QStringLiteral("top"), num(t.page.top));
    w.writeAttribute(QStringLiteral("right"), num(t.page.right));
    w.writeAttribute(QStringLiteral("bottom"), num(t.page.bottom));
    for (const ReportVariable &v : t.variables) {
        w.writeEmptyElement(QStringLiteral("variable"));
        w.writeAttribute(QStringLiteral("name"), v.name);
        // Variables are written only as expressions. Values read from value= were already quoted,
        // so reading the file back gives the same text.
        w.writeAttribute(QStringLiteral("expression"), v.expression);
    }
    for (const ReportTotal &tot : t.totals) {
        w.writeEmptyElement(QStringLiteral("total"));
        w.writeAttribute(QStringLiteral("name"), tot.name);
        w.writeAttribute(QStringLiteral("kind"), tot.kind == ReportTotal::Sum ? QStringLiteral("sum") : QStringLiteral("count"));
        if (!tot.expression.isEmpty()) w.writeAttribute(QStringLiteral("expression"), tot.expression);
        w.writeAttribute(QStringLiteral("band"), tot.band);
        w.writeAttribute(QStringLiteral("reset"), tot.reset == ReportTotal::ResetReport ? QStringLiteral("report")
                                                 : tot.reset == ReportTotal::ResetPage ? QStringLiteral("page")
                                                                                        : QStringLiteral("group"));
        if (!tot.group.isEmpty()) w.writeAttribute(QStringLiteral("group"), tot.group);
    }
    for (const ReportBand &b : t.bands) {
        // Bands need a start and an end tag because they contain items; writeEndElement closes
        // each band.
        w.writeStartElement(QStringLiteral("band"));
        w.writeAttribute(QStringLiteral("type"), bandTypeName(b.type));
        if (!b.name.isEmpty()) w.writeAttribute(QStringLiteral("name"), b.name);
        w.writeAttribute(QStringLiteral("height"), num(b.height));
        if (!b.dataset.isEmpty()) w.writeAttribute(QStringLiteral("dataset"), b.dataset);
        if (!b.condition.isEmpty()) w.writeAttribute(QStringLiteral("condition"), b.condition);
        if (!b.group.isEmpty()) w.writeAttribute(QStringLiteral("group"), b.group);
        if (b.canGrow) w.writeAttribute(QStringLiteral("canGrow"), QStringLiteral("true"));
        if (b.keepTogether) w.writeAttribute(QStringLiteral("keepTogether"), QStringLiteral("true"));
        if (b.startNewPage) w.writeAttribute(QStringLiteral("startNewPage"), QStringLiteral("true"));
        if (b.repeatOnEveryPage) w.writeAttribute(QStringLiteral("repeatOnEveryPage"), QStringLiteral("true"));
        for (const ReportItem &it : b.items) {
            QString el;
            for (const auto &k : kItemKinds)
                if (k.kind == it.kind) el = QLatin1String(k.name);
            w.writeEmptyElement(el);
            if (!it.name.isEmpty()) w.writeAttribute(QStringLiteral("name"), it.name);
            w.writeAttribute(QStringLiteral("x"), num(it.geometry.x()));
            w.writeAttribute(QStringLiteral("y"), num(it.geometry.y()));
            w.writeAttribute(QStringLiteral("w"), num(it.geometry.width()));
            w.writeAttribute(QStringLiteral("h"), num(it.geometry.height()));
            // Booleans are written only when true, matching the reader, where an absent attribute
            // means false.
            auto boolAttr = [&](const char *n, bool v) { if (v) w.writeAttribute(QLatin1String(n), QStringLiteral("true")); };
            switch (it.kind) {
            case ReportItem::Text: {
                w.writeAttribute(QStringLiteral("text"), it.text);
                if (!it.format.isEmpty()) w.writeAttribute(QStringLiteral("format"), it.format);
                if (!it.font.family.isEmpty()) w.writeAttribute(QStringLiteral("font"), it.font.family);
                // The font size is left out at 9 points. Alignment is written only for center,
                // right, top or bottom, so left and middle fall back to the reader's defaults.
                if (it.font.size != 9.0) w.writeAttribute(QStringLiteral("size"), num(it.font.size));
                boolAttr("bold", it.font.bold);
                boolAttr("italic", it.font.italic);
                boolAttr("underline", it.font.underline);
                if (it.align & Qt::AlignHCenter) w.writeAttribute(QStringLiteral("align"), QStringLiteral("center"));
                if (it.align & Qt::AlignRight) w.writeAttribute(QStringLiteral("align"), QStringLiteral("right"));
                if (it.align & Qt::AlignTop) w.writeAttribute(QStringLiteral("valign"), QStringLiteral("top"));
                if (it.align & Qt::AlignBottom) w.writeAttribute(QStringLiteral("valign"), QStringLiteral("bottom"));
                boolAttr("wrap", it.wordWrap);
                boolAttr("canGrow", it.canGrow);
                break;
            }
            case ReportItem::Picture:
                if (!it.file.isEmpty()) w.writeAttribute(QStringLiteral("file"), it.file);
                if (!it.field.isEmpty()) w.writeAttribute(QStringLiteral("field"), it.field);
                break;
            case ReportItem::Barcode:
                w.writeAttribute(QStringLiteral("type"), it.symbology);
                w.writeAttribute(QStringLiteral("text"), it.text);
                // showText is written only when it is off, because the reader treats its absence
                // as on.
                if (!it.showText) w.writeAttribute(QStringLiteral("showText"), QStringLiteral("false"));
                break;
            case ReportItem::Chart:
                w.writeAttribute(QStringLiteral("type"), it.chartType);
                w.writeAttribute(QStringLiteral("dataset"), it.dataset);
                if (!it.labelExpr.isEmpty()) w.writeAttribute(QStringLiteral("label"), it.labelExpr);
                w.writeAttribute(QStringLiteral("value"), it.valueExpr);
                break;
            default:
                break;
            }
            // frame, lineWidth, color and fill are each written only for kinds the reader allows
            // to carry them. A frame equal to FrameAll is written as 'all', any other as ltrb
            // letters.
            if (it.kind == ReportItem::Text || it.kind == ReportItem::Picture || it.kind == ReportItem::Chart) {
                if (it.frame == FrameAll) w.writeAttribute(QStringLiteral("frame"), QStringLiteral("all"));
                else if (it.frame) {
                    QString f;
                    if (it.frame & FrameLeft) f += u'l';
                    if (it.frame & FrameTop) f += u't';
                    if (it.frame & FrameRight) f += u'r';
                    if (it.frame & FrameBottom) f += u'b';
                    w.writeAttribute(QStringLiteral("frame"), f);
                }
            }
            // lineWidth is left out at 0.2 mm and color at black, the defaults readItem uses.
            if (it.kind != ReportItem::Barcode && it.lineWidth != 0.2)
                w.writeAttribute(QStringLiteral("lineWidth"), num(it.lineWidth));
            if (it.kind != ReportItem::Picture && it.color != QColor(Qt::black))
                w.writeAttribute(QStringLiteral("color"), it.color.name());
            if ((it.kind == ReportItem::Text || it.kind == ReportItem::Rect) && it.fill.isValid())
                w.writeAttribute(QStringLiteral("fill"), it.fill.name());
        }
        w.writeEndElement();
    }
    // Closes <report>; writeEndDocument then ends the document.
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace vx::report

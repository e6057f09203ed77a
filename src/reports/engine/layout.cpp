/*
 * Turns a ReportTemplate and its data sources into laid-out pages. ReportEngine collects the
 * sources and variables, and run() drives one LayoutPass, or two when some expression text
 * mentions TotalPages, so the first pass's page count can feed the second. A LayoutPass first
 * sorts the bands into sections, each holding an optional data header, its group headers, one
 * master-data band and footers. It then walks each dataset row by row, opening and closing groups,
 * keeping totals and breaking pages when a band no longer fits above the page footer. It is also
 * the NameScope that every expression reads through, and dumpDocument prints the result as text
 * lines.
 */
#include "reports/engine/layout.h"

#include <cmath>
#include <map>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QTextLayout>

#include <zint.h>

#include "app/paths.h"
#include "reports/engine/datasource.h"
#include "reports/engine/expression.h"

namespace vx::report {

namespace {

// Text is measured on a fixed high-resolution reference device, and the painted lines are the
// lines found here, so every output device shows the same breaks.
constexpr double kRefDpi = 1200.0;

const QPaintDevice *refDevice()
{
    // Each thread builds its own measuring image once; 1200 dpi is stored as dots per metre, about
    // 47244.
    thread_local QImage img = [] {
        QImage i(4, 4, QImage::Format_RGB32);
        i.setDotsPerMeterX(int(std::lround(kRefDpi / 0.0254)));
        i.setDotsPerMeterY(int(std::lround(kRefDpi / 0.0254)));
        return i;
    }();
    return &img;
}

// At 1200 dpi one pixel is 25.4/1200, about 0.0212 mm, so a 10 mm width is about 472 px.
double pxToMm(double px) { return px * 25.4 / kRefDpi; }
double mmToPx(double mm) { return mm * kRefDpi / 25.4; }

struct FontInfo {
    QFont font;
    double lineHeightMm = 0;
};

// Fonts and their line spacing, made once per font description: a long report uses few.
const FontInfo &fontInfo(const FontSpec &spec)
{
    // Cached per thread and keyed on every FontSpec field, so equal specs share one entry; the
    // line spacing is measured on the reference device and kept in mm.
    thread_local QHash<QString, FontInfo> cache;
    // For example, family F at size 9, bold only, gives the key "F|9|100".
    const QString key = QStringLiteral("%1|%2|%3%4%5").arg(spec.family).arg(spec.size)
                            .arg(int(spec.bold)).arg(int(spec.italic)).arg(int(spec.underline));
    auto it = cache.find(key);
    if (it == cache.end()) {
        FontInfo fi;
        fi.font = makeFont(spec);
        fi.lineHeightMm = pxToMm(QFontMetricsF(fi.font, const_cast<QPaintDevice *>(refDevice())).lineSpacing());
        it = cache.insert(key, fi);
    }
    return it.value();
}

// Returns the lines to paint and sets *lineHeightMm from the font. Unwrapped text without line
// breaks comes back as one line, however wide it is.
QStringList wrapText(const QString &text, const FontInfo &fi, double widthMm, bool wrap, double *lineHeightMm)
{
    const QFont &font = fi.font;
    *lineHeightMm = fi.lineHeightMm;
    QStringList out;
    if (!wrap && !text.contains(u'\n') && !text.contains(u'\r')) {
        out.append(text);
        return out;
    }
    // Removing '\r' makes both "\r\n" and "\n" split paragraphs. With wrap off each paragraph
    // stays one line, and an empty paragraph keeps a blank line.
    QString t = text;
    t.remove(u'\r');
    const QStringList paras = t.split(u'\n');
    for (const QString &para : paras) {
        if (!wrap || para.isEmpty()) {
            out.append(para);
            continue;
        }
        QTextLayout tl(para, font, const_cast<QPaintDevice *>(refDevice()));
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid())
                break;
            // The width is at least 1 mm, so even a very narrow cell yields lines; a word that
            // does not fit is broken anywhere.
            line.setLineWidth(mmToPx(qMax(1.0, widthMm)));
            QString piece = para.mid(line.textStart(), line.textLength());
            // Spaces at a break stay on the line before it; cutting them makes the line's
            // alignment use only its visible text.
            while (piece.endsWith(u' '))
                piece.chop(1);
            out.append(piece);
        }
        tl.endLayout();
    }
    return out;
}

// Matching is exact and case-sensitive; any other name, empty included, falls back to Code 128.
int zintSymbology(const QString &s)
{
    if (s == u"qr") return BARCODE_QRCODE;
    if (s == u"ean13") return BARCODE_EANX;
    if (s == u"code39") return BARCODE_CODE39;
    return BARCODE_CODE128;
}

// The modules of a barcode scaled into area (mm); QR keeps its square shape.
QList<QRectF> encodeBarcode(const QString &symbology, const QString &data, const QSizeF &area, QString *error)
{
    QList<QRectF> bars;
    // Empty data yields no bars and no error.
    if (data.isEmpty())
        return bars;
    zint_symbol *s = ZBarcode_Create();
    s->symbology = zintSymbology(symbology);
    s->input_mode = UNICODE_MODE;
    s->show_hrt = 0;
    const QByteArray utf8 = data.toUtf8();
    // ECI is set only for QR, and only when the UTF-8 byte count differs from the character count,
    // that is when the text holds a non-ASCII character.
    if (s->symbology == BARCODE_QRCODE && utf8.size() != data.size())
        s->eci = 26;   // UTF-8
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s, reinterpret_cast<const unsigned char *>(utf8.constData()),
                                                     int(utf8.size()), 0);
    // Results below ZINT_ERROR still draw. On an error, zint's message is passed back through
    // *error and no bars are returned.
    if (rc >= ZINT_ERROR || !s->vector) {
        *error = QString::fromLatin1(s->errtxt);
        ZBarcode_Delete(s);
        return bars;
    }
    const double vw = s->vector->width, vh = s->vector->height;
    // Other symbologies stretch to fill the area. QR takes the smaller scale and centres itself: a
    // 25x25 symbol in 40x30 mm gives sx 1.6 and sy 1.2, so it uses 1.2 with an x offset of 5 mm
    // and a y offset of 0.
    double sx = area.width() / vw, sy = area.height() / vh;
    double ox = 0, oy = 0;
    if (s->symbology == BARCODE_QRCODE) {
        sx = sy = qMin(sx, sy);
        ox = (area.width() - vw * sx) / 2;
        oy = (area.height() - vh * sy) / 2;
    }
    for (zint_vector_rect *r = s->vector->rectangles; r; r = r->next)
        bars.append(QRectF(ox + r->x * sx, oy + r->y * sy, r->width * sx, r->height * sy));
    ZBarcode_Delete(s);
    return bars;
}

// Tries the VX_REPORT_FONT path first, then a file beside the program, then a system path; the
// first file that registers and names a family wins. It returns empty while no QGuiApplication
// exists.
QString loadFontFamily()
{
    if (!QGuiApplication::instance())
        return QString();
    QStringList candidates;
    const QString env = qEnvironmentVariable("VX_REPORT_FONT");
    if (!env.isEmpty())
        candidates << env;
    candidates << vx::programDir() + QStringLiteral("fonts/wqy-microhei.ttc")
               << QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    for (const QString &path : candidates) {
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList fams = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!fams.isEmpty())
            return fams.first();
    }
    return QString();
}

QString fmt1(double v)
{
    const double r = std::round(v * 10) / 10;
    return QString::number(r == 0 ? 0.0 : r, 'f', 1);
}

// Backslashes are escaped first, so those added for newlines and quotes are not doubled again; the
// text a"b becomes "a\"b".
QString escaped(const QString &s)
{
    QString out = s;
    out.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

} // namespace

// Loads once under a mutex. done becomes true only when an application object existed, so a call
// made before QGuiApplication tries again later instead of keeping the empty family.
QString defaultFontFamily()
{
    static QMutex mutex;
    static bool done = false;
    static QString family;
    QMutexLocker lock(&mutex);
    if (!done) {
        family = loadFontFamily();
        done = QGuiApplication::instance() != nullptr;
    }
    return family;
}

// An empty family falls back to defaultFontFamily(). Hinting is turned off so glyph shapes are not
// fitted to a device's pixels.
QFont makeFont(const FontSpec &spec)
{
    QFont f(spec.family.isEmpty() ? defaultFontFamily() : spec.family);
    f.setPointSizeF(spec.size);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

ConditionTexts &conditionTexts()
{
    // One process-wide instance; setStandardVariables reads three of its texts.
    static ConditionTexts c;
    return c;
}

// ---------------------------------------------------------------------------------------------

class LayoutPass : public NameScope {
public:
    // Variable and total names are keyed in lower case so lookups ignore case, and every total
    // starts at zero.
    LayoutPass(const ReportEngine &e, int totalPages) : m_e(e), m_t(e.m_t), m_totalPages(totalPages)
    {
        for (const ReportVariable &v : e.m_variables)
            m_vars.insert(v.name.toLower(), v.expression);
        for (const ReportTotal &tot : m_t.totals)
            m_totals.insert(tot.name.toLower(), Accum());
        buildSections();
    }

    ReportDocument run()
    {
        // A page is always started, so even a report with no rows yields one page with its title,
        // headers and footer. The summary follows the last section.
        startPage();
        for (const Section &s : m_sections)
            printSection(s);
        if (m_summary)
            printBand(*m_summary);
        endPage();
        return std::move(m_doc);
    }

    // Resolution order is the cached field, then "dataset.field", then Page, TotalPages, Date,
    // Time and Line, then totals, then variables, so a variable named like a total or a built-in
    // is never reached.
    QVariant lookup(const QString &name, int pos) const override
    {
        // A cached field reads the current row through the stored pointer into m_rows, so it
        // follows row changes without a new search. A row at or past the end gives a null value.
        // The cache key keeps the name's case.
        auto cached = m_fieldCache.constFind(name);
        if (cached != m_fieldCache.constEnd()) {
            const int row = *cached->row;
            return row < cached->ds->rowCount() ? cached->ds->value(row, cached->col) : QVariant();
        }
        // dot > 0, so a name starting with '.' is not taken as a field.
        const int dot = int(name.indexOf(u'.'));
        if (dot > 0) {
            const QString dsName = name.left(dot).toLower();
            const ReportDataSource *ds = m_e.m_sources.value(dsName);
            if (!ds)
                throw ExprError(pos, QStringLiteral("unknown dataset '%1'").arg(name.left(dot)));
            const int col = ds->columnIndex(name.mid(dot + 1));
            if (col < 0)
                throw ExprError(pos, QStringLiteral("dataset '%1' has no field '%2'").arg(ds->name(), name.mid(dot + 1)));
            // If this dataset has not been walked yet, operator[] creates its slot at row 0.
            const int *rowSlot = &m_rows[dsName];   // a map node: its address stays put
            m_fieldCache.insert(name, {ds, col, rowSlot});
            const int row = *rowSlot;
            return row < ds->rowCount() ? ds->value(row, col) : QVariant();
        }
        const QString key = name.toLower();
        if (key == u"page") return qlonglong(m_page);
        if (key == u"totalpages") return qlonglong(m_totalPages);
        if (key == u"date") return m_now.date();
        if (key == u"time") return m_now.time();
        if (key == u"line") return qlonglong(m_line);
        auto tot = m_totals.constFind(key);
        if (tot != m_totals.constEnd()) {
            const ReportTotal *def = totalDef(key);
            // Count totals return the number of rows counted; every other kind returns the sum.
            if (def && def->kind == ReportTotal::Count)
                return qlonglong(tot->count);
            return tot->sum;
        }
        auto var = m_vars.constFind(key);
        if (var != m_vars.constEnd()) {
            // m_evaluating holds the variables being evaluated, so A reading B reading A throws
            // instead of recursing. The key is removed on both success and failure, so later reads
            // still work.
            if (m_evaluating.contains(key))
                throw ExprError(pos, QStringLiteral("variable '%1' refers to itself").arg(name));
            m_evaluating.insert(key);
            try {
                const QVariant v = parsed(var.value())->evaluate(*this);
                m_evaluating.remove(key);
                return v;
            } catch (const ExprError &e) {
                m_evaluating.remove(key);
                // The inner error's position is replaced by the name's position in the outer
                // expression, and the variable is named in the message.
                throw ExprError(pos, QStringLiteral("in variable '%1': %2").arg(name, e.message()));
            }
        }
        throw ExprError(pos, QStringLiteral("unknown name '%1'").arg(name));
    }

private:
    struct Accum { double sum = 0; qlonglong count = 0; };
    struct Group { const ReportBand *header = nullptr; const ReportBand *footer = nullptr; };
    struct Section {
        const ReportBand *dataHeader = nullptr;
        QList<Group> groups;
        const ReportBand *data = nullptr;
        const ReportBand *dataFooter = nullptr;
    };
    struct Built { double height = 0; QList<LaidItem> items; };

    // Data and group headers wait as pending until the next MasterData band claims them, while
    // footers attach to the last section. For title, page header, page footer and summary, only
    // the last band of each type is kept.
    void buildSections()
    {
        const ReportBand *pendingHeader = nullptr;
        QList<Group> pendingGroups;
        for (const ReportBand &b : m_t.bands) {
            switch (b.type) {
            case ReportBand::ReportTitle: m_title = &b; break;
            case ReportBand::PageHeader: m_pageHeader = &b; break;
            case ReportBand::PageFooter: m_pageFooter = &b; break;
            case ReportBand::Summary: m_summary = &b; break;
            case ReportBand::DataHeader: pendingHeader = &b; break;
            case ReportBand::GroupHeader: pendingGroups.append({&b, nullptr}); break;
            case ReportBand::MasterData: {
                Section s;
                s.dataHeader = pendingHeader;
                s.groups = pendingGroups;
                s.data = &b;
                m_sections.append(s);
                pendingHeader = nullptr;
                pendingGroups.clear();
                break;
            }
            case ReportBand::GroupFooter: {
                if (m_sections.isEmpty()) {
                    addError(b.sourceLine, QStringLiteral("groupFooter before any masterData band"));
                    break;
                }
                // A named footer joins the innermost header with that name; an unnamed one joins
                // the innermost group that still has no footer. With headers A and B and two
                // unnamed footers, the first goes to B and the second to A.
                QList<Group> &groups = m_sections.last().groups;
                int target = -1;
                for (int i = int(groups.size()) - 1; i >= 0; --i) {
                    const bool named = !b.group.isEmpty();
                    if ((named && groups[i].header->name.compare(b.group, Qt::CaseInsensitive) == 0)
                        || (!named && !groups[i].footer)) {
                        target = i;
                        break;
                    }
                }
                if (target < 0)
                    addError(b.sourceLine, QStringLiteral("groupFooter has no matching groupHeader"));
                else
                    groups[target].footer = &b;
                break;
            }
            case ReportBand::DataFooter:
                if (m_sections.isEmpty())
                    addError(b.sourceLine, QStringLiteral("dataFooter before any masterData band"));
                else
                    m_sections.last().dataFooter = &b;
                break;
            }
        }
    }

    const ReportTotal *totalDef(const QString &lowerName) const
    {
        for (const ReportTotal &t : m_t.totals)
            if (t.name.toLower() == lowerName)
                return &t;
        return nullptr;
    }

    // Identical messages are kept once, so an expression failing on every row is reported once. A
    // line of 0 or less drops the "line n:" prefix.
    void addError(int line, const QString &msg)
    {
        const QString text = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(msg) : msg;
        if (!m_errorSet.contains(text)) {
            m_errorSet.insert(text);
            m_doc.errors.append(text);
        }
    }

    // Parsed expressions are cached by their text. A parse error throws before the insert, so the
    // same text is parsed again on each use.
    std::shared_ptr<const Expression> parsed(const QString &text) const
    {
        auto it = m_exprCache.constFind(text);
        if (it != m_exprCache.constEnd())
            return it.value();
        auto e = Expression::parse(text);
        m_exprCache.insert(text, e);
        return e;
    }

    // A fault becomes a document error and a null QVariant; ok, when given, tells a failure apart
    // from an expression that returned null.
    QVariant evalExpr(const QString &text, int line, bool *ok = nullptr)
    {
        try {
            if (ok) *ok = true;
            return parsed(text)->evaluate(*this);
        } catch (const ExprError &e) {
            if (ok) *ok = false;
            addError(line, QStringLiteral("expression '%1': %2").arg(text, e.describe()));
            return {};
        }
    }

    QString evalMemo(const QString &memo, const QString &format, int line)
    {
        // A memo without any '[' is printed as it stands, without parsing.
        if (!memo.contains(u'['))
            return memo;
        auto it = m_memoCache.find(memo);
        if (it == m_memoCache.end()) {
            // A memo that fails to parse adds an error and prints empty; it is not cached.
            try {
                it = m_memoCache.insert(memo, parseMemo(memo));
            } catch (const ExprError &e) {
                addError(line, QStringLiteral("text '%1': %2").arg(memo, e.describe()));
                return QString();
            }
        }
        QString out;
        for (const MemoPart &p : it.value()) {
            if (!p.isExpression) {
                out += p.text;
                continue;
            }
            // A failing part adds an error and prints nothing, while the other parts still print.
            try {
                out += displayText(p.expr->evaluate(*this), format);
            } catch (const ExprError &e) {
                // The reported position is p.offset + 2 + e.pos(): a part at offset 4 with a fault
                // at position 3 is reported at 9.
                addError(line, QStringLiteral("text '%1': position %2: %3")
                                   .arg(memo).arg(p.offset + 2 + e.pos()).arg(e.message()));
            }
        }
        return out;
    }

    // Copies the style and band-relative geometry, then fills in what each kind needs; place()
    // later moves the rect onto the page.
    LaidItem buildItem(const ReportItem &it)
    {
        LaidItem li;
        li.kind = it.kind;
        li.name = it.name;
        li.rect = it.geometry;
        li.font = it.font;
        li.align = it.align;
        li.frame = it.frame;
        li.lineWidth = it.lineWidth;
        li.color = it.color;
        li.fill = it.fill;
        switch (it.kind) {
        case ReportItem::Text: {
            li.text = evalMemo(it.text, it.format, it.sourceLine);
            // The wrap width leaves kTextPadX free on both sides.
            li.lines = wrapText(li.text, font(it.font), it.geometry.width() - 2 * kTextPadX,
                                it.wordWrap, &li.lineHeight);
            // Growing only enlarges. With 3 lines of 4 mm the text needs 12 mm plus twice
            // kTextPadY, and the rect takes the larger of that and its designed height.
            if (it.canGrow) {
                const double needed = li.lines.size() * li.lineHeight + 2 * kTextPadY;
                li.rect.setHeight(qMax(it.geometry.height(), needed));
            }
            break;
        }
        case ReportItem::Picture: {
            if (!it.file.isEmpty()) {
                // A file is read relative to the template's baseDir; with no baseDir it is
                // reported unreadable without a try. A field giving empty bytes is a blank
                // picture, not an error.
                if (m_t.baseDir.isEmpty() || !li.image.load(m_t.baseDir + u'/' + it.file))
                    addError(it.sourceLine, QStringLiteral("picture file '%1' cannot be read").arg(it.file));
            } else {
                const QVariant v = evalExpr(it.field, it.sourceLine);
                const QByteArray bytes = v.toByteArray();
                if (!bytes.isEmpty() && !li.image.loadFromData(bytes))
                    addError(it.sourceLine, QStringLiteral("picture field '%1' is not an image").arg(it.field));
            }
            break;
        }
        case ReportItem::Barcode: {
            li.text = evalMemo(it.text, QString(), it.sourceLine);
            li.symbology = it.symbology;
            QSizeF area = it.geometry.size();
            // With showText, the bars get the area less a height derived from the font size, and
            // at least 1 mm.
            if (it.showText)
                area.setHeight(qMax(1.0, area.height() - it.font.size * 0.3528 * 1.3));
            QString err;
            li.bars = encodeBarcode(it.symbology, li.text, area, &err);
            if (!err.isEmpty())
                addError(it.sourceLine, QStringLiteral("barcode '%1': %2").arg(li.text, err));
            if (!it.showText)
                li.lineHeight = -1;   // painted without its text
            break;
        }
        case ReportItem::Chart: {
            li.chartType = it.chartType;
            const QString key = it.dataset.toLower();
            const ReportDataSource *ds = m_e.m_sources.value(key);
            if (!ds) {
                addError(it.sourceLine, QStringLiteral("chart dataset '%1' is not provided").arg(it.dataset));
                break;
            }
            // The chart walks every row of its dataset through m_rows and then restores the saved
            // row, so the band being printed keeps reading its own row. Labels default to 1-based
            // row numbers, and a value that is not a number plots as 0.
            const int saved = m_rows[key];
            for (int r = 0; r < ds->rowCount(); ++r) {
                m_rows[key] = r;
                li.labels.append(it.labelExpr.isEmpty() ? QString::number(r + 1)
                                                        : displayText(evalExpr(it.labelExpr, it.sourceLine)));
                const QVariant v = evalExpr(it.valueExpr, it.sourceLine);
                bool ok = false;
                const double d = v.toDouble(&ok);
                li.values.append(ok ? d : 0.0);
            }
            m_rows[key] = saved;
            break;
        }
        default:
            break;
        }
        return li;
    }

    // Keyed by the FontSpec's address, which stays valid because the specs live in m_t for the
    // whole pass; misses fall through to the per-thread cache.
    const FontInfo &font(const FontSpec &spec)
    {
        auto it = m_fonts.find(&spec);
        if (it == m_fonts.end())
            it = m_fonts.insert(&spec, fontInfo(spec));
        return it.value();
    }

    // The band's designed height is a minimum; only a canGrow band takes the lowest item bottom. A
    // 6 mm band with a cell grown to 10.5 mm becomes 10.5 mm.
    Built build(const ReportBand &b)
    {
        Built out;
        out.height = b.height;
        for (const ReportItem &it : b.items) {
            LaidItem li = buildItem(it);
            if (b.canGrow)
                out.height = qMax(out.height, li.rect.bottom());
            out.items.append(std::move(li));
        }
        // Items that reach the band's bottom edge follow it when the band grows, so the cells of
        // a table row keep one height.
        if (out.height > b.height + 1e-6) {
            for (int i = 0; i < out.items.size(); ++i) {
                const ReportItem &src = b.items[i];
                LaidItem &li = out.items[i];
                // An item touches the bottom when its designed bottom is within 0.05 mm of the
                // band height; lines are left as designed.
                if (src.kind != ReportItem::Line && std::abs(src.geometry.bottom() - b.height) < 0.05
                    && li.rect.bottom() < out.height)
                    li.rect.setBottom(out.height);
            }
        }
        return out;
    }

    // The 1e-6 tolerance lets a band that ends exactly at the limit fit despite rounding.
    bool fits(double h) const { return m_y + h <= m_limit + 1e-6; }

    void place(Built &&b)
    {
        for (LaidItem &li : b.items) {
            // Band-relative items move right by the left margin and down to the current y, and y
            // then advances by the band height.
            li.rect.translate(m_t.page.left, m_y);
            m_cur.items.append(std::move(li));
        }
        m_y += b.height;
    }

    // A group-scoped total resets when its group names this header, or when it names none and this
    // header is the innermost group of its band. A total on band "rows" whose groups are Region
    // and City resets only at each City header.
    void resetTotals(ReportTotal::Reset scope, const QString &group = QString())
    {
        for (const ReportTotal &t : m_t.totals) {
            if (t.reset != scope)
                continue;
            if (scope == ReportTotal::ResetGroup && t.group.compare(group, Qt::CaseInsensitive) != 0
                && !(t.group.isEmpty() && innermostGroupOf(t.band).compare(group, Qt::CaseInsensitive) == 0))
                continue;
            m_totals[t.name.toLower()] = Accum();
        }
    }

    QString innermostGroupOf(const QString &bandName) const
    {
        for (const Section &s : m_sections)
            if (s.data->name.compare(bandName, Qt::CaseInsensitive) == 0)
                return s.groups.isEmpty() ? QString() : s.groups.last().header->name;
        return QString();
    }

    // Each total on this data band counts the row. A Sum total also adds its expression's value,
    // where a failed or null value adds nothing and a non-number is reported.
    void accumulate(const ReportBand &data)
    {
        for (const ReportTotal &t : m_t.totals) {
            if (t.band.compare(data.name, Qt::CaseInsensitive) != 0)
                continue;
            Accum &a = m_totals[t.name.toLower()];
            ++a.count;
            if (t.kind == ReportTotal::Sum) {
                bool ok = true;
                const QVariant v = evalExpr(t.expression, t.sourceLine, &ok);
                if (ok && !v.isNull()) {
                    bool num = false;
                    const double d = v.toDouble(&num);
                    if (num) a.sum += d;
                    else addError(t.sourceLine, QStringLiteral("total '%1': '%2' is not a number").arg(t.name, v.toString()));
                }
            }
        }
    }

    // m_limit keeps the page footer's height free, and page-scope totals restart here. On a page
    // break inside a section, a data header marked repeatOnEveryPage and the repeating headers of
    // groups still open are printed again. m_bodyTop marks the first y a body band can use.
    void startPage()
    {
        ++m_page;
        m_cur = LaidPage();
        m_cur.width = m_t.page.pageWidth();
        m_cur.height = m_t.page.pageHeight();
        m_y = m_t.page.top;
        m_limit = m_t.page.pageHeight() - m_t.page.bottom - (m_pageFooter ? m_pageFooter->height : 0);
        resetTotals(ReportTotal::ResetPage);
        if (m_page == 1 && m_title)
            place(build(*m_title));
        if (m_pageHeader)
            place(build(*m_pageHeader));
        if (m_active) {
            if (m_active->dataHeader && m_active->dataHeader->repeatOnEveryPage)
                place(build(*m_active->dataHeader));
            for (int i = 0; i < m_openGroups && i < m_active->groups.size(); ++i)
                if (m_active->groups[i].header->repeatOnEveryPage)
                    place(build(*m_active->groups[i].header));
        }
        m_bodyTop = m_y;
    }

    void endPage()
    {
        if (m_pageFooter) {
            // The footer is pinned to the bottom margin, however full the page is.
            m_y = m_t.page.pageHeight() - m_t.page.bottom - m_pageFooter->height;
            place(build(*m_pageFooter));
        }
        m_doc.pages.append(std::move(m_cur));
    }

    void newPage()
    {
        endPage();
        startPage();
    }

    // True when nothing has been placed below the repeated headers yet.
    bool fresh() const { return m_y <= m_bodyTop + 1e-6; }

    // A band that does not fit moves to a new page and is built again there, since Page and page
    // totals may differ. On a fresh page it is placed even if too tall, so one oversized band
    // cannot cause endless new pages.
    void printBand(const ReportBand &b)
    {
        if (b.startNewPage && !fresh())
            newPage();
        Built built = build(b);
        if (!fits(built.height) && !fresh()) {
            newPage();
            built = build(b);
        }
        place(std::move(built));
    }

    void printDataRow(const ReportBand &b)
    {
        if (b.startNewPage && !fresh())
            newPage();
        // Totals are copied before accumulating. If the row moves to the next page they are
        // restored, newPage resets the page totals, and the row is counted again, so it counts
        // once and on its own page.
        const auto saved = m_totals;
        accumulate(b);
        Built built = build(b);
        if (!fits(built.height) && !fresh()) {
            m_totals = saved;
            newPage();
            accumulate(b);
            built = build(b);
        }
        place(std::move(built));
    }

    QVariantList groupValues(const Section &s)
    {
        QVariantList out;
        for (const Group &g : s.groups)
            out.append(evalExpr(g.header->condition, g.header->sourceLine));
        return out;
    }

    // Height of group `level` starting at `row`: its header, its rows and the footers that close.
    double groupHeight(const Section &s, int level, int row, const QString &key, int rowCount)
    {
        // Measures by building bands while moving the row. Rows count while the group values up to
        // this level match those of the start row, the footers are measured at the group's last
        // row, and the row is set back to `row`.
        double h = build(*s.groups[level].header).height;
        m_rows[key] = row;
        const QVariantList start = groupValues(s);
        int r = row;
        for (; r < rowCount; ++r) {
            m_rows[key] = r;
            if (r > row && groupValues(s).mid(0, level + 1) != start.mid(0, level + 1))
                break;
            h += build(*s.data).height;
        }
        m_rows[key] = r - 1;
        for (int l = int(s.groups.size()) - 1; l >= level; --l)
            if (s.groups[l].footer)
                h += build(*s.groups[l].footer).height;
        m_rows[key] = row;
        return h;
    }

    void openGroup(const Section &s, int level, int row, const QString &key, int rowCount)
    {
        const ReportBand &header = *s.groups[level].header;
        // Totals reset before the header prints, so the header reads them at zero.
        resetTotals(ReportTotal::ResetGroup, header.name);
        // The group moves to a new page when it does not fit in what is left but would fit on an
        // empty body; a taller group prints where it is.
        if (header.keepTogether && !fresh()) {
            const double h = groupHeight(s, level, row, key, rowCount);
            if (!fits(h) && h <= m_limit - m_bodyTop)
                newPage();
        }
        printBand(header);
        // m_openGroups rises only after the header prints, so a break caused by this header
        // repeats only the outer headers.
        m_openGroups = level + 1;
    }

    void closeGroups(const Section &s, int downTo)
    {
        // Groups close innermost first. m_openGroups drops before each footer, so a break inside a
        // footer repeats only the headers still open.
        for (int l = int(s.groups.size()) - 1; l >= downTo; --l) {
            m_openGroups = l;
            if (s.groups[l].footer)
                printBand(*s.groups[l].footer);
        }
    }

    void printSection(const Section &s)
    {
        const QString key = s.data->dataset.toLower();
        const ReportDataSource *ds = m_e.m_sources.value(key);
        // A missing dataset is an error. An empty dataset prints nothing, not even its header or
        // footers.
        if (!ds) {
            addError(s.data->sourceLine, QStringLiteral("dataset '%1' is not provided").arg(s.data->dataset));
            return;
        }
        const int rows = ds->rowCount();
        if (rows == 0)
            return;
        m_rows[key] = 0;
        if (s.dataHeader)
            printBand(*s.dataHeader);
        // m_active is set after the data header prints, so a break caused by that header does not
        // repeat it.
        m_active = &s;
        m_openGroups = 0;
        QVariantList prev;
        for (int r = 0; r < rows; ++r) {
            m_rows[key] = r;
            m_line = r + 1;
            const QVariantList values = groupValues(s);
            // changed is the outermost level whose value differs, and groups from there inward
            // close and reopen. Going from (A,1) to (A,2) gives 1, so only the inner group closes
            // and reopens; going from (A,2) to (B,2) gives 0, so both do.
            int changed = -1;
            if (r == 0) {
                changed = s.groups.isEmpty() ? -1 : 0;
            } else {
                for (int l = 0; l < values.size(); ++l)
                    if (values[l] != prev[l]) { changed = l; break; }
            }
            if (changed >= 0) {
                if (r > 0) {
                    // Footers are printed at the previous row, so they read the values of the
                    // group that is closing.
                    m_rows[key] = r - 1;
                    closeGroups(s, changed);
                    m_rows[key] = r;
                }
                for (int l = changed; l < s.groups.size(); ++l)
                    openGroup(s, l, r, key, rows);
            }
            prev = values;
            printDataRow(*s.data);
        }
        // Final group footers and the data footer read the last row. m_active is cleared first, so
        // a break before the data footer repeats no headers.
        m_rows[key] = rows - 1;
        closeGroups(s, 0);
        m_active = nullptr;
        if (s.dataFooter)
            printBand(*s.dataFooter);
    }

    const ReportEngine &m_e;
    const ReportTemplate &m_t;
    int m_totalPages = 0;
    // Fixed once per pass, so Date and Time read the same everywhere in the report.
    QDateTime m_now = m_e.m_now.isValid() ? m_e.m_now : QDateTime::currentDateTime();
    ReportDocument m_doc;
    QSet<QString> m_errorSet;
    QHash<QString, QString> m_vars;
    QHash<QString, Accum> m_totals;
    // Mutable because lookup() is const, yet it caches parsed expressions, field references and
    // the variables being evaluated.
    mutable QHash<QString, std::shared_ptr<const Expression>> m_exprCache;
    QHash<QString, QList<MemoPart>> m_memoCache;
    mutable QSet<QString> m_evaluating;
    // A std::map is used because m_fieldCache keeps pointers to these values, and map nodes do not
    // move on insert.
    mutable std::map<QString, int> m_rows;   // current row per dataset (lower-case name)
    struct FieldRef { const ReportDataSource *ds; int col; const int *row; };
    mutable QHash<QString, FieldRef> m_fieldCache;
    QHash<const FontSpec *, FontInfo> m_fonts;

    const ReportBand *m_title = nullptr, *m_pageHeader = nullptr, *m_pageFooter = nullptr, *m_summary = nullptr;
    QList<Section> m_sections;
    const Section *m_active = nullptr;
    int m_openGroups = 0;

    LaidPage m_cur;
    int m_page = 0;
    int m_line = 0;
    double m_y = 0, m_limit = 0, m_bodyTop = 0;
};

ReportEngine::ReportEngine(ReportTemplate t) : m_t(std::move(t)), m_variables(m_t.variables) {}

void ReportEngine::addDataSource(const ReportDataSource *ds)
{
    // Keyed in lower case, so a second source with the same name replaces the first; the engine
    // keeps only the pointer, so the source must outlive run().
    m_sources.insert(ds->name().toLower(), ds);
}

// A case-insensitive match replaces the expression and keeps the name's original spelling;
// otherwise a new variable is appended.
void ReportEngine::setVariableExpression(const QString &name, const QString &expression)
{
    for (ReportVariable &v : m_variables) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            v.expression = expression;
            return;
        }
    }
    m_variables.append({name, expression});
}

void ReportEngine::setVariable(const QString &name, const QString &text)
{
    // The text becomes a string literal, so it prints as given: it's becomes 'it''s'.
    setVariableExpression(name, quoteLiteral(text));
}

void ReportEngine::setStandardVariables(const QString &storeCode, const QString &storeName)
{
    // Three of the eight variables are set to empty text, and the last three take their text from
    // the process-wide conditionTexts().
    const ConditionTexts &c = conditionTexts();
    setVariable(QStringLiteral("公司编码"), storeCode);
    setVariable(QStringLiteral("公司名称"), storeName);
    setVariable(QStringLiteral("公司电话"), QString());
    setVariable(QStringLiteral("公司传真"), QString());
    setVariable(QStringLiteral("公司地址"), QString());
    setVariable(QStringLiteral("日期条件"), c.date);
    setVariable(QStringLiteral("门店条件"), c.store);
    setVariable(QStringLiteral("销售员条件"), c.salesperson);
}

ReportDocument ReportEngine::run()
{
    // m_now is fixed before any pass, so both passes show the same Date and Time.
    if (!m_now.isValid())
        m_now = QDateTime::currentDateTime();
    // The first pass only counts pages; a report that never reads TotalPages needs no second.
    bool needsCount = false;
    // A case-insensitive search of the raw text, so a mention anywhere, even inside a string
    // literal, turns on the counting pass.
    const auto reads = [](const QString &s) { return s.contains(QLatin1String("totalpages"), Qt::CaseInsensitive); };
    for (const ReportVariable &v : m_variables)
        needsCount = needsCount || reads(v.expression);
    for (const ReportBand &b : m_t.bands) {
        needsCount = needsCount || reads(b.condition);
        for (const ReportItem &it : b.items)
            needsCount = needsCount || reads(it.text) || reads(it.field) || reads(it.labelExpr) || reads(it.valueExpr);
    }
    for (const ReportTotal &t : m_t.totals)
        needsCount = needsCount || reads(t.expression);
    if (!needsCount)
        return LayoutPass(*this, 0).run();
    // The counting pass sees TotalPages as 0, and only its page count is kept; its pages and
    // errors are dropped.
    const int pages = int(LayoutPass(*this, 0).run().pages.size());
    return LayoutPass(*this, pages).run();
}

QString dumpDocument(const ReportDocument &doc)
{
    // The kind name is taken by using the item's kind value as an index into this table.
    static const char *const kinds[] = {"text", "line", "rect", "picture", "barcode", "chart"};
    QString out;
    for (int p = 0; p < doc.pages.size(); ++p) {
        const LaidPage &page = doc.pages[p];
        // Each page starts with a line such as "page 1/2 210.0x297.0", then one line per item with
        // its page number, kind and rect in mm to one decimal.
        out += QStringLiteral("page %1/%2 %3x%4\n").arg(p + 1).arg(doc.pages.size())
                   .arg(fmt1(page.width), fmt1(page.height));
        for (const LaidItem &it : page.items) {
            QString line = QStringLiteral("%1 %2 %3,%4 %5x%6").arg(p + 1).arg(QLatin1String(kinds[it.kind]))
                               .arg(fmt1(it.rect.x()), fmt1(it.rect.y()), fmt1(it.rect.width()), fmt1(it.rect.height()));
            switch (it.kind) {
            case ReportItem::Text:
                line += u' ' + escaped(it.text);
                if (it.lines.size() > 1)
                    line += QStringLiteral(" lines=%1").arg(it.lines.size());
                break;
            case ReportItem::Barcode:
                line += QStringLiteral(" %1 %2 bars=%3").arg(it.symbology, escaped(it.text)).arg(it.bars.size());
                break;
            case ReportItem::Picture:
                line += QStringLiteral(" %1x%2px").arg(it.image.width()).arg(it.image.height());
                break;
            case ReportItem::Chart: {
                QStringList pts;
                for (int i = 0; i < it.values.size(); ++i)
                    pts << it.labels.value(i) + u'=' + displayText(it.values[i]);
                line += QStringLiteral(" %1 %2").arg(it.chartType, escaped(pts.join(u';')));
                break;
            }
            default:
                break;
            }
            out += line + u'\n';
        }
    }
    // Errors come after all pages, one "error:" line each.
    for (const QString &e : doc.errors)
        out += QStringLiteral("error: ") + e + u'\n';
    return out;
}

} // namespace vx::report

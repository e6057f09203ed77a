#pragma once
#include <memory>
#include <stdexcept>

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

namespace vx::report {

// The report template in memory. Every length is in millimetres; item geometry is relative to
// the band's top-left corner inside the page margins.

struct FontSpec {
    QString family;           // empty: the engine's default (WenQuanYi Micro Hei)
    double size = 9.0;        // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

enum FrameSide { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct ReportItem {
    enum Kind { Text, Line, Rect, Picture, Barcode, Chart };
    Kind kind = Text;
    QString name;
    QRectF geometry;              // x, y, w, h in mm; a line runs from (x,y) to (x+w,y+h)
    int sourceLine = 0;

    // text
    QString text;                 // memo with [expression] parts
    QString format;               // display format for numbers and dates
    FontSpec font;
    int align = 0;                // Qt::Alignment bits
    bool wordWrap = false;
    bool canGrow = false;

    // frame of text and rect items, lines' pen
    int frame = 0;                // FrameSide bits
    double lineWidth = 0.2;       // mm
    QColor color = Qt::black;
    QColor fill;                  // invalid: none

    // picture: a file beside the template, or an expression giving the bytes
    QString file;
    QString field;
    // barcode: the text is the memo above
    QString symbology;            // "code128", "qr", "ean13", "code39"
    bool showText = true;
    // chart
    QString dataset;
    QString labelExpr;
    QString valueExpr;
    QString chartType;            // "bar" or "line"
};

struct ReportBand {
    enum Type { ReportTitle, PageHeader, DataHeader, GroupHeader, MasterData, GroupFooter,
                DataFooter, Summary, PageFooter };
    Type type = MasterData;
    QString name;
    double height = 0;
    int sourceLine = 0;
    QString dataset;              // master data
    QString condition;            // group header: expression whose change starts a group
    QString group;                // group footer: the header's name (default: innermost open)
    bool canGrow = false;
    bool keepTogether = false;
    bool startNewPage = false;
    bool repeatOnEveryPage = false;
    QList<ReportItem> items;
};

struct ReportTotal {
    enum Kind { Sum, Count };
    enum Reset { ResetReport, ResetPage, ResetGroup };
    QString name;
    Kind kind = Sum;
    QString expression;           // the value summed (unused for Count)
    QString band;                 // the master data band whose printed rows are counted
    Reset reset = ResetReport;
    QString group;                // ResetGroup: the group header's name (default: innermost)
    int sourceLine = 0;
};

struct ReportVariable {
    QString name;
    QString expression;           // a string variable holds a quoted literal: '...'
};

struct PageSetup {
    double width = 210;
    double height = 297;
    bool landscape = false;
    double left = 10, top = 10, right = 10, bottom = 10;
    double pageWidth() const { return landscape ? height : width; }
    double pageHeight() const { return landscape ? width : height; }
};

struct ReportTemplate {
    static constexpr int FormatVersion = 1;
    int version = FormatVersion;
    QString name;
    QString baseDir;              // folder of the template file; pictures resolve below it
    PageSetup page;
    QList<ReportVariable> variables;
    QList<ReportTotal> totals;
    QList<ReportBand> bands;
};

// A template that cannot be read: the message names the line of the file.
class TemplateError : public std::runtime_error {
public:
    TemplateError(int line, const QString &message)
        : std::runtime_error(QStringLiteral("line %1: %2").arg(line).arg(message).toStdString()),
          m_line(line), m_message(message) {}
    int line() const { return m_line; }
    QString message() const { return m_message; }
    QString describe() const { return QStringLiteral("line %1: %2").arg(m_line).arg(m_message); }
private:
    int m_line;
    QString m_message;
};

// Throws TemplateError. Every memo and expression is parsed while loading, so an expression
// fault is reported with the template line and the position inside the expression.
ReportTemplate loadTemplate(const QByteArray &xml, const QString &baseDir = QString());
ReportTemplate loadTemplateFile(const QString &path);
QByteArray saveTemplate(const ReportTemplate &t);

// The empty template a new report id starts from: one A4 page, margins of 10 mm, no bands.
ReportTemplate emptyTemplate();

QString bandTypeName(ReportBand::Type t);

} // namespace vx::report

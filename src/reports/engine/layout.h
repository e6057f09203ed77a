#pragma once
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QStringList>

#include "reports/engine/template.h"

namespace vx::report {

class ReportDataSource;

// Space inside a text item between its frame and its text, in mm.
constexpr double kTextPadX = 1.0;
constexpr double kTextPadY = 0.3;

// One finished item on a page: absolute position in millimetres from the paper's corner and
// its final text. Painting and every export read only these.
struct LaidItem {
    ReportItem::Kind kind = ReportItem::Text;
    QString name;
    QRectF rect;
    QString text;
    QStringList lines;            // text broken into the lines that are painted
    double lineHeight = 0;        // mm
    FontSpec font;
    int align = 0;
    int frame = 0;
    double lineWidth = 0.2;
    QColor color = Qt::black;
    QColor fill;
    QImage image;                 // picture
    QString symbology;            // barcode
    QList<QRectF> bars;           // barcode modules, in mm relative to rect
    QStringList labels;           // chart
    QList<double> values;
    QString chartType;
};

struct LaidPage {
    double width = 210, height = 297;
    QList<LaidItem> items;
};

struct ReportDocument {
    QList<LaidPage> pages;
    QStringList errors;           // expression faults met while laying out; the text stays empty
};

// The family of the report font (loaded from the file, not looked up by name), so layout does
// not depend on the machine's font configuration. Empty when no file could be loaded.
QString defaultFontFamily();
QFont makeFont(const FontSpec &spec);

// The three process-wide condition texts a window sets before printing. They keep their last
// value until a window sets them again.
struct ConditionTexts {
    QString date;        // 日期条件
    QString store;       // 门店条件
    QString salesperson; // 销售员条件
};
ConditionTexts &conditionTexts();

class ReportEngine {
public:
    explicit ReportEngine(ReportTemplate t);

    // Not owned; looked up by name, case-insensitively.
    void addDataSource(const ReportDataSource *ds);
    // A string variable (stored as a quoted literal) or a variable given as an expression.
    void setVariable(const QString &name, const QString &text);
    void setVariableExpression(const QString &name, const QString &expression);
    // The eight variables every report carries: store code and name from the login, three
    // empty company contact texts, and the three condition texts.
    void setStandardVariables(const QString &storeCode, const QString &storeName);
    // Date and Time read this; the current time unless set (golden tests fix it).
    void setNow(const QDateTime &now) { m_now = now; }

    // Two passes: the first counts the pages so TotalPages is known in the second.
    ReportDocument run();

    const ReportTemplate &reportTemplate() const { return m_t; }

private:
    friend class LayoutPass;
    ReportTemplate m_t;
    QHash<QString, const ReportDataSource *> m_sources;   // key: lower-case name
    QList<ReportVariable> m_variables;
    QDateTime m_now;
};

// The text dump of laid-out pages used by the golden tests: one line per item.
QString dumpDocument(const ReportDocument &doc);

} // namespace vx::report

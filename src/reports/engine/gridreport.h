#pragma once
// The report that prints a grid as it is shown, for the windows whose "打印" previews the grid
// itself instead of a designed report: a title ("CompanyName") and a line below it
// ("printdate") on the first page, the column titles on every page, one framed line per row,
// the footer totals when the grid has them, and "第n页" at the foot of each page.

#include <QList>
#include <QString>
#include <QStringList>

#include "reports/engine/template.h"

namespace vx::report {

struct GridReportColumn {
    QString field;          // the column's name in the dataset the report walks
    QString caption;        // printed literally
    double width = 25;      // mm as shown; the columns are scaled to the page when wider
    bool alignRight = false;
};

struct GridReportTexts {
    QString title;          // CompanyName
    QString subtitle;       // printdate
    QStringList totals;     // one text per column (the grid's footer); empty: no totals line
};

// Portrait A4 while the columns fit, else landscape; columns wider than the landscape page are
// narrowed in proportion. The two texts travel as the variables CompanyName and printdate.
ReportTemplate gridReportTemplate(const QString &dataset, const QList<GridReportColumn> &columns,
                                  const GridReportTexts &texts);

} // namespace vx::report

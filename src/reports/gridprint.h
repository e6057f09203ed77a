#pragma once
// The grid printer of the window kit: a grid as it is shown laid out as a report
// (reports/engine/gridreport.h) and previewed. BusinessWindow::printGrid reaches it through the
// hook registerReportPrinting installs.

#include <QString>

namespace vx {
class DataGrid;
}

namespace vx::report {

struct ReportDocument;

// The pages of the grid as shown: its visible columns in their order and widths, the texts of
// the rows its search lets through in the shown order (a ticked check box prints "√"), the
// footer totals when it has a footer.
ReportDocument gridReport(vx::DataGrid &grid, const QString &title, const QString &subtitle);

} // namespace vx::report

#pragma once
#include <QString>

namespace vx {

class DataGrid;

// Asks for a file name (save dialog "数据导出") and writes the grid as shown - its visible
// columns in their order, their titles, every row that passes the search filter in the shown
// sort order - to an .xlsx workbook. Numbers are written as numbers and dates as dates.
// Returns false when cancelled or when the file could not be written.
bool ExportGridToExcel(DataGrid *grid);

// The same without the dialog, for a name already chosen ("" -> false).
bool writeGridToXlsx(DataGrid *grid, const QString &fileName, QString *error = nullptr);

// The name the dialog's answer is written to: ".xlsx" appended unless it already ends in
// ".xls" or ".xlsx" (any case).
QString excelExportFileName(const QString &chosen);

} // namespace vx

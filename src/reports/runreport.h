#pragma once
// Printing and designing reports: RunReport, the report list VX_Reports and the design action
// shared by RunReport and the report manager TFMReports.

#include <functional>

#include <QList>
#include <QString>

namespace vx {

class Dataset;

// Prints (design 0) or designs (design 1) the report of reportId with a window's datasets,
// each offered to the template under its object name. The report's row in VX_Reports names
// the template file; a store's own copy (Reports/<store>/<file>) is printed before the general
// one. An empty id opens the report manager; an unknown id does nothing. Orientation is kept
// for the callers' sake (every window passes 0): a template carries its own page orientation,
// which the preview's printer follows. Throws DataError when the report list cannot be read
// (the reason is in the log file first).
void RunReport(const QString &reportId, const QList<Dataset *> &datasets, int design, int orientation = 0);

// Installs RunReport as the business windows' print hook ("打印", "设计") and the grid printer
// (reports/gridprint.h) as their grid print hook. Called once from main.
// Nothing happens while the window's main dataset (the first it added) is closed.
void registerReportPrinting();

} // namespace vx

namespace vx::report {

class ReportDataSource;
struct ReportDocument;
struct ReportTemplate;

// Our template files: the extension BBWJ carries and the manager's file filter.
QString templateSuffix();        // ".vxr"
QString templateFileFilter();    // "报表文件 (*.vxr)"

// The windows RunReport and the manager open. The default shows the preview, the designer and
// the manager modally; tests install a recorder.
class ReportUi {
public:
    virtual ~ReportUi() = default;
    virtual void preview(const ReportDocument &doc, const QString &title) = 0;
    // path: the file the designer saves to; sources: the window's datasets.
    virtual void design(const QString &path, const ReportTemplate &t,
                        const QList<const ReportDataSource *> &sources) = 0;
    virtual void manager(const QList<vx::Dataset *> &datasets) = 0;
};
ReportUi &reportUi();
void setReportUi(ReportUi *ui);   // not owned; nullptr restores the windows

// The report list as the manager shows it. Opens the list with "select * from VX_Reports order
// by ADDDATE", updates written back by ID. A failure is written to the log file and thrown.
void openReportList(vx::Dataset &list);

// The design action on the list's current row: an empty file name becomes BBBH + ".vxr" in an
// unposted edit of the row; the store's copy is designed only when the general file exists; a
// missing general file is created from the empty template after the question
// "报表文件不存在，是否创建新报表？". mayEdit runs before the row is put into editing (the
// manager's rights check) and stops the action when it returns false.
void designReport(vx::Dataset &list, const QList<const ReportDataSource *> &sources,
                  const std::function<bool()> &mayEdit = {});

// Lays the template out with the datasets and the eight report variables of the login values
// and the condition texts.
ReportDocument buildReport(const ReportTemplate &t, const QList<const ReportDataSource *> &sources);

} // namespace vx::report

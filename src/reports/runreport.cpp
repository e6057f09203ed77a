/*
 * Connects the business windows to the report engine. It finds a report's row in VX_Reports,
 * locates its template file, and then either lays the report out and previews it or opens the
 * designer. Every window it opens goes through reportUi(), which returns an installed ReportUi or
 * else a built-in one that shows the preview and designer modally and the manager as a dialog.
 * designReport is shared with the manager window and may create the template file and set the
 * row's file name. registerReportPrinting installs the hooks that lead a window's print and design
 * commands into RunReport and a grid print into gridReport.
 */
#include "reports/runreport.h"

#include <memory>
#include <vector>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "controls/datagrid.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "reports/datasetsource.h"
#include "reports/designerwindow.h"
#include "reports/gridprint.h"
#include "reports/engine/layout.h"
#include "reports/engine/template.h"
#include "reports/previewwindow.h"
#include "reports/tfmreports.h"
#include "workspace/businesswindow.h"

namespace vx::report {

namespace {

// Shows a top-level window modally and returns when it has gone.
void runModal(QWidget *w)
{
    // With delete-on-close, closing destroys the window, and the destroyed signal ends the local
    // loop. The window must therefore be closed rather than deleted elsewhere while the loop runs.
    // Application modality blocks the other windows until then.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->show();
    loop.exec();
}

class WindowUi : public ReportUi {
public:
    void preview(const ReportDocument &doc, const QString &title) override
    {
        // The preview takes its own copy of the document and is deleted when closed.
        runModal(new PreviewWindow(doc, title));
    }
    void design(const QString &path, const ReportTemplate &t, const QList<const ReportDataSource *> &sources) override
    {
        runModal(new DesignerWindow(t, path, sources));
    }
    void manager(const QList<vx::Dataset *> &datasets) override
    {
        // The manager runs as a dialog with exec on the stack, so it is gone when this returns.
        TFMReports w;
        w.setReportDatasets(datasets);
        w.exec();
    }
};

// The installed ReportUi, not owned; null means the built-in windows.
ReportUi *g_ui = nullptr;

// Adds a trailing slash so that file names and store folders can be appended directly.
QString reportsFolder()
{
    QString dir = vx::reportsDir();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

} // namespace

QString templateSuffix() { return QStringLiteral(".vxr"); }
QString templateFileFilter() { return QStringLiteral("报表文件 (*.vxr)"); }

ReportUi &reportUi()
{
    static WindowUi windows;
    // The built-in UI is a function-local static, created on first use.
    return g_ui ? *g_ui : windows;
}

void setReportUi(ReportUi *ui) { g_ui = ui; }

void openReportList(vx::Dataset &list)
{
    // Closing first lets the SQL and update settings change on a dataset that may already be open,
    // as when the manager reloads.
    list.close();
    list.setSql(QStringLiteral("select * from VX_Reports order by ADDDATE"));
    list.setUpdateTable(QStringLiteral("VX_Reports"));
    list.setKeyFields({QStringLiteral("ID")});
    try {
        list.open();
    } catch (const vx::DataError &e) {
        vx::WriteLogLine(e.message());
        throw;
    }
}

void designReport(vx::Dataset &list, const QList<const ReportDataSource *> &sources,
                  const std::function<bool()> &mayEdit)
{
    if (!list.isOpen() || list.currentRow() < 0)
        return;
    const QString id = list.value(QStringLiteral("BBBH")).toString().trimmed();
    QString file = list.value(QStringLiteral("BBWJ")).toString().trimmed();
    // An empty file name is filled in as BBBH plus the suffix, so "BB0001" gives "BB0001.vxr". A
    // browsed row is put into editing only after mayEdit agrees, and the edit is left unposted
    // here.
    if (file.isEmpty()) {
        // The name is kept only when the manager saves the row; RunReport drops it.
        if (list.state() == vx::Dataset::State::Browse) {
            if (mayEdit && !mayEdit())
                return;
            list.edit();
        }
        file = id + templateSuffix();
        list.setValue(QStringLiteral("BBWJ"), file);
    }
    if (!isPlainFileName(file)) {
        // A name read from the table never reaches outside the Reports folder.
        vx::WriteLogLine(QStringLiteral("报表文件名无效：") + file);
        return;
    }
    const QString general = reportsFolder() + file;
    const QString store = vx::Session::current().storeCode.trimmed();
    // The store's folder is considered only when the store code is itself a plain name; otherwise
    // storeFile stays empty and only the general file counts.
    const QString storeFile = isPlainFileName(store) ? reportsFolder() + store + u'/' + file : QString();

    QString path;
    // The store's copy is used only when both it and the general file exist.
    if (QFileInfo::exists(general)) {
        path = !storeFile.isEmpty() && QFileInfo::exists(storeFile) ? storeFile : general;
    } else {
        if (!vx::AskYesNo(QStringLiteral("报表文件不存在，是否创建新报表？")))
            return;
        ReportTemplate empty = emptyTemplate();
        empty.name = id;
        QDir().mkpath(reportsFolder());
        // QSaveFile writes to a temporary file and commit replaces the target only if every step
        // succeeded, so a failed write leaves no partial template behind.
        QSaveFile f(general);
        if (!f.open(QIODevice::WriteOnly) || f.write(saveTemplate(empty)) < 0 || !f.commit()) {
            vx::ShowInfo(QStringLiteral("报表文件无法创建：") + general);
            return;
        }
        path = general;
    }
    ReportTemplate t;
    try {
        t = loadTemplateFile(path);
    } catch (const TemplateError &e) {
        vx::ShowInfo(QStringLiteral("报表文件无法读取：") + path + u'\n' + e.describe());
        return;
    }
    reportUi().design(path, t, sources);
}

ReportDocument buildReport(const ReportTemplate &t, const QList<const ReportDataSource *> &sources)
{
    // Each source is added in list order, and the session's store code and name become the
    // standard variables before the layout runs.
    ReportEngine engine(t);
    for (const ReportDataSource *ds : sources)
        engine.addDataSource(ds);
    const vx::Session &s = vx::Session::current();
    engine.setStandardVariables(s.storeCode, s.storeName);
    return engine.run();
}

} // namespace vx::report

namespace vx {

using namespace vx::report;

void RunReport(const QString &reportId, const QList<Dataset *> &datasets, int design, int orientation)
{
    Q_UNUSED(orientation);
    // holders own the adapters for this call only, and sources are plain pointers into them. The
    // built-in windows below are modal, so they finish with the sources before this returns.
    std::vector<std::unique_ptr<DatasetDataSource>> holders;
    QList<const ReportDataSource *> sources;
    for (Dataset *ds : datasets) {
        if (!ds)
            continue;
        holders.push_back(std::make_unique<DatasetDataSource>(ds));
        sources << holders.back().get();
    }
    if (reportId.trimmed().isEmpty()) {
        reportUi().manager(datasets);
        return;
    }

    // Uses the service connection when there is one, and otherwise the database's RFConn.
    Dataset list(serviceConnection() ? serviceConnection() : &TDMDB::instance().RFConn);
    openReportList(list);
    int row = -1;
    // Takes the first row whose BBBH equals the id exactly; neither side is trimmed.
    for (int r = 0; r < list.rowCount() && row < 0; ++r)
        if (list.value(r, QStringLiteral("BBBH")).toString() == reportId)
            row = r;
    if (row < 0)
        return;   // an unknown id prints nothing and says nothing
    list.setCurrentRow(row);

    // The manager's rule for putting a row into editing holds on this road too.
    const auto mayEdit = [] { return BusinessWindow::HaveRight(QStringLiteral("810"), QStringLiteral("修改")); };
    // Only design == 1 goes straight to the designer. Any other value previews, and when no
    // template file is found it falls back to the design action, which can offer to create one.
    if (design == 1) {
        designReport(list, sources, mayEdit);
        return;
    }
    const QString path = findTemplateFile(vx::reportsDir(), Session::current().storeCode,
                                          list.value(QStringLiteral("BBWJ")).toString());
    if (path.isEmpty()) {
        designReport(list, sources, mayEdit);
        return;
    }
    ReportTemplate t;
    try {
        t = loadTemplateFile(path);
    } catch (const TemplateError &e) {
        vx::ShowInfo(QStringLiteral("报表文件无法读取：") + path + u'\n' + e.describe());
        return;
    }
    const QString name = list.value(QStringLiteral("BBMC")).toString().trimmed();
    // A blank report name falls back to the id as the preview title.
    reportUi().preview(buildReport(t, sources), name.isEmpty() ? reportId : name);
}

void registerReportPrinting()
{
    BusinessWindow::setPrintHook([](BusinessWindow &window, const QString &reportId, bool design) {
        // A window hands its main dataset first. Until it is open (nothing searched yet, or
        // the search failed) there is nothing to print or to design against: an empty report
        // would look like a list with no rows.
        const QList<Dataset *> datasets = window.DataList();
        if (datasets.isEmpty() || !datasets.first() || !datasets.first()->isOpen())
            return;
        // A report prints every row: a list whose rows stopped coming is not printed as if
        // it were whole.
        for (Dataset *ds : datasets) {
            // In design mode nothing is fetched; for printing, every open dataset is fetched
            // completely first.
            if (design || !ds || !ds->isOpen())
                continue;
            try {
                ds->fetchAll();
            } catch (const DataError &e) {
                // A failed fetch shows the refusal with the number of rows already fetched, and
                // nothing is printed.
                ShowInfo(DataGrid::incompleteRefusal(QStringLiteral("打印"), ds->fetchedCount(), e.message()));
                return;
            }
        }
        try {
            // Any data error from RunReport has already been logged by openReportList; other
            // standard exceptions are logged here, so nothing escapes the hook.
            RunReport(reportId, window.DataList(), design ? 1 : 0, 0);
        } catch (const DataError &) {
            // Already in the log file; an error that reaches the message loop is not shown.
        } catch (const std::exception &e) {
            WriteLogLine(QString::fromLocal8Bit(e.what()));
        }
    });
    // A grid print builds a report from the grid's contents and shows it through the same preview
    // path.
    BusinessWindow::setGridPrintHook([](DataGrid &grid, const QString &title, const QString &subtitle) {
        reportUi().preview(gridReport(grid, title, subtitle), title);
    });
}

} // namespace vx

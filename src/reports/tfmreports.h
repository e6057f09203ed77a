#pragma once
#include <QList>

class QLabel;

#include "data/dataset.h"
#include "workspace/businesswindow.h"

namespace vx {

class DataGrid;
class DatasetModel;
class FlatButton;
class WindowRegistry;

// The report manager "报表管理" (menu code 810): the report table VX_Reports, new report ids,
// template file names, and the designer on a report's template.
class TFMReports : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMReports(const QVariantMap &args = {}, QWidget *parent = nullptr);
    ~TFMReports() override;

    static constexpr const char *MenuCode = "810";

    // The datasets a window handed to RunReport with an empty report id: the designer lists
    // them and previews with them. Not owned.
    void setReportDatasets(const QList<Dataset *> &datasets) { m_reportDatasets = datasets; }

    Dataset *reportList() { return &m_list; }
    DataGrid *grid() const { return m_grid; }

public slots:
    void reload();               // the list read again (a failure is logged, the list stays closed)
    // Each activation reads the list again, unless rows wait to be saved.
    void activated();
    void sbInsertClick();        // 新加(N)
    void sbSaveClick();          // 保存(C)
    void sbRefreshClick();       // 刷新
    void sbDesignClick();        // 设计
    void chooseTemplateFile();   // the 报表文件 cell button

protected:
    void changeEvent(QEvent *event) override;

private:
    bool beginEdit();            // "修改" on 810 before a browsed row is put into editing
    void syncCurrentRow();
    void updateCount();

    Dataset m_list;
    DatasetModel *m_model = nullptr;
    DataGrid *m_grid = nullptr;
    QObject *m_fileDelegate = nullptr;
    QLabel *m_count = nullptr;
    QList<Dataset *> m_reportDatasets;
};

// The report windows opened from the main window: TFMReports on "810".
void registerReportWindows(WindowRegistry &registry);

} // namespace vx

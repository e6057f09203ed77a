#pragma once
// The base of every business window (the old TFMbase, "业务模块基类").
//
// How a business window is written: docs/windows.md. In short, a window is a description plus
// the rules of its table: a GUI-free RecordBook (data/recordbook.h) and the kit's windows
// (workspace/kit/recordwindows.h: RecordListWindow, RecordEditorWindow, the form builder, the
// column and button helpers), registered by menu code with the caption of the menu catalogue
// (app/menucatalogue.h). Windows that are not lists or editors derive from BusinessWindow
// directly and use the kit's parts.
//
// Rights: a refused HaveRight/HaveRightMD shows its message and returns false; the caller
// returns at once so no partial work is done (the checks are those of data/rights.h). Buttons
// carry their Alt letter in the caption ("保存(C)") and the control kit makes Alt+letter press
// them within this window. Enter moves to the next control except inside multi-line editors,
// grids and buttons.

#include "data/sqlwhere.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QDateEdit;
class QLabel;
class QStatusBar;
class QVBoxLayout;

namespace vx {

class Dataset;
class DataGrid;

class BusinessWindow : public QDialog {
    Q_OBJECT
public:
    // menuCode: the code of the window's main-window entry (its rights row); caption: the
    // window title and the text of the operation-log records (empty: the menu catalogue's
    // title of the code).
    explicit BusinessWindow(const QString &menuCode = QString(), const QString &caption = QString(),
                            QWidget *parent = nullptr);
    ~BusinessWindow() override;

    QString menuCode() const { return m_menuCode; }
    void setMenuCode(const QString &code) { m_menuCode = code; }
    QString caption() const { return windowTitle(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }

    // The opener's arguments (a document number, a mode, a title).
    QVariantMap arguments() const { return m_args; }
    void setArguments(const QVariantMap &args) { m_args = args; }

    // Where derived windows put their controls and layout; the status bar sits below it.
    QWidget *body() const { return m_body; }
    // StatusBar1: two panels (60 and 50 pixels wide) plus the bar's own message area.
    QStatusBar *statusBar() const { return m_statusBar; }
    void setStatusPanel(int panel, const QString &text);   // panel 0 or 1
    QString statusPanel(int panel) const;

    // FQuery: the window's private query on TDMDB().RFConn, not in the dataset list.
    Dataset *FQuery() const { return m_query; }
    // Closes FQuery, replaces its SQL and parameters, opens it. Throws DataError.
    void OpenData(const QString &sql, const QVariantMap &params = {});
    // Closes FQuery, replaces its SQL and parameters, runs it as a statement (no result set).
    // Returns the affected rows. Throws DataError.
    int ExecSQL(const QString &sql, const QVariantMap &params = {});

    // The window's own datasets, handed to printing; closed last first when the window closes.
    // The window keeps ownership of the datasets.
    void addDataset(Dataset *ds);
    QList<Dataset *> DataList() const;

    // Rights of the logged-in user (vx::Session::current()) read from TDMDB's USer_Right and
    // USer_xtmd. HaveRight/HaveRightMD show "用户[...]没有[...]权限" on refusal and return false.
    static bool HaveRight(const QString &cdid, const QString &right);
    static bool HaveRightA(const QString &cdid, const QString &right);
    static bool HaveRightMD(const QString &mdid, const QString &right);
    // The same checks for this window's menu code.
    bool haveRight(const QString &right) const { return HaveRight(m_menuCode, right); }
    bool haveRightA(const QString &right) const { return HaveRightA(m_menuCode, right); }

    // The store clause of this window's lists: the own-store clause when the user holds
    // "查本门店" for the window's code, the store scope clause otherwise (both bound values).
    SqlWhere storeClause() const;
    // Export ("导出"): checks `right` for the window's code, then, when the grid has rows,
    // writes it to an Excel file. False when refused, empty or cancelled.
    bool exportGrid(DataGrid *grid, const QString &right = QStringLiteral("导出"));
    // "打印" of the grid itself: checks `right` for the window's code, then, when the grid has
    // rows, previews it as shown (visible columns in their order, the rows the search lets
    // through in the shown order, the footer totals) under the title (the report's
    // "CompanyName") and the line below it ("printdate"); each page ends in "第n页". The
    // reports layer installs the hook that lays it out. False when refused or empty.
    bool printGrid(DataGrid *grid, const QString &title, const QString &subtitle,
                   const QString &right = QStringLiteral("打印"));
    using GridPrintHook = std::function<void(DataGrid &grid, const QString &title, const QString &subtitle)>;
    static void setGridPrintHook(GridPrintHook hook);
    // "打印日期：" + the current date and time, the line most grid prints carry.
    static QString printDateText();

    // Sets one grid up: read-only, search panel, footer totals (see DataGrid::setup). Does
    // nothing when the grid has no model.
    static void DBGridAutoSet(DataGrid *grid, bool read, bool search, bool footer);
    // Gives a grid its kind tag (0..5); applied to the grid now and again at FormCreate.
    void setGridTag(DataGrid *grid, int tag);

    // Fields of cost prices and amounts: hidden in every grid of the window when the user may
    // not see cost prices and is not ADMIN (when the window is shown).
    void setCostFields(const QStringList &fields) { m_costFields = fields; }
    QStringList costFields() const { return m_costFields; }
    // Extra widgets showing cost values (labels, edits): hidden under the same rule.
    void addCostWidget(QWidget *w);
    // The document-date control: disabled when the user may not change document dates and is
    // not ADMIN (when the window is shown).
    void setDocumentDateControl(QWidget *w) { m_docDate = w; }
    // Sets each box to the server's date (GetServerTime) plus dayOffset days.
    static void setDatesFromServer(const QList<QDateEdit *> &boxes, int dayOffset = 0);

    // Printing and report design through the hook the reports layer installs: the window's
    // report id, its dataset list and the design flag. Without a hook nothing happens.
    using PrintHook = std::function<void(BusinessWindow &window, const QString &reportId, bool design)>;
    static void setPrintHook(PrintHook hook);
    virtual void printReport(const QString &reportId, bool design);

    // The base creation steps: entry record of the operation log, grids set up by their tags.
    // Windows call it at the end of their constructor; the base runs it at the first show when
    // a window did not. Runs once.
    void FormCreate();
    bool isCreated() const { return m_created; }
    // The base closing steps: exit record of the operation log, datasets of the list closed
    // last first. Runs once, from done()/closeEvent(); windows may call it earlier.
    void FormClose();

    // Whether the window may close now (ask about unsaved changes here). Default: yes.
    virtual bool closeQuery() { return true; }

    // The hidden instance that only answers rights checks writes no operation-log records.
    void setOperationLogEnabled(bool on) { m_logUse = on; }

    // Applies the show-time rules now; the base runs this on every show. The report-design
    // button (objectName sbDesign, or any button captioned "设计") shows only for ADMIN.
    void applyShowRules();

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void writeUseLog(const QString &what);
    void installEnterFilter(QWidget *w);
    bool moveFocusOnEnter(QWidget *from);

    QString m_menuCode;
    QVariantMap m_args;
    QWidget *m_body = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_panels[2] = {nullptr, nullptr};
    Dataset *m_query = nullptr;
    QList<QPointer<Dataset>> m_datasets;
    QStringList m_costFields;
    QList<QPointer<QWidget>> m_costWidgets;
    QPointer<QWidget> m_docDate;
    bool m_created = false;
    bool m_closed = false;
    bool m_logUse = true;
};

} // namespace vx

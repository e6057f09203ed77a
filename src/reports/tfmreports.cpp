/*
 * Manages the VX_Reports list in an editable grid, with new, save, refresh and design buttons.
 * ReportListModel guards edits: the number, time and ID cells are read-only, the preview flag is a
 * check box, and a browsed row enters editing only when beginEdit grants the edit right on the
 * window's menu code. FileCellDelegate gives the file cell a button that closes the editor and
 * then, on a queued call, lets the window choose a template file. The list is reloaded each time
 * the window becomes active unless an edit or unsaved changes are pending. The design button hands
 * the current row to report::designReport together with the datasets held in m_reportDatasets.
 */
#include "reports/tfmreports.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "controls/buttonedit.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "data/dataerror.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/showing.h"
#include "reports/datasetsource.h"
#include "reports/runreport.h"
#include "workspace/windowregistry.h"

namespace vx {

namespace {

// The right name that beginEdit checks, shared by every edit path.
const QString kRight = QStringLiteral("修改");

// The report list in the grid: number and time are not typed in, the preview flag is a check
// box, and a browsed row is put into editing only when the user may edit on 810.
class ReportListModel : public DatasetModel {
public:
    ReportListModel(Dataset *ds, std::function<bool()> mayEdit, QObject *parent)
        : DatasetModel(ds, parent), m_mayEdit(std::move(mayEdit)) {}

    // Matches the column's field name case-insensitively. An invalid index, no dataset, or a
    // column past the end (value() then yields an unnamed column) gives false.
    bool isField(const QModelIndex &index, const char *field) const
    {
        return index.isValid() && dataset()
            && dataset()->columns().value(index.column()).name.compare(QLatin1String(field), Qt::CaseInsensitive) == 0;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = DatasetModel::flags(index);
        // These cells are filled by sbInsertClick (number, time, ID) and are never typed in.
        if (isField(index, "BBBH") || isField(index, "ADDDATE") || isField(index, "ID"))
            f &= ~Qt::ItemIsEditable;
        // ISYL is toggled through its check state, never through a text editor.
        if (isField(index, "ISYL")) {
            f &= ~Qt::ItemIsEditable;
            f |= Qt::ItemIsUserCheckable;
        }
        return f;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Shows the stored value as a check state and blanks the display text, so no true/false
        // text appears beside the box.
        if (isField(index, "ISYL")) {
            if (role == Qt::CheckStateRole)
                return DatasetModel::data(index, Qt::EditRole).toBool() ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::DisplayRole)
                return QVariant();
        }
        return DatasetModel::data(index, role);
    }

    // First moves the dataset's current row to the edited row, because the dataset edits its
    // current row. A browsed row then consults m_mayEdit, and a refusal drops the change. A row
    // already in editing or insertion skips the check.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!dataset() || !index.isValid())
            return false;
        if (dataset()->state() == Dataset::State::Browse || dataset()->currentRow() != index.row()) {
            if (dataset()->currentRow() != index.row())
                dataset()->setCurrentRow(index.row());
            if (dataset()->state() == Dataset::State::Browse && m_mayEdit && !m_mayEdit())
                return false;
        }
        if (isField(index, "ISYL") && role == Qt::CheckStateRole)
            return DatasetModel::setData(index, value.toInt() == Qt::Checked, Qt::EditRole);
        return DatasetModel::setData(index, value, role);
    }

private:
    std::function<bool()> m_mayEdit;
};

// The 报表文件 cell: a text editor with a "..." button that asks for a template file.
class FileCellDelegate : public QStyledItemDelegate {
public:
    FileCellDelegate(TFMReports *window, QObject *parent) : QStyledItemDelegate(parent), m_window(window) {}

    // The editor is a ButtonEdit. Clicking its button closes the editor without committing its
    // text, then queues chooseTemplateFile so that the file dialog opens after the editor is gone.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *edit = new ButtonEdit(parent);
        edit->setObjectName(QStringLiteral("BBWJEditor"));
        edit->setFrame(false);
        TFMReports *w = m_window;
        QObject::connect(edit, &ButtonEdit::buttonClicked, w, [this, edit, w] {
            // The editor's text must not be written over the chosen name when it closes.
            emit const_cast<FileCellDelegate *>(this)->closeEditor(edit, QAbstractItemDelegate::NoHint);
            QMetaObject::invokeMethod(w, &TFMReports::chooseTemplateFile, Qt::QueuedConnection);
        });
        return edit;
    }

private:
    // Not owned; the delegate's parent is the window's grid, so the window outlives it.
    TFMReports *m_window;
};

} // namespace

// m_list is named RFReports and registered as the window's dataset. The button lambda names each
// button, connects it to its slot and adds it to the bar in order.
TFMReports::TFMReports(const QVariantMap &args, QWidget *parent)
    : BusinessWindow(QString::fromLatin1(MenuCode), QStringLiteral("报表管理"), parent),
      m_list(&TDMDB::instance().RFConn)
{
    setObjectName(QStringLiteral("TFMReports"));
    setArguments(args);
    m_list.setObjectName(QStringLiteral("RFReports"));
    addDataset(&m_list);

    auto *lay = new QVBoxLayout(body());
    lay->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    auto button = [&](const char *name, const QString &caption, auto slot) {
        auto *b = new FlatButton(caption, body());
        b->setObjectName(QLatin1String(name));
        connect(b, &QAbstractButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    button("sbInsert", QStringLiteral("新加(N)"), &TFMReports::sbInsertClick);
    button("sbSave", QStringLiteral("保存(C)"), &TFMReports::sbSaveClick);
    button("sbRefresh", QStringLiteral("刷新"), &TFMReports::sbRefreshClick);
    button("sbDesign", QStringLiteral("设计"), &TFMReports::sbDesignClick);
    button("sbClose", QStringLiteral("关闭(X)"), [this] { close(); });
    bar->addStretch(1);
    m_count = new QLabel(body());
    m_count->setObjectName(QStringLiteral("lbCount"));
    bar->addWidget(m_count);
    lay->addLayout(bar);

    // The model's edit check is beginEdit, the same rights test the buttons use.
    m_model = new ReportListModel(&m_list, [this] { return beginEdit(); }, this);
    m_model->setTitle(QStringLiteral("BBBH"), QStringLiteral("报表编号"));
    m_model->setTitle(QStringLiteral("BBMC"), QStringLiteral("报表名称"));
    m_model->setTitle(QStringLiteral("BBWJ"), QStringLiteral("报表文件"));
    m_model->setTitle(QStringLiteral("ISYL"), QStringLiteral("是否预览"));
    m_model->setTitle(QStringLiteral("ADDDATE"), QStringLiteral("增加时间"));
    m_grid = new DataGrid(body());
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setModel(m_model);
    // The delegate is attached only in the reset handler below, once the list is open and the BBWJ
    // column is known.
    m_fileDelegate = new FileCellDelegate(this, m_grid);
    setGridTag(m_grid, 3);
    lay->addWidget(m_grid, 1);
    // Keeps the dataset's current row following the grid selection, which the buttons act on.
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int) { syncCurrentRow(); });
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int) { sbDesignClick(); });
    connect(&m_list, &Dataset::reset, this, [this] {
        // Columns are known once the list is open: lay the grid out for them.
        if (!m_list.isOpen())
            return;
        m_grid->hideColumn(QStringLiteral("ID"));
        const int file = m_grid->columnByField(QStringLiteral("BBWJ"));
        if (file >= 0)
            m_grid->view()->setItemDelegateForColumn(file, static_cast<QAbstractItemDelegate *>(m_fileDelegate));
        // BBMC and BBWJ get fixed widths, and ADDDATE fits its contents.
        m_grid->view()->horizontalHeader()->resizeSection(m_grid->columnByField(QStringLiteral("BBMC")), 260);
        m_grid->view()->horizontalHeader()->resizeSection(file, 160);
        m_grid->view()->resizeColumnToContents(m_grid->columnByField(QStringLiteral("ADDDATE")));
        updateCount();
    });
    connect(&m_list, &Dataset::rowInserted, this, [this] { updateCount(); });
    connect(&m_list, &Dataset::rowRemoved, this, [this] { updateCount(); });
    updateCount();
    resize(820, 520);
    FormCreate();
}

TFMReports::~TFMReports() = default;

bool TFMReports::beginEdit()
{
    return HaveRight(menuCode(), kRight);
}

void TFMReports::updateCount()
{
    // A closed list shows a count of 0.
    m_count->setText(QStringLiteral("记录数：%1").arg(m_list.isOpen() ? m_list.rowCount() : 0));
}

// Maps the grid's current row to its source row and moves the dataset only when the two differ. A
// failed move is logged, and the dataset stays where it was.
void TFMReports::syncCurrentRow()
{
    const int row = m_grid->currentSourceRow();
    if (m_list.isOpen() && row >= 0 && row != m_list.currentRow()) {
        try {
            m_list.setCurrentRow(row);
        } catch (const DataError &e) {
            WriteLogLine(e.message());
        }
    }
}

void TFMReports::changeEvent(QEvent *event)
{
    BusinessWindow::changeEvent(event);
    // activated runs only when the window gains activation, not when it loses it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        activated();
}

void TFMReports::activated()
{
    // Reading the list again would throw away a file name chosen or set by the design action
    // that waits for 保存 (the designer and the file dialog both hand activation back).
    if (m_list.isOpen() && (m_list.state() != Dataset::State::Browse || m_list.hasChanges()))
        return;
    reload();
}

// A failed open leaves the list closed, and the count then shows 0.
void TFMReports::reload()
{
    try {
        report::openReportList(m_list);
    } catch (const DataError &) {
        // In the log file; the list stays closed.
    }
    updateCount();
}

// Needs the new-record right and an open list. The new row gets its number from GetNextDocNo, its
// time from the server and its ID from a new GUID, and preview is set on. A data error cancels a
// pending insert so that no half-filled row remains.
void TFMReports::sbInsertClick()
{
    if (!HaveRight(menuCode(), QStringLiteral("新建")) || !m_list.isOpen())
        return;
    try {
        m_list.insert();
        m_list.setValue(QStringLiteral("BBBH"), GetNextDocNo(QStringLiteral("BB"), 4, QStringLiteral("BB")));
        m_list.setValue(QStringLiteral("ADDDATE"), GetServerTime());
        m_list.setValue(QStringLiteral("ID"), NewGuidId());
        m_list.setValue(QStringLiteral("ISYL"), true);
    } catch (const DataError &e) {
        WriteLogLine(e.message());
        if (m_list.state() == Dataset::State::Insert)
            m_list.cancel();
        return;
    }
    // Selects the inserted row in the grid.
    m_grid->setCurrentSourceRow(m_list.currentRow());
}

void TFMReports::chooseTemplateFile()
{
    if (!m_list.isOpen() || m_list.currentRow() < 0)
        return;
    // A row still being inserted is posted and applied first, and the method stops if that save
    // fails.
    if (m_list.state() == Dataset::State::Insert && !runShowing(QStringLiteral("保存失败！"), [this] {
            m_list.post();
            m_list.applyUpdates();
        }))
        return;
    // The row is remembered by ID and looked up again after the dialog. The dialog hands
    // activation back, and a list with nothing pending is then reloaded, which can move or drop
    // the row.
    const QString id = m_list.value(QStringLiteral("ID")).toString();
    const QString chosen = prompter().openFileName(QStringLiteral("选择报表文件"), report::templateFileFilter(), reportsDir());
    if (chosen.isEmpty())
        return;
    // Only the name is kept: the file has to lie in the Reports folder or the store's folder.
    const QString name = QFileInfo(chosen).fileName();
    int row = -1;
    for (int r = 0; r < m_list.rowCount() && row < 0; ++r)
        if (m_list.value(r, QStringLiteral("ID")).toString() == id)
            row = r;
    if (row < 0)
        return;
    m_list.setCurrentRow(row);
    // In the browse state the rights check runs first, and a refusal keeps the old name.
    if (m_list.state() == Dataset::State::Browse && !beginEdit())
        return;
    // Only the bare name is written, into an edit left unposted until 保存.
    m_list.setValue(QStringLiteral("BBWJ"), name);
    m_grid->setCurrentSourceRow(row);
}

void TFMReports::sbSaveClick()
{
    if (!m_list.isOpen() || m_list.currentRow() < 0)
        return;
    // A browsed row is put into editing after the rights check, so saving always posts and
    // applies. When runShowing returns false, the success message is skipped.
    if (m_list.state() == Dataset::State::Browse) {
        if (!beginEdit())
            return;
        m_list.edit();
    }
    if (!runShowing(QStringLiteral("保存失败！"), [this] {
            m_list.post();
            m_list.applyUpdates();
        }))
        return;
    ShowInfo(QStringLiteral("保存成功！"));
}

void TFMReports::sbRefreshClick()
{
    if (!m_list.isOpen())
        return;
    // A refresh error is only logged.
    try {
        m_list.refresh();
    } catch (const DataError &e) {
        WriteLogLine(e.message());
    }
}

// Syncs the dataset's row to the grid first, so the design acts on the selected row. The adapters
// in holders live until designReport returns. The viewport is repainted because designReport may
// have written a new file name into the row.
void TFMReports::sbDesignClick()
{
    syncCurrentRow();
    QList<std::shared_ptr<report::DatasetDataSource>> holders;
    QList<const report::ReportDataSource *> sources;
    for (Dataset *ds : std::as_const(m_reportDatasets)) {
        if (!ds)
            continue;
        holders << std::make_shared<report::DatasetDataSource>(ds);
        sources << holders.last().get();
    }
    report::designReport(m_list, sources, [this] { return beginEdit(); });
    m_grid->view()->viewport()->update();
}

void registerReportWindows(WindowRegistry &registry)
{
    // Registers a factory under the window's menu code; each call creates a new window with the
    // given arguments.
    registry.registerWindow(QString::fromLatin1(TFMReports::MenuCode),
                            [](const QVariantMap &args) { return new TFMReports(args); });
}

} // namespace vx

/*
 * Provides two dialogs over a RecordBook. RecordListWindow shows the book's rows in a grid with
 * buttons chosen by flags, can act as a picker, and opens an editor through a factory.
 * RecordEditorWindow lays out forms bound by a FieldBinder to its own book's rows, optionally
 * above a grid of those rows. When the editor finishes it reports its result (last key, created,
 * saved) through closedWith, and the list then refreshes. In both windows, moving in the grid
 * makes that row current unless the book is editing.
 */
#include "workspace/kit/recordwindows.h"

#include "app/menucatalogue.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/rights.h"
#include "data/showing.h"
#include "workspace/kit/toolbar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vx {

Connection *rfConn()
{
    return &TDMDB::instance().RFConn;
}

namespace {
QString titleOf(const QString &title, const QString &menu)
{
    // An empty title falls back to the menu catalogue's title.
    return title.isEmpty() ? menuWindowTitle(menu) : title;
}

// The row count in the first status panel, whatever the rows: those arrived so far while a
// list still reads them (the window never waits for the last one to count), then all of them.
void countRows(BusinessWindow *w, Dataset *ds)
{
    // A closed dataset shows 0.
    auto show = [w, ds] { w->setStatusPanel(0, QString::number(ds->isOpen() ? ds->fetchedCount() : 0)); };
    QObject::connect(ds, &Dataset::reset, w, show);
    QObject::connect(ds, &Dataset::rowInserted, w, show);
    QObject::connect(ds, &Dataset::rowRemoved, w, show);
    QObject::connect(ds, &Dataset::rowsArrived, w, show);
    QObject::connect(ds, &Dataset::fetchFinished, w, show);
    // Shown once now, so the panel is right before the first signal arrives.
    show();
}
} // namespace

// ---- RecordListWindow --------------------------------------------------------------------

RecordListWindow::RecordListWindow(std::unique_ptr<RecordBook> owned, const ListDesc &d, EditorFactory editor)
    : BusinessWindow(owned->spec().menu, titleOf(d.title, owned->spec().menu)), m_book(std::move(owned)),
      m_editor(std::move(editor))
{
    RecordBook &book = *m_book;
    setObjectName(d.objectName);
    addDataset(&book.rows);
    auto *outer = new QVBoxLayout(body());
    m_content = outer;
    m_bar = new QHBoxLayout;
    const unsigned b = d.buttons;
    // Insert, Edit and Export are gathered in m_maintain so pick mode can hide them; Refresh and
    // Close stay.
    if (b & kInsert)
        m_maintain << addButton(m_bar, QStringLiteral("sbInsert"), QStringLiteral("新加(N)"), [this] { openEditor(true); });
    if (b & kEdit)
        m_maintain << addButton(m_bar, QStringLiteral("sbEdit"), QStringLiteral("修改(E)"), [this] { openEditor(false); });
    if (b & kSelect) {
        m_select = addButton(m_bar, QStringLiteral("sbSelect"), QStringLiteral("选中"), [this] { choose(); });
        // Hidden until setPickMode(true).
        m_select->setVisible(false);
    }
    if (b & kRefresh)
        addButton(m_bar, QStringLiteral("sbRefresh"), QStringLiteral("刷新"), [this] { refresh(); });
    if (b & kExport)
        m_maintain << addButton(m_bar, QStringLiteral("btExcel"), QStringLiteral("导出"), [this] { exportGrid(m_grid); });
    if (b & kStatus) {
        m_bar->addWidget(new QLabel(QStringLiteral("状态")));
        m_status = new QComboBox;
        m_status->setObjectName(QStringLiteral("cbzt"));
        m_status->addItems(statusItems());
        m_bar->addWidget(m_status);
        // Each change of status reopens the list with the new status.
        connect(m_status, &QComboBox::currentTextChanged, this, [this] { refresh(); });
    }
    m_bar->addStretch();
    addButton(m_bar, QStringLiteral("sbClose"), QStringLiteral("关闭(X)"), [this] { reject(); });
    outer->addLayout(m_bar);
    // Runs before makeGrid(), so the dataset is opened before its model is created.
    if (d.openAtStart)
        refresh();
    m_grid = makeGrid(this, &book.rows, d.gridName, d.gridTag, d.columns, &m_model);
    outer->addWidget(m_grid, 1);
    countRows(this, &book.rows);
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        // Ignored while the book is editing, so the edited row stays current.
        if (row >= 0 && row != m_book->rows.currentRow() && !m_book->isEditing())
            m_book->rows.setCurrentRow(row);
    });
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            m_book->rows.setCurrentRow(row);
        // Called even with row -1; choose() and openEditor() then use the grid's own current row.
        rowActivated();
    });
    resize(d.size);
}

QString RecordListWindow::status() const
{
    return m_status ? m_status->currentText() : QString();
}

void RecordListWindow::refresh()
{
    // With no status drop-down, the list is opened with an empty status.
    runLogged(QStringLiteral("刷新失败"), [this] { m_book->openList(status()); });
}

void RecordListWindow::setPickMode(bool on)
{
    m_pick = on;
    for (QWidget *w : std::as_const(m_maintain))
        w->setVisible(!on);
    if (m_select)
        m_select->setVisible(on);
}

void RecordListWindow::choose()
{
    // Outside pick mode the dialog is not accepted.
    if (!m_pick)
        return;
    const int row = m_grid->currentSourceRow();
    // The dialog is accepted even with no current row or no callback.
    if (row >= 0 && m_chosen) {
        m_book->rows.setCurrentRow(row);
        m_chosen(row);
    }
    accept();
}

bool RecordListWindow::mayEdit()
{
    return haveRight(QStringLiteral("修改"));
}

void RecordListWindow::rowActivated()
{
    if (m_pick)
        choose();
    else if (m_editor)
        openEditor(false);
}

void RecordListWindow::editorClosed(const EditorResult &)
{
    refresh();
}

void RecordListWindow::openEditor(bool fresh, std::function<void(const EditorResult &)> done)
{
    // Editing is off in pick mode and without a factory.
    if (m_pick || !m_editor)
        return;
    QString key;
    if (fresh) {
        if (!haveRight(QStringLiteral("新建")))
            return;
    } else {
        const int row = m_grid->currentSourceRow();
        if (row < 0)
            return;
        // The row must be current before the rights check and currentKey(), which read the book's
        // current row.
        m_book->rows.setCurrentRow(row);
        if (!mayEdit())
            return;
        key = m_book->currentKey();
    }
    // A new record gets an empty key; the factory may return null to open nothing.
    RecordEditorWindow *ed = m_editor(key, this);
    if (!ed)
        return;
    // Each editor deletes itself when closed.
    ed->setAttribute(Qt::WA_DeleteOnClose);
    // The list refreshes through editorClosed() before the caller's done callback runs.
    connect(ed, &RecordEditorWindow::closedWith, this, [this, done = std::move(done)](const EditorResult &r) {
        editorClosed(r);
        if (done)
            done(r);
    });
    // open() shows the editor window-modal and returns at once; the result arrives through
    // closedWith.
    ed->open();
}

// ---- RecordEditorWindow ------------------------------------------------------------------

RecordEditorWindow::RecordEditorWindow(std::unique_ptr<RecordBook> owned, const EditorDesc &d, QWidget *parent)
    : BusinessWindow(owned->spec().menu, titleOf(d.title, owned->spec().menu), parent), m_book(std::move(owned)),
      m_follow(!d.gridColumns.isEmpty())
{
    RecordBook &book = *m_book;
    setObjectName(d.objectName);
    addDataset(&book.rows);
    m_bind = new FieldBinder(&book.rows, this);
    // The first typing into a browsing row starts the book's edit, and its outcome allows or
    // refuses the typing. The buttons are updated either way.
    m_bind->setGuard([this] {
        const bool ok = m_book->beginEdit();
        syncButtons();
        return ok;
    });
    m_content = new QVBoxLayout(body());
    // With grid columns, a grid of all rows sits above the form and the buttons track the edit
    // state.
    if (m_follow) {
        m_grid = makeGrid(this, &book.rows, QStringLiteral("DBGrid1"), d.gridTag, d.gridColumns);
        m_content->addWidget(m_grid, 1);
        countRows(this, &book.rows);
        connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
            if (row >= 0 && row != m_book->rows.currentRow() && !m_book->isEditing())
                m_book->rows.setCurrentRow(row);
        });
    }
    // A fresh FormBuilder fills a new grid layout on the host; the layout is returned so callers
    // can clear its margins.
    auto place = [this](QWidget *host, const QList<QList<FormField>> &rows) {
        auto *g = new QGridLayout(host);
        FormBuilder(m_bind, g).rows(rows);
        return g;
    };
    // One titled page gets a group box, several pages get tabs, one untitled page gets a plain
    // form, and no pages give no form.
    if (d.pages.size() == 1 && !d.pages.first().title.isEmpty()) {
        // One titled page: a framed group.
        auto *box = new QGroupBox(d.pages.first().title);
        place(box, d.pages.first().rows);
        m_content->addWidget(box);
    } else if (d.pages.size() > 1) {
        auto *tw = new QTabWidget;
        tw->setObjectName(QStringLiteral("PageControl1"));
        for (const FormPage &p : d.pages) {
            auto *page = new QWidget;
            place(page, p.rows);
            tw->addTab(page, p.title);
        }
        m_content->addWidget(tw);
    } else if (!d.pages.isEmpty()) {
        auto *form = new QWidget;
        place(form, d.pages.first().rows)->setContentsMargins(0, 0, 0, 0);
        m_content->addWidget(form);
    }
    if (!d.below.isEmpty()) {
        auto *below = new QWidget;
        place(below, d.below)->setContentsMargins(0, 0, 0, 0);
        m_content->addWidget(below);
    }
    m_bar = new QHBoxLayout;
    if (d.buttons & kInsert)
        addButton(m_bar, QStringLiteral("sbInsert"), QStringLiteral("新加(N)"), [this] {
            // Buttons are resynced after append() and cancel(), since both change whether the book
            // is editing.
            m_book->append();
            syncButtons();
        });
    if (d.buttons & kSave)
        addButton(m_bar, QStringLiteral("sbSave"), QStringLiteral("保存(C)"), [this] { save(); });
    if (d.buttons & kCancel)
        addButton(m_bar, QStringLiteral("sbCancel"), QStringLiteral("取消"), [this] {
            m_book->cancel();
            syncButtons();
        });
    m_bar->addStretch();
    addButton(m_bar, QStringLiteral("sbClose"), QStringLiteral("关闭(X)"), [this] { reject(); });
    m_content->addLayout(m_bar);
    // The key of the row shown last (the window's datasets are closed before it finishes).
    auto keep = [this] {
        // Only an open, non-empty dataset updates the key, so closing the datasets does not wipe
        // it.
        if (m_book->rows.isOpen() && !m_book->rows.isEmpty())
            m_result.key = m_book->currentKey();
    };
    for (auto signal : {&Dataset::currentChanged, &Dataset::rowChanged, &Dataset::rowInserted})
        connect(&book.rows, signal, this, keep);
    connect(&book.rows, &Dataset::reset, this, keep);
    // Sent for accept and reject alike, carrying whatever the result has gathered.
    connect(this, &QDialog::finished, this, [this] { emit closedWith(m_result); });
    if (d.size.isValid())
        resize(d.size);
}

bool RecordEditorWindow::openRecord(const QString &key)
{
    // A blank key, spaces included, opens a new record.
    m_result.created = key.trimmed().isEmpty();
    bool ok = false;
    // ok stays false unless the open completes and returns true.
    runLogged(QStringLiteral("打开记录失败"), [&] { ok = m_book->openRecord(key); });
    // The controls are refilled whether or not the open succeeded.
    m_bind->refresh();
    syncButtons();
    return ok;
}

bool RecordEditorWindow::save()
{
    const bool ok = m_book->save();
    // Once any save succeeds, saved stays true even if a later save fails.
    m_result.saved = m_result.saved || ok;
    syncButtons();
    return ok;
}

void RecordEditorWindow::syncButtons()
{
    // Without the following grid the buttons are never toggled and stay enabled.
    if (!m_follow)
        return;
    const bool editing = m_book->isEditing();
    // Insert is on while not editing, and Save and Cancel only while editing; buttons the window
    // lacks are skipped.
    for (const auto &[name, on] : {std::pair{QStringLiteral("sbInsert"), !editing}, std::pair{QStringLiteral("sbSave"), editing},
                                   std::pair{QStringLiteral("sbCancel"), editing}})
        if (QWidget *w = findChild<QWidget *>(name))
            w->setEnabled(on);
}

} // namespace vx

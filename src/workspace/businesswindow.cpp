/*
 * Base dialog of the business windows: a body widget above a two-panel status bar, a private query
 * FQuery for one-off SQL, and a weak list of the window's datasets. The flags m_created and
 * m_closed make creation and closing run once each. FormCreate runs at the latest on the first
 * show and writes the entry log record. FormClose runs from done() or closeEvent() and writes the
 * exit record and closes the datasets; the destructor writes only the exit record when neither
 * ran. Every show re-applies the admin and cost visibility rules and filters Enter on the child
 * widgets, so Enter moves focus instead of pressing a default button. Printing goes through
 * process-wide hooks that start empty.
 */
#include "workspace/businesswindow.h"

#include "app/log.h"
#include "app/menucatalogue.h"
#include "app/prompter.h"
#include "controls/datagrid.h"
#include "controls/gridexport.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/rights.h"
#include "data/services.h"
#include "data/session.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vx {

namespace {

// A function-local static shared by every window; it stays empty until setPrintHook is called.
BusinessWindow::PrintHook &printHook()
{
    static BusinessWindow::PrintHook hook;
    return hook;
}

BusinessWindow::GridPrintHook &gridPrintHook()
{
    static BusinessWindow::GridPrintHook hook;
    return hook;
}

// Enter does its own work in these (new lines, cell editing, pressing, opening the list).
bool keepsEnter(QWidget *w)
{
    // Walks up to the widget's own window: any ancestor that is a text editor, item view or
    // DataGrid keeps Enter, so a cell editor inside a grid counts too.
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<QTextEdit *>(p) || qobject_cast<QPlainTextEdit *>(p)
            || qobject_cast<QAbstractItemView *>(p) || qobject_cast<DataGrid *>(p))
            return true;
        if (p->isWindow())
            break;
    }
    // Buttons and combo boxes count only as the widget itself, and a combo box only while its list
    // is open, so Enter picks the item.
    if (qobject_cast<QAbstractButton *>(w))
        return true;
    if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->view() && combo->view()->isVisible())
        return true;
    return false;
}

} // namespace

// The trimmed code is what the rights checks, the store clause and the title lookup all use.
BusinessWindow::BusinessWindow(const QString &menuCode, const QString &caption, QWidget *parent)
    : QDialog(parent), m_menuCode(menuCode.trimmed())
{
    setWindowTitle(caption.isEmpty() ? menuWindowTitle(m_menuCode) : caption);
    setAttribute(Qt::WA_StyledBackground);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("body"));
    root->addWidget(m_body, 1);
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(true);
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(m_statusBar);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(i == 0 ? 60 : 50);
        m_statusBar->addWidget(m_panels[i]);
    }
    root->addWidget(m_statusBar);

    // Parented to the window, so it is deleted with it; it is kept out of m_datasets (see
    // addDataset).
    m_query = new Dataset(&TDMDB::instance().RFConn, this);
    m_query->setObjectName(QStringLiteral("FQuery"));
}

BusinessWindow::~BusinessWindow()
{
    // A window destroyed without being closed (its owner went away) still leaves its record.
    if (m_created && !m_closed) {
        m_closed = true;
        // Only the log record is written here; the datasets are not closed.
        if (m_logUse)
            writeUseLog(QStringLiteral("退出"));
    }
}

void BusinessWindow::setStatusPanel(int panel, const QString &text)
{
    // Indexes other than 0 and 1 are ignored; statusPanel returns an empty string for them.
    if (panel >= 0 && panel < 2)
        m_panels[panel]->setText(text);
}

QString BusinessWindow::statusPanel(int panel) const
{
    return panel >= 0 && panel < 2 ? m_panels[panel]->text() : QString();
}

void BusinessWindow::OpenData(const QString &sql, const QVariantMap &params)
{
    // Closing and clearing the parameters first keeps the previous statement's bound values from
    // reaching the new SQL; each map key becomes a named parameter.
    m_query->close();
    m_query->clearParams();
    m_query->setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        m_query->setParam(it.key(), it.value());
    m_query->open();
}

int BusinessWindow::ExecSQL(const QString &sql, const QVariantMap &params)
{
    m_query->close();
    m_query->clearParams();
    m_query->setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        m_query->setParam(it.key(), it.value());
    return m_query->exec();
}

void BusinessWindow::addDataset(Dataset *ds)
{
    // Null, FQuery and duplicates are refused, so DataList and FormClose see each dataset once;
    // QPointer turns deleted datasets into nulls, which both skip.
    if (!ds || ds == m_query)
        return;
    for (const auto &p : std::as_const(m_datasets))
        if (p == ds)
            return;
    m_datasets << ds;
}

QList<Dataset *> BusinessWindow::DataList() const
{
    QList<Dataset *> list;
    for (const auto &p : m_datasets)
        if (p)
            list << p.data();
    return list;
}

bool BusinessWindow::HaveRight(const QString &cdid, const QString &right)
{
    return rights().have(cdid, right);
}

bool BusinessWindow::HaveRightA(const QString &cdid, const QString &right)
{
    return rights().haveA(cdid, right);
}

bool BusinessWindow::HaveRightMD(const QString &mdid, const QString &right)
{
    return rights().haveMD(mdid, right);
}

SqlWhere BusinessWindow::storeClause() const
{
    return rights().storeClause(m_menuCode);
}

bool BusinessWindow::exportGrid(DataGrid *grid, const QString &right)
{
    // The rights check comes first, so a refused user gets the message even when the grid is
    // empty.
    if (!HaveRight(m_menuCode, right))
        return false;
    if (!grid || grid->rowCount() == 0)
        return false;
    return ExportGridToExcel(grid);
}

bool BusinessWindow::printGrid(DataGrid *grid, const QString &title, const QString &subtitle, const QString &right)
{
    if (!HaveRight(m_menuCode, right))
        return false;
    // With no hook installed the call returns false after the rights check has passed.
    if (!grid || !grid->hasAllRows(QStringLiteral("打印")) || grid->rowCount() == 0 || !gridPrintHook())
        return false;
    gridPrintHook()(*grid, title, subtitle);
    return true;
}

void BusinessWindow::setGridPrintHook(GridPrintHook hook)
{
    gridPrintHook() = std::move(hook);
}

QString BusinessWindow::printDateText()
{
    return QStringLiteral("打印日期：") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void BusinessWindow::DBGridAutoSet(DataGrid *grid, bool read, bool search, bool footer)
{
    if (!grid || !grid->sourceModel())
        return;
    grid->setup(read, search, footer);
}

void BusinessWindow::setGridTag(DataGrid *grid, int tag)
{
    if (!grid)
        return;
    grid->setProperty("tag", tag);
    grid->setKind(tag);
}

void BusinessWindow::addCostWidget(QWidget *w)
{
    if (w)
        m_costWidgets << w;
}

void BusinessWindow::setDatesFromServer(const QList<QDateEdit *> &boxes, int dayOffset)
{
    // Uses the server's date, not the local clock; for example, dayOffset -1 gives the server's
    // yesterday.
    const QDate today = GetServerTime().date().addDays(dayOffset);
    for (QDateEdit *box : boxes)
        if (box)
            box->setDate(today);
}

void BusinessWindow::setPrintHook(PrintHook hook)
{
    printHook() = std::move(hook);
}

void BusinessWindow::printReport(const QString &reportId, bool design)
{
    // A design request from a non-admin is dropped silently; without a hook nothing happens at
    // all.
    if (design && !Session::current().isAdmin())
        return;
    if (printHook())
        printHook()(*this, reportId, design);
}

void BusinessWindow::writeUseLog(const QString &what)
{
    try {
        const Session &s = Session::current();
        // The record text is the action followed by the window title, for example "进入" + caption.
        AddOperationLog(s.userCode, s.machineIp, s.machineName, QStringLiteral("功能使用"), what + caption());
    } catch (...) {
        // The operation log never stands in the user's way.
    }
}

void BusinessWindow::FormCreate()
{
    if (m_created)
        return;
    // Set before any work, so a re-entrant call returns at once.
    m_created = true;
    if (m_logUse)
        writeUseLog(QStringLiteral("进入"));
    const auto grids = findChildren<DataGrid *>();
    for (DataGrid *grid : grids) {
        bool ok = false;
        // The tag comes from setGridTag; a grid without the property fails toInt's ok check and
        // keeps its kind, as do tags outside 0..5 and grids with no model.
        const int tag = grid->property("tag").toInt(&ok);
        if (ok && tag >= 0 && tag <= 5 && grid->sourceModel())
            grid->setKind(tag);
    }
    // Covers only the widgets that exist now; showEvent repeats this for widgets added later.
    installEnterFilter(this);
}

void BusinessWindow::FormClose()
{
    if (m_closed)
        return;
    // Set first, so done() followed by closeEvent() logs and closes once; the exit record is
    // written only when an entry record was.
    m_closed = true;
    if (m_created && m_logUse)
        writeUseLog(QStringLiteral("退出"));
    // Last added is closed first; each close error is swallowed so one failing dataset does not
    // keep the others open.
    for (int i = int(m_datasets.size()) - 1; i >= 0; --i) {
        if (Dataset *ds = m_datasets.at(i)) {
            try {
                ds->close();
            } catch (...) {
            }
        }
    }
}

void BusinessWindow::applyShowRules()
{
    const Session &s = Session::current();
    const bool admin = s.isAdmin();
    if (QWidget *design = findChild<QWidget *>(QStringLiteral("sbDesign")))
        design->setVisible(admin);
    const auto buttons = findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons)
        if (b->text() == QStringLiteral("设计") || b->text().startsWith(QStringLiteral("设计(")))
            b->setVisible(admin);
    const bool hideCost = !admin && !s.maySeeCost;
    if (!m_costFields.isEmpty()) {
        const auto grids = findChildren<DataGrid *>();
        // Only grids that actually contain a cost field are touched, and all such columns switch
        // together with hideCost.
        for (DataGrid *grid : grids)
            for (const QString &f : std::as_const(m_costFields))
                if (grid->columnByField(f) >= 0)
                    grid->setColumnVisible(f, !hideCost);
    }
    for (const auto &w : std::as_const(m_costWidgets))
        if (w)
            w->setVisible(!hideCost);
    // m_docDate is a QPointer and may have gone null if the control was deleted.
    if (m_docDate)
        m_docDate->setEnabled(admin || s.mayChangeDates);
}

void BusinessWindow::done(int result)
{
    // closeQuery is skipped once FormClose has run, so a window that closed itself early is not
    // asked again.
    if (!m_closed && !closeQuery())
        return;
    FormClose();
    QDialog::done(result);
}

void BusinessWindow::showEvent(QShowEvent *event)
{
    if (!m_created)
        FormCreate();
    // Runs on every show to reach widgets added since FormCreate; the marker property keeps a
    // widget from being filtered twice.
    installEnterFilter(this);
    applyShowRules();
    QDialog::showEvent(event);
}

void BusinessWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closed && !closeQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void BusinessWindow::installEnterFilter(QWidget *root)
{
    const auto widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // The vxEnterFilter property marks widgets that already carry this window's filter.
        if (w->property("vxEnterFilter").toBool())
            continue;
        w->setProperty("vxEnterFilter", true);
        w->installEventFilter(this);
    }
}

bool BusinessWindow::moveFocusOnEnter(QWidget *from)
{
    if (!from || keepsEnter(from))
        return false;
    // A spin box or date box commits its text first, as leaving it by Tab would.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(from))
        spin->interpretText();
    // Moves along the tab order, as Tab would.
    focusNextChild();
    return true;
}

bool BusinessWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // KeypadModifier is masked out so the keypad Enter counts; Enter with Shift, Ctrl or Alt
        // passes through unchanged.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            auto *w = qobject_cast<QWidget *>(watched);
            // window() == this leaves widgets of other windows alone, and hasFocus limits the move
            // to the focused widget.
            if (w && w->window() == this && w->hasFocus() && moveFocusOnEnter(w))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BusinessWindow::keyPressEvent(QKeyEvent *event)
{
    // Enter never closes a business window through a default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // When the focus widget keeps Enter, the event is ignored and goes to the parent;
        // QDialog's handler, which would press the default button, is never reached.
        if (!moveFocusOnEnter(focusWidget()))
            event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vx

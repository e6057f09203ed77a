/*
 * Builds a document window from a DocumentDesc: a button bar, a header area and a lines grid,
 * governed by a two-state lock. setEntering() stores the state, calls applyLock() and turns
 * buttons on or off according to their DocAction. applyLock() gathers the lockable controls,
 * meaning header children of lockable kinds plus addLockable() extras. On its first run only, it
 * records the controls already read-only in m_fixed; it then locks every control while showing and
 * unlocks all but the fixed ones while entering. The lines menu is rebuilt at each right click
 * from the LineActions, checked against the state and the grid's rows.
 */
#include "workspace/kit/documentwindow.h"

#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "workspace/kit/toolbar.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vx {

namespace {

// Boxes lock by turning read-only (their text stays selectable and readable); what has no
// read-only state is disabled.
bool isReadOnlyNow(const QWidget *w)
{
    // A disabled box also counts as read-only, so it is recorded as fixed.
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->isReadOnly() || !e->isEnabled();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return e->isReadOnly() || !e->isEnabled();
    if (auto *e = qobject_cast<const QTextEdit *>(w))
        return e->isReadOnly() || !e->isEnabled();
    return !w->isEnabled();
}

void setLocked(QWidget *w, bool locked)
{
    // Text boxes go read-only; everything else (drop-downs, spin boxes, buttons) is disabled.
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setReadOnly(locked);
    else if (auto *e = qobject_cast<QPlainTextEdit *>(w))
        e->setReadOnly(locked);
    else if (auto *e = qobject_cast<QTextEdit *>(w))
        e->setReadOnly(locked);
    else
        w->setEnabled(!locked);
}

bool lockableKind(const QWidget *w)
{
    // A line edit inside a drop-down or a date picker belongs to it; the outer control locks.
    if (qobject_cast<const QLineEdit *>(w))
        return !qobject_cast<const QComboBox *>(w->parentWidget())
            && !qobject_cast<const QAbstractSpinBox *>(w->parentWidget());
    // QAbstractButton covers check boxes as well as push buttons placed inside the header.
    return qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w)
        || qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
        || qobject_cast<const QAbstractButton *>(w);
}

} // namespace

DocumentWindow::DocumentWindow(const DocumentDesc &d, QWidget *parent)
    : BusinessWindow(d.menuCode, d.title, parent)
{
    setObjectName(d.objectName);
    auto *content = new QVBoxLayout(body());
    m_bar = new QHBoxLayout;
    for (const DocButton &b : d.buttons) {
        FlatButton *fb = addButton(m_bar, b.name, b.caption);
        // A disabled button ignores its Alt letter as well as the mouse.
        connect(fb, &QAbstractButton::clicked, this, [this, fb, a = b.action, n = b.name] {
            if (fb->isEnabled())
                onAction(a, n);
        });
        // Kept in bar order; button() returns the first button with the action.
        m_buttons << qMakePair(b.action, fb);
    }
    m_bar->addStretch(1);
    content->addLayout(m_bar);
    m_headerWidget = new QWidget;
    m_header = new QVBoxLayout(m_headerWidget);
    m_header->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_headerWidget);
    m_lines = new DataGrid;
    m_lines->setObjectName(d.gridName);
    // Stretch 1 gives the lines grid all spare height.
    content->addWidget(m_lines, 1);
    m_lines->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lines->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The menu is deleted when exec() returns; with no line actions nothing opens.
        std::unique_ptr<QMenu> menu(lineMenu(this));
        if (!menu->isEmpty())
            menu->exec(m_lines->view()->viewport()->mapToGlobal(at));
    });
    // An invalid size leaves the window's size as it is.
    if (d.size.isValid())
        resize(d.size);
}

FlatButton *DocumentWindow::button(DocAction action) const
{
    for (const auto &b : m_buttons)
        if (b.first == action)
            return b.second;
    return nullptr;
}

void DocumentWindow::addLockable(QWidget *w)
{
    // Held by QPointer, so a deleted control drops out of lockables().
    m_extra << w;
    // Before the first change of state the lock takes it with the others.
    if (m_fixedTaken)
        setLocked(w, !m_entering || m_fixed.contains(w));
}

void DocumentWindow::keepReadOnly(QWidget *w)
{
    // Works at any time: before the first lock the snapshot sees it read-only, and afterwards
    // m_fixed keeps it locked.
    m_fixed.insert(w);
    setLocked(w, true);
}

bool DocumentWindow::isLocked(QWidget *w) const { return isReadOnlyNow(w); }

QList<QWidget *> DocumentWindow::lockables() const
{
    QList<QWidget *> out;
    // Recursive, so boxes nested inside group boxes are found too.
    for (QWidget *w : m_headerWidget->findChildren<QWidget *>())
        if (lockableKind(w))
            out << w;
    for (const QPointer<QWidget> &w : m_extra)
        if (w && !out.contains(w.data()))
            out << w.data();
    return out;
}

void DocumentWindow::setEntering(bool entering)
{
    m_entering = entering;
    applyLock();
    // Design, Close and Other buttons are left as they are.
    for (const auto &[action, b] : std::as_const(m_buttons)) {
        switch (action) {
        case DocAction::New:
        case DocAction::Refresh:
        case DocAction::Print:
            b->setEnabled(!entering);
            break;
        case DocAction::Save:
        case DocAction::Post:
            b->setEnabled(entering);
            break;
        default:
            break;
        }
    }
    // Emitted after the controls and buttons have changed, so listeners see the new state.
    emit stateChanged(entering);
}

void DocumentWindow::applyLock()
{
    const QList<QWidget *> all = lockables();
    // What the window made read-only before the document first changed state stays so.
    if (!m_fixedTaken) {
        // Which controls are fixed is decided once, by their state at the first setEntering()
        // call.
        for (QWidget *w : all)
            if (isReadOnlyNow(w))
                m_fixed.insert(w);
        m_fixedTaken = true;
    }
    for (QWidget *w : all)
        setLocked(w, !m_entering || m_fixed.contains(w));
    // The grid's first setup argument follows the lock, and its search panel and footer settings
    // are kept.
    m_lines->setup(!m_entering, m_lines->hasSearchPanel(), m_lines->hasFooter());
    // Unlocking must not hand the document date back to a user who may not change dates.
    if (m_entering && isCreated())
        applyShowRules();
}

void DocumentWindow::setLineActions(const QList<LineAction> &actions) { m_lineActions = actions; }

QMenu *DocumentWindow::lineMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    // Computed once per menu, at the moment of the right click.
    const bool hasRows = m_lines->rowCount() > 0;
    const bool hasCurrent = m_lines->currentSourceRow() >= 0;
    for (const LineAction &a : m_lineActions) {
        QAction *act = menu->addAction(a.caption);
        // An action with entering=true and needs=CurrentRow is on only while entering and with a
        // current row; entering=false ignores the state.
        bool on = !a.entering || m_entering;
        if (a.needs == LineAction::Rows)
            on = on && hasRows;
        else if (a.needs == LineAction::CurrentRow)
            on = on && hasCurrent;
        act->setEnabled(on);
        // The menu is the context, so the connection goes with the menu; an empty run does
        // nothing.
        QObject::connect(act, &QAction::triggered, menu, [fn = a.run] {
            if (fn)
                fn();
        });
    }
    return menu;
}

} // namespace vx

#pragma once
// The header+lines document family: a sales slip, a purchase order, a transfer ... is a button
// bar, a header of boxes in framed groups, a grid of lines with footer totals and a context
// menu, and two states:
//
//   entering  a new document: boxes and lines editable, the save buttons on,
//             新建/刷新/打印 off
//   showing   a loaded or saved document: everything locked, the save buttons off,
//             新建/刷新/打印 on
//
// A document window derives from DocumentWindow, puts its groups into header() (built with the
// form builder or by hand), gives lines() its model, and reacts to its buttons through
// onAction(). Which controls lock is found, not listed: every box, drop-down, check box and
// date picker inside header(), plus what the window adds with addLockable(); controls that were
// read-only before the first lock (shown totals, names looked up) stay read-only when the
// document unlocks.

#include "workspace/businesswindow.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>

#include <functional>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace vx {

class DataGrid;
class FlatButton;

// What a button of the bar does for the state machine.
enum class DocAction {
    New,        // on while showing
    Refresh,    // on while showing
    Save,       // on while entering (an order, a draft)
    Post,       // on while entering
    Print,      // on while showing
    Design,     // the report designer; shown to ADMIN only (BusinessWindow's rule)
    Close,      // always on
    Other,      // the window's own rule
};

struct DocButton {
    QString name;       // objectName
    QString caption;    // with its Alt letter: "过账(Z)"
    DocAction action = DocAction::Other;
};

// A context-menu entry of the lines grid.
struct LineAction {
    enum Needs { Nothing, Rows, CurrentRow };
    QString caption;
    std::function<void()> run;
    Needs needs = Nothing;
    bool entering = true;   // only while a document is being entered (locked with it)
};

struct DocumentDesc {
    QString objectName;
    QString menuCode;
    QString title;                               // empty: the menu catalogue's title
    QList<DocButton> buttons;
    QString gridName = QStringLiteral("DBGrid1");
    QSize size{1100, 720};
};

class DocumentWindow : public BusinessWindow {
    Q_OBJECT
public:
    explicit DocumentWindow(const DocumentDesc &desc, QWidget *parent = nullptr);

    // Where the window lays out its header groups, top to bottom, above the lines.
    QVBoxLayout *header() const { return m_header; }
    QWidget *headerWidget() const { return m_headerWidget; }
    // The lines grid; the window gives it a model (and a kind tag, see DataGrid).
    DataGrid *lines() const { return m_lines; }
    QHBoxLayout *toolbar() const { return m_bar; }
    FlatButton *button(DocAction action) const;

    // The state: entering unlocks, showing locks; the buttons follow.
    void setEntering(bool entering);
    bool isEntering() const { return m_entering; }
    // A control outside header() that locks with the document (a search button, a check box
    // beside the grid).
    void addLockable(QWidget *w);
    // A control inside header() that never unlocks (a shown total).
    void keepReadOnly(QWidget *w);
    bool isLocked(QWidget *w) const;

    void setLineActions(const QList<LineAction> &actions);
    // The grid's context menu as it would open now (built fresh; the caller owns it).
    QMenu *lineMenu(QWidget *parent = nullptr) const;

signals:
    void stateChanged(bool entering);

protected:
    // A button of the bar was pressed (and is enabled).
    virtual void onAction(DocAction action, const QString &buttonName) = 0;

private:
    void applyLock();
    QList<QWidget *> lockables() const;

    QVBoxLayout *m_header = nullptr;
    QWidget *m_headerWidget = nullptr;
    QHBoxLayout *m_bar = nullptr;
    DataGrid *m_lines = nullptr;
    QList<QPair<DocAction, FlatButton *>> m_buttons;
    QList<QPointer<QWidget>> m_extra;
    QSet<const QWidget *> m_fixed;     // read-only whatever the state
    bool m_fixedTaken = false;
    bool m_entering = false;
    QList<LineAction> m_lineActions;
};

} // namespace vx

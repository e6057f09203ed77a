/*
 * Lays out bound form rows in a QGridLayout, two grid columns per field (label, then editor),
 * moving m_row down by one per row() call. Controls come from the FieldBinder, so they are bound
 * to their fields. A Widget field places the caller's own control unbound. objectNameFor() names
 * each control unless the field gives a name.
 */
#include "workspace/kit/form.h"

#include "workspace/kit/toolbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vx {

QString FormField::objectNameFor(const QString &field, Kind kind)
{
    switch (kind) {
    case Combo:
    // Combo and Flag share "C", while Line, ReadOnly and Widget fall to "E"; e.g. "xb" as Combo
    // gives "Cxb".
    case Flag: return QStringLiteral("C") + field;
    case Memo: return QStringLiteral("M") + field;
    default: return QStringLiteral("E") + field;
    }
}

FormBuilder::FormBuilder(FieldBinder *binder, QGridLayout *grid) : m_binder(binder), m_grid(grid) {}

QList<QWidget *> FormBuilder::row(const QList<FormField> &fields)
{
    QList<QWidget *> out;
    int col = 0;
    for (const FormField &f : fields) {
        const QString name = f.name.isEmpty() ? FormField::objectNameFor(f.field, f.kind) : f.name;
        QWidget *w = nullptr;
        switch (f.kind) {
        case FormField::Line: w = m_binder->line(f.field, name); break;
        case FormField::ReadOnly: w = m_binder->line(f.field, name, true); break;
        case FormField::Combo: w = m_binder->combo(f.field, name, f.choices); break;
        case FormField::Flag: w = m_binder->flag(f.field, name, f.label); break;
        case FormField::Memo: w = m_binder->memo(f.field, name); break;
        case FormField::Widget: w = f.widget; break;
        }
        QWidget *control = w;
        if (!f.button.isEmpty()) {
            // The control and its button share the cell.
            auto *pair = new QWidget;
            auto *lay = new QHBoxLayout(pair);
            lay->setContentsMargins(0, 0, 0, 0);
            lay->addWidget(w, 1);
            // Split at the first blank: "btStore 查询" gives objectName "btStore" and caption "查询".
            addButton(lay, f.button.section(QLatin1Char(' '), 0, 0), f.button.section(QLatin1Char(' '), 1));
            w = pair;
        }
        if (f.kind == FormField::Flag) {
            // A check box carries its own label.
            m_grid->addWidget(w, m_row, col * 2, 1, f.span * 2);
        } else {
            auto *label = new QLabel(f.label);
            // The buddy is the control, not the pair widget, so the label's shortcut focuses the
            // editor.
            label->setBuddy(control);
            m_grid->addWidget(label, m_row, col * 2);
            // Span 2 at col 0: label in column 0, editor across columns 1..3.
            m_grid->addWidget(w, m_row, col * 2 + 1, 1, f.span * 2 - 1);
        }
        col += f.span;
        // The control itself is returned, never the pair holding its button.
        out << control;
    }
    ++m_row;
    return out;
}

void FormBuilder::rows(const QList<QList<FormField>> &table)
{
    for (const QList<FormField> &r : table)
        row(r);
}

} // namespace vx

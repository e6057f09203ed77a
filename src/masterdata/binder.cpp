/*
 * Keeps edit widgets in step with the current row of one dataset and writes what the user types
 * back into that row. Each factory method makes a widget, records it as a Binding with its field,
 * and connects the widget's change signal to write. The dataset's reset, current-row, insert and
 * remove signals, and changes to the current row, all call refresh, which fills every bound widget
 * from the row. refresh sets m_loading while it fills, so the change signals its own setText calls
 * raise reach write and return without writing back.
 */
#include "masterdata/binder.h"

#include "data/dataerror.h"
#include "data/dataset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vx {

FieldBinder::FieldBinder(Dataset *ds, QObject *parent) : QObject(parent), m_ds(ds)
{
    connect(ds, &Dataset::reset, this, &FieldBinder::refresh);
    connect(ds, &Dataset::currentChanged, this, &FieldBinder::refresh);
    // Only a change to the row on show refreshes the boxes; changes to other rows leave them
    // alone.
    connect(ds, &Dataset::rowChanged, this, [this](int row) {
        if (row == m_ds->currentRow())
            refresh();
    });
    connect(ds, &Dataset::rowInserted, this, &FieldBinder::refresh);
    connect(ds, &Dataset::rowRemoved, this, &FieldBinder::refresh);
}

bool FieldBinder::write(const QString &field, const QVariant &value)
{
    // Box changes made by refresh arrive here; answering true without writing keeps a load from
    // turning into an edit.
    if (m_loading)
        return true;
    if (!m_ds->isOpen())
        return false;
    const bool editing = m_ds->state() == Dataset::State::Edit || m_ds->state() == Dataset::State::Insert;
    // The guard runs only while the row is browsing, so it is asked on the first keystroke and
    // skipped once Edit or Insert has begun. A refusal refreshes, putting the stored value back
    // over the typed text.
    if (!editing && m_guard && !m_guard()) {
        refresh();
        return false;
    }
    if (m_ds->isEmpty())
        return false;
    try {
        m_ds->setValue(field, value);
    } catch (const DataError &) {
        refresh();
        return false;
    }
    return true;
}

QLineEdit *FieldBinder::line(const QString &field, const QString &objectName, bool readOnly)
{
    auto *e = new QLineEdit;
    e->setObjectName(objectName);
    e->setReadOnly(readOnly);
    connect(e, &QLineEdit::textEdited, this, [this, field](const QString &t) { write(field, t); });
    m_bindings << Binding{field, e, readOnly};
    return e;
}

QComboBox *FieldBinder::combo(const QString &field, const QString &objectName, const QStringList &items)
{
    auto *c = new QComboBox;
    c->setObjectName(objectName);
    c->setEditable(true);   // offers the list, accepts typed text
    c->addItems(items);
    // currentTextChanged also fires on setCurrentText, so refresh depends on m_loading to stop a
    // write here.
    connect(c, &QComboBox::currentTextChanged, this, [this, field](const QString &t) { write(field, t); });
    m_bindings << Binding{field, c, false};
    return c;
}

QCheckBox *FieldBinder::flag(const QString &field, const QString &objectName, const QString &text)
{
    auto *b = new QCheckBox(text);
    b->setObjectName(objectName);
    connect(b, &QCheckBox::toggled, this, [this, field](bool on) {
        // Flags are stored as "Y"/"N" text; refresh checks the box only for exactly "Y", so any
        // other stored value shows unchecked.
        write(field, on ? QStringLiteral("Y") : QStringLiteral("N"));
    });
    m_bindings << Binding{field, b, false};
    return b;
}

QPlainTextEdit *FieldBinder::memo(const QString &field, const QString &objectName)
{
    auto *m = new QPlainTextEdit;
    m->setObjectName(objectName);
    m->setMaximumHeight(60);
    // textChanged carries no text, so the widget is captured to read it; every keystroke writes
    // the whole text.
    connect(m, &QPlainTextEdit::textChanged, this, [this, m, field]() { write(field, m->toPlainText()); });
    m_bindings << Binding{field, m, false};
    return m;
}

void FieldBinder::setReadOnly(const QString &field, bool readOnly)
{
    for (Binding &b : m_bindings) {
        // Field names match without regard to case, and every binding of the field changes;
        // bindings whose widget is gone are skipped.
        if (b.field.compare(field, Qt::CaseInsensitive) != 0 || !b.w)
            continue;
        b.readOnly = readOnly;
        // A line edit keeps focus and selection but refuses typing; other widgets have no
        // read-only mode and are disabled instead.
        if (auto *e = qobject_cast<QLineEdit *>(b.w))
            e->setReadOnly(readOnly);
        else
            b.w->setEnabled(!readOnly);
    }
}

void FieldBinder::refresh()
{
    m_loading = true;
    // With the dataset closed or empty, or no current row, every box is cleared, since a null
    // QVariant gives empty text.
    const bool has = m_ds->isOpen() && !m_ds->isEmpty() && m_ds->currentRow() >= 0;
    for (const Binding &b : std::as_const(m_bindings)) {
        if (!b.w)
            continue;
        QVariant v = has && m_ds->hasField(b.field) ? m_ds->value(b.field) : QVariant();
        QString text;
        // Dates and date-times are shown in a fixed yyyy-MM-dd form, date-times with hh:mm:ss
        // added, whatever the locale.
        if (v.typeId() == QMetaType::QDateTime)
            text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        else if (v.typeId() == QMetaType::QDate)
            text = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        else
            text = v.toString();
        if (auto *e = qobject_cast<QLineEdit *>(b.w)) {
            // Text is set only when it differs, so the refresh set off by a box's own write does
            // not reset that box's cursor.
            if (e->text() != text)
                e->setText(text);
        } else if (auto *c = qobject_cast<QComboBox *>(b.w)) {
            if (c->currentText() != text)
                c->setCurrentText(text);
        } else if (auto *k = qobject_cast<QCheckBox *>(b.w)) {
            k->setChecked(text == QStringLiteral("Y"));
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(b.w)) {
            if (m->toPlainText() != text)
                m->setPlainText(text);
        }
    }
    m_loading = false;
}

} // namespace vx

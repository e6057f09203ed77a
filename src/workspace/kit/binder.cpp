/*
 * Ties a form's controls to the fields of a Dataset's current row, keeping one Binding (field,
 * widget, read-only flag, fixed-choice values) per control. Dataset signals call refresh(), which
 * fills every control from the current row with m_loading set, so the change signals the controls
 * emit while being filled never write back. Each control's edit signal goes through write(), which
 * calls the guard only when the dataset is not already being edited, then sets the field. A
 * refused guard or a DataError calls refresh(), putting the control back to the stored value. Text
 * from line edits passes through converted() first.
 */
#include "workspace/kit/binder.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/showing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vx {

FieldBinder::FieldBinder(Dataset *ds, QObject *parent) : QObject(parent), m_ds(ds)
{
    connect(ds, &Dataset::reset, this, &FieldBinder::refresh);
    connect(ds, &Dataset::currentChanged, this, &FieldBinder::refresh);
    // Only a change to the current row shows in the controls; changes to other rows are ignored.
    connect(ds, &Dataset::rowChanged, this, [this](int row) {
        if (row == m_ds->currentRow())
            refresh();
    });
    connect(ds, &Dataset::rowInserted, this, &FieldBinder::refresh);
    connect(ds, &Dataset::rowRemoved, this, &FieldBinder::refresh);
}

bool FieldBinder::write(const QString &field, const QVariant &value)
{
    // Signals fired while refresh() or setChoices() fill the controls land here and are dropped as
    // if they had succeeded.
    if (m_loading)
        return true;
    if (!m_ds->isOpen())
        return false;
    // Only the first change of a browsing row asks the guard; once editing, later keystrokes skip
    // it. A refusal reloads the control so the typed text disappears.
    if (!isEditing(*m_ds) && m_guard && !m_guard()) {
        refresh();
        return false;
    }
    if (m_ds->isEmpty())
        return false;
    try {
        m_ds->setValue(field, value);
    } catch (const DataError &) {
        // Restores the control to what the dataset still holds.
        refresh();
        return false;
    }
    return true;
}

void FieldBinder::add(const QString &field, QWidget *w, const QString &objectName, bool readOnly)
{
    w->setObjectName(objectName);
    m_bindings << Binding{field, w, readOnly, {}};
}

QLineEdit *FieldBinder::line(const QString &field, const QString &objectName, bool readOnly)
{
    auto *e = new QLineEdit;
    e->setReadOnly(readOnly);
    // textEdited fires only for user edits, not for the setText() in refresh(), so filling a line
    // edit never writes.
    connect(e, &QLineEdit::textEdited, this, [this, field](const QString &t) { write(field, converted(field, t)); });
    add(field, e, objectName, readOnly);
    return e;
}

QComboBox *FieldBinder::combo(const QString &field, const QString &objectName, const Choices &choices)
{
    auto *c = new QComboBox;
    // The binding must exist before setChoices(), which looks it up by field.
    add(field, c, objectName);
    setChoices(field, choices);
    connect(c, &QComboBox::currentTextChanged, this, [this, c, field](const QString &t) {
        // Looks the values up at each change, because setChoices() can replace them. With a fixed
        // list the value at the current index is written, and index -1 writes nothing. Otherwise
        // the shown text is written.
        for (const Binding &b : std::as_const(m_bindings))
            if (b.w == c && !b.values.isEmpty()) {
                if (c->currentIndex() >= 0 && c->currentIndex() < b.values.size())
                    write(field, b.values.at(c->currentIndex()));
                return;
            }
        write(field, t);
    });
    return c;
}

void FieldBinder::setConverter(const QString &field, std::function<QVariant(const QString &)> convert)
{
    // Lower-cased here and in converted(), so "JE" and "je" name the same converter.
    m_convert.insert(field.toLower(), std::move(convert));
}

QVariant FieldBinder::converted(const QString &field, const QString &text) const
{
    if (const auto it = m_convert.constFind(field.toLower()); it != m_convert.cend())
        return (*it)(text);
    // An unknown field counts as String. So for a blank text, a date or number column gets a null
    // QVariant, while a String, Memo or unknown field gets the text itself.
    const int c = m_ds->indexOf(field);
    const FieldType t = c >= 0 ? m_ds->columns().at(c).type : FieldType::String;
    if (text.trimmed().isEmpty() && t != FieldType::String && t != FieldType::Memo && t != FieldType::Unknown)
        return QVariant();
    return text;
}

void FieldBinder::setChoices(const QString &field, const Choices &choices)
{
    for (Binding &b : m_bindings) {
        auto *c = qobject_cast<QComboBox *>(b.w);
        if (!c || b.field.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // The previous flag is restored rather than cleared, so a call made while loading stays in
        // loading. clear() and addItem() fire currentTextChanged, which m_loading keeps from
        // writing.
        const bool was = m_loading;
        m_loading = true;
        b.values = choices.values;
        c->clear();
        c->setEditable(!choices.fixed());   // a list of texts offers them and accepts typed text
        for (qsizetype i = 0; i < choices.texts.size(); ++i)
            c->addItem(choices.texts.at(i), i < choices.values.size() ? choices.values.at(i) : QVariant());
        m_loading = was;
    }
    // Reselects the row's current value in the new list.
    refresh();
}

QCheckBox *FieldBinder::flag(const QString &field, const QString &objectName, const QString &label)
{
    auto *b = new QCheckBox(label);
    connect(b, &QCheckBox::toggled, this, [this, field](bool on) {
        // toggled also fires on the setChecked() in refresh(); m_loading stops that write.
        write(field, on ? QStringLiteral("Y") : QStringLiteral("N"));
    });
    add(field, b, objectName);
    return b;
}

QPlainTextEdit *FieldBinder::memo(const QString &field, const QString &objectName)
{
    auto *m = new QPlainTextEdit;
    m->setMaximumHeight(60);
    // textChanged fires on setPlainText() too, and on each keystroke the whole text is written.
    connect(m, &QPlainTextEdit::textChanged, this, [this, m, field]() { write(field, m->toPlainText()); });
    add(field, m, objectName);
    return m;
}

QWidget *FieldBinder::control(const QString &field) const
{
    // The first binding for the field wins if a field is bound twice.
    for (const Binding &b : m_bindings)
        if (b.field.compare(field, Qt::CaseInsensitive) == 0)
            return b.w;
    return nullptr;
}

void FieldBinder::setReadOnly(const QString &field, bool readOnly)
{
    for (Binding &b : m_bindings) {
        if (b.field.compare(field, Qt::CaseInsensitive) != 0 || !b.w)
            continue;
        b.readOnly = readOnly;
        // Line edits keep their text selectable; other controls are disabled instead.
        if (auto *e = qobject_cast<QLineEdit *>(b.w))
            e->setReadOnly(readOnly);
        else
            b.w->setEnabled(!readOnly);
    }
}

void FieldBinder::refresh()
{
    const bool was = m_loading;
    m_loading = true;
    // Without an open, non-empty dataset with a current row, every control is cleared.
    const bool has = m_ds->isOpen() && !m_ds->isEmpty() && m_ds->currentRow() >= 0;
    for (const Binding &b : std::as_const(m_bindings)) {
        if (!b.w)
            continue;
        const QVariant v = has && m_ds->hasField(b.field) ? m_ds->value(b.field) : QVariant();
        QString text;
        // Dates and date-times are shown as year-month-day (plus time) text, independent of
        // locale.
        if (v.typeId() == QMetaType::QDateTime)
            text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        else if (v.typeId() == QMetaType::QDate)
            text = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        else
            text = v.toString();
        if (auto *e = qobject_cast<QLineEdit *>(b.w)) {
            // Setting only on change avoids resetting the cursor and selection of a box whose text
            // is unchanged.
            if (e->text() != text)
                e->setText(text);
        } else if (auto *c = qobject_cast<QComboBox *>(b.w)) {
            if (!b.values.isEmpty()) {
                int at = -1;
                // Matches by the value's string form; no match selects index -1, an empty
                // drop-down.
                for (int i = 0; i < b.values.size() && at < 0; ++i)
                    if (b.values.at(i).toString() == text)
                        at = i;
                c->setCurrentIndex(at);
            } else if (c->currentText() != text) {
                c->setCurrentText(text);
            }
        } else if (auto *k = qobject_cast<QCheckBox *>(b.w)) {
            // Anything but "Y", null included, unticks the box.
            k->setChecked(text == QStringLiteral("Y"));
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(b.w)) {
            if (m->toPlainText() != text)
                m->setPlainText(text);
        }
    }
    m_loading = was;
}

} // namespace vx

#pragma once
// Binds the controls of a form to the fields of a dataset's current row: the controls follow
// the row, and typing into one first asks the guard (rights, edit mode) and then writes the
// field. A Y/N field is one check box ("Y" ticked, "N" unticked) carrying its own label.

#include <QObject>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>

class QWidget;
class QLineEdit;
class QComboBox;
class QCheckBox;
class QPlainTextEdit;

namespace vx {
class Dataset;

// What a drop-down offers: texts alone (typed text accepted, the text is written), or texts
// with the values written for them (a fixed choice, e.g. "MD001  总店" writes "MD001").
struct Choices {
    QStringList texts;
    QVariantList values;
    bool fixed() const { return !values.isEmpty(); }
};

class FieldBinder : public QObject {
    Q_OBJECT
public:
    FieldBinder(Dataset *ds, QObject *parent);
    // Called before the first change of a browsing row; false refuses the typing.
    void setGuard(std::function<bool()> guard) { m_guard = std::move(guard); }

    QLineEdit *line(const QString &field, const QString &objectName, bool readOnly = false);
    QComboBox *combo(const QString &field, const QString &objectName, const Choices &choices);
    QCheckBox *flag(const QString &field, const QString &objectName, const QString &label);
    QPlainTextEdit *memo(const QString &field, const QString &objectName);
    void setChoices(const QString &field, const Choices &choices);
    // What a typed text is written as (default: the text; blank as null for a column that is
    // not text).
    void setConverter(const QString &field, std::function<QVariant(const QString &)> convert);
    void setReadOnly(const QString &field, bool readOnly);
    QWidget *control(const QString &field) const;

    void refresh();   // controls from the current row

private:
    bool write(const QString &field, const QVariant &value);
    void add(const QString &field, QWidget *w, const QString &objectName, bool readOnly = false);
    struct Binding {
        QString field;
        QPointer<QWidget> w;
        bool readOnly = false;
        QVariantList values;   // a fixed choice's values
    };
    QVariant converted(const QString &field, const QString &text) const;
    Dataset *m_ds;
    std::function<bool()> m_guard;
    QHash<QString, std::function<QVariant(const QString &)>> m_convert;   // lower-case field
    QList<Binding> m_bindings;
    bool m_loading = false;
};

} // namespace vx

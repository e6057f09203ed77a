#pragma once
// Binds edit boxes of a window to the fields of a dataset's current row: the boxes follow the
// row, and typing into one first asks the window's guard (rights, edit mode) and then writes
// the field.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class QLineEdit;
class QComboBox;
class QCheckBox;
class QPlainTextEdit;

namespace vx {
class Dataset;

class FieldBinder : public QObject {
    Q_OBJECT
public:
    FieldBinder(Dataset *ds, QObject *parent);
    // Called before the first change of a browsing row; false refuses the typing.
    void setGuard(std::function<bool()> guard) { m_guard = std::move(guard); }

    QLineEdit *line(const QString &field, const QString &objectName, bool readOnly = false);
    QComboBox *combo(const QString &field, const QString &objectName, const QStringList &items);
    QCheckBox *flag(const QString &field, const QString &objectName, const QString &text);
    QPlainTextEdit *memo(const QString &field, const QString &objectName);
    void setReadOnly(const QString &field, bool readOnly);

    void refresh();   // boxes from the current row

private:
    bool write(const QString &field, const QVariant &value);
    struct Binding {
        QString field;
        QPointer<QWidget> w;
        bool readOnly = false;
    };
    Dataset *m_ds;
    std::function<bool()> m_guard;
    QList<Binding> m_bindings;
    bool m_loading = false;
};

} // namespace vx

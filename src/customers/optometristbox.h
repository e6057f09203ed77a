#pragma once
// The 验光师 box of the prescription windows: the optometrist is typed by his employee number
// and shown by name beside it (an employee of the user's stores, V_ygzl_xz). A number that
// names nobody is refused when the box is left, so a prescription never carries an unknown
// optometrist; a number typed in another case is written as the employee's own.

#include <QWidget>

class QLabel;
class QLineEdit;

namespace vx::customers {

class OptometristBox : public QWidget {
    Q_OBJECT
public:
    // boxName / nameLabel: objectNames of the number box and the name label; chars: the
    // characters the box accepts.
    OptometristBox(const QString &boxName, const QString &nameLabel, const QString &chars, QWidget *parent = nullptr);
    QLineEdit *box() const { return m_box; }
    QString code() const;          // the employee number as the employee table has it
    QString name() const;          // shown beside the box

signals:
    // The number to store: the employee's own, or empty.
    void codeChanged(const QString &gh);

private:
    void look(bool leaving);
    QLineEdit *m_box;
    QLabel *m_name;
};

} // namespace vx::customers

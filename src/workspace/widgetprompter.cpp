/*
 * Shows the prompter's notes, questions, input boxes and file dialogs as Qt windows over whatever
 * window the user is working in. Each message or input call builds its dialog on the stack, sets
 * it to stay on top, runs it with exec() and turns the result into a bool or text.
 */
#include "workspace/widgetprompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace vx {

// Prefers the active modal widget, so a prompt raised from an application-modal business window
// stacks on that window rather than behind it. It is asked afresh on every call; with no active
// window it returns nullptr and the dialog is top-level.
QWidget *WidgetPrompter::parentWindow()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w;
}

void WidgetPrompter::info(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parentWindow());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool WidgetPrompter::askYesNo(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No,
                    parentWindow());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setDefaultButton(QMessageBox::Yes);
    // Yes is the default button, so Enter confirms; any result other than Yes returns false.
    return box.exec() == QMessageBox::Yes;
}

bool WidgetPrompter::askOkCancel(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parentWindow());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

bool WidgetPrompter::input(const QString &title, const QString &label, QString &value,
                           bool password)
{
    QInputDialog dlg(parentWindow());
    dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
    dlg.setWindowTitle(title);
    dlg.setLabelText(label);
    dlg.setTextValue(value);
    dlg.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    // A cancelled dialog leaves value as the caller passed it.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}

QString WidgetPrompter::openFileName(const QString &title, const QString &filter,
                                     const QString &dir)
{
    // QFileDialog returns an empty string when the user cancels, and so does this.
    return QFileDialog::getOpenFileName(parentWindow(), title, dir, filter);
}

QString WidgetPrompter::saveFileName(const QString &title, const QString &filter,
                                     const QString &name)
{
    return QFileDialog::getSaveFileName(parentWindow(), title, name, filter);
}

} // namespace vx

#pragma once
#include <QLineEdit>

class QToolButton;

namespace vx {

// A line edit with a "..." button inside its right end; the windows use it to open a picker.
// F4 and Alt+Down press the button from the keyboard.
class ButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget *parent = nullptr);
    QToolButton *button() const { return m_button; }
    void setButtonText(const QString &text);

signals:
    void buttonClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeButton();
    QToolButton *m_button;
};

} // namespace vx

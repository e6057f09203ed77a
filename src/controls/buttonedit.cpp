/*
 * A QLineEdit with a child tool button held inside its right edge. placeButton sizes the button
 * from its text and the field height and reserves a matching text margin. It runs at construction,
 * on each resize and on each button text change. Mouse clicks and the F4 or Alt+Down keys both
 * come out as buttonClicked.
 */
#include "controls/buttonedit.h"

#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

namespace vx {

ButtonEdit::ButtonEdit(QWidget *parent) : QLineEdit(parent), m_button(new QToolButton(this))
{
    m_button->setObjectName(QStringLiteral("button"));
    m_button->setText(QStringLiteral("..."));
    m_button->setCursor(Qt::ArrowCursor);
    // NoFocus keeps keyboard focus in the text field when the button is clicked.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(true);
    connect(m_button, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
    placeButton();
}

void ButtonEdit::setButtonText(const QString &text)
{
    m_button->setText(text);
    placeButton();
}

void ButtonEdit::placeButton()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // For example, a height of 24 with a 2-pixel frame gives a button 20 pixels high and at least
    // 20 wide.
    const int h = qMax(10, height() - 2 * frame);
    const int w = qMax(h, m_button->fontMetrics().horizontalAdvance(m_button->text()) + 8);
    m_button->setGeometry(width() - frame - w, frame, w, h);
    // The extra 2 pixels keep typed text from running under the button.
    setTextMargins(0, 0, w + 2, 0);
}

void ButtonEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButton();
}

void ButtonEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F4
        || (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier)) {
        // The key is swallowed even when the button is disabled, so it never reaches QLineEdit.
        if (m_button->isEnabled())
            emit buttonClicked();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace vx

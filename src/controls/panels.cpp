/*
 * Small painted widgets: a rounded panel, a label that acts as a link from mouse and keyboard, and
 * a sunken separator line.
 */
#include "controls/panels.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vx {

RoundPanel::RoundPanel(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    // Half the radius on each side keeps content off the corners, so the default 8 gives 4. Only
    // the constructor sets these margins.
    setContentsMargins(m_radius / 2, m_radius / 2, m_radius / 2, m_radius / 2);
}

void RoundPanel::setRadius(int r)
{
    m_radius = qMax(0, r);
    update();
}

void RoundPanel::setColors(const QColor &face, const QColor &border)
{
    m_face = face;
    m_border = border;
    update();
}

void RoundPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_border, 1));
    p.setBrush(m_face);
    // Inset by half a pixel so the 1-pixel border falls on whole pixels and is not cut at the
    // edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab focus lets keyPressEvent receive keys.
    setFocusPolicy(Qt::TabFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Link));
    setPalette(pal);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release still inside the label emits, so dragging off cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent *event)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    QLabel::leaveEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    // Space, Return and Enter act as a click and are not passed on to QLabel.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

Line::Line(Qt::Orientation o, QWidget *parent) : QFrame(parent)
{
    setFrameShape(o == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    setFrameShadow(QFrame::Sunken);
}

} // namespace vx

/*
 * Draws a pixmap cropped to the largest circle that fits the widget, filling it with the aspect
 * ratio kept, under a two-pixel ring; with no pixmap the circle takes the palette's Mid colour.
 * Press and release are tracked together, so clicked() fires only for a left click that starts and
 * ends inside the circle.
 */
#include "controls/facepicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vx {

FacePicture::FacePicture(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void FacePicture::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

void FacePicture::setRingColor(const QColor &c)
{
    m_ring = c;
    update();
}

QRectF FacePicture::circle() const
{
    // Two pixels below the shorter side, so a 64x64 widget gives a 62-pixel circle at (1,1).
    const qreal d = qMin(width(), height()) - 2.0;
    return {(width() - d) / 2.0, (height() - d) / 2.0, d, d};
}

bool FacePicture::inCircle(const QPointF &p) const
{
    const QRectF c = circle();
    const QPointF d = p - c.center();
    const qreal r = c.width() / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void FacePicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF c = circle();
    QPainterPath path;
    path.addEllipse(c);
    if (m_pixmap.isNull()) {
        p.fillPath(path, palette().color(QPalette::Mid));
    } else {
        // Expanding fits the shorter side: a 200x100 picture in a 62-pixel circle becomes 124x62,
        // centred, leaving 31 pixels per side outside the clip.
        const QSize scaled = m_pixmap.size().scaled(c.size().toSize(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(0, 0), QSizeF(scaled));
        target.moveCenter(c.center());
        p.save();
        p.setClipPath(path);
        p.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
        p.restore();
    }
    p.setPen(QPen(m_ring, 2));
    p.setBrush(Qt::NoBrush);
    // Inset by one pixel so the 2-pixel pen stays inside the circle.
    p.drawEllipse(c.adjusted(1, 1, -1, -1));
}

void FacePicture::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton && inCircle(event->position());
    // Accepted so the press is not passed on to the parent.
    event->accept();
}

void FacePicture::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && inCircle(event->position());
    m_pressed = false;
    if (click)
        emit clicked();
}

} // namespace vx

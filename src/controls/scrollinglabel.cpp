/*
 * Each timer tick, unless the mouse is over the widget, moves the text up by the step in pixels,
 * wrapping the offset at period(). paintEvent draws the lines at two places one period apart, so
 * lines leaving the top come back in from the bottom. lineAt maps a click through the same offset
 * and period. setLines puts the offset back to 0.
 */
#include "controls/scrollinglabel.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace vx {

ScrollingLabel::ScrollingLabel(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Hovering only skips ticks: the timer keeps running, so isRunning() stays true while
        // isPaused() is true.
        if (!m_hovered)
            step();
    });
    setCursor(Qt::PointingHandCursor);
}

void ScrollingLabel::setLines(const QStringList &lines)
{
    m_lines = lines;
    m_offset = 0;
    update();
}

void ScrollingLabel::setInterval(int ms) { m_timer->setInterval(qMax(1, ms)); }
int ScrollingLabel::interval() const { return m_timer->interval(); }
void ScrollingLabel::setStepPixels(int px) { m_step = qMax(1, px); }

void ScrollingLabel::setLineHeight(int px)
{
    m_lineHeight = qMax(0, px);
    update();
}

int ScrollingLabel::lineHeight() const
{
    // With no height set, the font's line height plus 6 pixels is used.
    return m_lineHeight > 0 ? m_lineHeight : fontMetrics().height() + 6;
}

void ScrollingLabel::start() { m_timer->start(); }
void ScrollingLabel::stop() { m_timer->stop(); }
bool ScrollingLabel::isRunning() const { return m_timer->isActive(); }

int ScrollingLabel::period() const
{
    // Short content still travels the whole height before it comes round again, so a line is
    // never shown twice at once.
    return qMax(int(m_lines.size()) * lineHeight(), qMax(1, height()));
}

void ScrollingLabel::step()
{
    if (m_lines.isEmpty())
        return;
    // Example: 5 lines of 20 pixels in a widget 110 high give a period of max(100, 110) = 110. At
    // offset 109 one more step gives 110 % 110 = 0, back to the start.
    m_offset = (m_offset + m_step) % period();
    update();
}

int ScrollingLabel::lineAt(const QPoint &pos) const
{
    if (m_lines.isEmpty())
        return -1;
    const int y = (pos.y() + m_offset) % period();
    const int line = y / lineHeight();
    return line < m_lines.size() ? line : -1;
}

void ScrollingLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const int lh = lineHeight();
    const int per = period();
    // The second pass draws the same lines one period lower, filling the space left as the first
    // copy scrolls off.
    for (int turn = 0; turn < 2; ++turn) {
        for (int i = 0; i < m_lines.size(); ++i) {
            const int y = i * lh - m_offset + turn * per;
            // Lines wholly above or below the widget are skipped.
            if (y + lh < 0 || y > height())
                continue;
            p.drawText(QRect(4, y, width() - 8, lh), Qt::AlignVCenter | Qt::AlignLeft,
                       fontMetrics().elidedText(m_lines.at(i), Qt::ElideRight, width() - 8));
        }
    }
}

void ScrollingLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(lineAt(event->position().toPoint()));
}

void ScrollingLabel::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    QWidget::enterEvent(event);
}

void ScrollingLabel::leaveEvent(QEvent *event)
{
    m_hovered = false;
    QWidget::leaveEvent(event);
}

} // namespace vx

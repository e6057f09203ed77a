#pragma once
#include <QStringList>
#include <QWidget>

class QTimer;

namespace vx {

// Lines that scroll upward without end (the announcements of the main window). The scroll
// pauses while the mouse is over the label; a click reports the line under the mouse
// (-1 for the gap below the last line). step() advances one tick, so tests drive the scroll
// without waiting on the timer.
class ScrollingLabel : public QWidget {
    Q_OBJECT
public:
    explicit ScrollingLabel(QWidget *parent = nullptr);

    void setLines(const QStringList &lines);
    QStringList lines() const { return m_lines; }
    void setInterval(int ms);            // time between ticks, 50 ms by default
    int interval() const;
    void setStepPixels(int px);          // pixels per tick, 1 by default
    void setLineHeight(int px);          // 0: from the font
    int lineHeight() const;
    int offset() const { return m_offset; }
    void start();
    void stop();
    bool isRunning() const;
    bool isPaused() const { return m_hovered; }

    int lineAt(const QPoint &pos) const;
    QSize sizeHint() const override { return {240, 110}; }

public slots:
    void step();

signals:
    void clicked(int line);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int period() const;                  // one full turn of the content in pixels
    QStringList m_lines;
    QTimer *m_timer;
    int m_offset = 0;
    int m_step = 1;
    int m_lineHeight = 0;
    bool m_hovered = false;
};

} // namespace vx

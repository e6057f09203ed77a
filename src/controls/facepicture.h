#pragma once
#include <QPixmap>
#include <QWidget>

namespace vx {

// The user's face on the main window: the picture cut to a circle (filling it, centred) with a
// thin ring. A click inside the circle emits clicked().
class FacePicture : public QWidget {
    Q_OBJECT
public:
    explicit FacePicture(QWidget *parent = nullptr);
    void setPixmap(const QPixmap &pixmap);
    QPixmap pixmap() const { return m_pixmap; }
    void setRingColor(const QColor &c);
    QSize sizeHint() const override { return {64, 64}; }
    // The circle the picture is drawn in, in widget coordinates.
    QRectF circle() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool inCircle(const QPointF &p) const;
    QPixmap m_pixmap;
    QColor m_ring = QColor(255, 255, 255);
    bool m_pressed = false;
};

} // namespace vx

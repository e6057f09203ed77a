#pragma once
#include <QFrame>
#include <QLabel>

namespace vx {

// A panel with rounded corners: a filled face and a thin border.
class RoundPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int radius READ radius WRITE setRadius)
public:
    explicit RoundPanel(QWidget *parent = nullptr);
    int radius() const { return m_radius; }
    void setRadius(int r);
    void setColors(const QColor &face, const QColor &border);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 8;
    QColor m_face = QColor(250, 250, 250);
    QColor m_border = QColor(200, 200, 200);
};

// A line of text that behaves as a link: underlined while hovered, clicked() on a click.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text = QString(), QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// A horizontal or vertical separator line.
class Line : public QFrame {
    Q_OBJECT
public:
    explicit Line(Qt::Orientation o = Qt::Horizontal, QWidget *parent = nullptr);
};

} // namespace vx

#pragma once
#include <QPixmap>
#include <QWidget>

namespace vx {

// The welcome window "欢迎画面" shown while the client starts: 684 x 436, frameless, centred
// on the desktop, corners rounded with an 8-pixel radius. While it shows, the program's other
// windows take no input.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 684;
    static constexpr int kHeight = 436;
    static constexpr int kCornerRadius = 8;

    explicit SplashWindow(QWidget *parent = nullptr);

    // Shows the window and paints it at once, before the start-up goes on with slow work.
    void showNow();

    // The picture that fills the window, drawn by hand.
    static QPixmap picture(const QString &version);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap m_picture;
};

} // namespace vx

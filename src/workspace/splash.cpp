/*
 * Builds the start-up splash as one pixmap, drawn once in the constructor and copied to the window
 * on every paint. picture paints the gradient background, light arcs, lens, product texts and
 * version into a transparent pixmap of the window's size. The constructor clips the window to the
 * same rounded rectangle with a mask and centres it on the primary screen. showNow forces the
 * first paint before the caller goes on with slow work.
 */
#include "workspace/splash.h"

#include "app/startup_settings.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>

namespace vx {
namespace {
const QString kProductName = QStringLiteral("澄瞳眼镜行业管理系统");

// Pixel sizes keep text in step with the pixmap's pixel coordinates, whatever the screen's font
// DPI.
QFont uiFont(int pixelSize, int weight = QFont::Normal)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// A spectacle lens seen from the front: rings of the lens, the iris behind it, a highlight.
void drawLens(QPainter &p, QPointF centre, qreal r)
{
    // Soft halo.
    QRadialGradient halo(centre, r * 1.6);
    halo.setColorAt(0.0, QColor(120, 210, 255, 70));
    halo.setColorAt(1.0, QColor(120, 210, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, r * 1.6, r * 1.6);

    // Iris.
    QRadialGradient iris(centre, r * 0.62);
    iris.setColorAt(0.0, QColor(20, 40, 60));
    iris.setColorAt(0.35, QColor(30, 120, 150));
    iris.setColorAt(0.8, QColor(90, 200, 220));
    iris.setColorAt(1.0, QColor(40, 110, 150));
    p.setBrush(iris);
    p.drawEllipse(centre, r * 0.62, r * 0.62);
    // The pupil is drawn after the iris so it sits on top of it.
    p.setBrush(QColor(8, 18, 30));
    p.drawEllipse(centre, r * 0.24, r * 0.24);

    // Lens rim and the refraction rings.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(235, 245, 255, 230), r * 0.07));
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(QColor(200, 235, 255, 90), 1.5));
    for (qreal k : {0.78, 0.9})
        p.drawEllipse(centre, r * k, r * k);

    // Highlights on the glass.
    QPainterPath shine;
    shine.moveTo(centre + QPointF(-r * 0.62, -r * 0.2));
    shine.cubicTo(centre + QPointF(-r * 0.6, -r * 0.62), centre + QPointF(-r * 0.2, -r * 0.72),
                  centre + QPointF(r * 0.1, -r * 0.7));
    p.setPen(QPen(QColor(255, 255, 255, 200), r * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shine);
    // Without a pen the highlight dot is a filled spot with no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(centre + QPointF(r * 0.2, -r * 0.22), r * 0.08, r * 0.08);
}
} // namespace

SplashWindow::SplashWindow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FmSplash"));
    setWindowTitle(QStringLiteral("欢迎画面"));
    setFixedSize(kWidth, kHeight);
    // Closing only hides the window; its owner has to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::ApplicationModal);
    m_picture = picture(versionLabel());

    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kCornerRadius, kCornerRadius);
    // toPolygon rounds the flattened curve to whole pixels, so the mask's corners are stepped
    // while the pixmap's antialiased frame lies just inside them.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));

    // With no primary screen the window keeps its default position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void SplashWindow::showNow()
{
    show();
    raise();
    // repaint paints at once. Processing events without user input lets the window system show the
    // window while clicks stay queued.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SplashWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

QPixmap SplashWindow::picture(const QString &version)
{
    QPixmap pm(kWidth, kHeight);
    // The transparent fill keeps the corners outside the rounded frame clear.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QPainterPath frame;
    // The half-pixel inset puts the 1-pixel outline drawn last onto whole pixels.
    frame.addRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), kCornerRadius, kCornerRadius);
    QLinearGradient bg(0, 0, kWidth, kHeight);
    bg.setColorAt(0.0, QColor(12, 36, 66));
    bg.setColorAt(0.55, QColor(20, 78, 112));
    bg.setColorAt(1.0, QColor(26, 126, 140));
    p.fillPath(frame, bg);

    // Faint arcs across the background, like light passing through a lens.
    p.save();
    p.setClipPath(frame);
    p.setBrush(Qt::NoBrush);
    // The circles are centred at (724, 496), outside the bottom-right corner. Radii run from 260
    // to 536 and alpha from 14 to 32, so the outer arcs are the brightest.
    for (int i = 0; i < 7; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 14 + i * 3), 1.2));
        const qreal rr = 260 + i * 46;
        p.drawEllipse(QPointF(kWidth + 40, kHeight + 60), rr, rr);
    }
    // Bottom band for the start-up line and the version.
    p.fillRect(QRectF(0, kHeight - 52, kWidth, 52), QColor(0, 0, 0, 60));
    p.restore();

    // With r = 92 the halo reaches 147.2, covering x 20.8 to 315.2 and y 42.8 to 337.2, inside the
    // 684 x 436 picture.
    drawLens(p, QPointF(168, 190), 92);

    // Product name and a short rule under it.
    p.setPen(Qt::white);
    p.setFont(uiFont(34, QFont::Bold));
    const QRectF nameRect(300, 118, 360, 56);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, kProductName);
    QLinearGradient rule(300, 0, 620, 0);
    rule.setColorAt(0.0, QColor(120, 220, 240));
    rule.setColorAt(1.0, QColor(120, 220, 240, 0));
    p.fillRect(QRectF(302, 184, 318, 3), rule);

    p.setPen(QColor(200, 230, 240));
    p.setFont(uiFont(17));
    p.drawText(QRectF(302, 198, 360, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("眼镜连锁门店 · 验光 · 销售 · 库存 · 会员"));
    p.setFont(uiFont(13));
    p.setPen(QColor(170, 205, 220));
    p.drawText(QRectF(302, 228, 360, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Optical Retail Chain Management"));

    p.setFont(uiFont(14));
    p.setPen(QColor(225, 240, 248));
    // Both lines share the band from y 384 to 436 filled above. The version is right-aligned in x
    // 340 to 660, leaving a 24-pixel margin that matches the left text.
    p.drawText(QRectF(24, kHeight - 52, 320, 52), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("正在启动，请稍候…"));
    p.drawText(QRectF(kWidth - 344, kHeight - 52, 320, 52), Qt::AlignRight | Qt::AlignVCenter,
               version);

    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
    return pm;
}

} // namespace vx

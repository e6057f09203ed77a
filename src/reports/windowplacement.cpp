/*
 * Works out where report windows go: inside the visible top-level widget named TFmain, shrunk by
 * kMargin on each side, or else the primary screen's free area; placeReportWindow fits a preferred
 * size to that area and centres the window in it.
 */
#include "reports/windowplacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace vx::report {

namespace {
constexpr int kMargin = 24;   // pixels of the main window left showing on each side
} // namespace

QRect reportWindowArea()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("TFmain") && top->isVisible())
            return top->geometry().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    }
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return {};
}

void placeReportWindow(QWidget *w, QSize preferred)
{
    const QRect area = reportWindowArea();
    if (!area.isValid()) {
        w->resize(preferred);
        return;
    }
    // Example: a preferred 1200x900 in a 1000x700 area becomes 1000x700, but a larger minimum size
    // still wins, even past the area.
    const QSize size = preferred.boundedTo(area.size()).expandedTo(w->minimumSize());
    w->resize(size);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(area.center());
    w->move(r.topLeft());
}

} // namespace vx::report

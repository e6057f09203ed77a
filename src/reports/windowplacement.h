#pragma once
#include <QRect>
#include <QSize>

class QWidget;

namespace vx::report {

// The area a report window (preview, designer) may cover: the main window's frame shrunk by a
// margin, so the report never hides the window it was opened from entirely and never reaches
// past it; without a visible main window, the free area of the screen.
QRect reportWindowArea();

// Sizes `w` to `preferred`, bounded by reportWindowArea(), and centres it there.
void placeReportWindow(QWidget *w, QSize preferred);

} // namespace vx::report

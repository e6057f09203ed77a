/*
 * Shows a laid-out ReportDocument page by page in a scroll area and drives zoom, page navigation,
 * text search, export and printing from one toolbar. Each change to the page, zoom or find state
 * is stored in m_page, m_zoom or m_findIndex and then passes through updateControls.
 * updateControls syncs the toolbar widgets and hands the page, zoom and highlight to PageView,
 * which resizes itself and repaints. Page sizes and item rectangles are in millimetres and become
 * pixels as mm / 25.4 × logical DPI × zoom. Printing reuses the same paintPage routine at the
 * printer's resolution, on a QPrinter that is created on first use and then reused.
 */
#include "reports/previewwindow.h"
#include "reports/windowplacement.h"

#include <cmath>

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>

#include "app/prompter.h"

namespace vx::report {

// Draws one page at the window's zoom, with the current find hit marked.
class PageView : public QWidget {
public:
    explicit PageView(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("pageView")); }

    // Keeps only a pointer to the page, so the page must outlive the next paint; PreviewWindow
    // points it into its own m_doc. The fixed size is the paper in pixels plus kGap on each side.
    // For example, a 210 mm page at 96 DPI and zoom 1.0 gives lround(210 / 25.4 × 96) = 794 px +
    // 24 = 818 px. A null page collapses the widget to 10×10, which setPage uses as its "nothing
    // shown yet" test.
    void showPage(const LaidPage *page, double zoom, QRectF highlight)
    {
        m_page = page;
        m_zoom = zoom;
        m_highlight = highlight;
        const double dpi = logicalDpiX() * zoom;
        const QSize s = page ? QSize(int(std::lround(page->width / 25.4 * dpi)) + 2 * kGap,
                                     int(std::lround(page->height / 25.4 * dpi)) + 2 * kGap)
                             : QSize(10, 10);
        setFixedSize(s);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The grey backdrop is painted first, so both the margin around the paper and an empty
        // document show it.
        p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        if (!m_page)
            return;
        // Each axis uses its own logical DPI, so the paper and items keep their millimetre
        // proportions.
        const double dpiX = logicalDpiX() * m_zoom, dpiY = logicalDpiY() * m_zoom;
        const QRectF paper(kGap, kGap, m_page->width / 25.4 * dpiX, m_page->height / 25.4 * dpiY);
        // A dark rectangle offset by 3 px behind the white paper acts as a drop shadow.
        p.fillRect(paper.translated(3, 3), QColor(0x40, 0x40, 0x40));
        p.fillRect(paper, Qt::white);
        // After this translation, paintPage draws in page-relative pixels starting at the paper's
        // corner.
        p.translate(paper.topLeft());
        paintPage(p, *m_page, dpiX, dpiY);
        // The highlight is in the same millimetre space as the page items, so it is converted with
        // the same DPI and zoom. A null rect (no current hit on this page) draws nothing.
        if (!m_highlight.isNull()) {
            const QRectF r(m_highlight.x() / 25.4 * dpiX, m_highlight.y() / 25.4 * dpiY,
                           m_highlight.width() / 25.4 * dpiX, m_highlight.height() / 25.4 * dpiY);
            p.fillRect(r, QColor(255, 200, 0, 90));
            p.setPen(QPen(QColor(230, 120, 0), 2));
            p.drawRect(r);
        }
    }

private:
    // The pixel margin between the widget edge and the paper on every side; showPage adds it twice
    // per axis.
    static constexpr int kGap = 12;
    // Not owned; it points into the window's document.
    const LaidPage *m_page = nullptr;
    double m_zoom = 1.0;
    QRectF m_highlight;
};

namespace {

// Preset zoom factors in ascending order. zoomIn and zoomOut rely on that order to find the next
// step, and each factor is also stored as the zoom box's item data.
const double kZooms[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// Adds a named toolbar action; an empty key sequence leaves the action without a shortcut.
QAction *toolAction(QToolBar *bar, const QString &name, const QString &text, const QKeySequence &key = {})
{
    QAction *a = bar->addAction(text);
    a->setObjectName(name);
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

} // namespace

// Builds the toolbar in display order, then the scrollable page view and the signal wiring, and
// finally calls updateControls once to show page 0. Closing does not delete the window; runModal
// in runreport.cpp turns delete-on-close back on for the windows it shows.
PreviewWindow::PreviewWindow(ReportDocument doc, const QString &title, QWidget *parent)
    : QMainWindow(parent), m_doc(std::move(doc)), m_title(title)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("报表预览") : QStringLiteral("报表预览 - ") + title);
    setAttribute(Qt::WA_DeleteOnClose, false);

    QToolBar *bar = addToolBar(QStringLiteral("preview"));
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setMovable(false);
    QAction *printAct = toolAction(bar, QStringLiteral("actPrint"), QStringLiteral("打印"), QKeySequence::Print);
    QAction *setupAct = toolAction(bar, QStringLiteral("actPageSetup"), QStringLiteral("页面设置"));
    QAction *exportAct = toolAction(bar, QStringLiteral("actExport"), QStringLiteral("导出"), QKeySequence::Save);
    bar->addSeparator();
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    // Each preset is labelled as a percentage, so 0.75 becomes "75%", and the factor itself is
    // kept as the item data.
    for (double z : kZooms)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(qRound(z * 100)), z);
    // The last entry carries 0.0 as a fit-to-width marker rather than a real factor. The activated
    // handler treats any non-positive value as fit-width, and updateControls selects this last
    // entry for any zoom that matches no preset.
    m_zoomBox->addItem(QStringLiteral("页宽"), 0.0);
    bar->addWidget(m_zoomBox);
    QAction *zoomOutAct = toolAction(bar, QStringLiteral("actZoomOut"), QStringLiteral("缩小"), QKeySequence::ZoomOut);
    QAction *zoomInAct = toolAction(bar, QStringLiteral("actZoomIn"), QStringLiteral("放大"), QKeySequence::ZoomIn);
    bar->addSeparator();
    m_first = toolAction(bar, QStringLiteral("actFirst"), QStringLiteral("首页"), Qt::Key_Home);
    m_prev = toolAction(bar, QStringLiteral("actPrev"), QStringLiteral("上页"), Qt::Key_PageUp);
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("pageBox"));
    // The spin box is 1-based while m_page is 0-based; an empty document still gets the range
    // 1..1.
    m_pageBox->setRange(1, qMax(1, pageCount()));
    bar->addWidget(m_pageBox);
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    bar->addWidget(m_pageLabel);
    m_next = toolAction(bar, QStringLiteral("actNext"), QStringLiteral("下页"), Qt::Key_PageDown);
    m_last = toolAction(bar, QStringLiteral("actLast"), QStringLiteral("末页"), Qt::Key_End);
    bar->addSeparator();
    m_findEdit = new QLineEdit(bar);
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findEdit->setPlaceholderText(QStringLiteral("查找"));
    m_findEdit->setMaximumWidth(160);
    bar->addWidget(m_findEdit);
    QAction *findAct = toolAction(bar, QStringLiteral("actFind"), QStringLiteral("查找下一个"), QKeySequence::FindNext);
    QAction *closeAct = toolAction(bar, QStringLiteral("actClose"), QStringLiteral("关闭"), Qt::Key_Escape);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PageView(m_scroll);
    m_scroll->setWidget(m_view);
    setCentralWidget(m_scroll);

    connect(printAct, &QAction::triggered, this, &PreviewWindow::print);
    connect(setupAct, &QAction::triggered, this, &PreviewWindow::pageSetup);
    connect(exportAct, &QAction::triggered, this, &PreviewWindow::exportReport);
    connect(zoomInAct, &QAction::triggered, this, &PreviewWindow::zoomIn);
    connect(zoomOutAct, &QAction::triggered, this, &PreviewWindow::zoomOut);
    connect(m_first, &QAction::triggered, this, &PreviewWindow::firstPage);
    connect(m_prev, &QAction::triggered, this, &PreviewWindow::previousPage);
    connect(m_next, &QAction::triggered, this, &PreviewWindow::nextPage);
    connect(m_last, &QAction::triggered, this, &PreviewWindow::lastPage);
    connect(findAct, &QAction::triggered, this, &PreviewWindow::findNext);
    connect(m_findEdit, &QLineEdit::returnPressed, this, &PreviewWindow::findNext);
    connect(closeAct, &QAction::triggered, this, &QWidget::close);
    // The spin value v is 1-based, so v - 1 is the page index. updateControls blocks this box's
    // signals while it sets the value, so its own changes never come back here.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) { setPage(v - 1); });
    // Only activated (a user choice) is handled, so updateControls can set the current index
    // without changing the zoom.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int i) {
        const double z = m_zoomBox->itemData(i).toDouble();
        if (z > 0) setZoom(z);
        else fitWidth();
    });

    placeReportWindow(this, QSize(1000, 760));
    updateControls();
}

PreviewWindow::~PreviewWindow() = default;

// Out-of-range requests are clamped, so "previous" on the first page or "next" on the last stays
// put. Asking for the current page returns early only when the view already shows a page (wider
// than 10 px). A real change redraws and scrolls back to the top of the new page.
void PreviewWindow::setPage(int page)
{
    if (pageCount() == 0)
        return;
    page = qBound(0, page, pageCount() - 1);
    if (page == m_page && m_view->width() > 10)
        return;
    m_page = page;
    updateControls();
    m_scroll->verticalScrollBar()->setValue(0);
}

// Any factor, including a fit-width result, is clamped to 0.1..8.0 before the redraw.
void PreviewWindow::setZoom(double zoom)
{
    m_zoom = qBound(0.1, zoom, 8.0);
    updateControls();
}

void PreviewWindow::zoomIn()
{
    for (double z : kZooms)
        if (z > m_zoom + 1e-6) { setZoom(z); return; }
}

// Walks the presets downwards and takes the first one below the current zoom; at 0.25 or below it
// does nothing.
void PreviewWindow::zoomOut()
{
    for (int i = int(std::size(kZooms)) - 1; i >= 0; --i)
        if (kZooms[i] < m_zoom - 1e-6) { setZoom(kZooms[i]); return; }
}

// Computes the zoom that makes the current page's paper width fill the viewport less 30 px. For
// example, a 210 mm page at 96 DPI is about 794 px, so a 1000 px viewport gives 970 / 794 ≈ 1.22.
// A zero paper width or a viewport of 30 px or less leaves the zoom unchanged.
void PreviewWindow::fitWidth()
{
    if (pageCount() == 0)
        return;
    const double paperPx = m_doc.pages[m_page].width / 25.4 * m_view->logicalDpiX();
    const double avail = m_scroll->viewport()->width() - 30;
    if (paperPx > 0 && avail > 0)
        setZoom(avail / paperPx);
}

// Reruns findText over the whole document on every call and keeps only an index into its result,
// so the hits come in findText's order. A changed needle restarts at the first hit, while the same
// needle advances and wraps; with 3 hits the index goes 0, 1, 2, 0. No hits sets m_findIndex to
// -1, which clears the highlight.
bool PreviewWindow::findNext()
{
    const QString needle = m_findEdit->text();
    const QList<FindHit> hits = findText(m_doc, needle);
    if (hits.isEmpty()) {
        m_findIndex = -1;
        statusBar()->showMessage(QStringLiteral("未找到“%1”").arg(needle), 4000);
        updateControls();
        return false;
    }
    if (needle != m_lastNeedle)
        m_findIndex = -1;
    m_lastNeedle = needle;
    m_findIndex = (m_findIndex + 1) % int(hits.size());
    // Jumps to the hit's page directly instead of through setPage, so the scroll position is not
    // reset to the top before ensureVisible below.
    m_page = hits[m_findIndex].page;
    statusBar()->showMessage(QStringLiteral("第 %1/%2 处").arg(m_findIndex + 1).arg(hits.size()), 4000);
    updateControls();
    const QRectF r = m_doc.pages[m_page].items[hits[m_findIndex].item].rect;
    // The hit's centre is converted from millimetres with the vertical DPI times zoom on both
    // axes. It is then scrolled into view with margins of 50 px across and 80 px down.
    const double dpi = m_view->logicalDpiY() * m_zoom;
    m_scroll->ensureVisible(int(r.center().x() / 25.4 * dpi), int(r.center().y() / 25.4 * dpi), 50, 80);
    return true;
}

// Maps the lowercased suffix to a format, so "Report.PDF" counts as PDF, and both "html" and "htm"
// give HTML. Any other suffix, or none, returns false and leaves *format as it was.
bool PreviewWindow::formatForPath(const QString &path, Format *format)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"pdf") *format = Format::Pdf;
    else if (ext == u"png") *format = Format::Png;
    else if (ext == u"csv") *format = Format::Csv;
    else if (ext == u"html" || ext == u"htm") *format = Format::Html;
    else if (ext == u"txt") *format = Format::Text;
    else return false;
    return true;
}

// PDF and HTML receive the window title; CSV, HTML and text are built as strings and written by
// writeTextFile. The trailing return covers a value outside the enum.
bool PreviewWindow::exportTo(const QString &path, Format format, QString *error)
{
    switch (format) {
    case Format::Pdf: return exportPdf(m_doc, path, error, m_title);
    case Format::Png: return exportPng(m_doc, path, 150, error);
    case Format::Csv: return writeTextFile(path, exportCsv(m_doc), error);
    case Format::Html: return writeTextFile(path, exportHtml(m_doc, m_title), error);
    case Format::Text: return writeTextFile(path, exportText(m_doc), error);
    }
    return false;
}

// The suggested name is the title plus ".pdf", or "report.pdf" without a title. A cancelled dialog
// returns an empty path and does nothing. A suffix outside the five formats gets ".pdf" appended
// and is written as PDF, so "report.doc" becomes "report.doc.pdf".
void PreviewWindow::exportReport()
{
    const QString filter = QStringLiteral("PDF 文件 (*.pdf);;PNG 图片 (*.png);;CSV 文件 (*.csv);;"
                                          "HTML 文件 (*.html);;文本文件 (*.txt)");
    QString path = vx::exportSaveFileName(QStringLiteral("导出报表"), filter,
                                           m_title.isEmpty() ? QStringLiteral("report.pdf") : m_title + QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    Format format;
    if (!formatForPath(path, &format)) {
        path += QStringLiteral(".pdf");
        format = Format::Pdf;
    }
    QString error;
    if (exportTo(path, format, &error))
        statusBar()->showMessage(QStringLiteral("已导出到 %1").arg(path), 5000);
    else
        vx::ShowInfo(QStringLiteral("导出失败：") + error);
}

// Page numbers are 1-based, and a zero or negative bound means "from the first" or "to the last".
// Positive bounds are clamped, and the end never falls below the start; from 3 to 99 on a 5-page
// report prints pages 3 to 5. Returns false for an empty document or when the painter cannot start
// on the printer.
bool PreviewWindow::printTo(QPrinter *printer, int fromPage, int toPage)
{
    if (pageCount() == 0)
        return false;
    const int from = fromPage > 0 ? qBound(1, fromPage, pageCount()) : 1;
    const int to = toPage > 0 ? qBound(from, toPage, pageCount()) : pageCount();
    // Full-page mode puts the painter's origin at the paper corner, matching the pages' millimetre
    // coordinates.
    printer->setFullPage(true);
    const LaidPage &first = m_doc.pages[from - 1];
    // Paper size and orientation come from the first printed page only. The size is given
    // portrait-wise with the orientation set separately, so a 297×210 mm page becomes a 210×297
    // size in landscape.
    const bool landscape = first.width > first.height;
    printer->setPageSize(QPageSize(landscape ? QSizeF(first.height, first.width) : QSizeF(first.width, first.height),
                                   QPageSize::Millimeter));
    printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter p;
    if (!p.begin(printer))
        return false;
    for (int i = from; i <= to; ++i) {
        // newPage is called only between pages; calling it before the first would put a blank page
        // in front.
        if (i > from)
            printer->newPage();
        // This is the same paint routine as the on-screen view, at the printer's resolution on
        // both axes.
        paintPage(p, m_doc.pages[i - 1], printer->resolution(), printer->resolution());
    }
    return p.end();
}

// The dialog's range is limited to the document's pages. Only an explicit page-range choice passes
// bounds to printTo; every other choice passes zeros, which print all pages.
void PreviewWindow::print()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(m_printer.get(), this);
    dialog.setMinMax(1, qMax(1, pageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool range = m_printer->printRange() == QPrinter::PageRange;
    printTo(m_printer.get(), range ? m_printer->fromPage() : 0, range ? m_printer->toPage() : 0);
}

// The settings land on m_printer and are kept for the next print, but printTo still sets the page
// size and orientation from the report's first printed page.
void PreviewWindow::pageSetup()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPageSetupDialog dialog(m_printer.get(), this);
    dialog.exec();
}

// Re-derives every control from m_page, m_zoom and the find state. Signals are blocked while the
// spin box range and value change; otherwise valueChanged would call setPage and recurse. The
// navigation actions are enabled only where a move is possible, and with 0 pages all four are off.
void PreviewWindow::updateControls()
{
    const int n = pageCount();
    m_pageBox->blockSignals(true);
    m_pageBox->setRange(1, qMax(1, n));
    m_pageBox->setValue(m_page + 1);
    m_pageBox->blockSignals(false);
    m_pageLabel->setText(QStringLiteral(" / %1 ").arg(n));
    m_first->setEnabled(m_page > 0);
    m_prev->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < n);
    m_last->setEnabled(m_page + 1 < n);
    int zi = -1;
    // Looks for the entry whose factor equals m_zoom within 1e-6. A zoom that matches no entry,
    // such as a fit-width result, selects the last entry.
    for (int i = 0; i < m_zoomBox->count(); ++i)
        if (std::abs(m_zoomBox->itemData(i).toDouble() - m_zoom) < 1e-6) zi = i;
    if (zi < 0) {
        m_zoomBox->setEditable(false);
        m_zoomBox->setCurrentIndex(m_zoomBox->count() - 1);
    } else {
        m_zoomBox->setCurrentIndex(zi);
    }
    QRectF highlight;
    // The hit list is rebuilt by rerunning the search, and the highlight shows only when the
    // current hit lies on the displayed page. Paging away from a hit hides it, and paging back
    // shows it again.
    if (m_findIndex >= 0) {
        const QList<FindHit> hits = findText(m_doc, m_lastNeedle);
        if (m_findIndex < hits.size() && hits[m_findIndex].page == m_page)
            highlight = m_doc.pages[m_page].items[hits[m_findIndex].item].rect;
    }
    // An empty document passes a null page, which shrinks the view so that only the background is
    // painted.
    m_view->showPage(n ? &m_doc.pages[m_page] : nullptr, m_zoom, highlight);
}

} // namespace vx::report

#pragma once
#include <memory>

#include <QMainWindow>

#include "reports/engine/layout.h"
#include "reports/engine/render.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;

namespace vx::report {

class PageView;

// The report preview: pages drawn by the engine's paint routine, zoom, page navigation, find,
// export through the installed Prompter's save dialog, print and page setup.
class PreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PreviewWindow(ReportDocument doc, const QString &title = QString(), QWidget *parent = nullptr);
    ~PreviewWindow() override;

    int pageCount() const { return int(m_doc.pages.size()); }
    int currentPage() const { return m_page; }          // 0-based
    double zoom() const { return m_zoom; }               // 1.0 = 100 %
    const ReportDocument &document() const { return m_doc; }

    enum class Format { Pdf, Png, Csv, Html, Text };
    // Writes the whole report; false (and *error) when the file cannot be written.
    bool exportTo(const QString &path, Format format, QString *error = nullptr);
    static bool formatForPath(const QString &path, Format *format);
    // Prints every page, or pages from..to (1-based) when given, onto the printer.
    bool printTo(QPrinter *printer, int fromPage = 0, int toPage = 0);

public slots:
    void setPage(int page);
    void firstPage() { setPage(0); }
    void previousPage() { setPage(m_page - 1); }
    void nextPage() { setPage(m_page + 1); }
    void lastPage() { setPage(pageCount() - 1); }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void fitWidth();
    bool findNext();                  // from the find box; wraps around; false when nothing found
    void exportReport();              // asks for a file through the Prompter
    void print();                     // print dialog
    void pageSetup();

private:
    void updateControls();

    ReportDocument m_doc;
    QString m_title;
    int m_page = 0;
    double m_zoom = 1.0;
    int m_findIndex = -1;
    QString m_lastNeedle;
    std::unique_ptr<QPrinter> m_printer;

    PageView *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageLabel = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QAction *m_first = nullptr, *m_prev = nullptr, *m_next = nullptr, *m_last = nullptr;
};

} // namespace vx::report

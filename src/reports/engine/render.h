#pragma once
#include <QImage>
#include <QString>

#include "reports/engine/layout.h"

class QPainter;

namespace vx::report {

// The one paint routine: draws a laid-out page with the painter's device resolution, whatever
// the device (PDF writer, image, printer, preview). The painter must be at the paper's corner.
void paintPage(QPainter &p, const LaidPage &page);
// Like paintPage, for a device whose resolution is not the painter's (a printer's paint rect).
void paintPage(QPainter &p, const LaidPage &page, double dpiX, double dpiY);

QImage renderPage(const LaidPage &page, double dpi);

// Each returns false with a reason in *error when the file cannot be written.
bool exportPdf(const ReportDocument &doc, const QString &path, QString *error = nullptr,
               const QString &title = QString());
// One file per page: path itself for the first page, "name_2.png" ... for the following ones.
bool exportPng(const ReportDocument &doc, const QString &path, double dpi, QString *error = nullptr);

// Rows of text items (same top, then left to right), as CSV, HTML and plain text.
QString exportCsv(const ReportDocument &doc);
QString exportHtml(const ReportDocument &doc, const QString &title = QString());
QString exportText(const ReportDocument &doc);
bool writeTextFile(const QString &path, const QString &text, QString *error = nullptr);

// Finds text on the pages: (page, item) pairs in reading order, case-insensitive.
struct FindHit { int page = 0; int item = 0; };
QList<FindHit> findText(const ReportDocument &doc, const QString &needle);

} // namespace vx::report

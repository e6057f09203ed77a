/*
 * Writes what a DataGrid shows to an .xlsx file through the libxlsxwriter functions reached via
 * xlsxLib(). The file gets a bold title row, then one row per proxy-model row over the visible
 * columns. Each cell is typed from its value and the column's field type: dates from 1900 on,
 * times and booleans natively, numbers as numbers, and everything else as the displayed text.
 * ExportGridToExcel asks for the name and hands it to writeGridToXlsx, which reports failures
 * through an optional error string.
 */
#include "controls/gridexport.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <xlsxwriter.h>
#include <cmath>

#include "app/prompter.h"
#include "controls/datagrid.h"
#include "controls/xlsxlib.h"

namespace vx {

namespace {

// Seconds carry the milliseconds as a fraction, so 5 s 250 ms becomes 5.25.
lxw_datetime toLxw(const QDate &d, const QTime &t)
{
    lxw_datetime dt{};
    dt.year = d.year();
    dt.month = d.month();
    dt.day = d.day();
    dt.hour = t.hour();
    dt.min = t.minute();
    dt.sec = t.second() + t.msec() / 1000.0;
    return dt;
}

bool isIntegerType(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt;
}

bool isNumberType(FieldType t)
{
    return isIntegerType(t) || t == FieldType::Float || t == FieldType::Currency || t == FieldType::Bcd;
}

// Largest integer a spreadsheet cell (an IEEE double) holds exactly; larger ones are written as
// text so that ids and card numbers are not silently rounded.
constexpr double kExactLimit = 9007199254740992.0;

} // namespace

// An empty answer, as from a cancelled dialog, stays empty. "report" becomes "report.xlsx", while
// "a.XLS" is kept as it is.
QString excelExportFileName(const QString &chosen)
{
    if (chosen.isEmpty())
        return {};
    if (chosen.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive)
        || chosen.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".xlsx");
}

bool writeGridToXlsx(DataGrid *grid, const QString &fileName, QString *error)
{
    // Stores the reason when a pointer was given and yields false, so each failure is a single
    // return.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!grid || fileName.isEmpty())
        return fail(QStringLiteral("no grid or file name"));
    // All rows must be present before writing. A fetch error refuses the export, passing the
    // source model's row count and the error to DataGrid's refusal text.
    grid->completeRows();   // every row, also those still on their way
    if (const QString lost = grid->fetchError(); !lost.isEmpty())
        return fail(DataGrid::incompleteRefusal(QStringLiteral("导出"), grid->sourceModel()->rowCount(), lost));

    const XlsxLib &x = xlsxLib();
    if (!x.ok)
        return fail(x.error);
    // The C library takes a narrow path, so the name is converted to the local file-system
    // encoding.
    const QByteArray path = QFile::encodeName(fileName);
    lxw_workbook *wb = x.workbook_new(path.constData());
    if (!wb)
        return fail(QStringLiteral("cannot create workbook"));
    lxw_worksheet *ws = x.workbook_add_worksheet(wb, nullptr);
    lxw_format *titleFmt = x.workbook_add_format(wb);
    x.format_set_bold(titleFmt);
    x.format_set_text_wrap(titleFmt);
    x.format_set_align(titleFmt, LXW_ALIGN_CENTER);
    x.format_set_align(titleFmt, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format *dateFmt = x.workbook_add_format(wb);
    x.format_set_num_format(dateFmt, "yyyy-mm-dd");
    lxw_format *dateTimeFmt = x.workbook_add_format(wb);
    x.format_set_num_format(dateTimeFmt, "yyyy-mm-dd hh:mm:ss");
    lxw_format *timeFmt = x.workbook_add_format(wb);
    x.format_set_num_format(timeFmt, "hh:mm:ss");
    lxw_format *moneyFmt = x.workbook_add_format(wb);
    x.format_set_num_format(moneyFmt, "0.00");

    const QAbstractItemModel *model = grid->proxyModel();
    const QList<int> cols = grid->visibleColumns();
    lxw_error err = LXW_NO_ERROR;
    // Keeps only the first write error; later cells are still written and the workbook is still
    // closed.
    auto check = [&err](lxw_error e) {
        if (e != LXW_NO_ERROR && err == LXW_NO_ERROR)
            err = e;
    };

    for (int i = 0; i < cols.size(); ++i) {
        const QByteArray title = model->headerData(cols[i], Qt::Horizontal, Qt::DisplayRole).toString().toUtf8();
        check(x.worksheet_write_string(ws, 0, lxw_col_t(i), title.constData(), titleFmt));
        const int px = grid->view()->columnWidth(cols[i]);
        // The pixel width is divided by 7 with a floor of 8: a 140-pixel column gets 20, a
        // 35-pixel one gets 8.
        x.worksheet_set_column(ws, lxw_col_t(i), lxw_col_t(i), qMax(8.0, px / 7.0), nullptr);
    }

    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        // Row 0 holds the titles, so data starts at spreadsheet row 1.
        const lxw_row_t xr = lxw_row_t(r + 1);
        for (int i = 0; i < cols.size(); ++i) {
            const lxw_col_t xc = lxw_col_t(i);
            const QModelIndex idx = model->index(r, cols[i]);
            // The edit role gives the typed value, with the display role as a fallback. A null
            // value leaves the cell blank.
            QVariant v = idx.data(Qt::EditRole);
            if (!v.isValid())
                v = idx.data(Qt::DisplayRole);
            if (v.isNull())
                continue;
            const FieldType t = grid->fieldType(cols[i]);
            // Spreadsheet dates start in 1900; an earlier one goes out as the text shown.
            const bool earlyDate = (v.typeId() == QMetaType::QDate && v.toDate().year() < 1900)
                || (v.typeId() == QMetaType::QDateTime && v.toDateTime().date().year() < 1900);
            // UnknownType sends an early date past both switches to the text branch.
            switch (earlyDate ? QMetaType::UnknownType : v.typeId()) {
            case QMetaType::QDate: {
                lxw_datetime dt = toLxw(v.toDate(), QTime(0, 0));
                check(x.worksheet_write_datetime(ws, xr, xc, &dt, dateFmt));
                continue;
            }
            case QMetaType::QDateTime: {
                const QDateTime d = v.toDateTime();
                lxw_datetime dt = toLxw(d.date(), d.time());
                check(x.worksheet_write_datetime(ws, xr, xc, &dt, dateTimeFmt));
                continue;
            }
            case QMetaType::QTime: {
                const QTime tod = v.toTime();
                lxw_datetime dt{};   // year, month and day 0: a time of day without a date
                dt.hour = tod.hour();
                dt.min = tod.minute();
                dt.sec = tod.second() + tod.msec() / 1000.0;
                check(x.worksheet_write_datetime(ws, xr, xc, &dt, timeFmt));
                continue;
            }
            case QMetaType::Bool:
                check(x.worksheet_write_boolean(ws, xr, xc, v.toBool(), nullptr));
                continue;
            default:
                break;
            }
            bool numeric = false;
            double number = 0;
            // Only numeric variant types convert directly. A text value is parsed as a number only
            // in a number column.
            switch (earlyDate ? QMetaType::UnknownType : v.typeId()) {
            case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
            case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float:
            case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
                number = v.toDouble(&numeric);
                break;
            default:
                // Number columns may come as text from some drivers; anything else stays text.
                if (isNumberType(t))
                    number = v.toString().trimmed().toDouble(&numeric);
                break;
            }
            // Only integer field types and 64-bit values are held to kExactLimit; a double above
            // it is still written as a number.
            const bool integral = isIntegerType(t) || v.typeId() == QMetaType::LongLong
                || v.typeId() == QMetaType::ULongLong;
            // A value is written as a number only when it parsed, is finite and, if integral, fits
            // exactly. Currency columns get the two-decimal format; anything else falls through to
            // text.
            if (numeric && std::isfinite(number) && !(integral && std::fabs(number) > kExactLimit)) {
                check(x.worksheet_write_number(ws, xr, xc, number,
                                               t == FieldType::Currency ? moneyFmt : nullptr));
                continue;
            }
            // Uses the display text, so an early date, an unparsed number or an oversized id
            // appears as the grid shows it. Empty text leaves the cell blank.
            const QString text = idx.data(Qt::DisplayRole).toString();
            if (!text.isEmpty())
                check(x.worksheet_write_string(ws, xr, xc, text.toUtf8().constData(), nullptr));
        }
    }
    // Freezes the title row so it stays visible while scrolling.
    x.worksheet_freeze_panes(ws, 1, 0);

    // Closed even after a write error, since closing writes the file and releases the workbook.
    // The first write error is reported ahead of the close result.
    const lxw_error closed = x.workbook_close(wb);
    if (err != LXW_NO_ERROR)
        return fail(QString::fromUtf8(x.lxw_strerror(err)));
    if (closed != LXW_NO_ERROR)
        return fail(QString::fromUtf8(x.lxw_strerror(closed)));
    return true;
}

bool ExportGridToExcel(DataGrid *grid)
{
    // The action name passed here is the one DataGrid uses in its refusal text.
    if (!grid || !grid->hasAllRows(QStringLiteral("导出")))
        return false;
    // Offered under the window's title, in the folder of the last export (the documents folder
    // at first), never in whatever folder the program was started from.
    const QString title = grid->window() ? grid->window()->windowTitle().trimmed() : QString();
    const QString chosen = exportSaveFileName(QStringLiteral("数据导出"), QStringLiteral("EXCEL文件 (*.xlsx)"),
                                              title.isEmpty() ? QString() : title + QStringLiteral(".xlsx"));
    // Turns the dialog's answer into the final name; a cancelled dialog yields an empty name and
    // returns false.
    const QString name = excelExportFileName(chosen);
    if (name.isEmpty())
        return false;
    return writeGridToXlsx(grid, name);
}

} // namespace vx

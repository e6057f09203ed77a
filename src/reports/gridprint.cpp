/*
 * Lays a data grid out as a report document. Each visible column becomes a string field of an
 * in-memory data source filled with every row's shown text in the proxy model's order, plus a
 * column description with header, width and number flag. Footer texts are gathered when the grid
 * has a footer, and the grid report template then builds the pages.
 */
#include "reports/gridprint.h"

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "controls/datagrid.h"
#include "reports/engine/datasource.h"
#include "reports/engine/gridreport.h"
#include "reports/engine/layout.h"
#include "reports/runreport.h"

namespace vx::report {

namespace {

bool isNumber(vx::FieldType t)
{
    using vx::FieldType;
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt || t == FieldType::Float
        || t == FieldType::Currency || t == FieldType::Bcd;
}

QString shownText(const QModelIndex &index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QVariant check = index.data(Qt::CheckStateRole);
    // A check box cell with no display text prints "√" when ticked and nothing otherwise.
    if (text.isEmpty() && check.isValid())
        return check.toInt() == Qt::Checked ? QStringLiteral("√") : QString();
    return text;
}

} // namespace

ReportDocument gridReport(vx::DataGrid &grid, const QString &title, const QString &subtitle)
{
    // The report reads the texts as shown, under names of its own, so a column's name never
    // has to be an expression.
    const QString name = QStringLiteral("grid");
    // Must run before rowCount is read below, or rows still loading would be left out.
    grid.completeRows();   // every row, also those still on their way
    const QList<int> cols = grid.visibleColumns();
    const QAbstractItemModel *model = grid.proxyModel();
    MemoryDataSource rows(name);
    QList<GridReportColumn> columns;
    GridReportTexts texts{title, subtitle, {}};
    if (grid.hasFooter())
        grid.recalcFooter();
    for (int i = 0; i < cols.size(); ++i) {
        const int c = cols.at(i);
        // Named by position among the visible columns, so hidden columns leave no gap: c0, c1, …
        const QString field = QStringLiteral("c%1").arg(i);
        rows.addColumn(field, vx::FieldType::String);
        columns << GridReportColumn{field, model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                                    grid.view()->columnWidth(c) * 25.4 / 96.0, isNumber(grid.fieldType(c))};
        if (grid.hasFooter())
            texts.totals << grid.footerText(c);
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        QVariantList line;
        for (int c : cols)
            line << shownText(model->index(r, c));
        rows.addRow(line);
    }
    return buildReport(gridReportTemplate(name, columns, texts), {&rows});
}

} // namespace vx::report

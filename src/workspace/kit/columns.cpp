/*
 * Parses a compact column table into ColumnSpecs and applies them to a grid. setColumns() first
 * hands captions, Y/N flags and decimals to the model. apply() then hides every field not listed,
 * moves the listed ones into list order and sizes them. apply() is connected to the model's reset,
 * so the same layout comes back after each reset.
 */
#include "workspace/kit/columns.h"

#include "controls/datagrid.h"
#include "data/datasetmodel.h"
#include "workspace/businesswindow.h"

#include <QHeaderView>
#include <QTableView>

namespace vx {

namespace {
void apply(DataGrid *grid, DatasetModel *model, const QList<ColumnSpec> &cols)
{
    const int n = model->columnCount();
    for (int i = 0; i < n; ++i) {
        // Fields are matched by their field-name role, ignoring case.
        const QString f = model->headerData(i, Qt::Horizontal, FieldNameRole).toString();
        bool shown = false;
        for (const ColumnSpec &c : cols)
            shown = shown || c.field.compare(f, Qt::CaseInsensitive) == 0;
        grid->setColumnVisible(f, shown);
    }
    QHeaderView *hdr = grid->view()->horizontalHeader();
    for (int k = 0; k < cols.size(); ++k) {
        const int col = grid->columnByField(cols.at(k).field);
        // Working through the list in order puts listed column k at visual position k; a listed
        // field missing from the grid is skipped.
        if (col >= 0)
            hdr->moveSection(hdr->visualIndex(col), k);
    }
    // As wide as their contents (or their caption), within reason.
    grid->view()->resizeColumnsToContents();
    for (const ColumnSpec &c : cols) {
        const int col = grid->columnByField(c.field);
        if (col >= 0)
            grid->view()->setColumnWidth(col, qBound(60, grid->view()->columnWidth(col) + 12, 260));
    }
}
} // namespace

QList<ColumnSpec> columnsOf(const QString &table)
{
    QList<ColumnSpec> out;
    for (const QString &part : table.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        // With no blank, sp is -1, and left(-1) and mid(0) both give the whole text, so "ty"
        // becomes field "ty" with caption "ty".
        const qsizetype sp = t.indexOf(QLatin1Char(' '));
        ColumnSpec c{t.left(sp), t.mid(sp + 1).trimmed()};
        // Only one suffix is read. "je 金额#2" gives caption "金额" with 2 decimals; "#n" takes a
        // single digit and needs a caption longer than two characters.
        if (c.title.endsWith(QLatin1Char('?'))) {
            c.flag = true;
            c.title.chop(1);
        } else if (c.title.size() > 2 && c.title.at(c.title.size() - 2) == QLatin1Char('#')
                   && c.title.back().isDigit()) {
            c.decimals = c.title.back().digitValue();
            c.title.chop(2);
        }
        out << c;
    }
    return out;
}

DataGrid *makeGrid(BusinessWindow *w, Dataset *ds, const QString &name, int tag, const QString &columns,
                   DatasetModel **model)
{
    auto *m = new DatasetModel(ds, w);
    // Tags 0, 1 and 2 make the model read-only.
    m->setReadOnly(tag <= 2);
    auto *g = new DataGrid(w->body());
    g->setObjectName(name);
    g->setModel(m);
    w->setGridTag(g, tag);
    setColumns(g, m, columnsOf(columns));
    if (model)
        *model = m;
    return g;
}

void setColumns(DataGrid *grid, DatasetModel *model, const QList<ColumnSpec> &columns)
{
    for (const ColumnSpec &c : columns) {
        model->setTitle(c.field, c.title);
        if (c.flag)
            model->setFlagField(c.field);
        if (c.decimals >= 0)
            model->setDecimals(c.field, c.decimals);
    }
    apply(grid, model, columns);
    // The lambda holds its own copy of the columns, and the connection ends with the grid.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid, model, columns] {
        apply(grid, model, columns);
    });
}

} // namespace vx

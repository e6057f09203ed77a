#pragma once
// The columns a grid shows: the listed fields only, in the listed order, with their captions,
// a Y/N field as a check box. The set-up holds for every later open of the dataset, so a list
// shows its columns the same with rows, without rows and after a save.

#include <QList>
#include <QString>

namespace vx {
class BusinessWindow;
class DataGrid;
class Dataset;
class DatasetModel;

struct ColumnSpec {
    QString field;
    QString title;
    bool flag = false;   // "Y"/"N" shown as a check box
    int decimals = -1;   // a number shown with this many decimals (money: 2); -1 as it is
};

// "qymc 区域|mdmc 门店|ty 停用?|je 金额#2" : field, a blank, the caption; a caption ending in "?"
// is a Y/N check box, one ending in "#n" a number shown with n decimals. The short form of a
// column table.
QList<ColumnSpec> columnsOf(const QString &table);

// Shows the columns now and after every reset of the model.
void setColumns(DataGrid *grid, DatasetModel *model, const QList<ColumnSpec> &columns);

// A grid of a window over a dataset: its name, its kind (the tag, 0..5; kinds 0-2 read-only)
// and its columns (a columnsOf() table).
DataGrid *makeGrid(BusinessWindow *window, Dataset *ds, const QString &name, int tag, const QString &columns,
                   DatasetModel **model = nullptr);

} // namespace vx

#pragma once
// Rows and marks of the three organisation pickers (GUI-free). The IsSelect column is a local
// mark; nothing a picker does is written back.

#include "data/dataset.h"
#include "masterdata/orgdata.h"
#include "masterdata/pickers.h"

namespace vx::md {

class PickerList {
public:
    enum Kind { Stores, Warehouses, Employees };
    PickerList(Connection *c, Kind kind, int mode, const QString &regionKey = {});
    Dataset rows;
    void open();
    bool multi() const;
    void markAll();        // "全选"
    void unmarkMarked();   // "反选": every marked row back to unmarked
    void toggle(int row);
    int markedCount() const;
    // The rows "选中" hands over: the marked rows (many) or the current row (one).
    QList<int> chosen() const;
    // A row as the pick of its kind.
    StorePick storeAt(int row) const;
    WarehousePick warehouseAt(int row) const;
    EmployeePick employeeAt(int row) const;
private:
    QString text(int row, const char *field) const;
    Kind m_kind;
    int m_mode;
    QString m_region;
};

} // namespace vx::md

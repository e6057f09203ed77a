/*
 * Builds and marks the rows of the store, warehouse and employee pickers. open() picks the query
 * by kind, narrows it by mode and by the session's scopes, then opens the dataset. The mark
 * methods flip the local IsSelect column one row at a time, each moving the current row and
 * posting. chosen() reads the marks back, or takes the current row when the mode picks one. The
 * *At methods turn a row into the pick of its kind.
 */
#include "masterdata/pickerdata.h"

#include "data/rights.h"
#include "data/session.h"

namespace vx::md {

namespace {
const QString kSel = QStringLiteral("IsSelect");
}

PickerList::PickerList(Connection *c, Kind kind, int mode, const QString &regionKey)
    : rows(c), m_kind(kind), m_mode(mode), m_region(regionKey)
{
}

bool PickerList::multi() const
{
    // The mode's meaning depends on the kind, so the per-picker rules in pickers.cpp decide. For
    // example, Stores mode 2 picks many rows and Warehouses mode 1 picks one.
    switch (m_kind) {
    case Stores: return storePickerIsMulti(m_mode);
    case Warehouses: return warehousePickerIsMulti(m_mode);
    case Employees: return employeePickerIsMulti(m_mode);
    }
    return false;
}

void PickerList::open()
{
    const Session &s = Session::current();
    rows.clearParams();
    // The joins sit in a derived table so the scope clauses name plain columns.
    switch (m_kind) {
    case Stores:
        rows.setSql(QStringLiteral(
            "select * from (select 'N' as IsSelect, m.mdbh, m.mdmc, q.FGroupCaption as qymc, "
            "m.bzsm, m.qy from vx_mdzl m left join VX_qy q on m.qy = q.FTreeKeyID "
            "where m.ty = 'N') t where 1=1"));
        // Mode 2 lists only the stores of the given region. A key that does not parse as a number
        // filters on -1 instead of leaving qy unfiltered.
        if (m_mode == 2) {
            bool ok = false;
            const qint64 key = m_region.trimmed().toLongLong(&ok);
            rows.appendWhere(SqlWhere::equals(QStringLiteral("qy"), ok ? key : -1));
        } else if (!(m_mode == 0 && s.isAdmin())) {
            rows.appendWhere(s.storeScope);
        }
        rows.appendSql(QStringLiteral("order by mdbh"));
        break;
    case Warehouses:
        rows.setSql(QStringLiteral("select 'N' as IsSelect, mdbh, ckbh, ckmc, qymc from V_ckzl_xz where 1=1"));
        // Mode 1 is scoped by warehouse; every other mode is scoped by store.
        rows.appendWhere(m_mode == 1 ? s.warehouseScope : s.storeScope);
        rows.appendSql(QStringLiteral("order by ckbh"));
        break;
    case Employees:
        rows.setSql(QStringLiteral(
            "select * from (select 'N' as IsSelect, y.gh, y.xm, m.mdmc, y.mdbh from vx_ygzl y "
            "left join vx_mdzl m on y.mdbh = m.mdbh where y.ty = 'N') t where 1=1"));
        // Only the stores the user may query, for ADMIN as well.
        rows.appendWhere(s.storeScope);
        // In mode 0, a non-ADMIN who holds right 605 查本门店 is narrowed further to their own store.
        if (m_mode == 0 && !s.isAdmin() && rights().haveA(QStringLiteral("605"), QStringLiteral("查本门店")))
            rows.appendWhere(s.ownStore);
        rows.appendSql(QStringLiteral("order by mdbh, gh"));
        break;
    }
    rows.open();
}

void PickerList::markAll()
{
    // Marking moves the current row, so the row the user was on is restored afterwards. When there
    // was none, the last row stays current.
    const int keep = rows.currentRow();
    for (int r = 0; r < rows.rowCount(); ++r) {
        rows.setCurrentRow(r);
        rows.setValue(kSel, QStringLiteral("Y"));
        rows.post();
    }
    if (keep >= 0)
        rows.setCurrentRow(keep);
}

void PickerList::unmarkMarked()
{
    const int keep = rows.currentRow();
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Unmarked rows are skipped, so only rows that actually change are posted.
        if (rows.value(r, kSel).toString() != QStringLiteral("Y"))
            continue;
        rows.setCurrentRow(r);
        rows.setValue(kSel, QStringLiteral("N"));
        rows.post();
    }
    if (keep >= 0)
        rows.setCurrentRow(keep);
}

void PickerList::toggle(int row)
{
    // Out-of-range rows, including -1, are ignored without moving the current row.
    if (row < 0 || row >= rows.rowCount())
        return;
    rows.setCurrentRow(row);
    const bool on = rows.value(row, kSel).toString() == QStringLiteral("Y");
    rows.setValue(kSel, on ? QStringLiteral("N") : QStringLiteral("Y"));
    rows.post();
}

int PickerList::markedCount() const
{
    int n = 0;
    for (int r = 0; r < rows.rowCount(); ++r)
        n += rows.value(r, kSel).toString() == QStringLiteral("Y");
    return n;
}

QList<int> PickerList::chosen() const
{
    QList<int> idx;
    // A many-row picker hands over the marked rows in grid order, whatever row is current. A
    // one-row picker ignores the marks and hands over only the current row, or nothing when the
    // list is empty.
    if (multi()) {
        for (int r = 0; r < rows.rowCount(); ++r)
            if (rows.value(r, kSel).toString() == QStringLiteral("Y"))
                idx << r;
    } else if (rows.currentRow() >= 0 && !rows.isEmpty()) {
        idx << rows.currentRow();
    }
    return idx;
}

QString PickerList::text(int row, const char *field) const
{
    // A field the current query lacks yields an empty string rather than an error.
    return rows.hasField(QLatin1String(field)) ? rows.value(row, QLatin1String(field)).toString() : QString();
}

StorePick PickerList::storeAt(int r) const
{
    return {text(r, "mdbh"), text(r, "mdmc"), text(r, "qymc"), text(r, "bzsm")};
}

WarehousePick PickerList::warehouseAt(int r) const
{
    return {text(r, "mdbh"), text(r, "ckbh"), text(r, "ckmc"), text(r, "qymc")};
}

EmployeePick PickerList::employeeAt(int r) const
{
    return {text(r, "gh"), text(r, "xm"), text(r, "mdmc"), text(r, "mdbh")};
}

} // namespace vx::md

/*
 * Defines the employee record spec and the employee editor's store list and store choice, both
 * governed by the user's rights on the employee menu.
 */
#include "masterdata/employeedata.h"

#include "data/rights.h"
#include "data/session.h"
#include "masterdata/orgdata.h"

namespace vx::md {

const RecordSpec &employeeSpec()
{
    static const RecordSpec spec{
        .table = "VX_ygzl", .menu = code::employees, .list = "select * from v_ygzl where 1=1",
        .record = "select * from VX_ygzl where 1=1", .number = {"gh", "YGZL", "{seq}"},
        .defaults = {{"mdbh", "{store}"}, {"ty", "N"}},
        // Every list and drop-down shows employees by name: a nameless one could not be chosen.
        .required = {{"xm", "员工姓名不能为空,请检查!"}}, .mnemonics = {{"xmjm", "xm"}},
        .stamps = nameStamps(), .statusFilter = true, .scope = RecordSpec::ByMenu};
    return spec;
}

bool EmployeeEditor::openRecord(const QString &id)
{
    const Session &s = Session::current();
    // Read at each open, so a change of rights shows on the next record; with "查本门店" the store
    // list holds only the login store.
    m_ownStore = rights().haveA(code::employees, "查本门店");
    stores.setSql("select mdbh,mdmc,qymc from v_mdzl_xz where ty='N'");
    stores.clearParams();
    stores.appendWhere(m_ownStore ? s.ownStore : s.storeScope);
    stores.appendSql("order by mdbh");
    stores.open();
    return RecordBook::openRecord(id);
}

bool EmployeeEditor::mayPickStore()
{
    // Choosing another store needs both the wider scope and the "修改" right.
    return !m_ownStore && rights().have(code::employees, "修改");
}

void EmployeeEditor::setStore(const QString &mdbh)
{
    // The store is written only on a non-empty dataset and only after beginEdit agrees.
    if (!rows.isEmpty() && beginEdit())
        rows.setValue("mdbh", mdbh);
}

} // namespace vx::md

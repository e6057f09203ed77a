/*
 * Builds the supplier record spec shared by the list and the editor, maps a list mode to the menu
 * code that scopes its store clause, and allows editing only when both the menu right and the
 * row's store right are present. When a row is appended, the editor fills its region from the
 * login store and then looks up that region's caption.
 */
#include "masterdata/supplierdata.h"

#include "data/rights.h"
#include "masterdata/orgdata.h"

namespace vx::md {

// The spec is a function-local static built on the first call; every later call returns the same
// object.
const RecordSpec &supplierSpec()
{
    static const RecordSpec spec{
        .table = "VX_gyszl", .key = "ID", .menu = code::suppliers, .list = "select * from V_gyszl where 1=1",
        .record = "select g.*, q.FGroupCaption as qymc from VX_gyszl g left join VX_qy q on g.qy=q.FTreeKeyID where 1=1",
        .order = "order by gysbh",
        .number = {"gysbh", "GYSZL", "S{seq}"},
        .defaults = {{"mdbh", "{store}"}, {"ty", "N"}, {"qcyf", 0.0}, {"xyed", 0.0}, {"qcye", 0.0}, {"bcpf", 0.0},
                     {"bcfk", 0.0}, {"bcth", 0.0}, {"qtfy", 0.0}, {"qmye", 0.0}},
        .required = {{"gysmc", "供应商名称不能为空,请检查!"}, {"qy", "供应商区域不能为空,请检查!", Check::NotNull}},
        .mnemonics = {{"gysjm", "gysmc"}}, .stamps = nameStamps(), .readOnly = {"qymc"}, .statusFilter = true,
        .scope = RecordSpec::ByMenu};
    return spec;
}

QString SupplierList::modeCode(int mode)
{
    static const QStringList codes = QString("104 201 203 206 501 502 503 504 505 403 506").split(' ');
    // A mode outside the table falls back to the first code, so mode -1 or mode 11 gives the same
    // code as mode 0.
    return mode >= 0 && mode < codes.size() ? codes.at(mode) : codes.first();
}

void SupplierList::open(int mode, const QString &status)
{
    setScopeMenu(modeCode(mode));
    openList(status);
}

bool SupplierList::mayEdit()
{
    // An empty set or a missing current row refuses before any rights are read, so rows.value is
    // never asked for the store of an empty set.
    return !rows.isEmpty() && rows.currentRow() >= 0 && rights().have(code::suppliers, "修改")
        && rights().haveMD(rows.value("mdbh").toString(), "修改");
}

SupplierEditor::SupplierEditor(Connection *c) : RecordBook(c, supplierSpec())
{
    afterAppend = [this] {
        // qy is written first because the caption lookup on the next line reads it back from the
        // row.
        rows.setValue("qy", loginStoreRegion());
        rows.setValue("qymc", regionCaption(rows.value("qy").toLongLong()));
        return true;
    };
}

} // namespace vx::md

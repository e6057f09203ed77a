#pragma once
// The rules of the supplier list TFMgyszl (also the supplier picker of modes 1-10) and its
// editor TFMgyszl_edit.

#include "data/recordbook.h"

namespace vx::md {

// VX_gyszl: number "GYSZL" + "S" and the login store's number, stamps by display name.
const RecordSpec &supplierSpec();

class SupplierList : public RecordBook {
public:
    explicit SupplierList(Connection *c, int mode = 0) : RecordBook(c, supplierSpec()) { setScopeMenu(modeCode(mode)); }
    Dataset &RFgyszl = rows;
    // Menu code whose "查本门店" decides the store clause for a mode (0 -> 104, 1 -> 201, ...).
    static QString modeCode(int mode);
    void open(int mode, const QString &status);
    // "修改(E)": the menu right and the store right of the row's store. False when refused.
    bool mayEdit();
};

// A new supplier takes the region of the store that creates it.
class SupplierEditor : public RecordBook {
public:
    explicit SupplierEditor(Connection *c);
    Dataset &RFgyszl = rows;
};

} // namespace vx::md

#pragma once
// The rules of the employee list TFMygzl and its editor TFMygzl_edit.

#include "data/recordbook.h"

namespace vx::md {

// VX_ygzl: number "YGZL" by the login store, stamps by display name, listed from v_ygzl.
const RecordSpec &employeeSpec();

class EmployeeList : public RecordBook {
public:
    explicit EmployeeList(Connection *c) : RecordBook(c, employeeSpec()) {}
    Dataset &RFygzl = rows;
    void open(const QString &status) { openList(status); }   // "已启用" / "已停用" / "全   部"
};

class EmployeeEditor : public RecordBook {
public:
    explicit EmployeeEditor(Connection *c) : RecordBook(c, employeeSpec()), stores(c) {}
    Dataset &RFygzl = rows;
    Dataset stores;   // the store box: stores in scope, own store only with "查本门店"
    // The stores, then the employee; an empty id appends a new one (right "新建").
    bool openRecord(const QString &id) override;
    bool ownStoreOnly() const { return m_ownStore; }   // the store "查询" button is disabled
    bool mayPickStore();                                // "查询": right (102, "修改")
    void setStore(const QString &mdbh);

private:
    bool m_ownStore = false;
};

} // namespace vx::md

/*
 * Declares the employee list window and its editor. Each exposes its typed record book by casting
 * book().
 */
#pragma once
// TFMygzl "员工资料" and its editor TFMygzl_edit "编辑员工".

#include "masterdata/employeedata.h"
#include "workspace/kit/recordwindows.h"

namespace vx {

class TFMygzl : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFMygzl(const QVariantMap &args = {});
    md::EmployeeList &list() const { return static_cast<md::EmployeeList &>(book()); }
};

class TFMygzl_edit : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMygzl_edit(const QString &id, QWidget *parent = nullptr);
    md::EmployeeEditor &ed() const { return static_cast<md::EmployeeEditor &>(book()); }
};

} // namespace vx

#pragma once
// The form builder: a form is a table of rows, a row is one call, and each field names its
// control by one rule (line and read-only boxes "E" + field, drop-downs and Y/N check boxes
// "C" + field, memos "M" + field) unless the field gives its own name.
//
//     FormBuilder form(binder, grid);                      // grid: a QGridLayout to fill
//     form.row({{"gh", "工号", FormField::ReadOnly}, {"xm", "姓名"}, {"xb", "性别", FormField::Combo}});
//     form.row({{"ty", "停用", FormField::Flag}});              // one check box, its own label
//
// Drop-downs get their choices from the binder (FieldBinder::setChoices) or from the field.

#include "workspace/kit/binder.h"

#include <QList>
#include <QString>

class QGridLayout;
class QWidget;

namespace vx {

struct FormField {
    enum Kind { Line, ReadOnly, Combo, Flag, Memo, Widget };
    QString field;
    QString label;
    Kind kind = Line;
    int span = 1;           // label/editor pairs the field takes
    QString name;           // objectName when it differs from the rule
    Choices choices;        // Combo
    QWidget *widget = nullptr;   // Widget: a control of the window's own (not bound here)
    QString button;         // a button beside the control: "objectName caption" ("btStore 查询")

    static QString objectNameFor(const QString &field, Kind kind);
};

class FormBuilder {
public:
    FormBuilder(FieldBinder *binder, QGridLayout *grid);
    // Lays out one row of label/editor pairs; returns the row's controls in order.
    QList<QWidget *> row(const QList<FormField> &fields);
    // Lays out a table of rows.
    void rows(const QList<QList<FormField>> &table);
    FieldBinder *binder() const { return m_binder; }

private:
    FieldBinder *m_binder;
    QGridLayout *m_grid;
    int m_row = 0;
};

} // namespace vx

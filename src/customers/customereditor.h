#pragma once
// The rules and SQL of the customer editor TFMgkzl_edit, without widgets: opening a customer
// or a new one, the checks and defaults before saving, and the save of the customer with the
// registration typed into the prescription panel as one unit of work.

#include "data/recordbook.h"

#include <QDate>

namespace vx::customers {

class CustomerEditor : public RecordBook {
public:
    explicit CustomerEditor(Connection *connection);

    Dataset &RFgkzl = rows;   // the customer row (VX_gkzl)
    Dataset RFyg;             // the prescription panel (VX_xsddyg), creating only

    // Empty id: a new customer (IsEdit true), with its row appended at once and the panel
    // opened on the card's registrations of the business date. The balances (points, stored
    // value, purchases) are left to the database's defaults and the server's procedures.
    void open(const QString &id, const QDate &businessDate);
    bool isEdit() const { return m_isNew; }   // the window field IsEdit: creating
    QDate businessDate() const { return m_day; }

    // Starts the registration row when the user types into an empty panel.
    void ensurePrescription();
    bool hasPrescription() const { return RFyg.isOpen() && !RFyg.isEmpty(); }

    // The checks, messages and save; true when saved. Shows "顾客姓名不能为空,请检查!",
    // "顾客年龄不能为空,请检查!", "卡号:[..]已存在,请检查!" (and empties the card), "保存成功",
    // "保存失败" (the reason goes to the daily log). The server stamps the row.
    bool save(bool quietSuccess = false) override;

    // The card the list should show after closing (empty when the card box is empty).
    QString card() const;

    // The birth year from the age on a given day (the year of the day minus 12 x age months).
    static int birthYear(int age, const QDate &today);

private:
    bool m_isNew = false;
    QDate m_day;
};

} // namespace vx::customers

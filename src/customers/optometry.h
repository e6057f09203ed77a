#pragma once
// The rules and SQL of the optometry registration TFMgkygdj and the prescription picker
// TFMygjl, without widgets.

#include "customers/customerlist.h"
#include "data/dataset.h"

#include <QDate>

namespace vx::customers {

class OptometryRegistration {
public:
    explicit OptometryRegistration(Connection *connection);
    Dataset RFyg;   // "select * from VX_xsddyg where 1=2" plus the appended row

    // Opens the empty set and appends the registration of a card on a day.
    void start(const QString &card, const QDate &businessDate);
    // Saves the row; shows "保存验光失败" (reason to the log) on failure. True when saved.
    bool save();

private:
    Connection *m_conn;
};

// What the recheck record takes from a chosen prescription of a slip.
struct RecheckPick : PrescriptionValues {
    QString WOTH4, NRA, PRA, BCC, yyw, jyw;
    QDate pjrq;        // the prescription's date
    double pjje = 0;   // the slip's total
};

class PrescriptionChoice {
public:
    explicit PrescriptionChoice(Connection *connection);
    Dataset RFygjl;   // the customer's prescriptions of slips with a non-zero total

    void open(const QString &card);
    // The values the recheck record takes from the current row.
    RecheckPick recheckValues() const;
};

} // namespace vx::customers

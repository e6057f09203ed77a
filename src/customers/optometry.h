#pragma once
// The rules and SQL of the optometry registration TFMgkygdj and the prescription picker
// TFMygjl, without widgets.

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

class PrescriptionChoice {
public:
    explicit PrescriptionChoice(Connection *connection);
    Dataset RFygjl;   // the customer's prescriptions of slips with a non-zero total

    void open(const QString &card);
    // The values the recheck record takes from the current row.
    QVariantMap recheckValues() const;
};

} // namespace vx::customers

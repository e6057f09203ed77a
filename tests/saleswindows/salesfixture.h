#pragma once
// The sales windows' test data on the shared test world: store MD001 with warehouse W01, lenses
// A10001 (list price 199) and A10002 (made with an addition; its item -2.00-0.00 priced 420),
// frames E10001 (2 in stock) and E10002 (none), customer K0001 李四 with 50.00 stored value;
// and a slip that takes the picker's lines.

#include "sales/picker.h"

#include <QList>

namespace salestest {

void seed();   // through the world's owner(), once per backend

class Slip : public vx::sales::SalesPickTarget {
public:
    vx::sales::SlipPrescription slip;
    QList<vx::sales::PickedLine> lines;
    vx::sales::SlipPrescription prescription() const override { return slip; }
    bool hasItem(const QString &spid) const override;
    void incrementItem(const QString &spid) override;
    void appendLine(const vx::sales::PickedLine &line) override { lines << line; }
};

} // namespace salestest

#pragma once
// The customer picker: the published way for other subsystems to let the user choose a
// customer in the customer list (TFMgkzl). The caller names the mode by the function it calls
// and receives what it needs through its callback; the list closes after a pick. The list is
// shown modally and the call returns at once (the window runs in the application's loop).
//
//   vx::customers::pickForSlip(card, [&](const vx::customers::SlipPick &p) { ... });   // mode 1
//   vx::customers::pickIntroducer(card, [&](const QString &kh) { ... });              // mode 2
//   vx::customers::pickForRecheck([&](const QString &kh, const QDate &pjrq) { ... }); // mode 3
//   vx::customers::pickForTraining([&](const vx::customers::TrainingPick &p) { ... }); // mode 4

#include "customers/customerlist.h"
#include "customers/optometry.h"

#include <QDate>
#include <QString>
#include <functional>

namespace vx::customers {

// Mode 4: the fields the vision-training registration takes.
struct TrainingPick {
    QString gkkh;   // card
    QString gkxm;   // name
    QString sr;     // birthday "MM.dd"
    QString dh;     // the customer's mobile
    QString dz;     // address
};

struct PickHandlers {
    std::function<void(const SlipPick &)> slip;                       // mode 1
    std::function<void(const QString &kh)> introducer;                // mode 2
    std::function<void(const QString &kh, const QDate &pjrq)> recheck; // mode 3; pjrq invalid without documents
    std::function<void(const TrainingPick &)> training;               // mode 4
};

// ShowCustomerList: opens (or brings to front) the list in a mode with a card text. For
// mode > 0 the card goes into the card box and a non-empty card is searched at once; mode 3
// with an empty card preselects "已配顾客". Returns false when the list cannot be opened.
bool ShowCustomerList(const QString &kh, PickMode mode, const PickHandlers &handlers = {});

bool pickForSlip(const QString &card, std::function<void(const SlipPick &)> done);
bool pickIntroducer(const QString &card, std::function<void(const QString &kh)> done);
bool pickForRecheck(std::function<void(const QString &kh, const QDate &pjrq)> done);
bool pickForTraining(std::function<void(const TrainingPick &)> done);

// The prescription picker TFMygjl (mode 0, for the recheck editor): the customer's
// prescriptions of slips with a non-zero total; the chosen row's values (c1_r .. c12_l, ztj_y,
// ztj_j, WOTH4, NRA, PRA, BCC, yyw, jyw, ygrq as pjrq, zje as pjje) go to the callback.
bool ShowPrescriptionPicker(const QString &kh, int mode, std::function<void(const RecheckPick &)> done);

// The SMS content chooser of the messaging subsystem (registry key TFMdxnrxz) is opened with
// {"mode": 0, "recipients": QVariant::fromValue(CustomerList::lastSearch())}: the customers of
// the list's last search, as a condition on V_VX_gkzl with its values bound.

} // namespace vx::customers

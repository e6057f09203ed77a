/*
 * Puts the factories of the five customer windows into the window registry and opens the customer
 * list and the prescription picker through it. Each Show function registers the windows on first
 * use, opens its key with the card and mode as arguments, casts the result to its window class and
 * hands over the callbacks. The four pick functions each fill one handler and pass their own mode.
 */
#include "customers/customerwindows.h"

#include "customers/customerpicker.h"
#include "customers/smallwindows.h"
#include "customers/tfmgkzl.h"
#include "customers/tfmgkzl_edit.h"
#include "workspace/windowregistry.h"

namespace vx::customers {

using namespace Qt::StringLiterals;

void registerCustomerWindows(WindowRegistry &r)
{
    r.registerWindow(kCustomerListCode, [](const QVariantMap &a) { return new TFMgkzl(a); });
    r.registerWindow(kCustomerEditorKey, u"顾客编辑"_s, [](const QVariantMap &a) { return new TFMgkzl_edit(a); });
    r.registerWindow(kCardChangeKey, u"更换卡"_s, [](const QVariantMap &a) { return new TFMghk(a); });
    r.registerWindow(kRegistrationKey, u"顾客验光登记"_s, [](const QVariantMap &a) { return new TFMgkygdj(a); });
    r.registerWindow(kPrescriptionPickerKey, u"验光记录"_s, [](const QVariantMap &a) { return new TFMygjl(a); });
}

bool ShowCustomerList(const QString &kh, PickMode mode, const PickHandlers &handlers)
{
    WindowRegistry &reg = WindowRegistry::instance();
    // Registration registers all five windows at once, the first time either Show function finds
    // its key unavailable.
    if (!reg.isAvailable(kCustomerListCode))
        registerCustomerWindows(reg);
    auto *w = qobject_cast<TFMgkzl *>(
        reg.open(kCustomerListCode, {{u"kh"_s, kh}, {u"mode"_s, int(mode)}}));
    // False both when the registry opens nothing and when the window is of another class.
    if (!w)
        return false;
    // An open list stays in the mode it was opened in; only a caller of that mode is served.
    if (w->mode() == mode)
        w->setHandlers(handlers);
    return true;
}

bool pickForSlip(const QString &card, std::function<void(const SlipPick &)> done)
{
    PickHandlers h;
    h.slip = std::move(done);
    return ShowCustomerList(card, PickMode::SlipCard, h);
}

bool pickIntroducer(const QString &card, std::function<void(const QString &)> done)
{
    PickHandlers h;
    h.introducer = std::move(done);
    return ShowCustomerList(card, PickMode::SlipIntroducer, h);
}

bool pickForRecheck(std::function<void(const QString &, const QDate &)> done)
{
    PickHandlers h;
    h.recheck = std::move(done);
    // Recheck and training always open with an empty card.
    return ShowCustomerList(QString(), PickMode::Recheck, h);
}

bool pickForTraining(std::function<void(const TrainingPick &)> done)
{
    PickHandlers h;
    h.training = std::move(done);
    return ShowCustomerList(QString(), PickMode::Training, h);
}

bool ShowPrescriptionPicker(const QString &kh, int mode, std::function<void(const RecheckPick &)> done)
{
    WindowRegistry &reg = WindowRegistry::instance();
    if (!reg.isAvailable(kPrescriptionPickerKey))
        registerCustomerWindows(reg);
    auto *w = qobject_cast<TFMygjl *>(reg.open(kPrescriptionPickerKey, {{u"kh"_s, kh}, {u"mode"_s, mode}}));
    if (!w)
        return false;
    // Unlike the list, the picker takes the new callback whatever mode it is already open in.
    w->setHandler(std::move(done));
    return true;
}

} // namespace vx::customers

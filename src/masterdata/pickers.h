#pragma once
// The pickers of the organisation data, published for the other subsystems: the store picker
// TFMmdxxxz, the warehouse picker TFMckxxxz, the employee picker TFMygxxxz and the supplier
// window TFMgyszl in its pick modes 1-10. A caller opens a picker with its mode and a callback;
// "选中" (or a double-click) hands the chosen rows to the callback, typed, and closes the
// picker. The callback writes into the caller's own dataset or box (helpers below), so no
// picker reaches into another window's internals.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

class QLineEdit;
class QComboBox;

namespace vx {
class BusinessWindow;
class Dataset;

// The rows a picker hands over. value() reads a member by its column name, for the helpers
// that copy a pick into the caller's rows.
struct StorePick {
    QString mdbh, mdmc, qymc, bzsm;
    QVariant value(const QString &field) const;
};
struct WarehousePick {
    QString mdbh, ckbh, ckmc, qymc;
    QVariant value(const QString &field) const;
};
struct EmployeePick {
    QString gh, xm, mdmc, mdbh;
    QVariant value(const QString &field) const;
};
struct SupplierPick {
    QString gysbh, gysmc, gysjc, mdbh, mdmc, qymc;
    QVariant value(const QString &field) const;
};

template <class Pick>
using PickCallback = std::function<void(const QList<Pick> &picks)>;

// Store picker. Modes: 0 user-rights editor (many; ADMIN sees every store), 1 employee editor
// (one), 2 product-points editor (many, the stores of regionKey), 3 purchase query conditions
// (one), 4 sales query conditions (one).
BusinessWindow *openStorePicker(int mode, const QString &regionKey, PickCallback<StorePick> chosen);
// Warehouse picker. Modes: 0 user-rights editor (many, store scope), 1 transfer request (one,
// warehouse scope).
BusinessWindow *openWarehousePicker(int mode, PickCallback<WarehousePick> chosen);
// Employee picker. Modes: 0 monthly plan (many; own store only with 605 "查本门店"), 1 salesperson
// journal, 2 staff performance, 3 lens fitter (one each).
BusinessWindow *openEmployeePicker(int mode, PickCallback<EmployeePick> chosen);
// Supplier window in pick mode 1-10 (one row).
BusinessWindow *openSupplierPicker(int mode, PickCallback<SupplierPick> chosen);

// Whether a mode of a picker chooses many rows (check column shown).
bool storePickerIsMulti(int mode);
bool warehousePickerIsMulti(int mode);
bool employeePickerIsMulti(int mode);

// ---- What callers do with the picks --------------------------------------------------------
namespace detail {
using PickValue = std::function<QVariant(int pick, const QString &field)>;
int appendMissing(Dataset &target, int count, const PickValue &value, const QString &keyField,
                  const QStringList &fields, const QVariantMap &extras);
bool setField(Dataset &target, const QString &field, const QVariant &value);
bool showIfListed(QComboBox *box, const QString &text);
bool chooseIfListed(QComboBox *box, const QVariant &key);
}

// Appends every pick whose key is not yet in target (user-rights and points editors), copying
// the named fields and then the fixed extras (e.g. cx = "Y"). Returns the number appended.
template <class Pick>
int appendMissingRows(Dataset &target, const QList<Pick> &picks, const QString &keyField,
                      const QStringList &fields, const QVariantMap &extras = {})
{
    return detail::appendMissing(
        target, int(picks.size()), [&picks](int i, const QString &f) { return picks.at(i).value(f); }, keyField,
        fields, extras);
}
// Puts the target's current row into edit and sets field to the first pick's sourceField
// (header gets gysID = gysbh, employee gets mdbh, transfer gets rcbh).
template <class Pick>
bool setFieldFromPick(Dataset &target, const QString &field, const QList<Pick> &picks, const QString &sourceField)
{
    return !picks.isEmpty() && detail::setField(target, field, picks.first().value(sourceField));
}
// Shows the first pick's displayField in box when the caller's list (a combo box's items)
// holds that name; otherwise leaves the box unchanged. Returns whether it changed.
template <class Pick>
bool showPickIfListed(QComboBox *box, const QList<Pick> &picks, const QString &displayField)
{
    return !picks.isEmpty() && detail::showIfListed(box, picks.first().value(displayField).toString());
}
// The same for a box that lists names with their numbers as item data: the item whose data is
// the first pick's keyField is chosen (a name shared by two rows never picks the wrong one).
template <class Pick>
bool choosePickIfListed(QComboBox *box, const QList<Pick> &picks, const QString &keyField)
{
    return !picks.isEmpty() && detail::chooseIfListed(box, picks.first().value(keyField));
}
// Shows the first pick's displayField in a plain box.
void showPickText(QLineEdit *box, const QString &text);
template <class Pick>
void showPick(QLineEdit *box, const QList<Pick> &picks, const QString &displayField)
{
    if (!picks.isEmpty())
        showPickText(box, picks.first().value(displayField).toString());
}

} // namespace vx

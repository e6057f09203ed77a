#pragma once
// The pickers of the organisation data, published for the other subsystems: the store picker
// TFMmdxxxz, the warehouse picker TFMckxxxz, the employee picker TFMygxxxz and the supplier
// window TFMgyszl in its pick modes 1-10. A caller opens a picker with its mode and a callback;
// "选中" (or a double-click) hands the chosen rows to the callback and closes the picker. The
// callback writes into the caller's own dataset or box (helpers below), so no picker reaches
// into another window's internals.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

class QLineEdit;
class QComboBox;

namespace vx {
class BusinessWindow;
class Dataset;

// One chosen row: the picker's columns by lower-case name (mdbh, mdmc, qymc, ckbh, ckmc, gh,
// xm, gysbh, gysmc, ...).
using PickedRows = QList<QVariantMap>;
using PickCallback = std::function<void(const PickedRows &rows)>;

// Store picker. Modes: 0 user-rights editor (many; ADMIN sees every store), 1 employee editor
// (one), 2 product-points editor (many, the stores of regionKey), 3 purchase query conditions
// (one), 4 sales query conditions (one).
BusinessWindow *openStorePicker(int mode, const QString &regionKey, PickCallback chosen);
// Warehouse picker. Modes: 0 user-rights editor (many, store scope), 1 transfer request (one,
// warehouse scope).
BusinessWindow *openWarehousePicker(int mode, PickCallback chosen);
// Employee picker. Modes: 0 monthly plan (many; own store only with 605 "查本门店"), 1 salesperson
// journal, 2 staff performance, 3 lens fitter (one each).
BusinessWindow *openEmployeePicker(int mode, PickCallback chosen);
// Supplier window in pick mode 1-10 (one row: gysbh, gysmc, ...).
BusinessWindow *openSupplierPicker(int mode, PickCallback chosen);

// Whether a mode of a picker chooses many rows (check column shown).
bool storePickerIsMulti(int mode);
bool warehousePickerIsMulti(int mode);
bool employeePickerIsMulti(int mode);

// ---- What callers do with the rows --------------------------------------------------------
// Appends every row whose key is not yet in target (user-rights and points editors), copying
// the named fields and then the fixed extras (e.g. cx = "Y"). Returns the number appended.
int appendMissingRows(Dataset &target, const PickedRows &rows, const QString &keyField,
                      const QStringList &fields, const QVariantMap &extras = {});
// Puts the target's current row into edit and sets field to the first row's value of
// sourceField (header gets gysID = gysbh, employee gets mdbh, transfer gets rcbh).
bool setFieldFromPick(Dataset &target, const QString &field, const PickedRows &rows,
                      const QString &sourceField);
// Shows the first row's displayField in box when the caller's list (a combo box's items)
// holds that name; otherwise leaves the box unchanged. Returns whether it changed.
bool showPickIfListed(QComboBox *box, const PickedRows &rows, const QString &displayField);
// Shows the first row's displayField in a plain box.
void showPick(QLineEdit *box, const PickedRows &rows, const QString &displayField);

} // namespace vx

#include "masterdata/pickers.h"

#include "data/dataset.h"
#include "masterdata/orgwindows.h"

#include <QComboBox>
#include <QLineEdit>

namespace vx {

namespace {
BusinessWindow *show(BusinessWindow *w)
{
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->open();
    return w;
}
} // namespace

bool storePickerIsMulti(int mode) { return mode == 0 || mode == 2; }
bool warehousePickerIsMulti(int mode) { return mode == 0; }
bool employeePickerIsMulti(int mode) { return mode == 0; }

BusinessWindow *openStorePicker(int mode, const QString &regionKey, PickCallback chosen)
{
    return show(new TFMmdxxxz(mode, regionKey, std::move(chosen)));
}

BusinessWindow *openWarehousePicker(int mode, PickCallback chosen)
{
    return show(new TFMckxxxz(mode, std::move(chosen)));
}

BusinessWindow *openEmployeePicker(int mode, PickCallback chosen)
{
    return show(new TFMygxxxz(mode, std::move(chosen)));
}

BusinessWindow *openSupplierPicker(int mode, PickCallback chosen)
{
    auto *w = new TFMgyszl(mode);
    w->setChosenCallback(std::move(chosen));
    return show(w);
}

int appendMissingRows(Dataset &target, const PickedRows &rows, const QString &keyField,
                      const QStringList &fields, const QVariantMap &extras)
{
    int added = 0;
    for (const QVariantMap &row : rows) {
        const QVariant key = row.value(keyField.toLower());
        bool present = false;
        for (int r = 0; r < target.rowCount() && !present; ++r)
            present = target.value(r, keyField).toString() == key.toString();
        if (present)
            continue;
        target.insert();
        for (const QString &f : fields)
            target.setValue(f, row.value(f.toLower()));
        for (auto it = extras.begin(); it != extras.end(); ++it)
            target.setValue(it.key(), it.value());
        target.post();
        ++added;
    }
    return added;
}

bool setFieldFromPick(Dataset &target, const QString &field, const PickedRows &rows,
                      const QString &sourceField)
{
    if (rows.isEmpty() || target.isEmpty())
        return false;
    if (target.state() == Dataset::State::Browse)
        target.edit();
    target.setValue(field, rows.first().value(sourceField.toLower()));
    return true;
}

bool showPickIfListed(QComboBox *box, const PickedRows &rows, const QString &displayField)
{
    if (rows.isEmpty() || !box)
        return false;
    const QString name = rows.first().value(displayField.toLower()).toString();
    if (box->findText(name) < 0)
        return false;
    box->setCurrentText(name);
    return true;
}

void showPick(QLineEdit *box, const PickedRows &rows, const QString &displayField)
{
    if (!rows.isEmpty() && box)
        box->setText(rows.first().value(displayField.toLower()).toString());
}

} // namespace vx

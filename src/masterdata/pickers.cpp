/*
 * Implements the published picker entry points and the helpers that store picks on the caller's
 * side. Each open function builds its picker window with the mode and callback, sets it to delete
 * itself on close, and opens it. The supplier picker instead wraps the supplier window's
 * single-row callback, reading that row's columns into a SupplierPick. The value() methods find a
 * pick member by column name. The detail helpers use them to copy picks into the caller's dataset
 * or boxes.
 */
#include "masterdata/pickers.h"

#include "data/dataset.h"
#include "masterdata/orgwindows.h"

#include <QComboBox>
#include <QLineEdit>

namespace vx {

namespace {
BusinessWindow *show(BusinessWindow *w)
{
    // From here the window owns itself and is deleted when closed, so the returned pointer must
    // not be kept past the close.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->open();
    return w;
}

// A member of a pick by its column name.
template <class... Pairs>
QVariant member(const QString &field, Pairs... pairs)
{
    QVariant out;
    ((field.compare(QLatin1String(pairs.first), Qt::CaseInsensitive) == 0 ? (out = *pairs.second, 0) : 0), ...);
    return out;
}
} // namespace

QVariant StorePick::value(const QString &f) const
{
    return member(f, std::pair{"mdbh", &mdbh}, std::pair{"mdmc", &mdmc}, std::pair{"qymc", &qymc},
                  std::pair{"bzsm", &bzsm});
}

QVariant WarehousePick::value(const QString &f) const
{
    return member(f, std::pair{"mdbh", &mdbh}, std::pair{"ckbh", &ckbh}, std::pair{"ckmc", &ckmc},
                  std::pair{"qymc", &qymc});
}

QVariant EmployeePick::value(const QString &f) const
{
    return member(f, std::pair{"gh", &gh}, std::pair{"xm", &xm}, std::pair{"mdmc", &mdmc}, std::pair{"mdbh", &mdbh});
}

QVariant SupplierPick::value(const QString &f) const
{
    return member(f, std::pair{"gysbh", &gysbh}, std::pair{"gysmc", &gysmc}, std::pair{"gysjc", &gysjc},
                  std::pair{"mdbh", &mdbh}, std::pair{"mdmc", &mdmc}, std::pair{"qymc", &qymc});
}

// Store modes 0 and 2 pick many rows and modes 1, 3 and 4 pick one. The warehouse and employee
// pickers pick many only in mode 0.
bool storePickerIsMulti(int mode) { return mode == 0 || mode == 2; }
bool warehousePickerIsMulti(int mode) { return mode == 0; }
bool employeePickerIsMulti(int mode) { return mode == 0; }

BusinessWindow *openStorePicker(int mode, const QString &regionKey, PickCallback<StorePick> chosen)
{
    return show(new TFMmdxxxz(mode, regionKey, std::move(chosen)));
}

BusinessWindow *openWarehousePicker(int mode, PickCallback<WarehousePick> chosen)
{
    return show(new TFMckxxxz(mode, std::move(chosen)));
}

BusinessWindow *openEmployeePicker(int mode, PickCallback<EmployeePick> chosen)
{
    return show(new TFMygxxxz(mode, std::move(chosen)));
}

BusinessWindow *openSupplierPicker(int mode, PickCallback<SupplierPick> chosen)
{
    auto *w = new TFMgyszl(mode);
    // The supplier window reports one row index. It is wrapped in a one-element list so the
    // caller's callback has the same shape as with the other pickers.
    w->setChosen([w, chosen = std::move(chosen)](int row) {
        const Dataset &ds = w->list().rows;
        auto text = [&](const char *f) { return ds.value(row, QLatin1String(f)).toString(); };
        if (chosen)
            chosen({SupplierPick{text("gysbh"), text("gysmc"), text("gysjc"), text("mdbh"), text("mdmc"), text("qymc")}});
    });
    return show(w);
}

namespace detail {
int appendMissing(Dataset &target, int count, const PickValue &value, const QString &keyField,
                  const QStringList &fields, const QVariantMap &extras)
{
    int added = 0;
    for (int i = 0; i < count; ++i) {
        // Keys are compared as strings, and each pick is checked against every target row,
        // including rows appended earlier in this call. For example, picks A, B, A into a target
        // holding B append A once and return 1.
        const QString key = value(i, keyField).toString();
        bool present = false;
        for (int r = 0; r < target.rowCount() && !present; ++r)
            present = target.value(r, keyField).toString() == key;
        if (present)
            continue;
        target.insert();
        for (const QString &f : fields)
            target.setValue(f, value(i, f));
        // Extras are written after the copied fields, so an extra with the same name as a copied
        // field wins.
        for (auto it = extras.begin(); it != extras.end(); ++it)
            target.setValue(it.key(), it.value());
        target.post();
        ++added;
    }
    return added;
}

bool setField(Dataset &target, const QString &field, const QVariant &value)
{
    // An empty target has no current row to edit, so nothing is set and false is returned.
    if (target.isEmpty())
        return false;
    // Only a dataset in Browse is put into edit. One already in Insert or Edit keeps its state, so
    // an unposted new row is filled in place. The value is left unposted for the caller.
    if (target.state() == Dataset::State::Browse)
        target.edit();
    target.setValue(field, value);
    return true;
}

bool showIfListed(QComboBox *box, const QString &text)
{
    if (!box || box->findText(text) < 0)
        return false;
    box->setCurrentText(text);
    return true;
}
bool chooseIfListed(QComboBox *box, const QVariant &key)
{
    // A null box, or a key whose text is empty, counts as not listed and no search is made.
    const int i = box && !key.toString().isEmpty() ? box->findData(key) : -1;
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return true;
}
} // namespace detail

void showPickText(QLineEdit *box, const QString &text)
{
    if (box)
        box->setText(text);
}

} // namespace vx

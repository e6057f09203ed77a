#pragma once
// The sales product picker "销售商品选择" (TFMSPXZ): eight category tabs with their power
// selectors and filters over one list, the warehouse box, and a double click that hands the
// picked lines to the slip. The rules live in SalesPicker (sales/picker.h); this is its face.

#include "sales/picker.h"
#include "workspace/businesswindow.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QTabWidget;

namespace vx {
class DataGrid;
}

namespace vx::sales {

class TFMSPXZ : public BusinessWindow {
    Q_OBJECT
public:
    TFMSPXZ(SalesPickTarget &target, bool additionMode, QWidget *parent = nullptr);
    ~TFMSPXZ() override;

    SalesPicker &picker() { return *m_picker; }
    PickerTab currentTab() const;
    // The selectors of a power tab as they stand.
    PowerChoice powers(PickerTab tab) const;

    void search();                 // "查询"
    void pickRow(int sourceRow);   // a double click on the list

private:
    struct EyeBoxes {
        QComboBox *sphereSign = nullptr, *sphere = nullptr, *cylinderSign = nullptr, *cylinder = nullptr,
                  *addition = nullptr;
    };
    QWidget *powerPage(const QString &prefix, EyeBoxes eyes[2], bool withAddition);
    void preset(EyeBoxes eyes[2], const PowerChoice &p);
    PickerFilter filter() const;

    SalesPickTarget &m_target;
    std::unique_ptr<SalesPicker> m_picker;
    QComboBox *m_warehouse = nullptr;
    QTabWidget *m_tabs = nullptr;
    DataGrid *m_grid = nullptr;
    EyeBoxes m_lens[2], m_contact[2];
    QLineEdit *m_pinyin = nullptr;
    QList<QLineEdit *> m_brand;    // per tab (nullptr on the lens tab)
    QComboBox *m_readingPower = nullptr;
};

// Opens the picker modally for the slip; "ADD" as mode when either ADD box of the slip is
// filled. When the picker is already open it is only brought to front.
void ShowSalesPicker(SalesPickTarget &target, const QString &mode, QWidget *parent = nullptr);

} // namespace vx::sales

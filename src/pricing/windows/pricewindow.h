#pragma once
// The four price windows (113 sales, 114 store special, 115 purchase, 116 cost) as one window
// made for a row of the price-window table (pricing/pricewindows.h), over one PriceBook; each
// carries its class name (TFMxsdjnd, TFMmdxsdjnd, TFMcgdjnd, TFMcbdjnd) as its objectName.
// One tab per category; the lens, contact-lens and reading-glasses tabs and the product lists
// all use the one PowerGrid. The commission window (117) is TFMxstcsd.

#include "pricing/commission.h"
#include "pricing/pricebook.h"
#include "workspace/businesswindow.h"

#include <memory>

class QComboBox;
class QTableWidget;
class QTabWidget;

namespace vx {

class PowerGrid;
class WindowRegistry;

class PriceSettingWindow : public BusinessWindow {
    Q_OBJECT
public:
    explicit PriceSettingWindow(pricing::PriceWindow kind, const QVariantMap &args = {});
    ~PriceSettingWindow() override;

    pricing::PriceBook &book() const { return *m_book; }
    // The tab of a category: its grid, its product (or brand) box and sign boxes.
    PowerGrid *grid(const QString &flbh) const;
    QComboBox *picker(const QString &flbh) const;
    void showTab(const QString &flbh);
    QString currentTab() const;

    void load();                          // the current tab ("刷新")
    void save();                          // "保存" of the current tab
    void setSigns(QChar sphere, QChar cylinder);
    void fillSelection();                 // popup: "制定应售价格" ...
    void clearData();                     // popup: "清除数据"

private:
    struct Tab;
    Tab *tabOf(const QString &flbh) const;
    Tab *current() const;
    void buildTab(const ProductCategory &category);
    void tabShown(int index);
    void fillPickers();
    void afterLoad(Tab &t);
    void setUpListGrid(Tab &t);

    std::unique_ptr<pricing::PriceBook> m_book;
    QList<Tab *> m_tabs;
    QTabWidget *m_pages = nullptr;
    QComboBox *m_store = nullptr;
};

class TFMxstcsd : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFMxstcsd(const QVariantMap &args = {});
    pricing::CommissionBook &book() { return m_book; }
    QTableWidget *grid() const { return m_grid; }
    QComboBox *typeBox() const { return m_type; }
    void copyColumn(int column);   // popup "复制最低折扣" ... (column 1..4)
    void save();
    void refresh();

private:
    void showRows();
    void cellEdited(int row, int column);
    pricing::CommissionBook m_book;
    QTableWidget *m_grid = nullptr;
    QComboBox *m_type = nullptr;
    QList<int> m_shown;
    bool m_filling = false;
};

// 113-116 and 117 by menu code.
void registerPricingWindows(WindowRegistry &registry);

} // namespace vx

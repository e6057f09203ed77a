#pragma once
// The lines of a sales slip as the grid DBGridEh1 shows them: one row per SlipLine, the columns
// in the slip's order. Edits go through the slip's line rules and store the line at once (a
// cell is committed when it is left), so the amounts and points shown are always the stored
// ones. The header answers FieldTypeRole: quantities, amounts and points are Float (the footer
// sums them), prices and the discount Currency (no sum).

#include <QAbstractTableModel>

namespace vx::sales {

class SalesSlip;

class SlipLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Gift,            // 是否赠品
        Category,        // 类型
        Name,            // 品名规格
        Unit,            // 单位
        Stock,           // 库存数
        Quantity,        // 销售数
        SystemPrice,     // 系统单价
        ListPrice,       // 原单价
        ActualPrice,     // 实售价
        Amount,          // 金额
        Batch,           // 批号
        ProductionDate,  // 生产日期
        ExpiryDate,      // 有效期
        Discount,        // 折扣
        Remark,          // 行备注
        Points,          // 积分
        PointsSpent,     // 扣积分
        ColumnCount
    };

    explicit SlipLinesModel(SalesSlip *slip, QObject *parent = nullptr);

    void setSlip(SalesSlip *slip);
    SalesSlip *slip() const { return m_slip; }
    // The slip's lines changed outside the model (a pick, a discount, a reload).
    void reload();
    // A shown slip's lines are not edited.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    static bool isEditable(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // A line was stored through the grid (rule 6: the window refreshes its point and amount boxes).
    void lineStored(int row);

private:
    SalesSlip *m_slip;
    bool m_readOnly = false;
};

} // namespace vx::sales

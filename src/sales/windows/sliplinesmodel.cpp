/*
 * Presents a sales slip's lines as a table over a live SalesSlip pointer: every cell is read
 * straight from the slip's lines, so setSlip and reload only need a model reset. The kColumns
 * table supplies each column's header caption, field name, field type and editability. setData
 * sends gift, quantity and both prices through the slip's setters, rewrites batch, dates and
 * remark by putting the changed line back in its place, then stores the line, signals the whole
 * row and emits lineStored for the window. The read-only flag blocks both flags() and setData.
 */
#include "sales/windows/sliplinesmodel.h"

#include "data/fieldtype.h"
#include "sales/salesslip.h"

namespace vx::sales {

namespace {

// One entry per Column value: field answers FieldNameRole, caption the header text, type
// FieldTypeRole, and editable decides isEditable.
struct ColumnInfo {
    const char *field;
    const char *caption;
    FieldType type;
    bool editable;
};

// In the grid's order.
const ColumnInfo kColumns[SlipLinesModel::ColumnCount] = {
    {"zb", "是否赠品", FieldType::Boolean, true},
    {"flbhm", "类型", FieldType::String, false},
    {"spmc", "品名规格", FieldType::String, false},
    {"dw", "单位", FieldType::String, false},
    {"kcsl", "库存数", FieldType::Currency, false},
    {"sl", "销售数", FieldType::Float, true},
    {"xtdj", "系统单价", FieldType::Currency, false},
    {"ydj", "原单价", FieldType::Currency, true},
    {"ssj", "实售价", FieldType::Currency, true},
    {"je", "金额", FieldType::Float, false},
    {"ph", "批号", FieldType::String, true},
    {"scrq", "生产日期", FieldType::Date, true},
    {"yxq", "有效期", FieldType::Date, true},
    {"zk", "折扣", FieldType::Currency, false},
    {"hbz", "行备注", FieldType::String, true},
    {"zjf", "积分", FieldType::Float, false},
    {"kjf", "扣积分", FieldType::Float, false},
};

// Returns the raw double with no rounding; formatting is left to the view.
QVariant number(double v)
{
    return v;
}

} // namespace

SlipLinesModel::SlipLinesModel(SalesSlip *slip, QObject *parent) : QAbstractTableModel(parent), m_slip(slip)
{
}

void SlipLinesModel::setSlip(SalesSlip *slip)
{
    // A reset because both the row count and every cell may change; a null slip shows zero rows.
    beginResetModel();
    m_slip = slip;
    endResetModel();
}

void SlipLinesModel::reload()
{
    // Lines are read live from the slip, so an empty reset is enough to make the view re-read
    // them.
    beginResetModel();
    endResetModel();
}

bool SlipLinesModel::isEditable(int column)
{
    // Any column outside 0..ColumnCount-1 counts as not editable.
    return column >= 0 && column < ColumnCount && kColumns[column].editable;
}

int SlipLinesModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows; without a slip there are none at all.
    return parent.isValid() || !m_slip ? 0 : int(m_slip->lines().size());
}

int SlipLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SlipLinesModel::data(const QModelIndex &index, int role) const
{
    // Also covers a null slip, since rowCount is then 0.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SlipLine &l = m_slip->lines().at(index.row());
    // The gift column answers only the check state and an edit value of 1 or 0, so no text is
    // drawn beside the box.
    if (index.column() == Gift) {
        if (role == Qt::CheckStateRole)
            return l.gift ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return l.gift ? 1 : 0;
        return {};
    }
    // Every other column gives the same value for display and edit.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case Category: return l.flbhm;
    case Name: return l.spmc;
    case Unit: return l.dw;
    case Stock: return number(l.kcsl);
    case Quantity: return number(l.sl);
    case SystemPrice: return number(l.xtdj);
    case ListPrice: return number(l.ydj);
    case ActualPrice: return number(l.ssj);
    case Amount: return number(l.je);
    case Batch: return l.ph;
    case ProductionDate: return l.scrq;
    case ExpiryDate: return l.yxq;
    case Discount: return number(l.zk);
    case Remark: return l.hbz;
    case Points: return number(l.zjf);
    case PointsSpent: return number(l.kjf);
    default: return {};
    }
}

QVariant SlipLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    const ColumnInfo &c = kColumns[section];
    switch (role) {
    case Qt::DisplayRole: return QString::fromUtf8(c.caption);
    case FieldTypeRole: return int(c.type);
    case FieldNameRole: return QString::fromUtf8(c.field);
    default: return {};
    }
}

Qt::ItemFlags SlipLinesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A read-only model or a fixed column keeps only the base flags.
    if (!index.isValid() || m_readOnly || !isEditable(index.column()))
        return f;
    // Gift is checkable rather than editable, so a toggle reaches setData with CheckStateRole.
    if (index.column() == Gift)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

bool SlipLinesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || m_readOnly || !isEditable(index.column()))
        return false;
    const int row = index.row();
    SalesSlip &s = *m_slip;
    switch (index.column()) {
    case Gift:
        // A toggle sends Qt::Checked or Qt::Unchecked; an edit-role value counts as on when it is
        // 1 or true.
        if (role == Qt::CheckStateRole)
            s.setGift(row, value.toInt() == Qt::Checked);
        else
            s.setGift(row, value.toInt() == 1 || value.toBool());
        break;
    case Quantity: s.setQuantity(row, value.toDouble()); break;
    case ListPrice: s.setListPrice(row, value.toDouble()); break;
    case ActualPrice: s.setActualPrice(row, value.toDouble()); break;
    default: {
        // Batch, dates and remark carry no rule: the line is put back with the new text, and the
        // lines after it follow again so the order stays as shown.
        QList<SlipLine> tail = s.lines().mid(row);
        SlipLine &l = tail.first();
        switch (index.column()) {
        // Batch is trimmed and cut to 12 characters, the remark to 50.
        case Batch: l.ph = value.toString().trimmed().left(12); break;
        case ProductionDate: l.scrq = value.toDate(); break;
        case ExpiryDate: l.yxq = value.toDate(); break;
        case Remark: l.hbz = value.toString().left(50); break;
        // Returns before any line is removed, so an unhandled column leaves the slip untouched.
        default: return false;
        }
        for (int i = int(s.lines().size()) - 1; i >= row; --i)
            s.removeLine(i);
        for (const SlipLine &t : tail)
            s.addLine(t);
        break;
    }
    }
    // Every accepted edit stores its line, and the whole row is signalled so all its cells are
    // re-read.
    s.storeLine(row);
    emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
    emit lineStored(row);
    return true;
}

} // namespace vx::sales

#pragma once
// Table-model adapter over a Dataset for grids. Header data answers vx::FieldTypeRole and
// vx::FieldNameRole; edits through setData go through the dataset (hooks, change log).

#include "data/dataset.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>

namespace vx {

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(Dataset *dataset, QObject *parent = nullptr);

    Dataset *dataset() const { return m_ds; }
    void setReadOnly(bool ro) { m_readOnly = ro; }
    // Caption of a column; the field name when none is set.
    void setTitle(const QString &field, const QString &title);
    // A Y/N field shown as a check box: ticked for "Y"; ticking writes "Y", unticking "N"
    // (only when the model is not read-only, or always for a mark such as a picker's IsSelect).
    void setFlagField(const QString &field, bool mark = false);
    bool isFlagColumn(int column) const;
    // A number field shown with a fixed count of decimals (money "12.50", not "12.5"); the
    // edit value stays the number.
    void setDecimals(const QString &field, int decimals);

    // The rows shown: those of the dataset that arrived by the last fetchMore (or reset).
    int rowCount(const QModelIndex &parent = {}) const override;
    // True while the dataset has rows not shown yet or still fetches. fetchMore shows the
    // arrived rows; with none new it waits a moment for the next batch.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QPointer<Dataset> m_ds;
    QHash<QString, QString> m_titles;   // lower-case field -> caption
    QSet<QString> m_flags;              // lower-case fields shown as check boxes
    QSet<QString> m_marks;              // ... that may be ticked in a read-only model
    QHash<QString, int> m_decimals;     // lower-case field -> decimals shown
    bool m_readOnly = false;
    int m_shown = 0;
    bool m_hungry = false;              // a fetchMore found nothing new: show the next rows at once
    void showArrived();
};

} // namespace vx

#pragma once
// The region tree (VX_qy): a tree model over the self-referencing table, with the rules of the
// region window. GUI-free; the window shows the model in a tree view.

#include "data/dataset.h"
#include "masterdata/orgdata.h"

#include <QAbstractItemModel>

namespace vx::md {

class RegionTree : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit RegionTree(Connection *c, QObject *parent = nullptr);

    Dataset RFqy;
    void open();

    // Region key of an index (0 for the invisible root).
    qint64 keyOf(const QModelIndex &index) const;
    QModelIndex indexOfKey(qint64 key) const;
    QString captionOf(const QModelIndex &index) const;

    // "新加分类(N)": a node "新增" beside the selected one (top level when none is selected).
    QModelIndex addRegion(const QModelIndex &selected);
    // "新加子节点(Z)": a child "child-" + the selected caption under the selected node.
    QModelIndex addChild(const QModelIndex &selected);
    bool rename(const QModelIndex &index, const QString &caption);
    // "删除节点": asks "确定删除节点?", refuses a region (or a region below it) that stores or
    // suppliers use. Deletes the node with its descendants.
    bool removeNode(const QModelIndex &index);
    bool save();                   // "保存(C)"
    bool hasUnsavedChanges() const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    void setEditable(bool on) { m_editable = on; }

private:
    struct Node {
        qint64 key = 0;
        qint64 parent = 0;
        QList<qint64> children;
    };
    void rebuild();
    QModelIndex addNode(qint64 parentKey, const QString &caption);
    int rowOfKey(qint64 key) const;          // dataset row
    QList<qint64> subtree(qint64 key) const;

    QHash<qint64, Node> m_nodes;             // key 0 = root
    bool m_editable = true;
};

} // namespace vx::md

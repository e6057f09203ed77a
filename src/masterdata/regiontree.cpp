/*
 * Serves the VX_qy region rows as a one-column Qt tree model and edits them. RFqy holds the rows.
 * rebuild() derives a map from each key to its parent and child keys, with key 0 as the invisible
 * root. Each model index carries its node key as the internal id. Adding, renaming and removing go
 * through RFqy and check the regions menu rights, and structural changes rebuild the map. save()
 * writes RFqy with SP_QY_CheckRefs as a follow-up and rebuilds on success.
 */
#include "masterdata/regiontree.h"

#include "app/log.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "data/dataerror.h"
#include "data/rights.h"
#include "data/services.h"
#include "data/showing.h"

namespace vx::md {

namespace {
const QString kKey = QStringLiteral("FTreeKeyID");
const QString kParent = QStringLiteral("FTreeParentID");
const QString kCaption = QStringLiteral("FGroupCaption");
}

RegionTree::RegionTree(Connection *c, QObject *parent) : QAbstractItemModel(parent), RFqy(c)
{
    // Edits made through RFqy are tied to VX_qy and keyed by FTreeKeyID.
    RFqy.setUpdateTable(QStringLiteral("VX_qy"));
    RFqy.setKeyFields({kKey});
}

void RegionTree::open()
{
    RFqy.open(QStringLiteral("select * from vx_qy order by FTreeKeyID"));
    rebuild();
}

void RegionTree::rebuild()
{
    // The whole map is rebuilt inside a model reset, so views drop every index they hold.
    beginResetModel();
    m_nodes.clear();
    // Key 0 is the root node. index() and rowCount() map an invalid parent to it, and orphans are
    // hung from it below.
    m_nodes.insert(0, Node{});
    for (int r = 0; r < RFqy.rowCount(); ++r) {
        Node n;
        n.key = RFqy.value(r, kKey).toLongLong();
        n.parent = RFqy.value(r, kParent).toLongLong();
        m_nodes.insert(n.key, n);
    }
    // Rows come ordered by key, so children keep the order they were created in. A node whose
    // parent is missing hangs from the root rather than vanishing.
    for (int r = 0; r < RFqy.rowCount(); ++r) {
        const qint64 key = RFqy.value(r, kKey).toLongLong();
        qint64 parent = m_nodes[key].parent;
        // A self-parented row is also moved to the root; for example, a row with key 7 and parent
        // 7 becomes a top-level node.
        if (parent == key || !m_nodes.contains(parent))
            parent = 0;
        m_nodes[key].parent = parent;
        m_nodes[parent].children << key;
    }
    endResetModel();
}

int RegionTree::rowOfKey(qint64 key) const
{
    for (int r = 0; r < RFqy.rowCount(); ++r)
        if (RFqy.value(r, kKey).toLongLong() == key)
            return r;
    return -1;
}

qint64 RegionTree::keyOf(const QModelIndex &index) const
{
    // The invalid index stands for the root, key 0, which matches the root node inserted by
    // rebuild().
    return index.isValid() ? qint64(index.internalId()) : 0;
}

QModelIndex RegionTree::indexOfKey(qint64 key) const
{
    if (key == 0 || !m_nodes.contains(key))
        return {};
    const Node &n = m_nodes[key];
    // The row is the key's position in its parent's child list, found by a linear search.
    const int row = int(m_nodes[n.parent].children.indexOf(key));
    return createIndex(row, 0, quintptr(key));
}

QString RegionTree::captionOf(const QModelIndex &index) const
{
    // Captions are read from RFqy each time, through a linear search for the key's row, so the map
    // holds only the structure.
    const int r = rowOfKey(keyOf(index));
    return r < 0 ? QString() : RFqy.value(r, kCaption).toString();
}

QModelIndex RegionTree::index(int row, int column, const QModelIndex &parent) const
{
    const qint64 pk = keyOf(parent);
    if (column != 0 || !m_nodes.contains(pk))
        return {};
    const auto &ch = m_nodes[pk].children;
    if (row < 0 || row >= ch.size())
        return {};
    return createIndex(row, 0, quintptr(ch[row]));
}

QModelIndex RegionTree::parent(const QModelIndex &child) const
{
    const qint64 k = keyOf(child);
    if (k == 0 || !m_nodes.contains(k))
        return {};
    return indexOfKey(m_nodes[k].parent);
}

int RegionTree::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const qint64 k = keyOf(parent);
    return m_nodes.contains(k) ? int(m_nodes[k].children.size()) : 0;
}

int RegionTree::columnCount(const QModelIndex &) const { return 1; }

QVariant RegionTree::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return captionOf(index);
}

bool RegionTree::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    return rename(index, value.toString());
}

Qt::ItemFlags RegionTree::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Views may edit only when m_editable is set, and rename() still checks the rights.
    if (m_editable)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant RegionTree::headerData(int section, Qt::Orientation o, int role) const
{
    if (section == 0 && o == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("区域");
    return {};
}

QModelIndex RegionTree::addNode(qint64 parentKey, const QString &caption)
{
    // Pending edits on RFqy are posted first. If that fails, no key is fetched and an invalid
    // index is returned.
    if (!postShowing(RFqy))
        return {};
    qint64 key = 0;
    // A failure to get the new key is logged under 取区域编号失败, and no row is inserted.
    if (!runLogged(QStringLiteral("取区域编号失败"), [&] {
            key = RFqy.connection()->call(QStringLiteral("SP_QY_NextKey")).output(kKey).toLongLong();
        }))
        return {};
    // The new row stays unposted in Insert. rename() treats that state as part of 新建, so renaming
    // it does not need 修改.
    RFqy.insert();
    RFqy.setValue(kKey, key);
    RFqy.setValue(kParent, parentKey);
    RFqy.setValue(kCaption, caption);
    RFqy.setValue(QStringLiteral("FGroupID"), NewGuidId());
    rebuild();
    return indexOfKey(key);
}

QModelIndex RegionTree::addRegion(const QModelIndex &selected)
{
    // Regions change what every store and supplier list shows: the menu right is checked.
    if (!rights().have(code::regions, QStringLiteral("新建")))
        return {};
    const qint64 sel = keyOf(selected);
    // The new region becomes a sibling of the selected node. For example, selecting a child of 3
    // adds another child of 3. With nothing selected, it is added at the top level.
    return addNode(sel == 0 ? 0 : m_nodes.value(sel).parent, QStringLiteral("新增"));
}

QModelIndex RegionTree::addChild(const QModelIndex &selected)
{
    const qint64 sel = keyOf(selected);
    // A child needs a selected parent, since the root can not be chosen.
    if (sel == 0)
        return {};
    if (!rights().have(code::regions, QStringLiteral("新建")))
        return {};
    // The caption is "child-" plus the parent's caption; a parent named 华东 gives child-华东.
    return addNode(sel, QStringLiteral("child-") + captionOf(selected));
}

bool RegionTree::rename(const QModelIndex &index, const QString &caption)
{
    const int r = rowOfKey(keyOf(index));
    if (r < 0)
        return false;
    // An unchanged caption succeeds without touching RFqy or checking rights.
    if (RFqy.value(r, kCaption).toString() == caption)
        return true;
    // A node added in this session is still being created: its caption is part of "新建".
    const bool fresh = RFqy.state() == Dataset::State::Insert && RFqy.currentRow() == r;
    if (!fresh && (!rights().have(code::regions, QStringLiteral("修改"))))
        return false;
    // Moving to another row first posts the current one. A failed post leaves the caption
    // unchanged.
    if (RFqy.currentRow() != r) {
        if (!postShowing(RFqy))
            return false;
        RFqy.setCurrentRow(r);
    }
    // Captions are cut to 50 characters, so a 60-character name keeps its first 50.
    RFqy.setValue(kCaption, caption.left(50));
    emit dataChanged(index, index);
    return true;
}

QList<qint64> RegionTree::subtree(qint64 key) const
{
    // The list grows while it is scanned, so it ends holding the key and every descendant, each
    // parent before its children.
    QList<qint64> out{key};
    for (int i = 0; i < out.size(); ++i)
        out << m_nodes.value(out[i]).children;
    return out;
}

bool RegionTree::removeNode(const QModelIndex &index)
{
    const qint64 key = keyOf(index);
    if (key == 0)
        return false;
    if (!rights().have(code::regions, QStringLiteral("删除")))
        return false;
    if (!AskYesNo(QStringLiteral("确定删除节点?")))
        return false;
    const QList<qint64> keys = subtree(key);
    QVariantList list;
    for (qint64 k : keys)
        list << k;
    // One count over the store and supplier rows tells whether any node of the subtree is in use.
    SqlWhere inKeys = SqlWhere::in(QStringLiteral("qy"), list);
    qint64 inUse = 0;
    if (!runLogged(QStringLiteral("删除区域失败"), [&] {
            Dataset used(RFqy.connection(), QStringLiteral("select count(*) from (select qy from VX_mdzl union all "
                                                           "select qy from VX_gyszl) u where 1=1"));
            used.appendWhere(inKeys);
            used.open();
            inUse = used.value(0, 0).toLongLong();
        }))
        return false;
    // Any use blocks the whole delete. The message names only the selected node, even when a
    // descendant is the one in use.
    if (inUse > 0) {
        ShowInfo(QStringLiteral("区域[%1]已有门店或供应商使用,不能删除!").arg(captionOf(index)));
        return false;
    }
    if (!postShowing(RFqy))
        return false;
    // Every row of the subtree is removed, not just the selected one, so no child is left under a
    // deleted parent.
    for (qint64 k : keys) {
        const int r = rowOfKey(k);
        if (r >= 0) {
            RFqy.setCurrentRow(r);
            RFqy.remove();
        }
    }
    rebuild();
    return true;
}

bool RegionTree::hasUnsavedChanges() const
{
    // An open insert or edit counts as unsaved, as do posted changes that are not yet saved.
    return isEditing(RFqy) || RFqy.hasChanges();
}

bool RegionTree::save()
{
    // The map is rebuilt only on success; after a failure it keeps the structure it had before the
    // save.
    const bool ok = saveShowing({&RFqy}, {FollowUp::call(QStringLiteral("SP_QY_CheckRefs"))});
    if (ok)
        rebuild();
    return ok;
}

} // namespace vx::md

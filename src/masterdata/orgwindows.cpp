/*
 * The windows of the organisation data: company, region tree, stores, warehouses, brand suppliers,
 * data dictionary and the store, warehouse and employee pickers, plus their registration under
 * menu codes. Most windows own one md:: class from orgdata.h that holds the datasets and rules;
 * the window binds forms or grids to those datasets, loads them inside runLogged with a failure
 * message, and calls syncButtons after each action so the button states follow the dataset state.
 * The pickers share OrgPicker, which shows a PickerList and hands the chosen row indices to a
 * callback that each subclass sets.
 */
#include "masterdata/orgwindows.h"

#include "masterdata/tfmcatalogue.h"

#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "data/datasetmodel.h"
#include "data/session.h"
#include "data/showing.h"
#include "workspace/kit/toolbar.h"
#include "workspace/windowregistry.h"

#include <QComboBox>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace vx {

namespace {

// The choices of a store box: "MD001  总店", writing MD001.
Choices storeChoices(const Dataset &stores)
{
    // Values and texts are built side by side, one entry per store row in dataset order, so the
    // two lists stay index-aligned; an empty stores dataset gives empty choices.
    Choices c;
    for (int r = 0; r < stores.rowCount(); ++r) {
        c.values << stores.value(r, QStringLiteral("mdbh"));
        c.texts << stores.value(r, QStringLiteral("mdbh")).toString() + QStringLiteral("  ")
                       + stores.value(r, QStringLiteral("mdmc")).toString();
    }
    return c;
}

// An editable grid's model whose first change of a browsing row asks the window's guard (the
// rights check of entering edit mode) before it reaches the dataset.
class GuardedModel : public QIdentityProxyModel {
public:
    // The guard is kept and called on the first edit of each browsing row, not once per window.
    GuardedModel(Dataset *ds, std::function<bool()> guard, QObject *parent)
        : QIdentityProxyModel(parent), m_ds(ds), m_guard(std::move(guard)) {}
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Only edit and check-state changes on a dataset that is not yet editing go through the
        // guard; once editing has begun, later keystrokes pass straight through, so the rights
        // check runs once per edit. Other roles always pass through.
        if ((role == Qt::EditRole || role == Qt::CheckStateRole) && !isEditing(*m_ds)) {
            // The guard acts on the dataset's current row, so the row being typed into is made
            // current first; otherwise the guard would put a different row into edit mode.
            if (index.row() != m_ds->currentRow())
                m_ds->setCurrentRow(index.row());
            // A refused guard returns false, so the view drops the typed value and the dataset
            // stays unchanged.
            if (!m_guard())
                return false;
        }
        return QIdentityProxyModel::setData(index, value, role);
    }
private:
    Dataset *m_ds;
    std::function<bool()> m_guard;
};

// The tree's rows are as tall as the editor that renames a node in place, so its text is not
// squeezed.
class RegionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The editor height is measured once, on the first call, and cached in the mutable member
        // because sizeHint is const; later calls create no probe widget.
        if (m_editorHeight == 0) {
            QLineEdit probe;
            probe.ensurePolished();   // with the window style's padding
            m_editorHeight = probe.sizeHint().height();
        }
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Taking the larger height leaves rows that are already taller unchanged; only short rows
        // grow to the editor's height.
        s.setHeight(qMax(s.height(), m_editorHeight));
        return s;
    }
private:
    mutable int m_editorHeight = 0;
};

// The warehouse grid's columns as "field caption" entries joined by "|", in display order.
const QString kWarehouseColumns = QStringLiteral("ckbh 仓库编号|ckmc 仓库名称|fzr 负责人|ty 停用?|mdmc 门店名称");
} // namespace

// ---- TFMgszl ------------------------------------------------------------------------------
TFMgszl::TFMgszl(const QVariantMap &args)
    : RecordEditorWindow(std::make_unique<md::CompanyRecord>(rfConn()),
                         {.objectName = "TFMgszl",
                          .pages = {{{},
                                     {{{.field = "gsmc", .label = "公司名称", .span = 2}},
                                      {{"frdb", "法人代表"}, {"qylx", "企业类型", FormField::Combo}},
                                      {{"qydh", "企业代号"}, {"gshm", "国税号码"}},
                                      {{"kfh", "开户行", FormField::Combo}, {"kfhzh", "帐号"}},
                                      {{"lxdh", "联系电话"}, {"cz", "传真"}},
                                      {{"dzyx", "电子邮箱"}, {"yb", "邮编"}},
                                      {{.field = "lxdz", .label = "联系地址", .span = 2}},
                                      {{.field = "bz", .label = "备注", .span = 2}}}}},
                          .buttons = kSave})
{
    // Arguments are set before the record is opened, so open runs with them in place.
    setArguments(args);
    // open also loads the types and banks datasets, so the two setChoices calls below must come
    // after it.
    runLogged(QStringLiteral("打开公司资料失败"), [this] { rec().open(); });
    // The enterprise-type and bank combos offer the mc names of their dictionary groups.
    binder()->setChoices(QStringLiteral("qylx"), {rec().types.texts(QStringLiteral("mc"))});
    binder()->setChoices(QStringLiteral("kfh"), {rec().banks.texts(QStringLiteral("mc"))});
    // FormCreate runs last, after the record is open and the choices are in place.
    FormCreate();
}

// ---- TFMTreeQY ----------------------------------------------------------------------------
TFMTreeQY::TFMTreeQY(int mode, const QVariantMap &args)
    : BusinessWindow(md::code::regions, QStringLiteral("区域")), tree(rfConn()), m_mode(mode)
{
    // Mode 0 is the region editor opened from the menu; any other mode is a chooser that emits
    // regionChosen and closes.
    setObjectName(QStringLiteral("TFMTreeQY"));
    setArguments(args);
    addDataset(&tree.RFqy);
    // Only mode 0 allows renaming and adding nodes; the edit triggers below follow the same mode.
    tree.setEditable(mode == 0);
    runLogged(QStringLiteral("打开区域失败"), [this] { tree.open(); });
    auto *outer = new QVBoxLayout(body());
    m_view = new QTreeView(body());
    m_view->setObjectName(QStringLiteral("cxDBTreeList1"));
    m_view->setModel(&tree);
    m_view->setItemDelegate(new RegionDelegate(m_view));
    m_view->setEditTriggers(mode == 0 ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
    // The selected node is drawn in red.
    m_view->setStyleSheet(QStringLiteral("QTreeView::item:selected { color: red; background: #ffe8e8; }"));
    m_view->expandAll();
    // A reopen resets the model, which would collapse the tree; expanding again after every reset
    // keeps all nodes visible.
    connect(&tree, &QAbstractItemModel::modelReset, m_view, &QTreeView::expandAll);
    outer->addWidget(m_view);
    auto *bar = new QHBoxLayout;
    // addRegion and addChild return the new node's index, or an invalid index when nothing was
    // added; a valid new node is brought into view, selected and opened for renaming at once.
    auto added = [this](const QModelIndex &i) {
        if (!i.isValid())
            return;
        m_view->expandAll();
        m_view->setCurrentIndex(i);
        m_view->edit(i);
    };
    if (mode == 0) {
        addButton(bar, QStringLiteral("sbAddRoot"), QStringLiteral("新加分类(N)"),
                  [this, added] { added(tree.addRegion(m_view->currentIndex())); });
        addButton(bar, QStringLiteral("sbAddChild"), QStringLiteral("新加子节点(Z)"),
                  [this, added] { added(tree.addChild(m_view->currentIndex())); });
        // The save result is not used here; the unsaved state is checked again in closeQuery.
        addButton(bar, QStringLiteral("sbSave"), QStringLiteral("保存(C)"), [this] { tree.save(); });
        addButton(bar, QStringLiteral("sbDelete"), QStringLiteral("删除节点"),
                  [this] { tree.removeNode(m_view->currentIndex()); });
    } else {
        addButton(bar, QStringLiteral("sbSelect"), QStringLiteral("选中"), [this] { choose(); });
        connect(m_view, &QTreeView::doubleClicked, this, [this] { choose(); });
    }
    addButton(bar, QStringLiteral("sbRefresh"), QStringLiteral("刷新"),
              [this] { runLogged(QStringLiteral("刷新失败"), [this] { tree.open(); }); });
    bar->addStretch();
    addButton(bar, QStringLiteral("sbClose"), QStringLiteral("关闭(X)"), [this] { reject(); });
    outer->addLayout(bar);
    resize(360, 460);
    FormCreate();
}

bool TFMTreeQY::closeQuery()
{
    // Only the editing mode with unsaved changes asks before closing; a chooser, or an editor with
    // nothing pending, always closes.
    if (m_mode != 0 || !tree.hasUnsavedChanges())
        return true;
    return AskYesNo(QStringLiteral("数据没有保存，确定退出吗?"));
}

void TFMTreeQY::choose()
{
    const QModelIndex i = m_view->currentIndex();
    // With no current node, choosing does nothing and the dialog stays open.
    if (!i.isValid())
        return;
    // The key and caption are emitted before accept, so listeners receive them while the dialog
    // still exists.
    emit regionChosen(tree.keyOf(i), tree.captionOf(i));
    accept();
}

// ---- TFMmdzl ------------------------------------------------------------------------------
TFMmdzl::TFMmdzl(const QVariantMap &args)
    : RecordEditorWindow(std::make_unique<md::StoreBook>(rfConn()),
                         {.objectName = "TFMmdzl",
                          .pages = {{{},
                                     {{{"mdbh", "门店编号", FormField::ReadOnly}, {"mdmc", "门店名称"},
                                       {.field = "qymc", .label = "所属区域", .kind = FormField::ReadOnly,
                                        .button = "btRegion 选择区域"}},
                                      {{"bzsm", "门店类型"}, {"fzr", "负责人"}, {"lxdh", "联系电话"}},
                                      {{"lxdz", "联系地址"}, {"dxqz", "短信前缀"}, {"dxhz", "短信后缀"}},
                                      {{"ty", "停用", FormField::Flag}, {"in_time", "创建时间", FormField::ReadOnly},
                                       {"in_by", "创建人", FormField::ReadOnly}},
                                      {{"up_time", "修改时间", FormField::ReadOnly}, {"up_by", "修改人", FormField::ReadOnly}}}}},
                          .buttons = kInsert | kSave | kCancel,
                          .gridColumns = "qymc 区域|mdbh 门店编号|mdmc 门店名称|bzsm 门店类型|fzr 负责人|lxdh 联系电话|"
                                         "lxdz 联系地址|dxqz 短信前缀|ty 停用?",
                          .size = {900, 600}})
{
    setArguments(args);
    // The regions dataset is added alongside the store rows, so the window also manages it.
    addDataset(&book().regions);
    runLogged(QStringLiteral("打开门店资料失败"), [this] { book().open(); });
    // The region button first asks mayChooseRegion; when refused it opens nothing.
    connect(findChild<QAbstractButton *>(QStringLiteral("btRegion")), &QAbstractButton::clicked, this, [this] {
        if (!book().mayChooseRegion())
            return;
        // The tree opens in chooser mode and is deleted when closed; the handler takes only the
        // key, and setRegion fills the store row's region from it.
        auto *t = new TFMTreeQY(1);
        t->setAttribute(Qt::WA_DeleteOnClose);
        connect(t, &TFMTreeQY::regionChosen, this, [this](qint64 key) {
            book().setRegion(key);
            // Buttons are synced again after the region changes, so btRegion follows regionLocked
            // for the edited row.
            syncButtons();
        });
        t->open();
    });
    // The form is refreshed from the opened store rows before the button states are set.
    binder()->refresh();
    syncButtons();
    FormCreate();
}

void TFMmdzl::syncButtons()
{
    RecordEditorWindow::syncButtons();
    // After the base sync, the region button is disabled whenever the book reports the region
    // locked; the findChild check skips this if the button is absent.
    if (QWidget *b = findChild<QWidget *>(QStringLiteral("btRegion")))
        b->setEnabled(!book().regionLocked());
}

// ---- TFMckzl ------------------------------------------------------------------------------
TFMckzl::TFMckzl(const QVariantMap &args)
    : RecordEditorWindow(std::make_unique<md::WarehouseBook>(rfConn()),
                         {.objectName = "TFMckzl",
                          .pages = {{{},
                                     {{{"ckbh", "仓库编号", FormField::ReadOnly}, {"ckmc", "仓库名称"},
                                       {"mdbh", "门店", FormField::Combo}},
                                      {{"fzr", "负责人"}, {"bzsm", "说明"}, {"ty", "停用", FormField::Flag}}}}},
                          .buttons = kInsert | kSave | kCancel,
                          .gridColumns = kWarehouseColumns,
                          .gridTag = 0,
                          .size = {800, 560}})
{
    setArguments(args);
    addDataset(&book().stores);
    runLogged(QStringLiteral("打开仓库资料失败"), [this] { book().open(); });
    // Store choices are built after open, because open loads the stores dataset they are read
    // from.
    binder()->setChoices(QStringLiteral("mdbh"), storeChoices(book().stores));
    // Warehouses are created with their store, not here.
    findChild<QWidget *>(QStringLiteral("sbInsert"))->setVisible(false);
    // The initial sync applies the store-box rule below before the window is shown.
    syncButtons();
    FormCreate();
}

// Runs the base sync first, then adds the warehouse-specific rule.
void TFMckzl::syncButtons()
{
    // The base class sets the standard buttons first; the store box rule is applied on top.
    RecordEditorWindow::syncButtons();
    // The store of a warehouse is chosen only while it is being created.
    if (QWidget *box = findChild<QWidget *>(QStringLiteral("Cmdbh")))
        box->setEnabled(book().rows.state() == Dataset::State::Insert);
}

// ---- TFMppssgys ---------------------------------------------------------------------------
TFMppssgys::TFMppssgys(const QVariantMap &args)
    : RecordListWindow(std::make_unique<md::BrandSupplierList>(rfConn()),
                       {.objectName = "TFMppssgys", .columns = "ppmc 品牌/品名|mdmc 供应商", .buttons = kEdit | kExport,
                        .size = {760, 520}, .openAtStart = false},
                       [](const QString &id, QWidget *parent) { return new TFMppssgys_edit(id, parent); })
{
    // openAtStart is false, so the list is not loaded by the base class; it is loaded by refresh
    // once the category combo is filled.
    setArguments(args);
    addDataset(&list().types);
    // The category label and combo go at toolbar positions 0 and 1, ahead of the standard buttons.
    toolbar()->insertWidget(0, new QLabel(QStringLiteral("类型")));
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("cblx"));
    toolbar()->insertWidget(1, m_type);
    runLogged(QStringLiteral("打开品牌所属供应商失败"), [this] { list().openTypes(); });
    // The combo is filled before the signal is connected, so filling it triggers no reload; the
    // explicit refresh below loads the first category.
    m_type->addItems(list().types.texts(QStringLiteral("mc")));
    // Every later change of category reopens the list with that category name.
    connect(m_type, &QComboBox::currentTextChanged, this, &TFMppssgys::refresh);
    refresh();
    FormCreate();
}

void TFMppssgys::refresh()
{
    // Refresh does nothing until the combo exists.
    if (m_type)
        runLogged(QStringLiteral("刷新失败"), [this] { list().open(m_type->currentText()); });
}

// Opened by the list window's factory with the id of the row being edited.
TFMppssgys_edit::TFMppssgys_edit(const QString &id, QWidget *parent)
    : RecordEditorWindow(std::make_unique<md::BrandSupplierEditor>(rfConn()),
                         {.objectName = "TFMppssgys_edit", .title = "编辑-品牌所属供应商",
                          .pages = {{{}, {{{"ppmc", "品牌/品名", FormField::ReadOnly}}, {{"gysbh", "供应商", FormField::Combo}}}}},
                          .buttons = kSave, .size = {420, 160}},
                         parent)
{
    // The id is captured by value, so the lambda does not depend on the argument's lifetime.
    runLogged(QStringLiteral("打开品牌所属供应商失败"), [this, id] { ed().open(id); });
    // Supplier choices are built like storeChoices: values hold gysbh, texts show the code and
    // gysmc separated by two spaces.
    Choices suppliers;
    for (int r = 0; r < ed().suppliers.rowCount(); ++r) {
        suppliers.values << ed().suppliers.value(r, QStringLiteral("gysbh"));
        suppliers.texts << ed().suppliers.value(r, QStringLiteral("gysbh")).toString() + QStringLiteral("  ")
                               + ed().suppliers.value(r, QStringLiteral("gysmc")).toString();
    }
    binder()->setChoices(QStringLiteral("gysbh"), suppliers);
    FormCreate();
}

QComboBox *TFMppssgys_edit::supplierBox() const
{
    // The form names each field's combo "C" followed by the field name, as with Cmdbh in TFMckzl.
    return findChild<QComboBox *>(QStringLiteral("Cgysbh"));
}

// ---- TFMsjzd ------------------------------------------------------------------------------
TFMsjzd::TFMsjzd(const QVariantMap &args) : BusinessWindow(md::code::dictionary), book(rfConn())
{
    setObjectName(QStringLiteral("TFMsjzd"));
    setArguments(args);
    // Both the groups and the items datasets are added to the window.
    addDataset(&book.groups);
    addDataset(&book.items);
    runLogged(QStringLiteral("打开数据字典失败"), [this] { book.open(); });
    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    // On a successful add, the grid moves to the new item's row and takes focus; buttons are
    // synced whether or not the add succeeded.
    addButton(bar, QStringLiteral("sbInsert"), QStringLiteral("新加(N)"), [this] {
        if (book.addItem()) {
            m_items->setCurrentSourceRow(book.items.currentRow());
            m_items->view()->setFocus();
        }
        syncButtons();
    });
    addButton(bar, QStringLiteral("sbSave"), QStringLiteral("保存(C)"), [this] {
        // The save result is ignored; syncButtons reflects whatever state the save left.
        book.saveItems();
        syncButtons();
    });
    addButton(bar, QStringLiteral("sbCancel"), QStringLiteral("取消"), [this] {
        book.cancelItem();
        syncButtons();
    });
    bar->addStretch();
    addButton(bar, QStringLiteral("sbClose"), QStringLiteral("关闭(X)"), [this] { reject(); });
    outer->addLayout(bar);
    auto *split = new QHBoxLayout;
    // Groups: only ADMIN edits them (kind 3 editable, else kind 0 read-only).
    m_groups = makeGrid(this, &book.groups, QStringLiteral("DBGrid1"), book.mayEditGroups() ? 3 : 0,
                        QStringLiteral("fmc 项目名称"));
    DatasetModel *itemModel = nullptr;
    // itemModel receives the DatasetModel that makeGrid creates, so it can be wrapped below.
    m_items = makeGrid(this, &book.items, QStringLiteral("DBGrid2"), 4, QStringLiteral("mc 分类名称|ty 停用?"), &itemModel);
    // Typing into an item (or ticking 停用) checks (809, "修改") first.
    auto *guarded = new GuardedModel(&book.items, [this] { return book.beginItemEdit(); }, this);
    guarded->setSourceModel(itemModel);
    m_items->setModel(guarded);
    // The grid tag is set again after the model is replaced.
    setGridTag(m_items, 4);
    split->addWidget(m_groups, 1);
    split->addWidget(m_items, 2);
    outer->addLayout(split, 1);
    // The group context menu exists only for users who may edit groups.
    if (book.mayEditGroups()) {
        m_groups->view()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_groups->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
            QMenu menu;
            menu.addAction(QStringLiteral("添加项目"), this, [this] { book.addGroup(); });
            menu.addAction(QStringLiteral("保存项目"), this, [this] { book.saveGroups(); });
            menu.exec(m_groups->view()->viewport()->mapToGlobal(p));
        });
    }
    connect(m_groups, &DataGrid::currentRowChanged, this, [this](int row) {
        // A negative row or the row already current is ignored, so the items are not reloaded for
        // nothing.
        if (row < 0 || row == book.groups.currentRow())
            return;
        // A pending group edit is saved before switching, because the items shown belong to the
        // current group.
        if (book.mayEditGroups() && isEditing(book.groups))
            book.saveGroups();
        book.groups.setCurrentRow(row);
        // Items are reloaded only after the new group is current, since loadItems reads the
        // current group.
        runLogged(QStringLiteral("刷新失败"), [this] { book.loadItems(); });
        syncButtons();
    });
    // Any row change in the items dataset re-syncs the buttons.
    connect(&book.items, &Dataset::rowChanged, this, [this] { syncButtons(); });
    // Leaving a column posts the pending item; for ADMIN it also saves a pending group.
    connect(m_items->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now, const QModelIndex &before) {
                // Only a move to another column posts the pending item; moving between rows with
                // the column unchanged does not post here.
                if (before.isValid() && now.column() != before.column() && isEditing(book.items)) {
                    postShowing(book.items);
                    syncButtons();
                }
            });
    connect(m_groups->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now, const QModelIndex &before) {
                // Groups are saved on a column change when a group is being edited or has unsaved
                // changes, and only for users who may edit groups.
                if (before.isValid() && now.column() != before.column() && book.mayEditGroups()
                    && (isEditing(book.groups) || book.groups.hasChanges()))
                    book.saveGroups();
            });
    syncButtons();
    resize(760, 520);
    FormCreate();
}

void TFMsjzd::syncButtons()
{
    // Insert is allowed only when no item is being edited, Save when editing or when changes
    // remain, and Cancel only while editing. Example: after a column change posts an item, editing
    // is false but changes remain, so Insert and Save are enabled and Cancel is disabled.
    const bool editing = isEditing(book.items);
    findChild<QWidget *>(QStringLiteral("sbInsert"))->setEnabled(!editing);
    findChild<QWidget *>(QStringLiteral("sbSave"))->setEnabled(editing || book.items.hasChanges());
    findChild<QWidget *>(QStringLiteral("sbCancel"))->setEnabled(editing);
}

// ---- Pickers ------------------------------------------------------------------------------
namespace {
// Shows the IsSelect column as a check box; ticking marks the row (nothing is written back).
class CheckColumnModel : public QIdentityProxyModel {
public:
    CheckColumnModel(md::PickerList *p, QObject *parent) : QIdentityProxyModel(parent), m_p(p) {}
    // The selection column is looked up by name on each call.
    int selColumn() const { return m_p->rows.indexOf(QStringLiteral("IsSelect")); }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (i.column() == selColumn()) {
            // Only the value "Y" shows as checked; every other value shows as unchecked, and the
            // text is hidden so only the box appears.
            if (role == Qt::CheckStateRole)
                return m_p->rows.value(i.row(), i.column()).toString() == QStringLiteral("Y") ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return QVariant();
        }
        return QIdentityProxyModel::data(i, role);
    }
    // The value passed in is ignored; any check-state change toggles the row through PickerList,
    // so a click always flips the mark.
    bool setData(const QModelIndex &i, const QVariant &, int role) override
    {
        if (i.column() != selColumn() || role != Qt::CheckStateRole)
            return false;
        m_p->toggle(i.row());
        // dataChanged for the single cell makes the view repaint the new check state.
        emit dataChanged(i, i);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        // No cell is editable; only the selection column is checkable.
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (i.column() == selColumn())
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
private:
    md::PickerList *m_p;
};
} // namespace

OrgPicker::OrgPicker(md::PickerList::Kind kind, int mode, const QString &regionKey, const QString &caption)
    : BusinessWindow(QString(), caption), picker(rfConn(), kind, mode, regionKey)
{
    addDataset(&picker.rows);
    runLogged(QStringLiteral("打开选择列表失败"), [this] { picker.open(); });
    auto *outer = new QVBoxLayout(body());
    auto *dsModel = new DatasetModel(&picker.rows, this);
    // The dataset model is read-only, so marks change only through the proxy's toggle and never by
    // editing the dataset.
    dsModel->setReadOnly(true);
    auto *model = new CheckColumnModel(&picker, this);
    model->setSourceModel(dsModel);
    m_grid = new DataGrid(body());
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setModel(model);
    m_grid->setup(true, true, false);
    outer->addWidget(m_grid, 1);
    // kind indexes this array directly, so the order of the entries must follow the numeric values
    // of PickerList::Kind.
    static const QString columns[] = {QStringLiteral("qymc 区域|mdbh 门店编号|mdmc 门店名称|bzsm 门店类型"),
                                      QStringLiteral("qymc 区域|ckbh 仓库编号|ckmc 仓库名称"),
                                      QStringLiteral("mdmc 门店名称|gh 工号|xm 姓名")};
    // In multi mode the selection column is put first, e.g. for stores: "IsSelect 选择|qymc 区域|mdbh
    // 门店编号|mdmc 门店名称|bzsm 门店类型".
    setColumns(m_grid, dsModel, columnsOf((picker.multi() ? QStringLiteral("IsSelect 选择|") : QString()) + columns[kind]));
    m_grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu;
        menu.addAction(QStringLiteral("全选"), this, [this] { picker.markAll(); });
        menu.addAction(QStringLiteral("反选"), this, [this] { picker.unmarkMarked(); });
        menu.exec(m_grid->view()->viewport()->mapToGlobal(p));
    });
    // Keeps the dataset's current row in step with the grid.
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            picker.rows.setCurrentRow(row);
    });
    // A double click makes that row current, then chooses it at once.
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            picker.rows.setCurrentRow(row);
        choose();
    });
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    addButton(bar, QStringLiteral("sbSelect"), QStringLiteral("选中"), [this] { choose(); });
    addButton(bar, QStringLiteral("sbClose"), QStringLiteral("关闭(X)"), [this] { reject(); });
    outer->addLayout(bar);
    resize(560, 480);
    FormCreate();
}

void OrgPicker::choose()
{
    // The grid's row is made current again, so chosen() works from the row the user sees.
    const int row = m_grid->currentSourceRow();
    if (row >= 0)
        picker.rows.setCurrentRow(row);
    const QList<int> rows = picker.chosen();
    // The callback runs only when one is set and at least one row was chosen; the dialog is
    // accepted either way, so choosing nothing closes it without a callback.
    if (m_chosen && !rows.isEmpty())
        m_chosen(rows);
    accept();
}

TFMmdxxxz::TFMmdxxxz(int mode, const QString &regionKey, PickCallback<StorePick> chosen)
    : OrgPicker(md::PickerList::Stores, mode, regionKey, QStringLiteral("门店信息选择"))
{
    setObjectName(QStringLiteral("TFMmdxxxz"));
    // The callback is paired with storeAt, the PickerList accessor for this picker's kind.
    setChosen(std::move(chosen), &md::PickerList::storeAt);
}

TFMckxxxz::TFMckxxxz(int mode, PickCallback<WarehousePick> chosen)
    : OrgPicker(md::PickerList::Warehouses, mode, QString(), QStringLiteral("仓库信息选择"))
{
    setObjectName(QStringLiteral("TFMckxxxz"));
    setChosen(std::move(chosen), &md::PickerList::warehouseAt);
}

TFMygxxxz::TFMygxxxz(int mode, PickCallback<EmployeePick> chosen)
    : OrgPicker(md::PickerList::Employees, mode, QString(), QStringLiteral("员工信息选择"))
{
    setObjectName(QStringLiteral("TFMygxxxz"));
    setChosen(std::move(chosen), &md::PickerList::employeeAt);
}

// ---- Registry -----------------------------------------------------------------------------
void registerMasterdataWindows(WindowRegistry &r)
{
    // Each menu code maps to a factory that builds its window from the menu arguments.
    r.registerWindow(md::code::company, [](const QVariantMap &a) { return new TFMgszl(a); });
    r.registerWindow(md::code::employees, [](const QVariantMap &a) { return new TFMygzl(a); });
    // The supplier window takes its mode from the "mode" argument; when that argument is absent,
    // toInt gives 0.
    r.registerWindow(md::code::suppliers,
                     [](const QVariantMap &a) { return new TFMgyszl(a.value(QStringLiteral("mode")).toInt(), a); });
    r.registerWindow(md::code::stores, [](const QVariantMap &a) { return new TFMmdzl(a); });
    r.registerWindow(md::code::warehouses, [](const QVariantMap &a) { return new TFMckzl(a); });
    r.registerWindow(md::code::dictionary, [](const QVariantMap &a) { return new TFMsjzd(a); });
    // The region menu entry always opens the tree in editing mode 0.
    r.registerWindow(md::code::regions, [](const QVariantMap &a) { return new TFMTreeQY(0, a); });
    r.registerWindow(md::code::brandSuppliers, [](const QVariantMap &a) { return new TFMppssgys(a); });
    // The catalogue windows are registered through their own function.
    registerCatalogueWindows(r);
}

} // namespace vx

#include "masterdata/orgwindows.h"

#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/gridexport.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "masterdata/binder.h"
#include "workspace/windowregistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace vx {

namespace {
Connection *conn() { return &TDMDB::instance().RFConn; }

using Cols = QList<QPair<QString, QString>>;

FlatButton *addButton(QBoxLayout *lay, const QString &caption, const QString &name)
{
    auto *b = new FlatButton(caption);
    b->setObjectName(name);
    lay->addWidget(b);
    return b;
}

// Shows only the listed columns, in that order, with their captions.
void showColumns(DataGrid *grid, DatasetModel *model, const Cols &cols)
{
    for (const auto &c : cols)
        model->setTitle(c.first, c.second);
    const int n = model->columnCount();
    for (int i = 0; i < n; ++i) {
        const QString f = model->headerData(i, Qt::Horizontal, FieldNameRole).toString();
        bool shown = false;
        for (const auto &c : cols)
            shown = shown || c.first.compare(f, Qt::CaseInsensitive) == 0;
        grid->setColumnVisible(f, shown);
    }
    auto *hdr = grid->view()->horizontalHeader();
    for (int k = 0; k < cols.size(); ++k) {
        const int col = grid->columnByField(cols[k].first);
        if (col >= 0)
            hdr->moveSection(hdr->visualIndex(col), k);
    }
    // Columns as wide as their contents, within reason.
    grid->view()->resizeColumnsToContents();
    for (const auto &c : cols) {
        const int col = grid->columnByField(c.first);
        if (col >= 0)
            grid->view()->setColumnWidth(col, qBound(60, grid->view()->columnWidth(col) + 12, 260));
    }
}

DataGrid *makeGrid(BusinessWindow *w, Dataset *ds, DatasetModel **model, const QString &name, int tag)
{
    auto *m = new DatasetModel(ds, w);
    auto *g = new DataGrid(w->body());
    g->setObjectName(name);
    g->setModel(m);
    w->setGridTag(g, tag);
    *model = m;
    return g;
}

// A grid of label/editor pairs, `columns` pairs per line.
class FormGrid {
public:
    FormGrid(QGridLayout *lay, int columns) : m_lay(lay), m_cols(columns) {}
    void add(const QString &label, QWidget *editor, int span = 1)
    {
        if (m_col + span > m_cols) {
            m_col = 0;
            ++m_row;
        }
        m_lay->addWidget(new QLabel(label), m_row, m_col * 2);
        m_lay->addWidget(editor, m_row, m_col * 2 + 1, 1, span * 2 - 1);
        m_col += span;
    }
private:
    QGridLayout *m_lay;
    int m_cols;
    int m_row = 0;
    int m_col = 0;
};

// An editable grid's model whose first change of a browsing row asks the window's guard (the
// rights check of entering edit mode) before it reaches the dataset.
class GuardedModel : public QIdentityProxyModel {
public:
    GuardedModel(Dataset *ds, std::function<bool()> guard, QObject *parent)
        : QIdentityProxyModel(parent), m_ds(ds), m_guard(std::move(guard)) {}
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role == Qt::EditRole && !md::isEditing(*m_ds)) {
            if (index.row() != m_ds->currentRow())
                m_ds->setCurrentRow(index.row());
            if (!m_guard())
                return false;
        }
        return QIdentityProxyModel::setData(index, value, role);
    }
private:
    Dataset *m_ds;
    std::function<bool()> m_guard;
};

void fillCombo(QComboBox *box, Dataset &ds, const QString &field)
{
    const QString keep = box->currentText();
    const QStringList items = ds.texts(field);
    box->blockSignals(true);
    box->clear();
    box->addItems(items);
    box->setCurrentText(keep);
    box->blockSignals(false);
}
} // namespace

md::Rights baseRights()
{
    return {&BusinessWindow::HaveRight, &BusinessWindow::HaveRightA, &BusinessWindow::HaveRightMD};
}

// ---- TFMgszl ------------------------------------------------------------------------------
TFMgszl::TFMgszl(const QVariantMap &args)
    : BusinessWindow(md::code::company, QStringLiteral("编辑-公司资料")), rec(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMgszl"));
    setArguments(args);
    addDataset(&rec.RFgszl);
    m_bind = new FieldBinder(&rec.RFgszl, this);
    m_bind->setGuard([this] { return rec.beginEdit(); });
    rec.open();

    auto *outer = new QVBoxLayout(body());
    auto *form = new QGridLayout;
    FormGrid f(form, 2);
    const QStringList typeNames = rec.types.texts(QStringLiteral("mc"));
    const QStringList bankNames = rec.banks.texts(QStringLiteral("mc"));
    f.add(QStringLiteral("公司名称"), m_bind->line(QStringLiteral("gsmc"), QStringLiteral("Egsmc")), 2);
    f.add(QStringLiteral("法人代表"), m_bind->line(QStringLiteral("frdb"), QStringLiteral("Efrdb")));
    f.add(QStringLiteral("企业类型"), m_bind->combo(QStringLiteral("qylx"), QStringLiteral("Cqylx"), typeNames));
    f.add(QStringLiteral("企业代号"), m_bind->line(QStringLiteral("qydh"), QStringLiteral("Eqydh")));
    f.add(QStringLiteral("国税号码"), m_bind->line(QStringLiteral("gshm"), QStringLiteral("Egshm")));
    f.add(QStringLiteral("开户行"), m_bind->combo(QStringLiteral("kfh"), QStringLiteral("Ckfh"), bankNames));
    f.add(QStringLiteral("帐号"), m_bind->line(QStringLiteral("kfhzh"), QStringLiteral("Ekfhzh")));
    f.add(QStringLiteral("联系电话"), m_bind->line(QStringLiteral("lxdh"), QStringLiteral("Elxdh")));
    f.add(QStringLiteral("传真"), m_bind->line(QStringLiteral("cz"), QStringLiteral("Ecz")));
    f.add(QStringLiteral("电子邮箱"), m_bind->line(QStringLiteral("dzyx"), QStringLiteral("Edzyx")));
    f.add(QStringLiteral("邮编"), m_bind->line(QStringLiteral("yb"), QStringLiteral("Eyb")));
    f.add(QStringLiteral("联系地址"), m_bind->line(QStringLiteral("lxdz"), QStringLiteral("Elxdz")), 2);
    f.add(QStringLiteral("备注"), m_bind->line(QStringLiteral("bz"), QStringLiteral("Ebz")), 2);
    outer->addLayout(form);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave")), &QAbstractButton::clicked,
            this, &TFMgszl::sbSaveClick);
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    m_bind->refresh();
    FormCreate();
}

void TFMgszl::sbSaveClick() { rec.save(); }

// ---- TFMTreeQY ----------------------------------------------------------------------------
TFMTreeQY::TFMTreeQY(int mode, const QVariantMap &args)
    : BusinessWindow(md::code::regions, QStringLiteral("区域")), tree(conn(), baseRights()), m_mode(mode)
{
    setObjectName(QStringLiteral("TFMTreeQY"));
    setArguments(args);
    addDataset(&tree.RFqy);
    tree.setEditable(mode == 0);
    tree.open();
    auto *outer = new QVBoxLayout(body());
    m_view = new QTreeView(body());
    m_view->setObjectName(QStringLiteral("cxDBTreeList1"));
    m_view->setModel(&tree);
    m_view->setHeaderHidden(false);
    m_view->setEditTriggers(mode == 0 ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
    // The selected node is drawn in red.
    m_view->setStyleSheet(QStringLiteral("QTreeView::item:selected { color: red; background: #ffe8e8; }"));
    m_view->expandAll();
    connect(&tree, &QAbstractItemModel::modelReset, m_view, &QTreeView::expandAll);
    outer->addWidget(m_view);
    auto *bar = new QHBoxLayout;
    auto select = [this](const QModelIndex &i) {
        if (i.isValid()) {
            m_view->expandAll();
            m_view->setCurrentIndex(i);
        }
        return i;
    };
    if (mode == 0) {
        connect(addButton(bar, QStringLiteral("新加分类(N)"), QStringLiteral("sbAddRoot")), &QAbstractButton::clicked,
                this, [this, select] {
                    const QModelIndex i = select(tree.addRegion(m_view->currentIndex()));
                    if (i.isValid())
                        m_view->edit(i);
                });
        connect(addButton(bar, QStringLiteral("新加子节点(Z)"), QStringLiteral("sbAddChild")), &QAbstractButton::clicked,
                this, [this, select] {
                    const QModelIndex i = select(tree.addChild(m_view->currentIndex()));
                    if (i.isValid())
                        m_view->edit(i);
                });
        connect(addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave")), &QAbstractButton::clicked,
                this, [this] { tree.save(); });
        connect(addButton(bar, QStringLiteral("删除节点"), QStringLiteral("sbDelete")), &QAbstractButton::clicked,
                this, [this] { tree.removeNode(m_view->currentIndex()); });
    } else {
        connect(addButton(bar, QStringLiteral("选中"), QStringLiteral("sbSelect")), &QAbstractButton::clicked,
                this, &TFMTreeQY::choose);
        connect(m_view, &QTreeView::doubleClicked, this, [this] { choose(); });
    }
    connect(addButton(bar, QStringLiteral("刷新"), QStringLiteral("sbRefresh")), &QAbstractButton::clicked,
            this, [this] { tree.open(); });
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    resize(360, 460);
    FormCreate();
}

bool TFMTreeQY::closeQuery()
{
    if (m_mode != 0 || !tree.hasUnsavedChanges())
        return true;
    return AskYesNo(QStringLiteral("数据没有保存，确定退出吗?"));
}

void TFMTreeQY::choose()
{
    const QModelIndex i = m_view->currentIndex();
    if (!i.isValid())
        return;
    emit regionChosen(tree.keyOf(i), tree.captionOf(i));
    accept();
}

// ---- TFMmdzl ------------------------------------------------------------------------------
TFMmdzl::TFMmdzl(const QVariantMap &args)
    : BusinessWindow(md::code::stores, QStringLiteral("门店资料")), book(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMmdzl"));
    setArguments(args);
    addDataset(&book.RFmdzl);
    addDataset(&book.regions);
    book.open();
    auto *outer = new QVBoxLayout(body());
    m_grid = makeGrid(this, &book.RFmdzl, &m_model, QStringLiteral("DBGrid1"), 1);
    outer->addWidget(m_grid, 1);

    m_bind = new FieldBinder(&book.RFmdzl, this);
    m_bind->setGuard([this] {
        const bool ok = book.beginEdit();
        syncButtons();
        return ok;
    });
    auto *form = new QGridLayout;
    FormGrid f(form, 3);
    f.add(QStringLiteral("门店编号"), m_bind->line(QStringLiteral("mdbh"), QStringLiteral("Emdbh"), true));
    f.add(QStringLiteral("门店名称"), m_bind->line(QStringLiteral("mdmc"), QStringLiteral("Emdmc")));
    auto *region = new QLineEdit;
    region->setObjectName(QStringLiteral("Eqymc"));
    region->setReadOnly(true);
    auto *regionRow = new QWidget;
    auto *rl = new QHBoxLayout(regionRow);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(region);
    auto *pick = addButton(rl, QStringLiteral("选择区域"), QStringLiteral("btRegion"));
    f.add(QStringLiteral("所属区域"), regionRow);
    f.add(QStringLiteral("门店类型"), m_bind->line(QStringLiteral("bzsm"), QStringLiteral("Ebzsm")));
    f.add(QStringLiteral("负责人"), m_bind->line(QStringLiteral("fzr"), QStringLiteral("Efzr")));
    f.add(QStringLiteral("联系电话"), m_bind->line(QStringLiteral("lxdh"), QStringLiteral("Elxdh")));
    f.add(QStringLiteral("联系地址"), m_bind->line(QStringLiteral("lxdz"), QStringLiteral("Elxdz")));
    f.add(QStringLiteral("短信前缀"), m_bind->line(QStringLiteral("dxqz"), QStringLiteral("Edxqz")));
    f.add(QStringLiteral("短信后缀"), m_bind->line(QStringLiteral("dxhz"), QStringLiteral("Edxhz")));
    f.add(QStringLiteral("停用"), m_bind->flag(QStringLiteral("ty"), QStringLiteral("Cty"), QStringLiteral("停用")));
    f.add(QStringLiteral("创建时间"), m_bind->line(QStringLiteral("in_time"), QStringLiteral("Ein_time"), true));
    f.add(QStringLiteral("创建人"), m_bind->line(QStringLiteral("in_by"), QStringLiteral("Ein_by"), true));
    f.add(QStringLiteral("修改时间"), m_bind->line(QStringLiteral("up_time"), QStringLiteral("Eup_time"), true));
    f.add(QStringLiteral("修改人"), m_bind->line(QStringLiteral("up_by"), QStringLiteral("Eup_by"), true));
    outer->addLayout(form);

    auto *bar = new QHBoxLayout;
    auto *sbInsert = addButton(bar, QStringLiteral("新加(N)"), QStringLiteral("sbInsert"));
    auto *sbSave = addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave"));
    auto *sbCancel = addButton(bar, QStringLiteral("取消"), QStringLiteral("sbCancel"));
    bar->addStretch();
    auto *sbClose = addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose"));
    outer->addLayout(bar);

    auto regionText = [this, region] {
        const qint64 qy = book.RFmdzl.isEmpty() ? 0 : book.RFmdzl.value(QStringLiteral("qy")).toLongLong();
        region->setText(book.regionCaption(qy));
    };
    connect(&book.RFmdzl, &Dataset::currentChanged, this, regionText);
    connect(&book.RFmdzl, &Dataset::rowChanged, this, regionText);
    connect(&book.RFmdzl, &Dataset::reset, this, regionText);
    connect(sbInsert, &QAbstractButton::clicked, this, [this] {
        book.append();
        syncButtons();
    });
    connect(sbSave, &QAbstractButton::clicked, this, [this] {
        book.save();
        syncButtons();
    });
    connect(sbCancel, &QAbstractButton::clicked, this, [this] {
        book.cancel();
        syncButtons();
    });
    connect(sbClose, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(pick, &QAbstractButton::clicked, this, [this] {
        if (!book.mayChooseRegion())
            return;
        auto *t = new TFMTreeQY(1);
        t->setAttribute(Qt::WA_DeleteOnClose);
        connect(t, &TFMTreeQY::regionChosen, this, [this](qint64 key) {
            book.setRegion(key);
            syncButtons();
        });
        t->open();
    });
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != book.RFmdzl.currentRow() && !md::isEditing(book.RFmdzl))
            book.RFmdzl.setCurrentRow(row);
    });
    showColumns(m_grid, m_model, {{QStringLiteral("qymc"), QStringLiteral("区域")},
                                  {QStringLiteral("mdbh"), QStringLiteral("门店编号")},
                                  {QStringLiteral("mdmc"), QStringLiteral("门店名称")},
                                  {QStringLiteral("bzsm"), QStringLiteral("门店类型")},
                                  {QStringLiteral("fzr"), QStringLiteral("负责人")},
                                  {QStringLiteral("lxdh"), QStringLiteral("联系电话")},
                                  {QStringLiteral("lxdz"), QStringLiteral("联系地址")},
                                  {QStringLiteral("dxqz"), QStringLiteral("短信前缀")},
                                  {QStringLiteral("ty"), QStringLiteral("停用")}});
    m_bind->refresh();
    regionText();
    syncButtons();
    resize(900, 600);
    FormCreate();
}

void TFMmdzl::syncButtons()
{
    const bool editing = md::isEditing(book.RFmdzl);
    findChild<QWidget *>(QStringLiteral("sbInsert"))->setEnabled(!editing);
    findChild<QWidget *>(QStringLiteral("sbSave"))->setEnabled(editing);
    findChild<QWidget *>(QStringLiteral("sbCancel"))->setEnabled(editing);
    findChild<QWidget *>(QStringLiteral("btRegion"))->setEnabled(!book.regionLocked());
}

// ---- TFMckzl ------------------------------------------------------------------------------
TFMckzl::TFMckzl(const QVariantMap &args)
    : BusinessWindow(md::code::warehouses, QStringLiteral("仓库资料")), book(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMckzl"));
    setArguments(args);
    addDataset(&book.RFckzl);
    addDataset(&book.stores);
    book.open();
    auto *outer = new QVBoxLayout(body());
    m_grid = makeGrid(this, &book.RFckzl, &m_model, QStringLiteral("DBGrid1"), 0);
    outer->addWidget(m_grid, 1);
    m_bind = new FieldBinder(&book.RFckzl, this);
    m_bind->setGuard([this] {
        const bool ok = book.beginEdit();
        syncButtons();
        return ok;
    });
    const QStringList storeItems = book.stores.texts(QStringLiteral("mdbh"));
    auto *form = new QGridLayout;
    FormGrid f(form, 3);
    f.add(QStringLiteral("仓库编号"), m_bind->line(QStringLiteral("ckbh"), QStringLiteral("Eckbh"), true));
    f.add(QStringLiteral("仓库名称"), m_bind->line(QStringLiteral("ckmc"), QStringLiteral("Eckmc")));
    auto *store = m_bind->combo(QStringLiteral("mdbh"), QStringLiteral("Cmdbh"), storeItems);
    store->setEnabled(false);
    f.add(QStringLiteral("门店"), store);
    f.add(QStringLiteral("负责人"), m_bind->line(QStringLiteral("fzr"), QStringLiteral("Efzr")));
    f.add(QStringLiteral("说明"), m_bind->line(QStringLiteral("bzsm"), QStringLiteral("Ebzsm")));
    f.add(QStringLiteral("停用"), m_bind->flag(QStringLiteral("ty"), QStringLiteral("Cty"), QStringLiteral("停用")));
    outer->addLayout(form);
    auto *bar = new QHBoxLayout;
    auto *sbInsert = addButton(bar, QStringLiteral("新加(N)"), QStringLiteral("sbInsert"));
    sbInsert->setVisible(false);   // warehouses are created with their store, not here
    auto *sbSave = addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave"));
    auto *sbCancel = addButton(bar, QStringLiteral("取消"), QStringLiteral("sbCancel"));
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    connect(sbInsert, &QAbstractButton::clicked, this, [this] {
        book.append();
        syncButtons();
    });
    connect(sbSave, &QAbstractButton::clicked, this, [this] {
        book.save();
        syncButtons();
    });
    connect(sbCancel, &QAbstractButton::clicked, this, [this] {
        book.cancel();
        syncButtons();
    });
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != book.RFckzl.currentRow() && !md::isEditing(book.RFckzl))
            book.RFckzl.setCurrentRow(row);
    });
    showColumns(m_grid, m_model, {{QStringLiteral("ckbh"), QStringLiteral("仓库编号")},
                                  {QStringLiteral("ckmc"), QStringLiteral("仓库名称")},
                                  {QStringLiteral("fzr"), QStringLiteral("负责人")},
                                  {QStringLiteral("ty"), QStringLiteral("停用")},
                                  {QStringLiteral("mdbh"), QStringLiteral("门店名称")}});
    m_bind->refresh();
    syncButtons();
    resize(800, 560);
    FormCreate();
}

void TFMckzl::syncButtons()
{
    const bool editing = md::isEditing(book.RFckzl);
    const bool inserting = book.RFckzl.state() == Dataset::State::Insert;
    findChild<QWidget *>(QStringLiteral("sbInsert"))->setEnabled(!editing);
    findChild<QWidget *>(QStringLiteral("sbSave"))->setEnabled(editing);
    findChild<QWidget *>(QStringLiteral("sbCancel"))->setEnabled(editing);
    // The store of a warehouse is chosen only while it is being created.
    findChild<QWidget *>(QStringLiteral("Cmdbh"))->setEnabled(inserting);
}

// ---- TFMygzl ------------------------------------------------------------------------------
TFMygzl::TFMygzl(const QVariantMap &args)
    : BusinessWindow(md::code::employees, QStringLiteral("员工资料")), list(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMygzl"));
    setArguments(args);
    addDataset(&list.RFygzl);
    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    auto *sbInsert = addButton(bar, QStringLiteral("新加(N)"), QStringLiteral("sbInsert"));
    auto *sbEdit = addButton(bar, QStringLiteral("修改(E)"), QStringLiteral("sbEdit"));
    auto *sbRefresh = addButton(bar, QStringLiteral("刷新"), QStringLiteral("sbRefresh"));
    auto *sbExport = addButton(bar, QStringLiteral("导出"), QStringLiteral("btExcel"));
    bar->addWidget(new QLabel(QStringLiteral("状态")));
    m_status = new QComboBox;
    m_status->setObjectName(QStringLiteral("cbzt"));
    m_status->addItems(md::statusItems());
    bar->addWidget(m_status);
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    list.open(m_status->currentText());
    m_grid = makeGrid(this, &list.RFygzl, &m_model, QStringLiteral("DBGrid1"), 1);
    outer->addWidget(m_grid, 1);
    connect(m_status, &QComboBox::currentTextChanged, this, &TFMygzl::refresh);
    connect(sbRefresh, &QAbstractButton::clicked, this, &TFMygzl::refresh);
    connect(sbInsert, &QAbstractButton::clicked, this, [this] { openEditor(true); });
    connect(sbEdit, &QAbstractButton::clicked, this, [this] { openEditor(false); });
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this] { openEditor(false); });
    connect(sbExport, &QAbstractButton::clicked, this, [this] {
        if (haveRight(QStringLiteral("导出")) && m_grid->rowCount() > 0)
            ExportGridToExcel(m_grid);
    });
    refresh();
    resize(1000, 560);
    FormCreate();
}

void TFMygzl::refresh()
{
    list.open(m_status->currentText());
    showColumns(m_grid, m_model, {{QStringLiteral("qymc"), QStringLiteral("区域")},
                                  {QStringLiteral("mdmc"), QStringLiteral("门店")},
                                  {QStringLiteral("xm"), QStringLiteral("姓名")},
                                  {QStringLiteral("gh"), QStringLiteral("工号")},
                                  {QStringLiteral("xb"), QStringLiteral("性别")},
                                  {QStringLiteral("zw"), QStringLiteral("职务")},
                                  {QStringLiteral("mc"), QStringLiteral("民族")},
                                  {QStringLiteral("rzrq"), QStringLiteral("入职日期")},
                                  {QStringLiteral("xl"), QStringLiteral("学历")},
                                  {QStringLiteral("csrq"), QStringLiteral("出生日期")},
                                  {QStringLiteral("fyzk"), QStringLiteral("婚姻状况")},
                                  {QStringLiteral("sj"), QStringLiteral("手机")},
                                  {QStringLiteral("kfh"), QStringLiteral("开户行")},
                                  {QStringLiteral("yx"), QStringLiteral("邮箱")},
                                  {QStringLiteral("yb"), QStringLiteral("邮编")},
                                  {QStringLiteral("kfhzh"), QStringLiteral("开户行账号")},
                                  {QStringLiteral("sfzh"), QStringLiteral("身份证号")},
                                  {QStringLiteral("dz"), QStringLiteral("地址")},
                                  {QStringLiteral("bz"), QStringLiteral("备注")},
                                  {QStringLiteral("ty"), QStringLiteral("停用")},
                                  {QStringLiteral("in_time"), QStringLiteral("创建时间")},
                                  {QStringLiteral("in_by"), QStringLiteral("创建人")}});
}

void TFMygzl::openEditor(bool fresh)
{
    QString id;
    if (fresh) {
        if (!haveRight(QStringLiteral("新建")))
            return;
    } else {
        const int row = m_grid->currentSourceRow();
        if (row < 0 || !haveRight(QStringLiteral("修改")))
            return;
        id = list.RFygzl.value(row, QStringLiteral("id")).toString();
    }
    auto *ed = new TFMygzl_edit(id, this);
    ed->setAttribute(Qt::WA_DeleteOnClose);
    connect(ed, &QDialog::finished, this, &TFMygzl::refresh);
    ed->open();
}

// ---- TFMygzl_edit -------------------------------------------------------------------------
TFMygzl_edit::TFMygzl_edit(const QString &id, QWidget *parent)
    : BusinessWindow(md::code::employees, QStringLiteral("编辑员工"), parent), ed(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMygzl_edit"));
    addDataset(&ed.RFygzl);
    m_bind = new FieldBinder(&ed.RFygzl, this);
    m_bind->setGuard([this] { return ed.beginEdit(); });
    ed.open(id);
    const QStringList banks = ed.banks.texts(QStringLiteral("mc"));
    const QStringList stores = ed.stores.texts(QStringLiteral("mdbh"));
    auto *outer = new QVBoxLayout(body());
    auto *form = new QGridLayout;
    FormGrid f(form, 3);
    auto *storeBox = m_bind->combo(QStringLiteral("mdbh"), QStringLiteral("Cmdbh"), stores);
    auto *storeRow = new QWidget;
    auto *sl = new QHBoxLayout(storeRow);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(storeBox, 1);
    auto *pick = addButton(sl, QStringLiteral("查询"), QStringLiteral("btStore"));
    pick->setEnabled(!ed.ownStoreOnly());
    f.add(QStringLiteral("门店"), storeRow);
    f.add(QStringLiteral("工号"), m_bind->line(QStringLiteral("gh"), QStringLiteral("Egh"), true));
    f.add(QStringLiteral("姓名"), m_bind->line(QStringLiteral("xm"), QStringLiteral("Exm")));
    f.add(QStringLiteral("性别"), m_bind->combo(QStringLiteral("xb"), QStringLiteral("Cxb"), {QStringLiteral("男"), QStringLiteral("女")}));
    f.add(QStringLiteral("职务"), m_bind->line(QStringLiteral("zw"), QStringLiteral("Ezw")));
    f.add(QStringLiteral("民族"), m_bind->combo(QStringLiteral("mc"), QStringLiteral("Cmc"), md::EmployeeEditor::ethnicGroups()));
    f.add(QStringLiteral("入职日期"), m_bind->line(QStringLiteral("rzrq"), QStringLiteral("Erzrq")));
    f.add(QStringLiteral("学历"), m_bind->combo(QStringLiteral("xl"), QStringLiteral("Cxl"), md::EmployeeEditor::educations()));
    f.add(QStringLiteral("出生日期"), m_bind->line(QStringLiteral("csrq"), QStringLiteral("Ecsrq")));
    f.add(QStringLiteral("婚姻状况"), m_bind->combo(QStringLiteral("fyzk"), QStringLiteral("Cfyzk"), md::EmployeeEditor::maritalStates()));
    f.add(QStringLiteral("手机"), m_bind->line(QStringLiteral("sj"), QStringLiteral("Esj")));
    f.add(QStringLiteral("开户行"), m_bind->combo(QStringLiteral("kfh"), QStringLiteral("Ckfh"), banks));
    f.add(QStringLiteral("帐号"), m_bind->line(QStringLiteral("kfhzh"), QStringLiteral("Ekfhzh")));
    f.add(QStringLiteral("邮箱"), m_bind->line(QStringLiteral("yx"), QStringLiteral("Eyx")));
    f.add(QStringLiteral("邮编"), m_bind->line(QStringLiteral("yb"), QStringLiteral("Eyb")));
    f.add(QStringLiteral("身份证"), m_bind->line(QStringLiteral("sfzh"), QStringLiteral("Esfzh")));
    f.add(QStringLiteral("地址"), m_bind->line(QStringLiteral("dz"), QStringLiteral("Edz")));
    f.add(QStringLiteral("备注"), m_bind->line(QStringLiteral("bz"), QStringLiteral("Ebz")));
    f.add(QStringLiteral("停用"), m_bind->flag(QStringLiteral("ty"), QStringLiteral("Cty"), QStringLiteral("停用")));
    outer->addLayout(form);
    auto *bar = new QHBoxLayout;
    connect(addButton(bar, QStringLiteral("新加(N)"), QStringLiteral("sbInsert")), &QAbstractButton::clicked,
            this, [this] { ed.append(); });
    connect(addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave")), &QAbstractButton::clicked,
            this, [this] { ed.save(); });
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    connect(pick, &QAbstractButton::clicked, this, [this] {
        if (!ed.mayPickStore())
            return;
        openStorePicker(1, QString(), [this](const PickedRows &rows) {
            if (!rows.isEmpty())
                ed.setStore(rows.first().value(QStringLiteral("mdbh")).toString());
        });
    });
    m_bind->refresh();
    FormCreate();
}

// ---- TFMgyszl -----------------------------------------------------------------------------
TFMgyszl::TFMgyszl(int mode, const QVariantMap &args)
    : BusinessWindow(md::code::suppliers, QStringLiteral("供应商资料")), list(conn(), baseRights()), m_mode(mode)
{
    setObjectName(QStringLiteral("TFMgyszl"));
    setArguments(args);
    addDataset(&list.RFgyszl);
    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    auto *sbInsert = addButton(bar, QStringLiteral("新加(N)"), QStringLiteral("sbInsert"));
    auto *sbEdit = addButton(bar, QStringLiteral("修改(E)"), QStringLiteral("sbEdit"));
    auto *sbSelect = addButton(bar, QStringLiteral("选中"), QStringLiteral("sbSelect"));
    auto *sbRefresh = addButton(bar, QStringLiteral("刷新"), QStringLiteral("sbRefresh"));
    auto *sbExport = addButton(bar, QStringLiteral("导出"), QStringLiteral("btExcel"));
    bar->addWidget(new QLabel(QStringLiteral("状态")));
    m_status = new QComboBox;
    m_status->setObjectName(QStringLiteral("cbzt"));
    m_status->addItems(md::statusItems());
    bar->addWidget(m_status);
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    const bool pickMode = mode >= 1 && mode <= 10;
    sbInsert->setVisible(!pickMode);
    sbEdit->setVisible(!pickMode);
    sbExport->setVisible(!pickMode);
    sbSelect->setVisible(pickMode);
    list.open(mode, m_status->currentText());
    m_grid = makeGrid(this, &list.RFgyszl, &m_model, QStringLiteral("DBGrid1"), 1);
    outer->addWidget(m_grid, 1);
    connect(m_status, &QComboBox::currentTextChanged, this, &TFMgyszl::refresh);
    connect(sbRefresh, &QAbstractButton::clicked, this, &TFMgyszl::refresh);
    connect(sbInsert, &QAbstractButton::clicked, this, [this] { openEditor(true); });
    connect(sbEdit, &QAbstractButton::clicked, this, [this] { openEditor(false); });
    connect(sbSelect, &QAbstractButton::clicked, this, &TFMgyszl::choose);
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this] {
        if (m_mode == 0)
            openEditor(false);
        else
            choose();
    });
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            list.RFgyszl.setCurrentRow(row);
    });
    connect(sbExport, &QAbstractButton::clicked, this, [this] {
        if (haveRight(QStringLiteral("导出")) && m_grid->rowCount() > 0)
            ExportGridToExcel(m_grid);
    });
    refresh();
    resize(1000, 560);
    FormCreate();
}

void TFMgyszl::refresh()
{
    list.open(m_mode, m_status->currentText());
    showColumns(m_grid, m_model, {{QStringLiteral("qymc"), QStringLiteral("区域")},
                                  {QStringLiteral("mdmc"), QStringLiteral("门店名称")},
                                  {QStringLiteral("gysbh"), QStringLiteral("供应商编号")},
                                  {QStringLiteral("gysmc"), QStringLiteral("供应商名称")},
                                  {QStringLiteral("lxr"), QStringLiteral("联系人")},
                                  {QStringLiteral("cs"), QStringLiteral("城市")},
                                  {QStringLiteral("dh"), QStringLiteral("电话")},
                                  {QStringLiteral("sj"), QStringLiteral("手机")},
                                  {QStringLiteral("cz"), QStringLiteral("传真")},
                                  {QStringLiteral("dz"), QStringLiteral("地址")},
                                  {QStringLiteral("ty"), QStringLiteral("停用")},
                                  {QStringLiteral("in_time"), QStringLiteral("创建时间")},
                                  {QStringLiteral("in_by"), QStringLiteral("创建人")}});
}

void TFMgyszl::choose()
{
    if (m_mode < 1 || m_mode > 10)
        return;
    const int row = m_grid->currentSourceRow();
    if (row >= 0) {
        QVariantMap m;
        for (int c = 0; c < list.RFgyszl.columnCount(); ++c)
            m.insert(list.RFgyszl.columns()[c].name.toLower(), list.RFgyszl.value(row, c));
        if (m_chosen)
            m_chosen({m});
    }
    accept();
}

void TFMgyszl::openEditor(bool fresh)
{
    if (m_mode != 0)
        return;
    QString id;
    if (fresh) {
        if (!haveRight(QStringLiteral("新建")))
            return;
    } else {
        const int row = m_grid->currentSourceRow();
        if (row < 0)
            return;
        list.RFgyszl.setCurrentRow(row);
        if (!list.mayEdit())
            return;
        id = list.RFgyszl.value(row, QStringLiteral("ID")).toString();
    }
    auto *ed = new TFMgyszl_edit(id, this);
    ed->setAttribute(Qt::WA_DeleteOnClose);
    connect(ed, &QDialog::finished, this, &TFMgyszl::refresh);
    ed->open();
}

// ---- TFMgyszl_edit ------------------------------------------------------------------------
TFMgyszl_edit::TFMgyszl_edit(const QString &id, QWidget *parent)
    : BusinessWindow(md::code::suppliers, QStringLiteral("编辑供应商"), parent), ed(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMgyszl_edit"));
    addDataset(&ed.RFgyszl);
    m_bind = new FieldBinder(&ed.RFgyszl, this);
    m_bind->setGuard([this] { return ed.beginEdit(); });
    ed.open(id);
    const QStringList types = ed.types.texts(QStringLiteral("mc"));
    const QStringList banks = ed.banks.texts(QStringLiteral("mc"));
    auto *outer = new QVBoxLayout(body());
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("PageControl1"));
    auto *p1 = new QWidget;
    auto *g1 = new QGridLayout(p1);
    FormGrid f1(g1, 2);
    f1.add(QStringLiteral("供应商名称"), m_bind->line(QStringLiteral("gysmc"), QStringLiteral("Egysmc")));
    f1.add(QStringLiteral("供应商简称"), m_bind->line(QStringLiteral("gysjc"), QStringLiteral("Egysjc")));
    f1.add(QStringLiteral("经营品牌"), m_bind->memo(QStringLiteral("jypp"), QStringLiteral("Mjypp")), 2);
    f1.add(QStringLiteral("省份"), m_bind->combo(QStringLiteral("sf"), QStringLiteral("Csf"), md::SupplierEditor::provinces()));
    f1.add(QStringLiteral("联系人"), m_bind->line(QStringLiteral("lxr"), QStringLiteral("Elxr")));
    f1.add(QStringLiteral("电话"), m_bind->line(QStringLiteral("dh"), QStringLiteral("Edh")));
    f1.add(QStringLiteral("传真"), m_bind->line(QStringLiteral("cz"), QStringLiteral("Ecz")));
    f1.add(QStringLiteral("城市"), m_bind->line(QStringLiteral("cs"), QStringLiteral("Ecs")));
    f1.add(QStringLiteral("手机"), m_bind->line(QStringLiteral("sj"), QStringLiteral("Esj")));
    f1.add(QStringLiteral("邮编"), m_bind->line(QStringLiteral("yb"), QStringLiteral("Eyb")));
    f1.add(QStringLiteral("电子邮件"), m_bind->line(QStringLiteral("dzyj"), QStringLiteral("Edzyj")));
    f1.add(QStringLiteral("地址"), m_bind->line(QStringLiteral("dz"), QStringLiteral("Edz")), 2);
    f1.add(QStringLiteral("供应商编号"), m_bind->line(QStringLiteral("gysbh"), QStringLiteral("Egysbh"), true));
    auto *region = new QLineEdit;
    region->setObjectName(QStringLiteral("Eqymc"));
    region->setReadOnly(true);
    const qint64 qy = ed.RFgyszl.isEmpty() ? 0 : ed.RFgyszl.value(QStringLiteral("qy")).toLongLong();
    for (int r = 0; r < ed.regions.rowCount(); ++r)
        if (ed.regions.value(r, QStringLiteral("FTreeKeyID")).toLongLong() == qy)
            region->setText(ed.regions.value(r, QStringLiteral("FGroupCaption")).toString());
    f1.add(QStringLiteral("区域"), region);
    tabs->addTab(p1, QStringLiteral("联系信息"));
    auto *p2 = new QWidget;
    auto *g2 = new QGridLayout(p2);
    FormGrid f2(g2, 2);
    f2.add(QStringLiteral("公司类型"), m_bind->combo(QStringLiteral("gslx"), QStringLiteral("Cgslx"), types));
    f2.add(QStringLiteral("经营类别"), m_bind->combo(QStringLiteral("jylb"), QStringLiteral("Cjylb"), md::SupplierEditor::businessKinds()));
    f2.add(QStringLiteral("开户行"), m_bind->combo(QStringLiteral("kfh"), QStringLiteral("Ckfh"), banks));
    f2.add(QStringLiteral("企业代号"), m_bind->line(QStringLiteral("qydh"), QStringLiteral("Eqydh")));
    f2.add(QStringLiteral("纳税号"), m_bind->line(QStringLiteral("nsh"), QStringLiteral("Ensh")));
    f2.add(QStringLiteral("帐号"), m_bind->line(QStringLiteral("kfhzh"), QStringLiteral("Ekfhzh")));
    f2.add(QStringLiteral("信用额度"), m_bind->line(QStringLiteral("xyed"), QStringLiteral("Exyed")));
    f2.add(QStringLiteral("备注"), m_bind->line(QStringLiteral("bz"), QStringLiteral("Ebz")));
    f2.add(QStringLiteral("创建时间"), m_bind->line(QStringLiteral("in_time"), QStringLiteral("Ein_time"), true));
    f2.add(QStringLiteral("创建人"), m_bind->line(QStringLiteral("in_by"), QStringLiteral("Ein_by"), true));
    f2.add(QStringLiteral("修改时间"), m_bind->line(QStringLiteral("up_time"), QStringLiteral("Eup_time"), true));
    f2.add(QStringLiteral("修改人"), m_bind->line(QStringLiteral("up_by"), QStringLiteral("Eup_by"), true));
    tabs->addTab(p2, QStringLiteral("其它信息"));
    outer->addWidget(tabs);
    auto *below = new QGridLayout;
    FormGrid f3(below, 2);
    f3.add(QStringLiteral("期初应付"), m_bind->line(QStringLiteral("qcyf"), QStringLiteral("Eqcyf")));
    f3.add(QStringLiteral("停用"), m_bind->flag(QStringLiteral("ty"), QStringLiteral("Cty"), QStringLiteral("停用")));
    outer->addLayout(below);
    auto *bar = new QHBoxLayout;
    connect(addButton(bar, QStringLiteral("新加(N)"), QStringLiteral("sbInsert")), &QAbstractButton::clicked,
            this, [this] { ed.append(); });
    connect(addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave")), &QAbstractButton::clicked,
            this, [this] { ed.save(); });
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    m_bind->refresh();
    FormCreate();
}

// ---- TFMppssgys ---------------------------------------------------------------------------
TFMppssgys::TFMppssgys(const QVariantMap &args)
    : BusinessWindow(md::code::brandSuppliers, QStringLiteral("品牌所属供应商")), list(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMppssgys"));
    setArguments(args);
    addDataset(&list.RFspzl);
    addDataset(&list.types);
    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("类型")));
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("cblx"));
    bar->addWidget(m_type);
    auto *sbEdit = addButton(bar, QStringLiteral("修改(E)"), QStringLiteral("sbEdit"));
    auto *sbExport = addButton(bar, QStringLiteral("导出"), QStringLiteral("btExcel"));
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    list.openTypes();
    fillCombo(m_type, list.types, QStringLiteral("mc"));
    if (m_type->count() > 0)
        m_type->setCurrentIndex(0);
    list.open(m_type->currentText());
    m_grid = makeGrid(this, &list.RFspzl, &m_model, QStringLiteral("DBGrid1"), 1);
    outer->addWidget(m_grid, 1);
    connect(m_type, &QComboBox::currentTextChanged, this, &TFMppssgys::refresh);
    connect(sbEdit, &QAbstractButton::clicked, this, &TFMppssgys::openEditor);
    connect(m_grid, &DataGrid::rowDoubleClicked, this, &TFMppssgys::openEditor);
    connect(sbExport, &QAbstractButton::clicked, this, [this] {
        if (list.mayExport() && m_grid->rowCount() > 0)
            ExportGridToExcel(m_grid);
    });
    refresh();
    resize(760, 520);
    FormCreate();
}

void TFMppssgys::refresh()
{
    list.open(m_type->currentText());
    showColumns(m_grid, m_model, {{QStringLiteral("ppmc"), QStringLiteral("品牌/品名")},
                                  {QStringLiteral("mdmc"), QStringLiteral("供应商")}});
}

void TFMppssgys::openEditor()
{
    const int row = m_grid->currentSourceRow();
    if (row < 0)
        return;
    if (!list.mayEdit())
        return;
    auto *ed = new TFMppssgys_edit(list.RFspzl.value(row, QStringLiteral("ID")).toString(), this);
    ed->setAttribute(Qt::WA_DeleteOnClose);
    connect(ed, &QDialog::finished, this, &TFMppssgys::refresh);
    ed->open();
}

TFMppssgys_edit::TFMppssgys_edit(const QString &id, QWidget *parent)
    : BusinessWindow(md::code::brandSuppliers, QStringLiteral("编辑-品牌所属供应商"), parent), ed(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMppssgys_edit"));
    addDataset(&ed.RFspzl);
    ed.open(id);
    auto *outer = new QVBoxLayout(body());
    auto *form = new QGridLayout;
    FormGrid f(form, 1);
    auto *name = new QLineEdit(ed.RFspzl.isEmpty() ? QString() : ed.RFspzl.value(QStringLiteral("ppmc")).toString());
    name->setObjectName(QStringLiteral("Eppmc"));
    name->setReadOnly(true);
    f.add(QStringLiteral("品牌/品名"), name);
    m_box = new QComboBox;
    m_box->setObjectName(QStringLiteral("Cgysbh"));
    for (int r = 0; r < ed.suppliers.rowCount(); ++r)
        m_box->addItem(ed.suppliers.value(r, QStringLiteral("gysbh")).toString() + QStringLiteral("  ")
                           + ed.suppliers.value(r, QStringLiteral("gysmc")).toString(),
                       ed.suppliers.value(r, QStringLiteral("gysbh")));
    const QString current = ed.RFspzl.isEmpty() ? QString() : ed.RFspzl.value(QStringLiteral("gysbh")).toString();
    m_box->setCurrentIndex(m_box->findData(current));
    connect(m_box, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            ed.setSupplier(m_box->itemData(i).toString());
    });
    f.add(QStringLiteral("供应商"), m_box);
    outer->addLayout(form);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave")), &QAbstractButton::clicked,
            this, [this] { ed.save(); });
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    resize(420, 160);
    FormCreate();
}

// ---- TFMsjzd ------------------------------------------------------------------------------
TFMsjzd::TFMsjzd(const QVariantMap &args)
    : BusinessWindow(md::code::dictionary, QStringLiteral("数据字典")), book(conn(), baseRights())
{
    setObjectName(QStringLiteral("TFMsjzd"));
    setArguments(args);
    addDataset(&book.groups);
    addDataset(&book.items);
    book.open();
    auto *outer = new QVBoxLayout(body());
    auto *bar = new QHBoxLayout;
    auto *sbInsert = addButton(bar, QStringLiteral("新加(N)"), QStringLiteral("sbInsert"));
    auto *sbSave = addButton(bar, QStringLiteral("保存(C)"), QStringLiteral("sbSave"));
    auto *sbCancel = addButton(bar, QStringLiteral("取消"), QStringLiteral("sbCancel"));
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    auto *split = new QHBoxLayout;
    // Groups: only ADMIN edits them (kind 3 editable, else kind 0 read-only).
    m_groups = makeGrid(this, &book.groups, &m_groupModel, QStringLiteral("DBGrid1"), book.mayEditGroups() ? 3 : 0);
    m_items = makeGrid(this, &book.items, &m_itemModel, QStringLiteral("DBGrid2"), 4);
    // Typing into an item checks (809, "修改") first.
    auto *guarded = new GuardedModel(&book.items, [this] { return book.beginItemEdit(); }, this);
    guarded->setSourceModel(m_itemModel);
    m_items->setModel(guarded);
    setGridTag(m_items, 4);
    split->addWidget(m_groups, 1);
    split->addWidget(m_items, 2);
    outer->addLayout(split, 1);
    showColumns(m_groups, m_groupModel, {{QStringLiteral("fmc"), QStringLiteral("项目名称")}});
    auto itemCols = [this] {
        showColumns(m_items, m_itemModel, {{QStringLiteral("mc"), QStringLiteral("分类名称")},
                                           {QStringLiteral("ty"), QStringLiteral("停用")}});
    };
    itemCols();
    if (book.mayEditGroups()) {
        m_groups->view()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_groups->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
            QMenu menu;
            menu.addAction(QStringLiteral("添加项目"), this, [this] { book.addGroup(); });
            menu.addAction(QStringLiteral("保存项目"), this, [this] { book.saveGroups(); });
            menu.exec(m_groups->view()->viewport()->mapToGlobal(p));
        });
    }
    connect(m_groups, &DataGrid::currentRowChanged, this, [this, itemCols](int row) {
        if (row < 0 || row == book.groups.currentRow())
            return;
        if (book.mayEditGroups() && md::isEditing(book.groups))
            book.saveGroups();
        book.groups.setCurrentRow(row);
        book.loadItems();
        itemCols();
        syncButtons();
    });
    connect(sbInsert, &QAbstractButton::clicked, this, [this] {
        if (book.addItem()) {
            m_items->setCurrentSourceRow(book.items.currentRow());
            m_items->view()->setFocus();
        }
        syncButtons();
    });
    connect(sbSave, &QAbstractButton::clicked, this, [this] {
        book.saveItems();
        syncButtons();
    });
    connect(sbCancel, &QAbstractButton::clicked, this, [this] {
        book.cancelItem();
        syncButtons();
    });
    connect(&book.items, &Dataset::rowChanged, this, [this] { syncButtons(); });
    // Leaving a column posts the pending item; for ADMIN it also saves a pending group.
    connect(m_items->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now, const QModelIndex &before) {
                if (before.isValid() && now.column() != before.column() && md::isEditing(book.items)) {
                    md::postShowing(book.items);
                    syncButtons();
                }
            });
    connect(m_groups->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now, const QModelIndex &before) {
                if (before.isValid() && now.column() != before.column() && book.mayEditGroups()
                    && (md::isEditing(book.groups) || book.groups.hasChanges()))
                    book.saveGroups();
            });
    syncButtons();
    resize(760, 520);
    FormCreate();
}

void TFMsjzd::syncButtons()
{
    const bool editing = md::isEditing(book.items) || book.items.hasChanges();
    findChild<QWidget *>(QStringLiteral("sbInsert"))->setEnabled(!md::isEditing(book.items));
    findChild<QWidget *>(QStringLiteral("sbSave"))->setEnabled(editing);
    findChild<QWidget *>(QStringLiteral("sbCancel"))->setEnabled(md::isEditing(book.items));
}

// ---- Pickers ------------------------------------------------------------------------------
namespace {
// Shows the IsSelect column as a check box.
class CheckColumnModel : public QIdentityProxyModel {
public:
    CheckColumnModel(md::PickerList *p, QObject *parent) : QIdentityProxyModel(parent), m_p(p) {}
    int selColumn() const { return m_p->rows.indexOf(QStringLiteral("IsSelect")); }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (i.column() == selColumn()) {
            if (role == Qt::CheckStateRole)
                return m_p->rows.value(i.row(), i.column()).toString() == QStringLiteral("Y") ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return QVariant();
        }
        return QIdentityProxyModel::data(i, role);
    }
    bool setData(const QModelIndex &i, const QVariant &v, int role) override
    {
        if (i.column() == selColumn() && role == Qt::CheckStateRole) {
            m_p->toggle(i.row());
            emit dataChanged(i, i);
            return true;
        }
        return false;
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (i.column() == selColumn())
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
private:
    md::PickerList *m_p;
};
} // namespace

OrgPicker::OrgPicker(md::PickerList::Kind kind, int mode, const QString &regionKey, PickCallback chosen,
                     const QString &caption)
    : BusinessWindow(QString(), caption), picker(conn(), baseRights(), kind, mode, regionKey),
      m_chosen(std::move(chosen))
{
    addDataset(&picker.rows);
    picker.open();
    auto *outer = new QVBoxLayout(body());
    auto *dsModel = new DatasetModel(&picker.rows, this);
    dsModel->setReadOnly(true);
    m_model = new CheckColumnModel(&picker, this);
    static_cast<CheckColumnModel *>(m_model)->setSourceModel(dsModel);
    m_grid = new DataGrid(body());
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setModel(m_model);
    m_grid->setup(true, true, false);
    outer->addWidget(m_grid, 1);
    Cols cols{{QStringLiteral("IsSelect"), QStringLiteral("选择")}};
    if (kind == md::PickerList::Stores)
        cols << qMakePair(QStringLiteral("qymc"), QStringLiteral("区域")) << qMakePair(QStringLiteral("mdbh"), QStringLiteral("门店编号"))
             << qMakePair(QStringLiteral("mdmc"), QStringLiteral("门店名称")) << qMakePair(QStringLiteral("bzsm"), QStringLiteral("门店类型"));
    else if (kind == md::PickerList::Warehouses)
        cols << qMakePair(QStringLiteral("qymc"), QStringLiteral("区域")) << qMakePair(QStringLiteral("ckbh"), QStringLiteral("仓库编号"))
             << qMakePair(QStringLiteral("ckmc"), QStringLiteral("仓库名称"));
    else
        cols << qMakePair(QStringLiteral("mdmc"), QStringLiteral("门店名称")) << qMakePair(QStringLiteral("gh"), QStringLiteral("工号"))
             << qMakePair(QStringLiteral("xm"), QStringLiteral("姓名"));
    if (!picker.multi())
        cols.removeFirst();
    showColumns(m_grid, dsModel, cols);
    m_grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu;
        menu.addAction(QStringLiteral("全选"), this, [this] { picker.markAll(); });
        menu.addAction(QStringLiteral("反选"), this, [this] { picker.unmarkMarked(); });
        menu.exec(m_grid->view()->viewport()->mapToGlobal(p));
    });
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            picker.rows.setCurrentRow(row);
    });
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            picker.rows.setCurrentRow(row);
        choose();
    });
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    connect(addButton(bar, QStringLiteral("选中"), QStringLiteral("sbSelect")), &QAbstractButton::clicked,
            this, &OrgPicker::choose);
    connect(addButton(bar, QStringLiteral("关闭(X)"), QStringLiteral("sbClose")), &QAbstractButton::clicked,
            this, &QDialog::reject);
    outer->addLayout(bar);
    resize(560, 480);
    FormCreate();
}

void OrgPicker::choose()
{
    const int row = m_grid->currentSourceRow();
    if (row >= 0)
        picker.rows.setCurrentRow(row);
    const PickedRows rows = picker.chosen();
    if (m_chosen && !rows.isEmpty())
        m_chosen(rows);
    accept();
}

TFMmdxxxz::TFMmdxxxz(int mode, const QString &regionKey, PickCallback chosen)
    : OrgPicker(md::PickerList::Stores, mode, regionKey, std::move(chosen), QStringLiteral("门店信息选择"))
{
    setObjectName(QStringLiteral("TFMmdxxxz"));
}

TFMckxxxz::TFMckxxxz(int mode, PickCallback chosen)
    : OrgPicker(md::PickerList::Warehouses, mode, QString(), std::move(chosen), QStringLiteral("仓库信息选择"))
{
    setObjectName(QStringLiteral("TFMckxxxz"));
}

TFMygxxxz::TFMygxxxz(int mode, PickCallback chosen)
    : OrgPicker(md::PickerList::Employees, mode, QString(), std::move(chosen), QStringLiteral("员工信息选择"))
{
    setObjectName(QStringLiteral("TFMygxxxz"));
}

// ---- Registry -----------------------------------------------------------------------------
void registerMasterdataWindows(WindowRegistry &r)
{
    r.registerWindow(md::code::company, QStringLiteral("公司资料"),
                     [](const QVariantMap &a) { return new TFMgszl(a); });
    r.registerWindow(md::code::employees, QStringLiteral("员工资料"),
                     [](const QVariantMap &a) { return new TFMygzl(a); });
    r.registerWindow(md::code::suppliers, QStringLiteral("供应商资料"),
                     [](const QVariantMap &a) { return new TFMgyszl(a.value(QStringLiteral("mode")).toInt(), a); });
    r.registerWindow(md::code::brandSuppliers, QStringLiteral("品牌所属供应商"),
                     [](const QVariantMap &a) { return new TFMppssgys(a); });
    r.registerWindow(md::code::stores, QStringLiteral("门店资料"),
                     [](const QVariantMap &a) { return new TFMmdzl(a); });
    r.registerWindow(md::code::warehouses, QStringLiteral("仓库资料"),
                     [](const QVariantMap &a) { return new TFMckzl(a); });
    r.registerWindow(md::code::dictionary, QStringLiteral("数据字典"),
                     [](const QVariantMap &a) { return new TFMsjzd(a); });
    r.registerWindow(md::code::regions, QStringLiteral("区域设置"),
                     [](const QVariantMap &a) { return new TFMTreeQY(0, a); });
}

} // namespace vx

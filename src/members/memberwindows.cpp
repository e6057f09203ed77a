/*
 * Builds the member windows of menus 709 and 714 on the record books of memberdata.h and registers
 * them. The level list shows the stores in one grid and the current store's levels in a second
 * grid beneath it. The level editor binds one level row, keeps its store box in step with the
 * current row, and opens the copy dialog. That dialog reports the target store back, and the
 * editor then reloads that store. The rule list adds a delete that the server carries out, and the
 * rule editor shows the rule's fields, a category-rate grid, a store grid and two date boxes that
 * mirror the validity dates. Both editors recompute their buttons through syncButtons after the
 * changes their books signal.
 */
#include "members/memberwindows.h"

#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "data/datasetmodel.h"
#include "data/rights.h"
#include "data/showing.h"
#include "masterdata/pickers.h"
#include "workspace/kit/toolbar.h"
#include "workspace/windowregistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QVBoxLayout>

namespace vx::members {

namespace {
// Buttons and entries are found by object name, and a missing one gives null, which every caller
// checks.
QWidget *button(QWidget *w, const char *name)
{
    return w->findChild<QWidget *>(QString::fromLatin1(name));
}

// Unsaved work: "新加(N)" off, "保存(C)" on; none: the other way round.
void showPending(QWidget *editor, bool pending)
{
    if (QWidget *w = button(editor, "sbInsert"))
        w->setEnabled(!pending);
    if (QWidget *w = button(editor, "sbSave"))
        w->setEnabled(pending);
}

// A grid's context-menu entry: named, so keys and tests reach it as the menu does.
QAction *menuEntry(QWidget *grid, const QString &name, const QString &text, std::function<void()> fn)
{
    // The action belongs to the grid. ActionsContextMenu makes the grid's right-click menu list
    // its actions, so each call adds one more entry.
    auto *a = new QAction(text, grid);
    a->setObjectName(name);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid->addAction(a);
    QObject::connect(a, &QAction::triggered, grid, std::move(fn));
    return a;
}

// A store box with the columns 编号 and 名称, filtered as one types (anywhere in the text).
void fillStoreBox(QComboBox *box, const Dataset &stores, bool byName)
{
    box->clear();
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (int r = 0; r < stores.rowCount(); ++r) {
        const QString code = stores.value(r, QStringLiteral("mdbh")).toString().trimmed();
        const QString name = stores.value(r, QStringLiteral("mdmc")).toString().trimmed();
        // The item data is always the trimmed store code, while the text is either the name alone
        // (byName) or "code  name". showStore's findData and storeChosen's itemData rely on that
        // code.
        box->addItem(byName ? name : code + QStringLiteral("  ") + name, code);
    }
    auto *completer = new QCompleter(box->model(), box);
    // Typing "01" offers every item whose text contains "01" anywhere, in any letter case.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    box->setCompleter(completer);
    // The box starts with nothing chosen.
    box->setCurrentIndex(-1);
}

const ListDesc kLevelList{.objectName = "TFMjfyhysd",
                          .columns = "qymc 区域|mdbh 门店编号|mdmc 门店名称",
                          .buttons = kInsert | kEdit | kRefresh,
                          .gridTag = 0,
                          .size = {720, 560}};

const ListDesc kRuleList{.objectName = "TFMspjfsd",
                         .columns = "ksrq 开始日期|jsrq 结束日期|qymc 区域|qysm 区域说明",
                         .buttons = kInsert | kEdit | kRefresh | kExport,
                         .size = {820, 520}};
} // namespace

// ---- TFMjfyhysd ---------------------------------------------------------------------------

TFMjfyhysd::TFMjfyhysd(const QVariantMap &args)
    : RecordListWindow(std::make_unique<LevelList>(rfConn()), kLevelList,
                       [](const QString &store, QWidget *parent) { return new TFMjfyhysd_edit(store, parent); })
{
    setArguments(args);
    // The levels dataset is registered with the window. Its grid goes under the store grid in a
    // vertical splitter that takes the store grid's place in the layout.
    addDataset(&list().levels);
    m_levels = makeGrid(this, &list().levels, QStringLiteral("DBGrid2"), 0, QStringLiteral("mc 会员卡类别|jfsj 累计金额升级"));
    auto *split = new QSplitter(Qt::Vertical, body());
    content()->replaceWidget(grid(), split);
    split->addWidget(grid());
    split->addWidget(m_levels);
    // The levels follow the store row whenever it moves or the rows reload. A failure is logged
    // under "刷新失败" instead of ending the window, and the first call shows the first store's levels
    // at opening.
    auto follow = [this] { runLogged(QStringLiteral("刷新失败"), [this] { list().showLevels(); }); };
    connect(&list().rows, &Dataset::currentChanged, this, follow);
    connect(&list().rows, &Dataset::reset, this, follow);
    follow();
    FormCreate();
}

// ---- TFMjfyhysd_edit ----------------------------------------------------------------------

namespace {
EditorDesc levelEditorDesc(QComboBox *store)
{
    // The store box comes in as a widget field so that the form places it, and the constructor
    // finds it again by the name Cmdbh.
    return EditorDesc{
        .objectName = "TFMjfyhysd_edit",
        .title = "会员卡升级编辑",
        .pages = {{{}, {{{.field = "kfl", .label = "会员卡类", .kind = FormField::Combo},
                         {"jfsj", "累计金额升级"}},
                        {{.field = "mdbh", .label = "选择门店", .kind = FormField::Widget, .span = 2, .widget = store}},
                        {{"in_by", "创建人", FormField::ReadOnly}, {"in_time", "创建时间", FormField::ReadOnly}},
                        {{"up_by", "修改人", FormField::ReadOnly}, {"up_time", "修改时间", FormField::ReadOnly}}}}},
        .buttons = kInsert | kSave,
        .gridColumns = "mc 会员卡|jfsj 累计金额升级",
        .gridTag = 0,
        .size = {620, 520}};
}

QComboBox *newStoreBox()
{
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("Cmdbh"));
    box->setMinimumWidth(260);
    return box;
}
} // namespace

TFMjfyhysd_edit::TFMjfyhysd_edit(const QString &store, QWidget *parent)
    : RecordEditorWindow(std::make_unique<LevelEditor>(rfConn()), levelEditorDesc(newStoreBox()), parent)
{
    m_store = findChild<QComboBox *>(QStringLiteral("Cmdbh"));
    // Order matters here: openRecord loads levelList and stores, and both the level choices and
    // the store box are filled from them afterwards.
    addDataset(&ed().levelList);
    addDataset(&ed().stores);
    openRecord(store);
    // The texts are the level names (mc) and the values are the codes (bh), row for row, so kfl
    // holds a code while the combo shows a name.
    Choices levels{ed().levelList.texts(QStringLiteral("mc")), {}};
    for (int r = 0; r < ed().levelList.rowCount(); ++r)
        levels.values << ed().levelList.value(r, QStringLiteral("bh"));
    binder()->setChoices(QStringLiteral("kfl"), levels);
    // numberValue turns an empty threshold box into null. The validator lets only digits and one
    // "." be typed, for example "1200.5".
    binder()->setConverter(QStringLiteral("jfsj"), [](const QString &t) { return numberValue(t); });
    if (auto *e = qobject_cast<QLineEdit *>(binder()->control(QStringLiteral("jfsj"))))
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*\\.?\\d*")), e));
    fillStoreBox(m_store, ed().stores, false);
    connect(m_store, &QComboBox::activated, this, &TFMjfyhysd_edit::storeChosen);

    // Delete and copy are created and then placed at toolbar positions 2 and 3. Each action ends
    // with a binder refresh and syncButtons, because the book's rows have changed.
    auto *del = addButton(toolbar(), QStringLiteral("sbDelete"), QStringLiteral("删除"), [this] {
        ed().deleteStore();
        binder()->refresh();
        syncButtons();
    });
    auto *copy = addButton(toolbar(), QStringLiteral("sbCopy"), QStringLiteral("复制"), [this] { openCopy(); });
    toolbar()->insertWidget(2, del);
    toolbar()->insertWidget(3, copy);
    menuEntry(grid(), QStringLiteral("acAddCards"), QStringLiteral("加入会员卡"), [this] {
        ed().addCards();
        binder()->refresh();
        syncButtons();
    });
    menuEntry(grid(), QStringLiteral("acDeleteRow"), QStringLiteral("删除行"), [this] {
        ed().deleteRow();
        binder()->refresh();
        syncButtons();
    });
    auto follow = [this] {
        showStore();
        syncButtons();
    };
    // Moving, editing or reloading a row shows that row's store in the box and recomputes the
    // buttons.
    connect(&ed().rows, &Dataset::currentChanged, this, follow);
    connect(&ed().rows, &Dataset::rowChanged, this, follow);
    connect(&ed().rows, &Dataset::reset, this, follow);
    showStore();
    syncButtons();
    // A new row is typed from its threshold.
    auto focusThreshold = [this] {
        if (ed().isEditing())
            binder()->control(QStringLiteral("jfsj"))->setFocus();
    };
    // After "新加(N)" the cursor lands in the threshold box, but only while the book is editing. The
    // call at opening covers the new row that an empty store starts with.
    connect(static_cast<QAbstractButton *>(button(this, "sbInsert")), &QAbstractButton::clicked, this, focusThreshold);
    focusThreshold();
    FormCreate();
}

void TFMjfyhysd_edit::showStore()
{
    // findData gives -1 for a store that is not in the box, which clears the shown choice.
    // setCurrentIndex does not emit activated, so showing a store never calls storeChosen.
    const int at = m_store->findData(ed().currentStore());
    if (m_store->currentIndex() != at)
        m_store->setCurrentIndex(at);
}

void TFMjfyhysd_edit::storeChosen(int index)
{
    if (index < 0)
        return;
    // fillStore reloads the chosen store's rows and adds window-only rows for the levels it lacks.
    // A failure is reported through runShowing.
    runShowing(QStringLiteral("读取门店会员积分失败"), [&] { ed().fillStore(m_store->itemData(index).toString()); });
    binder()->refresh();
    syncButtons();
}

void TFMjfyhysd_edit::loadStore(const QString &store)
{
    // Called back by the copy dialog with the target store, whose rows then replace the shown
    // ones.
    runLogged(QStringLiteral("刷新失败"), [&] { ed().openStore(store); });
    binder()->refresh();
    syncButtons();
}

void TFMjfyhysd_edit::openCopy()
{
    // The dialog opens only with the "新建" right and at least one row, and only after the current
    // row is stored. If storeRow refuses, for example because the store already has that level,
    // nothing opens. The source store goes in as djmd.
    if (!haveRight(QStringLiteral("新建")) || ed().rows.isEmpty() || !ed().storeRow())
        return;
    auto *d = new TFMhyjffz({{QStringLiteral("djid"), QString()}, {QStringLiteral("djmd"), ed().currentStore()}},
                            [this](const QString &target) { loadStore(target); }, this);
    // open() makes the dialog modal without blocking this call, and the dialog is freed when it
    // closes.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
}

void TFMjfyhysd_edit::syncButtons()
{
    // The work counts as pending while a row is being edited or the rows hold unsaved changes.
    showPending(this, ed().isEditing() || ed().rows.hasChanges());
    // The level and the store are chosen on a new row only; a stored row changes its threshold.
    const bool fresh = ed().currentIsNew();
    m_store->setEnabled(fresh);
    if (QWidget *w = binder()->control(QStringLiteral("kfl")))
        w->setEnabled(fresh);
}

// ---- TFMhyjffz ----------------------------------------------------------------------------

TFMhyjffz::TFMhyjffz(const QVariantMap &args, std::function<void(const QString &)> done, QWidget *parent)
    : BusinessWindow(kMenuLevels, QStringLiteral("积分复制"), parent), m_copy(rfConn()), m_done(std::move(done))
{
    setObjectName(QStringLiteral("TFMhyjffz"));
    setArguments(args);
    // The dialog stays above the editor that opened it.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto *lay = new QVBoxLayout(body());
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("选择新门店")));
    m_box = new QComboBox;
    m_box->setObjectName(QStringLiteral("Cmd"));
    m_box->setMinimumWidth(220);
    row->addWidget(m_box, 1);
    lay->addLayout(row);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    addButton(bar, QStringLiteral("btOk"), QStringLiteral("确定"), [this] { confirm(); });
    addButton(bar, QStringLiteral("btCancel"), QStringLiteral("取消"), [this] { reject(); });
    lay->addLayout(bar);
    // The stores load before the box is filled, so a failed load leaves the box empty and the
    // failure logged.
    runLogged(QStringLiteral("打开门店失败"), [this] { m_copy.open(); });
    // The box shows names only, because confirm hands its text, not the item data, to LevelCopy.
    fillStoreBox(m_box, m_copy.stores, true);
    FormCreate();
}

void TFMhyjffz::confirm()
{
    QString target;
    // NoStore and Taken keep the dialog open for another choice. Copied reports the target and
    // closes. Unknown and Failed close without reporting anything.
    switch (m_copy.copy(m_box->currentText(), arguments().value(QStringLiteral("djmd")).toString(), &target)) {
    case LevelCopy::NoStore:
    case LevelCopy::Taken:
        return;   // the dialog stays
    case LevelCopy::Copied:
        if (m_done)
            m_done(target);
        break;
    case LevelCopy::Unknown:
    case LevelCopy::Failed:
        break;
    }
    accept();
}

// ---- TFMspjfsd ----------------------------------------------------------------------------

TFMspjfsd::TFMspjfsd(const QVariantMap &args)
    : RecordListWindow(std::make_unique<RuleList>(rfConn()), kRuleList,
                       [](const QString &key, QWidget *parent) { return new TFMspjfsd_edit(key, parent); })
{
    setArguments(args);
    auto *del = addButton(toolbar(), QStringLiteral("btDelete"), QStringLiteral("删除"), [this] {
        // The view row is mapped to the dataset row so that the delete acts on the rule the user
        // has selected. With no selection (-1), the dataset's current row is used.
        if (grid()->currentSourceRow() >= 0)
            list().rows.setCurrentRow(grid()->currentSourceRow());
        list().deleteRule();
    });
    // The delete button goes right after the export button.
    toolbar()->insertWidget(toolbar()->indexOf(button(this, "btExcel")) + 1, del);
    FormCreate();
}

// ---- TFMspjfsd_edit -----------------------------------------------------------------------

namespace {
EditorDesc ruleEditorDesc(QDateEdit *from, QDateEdit *to)
{
    return EditorDesc{
        .objectName = "TFMspjfsd_edit",
        .title = "商品积分编辑",
        .pages = {{{}, {{{.field = "qy", .label = "区域", .kind = FormField::Combo}, {"qysm", "区域说明"}},
                        {{.field = "ksrq", .label = "开始日期", .kind = FormField::Widget, .widget = from},
                         {.field = "jsrq", .label = "结束日期", .kind = FormField::Widget, .widget = to}},
                        {{.field = "jfdh", .label = "积分对换比例(如1元=10积分,设10)", .span = 2}},
                        {{"in_by", "创建人", FormField::ReadOnly}, {"in_time", "创建时间", FormField::ReadOnly}},
                        {{"up_by", "修改人", FormField::ReadOnly}, {"up_time", "修改时间", FormField::ReadOnly}}}}},
        .buttons = kInsert | kSave,
        .size = {760, 600}};
}

QDateEdit *dateBox(const QString &name)
{
    auto *d = new QDateEdit;
    d->setObjectName(name);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    return d;
}
} // namespace

TFMspjfsd_edit::TFMspjfsd_edit(const QString &key, QWidget *parent)
    : RecordEditorWindow(std::make_unique<RuleEditor>(rfConn()),
                         ruleEditorDesc(dateBox(QStringLiteral("Eksrq")), dateBox(QStringLiteral("Ejsrq"))), parent)
{
    RuleEditor &e = ed();
    // The validity dates: picked, never typed into a half date.
    for (const QString &field : {QStringLiteral("ksrq"), QStringLiteral("jsrq")}) {
        auto *box = findChild<QDateEdit *>(QStringLiteral("E") + field);
        m_dates << box;
        // A user's pick starts the edit and writes the field. showDates runs afterwards, so when
        // beginEdit refuses, the box returns to the stored date. m_showingDates keeps showDates'
        // own setDate calls from writing back, and an empty rule set takes no date.
        connect(box, &QDateEdit::dateChanged, this, [this, field](const QDate &d) {
            if (m_showingDates || ed().rows.isEmpty())
                return;
            if (ed().beginEdit())
                ed().rows.setValue(field, d);
            showDates();
            syncButtons();
        });
    }
    // The date boxes follow the current rule, any change to its values and every reload.
    for (auto signal : {&Dataset::currentChanged, &Dataset::rowChanged})
        connect(&e.rows, signal, this, [this] { showDates(); });
    connect(&e.rows, &Dataset::reset, this, [this] { showDates(); });
    for (Dataset *ds : {&e.regions, &e.storeList, &e.categories, &e.rates, &e.shops})
        addDataset(ds);
    // The rate model is kept so that syncButtons can make the rate grid read-only.
    m_rates = makeGrid(this, &e.rates, QStringLiteral("DBGrid1"), 3, QStringLiteral("flbhm 商品分类|spjf 积分比例"), &m_rateModel);
    m_shops = makeGrid(this, &e.shops, QStringLiteral("DBGrid2"), 0, QStringLiteral("mdbh 门店编号|mdmc 门店名称"));
    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(m_rates);
    split->addWidget(m_shops);
    // The splitter goes before the last widget of the content layout and takes the spare height.
    content()->insertWidget(content()->count() - 1, split, 1);
    // The record opens only after the datasets are registered and the grids are made. The region
    // choices are built afterwards from the regions it loaded.
    openRecord(key);
    Choices regions;
    for (int r = 0; r < e.regions.rowCount(); ++r) {
        regions.texts << e.regions.value(r, QStringLiteral("qymc")).toString();
        regions.values << e.regions.value(r, QStringLiteral("qy"));
    }
    binder()->setChoices(QStringLiteral("qy"), regions);
    showDates();
    binder()->setConverter(QStringLiteral("jfdh"), [](const QString &t) { return numberValue(t); });
    // The exchange rate takes digits and one "." only.
    if (auto *box = qobject_cast<QLineEdit *>(binder()->control(QStringLiteral("jfdh"))))
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*\\.?\\d*")), box));
    menuEntry(m_shops, QStringLiteral("acAddStore"), QStringLiteral("增加门店"), [this] { pickStores(); });
    menuEntry(m_shops, QStringLiteral("acRemoveStore"), QStringLiteral("删除门店"), [this] {
        ed().removeStore();
        syncButtons();
    });
    menuEntry(m_shops, QStringLiteral("acRemoveAll"), QStringLiteral("删除全部"), [this] {
        ed().removeAllStores();
        syncButtons();
    });
    // An edit, insert or removal in the rule, its rates or its stores recomputes the buttons.
    for (Dataset *ds : {&e.rows, &e.rates, &e.shops}) {
        connect(ds, &Dataset::rowChanged, this, [this] { syncButtons(); });
        connect(ds, &Dataset::rowInserted, this, [this] { syncButtons(); });
        connect(ds, &Dataset::rowRemoved, this, [this] { syncButtons(); });
    }
    // Moving to another rule reloads its category and store rows, and a failure is logged.
    connect(&e.rows, &Dataset::currentChanged, this, [this] { runLogged(QStringLiteral("刷新失败"), [this] { ed().showDetails(); }); });
    syncButtons();
    FormCreate();
}

void TFMspjfsd_edit::showDates()
{
    m_showingDates = true;
    for (QDateEdit *box : std::as_const(m_dates)) {
        // The field name is the box's name without its first letter: "Eksrq" gives "ksrq".
        const QString field = box->objectName().mid(1);
        const QVariant v = ed().rows.isEmpty() ? QVariant() : ed().rows.value(field);
        // The field may hold a date or a date-time. A null or invalid value shows the box's
        // minimum date.
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        box->setDate(d.isValid() ? d : box->minimumDate());
    }
    m_showingDates = false;
}

void TFMspjfsd_edit::pickStores()
{
    // The editor's own check comes before the picker, and the picker is limited to the rule's
    // region. Only the picked store codes are passed on, and addStores skips those already listed.
    if (!ed().mayAddStores())
        return;
    openStorePicker(2, ed().regionKey(), [this](const QList<StorePick> &picks) {
        QStringList stores;
        for (const StorePick &p : picks)
            stores << p.mdbh;
        ed().addStores(stores);
        syncButtons();
    });
}

void TFMspjfsd_edit::syncButtons()
{
    // "保存(C)" is enabled while the rule, its rates or its stores hold unsaved changes.
    showPending(this, ed().dirty());
    if (QWidget *w = binder()->control(QStringLiteral("qy")))
        w->setEnabled(ed().isNew());
    // Category rates are typed on a new rule, or with the right to change rules.
    if (m_rateModel)
        m_rateModel->setReadOnly(!(ed().isNew() || rights().haveA(kMenuRules, QStringLiteral("修改"))));
}

// ---- Registration -------------------------------------------------------------------------

void registerMemberWindows(WindowRegistry &r)
{
    // Each menu code opens its list window with the arguments it is given.
    r.registerWindow(kMenuLevels, [](const QVariantMap &a) { return new TFMjfyhysd(a); });
    r.registerWindow(kMenuRules, [](const QVariantMap &a) { return new TFMspjfsd(a); });
}

} // namespace vx::members

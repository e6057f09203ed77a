// The window kit's widgets and the menu catalogue in the program: the form builder's names and
// check boxes, a list's columns and count whatever its rows, a list + editor written from a
// description, the main window's entries and the registry against the catalogue, an entry
// without a window, and a window that cannot be opened. Offscreen, on SQLite and (VX_TEST_PG)
// PostgreSQL, also through a vxserver over HTTP.
#include "allwindows.h"
#include "common/driver.h"
#include "common/world.h"

#include "app/log.h"
#include "app/menucatalogue.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "data/dataerror.h"
#include "data/datasetmodel.h"
#include "data/showing.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "workspace/kit/recordwindows.h"
#include "workspace/mainwindow.h"
#include "workspace/windowregistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>

using namespace vx;
using namespace Qt::StringLiterals;
using vxtest::child;
using vxtest::click;
using vxtest::type;

namespace {
// W returns the shared vxtest world; the tests reach logins, rights, owner statements, prompts and
// scalar reads through it.
vxtest::World &W() { return vxtest::world(); }

// A list + editor of dictionary items, written the way docs/windows.md shows.
const RecordSpec kItems{.table = u"VX_sjzd_zb"_s, .menu = u"809"_s,
                        .list = u"select * from VX_sjzd_zb where fbh = '98'"_s,
                        .number = {}, .defaults = {{u"fbh"_s, u"98"_s}, {u"ty"_s, u"N"_s}},
                        .required = {{u"mc"_s, u"请输入名称!"_s}}, .stamps = userStamps(), .statusFilter = true};

// Editor over kItems with one page: a text box for bh, a drop-down for mc offering 甲 and 乙, and a
// Flag field for ty that becomes a check box.
class ItemEditor : public RecordEditorWindow {
public:
    ItemEditor(const QString &id, QWidget *parent)
        : RecordEditorWindow(std::make_unique<RecordBook>(rfConn(), kItems),
                             {.objectName = u"ItemEditor"_s, .title = u"编辑项目"_s,
                              .pages = {{{}, {{{u"bh"_s, u"编号"_s},
                                               {.field = u"mc"_s, .label = u"名称"_s, .kind = FormField::Combo,
                                                .choices = {{u"甲"_s, u"乙"_s}}}},
                                              {{u"ty"_s, u"停用"_s, FormField::Flag}}}}}},
                             parent)
    {
        // Opening the record in the constructor means the controls already hold its values, or
        // kItems' defaults, when a test first looks. With an empty id, ty starts unticked from the
        // default "N", and saving then creates a row.
        openRecord(id);
    }
};

// List window over kItems. The columns string holds "field title" pairs split by "|". The title
// "停用?" shows as "停用" with check-box cells. The lambda builds the editor that sbInsert opens,
// under the parent it is given.
class ItemList : public RecordListWindow {
public:
    ItemList()
        : RecordListWindow(std::make_unique<RecordBook>(rfConn(), kItems),
                           {.objectName = u"ItemList"_s, .columns = u"bh 编号|mc 名称|ty 停用?"_s},
                           [](const QString &id, QWidget *parent) { return new ItemEditor(id, parent); })
    {
    }
};

// Maps each index from visibleColumns to the source model's header text, in that order, so hidden
// columns never reach the comparisons.
QStringList shownTitles(DataGrid *grid)
{
    QStringList out;
    for (int c : grid->visibleColumns())
        out << grid->sourceModel()->headerData(c, Qt::Horizontal).toString();
    return out;
}
} // namespace

class TestKitWindows : public QObject {
    Q_OBJECT
    void backends() { vxtest::addBackendRows(); }
    // Each data-driven test calls this first. Clearing the fbh '98' rows makes the list test start
    // at a count of 0. It also lets fixed numbers such as 98101 be inserted again on the next
    // backend row.
    void start()
    {
        vxtest::useRowBackend();
        W().owner(u"delete from VX_sjzd_zb where fbh = '98'"_s);
    }

private slots:
    // A failed QCOMPARE returns before the test's own close(), so windows are closed here to keep
    // them out of the next test.
    void cleanup() { vxtest::closeWindows(); }
    void cleanupTestCase() { W().close(); }

    void formBuilderNamesAndCheckBoxes_data() { backends(); }
    void formBuilderNamesAndCheckBoxes()
    {
        start();
        W().setRights(u"U1"_s, {u"809"_s}, {u"cx"_s, u"xz"_s, u"bj"_s});
        W().login(u"U1"_s, u"MD001"_s);
        auto *ed = new ItemEditor(QString(), nullptr);
        // The editor has no parent, so deleting it on close is what frees it, whether the test or
        // cleanup closes it.
        ed->setAttribute(Qt::WA_DeleteOnClose);
        ed->show();
        // One rule names the controls: "E" + field for boxes, "C" for drop-downs and check boxes.
        QVERIFY(child<QLineEdit>(ed, u"Ebh"_s));
        QVERIFY(child<QComboBox>(ed, u"Cmc"_s));
        auto *ty = child<QCheckBox>(ed, u"Cty"_s);
        QVERIFY(ty);
        // A Y/N field is one check box with its own label: no second label beside it.
        QCOMPARE(ty->text(), u"停用"_s);
        // Every QLabel with the text 停用 is counted, so a count of 0 shows that the check box's own
        // text is the field's only caption.
        int labels = 0;
        for (QLabel *l : ed->findChildren<QLabel *>())
            labels += l->text() == u"停用"_s;
        QCOMPARE(labels, 0);
        // Unticked because kItems defaults ty to "N".
        QVERIFY(!ty->isChecked());                            // "N"
        ty->setChecked(true);
        // Ticking writes "Y" into the book's row at once, before any save.
        QCOMPARE(ed->book().rows.value(u"ty"_s).toString(), u"Y"_s);
        type(ed, u"Ebh"_s, u"98101"_s);
        child<QComboBox>(ed, u"Cmc"_s)->setCurrentText(u"乙"_s);
        click(ed, u"sbSave"_s);
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        // Joining ty and mc gives "Y" + "乙" = "Y乙", so both the flag and the drop-down's text
        // reached the table.
        QCOMPARE(W().scalar(u"select ty || mc from VX_sjzd_zb where bh = '98101'"_s).toString(), u"Y乙"_s);
        // in_by holds the logged-in user, as kItems' stamps ask.
        QCOMPARE(W().scalar(u"select in_by from VX_sjzd_zb where bh = '98101'"_s).toString(), u"U1"_s);
        ed->close();
    }

    void listColumnsAndCountWhateverTheRows_data() { backends(); }
    void listColumnsAndCountWhateverTheRows()
    {
        start();
        W().setRights(u"U1"_s, {u"809"_s}, {u"cx"_s, u"xz"_s, u"bj"_s});
        W().login(u"U1"_s, u"MD001"_s);
        auto *list = new ItemList;
        list->setAttribute(Qt::WA_DeleteOnClose);
        list->show();
        // DBGrid1 is the object name the list window gives its grid.
        auto *grid = child<DataGrid>(list, u"DBGrid1"_s);
        // No row: the list's columns all the same, titled, the count 0.
        QCOMPARE(grid->rowCount(), 0);
        QCOMPARE(shownTitles(grid), (QStringList{u"编号"_s, u"名称"_s, u"停用"_s}));
        QCOMPARE(list->statusPanel(0), u"0"_s);
        // A row added through the editor: the list is read again when it closes.
        click(list, u"sbInsert"_s);
        auto *ed = list->findChild<RecordEditorWindow *>(u"ItemEditor"_s);
        QVERIFY(ed);
        type(ed, u"Ebh"_s, u"98102"_s);
        child<QComboBox>(ed, u"Cmc"_s)->setCurrentText(u"新条目"_s);
        click(ed, u"sbSave"_s);
        QCOMPARE(W().prompts().lastText(), u"保存成功"_s);
        EditorResult result;
        // Connected before the close click, because closedWith is emitted while the editor closes;
        // connecting afterwards would miss the result.
        connect(ed, &RecordEditorWindow::closedWith, this, [&](const EditorResult &r) { result = r; });
        click(ed, u"sbClose"_s);
        // The result must say the row was created and saved, and carry a 32-character key.
        QVERIFY(result.created && result.saved && result.key.size() == 32);
        // The grid shows the new row without any refresh by the test, because the list is read
        // again when its editor closes.
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(list->statusPanel(0), u"1"_s);
        QCOMPARE(shownTitles(grid), (QStringList{u"编号"_s, u"名称"_s, u"停用"_s}));
        // 停用 shows as a check box, unticked for "N", in a read-only list.
        const int ty = grid->columnByField(u"ty"_s);
        const QModelIndex cell = grid->sourceModel()->index(0, ty);
        QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(cell.data(Qt::DisplayRole).toString().isEmpty());
        QVERIFY(!(grid->sourceModel()->flags(cell) & Qt::ItemIsUserCheckable));
        // The status filter.
        child<QComboBox>(list, u"cbzt"_s)->setCurrentText(u"已停用"_s);
        QCOMPARE(grid->rowCount(), 0);
        QCOMPARE(list->statusPanel(0), u"0"_s);
        list->close();
    }

    // Runs on the first backend only. cx is granted on every code from menuRightsEntries. Drop
    // entries must appear as captions in their parent's drop-down; every other entry must have a
    // button named "bt" + code.
    void mainWindowEntriesEqualTheCatalogue()
    {
        W().use(vxtest::backendNames().first());
        WindowRegistry registry;
        const QList<MenuEntry> rightsEntries = menuRightsEntries();
        QStringList codes;
        for (const MenuEntry &e : rightsEntries)
            codes << e.code;
        W().setRights(u"U1"_s, codes, {u"cx"_s});
        W().login(u"U1"_s, u"MD001"_s);
        TFmain main(nullptr, &registry);
        int entries = 0;
        for (const MenuEntry &e : menuCatalogue()) {
            if (e.area == MenuEntry::Drop) {
                QVERIFY2(main.dropDownCaptions(e.parent).contains(e.caption), qPrintable(e.code));
                continue;
            }
            ++entries;
            CaptionButton *b = main.entryButton(e.code);
            QVERIFY2(b, qPrintable(e.code));
            QCOMPARE(b->caption(), e.caption);
            QCOMPARE(b->objectName(), u"bt"_s + e.code);
        }
        // Both mainEntries() and the buttons matching ^bt\d+$ must equal the count of non-Drop
        // entries, so no button exists beyond the catalogue.
        QCOMPARE(mainEntries().size(), entries);
        QCOMPARE(main.findChildren<CaptionButton *>(QRegularExpression(u"^bt\\d+$"_s)).size(), entries);
    }

    void registryCodesAreInTheCatalogue()
    {
        WindowRegistry registry;
        registerAllWindows(registry);
        // More than ten codes are required, so an empty registry cannot pass the loop below with
        // nothing checked.
        QVERIFY(registry.codes().size() > 10);
        for (const QString &code : registry.codes()) {
            if (code.startsWith(u"TFM"_s))   // editors and pickers, by class name
                continue;
            QVERIFY2(isMenuCode(code), qPrintable(code));
            QCOMPARE(registry.caption(code), menuCaption(code));
        }
    }

    void brandSupplierEntryOpensInTheProgram()
    {
        W().use(vxtest::backendNames().first());
        WindowRegistry registry;
        registerAllWindows(registry);
        W().setRights(u"U1"_s, {u"104"_s, u"118"_s}, {u"cx"_s});
        W().login(u"U1"_s, u"MD001"_s);
        TFmain main(nullptr, &registry);
        QVERIFY(registry.isAvailable(u"118"_s));
        QVERIFY(main.entryButton(u"118"_s)->isEnabled());
        // Prompts raised during login are cleared, so the check after openEntry sees only what
        // opening 118 showed.
        W().prompts().clear();
        main.openEntry(u"118"_s);
        BusinessWindow *w = registry.instanceOf(u"118"_s);
        QVERIFY(w);
        QCOMPARE(w->objectName(), u"TFMppssgys"_s);
        QVERIFY(W().prompts().texts().isEmpty());
        vxtest::closeWindows();
    }

    // A row someone else changed after the editor read it: the save is refused, the user is told
    // to refresh (not a bare "保存失败"), his edit stays in the box and the other change stands.
    void editOfARowChangedMeanwhileIsRefusedClearly_data() { backends(); }
    // The owner changes K1 after the editor has read it. The save must be refused with
    // kStaleRowText, the typed 丙 must stay in the box, and the table must keep 乙.
    void editOfARowChangedMeanwhileIsRefusedClearly()
    {
        start();
        W().owner(u"insert into VX_sjzd_zb (id, fbh, bh, mc, ty) values ('K1', '98', '98201', '甲', 'N')"_s);
        W().setRights(u"U1"_s, {u"809"_s}, {u"cx"_s, u"xz"_s, u"bj"_s});
        W().login(u"U1"_s, u"MD001"_s);
        auto *ed = new ItemEditor(u"K1"_s, nullptr);
        ed->setAttribute(Qt::WA_DeleteOnClose);
        ed->show();
        // Runs after the editor is shown, so the editor's copy of K1 is already out of date when
        // the save is attempted.
        W().owner(u"update VX_sjzd_zb set mc = '乙' where id = 'K1'"_s);
        child<QComboBox>(ed, u"Cmc"_s)->setCurrentText(u"丙"_s);
        W().prompts().clear();
        click(ed, u"sbSave"_s);
        QCOMPARE(W().prompts().lastText(), kStaleRowText);
        QVERIFY(kStaleRowText.contains(u"请刷新后重新修改"_s));
        QCOMPARE(child<QComboBox>(ed, u"Cmc"_s)->currentText(), u"丙"_s);
        QCOMPARE(W().scalar(u"select mc from VX_sjzd_zb where id = 'K1'"_s).toString(), u"乙"_s);
        W().prompts().answers.clear();
        ed->close();
    }

    // The registry here holds only 118, and its factory throws DataError. openEntry must show
    // exactly one prompt, the fixed kWindowOpenFailed. The DataError message goes only to today's
    // log, as "窗口[118]打开失败：" + message, and no instance is kept.
    void windowThatCannotOpenShowsOneFixedText()
    {
        W().use(vxtest::backendNames().first());
        WindowRegistry registry;
        registry.registerWindow(u"118"_s, [](const QVariantMap &) -> BusinessWindow * {
            throw DataError(u"no such table: VX_spzl"_s);
        });
        W().setRights(u"U1"_s, {u"118"_s}, {u"cx"_s});
        W().login(u"U1"_s, u"MD001"_s);
        TFmain main(nullptr, &registry);
        W().prompts().clear();
        main.openEntry(u"118"_s);
        QCOMPARE(W().prompts().texts(), QStringList{kWindowOpenFailed});
        QCOMPARE(kWindowOpenFailed, u"窗口打开失败"_s);
        // The log file is found by today's date, the same day the failure was just written.
        QFile log(logFilePathFor(QDate::currentDate()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(u"窗口[118]打开失败：no such table: VX_spzl"_s));
        QVERIFY(!registry.instanceOf(u"118"_s));
    }
};

QTEST_MAIN(TestKitWindows)
#include "tst_kitwindows.moc"

/*
 * Tests the vx controls against QStandardItemModel data built by makeModel: the six DataGrid
 * kinds, the footer totals, the search filter and numeric sorting, the Excel export, PowerGrid
 * addressing and editing, caption buttons' Alt letters, and the small controls. Each test gets a
 * fresh ScriptedPrompter in init(), so save dialogs are answered from its queued fileNames and
 * recorded in shown. Exported .xlsx files are read back with QuaZip and QXmlStreamReader into a
 * map of cell references to values and styles. A temporary folder shared by the whole run holds
 * the exports.
 */
#include <QtTest>

#include <QDataWidgetMapper>
#include <QDir>
#include <QHeaderView>
#include <QStandardPaths>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QToolButton>
#include <QXmlStreamReader>
#include <quazip.h>
#include <quazipfile.h>

#include "app/prompter.h"
#include "controls/buttonedit.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/dateedit.h"
#include "controls/facepicture.h"
#include "controls/gridexport.h"
#include "controls/panels.h"
#include "controls/powergrid.h"
#include "controls/scrollinglabel.h"

using namespace vx;
using namespace Qt::StringLiterals;
using vx::CellKind;

namespace {

// field goes to FieldNameRole as Latin-1, type to FieldTypeRole, title to the display header as
// UTF-8.
struct Col { const char *field; FieldType type; const char *title; };

// A small stand-in for a dataset's model: typed values, and the header roles the grids read.
QStandardItemModel *makeModel(QObject *parent, const QList<Col> &cols, const QList<QVariantList> &rows)
{
    // The model is sized up front, so every cell exists before setData.
    auto *m = new QStandardItemModel(int(rows.size()), int(cols.size()), parent);
    for (int c = 0; c < cols.size(); ++c) {
        m->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(cols[c].title), Qt::DisplayRole);
        m->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(cols[c].field), FieldNameRole);
        m->setHeaderData(c, Qt::Horizontal, int(cols[c].type), FieldTypeRole);
    }
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < cols.size(); ++c)
            m->setData(m->index(r, c), rows[r].value(c), Qt::EditRole);
    return m;
}

// name, qty (Integer), price (Float), amount (Currency), id64 (LargeInt), pcs (SmallInt), rate (Bcd)
const QList<Col> kSalesCols = {
    {"spmc", FieldType::String, "品名"}, {"sl", FieldType::Integer, "数量"},
    {"dj", FieldType::Float, "单价"}, {"je", FieldType::Currency, "金额"},
    {"xh", FieldType::LargeInt, "序号"}, {"js", FieldType::SmallInt, "件数"},
    {"zk", FieldType::Bcd, "折扣"},
};

// The footer tests count on these numbers: quantities 10+9+100 = 119, prices 1.1+2.2+0.0 = 3.3,
// pieces 1+2+3 = 6, rates 0.5+0.25+0.125 = 0.875.
QList<QVariantList> salesRows()
{
    return {
        {QStringLiteral("Alpha 镜片"), 10, 1.1, 100.5, qlonglong(1), 1, 0.5},
        {QStringLiteral("beta 镜架"), 9, 2.2, 200.25, qlonglong(2), 2, 0.25},
        {QStringLiteral("Gamma 护理液"), 100, 0.0, 3.0, qlonglong(3), 3, 0.125},
    };
}

// The rows in the order the grid shows them, each given as its source-model index, so sort and
// filter results can be compared directly.
QList<int> shownSourceRows(const DataGrid &g)
{
    QList<int> out;
    for (int r = 0; r < g.rowCount(); ++r)
        out << g.sourceRowAt(r);
    return out;
}

void clickTitle(DataGrid &g, int column)
{
    QHeaderView *hh = g.view()->horizontalHeader();
    // The middle of the section in viewport coordinates; sectionViewportPosition already takes
    // horizontal scrolling into account.
    const QPoint p(hh->sectionViewportPosition(column) + hh->sectionSize(column) / 2, hh->height() / 2);
    QTest::mouseClick(hh->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

// Reads an .xlsx back: cell reference ("B2") -> text (shared strings resolved) or number text,
// and the style index of every cell.
struct Sheet {
    // Keyed by reference such as "B2"; a cell written without a v element has a style but no value
    // entry, so blanks are tested with contains().
    QMap<QString, QString> values;
    QMap<QString, int> styles;
    QString error;
};

// Returns an empty array when either the archive or the entry cannot be opened; readSheet treats
// an empty sheet as missing.
QByteArray readZipEntry(const QString &zipPath, const QString &entry)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry))
        return {};
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

Sheet readSheet(const QString &path)
{
    Sheet s;
    QStringList shared;
    {
        // Each si element's t children are joined, since rich text splits one string into several
        // runs, and the strings are appended in order so a list index equals the shared-string
        // index. A workbook without sharedStrings.xml leaves the list empty.
        QXmlStreamReader x(readZipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
        QString cur;
        bool inSi = false;
        while (!x.atEnd()) {
            x.readNext();
            // inSi keeps t elements outside a shared-string item from being collected.
            if (x.isStartElement() && x.name() == u"si") { inSi = true; cur.clear(); }
            else if (x.isStartElement() && x.name() == u"t" && inSi) cur += x.readElementText();
            else if (x.isEndElement() && x.name() == u"si") { shared << cur; inSi = false; }
        }
    }
    const QByteArray sheet = readZipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    if (sheet.isEmpty()) {
        s.error = QStringLiteral("no sheet1.xml");
        return s;
    }
    QXmlStreamReader x(sheet);
    QString ref, type;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"c") {
            // The reference and type of the c element are kept so the v element that follows is
            // filed under that cell.
            ref = x.attributes().value(QLatin1String("r")).toString();
            type = x.attributes().value(QLatin1String("t")).toString();
            // A cell without an s attribute reads as style 0.
            s.styles[ref] = x.attributes().value(QLatin1String("s")).toInt();
        } else if (x.isStartElement() && x.name() == u"v") {
            const QString v = x.readElementText();
            // Type "s" looks the number up in the shared list (an index out of range gives an
            // empty string), "b" becomes TRUE or FALSE, and every other type keeps the raw text.
            s.values[ref] = type == u"s" ? shared.value(v.toInt()) : (type == u"b" ? (v == u"1" ? "TRUE" : "FALSE") : v);
        }
    }
    return s;
}

} // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void kinds_data();
    void kinds();
    void otherTagLeavesGridAsItWas();
    void readOnlyAndEditableTyping_data();
    void readOnlyAndEditableTyping();
    void footerSums_data();
    void footerSums();
    void footerFollowsRows();
    void noTotalLabelWhenFirstColumnHidden();
    void footerAlignedWithColumns();
    void searchFiltersWhileTyping();
    void searchLooksOnlyAtVisibleColumns();
    void sortsNumbersNumerically();
    void columnsRowsAndSelection();
    void multiLineTitles();

    void exportFileName_data();
    void exportFileName();
    void exportWritesWhatIsShown();
    void exportCancelled();
    void exportStartsInDocumentsThenTheLastFolder();
    void exportKeepsLongNumbersAndOldDates();

    void cellInSelection_data();
    void cellInSelection();
    void powerGridAddressing();
    void powerGridKeyboardEntry();
    void powerGridFillAndClear();
    void powerGridAxes_data();
    void powerGridAxes();
    void powerGridQuadrants_data();
    void powerGridQuadrants();
    void powerGridCells();

    void altLetterOf_data();
    void altLetterOf();
    void altLetterPressesButton_data();
    void altLetterPressesButton();

    void scrollingLabelClickLine();
    void scrollingLabelPausesOnHover();
    void dateEditEmpty();
    void dateTimeEditEmpty();
    void dateEditBoundToField();
    void buttonEdit();
    void facePictureClick();
    void linkLabelClick();

private:
    ScriptedPrompter m_prompter;
    QTemporaryDir m_dir;
};

void TestControls::init()
{
    // A new prompter per test, so answers queued and dialogs recorded by an earlier test do not
    // carry over.
    m_prompter = ScriptedPrompter();
    setPrompter(&m_prompter);
}

// The controls stop answering through this test's prompter once the test is over.
void TestControls::cleanup() { setPrompter(nullptr); }

// ---------------------------------------------------------------- DataGrid kinds

void TestControls::kinds_data()
{
    // Kinds 0..2 are read-only and 3..5 editable; 1, 2, 4 and 5 show the search panel; only 2 and
    // 5 show the footer.
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("footer");
    QTest::addColumn<bool>("search");
    QTest::newRow("0") << 0 << true << false << false;
    QTest::newRow("1") << 1 << true << false << true;
    QTest::newRow("2") << 2 << true << true << true;
    QTest::newRow("3") << 3 << false << false << false;
    QTest::newRow("4") << 4 << false << false << true;
    QTest::newRow("5") << 5 << false << true << true;
}

void TestControls::kinds()
{
    QFETCH(int, tag);
    QFETCH(bool, readOnly);
    QFETCH(bool, footer);
    QFETCH(bool, search);
    QWidget w;
    auto *g = new DataGrid(&w);
    g->setObjectName(QStringLiteral("DBGrid1"));
    auto *m = makeModel(&w, kSalesCols, salesRows());
    g->setModel(m);
    g->setKind(tag);
    // The grid is looked up by object name, as a form would find it.
    auto *found = w.findChild<DataGrid *>(QStringLiteral("DBGrid1"));
    QVERIFY(found);
    QCOMPARE(found->isReadOnly(), readOnly);
    QCOMPARE(found->findChild<QWidget *>(QStringLiteral("searchPanel"))->isVisibleTo(found), search);
    QCOMPARE(found->findChild<QWidget *>(QStringLiteral("footer"))->isVisibleTo(found), footer);
    // Column 0 of the footer holds the total label, so it is empty exactly when no footer is
    // shown.
    QCOMPARE(found->footerText(0).isEmpty(), !footer);
    QTableView *v = found->view();
    QCOMPARE(v->verticalHeader()->defaultSectionSize(), 25);
    const QModelIndex first = found->proxyModel()->index(0, 1);
    // Editability is read from the proxy's flags on the quantity column of the first row.
    QCOMPARE(bool(found->proxyModel()->flags(first) & Qt::ItemIsEditable), !readOnly);
    QCOMPARE(v->selectionMode(), readOnly ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
    QCOMPARE(v->alternatingRowColors(), readOnly);
    if (readOnly)
        QCOMPARE(v->palette().color(QPalette::AlternateBase), QColor(226, 240, 217));
    // Writing through the grid reaches the data only in the editable kinds.
    QCOMPARE(found->proxyModel()->setData(first, 42, Qt::EditRole), !readOnly);
    QCOMPARE(m->index(0, 1).data().toInt(), readOnly ? 10 : 42);
}

void TestControls::otherTagLeavesGridAsItWas()
{
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    g.setKind(2);
    // 7 is not one of the six kinds: the grid reports 7 yet keeps everything kind 2 set up.
    g.setKind(7);
    QCOMPARE(g.kind(), 7);
    QVERIFY(g.isReadOnly());
    QVERIFY(g.hasFooter());
    QVERIFY(g.hasSearchPanel());
    // setup() applies its three flags directly; the negative kind that follows leaves them as they
    // are.
    g.setup(false, false, false);
    g.setKind(-1);
    QVERIFY(!g.isReadOnly());
    QVERIFY(!g.hasFooter());
}

void TestControls::readOnlyAndEditableTyping_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("expected");
    QTest::newRow("read-only kind 1") << 1 << QStringLiteral("Alpha 镜片");
    QTest::newRow("editable kind 4") << 4 << QStringLiteral("xyz");
}

void TestControls::readOnlyAndEditableTyping()
{
    QFETCH(int, tag);
    QFETCH(QString, expected);
    DataGrid g;
    auto *m = makeModel(&g, kSalesCols, salesRows());
    g.setModel(m);
    g.setKind(tag);
    g.resize(600, 300);
    g.show();
    // The window must be active and the view focused, or the key event would not reach the view.
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&g));
    g.view()->setFocus();
    g.view()->setCurrentIndex(g.proxyModel()->index(0, 0));
    // In an editable kind the x opens the editor and becomes its first character, so "yz" makes
    // "xyz".
    QTest::keyClick(g.view(), Qt::Key_X);             // a key starts editing where allowed
    auto *editor = g.view()->viewport()->findChild<QLineEdit *>();
    // An editor opens only in kinds 3..5.
    QCOMPARE(editor != nullptr, tag >= 3);
    if (editor) {
        QTest::keyClicks(editor, QStringLiteral("yz"));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    // The delegate commits on the next turn of the event loop.
    QTRY_COMPARE(m->index(0, 0).data().toString(), expected);
    QCOMPARE(m->rowCount(), 3);   // typing never adds a row
}

// ---------------------------------------------------------------- footer

void TestControls::footerSums_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QStringList>("expected");   // per column
    // Column 0 carries the label; the test expects no total for the Currency column (je) and the
    // LargeInt column (xh), and sums for the Integer, Float, SmallInt and Bcd columns.
    const QStringList sums = {QStringLiteral("合计"), "119", "3.3", "", "", "6", "0.875"};
    const QStringList none = {"", "", "", "", "", "", ""};
    QTest::newRow("kind 2") << 2 << sums;
    QTest::newRow("kind 5") << 5 << sums;
    QTest::newRow("kind 0") << 0 << none;
    QTest::newRow("kind 1") << 1 << none;
    QTest::newRow("kind 3") << 3 << none;
    QTest::newRow("kind 4") << 4 << none;
}

void TestControls::footerSums()
{
    QFETCH(int, tag);
    QFETCH(QStringList, expected);
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    g.setKind(tag);
    QStringList got;
    for (int c = 0; c < kSalesCols.size(); ++c)
        got << g.footerText(c);
    QCOMPARE(got, expected);
}

void TestControls::footerFollowsRows()
{
    DataGrid g;
    auto *m = makeModel(&g, kSalesCols, salesRows());
    g.setModel(m);
    g.setKind(2);
    QCOMPARE(g.footerText(1), QStringLiteral("119"));
    // 100 becomes 1: 10 + 9 + 1 = 20.
    m->setData(m->index(2, 1), 1);                           // edited
    QCOMPARE(g.footerText(1), QStringLiteral("20"));
    // The appended row has only two items; its cells are filled afterwards, and each change
    // updates the totals.
    m->appendRow({new QStandardItem(QStringLiteral("delta")), new QStandardItem});
    m->setData(m->index(3, 1), 5);                           // added
    m->setData(m->index(3, 2), 0.1);
    // 20 + 5 = 25 and 3.3 + 0.1 = 3.4.
    QCOMPARE(g.footerText(1), QStringLiteral("25"));
    QCOMPARE(g.footerText(2), QStringLiteral("3.4"));
    // Row 0 held 10 and 1.1: 25 - 10 = 15 and 3.4 - 1.1 = 2.3.
    m->removeRow(0);                                         // deleted
    QCOMPARE(g.footerText(1), QStringLiteral("15"));
    QCOMPARE(g.footerText(2), QStringLiteral("2.3"));
    // Only the beta row, with quantity 9, passes the filter.
    g.setSearchText(QStringLiteral("beta"));                 // totals follow the rows shown
    QCOMPARE(g.rowCount(), 1);
    QCOMPARE(g.footerText(1), QStringLiteral("9"));
    // clear() removes the rows and the headers, and the footer then shows nothing.
    m->clear();
    QCOMPARE(g.footerText(1), QString());
}

void TestControls::noTotalLabelWhenFirstColumnHidden()
{
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    g.setKind(5);
    // Column lookup ignores case, as "SPMC" finds the field spmc.
    g.hideColumn(QStringLiteral("SPMC"));
    // The label is not moved onto the next shown column, which keeps its own sum instead.
    QCOMPARE(g.footerText(0), QString());
    QCOMPARE(g.visibleColumns().first(), 1);
    QCOMPARE(g.footerText(1), QStringLiteral("119"));   // the first shown column keeps its sum
    g.hideColumn(QStringLiteral("sl"));
    // A hidden column shows no footer text.
    QCOMPARE(g.footerText(1), QString());
    g.showColumn(QStringLiteral("spmc"));
    QCOMPARE(g.footerText(0), QStringLiteral("合计"));
}

void TestControls::footerAlignedWithColumns()
{
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    g.setKind(2);
    // At 300 px the seven columns do not fit, so the view can scroll horizontally.
    g.resize(300, 250);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QWidget *footer = g.findChild<QWidget *>(QStringLiteral("footer"));
    QTableView *v = g.view();
    // The viewport's left edge and the footer's cell edges coincide in grid coordinates.
    auto footerLeftOf = [&](int col) {
        const QPoint origin = v->viewport()->mapTo(&g, QPoint(0, 0));
        return origin.x() + v->horizontalHeader()->sectionViewportPosition(col);
    };
    auto cellLeftOf = [&](int col) {
        return v->viewport()->mapTo(&g, v->visualRect(g.proxyModel()->index(0, col)).topLeft()).x();
    };
    QCOMPARE(footerLeftOf(2), cellLeftOf(2));
    // Scrolled to the end, the footer has to follow the horizontal offset.
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    QVERIFY(v->horizontalScrollBar()->value() > 0);
    QCOMPARE(footerLeftOf(5), cellLeftOf(5));
    // Widening column 1 shifts every column after it; the footer must shift with them.
    v->setColumnWidth(1, 140);
    QCOMPARE(footerLeftOf(3), cellLeftOf(3));
    QCOMPARE(footer->width(), g.width());
}

// ---------------------------------------------------------------- search and sort

void TestControls::searchFiltersWhileTyping()
{
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    // Kind 1 is read-only with a search panel and no footer.
    g.setKind(1);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QLineEdit *edit = g.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    QVERIFY(edit && edit->isVisible());
    QList<int> counts;
    for (const QChar ch : QStringLiteral("A")) {
        QTest::keyClicks(edit, QString(ch));
        counts << g.rowCount();
    }
    QCOMPARE(counts, QList<int>{3});                 // every name holds an "a" in some case
    QTest::keyClicks(edit, QStringLiteral("m"));     // "am": Gamma only
    QCOMPARE(g.rowCount(), 1);
    QCOMPARE(g.sourceRowAt(0), 2);
    // Two backspaces empty the search text, and every row shows again.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(g.rowCount(), 3);
    // 200.25 is the amount of source row 1, matched as the text the cell shows.
    QTest::keyClicks(edit, QStringLiteral("200.25"));   // numbers match by their text
    QCOMPARE(shownSourceRows(g), QList<int>{1});
    edit->clear();
    QInputMethodEvent ime;                           // Chinese arrives from the input method
    ime.setCommitString(QStringLiteral("镜"));
    QApplication::sendEvent(edit, &ime);
    // That character occurs in the names of rows 0 and 1 only.
    QCOMPARE(shownSourceRows(g), (QList<int>{0, 1}));

    g.setKind(0);                                    // no panel: no filter left behind
    QCOMPARE(g.rowCount(), 3);
    g.setSearchText(QStringLiteral("beta"));
    QCOMPARE(g.rowCount(), 3);
}

void TestControls::searchLooksOnlyAtVisibleColumns()
{
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    g.setKind(2);
    g.setSearchText(QStringLiteral("200.25"));
    QCOMPARE(g.rowCount(), 1);
    // je is the only column holding 200.25; once it is hidden the row no longer matches.
    g.hideColumn(QStringLiteral("je"));
    QCOMPARE(g.rowCount(), 0);
    // Showing the column again brings the row back without the text being typed again, so the
    // filter is rerun on column visibility.
    g.showColumn(QStringLiteral("je"));
    QCOMPARE(g.rowCount(), 1);
}

void TestControls::sortsNumbersNumerically()
{
    DataGrid g;
    // Text numbers in a Float column (as some drivers deliver them) still sort as numbers.
    auto *m = makeModel(&g, {{"spmc", FieldType::String, "品名"}, {"sl", FieldType::Integer, "数量"},
                             {"dj", FieldType::Float, "单价"}},
                        {{"b", 10, "9.5"}, {"a", 9, "10.25"}, {"c", 100, ""}, {"d", -3, "-1"}});
    g.setModel(m);
    g.setKind(0);
    g.resize(400, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QCOMPARE(shownSourceRows(g), (QList<int>{0, 1, 2, 3}));   // no sort before a click
    clickTitle(g, 1);
    // Ascending by quantity: -3 (row 3), 9 (row 1), 10 (row 0), 100 (row 2).
    QCOMPARE(shownSourceRows(g), (QList<int>{3, 1, 0, 2}));
    QCOMPARE(g.view()->horizontalHeader()->sortIndicatorSection(), 1);
    QCOMPARE(g.view()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    clickTitle(g, 1);
    // A second click on the same title reverses the order.
    QCOMPARE(shownSourceRows(g), (QList<int>{2, 0, 1, 3}));
    QCOMPARE(g.view()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickTitle(g, 2);
    // As text, "10.25" would come before "9.5"; the numeric order puts it last.
    QCOMPARE(shownSourceRows(g), (QList<int>{2, 3, 0, 1}));   // empty first, then -1, 9.5, 10.25
    clickTitle(g, 0);
    // Names a, b, c, d sit in source rows 1, 0, 2, 3.
    QCOMPARE(shownSourceRows(g), (QList<int>{1, 0, 2, 3}));
    QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("b"));   // source order untouched
}

void TestControls::columnsRowsAndSelection()
{
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    g.setKind(2);
    g.resize(500, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // Field lookup ignores case, and an unknown field gives -1.
    QCOMPARE(g.columnByField(QStringLiteral("DJ")), 2);
    QCOMPARE(g.columnByField(QStringLiteral("nope")), -1);
    QCOMPARE(g.fieldType(3), FieldType::Currency);
    // -1 means no current row yet.
    QCOMPARE(g.currentSourceRow(), -1);
    clickTitle(g, 1);   // 9, 10, 100
    g.setCurrentSourceRow(0);
    // After the ascending sort, source row 0 (quantity 10) sits in view row 1.
    QCOMPARE(g.view()->currentIndex().row(), 1);
    QCOMPARE(g.currentSourceRow(), 0);
    // Read-only kinds select several rows.
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      g.view()->visualRect(g.proxyModel()->index(0, 0)).center());
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g.view()->visualRect(g.proxyModel()->index(2, 0)).center());
    // View rows 0 and 2 are source rows 1 (quantity 9) and 2 (quantity 100), in source order.
    QCOMPARE(g.selectedSourceRows(), (QList<int>{1, 2}));
    // Editable kinds keep one row.
    g.setKind(3);
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      g.view()->visualRect(g.proxyModel()->index(0, 0)).center());
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g.view()->visualRect(g.proxyModel()->index(2, 0)).center());
    QCOMPARE(g.selectedSourceRows().size(), 1);
}

void TestControls::multiLineTitles()
{
    DataGrid g;
    auto *m = makeModel(&g, {{"a", FieldType::String, "品名"}, {"b", FieldType::Integer, "数量"}}, {{"x", 1}});
    g.setModel(m);
    g.setKind(0);
    g.resize(400, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QHeaderView *hh = g.view()->horizontalHeader();
    const int one = hh->height();
    // A title with a line break makes the header taller; QTRY is used because the header resizes
    // on a later turn of the event loop.
    m->setHeaderData(1, Qt::Horizontal, QStringLiteral("补货\n数量"), Qt::DisplayRole);
    QTRY_VERIFY(hh->height() > one);
    const int two = hh->height();
    m->setHeaderData(1, Qt::Horizontal, QStringLiteral("数量"), Qt::DisplayRole);
    // Back to a single line, the header returns to its first height.
    QTRY_COMPARE(hh->height(), one);
    // A long title in a narrow column wraps to the column's width.
    m->setHeaderData(0, Qt::Horizontal, QStringLiteral("商品 名称 规格 型号 说明"), Qt::DisplayRole);
    g.view()->setColumnWidth(0, 40);
    QTRY_VERIFY(hh->height() >= two);
}

// ---------------------------------------------------------------- Excel export

void TestControls::exportFileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // ".xlsx" is added unless the name already ends in .xlsx or .xls in any case; "xls.data" shows
    // that only the suffix counts, and an empty answer stays empty.
    QTest::newRow("plain") << "/tmp/out" << "/tmp/out.xlsx";
    QTest::newRow("xlsx") << "/tmp/a.xlsx" << "/tmp/a.xlsx";
    QTest::newRow("XLS upper") << "/tmp/A.XLS" << "/tmp/A.XLS";
    QTest::newRow("Xlsx mixed") << "/tmp/b.Xlsx" << "/tmp/b.Xlsx";
    QTest::newRow("xls inside") << "/tmp/xls.data" << "/tmp/xls.data.xlsx";
    QTest::newRow("cancelled") << "" << "";
}

void TestControls::exportFileName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(excelExportFileName(chosen), written);
}

void TestControls::exportWritesWhatIsShown()
{
    DataGrid g;
    auto cols = kSalesCols;
    cols.append({"rq", FieldType::Date, "日期"});
    cols.append({"bz", FieldType::String, "备注"});
    auto rows = salesRows();
    // Two more columns: a date, and a remark; row 1 gets a null remark and row 2 a null date.
    rows[0] << QDate(2024, 5, 1) << QStringLiteral("右眼");
    rows[1] << QDate(1999, 12, 31) << QVariant();
    // "&" and "<" must come back whole after the XML round trip.
    rows[2] << QVariant() << QStringLiteral("含 & < 符号");
    g.setModel(makeModel(&g, cols, rows));
    g.setKind(2);
    g.resize(700, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // With xh hidden, column E of the sheet is 件数.
    g.hideColumn(QStringLiteral("xh"));
    clickTitle(g, 1);                                  // 9 (beta), 10 (Alpha), 100 (Gamma)
    g.setSearchText(QStringLiteral("a"));              // all three rows still match

    // The queued name has no extension; the export adds ".xlsx".
    m_prompter.fileNames << m_dir.filePath(QStringLiteral("导出"));
    QVERIFY(ExportGridToExcel(&g));
    // The prompter recorded a single save dialog with its title and file filter.
    QCOMPARE(m_prompter.shown.size(), 1);
    QCOMPARE(m_prompter.shown[0].kind, QStringLiteral("save"));
    QCOMPARE(m_prompter.shown[0].title, QStringLiteral("数据导出"));
    QCOMPARE(m_prompter.shown[0].text, QStringLiteral("EXCEL文件 (*.xlsx)"));
    const QString path = m_dir.filePath(QStringLiteral("导出.xlsx"));
    QVERIFY(QFile::exists(path));

    const Sheet s = readSheet(path);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    // Titles: visible columns in order, the hidden 序号 left out.
    const QStringList titles = {"品名", "数量", "单价", "金额", "件数", "折扣", "日期", "备注"};
    // Columns A to H in row 1 hold the eight visible titles.
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(s.values.value(QString(QChar('A' + i)) + "1"), titles[i]);
    QVERIFY(!s.values.contains("I1"));
    // Rows in the sorted order, numbers as numbers, dates as date serials with a date style.
    QCOMPARE(s.values.value("A2"), QStringLiteral("beta 镜架"));
    QCOMPARE(s.values.value("B2"), QStringLiteral("9"));
    QCOMPARE(s.values.value("C2"), QStringLiteral("2.2"));
    QCOMPARE(s.values.value("D2"), QStringLiteral("200.25"));
    // Dates go out as day serials; G3 and G2 are 45413 - 36525 = 8888 days apart.
    QCOMPARE(s.values.value("G2"), QStringLiteral("36525"));   // 1999-12-31
    QVERIFY(!s.values.contains("H2"));                         // null stays blank
    QCOMPARE(s.values.value("A3"), QStringLiteral("Alpha 镜片"));
    QCOMPARE(s.values.value("G3"), QStringLiteral("45413"));   // 2024-05-01
    QCOMPARE(s.values.value("H3"), QStringLiteral("右眼"));
    QCOMPARE(s.values.value("A4"), QStringLiteral("Gamma 护理液"));
    QCOMPARE(s.values.value("H4"), QStringLiteral("含 & < 符号"));
    QCOMPARE(s.values.value("F4"), QStringLiteral("0.125"));
    QVERIFY(!s.values.contains("A5"));
    QVERIFY(s.styles.value("G2") != s.styles.value("B2"));     // the date carries a number format

    // The filter decides which rows go out.
    g.setSearchText(QStringLiteral("gamma"));
    // ".XLS" is kept as chosen, as exportFileName_data expects.
    m_prompter.fileNames << m_dir.filePath(QStringLiteral("one.XLS"));
    QVERIFY(ExportGridToExcel(&g));
    const Sheet one = readSheet(m_dir.filePath(QStringLiteral("one.XLS")));
    QCOMPARE(one.values.value("A2"), QStringLiteral("Gamma 护理液"));
    QVERIFY(!one.values.contains("A3"));
}

void TestControls::exportCancelled()
{
    DataGrid g;
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    // With no file name queued the prompter answers empty, which counts as cancel, yet the dialog
    // is still recorded.
    QVERIFY(!ExportGridToExcel(&g));            // no answer queued: the dialog was cancelled
    QCOMPARE(m_prompter.shown.size(), 1);
    // A null grid is refused with false.
    QVERIFY(!ExportGridToExcel(nullptr));
    // A folder that does not exist is a failure, not a success.
    m_prompter.fileNames << m_dir.filePath(QStringLiteral("missing/dir/x"));
    QVERIFY(!ExportGridToExcel(&g));
}

void TestControls::exportStartsInDocumentsThenTheLastFolder()
{
    // An empty folder resets it to the default start folder.
    setLastExportFolder(QString());
    DataGrid g;
    g.setWindowTitle(QStringLiteral("顾客资料"));
    g.setModel(makeModel(&g, kSalesCols, salesRows()));
    // The documents folder, or the home folder where there is none; never the working folder.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(lastExportFolder(), QDir(docs).exists() ? docs : QDir::homePath());
    QTemporaryDir elsewhere;
    const QString cwd = QDir::currentPath();
    // The working folder is changed to show that the suggested path does not depend on it.
    QDir::setCurrent(elsewhere.path());
    QVERIFY(!ExportGridToExcel(&g));   // cancelled
    QDir::setCurrent(cwd);
    // The dialog suggests the last folder joined with the window title and ".xlsx".
    QCOMPARE(m_prompter.shown.last().path, QDir(lastExportFolder()).filePath(QStringLiteral("顾客资料.xlsx")));

    // The folder of a finished export is where the next one starts; a cancelled one changes nothing.
    QDir(m_dir.path()).mkpath(QStringLiteral("sub"));
    m_prompter.fileNames << m_dir.filePath(QStringLiteral("sub/first"));
    // The export into sub succeeds and makes sub the folder the next dialog starts in.
    QVERIFY(ExportGridToExcel(&g));
    QVERIFY(!ExportGridToExcel(&g));
    QCOMPARE(m_prompter.shown.last().path, m_dir.filePath(QStringLiteral("sub/顾客资料.xlsx")));
    // A second cancel still suggests sub.
    QVERIFY(!ExportGridToExcel(&g));
    QCOMPARE(m_prompter.shown.last().path, m_dir.filePath(QStringLiteral("sub/顾客资料.xlsx")));
    // The folder is process-wide, so it is reset for the tests after this one.
    setLastExportFolder(QString());
}

void TestControls::exportKeepsLongNumbersAndOldDates()
{
    DataGrid g;
    // Row 0's quantity is the string "7" in an Integer column.
    g.setModel(makeModel(&g, {{"kh", FieldType::LargeInt, "卡号"}, {"sl", FieldType::Integer, "数量"},
                              {"rq", FieldType::Date, "日期"}},
                         {{qlonglong(12345678901234567LL), "7", QDate(1899, 12, 30)},
                          {qlonglong(42), 8, QDate(1900, 1, 1)}}));
    const QString path = m_dir.filePath(QStringLiteral("long.xlsx"));
    // writeGridToXlsx writes straight to the path, with no dialog.
    QVERIFY(writeGridToXlsx(&g, path));
    const Sheet s = readSheet(path);
    // 17 digits are beyond the integers a double holds exactly (2^53 is about 9.0e15), so the
    // number goes out as text.
    QCOMPARE(s.values.value("A2"), QStringLiteral("12345678901234567"));   // text, every digit kept
    QCOMPARE(s.values.value("A3"), QStringLiteral("42"));
    QCOMPARE(s.values.value("B2"), QStringLiteral("7"));                   // a number sent as text
    // The test expects the earliest date as ISO text and the one after it as serial 1.
    QCOMPARE(s.values.value("C2"), QStringLiteral("1899-12-30"));
    QCOMPARE(s.values.value("C3"), QStringLiteral("1"));
}

// ---------------------------------------------------------------- PowerGrid

void TestControls::cellInSelection_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("inside");
    // Selection: columns 2..4, rows 3..6
    QTest::newRow("top-left corner") << 2 << 3 << true;
    QTest::newRow("bottom-right corner") << 4 << 6 << true;
    QTest::newRow("top-right corner") << 4 << 3 << true;
    QTest::newRow("bottom-left corner") << 2 << 6 << true;
    QTest::newRow("middle") << 3 << 4 << true;
    QTest::newRow("left of it") << 1 << 4 << false;
    QTest::newRow("right of it") << 5 << 4 << false;
    QTest::newRow("above") << 3 << 2 << false;
    QTest::newRow("below") << 3 << 7 << false;
    QTest::newRow("title row") << 3 << 0 << false;
    QTest::newRow("title column") << 0 << 4 << false;
}

void TestControls::cellInSelection()
{
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(bool, inside);
    PowerGrid g;
    g.setGridSize(8, 10);
    g.setSelectionRect(QRect(QPoint(2, 3), QPoint(4, 6)));
    // The rectangle comes back as it was set.
    QCOMPARE(g.selectionRect(), QRect(QPoint(2, 3), QPoint(4, 6)));
    QCOMPARE(CellInSelection(&g, col, row), inside);
}

void TestControls::powerGridAddressing()
{
    PowerGrid g;
    g.setObjectName(QStringLiteral("SGjp"));
    g.setGridSize(26, 122);   // cylinder 0.00..6.00 x sphere 0.00..30.00 with titles
    g.setCell(0, 0, QStringLiteral("球光\\散光"));
    for (int c = 1; c < 26; ++c)
        g.setCell(c, 0, QString::asprintf("%.2f", (c - 1) * 0.25));
    for (int r = 1; r < 122; ++r)
        g.setCell(0, r, QString::asprintf("%.2f", (r - 1) * 0.25));
    QCOMPARE(g.gridCols(), 26);
    QCOMPARE(g.gridRows(), 122);
    // Grid coordinates include the title column and row, which the model does not: 26 grid columns
    // are 25 model columns.
    QCOMPARE(g.columnCount(), 25);
    QCOMPARE(g.rowCount(), 121);
    QCOMPARE(g.cell(0, 0), QStringLiteral("球光\\散光"));
    QCOMPARE(g.cell(25, 0), QStringLiteral("6.00"));
    QCOMPARE(g.cell(0, 121), QStringLiteral("30.00"));
    // Model header section 24 is grid column 25.
    QCOMPARE(g.model()->headerData(24, Qt::Horizontal).toString(), QStringLiteral("6.00"));
    g.setCell(3, 5, QStringLiteral("2/80"));
    // cell() takes (column, row) in grid terms; grid (3, 5) is model row 4, column 2.
    QCOMPARE(g.model()->index(4, 2).data().toString(), QStringLiteral("2/80"));
    QCOMPARE(g.cell(3, 5), QStringLiteral("2/80"));
    // A column beyond the grid reads as an empty string.
    QCOMPARE(g.cell(99, 5), QString());
    // The title column holds no entry cells.
    QVERIFY(!g.isEntryCell(0, 5));
    g.setGridRowHidden(1, true);   // sphere 0.00
    QVERIFY(g.isGridRowHidden(1));
    // Grid row 1 is model row 0.
    QVERIFY(g.isRowHidden(0));

    // A list layout: a title row, no title column, first two columns read-only.
    PowerGrid list;
    // With no fixed column, grid and model columns match, while grid row 1 is still model row 0.
    list.setFixedCols(0);
    list.setGridSize(3, 4);
    list.setCell(0, 0, QStringLiteral("屈光度"));
    list.setCell(2, 1, QStringLiteral("5"));
    QCOMPARE(list.columnCount(), 3);
    QCOMPARE(list.cell(0, 0), QStringLiteral("屈光度"));
    QCOMPARE(list.model()->index(0, 2).data().toString(), QStringLiteral("5"));
    // A width of 0 hides the column.
    list.setColWidth(1, 0);
    QVERIFY(list.isGridColHidden(1));
}

void TestControls::powerGridKeyboardEntry()
{
    PowerGrid g;
    g.setGridSize(5, 5);
    // Keys outside this set neither start editing nor reach the editor.
    g.setAllowedChars(QStringLiteral("0123456789./"));
    g.setColReadOnly(4, true);
    g.resize(400, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QSignalSpy edited(&g, &PowerGrid::cellEdited);
    g.setFocus();
    g.setCurrentGridCell(1, 1);
    QTest::keyClick(&g, Qt::Key_A);                 // not a cell character: nothing happens
    QVERIFY(!g.isEditing());
    QTest::keyClicks(&g, QStringLiteral("2"));      // typing starts editing
    QVERIFY(g.isEditing());
    // The open editor has the focus and is not the grid itself.
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != &g);
    QTest::keyClicks(editor, QStringLiteral("x/35"));   // x refused by the editor
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(g.cell(1, 1), QStringLiteral("2/35"));
    QCOMPARE(g.currentGridCell(), QPoint(1, 2));    // Enter moved on
    QCOMPARE(edited.size(), 1);
    // cellEdited carries the grid column, the grid row and the new text.
    QCOMPARE(edited[0][0].toInt(), 1);
    QCOMPARE(edited[0][1].toInt(), 1);
    QCOMPARE(edited[0][2].toString(), QStringLiteral("2/35"));
    g.setCell(2, 2, QStringLiteral("7"));           // code does not count as an edit
    QCOMPARE(edited.size(), 1);
    // A read-only column does not open an editor.
    g.setCurrentGridCell(4, 1);
    QTest::keyClicks(&g, QStringLiteral("9"));
    QVERIFY(!g.isEditing());
    QCOMPARE(g.cell(4, 1), QString());
    // Delete empties an entry cell and reports it.
    g.setCurrentGridCell(1, 1);
    // Delete counts as an edit and emits cellEdited.
    QTest::keyClick(&g, Qt::Key_Delete);
    QCOMPARE(g.cell(1, 1), QString());
    QCOMPARE(edited.size(), 2);
}

void TestControls::powerGridFillAndClear()
{
    PowerGrid g;
    g.setGridSize(6, 6);
    g.setColReadOnly(3, true);
    g.setGridRowHidden(4, true);
    // Grid columns 2..4, rows 2..5.
    g.setSelectionRect(QRect(QPoint(2, 2), QPoint(4, 5)));
    // 3 columns x 4 rows, minus read-only column 3 and hidden row 4: 2 x 3 cells
    QCOMPARE(g.fillSelection(QStringLiteral("1/20")), 6);
    QCOMPARE(g.cell(2, 2), QStringLiteral("1/20"));
    QCOMPARE(g.cell(4, 5), QStringLiteral("1/20"));
    // The read-only column, the hidden row and a cell beside the rectangle stay empty.
    QCOMPARE(g.cell(3, 2), QString());
    QCOMPARE(g.cell(2, 4), QString());
    QCOMPARE(g.cell(1, 2), QString());
    // clearCells empties every filled cell.
    g.clearCells();
    QCOMPARE(g.cell(2, 2), QString());
    QCOMPARE(g.cell(4, 5), QString());
    // Nothing selected: the current cell is the selection.
    g.clearSelection();
    g.setCurrentGridCell(5, 5);
    g.selectionModel()->clearSelection();
    QVERIFY(CellInSelection(&g, 5, 5));
    QVERIFY(!CellInSelection(&g, 4, 5));
}

void TestControls::powerGridAxes_data()
{
    QTest::addColumn<QString>("sphere");
    QTest::addColumn<QString>("cylinder");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QString>("firstSphere");
    QTest::addColumn<QString>("lastSphere");
    QTest::addColumn<QString>("lastCylinder");
    QTest::addColumn<QString>("chars");
    // Ranges step by 0.25, both ends included: 30.00/0.25+1 = 121 rows and 6.00/0.25+1 = 25
    // columns; 20.00/0.25+1 = 81.
    QTest::newRow("lens prices") << u"0.00-30.00"_s << u"0.00-6.00"_s << int(CellKind::Price) << 121 << 25
                                 << u"0.00"_s << u"30.00"_s << u"6.00"_s << u"0123456789."_s;
    QTest::newRow("contact-lens prices") << u"0.00-20.00"_s << u"0.00-6.00"_s << int(CellKind::Price) << 81 << 25
                                         << u"0.00"_s << u"20.00"_s << u"6.00"_s << u"0123456789."_s;
    // Quantity-price cells add "/" to the accepted characters.
    QTest::newRow("purchase entry") << u"0.00-30.00"_s << u"0.00-6.00"_s << int(CellKind::QuantityPrice) << 121 << 25
                                    << u"0.00"_s << u"30.00"_s << u"6.00"_s << u"0123456789./"_s;
    // 10.00/0.25+1 = 41 rows and 2.00/0.25+1 = 9 columns.
    QTest::newRow("stock matrix, first ranges") << u"0.00-10.00"_s << u"0.00-2.00"_s << int(CellKind::Quantity)
                                                << 41 << 9 << u"0.00"_s << u"10.00"_s << u"2.00"_s << u"0123456789."_s;
    // (20.00-10.25)/0.25+1 = 40 rows and (6.00-2.25)/0.25+1 = 16 columns.
    QTest::newRow("stock matrix, second ranges") << u"10.25-20.00"_s << u"2.25-6.00"_s << int(CellKind::Quantity)
                                                 << 40 << 16 << u"10.25"_s << u"20.00"_s << u"6.00"_s
                                                 << u"0123456789."_s;
}

void TestControls::powerGridAxes()
{
    QFETCH(QString, sphere);
    QFETCH(QString, cylinder);
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(QString, firstSphere);
    QFETCH(QString, lastSphere);
    QFETCH(QString, lastCylinder);
    QFETCH(QString, chars);
    PowerGrid g;
    g.setPowerAxes(vx::PowerRange::parse(sphere), vx::PowerRange::parse(cylinder));
    g.setCellKind(CellKind(kind));
    QCOMPARE(g.cellRows(), rows);
    QCOMPARE(g.cellCols(), cols);
    QCOMPARE(g.gridRows(), rows + 1);
    QCOMPARE(g.gridCols(), cols + 1);
    QCOMPARE(g.cell(0, 0), u"球光\\散光"_s);
    QCOMPARE(g.cell(0, 1), firstSphere);
    QCOMPARE(g.cell(0, rows), lastSphere);
    QCOMPARE(g.cell(cols, 0), lastCylinder);
    QCOMPARE(g.allowedChars(), chars);
    // Fixed sizes the test expects in every layout: an 80 px title column, 50 px columns and 25 px
    // rows.
    QCOMPARE(g.verticalHeader()->width(), 80);
    QCOMPARE(g.columnWidth(cols - 1), 50);
    QCOMPARE(g.rowHeight(rows - 1), 25);
    QCOMPARE(g.sphereAxis(), vx::PowerRange::parse(sphere));
    // Entry cells from 0 are grid cells from 1.
    g.setCellText(rows - 1, cols - 1, u"3"_s);
    QCOMPARE(g.cell(cols, rows), u"3"_s);
}

void TestControls::powerGridQuadrants_data()
{
    QTest::addColumn<QString>("signs");
    QTest::addColumn<bool>("zeroRowHidden");
    QTest::addColumn<bool>("zeroColHidden");
    QTest::newRow("-/-") << u"--"_s << false << false;
    QTest::newRow("-/+") << u"-+"_s << false << true;
    QTest::newRow("+/-") << u"+-"_s << true << false;
    QTest::newRow("+/+") << u"++"_s << false << false;
}

void TestControls::powerGridQuadrants()
{
    QFETCH(QString, signs);
    QFETCH(bool, zeroRowHidden);
    QFETCH(bool, zeroColHidden);
    PowerGrid g;
    // quarters(0, 120) spans 121 quarter steps, the 121 rows powerGridCells fills; quarters(0, 24)
    // spans 25 columns.
    const vx::PowerRange sphere = vx::PowerRange::quarters(0, 120), cylinder = vx::PowerRange::quarters(0, 24);
    g.setPowerAxes(sphere, cylinder);
    vx::PowerRules rules(sphere, cylinder);
    // Every quadrant reached from every other one leaves the same lines hidden.
    for (const QString &from : {u"--"_s, u"-+"_s, u"+-"_s, u"++"_s}) {
        rules.setSigns(from.at(0), from.at(1));
        g.applyRules(rules);
        rules.setSigns(signs.at(0), signs.at(1));
        g.applyRules(rules);
        // Grid row and column 1 are the zero lines; the table hides the zero column for "-+" and
        // the zero row for "+-".
        QCOMPARE(g.isGridRowHidden(1), zeroRowHidden);
        QCOMPARE(g.isGridColHidden(1), zeroColHidden);
        // Only the zero line is hidden, never the line after it.
        QVERIFY(!g.isGridRowHidden(2));
        QVERIFY(!g.isGridColHidden(2));
    }
    // A range without zero has no zero line to hide.
    PowerGrid second;
    const vx::PowerRange far = vx::PowerRange::parse(u"10.25-20.00"_s), wide = vx::PowerRange::parse(u"2.25-6.00"_s);
    second.setPowerAxes(far, wide);
    vx::PowerRules farRules(far, wide);
    farRules.setSigns(signs.at(0), signs.at(1));
    second.applyRules(farRules);
    QVERIFY(!second.isGridRowHidden(1));
    QVERIFY(!second.isGridColHidden(1));
}

void TestControls::powerGridCells()
{
    PowerGrid g;
    g.setPowerAxes(vx::PowerRange::quarters(0, 120), vx::PowerRange::quarters(0, 24));
    QSignalSpy edited(&g, &PowerGrid::cellEdited);
    // Texts are in row-major order, 25 per row.
    QList<QString> texts(121 * 25);
    for (int i = 0; i < texts.size(); ++i)
        texts[i] = QString::number(i);
    g.setCellTexts(texts);
    QCOMPARE(g.cellText(0, 0), u"0"_s);
    QCOMPARE(g.cellText(120, 24), QString::number(121 * 25 - 1));
    // Grid (3, 2) is entry row 1, column 2: index 1*25 + 2 = 27.
    QCOMPARE(g.cell(3, 2), QString::number(1 * 25 + 2));
    QCOMPARE(edited.size(), 0);   // a load is no edit
    // A shorter list fills from the start and clears the rest.
    g.setCellTexts({u"7"_s});
    QCOMPARE(g.cellText(0, 0), u"7"_s);
    QCOMPARE(g.cellText(0, 1), QString());
    g.clearCellTexts();
    QCOMPARE(g.cellText(0, 0), QString());
    // Prices are kept as numbers and shown as texts; a cell written afterwards holds its text.
    std::vector<double> prices(121 * 25);
    // Index 26 = 1*25 + 1 is entry row 1, column 1.
    prices[0] = 120;
    prices[1] = 99.5;
    prices[26] = 0.05;
    g.setCellPrices(prices);
    QCOMPARE(g.cellText(0, 0), u"120"_s);
    QCOMPARE(g.cellText(1, 1), u"0.05"_s);
    // A price of zero shows as an empty cell.
    QCOMPARE(g.cellText(0, 2), QString());
    // Model indexes match entry indexes, with no title offset.
    QCOMPARE(g.model()->index(0, 1).data().toString(), u"99.5"_s);
    g.setCellText(0, 1, u"98"_s);
    QCOMPARE(g.cellText(0, 1), u"98"_s);
    QCOMPARE(edited.size(), 0);
    // One more column; the cells already filled keep their texts.
    g.setCellSize(121, 26);   // a resize keeps what the cells show
    QCOMPARE(g.cellText(0, 0), u"120"_s);
    QCOMPARE(g.cellText(0, 1), u"98"_s);
    // A list grid grows with the rows read.
    PowerGrid list;
    // Only the title row exists at first; setCellSize(13, 3) gives 13 entry rows plus the title
    // row = 14.
    list.setGridSize(4, 1);
    list.setCellSize(13, 3);
    QCOMPARE(list.gridRows(), 14);
    QCOMPARE(list.cellCols(), 3);
}

// ---------------------------------------------------------------- buttons

void TestControls::altLetterOf_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("letter");
    // The letter comes from the last bracket pair, ASCII or full-width, is uppercased, and must be
    // a single letter.
    QTest::newRow("save") << "保存(C)" << "C";
    QTest::newRow("lower") << "关闭(x)" << "X";
    QTest::newRow("full-width") << "审核（Z）" << "Z";
    QTest::newRow("none") << "设计" << "";
    QTest::newRow("word in brackets") << "打印(预览)" << "";
    QTest::newRow("last wins") << "(A)新加(N)" << "N";
}

void TestControls::altLetterOf()
{
    QFETCH(QString, caption);
    QFETCH(QString, letter);
    const QChar got = CaptionButton::altLetterOf(caption);
    QCOMPARE(got.isNull() ? QString() : QString(got), letter);
}

void TestControls::altLetterPressesButton_data()
{
    QTest::addColumn<bool>("flat");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("pressed");
    QTest::newRow("flat enabled") << true << true << true << true;
    QTest::newRow("flat disabled") << true << false << true << false;
    QTest::newRow("flat hidden") << true << true << false << false;
    QTest::newRow("picture enabled") << false << true << true << true;
    QTest::newRow("picture disabled") << false << false << true << false;
}

void TestControls::altLetterPressesButton()
{
    QFETCH(bool, flat);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(bool, pressed);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    layout->addWidget(edit);
    CaptionButton *b = flat ? static_cast<CaptionButton *>(new FlatButton(&window))
                            : static_cast<CaptionButton *>(new PictureButton(&window));
    b->setObjectName(QStringLiteral("sbSave"));
    b->setCaption(QStringLiteral("保存(C)"));
    // Any int tag is kept and read back unchanged.
    b->setTag(301);
    layout->addWidget(b);
    auto *other = new FlatButton(QStringLiteral("关闭(X)"), &window);
    layout->addWidget(other);
    b->setEnabled(enabled);
    b->setVisible(visible);
    window.show();
    window.activateWindow();
    // Alt shortcuts only work in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The focus is on the line edit, so Alt+C has to be caught for the whole window, not by the
    // focused widget.
    edit->setFocus();
    auto *found = window.findChild<CaptionButton *>(QStringLiteral("sbSave"));
    QCOMPARE(found, b);
    QCOMPARE(found->tag(), 301);
    QSignalSpy clicks(found, &QAbstractButton::clicked);
    QSignalSpy otherClicks(other, &QAbstractButton::clicked);
    QTest::keyClick(edit, Qt::Key_C, Qt::AltModifier);
    QCOMPARE(clicks.size(), pressed ? 1 : 0);
    // Only the button whose letter was pressed clicks.
    QCOMPARE(otherClicks.size(), 0);
    edit->clear();
    QTest::keyClick(edit, Qt::Key_C);              // the letter alone is just typing
    QCOMPARE(clicks.size(), pressed ? 1 : 0);
    QCOMPARE(edit->text(), QStringLiteral("c"));
    // Another window's Alt+C is not ours.
    QWidget second;
    auto *secondEdit = new QLineEdit(&second);
    second.show();
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    // Alt+C in another active window must not press a button in the first.
    QTest::keyClick(secondEdit, Qt::Key_C, Qt::AltModifier);
    QCOMPARE(clicks.size(), pressed ? 1 : 0);
}

// ---------------------------------------------------------------- small controls

void TestControls::scrollingLabelClickLine()
{
    ScrollingLabel l;
    l.setObjectName(QStringLiteral("gglabel"));
    l.setLines({QStringLiteral("公告一 - 2024-05-01"), QStringLiteral("公告二"), QStringLiteral("公告三")});
    l.setLineHeight(20);
    l.setStepPixels(1);
    l.resize(200, 100);   // three lines (60 px) in 100 px: one turn is 100 px
    QSignalSpy spy(&l, &ScrollingLabel::clicked);
    auto clickAt = [&](int y) {
        QTest::mouseClick(&l, Qt::LeftButton, Qt::NoModifier, QPoint(50, y));
        // Every click emits clicked, also with -1, so takeLast always has an entry.
        return spy.takeLast().at(0).toInt();
    };
    QCOMPARE(clickAt(5), 0);
    QCOMPARE(clickAt(25), 1);
    QCOMPARE(clickAt(59), 2);
    // 65 px is below the third line (ending at 60), so no line is hit.
    QCOMPARE(clickAt(65), -1);
    for (int i = 0; i < 30; ++i)
        l.step();
    // 30 steps of 1 px.
    QCOMPARE(l.offset(), 30);
    QCOMPARE(clickAt(5), 1);      // 35 px into the content
    QCOMPARE(clickAt(25), 2);
    // 75 + 30 = 105 wraps modulo the 100 px turn to 5, the first line.
    QCOMPARE(clickAt(75), 0);     // the first line coming round again
    for (int i = 0; i < 70; ++i)
        l.step();
    // 100 steps in all complete one turn, so the offset wraps to 0.
    QCOMPARE(l.offset(), 0);
    QCOMPARE(clickAt(5), 0);
    l.setStepPixels(7);
    l.step();
    QCOMPARE(l.offset(), 7);
}

void TestControls::scrollingLabelPausesOnHover()
{
    ScrollingLabel l;
    l.setLines({QStringLiteral("暂无公告内容！")});
    l.resize(200, 60);
    // 5 ms steps, so 60 ms is about twelve steps that would move it if not paused.
    l.setInterval(5);
    l.start();
    QTRY_VERIFY(l.offset() > 0);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&l, &enter);
    QVERIFY(l.isPaused());
    const int at = l.offset();
    QTest::qWait(60);
    QCOMPARE(l.offset(), at);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&l, &leave);
    // After Leave the timer moves the offset again.
    QTRY_VERIFY(l.offset() != at);
    l.stop();
}

void TestControls::dateEditEmpty()
{
    DateEdit d;
    QCOMPARE(d.displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QVERIFY(d.calendarPopup());
    d.setValue(QVariant());                 // not nullable: keeps its date
    QVERIFY(!d.isNull());
    d.setNullable(true);
    // The spy is attached after setNullable, so it counts only the change to null.
    QSignalSpy changed(&d, &DateEdit::valueChanged);
    d.setValue(QVariant());
    QVERIFY(d.isNull());
    QCOMPARE(d.text(), QString());
    QVERIFY(!d.value().isValid());
    // trimmed() because the inner line edit may keep blanks where the date was.
    QCOMPARE(d.findChild<QLineEdit *>()->text().trimmed(), QString());
    QCOMPARE(changed.size(), 1);
    // A leap day has to be accepted.
    d.setValue(QDate(2024, 2, 29));
    QCOMPARE(d.text(), QStringLiteral("2024-02-29"));
    QCOMPARE(d.value().toDate(), QDate(2024, 2, 29));
    QCOMPARE(d.findChild<QLineEdit *>()->text(), QStringLiteral("2024-02-29"));
    // Strings are parsed in the display format.
    d.setValue(QStringLiteral("2023-07-08"));
    QCOMPARE(d.value().toDate(), QDate(2023, 7, 8));
    // Delete on the whole text empties it; a digit on an empty picker starts from today.
    d.show();
    d.setFocus();
    d.selectAll();
    QTest::keyClick(&d, Qt::Key_Delete);
    QVERIFY(d.isNull());
    QTest::keyClick(&d, Qt::Key_5);
    QCOMPARE(d.value().toDate(), QDate::currentDate());
    // The user property binds to a field.
    QCOMPARE(QString::fromLatin1(d.metaObject()->userProperty().name()), QStringLiteral("value"));
    // A picker that can no longer be empty holds a date again.
    d.setNullable(false);
    QVERIFY(!d.isNull());
}

void TestControls::dateTimeEditEmpty()
{
    DateTimeEdit d;
    QCOMPARE(d.displayFormat(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    d.setNullable(true);
    d.setNull();
    QVERIFY(d.isNull());
    QCOMPARE(d.text(), QString());
    QVERIFY(!d.value().isValid());
    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5));
    d.setValue(t);
    QCOMPARE(d.value().toDateTime(), t);
    QCOMPARE(d.text(), QStringLiteral("2024-01-02 03:04:05"));
    d.setValue(QStringLiteral("2025-12-31 23:59:58"));
    QCOMPARE(d.text(), QStringLiteral("2025-12-31 23:59:58"));
    // A date alone is shown at midnight.
    d.setValue(QDate(2020, 6, 1));
    QCOMPARE(d.text(), QStringLiteral("2020-06-01 00:00:00"));
}

void TestControls::dateEditBoundToField()
{
    // Row 1 is never set, so its date is invalid.
    QStandardItemModel m(2, 1);
    m.setData(m.index(0, 0), QDate(2024, 3, 4));
    DateEdit d;
    d.setNullable(true);
    QDataWidgetMapper mapper;
    mapper.setModel(&m);
    mapper.addMapping(&d, 0);
    // With manual submit, the model changes only on submit().
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper.toFirst();
    QCOMPARE(d.value().toDate(), QDate(2024, 3, 4));
    mapper.toNext();                        // a row without a date shows an empty picker
    QVERIFY(d.isNull());
    d.setValue(QDate(2025, 1, 31));
    QVERIFY(mapper.submit());
    QCOMPARE(m.index(1, 0).data().toDate(), QDate(2025, 1, 31));
    mapper.toFirst();
    d.setNull();                            // emptying writes a null back, not the marker day
    QVERIFY(mapper.submit());
    QVERIFY(m.index(0, 0).data().isNull());
}

void TestControls::buttonEdit()
{
    QWidget w;
    auto *e = new ButtonEdit(&w);
    e->setObjectName(QStringLiteral("Lkh"));
    e->resize(160, 26);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *found = w.findChild<ButtonEdit *>(QStringLiteral("Lkh"));
    QSignalSpy spy(found, &ButtonEdit::buttonClicked);
    QToolButton *button = found->findChild<QToolButton *>(QStringLiteral("button"));
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("..."));
    // The button lies inside the edit's own width.
    QVERIFY(button->geometry().right() <= found->width());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    found->setFocus();
    // F4 emits the same signal as a click.
    QTest::keyClick(found, Qt::Key_F4);
    QCOMPARE(spy.size(), 2);
    QTest::keyClicks(found, QStringLiteral("A001"));
    QCOMPARE(found->text(), QStringLiteral("A001"));
    // Typing text does not emit it.
    QCOMPARE(spy.size(), 2);
}

void TestControls::facePictureClick()
{
    FacePicture f;
    // 80 x 40 is not square, drawn in a 60 x 60 widget.
    QPixmap pm(80, 40);
    pm.fill(Qt::red);
    f.setPixmap(pm);
    f.resize(60, 60);
    QSignalSpy spy(&f, &FacePicture::clicked);
    QTest::mouseClick(&f, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QCOMPARE(spy.size(), 1);
    QTest::mouseClick(&f, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));   // the corner, outside
    QCOMPARE(spy.size(), 1);
    // The picture fills the circle and nothing outside it.
    const QImage img = f.grab().toImage();
    // The center is red; the corner, outside the circle, is not.
    QCOMPARE(QColor(img.pixel(30, 30)), QColor(Qt::red));
    QVERIFY(QColor(img.pixel(1, 1)) != QColor(Qt::red));
}

void TestControls::linkLabelClick()
{
    LinkLabel l(QStringLiteral("联系我们"));
    l.resize(80, 20);
    QSignalSpy spy(&l, &LinkLabel::clicked);
    QTest::mouseClick(&l, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(spy.size(), 1);
    // Only the left button emits clicked.
    QTest::mouseClick(&l, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(spy.size(), 1);
}

// QTEST_MAIN creates the application object and runs the private slots; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"

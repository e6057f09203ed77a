// Lists that stream: a 100,000-row customer list opened into a grid shows its first rows while
// the rest arrive, and everything that needs all rows (export, the search panel, the footer's
// sums, a sort, the count) works on all of them; on SQLite and (VX_TEST_PG) PostgreSQL, through
// the embedded engine and (the _http run) a vxserver.
#include "common/world.h"

#include "controls/datagrid.h"
#include "controls/gridexport.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>

using namespace vx;
using namespace Qt::StringLiterals;

namespace {

constexpr int kCustomers = 100000;
const QString kList = u"select * from V_VX_gkzl where 1=1 order by kh"_s;

vxtest::World &W() { return vxtest::world(); }

// 100,000 customers made by the database itself; nl (age) runs 18..77, kh is C000000.. .
void seed()
{
    W().owner(u"delete from VX_gkzl"_s);
    W().owner(u"insert into VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, sj, ty) "
              "with recursive n(i) as (select 0 union all select i + 1 from n where i < :last) "
              "select 'G' || i, 'MD001', 'N' || i, 'J', 'C' || substr('000000' || i, -6, 6), "
              "18 + i % 60, '139' || i, 'N' from n"_s
                  .replace(u"substr('000000' || i, -6, 6)"_s,
                           W().backend() == u"pg"_s ? u"lpad(i::text, 6, '0')"_s : u"substr('000000' || i, -6, 6)"_s),
              {{u"last"_s, kCustomers - 1}});
}

// A list as a window holds it: the dataset, its model and a grid with search panel and footer.
struct List {
    Dataset ds{&TDMDB::instance().RFConn, kList};
    DatasetModel model{&ds};
    DataGrid grid;
    List()
    {
        grid.setKind(2);
        grid.setModel(&model);
        grid.resize(800, 500);
        grid.show();
        ds.open();
    }
    // Partly loaded: the grid shows fewer rows than the list has.
    bool partly() const { return model.rowCount() < kCustomers; }
};

int xlsxRows(const QString &path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(u"xl/worksheets/sheet1.xml"_s))
        return -1;
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(f.readAll().count("<row "));
}

} // namespace

class TestStreamedLists : public QObject {
    Q_OBJECT
    void backends() { vxtest::addBackendRows(); }

private slots:
    void initTestCase() { W().setSeed(seed); }
    void cleanupTestCase() { W().close(); }

    void exportWritesEveryRow_data() { backends(); }
    void exportWritesEveryRow()
    {
        vxtest::useRowBackend();
        List l;
        QVERIFY(l.partly());
        // Three columns keep the workbook small; the rows are what counts.
        for (int c = 0; c < l.ds.columnCount(); ++c) {
            const QString name = l.ds.columns().at(c).name.toLower();
            l.grid.setColumnVisible(name, name == u"kh"_s || name == u"xm"_s || name == u"nl"_s);
        }
        QTemporaryDir dir;
        QString error;
        QVERIFY2(writeGridToXlsx(&l.grid, dir.filePath(u"list.xlsx"_s), &error), qPrintable(error));
        QCOMPARE(xlsxRows(dir.filePath(u"list.xlsx"_s)), kCustomers + 1);   // and the titles
    }

    void searchFindsRowNotFetched_data() { backends(); }
    void searchFindsRowNotFetched()
    {
        vxtest::useRowBackend();
        List l;
        QVERIFY(l.partly());
        l.grid.setSearchText(u"C099998"_s);
        QCOMPARE(l.grid.rowCount(), 1);
        QCOMPARE(l.ds.value(l.grid.sourceRowAt(0), u"kh"_s).toString(), u"C099998"_s);
    }

    void footerSumsAreSqlSums_data() { backends(); }
    void footerSumsAreSqlSums()
    {
        vxtest::useRowBackend();
        List l;
        QVERIFY(l.partly());
        const int nl = l.grid.columnByField(u"nl"_s);
        QVERIFY(nl > 0);
        const double sum = W().scalar(u"select sum(nl) from V_VX_gkzl"_s).toDouble();
        // The footer adds up once every row is in (the paint asks, the rows come, the sums follow).
        QTRY_COMPARE_WITH_TIMEOUT(l.grid.footerText(nl), DataGrid::formatSum(sum, l.grid.fieldType(nl)), 60000);
        QCOMPARE(l.model.rowCount(), kCustomers);
    }

    void sortSortsEveryRow_data() { backends(); }
    void sortSortsEveryRow()
    {
        vxtest::useRowBackend();
        List l;
        QVERIFY(l.partly());
        l.grid.view()->sortByColumn(l.grid.columnByField(u"kh"_s), Qt::DescendingOrder);
        QCOMPARE(l.grid.rowCount(), kCustomers);
        QCOMPARE(l.ds.value(l.grid.sourceRowAt(0), u"kh"_s).toString(),
                 W().scalar(u"select max(kh) from V_VX_gkzl"_s).toString());
        QCOMPARE(l.ds.value(l.grid.sourceRowAt(kCustomers - 1), u"kh"_s).toString(), u"C000000"_s);
    }

    // A statement that fails on a row far past the first batch (abs of the smallest integer
    // overflows on both databases): the rows that came stay in the grid, which says the list
    // is incomplete; export, print, sort and the footer's sums refuse instead of working on
    // part of it; a new query clears the notice.
    void failureHalfWayKeepsRowsAndRefuses_data() { backends(); }
    void failureHalfWayKeepsRowsAndRefuses()
    {
        vxtest::useRowBackend();
        List l;
        l.ds.close();
        l.ds.setSql(u"select kh, xm, nl, abs(case when kh = 'C099999' then -9223372036854775807 - 1 "
                    "else nl end) as bad from VX_gkzl"_s);
        l.ds.open();
        QVERIFY(l.partly());
        auto *notice = l.grid.findChild<QLabel *>(u"fetchNotice"_s);
        QVERIFY(notice);
        QVERIFY(notice->isHidden());
        QSignalSpy incomplete(&l.grid, &DataGrid::rowsIncomplete);
        l.grid.completeRows();
        QVERIFY(!l.ds.isFetching());
        QVERIFY(!l.ds.fetchError().isEmpty());
        QVERIFY(l.ds.fetchedCount() >= 100 && l.ds.fetchedCount() < kCustomers);
        QCOMPARE(l.model.rowCount(), l.ds.fetchedCount());
        QCOMPARE(l.grid.fetchError(), l.ds.fetchError());
        QCOMPARE(incomplete.count(), 1);
        QVERIFY(!notice->isHidden());
        QVERIFY2(notice->text().contains(u"列表不完整"_s) && notice->text().contains(QString::number(l.ds.fetchedCount())),
                 qPrintable(notice->text()));

        QTemporaryDir dir;
        QString error;
        QVERIFY(!writeGridToXlsx(&l.grid, dir.filePath(u"list.xlsx"_s), &error));
        QVERIFY2(error.contains(u"不能导出"_s), qPrintable(error));
        QVERIFY(!QFile::exists(dir.filePath(u"list.xlsx"_s)));
        W().prompts().clear();
        QVERIFY(!ExportGridToExcel(&l.grid));   // refused before any file is asked for
        QCOMPARE(W().prompts().shown.size(), 1);
        QCOMPARE(W().prompts().shown.first().kind, u"info"_s);
        QVERIFY2(W().prompts().lastText().contains(u"列表不完整，不能导出"_s), qPrintable(W().prompts().lastText()));

        const QString firstKh = l.ds.value(l.grid.sourceRowAt(0), u"kh"_s).toString();
        W().prompts().clear();
        l.grid.view()->sortByColumn(l.grid.columnByField(u"kh"_s), Qt::DescendingOrder);
        QVERIFY2(W().prompts().lastText().contains(u"不能排序"_s), qPrintable(W().prompts().lastText()));
        QCOMPARE(l.ds.value(l.grid.sourceRowAt(0), u"kh"_s).toString(), firstKh);
        QCOMPARE(l.grid.view()->horizontalHeader()->sortIndicatorSection(), -1);

        QCOMPARE(l.grid.footerText(0), u"不完整"_s);
        QCOMPARE(l.grid.footerText(l.grid.columnByField(u"nl"_s)), QString());

        l.ds.close();
        l.ds.setSql(kList);
        l.ds.open();
        QVERIFY(notice->isHidden());
        QVERIFY(l.grid.fetchError().isEmpty());
    }

    // While a list's rows still arrive, the window goes on with requests of its own: a row it
    // saves is saved and seen by a new query, a second list reads every row, and the first
    // list, read in one snapshot from before the save, ends without that row. A small answer
    // is whole when open() returns.
    void windowWorksWhileListArrives_data() { backends(); }
    void windowWorksWhileListArrives()
    {
        vxtest::useRowBackend();
        Dataset list(&TDMDB::instance().RFConn, kList);
        list.open();
        QVERIFY(list.fetchedCount() < kCustomers);
        QCOMPARE(list.value(0, u"kh"_s).toString(), u"C000000"_s);

        Dataset one(&TDMDB::instance().RFConn, u"select kh, nl from VX_gkzl where kh = :kh"_s);
        one.setParam(u"kh"_s, u"C000007"_s);
        one.open();
        if (!vxtest::overHttp())
            QVERIFY(!one.isFetching());
        QCOMPARE(one.fetchedCount(), 1);
        QCOMPARE(one.value(0, u"nl"_s), QVariant(qint64(18 + 7)));

        Dataset added(&TDMDB::instance().RFConn, u"select * from VX_gkzl where 1=0"_s);
        added.setUpdateTable(u"VX_gkzl"_s);
        added.setKeyFields({u"ID"_s});
        added.open();
        added.insert();
        added.setValue(u"ID"_s, u"GNEW"_s);
        added.setValue(u"mdbh"_s, u"MD001"_s);
        added.setValue(u"xm"_s, u"新客"_s);
        added.setValue(u"kh"_s, u"C999999"_s);
        added.setValue(u"ty"_s, u"N"_s);
        added.post();
        added.applyUpdates();

        one.setParam(u"kh"_s, u"C999999"_s);
        one.open();
        QCOMPARE(one.rowCount(), 1);
        Dataset second(&TDMDB::instance().RFConn, kList);
        second.open();

        QCOMPARE(list.rowCount(), kCustomers);
        QVERIFY(list.fetchError().isEmpty());
        QCOMPARE(list.value(kCustomers - 1, u"kh"_s).toString(), u"C099999"_s);
        QCOMPARE(second.rowCount(), kCustomers + 1);
        QCOMPARE(second.value(kCustomers, u"kh"_s).toString(), u"C999999"_s);
        W().owner(u"delete from VX_gkzl where ID = 'GNEW'"_s);
    }

    // The dataset's own reading: rows arrive in order and typed, the count waits for them all,
    // a fetch stopped half way (the list closed) leaves the connection usable.
    void datasetTakesEveryRow_data() { backends(); }
    void datasetTakesEveryRow()
    {
        vxtest::useRowBackend();
        Dataset ds(&TDMDB::instance().RFConn, kList);
        ds.open();
        QVERIFY(ds.fetchedCount() >= 1);
        QCOMPARE(ds.value(0, u"kh"_s).toString(), u"C000000"_s);
        QCOMPARE(ds.rowCount(), kCustomers);
        QVERIFY(!ds.isFetching());
        QCOMPARE(ds.value(kCustomers - 1, u"kh"_s).toString(), u"C099999"_s);
        QCOMPARE(ds.value(kCustomers - 1, u"nl"_s), QVariant(qint64(18 + (kCustomers - 1) % 60)));
        QVERIFY(ds.locate(u"kh"_s, u"c050000"_s));
        QCOMPARE(ds.currentRow(), 50000);
        ds.setValue(u"xm"_s, u"改名"_s);
        ds.post();
        QCOMPARE(ds.changeCount(), 1);
        QCOMPARE(ds.value(50000, u"xm"_s).toString(), u"改名"_s);

        ds.open();
        ds.close();   // while rows still arrive
        QCOMPARE(W().count(u"select count(*) from V_VX_gkzl"_s), kCustomers);
    }
};

QTEST_MAIN(TestStreamedLists)
#include "tst_streamedlists.moc"

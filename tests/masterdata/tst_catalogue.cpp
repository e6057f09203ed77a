// The product catalogue's eight list/editor pairs offscreen, found by objectName, table-driven
// over the members: captions, unit, empty-field messages, the save with its price rows as one
// unit, numbering per store, copy and copy of the copy, the status filter and the store scope;
// on SQLite and (VX_TEST_PG) PostgreSQL.
#include "orgfixture.h"

#include "app/log.h"
#include "controls/datagrid.h"
#include "masterdata/tfmcatalogue.h"
#include "workspace/windowregistry.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace vx;
using namespace orgtest;
using namespace Qt::StringLiterals;
using vxtest::child;
using vxtest::click;
using vxtest::type;

namespace {

QStringList shownTitles(DataGrid *grid)
{
    QStringList out;
    for (int c : grid->visibleColumns())
        out << grid->sourceModel()->headerData(c, Qt::Horizontal).toString();
    return out;
}

QStringList labels(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>())
        out << l->text();
    for (QCheckBox *c : w->findChildren<QCheckBox *>())
        out << c->text();
    return out;
}

QString todaysLog()
{
    QFile log(logFilePathFor(QDate::currentDate()));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

int count(const QString &sql, const QVariantMap &p = {}) { return scalar(sql, p).toInt(); }

// The expected member table, written out once more so a change of the code's table shows.
struct Expect {
    const char *menu, *list, *editor, *unit, *name, *listName;
    int priceRows;   // price rows a save prepares
    bool zeroPoints;
    const char *listTitles;
};
const Expect kExpect[] = {
    {"105", "TFMjp", "TFMjp_edit", "片", "品名", "品名", 0, false,
     "品牌 编号 品名 单位 折射率 赠送扣积分 精品 带下加光 停用 创建时间 创建人"},
    {"106", "TFMyxjp", "TFMyxjp_edit", "片", "品名", "品名", 0, false,
     "品牌 编号 品名 单位 赠送扣积分 精品 生产企业 注册证号 停用 创建时间 创建人"},
    {"107", "TFMhlcp", "TFMhlcp_edit", "瓶", "品名", "品名", 1, true,
     "品牌 编号 品名 单位 赠送扣积分 生产企业 注册证号 停用 创建时间 创建人"},
    {"108", "TFMqtcp", "TFMqtcp_edit", "", "品名", "品名", 1, true,
     "品牌 编号 品名 单位 赠送扣积分 生产企业 注册证号 停用 创建时间 创建人"},
    {"109", "TFMjjzl", "TFMjjzl_edit", "副", "型号", "型号", 1, true,
     "品牌 编号 型号 单位 采购单价 销售单价 停用 创建时间 创建人"},
    {"110", "TFMtyjzl", "TFMtyjzl_edit", "副", "品名", "型号", 1, true,
     "品牌 编号 型号 单位 采购单价 销售单价 停用 创建时间 创建人"},
    {"111", "TFMlhcjzl", "TFMlhcjzl_edit", "副", "品名", "品名", 25, true,
     "品牌 编号 品名 单位 赠送扣积分 停用 创建时间 创建人"},
    {"112", "TFMsjxlcpzl", "TFMsjxlcpzl_edit", "", "品名", "品名", 1, true,
     "品牌 编号 品名 单位 赠送扣积分 生产企业 注册证号 停用 创建时间 创建人"},
};

const QStringList kAllRights{u"cx"_s, u"xz"_s, u"bj"_s, u"dc"_s};

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT

    void members()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("member");
        for (const QString &b : backendNames())
            for (int i = 0; i < 8; ++i)
                QTest::newRow(qPrintable(b + u' ' + QString::fromUtf8(kExpect[i].list))) << b << i;
    }
    void backends() { vxtest::addBackendRows(); }
    // A clean catalogue (the seeded rows of the organisation fixture stay) and the user.
    void start(const QString &backend, const QString &user, const QString &store, const QStringList &codes,
               const QStringList &flags)
    {
        use(backend);
        owner(u"delete from VX_spjgb"_s);
        owner(u"delete from VX_spzl where ID not in ('P1','P2','P3','P4')"_s);
        // The seeded products keep numbers outside the series the windows hand out here.
        owner(u"update VX_spzl set spbh = 'S' || spbh where ID in ('P1','P2','P3','P4') and spbh not like 'S%'"_s);
        if (user != u"ADMIN"_s)
            setRights(user, codes, flags);
        login(user, store);
        prompts().clear();
    }
    CatalogueListWindow *openList(const md::CatalogueMember &m)
    {
        auto *w = new CatalogueListWindow(m);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return w;
    }

private slots:
    void cleanup() { vxtest::closeWindows(); }
    void cleanupTestCase() { closeAll(); }

    void theTableOfMembers()
    {
        QCOMPARE(md::catalogueMembers().size(), 8);
        for (int i = 0; i < 8; ++i) {
            const md::CatalogueMember *m = md::catalogueMember(QString::fromUtf8(kExpect[i].menu));
            QVERIFY(m);
            QCOMPARE(m->listClass, QString::fromUtf8(kExpect[i].list));
            QCOMPARE(md::catalogueMember(m->editorClass), m);
            QCOMPARE(m->unit, QString::fromUtf8(kExpect[i].unit));
        }
        // Every list and editor opens by its code or class name, under that class's objectName.
        WindowRegistry r;
        registerCatalogueWindows(r);
        QCOMPARE(r.codes().size(), 16);
        for (const Expect &e : kExpect) {
            QVERIFY(r.isAvailable(QString::fromUtf8(e.menu)));
            QVERIFY(r.isAvailable(QString::fromUtf8(e.editor)));
        }
    }

    // New product through list and editor: captions, unit, defaults, messages in order, the
    // save and the price rows it prepares, the list read again.
    void newProductThroughTheWindows_data() { members(); }
    void newProductThroughTheWindows()
    {
        QFETCH(QString, backend);
        QFETCH(int, member);
        const Expect &e = kExpect[member];
        const md::CatalogueMember &m = md::catalogueMembers().at(member);
        start(backend, u"U1"_s, u"MD001"_s, {m.menu}, kAllRights);
        CatalogueListWindow *list = openList(m);
        QCOMPARE(list->objectName(), QString::fromUtf8(e.list));
        QCOMPARE(list->windowTitle(), m.listTitle);
        auto *grid = child<DataGrid>(list, u"DBGridEh1"_s);
        QCOMPARE(shownTitles(grid).join(u' '), QString::fromUtf8(e.listTitles));
        const int before = grid->rowCount();

        click(list, u"sbInsert"_s);
        auto *ed = list->findChild<CatalogueEditorWindow *>(QString::fromUtf8(e.editor));
        QVERIFY(ed);
        QCOMPARE(ed->windowTitle(), m.editorTitle);
        QVERIFY(labels(ed).contains(QString::fromUtf8(e.name)));
        QCOMPARE(labels(ed).contains(u"单位"_s), member != 0);   // lenses have no unit box
        const Dataset &row = ed->ed().rows;
        QCOMPARE(row.value(u"dw"_s).toString(), m.unit);
        QCOMPARE(row.value(u"flbh"_s).toString(), m.flbh);
        QCOMPARE(row.value(u"mdbh"_s).toString(), u"MD001"_s);
        QCOMPARE(row.value(u"zskjf"_s).isNull(), !e.zeroPoints);
        const QString spbh = row.value(u"spbh"_s).toString();
        QVERIFY2(QRegularExpression(u"^"_s + m.letter + u"1\\d{4}$"_s).match(spbh).hasMatch(), qPrintable(spbh));
        QVERIFY(!ed->findChild<QWidget *>(u"Ejfbl"_s));   // kept but never shown

        // The checks in order, each with its message; nothing reaches the server.
        click(ed, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"品牌不能为空,请检查!"_s);
        type(ed, u"Epp"_s, u"O'Neil"_s);
        click(ed, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), m.nameMessage());
        QCOMPARE(m.nameMessage(), QString::fromUtf8(e.name) + u"不能为空,请检查!"_s);
        type(ed, u"Epm"_s, u"A'B%"_s);
        click(ed, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"供应商不能为空,请检查!"_s);
        QCOMPARE(count(u"select count(*) from VX_spzl where spbh = :s"_s, {{u"s"_s, spbh}}), 0);
        auto *supplier = child<QComboBox>(ed, u"Cgysbh"_s);
        supplier->setCurrentIndex(supplier->findText(u"GB"_s, Qt::MatchStartsWith));
        click(ed, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);

        const QVariantMap s{{u"s"_s, spbh}};
        QCOMPARE(scalar(u"select pp || '|' || pm || '|' || gysbh || '|' || flbh || '|' || mdbh || '|' || ty "
                        "from VX_spzl where spbh = :s"_s, s).toString(),
                 u"O'Neil|A'B%|GB|"_s + m.flbh + u"|MD001|N"_s);
        QCOMPARE(scalar(u"select coalesce(dw, '') from VX_spzl where spbh = :s"_s, s).toString(), m.unit);
        QCOMPARE(scalar(u"select in_by from VX_spzl where spbh = :s"_s, s).toString(), u"张三U1"_s);
        QVERIFY(!scalar(u"select in_time from VX_spzl where spbh = :s"_s, s).isNull());
        QVERIFY(!scalar(u"select pmjm from VX_spzl where spbh = :s"_s, s).toString().isEmpty());
        QCOMPARE(count(u"select count(*) from VX_spjgb where spbh = :s"_s, s), e.priceRows);

        click(ed, u"sbClose"_s);
        QCOMPARE(grid->rowCount(), before + 1);
        list->close();
    }

    // "保存(C)" with nothing changed still prepares the saved product's price rows; a failed
    // insert prepares none for its unsaved number.
    void saveAndPriceRowsAreOneUnit_data() { members(); }
    void saveAndPriceRowsAreOneUnit()
    {
        QFETCH(QString, backend);
        QFETCH(int, member);
        const Expect &e = kExpect[member];
        const md::CatalogueMember &m = md::catalogueMembers().at(member);
        start(backend, u"U1"_s, u"MD001"_s, {m.menu}, kAllRights);
        md::CatalogueEditor ed(rfConn(), m);
        QVERIFY(ed.openRecord({}));
        const QString spbh = ed.rows.value(u"spbh"_s).toString();
        ed.rows.setValue(u"pp"_s, u"甲"_s);
        ed.rows.setValue(u"pm"_s, u"乙"_s);
        ed.rows.setValue(u"gysbh"_s, u"GA"_s);
        QVERIFY(ed.save(true));
        const QVariantMap s{{u"s"_s, spbh}};
        owner(u"delete from VX_spjgb where spbh = :s"_s, s);
        // Nothing changed: the price rows come back (none for lenses and contact lenses).
        QCOMPARE(ed.save(true), e.priceRows > 0);
        QCOMPARE(count(u"select count(*) from VX_spjgb where spbh = :s"_s, s), e.priceRows);

        // A second product under a number that is taken: the insert fails, no price row is made.
        owner(u"delete from VX_spjgb"_s);
        QVERIFY(ed.append());
        ed.rows.setValue(u"spbh"_s, spbh);
        ed.rows.setValue(u"pp"_s, u"丙"_s);
        ed.rows.setValue(u"pm"_s, u"丁"_s);
        ed.rows.setValue(u"gysbh"_s, u"GA"_s);
        prompts().clear();
        QVERIFY(!ed.save(true));
        QCOMPARE(prompts().lastText(), u"保存失败"_s);
        QCOMPARE(count(u"select count(*) from VX_spjgb"_s), 0);
        QCOMPARE(count(u"select count(*) from VX_spzl where spbh = :s"_s, s), 1);
    }

    // The series of the login store: "MD012" gives "SPZL" + letter + "12" / letter + "12"; a
    // store number that is not "two characters and a number" refuses the new row with a logged
    // reason and takes no number.
    void numberingPerStore_data() { members(); }
    void numberingPerStore()
    {
        QFETCH(QString, backend);
        QFETCH(int, member);
        const md::CatalogueMember &m = md::catalogueMembers().at(member);
        start(backend, u"ADMIN"_s, u"MD012"_s, {}, {});
        md::CatalogueEditor ed(rfConn(), m);
        QVERIFY(ed.openRecord({}));
        const QString first = ed.rows.value(u"spbh"_s).toString();
        QVERIFY2(QRegularExpression(u"^"_s + m.letter + u"12\\d{4}$"_s).match(first).hasMatch(), qPrintable(first));
        QCOMPARE(ed.rows.value(u"mdbh"_s).toString(), u"MD012"_s);
        ed.cancel();
        QVERIFY(ed.openRecord({}));
        // A started and abandoned row leaves a gap: the next number is one higher.
        QCOMPARE(ed.rows.value(u"spbh"_s).toString().right(4).toInt(), first.right(4).toInt() + 1);
        ed.cancel();

        login(u"ADMIN"_s, u"MDX1"_s);
        QVERIFY(!ed.openRecord({}));
        QVERIFY(ed.rows.isEmpty());
        QVERIFY(todaysLog().contains(u"取编号失败：'X1' is not a valid integer value"_s));
        login(u"ADMIN"_s, u"MD012"_s);
        QVERIFY(ed.openRecord({}));
        QCOMPARE(ed.rows.value(u"spbh"_s).toString().right(4).toInt(), first.right(4).toInt() + 2);
    }

    // "复制": a new number, the name + "(复制)", the same prices, discount and commissions; the
    // copy of the copy adds "(复制)" once more; an unsaved row is not copied.
    void copyAndCopyOfTheCopy_data() { members(); }
    void copyAndCopyOfTheCopy()
    {
        QFETCH(QString, backend);
        QFETCH(int, member);
        const md::CatalogueMember &m = md::catalogueMembers().at(member);
        start(backend, u"U1"_s, u"MD007"_s, {m.menu}, kAllRights);
        const QString id = u"C"_s + m.menu;
        owner(u"insert into VX_spzl (ID, mdbh, flbh, gysbh, spbh, pp, pm, dw, zsl, zskjf, jfbl, jp, dxjg, scqy, zczh, "
              "cgdj, xsdj, cbdj, zdjk, xsr, spsl, ty) values (:id, 'MD001', :f, 'GA', :b, '品', '原名', '盒', 1.6, 3, "
              "0.5, 'Y', 'Y', '厂', '证', 10, 20, 8, 0.8, 0.1, 7, 'Y')"_s,
              {{u"id"_s, id}, {u"f"_s, m.flbh}, {u"b"_s, m.letter + u"99999"_s}});
        auto *w = new CatalogueEditorWindow(m, id);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        click(w, u"sbcopy"_s);
        md::CatalogueEditor &ed = w->ed();
        const QString copy = ed.rows.value(u"spbh"_s).toString();
        QVERIFY(copy.startsWith(m.letter + u"7"_s));
        QCOMPARE(child<QLineEdit>(w, u"Epm"_s)->text(), u"原名(复制)"_s);
        // The copy belongs to the login store and the member's category; ty is the database's.
        QCOMPARE(ed.rows.value(u"mdbh"_s).toString(), u"MD007"_s);
        QCOMPARE(ed.rows.value(u"flbh"_s).toString(), m.flbh);
        QVERIFY(ed.rows.value(u"ty"_s).isNull());
        // Not applied yet: copying it does nothing.
        QVERIFY(!ed.copy());
        QCOMPARE(ed.rows.value(u"spbh"_s).toString(), copy);
        click(w, u"sbSave"_s);
        QCOMPARE(prompts().lastText(), u"保存成功"_s);
        const QVariantMap c{{u"s"_s, copy}};
        QCOMPARE(scalar(u"select pm || '|' || dw || '|' || gysbh || '|' || jp || dxjg || '|' || scqy || zczh || '|' "
                        "|| mdbh || '|' || ty from VX_spzl where spbh = :s"_s, c).toString(),
                 u"原名(复制)|盒|GA|YY|厂证|MD007|N"_s);
        QCOMPARE(count(u"select count(*) from VX_spzl where spbh = :s and zsl = 1.6 and zskjf = 3 and jfbl = 0.5 "
                       "and cgdj = 10 and xsdj = 20 and cbdj = 8 and zdjk = 0.8 and spsl = 7"_s, c), 1);
        click(w, u"sbcopy"_s);
        QCOMPARE(ed.rows.value(u"pm"_s).toString(), u"原名(复制)(复制)"_s);
        QVERIFY(ed.rows.value(u"spbh"_s).toString() != copy);
    }

    // ty 'N', 'Y' and NULL under "已启用", "已停用" and "全   部".
    void statusFilter_data() { backends(); }
    void statusFilter()
    {
        QFETCH(QString, backend);
        start(backend, u"ADMIN"_s, u"MD001"_s, {}, {});
        const md::CatalogueMember &m = *md::catalogueMember(u"110"_s);
        for (const auto &[id, ty] : {std::pair{u"TN"_s, QVariant(u"N"_s)}, std::pair{u"TY"_s, QVariant(u"Y"_s)},
                                     std::pair{u"T0"_s, QVariant()}})
            owner(u"insert into VX_spzl (ID, mdbh, flbh, gysbh, spbh, pp, pm) values (:id, 'MD001', '13105', 'GA', :id, "
                  "'p', 'm')"_s, {{u"id"_s, id}});
        owner(u"update VX_spzl set ty = 'Y' where ID = 'TY'"_s);
        owner(u"update VX_spzl set ty = NULL where ID = 'T0'"_s);
        CatalogueListWindow *list = openList(m);
        auto *grid = child<DataGrid>(list, u"DBGridEh1"_s);
        auto *status = child<QComboBox>(list, u"cbzt"_s);
        QCOMPARE(status->currentText(), u"已启用"_s);
        QCOMPARE(grid->rowCount(), 1);
        status->setCurrentText(u"已停用"_s);
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(list->list().rows.value(0, u"ID"_s).toString(), u"TY"_s);
        status->setCurrentText(u"全   部"_s);
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(list->statusPanel(0), u"3"_s);
        list->close();
    }

    // Prices read as money: two decimals, right-aligned, the number itself kept for sorting,
    // sums and export; an empty price stays empty.
    void pricesShowAsMoney_data() { backends(); }
    void pricesShowAsMoney()
    {
        QFETCH(QString, backend);
        start(backend, u"ADMIN"_s, u"MD001"_s, {}, {});
        owner(u"insert into VX_spzl (ID, mdbh, flbh, gysbh, spbh, pp, pm, cgdj, xsdj, ty) values "
              "('M1', 'MD001', '13105', 'GA', 'M1', 'p', 'm', 180, 12.5, 'N'), "
              "('M2', 'MD001', '13105', 'GA', 'M2', 'p', 'n', 0.05, NULL, 'N')"_s);
        CatalogueListWindow *list = openList(*md::catalogueMember(u"110"_s));
        auto *grid = child<DataGrid>(list, u"DBGridEh1"_s);
        QCOMPARE(grid->rowCount(), 2);
        const Dataset &rows = list->list().rows;
        const int m1 = rows.value(0, u"ID"_s).toString() == u"M1"_s ? 0 : 1;
        auto cell = [&](int row, const char *field) {
            return grid->sourceModel()->index(row, grid->columnByField(QString::fromLatin1(field)));
        };
        QCOMPARE(cell(m1, "cgdj").data().toString(), u"180.00"_s);
        QCOMPARE(cell(m1, "xsdj").data().toString(), u"12.50"_s);
        QCOMPARE(cell(1 - m1, "cgdj").data().toString(), u"0.05"_s);
        QVERIFY(cell(1 - m1, "xsdj").data().toString().isEmpty());
        QCOMPARE(cell(m1, "xsdj").data(Qt::EditRole).toDouble(), 12.5);
        QCOMPARE(cell(m1, "xsdj").data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::AlignRight | Qt::AlignVCenter);
        // Other columns keep their own look.
        QVERIFY(!cell(m1, "pm").data(Qt::TextAlignmentRole).isValid());
        list->close();
    }

    // "查本门店" lists the login store's products; without it the store scope; ADMIN every store;
    // the suppliers of ADMIN's editor stay those of his stores.
    void storeScope_data() { backends(); }
    void storeScope()
    {
        QFETCH(QString, backend);
        const md::CatalogueMember &m = *md::catalogueMember(u"105"_s);
        auto listed = [&] {
            md::CatalogueList l(rfConn(), m);
            l.openList(u"全   部"_s);
            QStringList ids;
            for (int r = 0; r < l.rows.rowCount(); ++r)
                ids << l.rows.value(r, u"ID"_s).toString();
            ids.sort();
            return ids;
        };
        start(backend, u"U1"_s, u"MD001"_s, {m.menu}, {u"cx"_s, u"glmd"_s});
        owner(u"insert into VX_spzl (ID, mdbh, flbh, gysbh, spbh, pp, pm, ty) values "
              "('P7', 'MD007', '13100', 'GA', 'A70001', 'x', 'y', 'N'), ('P8', 'MD008', '13100', 'GA', 'A80001', 'x', 'y', 'N')"_s);
        QCOMPARE(listed(), (QStringList{u"P1"_s, u"P4"_s}));          // MD001 only
        setRights(u"U1"_s, {m.menu}, {u"cx"_s});
        login(u"U1"_s, u"MD001"_s);
        QCOMPARE(listed(), (QStringList{u"P1"_s, u"P4"_s, u"P7"_s}));  // MD001 and MD007
        login(u"ADMIN"_s, u"MD001"_s);
        QCOMPARE(listed(), (QStringList{u"P1"_s, u"P3"_s, u"P4"_s, u"P7"_s, u"P8"_s}));
        owner(u"insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty) values ('SEEDGZ', 'GZ', '外店供应商', 'MD008', 2, 'N')"_s);
        md::CatalogueEditor ed(rfConn(), m);
        QVERIFY(ed.openRecord(u"P1"_s));
        QCOMPARE(ed.RFgys.texts(u"gysbh"_s), (QStringList{u"GA"_s, u"GB"_s}));
        owner(u"delete from VX_gyszl where ID = 'SEEDGZ'"_s);
    }

    // Typed filter values stay values: quotes are bound, '%' and '_' match only themselves.
    void filterValuesAreBoundAndLiteral_data() { backends(); }
    void filterValuesAreBoundAndLiteral()
    {
        QFETCH(QString, backend);
        start(backend, u"ADMIN"_s, u"MD001"_s, {}, {});
        const md::CatalogueMember &m = *md::catalogueMember(u"109"_s);
        int n = 0;
        for (const char *pm : {"A'B%", "A'Bx", "O_Neil", "OxNeil", "back\\slash"})
            owner(u"insert into VX_spzl (ID, mdbh, flbh, gysbh, spbh, pp, pm, ty) values (:id, 'MD001', '13104', 'GA', "
                  ":id, 'O''Neil', :pm, 'N')"_s, {{u"id"_s, u"F"_s + QString::number(++n)}, {u"pm"_s, QString::fromUtf8(pm)}});
        auto found = [&](const SqlWhere &w) {
            md::CatalogueList l(rfConn(), m);
            l.openList(u"全   部"_s, w);
            QStringList pms;
            for (int r = 0; r < l.rows.rowCount(); ++r)
                pms << l.rows.value(r, u"pm"_s).toString();
            pms.sort();
            return pms;
        };
        QCOMPARE(found(SqlWhere::contains(u"pm"_s, u"A'B%"_s)), QStringList{u"A'B%"_s});
        QCOMPARE(found(SqlWhere::contains(u"pm"_s, u"O_N"_s)), QStringList{u"O_Neil"_s});
        QCOMPARE(found(SqlWhere::contains(u"pm"_s, u"k\\"_s)), QStringList{u"back\\slash"_s});
        QCOMPARE(found(SqlWhere::equals(u"pp"_s, u"O'Neil"_s)).size(), 5);
        QCOMPARE(found(SqlWhere::contains(u"pp"_s, u"'; delete from VX_spzl; --"_s)).size(), 0);
        QCOMPARE(count(u"select count(*) from VX_spzl where flbh = '13104'"_s), 6);
    }

    // Without "新建" the list refuses "新加(N)" with the rights message; without "修改" typing
    // into a saved product is refused.
    void rights_data() { backends(); }
    void rights()
    {
        QFETCH(QString, backend);
        const md::CatalogueMember &m = *md::catalogueMember(u"109"_s);
        start(backend, u"U1"_s, u"MD001"_s, {m.menu}, {u"cx"_s});
        CatalogueListWindow *list = openList(m);
        click(list, u"sbInsert"_s);
        QCOMPARE(prompts().lastText(), u"用户[U1]没有[新建]权限"_s);
        QVERIFY(!list->findChild<CatalogueEditorWindow *>());
        auto *w = new CatalogueEditorWindow(m, u"P2"_s);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QCOMPARE(w->ed().rows.value(u"pm"_s).toString(), u"BL3007"_s);
        prompts().clear();
        type(w, u"Epm"_s, u"BL9"_s);
        QCOMPARE(prompts().lastText(), u"用户[U1]没有[修改]权限"_s);
        QCOMPARE(scalar(u"select pm from VX_spzl where ID = 'P2'"_s).toString(), u"BL3007"_s);
        w->close();
        list->close();
    }
};

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"

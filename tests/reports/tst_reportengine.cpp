/*
 * Exercises the report engine with Qt Test: the expression language and its error positions, memo
 * parsing, template loading and saving, band layout across pages, pictures and barcodes,
 * item-model data sources, template file lookup and the PDF, PNG, HTML, text and CSV exports. Most
 * tests load a template, register MemoryDataSource fixtures with a ReportEngine, fix the clock and
 * standard variables, run it and inspect the ReportDocument's pages, laid items and errors. Layout
 * is checked either against golden dumps through fixtures::matchesGolden, or by joining a page's
 * texts with textsOf and searching them. Tests that need external PDF tools skip or return early
 * when the tools are absent, and VX_SHOTS_DIR, when set, also receives rendered images.
 */
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QStandardItemModel>
#include <QTest>

#include "app/routines.h"
#include "reportfixtures.h"
#include "reports/engine/expression.h"
#include "reports/engine/render.h"

using namespace vx::report;

namespace {

// Names the expression tests read: a small dataset, variables and a fixed page number.
class TestScope : public NameScope {
public:
    // Keys must be stored in lower case, because lookup lower-cases the name it is asked for; a
    // name such as DS.SL therefore finds ds.sl.
    QHash<QString, QVariant> values;
    // An unknown name throws ExprError at the caller's position, which is what the unknown-name
    // row of expressionErrors checks (pos 4 in "2 * nothing").
    QVariant lookup(const QString &name, int pos) const override
    {
        auto it = values.constFind(name.toLower());
        if (it == values.constEnd())
            throw ExprError(pos, QStringLiteral("unknown name '%1'").arg(name));
        return it.value();
    }
};

// Registers the sources in the order given, then fixes the clock and the store code and name,
// because the fixture goldens print all three.
ReportDocument runFixture(const QString &file, const QList<const ReportDataSource *> &sources)
{
    ReportEngine e(loadTemplateFile(fixtures::fixturePath(file)));
    for (const ReportDataSource *ds : sources)
        e.addDataSource(ds);
    e.setNow(fixtures::fixedNow());
    e.setStandardVariables(QStringLiteral("001"), QStringLiteral("澄瞳总店"));
    return e.run();
}

// A template of the report pack run with the given sources, printed by 澄瞳眼镜总店 at the fixed time.
ReportDocument runPack(const QString &id, const QList<const ReportDataSource *> &sources)
{
    // Same steps as runFixture, but the template comes from the reports-pack folder as id plus
    // ".vxr" and uses a different store name, which the pack tests search for in their titles.
    ReportEngine e(loadTemplateFile(fixtures::sourceDir() + "/reports-pack/" + id + ".vxr"));
    for (const ReportDataSource *ds : sources)
        e.addDataSource(ds);
    e.setNow(fixtures::fixedNow());
    e.setStandardVariables(QStringLiteral("001"), QStringLiteral("澄瞳眼镜总店"));
    return e.run();
}

// Only Text items are kept, in layout order, joined with '|'. A search such as "|品名规格|" therefore
// matches one whole item rather than part of a longer text.
QString textsOf(const LaidPage &page)
{
    QStringList out;
    for (const LaidItem &it : page.items)
        if (it.kind == ReportItem::Text)
            out << it.text;
    return out.join(u'|');
}

} // namespace

class TestReportEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // All measuring and wrapping depend on the report font, so the run stops here rather than
        // failing later in every layout test.
        QVERIFY2(!defaultFontFamily().isEmpty(), "the report font could not be loaded");
    }

    // Worked cases: 17 div 5 + 17 mod 5 is 3 + 2 = 5, and & always concatenates, so 1 & 2 is "12".
    // 0.1 + 0.2 displays as 0.3, and 3 * 12.5 = 37.5. A null field adds as empty text or as zero.
    // Copy counts from 1 (so "abcdef" gives "bcd"), Length counts characters, and "IF lazy" passes
    // only because 1 / 0 is never evaluated.
    void expressions_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QString>("expected");
        QTest::newRow("precedence") << "1 + 2 * 3 - 4 / 2" << "5";
        QTest::newRow("parentheses") << "(1 + 2) * 3" << "9";
        QTest::newRow("unary minus") << "-2 * -3" << "6";
        QTest::newRow("float") << "0.1 + 0.2" << "0.3";
        QTest::newRow("div mod") << "17 div 5 + 17 mod 5" << "5";
        QTest::newRow("concat") << "'单号:' + ds.djbh" << "单号:XS001";
        QTest::newRow("concat number") << "'共' + 3 + '件'" << "共3件";
        QTest::newRow("ampersand") << "1 & 2" << "12";
        QTest::newRow("quote escape") << "'O''Brien'" << "O'Brien";
        QTest::newRow("field arithmetic") << "ds.sl * ds.dj" << "37.5";
        QTest::newRow("compare") << "ds.je >= 37.5" << "True";
        QTest::newRow("string compare") << "ds.djbh <> 'XS002'" << "True";
        QTest::newRow("and or not") << "not (1 > 2) and (1 = 2 or 2 = 2)" << "True";
        QTest::newRow("if true") << "IF(ds.sl > 2, '多', '少')" << "多";
        QTest::newRow("if lazy") << "IF(1 = 1, 'ok', 1 / 0)" << "ok";
        QTest::newRow("variable") << "公司名称 + '店'" << "澄瞳'眼镜店";
        QTest::newRow("null field") << "ds.bz + 'x'" << "x";
        QTest::newRow("null number") << "ds.empty + 1" << "1";
        QTest::newRow("SmallToBig") << "SmallToBig(1205.5)" << "壹千贰佰零拾伍元伍角零分";
        QTest::newRow("smalltobig any case") << "smalltobig(-12.3)" << "负壹拾贰元叁角零分";
        QTest::newRow("FormatFloat") << "FormatFloat('#,##0.00', 1234567.891)" << "1,234,567.89";
        QTest::newRow("FormatFloat optional") << "FormatFloat('0.##', 2.5)" << "2.5";
        QTest::newRow("FormatFloat negative") << "FormatFloat('0.00', -0.004)" << "0.00";
        QTest::newRow("FormatDateTime") << "FormatDateTime('yyyy-mm-dd hh:nn', ds.rq)" << "2026-03-05 14:07";
        QTest::newRow("Trim Copy") << "Copy(Trim('  abcdef '), 2, 3)" << "bcd";
        QTest::newRow("Length") << "Length('镜片')" << "2";
        QTest::newRow("Round") << "Round(1.005, 2)" << "1.01";
    }
    // One scope per row. Keys are lower-case, as TestScope requires, and the Chinese variable
    // holds an apostrophe to show it passes through unescaped. An ExprError becomes a test failure
    // carrying its describe() text.
    void expressions()
    {
        QFETCH(QString, expr);
        QFETCH(QString, expected);
        TestScope scope;
        scope.values.insert("ds.djbh", QStringLiteral("XS001"));
        scope.values.insert("ds.sl", 3);
        scope.values.insert("ds.dj", 12.5);
        scope.values.insert("ds.je", 37.5);
        scope.values.insert("ds.bz", QVariant());
        scope.values.insert("ds.empty", QVariant());
        scope.values.insert("ds.rq", QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        scope.values.insert(QStringLiteral("公司名称"), QStringLiteral("澄瞳'眼镜"));
        try {
            QCOMPARE(displayText(Expression::parse(expr)->evaluate(scope)), expected);
        } catch (const ExprError &e) {
            QFAIL(qPrintable(e.describe()));
        }
    }

    // pos is a character offset from 0 into the expression: "1 +" fails at 3, its end; "1 # 2"
    // fails at 2, the '#'; "(1 + 2" fails at 6, past the last character. "5 / (2 - 2)" fails at 2,
    // the operator, and "1 < 2 < 3" fails at 6, the second '<'.
    void expressionErrors_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("message");
        QTest::newRow("dangling operator") << "1 +" << 3 << "unexpected 'end'";
        QTest::newRow("unterminated string") << "'abc" << 0 << "unterminated string";
        QTest::newRow("bad character") << "1 # 2" << 2 << "unexpected character '#'";
        QTest::newRow("missing paren") << "(1 + 2" << 6 << "')' expected";
        QTest::newRow("unknown function") << "1 + Exec('rm')" << 4 << "unknown function 'Exec'";
        QTest::newRow("argument count") << "Copy('a')" << 0 << "Copy takes 3 arguments, not 1";
        QTest::newRow("IF arguments") << "IF(1, 2)" << 0 << "IF takes 3 arguments";
        QTest::newRow("unknown name") << "2 * nothing" << 4 << "unknown name 'nothing'";
        QTest::newRow("division by zero") << "5 / (2 - 2)" << 2 << "division by zero";
        QTest::newRow("not a number") << "'abc' * 2" << 0 << "'abc' is not a number";
        QTest::newRow("chained comparison") << "1 < 2 < 3" << 6 << "cannot be chained";
        QTest::newRow("empty") << "" << 0 << "empty expression";
    }
    // Parse and evaluate share one try block, because some faults, such as division by zero and
    // unknown names, only surface when evaluating. The message is matched by containment, so extra
    // detail in it is allowed.
    void expressionErrors()
    {
        QFETCH(QString, expr);
        QFETCH(int, pos);
        QFETCH(QString, message);
        TestScope scope;
        try {
            Expression::parse(expr)->evaluate(scope);
            QFAIL("no error reported");
        } catch (const ExprError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QCOMPARE(e.pos(), pos);
        }
    }

    // In the sample, "[[" yields a literal '[' and "[a.b * 2]" evaluates to 14. "[']']" is one
    // expression whose quoted ']' does not close the bracket, so it yields "]". The output
    // therefore reads "[x] = 14, ']'=]".
    void memo()
    {
        TestScope scope;
        scope.values.insert("a.b", 7);
        const QList<MemoPart> parts = parseMemo(QStringLiteral("[[x] = [a.b * 2], ']'=[']']"));
        QString out;
        for (const MemoPart &p : parts)
            out += p.isExpression ? displayText(p.expr->evaluate(scope)) : p.text;
        QCOMPARE(out, QStringLiteral("[x] = 14, ']'=]"));
        try {
            parseMemo(QStringLiteral("总计 [1 + ]"));
            QFAIL("no error");
        } catch (const ExprError &e) {
            // In "总计 [1 + ]" the characters count 0..8, so 8 is the ']' that ends the expression
            // early. Positions are given within the whole memo, not within the bracketed
            // expression.
            QCOMPARE(e.pos(), 8);   // the closing bracket, inside the memo text
        }
        try {
            parseMemo(QStringLiteral("a [b"));
            QFAIL("no error");
        } catch (const ExprError &e) {
            // An unclosed bracket is reported at its own offset, 2, not at the end of the text.
            QCOMPARE(e.pos(), 2);
        }
    }

    // line is the 1-based XML line of the faulty element; "bad xml" expects an empty message,
    // which any message contains. The margins row fails because 150 + 70 mm exceeds the A4 width
    // of 210 mm. The picture row rejects a file name that climbs out of the folder.
    void loadErrors_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("no version") << "<report>\n</report>" << 1 << "version";
        QTest::newRow("future version") << "<report version=\"9\"/>" << 1 << "not supported";
        QTest::newRow("bad xml") << "<report version=\"1\">\n<band type=\"summary\" height=\"5\">\n</report>" << 3 << "";
        QTest::newRow("unknown band") << "<report version=\"1\">\n\n<band type=\"footer\" height=\"5\"/>\n</report>" << 3 << "unknown band type 'footer'";
        QTest::newRow("unknown attribute") << "<report version=\"1\">\n<band type=\"summary\" height=\"5\">\n<text x=\"0\" y=\"0\" w=\"5\" h=\"5\" colour=\"red\"/>\n</band></report>" << 3 << "unknown attribute 'colour'";
        QTest::newRow("expression fault") << "<report version=\"1\">\n<band type=\"summary\" height=\"5\">\n\n<text x=\"0\" y=\"0\" w=\"5\" h=\"5\" text=\"合计 [SUM(]\"/>\n</band></report>" << 4 << "position 9: unexpected 'end'";
        QTest::newRow("master without dataset") << "<report version=\"1\">\n<band type=\"masterData\" height=\"5\"/>\n</report>" << 2 << "needs a dataset";
        QTest::newRow("bad number") << "<report version=\"1\">\n<band type=\"summary\" height=\"abc\"/>\n</report>" << 2 << "millimetres";
        QTest::newRow("total band") << "<report version=\"1\">\n<total name=\"t\" expression=\"1\" band=\"rows\"/>\n</report>" << 2 << "unknown masterData band 'rows'";
        QTest::newRow("picture path") << "<report version=\"1\">\n<band type=\"summary\" height=\"5\">\n<picture x=\"0\" y=\"0\" w=\"5\" h=\"5\" file=\"../../etc/passwd\"/>\n</band></report>" << 3 << "plain name";
        QTest::newRow("margins") << "<report version=\"1\">\n<page size=\"A4\" left=\"150\" right=\"70\"/>\n</report>" << 2 << "no room";
    }
    // Besides the line number, describe() must begin with "line N: ", since other tests and
    // callers rely on that prefix.
    void loadErrors()
    {
        QFETCH(QString, xml);
        QFETCH(int, line);
        QFETCH(QString, message);
        try {
            loadTemplate(xml.toUtf8());
            QFAIL("the template loaded");
        } catch (const TemplateError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.describe()));
            QCOMPARE(e.line(), line);
            QVERIFY(e.describe().startsWith(QStringLiteral("line %1: ").arg(line)));
        }
    }

    void saveRoundTrip()
    {
        // The empty template of a new report id: one A4 portrait page, margins of 10 mm.
        const ReportTemplate blank = loadTemplate(saveTemplate(emptyTemplate()));
        // A blank template saved and reloaded must keep the defaults: a 210 x 297 page with 10 mm
        // on every side.
        QCOMPARE(QSizeF(blank.page.pageWidth(), blank.page.pageHeight()), QSizeF(210, 297));
        QCOMPARE(QList<double>({blank.page.left, blank.page.top, blank.page.right, blank.page.bottom}),
                 QList<double>({10, 10, 10, 10}));
        QVERIFY(blank.bands.isEmpty());
        // Even with no bands, a run yields one page rather than none.
        QCOMPARE(ReportEngine(blank).run().pages.size(), 1);

        const ReportTemplate t = loadTemplateFile(fixtures::fixturePath("groups.vxr"));
        const QByteArray saved = saveTemplate(t);
        const ReportTemplate again = loadTemplate(saved);
        // A second save must give the same bytes, so loading and saving reach a fixed point rather
        // than reordering or dropping attributes.
        QCOMPARE(saveTemplate(again), saved);
        auto sales = fixtures::sales();
        ReportEngine a(t), b(again);
        for (ReportEngine *e : {&a, &b}) {
            e->addDataSource(&sales);
            e->setNow(fixtures::fixedNow());
            e->setStandardVariables(QStringLiteral("001"), QStringLiteral("总店"));
        }
        // The dumps are compared line by line, so a failure names the first differing line rather
        // than printing two whole documents.
        const QStringList da = dumpDocument(a.run()).split('\n'), db = dumpDocument(b.run()).split('\n');
        for (int i = 0; i < qMax(da.size(), db.size()); ++i)
            QCOMPARE(db.value(i), da.value(i));
    }

    void golden_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("groups") << "groups";
        QTest::newRow("grow") << "grow";
    }
    // Every fixture gets all three sources whether it reads them or not. Each run must be free of
    // errors and match three goldens: the layout dump, the CSV export and the text export.
    void golden()
    {
        QFETCH(QString, fixture);
        auto sales = fixtures::sales();
        auto notes = fixtures::notes();
        auto chart = fixtures::chartData();
        const ReportDocument doc = runFixture(fixture + ".vxr", {&sales, &notes, &chart});
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        QString diff;
        QVERIFY2(fixtures::matchesGolden(fixture + ".dump", dumpDocument(doc), &diff), qPrintable(diff));
        QVERIFY2(fixtures::matchesGolden(fixture + ".csv", exportCsv(doc), &diff), qPrintable(diff));
        QVERIFY2(fixtures::matchesGolden(fixture + ".txt", exportText(doc), &diff), qPrintable(diff));
    }

    // The totals checked against sums computed here from the data, independent of the goldens.
    void groupTotals()
    {
        auto sales = fixtures::sales();
        const ReportDocument doc = runFixture("groups.vxr", {&sales});
        QVERIFY(doc.pages.size() >= 3);
        QMap<QString, double> perStore;
        QMap<QString, int> counts;
        double all = 0;
        for (int r = 0; r < sales.rowCount(); ++r) {
            // Columns 0 and 3 are the store and the amount. For the second store this gives 4 rows
            // and 955.5, so its expected footer is "东门店 小计 4 笔=955.50".
            perStore[sales.value(r, 0).toString()] += sales.value(r, 3).toDouble();
            ++counts[sales.value(r, 0).toString()];
            all += sales.value(r, 3).toDouble();
        }
        QStringList footers;
        QList<double> pageSums;
        for (int p = 0; p < doc.pages.size(); ++p) {
            double pageSum = 0;
            const auto &items = doc.pages[p].items;
            for (int i = 0; i < items.size(); ++i) {
                const LaidItem &it = items[i];
                // The search relies on layout order: a footer's sum is the item right after its "
                // 小计 " text, and a data row's amount sits two items after its name. The amount
                // text has its thousands commas removed before parsing.
                if (it.text.contains(QStringLiteral(" 小计 ")))
                    footers << it.text + u'=' + items[i + 1].text;
                // Data rows: the amount column of rows under a 镜片 name.
                if (it.text.startsWith(QStringLiteral("镜片")))
                    pageSum += QString(items[i + 2].text).remove(u',').toDouble();
                // "本页金额 " is five characters long, so mid(5) is the printed page sum, compared
                // with the rows seen on this page rounded to 2 decimals.
                if (it.text.startsWith(QStringLiteral("本页金额 ")))
                    QCOMPARE(it.text.mid(5).toDouble(), vx::RoundTo(2, pageSum));
                if (it.text.startsWith(QStringLiteral("第")))
                    QCOMPARE(it.text, QStringLiteral("第%1页 共%2页").arg(p + 1).arg(doc.pages.size()));
            }
        }
        QStringList expected;
        // The footers must appear in the stores' data order, each with its row count and its
        // amount formatted "#,##0.00".
        for (const QString store : {QStringLiteral("总店"), QStringLiteral("东门店"), QStringLiteral("西湖店")})
            expected << QStringLiteral("%1 小计 %2 笔=%3").arg(store).arg(counts[store]).arg(formatFloat("#,##0.00", perStore[store]));
        QCOMPARE(footers, expected);
        const QString lastPage = textsOf(doc.pages.last());
        QVERIFY2(lastPage.contains(QStringLiteral("合计：") + vx::SmallToBig(all)), qPrintable(lastPage));
        // A group that fits on a page is not split: each group header is followed by all its rows.
        for (const LaidPage &page : doc.pages) {
            const QString t = textsOf(page);
            // Read as an implication: any page that prints the second store's header must also
            // print that store's footer.
            QVERIFY2(!t.contains(QStringLiteral("门店：东门店")) || t.contains(QStringLiteral("东门店 小计")), qPrintable(t));
        }
    }

    // Two levels of groups: the inner footers close before the outer one, each with its own sum.
    void nestedGroups()
    {
        // regionSum resets with the region group. storeSum names no group and, as the expected
        // text shows, resets with the store group. n is never reset and counts all 5 rows. Trace:
        // a gives 1 + 2 = 3, b gives 4, region N gives 7, then S gives 8 and 16 for a region total
        // of 24.
        const QByteArray xml = "<report version=\"1\">\n"
            "<total name=\"regionSum\" expression=\"t.je\" band=\"d\" reset=\"group\" group=\"region\"/>\n"
            "<total name=\"storeSum\" expression=\"t.je\" band=\"d\" reset=\"group\"/>\n"
            "<total name=\"n\" kind=\"count\" band=\"d\"/>\n"
            "<band type=\"groupHeader\" name=\"region\" condition=\"t.qy\" height=\"5\">"
            "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\" text=\"H [t.qy]\"/></band>\n"
            "<band type=\"groupHeader\" name=\"store\" condition=\"t.md\" height=\"5\">"
            "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\" text=\"h [t.md]\"/></band>\n"
            "<band type=\"masterData\" name=\"d\" dataset=\"t\" height=\"5\">"
            "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\" text=\"[t.je]\"/></band>\n"
            "<band type=\"groupFooter\" height=\"5\">"
            "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\" text=\"f [t.md] [storeSum]\"/></band>\n"
            "<band type=\"groupFooter\" group=\"region\" height=\"5\">"
            "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\" text=\"F [t.qy] [regionSum]\"/></band>\n"
            "<band type=\"dataFooter\" height=\"5\">"
            "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\" text=\"rows [n]\"/></band>\n"
            "</report>";
        MemoryDataSource t(QStringLiteral("t"), {{QStringLiteral("qy"), vx::FieldType::String},
                                                 {QStringLiteral("md"), vx::FieldType::String},
                                                 {QStringLiteral("je"), vx::FieldType::Integer}});
        t.addRow({"N", "a", 1});
        t.addRow({"N", "a", 2});
        t.addRow({"N", "b", 4});
        t.addRow({"S", "b", 8});   // same store name, new region: the inner group restarts too
        t.addRow({"S", "c", 16});
        ReportEngine e(loadTemplate(xml));
        e.addDataSource(&t);
        const ReportDocument doc = e.run();
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        QCOMPARE(textsOf(doc.pages[0]),
                 QStringLiteral("H N|h a|1|2|f a 3|h b|4|f b 4|F N 7|H S|h b|8|f b 8|h c|16|f c 16|F S 24|rows 5"));
    }

    void growAndRepeat()
    {
        auto notes = fixtures::notes();
        auto chart = fixtures::chartData();
        const ReportDocument doc = runFixture("grow.vxr", {&notes, &chart});
        QVERIFY(doc.pages.size() >= 2);
        // The data header repeats at the top of every page that carries rows.
        int rowPages = 0;
        for (const LaidPage &page : doc.pages) {
            const QString t = textsOf(page);
            if (t.contains(QStringLiteral("普通备注"))) {
                ++rowPages;
                // The header is either the first text on the page or follows the page's title
                // items; either way the two column titles sit side by side.
                QVERIFY2(t.startsWith(QStringLiteral("序号|内容")) || t.contains(QStringLiteral("|序号|内容|")), qPrintable(t));
            }
        }
        QVERIFY(rowPages >= 2);
        // Long memos grew: more than one line, taller than the band, and rows never overlap.
        bool grew = false;
        for (const LaidPage &page : doc.pages) {
            double lastBottom = 0;
            for (const LaidItem &it : page.items) {
                // Only text items with a left edge between 29 and 31 mm are followed, treated as
                // one column from top to bottom.
                if (it.kind != ReportItem::Text || it.rect.x() < 29 || it.rect.x() > 31)
                    continue;
                if (it.lines.size() > 1) {
                    grew = true;
                    QVERIFY(it.rect.height() > 6.0);
                    // Joining the wrapped lines must give back the whole text, so wrapping neither
                    // drops nor adds characters.
                    QCOMPARE(it.lines.join(QString()), it.text);
                }
                // The 1e-6 tolerance absorbs floating-point sums of band heights when a row starts
                // exactly where the previous one ended.
                QVERIFY(it.rect.y() >= lastBottom - 1e-6);
                lastBottom = it.rect.bottom();
                // No row may pass page height minus 10 and 5 mm, with the same floating tolerance.
                QVERIFY(it.rect.bottom() <= page.height - 10 - 5 + 1e-6);
            }
        }
        QVERIFY(grew);
        // Barcodes carry modules; the summary started a page of its own with the chart.
        const LaidPage &first = doc.pages.first();
        int barcodes = 0;
        for (const LaidItem &it : first.items)
            if (it.kind == ReportItem::Barcode) {
                ++barcodes;
                QVERIFY(it.bars.size() > 20);
            }
        // Both barcodes on the first page must carry more than 20 bars each, proving they were
        // encoded rather than left blank.
        QCOMPARE(barcodes, 2);
        bool chartAlone = false;
        for (const LaidItem &it : doc.pages.last().items)
            if (it.kind == ReportItem::Chart)
                chartAlone = it.values == QList<double>({120.0, 80.0, 150.5});
        QVERIFY(chartAlone);
    }

    void layoutErrors()
    {
        const QByteArray xml = "<report version=\"1\">\n"
                               "<band type=\"masterData\" name=\"d\" dataset=\"sales\" height=\"5\">\n"
                               "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\" text=\"[sales.pm] [sales.nope]\"/>\n"
                               "<text x=\"50\" y=\"0\" w=\"50\" h=\"5\" text=\"[sales.je / (sales.sl - sales.sl)]\"/>\n"
                               "</band>\n"
                               "<band type=\"masterData\" dataset=\"missing\" height=\"5\"/>\n"
                               "</report>";
        auto sales = fixtures::sales();
        ReportEngine e(loadTemplate(xml));
        e.addDataSource(&sales);
        const ReportDocument doc = e.run();
        // With 25 sales rows, the field and division faults would otherwise repeat on every row.
        // Division by zero occurs on each row because sales.sl - sales.sl is 0. The third fault is
        // the band naming a dataset that was never added.
        QCOMPARE(doc.errors.size(), 3);   // each fault once, not once per row
        QVERIFY2(doc.errors[0].startsWith(QStringLiteral("line 3: text '[sales.pm] [sales.nope]': position 13: dataset 'sales' has no field 'nope'")),
                 qPrintable(doc.errors[0]));
        QVERIFY2(doc.errors[1].contains(QStringLiteral("position 11: division by zero")), qPrintable(doc.errors[1]));
        QVERIFY2(doc.errors[2].startsWith(QStringLiteral("line 6: dataset 'missing'")), qPrintable(doc.errors[2]));
        // The unknown field prints as empty, so the first row's text is its name followed by the
        // space and nothing more.
        QCOMPARE(doc.pages.first().items.first().text, QStringLiteral("镜片1 "));
    }

    void picturesAndBarcodeFaults()
    {
        QTemporaryDir dir;
        QImage logo(20, 10, QImage::Format_RGB32);
        logo.fill(Qt::red);
        // The template is written to the same temporary folder, and the dump shows the 20x10 pixel
        // image loaded, so file names resolve beside the template.
        QVERIFY(logo.save(dir.filePath("logo.png")));
        QImage photo(8, 6, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        QByteArray photoBytes;
        QBuffer buf(&photoBytes);
        buf.open(QIODevice::WriteOnly);
        photo.save(&buf, "PNG");
        MemoryDataSource people(QStringLiteral("people"), {{QStringLiteral("photo"), vx::FieldType::Blob},
                                                           {QStringLiteral("code"), vx::FieldType::String}});
        people.addRow({photoBytes, QStringLiteral("ABC")});
        people.addRow({QByteArray("not an image"), QStringLiteral("123")});
        QFile f(dir.filePath("pic.vxr"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<report version=\"1\">\n"
                "<band type=\"reportTitle\" height=\"12\">\n"
                "<picture x=\"0\" y=\"0\" w=\"20\" h=\"10\" file=\"logo.png\"/>\n"
                "<picture x=\"30\" y=\"0\" w=\"20\" h=\"10\" file=\"missing.png\"/>\n"
                "</band>\n"
                "<band type=\"masterData\" name=\"p\" dataset=\"people\" height=\"12\">\n"
                "<picture x=\"0\" y=\"0\" w=\"10\" h=\"10\" field=\"people.photo\"/>\n"
                "<barcode x=\"20\" y=\"0\" w=\"40\" h=\"10\" type=\"ean13\" text=\"[people.code]\"/>\n"
                "</band></report>\n");
        f.close();
        ReportEngine e(loadTemplateFile(dir.filePath("pic.vxr")));
        e.addDataSource(&people);
        const ReportDocument doc = e.run();
        const QStringList dump = dumpDocument(doc).split('\n');
        // Dump positions include the 10 mm page margin: x 0 appears as 10.0, the first data row
        // starts at 10 + 12 = 22 and the second at 34. A missing file still lays out a picture,
        // 0x0 pixels in size.
        QCOMPARE(dump.value(1), QStringLiteral("1 picture 10.0,10.0 20.0x10.0 20x10px"));
        QCOMPARE(dump.value(2), QStringLiteral("1 picture 40.0,10.0 20.0x10.0 0x0px"));
        QCOMPARE(dump.value(3), QStringLiteral("1 picture 10.0,22.0 10.0x10.0 8x6px"));
        // EAN-13 takes digits only: "ABC" lays out with zero bars plus an error, while "123" on
        // the next row is encoded.
        QVERIFY2(dump.value(4).startsWith(QStringLiteral("1 barcode 30.0,22.0 40.0x10.0 ean13 \"ABC\" bars=0")), qPrintable(dump.value(4)));
        QVERIFY2(dump.value(6).startsWith(QStringLiteral("1 barcode 30.0,34.0 40.0x10.0 ean13 \"123\" bars=")), qPrintable(dump.value(6)));
        QVERIFY(!dump.value(6).endsWith(QStringLiteral("bars=0")));
        QCOMPARE(doc.errors.size(), 3);
        QVERIFY2(doc.errors[0].startsWith(QStringLiteral("line 4: picture file 'missing.png'")), qPrintable(doc.errors[0]));
        QVERIFY2(doc.errors[1].startsWith(QStringLiteral("line 8: barcode 'ABC'")), qPrintable(doc.errors[1]));
        QVERIFY2(doc.errors[2].startsWith(QStringLiteral("line 7: picture field 'people.photo' is not an image")), qPrintable(doc.errors[2]));
    }

    void variables()
    {
        const QByteArray xml = "<report version=\"1\">\n"
                               "<variable name=\"v1\" expression=\"v2 + 1\"/>\n"
                               "<variable name=\"v2\" expression=\"v1 + 1\"/>\n"
                               "<band type=\"summary\" height=\"40\">\n"
                               "<text x=\"0\" y=\"0\" w=\"90\" h=\"5\" text=\"[公司编码]/[公司名称]/[公司电话][公司传真][公司地址]/[日期条件]/[门店条件]/[销售员条件]\"/>\n"
                               "<text x=\"0\" y=\"10\" w=\"90\" h=\"5\" text=\"[v1]\"/>\n"
                               "</band></report>";
        // conditionTexts() is process-wide, so it is set before the run and cleared after, keeping
        // other tests from seeing these values.
        conditionTexts() = {QStringLiteral("日期:2026-12-01~2026-12-14"), QStringLiteral("门店：总店"), QStringLiteral("1")};
        ReportEngine e(loadTemplate(xml));
        e.setStandardVariables(QStringLiteral("001"), QStringLiteral("O'Neil 眼镜"));
        const ReportDocument doc = e.run();
        conditionTexts() = {};
        // The phone, fax and address variables are empty here, giving "//" between the name and
        // the date condition; the third condition text prints as "1".
        QCOMPARE(doc.pages[0].items[0].text, QStringLiteral("001/O'Neil 眼镜//日期:2026-12-01~2026-12-14/门店：总店/1"));
        // v1 and v2 refer to each other; the cycle is reported once, and the text using v1 still
        // lays out.
        QCOMPARE(doc.errors.size(), 1);
        QVERIFY2(doc.errors[0].contains(QStringLiteral("refers to itself")), qPrintable(doc.errors[0]));
    }

    void modelSource()
    {
        QStandardItemModel model(2, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("单号"), QStringLiteral("金额")});
        // Column 0 gets a field name through FieldNameRole and column 1 a type through
        // FieldTypeRole. The asserts show lookup ignores case ("DJBH" finds "djbh"), a column
        // without a field name is found by its header title, and a column without a type is
        // Unknown.
        model.setHeaderData(0, Qt::Horizontal, QStringLiteral("djbh"), vx::FieldNameRole);
        model.setHeaderData(1, Qt::Horizontal, int(vx::FieldType::Float), vx::FieldTypeRole);
        model.setData(model.index(0, 0), QStringLiteral("XS1"));
        model.setData(model.index(0, 1), 12.5);
        model.setData(model.index(1, 1), 7.25);
        ModelDataSource ds(QStringLiteral("RFDataSet1"), &model);
        QCOMPARE(ds.columnIndex(QStringLiteral("DJBH")), 0);
        QCOMPARE(ds.columnIndex(QStringLiteral("金额")), 1);   // no field name: the title
        QCOMPARE(ds.fieldType(1), vx::FieldType::Float);
        QCOMPARE(ds.fieldType(0), vx::FieldType::Unknown);
        QCOMPARE(ds.rowCount(), 2);
        QCOMPARE(ds.value(1, 1).toDouble(), 7.25);
    }

    void templateLookup_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("store copy first") << "001" << "BB045.vxr" << "001/BB045.vxr";
        QTest::newRow("general for other stores") << "002" << "BB045.vxr" << "BB045.vxr";
        QTest::newRow("only a store copy") << "001" << "BB047.vxr" << "001/BB047.vxr";
        QTest::newRow("store copy of another store") << "002" << "BB047.vxr" << "";
        QTest::newRow("trimmed name") << "002" << " BB045.vxr  " << "BB045.vxr";
        QTest::newRow("missing") << "001" << "BB099.vxr" << "";
        QTest::newRow("parent folder") << "001" << "../secret.vxr" << "";
        QTest::newRow("absolute") << "001" << "/etc/passwd" << "";
        QTest::newRow("store escapes") << "../x" << "BB045.vxr" << "BB045.vxr";
    }
    void templateLookup()
    {
        QFETCH(QString, store);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // The files are created empty, since only their existence matters to findTemplateFile. A
        // copy in the store's folder wins over the general one. Parent-relative and absolute names
        // find nothing, and a store code such as "../x" falls back to the general file even though
        // x/BB045.vxr exists.
        QTemporaryDir dir;
        const QString reports = dir.filePath("Reports");
        QDir().mkpath(reports + "/001");
        QDir().mkpath(dir.filePath("x"));
        for (const QString &f : {reports + "/BB045.vxr", reports + "/001/BB045.vxr", reports + "/001/BB047.vxr",
                                 dir.filePath("secret.vxr"), dir.filePath("x/BB045.vxr")}) {
            QFile out(f);
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        const QString found = findTemplateFile(reports, store, file);
        // An empty expected value means findTemplateFile must return a null QString.
        QCOMPARE(found, expected.isEmpty() ? QString() : reports + u'/' + expected);
    }

    // A long slip runs over pages: the column titles repeat, the summary ends the last page.
    void bb045LongSlip()
    {
        auto header = fixtures::slipHeader();
        auto rx = fixtures::slipPrescription();
        auto few = fixtures::slipLines();
        MemoryDataSource lines(QStringLiteral("RFxsmx"));
        // Forty lines are built by cycling the four slip lines under the same column names and
        // types, enough to run BB045 past one page.
        for (int c = 0; c < few.columnCount(); ++c)
            lines.addColumn(few.columnName(c), few.fieldType(c));
        for (int r = 0; r < 40; ++r) {
            QVariantList row;
            for (int c = 0; c < few.columnCount(); ++c)
                row << few.value(r % few.rowCount(), c);
            lines.addRow(row);
        }
        ReportEngine e(loadTemplateFile(fixtures::sourceDir() + "/reports-pack/BB045.vxr"));
        for (const ReportDataSource *ds : {static_cast<const ReportDataSource *>(&header), static_cast<const ReportDataSource *>(&lines),
                                           static_cast<const ReportDataSource *>(&rx)})
            e.addDataSource(ds);
        e.setStandardVariables(QStringLiteral("001"), QStringLiteral("总店"));
        const ReportDocument doc = e.run();
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        QVERIFY(doc.pages.size() >= 2);
        for (int p = 0; p < doc.pages.size(); ++p) {
            const QString t = textsOf(doc.pages[p]);
            QVERIFY2(t.contains(QStringLiteral("|品名规格|")), qPrintable(t));
            QVERIFY(t.contains(QStringLiteral("第%1页 共%2页").arg(p + 1).arg(doc.pages.size())));
            // The signature line belongs to the summary, so it must appear on the last page and
            // nowhere else.
            QCOMPARE(t.contains(QStringLiteral("顾客签字：")), p == doc.pages.size() - 1);
        }
    }

    void pdfHasChineseText()
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        auto sales = fixtures::sales();
        const ReportDocument doc = runFixture("groups.vxr", {&sales});
        QTemporaryDir dir;
        const QString pdf = dir.filePath("groups.pdf");
        QString error;
        QVERIFY2(exportPdf(doc, pdf, &error), qPrintable(error));
        QProcess p;
        // With -layout, pdftotext ends every page with a form feed, so the count of '\f' must
        // equal the page count. The wanted texts show the Chinese glyphs can be extracted from the
        // PDF.
        p.start("pdftotext", {"-layout", pdf, "-"});
        QVERIFY(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(text.count(u'\f'), doc.pages.size());
        for (const QString &want : {QStringLiteral("门店销售明细（澄瞳总店）"), QStringLiteral("门店：西湖店"),
                                    QStringLiteral("东门店 小计 4 笔"), QStringLiteral("第2页 共%1页").arg(doc.pages.size())})
            QVERIFY2(text.contains(want), qPrintable(want + "\n" + text.left(400)));
    }

    void pngShowsBarcode()
    {
        auto notes = fixtures::notes();
        auto chart = fixtures::chartData();
        const ReportDocument doc = runFixture("grow.vxr", {&notes, &chart});
        const QImage img = renderPage(doc.pages.first(), 150);
        // 210 mm at 150 dpi is 210 / 25.4 * 150 ≈ 1240.2, so the A4 page must render 1240 pixels
        // wide.
        QCOMPARE(img.width(), qRound(210 / 25.4 * 150));
        // The code128 item at x 120..180 mm, y 10..20 mm: dark and light modules side by side.
        int dark = 0, light = 0;
        // 15 mm rounds to pixel row 89, the middle of the barcode's 10..20 mm. The scan covers
        // 121..179 mm (pixels 715..1057), 1 mm inside its edges; more than 50 dark and 50 light
        // pixels rule out a solid or empty block.
        const int y = qRound(15 / 25.4 * 150);
        for (int x = qRound(121 / 25.4 * 150); x < qRound(179 / 25.4 * 150); ++x)
            (qGray(img.pixel(x, y)) < 100 ? dark : light)++;
        QVERIFY2(dark > 50 && light > 50, qPrintable(QStringLiteral("%1 dark %2 light").arg(dark).arg(light)));
        QTemporaryDir dir;
        QString error;
        QVERIFY2(exportPng(doc, dir.filePath("grow.png"), 72, &error), qPrintable(error));
        QVERIFY(QFile::exists(dir.filePath("grow.png")));
        // Several pages give several files: the given name must exist, and so must one with the
        // last page's number after an underscore.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("grow_%1.png").arg(doc.pages.size()))));
        const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(exportPng(doc, shots + "/report-grow.png", 100, &error));
        }
    }

    void htmlAndFind()
    {
        auto sales = fixtures::sales();
        const ReportDocument doc = runFixture("groups.vxr", {&sales});
        const QString html = exportHtml(doc, QStringLiteral("<销售>"));
        // The title passed to exportHtml is HTML-escaped, and there is one element with class
        // "page" per laid page.
        QVERIFY(html.contains(QStringLiteral("<title>&lt;销售&gt;</title>")));
        QCOMPARE(html.count(QStringLiteral("class=\"page\"")), doc.pages.size());
        QVERIFY(html.contains(QStringLiteral(">门店：西湖店</div>")));
        const QList<FindHit> hits = findText(doc, QStringLiteral("西湖店 小计"));
        QCOMPARE(hits.size(), 1);
        // Pages count from 0 here: the one hit must be on the last page, or on the one before it
        // when the last page does not carry that footer.
        QCOMPARE(hits[0].page, doc.pages.size() - 1 - (textsOf(doc.pages.last()).contains(QStringLiteral("西湖店 小计")) ? 0 : 1));
        QVERIFY(findText(doc, QString()).isEmpty());
    }

    void bb045()
    {
        auto header = fixtures::slipHeader();
        auto lines = fixtures::slipLines();
        auto rx = fixtures::slipPrescription();
        ReportEngine e(loadTemplateFile(fixtures::sourceDir() + "/reports-pack/BB045.vxr"));
        e.addDataSource(&header);
        e.addDataSource(&lines);
        e.addDataSource(&rx);
        e.setNow(fixtures::fixedNow());
        // The salesperson condition text "1" marks the slip as posted, which the template shows as
        // "已过账"; it is cleared after the run.
        conditionTexts().salesperson = QStringLiteral("1");   // a posted slip
        e.setStandardVariables(QStringLiteral("001"), QStringLiteral("澄瞳眼镜总店"));
        const ReportDocument doc = e.run();
        conditionTexts() = {};
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        QCOMPARE(doc.pages.size(), 1);
        const QString texts = textsOf(doc.pages.first());
        double total = 0;
        for (int r = 0; r < lines.rowCount(); ++r)
            total += lines.value(r, lines.columnIndex("je")).toDouble();
        // The capital amount comes from the header's ssje, while the small total is recomputed
        // from the lines' je; both are 1205.5 with these fixtures.
        QVERIFY2(texts.contains(vx::SmallToBig(header.value(0, header.columnIndex("ssje")).toDouble())), qPrintable(texts));
        QVERIFY2(texts.contains(formatFloat("0.00", total)), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("已过账")), qPrintable(texts));
        QString diff;
        QVERIFY2(fixtures::matchesGolden("bb045.dump", dumpDocument(doc), &diff), qPrintable(diff));
        const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(renderPage(doc.pages.first(), 150).save(shots + "/bb045.png"));
        }
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            return;
        // A5 landscape in the PDF too, and the capital amount extractable.
        QTemporaryDir dir;
        QVERIFY(exportPdf(doc, dir.filePath("bb045.pdf")));
        QProcess info;
        info.start("pdfinfo", {dir.filePath("bb045.pdf")});
        QVERIFY(info.waitForFinished(30000));
        const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
        // A5 landscape is 210 x 148 mm, about 595.3 x 419.5 points at 72 per inch; the pattern
        // accepts 594 or 595 by 419 or 420 to allow for rounding in the PDF.
        QVERIFY2(infoText.contains(QRegularExpression("Page size:\\s+59[45][.\\d]* x 4(19|20)[.\\d]* pts")), qPrintable(infoText));
        QProcess text;
        text.start("pdftotext", {dir.filePath("bb045.pdf"), "-"});
        QVERIFY(text.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(vx::SmallToBig(1205.5)));
    }

    // The discount column explains a line sold below its list price (899.00 x 1 for 719.20 is
    // 80%); the page footer prints the chain's own 取镜说明, the template's text unless the
    // printing program passes one.
    void bb045DiscountAndFooter_data()
    {
        QTest::addColumn<double>("dj");
        QTest::addColumn<double>("sl");
        QTest::addColumn<double>("je");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("footer");
        // The discount is je / (dj * sl): 719.2 / 899 gives 80%, and 50 / (58 * 2) ≈ 0.431 gives
        // 43.1%. With a price of 0, the expected text shows 0.00 in two neighbouring cells instead
        // of a percentage. An empty footer means the template's own text is expected.
        QTest::newRow("list price") << 899.0 << 1.0 << 899.0 << QStringLiteral("|100%|") << QString();
        QTest::newRow("eight tenths") << 899.0 << 1.0 << 719.2 << QStringLiteral("|80%|") << QStringLiteral("镜片质量问题半年内免费更换");
        QTest::newRow("two pieces") << 58.0 << 2.0 << 50.0 << QStringLiteral("|43.1%|") << QString();
        QTest::newRow("gift") << 0.0 << 1.0 << 0.0 << QStringLiteral("|0.00||0.00|") << QString();
    }
    void bb045DiscountAndFooter()
    {
        QFETCH(double, dj);
        QFETCH(double, sl);
        QFETCH(double, je);
        QFETCH(QString, discount);
        QFETCH(QString, footer);
        auto header = fixtures::slipHeader();
        auto rx = fixtures::slipPrescription();
        MemoryDataSource lines(QStringLiteral("RFxsmx"));
        for (const char *f : {"spbh", "spmc", "qj", "zj"})
            lines.addColumn(QString::fromLatin1(f), vx::FieldType::String);
        for (const char *f : {"sl", "dj", "je"})
            lines.addColumn(QString::fromLatin1(f), vx::FieldType::Float);
        // The row supplies only the columns BB045 reads for a line here, in the order of the
        // addColumn calls: four strings, then sl, dj and je.
        lines.addRow({QStringLiteral("JK2033"), QStringLiteral("暴龙 BJ6088"), QString(), QString(), sl, dj, je});
        ReportEngine e(loadTemplateFile(fixtures::sourceDir() + "/reports-pack/BB045.vxr"));
        for (const ReportDataSource *ds : {static_cast<const ReportDataSource *>(&header),
                                           static_cast<const ReportDataSource *>(&lines),
                                           static_cast<const ReportDataSource *>(&rx)})
            e.addDataSource(ds);
        e.setStandardVariables(QStringLiteral("001"), QStringLiteral("总店"));
        if (!footer.isEmpty())
            e.setVariable(QStringLiteral("取镜说明"), footer);
        const ReportDocument doc = e.run();
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        const QString t = textsOf(doc.pages.first());
        QVERIFY2(t.contains(discount), qPrintable(t));
        // The footer follows the store name and two spaces. Without setVariable, the template's
        // default 取镜说明 must print; otherwise the passed text must replace it.
        QVERIFY2(t.contains(QStringLiteral("总店  ") + (footer.isEmpty() ? QStringLiteral("配镜取镜请凭此单。") : footer)),
                 qPrintable(t));
        QVERIFY(!t.contains(QStringLiteral("一年内")));
    }

    // The count sheet: title from RFbt, one line per listed row with its number, the quantity
    // total (a row sold short counts negative), the signatures; a long list breaks into pages
    // with the header on each and the total once at the end.
    void bb074()
    {
        struct Case { int rows; int pages; double total; const char *golden; };
        // The 3-row case fits one page with a quantity total of 13 and has a golden; the 90-row
        // case runs to three pages with a total of 100 and is checked only by its texts.
        for (const Case &c : {Case{3, 1, 13, "bb074.dump"}, Case{90, 3, 100, nullptr}}) {
            auto rows = fixtures::stockRows(c.rows);
            auto title = fixtures::reportTitle(QStringLiteral("镜片--盘点明细单"));
            const ReportDocument doc = runPack(QStringLiteral("BB074"), {&rows, &title});
            QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
            QCOMPARE(doc.pages.size(), c.pages);
            const QString first = textsOf(doc.pages.first());
            const QString last = textsOf(doc.pages.last());
            QVERIFY2(first.contains(QStringLiteral("澄瞳眼镜总店 镜片--盘点明细单")), qPrintable(first));
            QVERIFY2(first.contains(QStringLiteral("打印日期：2026-12-14")), qPrintable(first));
            for (const QString &page : {first, last})
                QVERIFY2(page.contains(QStringLiteral("实盘数量")), qPrintable(page));
            QVERIFY2(last.contains(QStringLiteral("合计：%1 个品种").arg(c.rows)), qPrintable(last));
            // The "0.##" format prints 13 and 100 without decimals, as the template is expected
            // to.
            QVERIFY2(last.contains(formatFloat("0.##", c.total)), qPrintable(last));
            for (const char *sign : {"盘点人：", "复核人：", "仓管员："})
                QVERIFY2(last.contains(QString::fromUtf8(sign)), qPrintable(last));
            // Both placeholders take the page count, so the last page must read "page N of N".
            QVERIFY2(last.contains(QStringLiteral("第%1页 共%1页").arg(c.pages)), qPrintable(last));
            // On several pages the total must not appear early; on one page, the row sold short
            // must show its -2.
            if (c.pages > 1)
                QVERIFY2(!first.contains(QStringLiteral("合计：")), qPrintable(first));
            else
                QVERIFY2(first.contains(QStringLiteral("-2")), qPrintable(first));
            if (!c.golden)
                continue;
            QString diff;
            QVERIFY2(fixtures::matchesGolden(QString::fromLatin1(c.golden), dumpDocument(doc), &diff), qPrintable(diff));
            const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                QVERIFY(renderPage(doc.pages.first(), 150).save(shots + "/bb074.png"));
            }
        }
    }

    // Barcode labels: one label a page per listed row, its barcode the item's tm, the batch
    // only when there is one, the price.
    void bb083()
    {
        auto rows = fixtures::stockRows();
        auto title = fixtures::reportTitle(QStringLiteral("镜片--盘点明细单"));
        const ReportDocument doc = runPack(QStringLiteral("BB083"), {&rows, &title});
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        // One label per page, so the three stock rows give three pages; each label's code128
        // barcode carries the row's tm.
        QCOMPARE(doc.pages.size(), rows.rowCount());
        const QString dump = dumpDocument(doc);
        for (const char *tm : {"code128 \"JP0001-3.25-0.50\"", "code128 \"JK2033\"", "code128 \"HL0102\""})
            QVERIFY2(dump.contains(QString::fromUtf8(tm)), qPrintable(dump));
        QVERIFY2(textsOf(doc.pages.at(0)).contains(QStringLiteral("批号:P2026")), qPrintable(textsOf(doc.pages.at(0))));
        QVERIFY(!textsOf(doc.pages.at(1)).contains(QStringLiteral("批号")));
        // Only the first row has a batch, so the second label leaves that text out and prints its
        // price as ￥468.00.
        QVERIFY2(textsOf(doc.pages.at(1)).contains(QStringLiteral("￥468.00")), qPrintable(textsOf(doc.pages.at(1))));
        QString diff;
        QVERIFY2(fixtures::matchesGolden(QStringLiteral("bb083.dump"), dump, &diff), qPrintable(diff));
    }

    // The stock distribution (BB075) and supplier stock (BB076 per warehouse, BB091 summed)
    // reports: title, subtitle, lines, the quantity total; the supplier's cost amounts and their
    // total only when yc is not "1".
    void stockSpreadReports_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("yc");
        QTest::addColumn<QString>("golden");
        QTest::newRow("BB075") << "BB075" << "0" << "bb075.dump";
        QTest::newRow("BB076") << "BB076" << "0" << "bb076.dump";
        QTest::newRow("BB076 no cost") << "BB076" << "1" << "";
        QTest::newRow("BB091") << "BB091" << "0" << "bb091.dump";
    }
    void stockSpreadReports()
    {
        QFETCH(QString, id);
        QFETCH(QString, yc);
        QFETCH(QString, golden);
        auto rows = fixtures::spreadRows();
        // BB076 and BB091 are the supplier reports and get the supplier title and subtitle; BB075
        // gets no subtitle.
        const bool supplier = id != QStringLiteral("BB075");
        auto title = fixtures::reportTitle(supplier ? QStringLiteral("[模糊查询]供应商库存") : QStringLiteral("镜架[明细查询]库存"),
                                           supplier ? QStringLiteral("供应商:宝岛供应     商品分类:镜架") : QString(), yc);
        const ReportDocument doc = runPack(id, {&rows, &title});
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        QCOMPARE(doc.pages.size(), 1);
        const QString texts = textsOf(doc.pages.first());
        // 241 is the quantity total 7 + 230 + 4, and every variant prints it.
        for (const QString &want : {QStringLiteral("澄瞳眼镜总店 ") + (supplier ? QStringLiteral("[模糊查询]供应商库存") : QStringLiteral("镜架[明细查询]库存")),
                                    QStringLiteral("合计"), QStringLiteral("241"), QStringLiteral("第1页 共1页")})
            QVERIFY2(texts.contains(want), qPrintable(want + "\n" + texts));
        // BB091 sums over warehouses, so no warehouse name appears; the others list the lines per
        // warehouse.
        QCOMPARE(texts.contains(QStringLiteral("总店仓")), id != QStringLiteral("BB091"));
        QCOMPARE(texts.contains(QStringLiteral("供应商:宝岛供应")), supplier);
        const bool cost = supplier && yc != QStringLiteral("1");
        // 19,160.00 is the cost total 560 + 18400 + 200. It and the cost column title appear only
        // for the supplier reports with yc not "1".
        QCOMPARE(texts.contains(QStringLiteral("19,160.00")), cost);
        QCOMPARE(texts.contains(QStringLiteral("成本金额")), cost);
        if (golden.isEmpty())
            return;
        QString diff;
        QVERIFY2(fixtures::matchesGolden(golden, dumpDocument(doc), &diff), qPrintable(diff));
    }

    // The matrix reports BB057-BB060: one column per cylinder of the range, one line per sphere,
    // an empty cell where there is no stock, row and column totals.
    void matrixReports_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("second");
        QTest::addColumn<QString>("golden");
        QTest::newRow("BB057") << "BB057" << false << "bb057.dump";
        QTest::newRow("BB058") << "BB058" << true << "bb058.dump";
        QTest::newRow("BB059") << "BB059" << false << "";
        QTest::newRow("BB060") << "BB060" << true << "";
    }
    void matrixReports()
    {
        QFETCH(QString, id);
        QFETCH(bool, second);
        QFETCH(QString, golden);
        auto rows = fixtures::matrixRows(second);
        auto title = fixtures::reportTitle(QStringLiteral("仓库名称:总店仓     球SPH(-)   柱CYL(-)    单位(片)"),
                                           QStringLiteral("依视路钻晶"), QStringLiteral("0"));
        const ReportDocument doc = runPack(id, {&rows, &title});
        QVERIFY2(doc.errors.isEmpty(), qPrintable(doc.errors.join('\n')));
        QCOMPARE(doc.pages.size(), 1);
        const QString texts = textsOf(doc.pages.first());
        double total = 0;
        for (int r = 0; r < rows.rowCount(); ++r)
            for (int c = 2; c < rows.columnCount(); ++c)
                total += rows.value(r, c).toDouble();
        // -1.75 is the hh = 8 row's sphere. The last column heading is 6.00 (q = 24) for the
        // second range and 2.00 (q = 8) for the first.
        for (const QString &want : {QStringLiteral("依视路钻晶"), QStringLiteral("柱CYL(-)"), QStringLiteral("-1.75"),
                                    second ? QStringLiteral("6.00") : QStringLiteral("2.00"), formatFloat("0.##", total)})
            QVERIFY2(texts.contains(want), qPrintable(want + "\n" + texts));
        QVERIFY(!texts.contains(second ? QStringLiteral("\n2.00\n") : QStringLiteral("\n2.25\n")));
        if (golden.isEmpty())
            return;
        QString diff;
        QVERIFY2(fixtures::matchesGolden(golden, dumpDocument(doc), &diff), qPrintable(diff));
    }
};

QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"

/*
 * Drives the report preview and designer windows against fixture templates and in-memory datasets.
 * groupsDocument runs the groups fixture through a ReportEngine with a fixed clock, and most
 * preview tests build a PreviewWindow from that document. Designer tests work on a copy in a
 * temporary folder, so saving never touches the fixture. A ScriptedPrompter, set in init and
 * removed in cleanup, stands in for every dialog: tests queue file names and yes/no answers before
 * triggering an action, then check the prompts it recorded. Screenshots are written only when
 * VX_SHOTS_DIR is set.
 */
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QUndoStack>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QMimeData>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsView>
#include <cmath>
#include <QTest>

#include "app/prompter.h"
#include "reportfixtures.h"
#include "reports/designerwindow.h"
#include "reports/previewwindow.h"

using namespace vx::report;

namespace {

// The sales source is static, so it is built once and its address, handed to addDataSource, stays
// valid on every call. The fixed clock and standard variables keep the generated pages the same on
// each run.
ReportDocument groupsDocument()
{
    static MemoryDataSource sales = fixtures::sales();
    ReportEngine e(loadTemplateFile(fixtures::fixturePath("groups.vxr")));
    e.addDataSource(&sales);
    e.setNow(fixtures::fixedNow());
    e.setStandardVariables(QStringLiteral("001"), QStringLiteral("澄瞳总店"));
    return e.run();
}

// A copy of a fixture template that the designer may write to.
QString writableCopy(const QTemporaryDir &dir, const char *name)
{
    // Returns an empty string when the copy fails; QFile::copy also fails if the target already
    // exists. The owner read/write permissions let the designer save over a copy of a read-only
    // fixture.
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!QFile::copy(fixtures::fixturePath(name), path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Runs pdftotext with -layout and "-" as output, so the text arrives on stdout. It waits up to 30
// seconds and returns whatever stdout held, which is empty if the program could not start.
// pdftotext ends each page with a form feed, which printToPdfPrinter counts.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestReports : public QObject {
    Q_OBJECT
private slots:
    // Clears every queue before the prompter is installed, so answers left over from a failed test
    // cannot feed the next one.
    void init()
    {
        m_prompter.shown.clear();
        m_prompter.fileNames.clear();
        m_prompter.answers.clear();
        vx::setPrompter(&m_prompter);
    }
    void cleanup() { vx::setPrompter(nullptr); }

    // currentPage is zero-based while pageBox is one-based: after one step forward the page index
    // is 1 and the box shows 2. prev is disabled on the first page and next on the last.
    void navigate()
    {
        PreviewWindow w(groupsDocument(), QStringLiteral("门店销售"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.pageCount() >= 3);
        auto *next = w.findChild<QAction *>("actNext");
        auto *prev = w.findChild<QAction *>("actPrev");
        auto *last = w.findChild<QAction *>("actLast");
        auto *first = w.findChild<QAction *>("actFirst");
        auto *pageBox = w.findChild<QSpinBox *>("pageBox");
        auto *pageLabel = w.findChild<QLabel *>("pageLabel");
        QVERIFY(next && prev && last && first && pageBox && pageLabel);
        QCOMPARE(w.currentPage(), 0);
        QVERIFY(!prev->isEnabled());
        QVERIFY(pageLabel->text().contains(QString::number(w.pageCount())));
        next->trigger();
        QCOMPARE(w.currentPage(), 1);
        QCOMPARE(pageBox->value(), 2);
        QVERIFY(prev->isEnabled());
        last->trigger();
        QCOMPARE(w.currentPage(), w.pageCount() - 1);
        QVERIFY(!next->isEnabled());
        next->trigger();   // disabled: nothing moves past the end
        QCOMPARE(w.currentPage(), w.pageCount() - 1);
        // Setting the box to 2 moves to page index 1, so the box also drives navigation.
        pageBox->setValue(2);
        QCOMPARE(w.currentPage(), 1);
        first->trigger();
        QCOMPARE(w.currentPage(), 0);
        QCOMPARE(pageBox->value(), 1);
    }

    // Starting from 1.0, one zoom in gives 1.25 and two zoom outs then give 0.75, so each step
    // here moves by 0.25. The view's width follows the zoom, and the combo box shows the
    // percentage.
    void zoom()
    {
        PreviewWindow w(groupsDocument());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *view = w.findChild<QWidget *>("pageView");
        QVERIFY(view);
        const int width100 = view->width();
        w.findChild<QAction *>("actZoomIn")->trigger();
        QCOMPARE(w.zoom(), 1.25);
        QVERIFY(view->width() > width100);
        w.findChild<QAction *>("actZoomOut")->trigger();
        w.findChild<QAction *>("actZoomOut")->trigger();
        QCOMPARE(w.zoom(), 0.75);
        QVERIFY(view->width() < width100);
        auto *box = w.findChild<QComboBox *>("zoomBox");
        QCOMPARE(box->currentText(), QStringLiteral("75%"));
        // The page is painted: the view shows more than its grey background.
        const QImage shot = view->grab().toImage();
        // Samples every fourth pixel in both directions and counts those with a grey level above
        // 240. More than 100 such samples means a light page area is painted over the background.
        int whiteish = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                whiteish += qGray(shot.pixel(x, y)) > 240;
        QVERIFY(whiteish > 100);
        const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            // For the screenshot, a find first moves to a hit so the picture shows a highlighted
            // match.
            w.findChild<QLineEdit *>("findEdit")->setText(QStringLiteral("东门店"));
            w.findNext();
            QVERIFY(w.grab().save(shots + "/report-preview.png"));
        }
    }

    // findText on the same document gives the expected 3 hits. Trigger i must land on the page of
    // hits[i % 3], so the fourth lands on hits[0]'s page. A text with no match makes findNext
    // return false and leaves the page where it was.
    void find()
    {
        PreviewWindow w(groupsDocument());
        w.show();
        auto *edit = w.findChild<QLineEdit *>("findEdit");
        auto *findAct = w.findChild<QAction *>("actFind");
        edit->setText(QStringLiteral("小计"));
        const QList<FindHit> hits = findText(w.document(), QStringLiteral("小计"));
        QCOMPARE(hits.size(), 3);
        for (int i = 0; i < 4; ++i) {   // the fourth wraps to the first
            findAct->trigger();
            QCOMPARE(w.currentPage(), hits[i % 3].page);
        }
        edit->setText(QStringLiteral("不存在的文字"));
        const int page = w.currentPage();
        QVERIFY(!w.findNext());
        QCOMPARE(w.currentPage(), page);
    }

    // Each row gives the name returned by the save dialog, the file that must then exist, and a
    // substring of its contents. A name without an extension is written as PDF.
    void exportThroughPrompter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("contains");
        QTest::newRow("pdf") << "out.pdf" << "out.pdf" << "%PDF";
        QTest::newRow("no extension is pdf") << "out" << "out.pdf" << "%PDF";
        QTest::newRow("csv") << "out.csv" << "out.csv" << "门店：总店";
        QTest::newRow("html") << "out.html" << "out.html" << "<html>";
        QTest::newRow("text") << "out.txt" << "out.txt" << "东门店 小计 4 笔";
        QTest::newRow("png") << "out.png" << "out.png" << "PNG";
    }
    // The name is queued before the trigger because export asks for it through the prompter. A
    // successful export shows exactly one prompt, the save dialog, and no message after it.
    void exportThroughPrompter()
    {
        QFETCH(QString, name);
        QFETCH(QString, expectedFile);
        QFETCH(QString, contains);
        QTemporaryDir dir;
        PreviewWindow w(groupsDocument());
        m_prompter.fileNames << dir.filePath(name);
        w.findChild<QAction *>("actExport")->trigger();
        QFile f(dir.filePath(expectedFile));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(expectedFile));
        QVERIFY(QString::fromUtf8(f.readAll()).contains(contains));
        QCOMPARE(m_prompter.shown.size(), 1);   // the save dialog, and no message after it
        QCOMPARE(m_prompter.shown[0].kind, QStringLiteral("save"));
        QCOMPARE(m_prompter.shown[0].title, QStringLiteral("导出报表"));
    }

    // An empty file-name queue counts as a cancelled dialog, so only the save prompt is recorded.
    // A path in a folder that does not exist then adds a second save prompt and an info message.
    // That makes 3 prompts, the last starting with the failure prefix.
    void exportCancelledAndFailed()
    {
        PreviewWindow w(groupsDocument());
        w.findChild<QAction *>("actExport")->trigger();   // empty queue: the dialog was cancelled
        QCOMPARE(m_prompter.shown.size(), 1);
        QCOMPARE(m_prompter.shown[0].kind, QStringLiteral("save"));
        m_prompter.fileNames << QStringLiteral("/nonexistent-folder/x/out.csv");
        w.findChild<QAction *>("actExport")->trigger();
        QCOMPARE(m_prompter.shown.size(), 3);
        QCOMPARE(m_prompter.shown[2].kind, QStringLiteral("info"));
        QVERIFY(m_prompter.lastText().startsWith(QStringLiteral("导出失败：")));
    }

    // Skipped where pdftotext is missing. Printing from page 2 to page 2 gives one page, hence one
    // form feed. Its footer still counts the whole document, so it reads page 2 of pageCount().
    void printToPdfPrinter()
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        PreviewWindow w(groupsDocument());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("printed.pdf"));
        QVERIFY(w.printTo(&printer, 2, 2));
        const QString text = pdfText(dir.filePath("printed.pdf"));
        QCOMPARE(text.count(u'\f'), 1);
        QVERIFY2(text.contains(QStringLiteral("第2页 共%1页").arg(w.pageCount())), qPrintable(text));
    }

    // Works on a writable copy so the save step can overwrite it. Each template item must appear
    // on the canvas as exactly one movable graphics item.
    void designerEdits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("groups.vxr");
        QVERIFY(QFile::copy(fixtures::fixturePath("groups.vxr"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        DesignerWindow w(loadTemplateFile(path), path);
        w.show();
        const ReportTemplate original = w.reportTemplate();
        int items = 0;
        for (const ReportBand &b : original.bands)
            items += b.items.size();
        int canvasItems = 0;
        for (QGraphicsItem *g : w.scene()->items())
            canvasItems += (g->flags() & QGraphicsItem::ItemIsMovable) ? 1 : 0;
        QCOMPARE(canvasItems, items);

        // The amount cell of the data band: moved (snapped to half millimetres), undone, redone.
        int data = -1;
        // Keeps the index of the last MasterData band; its item 2 is the amount cell.
        for (int i = 0; i < original.bands.size(); ++i)
            if (original.bands[i].type == ReportBand::MasterData) data = i;
        const DesignerWindow::ItemRef amount{data, 2};
        // Positions snap to the nearest half millimetre: x 72.26 is 0.24 from 72.5 and 0.26 from
        // 72.0, so it becomes 72.5, and y 0.3 becomes 0.5. Undo restores the old geometry and redo
        // applies the move again.
        w.moveItem(amount, QPointF(72.26, 0.3));
        QCOMPARE(w.reportTemplate().bands[data].items[2].geometry.topLeft(), QPointF(72.5, 0.5));
        QVERIFY(w.isModified());
        w.findChild<QAction *>("actUndo")->trigger();
        QCOMPARE(w.reportTemplate().bands[data].items[2].geometry, original.bands[data].items[2].geometry);
        w.findChild<QAction *>("actRedo")->trigger();
        QCOMPARE(w.reportTemplate().bands[data].items[2].geometry.x(), 72.5);

        // The property panel edits the selected item.
        w.select(amount);
        // setValue does not emit editingFinished, so it is emitted by hand to make the panel apply
        // the width, 30 to 27.5.
        auto *propW = w.findChild<QDoubleSpinBox *>("propW");
        QCOMPARE(propW->value(), 30.0);
        propW->setValue(27.5);
        emit propW->editingFinished();
        QCOMPARE(w.reportTemplate().bands[data].items[2].geometry.width(), 27.5);
        auto *propText = w.findChild<QLineEdit *>("propText");
        // An unbalanced expression is refused with a message that names the error position. The
        // item keeps its old text until a valid expression is entered.
        propText->setText(QStringLiteral("[sales.je * (1 +]"));
        emit propText->editingFinished();
        QVERIFY(m_prompter.lastText().startsWith(QStringLiteral("表达式错误：position")));
        QCOMPARE(w.reportTemplate().bands[data].items[2].text, QStringLiteral("[sales.je]"));
        propText->setText(QStringLiteral("[sales.je * 2]"));
        emit propText->editingFinished();
        QCOMPARE(w.reportTemplate().bands[data].items[2].text, QStringLiteral("[sales.je * 2]"));

        // Add and delete, each one step of undo.
        const int before = w.reportTemplate().bands[data].items.size();
        w.addTextItem(data);
        QCOMPARE(w.reportTemplate().bands[data].items.size(), before + 1);
        QCOMPARE(w.selected().item, before);
        w.findChild<QAction *>("actDelete")->trigger();
        QCOMPARE(w.reportTemplate().bands[data].items.size(), before);
        w.undoStack()->undo();
        QCOMPARE(w.reportTemplate().bands[data].items.size(), before + 1);
        w.undoStack()->undo();
        QCOMPARE(w.reportTemplate().bands[data].items.size(), before);

        // Saved to the file it came from, and read back the same.
        w.findChild<QAction *>("actSave")->trigger();
        QVERIFY(!w.isModified());
        const ReportTemplate again = loadTemplateFile(path);
        QCOMPARE(saveTemplate(again), saveTemplate(w.reportTemplate()));
        QCOMPARE(again.bands[data].items[2].geometry, QRectF(72.5, 0.5, 27.5, 5));
        const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(w.grab().save(shots + "/report-designer.png"));
        }
    }

    // A new template: a master data band and fields from the window's dataset (double-click,
    // drop), a resize on the grip, expressions checked, saved, read back and printed.
    void designerBuildsAReport()
    {
        // An empty template is written first so the designer has a file to load and to save back
        // to. The inner scope closes the file before it is read.
        QTemporaryDir dir;
        const QString path = dir.filePath("TN001.vxr");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(saveTemplate(emptyTemplate()));
        }
        // Two rows whose je values are 120.5 and 300.0; the report printed at the end doubles
        // them.
        MemoryDataSource lines(QStringLiteral("RFxsmx"), {{QStringLiteral("spbh"), vx::FieldType::String},
                                                          {QStringLiteral("spmc"), vx::FieldType::String},
                                                          {QStringLiteral("je"), vx::FieldType::Float}});
        lines.addRow({QStringLiteral("A001"), QStringLiteral("非球面镜片"), 120.5});
        lines.addRow({QStringLiteral("A002"), QStringLiteral("钛架"), 300.0});
        DesignerWindow w(loadTemplateFile(path), path, {&lines});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        auto *tree = w.findChild<QTreeWidget *>("fieldTree");
        QVERIFY(tree);
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *ds = tree->topLevelItem(0);
        QCOMPARE(ds->text(0), QStringLiteral("RFxsmx"));
        QCOMPARE(ds->childCount(), 3);

        // 加带区 > 主数据 binds the band to the dataset chosen in the list.
        tree->setCurrentItem(ds->child(1));
        w.findChild<QAction *>("actAddBand_masterData")->trigger();
        QCOMPARE(w.reportTemplate().bands.size(), 1);
        const ReportBand &band = w.reportTemplate().bands.first();
        QCOMPARE(band.type, ReportBand::MasterData);
        QCOMPARE(band.dataset, QStringLiteral("RFxsmx"));
        QCOMPARE(w.selectedBand(), 0);

        // Double-clicking a field adds a text item for it to the selected band, as
        // "[dataset.field]".
        emit tree->itemDoubleClicked(ds->child(1), 0);
        QCOMPARE(w.reportTemplate().bands[0].items.size(), 1);
        QCOMPARE(w.reportTemplate().bands[0].items[0].text, QStringLiteral("[RFxsmx.spmc]"));

        // A field dropped on the band lands where it was dropped, on the half-millimetre grid.
        QMimeData mime;
        mime.setText(QStringLiteral("[RFxsmx.je]"));
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        // The drop at scene x 140.2 lands at x 140, the nearest half millimetre, and at y 0 inside
        // the band. QTRY_COMPARE waits in case the drop is applied later.
        drop.setScenePos(QPointF(140.2, 5 + 1));
        drop.setMimeData(&mime);
        drop.setProposedAction(Qt::CopyAction);
        drop.setPossibleActions(Qt::CopyAction);
        QCoreApplication::sendEvent(w.scene(), &drop);
        QTRY_COMPARE(w.reportTemplate().bands[0].items.size(), 2);
        const ReportItem &amount = w.reportTemplate().bands[0].items[1];
        QCOMPARE(amount.text, QStringLiteral("[RFxsmx.je]"));
        QCOMPARE(amount.geometry.topLeft(), QPointF(140, 0));

        // Resized with the mouse on the grip of the selected item.
        w.select({0, 1});
        QGraphicsItem *canvasItem = nullptr;
        for (QGraphicsItem *g : w.scene()->selectedItems())
            canvasItem = g;
        QVERIFY(canvasItem);
        QGraphicsView *view = w.view();
        // The press starts at (30, 6) in the item's own coordinates and drags 10 mm left. Starting
        // from a width of about 30, the item must end near 20, on the half-millimetre grid, with
        // its position unchanged.
        const QPointF grip = canvasItem->mapToScene(QPointF(30, 6));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(grip));
        QTest::mouseMove(view->viewport(), view->mapFromScene(grip + QPointF(-10, 0)));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(grip + QPointF(-10, 0)));
        QTRY_VERIFY(w.reportTemplate().bands[0].items[1].geometry.width() < 25);
        const double width = w.reportTemplate().bands[0].items[1].geometry.width();
        QVERIFY2(width >= 19.5 && width <= 20.5 && std::fmod(width, 0.5) == 0, qPrintable(QString::number(width)));
        QCOMPARE(w.reportTemplate().bands[0].items[1].geometry.topLeft(), QPointF(140, 0));

        // The band's bottom edge dragged down by 4 mm.
        const QPointF edge(100, 5 + 6);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(edge));
        QTest::mouseMove(view->viewport(), view->mapFromScene(edge + QPointF(0, 4)));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(edge + QPointF(0, 4)));
        QTRY_VERIFY(w.reportTemplate().bands[0].height > 6);
        const double height = w.reportTemplate().bands[0].height;
        QVERIFY2(height >= 9.5 && height <= 10.5 && std::fmod(height, 0.5) == 0, qPrintable(QString::number(height)));

        // Expressions are checked as they are typed: a fault is refused, an unknown field named.
        auto *propText = w.findChild<QLineEdit *>("propText");
        auto *status = w.findChild<QLabel *>("exprStatus");
        w.select({0, 1});
        // textEdited is emitted by hand as typing would emit it. The status label shows the fault
        // at once, and the finished edit is then refused, keeping "[RFxsmx.je]".
        propText->setText(QStringLiteral("[RFxsmx.je * ]"));
        emit propText->textEdited(propText->text());
        QVERIFY(status->text().startsWith(QStringLiteral("表达式错误：")));
        emit propText->editingFinished();
        QCOMPARE(w.reportTemplate().bands[0].items[1].text, QStringLiteral("[RFxsmx.je]"));
        // A field the dataset lacks is named in the status label.
        propText->setText(QStringLiteral("[RFxsmx.dj]"));
        emit propText->textEdited(propText->text());
        QCOMPARE(status->text(), QStringLiteral("未知字段：RFxsmx.dj"));
        // Literal text mixed with a bracketed expression is accepted as it stands.
        propText->setText(QStringLiteral("金额 [RFxsmx.je * 2]"));
        emit propText->editingFinished();
        QCOMPARE(w.reportTemplate().bands[0].items[1].text, QStringLiteral("金额 [RFxsmx.je * 2]"));
        // A group header needs a sound condition.
        m_prompter.shown.clear();
        // A group header with a faulty condition is not added: addBand returns -1 and shows the
        // expression error.
        QCOMPARE(w.addBand(ReportBand::GroupHeader, QString(), QStringLiteral("RFxsmx.spbh +")), -1);
        QVERIFY(m_prompter.lastText().startsWith(QStringLiteral("表达式错误：")));

        // Every step is one undo step.
        const int steps = w.undoStack()->count();
        w.undoStack()->undo();
        QCOMPARE(w.reportTemplate().bands[0].items[1].text, QStringLiteral("[RFxsmx.je]"));
        w.undoStack()->redo();
        QCOMPARE(w.undoStack()->count(), steps);

        w.findChild<QAction *>("actSave")->trigger();
        QVERIFY(!w.isModified());
        // Running the saved file shows both product names and "金额" followed by je * 2: 120.5 * 2 =
        // 241 and 300 * 2 = 600.
        ReportEngine e(loadTemplateFile(path));
        e.addDataSource(&lines);
        const QString dump = dumpDocument(e.run());
        QVERIFY2(dump.contains(QStringLiteral("\"非球面镜片\"")) && dump.contains(QStringLiteral("\"钛架\"")), qPrintable(dump));
        QVERIFY2(dump.contains(QStringLiteral("\"金额 241\"")) && dump.contains(QStringLiteral("\"金额 600\"")), qPrintable(dump));
        const QString shots = qEnvironmentVariable("VX_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(w.grab().save(shots + "/designer.png"));
        }
    }

    // The file's bytes are read before any designer opens. An unchanged designer closes without a
    // question. A moved item brings up the save question, and answering no still lets the window
    // close while the file keeps those bytes.
    void designerCloseAsks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("grow.vxr");
        QVERIFY(QFile::copy(fixtures::fixturePath("grow.vxr"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        {
            DesignerWindow w(loadTemplateFile(path), path);
            w.show();
            QVERIFY(w.close());   // nothing changed: no question
            QVERIFY(m_prompter.shown.isEmpty());
        }
        DesignerWindow w(loadTemplateFile(path), path);
        w.show();
        w.moveItem({0, 0}, QPointF(5, 5));
        m_prompter.answers << false;
        QVERIFY(w.close());
        QCOMPARE(m_prompter.shown.size(), 1);
        QCOMPARE(m_prompter.shown[0].text, QStringLiteral("报表已修改，是否保存？"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);   // declined: the file is untouched
    }

    // Both report windows close with their 关闭 button or with Escape.
    void reportWindowsCloseWithEscape()
    {
        QTemporaryDir dir;
        const QString path = writableCopy(dir, "grow.vxr");
        QVERIFY(!path.isEmpty());
        DesignerWindow designer(loadTemplateFile(path), path);
        PreviewWindow preview(groupsDocument());
        // Each window must have a 关闭 action. It is made active first, since Escape has to reach
        // the active window, and it must be hidden after the key.
        for (QWidget *w : {static_cast<QWidget *>(&designer), static_cast<QWidget *>(&preview)}) {
            auto *close = w->findChild<QAction *>("actClose");
            QVERIFY(close);
            QCOMPARE(close->text(), QStringLiteral("关闭"));
            w->show();
            QApplication::setActiveWindow(w);
            QVERIFY(QTest::qWaitForWindowActive(w));
            QTest::keyClick(w, Qt::Key_Escape);
            QVERIFY(!w->isVisible());
        }
        QVERIFY(m_prompter.shown.isEmpty());   // nothing was changed: no question
    }

    // A report window never covers more than the main window it was opened from; without a main
    // window it fits the screen.
    void reportWindowsStayWithinTheMainWindow()
    {
        QTemporaryDir dir;
        const QString path = writableCopy(dir, "grow.vxr");
        QVERIFY(!path.isEmpty());
        // Without a main window, the designer must fit inside the screen's available area.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        {
            DesignerWindow designer(loadTemplateFile(path), path);
            QVERIFY(screen.contains(designer.geometry()));
        }
        // A shown top-level window named TFmain, 700 by 500, is placed inside the screen. Both
        // report windows built after it must lie inside its geometry and be smaller in each
        // dimension.
        QMainWindow main;
        main.setObjectName(QStringLiteral("TFmain"));
        main.setGeometry(QRect(screen.topLeft() + QPoint(10, 10), QSize(700, 500)));
        main.show();
        DesignerWindow designer(loadTemplateFile(path), path);
        PreviewWindow preview(groupsDocument());
        for (QWidget *w : {static_cast<QWidget *>(&designer), static_cast<QWidget *>(&preview)}) {
            QVERIFY2(main.geometry().contains(w->geometry()), qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
            QVERIFY(w->width() < main.width() && w->height() < main.height());
        }
    }

private:
    // One prompter shared by all tests, installed in init and removed in cleanup.
    vx::ScriptedPrompter m_prompter;
};

QTEST_MAIN(TestReports)
#include "tst_reports.moc"

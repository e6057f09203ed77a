// Window styles, the splash window and the widget prompter.
#include "app/prompter.h"
#include "app/startup_settings.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/powergrid.h"
#include "workspace/businesswindow.h"
#include "workspace/splash.h"
#include "workspace/startup.h"
#include "workspace/styles.h"
#include "workspace/testutil.h"
#include "workspace/widgetprompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <tuple>

using namespace vx;

namespace {

// WCAG relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    // Turns an sRGB channel in 0..1 into linear light: values up to 0.03928 are scaled straight
    // down, and brighter ones follow the 2.4 power curve. For example, 0.5 becomes (0.555 /
    // 1.055)^2.4, about 0.214.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // Green weighs most and blue least, so pure white scores 1 and pure black scores 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    // The lighter colour always goes on top, so the ratio is at least 1 whichever order the
    // colours are passed in.
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    // The result runs from 1 for two equal colours up to 21 for white against black, which is (1 +
    // 0.05) / (0 + 0.05).
    return (la + 0.05) / (lb + 0.05);
}

// What a piece of the screen shows: the colour covering most of it is the background, the
// pixel standing out most against that is the text drawn on it (antialiased edges only ever
// stand out less, so the ratio found is never better than what is drawn).
struct Seen {
    QColor background, text;
    // Stays 0 when the measured area holds no pixels, so such an area always falls short of any
    // threshold a caller sets.
    double ratio = 0;
};

Seen look(const QImage &shot, const QRect &area)
{
    QHash<QRgb, int> counts;
    // Clipping to the image keeps out-of-range rectangles from reading outside the grab. An empty
    // intersection leaves counts empty and returns the default Seen.
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    Seen seen;
    int most = 0;
    // With strict greater-than, a tie goes to whichever colour the hash yields first.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            seen.background = QColor::fromRgb(it.key());
        }
    // The background itself is a candidate with ratio 1, so a one-colour area reports text equal
    // to background and a ratio of 1.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const double ratio = contrast(QColor::fromRgb(it.key()), seen.background);
        if (ratio > seen.ratio) {
            seen.ratio = ratio;
            seen.text = QColor::fromRgb(it.key());
        }
    }
    return seen;
}

// Where a widget lies in a grab of its window, shrunk so borders and frames stay outside.
QRect areaOf(QWidget *w, QWidget *window, int inset = 3)
{
    // mapTo puts the widget in window coordinates, then each side moves in by inset. With the
    // default 3, a 100x30 widget yields a 94x24 rectangle.
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(inset, inset, -inset, -inset);
}

bool hasHan(const QString &text)
{
    // An empty string has no characters, so it returns false.
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

// One of each thing the eye has to read: a business window with a read-only grid, its record
// count in the status bar, and enabled and disabled buttons and captions of every kind.
class Specimen : public BusinessWindow {
public:
    // Every widget below is created with body() as parent, and the layouts built in the
    // constructor place them there; the tests read them through these pointers after grabbing the
    // window.
    DataGrid *grid;
    FlatButton *flatOn, *flatOff;
    PictureButton *pictureOn, *pictureOff;
    QPushButton *pushOn, *pushOff;
    QLabel *titleOff, *labelOff;
    QLineEdit *boxEditable, *boxReadOnly;
    PowerGrid *power;

    Specimen() : BusinessWindow(QString(), QStringLiteral("顾客资料"))
    {
        setOperationLogEnabled(false);
        // The model is parented to the window, so it lives as long as the grid showing it: 3 rows
        // of name and phone.
        auto *model = new QStandardItemModel(3, 2, this);
        model->setHorizontalHeaderLabels({QStringLiteral("顾客姓名"), QStringLiteral("手机号码")});
        const QStringList names{QStringLiteral("王小明"), QStringLiteral("李娜"), QStringLiteral("张伟")};
        for (int r = 0; r < 3; ++r) {
            model->setData(model->index(r, 0), names.at(r));
            // This fills the second column with 13912345670, 13912345671 and 13912345672.
            model->setData(model->index(r, 1), QStringLiteral("1391234567%1").arg(r));
        }
        grid = new DataGrid(body());
        grid->setModel(model);
        grid->setup(true, false, false);
        grid->view()->setColumnWidth(0, 140);
        auto *buttons = new QHBoxLayout;
        flatOn = new FlatButton(QStringLiteral("新加(N)"), body());
        flatOff = new FlatButton(QStringLiteral("会员充值"), body());
        pictureOn = new PictureButton(body());
        pictureOn->setCaption(QStringLiteral("销售单查询"));
        pictureOff = new PictureButton(body());
        pictureOff->setCaption(QStringLiteral("复查记录"));
        pushOn = new QPushButton(QStringLiteral("查询"), body());
        pushOff = new QPushButton(QStringLiteral("发送短信"), body());
        titleOff = new QLabel(QStringLiteral("查询中心"), body());
        titleOff->setProperty("role", QStringLiteral("title"));
        labelOff = new QLabel(QStringLiteral("验光师"), body());
        // All eight captions share one row so one grab covers each kind.
        for (QWidget *w : {static_cast<QWidget *>(flatOn), static_cast<QWidget *>(flatOff),
                           static_cast<QWidget *>(pictureOn), static_cast<QWidget *>(pictureOff),
                           static_cast<QWidget *>(pushOn), static_cast<QWidget *>(pushOff),
                           static_cast<QWidget *>(titleOff), static_cast<QWidget *>(labelOff)})
            buttons->addWidget(w);
        // One of each caption kind is disabled, and its enabled twin stays beside it for
        // comparison. Both labels have no enabled twin.
        for (QWidget *w : {static_cast<QWidget *>(flatOff), static_cast<QWidget *>(pictureOff),
                           static_cast<QWidget *>(pushOff), static_cast<QWidget *>(titleOff),
                           static_cast<QWidget *>(labelOff)})
            w->setEnabled(false);
        pictureOn->setMinimumSize(96, 70);
        pictureOff->setMinimumSize(96, 70);
        auto *boxes = new QHBoxLayout;
        boxEditable = new QLineEdit(QStringLiteral("王小明"), body());
        boxReadOnly = new QLineEdit(QStringLiteral("1280.00"), body());
        // This box is measured against boxEditable: the two backgrounds must differ.
        boxReadOnly->setReadOnly(true);
        boxes->addWidget(boxEditable);
        boxes->addWidget(boxReadOnly);
        // The power grid is here for its corner button, which everyStyleIsReadable looks up as the
        // grid's first QAbstractButton child.
        power = new PowerGrid(body());
        power->setPowerAxes(PowerRange::parse(QStringLiteral("0.00-10.00")), PowerRange::parse(QStringLiteral("0.00-2.00")));
        auto *lay = new QVBoxLayout(body());
        lay->addLayout(buttons);
        lay->addLayout(boxes);
        // Grid and power grid both have stretch 1, so they split the height left over by the two
        // caption rows.
        lay->addWidget(grid, 1);
        lay->addWidget(power, 1);
        // Panel 0 shows 128, which the readability test finds as the first QLabel in the status
        // bar.
        setStatusPanel(0, QStringLiteral("128"));
        resize(900, 560);
    }
};

} // namespace

// Each test runs with the scripted prompter installed by init, and cleanup returns to the plain
// style. Tests that need real dialogs install a WidgetPrompter themselves and answer the dialog
// through whenModalShows.
class LookTest : public QObject {
    Q_OBJECT
    ScriptedPrompter m_prompter;

    // Runs `check` on the modal window that `open` shows, then lets `close` end it.
    template <typename Check>
    static void whenModalShows(Check check)
    {
        // A zero timer fires only once the event loop runs, here inside the modal dialog's own
        // loop. So this must be called before the call that opens the dialog.
        QTimer::singleShot(0, [check] {
            QWidget *w = QApplication::activeModalWidget();
            // If the dialog is not up yet, this waits 50 ms while processing events and looks once
            // more. If nothing is found, check gets null and its QVERIFY fails.
            if (!w) {
                QTest::qWait(50);
                w = QApplication::activeModalWidget();
            }
            // A QVERIFY failing inside check only returns from the lambda, so callers set a flag
            // at its end and verify that flag after the dialog has closed.
            check(w);
        });
    }

private slots:
    void init()
    {
        // Cleared first so shown holds only the prompts raised during this test.
        m_prompter.clear();
        setPrompter(&m_prompter);
    }
    void cleanup()
    {
        // Back to no prompter and the plain style, so no test inherits the previous one's look.
        setPrompter(nullptr);
        applyWindowStyle(plainStyleName());
    }

    void styleList()
    {
        // The plain style comes first; the other six follow alphabetically.
        QCOMPARE(windowStyleNames(),
                 (QStringList{"Windows", "Amethyst Kamri", "Cyan Dusk", "Cyan Night",
                              "Sapphire Kamri", "Smokey Quartz Kamri", "TurquoiseGray"}));
        QStringList resources;
        for (const WindowStyle &s : windowStyles())
            resources << s.resourceName;
        // The plain style is the only one with an empty resource name.
        QCOMPARE(resources, (QStringList{"", "AMETHYSTKAMRI", "CYANDUSK", "CYANNIGHT",
                                         "SAPPHIREKAMRI", "SMOKEYQUARTZKAMRI", "TURQUOISEGRAY"}));
    }

    void everyStyleIsDistinct()
    {
        QSet<QString> sheets, windows, accents;
        // mid(1) skips the plain style, whose sheet is checked to be empty at the end.
        for (const QString &name : windowStyleNames().mid(1)) {
            const QString sheet = styleSheetFor(name);
            QVERIFY(!sheet.isEmpty());
            // An '@' left in the sheet would be a colour placeholder that was not filled in.
            QVERIFY2(!sheet.contains(QLatin1Char('@')), qPrintable(name));  // every colour filled in
            QVERIFY(sheet.contains(QLatin1String("QHeaderView::section")));
            sheets.insert(sheet);
            windows.insert(stylePalette(name).window.name());
            accents.insert(stylePalette(name).accent.name());
        }
        // 6 is the number of non-plain styles, so no two share a sheet, window colour or accent.
        QCOMPARE(sheets.size(), 6);
        QCOMPARE(windows.size(), 6);
        QCOMPARE(accents.size(), 6);
        QCOMPARE(styleSheetFor(plainStyleName()), QString());
    }

    void applyByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("applied");
        QTest::newRow("default") << "Sapphire Kamri" << true << "Sapphire Kamri";
        QTest::newRow("case-insensitive") << "cyan night" << true << "Cyan Night";
        QTest::newRow("plain") << "Windows" << true << "Windows";
        // An unknown or empty name returns false and leaves the plain style applied, not the
        // previous one.
        QTest::newRow("unknown") << "Ruby Graphite" << false << "Windows";
        QTest::newRow("empty") << "" << false << "Windows";
    }
    void applyByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QFETCH(QString, applied);
        // Cyan Dusk is applied first so a fallback to plain visibly changes the style. The clear
        // after it keeps only prompts from the call under test.
        applyWindowStyle(QStringLiteral("Cyan Dusk"));
        m_prompter.clear();
        QCOMPARE(applyWindowStyle(name), known);
        QCOMPARE(currentWindowStyle(), applied);
        QCOMPARE(qApp->styleSheet(), styleSheetFor(applied));
        if (known) {
            QVERIFY(m_prompter.shown.isEmpty());
        } else {
            QCOMPARE(m_prompter.shown.size(), 1);
            // The warning names the unknown style between the curly quotes U+201C and U+201D. For
            // the empty row that is two quotes with nothing between.
            QVERIFY(m_prompter.lastText().contains(QChar(0x201C) + name + QChar(0x201D)));
        }
        // Only non-plain styles are checked against their palette's window colour.
        if (applied != plainStyleName())
            QCOMPARE(QApplication::palette().color(QPalette::Window), stylePalette(applied).window);
    }

    void splashWindow()
    {
        SplashWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("欢迎画面"));
        QCOMPARE(w.size(), QSize(684, 436));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        // Rounded corners: the corner pixels are cut away, the edges a little further in are not.
        const QRegion mask = w.mask();
        // (0,0) and (683,435) are the opposite corners of the 684x436 window. (8,0) lies on the
        // top edge just past the rounding, and (342,218) is the middle.
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(683, 435)));
        QVERIFY(mask.contains(QPoint(8, 0)));
        QVERIFY(mask.contains(QPoint(342, 218)));
        w.showNow();
        QVERIFY(w.isVisible());
        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.size(), QSize(684, 436));
        // A picture, not a flat fill: the lens and the text leave many colours.
        QSet<QRgb> colours;
        // Sampling every 7th pixel both ways gives 98 x 63 = 6174 samples, of which more than 200
        // must differ.
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        QVERIFY(colours.size() > 200);
        // Setting VX_SHOT_DIR keeps the grab as a file for inspection; the test does not depend on
        // it.
        if (qEnvironmentVariableIsSet("VX_SHOT_DIR"))
            shot.save(qEnvironmentVariable("VX_SHOT_DIR") + QStringLiteral("/splash.png"));
        w.close();
    }

    void prompterInfoBox()
    {
        WidgetPrompter p;
        bool checked = false;
        whenModalShows([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::Information);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(box->windowTitle(), QStringLiteral("信息提示"));
            QCOMPARE(box->text(), QStringLiteral("保存成功"));
            checked = true;
            // Clicking Ok ends the box's loop so ShowInfo returns and checked can be verified.
            box->button(QMessageBox::Ok)->click();
        });
        // The prompter is installed after the timer is queued; ShowInfo then opens the box whose
        // loop fires it.
        setPrompter(&p);
        ShowInfo(QStringLiteral("保存成功"));
        QVERIFY(checked);
    }

    void prompterQuestion_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("answer");
        // The button is carried as int in the data table and turned back into a StandardButton
        // inside the check.
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }
    void prompterQuestion()
    {
        QFETCH(int, button);
        QFETCH(bool, answer);
        WidgetPrompter p;
        bool checked = false;
        whenModalShows([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(),
                     QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
            QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
            checked = true;
            box->button(QMessageBox::StandardButton(button))->click();
        });
        setPrompter(&p);
        // Yes must make AskYesNo return true, and No false.
        QCOMPARE(AskYesNo(QStringLiteral("确定要删除吗？")), answer);
        QVERIFY(checked);
    }

    // Qt's own texts come in Chinese: the question of closing the main window reads 确定/取消
    // under the question icon.
    void prompterOkCancelInChinese()
    {
        // The failure message names the Qt catalogue these texts come from.
        QVERIFY2(installQtTranslations(), "qtbase_zh_CN.qm not found: install qt6-translations-l10n");
        WidgetPrompter p;
        bool checked = false;
        whenModalShows([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::Question);
            QCOMPARE(box->windowTitle(), QStringLiteral("退出"));
            QCOMPARE(box->text(), QStringLiteral("确定退出本系统吗？"));
            QCOMPARE(box->standardButtons(),
                     QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel));
            // Translated button texts may carry an & mnemonic, so it is removed before comparing.
            QCOMPARE(box->button(QMessageBox::Ok)->text().remove(u'&'), QStringLiteral("确定"));
            QCOMPARE(box->button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("取消"));
            QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
            checked = true;
            box->button(QMessageBox::Cancel)->click();
        });
        setPrompter(&p);
        QVERIFY(!AskOkCancel(QStringLiteral("确定退出本系统吗？"), QStringLiteral("退出")));
        QVERIFY(checked);
        // Translations are removed so later tests see Qt's untranslated texts.
        removeQtTranslations();
    }

    // The save dialog's own labels and buttons are Chinese too.
    void saveDialogInChinese()
    {
        QVERIFY(installQtTranslations());
        WidgetPrompter p;
        QStringList seen;
        whenModalShows([&](QWidget *w) {
            auto *dlg = qobject_cast<QFileDialog *>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptSave);
            // The three labels of the save dialog are found by object name. Together with the two
            // buttons of its button box they make the 5 texts counted below.
            for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
                auto *label = dlg->findChild<QLabel *>(QLatin1String(name));
                QVERIFY2(label, name);
                seen << label->text();
            }
            auto *box = dlg->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(box);
            for (QAbstractButton *b : box->buttons())
                seen << b->text();
            if (qEnvironmentVariableIsSet("VX_SHOT_DIR"))
                dlg->grab().save(qEnvironmentVariable("VX_SHOT_DIR") + QStringLiteral("/save-dialog.png"));
            // Rejecting makes saveFileName return an empty string, which is verified below.
            dlg->reject();
        });
        setPrompter(&p);
        // The suggested file sits in the temp directory, so nothing outside it is touched; no file
        // is written because the dialog is rejected.
        QVERIFY(p.saveFileName(QStringLiteral("数据导出"), QStringLiteral("EXCEL文件 (*.xlsx)"),
                               QDir::temp().filePath(QStringLiteral("顾客资料.xlsx"))).isEmpty());
        QCOMPARE(seen.size(), 5);
        for (const QString &text : std::as_const(seen))
            QVERIFY2(hasHan(text), qPrintable(seen.join(u'|')));
        // The save button may show with or without its mnemonic suffix.
        QVERIFY(seen.contains(QStringLiteral("保存(&S)")) || seen.contains(QStringLiteral("保存")));
        removeQtTranslations();
    }

    // In every style the grid titles, the record count and disabled captions can be read
    // (contrast of at least 4.5:1 against what they are drawn on), rows can be read on both row
    // colours, and a disabled caption does not look like an enabled one. Measured on the window
    // as it is painted.
    void everyStyleIsReadable()
    {
        QStringList faults;   // every unreadable piece of every style, reported together
        for (const QString &name : windowStyleNames().mid(1)) {
            // The style goes on before the specimen is built, so its widgets are painted with that
            // sheet.
            QVERIFY(applyWindowStyle(name));
            Specimen w;
            w.show();
            // Waiting for exposure and then processing events lets layout and painting finish
            // before the grab.
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCoreApplication::processEvents();
            const QImage shot = w.grab().toImage();
            if (qEnvironmentVariableIsSet("VX_SHOT_DIR"))
                shot.save(qEnvironmentVariable("VX_SHOT_DIR") + QStringLiteral("/look-%1.png").arg(QString(name).remove(u' ')));
            // check adds a fault under 4.5:1 and returns what it saw, so callers can compare it
            // further.
            const auto check = [&](const char *what, const QRect &area) {
                const Seen seen = look(shot, area);
                if (seen.ratio < 4.5)
                    faults << QStringLiteral("%1, %2: %3 on %4 is %5:1").arg(
                        name, QLatin1String(what), seen.text.name(), seen.background.name()).arg(seen.ratio, 0, 'f', 2);
                return seen;
            };

            QHeaderView *header = w.grid->view()->horizontalHeader();
            // Section 0's position is in viewport coordinates of the header, then mapped into the
            // window. The 3-pixel inset keeps its borders out.
            const QRect title(header->mapTo(&w, QPoint(header->sectionViewportPosition(0), 0)),
                              QSize(header->sectionSize(0), header->height()));
            check("grid title", title.adjusted(3, 3, -3, -3));
            QTableView *view = w.grid->view();
            // Rows 0 and 1 cover both row colours. visualRect is in viewport coordinates, hence
            // the mapping from the viewport.
            for (int row : {0, 1}) {
                const QRect cell = view->visualRect(view->model()->index(row, 0));
                check(row ? "alternate row" : "row",
                      QRect(view->viewport()->mapTo(&w, cell.topLeft()), cell.size()).adjusted(2, 2, -2, -2));
            }
            // value(0) yields null when the status bar has no label, which the QVERIFY below
            // catches.
            auto *count = w.statusBar()->findChildren<QLabel *>().value(0);
            QVERIFY(count);
            QCOMPARE(count->text(), QStringLiteral("128"));
            check("record count", areaOf(count, &w, 1));

            // Picture buttons: only the caption line under the picture.
            const auto captionLine = [&](PictureButton *b) {
                // The strip is one text line plus 4 pixels, ending 4 pixels above the bottom. With
                // a font height of 17, it is 21 pixels tall and starts 25 pixels up.
                const int h = b->fontMetrics().height() + 4;
                return QRect(b->mapTo(&w, QPoint(0, b->height() - h - 4)), QSize(b->width(), h));
            };
            const QList<std::tuple<const char *, QRect, QRect>> pairs = {
                {"flat button", areaOf(w.flatOn, &w), areaOf(w.flatOff, &w)},
                {"picture button", captionLine(w.pictureOn), captionLine(w.pictureOff)},
                {"push button", areaOf(w.pushOn, &w, 4), areaOf(w.pushOff, &w, 4)},
            };
            // Only the disabled caption has to reach 4.5:1. Its text colour must also differ from
            // the enabled one by at least 1.4:1.
            for (const auto &[what, on, off] : pairs) {
                const Seen enabled = look(shot, on);
                const Seen disabled = check(what, off);
                if (contrast(enabled.text, disabled.text) < 1.4)
                    faults << QStringLiteral("%1, %2: disabled %3 looks like enabled %4").arg(
                        name, QLatin1String(what), disabled.text.name(), enabled.text.name());
            }
            // The power grid's corner title sits on a disabled button, yet reads as a title.
            auto *corner = w.power->findChild<QAbstractButton *>();
            QVERIFY(corner);
            check("power grid corner", areaOf(corner, &w, 2));
            // The labels have no frame, so they are measured without an inset.
            check("greyed title", areaOf(w.titleOff, &w, 0));
            check("greyed label", areaOf(w.labelOff, &w, 0));
            // A box that only shows a value must not pass for one that takes typing: its
            // background stands apart from an editable box's, and its text still reads.
            const Seen editable = look(shot, areaOf(w.boxEditable, &w));
            const Seen readOnly = check("read-only box", areaOf(w.boxReadOnly, &w));
            // Read-only and editable backgrounds must differ by at least 1.2:1.
            if (contrast(editable.background, readOnly.background) < 1.2)
                faults << QStringLiteral("%1: read-only box %2 looks like editable box %3").arg(
                    name, readOnly.background.name(), editable.background.name());
            w.close();
        }
        // All faults of all styles end up in one failure message.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    void prompterInput()
    {
        WidgetPrompter p;
        // No prompter is installed because input is called on p directly.
        whenModalShows([](QWidget *w) {
            auto *dlg = qobject_cast<QInputDialog *>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->labelText(), QStringLiteral("请录入验证码"));
            QCOMPARE(dlg->textEchoMode(), QLineEdit::Password);
            dlg->setTextValue(QStringLiteral("123456"));
            dlg->accept();
        });
        QString value;
        // With its last argument true the dialog must hide typing. Accepting returns true and
        // writes the typed text into value.
        QVERIFY(p.input(QStringLiteral("短信验证"), QStringLiteral("请录入验证码"), value, true));
        QCOMPARE(value, QStringLiteral("123456"));
    }
};

int runLookTests(int argc, char **argv)
{
    LookTest t;
    // The count of failed tests is returned, and main adds it to the others.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_look.moc"

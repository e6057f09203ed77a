// Window styles, the splash window and the widget prompter.
#include "app/prompter.h"
#include "app/startup_settings.h"
#include "workspace/splash.h"
#include "workspace/styles.h"
#include "workspace/testutil.h"
#include "workspace/widgetprompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace vx;

class LookTest : public QObject {
    Q_OBJECT
    ScriptedPrompter m_prompter;

    // Runs `check` on the modal window that `open` shows, then lets `close` end it.
    template <typename Check>
    static void whenModalShows(Check check)
    {
        QTimer::singleShot(0, [check] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w) {
                QTest::qWait(50);
                w = QApplication::activeModalWidget();
            }
            check(w);
        });
    }

private slots:
    void init()
    {
        m_prompter.clear();
        setPrompter(&m_prompter);
    }
    void cleanup()
    {
        setPrompter(nullptr);
        applyWindowStyle(plainStyleName());
    }

    void styleList()
    {
        QCOMPARE(windowStyleNames(),
                 (QStringList{"Windows", "Amethyst Kamri", "Cyan Dusk", "Cyan Night",
                              "Sapphire Kamri", "Smokey Quartz Kamri", "TurquoiseGray"}));
        QStringList resources;
        for (const WindowStyle &s : windowStyles())
            resources << s.resourceName;
        QCOMPARE(resources, (QStringList{"", "AMETHYSTKAMRI", "CYANDUSK", "CYANNIGHT",
                                         "SAPPHIREKAMRI", "SMOKEYQUARTZKAMRI", "TURQUOISEGRAY"}));
    }

    void everyStyleIsDistinct()
    {
        QSet<QString> sheets, windows, accents;
        for (const QString &name : windowStyleNames().mid(1)) {
            const QString sheet = styleSheetFor(name);
            QVERIFY(!sheet.isEmpty());
            QVERIFY2(!sheet.contains(QLatin1Char('@')), qPrintable(name));  // every colour filled in
            QVERIFY(sheet.contains(QLatin1String("QHeaderView::section")));
            sheets.insert(sheet);
            windows.insert(stylePalette(name).window.name());
            accents.insert(stylePalette(name).accent.name());
        }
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
        QTest::newRow("unknown") << "Ruby Graphite" << false << "Windows";
        QTest::newRow("empty") << "" << false << "Windows";
    }
    void applyByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QFETCH(QString, applied);
        applyWindowStyle(QStringLiteral("Cyan Dusk"));
        m_prompter.clear();
        QCOMPARE(applyWindowStyle(name), known);
        QCOMPARE(currentWindowStyle(), applied);
        QCOMPARE(qApp->styleSheet(), styleSheetFor(applied));
        if (known) {
            QVERIFY(m_prompter.shown.isEmpty());
        } else {
            QCOMPARE(m_prompter.shown.size(), 1);
            QVERIFY(m_prompter.lastText().contains(QChar(0x201C) + name + QChar(0x201D)));
        }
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
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        QVERIFY(colours.size() > 200);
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
            box->button(QMessageBox::Ok)->click();
        });
        setPrompter(&p);
        ShowInfo(QStringLiteral("保存成功"));
        QVERIFY(checked);
    }

    void prompterQuestion_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("answer");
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
        QCOMPARE(AskYesNo(QStringLiteral("确定要删除吗？")), answer);
        QVERIFY(checked);
    }

    void prompterInput()
    {
        WidgetPrompter p;
        whenModalShows([](QWidget *w) {
            auto *dlg = qobject_cast<QInputDialog *>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->labelText(), QStringLiteral("请录入验证码"));
            QCOMPARE(dlg->textEchoMode(), QLineEdit::Password);
            dlg->setTextValue(QStringLiteral("123456"));
            dlg->accept();
        });
        QString value;
        QVERIFY(p.input(QStringLiteral("短信验证"), QStringLiteral("请录入验证码"), value, true));
        QCOMPARE(value, QStringLiteral("123456"));
    }
};

int runLookTests(int argc, char **argv)
{
    LookTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_look.moc"

#pragma once
// TFmain, the main window: who is logged in, the eight function groups with the entries the
// user may query, the timers that keep the business date, SMS accounts and announcements fresh
// and watch for a new program version, and the end of the process when it closes.
//
// After a successful login (login values and rights read), with every subsystem's windows
// registered (registerWorkspaceWindows, registerCustomerWindows, ...):
//     vx::TFmain main;
//     main.show();
//     return app.exec();        // closing the window ends the loop with exit code 0

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QStatusBar;
class QTimer;

namespace vx {

class CaptionButton;
class FacePicture;
class PictureButton;
class ScrollingLabel;
class WindowRegistry;

// What the main window does to the outside world, replaceable in tests: the server clock,
// ending the process, starting programs.
class MainWindowDriver {
public:
    virtual ~MainWindowDriver() = default;
    virtual QDateTime serverTime();
    // The new-version watch: after `ms` milliseconds a background thread ends the process.
    virtual void exitAfter(int ms, int code);
    // Closing the main window ends the process's event loop at once.
    virtual void exitNow(int code);
    virtual bool startDetached(const QString &program, const QStringList &arguments);
    virtual bool openUrl(const QString &url);
};

// One entry of a drop-down (价格拟定, 门店预警, 商品销售统计, 销售商品同期对比, 顾客统计分析).
struct MainDropItem {
    QString code;          // registry code of the window the item opens
    QString caption;
    bool filtered = true;  // shown only when the user may query `code`
    QVariantMap args;      // handed to the window (title, mode)
};

// One entry of a function group.
struct MainEntry {
    enum Area { Grid, Flow, Sub };
    QString code;          // menu code: tag, objectName "bt" + code, rights key
    QString caption;
    int group = 1;         // 1..8
    Area area = Grid;
    QVariantMap args;      // handed to the window (a code, a title, a mode)
    QList<MainDropItem> dropDown;
};

// The entries in design order, and the group captions (index 1..8).
const QList<MainEntry> &mainEntries();
QString mainGroupCaption(int group);
// The arrows of the flow pages: from-code, to-code, direction ('r' right, 'd' down).
struct MainArrow { QString from, to; char dir = 'r'; };
const QList<MainArrow> &mainArrows();

// Registry codes of the drop-down items that have no menu code of their own.
inline const QString kCodeSameTermStore = QStringLiteral("610.md");
inline const QString kCodeSameTermSupplier = QStringLiteral("610.gys");
inline const QString kCodeCustomerByAge = QStringLiteral("706.nl");
inline const QString kCodeCustomerBySpending = QStringLiteral("706.xfje");

// The first executable of `candidates` found on PATH; empty when none.
QString findDesktopTool(const QStringList &candidates);
// Picture files above 1024 KB (size in bytes / 1024, rounded up) are refused.
bool faceFileTooLarge(qint64 bytes);

class TFmain : public QWidget {
    Q_OBJECT
public:
    // The login values (vx::Session::current()) and the rights datasets must be filled.
    // driver: null for the real one; registry: null for WindowRegistry::instance().
    explicit TFmain(std::shared_ptr<MainWindowDriver> driver = {}, WindowRegistry *registry = nullptr,
                    QWidget *parent = nullptr);
    ~TFmain() override;

    static QString productTitle();   // "澄瞳眼镜行业管理系统"

    // Announcement hooks, filled by the announcements layer (registerWorkspaceWindows): the
    // scrolling label of the header (a plain ScrollingLabel when makeTicker is not set), how
    // its lines are loaded at creation, the reminder the Timer_GGQR runs, and a click on a line.
    struct AnnouncementHooks {
        std::function<ScrollingLabel *(QWidget *parent)> makeTicker;
        std::function<void(ScrollingLabel &)> reload;
        std::function<QStringList()> lines;            // used when reload is not set
        std::function<void(TFmain &)> remind;
        std::function<void(TFmain &, int line)> clicked;
    };
    static void setAnnouncementHooks(AnnouncementHooks hooks);
    // Reloads the scrolling lines through the hook.
    void reloadAnnouncements();
    ScrollingLabel *announcementLabel() const { return m_news; }

    // Groups and entries.
    int currentGroup() const { return m_currentGroup; }   // 1..8, 0 when no group is visible
    void selectGroup(int group);
    CaptionButton *entryButton(const QString &code) const { return m_entries.value(code); }
    QWidget *arrow(const QString &from, const QString &to) const;
    // Captions of the items the drop-down of `code` shows now.
    QStringList dropDownCaptions(const QString &code) const;
    // Opens the window of a code through the registry (what a click on an entry does).
    void openEntry(const QString &code, const QVariantMap &args = {});
    // Shows the drop-down of an entry under its button.
    void showDropDown(const QString &code);
    QString statusPanelText(int panel) const;            // SB_SysTitle, panels 0..9

    // The timers' work, run by the timers and callable directly.
    void refreshSmsAccounts();        // Timer1
    void watchVersion();              // tmcbj
    void remindAnnouncements();       // Timer_GGQR

    // Header actions.
    void chooseFacePicture();         // a click on the picture
    void beginSignatureEdit();        // a click on the signature
    void endSignatureEdit();          // Enter, double-click, leaving the box

    // Main menu actions.
    void startCalculator();
    void startNotepad();
    void changeUser();
    void showHelp();
    void showAbout();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    QWidget *buildHeader();
    QWidget *buildGroupBar();
    QWidget *buildPage(int group);
    void buildMenu(QMenuBar *bar);
    void setLoginValues();
    void fillStatusBar();
    void loadFacePicture();
    void layoutEntries();
    void startTimers();

    std::shared_ptr<MainWindowDriver> m_driver;
    WindowRegistry *m_registry;

    QStackedWidget *m_pages = nullptr;
    QList<CaptionButton *> m_groupButtons;      // VXUIPicButton1..8
    CaptionButton *m_title = nullptr;           // VXUIPicButton12
    QHash<QString, CaptionButton *> m_entries;  // by code
    QHash<QString, QWidget *> m_arrows;         // "from>to"
    QList<QWidget *> m_subAreas;                // index group-1, null when none
    QStatusBar *m_statusBar = nullptr;          // SB_SysTitle
    QList<QLabel *> m_panels;
    FacePicture *m_face = nullptr;
    QLabel *m_welcome = nullptr;
    QLabel *m_position = nullptr;               // LB_zwname
    QLabel *m_signature = nullptr;              // Lb_qm
    QLineEdit *m_signatureEdit = nullptr;       // Edit1
    ScrollingLabel *m_news = nullptr;
    QTimer *m_smsTimer = nullptr;               // Timer1
    QTimer *m_versionTimer = nullptr;           // tmcbj
    QTimer *m_newsTimer = nullptr;              // Timer_GGQR
    QPointer<QMenu> m_dropMenu;
    int m_currentGroup = 0;
    bool m_closing = false;
};

} // namespace vx

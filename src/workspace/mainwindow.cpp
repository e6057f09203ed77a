/*
 * Builds and runs the main window after login: a menu bar, a header with face picture, editable
 * signature and announcement ticker, eight group buttons, eight scrollable pages of entry buttons,
 * and a ten-panel status bar. The constructor's order matters: the Session values are filled
 * before the header and status bar read them, and layoutEntries needs every button the build
 * created. Rights decide which entries are visible, and registry availability decides which are
 * enabled. Clicks reach the window registry through openEntry. MainWindowDriver wraps server time,
 * process exit, process start and URL opening, and three timers refresh SMS accounts, watch the
 * published version and remind announcements.
 */
#include "workspace/mainwindow.h"

#include "app/log.h"
#include "app/menucatalogue.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "app/startup_settings.h"
#include "controls/buttons.h"
#include "controls/facepicture.h"
#include "controls/scrollinglabel.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "data/storedproc.h"
#include "workspace/businesswindow.h"
#include "workspace/smsaccounts.h"
#include "workspace/styles.h"
#include "workspace/windowregistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vx {

// ---------------------------------------------------------------------------------------------
// The entries

namespace {

// The entries come from the menu catalogue; drop-down items join their entry.
QList<MainEntry> buildEntries()
{
    // A Drop item is attached to each entry already built whose code equals its parent, so a
    // parent must come before its items in the catalogue. Drop items never become entries of their
    // own.
    QList<MainEntry> l;
    for (const MenuEntry &m : menuCatalogue()) {
        if (m.area == MenuEntry::Drop) {
            for (MainEntry &e : l)
                if (e.code == m.parent)
                    e.dropDown << MainDropItem{m.code, m.caption, m.filtered, m.args};
            continue;
        }
        MainEntry e;
        e.code = m.code;
        e.caption = m.caption;
        e.group = m.group;
        // Any area other than Flow or Sub becomes Grid.
        e.area = m.area == MenuEntry::Flow ? MainEntry::Flow : m.area == MenuEntry::Sub ? MainEntry::Sub : MainEntry::Grid;
        e.args = m.args;
        l << e;
    }
    return l;
}

// Stage positions of the flow pages (column, row).
const QHash<QString, QPoint> &flowCells()
{
    // Cells are (column, row) on a grid three columns wide; layoutEntries turns them into pixels.
    // For example, "205" at (2,1) lands at x = 64 + 2×(150+64) = 492 and y = 40 + 1×(46+46) = 132.
    // A Flow entry missing from this table gets the default QPoint (0,0).
    static const QHash<QString, QPoint> cells = {
        {QStringLiteral("201"), {0, 0}}, {QStringLiteral("202"), {1, 0}}, {QStringLiteral("203"), {0, 1}},
        {QStringLiteral("204"), {1, 1}}, {QStringLiteral("205"), {2, 1}}, {QStringLiteral("206"), {0, 2}},
        {QStringLiteral("207"), {1, 2}}, {QStringLiteral("208"), {2, 2}},
        {QStringLiteral("301"), {0, 0}}, {QStringLiteral("302"), {1, 0}}, {QStringLiteral("303"), {0, 1}},
        {QStringLiteral("417"), {0, 0}}, {QStringLiteral("418"), {1, 0}}, {QStringLiteral("419"), {2, 0}},
        {QStringLiteral("420"), {0, 1}}, {QStringLiteral("421"), {1, 1}}, {QStringLiteral("422"), {2, 1}},
    };
    return cells;
}

// Geometry of the pages.
constexpr int kEntryW = 150, kEntryH = 46;
constexpr int kGridLeft = 64, kGridTop = 40, kGridColGap = 30, kGridRowGap = 34;
constexpr int kFlowColGap = 64, kFlowRowGap = 46;
// Sub-area buttons are 112×80 and 10 pixels apart; the first row starts 23 pixels down, below the
// "查询中心" caption placed at y = 3.
constexpr int kSubW = 112, kSubH = 80, kSubGap = 10, kSubTop = 23;

const QString kProductTitle = QStringLiteral("澄瞳眼镜行业管理系统");
// When the registry has no window for this code, openEntry answers it with a balance query of its
// own, and layoutEntries keeps it enabled regardless.
const QString kSmsBalanceCode = QStringLiteral("711");

// The hooks live in a function-local static, shared by every main window. buildHeader reads
// makeTicker once at construction; the reload, lines, remind and clicked hooks are looked up at
// call time, so setting them later affects only later calls.
TFmain::AnnouncementHooks &announcementHooks()
{
    static TFmain::AnnouncementHooks hooks;
    return hooks;
}

// The carried style's colours; for the plain look, the platform palette's.
StylePalette stylePal()
{
    // A valid accent is taken to mean that the current style carries its own palette. Otherwise
    // every colour comes from the application palette, with hover 6% lighter and pressed 10%
    // darker than Button.
    StylePalette p = stylePalette(currentWindowStyle());
    if (p.accent.isValid())
        return p;
    const QPalette q = QApplication::palette();
    p.window = q.color(QPalette::Window);
    p.windowText = q.color(QPalette::WindowText);
    p.base = q.color(QPalette::Base);
    p.alternateBase = q.color(QPalette::AlternateBase);
    p.text = q.color(QPalette::Text);
    p.button = q.color(QPalette::Button);
    p.buttonHover = q.color(QPalette::Button).lighter(106);
    p.buttonPressed = q.color(QPalette::Button).darker(110);
    p.buttonText = q.color(QPalette::ButtonText);
    p.buttonBorder = q.color(QPalette::Mid);
    p.accent = q.color(QPalette::Highlight);
    p.accentText = q.color(QPalette::HighlightedText);
    p.header = q.color(QPalette::Button);
    p.headerText = q.color(QPalette::ButtonText);
    p.gridLine = q.color(QPalette::Midlight);
    p.border = q.color(QPalette::Mid);
    p.disabledText = q.color(QPalette::Disabled, QPalette::Text);
    return p;
}

// A small square picture with a glyph, for the group and sub-area buttons.
QPixmap glyphPicture(const QString &glyph, const QColor &face, int size)
{
    // The pixmap is allocated in device pixels (size × dpr) but reports its logical size, so
    // glyphs stay sharp on high-density screens; without an application object the ratio is 1.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, face.lighter(125));
    g.setColorAt(1, face);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The corner radius is a quarter of the size and the glyph half of it: at size 34 the radius
    // is 8.5 and the glyph 17 px.
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 4.0, size / 4.0);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(size / 2);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pm;
}

// The result is the same silhouette whatever the name: a head circle and a shoulder ellipse on the
// given colour. The shoulder ellipse reaches 1.18 × size and is clipped by the pixmap's bottom
// edge.
QPixmap defaultFace(const QString &name, const QColor &face)
{
    const int size = 128;
    QPixmap pm(size, size);
    pm.fill(face);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 255, 255, 210));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size * 0.32, size * 0.16, size * 0.36, size * 0.36));
    p.drawEllipse(QRectF(size * 0.16, size * 0.58, size * 0.68, size * 0.6));
    Q_UNUSED(name);
    return pm;
}

// The entry buttons of the pages: a card with an accent strip and the caption.
class EntryButton : public FlatButton {
public:
    using FlatButton::FlatButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const StylePalette pal = stylePal();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on pixel centres, so the widget's edge does
        // not cut it.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor face = pal.base.isValid() ? pal.base : QColor(Qt::white);
        QColor border = pal.border.isValid() ? pal.border : QColor(200, 200, 200);
        QColor accent = pal.accent.isValid() ? pal.accent : QColor(31, 95, 173);
        QColor text = pal.text.isValid() ? pal.text : QColor(Qt::black);
        // States are checked in priority order: disabled, then pressed, then hover or focus. Hover
        // and focus also draw the border in the accent colour, while a disabled button draws its
        // accent strip in the border colour.
        if (!isEnabled()) {
            face = pal.alternateBase.isValid() ? pal.alternateBase : QColor(240, 240, 240);
            text = pal.disabledText.isValid() ? pal.disabledText : QColor(150, 150, 150);
            accent = border;
        } else if (isDown()) {
            face = pal.buttonPressed;
        } else if (isHovered() || hasFocus()) {
            face = pal.buttonHover;
            border = accent;
        }
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        p.fillPath(path, face);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
        p.save();
        // Clipping to the rounded path makes the 5-pixel accent strip follow the left corners
        // instead of squaring them off.
        p.setClipPath(path);
        p.fillRect(QRectF(r.left(), r.top(), 5, r.height()), accent);
        p.restore();
        p.setPen(text);
        p.drawText(rect().adjusted(12, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_());
        if (!dropCaption.isEmpty()) {
            // A small triangle says the entry opens a list.
            const qreal cx = width() - 12, cy = height() / 2.0;
            QPainterPath tri;
            tri.moveTo(cx - 4, cy - 2);
            tri.lineTo(cx + 4, cy - 2);
            tri.lineTo(cx, cy + 3);
            tri.closeSubpath();
            p.fillPath(tri, text);
        }
    }

public:
    // buildPage sets this only for entries that have drop-down items. Any non-empty value draws
    // the triangle, and the text itself is never painted.
    QString dropCaption;

private:
    QString text_() const { return caption(); }
};

// An arrow between two stages of a flow page.
class FlowArrow : public QWidget {
public:
    // 'r' draws a rightward arrow and any other value a downward one; mainArrows uses only 'r' and
    // 'd'.
    FlowArrow(char dir, QWidget *parent) : QWidget(parent), m_dir(dir) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = stylePal().accent.isValid() ? stylePal().accent : QColor(31, 95, 173);
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(c);
        const qreal w = width(), h = height();
        if (m_dir == 'r') {
            p.drawLine(QPointF(4, h / 2), QPointF(w - 12, h / 2));
            QPolygonF head({QPointF(w - 14, h / 2 - 7), QPointF(w - 2, h / 2), QPointF(w - 14, h / 2 + 7)});
            p.drawPolygon(head);
        } else {
            p.drawLine(QPointF(w / 2, 4), QPointF(w / 2, h - 12));
            QPolygonF head({QPointF(w / 2 - 7, h - 14), QPointF(w / 2, h - 2), QPointF(w / 2 + 7, h - 14)});
            p.drawPolygon(head);
        }
    }

private:
    char m_dir;
};

// This is the key of m_arrows, for example "201>202".
QString arrowKey(const QString &from, const QString &to)
{
    return from + QLatin1Char('>') + to;
}

} // namespace

const QList<MainEntry> &mainEntries()
{
    static const QList<MainEntry> entries = buildEntries();
    return entries;
}

QString mainGroupCaption(int group)
{
    return menuGroupCaption(group);
}

const QList<MainArrow> &mainArrows()
{
    // buildPage creates each arrow on the page of its "from" entry, and layoutEntries places it
    // using the from-button's geometry.
    static const QList<MainArrow> arrows = {
        {QStringLiteral("201"), QStringLiteral("202"), 'r'}, {QStringLiteral("201"), QStringLiteral("203"), 'd'},
        {QStringLiteral("203"), QStringLiteral("204"), 'r'}, {QStringLiteral("204"), QStringLiteral("205"), 'r'},
        {QStringLiteral("206"), QStringLiteral("207"), 'r'}, {QStringLiteral("207"), QStringLiteral("208"), 'r'},
        {QStringLiteral("301"), QStringLiteral("302"), 'r'}, {QStringLiteral("301"), QStringLiteral("303"), 'd'},
        {QStringLiteral("417"), QStringLiteral("418"), 'r'}, {QStringLiteral("418"), QStringLiteral("419"), 'r'},
        {QStringLiteral("420"), QStringLiteral("421"), 'r'}, {QStringLiteral("421"), QStringLiteral("422"), 'r'},
    };
    return arrows;
}

QString findDesktopTool(const QStringList &candidates)
{
    for (const QString &name : candidates) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool faceFileTooLarge(qint64 bytes)
{
    // The size is rounded up to whole kilobytes. Exactly 1,048,576 bytes is 1024 KB and allowed,
    // while 1,048,577 gives (1,048,577 + 1023) / 1024 = 1025 and is refused.
    const qint64 kb = (bytes + 1023) / 1024;
    return kb > 1024;
}

// ---------------------------------------------------------------------------------------------
// The driver

QDateTime MainWindowDriver::serverTime()
{
    return GetServerTime();
}

// std::_Exit skips static destructors, atexit handlers and Qt's shutdown, so anything unsaved when
// the countdown ends is lost; the 20-second warning in watchVersion is the user's only chance to
// save.
void MainWindowDriver::exitAfter(int ms, int code)
{
    // The countdown touches nothing shared: it only ends the process, whatever the user
    // interface is doing then.
    std::thread([ms, code] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::_Exit(code);
    }).detach();
}

void MainWindowDriver::exitNow(int code)
{
    // This only asks the event loop to return the code; the caller keeps running until control
    // goes back to the loop.
    QCoreApplication::exit(code);
}

bool MainWindowDriver::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool MainWindowDriver::openUrl(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

// ---------------------------------------------------------------------------------------------
// TFmain

TFmain::TFmain(std::shared_ptr<MainWindowDriver> driver, WindowRegistry *registry, QWidget *parent)
    : QWidget(parent),
      m_driver(driver ? std::move(driver) : std::make_shared<MainWindowDriver>()),
      m_registry(registry ? registry : &WindowRegistry::instance())
{
    setObjectName(QStringLiteral("TFmain"));
    setWindowTitle(kProductTitle + QStringLiteral("  ") + versionLabel());
    // This must run first: buildHeader, fillStatusBar and the timers read the Session values it
    // sets.
    setLoginValues();
    buildUi();
    fillStatusBar();
    loadFacePicture();
    // This needs m_entries, m_arrows, m_subAreas, m_pages and m_groupButtons, all created by
    // buildUi.
    layoutEntries();
    reloadAnnouncements();
    // The timers start last, so their first callbacks find a complete window.
    startTimers();
    resize(1180, 760);
}

TFmain::~TFmain() = default;

QString TFmain::productTitle()
{
    return kProductTitle;
}

void TFmain::setAnnouncementHooks(AnnouncementHooks hooks)
{
    announcementHooks() = std::move(hooks);
}

void TFmain::setLoginValues()
{
    Session &s = Session::current();
    // All steps share one try block, so a failure (for example in serverTime) logs the error and
    // skips the remaining steps, leaving those Session values as they were.
    try {
        s.machineIp = GetLocalIP();
        s.machineName = GetComputerNameText();
        // A MAC address already in the session is kept.
        if (s.macAddress.isEmpty())
            s.macAddress = GetMacAddress();
        s.businessDate = m_driver->serverTime().date();
        // Both SMS texts are looked up with the login store bound as :mdbh.
        const QVariantMap store{{QStringLiteral("mdbh"), s.storeCode}};
        s.smsPrefix = QueryScalar(QStringLiteral("select dxqz from VX_mdzl where mdbh=:mdbh"), 0, store).toString();
        s.smsSuffix = QueryScalar(QStringLiteral("select dxhz from VX_mdzl where mdbh=:mdbh"), 0, store).toString();
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
    }
}

void TFmain::buildUi()
{
    const StylePalette pal = stylePal();
    // The first arg call fills %1 to %7 and the second fills %8 and %9. The hint labels get the
    // header text colour at alpha 170, written as #AARRGGBB.
    setStyleSheet(QStringLiteral(
                      "#mainHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }"
                      "#mainHeader QLabel { color: %3; background: transparent; }"
                      "#mainHeader QLabel#lbWelcome { font-size: 17px; font-weight: bold; }"
                      "#groupBar { background: %4; border-right: 1px solid %5; }"
                      "#pageTitleBar { background: %6; border-bottom: 1px solid %5; }"
                      "#subArea { background: %7; border: 1px solid %5; border-radius: 6px; }"
                      "#mainPages, #mainPages QScrollArea, #mainPages QScrollArea > QWidget > QWidget { background: %6; }"
                      "#GGScroll { background: rgba(255,255,255,40); border-radius: 6px; color: %3; }"
                      "#SB_SysTitle QLabel { color: %8; padding: 0 2px; }"
                      "#SB_SysTitle QLabel[role=\"hint\"] { color: %9; padding-left: 10px; }")
                      .arg(pal.accent.darker(115).name(), pal.accent.lighter(120).name(), pal.accentText.name(),
                           pal.button.name(), pal.border.name(), pal.window.name(), pal.alternateBase.name())
                      .arg(pal.headerText.name(), QColor(pal.headerText.red(), pal.headerText.green(),
                                                         pal.headerText.blue(), 170).name(QColor::HexArgb)));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("MainMenu"));
    buildMenu(menuBar);
    root->addWidget(menuBar);
    root->addWidget(buildHeader());

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(buildGroupBar());

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("pageTitleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground);
    auto *titleLay = new QHBoxLayout(titleBar);
    titleLay->setContentsMargins(16, 6, 16, 6);
    auto *title = new FlatButton(titleBar);
    title->setObjectName(QStringLiteral("VXUIPicButton12"));
    title->setFocusPolicy(Qt::NoFocus);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setBold(true);
    title->setFont(tf);
    m_title = title;
    titleLay->addWidget(title);
    titleLay->addStretch(1);
    right->addWidget(titleBar);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("mainPages"));
    // There is one slot per group, and each stays nullptr until buildPage creates that group's
    // sub-area. The list must be sized before buildPage writes m_subAreas[group - 1].
    m_subAreas.fill(nullptr, 8);
    for (int g = 1; g <= 8; ++g) {
        auto *scroll = new QScrollArea(m_pages);
        scroll->setObjectName(QStringLiteral("page%1").arg(g));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(buildPage(g));
        // With widgetResizable false, the page keeps the size layoutEntries gives it, and the
        // scroll area scrolls instead of squeezing the absolutely placed buttons.
        scroll->setWidgetResizable(false);
        m_pages->addWidget(scroll);
    }
    right->addWidget(m_pages, 1);
    middle->addLayout(right, 1);
    root->addLayout(middle, 1);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("SB_SysTitle"));
    m_statusBar->setSizeGripEnabled(false);
    // The ten panels alternate caption (even index, role "hint", styled dimmer) and value (odd
    // index), and only the last one stretches; fillStatusBar fills them in that same order.
    for (int i = 0; i < 10; ++i) {
        auto *panel = new QLabel(m_statusBar);
        panel->setObjectName(QStringLiteral("SB_SysTitle_%1").arg(i));
        if (i % 2 == 0)
            panel->setProperty("role", QStringLiteral("hint"));
        m_panels << panel;
        m_statusBar->addWidget(panel, i == 9 ? 1 : 0);
    }
    root->addWidget(m_statusBar);
}

QWidget *TFmain::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("mainHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(96);
    auto *lay = new QHBoxLayout(header);
    lay->setContentsMargins(18, 10, 18, 10);
    lay->setSpacing(14);

    m_face = new FacePicture(header);
    m_face->setObjectName(QStringLiteral("FacePicture"));
    m_face->setFixedSize(72, 72);
    m_face->setCursor(Qt::PointingHandCursor);
    m_face->setToolTip(QStringLiteral("点击更换头像"));
    connect(m_face, &FacePicture::clicked, this, &TFmain::chooseFacePicture);
    lay->addWidget(m_face);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const Session &s = Session::current();
    // Name, position and signature are read from the Session now; later changes to the Session do
    // not update these labels, except the signature, which endSignatureEdit sets itself.
    m_welcome = new QLabel(s.userName + QStringLiteral(" 欢迎您！"), header);
    m_welcome->setObjectName(QStringLiteral("lbWelcome"));
    m_position = new QLabel(s.position, header);
    m_position->setObjectName(QStringLiteral("LB_zwname"));
    m_signature = new QLabel(QStringLiteral("只要还有明天，今天就永远是起跑线。"), header);
    m_signature->setObjectName(QStringLiteral("Lb_qm"));
    m_signature->setCursor(Qt::IBeamCursor);
    m_signature->setToolTip(QStringLiteral("点击修改签名"));
    m_signature->setMinimumWidth(320);
    // The fixed motto stays when the user has no signature.
    if (!s.signature.isEmpty())
        m_signature->setText(s.signature);
    // The filter turns a click on the label into the start of an edit; see eventFilter.
    m_signature->installEventFilter(this);
    texts->addWidget(m_welcome);
    texts->addWidget(m_position);
    texts->addWidget(m_signature);
    lay->addLayout(texts);
    lay->addStretch(1);

    m_signatureEdit = new QLineEdit(header);
    m_signatureEdit->setObjectName(QStringLiteral("Edit1"));
    m_signatureEdit->hide();
    m_signatureEdit->installEventFilter(this);
    connect(m_signatureEdit, &QLineEdit::returnPressed, this, &TFmain::endSignatureEdit);
    // The editor signals both returnPressed and editingFinished on Enter; the isHidden check in
    // endSignatureEdit makes the second call return early.
    connect(m_signatureEdit, &QLineEdit::editingFinished, this, &TFmain::endSignatureEdit);

    // A ticker made by the hook replaces the built-in ScrollingLabel, and either way it must be a
    // ScrollingLabel for the clicked connection below.
    m_news = announcementHooks().makeTicker ? announcementHooks().makeTicker(header) : nullptr;
    if (!m_news)
        m_news = new ScrollingLabel(header);
    m_news->setObjectName(QStringLiteral("GGScroll"));
    m_news->setFixedSize(360, 72);
    connect(m_news, &ScrollingLabel::clicked, this, [this](int line) {
        if (announcementHooks().clicked)
            announcementHooks().clicked(*this, line);
    });
    lay->addWidget(m_news);
    return header;
}

QWidget *TFmain::buildGroupBar()
{
    const StylePalette pal = stylePal();
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("groupBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedWidth(132);
    auto *lay = new QVBoxLayout(bar);
    lay->setContentsMargins(6, 8, 6, 8);
    lay->setSpacing(1);
    static const QStringList glyphs = {QStringLiteral("基"), QStringLiteral("采"), QStringLiteral("销"),
                                       QStringLiteral("库"), QStringLiteral("财"), QStringLiteral("经"),
                                       QStringLiteral("顾"), QStringLiteral("系")};
    for (int g = 1; g <= 8; ++g) {
        auto *b = new PictureButton(bar);
        b->setObjectName(QStringLiteral("VXUIPicButton%1").arg(g));
        b->setCaption(mainGroupCaption(g));
        b->setTag(g);
        b->setCheckable(true);
        // The glyphs are indexed by g - 1, one for each of the eight groups.
        b->setPicture(glyphPicture(glyphs.at(g - 1), pal.accent, 34));
        b->setMinimumHeight(66);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The buttons are checkable, and selectGroup sets the checked state of all eight, so only
        // the selected one stays checked.
        connect(b, &QAbstractButton::clicked, this, [this, g] { selectGroup(g); });
        m_groupButtons << b;
        lay->addWidget(b);
    }
    lay->addStretch(1);
    return bar;
}

QWidget *TFmain::buildPage(int group)
{
    // The page has no layout: buttons are created here with a size only, and layoutEntries
    // positions them absolutely.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageBody%1").arg(group));
    QWidget *sub = nullptr;
    for (const MainEntry &e : mainEntries()) {
        if (e.group != group)
            continue;
        CaptionButton *b = nullptr;
        if (e.area == MainEntry::Sub) {
            // The sub-area is created at the group's first Sub entry; a group with no Sub entries
            // keeps nullptr in m_subAreas.
            if (!sub) {
                sub = new QWidget(page);
                sub->setObjectName(QStringLiteral("subArea"));
                sub->setAttribute(Qt::WA_StyledBackground);
                auto *caption = new QLabel(QStringLiteral("查询中心"), sub);
                caption->setProperty("role", QStringLiteral("title"));
                caption->move(10, 3);
                m_subAreas[group - 1] = sub;
            }
            auto *pb = new PictureButton(sub);
            // The picture shows the first character of the caption.
            pb->setPicture(glyphPicture(e.caption.left(1), stylePal().accent.lighter(110), 30));
            pb->resize(kSubW, kSubH);
            b = pb;
        } else {
            auto *eb = new EntryButton(page);
            if (!e.dropDown.isEmpty())
                eb->dropCaption = e.caption;
            eb->resize(kEntryW, kEntryH);
            b = eb;
        }
        b->setObjectName(QStringLiteral("bt") + e.code);
        b->setCaption(e.caption);
        // The tag is the code as an integer, so a code that is not a number gives 0.
        b->setTag(e.code.toInt());
        b->setToolTip(e.caption);
        const QString code = e.code;
        // Entries with drop-down items open the menu instead of a window; the entry's args are
        // captured by value here, at build time.
        if (e.dropDown.isEmpty())
            connect(b, &QAbstractButton::clicked, this, [this, code, args = e.args] { openEntry(code, args); });
        else
            connect(b, &QAbstractButton::clicked, this, [this, code] { showDropDown(code); });
        m_entries.insert(e.code, b);
    }
    // Each arrow is made only on the page of the group holding its "from" entry, and an arrow
    // whose "from" is not an entry is never made.
    for (const MainArrow &a : mainArrows()) {
        const MainEntry *from = nullptr;
        for (const MainEntry &e : mainEntries())
            if (e.code == a.from)
                from = &e;
        if (!from || from->group != group)
            continue;
        auto *w = new FlowArrow(a.dir, page);
        w->setObjectName(QStringLiteral("arrow_%1_%2").arg(a.from, a.to));
        m_arrows.insert(arrowKey(a.from, a.to), w);
    }
    return page;
}

void TFmain::buildMenu(QMenuBar *bar)
{
    QMenu *basic = bar->addMenu(QStringLiteral("基本操作"));
    basic->setObjectName(QStringLiteral("menuBasic"));
    basic->addAction(QStringLiteral("计算器"), this, &TFmain::startCalculator)->setObjectName(QStringLiteral("acCalc"));
    basic->addAction(QStringLiteral("记事本"), this, &TFmain::startNotepad)->setObjectName(QStringLiteral("acNotepad"));
    basic->addSeparator();
    basic->addAction(QStringLiteral("更换用户"), this, &TFmain::changeUser)->setObjectName(QStringLiteral("acChangeUser"));
    // Exiting goes through close(), so the confirmation in closeEvent applies.
    basic->addAction(QStringLiteral("退出系统"), this, &QWidget::close)->setObjectName(QStringLiteral("acExit"));
    QMenu *sys = bar->addMenu(QStringLiteral("系统"));
    sys->setObjectName(QStringLiteral("menuSystem"));
    sys->addAction(QStringLiteral("帮助"), this, &TFmain::showHelp)->setObjectName(QStringLiteral("acHelp"));
    sys->addAction(QStringLiteral("关于"), this, &TFmain::showAbout)->setObjectName(QStringLiteral("acAbout"));
}

void TFmain::fillStatusBar()
{
    const Session &s = Session::current();
    QDateTime now;
    try {
        now = m_driver->serverTime();
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
        now = QDateTime::currentDateTime();
    }
    // The order must match the panels' caption/value alternation: index 0 is a caption, index 1
    // its value, and so on.
    const QStringList texts = {
        QStringLiteral("登陆公司："),
        QStringLiteral("[") + s.storeCode + QStringLiteral("]-") + s.storeName + QStringLiteral("-") + s.shiftGroup
            + QStringLiteral("班"),
        QStringLiteral("登陆人员："),
        s.userCode + QStringLiteral("-") + s.userName,
        QStringLiteral("服务器IP地址："),
        processSettings().serverAddress,
        QStringLiteral("IP地址："),
        s.machineIp,
        QStringLiteral("登陆日期："),
        now.toString(QStringLiteral("yyyy年MM月dd日 hh:mm:ss")) + QStringLiteral("  ") + WeekdayName(now.date()),
    };
    for (int i = 0; i < 10; ++i)
        m_panels.at(i)->setText(texts.at(i));
}

QString TFmain::statusPanelText(int panel) const
{
    // An index outside 0–9 gives an empty string.
    return panel >= 0 && panel < m_panels.size() ? m_panels.at(panel)->text() : QString();
}

void TFmain::loadFacePicture()
{
    const Session &s = Session::current();
    // The drawn face is set first and stays when the name is empty, the download fails or the file
    // cannot be read as an image.
    m_face->setPixmap(defaultFace(s.userName, stylePal().accent.lighter(130)));
    // The name comes from the user's row: only its file-name part is used, on both sides.
    const QString name = QFileInfo(s.faceFile.trimmed()).fileName();
    if (name.isEmpty())
        return;
    try {
        // The Images folder under the program folder is created before the download writes into
        // it.
        const QString local = programDir() + QStringLiteral("Images/") + name;
        QDir().mkpath(programDir() + QStringLiteral("Images"));
        FileTransfer ft(&TDMDB::instance().RFConn);
        if (ft.download(QStringLiteral("FaceFiles/") + name, local)) {
            QPixmap pm(local);
            if (!pm.isNull())
                m_face->setPixmap(pm);
        }
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
    }
}

void TFmain::layoutEntries()
{
    // Item k goes to column k % columns and row k / columns, stepping by its own size plus the
    // gap. For example, grid item 5 with 4 columns sits at column 1, row 1: x = 64 + 180 = 244 and
    // y = gridTop + 80.
    const auto place = [](QWidget *w, int k, int columns, int left, int top, int colGap, int rowGap) {
        w->move(left + (k % columns) * (w->width() + colGap), top + (k / columns) * (w->height() + rowGap));
    };

    // The list has nine slots so it can be indexed by group number 1–8; slot 0 is unused.
    QList<bool> groupVisible(9, false);
    for (const MainEntry &e : mainEntries()) {
        CaptionButton *b = m_entries.value(e.code);
        // Visibility needs the 查询 right. Enabling needs the registry to know the entry or any of
        // its drop items, or the code to be the SMS balance entry.
        const bool visible = BusinessWindow::HaveRightA(e.code, QStringLiteral("查询"));
        b->setVisible(visible);
        bool available = m_registry->isAvailable(e.code) || e.code == kSmsBalanceCode;
        for (const MainDropItem &d : e.dropDown)
            available = available || m_registry->isAvailable(d.code);
        b->setEnabled(available);
        if (visible)
            groupVisible[e.group] = true;
    }

    for (int g = 1; g <= 8; ++g) {
        auto *scroll = static_cast<QScrollArea *>(m_pages->widget(g - 1));
        QWidget *page = scroll->widget();
        int gridTop = kGridTop;
        int bottom = 0, right = 0;
        // Flow stages keep their cells so the flows read the same for everybody.
        bool hasFlow = false;
        for (const MainEntry &e : mainEntries()) {
            if (e.group != g || e.area != MainEntry::Flow)
                continue;
            hasFlow = true;
            CaptionButton *b = m_entries.value(e.code);
            const QPoint cell = flowCells().value(e.code);
            // Flow stages step by the entry size plus the flow gaps, which are wider than the grid
            // gaps, to leave room for the arrows.
            b->move(kGridLeft + cell.x() * (kEntryW + kFlowColGap), kGridTop + cell.y() * (kEntryH + kFlowRowGap));
        }
        for (const MainArrow &a : mainArrows()) {
            QWidget *w = m_arrows.value(arrowKey(a.from, a.to));
            CaptionButton *from = m_entries.value(a.from);
            CaptionButton *to = m_entries.value(a.to);
            // m_arrows holds the arrows of every page, so those belonging to other pages are
            // skipped here.
            if (!w || w->parentWidget() != page)
                continue;
            const QRect f = from->geometry();
            // A right arrow fills the gap after the from-button, starting 8 pixels to its right:
            // 64 - 14 = 50 pixels wide and 20 high. A down arrow is 20 wide and 46 - 10 = 36 high,
            // starting 6 pixels below.
            if (a.dir == 'r')
                w->setGeometry(f.right() + 8, f.top() + f.height() / 2 - 10, kFlowColGap - 14, 20);
            else
                w->setGeometry(f.left() + 20, f.bottom() + 6, 20, kFlowRowGap - 10);
            // An arrow shows only while both of its stages are visible.
            w->setVisible(!from->isHidden() && !to->isHidden());
        }
        if (hasFlow) {
            int rows = 0;
            for (const MainEntry &e : mainEntries())
                if (e.group == g && e.area == MainEntry::Flow)
                    rows = std::max(rows, flowCells().value(e.code).y() + 1);
            // The grid starts below the deepest flow row, and the flow area's width is reserved.
            // With three rows, gridTop = 40 + 3×92 + 10 = 326 and right = 64 + 450 + 128 = 642.
            gridTop = kGridTop + rows * (kEntryH + kFlowRowGap) + 10;
            right = kGridLeft + 3 * kEntryW + 2 * kFlowColGap;
            bottom = gridTop - 10;
        }
        // The grid area: the k-th visible entry at column k mod 4, row k div 4.
        int k = 0;
        for (const MainEntry &e : mainEntries()) {
            if (e.group != g || e.area != MainEntry::Grid)
                continue;
            CaptionButton *b = m_entries.value(e.code);
            // Slot -1 marks a hidden entry; visible entries get their running grid index, so
            // hidden entries leave no holes.
            b->setProperty("slot", -1);
            if (b->isHidden())
                continue;
            place(b, k, 4, kGridLeft, gridTop, kGridColGap, kGridRowGap);
            b->setProperty("slot", k);
            bottom = std::max(bottom, b->geometry().bottom());
            right = std::max(right, b->geometry().right());
            ++k;
        }
        // The sub-area of picture buttons.
        if (QWidget *sub = m_subAreas.at(g - 1)) {
            // Group 7 uses 2 columns, group 5 uses 3, and every other group 4.
            const int columns = g == 7 ? 2 : g == 5 ? 3 : 4;
            // One width for the whole area, wide enough for its longest caption
            // (供应商代垫款录入查询 does not fit the usual cell).
            int cellW = kSubW;
            for (const MainEntry &e : mainEntries()) {
                if (e.group == g && e.area == MainEntry::Sub) {
                    const CaptionButton *b = m_entries.value(e.code);
                    // The width is measured from the button's own font and text, plus 16 pixels of
                    // padding.
                    cellW = std::max(cellW, b->fontMetrics().horizontalAdvance(b->text()) + 16);
                }
            }
            int n = 0;
            for (const MainEntry &e : mainEntries()) {
                if (e.group != g || e.area != MainEntry::Sub)
                    continue;
                CaptionButton *b = m_entries.value(e.code);
                b->setProperty("slot", -1);
                if (b->isHidden())
                    continue;
                b->resize(cellW, kSubH);
                place(b, n, columns, kSubGap, kSubTop, kSubGap, kSubGap);
                b->setProperty("slot", n);
                ++n;
            }
            // This is a ceiling division: 5 buttons in 4 columns need 2 rows.
            const int rows = (n + columns - 1) / columns;
            // For example, cellW 112 with 4 columns gives 10 + 4×122 = 498.
            const int w = kSubGap + columns * (cellW + kSubGap);
            const int h = kSubTop + rows * (kSubH + kSubGap);
            // The area sits 34 pixels below the lowest flow or grid button; with neither, bottom
            // is 0 and the area starts at y = 34.
            sub->setGeometry(kGridLeft, bottom + 34, w, h);
            sub->setVisible(n > 0);
            if (n > 0) {
                bottom = sub->geometry().bottom();
                right = std::max(right, sub->geometry().right());
            }
        }
        // The page is at least 600×300, with a 40-pixel margin beyond its last widget so the
        // scroll area can reach it.
        page->resize(std::max(right + 40, 600), std::max(bottom + 40, 300));
    }

    for (int g = 1; g <= 8; ++g)
        m_groupButtons.at(g - 1)->setVisible(groupVisible.at(g));

    // The starting group: MyMemu names group MyMemu + 1 when that one is visible.
    const int myMemu = Session::current().defaultGroup;
    int start = 0;
    // A MyMemu of 2 starts on group 3 when group 3 is visible; otherwise the first visible group
    // is chosen. With no group visible, start stays 0 and selectGroup hides the pages.
    if (myMemu > 0 && myMemu + 1 <= 8 && groupVisible.at(myMemu + 1))
        start = myMemu + 1;
    for (int g = 1; g <= 8 && start == 0; ++g)
        if (groupVisible.at(g))
            start = g;
    selectGroup(start);
}

void TFmain::selectGroup(int group)
{
    m_currentGroup = group;
    for (int g = 1; g <= 8; ++g) {
        CaptionButton *b = m_groupButtons.at(g - 1);
        const bool on = g == group;
        b->setChecked(on);
        QFont f = b->font();
        f.setBold(on);
        b->setFont(f);
    }
    // Any value outside 1–8, such as the 0 from layoutEntries, unchecks every group button, clears
    // the title and hides the pages.
    if (group >= 1 && group <= 8) {
        m_pages->setCurrentIndex(group - 1);
        m_title->setCaption(mainGroupCaption(group));
        m_pages->show();
    } else {
        m_title->setCaption(QString());
        m_pages->hide();
    }
}

QWidget *TFmain::arrow(const QString &from, const QString &to) const
{
    return m_arrows.value(arrowKey(from, to));
}

QStringList TFmain::dropDownCaptions(const QString &code) const
{
    // The filter is the same as in showDropDown: items marked filtered need the 查询 right, and the
    // others are always listed.
    QStringList list;
    for (const MainEntry &e : mainEntries()) {
        if (e.code != code)
            continue;
        for (const MainDropItem &d : e.dropDown)
            if (!d.filtered || BusinessWindow::HaveRightA(d.code, QStringLiteral("查询")))
                list << d.caption;
    }
    return list;
}

void TFmain::showDropDown(const QString &code)
{
    CaptionButton *b = m_entries.value(code);
    if (!b)
        return;
    // A menu still open from an earlier click is deleted later. Each menu also deletes itself on
    // close through WA_DeleteOnClose.
    if (m_dropMenu)
        m_dropMenu->deleteLater();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("dropDown") + code);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MainEntry &e : mainEntries()) {
        if (e.code != code)
            continue;
        for (const MainDropItem &d : e.dropDown) {
            if (d.filtered && !BusinessWindow::HaveRightA(d.code, QStringLiteral("查询")))
                continue;
            QAction *a = menu->addAction(d.caption);
            a->setObjectName(QStringLiteral("drop") + d.code);
            // Items the registry cannot open stay listed but disabled.
            a->setEnabled(m_registry->isAvailable(d.code));
            connect(a, &QAction::triggered, this, [this, c = d.code, args = d.args] { openEntry(c, args); });
        }
    }
    m_dropMenu = menu;
    // The menu pops up just under the left edge of the entry button.
    menu->popup(b->mapToGlobal(QPoint(0, b->height())));
}

void TFmain::openEntry(const QString &code, const QVariantMap &args)
{
    // The built-in balance query runs only when the registry has no window for 711. Exceptions are
    // only logged, without any message to the user.
    if (code == kSmsBalanceCode && !m_registry->isAvailable(code)) {
        try {
            // A gateway that is not set up, or that refuses the account, is not "0 left".
            const SmsBalance b = smsGateway().queryBalance(0);
            switch (b.status) {
            case SmsBalance::Status::Ok:
                ShowInfo(QStringLiteral("短信余额: ") + b.balance + QStringLiteral("条"));
                break;
            case SmsBalance::Status::NotConfigured:
                ShowInfo(QStringLiteral("短信接口未配置：请在系统设置中填写短信接口地址，并为本门店注册短信帐号。"));
                break;
            case SmsBalance::Status::Failed:
                ShowInfo(QStringLiteral("短信余额查询失败，原因已写入日志。"));
                break;
            }
        } catch (const std::exception &e) {
            WriteLogLine(QString::fromUtf8(e.what()));
        }
        return;
    }
    // A window that cannot be opened says so with a fixed text and logs why (the registry).
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_registry->open(code, args);
    QApplication::restoreOverrideCursor();
}

void TFmain::reloadAnnouncements()
{
    try {
        // The reload hook takes priority over lines; with neither hook set, the ticker keeps
        // whatever lines it has.
        if (announcementHooks().reload) {
            announcementHooks().reload(*m_news);
        } else if (announcementHooks().lines) {
            m_news->setLines(announcementHooks().lines());
            m_news->start();
        }
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
    }
    // The ticker is hidden while it has no lines.
    m_news->setVisible(!m_news->lines().isEmpty());
}

void TFmain::startTimers()
{
    m_smsTimer = new QTimer(this);
    m_smsTimer->setObjectName(QStringLiteral("Timer1"));
    // The SMS accounts are refreshed once, 3 seconds after the window is built.
    m_smsTimer->setSingleShot(true);
    m_smsTimer->setInterval(3000);
    connect(m_smsTimer, &QTimer::timeout, this, &TFmain::refreshSmsAccounts);
    m_smsTimer->start();

    m_versionTimer = new QTimer(this);
    m_versionTimer->setObjectName(QStringLiteral("tmcbj"));
    // The published version is checked every two minutes.
    m_versionTimer->setInterval(120000);
    connect(m_versionTimer, &QTimer::timeout, this, &TFmain::watchVersion);
    m_versionTimer->start();

    m_newsTimer = new QTimer(this);
    m_newsTimer->setObjectName(QStringLiteral("Timer_GGQR"));
    // The first reminder comes after 3 seconds; remindAnnouncements then raises the interval.
    m_newsTimer->setInterval(3000);
    connect(m_newsTimer, &QTimer::timeout, this, &TFmain::remindAnnouncements);
    m_newsTimer->start();
}

void TFmain::refreshSmsAccounts()
{
    m_smsTimer->stop();
    const QString store = Session::current().storeCode;
    // Both accounts, 0 and 1, of the login store are refreshed.
    RefreshSmsAccount(TDMDB::instance().RFConn, store, 0);
    RefreshSmsAccount(TDMDB::instance().RFConn, store, 1);
}

void TFmain::watchVersion()
{
    try {
        // Each check also refreshes the business date from the server, so a session running past
        // midnight gets the new date.
        Session::current().businessDate = m_driver->serverTime().date();
        Dataset ds(&TDMDB::instance().RFConn);
        ds.setSql(QStringLiteral("select ver from VX_AppUpdate where APPNAME=:app"));
        ds.setParam(QStringLiteral("app"), QStringLiteral("主程序"));
        ds.open();
        // No published version row means nothing to compare with, not a new version.
        if (ds.isEmpty())
            return;
        const QString server = ds.value(0, 0).toString().trimmed();
        // The versions are compared as trimmed strings. Any difference, in either direction,
        // triggers the warning and the exit.
        if (server == processSettings().ver.trimmed())
            return;
        ShowInfo(QStringLiteral("软件有新版本，请马上保存数据!;20秒后自动退出系统"), QStringLiteral("警告"));
        // After the warning is closed, the process ends 20 seconds later through std::_Exit.
        m_driver->exitAfter(20000, 0);
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
    }
}

void TFmain::remindAnnouncements()
{
    // The interval becomes 30 minutes after the first tick, even when there is no remind hook.
    m_newsTimer->setInterval(1800000);
    if (!announcementHooks().remind)
        return;
    try {
        announcementHooks().remind(*this);
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
    }
}

void TFmain::chooseFacePicture()
{
    const QString file = prompter().openFileName(QStringLiteral("选择头像"),
                                                 QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.bmp *.gif)"), QString());
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    if (faceFileTooLarge(info.size())) {
        ShowInfo(QStringLiteral("头像文件不能大于1M！"));
        return;
    }
    Session &s = Session::current();
    // The server name is the user code plus the picked file's suffix: "me.PNG" for ADMIN gives
    // "ADMIN.PNG", and a file with no suffix gives "ADMIN".
    const QString ext = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString serverName = s.userCode + ext;
    FileTransfer ft(&TDMDB::instance().RFConn);
    if (!ft.upload(file, QStringLiteral("FaceFiles"), serverName)) {
        WriteLogLine(ft.lastError());
        ShowInfo(QStringLiteral("头像上传失败！"));
        return;
    }
    QPixmap pm(file);
    if (!pm.isNull())
        m_face->setPixmap(pm);
    QString stored = serverName;
    // The dot is stored as "_" ("ADMIN_PNG"), which fillLoginValues turns back into "." at the
    // next login.
    stored.replace(QLatin1Char('.'), QLatin1Char('_'));
    try {
        // The server writes only the logged-in user's own row.
        TDMDB::instance().RFConn.call(QStringLiteral("SP_XTYH_GRZL"),
                                      {{QStringLiteral("Facefiles"), stored},
                                       {QStringLiteral("yhbh"), s.userCode.trimmed().toUpper()}});
        // The picture is already shown, but the Session changes only after the server call
        // succeeds.
        s.faceFile = serverName;
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
    }
}

void TFmain::beginSignatureEdit()
{
    const QRect g = m_signature->geometry();
    // The editor is laid over the label, shifted 22 pixels right, and is at least 60×20.
    m_signatureEdit->setGeometry(g.x() + 22, g.y() + 1, std::max(g.width() - 22, 60), std::max(g.height() - 2, 20));
    m_signatureEdit->setText(m_signature->text());
    m_signatureEdit->show();
    m_signatureEdit->raise();
    m_signatureEdit->selectAll();
    m_signatureEdit->setFocus();
}

void TFmain::endSignatureEdit()
{
    // This guards against the repeated calls from returnPressed, editingFinished and the Leave
    // event for one edit.
    if (m_signatureEdit->isHidden())
        return;
    const QString text = m_signatureEdit->text().trimmed();
    m_signatureEdit->hide();
    try {
        // The server writes only the logged-in user's own row.
        TDMDB::instance().RFConn.call(QStringLiteral("SP_XTYH_GRZL"),
                                      {{QStringLiteral("userqmname"), text},
                                       {QStringLiteral("yhbh"), Session::current().userCode.trimmed().toUpper()}});
        // The label and the Session change only when the server call succeeds; on failure the
        // typed text is lost and the old signature stays.
        m_signature->setText(text);
        Session::current().signature = text;
    } catch (const std::exception &e) {
        WriteLogLine(QString::fromUtf8(e.what()));
    }
}

bool TFmain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_signature && event->type() == QEvent::MouseButtonRelease) {
        beginSignatureEdit();
        // The click is consumed so the label does nothing else with it.
        return true;
    }
    if (watched == m_signatureEdit
        && (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::Leave)) {
        endSignatureEdit();
        // A double-click ends the edit and is consumed; Leave also ends it but is passed on.
        return event->type() == QEvent::MouseButtonDblClick;
    }
    return QWidget::eventFilter(watched, event);
}

void TFmain::startCalculator()
{
    const QString tool = findDesktopTool({QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                          QStringLiteral("galculator"), QStringLiteral("mate-calc"),
                                          QStringLiteral("xcalc")});
    // The first tool found in list order is used, and the same message appears when starting it
    // fails.
    if (tool.isEmpty() || !m_driver->startDetached(tool, {}))
        ShowInfo(QStringLiteral("没有找到计算器程序，请先安装 gnome-calculator、kcalc 或 galculator。"));
}

void TFmain::startNotepad()
{
    const QString tool = findDesktopTool({QStringLiteral("gedit"), QStringLiteral("gnome-text-editor"),
                                          QStringLiteral("mousepad"), QStringLiteral("kate"), QStringLiteral("xed"),
                                          QStringLiteral("pluma"), QStringLiteral("leafpad")});
    if (tool.isEmpty() || !m_driver->startDetached(tool, {}))
        ShowInfo(QStringLiteral("没有找到记事本程序，请先安装 gedit、mousepad、kate 或 xed。"));
}

void TFmain::changeUser()
{
    // The same program is started again with its own arguments minus the program name, so a new
    // login window appears. This window closes only when that start succeeds.
    if (!m_driver->startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1))) {
        ShowInfo(QStringLiteral("无法重新启动程序。"));
        return;
    }
    // Setting this first makes closeEvent accept without asking.
    m_closing = true;
    close();
    m_driver->exitNow(0);
}

void TFmain::showHelp()
{
    // The first existing file is opened, in the order html, pdf, chm.
    for (const char *name : {"help.html", "help.pdf", "help.chm"}) {
        const QString path = programDir() + QString::fromLatin1(name);
        if (QFileInfo::exists(path)) {
            m_driver->openUrl(QUrl::fromLocalFile(path).toString());
            return;
        }
    }
    ShowInfo(QStringLiteral("没有找到帮助文件。"));
}

void TFmain::showAbout()
{
    ShowInfo(kProductTitle + QStringLiteral("\n版本：") + versionLabel(), QStringLiteral("关于"));
}

void TFmain::closeEvent(QCloseEvent *event)
{
    // m_closing is set by changeUser and after a confirmed exit, so no second question is asked.
    if (m_closing) {
        event->accept();
        return;
    }
    if (!AskOkCancel(QStringLiteral("确定退出本系统吗？"), QStringLiteral("退出"))) {
        event->ignore();
        return;
    }
    m_closing = true;
    event->accept();
    // The event loop is told to end with code 0 right after the confirmation.
    m_driver->exitNow(0);
}

} // namespace vx

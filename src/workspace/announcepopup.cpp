/*
 * Drives what the main window shows of the announcements: a ticker that loads the store's current
 * lines through Announcements and opens the list when clicked, and a reminder pop-up that rises
 * from just below the screen's bottom-right corner. At most one pop-up is tracked, in the weak
 * pointer s_current; a second showMessage reuses it instead of stacking another, and because the
 * pop-up deletes itself on close, the pointer then goes null and the next call builds a fresh one.
 * showAnnouncementReminder asks for the first unconfirmed line and shows the pop-up only when
 * there is one.
 */
#include "workspace/announcepopup.h"

#include "app/log.h"
#include "controls/panels.h"
#include "data/dataerror.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "workspace/announcelist.h"
#include "workspace/announcements.h"
#include "workspace/windowregistry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vx {

using namespace Qt::StringLiterals;

namespace {
// The ticker and both pop-up texts go through this, so they all open the same registered window
// under kAnnouncementMenu.
void openAnnouncementList()
{
    WindowRegistry::instance().open(kAnnouncementMenu);
}
} // namespace

// ---------------------------------------------------------------------------------------------

AnnouncementTicker::AnnouncementTicker(QWidget *parent) : ScrollingLabel(parent)
{
    setObjectName(u"GGScroll"_s);
    setCursor(Qt::PointingHandCursor);
    connect(this, &ScrollingLabel::clicked, this, [] { openAnnouncementList(); });
}

void AnnouncementTicker::reload()
{
    try {
        Announcements rules(&TDMDB::instance().RFConn);
        // setLines runs only after scrollingLines has returned, so a DataError leaves the previous
        // lines in place.
        setLines(rules.scrollingLines(Session::current().storeCode, announcementToday()));
    } catch (const DataError &e) {
        WriteLogLine(u"公告读取失败："_s + e.message());
    }
    // Runs after a failure too, so the old lines keep scrolling.
    start();
}

// ---------------------------------------------------------------------------------------------

QPointer<TFrm_MSN> TFrm_MSN::s_current;

TFrm_MSN::TFrm_MSN() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"TFrm_MSN"_s);
    setWindowTitle(u"提示信息"_s);
    // Closing, by the stay timer or by a click, deletes the widget, which nulls s_current;
    // ShowWithoutActivating keeps the keyboard focus in the window the user is working in.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(260, 150);
    setStyleSheet(u"TFrm_MSN { background: #fdf6e3; border: 1px solid #c0a060; }"_s);

    auto *caption = new QLabel(u"提示信息"_s, this);
    caption->setStyleSheet(u"font-weight: bold;"_s);
    m_first = new LinkLabel(QString(), this);
    m_first->setObjectName(u"lbText1"_s);
    m_first->setWordWrap(true);
    m_second = new LinkLabel(QString(), this);
    m_second->setObjectName(u"lbText2"_s);
    m_second->setWordWrap(true);
    connect(m_first, &LinkLabel::clicked, this, &TFrm_MSN::openList);
    connect(m_second, &LinkLabel::clicked, this, &TFrm_MSN::openList);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_first);
    layout->addWidget(m_second, 1);

    m_riseTimer = new QTimer(this);
    m_riseTimer->setInterval(100);
    connect(m_riseTimer, &QTimer::timeout, this, &TFrm_MSN::rise);
    m_stayTimer = new QTimer(this);
    m_stayTimer->setSingleShot(true);
    m_stayTimer->setInterval(5000);
    connect(m_stayTimer, &QTimer::timeout, this, &QWidget::close);
}

TFrm_MSN *TFrm_MSN::current()
{
    return s_current.data();
}

TFrm_MSN *TFrm_MSN::showMessage(const QString &first, const QString &second)
{
    // Reuse case: only the texts change and no rise starts over; a pop-up that has already risen
    // keeps its running stay timer, so it still closes 5000 ms after it first came up.
    if (TFrm_MSN *open = s_current.data()) {
        open->m_first->setText(first);
        open->m_second->setText(second);
        open->show();
        open->raise();
        return open;
    }
    auto *w = new TFrm_MSN;
    s_current = w;
    w->m_first->setText(first);
    w->m_second->setText(second);
    // Falls back to a 1024x768 area when there is no primary screen.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1024, 768);
    // Just below the bottom-right corner; it rises from there.
    w->move(screen.x() + screen.width() - w->width() - 4, screen.y() + screen.height());
    w->show();
    w->m_riseTimer->start();
    return w;
}

QString TFrm_MSN::firstText() const
{
    return m_first->text();
}

QString TFrm_MSN::secondText() const
{
    return m_second->text();
}

void TFrm_MSN::rise()
{
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1024, 768);
    const int bottom = screen.y() + screen.height();
    // Example: bottom 768 and height 150 give a target y of 618; starting at 768 it takes 15 ticks
    // of 10 pixels, about 1.5 s, before the timer stops.
    if (y() > bottom - height()) {
        move(x(), y() - 10);
        return;
    }
    m_riseTimer->stop();
    // m_risen makes sure the 5000 ms stay starts once, even if rise is called again after reaching
    // the top.
    if (!m_risen) {
        m_risen = true;
        m_stayTimer->start();
    }
}

void TFrm_MSN::openList()
{
    openAnnouncementList();
    // The list opens first; close then deletes the pop-up.
    close();
}

// ---------------------------------------------------------------------------------------------

QString showAnnouncementReminder()
{
    try {
        const Session &s = Session::current();
        Announcements rules(&TDMDB::instance().RFConn);
        const QString line = rules.unconfirmedLine(s.storeCode, s.userCode, announcementToday());
        if (!line.isEmpty())
            TFrm_MSN::showMessage(u"你有公告没有阅读确认"_s, line);
        return line;
    } catch (...) {
        return {};
    }
}

} // namespace vx

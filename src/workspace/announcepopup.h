#pragma once
// What the main window shows of the announcements: the scrolling lines (AnnouncementTicker)
// and the reminder pop-up TFrm_MSN ("提示信息") of unconfirmed announcements.
//
// TFmain uses them like this:
//     auto *ticker = new vx::AnnouncementTicker(parent);   // in the header area
//     ticker->reload();                                    // step 5 of creating the window
//     // Timer_GGQR: 3000 ms for the first run, then 1800000 ms
//     connect(Timer_GGQR, &QTimer::timeout, [] { vx::showAnnouncementReminder(); });
// Clicking the ticker or a text of the pop-up opens the announcement list (menu code 811)
// through WindowRegistry.

#include "controls/scrollinglabel.h"

#include <QPointer>
#include <QWidget>

class QTimer;

namespace vx {

class LinkLabel;

class AnnouncementTicker : public ScrollingLabel {
    Q_OBJECT
public:
    explicit AnnouncementTicker(QWidget *parent = nullptr);
    // Loads the current announcements of the login store and starts scrolling. Errors leave
    // the lines as they were and go to the log file.
    void reload();
};

class TFrm_MSN : public QWidget {
    Q_OBJECT
public:
    // Shows the pop-up with its two texts: the open one comes to the front with the new texts,
    // otherwise a new one rises from below the bottom-right corner of the screen.
    static TFrm_MSN *showMessage(const QString &first, const QString &second);
    static TFrm_MSN *current();

    QString firstText() const;
    QString secondText() const;
    // One tick of the rise (every 100 ms): 10 pixels up until the whole pop-up is on screen,
    // then it stays 5000 ms and closes.
    void rise();
    bool isRisen() const { return m_risen; }

private:
    explicit TFrm_MSN();
    void openList();
    LinkLabel *m_first, *m_second;
    QTimer *m_riseTimer, *m_stayTimer;
    bool m_risen = false;
    static QPointer<TFrm_MSN> s_current;
};

// The reminder timer's work: when an announcement of the login store is current and the user
// has not confirmed it, shows the pop-up "你有公告没有阅读确认" with it. Returns the line shown
// (empty when none). Errors are swallowed.
QString showAnnouncementReminder();

} // namespace vx

/*
 * Maps trimmed menu codes to window factories and keeps one QPointer per instance key to the
 * window made for it. open() either brings that window forward or builds a new one through
 * runShowing, fills in its menu code, caption and arguments, and connects two handlers: one frees
 * a finished window, the other drops its dead pointer from m_instances. exec() runs a local event
 * loop over open() to wait for the window's result. registerWorkspaceWindows adds the announcement
 * windows and installs the main window's announcement hooks.
 */
#include "workspace/windowregistry.h"

#include "app/log.h"
#include "app/menucatalogue.h"
#include "data/showing.h"
#include "workspace/announcelist.h"
#include "workspace/announcepopup.h"
#include "workspace/businesswindow.h"
#include "workspace/mainwindow.h"

#include <QEventLoop>
#include <algorithm>

namespace vx {

WindowRegistry &WindowRegistry::instance()
{
    static WindowRegistry registry;
    return registry;
}

void WindowRegistry::registerWindow(const QString &code, Factory factory, const QString &instanceKey)
{
    registerWindow(code, menuCaption(code), std::move(factory), instanceKey);
}

void WindowRegistry::registerWindow(const QString &code, const QString &caption, Factory factory,
                                    const QString &instanceKey)
{
    const QString key = code.trimmed();
    if (key.isEmpty() || !factory)
        return;
    // Without an instanceKey the trimmed code is its own key. For example, codes "A" and "B" both
    // registered with instanceKey "K" share one window: opening "B" while "A" is open brings that
    // window forward.
    m_entries.insert(key, Entry{caption, std::move(factory), instanceKey.isEmpty() ? key : instanceKey});
}

void WindowRegistry::unregisterWindow(const QString &code)
{
    m_entries.remove(code.trimmed());
}

void WindowRegistry::clear()
{
    m_entries.clear();
}

bool WindowRegistry::isAvailable(const QString &code) const
{
    return m_entries.contains(code.trimmed());
}

QString WindowRegistry::caption(const QString &code) const
{
    // An unknown code yields a default Entry, so the caption is empty.
    return m_entries.value(code.trimmed()).caption;
}

QStringList WindowRegistry::codes() const
{
    QStringList list = m_entries.keys();
    std::sort(list.begin(), list.end());
    return list;
}

QString WindowRegistry::keyOf(const QString &code) const
{
    const auto it = m_entries.constFind(code.trimmed());
    return it == m_entries.cend() ? QString() : it->instanceKey;
}

BusinessWindow *WindowRegistry::instanceOf(const QString &code) const
{
    const QString key = keyOf(code);
    // QPointer::data() is nullptr once the window has been destroyed, even before the destroyed
    // handler has erased the entry.
    return key.isEmpty() ? nullptr : m_instances.value(key).data();
}

BusinessWindow *WindowRegistry::open(const QString &code, const QVariantMap &args)
{
    const QString c = code.trimmed();
    const auto it = m_entries.constFind(c);
    if (it == m_entries.cend())
        return nullptr;
    const QString key = it->instanceKey;

    if (BusinessWindow *w = m_instances.value(key).data()) {
        if (w->isHidden())
            w->show();
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
        if (m_opened)
            m_opened(c, w, false);
        return w;
    }

    BusinessWindow *w = nullptr;
    const Factory factory = it->factory;
    // A failure reported through runShowing, or a factory that returns nullptr, makes open()
    // return nullptr with nothing stored in m_instances.
    if (!runShowing(kWindowOpenFailed, [&] { w = factory(args); }, QStringLiteral("窗口[%1]打开失败").arg(c)) || !w)
        return nullptr;
    // Values the window set for itself win; only empty ones are filled from the code and the
    // registered caption.
    if (w->menuCode().isEmpty())
        w->setMenuCode(c);
    if (w->caption().isEmpty())
        w->setCaption(it->caption);
    w->setArguments(args);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    m_instances.insert(key, w);
    // QDialog::done() only hides; a hidden business window is finished, so it is freed.
    QObject::connect(w, &QDialog::finished, w, [w] {
        // deleteLater runs when deletion on close was switched off, or when the window is hidden
        // after finishing. A finished window that is still visible is left alone.
        if (!w->testAttribute(Qt::WA_DeleteOnClose) || w->isHidden())
            w->deleteLater();
    });
    QObject::connect(w, &QObject::destroyed, [this, key] {
        auto found = m_instances.find(key);
        // Only a null pointer is erased, so a newer window already stored under the same key
        // survives the old one's destruction.
        if (found != m_instances.end() && found->isNull())
            m_instances.erase(found);
    });
    w->show();
    w->raise();
    w->activateWindow();
    if (m_opened)
        m_opened(c, w, true);
    return w;
}

int WindowRegistry::exec(const QString &code, const QVariantMap &args)
{
    // QPointer is used because the window deletes itself. The destroyed connection also ends the
    // wait if the window goes away without emitting finished; result then stays Rejected.
    QPointer<BusinessWindow> w = open(code, args);
    if (!w)
        return -1;
    int result = QDialog::Rejected;
    QEventLoop loop;
    // The loop is the context object, so both connections are dropped when the loop is destroyed
    // on return.
    QObject::connect(w, &QDialog::finished, &loop, [&](int r) {
        result = r;
        loop.quit();
    });
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    return result;
}

void registerWorkspaceWindows(WindowRegistry &registry)
{
    // 811 系统公告 and the announcement parts of the main window.
    registerAnnouncementWindows(registry);
    TFmain::AnnouncementHooks hooks;
    // Through these hooks the main window gets its ticker, reload and reminder from this module.
    // reload acts only when the label really is an AnnouncementTicker.
    hooks.makeTicker = [](QWidget *parent) -> ScrollingLabel * { return new AnnouncementTicker(parent); };
    hooks.reload = [](ScrollingLabel &label) {
        if (auto *ticker = qobject_cast<AnnouncementTicker *>(&label))
            ticker->reload();
    };
    hooks.remind = [](TFmain &) { showAnnouncementReminder(); };
    TFmain::setAnnouncementHooks(std::move(hooks));
}

} // namespace vx

#pragma once
// The business windows known to the client, keyed by the menu code of their main-window
// entry. Each subsystem registers its windows through one function
// (registerCustomerWindows(WindowRegistry&), ...) called once from apps/vxerp/main.cpp; the main
// window opens entries through open() and shows an entry whose code is not registered disabled.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace vx {

class BusinessWindow;

class WindowRegistry {
public:
    // Creates the window for the opener's arguments; the window must not have a parent.
    using Factory = std::function<BusinessWindow *(const QVariantMap &args)>;

    // The process-wide registry.
    static WindowRegistry &instance();

    // Registers (or replaces) the window of a menu code; its caption is the menu catalogue's.
    // instanceKey names the window class when several codes open the same class and must share
    // its one instance; by default each code has its own instance.
    void registerWindow(const QString &code, Factory factory, const QString &instanceKey = QString());
    // A window without a menu entry (an editor, a picker) under a key of its own, usually its
    // class name ("TFMgkzl_edit").
    void registerWindow(const QString &key, const QString &caption, Factory factory,
                        const QString &instanceKey = QString());
    void unregisterWindow(const QString &code);
    void clear();                                    // forgets every entry (tests)

    bool isAvailable(const QString &code) const;     // a window exists for the code
    QString caption(const QString &code) const;
    QStringList codes() const;                       // sorted

    // Brings the open instance to the front (showing it when hidden) or creates one with the
    // arguments, makes it application-modal and shows it; the window is freed when closed.
    // Returns the window, or nullptr when the code is unknown or the window could not be made:
    // then the user is told "窗口打开失败" and the reason goes to the daily log.
    // It returns at once: the window runs in the application's event loop.
    BusinessWindow *open(const QString &code, const QVariantMap &args = {});
    // As open(), then waits until the window has closed; returns its result code
    // (QDialog::Accepted / Rejected), -1 when nothing was opened.
    int exec(const QString &code, const QVariantMap &args = {});

    // The open instance of a code, or nullptr.
    BusinessWindow *instanceOf(const QString &code) const;

    // Called after every open() with the window shown (tests, the main window's bookkeeping).
    using OpenedHook = std::function<void(const QString &code, BusinessWindow *window, bool created)>;
    void setOpenedHook(OpenedHook hook) { m_opened = std::move(hook); }

private:
    struct Entry {
        QString caption;
        Factory factory;
        QString instanceKey;
    };
    QString keyOf(const QString &code) const;

    QHash<QString, Entry> m_entries;
    QHash<QString, QPointer<BusinessWindow>> m_instances;   // by instance key
    OpenedHook m_opened;
};

// The text shown when a window cannot be opened.
inline const QString kWindowOpenFailed = QStringLiteral("窗口打开失败");

// The windows of the workspace itself (login values are not windows; announcements and the
// online-client list register here when their windows exist).
void registerWorkspaceWindows(WindowRegistry &registry);

} // namespace vx

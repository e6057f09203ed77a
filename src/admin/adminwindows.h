#pragma once
// The administration windows reachable from the main window's "系统管理" group.
#include "workspace/businesswindow.h"

namespace vx {

class TFmSystemSet;
class WindowRegistry;

// Entry 801: the settings window inside the window frame of the main window, offering the main
// window's eight groups as the default group.
class TFmSystemSetWindow : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFmSystemSetWindow(const QString &settingsPath = {});
    TFmSystemSet *settings() const { return m_settings; }

private:
    TFmSystemSet *m_settings;
};

void registerAdminWindows(WindowRegistry &registry);

} // namespace vx

#pragma once
// Every subsystem's windows in the window registry: the program's entries and the windows
// they open from each other.

namespace vx {
class WindowRegistry;

void registerAllWindows(WindowRegistry &registry);

} // namespace vx

#include "app/game_wnd.h"

namespace kts {

LRESULT GameWnd::HandleMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& handled) {
    // Maximised, the game window fills the primary monitor's work area.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT work = monitor.rcWork;
    OffsetRect(&work, -monitor.rcMonitor.left, -monitor.rcMonitor.top);
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    info->ptMaxPosition.x = work.left;
    info->ptMaxPosition.y = work.top;
    // The work area's size, so that a taskbar on the left or top does not
    // push the maximised window past the screen's edge.
    info->ptMaxSize.x = work.right - work.left;
    info->ptMaxSize.y = work.bottom - work.top;
    handled = false;
    return 0;
}

}  // namespace kts

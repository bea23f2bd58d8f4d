#include "app/login_wnd.h"

namespace kts {

LRESULT LoginWnd::HandleMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& handled) {
    // Maximised, the launcher keeps its fixed size at the screen's corner.
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    const SkinUI::UiSize max = paintManager_.Window().maxInfo;
    info->ptMaxSize.x = max.cx;
    info->ptMaxSize.y = max.cy;
    info->ptMaxPosition.x = 0;
    info->ptMaxPosition.y = 0;
    handled = false;
    return 0;
}

}  // namespace kts

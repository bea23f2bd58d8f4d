#include "app/login_wnd.h"

#include "app/resource_ids.h"

namespace kts {

UINT LoginWnd::SkinResourceId() const { return SKIN_ZIP_RESOURCE_ID; }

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

LRESULT LoginWnd::HandleSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    if (GET_SC_WPARAM(wParam) == SC_CLOSE) {
        handled = true;
        PostQuitMessage(0);
        return 0;
    }
    return WindowImplBase::HandleSysCommand(msg, wParam, lParam, handled);
}

}  // namespace kts

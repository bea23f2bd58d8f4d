/*
 * Gives the launcher and game windows their shared quit prompt, cache clearing and skin resource,
 * and makes both SC_CLOSE and WM_CLOSE post the quit message instead of destroying just one
 * window.
 */
#include "app/app_window.h"

#include "app/resource_ids.h"
#include "services/cache.h"

namespace kts {

void ConfirmQuit() {
    if (MessageBoxW(nullptr, kQuitQuestion, kAppCaption, MB_OKCANCEL) == IDOK) {
        PostQuitMessage(0);
    }
}

void ClearCacheAndTell() {
    ClearIECache();
    MessageBoxW(nullptr, kCacheCleared, kCacheCaption, MB_OK);
}

UINT AppWindow::SkinResourceId() const { return SKIN_ZIP_RESOURCE_ID; }

LRESULT AppWindow::HandleSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    if (GET_SC_WPARAM(wParam) == SC_CLOSE) {
        handled = true;
        PostQuitMessage(0);
        return 0;
    }
    // Every other system command keeps the base window's handling.
    return WindowImplBase::HandleSysCommand(msg, wParam, lParam, handled);
}

LRESULT AppWindow::HandleClose(UINT, WPARAM, LPARAM, bool& handled) {
    handled = true;
    PostQuitMessage(0);
    return 0;
}

}  // namespace kts

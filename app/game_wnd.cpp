#include "app/game_wnd.h"

#include "app/operator_urls.h"
#include "ipc/messages.h"
#include "ipc/senders.h"
#include "services/browser_open.h"
#include "ui/control.h"

namespace kts {
namespace {

bool ReadFullDrag() {
    BOOL on = FALSE;
    return SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &on, 0) && on;
}

// For this logon only: the user's profile keeps the user's choice.
void WriteFullDrag(bool on) { SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, on, nullptr, 0); }

}  // namespace

GameWnd::GameWnd(const ChildProcessController& child)
    : child_(child), fullDrag_(&ReadFullDrag, &WriteFullDrag) {}

void GameWnd::HandleButtonClick(SkinUI::TNotifyUI& msg) {
    const std::u16string name = SkinUI::SenderName(msg);
    if (name == u"minbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"closebtn") {
        ConfirmQuit();
    } else if (name == u"maxbtn") {
        SendMessage(WM_SYSCOMMAND, IsZoomed(hwnd_) ? SC_RESTORE : SC_MAXIMIZE, 0);
    } else if (name == u"clearcachebtn") {
        ClearCacheAndTell();
    } else if (name == u"refreshbtn") {
        if (browserWindow_ != nullptr) {
            PostPageCommand(browserWindow_, HTMLWND_RELOAD);
        }
    } else if (name == u"chargebtn") {
        OpenUrlInBrowser(kts::W(PaymentPageUrl()));
    }
}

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

LRESULT GameWnd::HandleNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    // A drag with the button down moves an outline.
    fullDrag_.OnHitTest((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0);
    return AppWindow::HandleNcHitTest(msg, wParam, lParam, handled);
}

LRESULT GameWnd::HandleSize(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    FitBrowserWindow();
    return AppWindow::HandleSize(msg, wParam, lParam, handled);
}

LRESULT GameWnd::HandleOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    LRESULT result = 0;
    if (PageOwnerEndpoint::Dispatch(msg, wParam, lParam, &result)) {
        handled = true;
        return result;
    }
    handled = false;
    switch (msg) {
        case WM_ENDSESSION:
            // The session ends the process without the end of the message
            // loop: the user's setting goes back now.
            if (wParam != FALSE) {
                fullDrag_.Restore();
            }
            handled = true;
            return 0;
        case WM_ERASEBKGND:
            handled = true;
            return 1;
        case WM_MOVE:
        case WM_PAINT:
            FitBrowserWindow();
            break;
        default:
            break;
    }
    return 0;
}

void GameWnd::OnEnterGame(HWND page) {
    // Only a page of the own child, which the launcher moved here.
    if (child_.IsChildWindow(page)) {
        browserWindow_ = page;
        FitBrowserWindow();
    }
}

void GameWnd::FitBrowserWindow() {
    if (browserWindow_ == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    MoveWindow(browserWindow_, client.left + kGamePageInsetLeft, client.top + kGamePageInsetTop,
               client.right - client.left - kGamePageInsetLeft - kGamePageInsetRight,
               client.bottom - client.top - kGamePageInsetTop - kGamePageInsetBottom, TRUE);
}

}  // namespace kts

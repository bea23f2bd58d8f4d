/*
 * Runs a borderless skinned window. HandleWindowMessage sends each message to a virtual handler,
 * then to HandleOtherMessage if that handler declines, then to the paint manager, and finally to
 * the base window procedure. Notifications arrive through Notify and are looked up in the
 * CNotifyPump table, where the constructor maps "click" to HandleButtonClick. WM_CREATE strips the
 * caption, loads the skin and attaches the built control tree to paintManager_, and AfterDestroy
 * detaches it again. The non-client handlers take over the frame, deriving hit tests, the
 * maximised size and rounded corners from the skin's window settings.
 */
#include "ui/window_impl_base.h"

#include <windowsx.h>

#include "base/text.h"
#include "base/win_handles.h"
#include "ui/control.h"
#include "ui/module.h"
#include "ui/skin_resources.h"

namespace SkinUI {
namespace {

// The work area is the monitor rectangle minus the taskbar and docked bars, in screen coordinates.
RECT NearestWorkArea(HWND hwnd) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

}  // namespace

void CNotifyPump::AddNotifyHandler(std::u16string type, Handler handler) {
    // A second handler for the same type replaces the first.
    handlers_[std::move(type)] = handler;
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
    auto it = handlers_.find(msg.type);
    if (it == handlers_.end()) {
        return false;
    }
    (this->*(it->second))(msg);
    return true;
}

WindowImplBase::WindowImplBase() {
    // The cast to a CNotifyPump member pointer is valid because the handler is only ever called on
    // a WindowImplBase.
    AddNotifyHandler(u"click", static_cast<Handler>(&WindowImplBase::OnClick));
}

WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::Notify(TNotifyUI& msg) { LoopDispatch(msg); }

LRESULT WindowImplBase::MessageFilter(UINT msg, WPARAM wParam, LPARAM /*lParam*/, bool& handled) {
    // Only Enter and Escape key-downs are examined; every other message leaves handled as the
    // caller set it.
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        handled = HandleDefaultKey(wParam);
    }
    return 0;
}

std::unique_ptr<CControlUI> WindowImplBase::CreateControl(std::u16string_view /*className*/) {
    return nullptr;
}

void WindowImplBase::HandleButtonClick(TNotifyUI& msg) {
    const std::u16string name = SenderName(msg);
    if (name == u"closebtn") {
        // Posts WM_CLOSE with code 1, so RunModal returns 1. The other buttons go through
        // WM_SYSCOMMAND, so HandleSysCommand also swaps the max and restore buttons.
        RequestClose(1);
    } else if (name == u"minbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"maxbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (name == u"restorebtn") {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
}

bool WindowImplBase::HandleDefaultKey(WPARAM key) {
    if (key == VK_ESCAPE) {
        RequestClose(1);
        return true;
    }
    // Enter is not consumed here, so it keeps its normal processing.
    return false;
}

LONG WindowImplBase::FrameStyle() const {
    // Removing WS_CAPTION takes away both the title bar and the border bits, leaving no system
    // frame to draw.
    return GetWindowLongW(hwnd_, GWL_STYLE) & ~static_cast<LONG>(WS_CAPTION);
}

void WindowImplBase::AfterDestroy(HWND /*hwnd*/) {
    // Runs after WM_NCDESTROY, when hwnd_ is already null, so the paint manager is unhooked
    // without touching the window.
    paintManager_.RemoveMessageFilter(this);
    paintManager_.RemoveNotifier(this);
    paintManager_.Unbind();
}

LRESULT WindowImplBase::HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = true;
    LRESULT result = 0;
    switch (msg) {
        case WM_CREATE:
            result = HandleCreate(msg, wParam, lParam, handled);
            break;
        case WM_DESTROY:
            result = HandleDestroy(msg, wParam, lParam, handled);
            break;
        case WM_SIZE:
            result = HandleSize(msg, wParam, lParam, handled);
            break;
        case WM_SETFOCUS:
            result = HandleSetFocus(msg, wParam, lParam, handled);
            break;
        case WM_KILLFOCUS:
            result = HandleKillFocus(msg, wParam, lParam, handled);
            break;
        case WM_CLOSE:
            result = HandleClose(msg, wParam, lParam, handled);
            break;
        case WM_GETMINMAXINFO:
            result = HandleMinMaxInfo(msg, wParam, lParam, handled);
            break;
        case WM_NCCALCSIZE:
            result = HandleNcCalcSize(msg, wParam, lParam, handled);
            break;
        case WM_NCHITTEST:
            result = HandleNcHitTest(msg, wParam, lParam, handled);
            break;
        case WM_NCPAINT:
            result = HandleNcPaint(msg, wParam, lParam, handled);
            break;
        case WM_NCACTIVATE:
            result = HandleNcActivate(msg, wParam, lParam, handled);
            break;
        case WM_KEYDOWN:
            result = HandleKeyDown(msg, wParam, lParam, handled);
            break;
        case WM_CHAR:
            result = HandleChar(msg, wParam, lParam, handled);
            break;
        case WM_SYSCOMMAND:
            result = HandleSysCommand(msg, wParam, lParam, handled);
            break;
        case WM_MOUSEMOVE:
            result = HandleMouseMove(msg, wParam, lParam, handled);
            break;
        case WM_LBUTTONDOWN:
            result = HandleLButtonDown(msg, wParam, lParam, handled);
            break;
        case WM_LBUTTONUP:
            result = HandleLButtonUp(msg, wParam, lParam, handled);
            break;
        case WM_MOUSEWHEEL:
            result = HandleMouseWheel(msg, wParam, lParam, handled);
            break;
        case WM_MOUSEHOVER:
            result = HandleMouseHover(msg, wParam, lParam, handled);
            break;
        default:
            handled = false;
            break;
    }
    // A declining handler gets one more chance through HandleOtherMessage, which starts with
    // handled set again.
    if (!handled) {
        handled = true;
        result = HandleOtherMessage(msg, wParam, lParam, handled);
    }
    if (handled) {
        return result;
    }
    // Handlers such as HandleSize and HandleMinMaxInfo do their work and then clear handled, so
    // the paint manager and the default procedure still see those messages.
    if (paintManager_.MessageHandler(msg, wParam, lParam, result)) {
        return result;
    }
    return CWindowWnd::HandleWindowMessage(msg, wParam, lParam);
}

LRESULT WindowImplBase::HandleCreate(UINT, WPARAM, LPARAM, bool& handled) {
    handled = true;
    // SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE again under the new style.
    SetWindowLongW(hwnd_, GWL_STYLE, FrameStyle() | WS_CLIPSIBLINGS);
    RECT client{};
    GetClientRect(hwnd_, &client);
    SetWindowPos(hwnd_, nullptr, client.left, client.top, client.right - client.left,
                 client.bottom - client.top, SWP_FRAMECHANGED);

    // The paint manager must be bound to the window before it can take the filter and, below, the
    // dialog.
    paintManager_.Init(hwnd_);
    paintManager_.AddMessageFilter(this);

    // The path is static and only filled when empty, so the first window to be created sets it for
    // later ones.
    if (SkinResources::ResourcePath().empty()) {
        SkinResources::SetResourcePath(GetInstancePath() + SkinFolderName());
    }
    switch (GetSkinResourceKind()) {
        case SkinResourceKind::ZipFile:
            SkinResources::SetResourceZip(SkinZipName(), true);
            break;
        case SkinResourceKind::ZipResource:
            if (!LoadSkinArchiveResource(SkinResourceId())) {
                return 0;
            }
            break;
        case SkinResourceKind::Files:
        case SkinResourceKind::MarkupResource:
            break;
    }

    CDialogBuilder builder;
    const bool fromResource = GetSkinResourceKind() == SkinResourceKind::MarkupResource;
    std::unique_ptr<CControlUI> root =
        builder.Create(SkinFileName(), fromResource ? u"xml" : u"", this, &paintManager_);
    if (root == nullptr) {
        // Without a control tree the window cannot work, so the process shows an error box and
        // exits with code 1.
        MessageBoxW(nullptr, L"加载资源文件失败", L"SkinUI", MB_ICONERROR);
        ExitProcess(1);
    }
    paintManager_.AttachDialog(std::move(root));
    paintManager_.AddNotifier(this);
    // Called last, so subclasses can look up controls and receive notifications.
    AfterSkinLoaded();
    return 0;
}

LRESULT WindowImplBase::HandleNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
    handled = true;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // lParam holds screen coordinates; all tests below use client coordinates.
    ScreenToClient(hwnd_, &pt);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const WindowSkin& skin = paintManager_.Window();

    if (!IsZoomed(hwnd_)) {
        const UiRect& box = skin.sizeBox;
        const bool left = pt.x < client.left + box.left;
        const bool right = pt.x > client.right - box.right;
        // Corners take priority over edges. With a sizebox of 4 on each side and a 400x300 client
        // area, (2,1) gives HTTOPLEFT and (200,298) gives HTBOTTOM because 298 > 296.
        if (pt.y < client.top + box.top) {
            return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        }
        if (pt.y > client.bottom - box.bottom) {
            return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        }
        if (left) {
            return HTLEFT;
        }
        if (right) {
            return HTRIGHT;
        }
    }

    const UiRect& caption = skin.caption;
    // The horizontal bounds are insets from both client edges, but caption.top and caption.bottom
    // are absolute client y values.
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
        CControlUI* control = paintManager_.FindControl(UiPoint{pt.x, pt.y});
        if (control != nullptr) {
            const std::u16string_view cls = control->GetClass();
            // Buttons, options and text controls inside the caption stay clickable. Other controls
            // there drag the window, and a point with no control is treated as client area.
            if (!kts::EqualsNoCase(cls, u"ButtonUI") && !kts::EqualsNoCase(cls, u"OptionUI") &&
                !kts::EqualsNoCase(cls, u"TextUI")) {
                return HTCAPTION;
            }
        }
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::HandleNcCalcSize(UINT, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    if (!IsZoomed(hwnd_)) {
        // Leaving the proposed rectangle unchanged makes the client area cover the whole window,
        // so there is no non-client border.
        return 0;
    }
    // When wParam is nonzero lParam is an NCCALCSIZE_PARAMS and the first rectangle is the one to
    // adjust; otherwise lParam is a plain RECT.
    RECT* proposed = wParam != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                                 : reinterpret_cast<RECT*>(lParam);
    const RECT work = NearestWorkArea(hwnd_);
    // When maximised, the proposed rectangle is sized to the work area, keeping its top-left
    // corner.
    proposed->right = proposed->left + (work.right - work.left);
    proposed->bottom = proposed->top + (work.bottom - work.top);
    return WVR_REDRAW;
}

LRESULT WindowImplBase::HandleNcActivate(UINT, WPARAM wParam, LPARAM, bool& handled) {
    if (IsIconic(hwnd_)) {
        handled = false;
        return 0;
    }
    handled = true;
    // The frame is not repainted. On deactivation (wParam 0), returning TRUE lets the change go
    // ahead.
    return wParam == 0 ? TRUE : FALSE;
}

LRESULT WindowImplBase::HandleNcPaint(UINT, WPARAM, LPARAM, bool& handled) {
    handled = true;
    // Swallowing WM_NCPAINT stops Windows from drawing any frame.
    return 0;
}

LRESULT WindowImplBase::HandleSize(UINT, WPARAM, LPARAM, bool& handled) {
    const UiSize round = paintManager_.Window().roundCorner;
    if (!IsIconic(hwnd_) && (round.cx != 0 || round.cy != 0)) {
        RECT window{};
        GetWindowRect(hwnd_, &window);
        // The +1 is needed because CreateRoundRectRgn leaves out the right and bottom edges. The
        // region is in window coordinates starting at 0,0.
        HRGN region = CreateRoundRectRgn(0, 0, window.right - window.left + 1,
                                         window.bottom - window.top + 1, round.cx, round.cy);
        // The window owns the region once SetWindowRgn succeeds.
        if (region != nullptr && SetWindowRgn(hwnd_, region, TRUE) == 0) {
            DeleteObject(region);
        }
    }
    // Cleared so the paint manager still sees WM_SIZE and relays out.
    handled = false;
    return 0;
}

LRESULT WindowImplBase::HandleMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& handled) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    // The maximised position is relative to the monitor's origin. On a monitor at 0,0 with a
    // 40-pixel taskbar on top, y becomes 40.
    info->ptMaxPosition.x = work.left - monitor.rcMonitor.left;
    info->ptMaxPosition.y = work.top - monitor.rcMonitor.top;
    info->ptMaxTrackSize.x = work.right - work.left;
    info->ptMaxTrackSize.y = work.bottom - work.top;
    // The minimum tracking size comes from the skin's mininfo.
    info->ptMinTrackSize.x = paintManager_.Window().minInfo.cx;
    info->ptMinTrackSize.y = paintManager_.Window().minInfo.cy;
    handled = false;
    return 0;
}

LRESULT WindowImplBase::HandleSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    // GET_SC_WPARAM masks the low four bits Windows uses internally. Close is turned into WM_CLOSE
    // so the close handlers run.
    if (GET_SC_WPARAM(wParam) == SC_CLOSE) {
        SendMessage(WM_CLOSE);
        return 0;
    }
    const bool wasZoomed = IsZoomed(hwnd_) != FALSE;
    const LRESULT result = CWindowWnd::HandleWindowMessage(msg, wParam, lParam);
    // The command runs first, then the zoom state is compared. hwnd_ is checked because the
    // command may have destroyed the window.
    if (hwnd_ != nullptr && wasZoomed != (IsZoomed(hwnd_) != FALSE)) {
        CControlUI* maxButton = paintManager_.FindControl(u"maxbtn");
        CControlUI* restoreButton = paintManager_.FindControl(u"restorebtn");
        if (maxButton != nullptr && restoreButton != nullptr) {
            // Leaving the maximised state shows the max button and hides restore; entering it does
            // the opposite. Nothing changes unless both buttons exist.
            maxButton->SetVisible(wasZoomed);
            restoreButton->SetVisible(!wasZoomed);
        }
    }
    return result;
}

#define KTS_NOT_HANDLED(name)                                           \
    LRESULT WindowImplBase::name(UINT, WPARAM, LPARAM, bool& handled) { \
        handled = false;                                                \
        return 0;                                                       \
    }
// Each generated handler declines its message, which passes it on to HandleOtherMessage and then
// to the paint manager.
KTS_NOT_HANDLED(HandleClose)
KTS_NOT_HANDLED(HandleDestroy)
KTS_NOT_HANDLED(HandleMouseWheel)
KTS_NOT_HANDLED(HandleMouseHover)
KTS_NOT_HANDLED(HandleChar)
KTS_NOT_HANDLED(HandleKeyDown)
KTS_NOT_HANDLED(HandleKillFocus)
KTS_NOT_HANDLED(HandleSetFocus)
KTS_NOT_HANDLED(HandleLButtonDown)
KTS_NOT_HANDLED(HandleLButtonUp)
KTS_NOT_HANDLED(HandleMouseMove)
KTS_NOT_HANDLED(HandleOtherMessage)
#undef KTS_NOT_HANDLED

}  // namespace SkinUI

/*
 * Drives one skinned window. Init lists the manager process-wide so TranslateMessage can find it
 * by window handle; MessageHandler routes paint, input, size and tracking-size messages; the
 * SkinState overrides turn paint and layout requests into invalidations. Layout waits in
 * needUpdate_ until the next paint or mouse message, and Paint composes changes into the kept
 * frame before presenting it.
 */
#include "ui/paint_manager.h"

#include <algorithm>

#include "base/win_handles.h"
#include "ui/control.h"

namespace SkinUI {
namespace {

// Every bound manager; all windows of the process live on one thread.
std::vector<CPaintManagerUI*>& Managers() {
    static std::vector<CPaintManagerUI*> managers;
    return managers;
}

CPaintManagerUI* ManagerOf(HWND hwnd) {
    for (CPaintManagerUI* manager : Managers()) {
        if (manager->GetPaintWindow() == hwnd) {
            return manager;
        }
    }
    return nullptr;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() : text_(std::make_unique<GdiTextPainter>(*this)) {}

CPaintManagerUI::~CPaintManagerUI() {
    AttachDialog(nullptr);
    Unbind();
}

void CPaintManagerUI::Init(HWND hwnd) {
    // Unbinding first drops any earlier registration, so rebinding never lists the manager twice;
    // a null window leaves it unlisted.
    Unbind();
    hwnd_ = hwnd;
    if (hwnd_ != nullptr) {
        Managers().push_back(this);
    }
}

void CPaintManagerUI::Unbind() {
    auto& managers = Managers();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    hwnd_ = nullptr;
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    // Adding a filter that is already present does nothing, so each filter sees a message once.
    if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) {
        filters_.push_back(filter);
    }
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

void CPaintManagerUI::RequestPaint(const UiRect& rect) {
    if (hwnd_ != nullptr) {
        const RECT r{rect.left, rect.top, rect.right, rect.bottom};
        InvalidateRect(hwnd_, &r, FALSE);
    }
}

void CPaintManagerUI::RequestLayout() {
    needUpdate_ = true;
    if (hwnd_ != nullptr) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
}

void CPaintManagerUI::ApplyInitSize(UiSize size) {
    // A zero or negative dimension leaves the window's size as it is.
    if (size.cx > 0 && size.cy > 0) {
        SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }
}

void CPaintManagerUI::ApplyAlpha(int32_t alpha) {
    // A window painted with per-pixel alpha uses the opacity when it is
    // presented instead.
    if (Window().perPixelAlpha) {
        return;
    }
    const LONG exStyle = GetWindowLongW(hwnd_, GWL_EXSTYLE);
    // 0 to 254 gives constant opacity through the layered style; any other value, such as 255 or
    // -1, removes that style again.
    if (alpha >= 0 && alpha <= 254) {
        SetWindowLongW(hwnd_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        SetLayeredWindowAttributes(hwnd_, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
    } else if ((exStyle & WS_EX_LAYERED) != 0) {
        SetWindowLongW(hwnd_, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
    }
}

void CPaintManagerUI::LayOut() {
    needUpdate_ = false;
    CControlUI* root = GetRoot();
    if (root == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    // A minimized window or an empty client area keeps the old positions, so controls are never
    // laid out at zero size.
    if (!IsIconic(hwnd_) && client.right > 0 && client.bottom > 0) {
        root->SetPos(UiRect{0, 0, client.right, client.bottom});
    }
}

void CPaintManagerUI::Paint() {
    if (needUpdate_) {
        LayOut();
    }
    if (firstPaint_) {
        firstPaint_ = false;
        SendNotify(GetRoot(), u"windowinit");
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Contents are reused only when the frame already exists at the client size; a 640x480 frame
    // under an 800x600 client is resized and repainted whole.
    const bool kept = frame_.Pixels() != nullptr && frame_.Width() == client.right &&
                      frame_.Height() == client.bottom;
    if (!frame_.Resize(client.right, client.bottom)) {
        // Validating stops the system from sending WM_PAINT again at once when no frame can be
        // made.
        ValidateRect(hwnd_, nullptr);
        return;
    }
    if (!kept) {
        // A new frame holds nothing yet.
        Invalidate(UiRect{0, 0, client.right, client.bottom});
    }
    PaintChanges(MakeCanvas(frame_.Pixels(), frame_.Width(), frame_.Height()), text_.get());

    if (Window().perPixelAlpha) {
        // This path never calls BeginPaint, so the update region is validated here to end the
        // WM_PAINT.
        ValidateRect(hwnd_, nullptr);
        const LONG exStyle = GetWindowLongW(hwnd_, GWL_EXSTYLE);
        if ((exStyle & WS_EX_LAYERED) == 0) {
            SetWindowLongW(hwnd_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        }
        RECT window{};
        GetWindowRect(hwnd_, &window);
        POINT origin{0, 0};
        POINT position{window.left, window.top};
        SIZE size{frame_.Width(), frame_.Height()};
        const int32_t alpha = Window().alpha;
        // Constant opacity outside 0 to 254 becomes 255, fully opaque, on top of the frame's own
        // per-pixel alpha.
        BLENDFUNCTION blend{AC_SRC_OVER, 0,
                            static_cast<BYTE>(alpha >= 0 && alpha <= 254 ? alpha : 255),
                            AC_SRC_ALPHA};
        kts::ScopedWindowDc screen(nullptr);
        UpdateLayeredWindow(hwnd_, screen.Get(), &position, &size, frame_.Dc(), &origin, 0, &blend,
                            ULW_ALPHA);
        return;
    }

    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (dc != nullptr) {
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, frame_.Dc(), ps.rcPaint.left, ps.rcPaint.top,
               SRCCOPY);
    }
    EndPaint(hwnd_, &ps);
}

bool CPaintManagerUI::MouseMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // A resize lays out at the next paint; the mouse may come first and must
    // meet the controls where they now are.
    if (needUpdate_) {
        LayOut();
    }
    // The coordinates go through int16_t so points left of or above the client area, seen while
    // capture is held, come out negative.
    const UiPoint pt{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    result = 0;
    switch (msg) {
        case WM_MOUSEMOVE:
            // Leave tracking is requested once per entry; WM_MOUSELEAVE clears the flag so the
            // next move asks again.
            if (!trackingLeave_) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
                trackingLeave_ = TrackMouseEvent(&track) != FALSE;
            }
            OnMouseMove(pt);
            return true;
        case WM_MOUSELEAVE:
            trackingLeave_ = false;
            OnMouseLeave();
            return true;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ::SetFocus(hwnd_);
            SetCapture(hwnd_);
            OnButtonDown(pt, msg == WM_LBUTTONDBLCLK);
            return true;
        case WM_LBUTTONUP: {
            // Released: the window may be closed by the click's receiver.
            HWND hwnd = hwnd_;
            OnButtonUp(pt);
            // Capture is released only if this window still holds it, using the handle saved
            // before the receiver ran.
            if (::GetCapture() == hwnd) {
                ReleaseCapture();
            }
            return true;
        }
        case WM_CAPTURECHANGED:
            // Losing capture to another window tells the controls; capture taken by this window
            // itself is ignored. Either way the message still goes on to default handling.
            if (reinterpret_cast<HWND>(lParam) != hwnd_) {
                OnCaptureLost();
            }
            return false;
        case WM_SETCURSOR: {
            // Outside the client area the default cursor runs; inside, the hand shows only where a
            // control wants it, and TRUE keeps the default from replacing it.
            if (LOWORD(lParam) != HTCLIENT) {
                return false;
            }
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(hwnd_, &cursor);
            if (!WantsHandCursor(UiPoint{cursor.x, cursor.y})) {
                return false;
            }
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            result = TRUE;
            return true;
        }
        case WM_KEYDOWN:
            return OnKeyDown(static_cast<uint32_t>(wParam));
        default:
            return false;
    }
}

bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (hwnd_ == nullptr) {
        return false;
    }
    switch (msg) {
        case WM_PAINT:
            Paint();
            result = 0;
            return true;
        case WM_ERASEBKGND:
            // Returning 1 reports the background as erased, so nothing is drawn ahead of the
            // frame.
            result = 1;
            return true;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
        case WM_SETCURSOR:
        case WM_KEYDOWN:
            return MouseMessage(msg, wParam, lParam, result);
        case WM_SIZE:
            // Laid out again; the frame is composed again only where that
            // moves something, or at a new size.
            RequestLayout();
            // Returning false lets the window's own procedure still see WM_SIZE.
            return false;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const WindowSkin& w = Window();
            // Each limit applies only when positive, so a zero in the skin keeps the system's
            // tracking size for that dimension.
            if (w.minInfo.cx > 0) {
                info->ptMinTrackSize.x = w.minInfo.cx;
            }
            if (w.minInfo.cy > 0) {
                info->ptMinTrackSize.y = w.minInfo.cy;
            }
            if (w.maxInfo.cx > 0) {
                info->ptMaxTrackSize.x = w.maxInfo.cx;
            }
            if (w.maxInfo.cy > 0) {
                info->ptMaxTrackSize.y = w.maxInfo.cy;
            }
            return false;
        }
        default:
            return false;
    }
}

bool CPaintManagerUI::PreMessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // A copy is walked, so a filter may add or remove filters while it handles the message.
    const std::vector<IMessageFilterUI*> filters = filters_;
    for (IMessageFilterUI* filter : filters) {
        bool handled = false;
        const LRESULT r = filter->MessageFilter(msg, wParam, lParam, handled);
        if (handled) {
            result = r;
            return true;
        }
    }
    return false;
}

bool CPaintManagerUI::TranslateMessage(const MSG* msg) {
    // Walks up through parent windows, stopping after the first one without WS_CHILD, so a
    // control's messages reach the manager of the window holding it.
    for (HWND hwnd = msg->hwnd; hwnd != nullptr;) {
        if (CPaintManagerUI* manager = ManagerOf(hwnd)) {
            LRESULT result = 0;
            // Only the nearest manager is asked; if its filters do not consume the message, the
            // search ends there.
            return manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result);
        }
        if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) == 0) {
            break;
        }
        hwnd = GetParent(hwnd);
    }
    return false;
}

void CPaintManagerUI::MessageLoop() {
    MSG msg{};
    // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace SkinUI

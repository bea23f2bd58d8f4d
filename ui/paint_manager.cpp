#include "ui/paint_manager.h"

#include <algorithm>

#include "ui/control.h"
#include "ui/win_handles.h"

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

CPaintManagerUI::~CPaintManagerUI() {
    AttachDialog(nullptr);
    Unbind();
}

void CPaintManagerUI::Init(HWND hwnd) {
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
    if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) {
        filters_.push_back(filter);
    }
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

void CPaintManagerUI::Invalidate(const UiRect& rect) {
    if (hwnd_ != nullptr) {
        const RECT r{rect.left, rect.top, rect.right, rect.bottom};
        InvalidateRect(hwnd_, &r, FALSE);
    }
}

void CPaintManagerUI::NeedUpdate() {
    needUpdate_ = true;
    if (hwnd_ != nullptr) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
}

void CPaintManagerUI::ApplyInitSize(UiSize size) {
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
    if (Window().perPixelAlpha) {
        PaintLayered();
        ValidateRect(hwnd_, nullptr);
        return;
    }
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (dc != nullptr) {
        const RECT& r = ps.rcPaint;
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    EndPaint(hwnd_, &ps);
}

void CPaintManagerUI::PaintLayered() {
    RECT window{};
    GetWindowRect(hwnd_, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    if (width <= 0 || height <= 0) {
        return;
    }
    const LONG exStyle = GetWindowLongW(hwnd_, GWL_EXSTYLE);
    if ((exStyle & WS_EX_LAYERED) == 0) {
        SetWindowLongW(hwnd_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedWindowDc screen(nullptr);
    ScopedMemoryDc memory(CreateCompatibleDC(screen.Get()));
    ScopedBitmap bitmap(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !bitmap) {
        return;
    }
    ScopedSelectObject select(memory.Get(), bitmap.Get());
    POINT origin{0, 0};
    POINT position{window.left, window.top};
    SIZE size{width, height};
    const int32_t alpha = Window().alpha;
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha >= 0 && alpha <= 254 ? alpha : 255),
                        AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd_, screen.Get(), &position, &size, memory.Get(), &origin, 0, &blend,
                        ULW_ALPHA);
}

bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM /*wParam*/, LPARAM lParam, LRESULT& result) {
    if (hwnd_ == nullptr) {
        return false;
    }
    switch (msg) {
        case WM_PAINT:
            Paint();
            result = 0;
            return true;
        case WM_ERASEBKGND:
            result = 1;
            return true;
        case WM_SIZE:
            NeedUpdate();
            return false;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const WindowSkin& w = Window();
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
    for (HWND hwnd = msg->hwnd; hwnd != nullptr;) {
        if (CPaintManagerUI* manager = ManagerOf(hwnd)) {
            LRESULT result = 0;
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
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace SkinUI

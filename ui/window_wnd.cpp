/*
 * Ties a Win32 window to a CWindowWnd object. Create registers either its own class or a
 * superclass of an existing one, then passes this in lpCreateParams. On WM_NCCREATE, ObjectOf
 * stores the object in GWLP_USERDATA, and later messages go through Dispatch to the virtual
 * HandleWindowMessage, whose base forwards to superProc_. WM_NCDESTROY unlinks the object and
 * calls AfterDestroy. The file also provides a modal loop, centring, icons, and forwarding of move
 * and size messages to popup children.
 */
#include "ui/window_wnd.h"

#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include "base/win_handles.h"
#include "ui/module.h"

namespace SkinUI {
namespace {

// Superclass procedures by class name, shared by every window of a class.
// Page threads register classes and create windows at the same time.
class SuperclassTable {
public:
    // Re-registering a class name overwrites its stored procedure.
    void Set(const wchar_t* className, WNDPROC proc) {
        const std::lock_guard<std::mutex> hold(lock_);
        procs_[className] = proc;
    }
    WNDPROC Find(const wchar_t* className) {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto it = procs_.find(className);
        // Unknown class names fall back to DefWindowProcW.
        return it != procs_.end() ? it->second : ::DefWindowProcW;
    }

private:
    std::mutex lock_;
    std::map<std::wstring, WNDPROC> procs_;  // guarded by lock_
};

SuperclassTable& SuperclassProcs() {
    static SuperclassTable table;
    return table;
}

// Classes are registered one thread at a time: under Wine a thread whose
// registration fails because another thread's is under way can find the
// class not yet usable, and its window then fails to be created.
std::mutex& RegistrationLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSW wc{};
    wc.style = ClassStyle();
    wc.lpfnWndProc = &CWindowWnd::WindowProc;
    wc.hInstance = GetInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WindowClassName();
    // An existing class counts as success, so every window of a class can call this.
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindowWnd::RegisterSuperclass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // The system's global classes are tried before classes of this module. The copied fields, such
    // as cursor, brush and extra bytes, carry over into the new class.
    if (!GetClassInfoExW(nullptr, SuperclassName(), &wc) &&
        !GetClassInfoExW(GetInstance(), SuperclassName(), &wc)) {
        return false;
    }
    // The original procedure is stored before the class exists, so ObjectOf can find it at
    // WM_NCCREATE.
    SuperclassProcs().Set(WindowClassName(), wc.lpfnWndProc);
    wc.lpfnWndProc = &CWindowWnd::SuperclassProc;
    wc.hInstance = GetInstance();
    wc.lpszClassName = WindowClassName();
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y,
                        int cx, int cy, HMENU menu) {
    {
        // The lock covers registration only, not creation.
        const std::lock_guard<std::mutex> hold(RegistrationLock());
        const bool registered =
            SuperclassName() != nullptr ? RegisterSuperclass() : RegisterWindowClass();
        if (!registered) {
            return nullptr;
        }
    }
    // The window is never created layered, whatever exStyle asks for.
    exStyle &= ~static_cast<DWORD>(WS_EX_LAYERED);
    // this travels in lpCreateParams to ObjectOf; hwnd_ is already set during WM_NCCREATE and
    // becomes null here if creation fails.
    hwnd_ = CreateWindowExW(exStyle, WindowClassName(), name, style, x, y, cx, cy, parent, menu,
                            GetInstance(), this);
    return hwnd_;
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(hwnd_, msg, wParam, lParam);
}

BOOL CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(hwnd_, msg, wParam, lParam);
}

void CWindowWnd::SetVisible(bool show, bool takeFocus) {
    if (IsWindow(hwnd_)) {
        // Showing without focus uses SW_SHOWNOACTIVATE.
        ShowWindow(hwnd_, !show ? SW_HIDE : takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    }
}

UINT CWindowWnd::RunModal() {
    HWND owner = GetWindow(hwnd_, GW_OWNER);
    if (owner != nullptr) {
        // The owner stays disabled for the whole loop, which makes the window modal to it.
        EnableWindow(owner, FALSE);
    }
    SetVisible(true, true);
    closing_ = false;
    closeCode_ = 0;
    MSG msg{};
    bool quit = false;
    while (IsWindow(hwnd_) && !closing_) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        // Only a WM_CLOSE taken from the queue, as RequestClose posts it, records its wParam as
        // the result. The message is still dispatched so the handlers run. For example,
        // RequestClose(1) makes RunModal return 1.
        if (msg.hwnd == hwnd_ && msg.message == WM_CLOSE) {
            closeCode_ = static_cast<UINT>(msg.wParam);
            closing_ = true;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (owner != nullptr) {
        // The owner is re-enabled before it gets focus, since a disabled window cannot take focus.
        EnableWindow(owner, TRUE);
        SetFocus(owner);
    }
    if (quit) {
        // WM_QUIT ends this loop, so it is posted again with its exit code to stop the outer loop
        // too.
        PostQuitMessage(static_cast<int>(msg.wParam));
    }
    return closeCode_;
}

void CWindowWnd::RequestClose(UINT code) { PostMessage(WM_CLOSE, code, 0); }

void CWindowWnd::CenterOverOwner() {
    RECT window{};
    GetWindowRect(hwnd_, &window);
    HWND owner = GetWindow(hwnd_, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    RECT center = work;
    // The window centres over its owner, or over the work area if there is no owner or the owner
    // is minimised.
    if (owner != nullptr && !IsIconic(owner)) {
        GetWindowRect(owner, &center);
    }
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    LONG x = (center.left + center.right) / 2 - width / 2;
    LONG y = (center.top + center.bottom) / 2 - height / 2;
    // The position is clamped to the work area, and the left and top edges win when the window is
    // larger. With a work area of 0..1920, width 800 and a centre of 1800, x is 1400, which
    // overflows, so x becomes 1120.
    if (x < work.left) {
        x = work.left;
    } else if (x + width > work.right) {
        x = work.right - width;
    }
    if (y < work.top) {
        y = work.top;
    } else if (y + height > work.bottom) {
        y = work.bottom - height;
    }
    SetWindowPos(hwnd_, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ApplyIcon(UINT resourceId) {
    // The window keeps using the icons; they live as long as the process.
    HICON large = static_cast<HICON>(LoadImageW(
        GetInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
        GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
    HICON small = static_cast<HICON>(LoadImageW(
        GetInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
    if (large != nullptr) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    }
    if (small != nullptr) {
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
}

LRESULT CWindowWnd::HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages that no override handles go to the stored superclass procedure.
    return CallWindowProcW(superProc_, hwnd_, msg, wParam, lParam);
}

void CWindowWnd::AfterDestroy(HWND /*hwnd*/) {}

void CWindowWnd::ParentMovedOrSized(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {}

namespace {

// Carries the message through the single LPARAM of EnumThreadWindows.
struct PopupNotice {
    HWND parent;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

}  // namespace

bool CWindowWnd::IsOwnWindow(HWND hwnd) {
    // Only the framework's own procedures keep a CWindowWnd in the user data;
    // a window of a control loaded into the process may keep anything there.
    const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    // Windows whose procedure is neither of these are not treated as CWindowWnd, so their user
    // data is never cast.
    return proc == &CWindowWnd::WindowProc || proc == &CWindowWnd::SuperclassProc;
}

BOOL CALLBACK CWindowWnd::NotifyIfActiveXPopup(HWND hwnd, LPARAM param) {
    const auto* notice = reinterpret_cast<const PopupNotice*>(param);
    wchar_t className[32] = {};
    // A class name longer than the 32-character buffer is truncated and fails the comparison.
    if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP) != 0 && GetParent(hwnd) == notice->parent &&
        GetClassNameW(hwnd, className, 32) > 0 && wcscmp(className, L"ActiveXWnd") == 0 &&
        IsOwnWindow(hwnd)) {
        auto* popup = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (popup != nullptr) {
            popup->ParentMovedOrSized(notice->msg, notice->wParam, notice->lParam);
        }
    }
    // Returning TRUE keeps the enumeration going over all windows.
    return TRUE;
}

void CWindowWnd::NotifyActiveXPopups(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam) {
    PopupNotice notice{parent, msg, wParam, lParam};
    // Only top-level windows of the calling thread are visited.
    EnumThreadWindows(GetCurrentThreadId(), &CWindowWnd::NotifyIfActiveXPopup,
                      reinterpret_cast<LPARAM>(&notice));
}

LRESULT CWindowWnd::Dispatch(CWindowWnd* self, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCDESTROY) {
        // The superclass procedure runs its own cleanup first. Clearing the user data then sends
        // later messages to DefWindowProcW, and AfterDestroy must use the passed handle because
        // hwnd_ is already null.
        const LRESULT result = CallWindowProcW(self->superProc_, hwnd, msg, wParam, lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->AfterDestroy(hwnd);
        return result;
    }
    if (msg == WM_MOVE || msg == WM_SIZE) {
        // Move and size messages are also sent on to matching popups before normal handling.
        NotifyActiveXPopups(hwnd, msg, wParam, lParam);
    }
    return self->HandleWindowMessage(msg, wParam, lParam);
}

CWindowWnd* CWindowWnd::ObjectOf(HWND hwnd, UINT msg, LPARAM lParam, bool superclassed) {
    if (msg != WM_NCCREATE) {
        // Messages that arrive before WM_NCCREATE find zero user data, return null and go to
        // DefWindowProcW.
        return reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    auto* self =
        static_cast<CWindowWnd*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    if (superclassed) {
        wchar_t className[256] = {};
        // The superclass procedure is found by the window's own class name, which was the key used
        // in RegisterSuperclass.
        GetClassNameW(hwnd, className, 256);
        self->superProc_ = SuperclassProcs().Find(className);
    }
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return self;
}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self = ObjectOf(hwnd, msg, lParam, false);
    return self != nullptr ? Dispatch(self, hwnd, msg, wParam, lParam)
                           : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::SuperclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // This differs from WindowProc only in looking up the superclass procedure at WM_NCCREATE.
    CWindowWnd* self = ObjectOf(hwnd, msg, lParam, true);
    return self != nullptr ? Dispatch(self, hwnd, msg, wParam, lParam)
                           : DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace SkinUI

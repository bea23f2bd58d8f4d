/*
 * The IPC window's procedure passes each message first to IpcWindowEndpoint::Dispatch, whose
 * handlers open, close, steer and forget pages in pages_. Messages it leaves go to the window's
 * own cases: a one-second timer that destroys the window once the owner is gone, and WM_DESTROY,
 * which posts the quit that ends the main loop. Opening a page takes two steps: an open request
 * stores the address and owner and addresses this window through SendIpcOpenPage, then OnOpenPage
 * creates the page from the stored address and reports it to the owner with SendPageReady.
 */
#include "child/ipc_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/win_handles.h"
#include "browser/web_page.h"
#include "child/page_thread.h"
#include "ipc/messages.h"
#include "ipc/senders.h"

namespace kts {
namespace {

// A window of this process as an owner of pages would make the IPC thread
// wait on itself: a page's window creation waits on its owner's thread.
bool IsOwnProcessWindow(HWND window) {
    DWORD processId = 0;
    return GetWindowThreadProcessId(window, &processId) != 0 && processId == GetCurrentProcessId();
}

}  // namespace

IpcWindow::IpcWindow(HWND owner) : owner_(owner) {}

// window_ is already null once WM_NCDESTROY has run, so only a window still alive is destroyed
// here.
IpcWindow::~IpcWindow() {
    const HWND window = window_.load();
    if (window != nullptr && IsWindow(window)) {
        DestroyWindow(window);
    }
}

// The window gets `this` as its creation parameter, which Procedure picks up on WM_NCCREATE;
// WM_CREATE then arrives inside CreateWindowExW and starts the owner check timer.
bool IpcWindow::Create(HINSTANCE instance, const wchar_t* name) {
    WNDCLASSW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &IpcWindow::Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kts::W(kIpcWindowClassName);
    // Its result is not looked at: without the class the window fails.
    RegisterClassW(&wc);
    return CreateWindowExW(0, kts::W(kIpcWindowClassName), name, WS_POPUP, 0, 0, 1, 1, nullptr,
                           nullptr, instance, this) != nullptr;
}

LRESULT CALLBACK IpcWindow::Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the creation parameter, so storing the object here lets every later
    // message, WM_CREATE included, reach Handle; messages seen while the user data is still null
    // go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* self =
            static_cast<IpcWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_.store(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<IpcWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // WM_NCDESTROY still reaches Handle, but the link is cut first so no later message finds the
    // object, and window_ turns null so the destructor and the owner watcher see no window.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (self != nullptr) {
            self->window_.store(nullptr);
        }
    }
    return self != nullptr ? self->Handle(hwnd, msg, wParam, lParam)
                           : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT IpcWindow::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        LRESULT result = 0;
        // Endpoint messages come first; only the rest reach the lifecycle cases below.
        if (IpcWindowEndpoint::Dispatch(msg, wParam, lParam, &result)) {
            return result;
        }
        switch (msg) {
            case WM_CREATE:
                SetTimer(hwnd, PARENT_CHECK_TIMER_ID, kParentCheckPeriodMs, nullptr);
                return 0;
            case WM_TIMER:
                // owner_ may have been replaced by an open request; the check follows the current
                // owner.
                if (!IsWindow(owner_.load())) {
                    DestroyWindow(hwnd);
                }
                return 0;
            case WM_DESTROY:
                KillTimer(hwnd, PARENT_CHECK_TIMER_ID);
                // The posted quit ends the child's main message loop in RunChildProcess.
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
    } catch (...) {
        // A failure (out of memory) inside one request ends that request.
        return 0;
    }
    // Reached for unhandled messages only; a caught exception returns 0 instead.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// An owner in this process is refused before anything changes; a null owner keeps the current one,
// while the address is stored either way.
bool IpcWindow::OnOpenPageRequest(HWND newOwner, std::string address) {
    if (newOwner != nullptr && IsOwnProcessWindow(newOwner)) {
        return false;
    }
    pendingAddress_ = std::move(address);
    if (newOwner != nullptr) {
        owner_.store(newOwner);
    }
    // The new owner's handle value, or 0 when none, travels with the message.
    SendIpcOpenPage(window_.load(), reinterpret_cast<ULONG_PTR>(newOwner));
    return true;
}

void IpcWindow::OnOpenPage(uintptr_t request) {
    // An empty stored address opens the page with no navigation.
    const std::string address = pendingAddress_;
    const HWND page = OpenPage(address.empty() ? nullptr : address.c_str());
    // Bounded: an owner that does not answer cannot hold this thread; its
    // sends back to this one still come through.
    SendPageReady(owner_.load(), request, page, kOwnerReportWaitMs);
}

HWND IpcWindow::OnNewPage(DWORD /*requesterProcessId*/) { return OpenPage(nullptr); }

// Only listed pages are closed; the entry is dropped at once, so the WM_IPC_PAGE_ENDED that the
// page's thread sends later finds nothing more to remove.
void IpcWindow::OnClosePage(HWND page) {
    const auto entry = FindPage(page);
    if (entry != pages_.end()) {
        ::PostMessageW(page, WM_CLOSE, 0, 0);
        pages_.erase(entry);
    }
}

// The address is handed over under the page's lock, then a posted command makes the page read it
// on its own thread; an unknown window is ignored.
void IpcWindow::OnNavigate(HWND page, std::string address) {
    const auto entry = FindPage(page);
    if (entry != pages_.end()) {
        entry->page->SetPendingAddress(std::move(address));
        PostPageCommand(page, HTMLWND_NAVIGATE_PENDING);
    }
}

void IpcWindow::OnReload(HWND page) {
    if (FindPage(page) != pages_.end()) {
        PostPageCommand(page, HTMLWND_RELOAD);
    }
}

void IpcWindow::OnSetOwner(HWND page, HWND owner) {
    const auto entry = FindPage(page);
    if (entry != pages_.end()) {
        entry->page->SetOwnerWindow(owner);
    }
}

// Matches by page object rather than window, since the window may already be gone; an absent entry
// leaves the list unchanged.
void IpcWindow::OnPageEnded(const void* page) {
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(),
                                [page](const ChildPage& entry) { return entry.page == page; }),
                 pages_.end());
}

// CreatePage blocks this thread up to kPageStartWaitMs; a page that comes after that wait is never
// listed.
HWND IpcWindow::OpenPage(const char* address) {
    WebPage* page = CreatePage(owner_.load(), address, window_.load());
    if (page == nullptr) {
        return nullptr;
    }
    const HWND window = page->GetHWND();
    pages_.push_back(ChildPage{window, page});
    return window;
}

// A linear search; end() when the window is not listed.
std::vector<ChildPage>::iterator IpcWindow::FindPage(HWND window) {
    return std::find_if(pages_.begin(), pages_.end(),
                        [window](const ChildPage& entry) { return entry.window == window; });
}

}  // namespace kts

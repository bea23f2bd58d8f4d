#include "child/ipc_window.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/win_handles.h"
#include "browser/web_page.h"
#include "child/page_thread.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "ipc/payload.h"
#include "ipc/senders.h"

namespace kts {
namespace {

// Window handles cross the process boundary as 32-bit values.
HWND WindowFromValue(uintptr_t value) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

// A window of this process as an owner of pages would make the IPC thread
// wait on itself: a page's window creation waits on its owner's thread.
bool IsOwnProcessWindow(HWND window) {
    DWORD processId = 0;
    return GetWindowThreadProcessId(window, &processId) != 0 && processId == GetCurrentProcessId();
}

std::vector<ChildPage>::iterator FindPage(ChildContext& child, HWND window) {
    return std::find_if(child.pages.begin(), child.pages.end(),
                        [window](const ChildPage& entry) { return entry.window == window; });
}

// Opens a page under the current owner with the stored address and adds it
// to the list; null when none could be opened.
HWND OpenPage(HWND ipcWindow, const char* address) {
    ChildContext& child = TheChildContext();
    WebPage* page = CreatePage(child.ownerWindow.load(), address, ipcWindow);
    if (page == nullptr) {
        return nullptr;
    }
    const HWND window = page->GetHWND();
    child.pages.push_back(ChildPage{window, page});
    return window;
}

// Posts a page command to the first listed page with that window.
void PostPageCommand(HWND window, unsigned int command) {
    const UINT message = PageCommandMessage();
    ChildContext& child = TheChildContext();
    if (message != 0 && FindPage(child, window) != child.pages.end()) {
        ::PostMessageW(window, message, command, 0);
    }
}

// The copy-data codes; true for a code 1 that was taken.
bool HandleCopyData(HWND hwnd, WPARAM code, const COPYDATASTRUCT* data) {
    if (data == nullptr) {
        return false;
    }
    ChildContext& child = TheChildContext();
    const HWND window = WindowFromValue(data->dwData);
    switch (code) {
        case IPC_COPYDATA_OPEN_PAGE: {
            std::optional<std::string> address = ReadNarrowText(data->lpData, data->cbData);
            if (!address || (window != nullptr && IsOwnProcessWindow(window))) {
                return false;
            }
            child.pendingAddress = std::move(*address);
            if (window != nullptr) {
                child.ownerWindow.store(window);
            }
            ::SendMessageW(hwnd, WM_IPC_OPEN_PAGE, data->dwData, 0);
            return true;
        }
        case IPC_COPYDATA_NAVIGATE: {
            std::optional<std::string> address = ReadNarrowText(data->lpData, data->cbData);
            const auto entry = FindPage(child, window);
            if (address && entry != child.pages.end()) {
                entry->page->SetPendingAddress(std::move(*address));
                PostPageCommand(window, HTMLWND_NAVIGATE_PENDING);
            }
            return false;
        }
        case IPC_COPYDATA_RELOAD:
            PostPageCommand(window, HTMLWND_RELOAD);
            return false;
        case IPC_COPYDATA_SET_OWNER: {
            const std::optional<uint32_t> owner = ReadOwnerHandle(data->lpData, data->cbData);
            const auto entry = FindPage(child, window);
            if (owner && entry != child.pages.end()) {
                entry->page->SetOwnerWindow(WindowFromValue(*owner));
            }
            return false;
        }
        default:
            return false;
    }
}

LRESULT CALLBACK IpcWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ChildContext& child = TheChildContext();
    try {
        switch (msg) {
            case WM_CREATE:
                SetTimer(hwnd, PARENT_CHECK_TIMER_ID, kParentCheckPeriodMs, nullptr);
                return 0;
            case WM_TIMER:
                if (!IsWindow(child.ownerWindow.load())) {
                    DestroyWindow(hwnd);
                }
                return 0;
            case WM_DESTROY:
                KillTimer(hwnd, PARENT_CHECK_TIMER_ID);
                PostQuitMessage(0);
                return 0;
            case WM_COPYDATA:
                if (HandleCopyData(hwnd, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam))) {
                    return TRUE;
                }
                break;
            case WM_IPC_OPEN_PAGE: {
                const std::string address = child.pendingAddress;
                const HWND page = OpenPage(hwnd, address.empty() ? nullptr : address.c_str());
                // Bounded: an owner that does not answer cannot hold this
                // thread; its sends back to this one still come through.
                SendPageReady(child.ownerWindow.load(), wParam, page, kOwnerReportWaitMs);
                return 0;
            }
            case WM_IPC_NEW_PAGE:
                return reinterpret_cast<LRESULT>(OpenPage(hwnd, nullptr));
            case WM_IPC_CLOSE_PAGE: {
                const HWND window = reinterpret_cast<HWND>(lParam);
                const auto entry = FindPage(child, window);
                if (entry != child.pages.end()) {
                    ::PostMessageW(window, WM_CLOSE, 0, 0);
                    child.pages.erase(entry);
                }
                return 0;
            }
            case WM_IPC_PAGE_ENDED: {
                const auto* page = reinterpret_cast<const WebPage*>(lParam);
                child.pages.erase(
                    std::remove_if(child.pages.begin(), child.pages.end(),
                                   [page](const ChildPage& entry) { return entry.page == page; }),
                    child.pages.end());
                return 0;
            }
            default:
                break;
        }
    } catch (...) {
        // A failure (out of memory) inside one request ends that request.
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

ChildContext& TheChildContext() {
    static ChildContext context;
    return context;
}

bool RegisterIpcWindowClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &IpcWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kts::W(kIpcWindowClassName);
    return RegisterClassW(&wc) != 0;
}

HWND CreateIpcWindow(HINSTANCE instance, const wchar_t* name) {
    const HWND window = CreateWindowExW(0, kts::W(kIpcWindowClassName), name, WS_POPUP, 0, 0, 1, 1,
                                        nullptr, nullptr, instance, nullptr);
    TheChildContext().ipcWindow.store(window);
    return window;
}

}  // namespace kts

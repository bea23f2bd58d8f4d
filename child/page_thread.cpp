#include "child/page_thread.h"

#include <oleidl.h>

#include <cstring>
#include <string>
#include <utility>

#include "base/win_handles.h"
#include "browser/ax_host.h"
#include "ipc/messages.h"

namespace kts {

namespace {

using kts::ComPtr;
using kts::ScopedHandle;

// Handed from the IPC thread to a new page thread; freed by the IPC thread.
struct PageStartBlock {
    HWND owner = nullptr;
    // Told when the page ends; may be null.
    HWND ipcWindow = nullptr;
    // May be null.
    const char* address = nullptr;
    HANDLE readyEvent = nullptr;
    // The new thread's own handle and id, set before it runs.
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    PageFactory makePage;
    WebPage* result = nullptr;
};

bool Contains(const char* address, const char* marker) {
    return address != nullptr && std::strstr(address, marker) != nullptr;
}

bool IsMouseClick(UINT msg) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

// The control's accelerators first; a consumed message goes no further.
bool TranslatedByControl(WebPage& page, MSG& msg) {
    IWebBrowser2* browser = page.Browser();
    ComPtr<IOleInPlaceActiveObject> active;
    return browser != nullptr &&
           SUCCEEDED(browser->QueryInterface(IID_IOleInPlaceActiveObject, active.PutVoid())) &&
           active && active->TranslateAccelerator(&msg) == S_OK;
}

void RunPageLoop(WebPage& page) {
    MSG msg;
    try {
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (TranslatedByControl(page, msg)) {
                continue;
            }
            if (IsMouseClick(msg.message)) {
                ::PostMessageW(page.OwnerWindow(), WM_PAGE_NOTIFY, PAGE_NOTIFY_MOUSE,
                               reinterpret_cast<LPARAM>(page.GetHWND()));
                page.ReportLinkAt(msg.pt.x, msg.pt.y);
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } catch (...) {
        // A failure inside one message ends the page's loop.
    }
}

DWORD WINAPI PageThread(void* parameter) {
    auto* block = static_cast<PageStartBlock*>(parameter);
    std::unique_ptr<WebPage> page;
    try {
        AtlAxWinInit();
        page = block->makePage(block->owner, Contains(block->address, kScrollBarsMarker));
    } catch (...) {
        page.reset();
    }
    if (!page) {
        SetEvent(block->readyEvent);
        return 0;
    }

    RECT rect = {};
    DWORD style = 0;
    DWORD exStyle = 0;
    const bool child = Contains(block->address, kChildPageMarker);
    if (child) {
        GetClientRect(block->owner, &rect);
        style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    } else {
        GetWindowRect(block->owner, &rect);
        style = WS_POPUP | WS_DISABLED | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        exStyle = WS_EX_NOACTIVATE;
    }
    rect.left += kPageInsetLeft;
    rect.top += kPageInsetTop;
    rect.right -= kPageInsetRight;
    rect.bottom -= kPageInsetBottom;

    HWND window = nullptr;
    try {
        window = page->Create(block->owner, rect, L"", style, exStyle);
    } catch (...) {
        window = nullptr;
    }
    if (window == nullptr) {
        page.reset();
        SetEvent(block->readyEvent);
        return 0;
    }
    if (child) {
        SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style));
    }
    if (page->Browser() != nullptr && block->address != nullptr) {
        NavigateTo(page->Browser(), WideFromAnsi(block->address).c_str());
    }
    // The page has its thread before anyone can see it, so that nothing
    // writes into a page whose window has already ended.
    page->SetThread(block->thread, block->threadId);
    const HWND ipcWindow = block->ipcWindow;
    block->result = page.get();
    SetEvent(block->readyEvent);

    RunPageLoop(*page);
    // However the window ended, the IPC window forgets the page before it
    // is deleted.
    if (ipcWindow != nullptr) {
        ::SendMessageW(ipcWindow, WM_IPC_PAGE_ENDED, 0, reinterpret_cast<LPARAM>(page.get()));
    }
    CloseHandle(page->ThreadHandle());
    page.reset();
    return 0;
}

}  // namespace

WebPage* CreatePage(HWND owner, const char* address, HWND ipcWindow) {
    return CreatePage(
        owner, address,
        [](HWND pageOwner, bool showScrollBars) {
            return std::make_unique<WebPage>(pageOwner, showScrollBars);
        },
        ipcWindow);
}

WebPage* CreatePage(HWND owner, const char* address, PageFactory makePage, HWND ipcWindow) {
    auto block = std::make_unique<PageStartBlock>();
    block->owner = owner;
    block->ipcWindow = ipcWindow;
    block->address = address;
    block->makePage = std::move(makePage);
    const ScopedHandle ready(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!ready) {
        return nullptr;
    }
    block->readyEvent = ready.Get();
    // Started suspended so that the thread knows its own handle and id
    // before it runs.
    ScopedHandle thread(
        CreateThread(nullptr, 0, &PageThread, block.get(), CREATE_SUSPENDED, &block->threadId));
    if (!thread) {
        return nullptr;
    }
    block->thread = thread.Get();
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        TerminateThread(thread.Get(), 0);
        return nullptr;
    }
    WaitForSingleObject(ready.Get(), INFINITE);
    WebPage* const page = block->result;
    if (page != nullptr) {
        // The page thread closes the handle when its loop ends.
        thread.Take();
    }
    return page;
}

}  // namespace kts

#include "child/page_thread.h"

#include <oleidl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/win_handles.h"
#include "browser/ax_host.h"
#include "ipc/messages.h"
#include "ipc/senders.h"

namespace kts {

namespace {

using kts::ComPtr;
using kts::ScopedHandle;

// Where a page thread's start stands. The IPC thread waits a bounded time
// for it; the first of the two to move it on from Starting decides.
enum class StartState { Starting, Ready, Failed, Abandoned };

// Shared by the IPC thread and a new page thread; the last one frees it.
struct PageStartBlock {
    HWND owner = nullptr;
    // Told when the page ends; may be null.
    HWND ipcWindow = nullptr;
    // The first address, when there is one (a copy: the caller may have
    // stopped waiting by the time the page thread reads it).
    std::optional<std::string> address;
    kts::ScopedHandle readyEvent;
    // The new thread's own handle and id, set before it runs; the handle
    // belongs to the IPC thread until the start is Ready.
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    PageFactory makePage;
    WebPage* result = nullptr;
    std::atomic<StartState> state{StartState::Starting};
};

const char* AddressOf(const PageStartBlock& block) {
    return block.address ? block.address->c_str() : nullptr;
}

// The page thread's end of the start: Ready or Failed, unless the IPC
// thread has given up on it first.
bool Settle(PageStartBlock& block, StartState outcome) {
    StartState expected = StartState::Starting;
    const bool settled = block.state.compare_exchange_strong(expected, outcome);
    SetEvent(block.readyEvent.Get());
    return settled;
}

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
                PostPageMouse(page.OwnerWindow(), page.GetHWND());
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
    const std::unique_ptr<std::shared_ptr<PageStartBlock>> holder(
        static_cast<std::shared_ptr<PageStartBlock>*>(parameter));
    PageStartBlock* const block = holder->get();
    const char* const address = AddressOf(*block);
    std::unique_ptr<WebPage> page;
    try {
        AtlAxWinInit();
        page = block->makePage(block->owner, Contains(address, kScrollBarsMarker));
    } catch (...) {
        page.reset();
    }
    if (!page) {
        Settle(*block, StartState::Failed);
        return 0;
    }

    RECT rect = {};
    DWORD style = 0;
    DWORD exStyle = 0;
    const bool child = Contains(address, kChildPageMarker);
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
        Settle(*block, StartState::Failed);
        return 0;
    }
    if (child) {
        SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style));
    }
    if (page->Browser() != nullptr && address != nullptr) {
        NavigateTo(page->Browser(), WideFromAnsi(address).c_str());
    }
    // The page has its thread before anyone can see it, so that nothing
    // writes into a page whose window has already ended.
    page->SetThread(block->thread, block->threadId);
    const HWND ipcWindow = block->ipcWindow;
    block->result = page.get();
    if (!Settle(*block, StartState::Ready)) {
        // The IPC thread stopped waiting and keeps no trace of this page,
        // and its thread handle is not this thread's to close.
        DestroyWindow(window);
        page.reset();
        return 0;
    }

    RunPageLoop(*page);
    // However the window ended, the IPC window forgets the page before it
    // is deleted.
    if (ipcWindow != nullptr) {
        SendPageEnded(ipcWindow, page.get());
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
    auto block = std::make_shared<PageStartBlock>();
    block->owner = owner;
    block->ipcWindow = ipcWindow;
    if (address != nullptr) {
        block->address = address;
    }
    block->makePage = std::move(makePage);
    block->readyEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!block->readyEvent) {
        return nullptr;
    }
    auto handOver = std::make_unique<std::shared_ptr<PageStartBlock>>(block);
    // Started suspended so that the thread knows its own handle and id
    // before it runs.
    ScopedHandle thread(
        CreateThread(nullptr, 0, &PageThread, handOver.get(), CREATE_SUSPENDED, &block->threadId));
    if (!thread) {
        return nullptr;
    }
    block->thread = thread.Get();
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        TerminateThread(thread.Get(), 0);
        return nullptr;
    }
    // The thread frees its share of the block.
    handOver.release();
    WaitForSingleObject(block->readyEvent.Get(), kPageStartWaitMs);
    StartState expected = StartState::Starting;
    if (block->state.compare_exchange_strong(expected, StartState::Abandoned)) {
        // The page thread is stuck (its window's creation waits on a window
        // that does not answer): it destroys its page should it ever come.
        return nullptr;
    }
    WebPage* const page = expected == StartState::Ready ? block->result : nullptr;
    if (page != nullptr) {
        // The page thread closes the handle when its loop ends.
        thread.Take();
    }
    return page;
}

}  // namespace kts

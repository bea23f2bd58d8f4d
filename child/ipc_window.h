// The child process's IPC window: a hidden window on the main thread that
// the launcher talks to. It opens, closes and steers the pages, keeps their
// list, and ends the message loop once the owner window is gone.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace kts {

class WebPage;

// Checks once a second whether the owner window still exists.
constexpr UINT_PTR PARENT_CHECK_TIMER_ID = 1;
constexpr UINT kParentCheckPeriodMs = 1000;
// How long the IPC window waits for its owner to take a page's report.
constexpr UINT kOwnerReportWaitMs = 5000;

// A page that the IPC window knows, by the window it was created with.
struct ChildPage {
    HWND window = nullptr;
    // Owned by the page's thread, which removes the entry before it deletes
    // the page (WM_IPC_PAGE_ENDED).
    WebPage* page = nullptr;
};

// The child process's state. Only the IPC (main) thread touches
// pendingAddress and pages; the owner watcher reads the two windows.
struct ChildContext {
    std::atomic<HWND> ipcWindow{nullptr};
    // Owns new pages; while it exists the child stays.
    std::atomic<HWND> ownerWindow{nullptr};
    // The address of the next WM_IPC_OPEN_PAGE; empty: no address.
    std::string pendingAddress;
    // In order of creation.
    std::vector<ChildPage> pages;
};

// The one context of this process.
ChildContext& TheChildContext();

// Registers "ChildWeb_IWebBrowser2_Class" with the IPC window procedure.
bool RegisterIpcWindowClass(HINSTANCE instance);
// Creates the IPC window (a 1 x 1 pop-up that is never shown) with that
// name and stores it in the context; null on failure.
HWND CreateIpcWindow(HINSTANCE instance, const wchar_t* name);

}  // namespace kts

// The child process's IPC window: a hidden window on the main thread that
// the launcher talks to. It opens, closes and steers the pages, keeps their
// list, and ends the message loop once the owner window is gone.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "ipc/endpoints.h"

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

// The child process's state, owned by the child's entry for the whole run:
// the IPC window, the owner window, the stored address and the page list.
// Only the main thread, the IPC window's, touches the address and the list;
// the owner watcher reads the two windows from its own thread.
class IpcWindow final : private IpcWindowEndpoint {
public:
    // `owner` owns new pages; while it exists the child stays.
    explicit IpcWindow(HWND owner);
    // Destroys the window if it is still there.
    ~IpcWindow();
    IpcWindow(const IpcWindow&) = delete;
    IpcWindow& operator=(const IpcWindow&) = delete;

    // Registers "ChildWeb_IWebBrowser2_Class" and creates the window with
    // that name: a 1 x 1 pop-up that is never shown. False on failure.
    bool Create(HINSTANCE instance, const wchar_t* name);

    HWND Window() const { return window_.load(); }
    HWND OwnerWindow() const { return owner_.load(); }

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    bool OnOpenPageRequest(HWND newOwner, std::string address) override;
    void OnOpenPage(uintptr_t request) override;
    HWND OnNewPage(DWORD requesterProcessId) override;
    void OnClosePage(HWND page) override;
    void OnNavigate(HWND page, std::string address) override;
    void OnReload(HWND page) override;
    void OnSetOwner(HWND page, HWND owner) override;
    void OnPageEnded(const void* page) override;

    // Opens a page under the current owner and adds it to the list; its
    // window, or null when none could be opened.
    HWND OpenPage(const char* address);
    std::vector<ChildPage>::iterator FindPage(HWND window);

    // Owned: made by Create, destroyed by the owner check or this object.
    std::atomic<HWND> window_{nullptr};
    // Not owned: owns new pages; from the command line, or an open request.
    std::atomic<HWND> owner_;
    // The address of the next WM_IPC_OPEN_PAGE; empty: no address.
    std::string pendingAddress_;
    // In order of creation.
    std::vector<ChildPage> pages_;
};

}  // namespace kts

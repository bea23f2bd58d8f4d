// The client's page window: turns the browser's events into reports to the
// owner window (titles, addresses, links, scroll positions, command states),
// applies the navigation policy and carries out the page commands of the
// registered message "QVB.WM_IPC_HTMLWND_COMMAND".
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/win_handles.h"
#include "browser/event_sink.h"
#include "browser/web_browser.h"
#include "ipc/endpoints.h"

namespace kts {

// The page timer that fetches the title until the document gives one.
constexpr UINT_PTR CAPTION_TIMER_ID = 1002;
constexpr UINT kCaptionTimerPeriodMs = 300;

// Each DocumentComplete of any frame of any page of the process negates it
// and moves the control's top edge by it: a control that is moved lays out
// and paints its new document again, which a completed document otherwise
// may leave partly drawn. Only the movement matters, not its direction, so
// one value serves every page of the process.
extern std::atomic<int32_t> topNudge;

// The page window of the child process: one browser control in a window of
// its own, owned by the launcher or the game window and reporting to it.
class WebPage : public CWebBrowser, private PageEndpoint {
public:
    WebPage(HWND ownerWindow, bool showScrollBars);
    ~WebPage() override;

    // The address that HTMLWND_NAVIGATE_PENDING opens (ANSI code page). The
    // IPC thread writes it while the page thread may still read the last one.
    void SetPendingAddress(std::string address);
    std::string PendingAddress() const;
    const std::string& LastLink() const { return lastLink_; }

    // The thread that runs the page's loop; its handle is closed by that
    // thread when the loop ends.
    void SetThread(HANDLE handle, DWORD id) {
        threadHandle_ = handle;
        threadId_ = id;
    }
    HANDLE ThreadHandle() const { return threadHandle_; }
    DWORD ThreadId() const { return threadId_; }

    // Reports the link under a mouse click at a screen position when it
    // differs from the one reported last.
    void ReportLinkAt(int x, int y);

protected:
    LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* targetFrameName,
                           VARIANT* postData, VARIANT* headers, VARIANT_BOOL* cancel) override;
    void OnDocumentComplete(IDispatch* pDisp, VARIANT* url) override;
    void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* cancel, DWORD flags, BSTR urlContext,
                      BSTR url) override;
    void OnCommandStateChange(long command, VARIANT_BOOL enable) override;
    void OnNavigateComplete2(IDispatch* pDisp, VARIANT* url) override;
    void OnNcDestroy(HWND hwnd) override;
    void OnTimer(UINT_PTR id) override;

    // A top-level navigation to `url` is starting: the navigation policy.
    virtual void OnTopLevelNavigation(const wchar_t* url);
    // The top-level HTML document at `url` is complete: the servers page's
    // update metadata.
    virtual void OnTopLevelDocument(IHTMLDocument2* document, const wchar_t* url);

private:
    // The page commands.
    LRESULT OnGetBrowser(DWORD requesterProcessId) override;
    void OnGoBack() override;
    void OnGoForward() override;
    void OnReload() override;
    void OnGoHome() override;
    void OnNavigatePending() override;

    void Navigate(const wchar_t* url);
    void RestartCaptionTimer();
    void ReportScroll();
    // Takes the handler off the body it was set on.
    void DetachScrollHandler();

    // The body's onscroll handler, and the body it is set on.
    kts::ComPtr<EventSink> scrollSink_;
    kts::ComPtr<IHTMLElement2> scrollBody_;
    std::string lastLink_;
    mutable std::mutex pendingLock_;
    std::string pendingAddress_;  // guarded by pendingLock_
    HANDLE threadHandle_ = nullptr;
    DWORD threadId_ = 0;
};
}  // namespace kts

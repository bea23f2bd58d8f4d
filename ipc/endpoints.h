// The receiving side of the conversation in ipc/messages.h: for each kind of
// window that receives it, an interface with one method per message, given
// the message's payload decoded, and one Dispatch that decodes a message,
// checks its payload and calls the method. A window derives from its
// endpoint and hands each message to Dispatch before anything else; it never
// looks at a private message number or a copy-data block itself.
//
// A payload comes from another process and may be anything: one that fails
// its check (see payload.h) calls no method and is answered 0.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ipc/messages.h"

namespace kts {

// A window handle as it crosses the process boundary: its 32-bit value.
HWND WindowFromValue(uintptr_t value);

// The owner of pages: the launcher window, which the child's IPC window and
// the pages report to, and the game window, which the launcher hands the
// page to. Every method does nothing unless the window overrides it: the
// launcher and the game window leave most reports alone.
class PageOwnerEndpoint {
public:
    // True when `msg` is one of the owner's messages; `result` then holds
    // the answer. Everything else is the window's own.
    bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    ~PageOwnerEndpoint() = default;

    // WM_OPEN_START_PAGE, posted by start-up to the launcher.
    virtual void OnOpenStartPage() {}
    // WM_BROWSER_WINDOW_READY: the child's answer to an open request, with
    // the request's dwData; `page` is null when no page could be opened.
    virtual void OnPageReady(uintptr_t /*request*/, HWND /*page*/) {}
    // WM_START_PAGE_LOADED: the page's top-level document is complete.
    virtual void OnPageLoaded() {}
    // WM_ENTER_GAME: from the page, `page` null; from the launcher to the
    // game window, the page that has moved into it.
    virtual void OnEnterGame(HWND /*page*/) {}
    // PAGE_COPYDATA_TITLE and PAGE_COPYDATA_URL of `page`.
    virtual void OnPageTitle(HWND /*page*/, const std::u16string& /*title*/) {}
    virtual void OnPageUrl(HWND /*page*/, const std::u16string& /*url*/) {}
    // PAGE_COPYDATA_LINK: the link under a click, null once none is.
    virtual void OnPageLink(HWND /*page*/, const std::string* /*link*/) {}
    // WM_PAGE_NOTIFY kinds 0 and 1: the back or forward command's state.
    virtual void OnCommandState(HWND /*page*/, unsigned int /*kind*/, bool /*available*/) {}
    // WM_PAGE_NOTIFY kind 2: the scroll offsets, 16 bits each.
    virtual void OnPageScroll(uint16_t /*x*/, uint16_t /*y*/) {}
    // WM_PAGE_NOTIFY kind 3: a mouse button on the page.
    virtual void OnPageMouse(HWND /*page*/) {}
    // UPDATE_INFO_COPYDATA: a record of the right size whose two texts end
    // within their fields. True when it was taken (answered TRUE).
    virtual bool OnUpdateRecord(const UpdateInfo& /*record*/) { return false; }
    // WM_UPDATE_JUDGED: the worker of the update check is done.
    virtual void OnUpdateJudged() {}

private:
    // The copy-data reports, by their code.
    void TakeReport(WPARAM code, const COPYDATASTRUCT& block, HWND page, LRESULT* result);
};

// The child's IPC window: what the launcher, the pages of the child and any
// other process that knows the window ask of it.
class IpcWindowEndpoint {
public:
    // True when `msg` is one of the IPC window's messages; `result` then
    // holds the answer. A copy-data code it does not know is not one.
    bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    ~IpcWindowEndpoint() = default;

    // IPC_COPYDATA_OPEN_PAGE: open a page at `address` (empty: none) under
    // `newOwner`, or the current owner when null. True when taken (answered
    // TRUE).
    virtual bool OnOpenPageRequest(HWND newOwner, std::string address) = 0;
    // WM_IPC_OPEN_PAGE, from the IPC window itself: open the page and answer
    // the owner with `request` echoed.
    virtual void OnOpenPage(uintptr_t request) = 0;
    // WM_IPC_NEW_PAGE: a page with no address; its window, or null.
    virtual HWND OnNewPage(DWORD requesterProcessId) = 0;
    // WM_IPC_CLOSE_PAGE.
    virtual void OnClosePage(HWND page) = 0;
    // IPC_COPYDATA_NAVIGATE, IPC_COPYDATA_RELOAD and IPC_COPYDATA_SET_OWNER.
    virtual void OnNavigate(HWND page, std::string address) = 0;
    virtual void OnReload(HWND page) = 0;
    virtual void OnSetOwner(HWND page, HWND owner) = 0;
    // WM_IPC_PAGE_ENDED, from a page thread of the child: the page object
    // that ends. A value to compare, never to follow.
    virtual void OnPageEnded(const void* page) = 0;

private:
    // The copy-data requests, by their code.
    void TakeRequest(WPARAM code, const COPYDATASTRUCT& block, HWND window, LRESULT* result);
};

// A page window: the page commands of the registered message.
class PageEndpoint {
public:
    // True when `msg` is the registered page-command message, whatever its
    // command; `result` then holds the answer (0 for a value that is no
    // command).
    bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    ~PageEndpoint() = default;

    // HTMLWND_GET_BROWSER: the answer of the interface hand-off for a
    // requester in process `requesterProcessId`, or in this one for 0.
    virtual LRESULT OnGetBrowser(DWORD requesterProcessId) = 0;
    virtual void OnGoBack() = 0;
    virtual void OnGoForward() = 0;
    virtual void OnReload() = 0;
    virtual void OnGoHome() = 0;
    virtual void OnNavigatePending() = 0;
};

}  // namespace kts

// A top-level window that stands in for the owner of pages (the launcher):
// it implements the owner's endpoint, so that every report a page or the
// child sends it is decoded by the launcher's own Dispatch, and records each
// handler call as one readable line:
//   "loaded"                        WM_START_PAGE_LOADED
//   "title TEXT", "url TEXT"        PAGE_COPYDATA_TITLE, _URL
//   "link TEXT", "link <none>"      PAGE_COPYDATA_LINK, with a text or none
//   "update MD5|URL"                UPDATE_INFO_COPYDATA (taken: answered TRUE)
//   "update judged"                 WM_UPDATE_JUDGED
//   "notify KIND STATE"             WM_PAGE_NOTIFY kinds 0, 1 and 3 (3 with 0)
//   "notify 2 0 LPARAM"             WM_PAGE_NOTIFY scroll, its offsets as lParam
//   "enter game", "enter game page" WM_ENTER_GAME from a page, or with the page
//   "open start page"               WM_OPEN_START_PAGE
// With `page` set, a report from another window gets " <not from the page>"
// (" <not the page>" for a notice or a game entered). A payload that Dispatch
// refuses calls nothing and leaves no line.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/endpoints.h"
#include "tests/windows/test_support.h"

namespace kts::test {

class RecordingOwner final : private PageOwnerEndpoint {
public:
    // Where the owner's messages are handled: on the thread that makes it,
    // which pumps while it waits, or on a thread of the owner's own, for
    // pages that must reach their owner while the test's thread is busy.
    enum class Thread { Caller, Own };

    explicit RecordingOwner(Thread thread = Thread::Caller, RECT place = RECT{100, 80, 1380, 880});
    RecordingOwner(const RecordingOwner&) = delete;
    RecordingOwner& operator=(const RecordingOwner&) = delete;
    ~RecordingOwner();

    HWND Window() const { return window_; }

    // The page whose reports are expected; null: any sender.
    std::atomic<HWND> page{nullptr};

    struct Ready {
        WPARAM echo = 0;
        HWND page = nullptr;
        // Whether it came inside a send of this thread that was still waiting.
        bool insideOwnSend = false;
    };
    // WM_BROWSER_WINDOW_READY answers, and the lines above. Read and cleared
    // directly only with Thread::Caller; with Thread::Own use Lines().
    std::vector<Ready> ready;
    std::vector<std::string> seen;
    // Set while this thread waits in a send of its own to the child.
    bool sending = false;

    // A copy of the lines so far, safe from any thread.
    std::vector<std::string> Lines() const;
    // Pumps until a line starting with `prefix` has been seen `count` times.
    bool WaitForSeen(const std::string& prefix, size_t count = 1, DWORD timeoutMs = 30000,
                     KTS_WAIT_SITE_PARAMS);
    size_t CountSeen(const std::string& prefix) const;

private:
    // Makes the window on the calling thread.
    void Create(RECT place);
    void Add(std::string line);
    // " <not from the page>" (or `otherwise`) when `page` is not the one expected.
    std::string FromThePage(HWND page, const char* otherwise = " <not from the page>") const;

    void OnOpenStartPage() override;
    void OnPageReady(uintptr_t request, HWND page) override;
    void OnPageLoaded() override;
    void OnUpdateJudged() override;
    void OnEnterGame(HWND page) override;
    void OnPageTitle(HWND page, const std::u16string& title) override;
    void OnPageUrl(HWND page, const std::u16string& url) override;
    void OnPageLink(HWND page, const std::string* link) override;
    void OnCommandState(HWND page, unsigned int kind, bool available) override;
    void OnPageScroll(uint16_t x, uint16_t y) override;
    void OnPageMouse(HWND page) override;
    bool OnUpdateRecord(const UpdateInfo& record) override;

    mutable std::mutex lock_;
    // Made and destroyed on the owner's thread.
    std::unique_ptr<MessageWindow> holder_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

// Expected and actual lines side by side, each pair that differs marked "!".
std::string Diff(const std::vector<std::string>& expected, const std::vector<std::string>& actual);

}  // namespace kts::test

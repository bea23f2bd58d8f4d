// A top-level window that stands in for the owner of pages (the launcher):
// it records every report a page or the child sends it as one readable line,
// reading each copy-data payload with the checked readers, and answers
// copy-data. Lines:
//   "loaded W L"                  WM_START_PAGE_LOADED with its wParam, lParam
//   "title TEXT", "url TEXT"      PAGE_COPYDATA_TITLE, _URL
//   "link TEXT", "link <none>"    PAGE_COPYDATA_LINK, with a text or none
//   "copydata TEXT"               any other code, read as UTF-16
//   "update MD5|URL"              UPDATE_INFO_COPYDATA
//   "notify KIND HIGH [LPARAM]"   WM_PAGE_NOTIFY; the lParam for a scroll
// A text that fails its reader is "<bad>"; a text whose size is not its
// length and terminator gets " <size N>"; with `page` set, a report from
// another window gets " <not from the page>" (" <not the page>" for a
// notice).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/test_support.h"

namespace kts::test {

class RecordingOwner {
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
    static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void Record(UINT msg, WPARAM wParam, LPARAM lParam);
    HWND Create(RECT place);

    mutable std::mutex lock_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

// Expected and actual lines side by side, each pair that differs marked "!".
std::string Diff(const std::vector<std::string>& expected, const std::vector<std::string>& actual);

}  // namespace kts::test

/*
 * Records each report that reaches the owner endpoint as one text line, kept in a list guarded by
 * a mutex so tests can read it from any thread. The constructor either makes the window on the
 * calling thread, or starts a thread that makes it, signals an event and pumps messages until
 * WM_QUIT. The destructor posts that WM_QUIT and then joins the thread. Handlers append lines
 * through Add and tag senders other than the expected page. Diff sets expected and actual lines
 * side by side for a failure message.
 */
#include "tests/windows/recording_owner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

#include "ipc/messages.h"
#include "ipc/payload.h"

namespace kts::test {

RecordingOwner::RecordingOwner(Thread thread, RECT place) {
    if (thread == Thread::Caller) {
        Create(place);
        return;
    }
    // The constructor blocks on this event until the thread has set threadId_ and window_, so the
    // destructor and Window() see them; the 30-second limit makes a thread that never signals fail
    // the test instead of hanging it.
    const ScopedHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this, place, event = made.Get()] {
        Create(place);
        threadId_ = GetCurrentThreadId();
        SetEvent(event);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The window is destroyed here, on the thread that made it, once the loop ends.
        holder_.reset();
    });
    // The thread sets the event straight after making the window.
    EXPECT_EQ(WaitForSingleObject(made.Get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
}

RecordingOwner::~RecordingOwner() {
    if (thread_.joinable()) {
        // WM_QUIT makes GetMessageW return 0, which ends the pump loop so join can return.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
}

void RecordingOwner::Create(RECT place) {
    holder_ = std::make_unique<MessageWindow>(
        [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
            return Dispatch(msg, wParam, lParam, result);
        },
        WS_OVERLAPPEDWINDOW, place);
    window_ = holder_->Window();
}

std::vector<std::string> RecordingOwner::Lines() const {
    const std::lock_guard<std::mutex> hold(lock_);
    // Returns a copy taken under the lock, so a reader on another thread never sees the vector
    // while a push is under way.
    return seen;
}

size_t RecordingOwner::CountSeen(const std::string& prefix) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](const std::string& s) {
        return s.compare(0, prefix.size(), prefix) == 0;
    }));
}

bool RecordingOwner::WaitForSeen(const std::string& prefix, size_t count, DWORD timeoutMs,
                                 const char* waitFile, int waitLine) {
    // PumpUntil handles the caller's messages while it polls, so with Thread::Caller the reports
    // can arrive during the wait.
    return PumpUntil([&] { return CountSeen(prefix) >= count; }, timeoutMs, KTS_WAIT_SITE);
}

void RecordingOwner::Add(std::string line) {
    const std::lock_guard<std::mutex> hold(lock_);
    seen.push_back(std::move(line));
}

std::string RecordingOwner::FromThePage(HWND from, const char* otherwise) const {
    const HWND expected = page.load();
    // Empty when no page is expected or the sender is that page; with page set to one window, a
    // report from another gets `otherwise`.
    return expected != nullptr && from != expected ? otherwise : "";
}

void RecordingOwner::OnOpenStartPage() { Add("open start page"); }

void RecordingOwner::OnPageReady(uintptr_t request, HWND reported) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Goes into ready, not seen; insideOwnSend is true only while sending is set and InSendMessage
    // reports that a send is being handled.
    ready.push_back(Ready{request, reported, sending && InSendMessage() != FALSE});
}

void RecordingOwner::OnPageLoaded() { Add("loaded"); }

void RecordingOwner::OnUpdateJudged() { Add("update judged"); }

void RecordingOwner::OnEnterGame(HWND from) {
    if (from == nullptr) {
        Add("enter game");
    } else {
        Add(from == page.load() ? "enter game page" : "enter game <not the page>");
    }
}

void RecordingOwner::OnPageTitle(HWND from, const std::u16string& title) {
    Add("title " + Narrow(title) + FromThePage(from));
}

void RecordingOwner::OnPageUrl(HWND from, const std::u16string& url) {
    Add("url " + Narrow(url) + FromThePage(from));
}

void RecordingOwner::OnPageLink(HWND from, const std::string* link) {
    Add("link " + (link != nullptr ? *link : std::string("<none>")) + FromThePage(from));
}

void RecordingOwner::OnCommandState(HWND from, unsigned int kind, bool available) {
    Add("notify " + std::to_string(kind) + (available ? " 1" : " 0") +
        FromThePage(from, " <not the page>"));
}

void RecordingOwner::OnPageScroll(uint16_t x, uint16_t y) {
    // Puts y in the high half and x in the low half, so x=5, y=2 gives 2<<16 | 5 = 131077.
    const uint32_t offsets = (uint32_t{y} << 16) | x;
    Add("notify " + std::to_string(PAGE_NOTIFY_SCROLL) + " 0 " + std::to_string(offsets));
}

void RecordingOwner::OnPageMouse(HWND from) {
    Add("notify " + std::to_string(PAGE_NOTIFY_MOUSE) + " 0" +
        FromThePage(from, " <not the page>"));
}

bool RecordingOwner::OnUpdateRecord(const UpdateInfo& record) {
    const auto texts = ReadUpdateInfo(&record, sizeof(record));
    // A record that ReadUpdateInfo cannot read still leaves the line "update <bad>", and the
    // record is answered as taken.
    Add("update " + (texts ? Narrow(texts->md5) + "|" + Narrow(texts->updateUrl) : "<bad>"));
    return true;
}

std::string Diff(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    std::ostringstream out;
    // Runs to the longer list and fills the shorter side with "<nothing>", so an extra or a
    // missing line shows as a marked pair.
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const std::string e = i < expected.size() ? expected[i] : "<nothing>";
        const std::string a = i < actual.size() ? actual[i] : "<nothing>";
        out << (e == a ? "  " : "! ") << "expected: " << e << "\n"
            << "    actual: " << a << "\n";
    }
    return out.str();
}

}  // namespace kts::test

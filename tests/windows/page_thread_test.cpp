// Page threads against the stand-in browser control: CreatePage makes a page
// window on a thread of its own, shaped by the address's markers, opens the
// address, reports clicks to the owner and deletes the page when its window
// ends. The owner lives on a thread of its own that pumps, as the launcher
// does in its process, so that a child-style page can notify its parent
// while the creating thread waits.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>
#include <mshtml.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/win_handles.h"
#include "browser/web_page.h"
#include "child/page_thread.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "tests/windows/page_server.h"
#include "tests/windows/recording_owner.h"
#include "tools/browser_standin/standin_api.h"

namespace {

using kts::ComPtr;
using kts::ScopedHandle;
using kts::WebPage;

constexpr DWORD kWaitMs = 15000;
using kts::test::PageServer;

// What a test page saw on its own thread.
struct PageRecord {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> navigations;
    // The host flags of the first top-level document, or -1.
    long long hostFlags = -1;
    bool deleted = false;

    template <typename Done>
    bool WaitUntil(Done done) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(kWaitMs), done);
    }
};

// A page that records its top-level navigations, its document's host flags
// and its deletion; its control can be one that does not exist.
class TestPage final : public WebPage {
public:
    TestPage(HWND owner, bool scrollBars, std::shared_ptr<PageRecord> record, const wchar_t* progId)
        : WebPage(owner, scrollBars), record_(std::move(record)), progId_(progId) {}
    ~TestPage() override {
        const std::lock_guard<std::mutex> hold(record_->lock);
        record_->deleted = true;
        record_->changed.notify_all();
    }

protected:
    const wchar_t* ControlProgId() const override { return progId_; }
    void OnTopLevelNavigation(const wchar_t* url) override {
        const std::wstring wide = url != nullptr ? url : L"";
        const std::lock_guard<std::mutex> hold(record_->lock);
        record_->navigations.emplace_back(wide.begin(), wide.end());
        record_->changed.notify_all();
    }
    void OnTopLevelDocument(IHTMLDocument2* document, const wchar_t* /*url*/) override {
        ComPtr<standin::IStandinInspect> inspect;
        DWORD flags = 0;
        const bool read =
            document != nullptr &&
            SUCCEEDED(document->QueryInterface(standin::kIidInspect, inspect.PutVoid())) &&
            inspect && inspect->GetHostInfoFlags(&flags) == S_OK;
        const std::lock_guard<std::mutex> hold(record_->lock);
        if (read && record_->hostFlags < 0) {
            record_->hostFlags = flags;
        }
        record_->changed.notify_all();
    }

private:
    std::shared_ptr<PageRecord> record_;
    const wchar_t* progId_;
};

RECT Inset(RECT rect) {
    return RECT{rect.left + 160, rect.top + 166, rect.right - 160, rect.bottom - 89};
}

class PageThread : public ::testing::Test {
protected:
    // One page for every address the tests open.
    PageThread() {
        server_.SetFallback(
            "<html><head><title>Page</title></head><body><p>text</p></body></html>");
    }

    void TearDown() override {
        // Each page still open is closed and its thread waited for.
        for (auto& [window, thread] : open_) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(WaitForSingleObject(thread.Get(), kWaitMs), WAIT_OBJECT_0);
        }
    }

    WebPage* Open(const char* address, const wchar_t* progId = L"Shell.Explorer.2",
                  HWND owner = nullptr) {
        WebPage* page = kts::CreatePage(
            owner != nullptr ? owner : owner_.Window(), address,
            [this, progId](HWND pageOwner, bool scrollBars) -> std::unique_ptr<WebPage> {
                return std::make_unique<TestPage>(pageOwner, scrollBars, record_, progId);
            });
        if (page != nullptr) {
            // A handle of our own: the page thread closes the page's one.
            HANDLE thread = nullptr;
            DuplicateHandle(GetCurrentProcess(), page->ThreadHandle(), GetCurrentProcess(), &thread,
                            SYNCHRONIZE, FALSE, 0);
            open_.emplace_back(page->GetHWND(), ScopedHandle(thread));
        }
        return page;
    }
    // Closes the page opened last and waits for its thread.
    bool Close() {
        if (open_.empty()) {
            return false;
        }
        auto [window, thread] = std::move(open_.back());
        open_.pop_back();
        PostMessageW(window, WM_CLOSE, 0, 0);
        return WaitForSingleObject(thread.Get(), kWaitMs) == WAIT_OBJECT_0;
    }

    PageServer server_;
    // On a thread of its own: a page's window creation waits on its owner's
    // thread, and the test's thread waits for the page.
    kts::test::RecordingOwner owner_{kts::test::RecordingOwner::Thread::Own,
                                     RECT{70, 40, 970, 680}};
    std::shared_ptr<PageRecord> record_ = std::make_shared<PageRecord>();
    std::vector<std::pair<HWND, ScopedHandle>> open_;
};

// Pages made from several threads at once each get a working host: the
// window classes are registered and looked up while other threads do the same.
TEST_F(PageThread, PagesMadeFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 6;
    std::atomic<int> waiting{kThreads};
    std::vector<WebPage*> pages(kThreads, nullptr);
    std::vector<std::thread> makers;
    for (int i = 0; i < kThreads; ++i) {
        makers.emplace_back([&, i] {
            // All start together.
            for (--waiting; waiting > 0;) {
                std::this_thread::yield();
            }
            pages[i] = kts::CreatePage(owner_.Window(), nullptr);
        });
    }
    for (std::thread& maker : makers) {
        maker.join();
    }
    for (WebPage* page : pages) {
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->Browser(), nullptr);
        HANDLE thread = nullptr;
        DuplicateHandle(GetCurrentProcess(), page->ThreadHandle(), GetCurrentProcess(), &thread,
                        SYNCHRONIZE, FALSE, 0);
        open_.emplace_back(page->GetHWND(), ScopedHandle(thread));
    }
}

TEST_F(PageThread, PageWindowLivesOnItsOwnThread) {
    WebPage* page = Open(server_.Url("/start").c_str());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(IsWindow(page->GetHWND()));
    const DWORD windowThread = GetWindowThreadProcessId(page->GetHWND(), nullptr);
    EXPECT_NE(windowThread, GetCurrentThreadId());
    EXPECT_NE(windowThread, GetWindowThreadProcessId(owner_.Window(), nullptr));
    EXPECT_EQ(page->ThreadId(), windowThread);
    EXPECT_NE(page->Browser(), nullptr);
}

// The markers' effects, each address on its own page.
TEST_F(PageThread, MarkersChooseStyleRectangleAndScrollBars) {
    struct Case {
        const char* path;
        bool child;
        bool scrollBars;
    };
    const Case cases[] = {
        {"/plain", false, false},
        {"/game/server_list?id=1", false, true},
        {"/game?aschildxsd=1", true, false},
        {"/game/server_list?aschildxsd=1", true, true},
        // Case-sensitive markers.
        {"/game/SERVER_LIST?ASCHILDXSD=1", false, false},
    };
    RECT ownerWindow;
    RECT ownerClient;
    ASSERT_TRUE(GetWindowRect(owner_.Window(), &ownerWindow));
    ASSERT_TRUE(GetClientRect(owner_.Window(), &ownerClient));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        record_ = std::make_shared<PageRecord>();
        WebPage* page = Open(server_.Url(c.path).c_str());
        ASSERT_NE(page, nullptr);
        HWND window = page->GetHWND();
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
        RECT rect;
        ASSERT_TRUE(GetWindowRect(window, &rect));
        if (c.child) {
            EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_POPUP | WS_DISABLED),
                      WS_CHILD | WS_VISIBLE);
            EXPECT_EQ(exStyle & WS_EX_NOACTIVATE, 0);
            EXPECT_EQ(GetParent(window), owner_.Window());
            MapWindowPoints(nullptr, owner_.Window(), reinterpret_cast<POINT*>(&rect), 2);
            const RECT expected = Inset(ownerClient);
            EXPECT_EQ(std::make_pair(rect.left, rect.top),
                      std::make_pair(expected.left, expected.top));
            EXPECT_EQ(std::make_pair(rect.right, rect.bottom),
                      std::make_pair(expected.right, expected.bottom));
        } else {
            EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_POPUP | WS_DISABLED),
                      WS_POPUP | WS_DISABLED);
            EXPECT_EQ(exStyle & WS_EX_NOACTIVATE, WS_EX_NOACTIVATE);
            EXPECT_EQ(GetWindow(window, GW_OWNER), owner_.Window());
            const RECT expected = Inset(ownerWindow);
            EXPECT_EQ(std::make_pair(rect.left, rect.top),
                      std::make_pair(expected.left, expected.top));
            EXPECT_EQ(std::make_pair(rect.right, rect.bottom),
                      std::make_pair(expected.right, expected.bottom));
        }
        EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        ASSERT_TRUE(record_->WaitUntil([&] { return record_->hostFlags >= 0; }));
        EXPECT_EQ((record_->hostFlags & DOCHOSTUIFLAG_SCROLL_NO) == 0, c.scrollBars);
        EXPECT_TRUE(Close());
    }
}

TEST_F(PageThread, FirstNavigationOpensTheAddress) {
    const std::string address = server_.Url("/first?x=1");
    ASSERT_NE(Open(address.c_str()), nullptr);
    ASSERT_TRUE(record_->WaitUntil([&] { return !record_->navigations.empty(); }));
    EXPECT_EQ(record_->navigations.front(), address);
}

// A page opened without an address goes nowhere until told: the first
// navigation it makes is the one of its pending address.
TEST_F(PageThread, NoAddressNoNavigation) {
    WebPage* page = Open(nullptr);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->Browser(), nullptr);
    // Pop-up style and no scroll bars without an address.
    EXPECT_NE(GetWindowLongW(page->GetHWND(), GWL_STYLE) & WS_POPUP, 0);
    const std::string pending = server_.Url("/pending");
    page->SetPendingAddress(pending);
    PostMessageW(page->GetHWND(), kts::PageCommandMessage(), kts::HTMLWND_NAVIGATE_PENDING, 0);
    ASSERT_TRUE(record_->WaitUntil([&] { return !record_->navigations.empty(); }));
    EXPECT_EQ(record_->navigations, std::vector<std::string>{pending});
    ASSERT_TRUE(record_->WaitUntil([&] { return record_->hostFlags >= 0; }));
    EXPECT_NE(record_->hostFlags & DOCHOSTUIFLAG_SCROLL_NO, 0);
}

// Button messages for the page window or the control's own window are
// reported to the owner with the page window; others are not.
TEST_F(PageThread, ClicksAreReportedToTheOwner) {
    WebPage* page = Open(server_.Url("/click").c_str());
    ASSERT_NE(page, nullptr);
    HWND window = page->GetHWND();
    owner_.page = window;
    HWND inner = GetWindow(window, GW_CHILD);
    ASSERT_NE(inner, nullptr);
    // Posted in order: a report of an ignored message would come first.
    for (UINT msg : {static_cast<UINT>(WM_MOUSEMOVE), static_cast<UINT>(WM_MBUTTONDOWN),
                     static_cast<UINT>(WM_KEYDOWN)}) {
        PostMessageW(inner, msg, 0, MAKELPARAM(5, 5));
    }
    const UINT clicks[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                           WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    for (UINT msg : clicks) {
        PostMessageW(window, msg, 0, MAKELPARAM(5, 5));
        PostMessageW(inner, msg, 0, MAKELPARAM(5, 5));
    }
    const size_t expected = 2 * std::size(clicks);
    // The mouse reports: kind PAGE_NOTIFY_MOUSE, nothing in the high word.
    const std::string mouse = "notify " + std::to_string(kts::PAGE_NOTIFY_MOUSE) + " 0";
    ASSERT_TRUE(owner_.WaitForSeen(mouse, expected));
    // One more round trip through both threads before counting.
    SendMessageW(window, WM_NULL, 0, 0);
    SendMessageW(owner_.Window(), WM_NULL, 0, 0);
    std::vector<std::string> notices;
    for (const std::string& line : owner_.Lines()) {
        if (line.compare(0, mouse.size(), mouse) == 0) {
            notices.push_back(line);
        }
    }
    ASSERT_EQ(notices.size(), expected);
    for (const std::string& line : notices) {
        EXPECT_EQ(line, mouse) << "from the page's window";
    }
}

TEST_F(PageThread, ClosedWindowEndsThreadAndDeletesPage) {
    WebPage* page = Open(server_.Url("/close").c_str());
    ASSERT_NE(page, nullptr);
    HWND window = page->GetHWND();
    EXPECT_FALSE(record_->deleted);
    ASSERT_TRUE(Close());
    EXPECT_FALSE(IsWindow(window));
    const std::lock_guard<std::mutex> hold(record_->lock);
    EXPECT_TRUE(record_->deleted);
}

// A second page goes on when the first one is closed.
TEST_F(PageThread, ClosingOnePageLeavesTheOther) {
    WebPage* first = Open(server_.Url("/one").c_str());
    auto firstRecord = record_;
    record_ = std::make_shared<PageRecord>();
    WebPage* second = Open(server_.Url("/two").c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HWND secondWindow = second->GetHWND();
    std::swap(open_.front(), open_.back());
    ASSERT_TRUE(Close());
    EXPECT_TRUE(firstRecord->deleted);
    EXPECT_TRUE(IsWindow(secondWindow));
    EXPECT_FALSE(record_->deleted);
}

TEST_F(PageThread, FailuresReturnNullAndDeleteThePage) {
    struct Case {
        const char* name;
        const wchar_t* progId;
        bool deadOwner;
    };
    const Case cases[] = {
        {"control cannot be created", L"Kts.NoSuchControl.1", false},
        {"owner is not a window", L"Shell.Explorer.2", true},
    };
    HWND dead = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(dead, nullptr);
    DestroyWindow(dead);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record_ = std::make_shared<PageRecord>();
        // Returns at all: the ready event was signalled on the failure path.
        EXPECT_EQ(Open(server_.Url("/fail").c_str(), c.progId, c.deadOwner ? dead : nullptr),
                  nullptr);
        const std::lock_guard<std::mutex> hold(record_->lock);
        EXPECT_TRUE(record_->deleted);
        EXPECT_TRUE(record_->navigations.empty());
    }
}

}  // namespace

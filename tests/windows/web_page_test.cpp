// The page window against the stand-in browser control: the reports an
// owner window receives, the page commands, the link reports, the host's
// flags and command target, the error handler put into every frame, and
// creation failures. The owner is a plain window of the test that records
// every report; pages come from a small HTTP server in the test process.
// Page and owner share the test thread, so sent reports arrive at once and
// posted ones when the test pumps.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <exdisp.h>
#include <gtest/gtest.h>
#include <mshtml.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/win_handles.h"
#include "browser/script_errors.h"
#include "browser/web_page.h"
#include "ipc/interface_handoff.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "ipc/payload.h"
#include "ipc/senders.h"
#include "tests/windows/page_server.h"
#include "tests/windows/recording_owner.h"
#include "tests/windows/test_support.h"
#include "tools/browser_standin/standin_api.h"

namespace {

using kts::ComPtr;
using kts::WebPage;

// The bound of each wait in these tests.
constexpr DWORD kWaitMs = 15000;
using kts::test::Pages;
using kts::test::PageServer;

using kts::test::Diff;
using kts::test::Wide;
using standin::ExecutedScripts;

// A page whose protected hooks a test can reach, and whose control can be
// replaced by one that is not a browser.
class TestPage final : public WebPage {
public:
    // The name is kept as a pointer, not copied, so it must outlive the page; the tests pass
    // literals.
    TestPage(HWND owner, bool scrollBars, const wchar_t* progId = L"Shell.Explorer.2")
        : WebPage(owner, scrollBars), progId_(progId) {}
    using WebPage::OnCommandStateChange;

    // Answers of the page commands sent to the page inside its WM_CREATE,
    // before the control exists.
    std::vector<LRESULT> earlyAnswers;
    // Read in WM_CREATE, so it must be set before Create.
    bool sendEarly = false;

protected:
    // Returns the name given to the constructor; the creation-failure test passes names that make
    // no browser.
    const wchar_t* ControlProgId() const override { return progId_; }
    // Sending to its own window from its own thread calls the window procedure at once, so all six
    // answers are recorded before the base class handles WM_CREATE.
    LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_CREATE && sendEarly) {
            // Commands 0 through 5, one answer each; the test expects six zeros.
            for (WPARAM command : {0u, 1u, 2u, 3u, 4u, 5u}) {
                earlyAnswers.push_back(
                    ::SendMessageW(hwnd_, kts::PageCommandMessage(), command, 0));
            }
        }
        // The base class handles WM_CREATE only after the early commands.
        return WebPage::HandleWindowMessage(msg, wParam, lParam);
    }

private:
    const wchar_t* progId_;
};

using kts::test::Query;

// An empty pointer when there is no browser, the call fails or the document gives no
// IHTMLDocument2.
ComPtr<IHTMLDocument2> DocumentOf(IWebBrowser2* browser) {
    ComPtr<IDispatch> dispatch;
    if (browser == nullptr || FAILED(browser->get_Document(dispatch.Put()))) {
        return ComPtr<IHTMLDocument2>();
    }
    return Query<IHTMLDocument2>(dispatch.Get(), IID_IHTMLDocument2);
}

// The element with an id in a document, or null.
ComPtr<IDispatch> ElementById(IHTMLDocument2* document, const wchar_t* id) {
    // Looks the id up in document.all, passing it both as name and as index; an absent element
    // leaves the pointer empty.
    ComPtr<IHTMLElementCollection> all;
    ComPtr<IDispatch> item;
    if (document != nullptr && SUCCEEDED(document->get_all(all.Put())) && all) {
        VARIANT name;
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(id);
        all->item(name, name, item.Put());
        // Frees the string allocated for the id.
        VariantClear(&name);
    }
    return item;
}

RECT BoxOf(IDispatch* element) {
    // -1 on every side when the element is null, lacks IHTMLElement2 or gives no rectangle. The
    // box is in the client coordinates of the element's own document, so one inside a frame is
    // relative to that frame.
    RECT box = {-1, -1, -1, -1};
    const ComPtr<IHTMLElement2> element2 = Query<IHTMLElement2>(element, IID_IHTMLElement2);
    ComPtr<IHTMLRect> rect;
    if (element2 && SUCCEEDED(element2->getBoundingClientRect(rect.Put())) && rect) {
        rect->get_left(&box.left);
        rect->get_top(&box.top);
        rect->get_right(&box.right);
        rect->get_bottom(&box.bottom);
    }
    return box;
}

// Each test runs with OLE initialised on the test thread, a recording owner window on that thread,
// and pages opened through Open.
class Page : public ::testing::Test {
protected:
    // An ASSERT in SetUp skips the test body when initialisation fails.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override {
        // Pages go first, while OLE is still initialised, so their controls are released inside
        // the apartment.
        pages_.clear();
        // Each page window posted WM_QUIT at its end; take it off the queue.
        MSG msg;
        // GoogleTest runs every test on this thread, so a leftover WM_QUIT would be found by a
        // later test's check for the quit of its own page.
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        OleUninitialize();
    }

    // The page lives until TearDown or pages_.clear(); owner_.page names only the page opened last
    // and is null when its creation failed.
    TestPage* Open(bool scrollBars = false, const wchar_t* progId = L"Shell.Explorer.2") {
        pages_.push_back(std::make_unique<TestPage>(owner_.Window(), scrollBars, progId));
        TestPage* page = pages_.back().get();
        owner_.page = page->Create(owner_.Window(), RECT{0, 0, 600, 400});
        return page;
    }
    // Counts every "loaded" line since seen was last cleared, so two navigations without clearing
    // must wait for a count of 2.
    bool WaitForLoaded(size_t count = 1) {
        return kts::test::PumpUntil(
            [&] {
                size_t loaded = 0;
                for (const std::string& line : owner_.seen) {
                    loaded += line == "loaded" ? 1 : 0;
                }
                return loaded >= count;
            },
            kWaitMs);
    }
    // Waits until the line has been recorded and the queue is empty.
    bool WaitFor(const std::string& line) {
        // True when the line was recorded within kWaitMs.
        const bool found = kts::test::PumpUntil(
            [&] {
                for (const std::string& seen : owner_.seen) {
                    if (seen == line) {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        kts::test::PumpUntil([] { return true; }, 0);
        return found;
    }
    // The address is given in UTF-8 and converted to the wide form the browser takes.
    static void Go(WebPage* page, const std::string& url) {
        kts::NavigateTo(page->Browser(), Wide(url).c_str());
    }
    // Pumps the posted reports that are due.
    static void Settle() {
        // Dispatches only what is already queued, without the skin framework's filter and without
        // waiting; a message posted later is left, and a waiting WM_QUIT is removed too.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Built with the fixture, before SetUp runs; declared before pages_, so it is destroyed after
    // them.
    kts::test::RecordingOwner owner_{kts::test::RecordingOwner::Thread::Caller,
                                     RECT{0, 0, 640, 480}};
    // Pointers keep each page at one address while the vector grows, so a TestPage* from Open
    // stays valid after later calls to Open.
    std::vector<std::unique_ptr<TestPage>> pages_;
};

// Drops the location name that the caption timer may send before the
// document completes: the title arrives at whichever comes first.
std::vector<std::string> WithoutEarlyTitle(std::vector<std::string> seen, const std::string& t) {
    // Only the first pair of equal neighbours is cut, and only of t: {"title u", "url u", "title
    // Alpha", "title Alpha", "loaded"} loses its second "title Alpha", while a single one is kept.
    // The copy leaves owner_.seen as it was.
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] == t && seen[i - 1] == t) {
            seen.erase(seen.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return seen;
}

TEST_F(Page, TopLevelNavigationReportsTitleAddressLoadedScrollAndName) {
    PageServer server(Pages{{"/a.html", "<title>Alpha</title><p>alpha</p>"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    const std::string url = server.Url("/a.html");
    Go(page, url);
    // "loaded" comes first; the scroll report is awaited separately so that the whole sequence is
    // recorded before the comparison.
    ASSERT_TRUE(WaitForLoaded());
    ASSERT_TRUE(WaitFor("notify 2 0 0"));
    // Sent reports arrive during the call, posted ones when pumped: the
    // name of DocumentComplete comes before its posted loaded and scroll.
    const std::vector<std::string> expected = {
        "title " + url, "url " + url, "title Alpha", "loaded", "notify 2 0 0",
    };
    const auto seen = WithoutEarlyTitle(owner_.seen, "title Alpha");
    EXPECT_EQ(seen, expected) << Diff(expected, seen);
}

// The body's scroll handler outlives the page when the document does (as
// when another process still holds the page's browser): once the page is
// gone it is taken off the body, and a call that still reaches it does
// nothing.
TEST_F(Page, ScrollHandlerOutlivesThePageHarmlessly) {
    PageServer server(Pages{{"/a.html", "<title>Alpha</title><p>alpha</p>"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    Go(page, server.Url("/a.html"));
    ASSERT_TRUE(WaitForLoaded());
    ComPtr<IDispatch> dispatch;
    ComPtr<IHTMLDocument2> document;
    ComPtr<IHTMLElement> body;
    ComPtr<IHTMLElement2> body2;
    ASSERT_TRUE(SUCCEEDED(page->Browser()->get_Document(dispatch.Put())) && dispatch);
    ASSERT_TRUE(SUCCEEDED(dispatch->QueryInterface(IID_IHTMLDocument2, document.PutVoid())));
    ASSERT_TRUE(SUCCEEDED(document->get_body(body.Put())) && body);
    ASSERT_TRUE(SUCCEEDED(body->QueryInterface(IID_IHTMLElement2, body2.PutVoid())));
    VARIANT handler;
    VariantInit(&handler);
    // The handler is kept in this VARIANT, which holds its own reference, so it lives on after the
    // page is gone.
    ASSERT_TRUE(SUCCEEDED(body2->get_onscroll(&handler)));
    ASSERT_EQ(handler.vt, VT_DISPATCH);
    ASSERT_NE(handler.pdispVal, nullptr);

    pages_.clear();
    // Handles what the page's end posted; seen is then cleared so that only a report made after
    // the page is gone would count.
    Settle();
    owner_.seen.clear();
    VARIANT now;
    VariantInit(&now);
    ASSERT_TRUE(SUCCEEDED(body2->get_onscroll(&now)));
    // Either no dispatch at all or an empty one counts as taken off.
    EXPECT_TRUE(now.vt != VT_DISPATCH || now.pdispVal == nullptr) << "taken off the body";
    VariantClear(&now);
    DISPPARAMS none{};
    // Calls the kept handler directly, with no arguments, as the body would on a scroll.
    EXPECT_EQ(handler.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                       &none, nullptr, nullptr, nullptr),
              S_OK);
    Settle();
    EXPECT_TRUE(owner_.seen.empty()) << "no report from a page that is gone";
    // The handler's reference is released only at the end.
    VariantClear(&handler);
}

// A page gives back the apartment it took for its control: after the
// thread's own uninitialisation, a new one starts afresh.
TEST(PageApartment, GivenBackWhenThePageGoes) {
    // Stays E_FAIL when OleInitialize on the thread fails, so the check below fails too.
    HRESULT afresh = E_FAIL;
    bool created = false;
    // A thread of its own gives an apartment that no other test touched.
    std::thread thread([&] {
        if (FAILED(OleInitialize(nullptr))) {
            return;
        }
        {
            // Scoped so the page is destroyed before the thread's OleUninitialize.
            WebPage page(nullptr, false);
            created = page.Create(nullptr, RECT{0, 0, 200, 100}, L"", WS_POPUP, 0) != nullptr;
        }
        OleUninitialize();
        // CoInitializeEx gives S_OK only when the thread has no initialisation left, and S_FALSE
        // when one is still counted, so S_OK shows the page gave back all it took.
        afresh = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(afresh)) {
            CoUninitialize();
        }
    });
    thread.join();
    EXPECT_TRUE(created);
    EXPECT_EQ(afresh, S_OK) << "the page left no initialisation behind";
}

TEST_F(Page, CaptionTimerSendsTheNameOnceThenStops) {
    PageServer server(Pages{{"/a.html", "<title>Alpha</title>"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    Go(page, server.Url("/a.html"));
    ASSERT_TRUE(WaitForLoaded());
    owner_.seen.clear();
    // Another timer of the window is not the caption timer.
    ::SendMessageW(owner_.page, WM_TIMER, kts::CAPTION_TIMER_ID + 1, 0);
    // SendMessageW runs the timer handling before returning, so seen can be checked at once.
    EXPECT_TRUE(owner_.seen.empty());
    ::SendMessageW(owner_.page, WM_TIMER, kts::CAPTION_TIMER_ID, 0);
    EXPECT_EQ(owner_.seen, std::vector<std::string>{"title Alpha"});
    // A running timer fires until the name has been sent, then is killed.
    owner_.seen.clear();
    // Starts the caption timer again, as a running one, with the page's own period.
    SetTimer(owner_.page, kts::CAPTION_TIMER_ID, kts::kCaptionTimerPeriodMs, nullptr);
    ASSERT_TRUE(kts::test::PumpUntil([&] { return !owner_.seen.empty(); }, kWaitMs));
    // KillTimer fails for a timer that no longer exists, so false shows the page killed it after
    // sending the name.
    EXPECT_FALSE(KillTimer(owner_.page, kts::CAPTION_TIMER_ID));
    EXPECT_EQ(owner_.seen, std::vector<std::string>{"title Alpha"});
}

TEST_F(Page, FramesSendNothingButEachDocumentCompleteMovesTheControl) {
    PageServer server(Pages{{"/top.html", "<title>Top</title><iframe src=/f1.html></iframe>"},
                            {"/f1.html", "<title>F1</title><iframe src=/f2.html></iframe>"},
                            {"/f2.html", "<title>F2</title>two"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    // Sampled before the navigation; the value after three DocumentComplete events is compared
    // with it.
    const int32_t before = kts::topNudge.load();
    const std::string url = server.Url("/top.html");
    Go(page, url);
    ASSERT_TRUE(WaitForLoaded());
    ASSERT_TRUE(WaitFor("notify 2 0 0"));
    const std::vector<std::string> expected = {
        "title " + url, "url " + url, "title Top", "loaded", "notify 2 0 0",
    };
    const auto seen = WithoutEarlyTitle(owner_.seen, "title Top");
    EXPECT_EQ(seen, expected) << Diff(expected, seen);
    // Three DocumentComplete events: two frames and the top level.
    EXPECT_EQ(kts::topNudge.load(), -before);
    // The control's top is expected at the opposite of the nudge that the last DocumentComplete
    // left.
    long top = 0;
    ASSERT_EQ(page->Browser()->get_Top(&top), S_OK);
    EXPECT_EQ(top, -kts::topNudge.load());
}

TEST_F(Page, CommandStateChangeReportsBackAndForwardOnly) {
    struct Case {
        long command;
        VARIANT_BOOL enable;
        const char* expected;  // null: nothing sent
    };
    // Forward reports with 1 and back with 0, the second number the enable state; the update
    // command and an unknown command report nothing.
    const Case cases[] = {
        {CSC_NAVIGATEFORWARD, VARIANT_TRUE, "notify 1 1"},
        {CSC_NAVIGATEFORWARD, VARIANT_FALSE, "notify 1 0"},
        {CSC_NAVIGATEBACK, VARIANT_TRUE, "notify 0 1"},
        {CSC_NAVIGATEBACK, VARIANT_FALSE, "notify 0 0"},
        {CSC_UPDATECOMMANDS, VARIANT_TRUE, nullptr},
        {CSC_UPDATECOMMANDS, VARIANT_FALSE, nullptr},
        {7, VARIANT_TRUE, nullptr},
    };
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    for (const Case& c : cases) {
        owner_.seen.clear();
        // Called directly, with no pumping, so only reports made during the call are recorded.
        page->OnCommandStateChange(c.command, c.enable);
        const std::vector<std::string> expected = c.expected != nullptr
                                                      ? std::vector<std::string>{c.expected}
                                                      : std::vector<std::string>{};
        EXPECT_EQ(owner_.seen, expected) << c.command << " " << c.enable;
    }
}

TEST_F(Page, PageCommandsMoveThroughHistoryReloadAndOpenThePendingAddress) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"},
                            {"/b.html", "<title>B</title>b"},
                            {"/c.html", "<title>C</title>c"},
                            {"/home.html", "<title>H</title>h"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    const UINT command = kts::PageCommandMessage();
    ASSERT_NE(command, 0u);
    const std::string a = server.Url("/a.html");
    const std::string b = server.Url("/b.html");
    const std::string c = server.Url("/c.html");
    Go(page, a);
    // seen is not cleared between the two navigations, so this wait counts two "loaded" lines.
    ASSERT_TRUE(WaitForLoaded(1));
    Go(page, b);
    ASSERT_TRUE(WaitForLoaded(2));
    // Opened later by the HTMLWND_NAVIGATE_PENDING case.
    page->SetPendingAddress(c);

    struct Case {
        WPARAM wParam;
        std::string url;  // the address that the command opens
    };
    // Run in order, each step starting where the previous one left the history: back from b to a,
    // forward to b again, two reloads of b, then c and the start page.
    const Case cases[] = {
        {kts::HTMLWND_GO_BACK, a},          {kts::HTMLWND_GO_FORWARD, b},
        {kts::HTMLWND_RELOAD, b},           {MAKEWPARAM(kts::HTMLWND_RELOAD, 1), b},
        {kts::HTMLWND_NAVIGATE_PENDING, c}, {kts::HTMLWND_GO_HOME, server.Url("/home.html")},
    };
    // GoHome opens Internet Explorer's "Start Page": point it at this server
    // for the test and put the prefix's own value back afterwards.
    HKEY opened = nullptr;
    // Opens the key under the current user, making it when it is missing.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Main", 0,
                              nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    const kts::ScopedRegKey main(opened);
    wchar_t saved[2048] = {};
    // One wchar_t short of the zeroed buffer, so a stored value without its terminating null still
    // ends in one.
    DWORD savedSize = sizeof(saved) - sizeof(wchar_t);
    const bool hadStartPage =
        RegQueryValueExW(main.Get(), L"Start Page", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(saved), &savedSize) == ERROR_SUCCESS;
    // The size counts the terminating null, in bytes: L"ab" is (2 + 1) * 2 = 6 bytes.
    auto setStartPage = [&](const wchar_t* value) {
        RegSetValueExW(main.Get(), L"Start Page", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    };
    setStartPage(Wide(server.Url("/home.html")).c_str());
    // The destructor puts the value back on every exit, an ASSERT's early return included;
    // declared after main, it runs before the key is closed.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] {
        if (hadStartPage) {
            setStartPage(saved);
        } else {
            RegDeleteValueW(main.Get(), L"Start Page");
        }
    }};
    for (const Case& k : cases) {
        owner_.seen.clear();
        // Posted, not sent, so the command is handled while WaitFor pumps.
        ASSERT_TRUE(PostMessageW(owner_.page, command, k.wParam, 0));
        // A diff against an empty list prints everything recorded.
        ASSERT_TRUE(WaitFor("url " + k.url)) << k.wParam << "\n" << Diff({}, owner_.seen);
    }
    // Not command 0, and not a command at all: nothing happens.
    for (WPARAM wParam : {static_cast<WPARAM>(MAKEWPARAM(0, 1)), static_cast<WPARAM>(6),
                          static_cast<WPARAM>(0xFFFF)}) {
        owner_.seen.clear();
        // Each is answered 0; the pump below never succeeds and only gives any navigation it might
        // have started 200 ms to report.
        EXPECT_EQ(::SendMessageW(owner_.page, command, wParam, 0), 0) << wParam;
        kts::test::PumpUntil([] { return false; }, 200);
        EXPECT_TRUE(owner_.seen.empty()) << wParam << "\n" << Diff({}, owner_.seen);
    }
}

TEST_F(Page, CommandsBeforeTheControlExistsAreIgnored) {
    pages_.push_back(std::make_unique<TestPage>(owner_.Window(), false));
    TestPage* page = pages_.back().get();
    // Set before Create so the page's WM_CREATE sends the six commands before its control exists.
    page->sendEarly = true;
    owner_.page = page->Create(owner_.Window(), RECT{0, 0, 300, 200});
    ASSERT_NE(owner_.page, nullptr);
    EXPECT_EQ(page->earlyAnswers, std::vector<LRESULT>(6, 0));
    ASSERT_TRUE(page->Browser() != nullptr);
    READYSTATE state = READYSTATE_COMPLETE;
    ASSERT_EQ(page->Browser()->get_ReadyState(&state), S_OK);
    // An untouched control: none of the early commands started a navigation.
    EXPECT_EQ(state, READYSTATE_UNINITIALIZED);
    EXPECT_TRUE(owner_.seen.empty()) << Diff({}, owner_.seen);
}

TEST_F(Page, GetBrowserInProcessGivesAStreamForAnotherThread) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    const std::string url = server.Url("/a.html");
    Go(page, url);
    ASSERT_TRUE(WaitForLoaded());
    // A request that no thread of this process announced is what any other
    // process can send: it gets no stream, whose reference nobody would free.
    EXPECT_EQ(kts::SendGetBrowser(owner_.page, 0), 0);
    // Two announced requests: two streams, each giving its own proxy once;
    // an announcement answers one request only, and its answer is taken once.
    for (int round = 0; round < 2; ++round) {
        // Filled from the announcement and handed to the other thread, which releases it.
        IStream* stream = nullptr;
        {
            kts::AnnouncedRequest announced(owner_.page, 0);
            const LRESULT answer = kts::SendGetBrowser(owner_.page, 0);
            EXPECT_NE(answer, 0);
            EXPECT_EQ(kts::SendGetBrowser(owner_.page, 0), 0);
            stream = reinterpret_cast<IStream*>(announced.Take());
            EXPECT_EQ(reinterpret_cast<LRESULT>(stream), answer) << "the answer is kept";
            EXPECT_EQ(announced.Take(), 0);
        }
        ASSERT_NE(stream, nullptr);
        std::atomic<bool> done{false};
        std::wstring location;
        // Stays E_PENDING if the thread never reached the unmarshalling.
        HRESULT unmarshalled = E_PENDING;
        std::thread other([&] {
            // A multithreaded apartment, so calls through the proxy cross to the page's
            // single-threaded apartment on the test thread.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            {
                ComPtr<IWebBrowser2> browser;
                // Releases the stream whether or not it succeeds, so each stream serves one
                // unmarshalling.
                unmarshalled =
                    CoGetInterfaceAndReleaseStream(stream, IID_IWebBrowser2, browser.PutVoid());
                BSTR text = nullptr;
                if (browser && SUCCEEDED(browser->get_LocationURL(&text)) && text != nullptr) {
                    location = text;
                }
                // SysFreeString accepts null.
                SysFreeString(text);
            }
            CoUninitialize();
            done = true;
        });
        // The call through the proxy runs on this, the page's thread.
        const bool finished = kts::test::PumpUntil([&] { return done.load(); }, kWaitMs);
        // Joined only after the pump: without it, the call through the proxy would wait on this
        // thread's queue and the join would not return.
        other.join();
        ASSERT_TRUE(finished);
        EXPECT_EQ(unmarshalled, S_OK);
        EXPECT_EQ(location, Wide(url));
    }
}

// The browser goes only to a process this one announced, the owner's (here
// this one) as much as a stranger's: an unannounced process id gets nothing
// duplicated into it, and no reference is made for it.
TEST_F(Page, GetBrowserAnswersOnlyAnnouncedRequests) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    Go(page, server.Url("/a.html"));
    ASSERT_TRUE(WaitForLoaded());
    // Another process, alive while it is asked for: this binary with the
    // child's switches waits while the owner window exists.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The form test_main's SilentChild takes: four arguments, the third carrying the owner window
    // in decimal. It lives until that window is gone, or until the Process destructor ends it.
    const kts::test::Process other = kts::test::Start(
        L"\"" + std::wstring(self) + L"\" -ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=" +
        std::to_wstring(reinterpret_cast<uintptr_t>(owner_.Window())) +
        L" -ChildIPCWndName=IPC:other");
    ASSERT_TRUE(other.handle);
    EXPECT_EQ(kts::SendGetBrowser(owner_.page, other.id), 0) << "a stranger's process";
    EXPECT_EQ(kts::SendGetBrowser(owner_.page, GetCurrentProcessId()), 0)
        << "the owner's process, unannounced";
    kts::AnnouncedRequest announced(owner_.page, GetCurrentProcessId());
    // The answer to an announced request is read as a handle to a section, which
    // UnmarshalFromSection turns into a proxy.
    const auto section =
        reinterpret_cast<HANDLE>(kts::SendGetBrowser(owner_.page, GetCurrentProcessId()));
    ASSERT_NE(section, nullptr) << "the owner's process, announced";
    EXPECT_EQ(reinterpret_cast<HANDLE>(announced.Take()), section);
    ComPtr<IWebBrowser2> browser;
    EXPECT_EQ(kts::UnmarshalFromSection(section, IID_IWebBrowser2, browser.PutVoid()), S_OK);
}

TEST_F(Page, LinkUnderAClickIsReportedWhenItChanges) {
    PageServer server(
        Pages{{"/links.html",
               "<html><body><a id=text href=/t.html>text link</a><br>"
               "<a id=pic href=/pic.html><img id=img width=40 height=30></a>"
               "<img id=map usemap=#m width=100 height=40>"
               "<map name=m><area id=area1 href=/area1.html coords=0,0,50,40></map>"
               "<p id=plain>plain text</p>"
               "<iframe id=frame src=/inner.html width=200 height=100></iframe></body></html>"},
              {"/inner.html", "<a id=inner href=/deep.html>deep</a>"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    Go(page, server.Url("/links.html"));
    ASSERT_TRUE(WaitForLoaded());
    const ComPtr<IHTMLDocument2> document = DocumentOf(page->Browser());
    ASSERT_TRUE(document);
    // The centre of the box, moved by offset, from the page's client coordinates to the screen:
    // box {10, 20, 50, 40} with no offset is client point (30, 30).
    auto screenPoint = [&](RECT box, POINT offset = {0, 0}) {
        POINT point = {offset.x + (box.left + box.right) / 2,
                       offset.y + (box.top + box.bottom) / 2};
        ClientToScreen(owner_.page, &point);
        return point;
    };
    // The frame's box gives the offset for points inside it, whose boxes are relative to the
    // frame's own document.
    const RECT frameBox = BoxOf(ElementById(document.Get(), L"frame").Get());
    ComPtr<IWebBrowser2> frameBrowser =
        Query<IWebBrowser2>(ElementById(document.Get(), L"frame").Get(), IID_IWebBrowser2);
    ASSERT_TRUE(frameBrowser);
    const RECT innerBox = BoxOf(ElementById(DocumentOf(frameBrowser.Get()).Get(), L"inner").Get());
    const RECT mapBox = BoxOf(ElementById(document.Get(), L"map").Get());
    // The area's coordinates 0,0,50,40 are relative to the image, so its box starts at the image's
    // corner.
    const RECT areaBox = {mapBox.left, mapBox.top, mapBox.left + 50, mapBox.top + 40};

    struct Case {
        const char* what;
        POINT at;
        const char* expected;  // null: nothing sent
    };
    // Order matters: a repeat of the same link, or of no link, reports nothing, since only a
    // change is reported.
    const Case cases[] = {
        {"text link", screenPoint(BoxOf(ElementById(document.Get(), L"text").Get())),
         "link /t.html"},
        {"same link again", screenPoint(BoxOf(ElementById(document.Get(), L"text").Get())),
         nullptr},
        {"beside any link", screenPoint(BoxOf(ElementById(document.Get(), L"plain").Get())),
         "link <none>"},
        {"beside again", screenPoint(BoxOf(ElementById(document.Get(), L"plain").Get())), nullptr},
        {"image in an anchor", screenPoint(BoxOf(ElementById(document.Get(), L"img").Get())),
         "link /pic.html"},
        {"image-map area", screenPoint(areaBox), "link /area1.html"},
        {"link in an iframe", screenPoint(innerBox, POINT{frameBox.left, frameBox.top}),
         "link /deep.html"},
    };
    const std::string origin = server.Url("");
    for (const Case& c : cases) {
        owner_.seen.clear();
        // Nothing is pumped, so only reports made during the call are compared.
        page->ReportLinkAt(c.at.x, c.at.y);
        std::vector<std::string> expected;
        if (c.expected != nullptr) {
            std::string line = c.expected;
            if (line != "link <none>") {
                line = "link " + origin + line.substr(5);
            }
            expected.push_back(line);
        }
        EXPECT_EQ(owner_.seen, expected) << c.what << "\n" << Diff(expected, owner_.seen);
    }
}

TEST_F(Page, HostFlagsFollowThePageCreatedLast) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"}});
    constexpr DWORD kBase = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_THEME;
    struct Case {
        std::vector<bool> created;  // scroll bars of each page, in order of creation
        DWORD expected;             // flags of every page's next document
    };
    // Every page's next document follows the page made last: one without scroll bars made after
    // one with them gives both SCROLL_NO.
    const Case cases[] = {
        {{true}, kBase},
        {{false}, kBase | DOCHOSTUIFLAG_SCROLL_NO},
        {{true, false}, kBase | DOCHOSTUIFLAG_SCROLL_NO},
        {{false, true}, kBase},
    };
    for (const Case& c : cases) {
        std::vector<TestPage*> created;
        for (bool scrollBars : c.created) {
            created.push_back(Open(scrollBars));
            ASSERT_TRUE(created.back()->Browser() != nullptr);
        }
        size_t loads = 0;
        for (TestPage* page : created) {
            owner_.seen.clear();
            Go(page, server.Url("/a.html"));
            ASSERT_TRUE(WaitForLoaded());
            ++loads;
            const ComPtr<IHTMLDocument2> document = DocumentOf(page->Browser());
            const ComPtr<standin::IStandinInspect> inspect =
                Query<standin::IStandinInspect>(document.Get(), standin::kIidInspect);
            ASSERT_TRUE(inspect);
            DWORD flags = 0;
            EXPECT_EQ(inspect->GetHostInfoFlags(&flags), S_OK);
            EXPECT_EQ(flags, c.expected) << c.created.size() << " pages, page " << loads;
        }
        // Ends the case's pages, so the next case starts with none.
        pages_.clear();
    }
}

TEST(PageHost, CommandTargetAnswersOnlyTheScriptErrorCommand) {
    constexpr GUID kDocHostCommandHandler = {
        0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
    constexpr GUID kOtherGroup = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
    // The creation reference is dropped once the target holds its own, so the target keeps the
    // host alive.
    auto* host = new kts::MyAxHostWindowEx();
    ComPtr<IOleCommandTarget> target =
        Query<IOleCommandTarget>(static_cast<IOleClientSite*>(host), IID_IOleCommandTarget);
    host->Release();
    ASSERT_TRUE(target);
    // One identity with the host's other interfaces.
    EXPECT_EQ(Query<IUnknown>(target.Get(), IID_IUnknown).Get(),
              Query<IUnknown>(Query<IDocHostUIHandler>(target.Get(), IID_IDocHostUIHandler).Get(),
                              IID_IUnknown)
                  .Get());

    struct Case {
        const GUID* group;
        DWORD id;
        HRESULT exec;
        bool setsTrue;
        HRESULT status;
    };
    // Only the script-error command in the command-handler group is carried out; another command
    // in that group or another group is an unknown group, a null group is not supported, and
    // QueryStatus answers every one with an error.
    const Case cases[] = {
        {&kDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, S_OK, true, OLECMDERR_E_UNKNOWNGROUP},
        {&kDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR + 1, OLECMDERR_E_UNKNOWNGROUP, false,
         OLECMDERR_E_UNKNOWNGROUP},
        {&kOtherGroup, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_UNKNOWNGROUP, false,
         OLECMDERR_E_UNKNOWNGROUP},
        {nullptr, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_NOTSUPPORTED, false,
         OLECMDERR_E_NOTSUPPORTED},
        {nullptr, 0, OLECMDERR_E_NOTSUPPORTED, false, OLECMDERR_E_NOTSUPPORTED},
    };
    for (const Case& c : cases) {
        VARIANT out;
        // Filled with VT_I4 77 beforehand, so any write to out shows.
        out.vt = VT_I4;
        out.lVal = 77;
        EXPECT_EQ(target->Exec(c.group, c.id, 0, nullptr, &out), c.exec) << c.id;
        if (c.setsTrue) {
            EXPECT_EQ(out.vt, VT_BOOL);
            EXPECT_EQ(out.boolVal, VARIANT_TRUE);
        } else {
            EXPECT_EQ(out.vt, VT_I4) << "left untouched";
            EXPECT_EQ(out.lVal, 77);
        }
        // 0x5a in cmdf shows whether QueryStatus wrote to it.
        OLECMD command = {c.id, 0x5a};
        EXPECT_EQ(target->QueryStatus(c.group, 1, &command, nullptr), c.status) << c.id;
        EXPECT_EQ(command.cmdf, 0x5au) << "fills in nothing";
    }
    // A null result for the one command that is carried out gives E_POINTER.
    EXPECT_EQ(target->Exec(&kDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr),
              E_POINTER);
}

TEST(PageHost, HostInfoKeepsTheCallersFieldsAndSetsTheSize) {
    auto* host = new kts::MyAxHostWindowEx();
    // The shared scroll-bar value is saved and put back at the end; EXPECT failures do not return,
    // so the restore always runs.
    const uint8_t saved = kts::hostShowScrollBars.load();
    for (const uint8_t scrollBars : {uint8_t{0}, uint8_t{1}}) {
        kts::hostShowScrollBars = scrollBars;
        DOCHOSTUIINFO info{};
        // The caller's flag, double-click setting and CSS pointer must come back unchanged, with
        // the host's flags added to the first.
        info.dwFlags = DOCHOSTUIFLAG_DIALOG;
        info.dwDoubleClick = DOCHOSTUIDBLCLK_SHOWCODE;
        wchar_t css[] = L"body{}";
        info.pchHostCss = css;
        EXPECT_EQ(host->GetHostInfo(&info), S_OK);
        EXPECT_EQ(info.cbSize, 20u);
        EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER |
                                                   DOCHOSTUIFLAG_THEME |
                                                   (scrollBars ? 0 : DOCHOSTUIFLAG_SCROLL_NO)));
        EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_SHOWCODE));
        EXPECT_EQ(info.pchHostCss, css);
        EXPECT_EQ(info.pchHostNS, nullptr);
    }
    kts::hostShowScrollBars = saved;
    host->Release();
}

TEST_F(Page, ErrorHandlerReachesEveryFrameItMayAndTheHostSilencesTheRest) {
    PageServer server(Pages{{"/far.html", "distant"}});
    // The distant frame is served by the other server under the host name "localhost", a different
    // site from the top document's.
    PageServer site(Pages{
        {"/top.html",
         "<title>T</title><iframe id=one src=/l1.html></iframe>"
         "<iframe id=distant src=\"" +
             server.Url("/far.html", "localhost") + "\"></iframe>"},
        {"/l1.html", "<iframe src=/l2.html></iframe>"},
        {"/l2.html", "<iframe src=/l3.html></iframe>"},
        {"/l3.html", "<title>deep</title>three"},
    });
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    Go(page, site.Url("/top.html"));
    ASSERT_TRUE(WaitForLoaded());
    // One injection is the handler script followed by a newline.
    const std::wstring handler = std::wstring(kts::kErrorHandlerScript) + L"\n";
    const ComPtr<IHTMLDocument2> top = DocumentOf(page->Browser());
    ASSERT_TRUE(top);
    ComPtr<IHTMLWindow2> window;
    ASSERT_EQ(top->get_parentWindow(window.Put()), S_OK);
    // Every NavigateComplete2 re-runs the injection over the whole tree:
    // the top level's own and one for each of the four frames.
    const std::wstring topScripts = ExecutedScripts(window.Get());
    EXPECT_NE(topScripts.find(handler), std::wstring::npos) << topScripts.size();
    // How many injections ran depends on event timing, but the record holds only whole copies of
    // the handler.
    EXPECT_EQ(topScripts.size() % handler.size(), 0u);

    // Down the frames to the third level.
    ComPtr<IHTMLDocument2> document = DocumentOf(
        Query<IWebBrowser2>(ElementById(top.Get(), L"one").Get(), IID_IWebBrowser2).Get());
    // l1, l2 and l3 are the three levels, each reached as the first frame of the one above.
    for (int level = 1; level <= 3; ++level) {
        ASSERT_TRUE(document) << level;
        ComPtr<IHTMLWindow2> frameWindow;
        ASSERT_EQ(document->get_parentWindow(frameWindow.Put()), S_OK);
        const std::wstring scripts = ExecutedScripts(frameWindow.Get());
        EXPECT_NE(scripts.find(handler), std::wstring::npos) << "level " << level;
        // The third level has no frames, so the walk stops there.
        if (level == 3) {
            break;
        }
        ComPtr<IHTMLFramesCollection2> frames;
        ASSERT_EQ(document->get_frames(frames.Put()), S_OK);
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = 0;
        VARIANT item;
        VariantInit(&item);
        ASSERT_EQ(frames->item(&index, &item), S_OK);
        // A frames item that is not a dispatch gives an empty pointer and fails the assertion
        // below.
        ComPtr<IHTMLWindow2> child =
            Query<IHTMLWindow2>(item.vt == VT_DISPATCH ? item.pdispVal : nullptr, IID_IHTMLWindow2);
        VariantClear(&item);
        ASSERT_TRUE(child);
        document = ComPtr<IHTMLDocument2>();
        ASSERT_EQ(child->get_document(document.Put()), S_OK);
    }
    // The frame of another site is reached only through its element's
    // browser, which the page does not use: it has no handler.
    const ComPtr<IHTMLDocument2> distant = DocumentOf(
        Query<IWebBrowser2>(ElementById(top.Get(), L"distant").Get(), IID_IWebBrowser2).Get());
    ASSERT_TRUE(distant);
    ComPtr<IHTMLWindow2> distantWindow;
    ASSERT_EQ(distant->get_parentWindow(distantWindow.Put()), S_OK);
    // No script ran in that frame at all.
    EXPECT_EQ(ExecutedScripts(distantWindow.Get()), L"");
}

TEST_F(Page, ScriptErrorsShowNoDialogInAnyFrame) {
    PageServer server(Pages{{"/far.html", "<script>throw 1</script>distant"}});
    PageServer site(Pages{
        {"/top.html",
         "<title>T</title><script>throw 1</script><iframe src=/near.html></iframe>"
         "<iframe id=distant src=\"" +
             server.Url("/far.html", "localhost") + "\"></iframe>"},
        {"/near.html", "<script>throw 2</script>near"},
    });
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    Go(page, site.Url("/top.html"));
    ASSERT_TRUE(WaitForLoaded());
    const ComPtr<IHTMLDocument2> top = DocumentOf(page->Browser());
    ASSERT_TRUE(top);
    const ComPtr<IHTMLDocument2> distant = DocumentOf(
        Query<IWebBrowser2>(ElementById(top.Get(), L"distant").Get(), IID_IWebBrowser2).Get());
    ASSERT_TRUE(distant);
    // Both the top document and the other site's document threw while loading.
    for (IHTMLDocument2* document : {top.Get(), distant.Get()}) {
        const ComPtr<standin::IStandinInspect> inspect =
            Query<standin::IStandinInspect>(document, standin::kIidInspect);
        ASSERT_TRUE(inspect);
        standin::ScriptErrorCounts counts{};
        ASSERT_EQ(inspect->GetScriptErrors(&counts), S_OK);
        EXPECT_EQ(counts.dialogs, 0);
        // At least one error in each was handled by the page or continued by the host, and none
        // opened a dialog.
        EXPECT_GE(counts.handledByPage + counts.continuedByHost, 1);
    }
}

TEST_F(Page, AControlThatCannotBeMadeFailsCreationAndEndsThePage) {
    struct Case {
        const wchar_t* progId;
    };
    // No such control; a class that is made but is no browser.
    for (const Case& c :
         {Case{L"No.Such.Control"}, Case{L"{0BE35203-8F91-11CE-9DE3-00AA004BB851}"}}) {
        MSG stale;
        // Drains any earlier WM_QUIT, so the one found below comes from this case's page.
        while (PeekMessageW(&stale, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        // Open stores the null window in owner_.page.
        TestPage* page = Open(false, c.progId);
        EXPECT_EQ(owner_.page, nullptr) << c.progId;
        EXPECT_EQ(page->GetHWND(), nullptr);
        EXPECT_EQ(page->Browser(), nullptr);
        // The page's end ends its thread's loop.
        MSG quit;
        EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << c.progId;
        // Removes the failed page before the next case.
        pages_.clear();
    }
}

TEST_F(Page, DestroyingThePageReleasesTheControlAndPostsQuit) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"}});
    TestPage* page = Open();
    ASSERT_TRUE(page->Browser() != nullptr);
    Go(page, server.Url("/a.html"));
    ASSERT_TRUE(WaitForLoaded());
    const HWND window = owner_.page;
    // DestroyWindow finishes the page's destruction before returning, so its effects are checked
    // at once without pumping.
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(page->Browser(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(kts::AxHostWindow::FromWindow(window), nullptr);
    MSG quit;
    // Found by peeking, with no pump in between that would have removed it.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // Commands to the page's old handle reach nothing.
    EXPECT_EQ(::SendMessageW(window, kts::PageCommandMessage(), kts::HTMLWND_GET_BROWSER, 0), 0);
}

// The page and its IPC window, as the requester process is told them.
constexpr wchar_t kPageEnv[] = L"KTS_TEST_PAGE_WINDOW";
// Set by the test before the requester starts, so the child's inherited environment holds them.
constexpr wchar_t kIpcEnv[] = L"KTS_TEST_IPC_WINDOW";
constexpr wchar_t kAddressEnv[] = L"KTS_TEST_PAGE_ADDRESS";

// Unset or unreadable text gives 0, a null window.
HWND WindowFromEnvironment(const wchar_t* name) {
    wchar_t text[32] = {};
    GetEnvironmentVariableW(name, text, 32);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoul(text, nullptr, 10)));
}

// Another process asks the page for its browser twice and calls each proxy;
// the exit code says which step failed. It asks once this process has
// announced its two requests and set the event.
KTS_CHILD_MODE(PageBrowserRequester) {
    // Exit codes: 1 no OLE, 4 no go-ahead within 30 s, 2 a request failed or reported another
    // window, 3 the wrong address, 0 success.
    if (FAILED(OleInitialize(nullptr))) {
        return 1;
    }
    if (!kts::test::WaitForGoAhead(30000)) {
        OleUninitialize();
        return 4;
    }
    const HWND page = WindowFromEnvironment(kPageEnv);
    const HWND ipc = WindowFromEnvironment(kIpcEnv);
    wchar_t expected[512] = {};
    GetEnvironmentVariableW(kAddressEnv, expected, 512);
    int result = 0;
    {
        kts::ComPtr<IWebBrowser2> first;
        kts::ComPtr<IWebBrowser2> second;
        HWND used = nullptr;
        // The first request also reports the page window it used, which must be the one asked for;
        // the second passes no place for it.
        if (kts::GetPageBrowser(ipc, page, &used, first.Put()) != S_OK || used != page ||
            kts::GetPageBrowser(ipc, page, nullptr, second.Put()) != S_OK) {
            result = 2;
        } else {
            // The two proxies are independent: the second works alone.
            first.Reset();
            BSTR location = nullptr;
            if (second->get_LocationURL(&location) != S_OK || location == nullptr ||
                wcscmp(location, expected) != 0) {
                result = 3;
            }
            SysFreeString(location);
        }
    }
    OleUninitialize();
    return result;
}

TEST_F(Page, ABrowserHandedToAnotherProcessIsCalledThroughTheProxy) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"}});
    TestPage* page = Open();
    ASSERT_NE(owner_.page, nullptr);
    const std::string address = server.Url("/a.html");
    Go(page, address);
    ASSERT_TRUE(WaitForLoaded());
    // The requester only needs the IPC window to be of the page's process.
    kts::ScopedWindow ipc(CreateWindowExW(0, L"STATIC", L"ipc", WS_POPUP, 0, 0, 1, 1, nullptr,
                                          nullptr, nullptr, nullptr));
    ASSERT_TRUE(ipc);
    // Set before StartChildMode, so the child's environment, taken at its start, holds them.
    SetEnvironmentVariableW(
        kPageEnv, std::to_wstring(reinterpret_cast<uintptr_t>(owner_.page.load())).c_str());
    SetEnvironmentVariableW(kIpcEnv,
                            std::to_wstring(reinterpret_cast<uintptr_t>(ipc.Get())).c_str());
    SetEnvironmentVariableW(kAddressEnv, Wide(address).c_str());
    kts::test::Process requester = kts::test::StartChildMode(L"PageBrowserRequester");
    ASSERT_TRUE(requester.handle);
    // Made after the child starts because its name uses the child's id; manual-reset and initially
    // unset, so the child's WaitForGoAhead blocks until SetEvent.
    const kts::ScopedHandle announcedEvent(
        CreateEventW(nullptr, TRUE, FALSE, kts::test::GoAheadEventName(requester.id).c_str()));
    // This process, the page's, announces what the requester will ask.
    const kts::AnnouncedRequest first(owner_.page, requester.id);
    const kts::AnnouncedRequest second(owner_.page, requester.id);
    // Set only after both announcements exist, so the child's two requests find them.
    SetEvent(announcedEvent.Get());
    // The page answers on this thread while the requester waits.
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return WaitForSingleObject(requester.handle.Get(), 0) == WAIT_OBJECT_0; }, kWaitMs));
    // 0 means both requests and the call through the proxy succeeded.
    EXPECT_EQ(kts::test::WaitForExit(requester, kWaitMs), 0u);
}

}  // namespace

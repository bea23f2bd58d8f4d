// The ActiveX host: the host window classes and messages, creation of the
// stand-in browser control by ProgID, the event sink, host flags, sizing,
// superclassing through CWindowWnd, failures and teardown. Pages come from
// a small HTTP server in the test process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <exdisp.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <olectl.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "browser/ax_host.h"
#include "browser/event_sink.h"
#include "browser/web_browser.h"
#include "tests/windows/page_server.h"
#include "tests/windows/test_support.h"
#include "tools/browser_standin/standin_api.h"
#include "ui/window_wnd.h"

namespace {

using kts::AxHostWindow;
using kts::ComPtr;
using kts::EventSink;

// Upper bound, in milliseconds, on every wait and message pump in these tests: 15000 ms is 15
// seconds.
constexpr DWORD kWaitMs = 15000;
using kts::test::Pages;
using kts::test::PageServer;

// The AddRef'd IUnknown a host window answers to a registered message.
ComPtr<IUnknown> Ask(HWND window, UINT msg) {
    // Put hands over the ComPtr's raw slot, so the ComPtr adopts the reference the answering
    // window added rather than adding one of its own. A window that does not handle the message
    // returns 0, which leaves the ComPtr empty.
    ComPtr<IUnknown> answer;
    *answer.Put() = reinterpret_cast<IUnknown*>(SendMessageW(window, msg, 0, 0));
    return answer;
}

using kts::test::Query;

// Gives null when the object has no IOleWindow or when GetWindow leaves the handle unset.
HWND ControlWindow(IUnknown* control) {
    HWND window = nullptr;
    const ComPtr<IOleWindow> ole = Query<IOleWindow>(control, IID_IOleWindow);
    if (ole) {
        ole->GetWindow(&window);
    }
    return window;
}

// Passes the string's buffer straight through, so `url` must outlive the call.
HRESULT Navigate(IWebBrowser2* browser, const std::wstring& url) {
    return kts::NavigateTo(browser, url.c_str());
}

// A derived host as the page's will be: host flags of its own, an added
// interface, and a count of live hosts.
class TestHost final : public AxHostWindow, public IOleCommandTarget {
public:
    // Counts hosts that have been constructed but not yet destroyed. TearDown expects it back at
    // 0, so every test must drop each host reference it takes.
    static std::atomic<int> live;

    // Each construction bumps `live`; the protected destructor undoes it when the last Release
    // deletes the object.
    explicit TestHost(DWORD flags) : flags_(flags) { ++live; }

    // IOleCommandTarget brings a second IUnknown base. These overrides send both bases to
    // AxHostWindow's single implementation, so one reference count and one identity serve every
    // interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return AxHostWindow::QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AxHostWindow::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return AxHostWindow::Release(); }
    // ORs in this host's own flags without calling the base GetHostInfo. With flags 0 the control
    // therefore gets no flags at all instead of the default DOCHOSTUIFLAG_NO3DBORDER, as the
    // superclass test expects.
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        info->dwFlags |= flags_;
        return S_OK;
    }
    // The commands themselves are unsupported; the interface is here only to prove that a derived
    // host can add an interface of its own.
    HRESULT STDMETHODCALLTYPE QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override {
        return OLECMDERR_E_NOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override {
        return OLECMDERR_E_NOTSUPPORTED;
    }

protected:
    // Protected so that only Release can end the object's life.
    ~TestHost() override { --live; }
    // Hands out IOleCommandTarget through this class's own base pointer, with a reference added as
    // QueryInterface requires. Every other IID falls through to the base class. The default host
    // does not expose IOleCommandTarget, as the creation test checks.
    HRESULT QueryExtraInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IOleCommandTarget)) {
            *object = static_cast<IOleCommandTarget*>(this);
            AddRef();
            return S_OK;
        }
        return AxHostWindow::QueryExtraInterface(iid, object);
    }

private:
    // The flags that GetHostInfo ORs into the control's DOCHOSTUIINFO.
    DWORD flags_;
};
// Starts at zero before any test runs.
std::atomic<int> TestHost::live{0};

// A window of the skin framework that superclasses "AtlAxWin100"; with
// `hostFlags` set it makes its own host at WM_CREATE, as the page does.
class SuperclassWindow final : public SkinUI::CWindowWnd {
public:
    // With `ownHost` false, the window text names the control and the superclassed host class
    // makes it. With it true, the WM_CREATE handler below makes a TestHost instead.
    explicit SuperclassWindow(bool ownHost, DWORD hostFlags = 0)
        : ownHost_(ownHost), hostFlags_(hostFlags) {}

    // Stays E_PENDING unless the WM_CREATE branch ran, which the superclass test uses to tell the
    // two paths apart.
    HRESULT created = E_PENDING;
    // What WM_ATLGETCONTROL answered while this window saw WM_DESTROY.
    bool controlAtDestroy = false;
    // True when GWLP_USERDATA still held this object's CWindowWnd pointer at WM_DESTROY.
    bool userDataAtDestroy = false;

protected:
    // The class the framework registers for this window; it is derived from the host class named
    // by SuperclassName.
    const wchar_t* WindowClassName() const override { return L"KtsTestAxSuperclass"; }
    const wchar_t* SuperclassName() const override { return kts::kAxWinClassName; }
    // WM_DESTROY is only observed here and then forwarded, so the base teardown still runs after
    // the checks.
    LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_CREATE && ownHost_) {
            // The host is released straight after CreateControl. From then on it survives only
            // through the reference it keeps while attached to the window; the teardown test sees
            // `live` at 1 afterwards. Returning -1 from WM_CREATE makes CreateWindowExW fail.
            TestHost* host = new TestHost(hostFlags_);
            created = host->CreateControl(L"Shell.Explorer.2", hwnd_, nullptr);
            host->Release();
            return SUCCEEDED(created) ? 0 : -1;
        }
        if (msg == WM_DESTROY) {
            // Asked before forwarding to the base, so a true result shows the control is still
            // attached when the window first learns it is being destroyed.
            controlAtDestroy = static_cast<bool>(Ask(hwnd_, kts::AtlGetControlMessage()));
            userDataAtDestroy = GetWindowLongPtrW(hwnd_, GWLP_USERDATA) ==
                                reinterpret_cast<LONG_PTR>(static_cast<CWindowWnd*>(this));
        }
        return CWindowWnd::HandleWindowMessage(msg, wParam, lParam);
    }

private:
    // Chosen once at construction and read only in WM_CREATE.
    bool ownHost_;
    DWORD hostFlags_;
};

class AxHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own OLE apartment on this thread, plus the host window classes,
        // before any host window is made.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(kts::AtlAxWinInit());
    }
    // Windows still alive are destroyed first, so their hosts are released before `live` is
    // checked and before OLE is uninitialized. Reversing that order would report leaked hosts and
    // tear down OLE under live controls.
    void TearDown() override {
        for (HWND window : windows_) {
            if (IsWindow(window)) {
                DestroyWindow(window);
            }
        }
        EXPECT_EQ(TestHost::live.load(), 0);
        OleUninitialize();
    }
    // Makes a visible top-level window of `className` whose text is `name`; for the host classes,
    // that text names the control to create. Only windows that were actually made are recorded for
    // TearDown.
    HWND HostWindow(const wchar_t* className, const wchar_t* name, int width = 400,
                    int height = 300) {
        const HWND window =
            CreateWindowExW(0, className, name, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                            height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window != nullptr) {
            windows_.push_back(window);
        }
        return window;
    }

    std::vector<HWND> windows_;
};

// All threads block on one manual-reset event, so their AtlAxWinInit calls start together and race
// on registration.
TEST(AxHostInit, RegistersClassesAndMessagesOnceFromManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    kts::ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(go);
    std::vector<std::thread> threads;
    std::vector<BOOL> results(kThreads, FALSE);
    std::vector<UINT> hosts(kThreads, 0);
    std::vector<UINT> controls(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            WaitForSingleObject(go.Get(), kWaitMs);
            results[i] = kts::AtlAxWinInit();
            hosts[i] = kts::AtlGetHostMessage();
            controls[i] = kts::AtlGetControlMessage();
        });
    }
    // A manual-reset event stays signalled, so this one call releases every waiting thread.
    SetEvent(go.Get());
    for (std::thread& t : threads) {
        t.join();
    }
    // RegisterWindowMessageW gives the same number for the same string within a session, so these
    // are the values every thread must have seen.
    const UINT host = RegisterWindowMessageW(L"WM_ATLGETHOST");
    const UINT control = RegisterWindowMessageW(L"WM_ATLGETCONTROL");
    ASSERT_NE(host, 0u);
    ASSERT_NE(host, control);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(results[i]) << i;
        EXPECT_EQ(hosts[i], host) << i;
        EXPECT_EQ(controls[i], control) << i;
    }
    // A further call after registration is done still reports success.
    EXPECT_TRUE(kts::AtlAxWinInit());
    for (const wchar_t* name : {kts::kAxWinClassName, kts::kAxWinLicClassName}) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        // Global classes: found whatever module asks.
        EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(L"kernel32.dll"), name, &wc));
    }
}

TEST_F(AxHost, HostWindowsCreateTheControlNamedByTheirText) {
    struct Case {
        const wchar_t* className;
        const wchar_t* name;
    };
    // A ProgID, a CLSID in braces, and the licensed host class given the ProgID.
    const Case cases[] = {
        {kts::kAxWinClassName, L"Shell.Explorer.2"},
        {kts::kAxWinClassName, L"{8856F961-340A-11D0-A96B-00C04FD705A2}"},
        {kts::kAxWinLicClassName, L"Shell.Explorer.2"},
    };
    for (const Case& c : cases) {
        const HWND window = HostWindow(c.className, c.name);
        ASSERT_NE(window, nullptr) << c.name;
        const ComPtr<IUnknown> control = Ask(window, kts::AtlGetControlMessage());
        ASSERT_TRUE(control) << c.name;
        EXPECT_TRUE(Query<IWebBrowser2>(control.Get(), IID_IWebBrowser2)) << c.name;
        // In place, a child of the host window filling its client area.
        const HWND view = ControlWindow(control.Get());
        EXPECT_EQ(GetParent(view), window) << c.name;
        RECT client{};
        RECT inside{};
        GetClientRect(window, &client);
        GetClientRect(view, &inside);
        // Only right and bottom are compared, because GetClientRect always reports left and top as
        // 0.
        EXPECT_EQ(inside.right, client.right) << c.name;
        EXPECT_EQ(inside.bottom, client.bottom) << c.name;

        const ComPtr<IUnknown> host = Ask(window, kts::AtlGetHostMessage());
        ASSERT_TRUE(host) << c.name;
        EXPECT_EQ(AxHostWindow::FromWindow(window) != nullptr, true);
        // Each site, frame and ambient-property interface the host must answer, plus the host's
        // own interface ID.
        for (const IID* iid : {&IID_IOleClientSite, &IID_IOleInPlaceSite, &IID_IOleInPlaceSiteEx,
                               &IID_IOleInPlaceFrame, &IID_IDispatch, &IID_IDocHostUIHandler,
                               &kts::kIidAxWinHostWindow}) {
            const ComPtr<IUnknown> part = Query<IUnknown>(host.Get(), *iid);
            ASSERT_TRUE(part) << c.name;
            // One identity whatever interface is asked.
            EXPECT_EQ(Query<IUnknown>(part.Get(), IID_IUnknown).Get(), host.Get());
        }
        // A plain host exposes no IOleCommandTarget; only TestHost adds one.
        EXPECT_FALSE(Query<IOleCommandTarget>(host.Get(), IID_IOleCommandTarget));
        // Destroyed inside the loop; TearDown's IsWindow check then skips it.
        DestroyWindow(window);
    }
}

TEST_F(AxHost, NamesThatGiveNoControlFailTheWindowCleanly) {
    // A 4000-character name checks that an oversized window text also fails cleanly.
    const std::wstring longName(4000, L'A');
    const wchar_t* names[] = {
        L"No.Such.Control",
        L"{00000000-0000-0000-0000-000000000000}",
        L"{8856F961-340A",
        longName.c_str(),
        // StdFont: a class that is made but is no OLE control.
        L"{0BE35203-8F91-11CE-9DE3-00AA004BB851}",
    };
    for (const wchar_t* name : names) {
        // For each name, creation fails inside the host window's creation, so CreateWindowExW
        // gives null and nothing is recorded.
        EXPECT_EQ(HostWindow(kts::kAxWinClassName, name), nullptr) << name;
    }
    // No text: a host window without a control.
    const HWND empty = HostWindow(kts::kAxWinClassName, L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(Ask(empty, kts::AtlGetControlMessage()));

    // Asked directly, a failing host leaves the window as it was.
    const HWND plain = HostWindow(L"STATIC", L"plain");
    ASSERT_NE(plain, nullptr);
    // Saved so that, after all the failures, a changed window procedure would show a subclass left
    // behind.
    const LONG_PTR proc = GetWindowLongPtrW(plain, GWLP_WNDPROC);
    for (const wchar_t* name : names) {
        TestHost* host = new TestHost(0);
        EXPECT_TRUE(FAILED(host->CreateControl(name, plain, nullptr))) << name;
        ComPtr<IUnknown> control;
        // With no control made, QueryControl reports E_NOINTERFACE instead of handing out a
        // pointer.
        EXPECT_EQ(host->QueryControl(IID_IUnknown, control.PutVoid()), E_NOINTERFACE);
        host->Release();
    }
    EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_WNDPROC), proc);
    EXPECT_EQ(AxHostWindow::FromWindow(plain), nullptr);
    EXPECT_FALSE(Ask(plain, kts::AtlGetHostMessage()));
    EXPECT_EQ(TestHost::live.load(), 0);
    // Bad arguments and a second control in one window.
    TestHost* host = new TestHost(0);
    // Null name and null window are refused before anything is made.
    EXPECT_EQ(host->CreateControl(nullptr, plain, nullptr), E_INVALIDARG);
    EXPECT_EQ(host->CreateControl(L"Shell.Explorer.2", nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(host->CreateControl(L"Shell.Explorer.2", plain, nullptr), S_OK);
    // A host that already holds a control refuses a second one.
    EXPECT_EQ(host->CreateControl(L"Shell.Explorer.2", plain, nullptr), E_UNEXPECTED);
    TestHost* second = new TestHost(0);
    // A fresh host also refuses a window that already has a host attached.
    EXPECT_EQ(second->CreateControl(L"Shell.Explorer.2", plain, nullptr), E_UNEXPECTED);
    second->Release();
    // The control stays with `plain` until TearDown destroys that window.
    host->Release();
}

TEST_F(AxHost, NavigationEventsReachTheSinkByDispidInTheControlsOrder) {
    // The top page holds an iframe, so one navigation produces events for both the top browser and
    // the frame.
    PageServer server({{"/top.html", "<title>Top</title><iframe src=/frame.html></iframe>"},
                       {"/frame.html", "<title>Frame</title>frame"}});
    const HWND window = HostWindow(kts::kAxWinClassName, L"Shell.Explorer.2");
    ASSERT_NE(window, nullptr);
    const ComPtr<IWebBrowser2> browser =
        Query<IWebBrowser2>(Ask(window, kts::AtlGetControlMessage()).Get(), IID_IWebBrowser2);
    ASSERT_TRUE(browser);

    std::vector<std::string> seen;
    // Builds a handler that reads the argument at declaration index `disp` out of `count`
    // arguments. The event counts as "top" when that argument is the browser's own IDispatch.
    // BeforeNavigate2 takes 7 arguments; NavigateComplete2 and DocumentComplete take 2; index 0 is
    // the sending browser.
    auto record = [&](const char* name, UINT count, UINT disp) {
        return [&, name, count, disp](DISPPARAMS& p) {
            const VARIANT* from = kts::EventArgument(p, count, disp);
            const bool top = from != nullptr && from->vt == VT_DISPATCH &&
                             from->pdispVal == static_cast<IDispatch*>(browser.Get());
            seen.push_back(std::string(name) + (top ? " top" : " frame"));
        };
    };
    ComPtr<EventSink> sink;
    *sink.Put() = EventSink::Create(DIID_DWebBrowserEvents2,
                                    {{DISPID_BEFORENAVIGATE2, record("before", 7, 0)},
                                     {DISPID_NAVIGATECOMPLETE2, record("navigated", 2, 0)},
                                     {DISPID_DOCUMENTCOMPLETE, record("complete", 2, 0)}});
    ASSERT_EQ(sink->Connect(browser.Get()), S_OK);
    // A sink already connected refuses a second connection.
    EXPECT_EQ(sink->Connect(browser.Get()), E_UNEXPECTED);
    ASSERT_EQ(Navigate(browser.Get(), server.WideUrl("/top.html")), S_OK);
    // "complete top" is the last event expected, so pumping stops once it arrives.
    ASSERT_TRUE(kts::test::PumpUntil([&] { return !seen.empty() && seen.back() == "complete top"; },
                                     kWaitMs));
    // CommandStateChange and the other events have no handler here.
    const std::vector<std::string> expected = {
        "before top",      "navigated top",  "before frame",
        "navigated frame", "complete frame", "complete top",
    };
    // The frame completes before the top document does, and its events nest between the top's
    // navigated and complete events.
    EXPECT_EQ(seen, expected);

    // The host was asked for its flags before the document was shown.
    ComPtr<IDispatch> document;
    ASSERT_EQ(browser->get_Document(document.Put()), S_OK);
    const ComPtr<standin::IStandinInspect> inspect =
        Query<standin::IStandinInspect>(document.Get(), standin::kIidInspect);
    ASSERT_TRUE(inspect);
    DWORD flags = 0;
    EXPECT_EQ(inspect->GetHostInfoFlags(&flags), S_OK);
    // The default host's GetHostInfo gives exactly DOCHOSTUIFLAG_NO3DBORDER.
    EXPECT_EQ(flags, static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER));

    sink->Disconnect();
    EXPECT_FALSE(sink->Connected());
    // Disconnected: nothing more arrives.
    seen.clear();
    ASSERT_EQ(Navigate(browser.Get(), server.WideUrl("/frame.html")), S_OK);
    READYSTATE state = READYSTATE_UNINITIALIZED;
    // With the sink gone no event can end the wait, so the ready state is polled instead.
    ASSERT_TRUE(kts::test::PumpUntil(
        [&] { return SUCCEEDED(browser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE; },
        kWaitMs));
    EXPECT_TRUE(seen.empty());
}

TEST_F(AxHost, SuperclassOfTheHostClassThroughTheSkinFramework) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"}});
    struct Case {
        bool ownHost;
        DWORD hostFlags;
        DWORD shown;  // flags the control was given
    };
    const Case cases[] = {
        {false, 0, DOCHOSTUIFLAG_NO3DBORDER},
        // A derived host's GetHostInfo replaces the default one.
        {true, 0, 0},
        {true, DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME,
         DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME},
    };
    for (const Case& c : cases) {
        SuperclassWindow page(c.ownHost, c.hostFlags);
        // With `ownHost` the text is empty, so the only control is the one the WM_CREATE handler's
        // TestHost makes.
        const HWND window = page.Create(nullptr, c.ownHost ? L"" : L"Shell.Explorer.2",
                                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 320, 240);
        ASSERT_NE(window, nullptr);
        // Without `ownHost` the WM_CREATE branch never runs, so `created` keeps its initial
        // E_PENDING.
        EXPECT_EQ(page.created, c.ownHost ? S_OK : E_PENDING);
        const ComPtr<IWebBrowser2> browser =
            Query<IWebBrowser2>(Ask(window, kts::AtlGetControlMessage()).Get(), IID_IWebBrowser2);
        ASSERT_TRUE(browser);
        const ComPtr<IUnknown> host = Ask(window, kts::AtlGetHostMessage());
        // Only a TestHost answers IOleCommandTarget, which shows which host the window ended up
        // with.
        EXPECT_EQ(static_cast<bool>(Query<IOleCommandTarget>(host.Get(), IID_IOleCommandTarget)),
                  c.ownHost);
        ASSERT_EQ(Navigate(browser.Get(), server.WideUrl("/a.html")), S_OK);
        READYSTATE state = READYSTATE_UNINITIALIZED;
        ASSERT_TRUE(kts::test::PumpUntil(
            [&] {
                return SUCCEEDED(browser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE;
            },
            kWaitMs));
        ComPtr<IDispatch> document;
        ASSERT_EQ(browser->get_Document(document.Put()), S_OK);
        const ComPtr<standin::IStandinInspect> inspect =
            Query<standin::IStandinInspect>(document.Get(), standin::kIidInspect);
        ASSERT_TRUE(inspect);
        DWORD flags = 0;
        EXPECT_EQ(inspect->GetHostInfoFlags(&flags), S_OK);
        // The default host gives DOCHOSTUIFLAG_NO3DBORDER. A TestHost gives exactly its own flags,
        // so flags 0 show as 0.
        EXPECT_EQ(flags, c.shown);
        // The window is destroyed while `page` is still in scope, so the WM_DESTROY checks run
        // against a live object.
        DestroyWindow(window);
        // The page saw WM_DESTROY with its control still there and its
        // object still in GWLP_USERDATA.
        EXPECT_TRUE(page.controlAtDestroy);
        EXPECT_TRUE(page.userDataAtDestroy);
    }
}

TEST_F(AxHost, ControlWindowFollowsTheHostWindowSize) {
    const HWND window = HostWindow(kts::kAxWinClassName, L"Shell.Explorer.2");
    ASSERT_NE(window, nullptr);
    const HWND view = ControlWindow(Ask(window, kts::AtlGetControlMessage()).Get());
    ASSERT_NE(view, nullptr);
    // Includes a 1 by 1 window and a wide, short one, to test the extremes.
    const SIZE sizes[] = {{640, 480}, {200, 150}, {1, 1}, {1200, 90}};
    for (const SIZE& size : sizes) {
        SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        RECT inside{};
        GetClientRect(window, &client);
        // GetWindowRect gives screen coordinates; mapping both corners into the host window's
        // client coordinates lets the child be checked as filling the client area from (0, 0).
        GetWindowRect(view, &inside);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&inside), 2);
        EXPECT_EQ(inside.left, 0) << size.cx;
        EXPECT_EQ(inside.top, 0) << size.cx;
        EXPECT_EQ(inside.right, client.right) << size.cx;
        EXPECT_EQ(inside.bottom, client.bottom) << size.cx;
    }
}

TEST_F(AxHost, TeardownReleasesTheControlTheSinkAndTheHost) {
    PageServer server(Pages{{"/a.html", "<title>A</title>a"}});
    // Uses its own TestHost with flags 0, so `live` can follow the host's lifetime.
    SuperclassWindow page(true);
    const HWND window = page.Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 320, 240);
    ASSERT_NE(window, nullptr);
    ComPtr<IUnknown> control = Ask(window, kts::AtlGetControlMessage());
    ASSERT_TRUE(control);
    ComPtr<EventSink> sink;
    int completes = 0;
    *sink.Put() = EventSink::Create(DIID_DWebBrowserEvents2,
                                    {{DISPID_DOCUMENTCOMPLETE, [&](DISPPARAMS&) { ++completes; }}});
    ASSERT_EQ(sink->Connect(control.Get()), S_OK);
    ASSERT_EQ(Navigate(Query<IWebBrowser2>(control.Get(), IID_IWebBrowser2).Get(),
                       server.WideUrl("/a.html")),
              S_OK);
    // Exactly one DocumentComplete is expected for a page without frames.
    ASSERT_TRUE(kts::test::PumpUntil([&] { return completes == 1; }, kWaitMs));
    sink->Disconnect();
    // Only the test's own reference is left on the sink.
    sink->AddRef();
    EXPECT_EQ(sink->Release(), 1u);
    // The page released its own reference at WM_CREATE, so this one host is kept alive by the
    // window alone.
    EXPECT_EQ(TestHost::live.load(), 1);
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(window));
    // Destroying the window released the host, and the count falls to 0.
    EXPECT_EQ(TestHost::live.load(), 0);
    // The host gave back every reference it had on the control.
    IUnknown* last = control.Get();
    last->AddRef();
    control.Reset();
    EXPECT_EQ(last->Release(), 0u);
}

TEST(AxHostSink, DispatchesByDispidAndSurvivesHostileCalls) {
    // Records which handlers ran on each call, so each case can compare them.
    std::vector<DISPID> calls;
    ComPtr<EventSink> sink;
    *sink.Put() = EventSink::Create(
        DIID_DWebBrowserEvents2,
        {{1, [&](DISPPARAMS&) { calls.push_back(1); }},
         {2,
          [&](DISPPARAMS&) {
              calls.push_back(2);
              throw std::runtime_error("handler failed");
          }},
         {3, [&](DISPPARAMS& p) { calls.push_back(static_cast<DISPID>(p.cArgs) + 300); }}});
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // Two empty arguments.
    DISPPARAMS two{args, nullptr, 2, 0};
    // Claims three arguments but has no array; the sink rejects it with E_INVALIDARG before any
    // handler runs.
    DISPPARAMS broken{nullptr, nullptr, 3, 0};
    struct Case {
        DISPID id;
        DISPPARAMS* params;
        HRESULT result;
        std::vector<DISPID> calls;
    };
    // A throwing handler still yields S_OK. Null DISPPARAMS reach the handler with zero arguments
    // (300). An unknown DISPID is ignored with S_OK.
    const Case cases[] = {
        {1, &two, S_OK, {1}},   {2, &two, S_OK, {2}},  // the exception is dropped
        {3, &two, S_OK, {302}}, {3, nullptr, S_OK, {300}},
        {99, &two, S_OK, {}},   {1, &broken, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(
            sink->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, c.params, nullptr, nullptr, nullptr),
            c.result)
            << c.id;
        EXPECT_EQ(calls, c.calls) << c.id;
    }
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &DIID_DWebBrowserEvents2}) {
        EXPECT_TRUE(Query<IUnknown>(sink.Get(), *iid));
    }
    EXPECT_FALSE(Query<IUnknown>(sink.Get(), IID_IOleObject));
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Nothing to connect to.
    EXPECT_EQ(sink->Connect(nullptr), E_POINTER);
    // The sink itself offers no connection point for DWebBrowserEvents2, so connecting to it fails
    // with E_NOINTERFACE.
    EXPECT_EQ(sink->Connect(sink.Get()), E_NOINTERFACE);
    // Disconnected: handlers are gone.
    sink->Disconnect();
    calls.clear();
    EXPECT_EQ(sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(calls.empty());
}

// A handler for every DISPID, as a DHTML event property's: called for any
// DISPID, behind a handler of the table that comes before it.
TEST(AxHostSink, AHandlerForEveryEvent) {
    std::vector<std::string> calls;
    ComPtr<EventSink> sink;
    *sink.Put() = EventSink::Create(
        IID_IDispatch, {{5, [&](DISPPARAMS&) { calls.push_back("five"); }},
                        {EventSink::kEveryEvent, [&](DISPPARAMS&) { calls.push_back("every"); }}});
    DISPPARAMS none{};
    // DISPID_VALUE, 99 and -5 have no entry of their own and go to the catch-all. 5 goes only to
    // its own handler, not to both.
    for (const DISPID id : {DISPID{DISPID_VALUE}, DISPID{99}, DISPID{-5}, DISPID{5}}) {
        EXPECT_EQ(sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
                  S_OK);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"every", "every", "every", "five"}));
    sink->Disconnect();
    calls.clear();
    // DISPID 0 would have reached the catch-all before Disconnect.
    EXPECT_EQ(sink->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(calls.empty()) << "a disconnected handler is never called again";
}

// An event argument of `type` that holds a pointer (an interface, a text, a
// reference), or a number (VT_I4, VT_BOOL).
VARIANT PointerArgument(VARTYPE type, void* pointer) {
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    // byref shares the VARIANT union's storage with pdispVal, bstrVal and the other pointer
    // members, so one write serves every pointer type. The VARIANT takes no reference and is never
    // cleared here.
    value.byref = pointer;
    return value;
}

VARIANT NumberArgument(VARTYPE type, LONG number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    // VT_BOOL reads the 16-bit boolVal, so VARIANT_TRUE (-1) must go there; every other type is
    // written as a 32-bit lVal.
    if (type == VT_BOOL) {
        value.boolVal = static_cast<VARIANT_BOOL>(number);
    } else {
        value.lVal = number;
    }
    return value;
}

// The browser's events as the control might pass them, and as it never
// should: each argument of another type, or an event with another number
// of arguments, arrives as null, and nothing else is read.
class RecordingBrowserEvents final : public kts::BrowserEventHandlers {
public:
    // One line per handler call, in the order the sink made them.
    std::vector<std::string> calls;

    // Records only whether each argument arrived and its VARIANT type, so the expected strings
    // show exactly what the sink unpacked.
    void OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* frame,
                           VARIANT* postData, VARIANT* headers, VARIANT_BOOL* cancel) override {
        calls.push_back("before " + Of(pDisp) + " " + Of(url) + " " + Of(flags) + " " + Of(frame) +
                        " " + Of(postData) + " " + Of(headers) + " " +
                        (cancel != nullptr ? "cancel" : "null"));
    }
    void OnDocumentComplete(IDispatch* pDisp, VARIANT* url) override {
        calls.push_back("complete " + Of(pDisp) + " " + Of(url));
    }
    void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* cancel, DWORD flags, BSTR urlContext,
                      BSTR url) override {
        calls.push_back(std::string("new window ") + (ppDisp != nullptr ? "target" : "null") + " " +
                        (cancel != nullptr ? "cancel" : "null") + " " + std::to_string(flags) +
                        " " + Text(urlContext) + " " + Text(url));
    }
    void OnCommandStateChange(long command, VARIANT_BOOL enable) override {
        calls.push_back("command " + std::to_string(command) + " " + std::to_string(enable));
    }
    void OnNavigateComplete2(IDispatch* pDisp, VARIANT* url) override {
        calls.push_back("navigated " + Of(pDisp) + " " + Of(url));
    }

private:
    static std::string Of(IDispatch* value) { return value != nullptr ? "disp" : "null"; }
    // Gives the type's number; for example VT_BSTR is "vt8" and VT_EMPTY is "vt0".
    static std::string Of(VARIANT* value) {
        return value != nullptr ? "vt" + std::to_string(value->vt) : "null";
    }
    // Converts the BSTR to UTF-8 so the expected strings can be plain text.
    static std::string Text(BSTR value) {
        return value != nullptr ? kts::test::Utf8(value) : std::string("null");
    }
};

TEST(AxHostSink, BrowserEventsArriveUnpackedAndWrongArgumentsAsNull) {
    // The sink calls into `target`, so `target` must outlive every Invoke below; it is declared
    // first, so it is destroyed last.
    RecordingBrowserEvents target;
    ComPtr<EventSink> sink;
    *sink.Put() = kts::CreateBrowserEventSink(target);
    ComPtr<IDispatch> object;
    *object.Put() = sink.Get();  // any IDispatch serves as the browser here
    // Put adopted the sink pointer without a reference, so this AddRef gives `object` its own
    // reference to drop.
    object->AddRef();
    kts::ScopedBstr address(L"http://a/");
    kts::ScopedBstr context(L"http://ctx/");
    VARIANT_BOOL cancelled = VARIANT_FALSE;
    IDispatch* newTarget = nullptr;
    VARIANT urlInside = PointerArgument(VT_BSTR, address.Get());
    // A by-reference VARIANT wrapping the BSTR one; the handlers see the inner VARIANT, so both
    // forms show as "vt8".
    const VARIANT urlByReference = PointerArgument(VT_VARIANT | VT_BYREF, &urlInside);
    const VARIANT disp = PointerArgument(VT_DISPATCH, object.Get());
    const VARIANT url = PointerArgument(VT_BSTR, address.Get());
    const VARIANT cancel = PointerArgument(VT_BOOL | VT_BYREF, &cancelled);
    // VARIANT_TRUE is -1, which is why the command-state case records "-1".
    const VARIANT yes = NumberArgument(VT_BOOL, VARIANT_TRUE);
    VARIANT empty;
    VariantInit(&empty);
    // Arguments in declaration order; the loop reverses them as DISPPARAMS
    // holds them.
    struct Case {
        const char* what;
        DISPID id;
        std::vector<VARIANT> args;
        std::vector<std::string> calls;
    };
    // Wrong types come through as null, or 0 for the flags number. A wrong argument count nulls
    // every argument. CommandStateChange with a wrong type or count is not called at all, since
    // its arguments are plain values.
    const Case cases[] = {
        {"document complete",
         DISPID_DOCUMENTCOMPLETE,
         {disp, urlByReference},
         {"complete disp vt8"}},
        {"document complete, a number for the browser",
         DISPID_DOCUMENTCOMPLETE,
         {NumberArgument(VT_I4, 1), url},
         {"complete null vt8"}},
        {"document complete, one argument",
         DISPID_DOCUMENTCOMPLETE,
         {disp},
         {"complete null null"}},
        {"before navigate",
         DISPID_BEFORENAVIGATE2,
         {disp, urlByReference, empty, empty, empty, empty, cancel},
         {"before disp vt8 vt0 vt0 vt0 vt0 cancel"}},
        {"before navigate, cancel not by reference",
         DISPID_BEFORENAVIGATE2,
         {disp, urlByReference, empty, empty, empty, empty, yes},
         {"before disp vt8 vt0 vt0 vt0 vt0 null"}},
        {"before navigate, eight arguments",
         DISPID_BEFORENAVIGATE2,
         {disp, urlByReference, empty, empty, empty, empty, cancel, empty},
         {"before null null null null null null null"}},
        {"navigate complete", DISPID_NAVIGATECOMPLETE2, {disp, url}, {"navigated disp vt8"}},
        {"new window",
         DISPID_NEWWINDOW3,
         {PointerArgument(VT_DISPATCH | VT_BYREF, &newTarget), cancel, NumberArgument(VT_I4, 6),
          PointerArgument(VT_BSTR, context.Get()), url},
         {"new window target cancel 6 http://ctx/ http://a/"}},
        {"new window, every argument of another type",
         DISPID_NEWWINDOW3,
         {disp, yes, url, NumberArgument(VT_I4, 1), NumberArgument(VT_I4, 2)},
         {"new window null null 0 null null"}},
        {"command state",
         DISPID_COMMANDSTATECHANGE,
         {NumberArgument(VT_I4, 2), yes},
         {"command 2 -1"}},
        {"command state, a text for the command", DISPID_COMMANDSTATECHANGE, {url, yes}, {}},
        {"command state, a number for the state",
         DISPID_COMMANDSTATECHANGE,
         {NumberArgument(VT_I4, 2), NumberArgument(VT_I4, 1)},
         {}},
        {"command state, one argument", DISPID_COMMANDSTATECHANGE, {NumberArgument(VT_I4, 2)}, {}},
        {"an event without a handler", DISPID_STATUSTEXTCHANGE, {url}, {}},
    };
    for (const Case& c : cases) {
        target.calls.clear();
        // DISPPARAMS stores the last declared argument first, so each case's list is reversed
        // before the call.
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        EXPECT_EQ(
            sink->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK)
            << c.what;
        EXPECT_EQ(target.calls, c.calls) << c.what;
    }
    // Drops the handlers that still point at `target` before it goes out of scope.
    sink->Disconnect();
}

TEST(AxHostSink, EventArgumentsInDeclarationOrderWithinBounds) {
    VARIANT inner;
    inner.vt = VT_I4;
    inner.lVal = 7;
    VARIANT args[3];
    // The array is in DISPPARAMS order, so declaration index 0 is the last element.
    args[2].vt = VT_I4;  // declared first
    args[2].lVal = 1;
    args[1].vt = VT_VARIANT | VT_BYREF;
    args[1].pvarVal = &inner;
    args[0].vt = VT_I4;
    args[0].lVal = 3;
    DISPPARAMS p{args, nullptr, 3, 0};
    // Reports three arguments but has no array, so every lookup gives null.
    DISPPARAMS none{nullptr, nullptr, 3, 0};
    struct Case {
        DISPPARAMS* params;
        UINT count;
        UINT index;
        LONG value;  // -1: no argument
    };
    // Indexes 0, 1 and 2 give 1, 7 (unwrapped through the by-reference VARIANT) and 3. An index
    // past the end, a count that differs from cArgs (2 or 4), or a missing array gives null.
    const Case cases[] = {
        {&p, 3, 0, 1},  {&p, 3, 1, 7},  {&p, 3, 2, 3},     {&p, 3, 3, -1},
        {&p, 2, 0, -1}, {&p, 4, 0, -1}, {&none, 3, 0, -1},
    };
    for (const Case& c : cases) {
        const VARIANT* v = kts::EventArgument(*c.params, c.count, c.index);
        EXPECT_EQ(v != nullptr ? v->lVal : -1, c.value) << c.count << " " << c.index;
    }
}

TEST_F(AxHost, AmbientPropertiesOfAContainerInUserMode) {
    const HWND window = HostWindow(kts::kAxWinClassName, L"Shell.Explorer.2");
    ASSERT_NE(window, nullptr);
    const ComPtr<IDispatch> ambient =
        Query<IDispatch>(Ask(window, kts::AtlGetHostMessage()).Get(), IID_IDispatch);
    ASSERT_TRUE(ambient);
    struct Case {
        DISPID id;
        WORD flags;
        HRESULT result;
        VARTYPE type;
        LONG value;
    };
    // The host reports user mode, a live UI, no hatching and no message reflection. Writing a
    // property, or asking for an unknown DISPID, gives DISP_E_MEMBERNOTFOUND and leaves the result
    // VT_EMPTY.
    const Case cases[] = {
        {DISPID_AMBIENT_USERMODE, DISPATCH_PROPERTYGET, S_OK, VT_BOOL, VARIANT_TRUE},
        {DISPID_AMBIENT_UIDEAD, DISPATCH_PROPERTYGET, S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_SHOWHATCHING, DISPATCH_PROPERTYGET, S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_MESSAGEREFLECT, DISPATCH_PROPERTYGET, S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_USERMODE, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
        {12345, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
    };
    DISPPARAMS none{};
    for (const Case& c : cases) {
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(ambient->Invoke(c.id, IID_NULL, 0, c.flags, &none, &result, nullptr, nullptr),
                  c.result)
            << c.id;
        EXPECT_EQ(result.vt, c.type) << c.id;
        if (c.type == VT_BOOL) {
            EXPECT_EQ(result.boolVal, c.value) << c.id;
        }
    }
    // A known property with nowhere to put its value is refused with E_POINTER.
    EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                              nullptr, nullptr, nullptr),
              E_POINTER);
}

}  // namespace

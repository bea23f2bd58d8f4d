// kts.exe as the child browser process, with this test in the launcher's
// place: its switches, the nested exchange that opens a page, every request
// of the IPC window, hostile requests, and its end once the owner is gone.
#include <winsock2.h>

#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "child/child_process.h"
#include "ipc/child_launch.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "ipc/senders.h"
#include "tests/windows/client_support.h"

namespace {

using kts::ChildProcessController;
using kts::test::kClientWaitMs;
using kts::test::PageServer;
using kts::test::Process;
using kts::test::RecordingOwner;

const char kPage[] =
    "<html><head><title>Page</title></head><body><h1>Page</h1>"
    "<a href=\"/next\">next</a></body></html>";

std::wstring KtsCommand(const std::wstring& arguments) {
    return L"\"" + kts::test::KtsExePath() + L"\" " + arguments;
}

// The child's IPC window of a given name, waited for.
HWND WaitForIpcWindow(const std::wstring& name) {
    HWND found = nullptr;
    kts::test::PumpUntil(
        [&] {
            found = FindWindowW(kts::W(kts::kIpcWindowClassName), name.c_str());
            return found != nullptr;
        },
        kClientWaitMs);
    return found;
}

bool IsInset(const RECT& inner, const RECT& outer, int left, int top, int right, int bottom) {
    return inner.left == outer.left + left && inner.top == outer.top + top &&
           inner.right == outer.right - right && inner.bottom == outer.bottom - bottom;
}

// Sends a copy-data request to the IPC window, as another process would.
LRESULT SendCopyData(HWND ipc, WPARAM code, HWND dwData, const void* data, DWORD size) {
    return kts::SendCopyData(ipc, static_cast<unsigned int>(code),
                             reinterpret_cast<ULONG_PTR>(dwData), data, size);
}

LRESULT SendAddress(HWND ipc, WPARAM code, HWND page, const std::string& address) {
    return SendCopyData(ipc, code, page, address.c_str(), static_cast<DWORD>(address.size() + 1));
}

// A child started by the launcher's own controller for a recording owner,
// with the pages served on a free port.
struct ChildFixture {
    ChildFixture() : server({{"/page", kPage}, {"/next", kPage}, {"/other", kPage}}) {
        started = controller.StartChild(owner.Window());
        child = kts::test::ProcessOfWindow(controller.IpcWindow());
    }

    // Opens a page through the nested exchange; the reported window.
    HWND Open(const char* address) {
        const size_t before = owner.ready.size();
        owner.sending = true;
        controller.OpenChildPage(address, nullptr);
        owner.sending = false;
        return owner.ready.size() == before + 1 ? owner.ready.back().page : nullptr;
    }

    std::string Path(const std::string& path) const { return server.Url(path); }

    PageServer server;
    RecordingOwner owner;
    ChildProcessController controller{kts::test::KtsExePath()};
    int started = -1;
    Process child;
};

TEST(ChildProcess, SwitchesTheChildAcceptsOrRefuses) {
    RecordingOwner owner;
    const std::wstring hall = std::to_wstring(reinterpret_cast<uintptr_t>(owner.Window()));
    struct Case {
        std::wstring arguments;
        bool accepted;
    };
    const Case cases[] = {
        {L"-ZRGameBoxXYZ -ZRGameBoxChildProcess -ZRHallWnd=" + hall + L" -ChildIPCWndName=IPC:t1",
         true},
        {L"-ZRGameBox -ZRGameBoxChildProcessMore -ZRHallWnd=" + hall + L" -ChildIPCWndName=IPC:t2",
         true},
        {L"-ZRGameBo -ZRGameBoxChildProcess -ZRHallWnd=" + hall + L" -ChildIPCWndName=IPC:t3",
         false},
        {L"-zrgamebox -ZRGameBoxChildProcess -ZRHallWnd=" + hall + L" -ChildIPCWndName=IPC:t4",
         false},
        {L"-ZRGameBox -ZRGameBoxChildProces -ZRHallWnd=" + hall + L" -ChildIPCWndName=IPC:t5",
         false},
        {L"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=abc -ChildIPCWndName=IPC:t6", false},
        {L"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=" + hall + L" -ChildIPCWndName=", false},
        {L"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=" + hall + L" -OtherName=IPC:t8", false},
    };
    for (const Case& c : cases) {
        Process child = kts::test::Start(KtsCommand(c.arguments));
        ASSERT_TRUE(child.handle);
        const std::wstring name = c.arguments.substr(c.arguments.rfind(L'=') + 1);
        if (c.accepted) {
            EXPECT_NE(WaitForIpcWindow(name), nullptr) << std::string(name.begin(), name.end());
        } else {
            EXPECT_EQ(kts::test::WaitForExit(child, kClientWaitMs), static_cast<DWORD>(-1));
            EXPECT_TRUE(
                kts::test::FindProcessWindows(child.id, kts::W(kts::kIpcWindowClassName)).empty());
        }
    }
}

// Whether a process has loaded a DLL of that file name.
bool HasLoaded(HANDLE process, const wchar_t* fileName) {
    HMODULE modules[512] = {};
    DWORD bytes = 0;
    if (!K32EnumProcessModules(process, modules, sizeof(modules), &bytes)) {
        return false;
    }
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < std::size(modules); ++i) {
        wchar_t name[MAX_PATH] = {};
        if (K32GetModuleBaseNameW(process, modules[i], name, MAX_PATH) != 0 &&
            lstrcmpiW(name, fileName) == 0) {
            return true;
        }
    }
    return false;
}

// While the child waits for its first page request, it loads the browser
// control (here the stand-in registered in its place), so that the page's
// thread finds it loaded.
TEST(ChildProcess, LoadsTheBrowserControlBeforeItsFirstPage) {
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    ASSERT_TRUE(fixture.child.handle);
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return HasLoaded(fixture.child.handle.Get(), L"browser_standin.dll"); },
        kClientWaitMs));
    EXPECT_TRUE(fixture.owner.ready.empty()) << "no page asked for yet";
    // The page it then opens uses it.
    EXPECT_NE(fixture.Open(fixture.Path("/page").c_str()), nullptr);
}

TEST(ChildProcess, EndsWithCodeZeroOnceItsOwnerIsGone) {
    struct Case {
        const char* name;
        bool withPage;
    };
    for (const Case c : {Case{"no page", false}, Case{"a page open", true}}) {
        ChildFixture fixture;
        ASSERT_EQ(fixture.started, 0) << c.name;
        if (c.withPage) {
            ASSERT_NE(fixture.Open(fixture.Path("/page").c_str()), nullptr) << c.name;
        }
        const ULONGLONG gone = GetTickCount64();
        DestroyWindow(fixture.owner.Window());
        EXPECT_EQ(kts::test::WaitForExit(fixture.child, kClientWaitMs), 0u) << c.name;
        // The owner check runs once a second; allow a busy machine its slack.
        EXPECT_LT(GetTickCount64() - gone, 4000u) << c.name;
    }
}

// The child's entry in this test binary, with a main thread that gets stuck
// in its first message and a static object whose destructor says that it
// ran (by a named event of this process): the owner watcher must end the
// process without running it.
constexpr UINT kStickMessage = WM_APP + 19;

std::wstring DestructorEventName(DWORD processId) {
    return L"kts-test-destructors-" + std::to_wstring(processId);
}

LRESULT CALLBACK StickOnMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && msg->message == kStickMessage) {
        Sleep(INFINITE);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

KTS_CHILD_MODE(ChildWithStuckMainThread) {
    struct SaysItRan {
        ~SaysItRan() {
            const kts::ScopedHandle ran(OpenEventW(
                EVENT_MODIFY_STATE, FALSE, DestructorEventName(GetCurrentProcessId()).c_str()));
            SetEvent(ran.Get());
        }
    };
    static SaysItRan says;
    wchar_t owner[32] = {};
    GetEnvironmentVariableW(L"KTS_TEST_OWNER", owner, 32);
    SetWindowsHookExW(WH_GETMESSAGE, &StickOnMessage, nullptr, GetCurrentThreadId());
    PostThreadMessageW(GetCurrentThreadId(), kStickMessage, 0, 0);
    const std::vector<std::u16string> args = {u"kts.exe", u"-ZRGameBox", u"-ZRGameBoxChildProcess",
                                              u"-ZRHallWnd=" + kts::U(owner),
                                              u"-ChildIPCWndName=IPC:stuck"};
    return kts::RunChildProcess(GetModuleHandleW(nullptr), args);
}

TEST(ChildProcess, OwnerWatcherEndsAStuckChildWithoutItsDestructors) {
    RecordingOwner owner;
    const std::wstring value =
        std::to_wstring(static_cast<long>(reinterpret_cast<intptr_t>(owner.Window())));
    SetEnvironmentVariableW(L"KTS_TEST_OWNER", value.c_str());
    Process child = kts::test::StartChildMode(L"ChildWithStuckMainThread");
    SetEnvironmentVariableW(L"KTS_TEST_OWNER", nullptr);
    ASSERT_TRUE(child.handle);
    const kts::ScopedHandle ran(
        CreateEventW(nullptr, TRUE, FALSE, DestructorEventName(child.id).c_str()));
    ASSERT_NE(WaitForIpcWindow(L"IPC:stuck"), nullptr);
    DestroyWindow(owner.Window());
    EXPECT_EQ(kts::test::WaitForExit(child, kClientWaitMs), 0u);
    EXPECT_EQ(WaitForSingleObject(ran.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "static destructors ran while the process ended";
}

TEST(ChildProcess, OwnerThatIsNoWindowEndsTheChild) {
    Process child = kts::test::Start(KtsCommand(
        L"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=12345 -ChildIPCWndName=IPC:noowner"));
    ASSERT_TRUE(child.handle);
    EXPECT_EQ(kts::test::WaitForExit(child, kClientWaitMs), 0u);
}

TEST(ChildProcess, NestedExchangeOpensAHiddenPopupOverTheOwner) {
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    const HWND page = fixture.Open(fixture.Path("/page").c_str());
    ASSERT_NE(page, nullptr);
    const RecordingOwner::Ready& ready = fixture.owner.ready.back();
    EXPECT_TRUE(ready.insideOwnSend) << "answered while the open request still waits";
    EXPECT_EQ(ready.echo, 0u);

    DWORD pageProcess = 0;
    GetWindowThreadProcessId(page, &pageProcess);
    EXPECT_EQ(pageProcess, fixture.controller.ChildProcessId());
    EXPECT_EQ(GetWindow(page, GW_OWNER), fixture.owner.Window());
    const LONG style = GetWindowLongW(page, GWL_STYLE);
    EXPECT_NE(style & WS_POPUP, 0);
    EXPECT_NE(style & WS_DISABLED, 0);
    EXPECT_EQ(style & WS_VISIBLE, 0);
    EXPECT_NE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
    RECT pageRect{};
    RECT ownerRect{};
    GetWindowRect(page, &pageRect);
    GetWindowRect(fixture.owner.Window(), &ownerRect);
    EXPECT_TRUE(IsInset(pageRect, ownerRect, 160, 166, 160, 89));

    // The document completes: the owner hears of it, with title and address.
    ASSERT_TRUE(fixture.owner.WaitForSeen("loaded"));
    EXPECT_TRUE(fixture.owner.WaitForSeen("url " + fixture.Path("/page")));
    EXPECT_EQ(fixture.server.CountRequests("/page"), 1u);
}

TEST(ChildProcess, AddressMarkersShapeThePage) {
    struct Case {
        const char* query;
        bool child;
        bool scrollBars;
    };
    const Case cases[] = {
        {"?aschildxsd=1", true, false},
        {"?server_list?x=1", false, true},
        {"?server_list?aschildxsd=1", true, true},
        {"?plain=1", false, false},
    };
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    for (const Case& c : cases) {
        const HWND page = fixture.Open(fixture.Path(std::string("/page") + c.query).c_str());
        ASSERT_NE(page, nullptr) << c.query;
        const LONG style = GetWindowLongW(page, GWL_STYLE);
        EXPECT_EQ((style & WS_CHILD) != 0, c.child) << c.query;
        EXPECT_EQ((style & WS_VISIBLE) != 0, c.child) << c.query;
        if (c.child) {
            EXPECT_EQ(GetParent(page), fixture.owner.Window()) << c.query;
            RECT client{};
            GetClientRect(fixture.owner.Window(), &client);
            EXPECT_TRUE(
                IsInset(kts::test::RectIn(page, fixture.owner.Window()), client, 160, 166, 160, 89))
                << c.query;
        }
        // The stand-in's view shows a vertical scroll bar unless the host
        // hides the document's scroll bars.
        const size_t loads = fixture.owner.CountSeen("loaded");
        ASSERT_TRUE(fixture.owner.WaitForSeen("loaded", loads + 1)) << c.query;
        HWND view = GetWindow(page, GW_CHILD);
        while (view != nullptr && GetWindow(view, GW_CHILD) != nullptr) {
            view = GetWindow(view, GW_CHILD);
        }
        ASSERT_NE(view, nullptr) << c.query;
        EXPECT_EQ((GetWindowLongW(view, GWL_STYLE) & WS_VSCROLL) != 0, c.scrollBars) << c.query;
    }
}

TEST(ChildProcess, RequestsOfTheIpcWindow) {
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    const HWND ipc = fixture.controller.IpcWindow();

    // A null address opens a page that does not navigate.
    const HWND blank = fixture.Open(nullptr);
    ASSERT_NE(blank, nullptr);
    const HWND page = fixture.Open(fixture.Path("/page").c_str());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(fixture.owner.WaitForSeen("loaded"));
    EXPECT_EQ(fixture.server.Requests(), std::vector<std::string>{"/page"});

    // New page: no address, a pop-up owned by the current owner.
    const auto fresh = reinterpret_cast<HWND>(SendMessageW(ipc, kts::WM_IPC_NEW_PAGE, 0, 0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetWindow(fresh, GW_OWNER), fixture.owner.Window());
    EXPECT_NE(GetWindowLongW(fresh, GWL_STYLE) & WS_POPUP, 0);

    // Navigate: the page goes to the new address and reports it.
    EXPECT_EQ(SendAddress(ipc, kts::IPC_COPYDATA_NAVIGATE, page, fixture.Path("/next")), 0);
    EXPECT_TRUE(fixture.owner.WaitForSeen("url " + fixture.Path("/next")));

    // Reload: the site sees the page fetched again.
    EXPECT_EQ(SendCopyData(ipc, kts::IPC_COPYDATA_RELOAD, page, nullptr, 0), 0);
    EXPECT_TRUE(fixture.server.WaitForRequests("/next", 2, kClientWaitMs));

    // Codes 3, 5 and 7 change nothing, also with an address for the page.
    for (const WPARAM code : {3u, 5u, 7u}) {
        EXPECT_EQ(SendAddress(ipc, code, page, fixture.Path("/other")), 0) << code;
    }
    // Unknown handles are ignored: this test's own window is no page.
    EXPECT_EQ(SendAddress(ipc, kts::IPC_COPYDATA_NAVIGATE, fixture.owner.Window(),
                          fixture.Path("/other")),
              0);
    EXPECT_EQ(SendCopyData(ipc, kts::IPC_COPYDATA_RELOAD, nullptr, nullptr, 0), 0);
    EXPECT_EQ(SendMessageW(ipc, kts::WM_IPC_CLOSE_PAGE, 0,
                           reinterpret_cast<LPARAM>(fixture.owner.Window())),
              0);

    // Set owner: later reports of that page go to the new owner only.
    RecordingOwner second;
    const auto secondHandle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(second.Window()));
    EXPECT_EQ(SendCopyData(ipc, kts::IPC_COPYDATA_SET_OWNER, page, &secondHandle, 4), 0);
    const size_t firstUrls = fixture.owner.CountSeen("url ");
    SendAddress(ipc, kts::IPC_COPYDATA_NAVIGATE, page, fixture.Path("/page"));
    EXPECT_TRUE(second.WaitForSeen("url " + fixture.Path("/page")));
    EXPECT_EQ(fixture.owner.CountSeen("url "), firstUrls) << "the first owner hears no more";
    EXPECT_EQ(fixture.server.CountRequests("/other"), 0u) << "nothing navigated to /other";

    // Close page: its thread ends, the other pages go on.
    const DWORD pageThread = GetWindowThreadProcessId(blank, nullptr);
    kts::ScopedHandle blankThread(OpenThread(SYNCHRONIZE, FALSE, pageThread));
    ASSERT_TRUE(blankThread);
    PostMessageW(ipc, kts::WM_IPC_CLOSE_PAGE, 0, reinterpret_cast<LPARAM>(blank));
    EXPECT_TRUE(kts::test::WaitPumping(blankThread.Get()));
    EXPECT_FALSE(IsWindow(blank));
    SendAddress(ipc, kts::IPC_COPYDATA_NAVIGATE, page, fixture.Path("/next"));
    EXPECT_TRUE(fixture.server.WaitForRequests("/next", 3, kClientWaitMs));
    EXPECT_TRUE(IsWindow(fresh));
}

TEST(ChildProcess, PageThatEndsByItselfLeavesTheList) {
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    const HWND ipc = fixture.controller.IpcWindow();
    const HWND page = fixture.Open(fixture.Path("/page").c_str());
    ASSERT_NE(page, nullptr);
    kts::ScopedHandle thread(
        OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(page, nullptr)));
    ASSERT_TRUE(thread);
    // Closed from outside, not through the IPC window.
    PostMessageW(page, WM_CLOSE, 0, 0);
    ASSERT_TRUE(kts::test::WaitPumping(thread.Get()));
    // Requests for the ended page find nothing to touch, and the child goes on.
    const uint32_t owner = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page));
    for (int i = 0; i < 20; ++i) {
        SendAddress(ipc, kts::IPC_COPYDATA_NAVIGATE, page, fixture.Path("/next"));
        SendCopyData(ipc, kts::IPC_COPYDATA_SET_OWNER, page, &owner, 4);
        SendCopyData(ipc, kts::IPC_COPYDATA_RELOAD, page, nullptr, 0);
    }
    EXPECT_NE(SendMessageW(ipc, kts::WM_IPC_NEW_PAGE, 0, 0), 0);
    EXPECT_EQ(WaitForSingleObject(fixture.child.handle.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(fixture.server.CountRequests("/next"), 0u);
}

// A send to the IPC window that must come back: bounded, so that a child
// that would never answer fails the test instead of holding it.
bool SendsBack(HWND ipc, WPARAM code, HWND dwData, const std::string& address, LRESULT* result) {
    return kts::SendCopyDataWithin(ipc, static_cast<unsigned int>(code),
                                   reinterpret_cast<ULONG_PTR>(dwData), address.c_str(),
                                   address.size() + 1, kts::kOpenPageWaitMs, result);
}

// A window of the child's own process named as the new owner would make the
// IPC thread wait on itself: refused, and the child goes on answering.
TEST(ChildProcess, OwnerOfTheChildsOwnProcessIsRefused) {
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    const HWND ipc = fixture.controller.IpcWindow();
    const HWND page = fixture.Open(fixture.Path("/page").c_str());
    ASSERT_NE(page, nullptr);
    const size_t pages = fixture.owner.ready.size();
    for (const HWND own : {ipc, page}) {
        LRESULT taken = TRUE;
        ASSERT_TRUE(
            SendsBack(ipc, kts::IPC_COPYDATA_OPEN_PAGE, own, fixture.Path("/other"), &taken))
            << "the child stalled";
        EXPECT_EQ(taken, FALSE);
    }
    EXPECT_EQ(fixture.owner.ready.size(), pages) << "no page was opened";
    EXPECT_EQ(fixture.server.CountRequests("/other"), 0u);
    // The owner is still the launcher's window: the next page is its.
    const HWND next = fixture.Open(fixture.Path("/next").c_str());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(GetWindow(next, GW_OWNER), fixture.owner.Window());
}

// An owner of another process that never answers holds the child for a
// bounded time only: the request comes back, and the child then opens pages
// for an owner that does answer.
TEST(ChildProcess, OwnerThatNeverAnswersHoldsTheChildOnlyAWhile) {
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    const HWND ipc = fixture.controller.IpcWindow();
    const kts::ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const kts::ScopedHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HWND hung = nullptr;
    std::thread holder([&] {
        hung = CreateWindowExW(0, L"STATIC", L"hung", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
        SetEvent(made.Get());
        // Handles nothing until released.
        WaitForSingleObject(release.Get(), INFINITE);
        DestroyWindow(hung);
    });
    WaitForSingleObject(made.Get(), INFINITE);
    LRESULT taken = FALSE;
    const bool back =
        SendsBack(ipc, kts::IPC_COPYDATA_OPEN_PAGE, hung, fixture.Path("/other"), &taken);
    // Then an owner that answers, while the other one still does not.
    const size_t before = fixture.owner.ready.size();
    fixture.owner.sending = true;
    const bool answered = back && SendsBack(ipc, kts::IPC_COPYDATA_OPEN_PAGE,
                                            fixture.owner.Window(), fixture.Path("/next"), &taken);
    fixture.owner.sending = false;
    SetEvent(release.Get());
    holder.join();
    EXPECT_TRUE(back) << "the child stalled on the owner";
    EXPECT_TRUE(answered);
    ASSERT_EQ(fixture.owner.ready.size(), before + 1);
    EXPECT_NE(fixture.owner.ready.back().page, nullptr);
    EXPECT_TRUE(fixture.owner.ready.back().insideOwnSend);
}

TEST(ChildProcess, HostileCopyDataIsRefused) {
    ChildFixture fixture;
    ASSERT_EQ(fixture.started, 0);
    const HWND ipc = fixture.controller.IpcWindow();
    const HWND page = fixture.Open(fixture.Path("/page").c_str());
    ASSERT_NE(page, nullptr);

    const std::string unterminated = fixture.Path("/other");
    const char shortOwner[3] = {1, 2, 3};
    const char longOwner[8] = {};
    struct Case {
        const char* name;
        WPARAM code;
        HWND dwData;
        const void* data;
        DWORD size;
    };
    const Case cases[] = {
        {"open: address without terminator", kts::IPC_COPYDATA_OPEN_PAGE, nullptr,
         unterminated.data(), static_cast<DWORD>(unterminated.size())},
        {"open: empty block with a size of 0 but data", kts::IPC_COPYDATA_OPEN_PAGE, nullptr,
         unterminated.data(), 0},
        {"navigate: address without terminator", kts::IPC_COPYDATA_NAVIGATE, page,
         unterminated.data(), static_cast<DWORD>(unterminated.size())},
        {"set owner: 3 bytes", kts::IPC_COPYDATA_SET_OWNER, page, shortOwner, 3},
        {"set owner: 8 bytes", kts::IPC_COPYDATA_SET_OWNER, page, longOwner, 8},
        {"set owner: no data", kts::IPC_COPYDATA_SET_OWNER, page, nullptr, 0},
        {"a huge code", static_cast<WPARAM>(-1), page, longOwner, 8},
    };
    const size_t pages = fixture.owner.ready.size();
    for (const Case& c : cases) {
        EXPECT_EQ(SendCopyData(ipc, c.code, c.dwData, c.data, c.size), FALSE) << c.name;
    }
    EXPECT_EQ(fixture.owner.ready.size(), pages) << "no page was opened";
    // Private messages with values no sender should give.
    SendMessageW(ipc, kts::WM_IPC_CLOSE_PAGE, 0, -1);
    SendMessageW(ipc, kts::WM_IPC_PAGE_ENDED, 0, -1);
    SendMessageW(ipc, kts::WM_IPC_PAGE_ENDED, 0, 0);
    SendMessageW(ipc, WM_COPYDATA, kts::IPC_COPYDATA_OPEN_PAGE, 0);

    // The page still answers to its own owner, and the child lives.
    SendAddress(ipc, kts::IPC_COPYDATA_NAVIGATE, page, fixture.Path("/next"));
    EXPECT_TRUE(fixture.owner.WaitForSeen("url " + fixture.Path("/next")));
    EXPECT_EQ(fixture.server.CountRequests("/other"), 0u);
    EXPECT_EQ(WaitForSingleObject(fixture.child.handle.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(ChildLaunch, CommandLineAndWindowName) {
    const std::wstring name = kts::MakeIpcWindowName();
    ASSERT_EQ(name.size(), 4u + 38u) << "IPC: and a GUID in braces";
    EXPECT_EQ(name.substr(0, 5), L"IPC:{");
    EXPECT_EQ(name.back(), L'}');
    EXPECT_EQ(kts::FallbackIpcWindowName(1234, 4294967295u), L"IPC:PID=1234.Tick=4294967295");

    struct Case {
        const wchar_t* executable;
        uintptr_t launcher;
        const wchar_t* hall;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\Zorvo Kantis\\kts.exe", 0x00010244, L"-ZRHallWnd=66116"},
        {L"C:\\kts.exe", 0xFFFF1234u, L"-ZRHallWnd=-60876"},
    };
    for (const Case& c : cases) {
        const std::wstring line =
            kts::ChildCommandLine(c.executable, reinterpret_cast<HWND>(c.launcher), name);
        int count = 0;
        wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, 5) << std::string(line.begin(), line.end());
        EXPECT_STREQ(argv[0], c.executable);
        EXPECT_STREQ(argv[1], L"-ZRGameBox");
        EXPECT_STREQ(argv[2], L"-ZRGameBoxChildProcess");
        EXPECT_STREQ(argv[3], c.hall);
        EXPECT_EQ(std::wstring(argv[4]), L"-ChildIPCWndName=" + name);
        LocalFree(argv);
    }
    EXPECT_TRUE(kts::ChildCommandLine(std::wstring(1000, L'a'), nullptr, name).empty());
}

TEST(ChildLaunch, ChildThatCannotStartOrNeverAnswers) {
    RecordingOwner owner;
    ChildProcessController missing(L"C:\\no\\such\\kts.exe");
    EXPECT_EQ(missing.StartChild(owner.Window()), -1);
    EXPECT_EQ(missing.IpcWindow(), nullptr);
    EXPECT_EQ(missing.OpenChildPage("http://127.0.0.1/", nullptr), -1);
    // Started in two halves: a child that could not start is not waited for.
    ChildProcessController halves(L"C:\\no\\such\\kts.exe");
    EXPECT_EQ(halves.LaunchChild(owner.Window()), -1);
    const ULONGLONG asked = GetTickCount64();
    EXPECT_EQ(halves.WaitForIpcWindow(), -1);
    EXPECT_LT(GetTickCount64() - asked, 1000u) << "no wait for a child that never started";
    EXPECT_EQ(halves.ChildProcess(), nullptr);

    // This test program started with the child's switches makes no IPC window.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ChildProcessController silent(self);
    // The wait is counted from WaitForIpcWindow, however long ago the child
    // was launched.
    EXPECT_EQ(silent.LaunchChild(owner.Window()), 0);
    EXPECT_NE(silent.ChildProcess(), nullptr);
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(silent.WaitForIpcWindow(), -1);
    const ULONGLONG waited = GetTickCount64() - started;
    EXPECT_GE(waited, 1990u) << "the whole wait";
    EXPECT_LT(waited, 10000u) << "and not much more";
    EXPECT_EQ(silent.OpenChildPage("http://127.0.0.1/", nullptr), -1);
    EXPECT_TRUE(owner.ready.empty());
}

}  // namespace

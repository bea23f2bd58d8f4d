// kts.exe as both processes, seen as a player and another process see it:
// the start page of the child over the launcher's artwork, the move into the
// game window, the buttons of both windows, a crash of the page, the end of
// the child with the launcher, and messages the launcher must not act on.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/client.h"
#include "app/game_wnd.h"
#include "app/login_wnd.h"
#include "app/pending_update.h"
#include "ipc/child_launch.h"
#include "ipc/messages.h"
#include "ipc/payload.h"
#include "ipc/senders.h"
#include "services/md5.h"
#include "services/update_win.h"
#include "tests/windows/client_support.h"
#include "tests/windows/service_test_support.h"

namespace {

using kts::test::kClientWaitMs;
using kts::test::PostClick;
using kts::test::RunningClient;

const wchar_t kUpdateNotice[] = L"检测到微端更新，即将开始更新。。。";

// The launcher's buttons, by the centre of each.
constexpr POINT kLauncherMinimise = {1086, 112};
constexpr POINT kLauncherClose = {1146, 110};
constexpr POINT kLauncherClearCache = {989, 146};

// The game window's buttons lie in a 219-pixel band at the right of its
// title; by the centre of each, from the band's left edge.
constexpr int kGameClearCache = 63;
constexpr int kGameRefresh = 111;
constexpr int kGameMaximise = 172;
constexpr int kGameClose = 202;

void ClickGameButton(HWND game, int offset) {
    RECT client{};
    GetClientRect(game, &client);
    PostClick(game, client.right - 219 + offset, 14);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT Inset(RECT rect, int left, int top, int right, int bottom) {
    rect.left += left;
    rect.top += top;
    rect.right -= right;
    rect.bottom -= bottom;
    return rect;
}

RECT WindowRect(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect;
}

// Where the launcher lays the page: its rectangle less 160, 166, 160, 89.
bool PageOverLauncher(const RunningClient& client) {
    return SameRect(WindowRect(client.page),
                    Inset(WindowRect(client.launcherWindow), 160, 166, 160, 89));
}

// Where the game window fits the page: its client area less 3, 33, 3, 3.
bool PageFitsGame(const RunningClient& client) {
    RECT area{};
    GetClientRect(client.gameWindow, &area);
    return GetAncestor(client.page, GA_PARENT) == client.gameWindow &&
           SameRect(kts::test::RectIn(client.page, client.gameWindow), Inset(area, 3, 33, 3, 3));
}

// A round trip through the launcher's queue: what was posted before is done.
void Settle(HWND window) {
    PostMessageW(window, WM_NULL, 0, 0);
    SendMessageW(window, WM_NULL, 0, 0);
}

bool Pump(const std::function<bool()>& done) { return kts::test::PumpUntil(done, kClientWaitMs); }

// The quit question of a close button, twice: Cancel keeps the program
// running (`stillRunning` checks what the test expects of that), OK ends
// both processes.
void CancelThenQuit(const RunningClient& client, HWND window,
                    const std::function<void()>& clickClose,
                    const std::function<void()>& stillRunning) {
    clickClose();
    HWND box = kts::test::WaitForBox(client.launcher.id, kts::kQuitQuestion);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(kts::test::WindowText(box), kts::kAppCaption);
    kts::test::AnswerBox(box, IDCANCEL);
    EXPECT_TRUE(Pump([&] { return !IsWindow(box); }));
    Settle(window);
    stillRunning();
    clickClose();
    box = kts::test::WaitForBox(client.launcher.id, kts::kQuitQuestion);
    ASSERT_NE(box, nullptr);
    kts::test::AnswerBox(box, IDOK);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
    EXPECT_EQ(kts::test::WaitForExit(client.child, kClientWaitMs), 0u);
}

TEST(Launcher, ShowsTheChildsStartPageOverItsArtwork) {
    RunningClient client(L"fromc=12");
    ASSERT_TRUE(client.WaitForStartPage());
    EXPECT_GE(client.server.CountRequests(kts::test::StartPagePath(12)), 1u);

    EXPECT_NE(client.child.id, client.launcher.id) << "the page lives in the child process";
    EXPECT_EQ(GetWindow(client.page, GW_OWNER), client.launcherWindow);
    const LONG style = GetWindowLongW(client.page, GWL_STYLE);
    EXPECT_NE(style & WS_POPUP, 0);
    EXPECT_EQ(style & WS_DISABLED, 0) << "enabled once the document is complete";
    EXPECT_NE(GetWindowLongW(client.page, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
    EXPECT_TRUE(PageOverLauncher(client));

    // Moved by whatever means, the launcher takes the page along.
    const RECT before = WindowRect(client.launcherWindow);
    SetWindowPos(client.launcherWindow, nullptr, before.left + 37, before.top + 21, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(Pump([&] { return PageOverLauncher(client); }));
    EXPECT_EQ(WindowRect(client.launcherWindow).left, before.left + 37);

    // A double click on the artwork does not maximise it.
    PostMessageW(client.launcherWindow, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(600, 40));
    Settle(client.launcherWindow);
    EXPECT_FALSE(IsZoomed(client.launcherWindow));
    EXPECT_EQ(WindowRect(client.launcherWindow).right - WindowRect(client.launcherWindow).left,
              1280);

    // "minibtn" minimises; restored, the page lies over the artwork again.
    PostClick(client.launcherWindow, kLauncherMinimise.x, kLauncherMinimise.y);
    EXPECT_TRUE(Pump([&] { return IsIconic(client.launcherWindow) != FALSE; }));
    ShowWindow(client.launcherWindow, SW_RESTORE);
    EXPECT_TRUE(Pump([&] { return PageOverLauncher(client); }));

    // "clearbtn" clears the cache and says so.
    PostClick(client.launcherWindow, kLauncherClearCache.x, kLauncherClearCache.y);
    const HWND cleared = kts::test::WaitForBox(client.launcher.id, kts::kCacheCleared);
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(kts::test::WindowText(cleared), kts::kCacheCaption);
    kts::test::AnswerBox(cleared, IDOK);
    EXPECT_TRUE(Pump([&] { return !IsWindow(cleared); }));

    // Alt+F4 ends the program without asking; the child follows.
    PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
    EXPECT_EQ(kts::test::WaitForExit(client.child, kClientWaitMs), 0u);
}

TEST(Launcher, EntersTheGameWindowWithItsPage) {
    RunningClient client;
    ASSERT_TRUE(client.WaitForStartPage());

    // What the page sends when it navigates into a game.
    SendMessageW(client.launcherWindow, kts::WM_ENTER_GAME, 0, 0);
    ASSERT_TRUE(Pump([&] {
        return IsWindowVisible(client.gameWindow) && IsZoomed(client.gameWindow) &&
               !IsWindowVisible(client.launcherWindow) && PageFitsGame(client);
    }));

    // Later load reports no longer move or show anything.
    PostMessageW(client.launcherWindow, kts::WM_START_PAGE_LOADED, 0, 0);
    PostMessageW(client.launcherWindow, WM_MOVE, 0, 0);
    Settle(client.launcherWindow);
    EXPECT_FALSE(IsWindowVisible(client.launcherWindow));
    EXPECT_TRUE(PageFitsGame(client));

    // "refreshbtn" reloads the page.
    const std::string start = kts::test::StartPagePath(3);
    const size_t loads = client.server.CountRequests(start);
    ClickGameButton(client.gameWindow, kGameRefresh);
    EXPECT_TRUE(client.server.WaitForRequests(start, loads + 1, kClientWaitMs));

    // "maxbtn" restores the maximised window and maximises it again.
    ClickGameButton(client.gameWindow, kGameMaximise);
    EXPECT_TRUE(Pump([&] { return !IsZoomed(client.gameWindow); }));
    ClickGameButton(client.gameWindow, kGameMaximise);
    EXPECT_TRUE(Pump([&] { return IsZoomed(client.gameWindow) != FALSE; }));
    ClickGameButton(client.gameWindow, kGameMaximise);
    EXPECT_TRUE(Pump([&] { return !IsZoomed(client.gameWindow); }));

    // Resized, the window keeps the page fitted.
    SetWindowPos(client.gameWindow, nullptr, 20, 10, 1500, 900, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(Pump([&] {
        RECT rect = WindowRect(client.gameWindow);
        return rect.right - rect.left == 1500 && PageFitsGame(client);
    }));

    // "clearcachebtn" clears the cache and says so.
    ClickGameButton(client.gameWindow, kGameClearCache);
    const HWND cleared = kts::test::WaitForBox(client.launcher.id, kts::kCacheCleared);
    ASSERT_NE(cleared, nullptr);
    kts::test::AnswerBox(cleared, IDOK);
    EXPECT_TRUE(Pump([&] { return !IsWindow(cleared); }));

    // "closebtn" asks; Cancel keeps playing, OK ends both processes.
    CancelThenQuit(
        client, client.gameWindow, [&] { ClickGameButton(client.gameWindow, kGameClose); },
        [&] {
            EXPECT_EQ(WaitForSingleObject(client.launcher.handle.Get(), 0),
                      static_cast<DWORD>(WAIT_TIMEOUT));
        });
}

// A page that reaches a game address before its start page has loaded is
// still disabled and hidden; entering the game shows and enables it, since
// the later load report is ignored in the game.
TEST(Launcher, EnteringTheGameShowsAPageThatHadNotLoaded) {
    RunningClient client;
    ASSERT_TRUE(client.WaitForStartPage());
    // As the child made it, before its document was complete.
    ShowWindow(client.page, SW_HIDE);
    SetWindowLongW(client.page, GWL_STYLE, GetWindowLongW(client.page, GWL_STYLE) | WS_DISABLED);
    ASSERT_FALSE(IsWindowVisible(client.page));
    ASSERT_FALSE(IsWindowEnabled(client.page));

    SendMessageW(client.launcherWindow, kts::WM_ENTER_GAME, 0, 0);
    ASSERT_TRUE(Pump([&] { return IsWindowVisible(client.gameWindow) && PageFitsGame(client); }));
    EXPECT_TRUE(IsWindowVisible(client.page));
    EXPECT_TRUE(IsWindowEnabled(client.page));
    PostMessageW(client.gameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
    EXPECT_EQ(kts::test::WaitForExit(client.child, kClientWaitMs), 0u);
}

TEST(Launcher, CloseButtonAsksFirst) {
    RunningClient client;
    ASSERT_TRUE(client.WaitForStartPage());
    CancelThenQuit(
        client, client.launcherWindow,
        [&] { PostClick(client.launcherWindow, kLauncherClose.x, kLauncherClose.y); },
        [&] {
            EXPECT_TRUE(IsWindowVisible(client.launcherWindow));
            EXPECT_TRUE(IsWindow(client.page));
        });
}

// A WM_CLOSE from outside (the task list's "End task", taskkill without /F)
// to either window ends the program as the quit question's OK does: no box
// on the way, exit code 0, the child after it.
TEST(Launcher, EndsOnACloseFromOutside) {
    for (const bool inGame : {false, true}) {
        SCOPED_TRACE(inGame ? "to the game window" : "to the launcher");
        RunningClient client;
        ASSERT_TRUE(client.WaitForStartPage());
        HWND target = client.launcherWindow;
        if (inGame) {
            SendMessageW(client.launcherWindow, kts::WM_ENTER_GAME, 0, 0);
            ASSERT_TRUE(Pump([&] { return PageFitsGame(client); }));
            target = client.gameWindow;
        }
        PostMessageW(target, WM_CLOSE, 0, 0);
        EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u)
            << "ended by itself, with no box to answer";
        EXPECT_EQ(kts::test::WaitForExit(client.child, kClientWaitMs), 0u);
    }
}

TEST(Launcher, NoticesACrashOfThePage) {
    RunningClient client;
    ASSERT_TRUE(client.WaitForStartPage());
    const ULONGLONG killed = GetTickCount64();
    TerminateProcess(client.child.handle.Get(), 3);
    const HWND box = kts::test::WaitForBox(client.launcher.id, kts::kPageCrashed);
    const ULONGLONG noticed = GetTickCount64() - killed;
    ASSERT_NE(box, nullptr);
    EXPECT_LT(noticed, 1100u);
    EXPECT_EQ(GetWindow(box, GW_OWNER), client.launcherWindow);
    kts::test::AnswerBox(box, IDOK);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
}

// The page watcher stops once the child has ended, even while a window
// still has the page's handle value (a reused handle): it then shows the
// crash notice instead of looking at that window for ever.
TEST(Launcher, PageWatchEndsWithTheChildWhateverTheWindowHandle) {
    // A child that has ended: this binary with the child's switches and an
    // owner that is no window.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const kts::test::Process ended = kts::test::Start(
        L"\"" + std::wstring(self) +
        L"\" -ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=0 -ChildIPCWndName=IPC:ended");
    ASSERT_EQ(kts::test::WaitForExit(ended, kClientWaitMs), 0u);
    kts::test::RecordingOwner stillThere;
    const kts::ScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread watcher([&] {
        kts::WaitForPageEnd(stillThere.Window(), ended.handle.Get());
        SetEvent(done.Get());
    });
    EXPECT_EQ(WaitForSingleObject(done.Get(), kClientWaitMs), WAIT_OBJECT_0);
    // A failed wait ends with the window.
    DestroyWindow(stillThere.Window());
    watcher.join();
}

TEST(Launcher, ChildEndsOnceTheLauncherIsGone) {
    RunningClient client;
    ASSERT_TRUE(client.WaitForStartPage());
    const ULONGLONG gone = GetTickCount64();
    TerminateProcess(client.launcher.handle.Get(), 3);
    EXPECT_EQ(kts::test::WaitForExit(client.child, kClientWaitMs), 0u);
    EXPECT_LT(GetTickCount64() - gone, 2000u + 1000u) << "about a second, two at most";
}

bool FullDragOn() {
    BOOL on = FALSE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &on, 0);
    return on != FALSE;
}

void PressLeftButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof(input));
    Pump([&] { return ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) == down; });
}

// A log-off or shut-down ends the process without the end of its message
// loop: the game window gives the user's full-window dragging back at
// WM_ENDSESSION, not when the session only asked.
TEST(GameWindow, GivesTheDragSettingBackWhenTheSessionEnds) {
    const bool before = FullDragOn();
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    const kts::ChildProcessController noChild;
    kts::GameWnd game(noChild);
    ASSERT_NE(game.Create(nullptr, L"KtsTestGameWindow", WS_OVERLAPPEDWINDOW, 0), nullptr);
    // The press lands on the bare desktop, away from any window.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    PressLeftButton(true);
    ASSERT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
    // A hit test with the button down: a drag would move an outline.
    SendMessageW(game.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(100, 10));
    EXPECT_FALSE(FullDragOn());
    SendMessageW(game.GetHWND(), WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(FullDragOn()) << "the session goes on";
    SendMessageW(game.GetHWND(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(FullDragOn()) << "given back as the session ends";
    PressLeftButton(false);
    DestroyWindow(game.GetHWND());
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, before, nullptr, 0);
}

// Sends an update record (or any block) to a window as WM_COPYDATA.
void SendBlock(HWND to, WPARAM code, const void* data, DWORD size) {
    kts::SendCopyData(to, static_cast<unsigned int>(code), 0, data, size);
}

kts::UpdateInfo Record(const std::string& url) {
    const std::u16string wide(url.begin(), url.end());
    return *kts::MakeUpdateInfo(u"00000000000000000000000000000000", wide);
}

TEST(Launcher, ActsOnlyOnItsOwnChildAndWholeRecords) {
    RunningClient client;
    ASSERT_TRUE(client.WaitForStartPage());
    kts::test::RecordingOwner stranger;
    const RECT strangerRect = WindowRect(stranger.Window());

    // A window of another process is no page of the launcher's child.
    SendMessageW(client.launcherWindow, kts::WM_BROWSER_WINDOW_READY, 0,
                 reinterpret_cast<LPARAM>(stranger.Window()));
    PostMessageW(client.gameWindow, kts::WM_ENTER_GAME, 0,
                 reinterpret_cast<LPARAM>(stranger.Window()));
    PostMessageW(client.launcherWindow, kts::WM_START_PAGE_LOADED, 0, 0);
    Settle(client.launcherWindow);
    EXPECT_TRUE(SameRect(WindowRect(stranger.Window()), strangerRect)) << "not placed";
    EXPECT_EQ(GetParent(stranger.Window()), nullptr);
    EXPECT_TRUE(PageOverLauncher(client)) << "the page is still the launcher's";

    // Two whole records within the wait start one check, of the later one;
    // broken ones sent after them start none (a taken one would replace the
    // address of the pending check).
    const kts::UpdateInfo first = Record(client.server.Url("/pkg/first.exe"));
    SendBlock(client.launcherWindow, kts::UPDATE_INFO_COPYDATA, &first, sizeof(first));
    const kts::UpdateInfo good = Record(client.server.Url("/pkg/good.exe"));
    SendBlock(client.launcherWindow, kts::UPDATE_INFO_COPYDATA, &good, sizeof(good));
    const kts::UpdateInfo shortRecord = Record(client.server.Url("/pkg/short.exe"));
    SendBlock(client.launcherWindow, kts::UPDATE_INFO_COPYDATA, &shortRecord,
              sizeof(shortRecord) - 1);
    kts::UpdateInfo open = Record(client.server.Url("/pkg/open.exe"));
    std::fill(std::begin(open.updateUrl), std::end(open.updateUrl), u'x');
    SendBlock(client.launcherWindow, kts::UPDATE_INFO_COPYDATA, &open, sizeof(open));
    SendBlock(client.launcherWindow, kts::UPDATE_INFO_COPYDATA, nullptr, 0);
    const char junk[] = "http://127.0.0.1:1/pkg/junk.exe";
    for (const WPARAM code : {1u, 2u, 4u, 6u, 6401u}) {
        SendBlock(client.launcherWindow, code, junk, sizeof(junk) - 1);
    }
    ASSERT_TRUE(client.server.WaitForRequests("/pkg/good.exe", 1, kClientWaitMs));
    for (const std::string& path : client.server.Requests()) {
        EXPECT_EQ(path.find("/pkg/first.exe"), std::string::npos);
        EXPECT_EQ(path.find("/pkg/short.exe"), std::string::npos);
        EXPECT_EQ(path.find("/pkg/open.exe"), std::string::npos);
    }

    // Nothing of this ended or broke the program.
    EXPECT_TRUE(kts::test::FindProcessWindows(client.launcher.id, L"#32770").empty());
    EXPECT_EQ(WaitForSingleObject(client.child.handle.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
}

// The notice of a check runs the launcher's timers, and the servers page
// sends its record again at each visit: a record taken while the notice is
// open starts no second check inside it (which would announce and start the
// installer twice); it is kept, and its wait starts once the check is done.
TEST(Launcher, OneUpdateCheckAtATime) {
    wchar_t source[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KTS_TEST_INSTALLER", source, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH) << "KTS_TEST_INSTALLER names the stand-in installer";
    const std::string content = kts::test::ReadWholeFile(source);
    ASSERT_FALSE(content.empty());
    const std::wstring folder = kts::MakeUpdateFolder(kts::GetAppDataFolder(L""));
    ASSERT_FALSE(folder.empty());
    const std::wstring package = folder + L"one-at-a-time.exe";
    const std::wstring log = folder + L"one-at-a-time.txt";
    kts::test::ClearedLocalPackage(folder, "one-at-a-time.exe", log);
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
    RunningClient client;
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
    ASSERT_TRUE(client.WaitForStartPage());
    client.server.Set("/pkg/one-at-a-time.exe", content);
    const std::string url = client.server.Url("/pkg/one-at-a-time.exe");
    const std::string md5 = kts::Md5Hex(content);
    const kts::UpdateInfo record = *kts::MakeUpdateInfo(std::u16string(md5.begin(), md5.end()),
                                                        std::u16string(url.begin(), url.end()));
    const auto sendRecord = [&] {
        SendBlock(client.launcherWindow, kts::UPDATE_INFO_COPYDATA, &record, sizeof(record));
    };
    const auto notices = [&] {
        size_t count = 0;
        for (HWND box : kts::test::FindProcessWindows(client.launcher.id, L"#32770")) {
            count += IsWindowVisible(box) && kts::test::MessageBoxText(box) == kUpdateNotice;
        }
        return count;
    };

    // The first visit downloads the package, the second announces it.
    sendRecord();
    ASSERT_TRUE(kts::test::PumpUntil([&] { return kts::test::ReadWholeFile(package) == content; },
                                     kClientWaitMs));
    sendRecord();
    const HWND first = kts::test::WaitForBox(client.launcher.id, kUpdateNotice);
    ASSERT_NE(first, nullptr);

    // A visit while the notice is open: past its 2 seconds, no second notice
    // and no installer.
    sendRecord();
    EXPECT_FALSE(kts::test::PumpUntil([&] { return notices() > 1; }, kts::kUpdateDelayMs + 2000))
        << "a second check ran inside the notice";
    EXPECT_FALSE(kts::test::Exists(log)) << "an installer started while the notice was open";

    // Dismissed: the installer starts once; then the kept record's check,
    // 2 seconds after the first check ended, asks the package host and
    // announces nothing: this process handed that file over already.
    const std::string path = "/pkg/one-at-a-time.exe";
    const size_t asked = client.server.CountRequests(path);
    kts::test::AnswerBox(first, IDOK);
    EXPECT_FALSE(kts::test::WaitForInstallerLog(log).empty());
    ASSERT_TRUE(kts::test::PumpUntil([&] { return !IsWindow(first); }, kClientWaitMs));
    ASSERT_TRUE(DeleteFileW(log.c_str()));
    ASSERT_TRUE(client.server.WaitForRequests(path, asked + 1, kClientWaitMs))
        << "the record taken during the check was kept";
    EXPECT_FALSE(kts::test::PumpUntil([&] { return notices() > 0; }, 3000))
        << "the same file announced twice";
    EXPECT_FALSE(kts::test::Exists(log)) << "the same file handed over twice";
    sendRecord();
    ASSERT_TRUE(client.server.WaitForRequests(path, asked + 2, kClientWaitMs))
        << "a later visit checks again";
    EXPECT_FALSE(kts::test::PumpUntil([&] { return notices() > 0; }, 3000));
    EXPECT_FALSE(kts::test::Exists(log));

    PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
    DeleteFileW(package.c_str());
    DeleteFileW(log.c_str());
}

// In this process, whose program started with the child's switches makes no
// IPC window: the launcher asks for its start page, waits its 2 seconds for
// the child and shows itself without a page.
TEST(Launcher, ShowsItselfWithoutAPageWhenTheChildNeverAnswers) {
    kts::Client& client = kts::StartClient(3);
    const HWND launcher = client.Launcher().GetHWND();
    const kts::ChildProcessController* controller = &client.Child();
    ASSERT_NE(controller->ChildProcess(), nullptr) << "the child starts with the windows";
    const ULONGLONG started = GetTickCount64();
    // Until the start page request, posted by StartClient, has been handled.
    ASSERT_TRUE(kts::test::PumpPosted(launcher));
    const ULONGLONG waited = GetTickCount64() - started;
    EXPECT_GE(waited, kts::kIpcWindowWaitMs) << "the launcher waited for the child";
    EXPECT_LT(waited, 10000u) << "no hang beyond the wait";
    EXPECT_EQ(controller->IpcWindow(), nullptr);
    EXPECT_TRUE(controller->Pages().empty());
    EXPECT_NE(controller->ChildProcess(), nullptr) << "the child did start";
    EXPECT_TRUE(IsWindowVisible(launcher));
    EXPECT_EQ(kts::test::FindOwnedPage(launcher), nullptr);

    // The silent child ends with its owner.
    DestroyWindow(launcher);
    DestroyWindow(client.Game().GetHWND());
    EXPECT_EQ(WaitForSingleObject(controller->ChildProcess(), kClientWaitMs), WAIT_OBJECT_0);
}

}  // namespace

// Start-up of kts.exe: the command line split as Windows splits it, the role
// by argument count, the channel, and the two windows of the launcher.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "base/text.h"
#include "base/win_handles.h"
#include "ipc/messages.h"
#include "tests/windows/test_support.h"

namespace {

using kts::test::Process;

// The shell's own split, which the program's must equal.
std::vector<std::u16string> ShellSplit(const wchar_t* commandLine) {
    // The count starts at 0, so if the shell fills in no count the loop below adds no arguments.
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &count);
    std::vector<std::u16string> args;
    for (int i = 0; i < count; ++i) {
        // Each argument is turned into a u16string by kts::U so that the vector compares directly
        // with what kts::SplitCommandLine returns.
        args.push_back(kts::U(argv[i]));
    }
    // The shell returns all arguments in one block. It is freed only after every argument has been
    // copied out of it.
    LocalFree(argv);
    return args;
}

// Plain lines are split without the shell's DLL; every line is split as the
// shell splits it.
TEST(Startup, CommandLineSplitAsTheShellSplitsIt) {
    // Each case pairs a command line with whether SplitPlainCommandLine should accept it as plain.
    struct Case {
        const wchar_t* commandLine;
        bool plain;
    };
    const Case cases[] = {
        {L"kts.exe", true},
        {L"\"C:\\Program Files\\kts.exe\"", true},
        {L"\"C:\\Program Files\\kts.exe\" fromc=12", true},
        {L"kts.exe \t fromc=12\t\tx  ", true},
        {L"\"C:\\a b\\kts.exe\" -ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=-66 "
         L"-ChildIPCWndName=IPC:{0A1B2C3D-0000-4000-8000-00000000ABCD}",
         true},
        {L"kts.exe a\\\\b\\ c\\", true},
        {L"\"\" x", true},
        {L"kts.exe \u4e2d\u6587", true},
        {L" kts.exe", false},
        {L"\"kts.exe", false},
        {L"\"kts.exe\"x y", false},
        {L"kts.exe \"fromc=9 x\"", false},
        {L"kts.exe a\\\"b c", false},
        {L"kts.exe \"a\"\"b\" \"", false},
        {L"k\"ts.exe a", false},
    };
    for (const Case& c : cases) {
        // The UTF-8 copy serves only to name the failing line in test output.
        const std::string line = kts::Utf16ToUtf8(kts::U(c.commandLine));
        std::vector<std::u16string> plain;
        // Only the return value is checked here: it tells whether the line is plain. The split it
        // writes is not compared.
        EXPECT_EQ(kts::SplitPlainCommandLine(kts::U(c.commandLine), &plain), c.plain) << line;
        // Plain or not, the program's split must equal the shell's argument for argument.
        EXPECT_EQ(kts::SplitCommandLine(c.commandLine), ShellSplit(c.commandLine)) << line;
    }
}

// With no second argument the channel is 3. With one, it is the signed leading number after a
// lowercase "fromc=": "fromc=7abc" gives 7, while "fromc=", "FROMC=5" and "channel=12" give 0.
TEST(Startup, ChannelFromTheCommandLine) {
    struct Case {
        const wchar_t* commandLine;
        int32_t channel;
    };
    const Case cases[] = {
        {L"kts.exe", 3},
        {L"\"C:\\Program Files\\kts.exe\"", 3},
        {L"kts.exe fromc=12", 12},
        {L"kts.exe fromc=", 0},
        {L"kts.exe FROMC=5", 0},
        {L"kts.exe fromc=-4", -4},
        {L"kts.exe fromc=7abc", 7},
        {L"kts.exe \"fromc=9 x\"", 9},
        {L"kts.exe channel=12", 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::u16string> args = kts::SplitCommandLine(c.commandLine);
        // Every line here has one or two arguments, which must map to the launcher role before its
        // channel means anything.
        ASSERT_EQ(kts::RoleForArgumentCount(args.size()), kts::Role::Launcher);
        // The line is reinterpret_cast to char16_t, since wchar_t is 16 bits on Windows.
        EXPECT_EQ(kts::ChannelFromArguments(args), c.channel)
            << kts::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(c.commandLine)));
    }
}

// Two, three or five arguments end with 0. Four arguments make a child, which ends with -1 unless
// the switches are well formed: a misspelt "-ZRGameBo", a non-numeric "-ZRHallWnd=abc" or an empty
// IPC window name each fail.
TEST(Startup, ArgumentCountsThatEndAtOnce) {
    struct Case {
        const wchar_t* arguments;
        DWORD exitCode;
    };
    const Case cases[] = {
        {L"fromc=12 second", 0},
        {L"a b c", 0},
        {L"a b c d e", 0},
        // Four arguments make a child browser process, which refuses these.
        {L"a b c d", static_cast<DWORD>(-1)},
        {L"-ZRGameBo -ZRGameBoxChildProcess -ZRHallWnd=1 -ChildIPCWndName=x",
         static_cast<DWORD>(-1)},
        {L"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=abc -ChildIPCWndName=x",
         static_cast<DWORD>(-1)},
        {L"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=12 -ChildIPCWndName=",
         static_cast<DWORD>(-1)},
    };
    for (const Case& c : cases) {
        // The path is quoted so that a folder with spaces in it stays one argument.
        Process process = kts::test::Start(L"\"" + kts::test::KtsExePath() + L"\" " + c.arguments);
        ASSERT_TRUE(process.handle) << "kts.exe starts";
        EXPECT_EQ(kts::test::WaitForExit(process, 15000), c.exitCode);
        // A process that ends at once must never have built a window under this title.
        EXPECT_TRUE(kts::test::FindProcessWindows(process.id, L"Zorvo-Kantis").empty());
    }
}

TEST(Startup, LauncherVisibleCentredAndGameWindowHidden) {
    Process process = kts::test::Start(L"\"" + kts::test::KtsExePath() + L"\" fromc=12");
    ASSERT_TRUE(process.handle);
    HWND launcher = nullptr;
    HWND game = nullptr;
    ASSERT_TRUE(kts::test::PumpUntil(
        [&] {
            // Both handles are cleared on each poll. The visible window is taken as the launcher
            // and the hidden one as the game window.
            launcher = game = nullptr;
            for (HWND hwnd : kts::test::FindProcessWindows(process.id, L"Zorvo-Kantis")) {
                (IsWindowVisible(hwnd) ? launcher : game) = hwnd;
            }
            return launcher != nullptr && game != nullptr;
        },
        20000))
        << "both windows exist";

    EXPECT_EQ(kts::test::WindowText(launcher), L"Zorvo-Kantis");
    EXPECT_EQ(kts::test::WindowText(game), L"Zorvo-Kantis");

    RECT rect{};
    GetWindowRect(launcher, &rect);
    // The launcher's outer size is 1280 by 800.
    EXPECT_EQ(rect.right - rect.left, 1280);
    EXPECT_EQ(rect.bottom - rect.top, 800);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centred within one pixel, allowing for integer halving. For a work area of 0 to 1920, a
    // launcher from 320 to 1600 has its centre at 960.
    EXPECT_NEAR((rect.left + rect.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((rect.top + rect.bottom) / 2, (work.top + work.bottom) / 2, 1);

    const LONG style = GetWindowLongW(launcher, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, 0) << "frameless";
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0) << "neither maximised nor resized";
    // The layered style is polled for up to 5 s, as it may be applied after the window exists.
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return (GetWindowLongW(launcher, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }, 5000))
        << "the launcher is layered";

    // The game window is built after the launcher has been painted: the
    // message loop runs once both are done.
    DWORD_PTR ignored = 0;
    // The sent WM_NULL returns only once the launcher's thread is pumping messages, which the
    // comment above ties to both windows being built.
    EXPECT_NE(SendMessageTimeoutW(launcher, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &ignored), 0);
    EXPECT_FALSE(IsWindowVisible(game));
    GetWindowRect(game, &rect);
    // The hidden game window is 1366 by 768.
    EXPECT_EQ(rect.right - rect.left, 1366);
    EXPECT_EQ(rect.bottom - rect.top, 768);
    EXPECT_NE(GetWindowLongW(game, GWL_STYLE) & WS_THICKFRAME, 0) << "the game window resizes";

    // Alt+F4 (SC_CLOSE) ends the program with code 0.
    PostMessageW(launcher, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(process, 20000), 0u);
}

// In this process, since Wine answers WM_GETICON from another process with 0.
// The test binary carries the same resources as kts.exe.
TEST(Startup, WindowsCarryTheIconsAndTheChannel) {
    // The client runs in this test process with channel 12, so its window objects can be reached
    // directly.
    kts::Client& client = kts::StartClient(12);
    HWND launcher = client.Launcher().GetHWND();
    HWND game = client.Game().GetHWND();
    ASSERT_NE(launcher, nullptr);
    ASSERT_NE(game, nullptr);
    for (HWND hwnd : {launcher, game}) {
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);
    }
    // GWLP_USERDATA holds the window object. dynamic_cast yields null unless that object is a
    // LoginWnd.
    auto* window =
        reinterpret_cast<SkinUI::CWindowWnd*>(GetWindowLongPtrW(launcher, GWLP_USERDATA));
    auto* login = dynamic_cast<kts::LoginWnd*>(window);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->Channel(), 12);
    EXPECT_TRUE(IsWindowVisible(launcher));
    EXPECT_FALSE(IsWindowVisible(game));
    MSG msg{};
    // PM_REMOVE takes the request out of the queue, so the pumping below does not open the start
    // page.
    EXPECT_TRUE(
        PeekMessageW(&msg, launcher, kts::WM_OPEN_START_PAGE, kts::WM_OPEN_START_PAGE, PM_REMOVE))
        << "the start page request is queued";

    // Escape leaves both windows alone: closing one would leave the program
    // running without it.
    for (HWND hwnd : {launcher, game}) {
        PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        // Pumping dispatches the posted key, so the window has handled Escape before the IsWindow
        // checks.
        kts::test::PumpPosted(hwnd);
    }
    EXPECT_TRUE(IsWindow(launcher));
    EXPECT_TRUE(IsWindow(game));
    // The windows are destroyed by hand, since this process goes on to run other tests.
    DestroyWindow(launcher);
    DestroyWindow(game);
}

// Run with no arguments, closing the hidden game window must still end the whole program with 0.
TEST(Startup, GameWindowCloseEndsTheProgram) {
    Process process = kts::test::Start(L"\"" + kts::test::KtsExePath() + L"\"");
    ASSERT_TRUE(process.handle);
    HWND game = nullptr;
    ASSERT_TRUE(kts::test::PumpUntil(
        [&] {
            for (HWND hwnd : kts::test::FindProcessWindows(process.id, L"Zorvo-Kantis")) {
                // The hidden one of the windows under this title is the game window.
                if (!IsWindowVisible(hwnd)) {
                    game = hwnd;
                }
            }
            return game != nullptr;
        },
        20000));
    PostMessageW(game, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(process, 20000), 0u);
}

}  // namespace

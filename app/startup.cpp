#include "app/startup.h"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/crash_handler.h"
#include "app/game_wnd.h"
#include "app/login_wnd.h"
#include "app/resource_ids.h"
#include "base/module.h"
#include "base/win_handles.h"
#include "child/child_process.h"
#include "ipc/messages.h"
#include "services/http.h"
#include "services/identity_win.h"
#include "services/plugin.h"
#include "services/statistics.h"
#include "ui/module.h"
#include "ui/paint_manager.h"

namespace kts {
namespace {

// How long the end of the process waits for an update check and the
// downloads, together.
constexpr std::chrono::seconds kExitWait{3};

HWND g_launcherWindow = nullptr;
HWND g_gameWindow = nullptr;
GameWnd* g_game = nullptr;

std::vector<std::u16string> CommandLineArguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::u16string> args;
    if (argv == nullptr) {
        return args;
    }
    for (int i = 0; i < count; ++i) {
        args.push_back(kts::U(argv[i]));
    }
    LocalFree(argv);
    return args;
}

}  // namespace

void CreateWindows(int32_t channel) {
    // The window objects live as long as the process.
    auto* launcher = new LoginWnd(channel);
    launcher->Create(nullptr, kWindowClassName, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
    launcher->ApplyIcon(APP_ICON_ID);
    launcher->CenterOverOwner();
    g_launcherWindow = launcher->GetHWND();
    // The launcher can be neither maximised nor resized.
    const LONG style = GetWindowLongW(g_launcherWindow, GWL_STYLE);
    SetWindowLongW(g_launcherWindow, GWL_STYLE,
                   style & ~static_cast<LONG>(WS_MAXIMIZEBOX | WS_THICKFRAME));
    PostMessageW(g_launcherWindow, WM_OPEN_START_PAGE, 0, 0);
    // Painted now, not after the start page's request: the posted message
    // comes before any paint, and starting the child takes a while.
    UpdateWindow(g_launcherWindow);
    // The child process loads while the game window is built;
    // WM_OPEN_START_PAGE then finds it ready sooner.
    launcher->LaunchChild();

    auto* game = new GameWnd();
    g_game = game;
    game->Create(nullptr, kWindowClassName, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
    game->ApplyIcon(APP_ICON_ID);
    game->CenterOverOwner();
    ShowWindow(game->GetHWND(), SW_HIDE);
    g_gameWindow = game->GetHWND();
}

HWND LauncherWindow() { return g_launcherWindow; }
HWND GameWindow() { return g_gameWindow; }

int RunProcess(HINSTANCE instance) {
    SetModuleInstance(instance);
    InitMachineIdentity();

    const std::vector<std::u16string> args = CommandLineArguments();
    switch (RoleForArgumentCount(args.size())) {
        case Role::ChildBrowser:
            return RunChildProcess(instance, args);
        case Role::Exit:
            return 0;
        case Role::Launcher:
            break;
    }

    SetUnhandledExceptionFilter(&CrashFilter);
    // COM for the shell calls of this thread, given back before the end.
    const kts::ScopedOleInitialize apartment;
    SkinUI::SetInstance(instance);
    InstallPluginControl(PLUGIN_CONTROL_RESOURCE_ID);
    // The start is reported from the statistics worker: the windows do not
    // wait for the operator's host.
    const auto startReportDeadline = std::chrono::steady_clock::now() + kHttpGetLimit;
    PostUsageReport(StatClientStart);
    CreateWindows(ChannelFromArguments(args));
    SkinUI::CPaintManagerUI::MessageLoop();
    g_game->RestoreDragSetting();
    // The player sees the client end now, and the child ends with the
    // launcher window, whatever the waits below take.
    DestroyWindow(g_gameWindow);
    DestroyWindow(g_launcherWindow);
    // A check still asking the package host may yet start a download, which
    // the next step then stops.
    const auto exitDeadline = std::chrono::steady_clock::now() + kExitWait;
    WaitForUpdateCheck(exitDeadline);
    // A download still running would be cut off mid-connection by the end of
    // the process; stopped now, it keeps its bytes for the next start.
    StopDownloads(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(exitDeadline - std::chrono::steady_clock::now(),
                 std::chrono::steady_clock::duration::zero())));
    // A start report still under way gets the rest of its time limit, so
    // that a quick start and quit is still reported.
    WaitForUsageReports(startReportDeadline);
    return 0;
}

}  // namespace kts

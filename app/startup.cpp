#include "app/startup.h"

#include <shellapi.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/client.h"
#include "app/command_line.h"
#include "app/crash_handler.h"
#include "app/resource_ids.h"
#include "base/module.h"
#include "base/win_handles.h"
#include "child/child_process.h"
#include "services/http.h"
#include "services/plugin.h"
#include "services/statistics.h"
#include "ui/module.h"
#include "ui/paint_manager.h"

namespace kts {
namespace {

// How long the end of the process waits for an update check and the
// downloads, together.
constexpr std::chrono::seconds kExitWait{3};

}  // namespace

std::vector<std::u16string> SplitCommandLine(const wchar_t* line) {
    std::vector<std::u16string> args;
    if (SplitPlainCommandLine(kts::U(line), &args)) {
        return args;
    }
    // Only the shell knows every rule; its DLL loads for such a line alone.
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line, &count);
    if (argv == nullptr) {
        return args;
    }
    for (int i = 0; i < count; ++i) {
        args.push_back(kts::U(argv[i]));
    }
    LocalFree(argv);
    return args;
}

int RunProcess(HINSTANCE instance) {
    SetModuleInstance(instance);

    const std::vector<std::u16string> args = SplitCommandLine(GetCommandLineW());
    switch (RoleForArgumentCount(args.size())) {
        case Role::ChildBrowser:
            return RunChildProcess(instance, args);
        case Role::Exit:
            return 0;
        case Role::Launcher:
            break;
    }

    SetUnhandledExceptionFilter(&CrashFilter);
    SkinUI::SetInstance(instance);
    // The start is reported from the statistics worker, as soon as the
    // launcher shows, ahead of the start page's request: neither window
    // waits for the operator's host, and the worker's set-up of libcurl
    // (Windows' security packages with it) comes after the first paint.
    std::chrono::steady_clock::time_point startReportDeadline;
    Client& client = StartClient(ChannelFromArguments(args), [&startReportDeadline] {
        startReportDeadline = std::chrono::steady_clock::now() + kHttpGetLimit;
        PostUsageReport(StatClientStart);
    });
    // After the first paint, which needs neither, and before the message
    // loop asks the child for the start page, which may use the control: COM
    // for the shell calls of this thread (given back before the end), and
    // the plug-in control.
    const kts::ScopedOleInitialize apartment;
    InstallPluginControl(PLUGIN_CONTROL_RESOURCE_ID);
    SkinUI::CPaintManagerUI::MessageLoop();
    client.Game().RestoreDragSetting();
    // The player sees the client end now, and the child ends with the
    // launcher window, whatever the waits below take.
    DestroyWindow(client.Game().GetHWND());
    DestroyWindow(client.Launcher().GetHWND());
    // A check or a download under way ends now, keeping what it has.
    client.Update().End(std::chrono::steady_clock::now() + kExitWait);
    // A start report still under way gets the rest of its time limit, so
    // that a quick start and quit is still reported.
    WaitForUsageReports(startReportDeadline);
    return 0;
}

}  // namespace kts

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
#include "services/identity_win.h"
#include "services/plugin.h"
#include "services/statistics.h"
#include "ui/module.h"
#include "ui/paint_manager.h"

namespace kts {
namespace {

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
    ReportUsage(StatClientStart);
    Client& client = StartClient(ChannelFromArguments(args));
    SkinUI::CPaintManagerUI::MessageLoop();
    client.Game().RestoreDragSetting();
    // A download still running would be cut off mid-connection by the end of
    // the process; stopped now, it keeps its bytes for the next start.
    StopDownloads(std::chrono::seconds(3));
    return 0;
}

}  // namespace kts

// Runs the Windows tests under a watchdog and a crash report, in a job that
// ends every process they start, or, with "--child=NAME", one child-mode
// routine whose exit code the parent test checks (see child_process.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

#include "base/win_handles.h"
#include "ipc/child_switches.h"
#include "tests/windows/test_support.h"
#include "ui/module.h"

namespace {

// Started with the child browser's switches (as a launcher under test starts
// its child): a child that never makes its IPC window and ends once its
// owner window is gone.
int SilentChild(const wchar_t* ownerSwitch) {
    const HWND owner = reinterpret_cast<HWND>(static_cast<intptr_t>(
        wcstol(ownerSwitch + wcslen(kts::W(kts::kSwitchOwnerWindow)), nullptr, 10)));
    kts::test::PumpUntil([&] { return !IsWindow(owner); }, 30000);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    SkinUI::SetInstance(GetModuleHandleW(nullptr));
    const auto startsWith = [](const wchar_t* arg, const char16_t* prefix) {
        return wcsncmp(arg, kts::W(prefix), wcslen(kts::W(prefix))) == 0;
    };
    if (argc == 5 && startsWith(argv[1], kts::kSwitchGameBox) &&
        startsWith(argv[3], kts::kSwitchOwnerWindow)) {
        return SilentChild(argv[3]);
    }
    for (int i = 1; i < argc; ++i) {
        if (wcsncmp(argv[i], L"--child=", 8) == 0) {
            return kts::test::RunChildMode(argv[i] + 8);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    if (!kts::test::JoinTestJob()) {
        std::fprintf(stderr, "test_main: no job for the started processes (error %lu)\n",
                     GetLastError());
        return 1;
    }
    kts::test::InstallWatchdog();
    kts::test::InstallCrashReport();
    return RUN_ALL_TESTS();
}

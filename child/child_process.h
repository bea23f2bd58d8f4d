// The child browser process: the same executable, started by the launcher
// with four switches, hosting every browser page.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace kts {

// How long the child, once its loop has ended, gives the reports its pages
// queued: one still under way gets its whole time limit.
constexpr std::chrono::seconds kReportsAtExitWait{3};

// The child role's entry; `args` includes the program name. Returns the
// process exit code: -1 when the switches are refused or the IPC window
// cannot be made, 0 once the owner window is gone and the queued reports
// have left (or kReportsAtExitWait has passed).
int RunChildProcess(HINSTANCE instance, const std::vector<std::u16string>& args);

}  // namespace kts

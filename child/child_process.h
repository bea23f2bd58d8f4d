// The child browser process: the same executable, started by the launcher
// with four switches, hosting every browser page.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kts {

// The child role's entry; `args` includes the program name. Returns the
// process exit code: -1 when the switches are refused or the IPC window
// cannot be made, 0 once the owner window is gone.
int RunChildProcess(HINSTANCE instance, const std::vector<std::u16string>& args);

}  // namespace kts

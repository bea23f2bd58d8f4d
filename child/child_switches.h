// The four switches that the launcher gives its child browser process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kts {

struct ChildSwitches {
    // The window that owns the child's pages; a 32-bit handle value.
    int32_t ownerWindow = 0;
    std::u16string ipcWindowName;
};

// Checks the four switches that the launcher gives its child process:
// "-ZRGameBox", "-ZRGameBoxChildProcess", "-ZRHallWnd=<handle>" and
// "-ChildIPCWndName=<name>". False when the child must not start.
bool ParseChildSwitches(const std::vector<std::u16string>& args, ChildSwitches* out);

}  // namespace kts

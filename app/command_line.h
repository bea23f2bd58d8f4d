// What the command line decides: the process's role, the launcher's channel
// and the child browser process's switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kts {

enum class Role { Launcher, ChildBrowser, Exit };

// By the number of arguments, the program name included: 1 or 2 start the
// launcher, 5 the child browser process, any other count ends at once.
Role RoleForArgumentCount(size_t count);

// The launcher's channel: "fromc=N" as the one argument gives N (by _wtol
// rules), any other single argument 0, no argument 3.
int32_t ChannelFromArguments(const std::vector<std::u16string>& args);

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

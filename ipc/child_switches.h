// The child's command line: the four switches that the launcher gives its
// child browser process, built by the launcher (ChildCommandLine in
// child_launch.h) and read by the child (ParseChildSwitches).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kts {

// The switches, in their order on the line. The last two carry a value
// straight after the "=".
constexpr char16_t kSwitchGameBox[] = u"-ZRGameBox";
constexpr char16_t kSwitchChildProcess[] = u"-ZRGameBoxChildProcess";
constexpr char16_t kSwitchOwnerWindow[] = u"-ZRHallWnd=";
constexpr char16_t kSwitchIpcWindowName[] = u"-ChildIPCWndName=";

struct ChildSwitches {
    // The window that owns the child's pages; a 32-bit handle value.
    int32_t ownerWindow = 0;
    std::u16string ipcWindowName;
};

// The four switches after the quoted executable, the owner window as a
// signed decimal number.
std::u16string ChildSwitchText(int32_t ownerWindow, std::u16string_view ipcWindowName);

// Checks the four switches of a command line split into `args` (the program
// first): "-ZRGameBox", "-ZRGameBoxChildProcess", "-ZRHallWnd=<handle>" and
// "-ChildIPCWndName=<name>". False when the child must not start.
bool ParseChildSwitches(const std::vector<std::u16string>& args, ChildSwitches* out);

}  // namespace kts

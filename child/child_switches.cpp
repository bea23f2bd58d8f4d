/*
 * Accepts the child's command line only as exactly five arguments, the program name then four
 * switches in fixed order; the owner handle and IPC window name come from the last two, and `out`
 * is written only on success.
 */
#include "child/child_switches.h"

#include "base/text.h"

namespace kts {

using kts::ParseDecimal;
using kts::StartsWith;

bool ParseChildSwitches(const std::vector<std::u16string>& args, ChildSwitches* out) {
    constexpr std::u16string_view kHallWnd = u"-ZRHallWnd=";
    constexpr std::u16string_view kIpcName = u"-ChildIPCWndName=";
    if (args.size() != 5 || !StartsWith(args[1], u"-ZRGameBox") ||
        !StartsWith(args[2], u"-ZRGameBoxChildProcess")) {
        return false;
    }
    ChildSwitches switches;
    if (StartsWith(args[3], kHallWnd)) {
        switches.ownerWindow = ParseDecimal(std::u16string_view(args[3]).substr(kHallWnd.size()));
    }
    if (StartsWith(args[4], kIpcName)) {
        switches.ipcWindowName = args[4].substr(kIpcName.size());
    }
    // A missing prefix leaves the handle 0 or the name empty, and either refuses the start.
    if (switches.ownerWindow == 0 || switches.ipcWindowName.empty()) {
        return false;
    }
    *out = std::move(switches);
    return true;
}

}  // namespace kts

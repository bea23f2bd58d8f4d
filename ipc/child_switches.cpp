/*
 * Builds and reads the child's switch text: ChildSwitchText joins the four switches with single
 * spaces, and ParseChildSwitches accepts only exactly five arguments in that fixed order, taking
 * the values after the owner and IPC-name prefixes.
 */
#include "ipc/child_switches.h"

#include <string>

#include "base/text.h"

namespace kts {

std::u16string ChildSwitchText(int32_t ownerWindow, std::u16string_view ipcWindowName) {
    // std::to_string gives ASCII digits, each widened unchanged into a char16_t, so a negative
    // handle value keeps its minus sign.
    const std::string number = std::to_string(ownerWindow);
    std::u16string text;
    text.append(kSwitchGameBox).append(u" ").append(kSwitchChildProcess).append(u" ");
    text.append(kSwitchOwnerWindow).append(number.begin(), number.end()).append(u" ");
    text.append(kSwitchIpcWindowName).append(ipcWindowName);
    return text;
}

bool ParseChildSwitches(const std::vector<std::u16string>& args, ChildSwitches* out) {
    constexpr std::u16string_view kOwner = kSwitchOwnerWindow;
    constexpr std::u16string_view kIpcName = kSwitchIpcWindowName;
    if (args.size() != 5 || !StartsWith(args[1], kSwitchGameBox) ||
        !StartsWith(args[2], kSwitchChildProcess)) {
        return false;
    }
    ChildSwitches switches;
    if (StartsWith(args[3], kOwner)) {
        switches.ownerWindow = ParseDecimal(std::u16string_view(args[3]).substr(kOwner.size()));
    }
    if (StartsWith(args[4], kIpcName)) {
        switches.ipcWindowName = args[4].substr(kIpcName.size());
    }
    // An owner still 0 or an empty name refuses the line, and out is left untouched on every
    // refusal.
    if (switches.ownerWindow == 0 || switches.ipcWindowName.empty()) {
        return false;
    }
    *out = std::move(switches);
    return true;
}

}  // namespace kts

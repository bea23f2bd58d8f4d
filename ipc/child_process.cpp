/*
 * Checks the child's switches, answering -1 when they are refused and 0 otherwise.
 */
#include "ipc/child_process.h"

#include "app/command_line.h"

namespace kts {

int RunChildProcess(const std::vector<std::u16string>& args) {
    ChildSwitches switches;
    if (!ParseChildSwitches(args, &switches)) {
        return -1;
    }
    return 0;
}

}  // namespace kts

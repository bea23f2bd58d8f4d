// The registered page-command message "QVB.WM_IPC_HTMLWND_COMMAND".
#pragma once

#include <windows.h>

namespace kts {

// The message's value, registered on the first call and kept for the
// process; safe from any thread. 0 when the registration failed: callers then
// send and handle no page command.
UINT PageCommandMessage();

}  // namespace kts

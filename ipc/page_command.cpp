#include "ipc/page_command.h"

#include "base/win_handles.h"
#include "ipc/messages.h"

namespace kts {

static_assert(kUserMessageBase == WM_USER);
static_assert(kAppMessageBase == WM_APP);

UINT PageCommandMessage() {
    // A function-local static is initialised once, even when threads race.
    static const UINT message = RegisterWindowMessageW(kts::W(kPageCommandMessageName));
    return message;
}

}  // namespace kts

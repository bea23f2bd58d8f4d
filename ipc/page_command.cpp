#include "ipc/page_command.h"

#include "ipc/messages.h"
#include "ui/win_handles.h"

namespace kts {

static_assert(kUserMessageBase == WM_USER);

UINT PageCommandMessage() {
    // A function-local static is initialised once, even when threads race.
    static const UINT message = RegisterWindowMessageW(SkinUI::W(kPageCommandMessageName));
    return message;
}

}  // namespace kts

// The program's private window messages.
#pragma once

#include <windows.h>

namespace kts {

// Posted to the launcher once at start: open the start page.
constexpr UINT WM_OPEN_START_PAGE = WM_USER + 1010;
static_assert(WM_OPEN_START_PAGE == 2034);

}  // namespace kts

// The process entry: picks the role from the command line and runs it.
#pragma once

#include <windows.h>

namespace kts {

// Returns the process exit code.
int RunProcess(HINSTANCE instance);

}  // namespace kts

// The process entry: picks the role from the command line and runs it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kts {

// The process's arguments, the program name first, as CommandLineToArgvW
// splits the command line.
std::vector<std::u16string> SplitCommandLine(const wchar_t* line);

// Returns the process exit code.
int RunProcess(HINSTANCE instance);

}  // namespace kts

// The launcher's top-level exception filter: a minidump in the current
// folder, a notice that offers the game-centre page, and the end of the
// process with the exception's code.
#pragma once

#include <windows.h>

#include <string>

namespace kts {

// Written into the process's current folder; each crash overwrites it.
inline constexpr wchar_t kCrashDumpFileName[] = L"grimholt-ie.dmp";

// The address of the operator's game-centre page.
std::wstring GameCentreUrl();

// Installed with SetUnhandledExceptionFilter; returns EXCEPTION_EXECUTE_HANDLER.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);

}  // namespace kts

// The process entry: picks the role from the command line and runs it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kts {

// Returns the process exit code.
int RunProcess(HINSTANCE instance);

// Creates the launcher window (visible, centred, with the start page
// request queued) and the game window (hidden).
void CreateWindows(int32_t channel);

// The two windows, set once at start.
HWND LauncherWindow();
HWND GameWindow();

}  // namespace kts

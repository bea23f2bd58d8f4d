// Helpers for the Windows tests: child processes of the test binary or of
// kts.exe, waiting with message pumping, and finding windows and message
// boxes of another process.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/win_handles.h"

namespace kts::test {

// Child-mode routines, registered by name with KTS_CHILD_MODE.
using ChildRoutine = int (*)();
bool RegisterChildMode(const wchar_t* name, ChildRoutine routine);
int RunChildMode(const wchar_t* name);
#define KTS_CHILD_MODE(name)                                          \
    static int ChildMode_##name();                                    \
    static const bool kRegistered_##name =                            \
        ::kts::test::RegisterChildMode(L## #name, &ChildMode_##name); \
    static int ChildMode_##name()

// A started process; one still running when this goes away is ended, so
// that a failed test leaves nothing behind.
struct Process {
    Process() = default;
    Process(Process&&) = default;
    Process& operator=(Process&&) = default;
    ~Process();

    kts::ScopedHandle handle;
    DWORD id = 0;
};

// Starts a program with a command line (program name included).
Process Start(const std::wstring& commandLine);
// Starts this test binary in a child mode.
Process StartChildMode(const wchar_t* name);
// The path of kts.exe under test (from the KTS_EXE environment variable).
std::wstring KtsExePath();
// Waits for the process to end; returns its exit code, or STILL_ACTIVE when
// it did not end in time (it is then terminated).
DWORD WaitForExit(const Process& process, DWORD timeoutMs);

// Pumps this thread's messages, through the skin framework's filters as the
// program's own loop does, until `done` or the time-out; true if done.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Pumps until no message posted to this thread's window is left waiting:
// what was posted to it before has been handled.
bool PumpPosted(HWND window, DWORD timeoutMs = 15000);
// The top-level windows of a process with a class name.
std::vector<HWND> FindProcessWindows(DWORD processId, const wchar_t* className);
// Waits for a top-level window of the process with that class and caption.
HWND WaitForWindow(DWORD processId, const wchar_t* className, const wchar_t* caption,
                   DWORD timeoutMs);
// The text of a message box (its static control).
std::wstring MessageBoxText(HWND box);
std::wstring WindowText(HWND hwnd);

}  // namespace kts::test

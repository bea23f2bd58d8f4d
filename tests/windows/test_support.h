// Helpers for the Windows tests: child processes of the test binary or of
// kts.exe, waiting with message pumping, finding windows and message boxes
// of another process, and the watchdog that ends a test that runs too long.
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

// Where a test waits: the caller's file and line, taken by default
// arguments, so that a test that hangs can be told by where it waited.
#define KTS_WAIT_SITE_PARAMS \
    const char *waitFile = __builtin_FILE(), int waitLine = __builtin_LINE()
#define KTS_WAIT_SITE waitFile, waitLine

// The test process and every process started from it, however deep, run in
// one job that ends them all when the test process ends, even when it is
// killed. Called once, first thing.
bool JoinTestJob();
// Ends the processes of the job other than this one; their number.
size_t EndStartedProcesses();

// The watchdog: a test that runs past its time limit is reported by its full
// name with the wait it was in, the processes it started are ended, and the
// test process exits with kWatchdogExitCode, so that the run goes on with
// the next test. Each test's leftover processes are ended when it ends.
constexpr DWORD kDefaultTestLimitSeconds = 120;
constexpr int kWatchdogExitCode = 124;
void InstallWatchdog();
// Gives the running test a longer limit, counted from now.
void SetTestTimeLimit(DWORD seconds);
// A crash of the test process (an exception nothing handles, on any thread)
// is named with the running test,
// "[  CRASH   ] Suite.Test: exception 0xC0000005 at ADDRESS", the processes
// it started are ended, and the test process exits with the exception's code.
void InstallCrashReport();

// A window of the calling thread whose every message goes first to
// `handle`, which answers it by returning true; what it leaves goes to
// DefWindowProc. Made and destroyed on one thread.
class MessageWindow {
public:
    using Handle = std::function<bool(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)>;

    explicit MessageWindow(Handle handle, DWORD style = WS_POPUP, RECT place = RECT{0, 0, 1, 1});
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Window() const { return window_.Get(); }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    Handle handle_;
    kts::ScopedWindow window_;
};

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

// Starts a program with a command line (program name included), in the
// current folder or in `folder`.
Process Start(const std::wstring& commandLine, const std::wstring& folder = std::wstring());
// Starts this test binary in a child mode.
Process StartChildMode(const wchar_t* name);
// A child process that must wait for its parent test: the test makes the
// event of this name for the child's process id and sets it when the child
// may go on; the child waits with WaitForGoAhead (false on time-out).
std::wstring GoAheadEventName(DWORD childProcessId);
bool WaitForGoAhead(DWORD timeoutMs, KTS_WAIT_SITE_PARAMS);
// The path of kts.exe under test (from the KTS_EXE environment variable).
std::wstring KtsExePath();
// Waits for the process to end; returns its exit code, or STILL_ACTIVE when
// it did not end in time (it is then terminated).
DWORD WaitForExit(const Process& process, DWORD timeoutMs, KTS_WAIT_SITE_PARAMS);

// Pumps this thread's messages, through the skin framework's filters as the
// program's own loop does, until `done` or the time-out; true if done.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, KTS_WAIT_SITE_PARAMS);
// Pumps until no message posted to this thread's window is left waiting:
// what was posted to it before has been handled.
bool PumpPosted(HWND window, DWORD timeoutMs = 15000);
// The top-level windows of a process with a class name.
std::vector<HWND> FindProcessWindows(DWORD processId, const wchar_t* className);
// Waits for a top-level window of the process with that class and caption.
HWND WaitForWindow(DWORD processId, const wchar_t* className, const wchar_t* caption,
                   DWORD timeoutMs, KTS_WAIT_SITE_PARAMS);
// The text of a message box (its static control).
std::wstring MessageBoxText(HWND box);
std::wstring WindowText(HWND hwnd);

// The interface `iid` of `object`, or an empty pointer (also for no object).
template <typename T>
ComPtr<T> Query(IUnknown* object, REFIID iid) {
    ComPtr<T> result;
    if (object != nullptr) {
        object->QueryInterface(iid, result.PutVoid());
    }
    return result;
}

// UTF-8 to the wide API's text and back.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& text);
// UTF-16 as readable ASCII for a test's lines: every other unit is "?".
std::string Narrow(const std::u16string& text);

}  // namespace kts::test

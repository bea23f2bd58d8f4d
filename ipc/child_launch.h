// The launcher's side of the child browser process: starting it with the
// launcher window as the owner of its pages, finding its IPC window and
// asking it to open pages.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/win_handles.h"

namespace kts {

class ChildProcessController;

// How long the controller waits for the child's IPC window.
constexpr DWORD kIpcWindowWaitMs = 2000;
// How long the controller waits for the child to open a page: longer than
// the child's own waits for its page thread and for the owner's answer.
constexpr DWORD kOpenPageWaitMs = 20000;

// A page window that the child reported; never removed.
struct ChildPageRecord {
    ChildProcessController* controller = nullptr;
    // Null when the child could not open the page.
    HWND window = nullptr;
};

class ChildProcessController {
public:
    // `executable` is the program started as the child: this executable
    // when empty.
    explicit ChildProcessController(std::wstring executable = std::wstring());
    ChildProcessController(const ChildProcessController&) = delete;
    ChildProcessController& operator=(const ChildProcessController&) = delete;

    // Starts the child with `launcher` as the owner of its pages and waits
    // up to kIpcWindowWaitMs for its IPC window: 0 when found, else -1.
    // Serves the tests; the launcher calls the two halves below.
    int StartChild(HWND launcher);
    // The two halves of StartChild, so that the launcher can let the child
    // load while it builds and paints its windows: LaunchChild starts the
    // process (0, or -1 when it cannot); WaitForIpcWindow then waits up to
    // kIpcWindowWaitMs for its IPC window (0 when found, else -1).
    int LaunchChild(HWND launcher);
    int WaitForIpcWindow();
    // Asks the child to open a page (`address` in the ANSI code page, may be
    // null) under `ownerOverride`, or its current owner when null. Returns
    // when the child has answered; -1 when there is no IPC window or the
    // child has not answered within kOpenPageWaitMs.
    int OpenChildPage(const char* address, HWND ownerOverride);

    void AddPage(HWND window);
    // The pages reported so far; serves the tests.
    const std::vector<ChildPageRecord>& Pages() const { return pages_; }

    HWND IpcWindow() const { return ipcWindow_; }
    DWORD ChildProcessId() const { return processId_; }
    // Null until the child has started; owned by the controller.
    HANDLE ChildProcess() const { return process_.Get(); }
    // True for a live window of the child process.
    bool IsChildWindow(HWND window) const;

private:
    std::wstring executable_;
    std::wstring ipcWindowName_;
    HWND launcher_ = nullptr;
    HWND ipcWindow_ = nullptr;
    // Kept open for the launcher's life; the launcher never ends the child.
    kts::ScopedHandle process_;
    DWORD processId_ = 0;
    std::vector<ChildPageRecord> pages_;
};

// "IPC:" and a fresh GUID, or "IPC:PID=<pid>.Tick=<tick>" without one.
std::wstring MakeIpcWindowName();
std::wstring FallbackIpcWindowName(DWORD processId, DWORD tick);
// The child's command line: the quoted executable and the four switches of
// child_switches.h. Empty when it would not fit in 1024 characters.
std::wstring ChildCommandLine(const std::wstring& executable, HWND launcher,
                              const std::wstring& ipcWindowName);

}  // namespace kts

/*
 * Starts the child browser process from the launcher's side: a unique IPC window name, a command
 * line carrying the launcher's handle and that name, then CreateProcessW. WaitForIpcWindow polls
 * with FindWindowW until a window of the IPC class with that name appears, so LaunchChild must run
 * before it and both before OpenChildPage. Page requests go to that window with a bounded send,
 * and IsChildWindow tells windows of the launched process apart by process id.
 */
#include "ipc/child_launch.h"

#include <objbase.h>

#include <utility>

#include "base/text.h"
#include "ipc/child_switches.h"
#include "ipc/messages.h"
#include "ipc/senders.h"

namespace kts {

// Used when no GUID name can be made: process id and tick count, e.g. "PID=1234.Tick=567890" after
// the prefix, keep names of separate launches apart.
std::wstring FallbackIpcWindowName(DWORD processId, DWORD tick) {
    wchar_t name[256] = {};
    wsprintfW(name, L"%sPID=%d.Tick=%u", kts::W(kIpcWindowNamePrefix), static_cast<int>(processId),
              static_cast<unsigned>(tick));
    return name;
}

std::wstring MakeIpcWindowName() {
    GUID guid{};
    wchar_t* text = nullptr;
    // The GUID text is allocated by COM and freed once copied into the name.
    if (SUCCEEDED(CoCreateGuid(&guid)) && SUCCEEDED(StringFromCLSID(guid, &text))) {
        std::wstring name = kts::W(kIpcWindowNamePrefix) + std::wstring(text);
        CoTaskMemFree(text);
        return name;
    }
    return FallbackIpcWindowName(GetCurrentProcessId(), GetTickCount());
}

std::wstring ChildCommandLine(const std::wstring& executable, HWND launcher,
                              const std::wstring& ipcWindowName) {
    // At most 1024 characters: a longer path or name is refused, never cut.
    constexpr size_t kMaxLine = 1024;
    constexpr size_t kFixedChars = 100;
    // E.g. a 900-character path and a 40-character name: 900 + 40 + 100 = 1040 ≥ 1024, so the
    // empty result makes LaunchChild fail; kFixedChars leaves room for the quotes and switches.
    if (executable.size() + ipcWindowName.size() + kFixedChars >= kMaxLine) {
        return std::wstring();
    }
    // The handle goes as its 32-bit value, matching ChildSwitches::ownerWindow.
    const auto owner = static_cast<int32_t>(reinterpret_cast<uintptr_t>(launcher));
    const std::u16string switches = ChildSwitchText(owner, U(ipcWindowName.c_str()));
    return L"\"" + executable + L"\" " + std::wstring(W(switches));
}

ChildProcessController::ChildProcessController(std::wstring executable)
    : executable_(std::move(executable)) {}

int ChildProcessController::StartChild(HWND launcher) {
    return LaunchChild(launcher) == 0 ? WaitForIpcWindow() : -1;
}

// An empty executable means this program's own file; a path that fills MAX_PATH is refused since
// it may have been cut.
int ChildProcessController::LaunchChild(HWND launcher) {
    launcher_ = launcher;
    std::wstring executable = executable_;
    if (executable.empty()) {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return -1;
        }
        executable.assign(path, length);
    }
    ipcWindowName_ = MakeIpcWindowName();
    std::wstring commandLine = ChildCommandLine(executable, launcher, ipcWindowName_);
    if (commandLine.empty()) {
        return -1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so the string's writable buffer is passed.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return -1;
    }
    // The thread handle is not needed; the kept process handle marks a launched child for
    // WaitForIpcWindow.
    CloseHandle(info.hThread);
    process_.Reset(info.hProcess);
    processId_ = info.dwProcessId;
    return 0;
}

int ChildProcessController::WaitForIpcWindow() {
    if (!process_) {
        return -1;
    }
    // An unsigned difference, so that a wrap of the tick count does not matter.
    const DWORD start = GetTickCount();
    HWND found = nullptr;
    // E.g. start 0xFFFFFF00 and now 0x00000010 give 0x110, 272 ms, so the loop goes on after a
    // wrap.
    while (GetTickCount() - start < kIpcWindowWaitMs) {
        found = FindWindowW(kts::W(kIpcWindowClassName), ipcWindowName_.c_str());
        if (found != nullptr) {
            break;
        }
        Sleep(10);
    }
    // Null after the timeout, so OpenChildPage then refuses.
    ipcWindow_ = found;
    return found != nullptr ? 0 : -1;
}

int ChildProcessController::OpenChildPage(const char* address, HWND ownerOverride) {
    if (!IsWindow(ipcWindow_)) {
        return -1;
    }
    // The child answers with WM_BROWSER_WINDOW_READY to the owner while this
    // waits; this thread handles it inside the send. A child that stalls is
    // one that never answers.
    return SendOpenPage(ipcWindow_, address, ownerOverride, kOpenPageWaitMs) ? 0 : -1;
}

void ChildProcessController::AddPage(HWND window) {
    pages_.push_back(ChildPageRecord{this, window});
}

// False before a launch (processId_ 0), for a null or vanished window, and for windows of any
// other process.
bool ChildProcessController::IsChildWindow(HWND window) const {
    DWORD processId = 0;
    return window != nullptr && processId_ != 0 &&
           GetWindowThreadProcessId(window, &processId) != 0 && processId == processId_;
}

}  // namespace kts

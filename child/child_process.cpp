#include "child/child_process.h"

#include "base/win_handles.h"
#include "browser/ax_host.h"
#include "ipc/child_switches.h"
#include "child/ipc_window.h"

namespace kts {
namespace {

using kts::ScopedHandle;

// Ends the child once the owner window is gone, should the IPC window's own
// check not end the main loop in time: it closes the IPC window, and ends
// the process a second later if the main thread has not. That end runs no
// destructors: the main thread is stuck and page threads may still use
// the process's objects.
class OwnerWatcher {
public:
    OwnerWatcher()
        : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread_(stop_ ? CreateThread(nullptr, 0, &Run, stop_.Get(), 0, nullptr) : nullptr) {}
    OwnerWatcher(const OwnerWatcher&) = delete;
    OwnerWatcher& operator=(const OwnerWatcher&) = delete;
    // Stops the watcher and waits for it: it only waits between checks.
    ~OwnerWatcher() {
        if (thread_) {
            SetEvent(stop_.Get());
            WaitForSingleObject(thread_.Get(), INFINITE);
        }
    }

private:
    static DWORD WINAPI Run(void* stop) {
        const ChildContext& child = TheChildContext();
        do {
            if (!IsWindow(child.ownerWindow.load())) {
                ::PostMessageW(child.ipcWindow.load(), WM_CLOSE, 0, 0);
                if (WaitForSingleObject(stop, kParentCheckPeriodMs) == WAIT_TIMEOUT) {
                    TerminateProcess(GetCurrentProcess(), 0);
                }
                return 0;
            }
        } while (WaitForSingleObject(stop, kParentCheckPeriodMs) == WAIT_TIMEOUT);
        return 0;
    }

    ScopedHandle stop_;
    ScopedHandle thread_;
};

}  // namespace

int RunChildProcess(HINSTANCE instance, const std::vector<std::u16string>& args) {
    ChildSwitches switches;
    if (!ParseChildSwitches(args, &switches)) {
        return -1;
    }
    // The page window class superclasses the host class: register it first.
    AtlAxWinInit();
    ChildContext& child = TheChildContext();
    child.ownerWindow.store(reinterpret_cast<HWND>(
        static_cast<uintptr_t>(static_cast<uint32_t>(switches.ownerWindow))));
    RegisterIpcWindowClass(instance);
    if (CreateIpcWindow(instance, kts::W(switches.ipcWindowName)) == nullptr) {
        return -1;
    }
    const OwnerWatcher watcher;
    MSG msg;
    try {
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } catch (...) {
        // A failure inside one message ends the child.
    }
    return 0;
}

}  // namespace kts

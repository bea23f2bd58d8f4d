#include "child/child_process.h"

#include <chrono>

#include "base/win_handles.h"
#include "browser/ax_host.h"
#include "browser/web_browser.h"
#include "child/ipc_window.h"
#include "ipc/child_switches.h"
#include "ipc/endpoints.h"
#include "services/statistics.h"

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
    explicit OwnerWatcher(const IpcWindow& ipc)
        : ipc_(ipc),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread_(stop_ ? CreateThread(nullptr, 0, &Run, this, 0, nullptr) : nullptr) {}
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
    static DWORD WINAPI Run(void* parameter) {
        const auto* self = static_cast<const OwnerWatcher*>(parameter);
        const HANDLE stop = self->stop_.Get();
        do {
            if (!IsWindow(self->ipc_.OwnerWindow())) {
                ::PostMessageW(self->ipc_.Window(), WM_CLOSE, 0, 0);
                if (WaitForSingleObject(stop, kParentCheckPeriodMs) == WAIT_TIMEOUT) {
                    TerminateProcess(GetCurrentProcess(), 0);
                }
                return 0;
            }
        } while (WaitForSingleObject(stop, kParentCheckPeriodMs) == WAIT_TIMEOUT);
        return 0;
    }

    // Outlives the watcher: declared before it by the child's entry.
    const IpcWindow& ipc_;
    ScopedHandle stop_;
    ScopedHandle thread_;
};

// Loads COM and the browser control's DLLs while the child makes its IPC
// window and waits for its first page request, so that the page's thread
// finds them loaded. An apartment of its own holds the control's class until
// the child ends: COM keeps a control's DLL loaded while an apartment may
// still use it. The thread answers its messages meanwhile, as every thread
// with an apartment must.
class BrowserPreload {
public:
    BrowserPreload()
        : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread_(done_ ? CreateThread(nullptr, 0, &Run, done_.Get(), 0, nullptr) : nullptr) {}
    BrowserPreload(const BrowserPreload&) = delete;
    BrowserPreload& operator=(const BrowserPreload&) = delete;
    ~BrowserPreload() {
        if (thread_) {
            SetEvent(done_.Get());
            WaitForSingleObject(thread_.Get(), INFINITE);
        }
    }

private:
    static DWORD WINAPI Run(void* done) {
        const ScopedOleInitialize apartment;
        CLSID control{};
        ComPtr<IClassFactory> factory;
        if (SUCCEEDED(CLSIDFromProgID(kBrowserControlProgId, &control))) {
            CoGetClassObject(control, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid());
        }
        HANDLE event = done;
        while (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) ==
               WAIT_OBJECT_0 + 1) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&msg);
            }
        }
        return 0;
    }

    ScopedHandle done_;
    ScopedHandle thread_;
};

}  // namespace

int RunChildProcess(HINSTANCE instance, const std::vector<std::u16string>& args) {
    ChildSwitches switches;
    if (!ParseChildSwitches(args, &switches)) {
        return -1;
    }
    const BrowserPreload preload;
    // The page window class superclasses the host class: register it first.
    AtlAxWinInit();
    IpcWindow ipc(WindowFromValue(static_cast<uint32_t>(switches.ownerWindow)));
    if (!ipc.Create(instance, kts::W(switches.ipcWindowName))) {
        return -1;
    }
    {
        const OwnerWatcher watcher(ipc);
        MSG msg;
        try {
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } catch (...) {
            // A failure inside one message ends the child.
        }
    }
    // The pages' reports of outside addresses may still wait for the
    // statistics worker: they leave before the child ends, within a bound.
    WaitForUsageReports(std::chrono::steady_clock::now() + kReportsAtExitWait);
    return 0;
}

}  // namespace kts

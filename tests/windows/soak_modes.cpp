// Child modes of scripts/soak.sh: one trial each, printing "held MS" or
// "failed MS WHY" with the latency in milliseconds.
#include <winsock2.h>

#include <windows.h>

#include <cstdio>

#include "app/login_wnd.h"
#include "ipc/messages.h"
#include "tests/windows/client_support.h"

namespace {

using kts::test::RunningClient;

int Report(bool held, ULONGLONG ms, const char* why) {
    std::printf(held ? "held %llu\n" : "failed %llu %s\n", ms, why);
    std::fflush(stdout);
    return held ? 0 : 1;
}

// The child is killed while the launcher shows its page: the crash notice
// comes, and once it is dismissed the program ends with 0.
KTS_CHILD_MODE(SoakChildKilled) {
    RunningClient client;
    if (!client.WaitForStartPage()) {
        return Report(false, 0, "no start page");
    }
    const ULONGLONG killed = GetTickCount64();
    TerminateProcess(client.child.handle.Get(), 3);
    const HWND box = kts::test::WaitForBox(client.launcher.id, kts::kPageCrashed);
    const ULONGLONG latency = GetTickCount64() - killed;
    if (box == nullptr) {
        return Report(false, latency, "no crash notice");
    }
    kts::test::AnswerBox(box, IDOK);
    if (kts::test::WaitForExit(client.launcher, kts::test::kClientWaitMs) != 0) {
        return Report(false, latency, "the launcher did not end with 0");
    }
    return Report(latency <= 1100, latency, "notice later than 1.1 s");
}

// The launcher goes away at once: the child ends with 0 within 2 seconds.
KTS_CHILD_MODE(SoakLauncherGone) {
    RunningClient client;
    if (!client.WaitForStartPage()) {
        return Report(false, 0, "no start page");
    }
    const ULONGLONG gone = GetTickCount64();
    TerminateProcess(client.launcher.handle.Get(), 3);
    const DWORD code = kts::test::WaitForExit(client.child, kts::test::kClientWaitMs);
    const ULONGLONG latency = GetTickCount64() - gone;
    if (code != 0) {
        return Report(false, latency, "the child did not end with 0");
    }
    return Report(latency <= 2000, latency, "the child ended later than 2 s");
}

// A WM_CLOSE from outside (the task list's "End task") to the launcher or,
// once a game was entered, to the game window: both processes end with 0,
// with no box on the way. The latency is until the second of them ended.
int ClosedFromOutside(bool inGame) {
    RunningClient client;
    if (!client.WaitForStartPage()) {
        return Report(false, 0, "no start page");
    }
    HWND target = client.launcherWindow;
    if (inGame) {
        SendMessageW(client.launcherWindow, kts::WM_ENTER_GAME, 0, 0);
        if (!kts::test::PumpUntil([&] { return IsWindowVisible(client.gameWindow) != FALSE; },
                                  kts::test::kClientWaitMs)) {
            return Report(false, 0, "no game window");
        }
        target = client.gameWindow;
    }
    const ULONGLONG closed = GetTickCount64();
    PostMessageW(target, WM_CLOSE, 0, 0);
    const DWORD launcher = kts::test::WaitForExit(client.launcher, kts::test::kClientWaitMs);
    const DWORD child = kts::test::WaitForExit(client.child, kts::test::kClientWaitMs);
    const ULONGLONG latency = GetTickCount64() - closed;
    if (launcher != 0) {
        return Report(false, latency, "the launcher did not end with 0");
    }
    return Report(child == 0, latency, "the child did not end with 0");
}

KTS_CHILD_MODE(SoakLauncherClosed) { return ClosedFromOutside(false); }
KTS_CHILD_MODE(SoakGameClosed) { return ClosedFromOutside(true); }

}  // namespace

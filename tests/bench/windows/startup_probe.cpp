// Measures one start of a program under Wine or Windows, from outside it:
// the time from CreateProcess until its first top-level window is shown and
// painted (a probe pixel of the window is no longer black, the colour of
// the empty screen), the process's peak working set then, and with --page
// the time until its page shows (a probe pixel turns white, the page's
// background). Prints one line: "shown_ms=... peak_kb=... [page_ms=...]",
// with "page=none" when no page showed within 5 s (the launcher gives up
// on a child that has not answered in 2 s).
//
//   startup_probe [--probe X,Y] [--page X,Y] [--gone CLASS] -- PROGRAM [ARGS...]
//
// Pixels are window coordinates. --gone waits, after the program has been
// ended, until no window of that class is left (a child process that ends
// with its parent), so that runs do not overlap.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/bench/windows/probe_support.h"

namespace {

using kts::bench::FindShownWindow;
using kts::bench::Milliseconds;
using kts::bench::QuotedCommandLine;
using kts::bench::ScreenPixel;

struct Point {
    int x = -1;
    int y = -1;
};

bool ParsePoint(const wchar_t* text, Point* point) {
    return swscanf(text, L"%d,%d", &point->x, &point->y) == 2;
}

// Polls until `done` or the time-out; false on time-out.
template <typename Done>
bool PollUntil(Done done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Point probe;
    Point page;
    const wchar_t* goneClass = nullptr;
    int i = 1;
    for (; i < argc && wcscmp(argv[i], L"--") != 0; ++i) {
        if (wcscmp(argv[i], L"--probe") == 0 && i + 1 < argc && ParsePoint(argv[i + 1], &probe)) {
            ++i;
        } else if (wcscmp(argv[i], L"--page") == 0 && i + 1 < argc &&
                   ParsePoint(argv[i + 1], &page)) {
            ++i;
        } else if (wcscmp(argv[i], L"--gone") == 0 && i + 1 < argc) {
            goneClass = argv[++i];
        } else {
            fwprintf(stderr, L"startup_probe: unknown argument %ls\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        fwprintf(stderr,
                 L"usage: startup_probe [--probe X,Y] [--page X,Y] [--gone CLASS] -- "
                 L"PROGRAM [ARGS...]\n");
        return 2;
    }
    std::wstring commandLine = QuotedCommandLine(argv + i + 1, argc - i - 1);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        fwprintf(stderr, L"startup_probe: cannot start %ls (error %lu)\n", commandLine.c_str(),
                 GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);

    HWND shownWindow = nullptr;
    const bool shown = PollUntil(
        [&] {
            shownWindow = FindShownWindow(process.dwProcessId);
            if (shownWindow == nullptr) {
                return false;
            }
            RECT rect{};
            GetWindowRect(shownWindow, &rect);
            const Point at =
                probe.x >= 0 ? probe
                             : Point{(rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2};
            const COLORREF color = ScreenPixel(shownWindow, at.x, at.y);
            return color != CLR_INVALID && color != RGB(0, 0, 0);
        },
        20000);
    LARGE_INTEGER painted;
    QueryPerformanceCounter(&painted);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory));

    bool pageShown = true;
    LARGE_INTEGER pageTime = painted;
    if (shown && page.x >= 0) {
        pageShown = PollUntil(
            [&] { return ScreenPixel(shownWindow, page.x, page.y) == RGB(255, 255, 255); }, 5000);
        QueryPerformanceCounter(&pageTime);
    }

    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    if (goneClass != nullptr) {
        PollUntil([&] { return FindWindowW(goneClass, nullptr) == nullptr; }, 10000);
    }
    if (!shown) {
        fwprintf(stderr, L"startup_probe: no painted window within 20 s\n");
        return 1;
    }
    std::printf("shown_ms=%.1f peak_kb=%lu", Milliseconds(started, painted),
                static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
    if (page.x >= 0 && pageShown) {
        std::printf(" page_ms=%.1f", Milliseconds(started, pageTime));
    } else if (page.x >= 0) {
        std::printf(" page=none");
    }
    std::printf("\n");
    return 0;
}

// Measures how long a launcher goes without answering while it checks an
// update, from outside it under Wine or Windows: starts the program, waits
// until its page shows (a probe pixel of the window turns white), sends the
// launcher an update record for ADDRESS, then for WATCH milliseconds sends
// it WM_NULL every 50 ms and times each answer. Prints one line:
// "longest_ms=... longest_at_ms=... answers=N" (when the longest wait
// ended, after the record), or "page=none" when no page showed in 20 s.
//
//   answer_probe --page X,Y --record ADDRESS --watch MS -- PROGRAM [ARGS...]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "tests/bench/windows/probe_support.h"

namespace {

using kts::bench::FindShownWindow;
using kts::bench::Milliseconds;
using kts::bench::QuotedCommandLine;
using kts::bench::ScreenPixel;

// The launcher's update record: two NUL-terminated UTF-16 fields, the
// checksum (50 units at byte 0) and the address (512 units at byte 100).
constexpr WPARAM kUpdateInfoCode = 6400;
struct UpdateRecord {
    wchar_t md5[50];
    wchar_t url[512];
};
static_assert(sizeof(UpdateRecord) == 1124, "the record's size");

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int pageX = -1;
    int pageY = -1;
    const wchar_t* address = nullptr;
    DWORD watchMs = 0;
    int i = 1;
    for (; i < argc && wcscmp(argv[i], L"--") != 0; ++i) {
        if (wcscmp(argv[i], L"--page") == 0 && i + 1 < argc &&
            swscanf(argv[i + 1], L"%d,%d", &pageX, &pageY) == 2) {
            ++i;
        } else if (wcscmp(argv[i], L"--record") == 0 && i + 1 < argc) {
            address = argv[++i];
        } else if (wcscmp(argv[i], L"--watch") == 0 && i + 1 < argc) {
            watchMs = wcstoul(argv[++i], nullptr, 10);
        } else {
            fwprintf(stderr, L"answer_probe: unknown argument %ls\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc || pageX < 0 || address == nullptr || wcslen(address) >= 512 ||
        watchMs == 0) {
        fwprintf(stderr,
                 L"usage: answer_probe --page X,Y --record ADDRESS --watch MS -- "
                 L"PROGRAM [ARGS...]\n");
        return 2;
    }
    std::wstring commandLine = QuotedCommandLine(argv + i + 1, argc - i - 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        fwprintf(stderr, L"answer_probe: cannot start %ls (error %lu)\n", commandLine.c_str(),
                 GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);

    HWND shownWindow = nullptr;
    const DWORD start = GetTickCount();
    bool shown = false;
    while (!shown && GetTickCount() - start < 20000) {
        shownWindow = FindShownWindow(process.dwProcessId);
        shown =
            shownWindow != nullptr && ScreenPixel(shownWindow, pageX, pageY) == RGB(255, 255, 255);
        if (!shown) {
            Sleep(10);
        }
    }

    double longest = 0;
    DWORD longestAt = 0;  // ms after the record
    unsigned answers = 0;
    if (shown) {
        UpdateRecord record{};
        wcscpy(record.md5, L"00000000000000000000000000000000");
        wcscpy(record.url, address);
        COPYDATASTRUCT copy{};
        copy.cbData = sizeof(record);
        copy.lpData = &record;
        SendMessageW(shownWindow, WM_COPYDATA, kUpdateInfoCode, reinterpret_cast<LPARAM>(&copy));
        const DWORD watchStart = GetTickCount();
        while (GetTickCount() - watchStart < watchMs) {
            LARGE_INTEGER sent;
            LARGE_INTEGER answered;
            QueryPerformanceCounter(&sent);
            DWORD_PTR result = 0;
            const bool answer =
                SendMessageTimeoutW(shownWindow, WM_NULL, 0, 0, SMTO_NORMAL, watchMs, &result) != 0;
            QueryPerformanceCounter(&answered);
            const double took = Milliseconds(sent, answered);
            if (took > longest) {
                longest = took;
                longestAt = GetTickCount() - watchStart;
            }
            answers += answer;
            Sleep(50);
        }
    }

    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    // The child ends with its launcher; the next run must not meet it.
    const DWORD gone = GetTickCount();
    while (FindWindowW(L"ChildWeb_IWebBrowser2_Class", nullptr) != nullptr &&
           GetTickCount() - gone < 10000) {
        Sleep(10);
    }
    if (!shown) {
        std::printf("page=none\n");
        return 1;
    }
    std::printf("longest_ms=%.1f longest_at_ms=%lu answers=%u\n", longest,
                static_cast<unsigned long>(longestAt), answers);
    return 0;
}

// What the benchmark probes share: the command line of the program they
// start, elapsed time between two counter readings, the first shown window
// of a process, and a pixel on screen.
#pragma once

#include <windows.h>

#include <string>

namespace kts::bench {

// `args[0..count)`, each quoted, as one command line.
inline std::wstring QuotedCommandLine(wchar_t** args, int count) {
    std::wstring line;
    for (int k = 0; k < count; ++k) {
        line += (k > 0 ? L" \"" : L"\"") + std::wstring(args[k]) + L"\"";
    }
    return line;
}

inline double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

struct ShownSearch {
    DWORD processId;
    HWND found;
};

inline BOOL CALLBACK FindShown(HWND hwnd, LPARAM context) {
    auto* search = reinterpret_cast<ShownSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    RECT rect{};
    if (owner == search->processId && IsWindowVisible(hwnd) && GetWindowRect(hwnd, &rect) &&
        rect.right - rect.left >= 100 && rect.bottom - rect.top >= 100) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible window of at least 100 x 100 pixels of the process, or null.
inline HWND FindShownWindow(DWORD processId) {
    ShownSearch search{processId, nullptr};
    EnumWindows(FindShown, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The screen's pixel at (x, y) of the window's rectangle.
inline COLORREF ScreenPixel(HWND window, int x, int y) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const HDC screen = GetDC(nullptr);
    const COLORREF color = GetPixel(screen, rect.left + x, rect.top + y);
    ReleaseDC(nullptr, screen);
    return color;
}

}  // namespace kts::bench

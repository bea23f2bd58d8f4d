// The floors the launcher's start-up is measured against: a bare Win32
// program that shows a window of the launcher's size and paints it in one
// solid colour, importing only what that paint needs, as kts.exe does. Built
// a second time with KTS_SAME_IMPORTS, it also imports every DLL that
// kts.exe imported before its other system functions were bound at their
// first call (and calls none of them), which shows what loading those DLLs
// at start costs.
//
// With "layered" it shows the window as the launcher does: a layered window
// given its pixels, one opaque colour, by UpdateLayeredWindow. That is the
// real floor of the launcher.
//
//   bare_window [WIDTH HEIGHT [layered]]
#ifdef KTS_SAME_IMPORTS
#include <winsock2.h>
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

#ifdef KTS_SAME_IMPORTS
#include <bcrypt.h>
#include <dbghelp.h>
#include <lm.h>
#include <nb30.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wincrypt.h>

namespace {

// Never true at run time; the calls only make the imports.
void ImportLikeKts(int never) {
    if (never != 12345) {
        return;
    }
    BCryptGenRandom(nullptr, nullptr, 0, 0);
    CertCloseStore(nullptr, 0);
    MiniDumpWriteDump(nullptr, 0, nullptr, MiniDumpNormal, nullptr, nullptr, nullptr);
    NCB ncb{};
    Netbios(&ncb);
    OleInitialize(nullptr);
    SysFreeString(nullptr);
    CommandLineToArgvW(nullptr, nullptr);
    PathFileExistsW(nullptr);
    WSACleanup();
    RegCloseKey(nullptr);
}

}  // namespace
#endif

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(hwnd, &paint);
            const HBRUSH brush = CreateSolidBrush(RGB(40, 30, 64));
            FillRect(dc, &paint.rcPaint, brush);
            DeleteObject(brush);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// One opaque colour in a 32-bit top-down DIB of the window's size, handed
// to the window by UpdateLayeredWindow.
void ShowLayered(HWND hwnd, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    auto* pixels = static_cast<DWORD*>(bits);
    for (int i = 0; i < width * height; ++i) {
        pixels[i] = 0xFF281E40;
    }
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    POINT position{rect.left, rect.top};
    POINT origin{0, 0};
    SIZE size{width, height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const HDC screen = GetDC(nullptr);
    UpdateLayeredWindow(hwnd, screen, &position, &size, dc, &origin, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    int width = 1280;
    int height = 800;
    wchar_t mode[16] = {};
    // A caller may quote each argument; the quotes are not part of them.
    std::wstring arguments(commandLine);
    std::replace(arguments.begin(), arguments.end(), L'"', L' ');
    swscanf(arguments.c_str(), L"%d %d %15ls", &width, &height, mode);
    const bool layered = wcscmp(mode, L"layered") == 0;
#ifdef KTS_SAME_IMPORTS
    ImportLikeKts(width);
#endif
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"BareWindow";
    RegisterClassW(&windowClass);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    const HWND hwnd =
        CreateWindowExW(layered ? WS_EX_LAYERED : 0, L"BareWindow", L"Bare", WS_POPUP | WS_VISIBLE,
                        x, y, width, height, nullptr, nullptr, instance, nullptr);
    if (layered) {
        ShowLayered(hwnd, width, height);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

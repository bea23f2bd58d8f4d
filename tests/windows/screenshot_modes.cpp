// Child modes that scripts/screenshots.sh uses to show what a player sees.
#include <windows.h>

#include <cwchar>

#include "ipc/messages.h"
#include "tests/windows/test_support.h"

namespace {

// Shows the hidden game window of a running kts.exe, as entering a game does.
KTS_CHILD_MODE(ShowGameWindow) {
    HWND game = nullptr;
    kts::test::PumpUntil(
        [&] {
            game = FindWindowW(L"Zorvo-Kantis", nullptr);
            while (game != nullptr && IsWindowVisible(game)) {
                game = FindWindowExW(nullptr, game, L"Zorvo-Kantis", nullptr);
            }
            return game != nullptr;
        },
        10000);
    if (game == nullptr) {
        return 1;
    }
    ShowWindow(game, SW_SHOWNORMAL);
    SetWindowPos(game, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    return IsWindowVisible(game) ? 0 : 2;
}

}  // namespace

namespace {

BOOL CALLBACK FindShownPage(HWND hwnd, LPARAM param) {
    auto* found = reinterpret_cast<HWND*>(param);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    if (wcscmp(name, L"KtsWebPage") == 0 && IsWindowVisible(hwnd)) {
        *found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Enters the game in a running kts.exe once its start page is shown, as a
// game link of the page does.
KTS_CHILD_MODE(EnterGame) {
    HWND page = nullptr;
    kts::test::PumpUntil(
        [&] {
            EnumWindows(&FindShownPage, reinterpret_cast<LPARAM>(&page));
            return page != nullptr;
        },
        20000);
    const HWND launcher = page != nullptr ? GetWindow(page, GW_OWNER) : nullptr;
    if (launcher == nullptr) {
        return 1;
    }
    SendMessageW(launcher, kts::WM_ENTER_GAME, 0, 0);
    return IsWindowVisible(launcher) ? 2 : 0;
}

}  // namespace

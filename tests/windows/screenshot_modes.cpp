// Child modes that scripts/screenshots.sh uses to show what a player sees.
#include <windows.h>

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

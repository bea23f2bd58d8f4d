// Child modes that scripts/lib/screenshots.sh uses to show what a player sees.
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>

#include "app/app_window.h"
#include "app/game_wnd.h"
#include "app/resource_ids.h"
#include "child/page_thread.h"
#include "kts_hosts.h"
#include "tests/windows/test_support.h"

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

// Waits until a running kts.exe shows its start page.
KTS_CHILD_MODE(WaitForStartPage) {
    HWND page = nullptr;
    kts::test::PumpUntil(
        [&] {
            EnumWindows(&FindShownPage, reinterpret_cast<LPARAM>(&page));
            return page != nullptr;
        },
        30000);
    return page != nullptr ? 0 : 1;
}

// The game window, maximised, with a game page fitted into it as entering a
// game does; page and window in this one process, since Wine does not draw
// a window of another process that was moved into one of its windows. Runs
// until it is ended.
KTS_CHILD_MODE(ShowGameWithPage) {
    // No child of its own: the page is made here.
    static const kts::ChildProcessController noChild;
    auto* game = new kts::GameWnd(noChild);
    const HWND window =
        game->Create(nullptr, kts::kWindowClassName, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
    if (window == nullptr) {
        return 1;
    }
    game->ApplyIcon(APP_ICON_ID);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    // A child page of the window, fitted as entering a game does. Made from
    // another thread while this one pumps: the page reports to its parent
    // while it is created and loads.
    const std::string url =
        std::string("http://") + kts::kMainHost + "/playgame?server=1&aschildxsd=1";
    std::atomic<kts::WebPage*> page{nullptr};
    std::thread maker([&] { page = kts::CreatePage(window, url.c_str()); });
    kts::test::PumpUntil([&] { return page.load() != nullptr; }, 30000);
    maker.join();
    if (page.load() == nullptr) {
        return 2;
    }
    const HWND pageWindow = page.load()->GetHWND();
    RECT client{};
    GetClientRect(window, &client);
    MoveWindow(pageWindow, kts::kGamePageInsetLeft, kts::kGamePageInsetTop,
               client.right - kts::kGamePageInsetLeft - kts::kGamePageInsetRight,
               client.bottom - kts::kGamePageInsetTop - kts::kGamePageInsetBottom, TRUE);
    kts::test::PumpUntil([] { return false; }, 60000);
    return 0;
}

}  // namespace

// The decoded images the two windows hold: the launcher keeps its artwork in
// its composed frame alone and only its buttons' images decoded, also
// through a hover; the hidden game window decodes nothing until it is shown.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/client.h"
#include "app/resource_ids.h"
#include "ipc/messages.h"
#include "tests/windows/test_support.h"

namespace {

TEST(WindowImages, LauncherHoldsItsArtworkOnceAndGameWindowDecodesWhenShown) {
    kts::Client client(3);
    kts::LoginWnd& launcher = client.Launcher();
    const HWND launcherWindow =
        launcher.Create(nullptr, kts::kWindowClassName, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(launcherWindow, nullptr);
    UpdateWindow(launcherWindow);
    SkinUI::CPaintManagerUI& launcherImages = launcher.PaintManager();
    // "bg.png" went once composed; "mini.png", "main_close.png" and
    // "clearcache.png" stay.
    EXPECT_EQ(launcherImages.DecodedImageCount(), 3u);
    // "closebtn" at (1124, 90)-(1169, 131): hot, then left.
    SendMessageW(launcherWindow, WM_MOUSEMOVE, 0, MAKELPARAM(1146, 110));
    UpdateWindow(launcherWindow);
    EXPECT_EQ(launcherImages.DecodedImageCount(), 4u) << "and \"main_close_hover.png\"";
    SendMessageW(launcherWindow, WM_MOUSEMOVE, 0, MAKELPARAM(600, 40));
    UpdateWindow(launcherWindow);
    EXPECT_EQ(launcherImages.DecodedImageCount(), 4u) << "the artwork is not decoded again";

    kts::GameWnd& game = client.Game();
    const HWND gameWindow =
        game.Create(nullptr, kts::kWindowClassName, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(gameWindow, nullptr);
    ShowWindow(gameWindow, SW_HIDE);
    EXPECT_TRUE(kts::test::PumpPosted(gameWindow));
    EXPECT_EQ(game.PaintManager().DecodedImageCount(), 0u) << "nothing decoded while hidden";
    ShowWindow(gameWindow, SW_SHOWMAXIMIZED);
    UpdateWindow(gameWindow);
    // "game_back.png" and the three buttons' normal images; a window that
    // can be resized keeps them all.
    EXPECT_EQ(game.PaintManager().DecodedImageCount(), 4u);

    DestroyWindow(gameWindow);
    DestroyWindow(launcherWindow);
}

}  // namespace

// The game window: resizable, from "game.xml"; hidden until a game starts.
// It keeps the child's page fitted below its title band and drives the page
// with its buttons.
#pragma once

#include "app/app_window.h"
#include "app/drag_setting.h"
#include "ipc/child_launch.h"
#include "ipc/endpoints.h"

namespace kts {

// How far the page lies inside the game window's client area.
constexpr int kGamePageInsetLeft = 3;
constexpr int kGamePageInsetTop = 33;
constexpr int kGamePageInsetRight = 3;
constexpr int kGamePageInsetBottom = 3;

// The game window: the resizable window the page moves into when the player
// enters a game.
class GameWnd : public AppWindow, private PageOwnerEndpoint {
public:
    // `child` tells the pages of the launcher's own child from others.
    explicit GameWnd(const ChildProcessController& child);

    HWND BrowserWindow() const { return browserWindow_; }
    // Gives full-window dragging back as the user had it; at the program's end.
    void RestoreDragSetting() { fullDrag_.Restore(); }

protected:
    std::u16string SkinFileName() const override { return u"game.xml"; }
    void HandleButtonClick(SkinUI::TNotifyUI& msg) override;
    LRESULT HandleMinMaxInfo(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleSize(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    // The launcher hands the page over.
    void OnEnterGame(HWND page) override;
    void FitBrowserWindow();

    const ChildProcessController& child_;
    // Not owned: the child's page window, once the game was entered.
    HWND browserWindow_ = nullptr;
    FullDragSwitch fullDrag_;
};

}  // namespace kts

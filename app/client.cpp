#include "app/client.h"

#include "app/resource_ids.h"
#include "ipc/senders.h"

namespace kts {

Client::Client(int32_t channel) : launcher_(*this, channel), game_(child_) {}

Client& StartClient(int32_t channel) {
    auto* client = new Client(channel);
    LoginWnd& launcher = client->Launcher();
    launcher.Create(nullptr, kWindowClassName, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
    launcher.ApplyIcon(APP_ICON_ID);
    launcher.CenterOverOwner();
    const HWND launcherWindow = launcher.GetHWND();
    // The launcher can be neither maximised nor resized.
    const LONG style = GetWindowLongW(launcherWindow, GWL_STYLE);
    SetWindowLongW(launcherWindow, GWL_STYLE,
                   style & ~static_cast<LONG>(WS_MAXIMIZEBOX | WS_THICKFRAME));
    PostOpenStartPage(launcherWindow);
    // Painted now, not after the start page's request: the posted message
    // comes before any paint, and starting the child takes a while.
    UpdateWindow(launcherWindow);
    // The child process loads while the game window is built;
    // WM_OPEN_START_PAGE then finds it ready sooner.
    launcher.LaunchChild();

    GameWnd& game = client->Game();
    game.Create(nullptr, kWindowClassName, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
    game.ApplyIcon(APP_ICON_ID);
    game.CenterOverOwner();
    ShowWindow(game.GetHWND(), SW_HIDE);
    return *client;
}

}  // namespace kts

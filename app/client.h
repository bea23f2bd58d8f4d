// The launcher process's one owner: the launcher window, the game window,
// the controller of the child browser process and the pending update. The
// windows reach each other, the child and the update through it, never
// through globals.
#pragma once

#include <cstdint>
#include <functional>

#include "app/game_wnd.h"
#include "app/login_wnd.h"
#include "app/pending_update.h"
#include "ipc/child_launch.h"

namespace kts {

class Client {
public:
    explicit Client(int32_t channel);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    LoginWnd& Launcher() { return launcher_; }
    GameWnd& Game() { return game_; }
    ChildProcessController& Child() { return child_; }
    PendingUpdate& Update() { return update_; }

private:
    // First: both windows hold it.
    ChildProcessController child_;
    PendingUpdate update_;
    LoginWnd launcher_;
    GameWnd game_;
};

// Makes the client and its windows: the launcher (visible, centred, its
// start page request queued), the child started as soon as the launcher
// window exists, the launcher painted, then `launcherShown` run, then the
// game window (hidden). The client lives as long as the process, since its
// windows' messages and the page watcher reach it until the very end.
Client& StartClient(int32_t channel, const std::function<void()>& launcherShown = nullptr);

}  // namespace kts

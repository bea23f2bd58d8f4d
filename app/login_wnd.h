// The launcher window: fixed-size 1280 x 800 artwork from "main.xml". It
// starts the child browser process, lays the child's start page over the
// middle of its artwork, watches that page for a crash, hands it to the game
// window when the player enters a game, and takes the servers page's update
// record.
#pragma once

#include <cstdint>

#include "app/app_window.h"
#include "ipc/endpoints.h"

namespace kts {

class Client;

// The page watcher's look at the page window.
constexpr DWORD kPageWatchPeriodMs = 1000;

// The page watcher's wait: returns once the page window is gone or, when
// `child` (a handle of the child process) is given, the child has ended.
void WaitForPageEnd(HWND page, HANDLE child);

// The launcher window: the fixed-size window a player first sees, with the
// child's start page laid over its artwork (see the head of this file).
class LoginWnd : public AppWindow, private PageOwnerEndpoint {
public:
    LoginWnd(Client& client, int32_t channel) : client_(client), channel_(channel) {}

    int32_t Channel() const { return channel_; }
    // Starts the child process ahead of WM_OPEN_START_PAGE, so that it loads
    // while the launcher paints and builds the game window; once.
    void LaunchChild();
    HWND BrowserWindow() const { return browserWindow_; }

protected:
    std::u16string SkinFileName() const override { return u"main.xml"; }
    void HandleButtonClick(SkinUI::TNotifyUI& msg) override;
    LRESULT HandleMinMaxInfo(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    // What the launcher does with the child's and the page's messages.
    void OnOpenStartPage() override;
    void OnPageReady(uintptr_t request, HWND page) override;
    void OnPageLoaded() override;
    void OnEnterGame(HWND page) override;
    bool OnUpdateRecord(const UpdateInfo& record) override;
    void OnUpdateJudged() override;

    void PlaceBrowserWindow();
    // Enables and shows the page window.
    void ShowPage();

    // The owner of this window, the game window and the child's controller.
    Client& client_;
    // Goes into the start page's query.
    int32_t channel_;
    // Not owned: the child's page window, once reported.
    HWND browserWindow_ = nullptr;
    // Set once the page has moved into the game window.
    bool inGame_ = false;
    // WM_OPEN_START_PAGE is acted on once: another would ask for a second
    // start page.
    bool startPageOpened_ = false;
    bool childLaunched_ = false;
};

}  // namespace kts

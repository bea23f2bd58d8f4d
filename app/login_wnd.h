// The launcher window: fixed-size 1280 x 800 artwork from "main.xml". It
// starts the child browser process, lays the child's start page over the
// middle of its artwork, watches that page for a crash, hands it to the game
// window when the player enters a game, and takes the servers page's update
// record.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/app_window.h"

namespace kts {

class ChildProcessController;

// The update check's one-shot timer on the launcher window.
constexpr UINT_PTR UPDATE_TIMER_ID = 6400;
constexpr UINT kUpdateDelayMs = 2000;
// The page watcher's look at the page window.
constexpr DWORD kPageWatchPeriodMs = 1000;

// The box texts of both windows.
inline constexpr wchar_t kAppCaption[] = L"Zorvo-Kantis";
inline constexpr wchar_t kQuitQuestion[] = L"是否确定退出 ZorvoKantis";
inline constexpr wchar_t kCacheCleared[] = L"清空IE缓存成功!";
inline constexpr wchar_t kCacheCaption[] = L"提示";
inline constexpr wchar_t kPageCrashed[] = L"抱歉，当前游戏崩溃啦！请重启游戏！";

// The launcher's controller of the child process, once the start page was
// asked for; it lives as long as the process.
ChildProcessController* LauncherChildController();

// At the end of the process: waits until the worker of an update check
// still under way is done, or `deadline`; false on time-out.
bool WaitForUpdateCheck(std::chrono::steady_clock::time_point deadline);

// The page watcher's wait: returns once the page window is gone or, when
// `child` (a handle of the child process) is given, the child has ended.
void WaitForPageEnd(HWND page, HANDLE child);

// The "closebtn" of both windows: asks, and ends the program on OK.
void ConfirmQuit();
// The cache buttons of both windows: clears, then says so whatever happened.
void ClearCacheAndTell();

class LoginWnd : public AppWindow {
public:
    explicit LoginWnd(int32_t channel) : channel_(channel) {}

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
    void OpenStartPage();
    void BrowserWindowReady(HWND page);
    void StartPageLoaded();
    void EnterGame();
    void PlaceBrowserWindow();
    // Enables and shows the page window.
    void ShowPage();
    bool TakeUpdateRecord(const COPYDATASTRUCT* data);

    // Goes into the start page's query.
    int32_t channel_;
    // Not owned: the child's page window, once reported.
    HWND browserWindow_ = nullptr;
    // Set once the page has moved into the game window.
    bool inGame_ = false;
    // WM_OPEN_START_PAGE is acted on once: another would ask for a second
    // start page.
    bool startPageOpened_ = false;
};

}  // namespace kts

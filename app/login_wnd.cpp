#include "app/login_wnd.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/client.h"
#include "app/operator_urls.h"
#include "app/update_request.h"
#include "ipc/child_launch.h"
#include "ipc/messages.h"
#include "services/update_win.h"
#include "ui/control.h"

namespace kts {
namespace {

// The latest announced package, for the update timer.
UpdateRequest g_update;
// One update check at a time. Its notice box runs the launcher's timers,
// and the servers page sends its record at every visit: a record taken
// while a check runs waits, and its 2 seconds start once the check ends.
bool g_checking = false;
bool g_recordDuringCheck = false;

// The worker of an update check tells the launcher that its part is done.
constexpr UINT WM_UPDATE_JUDGED = WM_APP + 64;

// The first part of one update check, shared by the launcher and the worker
// that runs it: the worker fills `judged`, then sets `done`. The worker
// uses nothing else, so it may outlive the launcher window.
struct UpdateJob {
    UpdateRequest request;
    HWND launcher = nullptr;
    JudgedUpdate judged;
    kts::ScopedHandle done;  // manual-reset event
};
// The check whose worker runs or has not yet been heard of.
std::shared_ptr<UpdateJob> g_updateJob;

// What a page watcher owns: the page window, the launcher window, and a
// handle of the child process so that its end is seen at once.
struct PageWatch {
    HWND page = nullptr;
    HWND launcher = nullptr;
    kts::ScopedHandle child;
};

DWORD WINAPI WatchPage(void* parameter) {
    const std::unique_ptr<PageWatch> watch(static_cast<PageWatch*>(parameter));
    WaitForPageEnd(watch->page, watch->child.Get());
    MessageBoxW(watch->launcher, kPageCrashed, kAppCaption, MB_OK);
    ::PostMessageW(watch->launcher, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

void StartPageWatch(HWND page, HWND launcher, HANDLE child) {
    auto watch = std::make_unique<PageWatch>();
    watch->page = page;
    watch->launcher = launcher;
    HANDLE duplicate = nullptr;
    if (child != nullptr && DuplicateHandle(GetCurrentProcess(), child, GetCurrentProcess(),
                                            &duplicate, SYNCHRONIZE, FALSE, 0)) {
        watch->child.Reset(duplicate);
    }
    const kts::ScopedHandle thread(CreateThread(nullptr, 0, &WatchPage, watch.get(), 0, nullptr));
    if (thread) {
        watch.release();
    }
}

void CALLBACK UpdateTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD);

// The notice and the installer, on the launcher's thread once the package
// was judged; then the record that came during the check gets its wait.
void FinishUpdateCheck(HWND launcher, const JudgedUpdate& judged) {
    AnnounceUpdate(judged, launcher);
    g_checking = false;
    if (g_recordDuringCheck) {
        g_recordDuringCheck = false;
        SetTimer(launcher, UPDATE_TIMER_ID, kUpdateDelayMs, &UpdateTimerProc);
    }
}

// Judges the package on a worker, so that the launcher goes on answering
// while the package host takes its time; WM_UPDATE_JUDGED finishes the
// check. Without a worker the check runs here.
void StartUpdateCheck(HWND launcher, const UpdateRequest& request) {
    auto job = std::make_shared<UpdateJob>();
    job->request = request;
    job->launcher = launcher;
    job->done.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_checking = true;
    if (job->done) {
        try {
            std::thread([job] {
                try {
                    job->judged = JudgeUpdate(job->request.url.c_str(), job->request.md5.c_str());
                } catch (...) {
                    // Nothing judged: the check ends with nothing to announce.
                }
                SetEvent(job->done.Get());
                ::PostMessageW(job->launcher, WM_UPDATE_JUDGED, 0, 0);
            }).detach();
            g_updateJob = std::move(job);
            return;
        } catch (const std::system_error&) {
        }
    }
    FinishUpdateCheck(launcher, JudgeUpdate(request.url.c_str(), request.md5.c_str()));
}

// WM_UPDATE_JUDGED: acted on only when the worker of the running check is
// done, whoever posted it.
void TakeJudgedUpdate(HWND launcher) {
    if (!g_updateJob || WaitForSingleObject(g_updateJob->done.Get(), 0) != WAIT_OBJECT_0) {
        return;
    }
    const std::shared_ptr<UpdateJob> job = std::move(g_updateJob);
    FinishUpdateCheck(launcher, job->judged);
}

// Set only on the launcher window.
void CALLBACK UpdateTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    if (id != UPDATE_TIMER_ID) {
        return;
    }
    KillTimer(hwnd, UPDATE_TIMER_ID);
    // A copy: a record taken during the check replaces g_update.
    StartUpdateCheck(hwnd, g_update);
}

}  // namespace

bool WaitForUpdateCheck(std::chrono::steady_clock::time_point deadline) {
    if (!g_updateJob) {
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    return WaitForSingleObject(g_updateJob->done.Get(), wait) == WAIT_OBJECT_0;
}

void WaitForPageEnd(HWND page, HANDLE child) {
    while (IsWindow(page)) {
        if (child == nullptr) {
            Sleep(kPageWatchPeriodMs);
        } else if (WaitForSingleObject(child, kPageWatchPeriodMs) != WAIT_TIMEOUT) {
            // The child has ended: its page with it, whatever window now
            // has the page's handle value.
            return;
        }
    }
}

void LoginWnd::HandleButtonClick(SkinUI::TNotifyUI& msg) {
    const std::u16string name = SkinUI::SenderName(msg);
    if (name == u"minibtn") {
        PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"closebtn") {
        ConfirmQuit();
    } else if (name == u"clearbtn") {
        ClearCacheAndTell();
    }
}

LRESULT LoginWnd::HandleMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& handled) {
    // Maximised, the launcher keeps its fixed size at the screen's corner.
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    const SkinUI::UiSize max = paintManager_.Window().maxInfo;
    info->ptMaxSize.x = max.cx;
    info->ptMaxSize.y = max.cy;
    info->ptMaxPosition.x = 0;
    info->ptMaxPosition.y = 0;
    handled = false;
    return 0;
}

LRESULT LoginWnd::HandleOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    switch (msg) {
        case WM_OPEN_START_PAGE:
            OpenStartPage();
            return 0;
        case WM_BROWSER_WINDOW_READY:
            BrowserWindowReady(reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_START_PAGE_LOADED:
            StartPageLoaded();
            return 0;
        case WM_ENTER_GAME:
            EnterGame();
            return 0;
        case WM_UPDATE_JUDGED:
            TakeJudgedUpdate(hwnd_);
            return 0;
        case WM_MOVE:
            PlaceBrowserWindow();
            break;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the artwork does not maximise the launcher.
            return 1;
        case WM_COPYDATA:
            if (wParam == UPDATE_INFO_COPYDATA &&
                TakeUpdateRecord(reinterpret_cast<const COPYDATASTRUCT*>(lParam))) {
                return TRUE;
            }
            break;
        default:
            break;
    }
    handled = false;
    return 0;
}

void LoginWnd::LaunchChild() {
    // Once: another would start a second child.
    if (childLaunched_) {
        return;
    }
    childLaunched_ = true;
    client_.Child().LaunchChild(hwnd_);
}

void LoginWnd::OpenStartPage() {
    if (startPageOpened_) {
        return;
    }
    startPageOpened_ = true;
    LaunchChild();
    const std::string url = StartPageUrl(channel_);
    client_.Child().WaitForIpcWindow();
    client_.Child().OpenChildPage(url.c_str(), nullptr);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
}

void LoginWnd::BrowserWindowReady(HWND page) {
    // Only the own child's pages; 0 is the child's word for a failed page.
    ChildProcessController& child = client_.Child();
    if (!childLaunched_ || (page != nullptr && !child.IsChildWindow(page))) {
        return;
    }
    browserWindow_ = page;
    child.AddPage(page);
    StartPageWatch(page, hwnd_, child.ChildProcess());
    PlaceBrowserWindow();
}

void LoginWnd::StartPageLoaded() {
    if (inGame_ || browserWindow_ == nullptr) {
        return;
    }
    PlaceBrowserWindow();
    ShowPage();
}

void LoginWnd::ShowPage() {
    const LONG style = GetWindowLongW(browserWindow_, GWL_STYLE);
    SetWindowLongW(browserWindow_, GWL_STYLE, style & ~static_cast<LONG>(WS_DISABLED));
    ShowWindow(browserWindow_, SW_SHOW);
}

void LoginWnd::EnterGame() {
    // The page must still be the own child's: its handle may have been
    // reused by another process since the child ended.
    if (!client_.Child().IsChildWindow(browserWindow_)) {
        return;
    }
    inGame_ = true;
    const HWND game = client_.Game().GetHWND();
    SetParent(browserWindow_, game);
    // A page that enters a game before its start page has loaded is still
    // disabled and hidden, and WM_START_PAGE_LOADED is ignored from now on.
    ShowPage();
    ShowWindow(game, SW_SHOWMAXIMIZED);
    ShowWindow(hwnd_, SW_HIDE);
    ::PostMessageW(game, WM_ENTER_GAME, 0, reinterpret_cast<LPARAM>(browserWindow_));
}

void LoginWnd::PlaceBrowserWindow() {
    // In game the page belongs to the game window, which places it.
    if (browserWindow_ == nullptr || inGame_) {
        return;
    }
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    MoveWindow(browserWindow_, rect.left + kPageInsetLeft, rect.top + kPageInsetTop,
               rect.right - rect.left - kPageInsetLeft - kPageInsetRight,
               rect.bottom - rect.top - kPageInsetTop - kPageInsetBottom, TRUE);
}

bool LoginWnd::TakeUpdateRecord(const COPYDATASTRUCT* data) {
    if (data == nullptr) {
        return false;
    }
    std::optional<UpdateRequest> request = UpdateRequestFromRecord(data->lpData, data->cbData);
    if (!request) {
        return false;
    }
    g_update = std::move(*request);
    if (g_checking) {
        g_recordDuringCheck = true;
    } else {
        // A later record restarts the wait.
        SetTimer(hwnd_, UPDATE_TIMER_ID, kUpdateDelayMs, &UpdateTimerProc);
    }
    return true;
}

}  // namespace kts

#include "app/login_wnd.h"

#include <memory>

#include "app/client.h"
#include "app/operator_urls.h"
#include "ipc/child_launch.h"
#include "ipc/messages.h"
#include "ipc/senders.h"
#include "ui/control.h"

namespace kts {
namespace {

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

}  // namespace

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
    LRESULT result = 0;
    handled = true;
    if (PageOwnerEndpoint::Dispatch(msg, wParam, lParam, &result)) {
        return result;
    }
    switch (msg) {
        case WM_TIMER:
            if (wParam != UPDATE_TIMER_ID) {
                break;
            }
            client_.Update().StartCheck(hwnd_);
            return 0;
        case WM_MOVE:
            PlaceBrowserWindow();
            break;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the artwork does not maximise the launcher.
            return 1;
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

void LoginWnd::OnOpenStartPage() {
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

void LoginWnd::OnPageReady(uintptr_t /*request*/, HWND page) {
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

void LoginWnd::OnPageLoaded() {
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

void LoginWnd::OnEnterGame(HWND /*page*/) {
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
    PostEnterGame(game, browserWindow_);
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

bool LoginWnd::OnUpdateRecord(const UpdateInfo& record) {
    return client_.Update().Take(hwnd_, record);
}

void LoginWnd::OnUpdateJudged() { client_.Update().TakeJudged(hwnd_); }

}  // namespace kts

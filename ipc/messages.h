// Every message between the launcher, the child's IPC window and its page
// windows: the private WM_USER messages, the WM_COPYDATA codes (in wParam),
// the page commands of the registered message, the WM_PAGE_NOTIFY kinds and
// the payload records. Needs no Windows header, so that the portable payload
// readers share it; PageCommandMessage() (page_command.h) gives the value of
// the registered message. senders.h sends each of them; endpoints.h receives
// them: each receiving window implements its endpoint's methods, and the
// endpoint's Dispatch decodes and checks the payload (payload.h) first.
//
// The conversation, in the order it happens ("sent" waits for the answer,
// "posted" does not), with each step's sender and the method of the
// receiving endpoint:
//
//  1. Launcher: starts the child with the launcher window as owner and a
//     fresh IPC window name (ChildCommandLine, child_switches.h), then finds
//     the child's IPC window by class and name.
//  2. Launcher thread, to itself: posts WM_OPEN_START_PAGE
//     (PostOpenStartPage; PageOwnerEndpoint::OnOpenStartPage).
//  3. Launcher -> IPC window: sends WM_COPYDATA IPC_COPYDATA_OPEN_PAGE with
//     the start address (SendOpenPage, bounded by kOpenPageWaitMs;
//     IpcWindowEndpoint::OnOpenPageRequest). While the launcher waits in
//     that send:
//     3a. IPC window, to itself: sends WM_IPC_OPEN_PAGE (SendIpcOpenPage;
//         OnOpenPage); a page thread makes the page window, disabled and
//         hidden, owned by the launcher.
//     3b. IPC window -> launcher: sends WM_BROWSER_WINDOW_READY with the page
//         window (SendPageReady, bounded; OnPageReady). This is the nested
//         send: the launcher thread handles it inside its own send of step
//         3, so that the page is known before the open request returns.
//  4. Page -> launcher, as the page goes on loading: sends WM_COPYDATA
//     PAGE_COPYDATA_TITLE and PAGE_COPYDATA_URL (SendPageText; OnPageTitle,
//     OnPageUrl), sends PAGE_COPYDATA_LINK on a click (SendPageLink;
//     OnPageLink), sends WM_PAGE_NOTIFY back/forward states
//     (SendCommandState; OnCommandState), posts WM_PAGE_NOTIFY scroll and
//     mouse reports (PostPageScroll, PostPageMouse; OnPageScroll,
//     OnPageMouse).
//  5. Page -> launcher: posts WM_START_PAGE_LOADED once the top-level
//     document is complete (PostPageLoaded; OnPageLoaded); the launcher
//     shows the page.
//  6. Page -> launcher: on the servers page, sends WM_COPYDATA
//     UPDATE_INFO_COPYDATA with an UpdateInfo record (SendUpdateRecord;
//     OnUpdateRecord). The launcher's update check runs 2 s later (its
//     timer 6400); its worker, inside the launcher process, posts
//     WM_UPDATE_JUDGED when its part is done (PostUpdateJudged;
//     OnUpdateJudged), and the launcher shows the notice and runs the
//     installer.
//  7. Page -> launcher: on a game-entry address, sends WM_ENTER_GAME
//     (SendEnterGame; OnEnterGame). The launcher moves the page into the
//     game window and posts WM_ENTER_GAME to it with the page window in
//     lParam (PostEnterGame; the game window's OnEnterGame).
//  8. Game window -> page: posts the registered page command reload
//     (PostPageCommand; PageEndpoint::OnReload).
//  9. Page thread -> IPC window, inside the child: sends WM_IPC_PAGE_ENDED
//     as a page ends (SendPageEnded; OnPageEnded); the IPC window closes
//     itself once the launcher window is gone, and the child ends.
//
// Another process may also send the IPC window IPC_COPYDATA_NAVIGATE,
// _RELOAD and _SET_OWNER (SendNavigate, SendReload, SendSetOwner),
// WM_IPC_NEW_PAGE (SendNewPage) and WM_IPC_CLOSE_PAGE (PostClosePage); the
// interface hand-off (interface_handoff.h) uses WM_IPC_NEW_PAGE and the
// page command HTMLWND_GET_BROWSER (SendGetBrowser; OnGetBrowser), which a
// page answers only for requests its own process announced.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kts {

// WM_USER and WM_APP; checked against the Windows header in page_command.cpp.
constexpr unsigned int kUserMessageBase = 0x0400;
constexpr unsigned int kAppMessageBase = 0x8000;

// Private messages (see each comment for who receives it).
// IPC window: open a page under the owner with the stored address.
constexpr unsigned int WM_IPC_OPEN_PAGE = kUserMessageBase + 700;
// Owner window: answer to WM_IPC_OPEN_PAGE, lParam = page window or 0.
constexpr unsigned int WM_BROWSER_WINDOW_READY = kUserMessageBase + 701;
// IPC window: open a page with no address; the reply is its window or 0.
constexpr unsigned int WM_IPC_NEW_PAGE = kUserMessageBase + 710;
// IPC window: close the page whose window is in lParam.
constexpr unsigned int WM_IPC_CLOSE_PAGE = kUserMessageBase + 712;
// Owner window: a page report, the kind in the low word of wParam.
constexpr unsigned int WM_PAGE_NOTIFY = kUserMessageBase + 715;
// IPC window, from a page thread of the child itself: the page object in
// lParam has ended and is deleted once this returns. The IPC window only
// compares the value with its list and never follows it.
constexpr unsigned int WM_IPC_PAGE_ENDED = kUserMessageBase + 720;
// Launcher window, then game window: the page enters the game.
constexpr unsigned int WM_ENTER_GAME = kUserMessageBase + 900;
// Launcher window, from start-up: open the start page.
constexpr unsigned int WM_OPEN_START_PAGE = kUserMessageBase + 1010;
// Owner window: the page's top-level document is complete.
constexpr unsigned int WM_START_PAGE_LOADED = kUserMessageBase + 1015;
// Launcher window, from the worker of its update check, inside the launcher
// process: the part of the check away from the window is done.
constexpr unsigned int WM_UPDATE_JUDGED = kAppMessageBase + 64;

static_assert(WM_IPC_OPEN_PAGE == 1724 && WM_BROWSER_WINDOW_READY == 1725);
static_assert(WM_IPC_NEW_PAGE == 1734 && WM_IPC_CLOSE_PAGE == 1736);
static_assert(WM_PAGE_NOTIFY == 1739 && WM_ENTER_GAME == 1924);
static_assert(WM_OPEN_START_PAGE == 2034 && WM_START_PAGE_LOADED == 2039);

// The child's IPC window: its class, and the prefix of its name.
constexpr char16_t kIpcWindowClassName[] = u"ChildWeb_IWebBrowser2_Class";
constexpr char16_t kIpcWindowNamePrefix[] = u"IPC:";

// WM_COPYDATA codes to the IPC window. Code 3 and every other code are ignored.
constexpr unsigned int IPC_COPYDATA_OPEN_PAGE = 1;  // dwData: new owner or 0; address
constexpr unsigned int IPC_COPYDATA_NAVIGATE = 2;   // dwData: page window; address
constexpr unsigned int IPC_COPYDATA_RELOAD = 4;     // dwData: page window
constexpr unsigned int IPC_COPYDATA_SET_OWNER = 6;  // dwData: page window; 32-bit owner

// WM_COPYDATA codes to an owner window.
constexpr unsigned int PAGE_COPYDATA_TITLE = 1;      // dwData: page window; UTF-16 text
constexpr unsigned int PAGE_COPYDATA_URL = 2;        // dwData: page window; UTF-16 text
constexpr unsigned int PAGE_COPYDATA_LINK = 4;       // dwData: page window; 8-bit text or none
constexpr unsigned int UPDATE_INFO_COPYDATA = 6400;  // dwData 0; UpdateInfo
static_assert(UPDATE_INFO_COPYDATA == 0x1900);

// Page commands: wParam of the registered message to a page window.
constexpr unsigned int HTMLWND_GET_BROWSER = 0;  // only when the whole wParam is 0
constexpr unsigned int HTMLWND_GO_BACK = 1;
constexpr unsigned int HTMLWND_GO_FORWARD = 2;
constexpr unsigned int HTMLWND_RELOAD = 3;
constexpr unsigned int HTMLWND_GO_HOME = 4;
constexpr unsigned int HTMLWND_NAVIGATE_PENDING = 5;
constexpr unsigned int kPageCommandCount = 6;
constexpr char16_t kPageCommandMessageName[] = u"QVB.WM_IPC_HTMLWND_COMMAND";

// WM_PAGE_NOTIFY kinds: the low word of wParam.
constexpr unsigned int PAGE_NOTIFY_BACK_STATE = 0;     // high word: 1 when available
constexpr unsigned int PAGE_NOTIFY_FORWARD_STATE = 1;  // high word: 1 when available
constexpr unsigned int PAGE_NOTIFY_SCROLL = 2;         // lParam: MAKELPARAM(scrollLeft, scrollTop)
constexpr unsigned int PAGE_NOTIFY_MOUSE = 3;          // lParam: page window

// How far a page window lies inside its owner's rectangle, from creation
// in the child until the page enters the game window.
constexpr int kPageInsetLeft = 160;
constexpr int kPageInsetTop = 166;
constexpr int kPageInsetRight = 160;
constexpr int kPageInsetBottom = 89;

// The record of UPDATE_INFO_COPYDATA: two NUL-terminated little-endian
// UTF-16 fields; the units after each terminator carry no meaning.
struct UpdateInfo {
    static constexpr size_t kMd5Units = 50;
    static constexpr size_t kUpdateUrlUnits = 512;
    char16_t md5[kMd5Units];
    char16_t updateUrl[kUpdateUrlUnits];
};
static_assert(sizeof(UpdateInfo) == 1124);
static_assert(offsetof(UpdateInfo, md5) == 0);
static_assert(offsetof(UpdateInfo, updateUrl) == 100);

}  // namespace kts

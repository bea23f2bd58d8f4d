/*
 * Turns raw window messages into calls on three endpoint interfaces: the page owner, the child's
 * IPC window and a page window. Each Dispatch first sets the answer to 0, then claims only its own
 * messages and returns false for the rest, so a window can pass everything through it first.
 * Copy-data messages go through DispatchCopyData, which filters by code and hands the block and
 * its dwData window to TakeReport or TakeRequest. There, each payload is checked by the payload
 * readers before any handler sees it.
 */
#include "ipc/endpoints.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include "ipc/page_command.h"
#include "ipc/payload.h"

namespace kts {

// Only the low 32 bits are kept and zero-extended, so 0xFFFFFFFF00012345 becomes the handle
// 0x12345.
HWND WindowFromValue(uintptr_t value) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

namespace {

// A WM_COPYDATA is an endpoint's when its code is one of `codes`: `take`
// gets its block and the window in the block's dwData. One without a block
// calls nothing.
template <typename Take>
bool DispatchCopyData(std::initializer_list<WPARAM> codes, WPARAM code, LPARAM lParam, Take take) {
    // A code outside the list leaves the message to the window: Dispatch then returns false.
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
        return false;
    }
    // A null lParam still counts as handled; nothing is called and the answer stays 0.
    if (const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam)) {
        take(*block, WindowFromValue(block->dwData));
    }
    return true;
}

// A page's text report, read as UTF-16; nothing for a broken one.
std::optional<std::u16string> TextOf(const COPYDATASTRUCT& block) {
    return ReadWideText(block.lpData, block.cbData);
}

}  // namespace

bool PageOwnerEndpoint::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    // Because the answer starts at 0, every case that sets nothing, and every report that fails
    // its check, is answered 0.
    switch (msg) {
        case WM_OPEN_START_PAGE:
            OnOpenStartPage();
            return true;
        case WM_BROWSER_WINDOW_READY:
            OnPageReady(wParam, WindowFromValue(static_cast<uintptr_t>(lParam)));
            return true;
        case WM_START_PAGE_LOADED:
            OnPageLoaded();
            return true;
        case WM_UPDATE_JUDGED:
            OnUpdateJudged();
            return true;
        case WM_ENTER_GAME:
            OnEnterGame(WindowFromValue(static_cast<uintptr_t>(lParam)));
            return true;
        case WM_PAGE_NOTIFY: {
            // wParam packs the notify kind in its low 16 bits and a qualifier in its high 16 bits;
            // for example, 0x00010001 splits into kind 1 and high 1.
            const auto kind = static_cast<unsigned int>(wParam & 0xFFFF);
            const auto high = static_cast<unsigned int>((wParam >> 16) & 0xFFFF);
            const HWND page = WindowFromValue(static_cast<uintptr_t>(lParam));
            // Back and forward states accept only a qualifier of 0 or 1; any other pairing is
            // still claimed, with no handler called.
            if ((kind == PAGE_NOTIFY_BACK_STATE || kind == PAGE_NOTIFY_FORWARD_STATE) &&
                high <= 1) {
                OnCommandState(page, kind, high == 1);
            } else if (kind == PAGE_NOTIFY_SCROLL && high == 0) {
                // For a scroll, lParam carries no window: its low 32 bits hold x in the low half
                // and y in the high half, so 0x00200010 gives x 0x10 and y 0x20.
                const auto offsets = static_cast<uint32_t>(lParam);
                OnPageScroll(static_cast<uint16_t>(offsets & 0xFFFF),
                             static_cast<uint16_t>(offsets >> 16));
            } else if (kind == PAGE_NOTIFY_MOUSE && high == 0) {
                OnPageMouse(page);
            }
            return true;
        }
        case WM_COPYDATA:
            return DispatchCopyData(
                {PAGE_COPYDATA_TITLE, PAGE_COPYDATA_URL, PAGE_COPYDATA_LINK, UPDATE_INFO_COPYDATA},
                wParam, lParam, [&](const COPYDATASTRUCT& block, HWND page) {
                    TakeReport(wParam, block, page, result);
                });
        default:
            return false;
    }
}

// Only the four codes DispatchCopyData let through arrive here, so the default branch is
// UPDATE_INFO_COPYDATA alone.
void PageOwnerEndpoint::TakeReport(WPARAM code, const COPYDATASTRUCT& block, HWND page,
                                   LRESULT* result) {
    switch (code) {
        case PAGE_COPYDATA_TITLE:
            if (const auto title = TextOf(block)) {
                OnPageTitle(page, *title);
            }
            break;
        case PAGE_COPYDATA_URL:
            if (const auto url = TextOf(block)) {
                OnPageUrl(page, *url);
            }
            break;
        case PAGE_COPYDATA_LINK:
            // No block at all is the word for "no link"; an empty text is a
            // link of its own.
            if (block.lpData == nullptr && block.cbData == 0) {
                OnPageLink(page, nullptr);
            } else if (const auto link = ReadNarrowText(block.lpData, block.cbData)) {
                OnPageLink(page, &*link);
            }
            break;
        default: {
            UpdateInfo record{};
            // The record is copied only after ReadUpdateInfo accepts the block, and only then may
            // the handler's verdict replace the 0 answer.
            if (ReadUpdateInfo(block.lpData, block.cbData)) {
                std::memcpy(&record, block.lpData, sizeof(record));
                *result = OnUpdateRecord(record) ? TRUE : FALSE;
            }
            break;
        }
    }
}

bool IpcWindowEndpoint::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (msg) {
        case WM_IPC_OPEN_PAGE:
            OnOpenPage(wParam);
            return true;
        case WM_IPC_NEW_PAGE:
            *result = reinterpret_cast<LRESULT>(OnNewPage(static_cast<DWORD>(wParam)));
            return true;
        case WM_IPC_CLOSE_PAGE:
            OnClosePage(WindowFromValue(static_cast<uintptr_t>(lParam)));
            return true;
        case WM_IPC_PAGE_ENDED:
            OnPageEnded(reinterpret_cast<const void*>(lParam));
            return true;
        case WM_COPYDATA:
            return DispatchCopyData({IPC_COPYDATA_OPEN_PAGE, IPC_COPYDATA_NAVIGATE,
                                     IPC_COPYDATA_RELOAD, IPC_COPYDATA_SET_OWNER},
                                    wParam, lParam, [&](const COPYDATASTRUCT& block, HWND window) {
                                        TakeRequest(wParam, block, window, result);
                                    });
        default:
            return false;
    }
}

// The default branch can only be IPC_COPYDATA_SET_OWNER, since the codes were filtered; the window
// from dwData is the page a request names, or the new owner for an open request.
void IpcWindowEndpoint::TakeRequest(WPARAM code, const COPYDATASTRUCT& block, HWND window,
                                    LRESULT* result) {
    switch (code) {
        case IPC_COPYDATA_OPEN_PAGE:
            if (auto address = ReadNarrowText(block.lpData, block.cbData)) {
                *result = OnOpenPageRequest(window, std::move(*address)) ? TRUE : FALSE;
            }
            break;
        case IPC_COPYDATA_NAVIGATE:
            if (auto address = ReadNarrowText(block.lpData, block.cbData)) {
                OnNavigate(window, std::move(*address));
            }
            break;
        case IPC_COPYDATA_RELOAD:
            OnReload(window);
            break;
        default:
            // The owner arrives as a 32-bit handle value and is widened like every handle that
            // crosses processes.
            if (const auto owner = ReadOwnerHandle(block.lpData, block.cbData)) {
                OnSetOwner(window, WindowFromValue(*owner));
            }
            break;
    }
}

bool PageEndpoint::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    // PageCommandMessage yields 0 when no message is registered; the extra test keeps a WM_NULL
    // from being taken as a page command.
    const UINT message = PageCommandMessage();
    if (message == 0 || msg != message) {
        return false;
    }
    const std::optional<unsigned int> command = PageCommandOf(wParam);
    // A value that is no command is still claimed, answered 0.
    if (!command) {
        return true;
    }
    switch (*command) {
        case HTMLWND_GET_BROWSER:
            *result = OnGetBrowser(static_cast<DWORD>(lParam));
            break;
        case HTMLWND_GO_BACK:
            OnGoBack();
            break;
        case HTMLWND_GO_FORWARD:
            OnGoForward();
            break;
        case HTMLWND_RELOAD:
            OnReload();
            break;
        case HTMLWND_GO_HOME:
            OnGoHome();
            break;
        default:
            // Every command other than the five above goes to OnNavigatePending.
            OnNavigatePending();
            break;
    }
    return true;
}

}  // namespace kts

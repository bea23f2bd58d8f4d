// The sending side of the messages in ipc/messages.h, one function a
// message, beside the readers in payload.h: no other folder fills a
// COPYDATASTRUCT or picks a message's wParam and lParam by hand.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ipc/messages.h"

namespace kts {

// WM_COPYDATA with `code` in wParam, `tag` in dwData and the `size` bytes at
// `bytes` (null with size 0: no block). Answers the receiver's result.
LRESULT SendCopyData(HWND to, unsigned int code, ULONG_PTR tag, const void* bytes, size_t size);
// The same, waiting at most `waitMs` for the answer; false when the receiver
// did not answer within it (or is gone).
bool SendCopyDataWithin(HWND to, unsigned int code, ULONG_PTR tag, const void* bytes, size_t size,
                        DWORD waitMs, LRESULT* result);

// Launcher to the child's IPC window: open a page at `address` (8-bit text,
// null for none) under `newOwner`, or the current owner when null. The child
// answers with SendPageReady to the owner while this waits, so the answer is
// handled inside this call. False when the child did not answer within
// `waitMs`.
bool SendOpenPage(HWND ipcWindow, const char* address, HWND newOwner, DWORD waitMs);

// Child's IPC window to the owner: the answer to an open request; `page` is
// the new page window or null when none could be opened, `request` the
// dwData of that request. Waits at most `waitMs` for the owner.
void SendPageReady(HWND owner, ULONG_PTR request, HWND page, DWORD waitMs);

// Start-up to the launcher window, posted: open the start page.
void PostOpenStartPage(HWND launcher);

// The IPC window to itself, inside an open request: open the page and
// answer the owner with `request`.
void SendIpcOpenPage(HWND ipcWindow, ULONG_PTR request);
// Any thread or process to the IPC window: a new page with no address; its
// window, or null.
HWND SendNewPage(HWND ipcWindow, DWORD requesterProcessId);
// To the IPC window, posted: close `page`.
void PostClosePage(HWND ipcWindow, HWND page);
// To the IPC window: steer a listed page. NAVIGATE takes `address` as
// NUL-terminated 8-bit text, SET_OWNER the 32-bit value of `owner`.
void SendNavigate(HWND ipcWindow, HWND page, const std::string& address);
void SendReload(HWND ipcWindow, HWND page);
void SendSetOwner(HWND ipcWindow, HWND page, HWND owner);
// A page thread to the IPC window of its own process: the page object at
// `page` ends once this returns.
void SendPageEnded(HWND ipcWindow, const void* page);

// To a page window, posted: one of the page commands 1 to 5. False when the
// command message could not be registered or the post failed.
bool PostPageCommand(HWND page, unsigned int command);
// To a page window: HTMLWND_GET_BROWSER for a requester in process
// `requesterProcessId` (0: a thread of the page's own process). The page's
// answer: a section handle valid in that process, a stream pointer, or 0.
LRESULT SendGetBrowser(HWND page, DWORD requesterProcessId);

// Page to its owner: the back or forward command (PAGE_NOTIFY_BACK_STATE,
// PAGE_NOTIFY_FORWARD_STATE) is now available or not.
void SendCommandState(HWND owner, HWND page, unsigned int kind, bool available);
// Page to its owner, posted: the scroll offsets, each cut to 16 bits.
void PostPageScroll(HWND owner, int32_t x, int32_t y);
// A page thread to its page's owner, posted: a mouse button on the page.
void PostPageMouse(HWND owner, HWND page);

// Page to its owner, posted: the top-level document is complete.
void PostPageLoaded(HWND owner);

// Page to its owner (the launcher): the page has reached a game-entry page.
void SendEnterGame(HWND owner);
// Launcher to its game window, posted: `page` has moved into it.
void PostEnterGame(HWND game, HWND page);

// Page to its owner: the servers page's update record.
void SendUpdateRecord(HWND owner, const UpdateInfo& record);

// The update check's worker to the launcher window: its part is done.
void PostUpdateJudged(HWND launcher);

// Page to its owner: a title or an address (PAGE_COPYDATA_TITLE or
// PAGE_COPYDATA_URL) as NUL-terminated UTF-16; nothing for a null text.
void SendPageText(HWND owner, HWND page, unsigned int kind, const wchar_t* text);

// Page to its owner: the link under the mouse as NUL-terminated 8-bit text,
// or no block when the mouse has left every link (`link` null).
void SendPageLink(HWND owner, HWND page, const std::string* link);

}  // namespace kts

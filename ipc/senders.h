// The sending side of the messages in ipc/messages.h, one function a
// message, beside the readers in payload.h: no other folder fills a
// COPYDATASTRUCT or picks a message's wParam and lParam by hand.
#pragma once

#include <windows.h>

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

// Page to its owner, posted: the top-level document is complete.
void PostPageLoaded(HWND owner);

// Page to its owner (the launcher): the page has reached a game-entry page.
void SendEnterGame(HWND owner);
// Launcher to its game window, posted: `page` has moved into it.
void PostEnterGame(HWND game, HWND page);

// Page to its owner: the servers page's update record.
void SendUpdateRecord(HWND owner, const UpdateInfo& record);

// Page to its owner: a title or an address (PAGE_COPYDATA_TITLE or
// PAGE_COPYDATA_URL) as NUL-terminated UTF-16; nothing for a null text.
void SendPageText(HWND owner, HWND page, unsigned int kind, const wchar_t* text);

// Page to its owner: the link under the mouse as NUL-terminated 8-bit text,
// or no block when the mouse has left every link (`link` null).
void SendPageLink(HWND owner, HWND page, const std::string* link);

}  // namespace kts

/*
 * Wraps SendMessageW, SendMessageTimeoutW and PostMessageW for the messages in ipc/messages.h, so
 * call sites pass typed arguments and this file packs them into wParam, lParam and COPYDATASTRUCT.
 * Copy-data calls go through Block and then SendCopyData or SendCopyDataWithin, with page windows
 * carried in dwData by TagOf. Page commands first fetch the registered message from
 * PageCommandMessage and send nothing when it is 0. Sent calls block until the receiver answers
 * and posted ones return at once; only SendCopyDataWithin and SendPageReady bound the wait.
 */
#include "ipc/senders.h"

#include <cstring>

#include "ipc/page_command.h"
#include "ipc/payload.h"

namespace kts {
namespace {

// The block only points at the caller's bytes. That is enough because WM_COPYDATA is always sent,
// and the system copies the data into the receiver before the send returns. The const_cast exists
// only because lpData is not const.
COPYDATASTRUCT Block(ULONG_PTR tag, const void* bytes, size_t size) {
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.lpData = const_cast<void*>(bytes);
    data.cbData = static_cast<DWORD>(size);
    return data;
}

// dwData is pointer-sized, so a window handle passes through it whole.
ULONG_PTR TagOf(HWND window) { return reinterpret_cast<ULONG_PTR>(window); }

}  // namespace

LRESULT SendCopyData(HWND to, unsigned int code, ULONG_PTR tag, const void* bytes, size_t size) {
    COPYDATASTRUCT data = Block(tag, bytes, size);
    // The code goes in wParam, and the receiver tells the codes apart there.
    return ::SendMessageW(to, WM_COPYDATA, code, reinterpret_cast<LPARAM>(&data));
}

bool SendCopyDataWithin(HWND to, unsigned int code, ULONG_PTR tag, const void* bytes, size_t size,
                        DWORD waitMs, LRESULT* result) {
    COPYDATASTRUCT data = Block(tag, bytes, size);
    DWORD_PTR answer = 0;
    const bool answered =
        ::SendMessageTimeoutW(to, WM_COPYDATA, code, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                              waitMs, &answer) != 0;
    if (result != nullptr) {
        *result = static_cast<LRESULT>(answer);
    }
    return answered;
}

bool SendOpenPage(HWND ipcWindow, const char* address, HWND newOwner, DWORD waitMs) {
    // The size includes the terminator that ReadNarrowText requires. A null address sends no block
    // at all, which the reader takes as the empty text.
    const size_t size = address != nullptr ? std::strlen(address) + 1 : 0;
    return SendCopyDataWithin(ipcWindow, IPC_COPYDATA_OPEN_PAGE, TagOf(newOwner), address, size,
                              waitMs, nullptr);
}

void SendPageReady(HWND owner, ULONG_PTR request, HWND page, DWORD waitMs) {
    // The result is not read; the timeout only keeps the IPC window from waiting forever on an
    // owner that no longer answers.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(owner, WM_BROWSER_WINDOW_READY, request, reinterpret_cast<LPARAM>(page),
                          SMTO_NORMAL, waitMs, &ignored);
}

void PostOpenStartPage(HWND launcher) { ::PostMessageW(launcher, WM_OPEN_START_PAGE, 0, 0); }

// Sent, not posted, so the page is made and SendPageReady has answered while the launcher's
// SendOpenPage is still waiting.
void SendIpcOpenPage(HWND ipcWindow, ULONG_PTR request) {
    ::SendMessageW(ipcWindow, WM_IPC_OPEN_PAGE, request, 0);
}

HWND SendNewPage(HWND ipcWindow, DWORD requesterProcessId) {
    // The new page window, or 0, comes back as the LRESULT.
    return reinterpret_cast<HWND>(
        ::SendMessageW(ipcWindow, WM_IPC_NEW_PAGE, requesterProcessId, 0));
}

void PostClosePage(HWND ipcWindow, HWND page) {
    ::PostMessageW(ipcWindow, WM_IPC_CLOSE_PAGE, 0, reinterpret_cast<LPARAM>(page));
}

void SendNavigate(HWND ipcWindow, HWND page, const std::string& address) {
    SendCopyData(ipcWindow, IPC_COPYDATA_NAVIGATE, TagOf(page), address.c_str(),
                 address.size() + 1);
}

void SendReload(HWND ipcWindow, HWND page) {
    SendCopyData(ipcWindow, IPC_COPYDATA_RELOAD, TagOf(page), nullptr, 0);
}

void SendSetOwner(HWND ipcWindow, HWND page, HWND owner) {
    // Only the low 32 bits of the handle go, matching the 4 bytes that ReadOwnerHandle accepts.
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner));
    SendCopyData(ipcWindow, IPC_COPYDATA_SET_OWNER, TagOf(page), &value, sizeof(value));
}

void SendPageEnded(HWND ipcWindow, const void* page) {
    ::SendMessageW(ipcWindow, WM_IPC_PAGE_ENDED, 0, reinterpret_cast<LPARAM>(page));
}

bool PostPageCommand(HWND page, unsigned int command) {
    const UINT message = PageCommandMessage();
    // When registration failed, nothing is posted, because message 0 would arrive as WM_NULL.
    return message != 0 && ::PostMessageW(page, message, command, 0) != FALSE;
}

LRESULT SendGetBrowser(HWND page, DWORD requesterProcessId) {
    const UINT message = PageCommandMessage();
    if (message == 0) {
        return 0;
    }
    // HTMLWND_GET_BROWSER is 0, so wParam is exactly 0, the only wParam that PageCommandOf reads
    // as this command. The requester's process id goes in lParam.
    return ::SendMessageW(page, message, HTMLWND_GET_BROWSER,
                          static_cast<LPARAM>(requesterProcessId));
}

void SendCommandState(HWND owner, HWND page, unsigned int kind, bool available) {
    ::SendMessageW(owner, WM_PAGE_NOTIFY, CommandStateWParam(kind, available),
                   reinterpret_cast<LPARAM>(page));
}

void PostPageScroll(HWND owner, int32_t x, int32_t y) {
    ::PostMessageW(owner, WM_PAGE_NOTIFY, PAGE_NOTIFY_SCROLL,
                   static_cast<LPARAM>(ScrollLParam(x, y)));
}

void PostPageMouse(HWND owner, HWND page) {
    ::PostMessageW(owner, WM_PAGE_NOTIFY, PAGE_NOTIFY_MOUSE, reinterpret_cast<LPARAM>(page));
}

void PostPageLoaded(HWND owner) { ::PostMessageW(owner, WM_START_PAGE_LOADED, 0, 0); }

void PostUpdateJudged(HWND launcher) { ::PostMessageW(launcher, WM_UPDATE_JUDGED, 0, 0); }

void SendEnterGame(HWND owner) { ::SendMessageW(owner, WM_ENTER_GAME, 0, 0); }

void PostEnterGame(HWND game, HWND page) {
    ::PostMessageW(game, WM_ENTER_GAME, 0, reinterpret_cast<LPARAM>(page));
}

void SendUpdateRecord(HWND owner, const UpdateInfo& record) {
    SendCopyData(owner, UPDATE_INFO_COPYDATA, 0, &record, sizeof(record));
}

void SendPageText(HWND owner, HWND page, unsigned int kind, const wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    // The size is in bytes and includes the terminator that ReadWideText needs. It counts on
    // wchar_t being 2 bytes on Windows, so that it matches the char16_t the reader expects.
    SendCopyData(owner, kind, TagOf(page), text, (std::wcslen(text) + 1) * sizeof(wchar_t));
}

void SendPageLink(HWND owner, HWND page, const std::string* link) {
    if (link == nullptr) {
        // No block at all means the mouse has left every link. An empty link is different: it
        // still sends one NUL byte.
        SendCopyData(owner, PAGE_COPYDATA_LINK, TagOf(page), nullptr, 0);
        return;
    }
    SendCopyData(owner, PAGE_COPYDATA_LINK, TagOf(page), link->c_str(), link->size() + 1);
}

}  // namespace kts

#include "ipc/senders.h"

#include <cstring>

namespace kts {
namespace {

COPYDATASTRUCT Block(ULONG_PTR tag, const void* bytes, size_t size) {
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.lpData = const_cast<void*>(bytes);
    data.cbData = static_cast<DWORD>(size);
    return data;
}

ULONG_PTR TagOf(HWND window) { return reinterpret_cast<ULONG_PTR>(window); }

}  // namespace

LRESULT SendCopyData(HWND to, unsigned int code, ULONG_PTR tag, const void* bytes, size_t size) {
    COPYDATASTRUCT data = Block(tag, bytes, size);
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
    const size_t size = address != nullptr ? std::strlen(address) + 1 : 0;
    return SendCopyDataWithin(ipcWindow, IPC_COPYDATA_OPEN_PAGE, TagOf(newOwner), address, size,
                              waitMs, nullptr);
}

void SendPageReady(HWND owner, ULONG_PTR request, HWND page, DWORD waitMs) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(owner, WM_BROWSER_WINDOW_READY, request, reinterpret_cast<LPARAM>(page),
                          SMTO_NORMAL, waitMs, &ignored);
}

void PostPageLoaded(HWND owner) { ::PostMessageW(owner, WM_START_PAGE_LOADED, 0, 0); }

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
    SendCopyData(owner, kind, TagOf(page), text, (std::wcslen(text) + 1) * sizeof(wchar_t));
}

void SendPageLink(HWND owner, HWND page, const std::string* link) {
    if (link == nullptr) {
        SendCopyData(owner, PAGE_COPYDATA_LINK, TagOf(page), nullptr, 0);
        return;
    }
    SendCopyData(owner, PAGE_COPYDATA_LINK, TagOf(page), link->c_str(), link->size() + 1);
}

}  // namespace kts

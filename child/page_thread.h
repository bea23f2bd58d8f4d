// The page threads of the child process: CreatePage, called on the IPC
// thread, starts a thread that makes the page window, opens its first
// address and serves the window's messages until it is destroyed.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "browser/web_page.h"

namespace kts {

// Makes the page object of a new page thread (owner, showScrollBars).
using PageFactory = std::function<std::unique_ptr<WebPage>(HWND owner, bool showScrollBars)>;

// Address markers: the host shows the document's scroll bars; the page is a
// visible child of its owner instead of a hidden pop-up over it.
constexpr char kScrollBarsMarker[] = "server_list?";
constexpr char kChildPageMarker[] = "aschildxsd=1";

// How long the IPC thread waits for a page thread's window.
constexpr DWORD kPageStartWaitMs = 10000;

// Starts a page thread and waits until its page window exists or has
// failed, at most kPageStartWaitMs. Returns the page (owned by its thread,
// deleted when its window ends) or null; a page that comes after the wait
// is destroyed by its thread. `address` (ANSI code page) may be null: no
// navigation.
// When the page ends, its thread sends WM_IPC_PAGE_ENDED to `ipcWindow`
// (if any) before it deletes the page, so that no list keeps it.
WebPage* CreatePage(HWND owner, const char* address, HWND ipcWindow = nullptr);
// The same with the page object made by `makePage`.
WebPage* CreatePage(HWND owner, const char* address, PageFactory makePage,
                    HWND ipcWindow = nullptr);

}  // namespace kts

// Helpers for the tests that run kts.exe as the launcher, as the child
// browser process, or both: the client started with the start page served
// on the operator's port, and its windows and message boxes seen from
// outside. recording_owner.h gives the owner window that stands in for the
// launcher.
#pragma once

#include <winsock2.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/windows/page_server.h"
#include "tests/windows/recording_owner.h"
#include "tests/windows/test_support.h"

namespace kts::test {

// Long enough for a busy machine; every wait ends at its event.
constexpr DWORD kClientWaitMs = 30000;

// kts.exe started as a player starts it, with the start page (and any other
// path) served by a page server on the operator's port, or by whatever
// serves there already (the local operator site) when `serve` is false.
class RunningClient {
public:
    explicit RunningClient(const std::wstring& arguments = L"", bool serve = true);
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    // Waits until the launcher shows its start page; false on time-out.
    bool WaitForStartPage(KTS_WAIT_SITE_PARAMS);
    // The child's IPC window, once the start page is known.
    HWND IpcWindow() const;

    PageServer server;
    Process launcher;
    HWND launcherWindow = nullptr;
    HWND gameWindow = nullptr;
    HWND page = nullptr;
    // The child browser process, once its page is known.
    Process child;

private:
    bool serves_;
};

// The port of the operator's main host, where the start page is asked for.
u_short MainHostPort();
// The operator's start page as the client asks for it.
std::string StartPagePath(int channel);

// The page window owned by `owner` (top-level), or null.
HWND FindOwnedPage(HWND owner);
// A message box of a process with that text, waited for; null on time-out.
HWND WaitForBox(DWORD processId, const wchar_t* text, DWORD timeoutMs = kClientWaitMs,
                KTS_WAIT_SITE_PARAMS);
// Answers a message box with IDOK or IDCANCEL.
void AnswerBox(HWND box, int answer);
// Posts a click at a point of a window's client area, as the mouse gives it.
void PostClick(HWND window, int x, int y);
// A window's rectangle in the client coordinates of another one.
RECT RectIn(HWND window, HWND parent);
// Waits for a handle to be signalled, pumping meanwhile; false on time-out.
bool WaitPumping(HANDLE handle, DWORD timeoutMs = kClientWaitMs, KTS_WAIT_SITE_PARAMS);
// Opens a process for waiting on it, by the process of a window.
Process ProcessOfWindow(HWND window);

// One GET to the local operator site on the operator's port; the body, or
// empty.
std::string SiteGet(const std::string& path);
// One request the local operator site recorded.
struct SiteHit {
    std::string method;
    std::string path;
};
// What the local operator site was asked for, in order (its /_hits record).
std::vector<SiteHit> SiteHits();

}  // namespace kts::test

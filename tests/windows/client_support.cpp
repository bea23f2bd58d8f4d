/*
 * Starts kts.exe with a page server on the operator's port and watches it from outside:
 * WaitForStartPage pumps until the launcher's windows and an owned, visible, enabled page window
 * appear, then takes the page's process as the child. The remaining helpers find and answer
 * message boxes, post mouse clicks, map window rectangles and open processes by window. SiteGet
 * and SiteHits read the local operator site's record of requests over plain HTTP/1.0.
 */
#include "tests/windows/client_support.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "ipc/messages.h"
#include "kts_hosts.h"

namespace kts::test {
namespace {

// Class names longer than the 64-character buffer are cut short, so they never match.
bool IsPageClass(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return wcscmp(name, L"KtsWebPage") == 0;
}

struct OwnedSearch {
    HWND owner;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first page owned by the wanted window.
BOOL CALLBACK FindOwned(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearch*>(param);
    if (IsPageClass(hwnd) && GetWindow(hwnd, GW_OWNER) == search->owner) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Takes the text after the last colon as the port: "host:18080" gives 18080, and a host with no
// colon gives 80. A non-numeric tail makes std::stoi throw.
u_short MainHostPort() {
    const std::string host = kMainHost;
    const size_t colon = host.rfind(':');
    return static_cast<u_short>(colon == std::string::npos ? 80
                                                           : std::stoi(host.substr(colon + 1)));
}

std::string StartPagePath(int channel) {
    return "/wd/kts.html?channel=" + std::to_string(channel) + "&newest=1";
}

// With serve false the page server gets port 0, and WaitForStartPage skips its check that the
// server is listening.
RunningClient::RunningClient(const std::wstring& arguments, bool serve)
    : server({}, serve ? MainHostPort() : 0), serves_(serve) {
    server.SetFallback(
        "<html><head><title>Zorvo-Kantis</title></head><body><h1>Start</h1>"
        "<a href=\"/wd/servers\">Servers</a></body></html>");
    // The executable path is quoted so that spaces in it survive, and the separating space is
    // added only when there are arguments.
    launcher = Start(L"\"" + KtsExePath() + L"\"" + (arguments.empty() ? L"" : L" " + arguments));
}

HWND RunningClient::IpcWindow() const {
    // Relies on child, which only a successful WaitForStartPage fills in.
    const std::vector<HWND> found = FindProcessWindows(child.id, W(kIpcWindowClassName));
    return found.empty() ? nullptr : found.front();
}

bool RunningClient::WaitForStartPage(const char* waitFile, int waitLine) {
    if (serves_ && !server.Listening()) {
        ADD_FAILURE() << "the operator's port " << MainHostPort()
                      << " is taken: another program serves it";
        return false;
    }
    if (!launcher.handle) {
        ADD_FAILURE() << "kts.exe did not start";
        return false;
    }
    const bool shown = PumpUntil(
        [&] {
            // Each poll sorts the launcher's "Zorvo-Kantis" windows by width: a 1280-wide window
            // is taken as the launcher window and any other as the game window. Later matches
            // overwrite earlier ones.
            for (HWND hwnd : FindProcessWindows(launcher.id, L"Zorvo-Kantis")) {
                RECT rect{};
                GetWindowRect(hwnd, &rect);
                (rect.right - rect.left == 1280 ? launcherWindow : gameWindow) = hwnd;
            }
            // The page counts only when the launcher window owns it.
            page = launcherWindow != nullptr ? FindOwnedPage(launcherWindow) : nullptr;
            return gameWindow != nullptr && page != nullptr && IsWindowVisible(page) &&
                   IsWindowEnabled(page);
        },
        kClientWaitMs, KTS_WAIT_SITE);
    if (shown) {
        // The page may belong to a different process from the launcher, so child is looked up
        // through the page window.
        child = ProcessOfWindow(page);
        return static_cast<bool>(child.handle);
    }
    // What was there instead, so that a failure says where start-up stopped.
    DWORD launcherCode = 0;
    // STILL_ACTIVE here means kts.exe is still running, not that it exited with that code.
    GetExitCodeProcess(launcher.handle.Get(), &launcherCode);
    std::string requests;
    for (const std::string& path : server.Requests()) {
        requests += " " + path;
    }
    ADD_FAILURE() << "no start page in " << kClientWaitMs << " ms: kts.exe "
                  << (launcherCode == STILL_ACTIVE ? std::string("running")
                                                   : "ended with " + std::to_string(launcherCode))
                  << ", launcher window " << (launcherWindow != nullptr ? "found" : "missing")
                  << ", game window " << (gameWindow != nullptr ? "found" : "missing") << ", page "
                  << (page == nullptr          ? "missing"
                      : !IsWindowVisible(page) ? "hidden"
                                               : "disabled")
                  << ", requests served:" << (requests.empty() ? " none" : requests);
    return false;
}

HWND FindOwnedPage(HWND owner) {
    OwnedSearch search{owner, nullptr};
    EnumWindows(&FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForBox(DWORD processId, const wchar_t* text, DWORD timeoutMs, const char* waitFile,
                int waitLine) {
    HWND found = nullptr;
    PumpUntil(
        [&] {
            // "#32770" is the dialog class that message boxes use. The text must match exactly.
            for (HWND box : FindProcessWindows(processId, L"#32770")) {
                if (MessageBoxText(box) == text) {
                    found = box;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, KTS_WAIT_SITE);
    return found;
}

void AnswerBox(HWND box, int answer) {
    // Acts as a click on the button whose id is the answer, without real input.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
}

void PostClick(HWND window, int x, int y) {
    // The cursor goes there first: the moves that the system makes up when
    // the window takes the capture then fall on the same point.
    POINT screen{x, y};
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
    // The move comes before the down and up messages at the same client point.
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

RECT RectIn(HWND window, HWND parent) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // Treats the rectangle as two points and maps both corners from screen coordinates into the
    // parent's client area.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool WaitPumping(HANDLE handle, DWORD timeoutMs, const char* waitFile, int waitLine) {
    return PumpUntil([&] { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }, timeoutMs,
                     KTS_WAIT_SITE);
}

Process ProcessOfWindow(HWND window) {
    Process process;
    GetWindowThreadProcessId(window, &process.id);
    // An invalid window leaves the id at 0, and then no handle is opened.
    if (process.id != 0) {
        process.handle.Reset(OpenProcess(
            SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE,
            process.id));
    }
    return process;
}

// Each call starts and cleans up Winsock itself and connects to loopback port 18080. Connection:
// close lets the loop read until the server closes. A failed connection, or a reply with no blank
// line after its headers, gives an empty string.
std::string SiteGet(const std::string& path) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::string body;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(18080);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[8192];
        int got = 0;
        while ((got = recv(s, buffer, sizeof(buffer), 0)) > 0) {
            body.append(buffer, static_cast<size_t>(got));
        }
    }
    closesocket(s);
    WSACleanup();
    const size_t start = body.find("\r\n\r\n");
    return start == std::string::npos ? std::string() : body.substr(start + 4);
}

// Reads one record per line. For the line {"method": "GET", "path": "/x"}, the hit is {GET, /x}. A
// missing key gives an empty field, and empty lines are skipped.
std::vector<SiteHit> SiteHits() {
    std::vector<SiteHit> hits;
    const std::string lines = SiteGet("/_hits");
    const auto value = [&](size_t line, size_t end, const std::string& name) {
        const std::string key = "\"" + name + "\": \"";
        const size_t at = lines.find(key, line);
        // A key found past the current line's end belongs to a later line, so it does not count.
        if (at == std::string::npos || at > end) return std::string();
        const size_t from = at + key.size();
        return lines.substr(from, lines.find('"', from) - from);
    };
    for (size_t line = 0; line < lines.size();) {
        size_t end = lines.find('\n', line);
        if (end == std::string::npos) end = lines.size();
        if (end > line) hits.push_back({value(line, end, "method"), value(line, end, "path")});
        line = end + 1;
    }
    return hits;
}

}  // namespace kts::test

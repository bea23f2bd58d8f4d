// A player's and an update's whole way through the pages, with kts.exe as
// both processes against the local operator site (scripts/with-site.sh
// serves it on the operator's port): links clicked on the stand-in's page,
// the navigation policy's reports and game entry, new windows outside the
// client, the servers page's record, the background download and the
// installer started once the package is whole; then the update under each
// of the site's faults.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/login_wnd.h"
#include "ipc/messages.h"
#include "kts_hosts.h"
#include "services/http.h"
#include "services/identity.h"
#include "services/identity_win.h"
#include "services/md5.h"
#include "services/statistics.h"
#include "services/update_win.h"
#include "tests/windows/client_support.h"
#include "tests/windows/service_test_support.h"
#include "tools/browser_standin/html_page.h"
#include "ui/text.h"

namespace {

using kts::test::kClientWaitMs;
using kts::test::RunningClient;

const std::string kMain = std::string("http://") + kts::kMainHost;
const std::wstring kUpdateNotice = L"检测到微端更新，即将开始更新。。。";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// One GET to the local operator site; the body, or empty.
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

// The paths the site was asked for, in order (its /_hits record).
std::vector<std::string> Hits() {
    std::vector<std::string> paths;
    const std::string lines = SiteGet("/_hits");
    const std::string key = "\"path\": \"";
    for (size_t at = lines.find(key); at != std::string::npos; at = lines.find(key, at)) {
        at += key.size();
        paths.push_back(lines.substr(at, lines.find('"', at) - at));
    }
    return paths;
}

size_t CountHits(const std::string& prefix, size_t from = 0) {
    const std::vector<std::string> hits = Hits();
    size_t n = 0;
    for (size_t i = from; i < hits.size(); ++i) {
        n += hits[i].compare(0, prefix.size(), prefix) == 0;
    }
    return n;
}

bool WaitForHits(const std::string& prefix, size_t count, size_t from = 0) {
    return kts::test::PumpUntil([&] { return CountHits(prefix, from) >= count; }, kClientWaitMs);
}

// The statistics request for an address outside the operator's sites, as
// the site sees its path.
std::string ExternalReport(const std::string& address) {
    const std::u16string wide(address.begin(), address.end());
    const std::string url =
        kts::StatisticsUrl(kts::kStatsHost, kts::StatExternalUrl, kts::GetCpuIdentifier(),
                           kts::GetMacAddress(), &wide);
    return url.substr(url.find('/', 7));
}

// The stand-in's view inside a page window: the deepest first child.
HWND ViewOf(HWND page) {
    HWND view = page;
    while (GetWindow(view, GW_CHILD) != nullptr) {
        view = GetWindow(view, GW_CHILD);
    }
    return view;
}

// Clicks the link to `href` on the page that the site serves at `path`, where
// the stand-in draws it.
bool ClickLink(HWND page, const std::string& path, const std::string& href) {
    const standin::Page layout = standin::ParsePage(SiteGet(path));
    for (const standin::Node* node : standin::Elements(*layout.body)) {
        const std::string* target = node->Attribute("href");
        if (node->tag == "a" && target != nullptr && *target == href) {
            kts::test::PostClick(ViewOf(page), (node->box.left + node->box.right) / 2,
                                 (node->box.top + node->box.bottom) / 2);
            return true;
        }
    }
    return false;
}

// Steers the page as another process may, through the child's IPC window.
void Navigate(const RunningClient& client, const std::string& address) {
    COPYDATASTRUCT copy{};
    copy.dwData = reinterpret_cast<ULONG_PTR>(client.page);
    copy.lpData = const_cast<char*>(address.c_str());
    copy.cbData = static_cast<DWORD>(address.size() + 1);
    SendMessageW(client.IpcWindow(), WM_COPYDATA, kts::IPC_COPYDATA_NAVIGATE,
                 reinterpret_cast<LPARAM>(&copy));
}

std::wstring UpdateFolder() { return kts::MakeUpdateFolder(kts::GetAppDataFolder(L"")); }

std::wstring SiteFile(const std::string& name) {
    wchar_t folder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"KTS_SITE_FILES", folder, MAX_PATH);
    std::wstring path = folder;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path.empty() ? path : path + L"\\" + Wide(name);
}

TEST(Journey, AsAPlayerClicksThroughThePages) {
    ASSERT_FALSE(SiteFile("x").empty()) << "run by scripts/with-site.sh";
    kts::InitMachineIdentity();
    const std::wstring package = UpdateFolder() + L"kts_update.exe";
    DeleteFileW(package.c_str());
    const std::wstring log = UpdateFolder() + L"journey-installer.txt";
    DeleteFileW(log.c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
    RunningClient client(L"", false);
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
    ASSERT_TRUE(client.WaitForStartPage());
    ASSERT_NE(client.IpcWindow(), nullptr);
    const std::string start = "/wd/kts.html?channel=3&newest=1";

    // An outside link: one report, with the address as the statistics encode it.
    const std::string forum = "http://forum.outside.localhost:18080/board.html";
    ASSERT_TRUE(ClickLink(client.page, start, forum));
    ASSERT_TRUE(WaitForHits(ExternalReport(forum), 1));
    ASSERT_TRUE(WaitForHits("/board.html", 1));

    // Operator pages and frames report nothing, whatever the frames hold;
    // the servers page inside a frame is not read.
    const size_t before = Hits().size();
    Navigate(client, kMain + "/wd/frames.html");
    ASSERT_TRUE(WaitForHits("/wd/servers?pkg=framed.exe", 1, before));
    ASSERT_TRUE(WaitForHits("/board.html", 1, before));
    Navigate(client, kMain + "/wd/newwindow.html");
    ASSERT_TRUE(WaitForHits("/wd/newwindow.html", 1, before));

    // A link to a new window opens outside the client, with no report.
    ASSERT_TRUE(ClickLink(client.page, "/wd/newwindow.html", forum));
    const std::vector<kts::test::ObservedProcess> outside =
        kts::test::TakeStartedPrograms(client.child.id, L"iexplore.exe", 1, kClientWaitMs);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_NE(outside[0].commandLine.find(Wide(forum)), std::wstring::npos);

    // The servers page: its record starts the download after two seconds...
    Navigate(client, kMain + "/wd/servers");
    ASSERT_TRUE(WaitForHits("/files/kts_update.exe", 1, before));
    const std::string content = kts::test::ReadWholeFile(SiteFile("kts_update.exe"));
    ASSERT_FALSE(content.empty());
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return kts::test::ReadWholeFile(package) == content; }, kClientWaitMs))
        << "downloaded in the background";
    // ...and a later visit finds it whole: the notice, then the installer.
    Navigate(client, kMain + "/wd/servers?visit=2");
    const HWND notice = kts::test::WaitForBox(client.launcher.id, kUpdateNotice.c_str());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(GetWindow(notice, GW_OWNER), client.launcherWindow);
    kts::test::AnswerBox(notice, IDOK);
    const std::wstring line = kts::test::WaitForInstallerLog(log);
    EXPECT_NE(line.find(package), std::wstring::npos);
    EXPECT_NE(line.find(L" /sp- /VERYSILENT /norestart /appid="), std::wstring::npos);

    // The start page's game link moves the page into the maximised game window.
    Navigate(client, kMain + start);
    ASSERT_TRUE(WaitForHits(start, 2));
    ASSERT_TRUE(kts::test::PumpUntil([&] { return IsWindowEnabled(client.page) != FALSE; },
                                     kClientWaitMs));
    ASSERT_TRUE(ClickLink(client.page, start, "/playgame?server=1"));
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] {
            return IsZoomed(client.gameWindow) && IsWindowVisible(client.gameWindow) &&
                   !IsWindowVisible(client.launcherWindow) &&
                   GetAncestor(client.page, GA_PARENT) == client.gameWindow;
        },
        kClientWaitMs));

    // Nothing else was reported: only the forum, once; and the framed
    // servers page's package was never asked for.
    EXPECT_EQ(CountHits("/col_gg.aspx?t=6"), 1u);
    EXPECT_EQ(CountHits("/files/framed.exe"), 0u);
    PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
    DeleteFileW(package.c_str());
}

}  // namespace

// A player's and an update's whole way through the pages, with kts.exe as
// both processes against the local operator site (scripts/lib/with-site.sh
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
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/login_wnd.h"
#include "app/pending_update.h"
#include "base/text.h"
#include "ipc/child_launch.h"
#include "ipc/messages.h"
#include "ipc/senders.h"
#include "kts_hosts.h"
#include "services/http.h"
#include "services/identity.h"
#include "services/md5.h"
#include "services/statistics.h"
#include "services/update_win.h"
#include "tests/windows/client_support.h"
#include "tests/windows/service_test_support.h"
#include "tools/browser_standin/html_page.h"

namespace {

using kts::test::kClientWaitMs;
using kts::test::RunningClient;

const std::string kMain = std::string("http://") + kts::kMainHost;
const std::wstring kUpdateNotice = L"检测到微端更新，即将开始更新。。。";

using kts::test::Utf8;
using kts::test::Wide;

using kts::test::SiteGet;

// The paths the site was asked for, in order.
std::vector<std::string> Hits() {
    std::vector<std::string> paths;
    for (const kts::test::SiteHit& hit : kts::test::SiteHits()) {
        paths.push_back(hit.path);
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
    kts::SendCopyData(client.IpcWindow(), kts::IPC_COPYDATA_NAVIGATE,
                      reinterpret_cast<ULONG_PTR>(client.page), address.c_str(),
                      address.size() + 1);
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
    ASSERT_FALSE(SiteFile("x").empty()) << "run by scripts/lib/with-site.sh";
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

    // Operator pages and frames report nothing, whatever the frames hold.
    const size_t before = Hits().size();
    Navigate(client, kMain + "/wd/frames.html");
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
    EXPECT_TRUE(kts::test::PumpUntil([&] { return kts::test::ReadWholeFile(package) == content; },
                                     kClientWaitMs))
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
    ASSERT_TRUE(
        kts::test::PumpUntil([&] { return IsWindowEnabled(client.page) != FALSE; }, kClientWaitMs));
    ASSERT_TRUE(ClickLink(client.page, start, "/playgame?server=1"));
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] {
            return IsZoomed(client.gameWindow) && IsWindowVisible(client.gameWindow) &&
                   !IsWindowVisible(client.launcherWindow) &&
                   GetAncestor(client.page, GA_PARENT) == client.gameWindow;
        },
        kClientWaitMs));

    // The servers page inside a frame is not read: no check ever asks for
    // its package. A record would start one after the launcher's 2 seconds.
    const size_t framed = Hits().size();
    Navigate(client, kMain + "/wd/frames.html");
    ASSERT_TRUE(WaitForHits("/wd/servers?pkg=framed.exe", 1, framed));
    kts::test::PumpUntil([] { return false; }, 3000);
    EXPECT_EQ(CountHits("/files/framed.exe"), 0u);

    // Nothing else was reported: only the forum, once.
    EXPECT_EQ(CountHits("/col_gg.aspx?t=6"), 1u);
    PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
    DeleteFileW(package.c_str());
}

// The records of the servers page's variants, as a launcher receives them:
// this test is the owner of a page in kts.exe's child process.
TEST(Journey, ServersPageRecords) {
    ASSERT_FALSE(SiteFile("x").empty()) << "run by scripts/lib/with-site.sh";
    kts::test::RecordingOwner owner;
    kts::ChildProcessController controller(kts::test::KtsExePath());
    ASSERT_EQ(controller.StartChild(owner.Window()), 0);
    controller.OpenChildPage(nullptr, nullptr);
    ASSERT_EQ(owner.ready.size(), 1u);
    const HWND page = owner.ready[0].page;
    ASSERT_NE(page, nullptr);

    const std::string md5 = kts::Md5Hex(kts::test::ReadWholeFile(SiteFile("kts_update.exe")));
    const std::string package = kMain + "/files/kts_update.exe";
    struct Case {
        std::string address;
        std::string record;  // empty: none
    };
    const std::string both = "update " + md5 + "|" + package;
    const Case cases[] = {
        {kMain + "/wd/servers", both},
        {kMain + "/wd/servers?meta=both&x=1", both},
        {kMain + "/wd/servers?meta=url", ""},
        {kMain + "/wd/servers?meta=md5", "update " + md5 + "|"},
        {kMain + "/wd/servers?meta=twice", both},
        {kMain + "/wd/servers?meta=long", ""},
        {kMain + "/wd/servers?meta=none", ""},
        {"http://127.0.0.1:18080/wd/servers", ""},
        {kMain + "/wd/frames.html", ""},
    };
    const auto navigate = [&](const std::string& address) {
        kts::SendCopyData(controller.IpcWindow(), kts::IPC_COPYDATA_NAVIGATE,
                          reinterpret_cast<ULONG_PTR>(page), address.c_str(), address.size() + 1);
    };
    for (const Case& c : cases) {
        owner.seen.clear();
        owner.sending = true;
        navigate(c.address);
        owner.sending = false;
        // The record follows the load report; the next load shows it is done.
        ASSERT_TRUE(owner.WaitForSeen("loaded")) << c.address;
        const std::string plain = kMain + "/board.html";
        navigate(plain);
        ASSERT_TRUE(owner.WaitForSeen("loaded", 2)) << c.address;
        std::vector<std::string> records;
        for (const std::string& line : owner.seen) {
            if (line.compare(0, 7, "update ") == 0) records.push_back(line);
        }
        if (c.record.empty()) {
            EXPECT_TRUE(records.empty()) << c.address << ": " << records.front();
        } else {
            ASSERT_EQ(records.size(), 1u) << c.address;
            EXPECT_EQ(records[0], c.record) << c.address;
        }
    }
    DestroyWindow(owner.Window());
    EXPECT_EQ(kts::test::WaitForExit(kts::test::ProcessOfWindow(page), kClientWaitMs), 0u);
}

// The update under each of the site's faults, through the launcher's own
// check: it ends with the byte-identical package started once, or with
// nothing started and no partial file taken for whole.
TEST(UpdateFaults, EachEndsWithTheWholePackageOrNothing) {
    ASSERT_FALSE(SiteFile("x").empty()) << "run by scripts/lib/with-site.sh";
    const std::string content = kts::test::ReadWholeFile(SiteFile("kts_update.exe"));
    ASSERT_FALSE(content.empty());
    const std::string right = kts::Md5Hex(content);
    struct Case {
        const char* name;
        const char* modes;
        bool wrongChecksum;
        bool staleSameSize;
        bool installed;
    };
    const Case cases[] = {
        {"served well", "", false, false, true},
        {"dropped in the middle", "drop", false, false, true},
        {"Range ignored", "norange", false, false, true},
        {"dropped, then Range ignored", "drop+norange", false, false, true},
        {"416", "416", false, false, false},
        {"404", "404", false, false, false},
        {"stalled", "stall", false, false, false},
        {"wrong checksum", "", true, false, false},
        {"stale file of the same size", "", false, true, true},
    };
    const std::wstring folder = UpdateFolder();
    ASSERT_FALSE(folder.empty());
    const std::wstring log = folder + L"faults-installer.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));

    // Answers every update notice of this process and counts them.
    kts::test::BoxAnswerer answerer(
        [](HWND box) { return kts::test::MessageBoxText(box) == kUpdateNotice; });
    std::atomic<int>& notices = answerer.answered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "fault-" + std::to_string(&c - cases) + ".exe";
        ASSERT_TRUE(CopyFileW(SiteFile("kts_update.exe").c_str(), SiteFile(name).c_str(), FALSE));
        const std::wstring local = kts::test::ClearedLocalPackage(folder, name, log);
        if (c.staleSameSize) {
            std::string stale = content;
            stale[stale.size() / 2] ^= 0x5A;
            ASSERT_TRUE(kts::test::WriteTextFile(local, stale));
        }
        const std::string url = std::string("http://127.0.0.1:18080") +
                                (*c.modes != '\0' ? std::string("/_m/") + c.modes : "") +
                                "/files/" + name;
        const std::string md5 = c.wrongChecksum ? std::string(32, '0') : right;
        notices = 0;
        // Checks as the launcher runs them on later visits, each after the
        // previous download has ended, until one installs.
        const kts::UpdateClient self = kts::test::FreshUpdateClient();
        kts::UpdateMemory memory;
        for (int check = 0; check < 5 && notices == 0; ++check) {
            kts::RunUpdateCheck(url.c_str(), md5.c_str(), self, memory, nullptr);
            EXPECT_TRUE(kts::WaitForDownload(Utf8(local), std::chrono::seconds(60)));
        }
        const std::wstring line =
            notices > 0 ? kts::test::WaitForInstallerLog(log) : std::wstring();
        EXPECT_EQ(notices.load(), c.installed ? 1 : 0);
        EXPECT_EQ(!line.empty(), c.installed) << "started once, or not at all";
        if (c.installed) {
            EXPECT_NE(line.find(local), std::wstring::npos);
            EXPECT_TRUE(kts::test::ReadWholeFile(local) == content) << "byte-identical";
        } else {
            EXPECT_FALSE(kts::test::Exists(log));
            const std::string left = kts::test::ReadWholeFile(local);
            EXPECT_TRUE(left != content || c.wrongChecksum) << "nothing whole was left untaken";
            EXPECT_TRUE(content.compare(0, left.size(), left) == 0 || c.wrongChecksum)
                << "never anything but a prefix of the package";
        }
        DeleteFileW(local.c_str());
        DeleteFileW(SiteFile(name).c_str());
    }
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
}

// The servers page visited again while the update notice is open sends its
// record again: no second check runs inside the notice, the installer starts
// once, for the package its check accepted, and the record is kept for a
// check once the notice is gone, which announces nothing: this process
// handed that package over. With the package republished meanwhile under
// the same name (here shorter), that check fetches the new one, which a
// later visit installs.
TEST(UpdateFaults, ARecordSentAgainWhileTheNoticeIsOpen) {
    ASSERT_FALSE(SiteFile("x").empty()) << "run by scripts/lib/with-site.sh";
    const std::string content = kts::test::ReadWholeFile(SiteFile("kts_update.exe"));
    ASSERT_FALSE(content.empty());
    const std::string republished = content.substr(0, content.size() - 1000);
    struct Case {
        const char* name;
        bool republish;
    };
    const Case cases[] = {{"the same package", false}, {"another size under the name", true}};
    const std::wstring folder = UpdateFolder();
    ASSERT_FALSE(folder.empty());
    const std::wstring log = folder + L"again-installer.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "again-" + std::to_string(&c - cases) + ".exe";
        ASSERT_TRUE(kts::test::WriteTextFile(SiteFile(name), content));
        const std::wstring local = kts::test::ClearedLocalPackage(folder, name, log);
        ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
        RunningClient client(L"", false);
        SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
        ASSERT_TRUE(client.WaitForStartPage());
        const auto notices = [&] {
            size_t count = 0;
            for (HWND box : kts::test::FindProcessWindows(client.launcher.id, L"#32770")) {
                count += IsWindowVisible(box) && kts::test::MessageBoxText(box) == kUpdateNotice;
            }
            return count;
        };
        int visits = 0;
        const auto visit = [&] {
            const std::string path =
                "/wd/servers?pkg=" + name + "&visit=" + std::to_string(++visits);
            const size_t before = Hits().size();
            Navigate(client, kMain + path);
            return WaitForHits(path, 1, before);
        };

        // Downloaded at the first visit, announced at the second.
        ASSERT_TRUE(visit());
        ASSERT_TRUE(kts::test::PumpUntil([&] { return kts::test::ReadWholeFile(local) == content; },
                                         kClientWaitMs));
        ASSERT_TRUE(visit());
        const HWND first = kts::test::WaitForBox(client.launcher.id, kUpdateNotice.c_str());
        ASSERT_NE(first, nullptr);
        if (c.republish) {
            ASSERT_TRUE(kts::test::WriteTextFile(SiteFile(name), republished));
        }
        ASSERT_TRUE(visit());
        EXPECT_FALSE(
            kts::test::PumpUntil([&] { return notices() > 1; }, kts::kUpdateDelayMs + 2000))
            << "a second check ran inside the notice";
        EXPECT_FALSE(kts::test::Exists(log)) << "an installer started while the notice was open";
        EXPECT_EQ(kts::test::ReadWholeFile(local), content) << "the accepted package untouched";

        // Dismissed: the accepted package starts once.
        const size_t beforeDismissal = Hits().size();
        kts::test::AnswerBox(first, IDOK);
        const std::wstring line = kts::test::WaitForInstallerLog(log);
        EXPECT_NE(line.find(local), std::wstring::npos);
        ASSERT_TRUE(kts::test::PumpUntil([&] { return !IsWindow(first); }, kClientWaitMs));
        ASSERT_TRUE(DeleteFileW(log.c_str()));
        // The kept record's check: the same package asks the package host
        // once more and is not announced again; a republished one is
        // fetched, and the next visit announces it. While the installer
        // started from the old file still runs, Windows keeps that file: the
        // check of a later visit replaces it then.
        if (!c.republish) {
            ASSERT_TRUE(WaitForHits("/files/" + name, 1, beforeDismissal)) << "the kept check";
            EXPECT_FALSE(kts::test::PumpUntil([&] { return notices() > 0; }, 3000))
                << "the package handed over once was announced again";
            EXPECT_FALSE(kts::test::Exists(log)) << "and ran again";
            PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
            EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
            DeleteFileW(local.c_str());
            DeleteFileW(SiteFile(name).c_str());
            continue;
        }
        const std::string expected = republished;
        {
            bool fetched = false;
            for (int tries = 0; tries < 4 && !fetched; ++tries) {
                fetched = kts::test::PumpUntil(
                    [&] { return kts::test::ReadWholeFile(local) == expected; },
                    3 * kts::kUpdateDelayMs + 4000);
                if (!fetched) {
                    ASSERT_TRUE(visit());
                }
            }
            ASSERT_TRUE(fetched) << "the republished package was fetched";
            ASSERT_TRUE(visit());
        }
        const HWND second = kts::test::WaitForBox(client.launcher.id, kUpdateNotice.c_str());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(notices(), 1u);
        EXPECT_EQ(kts::test::ReadWholeFile(local), expected);
        kts::test::AnswerBox(second, IDOK);
        EXPECT_NE(kts::test::WaitForInstallerLog(log).find(local), std::wstring::npos);

        PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u);
        DeleteFileW(local.c_str());
        DeleteFileW(log.c_str());
        DeleteFileW(SiteFile(name).c_str());
    }
}

}  // namespace

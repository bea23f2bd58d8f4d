// The Windows side of the services: machine identity, the update folders
// (also below a folder the ANSI code page cannot spell), the installer's
// command line, and the start-up statistics request of kts.exe.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cpuid.h>
#include <shellapi.h>
#include <shlobj.h>

#include <io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/pending_update.h"
#include "app/resource_ids.h"
#include "base/text.h"
#include "browser/page_policy.h"
#include "ipc/child_launch.h"
#include "ipc/messages.h"
#include "ipc/payload.h"
#include "ipc/senders.h"
#include "kts_hosts.h"
#include "services/file_io.h"
#include "services/http.h"
#include "services/identity.h"
#include "services/md5.h"
#include "services/publisher_keys.h"
#include "services/signature_win.h"
#include "services/statistics.h"
#include "services/update.h"
#include "services/update_win.h"
#include "tests/windows/client_support.h"
#include "tests/windows/page_server.h"
#include "tests/windows/service_test_support.h"
#include "tests/windows/test_support.h"

namespace {

using kts::test::Process;
using kts::test::Utf8;
using kts::test::Wide;

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The stand-in installer that records its command line.
std::wstring TestInstallerPath() {
    wchar_t source[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KTS_TEST_INSTALLER", source, MAX_PATH);
    std::wstring path(source, n < MAX_PATH ? n : 0);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

std::string ReadBytes(const std::wstring& path) {
    std::string bytes;
    kts::ScopedFile file = kts::OpenFile(Utf8(path), "rb");
    char buffer[4096];
    size_t got = 0;
    while (file && (got = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

using kts::test::WaitForInstallerLog;
using kts::test::WriteTextFile;

const wchar_t kInstallerParameters[] =
    L" /sp- /VERYSILENT /norestart /appid={5B1E7C20-8D4A-4F3B-9C61-2A7E0D9F4B18}"
    L" /appname=kts_win_tests.exe";

bool AllOf(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

TEST(MachineIdentity, CpuIdentifierIsFeatureFlagsThenVersion) {
    const std::string id = kts::GetCpuIdentifier();
    ASSERT_EQ(id.size(), 16u);
    EXPECT_TRUE(AllOf(id, "0123456789abcdef")) << id;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    const unsigned long flags = std::stoul(id.substr(0, 8), nullptr, 16);
    const unsigned long version = std::stoul(id.substr(8), nullptr, 16);
    EXPECT_EQ(flags, edx);
    EXPECT_EQ(version, eax);
    EXPECT_NE(flags & 1u, 0u) << "the FPU flag of the feature flags leads";
    EXPECT_NE((version >> 8) & 0xFu, 0u) << "a family in the version";
    EXPECT_EQ(kts::GetCpuIdentifier(), id);
}

TEST(MachineIdentity, MacAddressIsTwelveUpperCaseDigitsOrEmpty) {
    // Wine answers for its one adapter (none on a machine without one); the
    // choice among several LANAs and the empty answers are tested natively
    // (AdapterAddress.*).
    const std::string mac = kts::GetMacAddress();
    if (!mac.empty()) {
        EXPECT_EQ(mac.size(), 12u);
        EXPECT_TRUE(AllOf(mac, "0123456789ABCDEF")) << mac;
    }
    EXPECT_EQ(kts::GetMacAddress(), mac);
    const uint8_t bytes[6] = {0x0a, 0xb1, 0x00, 0xff, 0x7c, 0x03};
    EXPECT_EQ(kts::FormatMacAddress(bytes), "0AB100FF7C03");
}

// A scratch folder whose name the ANSI code page of a Western system cannot
// spell.
class WideFolderTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        base_ = std::wstring(temp) + L"kts-用户-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr));
    }
    void TearDown() override {
        SHFILEOPSTRUCTW op{};
        const std::wstring from = base_ + L'\0';
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }

    std::wstring base_;
};

TEST_F(WideFolderTest, DataAndUpdateFolders) {
    const std::wstring data = kts::MakeDataFolder(base_, L"");
    EXPECT_EQ(data, base_ + L"\\zorvonet\\");
    EXPECT_TRUE(IsFolder(data));
    EXPECT_EQ(kts::MakeDataFolder(base_, L"更新"), base_ + L"\\zorvonet\\更新\\");
    EXPECT_TRUE(IsFolder(base_ + L"\\zorvonet\\更新"));
    const std::wstring update = kts::MakeUpdateFolder(data);
    EXPECT_EQ(update, base_ + L"\\zorvonet\\update\\");
    EXPECT_TRUE(IsFolder(update));
    EXPECT_EQ(kts::MakeUpdateFolder(data), update) << "an existing folder is kept";

    EXPECT_EQ(kts::MakeDataFolder(L"", L""), L"");
    EXPECT_EQ(kts::MakeUpdateFolder(L""), L"");
    EXPECT_EQ(kts::MakeDataFolder(base_ + L"\\missing\\parent", L""), L"");
    // 244 characters: its data folder (254) is usable, its update folder (261) not.
    const std::wstring deep = base_ + L"\\" + std::wstring(243 - base_.size(), L'd');
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    const std::wstring deepData = kts::MakeDataFolder(deep, L"");
    EXPECT_EQ(deepData.size(), 254u);
    EXPECT_EQ(kts::MakeUpdateFolder(deepData), L"") << "256 or more";
}

TEST_F(WideFolderTest, RoamingApplicationDataFolder) {
    wchar_t appData[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(kts::GetAppDataFolder(L""), std::wstring(appData) + L"\\zorvonet\\");
    EXPECT_TRUE(IsFolder(std::wstring(appData) + L"\\zorvonet"));
}

TEST_F(WideFolderTest, PackageFileUnderAChineseFolder) {
    const std::wstring update = kts::MakeUpdateFolder(kts::MakeDataFolder(base_, L""));
    const kts::UpdatePackage package("http://cdn.example/up/微端更新.exe", "", Utf8(update));
    ASSERT_FALSE(package.LocalPath().empty());
    const std::wstring path = Wide(package.LocalPath());
    EXPECT_EQ(path, update + L"微端更新.exe");

    {
        kts::ScopedFile file = kts::OpenFile(package.LocalPath(), "wb");
        ASSERT_TRUE(file);
        std::fputs("message digest", file.get());
    }
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(kts::GetLocalFileSize(package.LocalPath().c_str()), 14);
    EXPECT_EQ(kts::FileMd5Hex(package.LocalPath()), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_TRUE(kts::RemoveFile(package.LocalPath()));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WideFolderTest, InstallerGetsTheExactParameters) {
    const std::wstring from = TestInstallerPath();
    ASSERT_FALSE(from.empty()) << "KTS_TEST_INSTALLER names the stand-in installer";
    const std::wstring update = kts::MakeUpdateFolder(kts::MakeDataFolder(base_, L""));
    const std::wstring installer = update + L"微端 setup.exe";
    ASSERT_TRUE(CopyFileW(from.c_str(), installer.c_str(), FALSE));
    const std::wstring log = base_ + L"\\command-line.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));

    kts::UpdateMemory memory;
    kts::InstallUpdate(kts::test::JudgedAt(installer), kts::test::FreshUpdateClient(), memory);
    const std::wstring line = WaitForInstallerLog(log);
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);

    const std::wstring parameters = kInstallerParameters;
    ASSERT_GE(line.size(), parameters.size()) << "the installer ran: " << Utf8(line);
    EXPECT_EQ(line.substr(line.size() - parameters.size()), parameters) << Utf8(line);
    const std::wstring head = line.substr(0, line.size() - parameters.size());
    EXPECT_NE(head.find(installer), std::wstring::npos) << Utf8(line);
    EXPECT_EQ(head.find_first_not_of(L" \"", head.find(installer) + installer.size()),
              std::wstring::npos)
        << "nothing but the program between its path and the parameters: " << Utf8(line);
}

// The installer starts only when the package is still the one its check
// accepted, in size and md5, at the moment it starts, and while nobody
// writes it; and a package goes to it once a process, twice in all.
TEST_F(WideFolderTest, InstallerStartsOnlyAfterALastCheck) {
    const std::wstring from = TestInstallerPath();
    ASSERT_FALSE(from.empty()) << "KTS_TEST_INSTALLER names the stand-in installer";
    const std::wstring update = kts::MakeUpdateFolder(kts::MakeDataFolder(base_, L""));
    const std::wstring installer = update + L"setup.exe";
    ASSERT_TRUE(CopyFileW(from.c_str(), installer.c_str(), FALSE));
    const std::string original = ReadBytes(installer);
    const kts::JudgedUpdate judged = kts::test::JudgedAt(installer);
    const kts::UpdateClient client = kts::test::FreshUpdateClient();
    kts::UpdateMemory memory;
    const std::wstring log = base_ + L"\\command-line.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
    {
        // Another launcher still writes the package.
        const kts::ScopedFile writer = kts::OpenFile(Utf8(installer), "ab");
        ASSERT_TRUE(writer);
        EXPECT_FALSE(kts::InstallUpdate(judged, client, memory));
    }
    {
        // Changed after the check that accepted it.
        const kts::ScopedFile changed = kts::OpenFile(Utf8(installer), "ab");
        ASSERT_TRUE(changed);
        std::fputc(0, changed.get());
    }
    EXPECT_FALSE(kts::InstallUpdate(judged, client, memory));
    // Replaced by a package of another size under the same name (a second
    // check's download), whatever its md5.
    ASSERT_TRUE(WriteTextFile(installer, original.substr(0, original.size() / 2)));
    EXPECT_FALSE(kts::InstallUpdate(judged, client, memory));
    kts::JudgedUpdate nothingAccepted = judged;
    nothingAccepted.accepted = {};
    EXPECT_FALSE(kts::InstallUpdate(nothingAccepted, client, memory));
    EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing started";

    ASSERT_TRUE(WriteTextFile(installer, original));
    EXPECT_TRUE(kts::InstallUpdate(judged, client, memory));
    EXPECT_FALSE(WaitForInstallerLog(log).empty()) << "the package that matches runs";
    ASSERT_TRUE(DeleteFileW(log.c_str()));
    EXPECT_FALSE(kts::InstallUpdate(judged, client, memory)) << "not twice in one process";
    kts::UpdateMemory nextStart;
    EXPECT_TRUE(kts::InstallUpdate(judged, client, nextStart)) << "once more, as after a failure";
    EXPECT_FALSE(WaitForInstallerLog(log).empty());
    ASSERT_TRUE(DeleteFileW(log.c_str()));
    kts::UpdateMemory thirdStart;
    EXPECT_FALSE(kts::InstallUpdate(judged, client, thirdStart)) << "then it waits for another";
    EXPECT_TRUE(kts::test::Exists(installer)) << "kept: the servers page goes on announcing it";
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
    kts::test::FreshUpdateClient();
}

// A small HTTP server on loopback inside the test: each request head goes to
// a responder, whose answer is sent before the connection closes; an empty
// answer holds the connection open until the server stops (a stalled host).
class LoopbackServer {
public:
    using Responder = std::function<std::string(const std::string& head)>;

    LoopbackServer(u_short port, Responder responder)
        : responder_(std::move(responder)), request_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = kts::test::ListenOnLoopback(port, &port_);
        if (port_ != 0) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        closesocket(listener_);
        for (SOCKET s : held_) closesocket(s);
        WSACleanup();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool Listening() const { return port_ != 0; }
    u_short Port() const { return port_; }
    bool WaitForRequest(DWORD timeoutMs) const {
        return WaitForSingleObject(request_.Get(), timeoutMs) == WAIT_OBJECT_0;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The held requests whose client still waits: one that gave up has
    // closed its end of the connection.
    size_t OpenHeld() {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t open = 0;
        for (const SOCKET held : held_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(held, &readable);
            timeval now{0, 0};
            char byte = 0;
            const bool closed = select(0, &readable, nullptr, nullptr, &now) != 0 &&
                                recv(held, &byte, 1, MSG_PEEK) <= 0;
            open += !closed;
        }
        return open;
    }
    // Sends `answer` on every held request and closes it.
    void AnswerHeld(const std::string& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const SOCKET held : held_) {
            kts::test::SendAll(held, answer);
            shutdown(held, SD_SEND);
            closesocket(held);
        }
        held_.clear();
    }

private:
    void Serve() {
        for (;;) {
            const SOCKET client = kts::test::AcceptUnlessStopped(listener_, stop_);
            if (client == INVALID_SOCKET) return;
            const std::string head = kts::test::ReceiveHead(client, stop_);
            const std::string answer = responder_(head);
            {
                // A request is seen together with its holding, if held.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(head);
                if (answer.empty()) held_.push_back(client);
            }
            SetEvent(request_.Get());
            if (answer.empty()) continue;
            kts::test::SendAll(client, answer);
            closesocket(client);
        }
    }

    Responder responder_;
    kts::ScopedHandle request_;
    std::atomic<bool> stop_{false};
    SOCKET listener_ = INVALID_SOCKET;
    u_short port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;  // guarded by mutex_
    std::vector<SOCKET> held_;           // guarded by mutex_
};

u_short StatsPort() {
    const std::string host = kts::kStatsHost;
    const size_t colon = host.rfind(':');
    return static_cast<u_short>(colon == std::string::npos ? 80
                                                           : std::stoi(host.substr(colon + 1)));
}

std::string AnswerOk(const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
}

std::string NoAnswer(const std::string&) { return {}; }

// Waits for kts.exe's visible launcher window; the time it took, or -1.
long long MillisecondsUntilLauncher(const Process& process, ULONGLONG started) {
    HWND launcher = nullptr;
    const bool shown = kts::test::PumpUntil(
        [&] {
            for (HWND hwnd : kts::test::FindProcessWindows(process.id, L"Zorvo-Kantis")) {
                if (IsWindowVisible(hwnd)) launcher = hwnd;
            }
            return launcher != nullptr;
        },
        30000);
    if (!shown) return -1;
    const long long elapsed = static_cast<long long>(GetTickCount64() - started);
    PostMessageW(launcher, WM_SYSCOMMAND, SC_CLOSE, 0);
    return elapsed;
}

TEST(StartupStatistics, LauncherSendsTypeFiveWithBothIdentifiers) {
    LoopbackServer endpoint(StatsPort(), &AnswerOk);
    ASSERT_TRUE(endpoint.Listening()) << "the statistics port " << kts::kStatsHost << " is free";
    Process process = kts::test::Start(L"\"" + kts::test::KtsExePath() + L"\"");
    ASSERT_TRUE(process.handle);
    ASSERT_TRUE(endpoint.WaitForRequest(30000));
    EXPECT_GE(MillisecondsUntilLauncher(process, GetTickCount64()), 0);
    EXPECT_EQ(kts::test::WaitForExit(process, 20000), 0u);

    // The same port serves the start page that the child browser asks for.
    const auto statistics = [&] {
        std::vector<std::string> found;
        for (const std::string& request : endpoint.Requests()) {
            if (request.compare(0, 16, "GET /col_gg.aspx") == 0) {
                found.push_back(request);
            }
        }
        return found;
    };
    const std::vector<std::string> requests = statistics();
    ASSERT_EQ(requests.size(), 1u);
    const std::string expected = "GET /col_gg.aspx?t=5&c=1960l1&u=" + kts::GetCpuIdentifier() +
                                 "&m=" + kts::GetMacAddress() + " HTTP/1.1\r\n";
    EXPECT_EQ(requests[0].substr(0, expected.size()), expected) << requests[0];
    EXPECT_NE(requests[0].find("\r\nHost: " + std::string(kts::kStatsHost) + "\r\n"),
              std::string::npos)
        << requests[0];

    // The child browser role sends no start request.
    Process child = kts::test::Start(L"\"" + kts::test::KtsExePath() + L"\" a b c d");
    ASSERT_TRUE(child.handle);
    kts::test::WaitForExit(child, 20000);
    EXPECT_EQ(statistics().size(), 1u);
}

// A slow statistics host: its start-up requests are held unanswered, every
// other request (the child's start page) gets an empty page.
std::string HoldStatistics(const std::string& head) {
    if (head.compare(0, 16, "GET /col_gg.aspx") == 0) return {};
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\nConnection: "
           "close\r\n\r\n";
}

// kts.exe's visible launcher window, waited for; null on time-out.
HWND WaitForLauncher(const Process& process) {
    HWND launcher = nullptr;
    kts::test::PumpUntil(
        [&] {
            for (HWND hwnd : kts::test::FindProcessWindows(process.id, L"Zorvo-Kantis")) {
                if (IsWindowVisible(hwnd)) launcher = hwnd;
            }
            return launcher != nullptr;
        },
        30000);
    return launcher;
}

// The launcher, the game window and the child come while the operator's
// statistics host has not yet answered the start report, and no box tells
// the player anything about it.
TEST(StartupStatistics, ASlowHostDelaysNoWindow) {
    LoopbackServer endpoint(StatsPort(), &HoldStatistics);
    ASSERT_TRUE(endpoint.Listening()) << "the statistics port " << kts::kStatsHost << " is free";
    Process process = kts::test::Start(L"\"" + kts::test::KtsExePath() + L"\"");
    ASSERT_TRUE(process.handle);
    const HWND launcher = WaitForLauncher(process);
    ASSERT_NE(launcher, nullptr);
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return kts::test::FindProcessWindows(process.id, L"Zorvo-Kantis").size() == 2; },
        20000))
        << "the game window is made too";
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return kts::test::ChildProcesses(process.id, L"kts.exe").size() == 1; }, 20000))
        << "the child runs";
    EXPECT_TRUE(kts::test::PumpUntil([&] { return endpoint.OpenHeld() == 1; }, 20000))
        << "the start report is sent, and waits for its answer";
    EXPECT_TRUE(kts::test::FindProcessWindows(process.id, L"#32770").empty()) << "no message";
    endpoint.AnswerHeld(AnswerOk(""));
    PostMessageW(launcher, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(process, 20000), 0u);
    size_t reports = 0;
    for (const std::string& request : endpoint.Requests()) {
        reports += request.compare(0, 21, "GET /col_gg.aspx?t=5&") == 0;
    }
    EXPECT_EQ(reports, 1u);
}

// A launcher closed at once does not cut its start report short: the
// process waits for the answer, but no longer than the report's 3-second
// limit when none comes.
TEST(StartupStatistics, AReportInFlightAtExitGetsTheRestOfItsLimit) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the host answers after the close" : "the host never answers");
        LoopbackServer endpoint(StatsPort(), &HoldStatistics);
        ASSERT_TRUE(endpoint.Listening())
            << "the statistics port " << kts::kStatsHost << " is free";
        Process process = kts::test::Start(L"\"" + kts::test::KtsExePath() + L"\"");
        ASSERT_TRUE(process.handle);
        const HWND launcher = WaitForLauncher(process);
        ASSERT_NE(launcher, nullptr);
        PostMessageW(launcher, WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(kts::test::PumpUntil([&] { return !IsWindow(launcher); }, 20000));
        // Well inside the report's limit, the windows are gone and the
        // process still waits.
        EXPECT_FALSE(kts::test::PumpUntil(
            [&] { return WaitForSingleObject(process.handle.Get(), 0) == WAIT_OBJECT_0; }, 300))
            << "the process ended before its start report";
        EXPECT_EQ(endpoint.OpenHeld(), 1u) << "the report still waits for its answer";
        if (answered) {
            endpoint.AnswerHeld(AnswerOk(""));
        }
        // Answered, it ends at once; unanswered, when the 3 seconds are over.
        EXPECT_EQ(kts::test::WaitForExit(process, 10000), 0u);
    }
}

// The reports of outside navigations leave from the statistics worker: the
// page's policy returns while the host still holds the first report, and
// the next one goes out only after it, in the order of the navigations.
TEST(StatisticsReports, OutsideNavigationsReportWithoutWaitingAndInOrder) {
    LoopbackServer endpoint(StatsPort(), &HoldStatistics);
    ASSERT_TRUE(endpoint.Listening()) << "the statistics port " << kts::kStatsHost << " is free";
    const std::wstring first = L"http://outside.example/first?a=1&b=2";
    const std::wstring second = L"https://www.zorvo.example/second";
    kts::ApplyNavigationPolicy(first.c_str(), nullptr);
    const std::string inside = "http://www." + std::string(kts::kMainDomain) + "/inside";
    kts::ApplyNavigationPolicy(std::wstring(inside.begin(), inside.end()).c_str(), nullptr);
    kts::ApplyNavigationPolicy(second.c_str(), nullptr);
    ASSERT_TRUE(endpoint.WaitForRequest(20000));
    EXPECT_EQ(endpoint.OpenHeld(), 1u) << "the policy returned with its report under way";
    EXPECT_EQ(endpoint.Requests().size(), 1u) << "one report at a time";
    endpoint.AnswerHeld(AnswerOk(""));
    ASSERT_TRUE(kts::test::PumpUntil([&] { return endpoint.Requests().size() == 2; }, 20000));
    endpoint.AnswerHeld(AnswerOk(""));
    ASSERT_TRUE(
        kts::WaitForUsageReports(std::chrono::steady_clock::now() + std::chrono::seconds(20)));

    const auto requestLine = [](const std::wstring& address) {
        const std::u16string wide(address.begin(), address.end());
        const std::string url = kts::StatisticsUrl(kts::kStatsHost, kts::StatExternalUrl,
                                                   kts::CpuIdentifier(), kts::MacAddress(), &wide);
        return "GET " + url.substr(url.find('/', 7)) + " HTTP/1.1\r\n";
    };
    const std::vector<std::string> requests = endpoint.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, requestLine(first).size()), requestLine(first)) << requests[0];
    EXPECT_EQ(requests[1].substr(0, requestLine(second).size()), requestLine(second))
        << requests[1];
}

// The child's pages report outside navigations from the child's statistics
// worker, and the child does not end before they have left: the host holds
// the first report until the child's loop has ended (its IPC window is
// gone), and the one queued behind it still arrives before the child ends
// with 0.
TEST(StatisticsReports, TheChildSendsItsQueuedReportsBeforeItEnds) {
    LoopbackServer endpoint(StatsPort(), &HoldStatistics);
    ASSERT_TRUE(endpoint.Listening()) << "the statistics port " << kts::kStatsHost << " is free";
    kts::test::PageServer pages(
        {{"/first", "<title>first</title>"}, {"/second", "<title>second</title>"}});
    kts::test::RecordingOwner owner;
    kts::ChildProcessController controller(kts::test::KtsExePath());
    ASSERT_EQ(controller.StartChild(owner.Window()), 0);
    Process child = kts::test::ProcessOfWindow(controller.IpcWindow());
    ASSERT_TRUE(child.handle);
    controller.OpenChildPage(pages.Url("/first").c_str(), nullptr);
    ASSERT_EQ(owner.ready.size(), 1u);
    const HWND page = owner.ready[0].page;
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(endpoint.WaitForRequest(kts::test::kClientWaitMs)) << "the first report";
    kts::SendNavigate(controller.IpcWindow(), page, pages.Url("/second"));
    // The second report was posted as the navigation began.
    ASSERT_TRUE(owner.WaitForSeen("url " + pages.Url("/second")));

    const HWND ipc = controller.IpcWindow();
    DestroyWindow(owner.Window());
    ASSERT_TRUE(kts::test::PumpUntil([&] { return !IsWindow(ipc); }, kts::test::kClientWaitMs))
        << "the child's loop ends once its owner is gone";
    endpoint.AnswerHeld(AnswerOk(""));
    EXPECT_TRUE(kts::test::PumpUntil([&] { return endpoint.Requests().size() == 2; },
                                     kts::test::kClientWaitMs))
        << "the queued report left after the loop had ended";
    endpoint.AnswerHeld(AnswerOk(""));
    EXPECT_EQ(kts::test::WaitForExit(child, kts::test::kClientWaitMs), 0u);

    const std::vector<std::string> requests = endpoint.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string path = i == 0 ? "first" : "second";
        EXPECT_EQ(requests[i].compare(0, 21, "GET /col_gg.aspx?t=6&"), 0) << requests[i];
        EXPECT_NE(requests[i].find("%2F" + path + " HTTP/1.1"), std::string::npos) << requests[i];
    }
}

// Serves one file with Range support, as the operator's content servers do.
std::string ServeFile(const std::string& content, const std::string& head) {
    const std::string size = std::to_string(content.size());
    if (head.compare(0, 5, "HEAD ") == 0) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\nConnection: close\r\n\r\n";
    }
    size_t from = 0;
    const std::string rangeHeader = "\r\nRange: bytes=";
    const size_t range = head.find(rangeHeader);
    if (range != std::string::npos) {
        from = std::strtoul(head.c_str() + range + rangeHeader.size(), nullptr, 10);
    }
    if (from >= content.size()) {
        return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: "
               "close\r\n\r\n";
    }
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(content.size() - 1) + "/" + size +
           "\r\nContent-Length: " + std::to_string(content.size() - from) +
           "\r\nConnection: close\r\n\r\n" + content.substr(from);
}

// The whole check on Windows: downloads into the roaming data folder, throws
// away a package that does not match its checksum, and for a whole one shows
// the notice and runs the installer once the user has answered it.
TEST(UpdateCheck, DownloadsThenAnnouncesAndInstalls) {
    const std::string content = ReadBytes(TestInstallerPath());
    ASSERT_FALSE(content.empty()) << "KTS_TEST_INSTALLER names the stand-in installer";
    LoopbackServer server(0, [&](const std::string& head) { return ServeFile(content, head); });
    ASSERT_TRUE(server.Listening());
    const std::string name = "kts-update-" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/up/" + name;
    const std::wstring folder = kts::MakeUpdateFolder(kts::GetAppDataFolder(L""));
    ASSERT_FALSE(folder.empty());
    const std::wstring log = folder + L"kts-update-log.txt";
    const std::wstring package = kts::test::ClearedLocalPackage(folder, name, log);
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));

    // Answers every notice of this process, and remembers their texts.
    std::vector<std::wstring> notices;
    auto answerer = std::make_unique<kts::test::BoxAnswerer>([&](HWND box) {
        if (kts::test::WindowText(box) != L"Zorvo-提示") {
            return false;
        }
        notices.push_back(kts::test::MessageBoxText(box));
        return true;
    });

    const std::string wrong(32, '0');
    const std::string right = kts::Md5Hex(content);
    const kts::UpdateClient self = kts::test::FreshUpdateClient();
    kts::UpdateMemory memory;
    const auto check = [&](const std::string& md5) {
        kts::RunUpdateCheck(url.c_str(), md5.c_str(), self, memory, nullptr);
    };
    check(wrong);  // downloads
    EXPECT_TRUE(kts::WaitForDownload(Utf8(package), std::chrono::seconds(60)));
    EXPECT_EQ(ReadBytes(package), content);
    check(wrong);  // refuses and deletes it
    EXPECT_FALSE(kts::test::Exists(package));
    check(wrong);  // asks nothing: refused for this address and checksum
    EXPECT_FALSE(kts::test::Exists(log)) << "a package that fails its checksum never runs";
    check(right);  // downloads
    EXPECT_TRUE(kts::WaitForDownload(Utf8(package), std::chrono::seconds(60)));
    check(right);  // announces and installs
    const std::wstring line = WaitForInstallerLog(log);
    ASSERT_TRUE(DeleteFileW(log.c_str()));
    check(right);  // the same file is not handed over twice
    answerer.reset();
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);

    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], L"检测到微端更新，即将开始更新。。。");
    EXPECT_NE(line.find(package), std::wstring::npos) << Utf8(line);
    EXPECT_NE(line.find(kInstallerParameters), std::wstring::npos) << Utf8(line);
    EXPECT_FALSE(kts::test::Exists(log)) << "nothing ran at the last check";
    EXPECT_EQ(ReadBytes(package), content) << "the package stays for the page that announces it";
    // Five checks asked the size (the one of a refused package did not),
    // two downloaded from the first byte.
    int downloads = 0;
    int sizes = 0;
    for (const std::string& request : server.Requests()) {
        sizes += request.compare(0, 5, "HEAD ") == 0;
        if (request.compare(0, 4, "GET ") == 0) {
            ++downloads;
            EXPECT_NE(request.find("\r\nRange: bytes=0-\r\n"), std::string::npos) << request;
        }
    }
    EXPECT_EQ(downloads, 2);
    EXPECT_EQ(sizes, 5);
    DeleteFileW(package.c_str());
    kts::test::FreshUpdateClient();
}

// A package host that takes its time holds neither the launcher's answers
// nor its end: the size query waits on a worker while the launcher answers
// every message, and the launcher closes while the query is still held.
TEST(UpdateCheck, ASlowPackageHostLeavesTheLauncherAnswering) {
    LoopbackServer packageHost(0, &NoAnswer);
    ASSERT_TRUE(packageHost.Listening());
    kts::test::RunningClient client;
    ASSERT_TRUE(client.WaitForStartPage());
    const std::string url =
        "http://127.0.0.1:" + std::to_string(packageHost.Port()) + "/pkg/slow-host.exe";
    const kts::UpdateInfo record =
        *kts::MakeUpdateInfo(std::u16string(32, u'0'), std::u16string(url.begin(), url.end()));
    COPYDATASTRUCT copy{};
    copy.lpData = const_cast<kts::UpdateInfo*>(&record);
    copy.cbData = sizeof(record);
    SendMessageW(client.launcherWindow, WM_COPYDATA, kts::UPDATE_INFO_COPYDATA,
                 reinterpret_cast<LPARAM>(&copy));
    ASSERT_TRUE(packageHost.WaitForRequest(kts::test::kClientWaitMs)) << "the check asks";
    for (int i = 0; i < 20; ++i) {
        DWORD_PTR result = 0;
        ASSERT_NE(SendMessageTimeoutW(client.launcherWindow, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000,
                                      &result),
                  0)
            << "message " << i << " while the package host is asked";
    }
    EXPECT_EQ(packageHost.OpenHeld(), 1u) << "the size query is still under way";
    EXPECT_EQ(packageHost.Requests().size(), 1u);
    EXPECT_EQ(packageHost.Requests()[0].compare(0, 24, "HEAD /pkg/slow-host.exe "), 0)
        << packageHost.Requests()[0];
    PostMessageW(client.launcherWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(kts::test::WaitForExit(client.launcher, kts::test::kClientWaitMs), 0u);
}

// The end of the process during a check whose package host never answers:
// the size query ends itself, and the check's worker is done before the
// end's deadline, so that nothing of the update runs on while the process
// unloads its libraries.
TEST(UpdateCheck, TheEndStopsACheckWhoseHostNeverAnswers) {
    LoopbackServer packageHost(0, &NoAnswer);
    ASSERT_TRUE(packageHost.Listening());
    const std::string url =
        "http://127.0.0.1:" + std::to_string(packageHost.Port()) + "/pkg/never.exe";
    const kts::ScopedWindow launcher(CreateWindowExW(0, L"STATIC", L"launcher", WS_POPUP, 0, 0, 1,
                                                     1, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(launcher);
    kts::PendingUpdate update;
    update.Take(launcher.Get(), {url, std::string(32, '0')});
    update.StartCheck(launcher.Get());
    ASSERT_TRUE(packageHost.WaitForRequest(kts::test::kClientWaitMs)) << "the check asks";
    EXPECT_TRUE(update.End(std::chrono::steady_clock::now() + std::chrono::seconds(3)))
        << "the check still ran at the end";
    EXPECT_TRUE(
        kts::test::PumpUntil([&] { return packageHost.OpenHeld() == 0; }, kts::test::kClientWaitMs))
        << "the size query gave up its connection";
    EXPECT_EQ(packageHost.Requests().size(), 1u) << "no download started at the end";
}

// Each package goes to the installer only when it is newer than the
// program; a newer one twice at most across starts (an install that failed
// is tried once more), one without a version once. One that is not newer is
// kept and never run, and costs the page that announces it a size query.
TEST(UpdateCheck, OnlyANewerPackageRunsAndNotAtEveryStart) {
    const std::wstring newer = TestInstallerPath();
    ASSERT_FALSE(newer.empty()) << "KTS_TEST_INSTALLER names the stand-in installer";
    const std::wstring standIns = newer.substr(0, newer.size() - 4);  // without ".exe"
    struct Case {
        const char* what;
        std::wstring installer;
        int runs[3];  // at each of three starts
    };
    const Case cases[] = {
        {"newer", newer, {1, 1, 0}},
        {"as old as the program", standIns + L"_same.exe", {0, 0, 0}},
        {"older", standIns + L"_older.exe", {0, 0, 0}},
        {"without a version", standIns + L"_unversioned.exe", {1, 0, 0}},
    };
    const std::wstring folder = kts::MakeUpdateFolder(kts::GetAppDataFolder(L""));
    ASSERT_FALSE(folder.empty());
    const std::wstring log = folder + L"versions-installer.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
    kts::test::BoxAnswerer answerer(
        [](HWND box) { return kts::test::WindowText(box) == L"Zorvo-提示"; });
    std::atomic<int>& notices = answerer.answered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = ReadBytes(c.installer);
        ASSERT_FALSE(content.empty()) << Utf8(c.installer);
        LoopbackServer server(0, [&](const std::string& head) { return ServeFile(content, head); });
        ASSERT_TRUE(server.Listening());
        const std::string name = "versions-" + std::to_string(&c - cases) + ".exe";
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/up/" + name;
        const std::string md5 = kts::Md5Hex(content);
        const std::wstring local = kts::test::ClearedLocalPackage(folder, name, log);
        const kts::UpdateClient self = kts::test::FreshUpdateClient();
        ASSERT_TRUE(self.version) << "the tests carry the program's version";
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start + 1));
            kts::UpdateMemory memory;
            notices = 0;
            if (start == 0) {
                kts::RunUpdateCheck(url.c_str(), md5.c_str(), self, memory, nullptr);  // downloads
                ASSERT_TRUE(kts::WaitForDownload(Utf8(local), std::chrono::seconds(60)));
            }
            // Two visits of the servers page in each start.
            for (int visit = 0; visit < 2; ++visit) {
                kts::RunUpdateCheck(url.c_str(), md5.c_str(), self, memory, nullptr);
            }
            EXPECT_EQ(notices.load(), c.runs[start]);
            if (c.runs[start] != 0) {
                EXPECT_NE(WaitForInstallerLog(log).find(local), std::wstring::npos);
                ASSERT_TRUE(DeleteFileW(log.c_str()));
            } else {
                EXPECT_FALSE(kts::test::Exists(log)) << "nothing ran";
            }
            EXPECT_EQ(ReadBytes(local), content) << "the package stays";
        }
        int downloads = 0;
        for (const std::string& request : server.Requests()) {
            downloads += request.compare(0, 4, "GET ") == 0;
        }
        EXPECT_EQ(downloads, 1) << "downloaded once";
        DeleteFileW(local.c_str());
    }
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
    kts::test::FreshUpdateClient();
}

// Run by tests/windows/signed_update.sh, which made the packages in
// KTS_SIGNED_PACKAGES: the stand-in installer signed with the publisher's
// key ("same.exe"), with its next key ("next.exe"), with another key under
// the same subject name ("samename.exe"), with the publisher's key in a
// certificate whose dates are past ("expired.exe"), signed and then changed
// by one byte ("changed.exe"), and not signed ("unsigned.exe");
// KTS_PUBLISHER_KEYS names the publisher's key list of the first two keys,
// as a signed release carries it, and KTS_CUT_KEYS that list cut short.
class SignedUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        packages_ = Env(L"KTS_SIGNED_PACKAGES");
        ASSERT_FALSE(packages_.empty()) << "run by tests/windows/signed_update.sh";
        const std::string list = ReadBytes(Env(L"KTS_PUBLISHER_KEYS"));
        publisher_ = kts::PublisherKeysFromList(list);
        ASSERT_EQ(publisher_.state, kts::PublisherKeys::State::Keys);
        ASSERT_EQ(publisher_.keys.size(), 2u);
        unreadable_ = kts::PublisherKeysFromList(ReadBytes(Env(L"KTS_CUT_KEYS")));
        ASSERT_EQ(unreadable_.state, kts::PublisherKeys::State::Unreadable);
    }
    static std::wstring Env(const wchar_t* name) {
        wchar_t value[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
        std::wstring path(value, n < MAX_PATH ? n : 0);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    }
    std::wstring Package(const wchar_t* name) const { return packages_ + L"\\" + name; }

    std::wstring packages_;
    kts::PublisherKeys publisher_;
    kts::PublisherKeys unreadable_;
};

// What WinVerifyTrust makes of each package, and of broken and hostile files.
TEST_F(SignedUpdateTest, SignaturesOfThePackages) {
    const kts::FileSignature same = kts::ReadFileSignature(Package(L"same.exe"));
    ASSERT_EQ(same.state, kts::SignatureState::Valid);
    EXPECT_EQ(same.key, publisher_.keys[0]) << "the key as the build's list spells it";
    for (const wchar_t* name : {L"next.exe", L"samename.exe", L"expired.exe"}) {
        EXPECT_EQ(kts::ReadFileSignature(Package(name)).state, kts::SignatureState::Valid)
            << Utf8(name) << ": the signature holds, whoever made it";
    }
    EXPECT_EQ(kts::ReadFileSignature(Package(L"expired.exe")).key, same.key);
    EXPECT_NE(kts::ReadFileSignature(Package(L"samename.exe")).key, same.key);
    EXPECT_EQ(kts::ReadFileSignature(Package(L"next.exe")).key, publisher_.keys[1]);
    EXPECT_EQ(kts::ReadFileSignature(Package(L"unsigned.exe")).state,
              kts::SignatureState::Unsigned);
    EXPECT_EQ(kts::ReadFileSignature(Package(L"changed.exe")).state, kts::SignatureState::Invalid);
    EXPECT_EQ(kts::ReadFileSignature(Package(L"missing.exe")).state, kts::SignatureState::Invalid);
    // Read through an open handle as through the path.
    {
        const kts::ScopedFile held = kts::OpenFileDenyingWrites(Utf8(Package(L"same.exe")));
        ASSERT_TRUE(held);
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(held.get())));
        const kts::FileSignature viaHandle = kts::ReadFileSignature(Package(L"same.exe"), handle);
        EXPECT_EQ(viaHandle.state, kts::SignatureState::Valid);
        EXPECT_EQ(viaHandle.key, same.key);
    }
    // Cut short anywhere in the signature, or anything but a program: never
    // valid, and never trusted.
    kts::test::TempFolder temp(L"signature");
    const std::string bytes = ReadBytes(Package(L"same.exe"));
    const std::string cuts[] = {bytes.substr(0, bytes.size() - 1),
                                bytes.substr(0, bytes.size() - 700),
                                bytes.substr(0, bytes.size() / 2),
                                bytes.substr(0, 64),
                                std::string(),
                                std::string(4096, 'M') + bytes.substr(4096),
                                "MZ" + std::string(1000, '\xFF')};
    for (const std::string& cut : cuts) {
        const std::wstring path = temp / L"cut.exe";
        ASSERT_TRUE(WriteTextFile(path, cut));
        EXPECT_NE(kts::ReadFileSignature(path).state, kts::SignatureState::Valid) << cut.size();
        EXPECT_FALSE(kts::SignedByPublisher(publisher_, path)) << cut.size();
    }
}

// A signed release runs a package signed with one of its publisher's keys,
// whatever the certificate's dates, and deletes every other one
// unannounced, by the check before the notice and by the last one before
// the start. A release that cannot read its keys runs none. An unsigned
// build runs each package whose checksum matches, as ever.
TEST_F(SignedUpdateTest, OnlyThePublishersKeysRun) {
    struct Case {
        const wchar_t* name;
        bool runsSigned;
    };
    const Case cases[] = {
        {L"same.exe", true},      {L"next.exe", true},     {L"expired.exe", true},
        {L"samename.exe", false}, {L"changed.exe", false}, {L"unsigned.exe", false},
    };
    const struct {
        const char* what;
        const kts::PublisherKeys* keys;
    } releases[] = {
        {"signed release", &publisher_},
        {"unsigned build", nullptr},
        {"release that cannot read its keys", &unreadable_},
    };
    const std::wstring folder = kts::MakeUpdateFolder(kts::GetAppDataFolder(L""));
    ASSERT_FALSE(folder.empty());
    const std::wstring log = folder + L"signed-installer.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
    kts::test::BoxAnswerer answerer(
        [](HWND box) { return kts::test::WindowText(box) == L"Zorvo-提示"; });
    std::atomic<int>& notices = answerer.answered;
    wchar_t module[MAX_PATH] = {};
    const std::wstring program(module, GetModuleFileNameW(nullptr, module, MAX_PATH));
    const std::wstring parameters =
        L" /sp- /VERYSILENT /norestart /appid={5B1E7C20-8D4A-4F3B-9C61-2A7E0D9F4B18} /appname=" +
        program.substr(program.rfind(L'\\') + 1);
    for (const auto& release : releases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(release.what) + ": " + Utf8(c.name));
            const bool runs =
                release.keys == nullptr || (release.keys == &publisher_ && c.runsSigned);
            const std::string content = ReadBytes(Package(c.name));
            ASSERT_FALSE(content.empty());
            LoopbackServer server(
                0, [&](const std::string& head) { return ServeFile(content, head); });
            ASSERT_TRUE(server.Listening());
            const std::string name = "signed-" + Utf8(c.name);
            const std::string url =
                "http://127.0.0.1:" + std::to_string(server.Port()) + "/up/" + name;
            const std::wstring local = kts::test::ClearedLocalPackage(folder, name, log);
            kts::UpdateClient client = kts::test::FreshUpdateClient();
            if (release.keys != nullptr) client.keys = *release.keys;
            kts::UpdateMemory memory;
            notices = 0;
            const std::string md5 = kts::Md5Hex(content);
            kts::RunUpdateCheck(url.c_str(), md5.c_str(), client, memory, nullptr);  // downloads
            ASSERT_TRUE(kts::WaitForDownload(Utf8(local), std::chrono::seconds(60)));
            ASSERT_EQ(ReadBytes(local), content);
            kts::RunUpdateCheck(url.c_str(), md5.c_str(), client, memory, nullptr);
            if (runs) {
                const std::wstring line = WaitForInstallerLog(log);
                EXPECT_EQ(notices.load(), 1);
                EXPECT_NE(line.find(local), std::wstring::npos) << Utf8(line);
                ASSERT_GE(line.size(), parameters.size());
                EXPECT_EQ(line.substr(line.size() - parameters.size()), parameters) << Utf8(line);
            } else {
                EXPECT_EQ(notices.load(), 0) << "refused unannounced";
                EXPECT_FALSE(kts::test::Exists(local)) << "deleted";
                EXPECT_FALSE(kts::test::Exists(log)) << "nothing ran";
                kts::RunUpdateCheck(url.c_str(), md5.c_str(), client, memory, nullptr);
                EXPECT_FALSE(kts::test::Exists(local)) << "not downloaded again";
                int downloads = 0;
                for (const std::string& request : server.Requests()) {
                    downloads += request.compare(0, 4, "GET ") == 0;
                }
                EXPECT_EQ(downloads, 1);
            }
            // The last check before the start on its own, as when the package
            // was swapped for this one while the notice was open.
            const std::wstring direct = folder + L"direct-" + Wide(name);
            ASSERT_TRUE(WriteTextFile(direct, content));
            DeleteFileW(log.c_str());
            kts::UpdateClient fresh = kts::test::FreshUpdateClient();
            fresh.keys = client.keys;
            kts::UpdateMemory another;
            EXPECT_EQ(kts::InstallUpdate(kts::test::JudgedAt(direct), fresh, another), runs);
            EXPECT_EQ(kts::test::Exists(direct), runs);
            if (runs) {
                EXPECT_NE(WaitForInstallerLog(log).find(direct), std::wstring::npos);
            }
            DeleteFileW(local.c_str());
            DeleteFileW(direct.c_str());
            DeleteFileW(log.c_str());
        }
    }
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
    kts::test::FreshUpdateClient();
}

// The key list a program carries in its resources: none in an unsigned
// build; in a signed release the list as written, or, when it cannot be
// read, a state that trusts no package.
TEST_F(SignedUpdateTest, TheKeyListInAProgramsResources) {
    kts::test::TempFolder temp(L"keys");
    const std::wstring program = temp / L"program.exe";
    ASSERT_TRUE(CopyFileW(Package(L"unsigned.exe").c_str(), program.c_str(), FALSE));
    const auto keysOf = [&] {
        kts::ScopedModule module(LoadLibraryExW(
            program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        EXPECT_TRUE(module);
        return kts::ReadPublisherKeys(module.Get(), PUBLISHER_KEYS_RESOURCE_ID);
    };
    const auto writeList = [&](const std::string& list) {
        const HANDLE update = BeginUpdateResourceW(program.c_str(), FALSE);
        ASSERT_NE(update, nullptr);
        ASSERT_TRUE(UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(PUBLISHER_KEYS_RESOURCE_ID),
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                    const_cast<char*>(list.data()),
                                    static_cast<DWORD>(list.size())));
        ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
    };
    EXPECT_EQ(keysOf().state, kts::PublisherKeys::State::Unsigned);
    EXPECT_EQ(kts::ReadPublisherKeys(nullptr, PUBLISHER_KEYS_RESOURCE_ID).state,
              kts::PublisherKeys::State::Unsigned)
        << "the tests are built unsigned";
    const std::string list = ReadBytes(Env(L"KTS_PUBLISHER_KEYS"));
    writeList(list);
    const kts::PublisherKeys read = keysOf();
    ASSERT_EQ(read.state, kts::PublisherKeys::State::Keys);
    EXPECT_EQ(read.keys, publisher_.keys);
    for (const std::string& broken : {list.substr(0, list.size() - 1), list + "\x30",
                                      std::string(1, '\0'), std::string(64, '\xFF')}) {
        writeList(broken);
        EXPECT_EQ(keysOf().state, kts::PublisherKeys::State::Unreadable) << broken.size();
    }
}

}  // namespace

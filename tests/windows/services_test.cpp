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

#include "base/text.h"
#include "browser/page_policy.h"
#include "ipc/messages.h"
#include "ipc/payload.h"
#include "kts_hosts.h"
#include "services/file_io.h"
#include "services/http.h"
#include "services/identity.h"
#include "services/md5.h"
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

// The package as a check that judged it whole accepts it.
kts::AcceptedPackage Accepted(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    return {static_cast<int64_t>(bytes.size()), kts::Md5Hex(bytes)};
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

    kts::InstallUpdate(Utf8(installer), Accepted(installer));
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
// writes it.
TEST_F(WideFolderTest, InstallerStartsOnlyAfterALastCheck) {
    const std::wstring from = TestInstallerPath();
    ASSERT_FALSE(from.empty()) << "KTS_TEST_INSTALLER names the stand-in installer";
    const std::wstring update = kts::MakeUpdateFolder(kts::MakeDataFolder(base_, L""));
    const std::wstring installer = update + L"setup.exe";
    ASSERT_TRUE(CopyFileW(from.c_str(), installer.c_str(), FALSE));
    const std::string original = ReadBytes(installer);
    const kts::AcceptedPackage accepted = Accepted(installer);
    const std::wstring log = base_ + L"\\command-line.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
    {
        // Another launcher still writes the package.
        const kts::ScopedFile writer = kts::OpenFile(Utf8(installer), "ab");
        ASSERT_TRUE(writer);
        EXPECT_FALSE(kts::InstallUpdate(Utf8(installer), accepted));
    }
    {
        // Changed after the check that accepted it.
        const kts::ScopedFile changed = kts::OpenFile(Utf8(installer), "ab");
        ASSERT_TRUE(changed);
        std::fputc(0, changed.get());
    }
    EXPECT_FALSE(kts::InstallUpdate(Utf8(installer), accepted));
    // Replaced by a package of another size under the same name (a second
    // check's download), whatever its md5.
    ASSERT_TRUE(WriteTextFile(installer, original.substr(0, original.size() / 2)));
    EXPECT_FALSE(kts::InstallUpdate(Utf8(installer), accepted));
    EXPECT_FALSE(kts::InstallUpdate(Utf8(installer), kts::AcceptedPackage{}));
    EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing started";

    ASSERT_TRUE(WriteTextFile(installer, original));
    EXPECT_TRUE(kts::InstallUpdate(Utf8(installer), accepted));
    EXPECT_FALSE(WaitForInstallerLog(log).empty()) << "the package that matches runs";
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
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
    kts::RunUpdateCheck(url.c_str(), wrong.c_str(), nullptr);  // downloads
    EXPECT_TRUE(kts::WaitForDownload(Utf8(package), std::chrono::seconds(60)));
    EXPECT_EQ(ReadBytes(package), content);
    kts::RunUpdateCheck(url.c_str(), wrong.c_str(), nullptr);  // discards, downloads again
    EXPECT_TRUE(kts::WaitForDownload(Utf8(package), std::chrono::seconds(60)));
    EXPECT_EQ(ReadBytes(package), content);
    EXPECT_FALSE(GetFileAttributesW(log.c_str()) != INVALID_FILE_ATTRIBUTES)
        << "a package that fails its checksum never runs";
    kts::RunUpdateCheck(url.c_str(), right.c_str(), nullptr);  // announces and installs
    const std::wstring line = WaitForInstallerLog(log);
    answerer.reset();
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);

    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], L"检测到微端更新，即将开始更新。。。");
    EXPECT_NE(line.find(package), std::wstring::npos) << Utf8(line);
    EXPECT_NE(line.find(kInstallerParameters), std::wstring::npos) << Utf8(line);
    // Three checks: a size query each, and two downloads from the first byte.
    int downloads = 0;
    for (const std::string& request : server.Requests()) {
        if (request.compare(0, 4, "GET ") == 0) {
            ++downloads;
            EXPECT_NE(request.find("\r\nRange: bytes=0-\r\n"), std::string::npos) << request;
        }
    }
    EXPECT_EQ(downloads, 2);
    DeleteFileW(package.c_str());
    DeleteFileW(log.c_str());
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

// Run by tests/windows/signed_update.sh: as a copy of this program signed
// with a throw-away certificate (KTS_SIGNED_PROGRAM=1), as such a copy
// changed after signing (KTS_SIGNED_PROGRAM=broken), and as it was built,
// unsigned. The packages it made in KTS_SIGNED_PACKAGES are
// the stand-in installer signed by the same certificate ("same.exe"), by
// another ("other.exe"), signed and then changed by one byte ("changed.exe"),
// and not signed ("unsigned.exe").
class SignedUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(L"KTS_SIGNED_PACKAGES", folder, MAX_PATH);
        ASSERT_TRUE(n > 0 && n < MAX_PATH) << "run by tests/windows/signed_update.sh";
        packages_ = folder;
        for (wchar_t& c : packages_) {
            if (c == L'/') c = L'\\';
        }
        wchar_t flag[8] = {};
        GetEnvironmentVariableW(L"KTS_SIGNED_PROGRAM", flag, 8);
        signedProgram_ = std::wstring(flag) == L"1";
        brokenProgram_ = std::wstring(flag) == L"broken";
    }
    std::wstring Package(const wchar_t* name) const { return packages_ + L"\\" + name; }

    std::wstring packages_;
    bool signedProgram_ = false;
    bool brokenProgram_ = false;
};

// What WinVerifyTrust makes of each package, and of broken and hostile files.
TEST_F(SignedUpdateTest, SignaturesOfThePackages) {
    const kts::FileSignature same = kts::ReadFileSignature(Package(L"same.exe"));
    const kts::FileSignature other = kts::ReadFileSignature(Package(L"other.exe"));
    ASSERT_EQ(same.state, kts::SignatureState::Valid);
    ASSERT_EQ(other.state, kts::SignatureState::Valid);
    EXPECT_FALSE(same.key.empty());
    EXPECT_NE(same.key, other.key) << "two certificates, two keys";
    EXPECT_EQ(same.keyAlgorithm, other.keyAlgorithm);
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
    // Cut short anywhere in the signature, or anything but a program: never valid.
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
    }
}

// A signed program runs only its own signer's packages, each once with the
// installer's switches; every other one is deleted unannounced, by the check
// before the notice and by the last one before the start. A program whose
// own signature does not hold runs none. An unsigned program runs each
// package whose checksum matches, as ever.
TEST_F(SignedUpdateTest, OnlyOurOwnSignersPackagesRun) {
    struct Case {
        const wchar_t* name;
        bool runsWhenSigned;
    };
    const Case cases[] = {
        {L"same.exe", true},
        {L"other.exe", false},
        {L"changed.exe", false},
        {L"unsigned.exe", false},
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
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        const bool runs = !brokenProgram_ && (c.runsWhenSigned || !signedProgram_);
        const std::string content = ReadBytes(Package(c.name));
        ASSERT_FALSE(content.empty());
        LoopbackServer server(0, [&](const std::string& head) { return ServeFile(content, head); });
        ASSERT_TRUE(server.Listening());
        const std::string name = "signed-" + Utf8(c.name);
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/up/" + name;
        const std::wstring local = kts::test::ClearedLocalPackage(folder, name, log);
        notices = 0;
        const std::string md5 = kts::Md5Hex(content);
        kts::RunUpdateCheck(url.c_str(), md5.c_str(), nullptr);  // downloads
        ASSERT_TRUE(kts::WaitForDownload(Utf8(local), std::chrono::seconds(60)));
        ASSERT_EQ(ReadBytes(local), content);
        kts::RunUpdateCheck(url.c_str(), md5.c_str(), nullptr);  // runs it, or deletes it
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
        }
        // The last check before the start on its own, as when the package
        // was swapped for this one while the notice was open.
        const std::wstring direct = folder + L"direct-" + Wide(name);
        ASSERT_TRUE(WriteTextFile(direct, content));
        DeleteFileW(log.c_str());
        EXPECT_EQ(kts::InstallUpdate(Utf8(direct), Accepted(direct)), runs);
        EXPECT_EQ(kts::test::Exists(direct), runs);
        if (runs) {
            EXPECT_NE(WaitForInstallerLog(log).find(direct), std::wstring::npos);
        }
        DeleteFileW(local.c_str());
        DeleteFileW(direct.c_str());
        DeleteFileW(log.c_str());
    }
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
}

}  // namespace

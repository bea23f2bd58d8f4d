// The watchdog, the crash report and the job of the test binary, shown on
// probes: this binary run with one hidden test that starts a process and
// then waits longer than its limit allows, or crashes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "tests/windows/test_support.h"

namespace kts::test {
namespace {

constexpr wchar_t kProbeFileVariable[] = L"KTS_WATCHDOG_PROBE_FILE";
constexpr wchar_t kProbeLimitVariable[] = L"KTS_WATCHDOG_PROBE_LIMIT";

KTS_CHILD_MODE(IdleForAMinute) {
    Sleep(60000);
    return 0;
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    return std::wstring(value, n < MAX_PATH ? n : 0);
}

// Run only by the tests below, in a process of its own: it starts a process,
// writes that process's id, then waits for an event that never comes.
// A process started by a probe, its id written where the test looks for it.
Process StartAndSayWhich() {
    Process idle = StartChildMode(L"IdleForAMinute");
    std::ofstream(Environment(kProbeFileVariable).c_str()) << idle.id << "\n";
    return idle;
}

TEST(WatchdogProbe, DISABLED_StartsAProcessAndWaits) {
    SetTestTimeLimit(static_cast<DWORD>(_wtoi(Environment(kProbeLimitVariable).c_str())));
    const Process idle = StartAndSayWhich();
    ASSERT_TRUE(idle.handle);
    PumpUntil([] { return false; }, 60000);
    ADD_FAILURE() << "the watchdog let the probe wait for a whole minute";
}

// Run only by the tests below: it starts a process, writes that process's
// id, then writes where nothing can be written.
TEST(WatchdogProbe, DISABLED_StartsAProcessAndCrashes) {
    const Process idle = StartAndSayWhich();
    ASSERT_TRUE(idle.handle);
    PumpUntil([] { return false; }, 500);
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// A probe run in a process of its own, its output in a file.
class ProbeRun {
public:
    explicit ProbeRun(DWORD limitSeconds,
                      const wchar_t* probe = L"WatchdogProbe.DISABLED_StartsAProcessAndWaits") {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::wstring stem =
            std::wstring(temp) + L"kts-watchdog-" + std::to_wstring(GetCurrentProcessId());
        idFile_ = stem + L".id";
        outputFile_ = stem + L".out";
        DeleteFileW(idFile_.c_str());
        SetEnvironmentVariableW(kProbeFileVariable, idFile_.c_str());
        SetEnvironmentVariableW(kProbeLimitVariable, std::to_wstring(limitSeconds).c_str());

        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        const kts::ScopedHandle output(CreateFileW(outputFile_.c_str(), GENERIC_WRITE,
                                                   FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) +
                            L"\" --gtest_also_run_disabled_tests --gtest_filter=" + probe;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = output.Get();
        si.hStdError = output.Get();
        PROCESS_INFORMATION pi{};
        if (output && CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            probe_.handle.Reset(pi.hProcess);
            probe_.id = pi.dwProcessId;
        }
        SetEnvironmentVariableW(kProbeFileVariable, nullptr);
        SetEnvironmentVariableW(kProbeLimitVariable, nullptr);
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;
    ~ProbeRun() {
        EndProcess(probe_.handle.Get());
        DeleteFileW(idFile_.c_str());
        DeleteFileW(outputFile_.c_str());
    }

    const Process& probe() const { return probe_; }

    // The process the probe started, once it has said which.
    kts::ScopedHandle WaitForStartedProcess() {
        DWORD id = 0;
        PumpUntil(
            [&] {
                std::ifstream(idFile_.c_str()) >> id;
                return id != 0;
            },
            30000);
        return kts::ScopedHandle(id == 0 ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, id));
    }

    std::string Output() const {
        std::ostringstream text;
        text << std::ifstream(outputFile_.c_str()).rdbuf();
        return text.str();
    }

private:
    static void EndProcess(HANDLE process) {
        if (process != nullptr) {
            TerminateProcess(process, 255);
            WaitForSingleObject(process, 5000);
        }
    }

    std::wstring idFile_;
    std::wstring outputFile_;
    Process probe_;
};

bool EndsWithin(const kts::ScopedHandle& process, DWORD timeoutMs) {
    return WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

// A probe past its limit, and one that crashes: each is named with its test
// and how it ended, its process exits with its own code, and the process it
// started ends with it.
TEST(Watchdog, EndsATestPastItsLimitOrCrashedNamingIt) {
    struct Case {
        const wchar_t* probe;
        DWORD limitSeconds;
        DWORD exitCode;
        std::vector<std::string> said;
        const char* neverSaid;
    };
    const Case cases[] = {
        {L"WatchdogProbe.DISABLED_StartsAProcessAndWaits",
         2,
         static_cast<DWORD>(kWatchdogExitCode),
         {"[  TIMEOUT ] WatchdogProbe.DISABLED_StartsAProcessAndWaits ran past its limit of 2 s; "
          "it was waiting at ",
          "watchdog_test.cpp"},
         "[  CRASH   ]"},
        {L"WatchdogProbe.DISABLED_StartsAProcessAndCrashes",
         600,
         static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION),
         {"[  CRASH   ] WatchdogProbe.DISABLED_StartsAProcessAndCrashes: exception 0xC0000005 at "},
         // GoogleTest gives no verdict of its own on a crash.
         "[  FAILED  ]"},
    };
    for (const Case& c : cases) {
        const std::string probe = Utf8(c.probe);
        ProbeRun run(c.limitSeconds, c.probe);
        ASSERT_TRUE(run.probe().handle) << probe;
        const kts::ScopedHandle started = run.WaitForStartedProcess();
        ASSERT_TRUE(started) << probe << " started no process";

        EXPECT_EQ(WaitForExit(run.probe(), 60000), c.exitCode) << probe;
        EXPECT_TRUE(EndsWithin(started, 5000))
            << probe << ": the process the test started still runs";
        const std::string output = run.Output();
        for (const std::string& text : c.said) {
            EXPECT_NE(output.find(text), std::string::npos) << probe << "\n" << output;
        }
        EXPECT_EQ(output.find(c.neverSaid), std::string::npos) << probe << "\n" << output;
    }
}

TEST(Watchdog, ProcessesOfATestEndWhenItsProcessIsKilled) {
    ProbeRun run(600);
    ASSERT_TRUE(run.probe().handle);
    const kts::ScopedHandle started = run.WaitForStartedProcess();
    ASSERT_TRUE(started) << "the probe started no process";

    // As CTest ends a test past its own limit: from outside, with no chance
    // to clean up.
    ASSERT_TRUE(TerminateProcess(run.probe().handle.Get(), 1));
    EXPECT_TRUE(EndsWithin(started, 10000)) << "the process the test started outlived it";
}

}  // namespace
}  // namespace kts::test

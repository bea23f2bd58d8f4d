/*
 * Keeps the test process and every process it starts in one kill-on-close job, and ends a test's
 * leftover processes through EndStartedProcesses when the test ends, when the watchdog fires and
 * when ReportCrash runs. Bounded waits such as PumpUntil and WaitForExit record their caller's
 * site in g_wait through WaitRecord, and the watchdog's timeout report reads it through
 * DescribeWait. JoinTestJob must run before any process is started, and InstallWatchdog before the
 * tests, because WatchdogListener calls g_watchdog without checking it. The rest starts processes,
 * pumps messages through the skin framework, finds another process's windows and converts text.
 */
#include "tests/windows/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <thread>
#include <utility>

#include "base/text.h"
#include "ui/paint_manager.h"

namespace kts::test {
namespace {

// A function-local static, so KTS_CHILD_MODE registrations made by the static initializers of
// other files find the map built, whatever order those initializers run in.
std::map<std::wstring, ChildRoutine>& Routines() {
    static std::map<std::wstring, ChildRoutine> routines;
    return routines;
}

// The job of the test process, held until the process ends: its last handle
// closing ends every process in it.
HANDLE g_job = nullptr;

// A lock that never makes a handle: tests that check that a handle was
// closed see its value reused by any handle made meanwhile on another thread.
class SlimLock {
public:
    // SRW locks are not recursive: a thread that takes the same lock twice blocks itself, which is
    // why TestStarted releases lock_ before SetLimit takes it.
    explicit SlimLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;
    ~SlimLock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK& lock_;
};

// The wait a test is in, for the watchdog's report.
struct WaitState {
    SRWLOCK lock = SRWLOCK_INIT;
    // Kept as a pointer, not copied; the callers pass __builtin_FILE's literal, which lives as
    // long as the process. Null only before the first wait.
    const char* file = nullptr;
    int line = 0;
    bool waiting = false;
    DWORD limitMs = 0;
};
WaitState g_wait;

// Marks one bounded wait for its scope: a new wait overwrites the site, and its end clears only
// the flag, so the last site stays for the report.
class WaitRecord {
public:
    WaitRecord(const char* file, int line, DWORD limitMs) {
        const SlimLock lock(g_wait.lock);
        g_wait.file = file;
        g_wait.line = line;
        g_wait.limitMs = limitMs;
        g_wait.waiting = true;
    }
    WaitRecord(const WaitRecord&) = delete;
    WaitRecord& operator=(const WaitRecord&) = delete;
    ~WaitRecord() {
        const SlimLock lock(g_wait.lock);
        g_wait.waiting = false;
    }
};

std::string DescribeWait() {
    const SlimLock lock(g_wait.lock);
    if (g_wait.file == nullptr) {
        return "it had not waited for anything yet";
    }
    const std::string site = std::string(g_wait.file) + ":" + std::to_string(g_wait.line);
    return g_wait.waiting ? "it was waiting at " + site + " (for up to " +
                                std::to_string(g_wait.limitMs) + " ms)"
                          : "it was in no bounded wait; the last one, at " + site + ", had ended";
}

// Lives as long as the process: its thread never ends. It looks twice a
// second and makes no handle while it runs (see SlimLock).
class Watchdog {
public:
    // The thread starts in the initializer list; thread_ is declared last, so every other member
    // is initialized before Watch first runs. Detached because the object is never destroyed.
    Watchdog() : thread_([this] { Watch(); }) { thread_.detach(); }

    void SetLimit(DWORD seconds) {
        const SlimLock lock(lock_);
        limitSeconds_ = seconds;
        // 1000ull makes the product 64-bit, so a large limit cannot wrap: 2 seconds gives a
        // deadline 2000 ms from now.
        deadline_ = GetTickCount64() + 1000ull * seconds;
    }

    // The name is set in its own locked scope and the lock released before SetLimit takes it
    // again; every test starts with the default limit.
    void TestStarted(const testing::TestInfo& test) {
        {
            const SlimLock lock(lock_);
            name_ = std::string(test.test_suite_name()) + "." + test.name();
        }
        SetLimit(kDefaultTestLimitSeconds);
    }

    // The name is cleared first, so the watchdog stops counting; the leftover processes are then
    // ended outside the lock, each taking up to 5 s.
    void TestEnded() {
        {
            const SlimLock lock(lock_);
            name_.clear();
        }
        // What a test left running must not meet the next one.
        EndStartedProcesses();
    }

private:
    // Polls every 500 ms, not holding the lock while asleep; between tests name_ is empty, so no
    // deadline is checked. Once it breaks, the lock is taken again and never released, so
    // TestStarted and TestEnded block and name_ cannot change while the report is written.
    void Watch() {
        for (;;) {
            Sleep(500);
            const SlimLock lock(lock_);
            if (!name_.empty() && GetTickCount64() >= deadline_) {
                break;
            }
        }
        const SlimLock lock(lock_);
        // stdout is flushed first, so the test's own output comes before the report on stderr.
        std::fflush(stdout);
        std::fprintf(stderr, "[  TIMEOUT ] %s ran past its limit of %lu s; %s\n", name_.c_str(),
                     static_cast<unsigned long>(limitSeconds_), DescribeWait().c_str());
        const size_t ended = EndStartedProcesses();
        std::fprintf(stderr, "[  TIMEOUT ] %s: %u process(es) it started were ended\n",
                     name_.c_str(), static_cast<unsigned>(ended));
        std::fflush(stderr);
        // Ends this process at once with kWatchdogExitCode: no destructors, listeners or
        // GoogleTest summary run.
        TerminateProcess(GetCurrentProcess(), kWatchdogExitCode);
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    std::string name_;  // the running test, empty between tests
    DWORD limitSeconds_ = kDefaultTestLimitSeconds;
    ULONGLONG deadline_ = 0;
    std::thread thread_;
};

Watchdog* g_watchdog = nullptr;  // never destroyed

// Tells the watchdog when each test starts and ends; GoogleTest owns it.
class WatchdogListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override { g_watchdog->TestStarted(test); }
    void OnTestEnd(const testing::TestInfo&) override { g_watchdog->TestEnded(); }
};

}  // namespace

// With JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, closing the last handle to the job ends every process
// in it; g_job is never closed, so that happens when this process ends, even when it is killed.
// Processes started from a process in a job join that job by default. The chain stops at the first
// failing step and returns false.
bool JoinTestJob() {
    g_job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    return g_job != nullptr &&
           SetInformationJobObject(g_job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits)) &&
           AssignProcessToJobObject(g_job, GetCurrentProcess());
}

size_t EndStartedProcesses() {
    if (g_job == nullptr) {
        return 0;
    }
    // Room for 256 ids: one in the list's own array and 255 after it. A failing query ends nothing
    // and returns 0.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 256;
    if (!QueryInformationJobObject(g_job, JobObjectBasicProcessIdList, &ids, sizeof(ids),
                                   nullptr)) {
        return 0;
    }
    size_t ended = 0;
    for (ULONG i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        const DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        if (id == GetCurrentProcessId()) {
            continue;
        }
        const kts::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        // A zero wait that times out means the process still runs; processes already ended, or
        // that could not be opened, are not counted.
        if (process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT &&
            TerminateProcess(process.Get(), 255)) {
            // Waits up to 5 s for the end; the count rises once termination was accepted, whether
            // or not this wait saw the process end.
            WaitForSingleObject(process.Get(), 5000);
            ++ended;
        }
    }
    return ended;
}

void InstallWatchdog() {
    g_watchdog = new Watchdog();
    testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener());
}

namespace {

// Runs on the crashing thread; between tests current_test_info is null and the line names "between
// the tests". After the started processes are ended, the process exits with the exception code,
// 0xC0000005 for an access violation.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    std::fflush(stdout);
    std::fprintf(stderr, "[  CRASH   ] %s%s%s: exception 0x%08lX at %p\n",
                 test != nullptr ? test->test_suite_name() : "between the tests",
                 test != nullptr ? "." : "", test != nullptr ? test->name() : "",
                 static_cast<unsigned long>(code), exception->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    EndStartedProcesses();
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashReport() { SetUnhandledExceptionFilter(&ReportCrash); }

void SetTestTimeLimit(DWORD seconds) {
    if (g_watchdog != nullptr) {
        g_watchdog->SetLimit(seconds);
    }
}

// The same name again replaces the earlier routine. It always returns true, so the macro can keep
// the result in a static bool whose initialization performs the registration.
bool RegisterChildMode(const wchar_t* name, ChildRoutine routine) {
    Routines()[name] = routine;
    return true;
}

int RunChildMode(const wchar_t* name) {
    auto it = Routines().find(name);
    return it == Routines().end() ? 250 : it->second();
}

Process::~Process() {
    // Only a process still running is ended, with exit code 255; a moved-from Process has no
    // handle and does nothing here.
    if (handle && WaitForSingleObject(handle.Get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(handle.Get(), 255);
        WaitForSingleObject(handle.Get(), 5000);
    }
}

Process Start(const std::wstring& commandLine, const std::wstring& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command-line buffer, so it gets a modifiable copy. A
    // failed start returns a Process with no handle and id 0.
    std::wstring mutableLine = commandLine;
    Process process;
    if (CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        process.handle.Reset(pi.hProcess);
        process.id = pi.dwProcessId;
    }
    return process;
}

Process StartChildMode(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return Start(L"\"" + std::wstring(self) + L"\" --child=" + name);
}

MessageWindow::MessageWindow(Handle handle, DWORD style, RECT place) : handle_(std::move(handle)) {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &MessageWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KtsTestMessageWindow";
        return RegisterClassW(&wc);
    }();
    // `this` goes in as the creation parameter, which Proc stores at WM_NCCREATE; messages before
    // that find no pointer and go to DefWindowProcW.
    window_.Reset(CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), L"",
                                  style, place.left, place.top, place.right - place.left,
                                  place.bottom - place.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this));
}

LRESULT CALLBACK MessageWindow::Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self != nullptr && self->handle_(msg, wParam, lParam, &result)) {
        return result;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

std::wstring GoAheadEventName(DWORD childProcessId) {
    // Parent and child name the same event, the parent from Process::id and the child from
    // GetCurrentProcessId: process 1234 gives "kts-test-go-ahead-1234".
    return L"kts-test-go-ahead-" + std::to_wstring(childProcessId);
}

bool WaitForGoAhead(DWORD timeoutMs, const char* waitFile, int waitLine) {
    // One deadline covers both stages: pumping until the parent has made the event, then waiting
    // for it to be set with what is left. With 30000 ms and the event made after 1000 ms, the
    // second wait gets about 29000 ms; an event never made gives false.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    kts::ScopedHandle event;
    PumpUntil(
        [&] {
            event.Reset(
                OpenEventW(SYNCHRONIZE, FALSE, GoAheadEventName(GetCurrentProcessId()).c_str()));
            return static_cast<bool>(event);
        },
        timeoutMs, KTS_WAIT_SITE);
    const ULONGLONG now = GetTickCount64();
    return event && now < deadline &&
           WaitForSingleObject(event.Get(), static_cast<DWORD>(deadline - now)) == WAIT_OBJECT_0;
}

std::wstring KtsExePath() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KTS_EXE", path, MAX_PATH);
    // When the variable is unset n is 0, and when it does not fit n is the size needed, at least
    // MAX_PATH; both give an empty path. "C:/out/kts.exe" becomes "C:\out\kts.exe".
    std::wstring result(path, n < MAX_PATH ? n : 0);
    for (wchar_t& c : result) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return result;
}

DWORD WaitForExit(const Process& process, DWORD timeoutMs, const char* waitFile, int waitLine) {
    if (!process.handle) {
        return STILL_ACTIVE;
    }
    const WaitRecord record(KTS_WAIT_SITE, timeoutMs);
    if (WaitForSingleObject(process.handle.Get(), timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.handle.Get(), 255);
        WaitForSingleObject(process.handle.Get(), 5000);
        return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.handle.Get(), &code);
    return code;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, const char* waitFile,
               int waitLine) {
    const WaitRecord record(KTS_WAIT_SITE, timeoutMs);
    // The 32-bit tick count wraps, but unsigned subtraction still gives the elapsed time across
    // the wrap. done is checked before the time, so a zero time-out still checks it once.
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg{};
        // Every waiting message is removed, WM_QUIT included; the skin framework sees each first,
        // and only what it does not take is translated and dispatched.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!SkinUI::CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    return true;
}

bool PumpPosted(HWND window, DWORD timeoutMs) {
    return PumpUntil(
        [&] {
            MSG msg{};
            // Peeks without removing, so the pump in PumpUntil is what handles them; done once
            // that window has none of the posted kind waiting.
            return !PeekMessageW(&msg, window, 0, 0, PM_NOREMOVE | PM_QS_POSTMESSAGE);
        },
        timeoutMs);
}

namespace {

struct WindowSearch {
    DWORD pid;
    const wchar_t* className;
    std::vector<HWND> found;
};

// Returns TRUE every time, so every top-level window is visited. The class name is compared with
// wcscmp, so it must match exactly, case included.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    if (pid == search->pid && wcscmp(name, search->className) == 0) {
        search->found.push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> FindProcessWindows(DWORD processId, const wchar_t* className) {
    WindowSearch search{processId, className, {}};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring WindowText(HWND hwnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    return text;
}

HWND WaitForWindow(DWORD processId, const wchar_t* className, const wchar_t* caption,
                   DWORD timeoutMs, const char* waitFile, int waitLine) {
    HWND found = nullptr;
    PumpUntil(
        [&] {
            for (HWND hwnd : FindProcessWindows(processId, className)) {
                if (caption == nullptr || WindowText(hwnd) == caption) {
                    found = hwnd;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, KTS_WAIT_SITE);
    return found;
}

std::wstring MessageBoxText(HWND box) {
    // The message box's text is its static control with id 0xFFFF.
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    return text;
}

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Utf8(const std::wstring& text) {
    return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::string Narrow(const std::u16string& text) {
    std::string result;
    for (const char16_t c : text) {
        result += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return result;
}

}  // namespace kts::test

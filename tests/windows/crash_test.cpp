// The crash filter, in a child process that faults on purpose: the dump in
// the current folder, the notice with its text and caption, the game-centre
// page on OK only, and the end of the process with the exception's code.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/crash_handler.h"
#include "tests/windows/service_test_support.h"
#include "tests/windows/test_support.h"

namespace {

using kts::test::Process;
using kts::test::TempFolder;

KTS_CHILD_MODE(CrashWithFilter) {
    SetUnhandledExceptionFilter(&kts::CrashFilter);
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

// Starts this test binary in a child mode with `folder` as its current folder.
Process StartChildIn(const wchar_t* mode, const std::wstring& folder) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return kts::test::StartIn(L"\"" + std::wstring(self) + L"\" --child=" + mode, folder);
}

TEST(CrashHandling, GameCentreUrl) {
    EXPECT_EQ(kts::GameCentreUrl(), L"http://game.zorvo.localhost:18080/index.php");
}

TEST(CrashHandling, DumpNoticeAndExit) {
    struct Case {
        const char* name;
        WPARAM answer;
        bool earlierDump;
        bool dumpBlocked;
    };
    const Case cases[] = {
        {"OK opens the game centre", IDOK, false, false},
        {"Cancel opens nothing", IDCANCEL, false, false},
        {"an earlier dump is overwritten", IDCANCEL, true, false},
        {"no dump can be written", IDOK, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder(L"crash");
        const std::wstring dumpPath = folder / kts::kCrashDumpFileName;
        const std::string earlier(200000, 'x');
        if (c.earlierDump) {
            ASSERT_TRUE(kts::test::WriteTextFile(dumpPath, earlier));
        }
        if (c.dumpBlocked) {
            // A folder in the file's place: the dump cannot be created, as in a
            // read-only folder (which the test, run as root under Wine, cannot make).
            ASSERT_TRUE(CreateDirectoryW(dumpPath.c_str(), nullptr));
        }

        Process child = StartChildIn(L"CrashWithFilter", folder.Path());
        ASSERT_TRUE(child.handle);
        kts::test::AnswerCrashNotice(child.id, c.answer);
        EXPECT_EQ(kts::test::WaitForExit(child, 60000),
                  static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

        const std::vector<kts::test::ObservedProcess> browsers = kts::test::TakeStartedPrograms(
            child.id, L"iexplore.exe", c.answer == IDOK ? 1 : 0, 30000);
        if (c.answer == IDOK) {
            ASSERT_EQ(browsers.size(), 1u);
            // The page's address is the browser's one argument.
            const std::wstring& line = browsers[0].commandLine;
            int count = 0;
            wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
            ASSERT_NE(args, nullptr) << line;
            const std::vector<std::wstring> arguments(args, args + count);
            LocalFree(args);
            ASSERT_EQ(arguments.size(), 2u) << line;
            EXPECT_EQ(arguments[1], kts::GameCentreUrl()) << line;
        } else {
            EXPECT_TRUE(browsers.empty());
        }

        if (c.dumpBlocked) {
            EXPECT_EQ(GetFileAttributesW(dumpPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                      static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        } else {
            const std::string dump = kts::test::ReadWholeFile(dumpPath);
            EXPECT_EQ(kts::test::DumpedExceptionCode(dump),
                      static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
            EXPECT_EQ(dump.find(std::string(64, 'x')), std::string::npos);
        }
    }
}

}  // namespace

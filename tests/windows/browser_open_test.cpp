// Opening addresses in Internet Explorer: the started program, the address
// as its one argument, and a new program for every call.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/browser_open.h"
#include "tests/windows/service_test_support.h"

namespace {

using kts::test::ObservedProcess;
using kts::test::TakeStartedPrograms;

// The arguments of a command line, as the started program splits them.
std::vector<std::wstring> Arguments(const std::wstring& commandLine) {
    // CommandLineToArgvW fills count with the number of entries and returns them as one block from
    // the system, which the single LocalFree below releases.
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> args;
    // When the split fails the result stays empty, and the callers' size checks then fail instead
    // of reading a null array.
    if (argv != nullptr) {
        args.assign(argv, argv + count);
        LocalFree(argv);
    }
    return args;
}

TEST(ExternalBrowser, ProgramIsInternetExplorer) {
    EXPECT_STREQ(kts::ExternalBrowserProgram, L"iexplore.exe");
}

TEST(ExternalBrowser, AddressIsTheOneArgument) {
    const std::wstring addresses[] = {
        L"http://pay.zorvo.localhost:18080/payment.html",
        L"http://www.zorvo.localhost:18080/wd/kts.html?channel=3&newest=1",
        // Blanks, quotes and backslashes do not split it or get lost.
        L"http://x.localhost/a b?q=\"1\"&r=%20",
        L"http://x.localhost/new window.html  two  blanks",
        L"http://x.localhost/\\\"quoted\\\" end\\",
        L"http://x.localhost/trailing\\\\",
    };
    // Each address is opened and its program taken before the next one, so every observation
    // belongs to exactly one call.
    for (const std::wstring& address : addresses) {
        kts::OpenUrlInBrowser(address.c_str());
        // Asks for one iexplore.exe tied to this process's id and waits at most 30000 ms for it.
        const std::vector<ObservedProcess> started =
            TakeStartedPrograms(GetCurrentProcessId(), L"iexplore.exe", 1, 30000);
        ASSERT_EQ(started.size(), 1u) << "one iexplore.exe per call";
        const std::vector<std::wstring> args = Arguments(started[0].commandLine);
        // Two entries means the program path plus the address; a blank, quote or backslash that
        // split the address would give more.
        ASSERT_EQ(args.size(), 2u) << started[0].commandLine;
        EXPECT_NE(args[0].find(L"iexplore.exe"), std::wstring::npos) << args[0];
        // Exact equality also catches a quote or backslash that was dropped or doubled, as in the
        // trailing-backslash cases, where quoting rules treat backslashes before a closing quote
        // differently.
        EXPECT_EQ(args[1], address) << started[0].commandLine;
    }
}

TEST(ExternalBrowser, TwoCallsStartTwoPrograms) {
    kts::OpenUrlInBrowser(L"http://game.zorvo.localhost:18080/index.php");
    kts::OpenUrlInBrowser(L"http://game.zorvo.localhost:18080/index.php");
    const std::vector<ObservedProcess> started =
        TakeStartedPrograms(GetCurrentProcessId(), L"iexplore.exe", 2, 30000);
    ASSERT_EQ(started.size(), 2u);
    // Different process ids show that the second call started its own program and did not reuse
    // the first.
    EXPECT_NE(started[0].id, started[1].id);
    for (const ObservedProcess& process : started) {
        const std::vector<std::wstring> args = Arguments(process.commandLine);
        ASSERT_EQ(args.size(), 2u) << process.commandLine;
        EXPECT_EQ(args[1], L"http://game.zorvo.localhost:18080/index.php");
    }
}

}  // namespace

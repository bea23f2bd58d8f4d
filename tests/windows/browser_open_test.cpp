// Opening addresses in Internet Explorer: the started program, its one
// parameter exactly as given, and a new program for every call.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/browser_open.h"
#include "tests/windows/service_test_support.h"

namespace {

using kts::test::ObservedProcess;
using kts::test::TakeStartedPrograms;

// The command line after the program name (quoted or not) and one space.
std::wstring ParameterPart(const std::wstring& commandLine) {
    size_t end = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        end = commandLine.find(L'"', 1);
        end = end == std::wstring::npos ? commandLine.size() : end + 1;
    } else {
        end = commandLine.find(L' ');
        end = end == std::wstring::npos ? commandLine.size() : end;
    }
    return end < commandLine.size() ? commandLine.substr(end + 1) : std::wstring();
}

TEST(ExternalBrowser, ProgramIsInternetExplorer) {
    EXPECT_STREQ(kts::ExternalBrowserProgram, L"iexplore.exe");
}

TEST(ExternalBrowser, AddressIsTheOneParameterUnquoted) {
    const std::wstring addresses[] = {
        L"http://pay.zorvo.localhost:18080/payment.html",
        L"http://www.zorvo.localhost:18080/wd/kts.html?channel=3&newest=1",
        // Handed on as it is: no quotes added, nothing escaped.
        L"http://x.localhost/a b?q=\"1\"&r=%20",
    };
    for (const std::wstring& address : addresses) {
        kts::OpenUrlInBrowser(address.c_str());
        const std::vector<ObservedProcess> started =
            TakeStartedPrograms(GetCurrentProcessId(), L"iexplore.exe", 1, 30000);
        ASSERT_EQ(started.size(), 1u) << "one iexplore.exe per call";
        EXPECT_EQ(ParameterPart(started[0].commandLine), address) << started[0].commandLine;
        const std::wstring program =
            started[0].commandLine.substr(0, started[0].commandLine.size() - address.size());
        EXPECT_NE(program.find(L"iexplore.exe"), std::wstring::npos) << program;
    }
}

TEST(ExternalBrowser, TwoCallsStartTwoPrograms) {
    kts::OpenUrlInBrowser(L"http://game.zorvo.localhost:18080/index.php");
    kts::OpenUrlInBrowser(L"http://game.zorvo.localhost:18080/index.php");
    const std::vector<ObservedProcess> started =
        TakeStartedPrograms(GetCurrentProcessId(), L"iexplore.exe", 2, 30000);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[0].id, started[1].id);
    for (const ObservedProcess& process : started) {
        EXPECT_EQ(ParameterPart(process.commandLine),
                  L"http://game.zorvo.localhost:18080/index.php");
    }
}

}  // namespace

// kts.exe at start: the plug-in control is written into the profile before
// the child asks for the start page, and registered, and the crash filter is
// in place.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/crash_handler.h"
#include "app/resource_ids.h"
#include "services/plugin.h"
#include "tests/windows/client_support.h"
#include "tests/windows/service_test_support.h"
#include "tests/windows/test_support.h"

namespace {

using kts::test::RegisteredTypeLibPath;

ULONGLONG LastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return ULARGE_INTEGER{{data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime}}
        .QuadPart;
}

TEST(StartupServices, PluginBeforeTheStartPageAndCrashFilter) {
    wchar_t profile[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, profile, CSIDL_PROFILE, FALSE));
    const std::wstring controlPath = std::wstring(profile) + L"\\vexel\\ark\\vexelgame.ocx";
    // A first start: whatever an earlier run left in this prefix goes.
    if (kts::test::Exists(controlPath)) {
        ASSERT_TRUE(kts::RegisterControl(controlPath.c_str(), false));
        ASSERT_TRUE(kts::test::PumpUntil([] { return RegisteredTypeLibPath().empty(); }, 60000));
        // An earlier test may still have the control loaded in this process:
        // a loaded file cannot be deleted, but it can be moved aside.
        const std::wstring aside = controlPath + L"." + std::to_wstring(GetTickCount()) + L".old";
        ASSERT_TRUE(DeleteFileW(controlPath.c_str()) ||
                    MoveFileExW(controlPath.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING));
    }
    std::vector<unsigned char> control;
    ASSERT_TRUE(kts::LoadResourceBytes(nullptr, PLUGIN_CONTROL_RESOURCE_ID, L"ZIPRES", control));

    kts::test::PageServer server({}, kts::test::MainHostPort());
    kts::test::TempFolder folder(L"kts");
    kts::test::Process kts =
        kts::test::StartIn(L"\"" + kts::test::KtsExePath() + L"\"", folder.Path());
    ASSERT_TRUE(kts.handle);
    ASSERT_TRUE(server.Listening()) << "the operator's port is free";
    const std::string startPage = kts::test::StartPagePath(3);
    ASSERT_TRUE(server.WaitForRequests(startPage, 1, 60000));
    // Written before the child asked for the start page, which may use it.
    EXPECT_EQ(kts::test::ReadWholeFile(controlPath), std::string(control.begin(), control.end()));
    const ULONGLONG written = LastWriteTime(controlPath);
    EXPECT_NE(written, 0u);
    EXPECT_LT(written, server.FirstRequestTime(startPage));
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return lstrcmpiW(RegisteredTypeLibPath().c_str(), controlPath.c_str()) == 0; },
        60000))
        << RegisteredTypeLibPath();

    // A thread that starts at an address holding no code faults in kts.exe;
    // the crash filter catches it.
    kts::ScopedHandle thread(CreateRemoteThread(kts.handle.Get(), nullptr, 0,
                                                reinterpret_cast<LPTHREAD_START_ROUTINE>(0x10),
                                                nullptr, 0, nullptr));
    ASSERT_TRUE(thread);
    kts::test::AnswerCrashNotice(kts.id, IDCANCEL);
    EXPECT_EQ(kts::test::WaitForExit(kts, 60000), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(
        kts::test::DumpedExceptionCode(kts::test::ReadWholeFile(folder / kts::kCrashDumpFileName)),
        static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

}  // namespace

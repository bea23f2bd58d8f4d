// System functions bound at their first call: a function that is there is
// called, one whose DLL or name is missing answers its own failure, a DLL
// is taken from the system folder only, and threads that bind at once agree.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/known_folders.h"
#include "base/lazy_import.h"
#include "tests/windows/test_support.h"

namespace {

constexpr wchar_t kKernel32[] = L"kernel32.dll";
constexpr wchar_t kAbsent[] = L"kts-absent.dll";
// Copied into the program's folder by the test that binds it: a DLL found
// there but not in the system folder.
constexpr wchar_t kPlanted[] = L"kts-planted.dll";

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

TEST(LazyImport, BindsFromTheSystemFolderOnly) {
    const std::wstring planted = ProgramFolder() + kPlanted;
    ASSERT_TRUE(CopyFileW(kts::SystemFilePath(L"version.dll").c_str(), planted.c_str(), FALSE));
    struct Removed {
        std::wstring path;
        ~Removed() { DeleteFileW(path.c_str()); }
    } removed{planted};
    // The ordinary search finds the planted copy in the program's folder.
    const HMODULE found = LoadLibraryW(kPlanted);
    ASSERT_NE(found, nullptr);
    FreeLibrary(found);

    struct Case {
        const wchar_t* library;
        const char* name;
        bool bound;
    };
    const Case cases[] = {
        {kKernel32, "GetCurrentProcessId", true}, {L"version.dll", "GetFileVersionInfoSizeW", true},
        {kKernel32, "KtsNoSuchExport", false},    {kKernel32, "", false},
        {kAbsent, "GetCurrentProcessId", false},  {kPlanted, "GetFileVersionInfoSizeW", false},
        {L"", "GetCurrentProcessId", false},
    };
    for (const Case& c : cases) {
        kts::LazyFunction function{c.library, c.name};
        void (*bound)() = function.Bind();
        EXPECT_EQ(bound != nullptr, c.bound) << kts::test::Utf8(c.library) << " " << c.name;
        if (c.bound) {
            EXPECT_EQ(function.Bind(), bound) << "bound once, kept";
            const HMODULE module = GetModuleHandleW(c.library);
            EXPECT_EQ(reinterpret_cast<FARPROC>(bound), GetProcAddress(module, c.name));
        }
    }
}

kts::LazyFunction g_processId{kKernel32, "GetCurrentProcessId"};
kts::LazyFunction g_absentProcessId{kAbsent, "GetCurrentProcessId"};
kts::LazyFunction g_missingExport{kKernel32, "KtsNoSuchExport"};
kts::LazyFunction g_absentSleep{kAbsent, "Sleep"};
kts::LazyFunction g_absentShellExecute{kAbsent, "ShellExecuteW"};

using ProcessIdImport = kts::LazyImport<decltype(&::GetCurrentProcessId)>;
using SleepImport = kts::LazyImport<decltype(&::Sleep)>;
using ExecuteImport =
    kts::LazyImport<HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT)>;

TEST(LazyImport, CallsTheFunctionOrAnswersItsOwnFailure) {
    EXPECT_EQ((ProcessIdImport::Call<g_processId, &ProcessIdImport::Fail<0>>()),
              GetCurrentProcessId());

    SetLastError(0);
    EXPECT_EQ((ProcessIdImport::Call<g_absentProcessId, &ProcessIdImport::Fail<0>>()), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ((ProcessIdImport::Call<g_missingExport, &ProcessIdImport::Fail<7>>()), 7u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // A function that returns nothing does nothing.
    SetLastError(0);
    SleepImport::Call<g_absentSleep, &SleepImport::Skip>(60000);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // A handle answered as a number, as ShellExecuteW answers a failure.
    EXPECT_EQ((ExecuteImport::Call<g_absentShellExecute, &ExecuteImport::Fail<SE_ERR_DLLNOTFOUND>>(
                  nullptr, L"open", L"absent.exe", nullptr, nullptr, SW_SHOWNORMAL)),
              reinterpret_cast<HINSTANCE>(SE_ERR_DLLNOTFOUND));
}

TEST(LazyImport, ThreadsBindingAtOnceAgree) {
    kts::LazyFunction function{L"version.dll", "GetFileVersionInfoW"};
    std::atomic<bool> go{false};
    std::vector<void (*)()> bound(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < bound.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            bound[i] = function.Bind();
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_NE(bound[0], nullptr);
    for (void (*b)() : bound) {
        EXPECT_EQ(b, bound[0]);
    }
}

}  // namespace

// Helpers for the tests of the system services and the crash filter: a
// throw-away folder, small files, and watching the programs that a process
// starts (found by parent process and name, their command lines read from
// their process parameters).
#pragma once

#include <windows.h>

#include <dbghelp.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/resource_ids.h"
#include "base/win_handles.h"
#include "services/md5.h"
#include "services/plugin.h"
#include "services/update.h"
#include "services/update_win.h"
#include "tests/windows/test_support.h"

namespace kts::test {

// Answers OK to every visible message box of this process that `matches`,
// on a thread of its own, and counts them, until it is destroyed. A box is
// counted once, however long it takes to close after its answer
// (and answered again meanwhile).
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<bool(HWND box)> matches)
        : thread_([this, matches = std::move(matches)] {
              std::vector<HWND> open;  // answered, not yet gone
              while (!stop_) {
                  open.erase(std::remove_if(open.begin(), open.end(),
                                            [](HWND box) { return !IsWindow(box); }),
                             open.end());
                  for (HWND box : FindProcessWindows(GetCurrentProcessId(), L"#32770")) {
                      if (!IsWindowVisible(box) || !matches(box)) {
                          continue;
                      }
                      if (std::find(open.begin(), open.end(), box) == open.end()) {
                          open.push_back(box);
                          ++answered;
                      }
                      PostMessageW(box, WM_COMMAND, IDOK, 0);
                  }
                  Sleep(20);
              }
          }) {}
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
    }

    std::atomic<int> answered{0};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The tests' program as an update client (unsigned: it carries no keys),
// with the hand-over log of this machine's client deleted, so that no
// package counts as handed over before.
inline kts::UpdateClient FreshUpdateClient() {
    kts::UpdateClient client = kts::ThisUpdateClient(PUBLISHER_KEYS_RESOURCE_ID);
    DeleteFileW(kts::WideFromUtf8(client.handOverLog).c_str());
    return client;
}

// The local copy of a package `name` in the update folder, the installer
// log and the hand-over log, all deleted, so that a case starts from nothing.
inline std::wstring ClearedLocalPackage(const std::wstring& folder, const std::string& name,
                                        const std::wstring& log) {
    const std::wstring local = folder + Wide(name);
    DeleteFileW(local.c_str());
    DeleteFileW(log.c_str());
    FreshUpdateClient();
    return local;
}

// The type library path that the plug-in's registration wrote, or empty.
inline std::wstring RegisteredTypeLibPath() {
    std::wstring value;
    ReadRegistryString(PluginTypeLibKey, L"", value);
    return value;
}

// A new folder below %TEMP%, removed with all it holds (links as links) when
// the test ends.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* tag) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // A new folder, never one an earlier run left behind.
        const std::wstring stem = std::wstring(temp) + L"kts-" + tag + L"-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount()) + L"-";
        for (unsigned n = 0;; ++n) {
            path_ = stem + std::to_wstring(n);
            if (CreateDirectoryW(path_.c_str(), nullptr) ||
                GetLastError() != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        MakeWritable(path_);
        std::filesystem::remove_all(std::filesystem::path(path_), ignored);
    }
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    static void MakeWritable(const std::wstring& folder) {
        SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        WIN32_FIND_DATAW data{};
        kts::ScopedFindFile find(FindFirstFileW((folder + L"\\*").c_str(), &data));
        if (!find) {
            return;
        }
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                continue;
            }
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                MakeWritable(path);
            }
        } while (FindNextFileW(find.Get(), &data));
    }

    std::wstring path_;
};

inline bool WriteTextFile(const std::wstring& path, const std::string& text) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A file's bytes through the wide API, whatever the path's characters; empty
// when it cannot be read.
inline std::string ReadWholeFile(const std::wstring& path) {
    kts::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (file && ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

// The package file at `path`, as a check that judged it whole now hands it
// on; its address names the file's own name.
inline kts::JudgedUpdate JudgedAt(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    kts::JudgedUpdate judged;
    judged.install = true;
    judged.package = kts::UpdatePackage("http://packages.test/" + Utf8(path.substr(slash + 1)), "",
                                        Utf8(path.substr(0, slash + 1)));
    const std::string bytes = ReadWholeFile(path);
    judged.accepted = {static_cast<int64_t>(bytes.size()), kts::Md5Hex(bytes)};
    return judged;
}

// The stand-in installer's recorded command line (UTF-16), once it has run.
inline std::wstring WaitForInstallerLog(const std::wstring& log, KTS_WAIT_SITE_PARAMS) {
    std::string bytes;
    PumpUntil(
        [&] {
            bytes = ReadWholeFile(log);
            return !bytes.empty();
        },
        30000, KTS_WAIT_SITE);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

inline bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Starts a program with `folder` as its current folder.
inline Process StartIn(const std::wstring& commandLine, const std::wstring& folder) {
    return Start(commandLine, folder);
}

// The processes with that executable name (any case) that `parent` started.
inline std::vector<DWORD> ChildProcesses(DWORD parent, const wchar_t* exeName) {
    std::vector<DWORD> ids;
    kts::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return ids;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, exeName) == 0) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    return ids;
}

// The command line of another process, from its process parameters.
inline std::wstring ProcessCommandLine(HANDLE process) {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (query == nullptr ||
        query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0) {
        return std::wstring();
    }
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), nullptr) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters),
                           nullptr)) {
        return std::wstring();
    }
    std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                           parameters.CommandLine.Length, nullptr)) {
        return std::wstring();
    }
    return line;
}

// A started program as seen from outside.
struct ObservedProcess {
    DWORD id = 0;
    std::wstring commandLine;
};

// Waits until `parent` has started `expected` programs named `exeName` (or
// the time-out), reads their command lines and ends them.
inline std::vector<ObservedProcess> TakeStartedPrograms(DWORD parent, const wchar_t* exeName,
                                                        size_t expected, DWORD timeoutMs,
                                                        KTS_WAIT_SITE_PARAMS) {
    PumpUntil([&] { return ChildProcesses(parent, exeName).size() >= expected; }, timeoutMs,
              KTS_WAIT_SITE);
    std::vector<ObservedProcess> observed;
    for (DWORD id : ChildProcesses(parent, exeName)) {
        kts::ScopedHandle process(OpenProcess(
            PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
            id));
        if (!process) {
            continue;
        }
        observed.push_back({id, ProcessCommandLine(process.Get())});
        TerminateProcess(process.Get(), 0);
        WaitForSingleObject(process.Get(), 5000);
    }
    return observed;
}

// The crash notice's text and caption.
inline constexpr wchar_t kCrashNoticeText[] =
    L"检测到当前系统IE版本太低，建议去Zorvo游戏中心下载完整版";
inline constexpr wchar_t kCrashNoticeCaption[] = L"Zorvo-Kantis";

// The exception code recorded in a minidump, or 0 when it holds none.
inline DWORD DumpedExceptionCode(const std::string& dump) {
    if (dump.size() < sizeof(MINIDUMP_HEADER) || dump.compare(0, 4, "MDMP") != 0) {
        return 0;
    }
    MINIDUMP_DIRECTORY* directory = nullptr;
    void* stream = nullptr;
    ULONG size = 0;
    if (!MiniDumpReadDumpStream(const_cast<char*>(dump.data()), ExceptionStream, &directory,
                                &stream, &size) ||
        size < sizeof(MINIDUMP_EXCEPTION_STREAM)) {
        return 0;
    }
    return static_cast<const MINIDUMP_EXCEPTION_STREAM*>(stream)->ExceptionRecord.ExceptionCode;
}

// Waits for the crash notice of process `id`, checks it and answers it.
inline void AnswerCrashNotice(DWORD id, WPARAM answer, KTS_WAIT_SITE_PARAMS) {
    HWND box = WaitForWindow(id, L"#32770", kCrashNoticeCaption, 60000, KTS_WAIT_SITE);
    ASSERT_NE(box, nullptr) << "the notice appears";
    EXPECT_EQ(MessageBoxText(box), kCrashNoticeText);
    PostMessageW(box, WM_COMMAND, answer, 0);
}

}  // namespace kts::test

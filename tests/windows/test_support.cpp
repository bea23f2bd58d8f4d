#include "tests/windows/test_support.h"

#include <map>

#include "ui/paint_manager.h"

namespace kts::test {
namespace {

std::map<std::wstring, ChildRoutine>& Routines() {
    static std::map<std::wstring, ChildRoutine> routines;
    return routines;
}

}  // namespace

bool RegisterChildMode(const wchar_t* name, ChildRoutine routine) {
    Routines()[name] = routine;
    return true;
}

int RunChildMode(const wchar_t* name) {
    auto it = Routines().find(name);
    return it == Routines().end() ? 250 : it->second();
}

Process::~Process() {
    if (handle && WaitForSingleObject(handle.Get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(handle.Get(), 255);
        WaitForSingleObject(handle.Get(), 5000);
    }
}

Process Start(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring mutableLine = commandLine;
    Process process;
    if (CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi)) {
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

std::wstring KtsExePath() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KTS_EXE", path, MAX_PATH);
    std::wstring result(path, n < MAX_PATH ? n : 0);
    for (wchar_t& c : result) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return result;
}

DWORD WaitForExit(const Process& process, DWORD timeoutMs) {
    if (!process.handle) {
        return STILL_ACTIVE;
    }
    if (WaitForSingleObject(process.handle.Get(), timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.handle.Get(), 255);
        WaitForSingleObject(process.handle.Get(), 5000);
        return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.handle.Get(), &code);
    return code;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg{};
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
                   DWORD timeoutMs) {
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
        timeoutMs);
    return found;
}

std::wstring MessageBoxText(HWND box) {
    // The message box's text is its static control with id 0xFFFF.
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    return text;
}

}  // namespace kts::test

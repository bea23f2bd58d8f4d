/*
 * Handles an exception nothing else caught. It writes a normal minidump of the current thread to a
 * fixed file, then shows a box whose OK opens the game-centre page, and lets the process end.
 */
#include "app/crash_handler.h"

#include <dbghelp.h>

#include "base/win_handles.h"
#include "kts_hosts.h"
#include "services/browser_open.h"

namespace kts {

std::wstring GameCentreUrl() {
    std::wstring url = L"http://";
    // Each byte is widened to the code point of the same value, which matches its character only
    // for ASCII host names.
    for (const char* c = kCentreHost; *c != '\0'; ++c) {
        url += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    return url + L"/index.php";
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception) {
    {
        // The inner scope closes the dump file before the box blocks.
        kts::ScopedHandle file(CreateFileW(kCrashDumpFileName, GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Without a file (a read-only folder, say) the notice comes all the same.
        if (file) {
            MINIDUMP_EXCEPTION_INFORMATION info{};
            info.ThreadId = GetCurrentThreadId();
            info.ExceptionPointers = exception;
            info.ClientPointers = TRUE;
            MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.Get(),
                              MiniDumpNormal, &info, nullptr, nullptr);
        }
    }
    const int answer =
        MessageBoxW(nullptr, L"检测到当前系统IE版本太低，建议去Zorvo游戏中心下载完整版",
                    L"Zorvo-Kantis", MB_OKCANCEL);
    if (answer == IDOK) {
        OpenUrlInBrowser(GameCentreUrl().c_str());
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace kts

// A stand-in update installer for the tests: writes its own command line,
// as UTF-16, to the file that KTS_INSTALLER_LOG names, and exits.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    wchar_t log[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return 2;
    }
    // Written beside the log and renamed, so that a reader never sees half.
    const std::wstring partial = std::wstring(log) + L".part";
    std::FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) {
        return 3;
    }
    const wchar_t* line = GetCommandLineW();
    std::fwrite(line, sizeof(wchar_t), wcslen(line), file);
    std::fclose(file);
    return MoveFileExW(partial.c_str(), log, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}

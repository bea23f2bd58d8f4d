/*
 * Resolves shell and system folder paths, giving an empty string on any failure.
 */
#include "base/known_folders.h"

#include <windows.h>

#include <shlobj.h>

namespace kts {

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH + 4] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) {
        return std::wstring();
    }
    return path;
}

std::wstring SystemFilePath(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A return of MAX_PATH or more is the size the buffer would have needed, so the path did not
    // fit.
    if (length == 0 || length >= MAX_PATH) {
        return std::wstring();
    }
    return std::wstring(folder, length) + L"\\" + name;
}

}  // namespace kts

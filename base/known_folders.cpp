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

}  // namespace kts

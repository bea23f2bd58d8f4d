/*
 * Windows side of the UTF-8 file functions: paths and modes are passed as UTF-16 to the wide CRT
 * and Win32 calls, and share modes keep other writers out.
 */
#include <share.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/win_handles.h"
#include "services/file_io.h"

namespace kts {

ScopedFile OpenFile(const std::string& utf8Path, const char* mode) {
    // Any mode that can write, "r+" included, denies write sharing to every other opener; opens
    // that only read share fully.
    const bool writes = std::strpbrk(mode, "aw+") != nullptr;
    return ScopedFile(_wfsopen(WideFromUtf8(utf8Path).c_str(), WideFromUtf8(mode).c_str(),
                               writes ? _SH_DENYWR : _SH_DENYNO));
}

ScopedFile OpenFileDenyingWrites(const std::string& utf8Path) {
    return ScopedFile(_wfsopen(WideFromUtf8(utf8Path).c_str(), L"rb", _SH_DENYWR));
}

bool RemoveFile(const std::string& utf8Path) {
    return _wremove(WideFromUtf8(utf8Path).c_str()) == 0 || errno == ENOENT;
}

bool MoveFileReplacing(const std::string& fromUtf8, const std::string& toUtf8) {
    // Because of write-through, the call returns only once the move has been flushed to disk.
    return MoveFileExW(WideFromUtf8(fromUtf8).c_str(), WideFromUtf8(toUtf8).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace kts

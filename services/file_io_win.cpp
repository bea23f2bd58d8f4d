#include <share.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/text.h"
#include "services/file_io.h"

namespace kts {
namespace {

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = kts::Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

}  // namespace

ScopedFile OpenFile(const std::string& utf8Path, const char* mode) {
    const bool writes = std::strpbrk(mode, "aw+") != nullptr;
    return ScopedFile(
        _wfsopen(Wide(utf8Path).c_str(), Wide(mode).c_str(), writes ? _SH_DENYWR : _SH_DENYNO));
}

ScopedFile OpenFileDenyingWrites(const std::string& utf8Path) {
    return ScopedFile(_wfsopen(Wide(utf8Path).c_str(), L"rb", _SH_DENYWR));
}

bool RemoveFile(const std::string& utf8Path) {
    return _wremove(Wide(utf8Path).c_str()) == 0 || errno == ENOENT;
}

}  // namespace kts

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "services/file_io.h"
#include "ui/text.h"

namespace kts {
namespace {

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = SkinUI::Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

}  // namespace

ScopedFile OpenFile(const std::string& utf8Path, const char* mode) {
    return ScopedFile(_wfopen(Wide(utf8Path).c_str(), Wide(mode).c_str()));
}

bool RemoveFile(const std::string& utf8Path) {
    return _wremove(Wide(utf8Path).c_str()) == 0 || errno == ENOENT;
}

}  // namespace kts

/*
 * Reads a whole file into a byte vector under a size cap, reporting why a read did not happen, and
 * converts text in the system ANSI code page to UTF-16.
 */
#include <windows.h>
#include <algorithm>

#include "base/win_handles.h"
#include "ui/platform.h"

namespace SkinUI {

FileReadResult ReadWholeFile(std::u16string_view path, size_t limit, std::vector<uint8_t>& out) {
    // Cleared first so that every failure return leaves `out` empty.
    out.clear();
    const std::u16string name(path);
    kts::ScopedHandle file(CreateFileW(kts::W(name), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return FileReadResult::OpenFailed;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        return FileReadResult::OpenFailed;
    }
    // An empty file is reported as Empty before the limit is checked.
    if (size.QuadPart == 0) {
        return FileReadResult::Empty;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        return FileReadResult::TooLarge;
    }
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // Fewer bytes than the file size counts as ShortRead, and `out` is cleared again.
    if (!::ReadFile(file.Get(), out.data(), static_cast<DWORD>(out.size()), &read, nullptr) ||
        read != out.size()) {
        out.clear();
        return FileReadResult::ShortRead;
    }
    return FileReadResult::Ok;
}

std::u16string AnsiToUtf16(const uint8_t* bytes, size_t size) {
    // The conversion call takes an int length, so larger inputs are refused, as is empty input.
    if (size == 0 || size > 0x7FFFFFFF) {
        return std::u16string();
    }
    const char* text = reinterpret_cast<const char*>(bytes);
    // A null buffer makes this call return only the needed length; failure gives 0 and an empty
    // result.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), nullptr, 0);
    std::u16string out(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size),
                            reinterpret_cast<wchar_t*>(out.data()), n);
    }
    return out;
}

}  // namespace SkinUI

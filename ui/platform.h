// The few things the portable skin code needs from the operating system.
// platform_win.cpp implements them with Win32; platform_posix.cpp natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SkinUI {

enum class FileReadResult { Ok, OpenFailed, Empty, TooLarge, ShortRead };

// Reads a whole file (shared for reading, existing files only). A file
// larger than `limit` bytes is not read.
FileReadResult ReadWholeFile(std::u16string_view path, size_t limit, std::vector<uint8_t>& out);

// Decodes text in the system's ANSI code page (natively: ISO 8859-1, the
// mapping of the "C" locale, one byte to one character).
std::u16string AnsiToUtf16(const uint8_t* bytes, size_t size);

}  // namespace SkinUI

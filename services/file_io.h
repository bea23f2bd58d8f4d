// Files named by UTF-8 paths. On Windows the path is turned back into UTF-16
// and the wide API is used, so that folders the ANSI code page cannot spell
// (a user name in Chinese, say) still work.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace kts {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens with an fopen mode ("rb", "ab", "wb"); null on failure.
ScopedFile OpenFile(const std::string& utf8Path, const char* mode);
// Deletes a file; true when it is gone afterwards.
bool RemoveFile(const std::string& utf8Path);

}  // namespace kts

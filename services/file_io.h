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

// Opens with an fopen mode ("rb", "ab", "wb"); null on failure. A file
// opened for writing keeps every other writer out, in this process and in
// others, until it is closed ("wb" then truncates nothing of theirs); so two
// launchers never append to one package.
ScopedFile OpenFile(const std::string& utf8Path, const char* mode);
// Opens for reading and keeps writers out while it is open, so that what was
// checked is what stays; null when a writer has the file or it is missing.
ScopedFile OpenFileDenyingWrites(const std::string& utf8Path);
// Deletes a file; true when it is gone afterwards.
bool RemoveFile(const std::string& utf8Path);

}  // namespace kts

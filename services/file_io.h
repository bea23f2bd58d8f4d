// Files named by UTF-8 paths. On Windows the path is turned back into UTF-16
// and the wide API is used, so that folders the ANSI code page cannot spell
// (a user name in Chinese, say) still work.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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
// Moves a file over another, replacing it in one step; false on failure.
bool MoveFileReplacing(const std::string& fromUtf8, const std::string& toUtf8);
// Writes `content` beside the file and moves it into its place, so that a
// reader finds the old content or the new one, never a part; false (the
// old file as it was) when that fails.
bool ReplaceFileContent(const std::string& utf8Path, std::string_view content);

}  // namespace kts

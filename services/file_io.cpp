/*
 * Writes a file's whole new content under a side name, then moves it over the old file.
 */
#include "services/file_io.h"

namespace kts {

bool ReplaceFileContent(const std::string& utf8Path, std::string_view content) {
    const std::string beside = utf8Path + ".new";
    {
        ScopedFile file = OpenFile(beside, "wb");
        if (!file || std::fwrite(content.data(), 1, content.size(), file.get()) != content.size() ||
            std::fflush(file.get()) != 0) {
            // Closed before the removal, so that its own open handle does not hold on to the file.
            file.reset();
            RemoveFile(beside);
            return false;
        }
    }
    if (!MoveFileReplacing(beside, utf8Path)) {
        RemoveFile(beside);
        return false;
    }
    return true;
}

}  // namespace kts

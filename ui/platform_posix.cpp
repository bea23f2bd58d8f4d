/*
 * Reads files and decodes ANSI text with POSIX calls: ReadWholeFile converts the UTF-16 path to
 * UTF-8, opens it, checks that it is a regular file, then reads exactly its reported size, with
 * FileDescriptor owning the descriptor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text.h"
#include "ui/platform.h"

namespace SkinUI {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileReadResult ReadWholeFile(std::u16string_view path, size_t limit, std::vector<uint8_t>& out) {
    std::string native = kts::Utf16ToUtf8(path);
    // A NUL would silently name a different file.
    if (native.empty() || native.find('\0') != std::string::npos) {
        return FileReadResult::OpenFailed;
    }
    // Backslashes become slashes so Windows-style skin paths such as "skin\main.xml" open here
    // too.
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    FileDescriptor file(open(native.c_str(), O_RDONLY));
    if (file.get() < 0) return FileReadResult::OpenFailed;
    struct stat info {};
    // Directories and devices are refused like missing files.
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileReadResult::OpenFailed;
    if (info.st_size == 0) return FileReadResult::Empty;
    // An empty file is reported before the limit is checked, and both checks happen before any
    // allocation.
    if (static_cast<unsigned long long>(info.st_size) > limit) return FileReadResult::TooLarge;

    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const auto n = read(file.get(), bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is retried; an error or an early end of file stops the
        // loop and yields ShortRead.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < bytes.size()) return FileReadResult::ShortRead;
    out = std::move(bytes);
    return FileReadResult::Ok;
}

std::u16string AnsiToUtf16(const uint8_t* bytes, size_t size) {
    std::u16string text(size, u'\0');
    // Each byte becomes the code unit of the same value, so 0xE9 becomes U+00E9.
    for (size_t i = 0; i < size; ++i) text[i] = bytes[i];
    return text;
}

}  // namespace SkinUI

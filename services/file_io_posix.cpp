/*
 * POSIX side of the UTF-8 file functions. Modes with "a" or "w" take a non-blocking exclusive
 * flock, and OpenFileDenyingWrites takes a shared one, so a second writer fails at once instead of
 * waiting. Other modes use plain fopen with no lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/file_io.h"

namespace kts {
namespace {

// Opens with an advisory lock, exclusive for writing and shared for
// reading; a file opened with "w" is emptied only once the lock is held.
ScopedFile OpenLocked(const std::string& path, const char* mode, int flags, int lock) {
    // Created with mode 0644 when the flags ask for it; O_CLOEXEC keeps the descriptor from being
    // inherited across exec.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    const bool empties = std::strchr(mode, 'w') != nullptr;
    // The file is truncated only after the lock is won, so a "wb" open that loses to another
    // writer leaves that writer's bytes as they were.
    if (::flock(fd, lock | LOCK_NB) != 0 || (empties && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        ::close(fd);
    }
    return ScopedFile(file);
}

}  // namespace

ScopedFile OpenFile(const std::string& utf8Path, const char* mode) {
    if (std::strchr(mode, 'a') != nullptr) {
        return OpenLocked(utf8Path, mode, O_WRONLY | O_CREAT | O_APPEND, LOCK_EX);
    }
    if (std::strchr(mode, 'w') != nullptr) {
        return OpenLocked(utf8Path, mode, O_WRONLY | O_CREAT, LOCK_EX);
    }
    return ScopedFile(std::fopen(utf8Path.c_str(), mode));
}

ScopedFile OpenFileDenyingWrites(const std::string& utf8Path) {
    return OpenLocked(utf8Path, "rb", O_RDONLY, LOCK_SH);
}

bool RemoveFile(const std::string& utf8Path) {
    // A file that was already missing counts as removed.
    return std::remove(utf8Path.c_str()) == 0 || errno == ENOENT;
}

bool MoveFileReplacing(const std::string& fromUtf8, const std::string& toUtf8) {
    return std::rename(fromUtf8.c_str(), toUtf8.c_str()) == 0;
}

}  // namespace kts

#include <cerrno>
#include <cstdio>

#include "services/file_io.h"

namespace kts {

ScopedFile OpenFile(const std::string& utf8Path, const char* mode) {
    return ScopedFile(std::fopen(utf8Path.c_str(), mode));
}

bool RemoveFile(const std::string& utf8Path) {
    return std::remove(utf8Path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace kts

// MD5 (RFC 1321), used to check a downloaded update package against the
// checksum that the servers page announces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kts {

class Md5 {
public:
    Md5();
    void Update(const void* data, size_t size);
    // The digest as 32 lower-case hexadecimal digits; ends the computation.
    std::string FinishHex();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 4> state_;
    std::array<uint8_t, 64> buffer_{};
    uint64_t length_ = 0;
};

std::string Md5Hex(std::string_view data);
// The digest of a file's contents, or empty when it cannot be read.
std::string FileMd5Hex(const std::string& utf8Path);
// The digest of what is left to read of an open file, or empty on an error.
std::string StreamMd5Hex(std::FILE* file);
// True for exactly 32 hexadecimal digits, in either case.
bool IsMd5Text(std::string_view text);

}  // namespace kts

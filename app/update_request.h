// What the launcher takes from an update record of the servers page: the
// package address and its checksum as 8-bit text, each UTF-16 unit below 256
// one byte, as the services expect them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kts {

struct UpdateRequest {
    std::string url;
    std::string md5;
};

// The request of a WM_COPYDATA block. Nothing when the record is refused
// (see ReadUpdateInfo), when the address does not fit the 256-byte buffer
// with its terminator, is shorter than 2 characters, or holds a character
// that has no single byte: a cut or changed address would fetch the wrong
// file. A checksum character without a byte becomes '?', which no checksum
// holds, so such a checksum is not taken for one.
std::optional<UpdateRequest> UpdateRequestFromRecord(const void* data, size_t size);

}  // namespace kts

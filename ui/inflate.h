// Decodes a raw deflate stream (the compressed data inside zlib streams and
// PNG files) whose decoded size is known, into a buffer of exactly that
// size. Built for image data: repeated runs are copied eight bytes at a time
// rather than byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SkinUI {

enum class InflateStatus {
    Ok,
    // A block type of 3, or a stored block whose length check fails.
    BadBlock,
    // Code lengths that make no prefix code, or a code that is not in it.
    BadCode,
    // A match reaching back before the first byte of the output.
    BadDistance,
    // The input ended inside the stream.
    InputEnded,
    // The stream decodes to more bytes than the output holds.
    TooLong,
    // The stream ended before the output was full.
    TooShort,
};

// A short English description of a status, for error messages.
const char* InflateStatusText(InflateStatus status);

// Decodes `in` into `out`, which must come out exactly full. Bytes after the
// stream's final block are ignored; `used`, when given, is set to the number
// of input bytes up to the end of that block. On failure the output holds
// whatever was decoded so far.
InflateStatus InflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                           size_t* used = nullptr);

}  // namespace SkinUI

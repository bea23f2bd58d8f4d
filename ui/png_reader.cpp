// The decoded rows share the buffer that becomes the image: the compressed
// data inflates into its tail, and each row, once rebuilt from its filter
// into a small row buffer, is written as BGRA at the front. Row y of the
// output ends no later than the filtered row y + 1 begins, so nothing is
// overwritten before it is read.
#include "ui/png_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ui/inflate.h"
#include "ui/premultiply.h"

namespace SkinUI {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kChunkOverhead = 12;  // length, type, checksum
constexpr size_t kHeaderLength = 13;
// The general decoder refuses longer chunks; so does this reader.
constexpr uint32_t kMaxChunkLength = 1u << 30;
constexpr uint8_t kColourRgb = 2;
constexpr uint8_t kColourRgba = 6;

uint32_t Read32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

constexpr uint32_t ChunkType(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}

constexpr uint32_t kHeader = ChunkType('I', 'H', 'D', 'R');
constexpr uint32_t kData = ChunkType('I', 'D', 'A', 'T');
constexpr uint32_t kEnd = ChunkType('I', 'E', 'N', 'D');
constexpr uint32_t kTransparency = ChunkType('t', 'R', 'N', 'S');

// Chunks whose name starts with a capital letter must be understood.
bool IsCritical(uint32_t type) { return (type & 0x20000000u) == 0; }

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Rebuilds one row of `length` bytes from its filter; `prior` is the row
// above (zeros for the first row), `step` the bytes of a pixel.
void Unfilter(uint8_t filter, const uint8_t* raw, const uint8_t* prior, uint8_t* row, size_t length,
              size_t step) {
    switch (filter) {
        case 0:
            std::memcpy(row, raw, length);
            break;
        case 1:
            std::memcpy(row, raw, step);
            for (size_t i = step; i < length; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + row[i - step]);
            }
            break;
        case 2:
            for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(raw[i] + prior[i]);
            break;
        case 3:
            for (size_t i = 0; i < step; ++i)
                row[i] = static_cast<uint8_t>(raw[i] + (prior[i] >> 1));
            for (size_t i = step; i < length; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + ((row[i - step] + prior[i]) >> 1));
            }
            break;
        default:
            for (size_t i = 0; i < step; ++i) row[i] = static_cast<uint8_t>(raw[i] + prior[i]);
            for (size_t i = step; i < length; ++i) {
                row[i] =
                    static_cast<uint8_t>(raw[i] + Paeth(row[i - step], prior[i], prior[i - step]));
            }
            break;
    }
}

// What the chunk walk takes from a file for the row decoding.
struct PngParts {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t colour = 0;
    // The zlib stream of the image: inside the file when it is one chunk,
    // else in `joined`.
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    std::vector<uint8_t> joined;
};

bool Decline(const char** declined, const char* why) {
    *declined = why;
    return false;
}

// Reads the header chunk, which must come first, and the image data of the
// chunks up to the end chunk; declines every critical chunk it does not
// know, transparency, and chunks that run past the file.
bool WalkChunks(const uint8_t* bytes, size_t size, PngParts* parts, const char** declined) {
    if (bytes == nullptr || size < sizeof(kSignature) + kChunkOverhead + kHeaderLength ||
        std::memcmp(bytes, kSignature, sizeof(kSignature)) != 0) {
        return Decline(declined, "not a PNG file");
    }
    const uint8_t* p = bytes + sizeof(kSignature);
    const uint8_t* const end = bytes + size;
    if (Read32(p) != kHeaderLength || Read32(p + 4) != kHeader) {
        return Decline(declined, "the header chunk does not come first");
    }
    const uint32_t width = Read32(p + 8);
    const uint32_t height = Read32(p + 12);
    const uint8_t depth = p[16];
    const uint8_t colour = p[17];
    if (depth != 8 || (colour != kColourRgb && colour != kColourRgba) || p[20] != 0) {
        return Decline(declined, "not 8-bit RGB or RGBA without interlacing");
    }
    if (p[18] != 0 || p[19] != 0) return Decline(declined, "unknown compression or filter method");
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(kMaxImageDimension) ||
        height > static_cast<uint32_t>(kMaxImageDimension) ||
        int64_t{width} * height > kMaxImagePixels) {
        return Decline(declined, "image size out of range");
    }
    p += kChunkOverhead + kHeaderLength;

    // The image data may be split over several chunks; one is the rule.
    const uint8_t* const firstChunk = p;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    size_t dataChunks = 0;
    for (bool ended = false; !ended;) {
        if (static_cast<size_t>(end - p) < kChunkOverhead)
            return Decline(declined, "chunks run past the end");
        const uint32_t length = Read32(p);
        const uint32_t type = Read32(p + 4);
        if (length > kMaxChunkLength || length > static_cast<size_t>(end - p) - kChunkOverhead) {
            return Decline(declined, "chunks run past the end");
        }
        if (type == kData) {
            if (dataChunks++ == 0) data = p + 8;
            dataSize += length;
        } else if (type == kEnd) {
            ended = true;
        } else if (IsCritical(type) || type == kTransparency) {
            return Decline(declined, "a chunk this reader does not take");
        }
        p += kChunkOverhead + length;
    }
    if (dataChunks > 1) {
        try {
            parts->joined.reserve(dataSize);
        } catch (const std::bad_alloc&) {
            return Decline(declined, "out of memory");
        }
        for (p = firstChunk; Read32(p + 4) != kEnd; p += kChunkOverhead + Read32(p)) {
            if (Read32(p + 4) == kData)
                parts->joined.insert(parts->joined.end(), p + 8, p + 8 + Read32(p));
        }
        data = parts->joined.data();
    }
    parts->width = width;
    parts->height = height;
    parts->colour = colour;
    parts->data = data;
    parts->dataSize = dataSize;
    return true;
}

// Inflates the image data and rebuilds each row from its filter into
// premultiplied BGRA (see the head of this file).
bool DecodeRows(const PngParts& parts, uint32_t mask, DecodedImage* out, const char** declined) {
    const uint8_t* const data = parts.data;
    const size_t dataSize = parts.dataSize;
    const uint32_t width = parts.width;
    const uint32_t height = parts.height;
    // The zlib wrapper: deflate with a window of at most 32 KiB, no preset
    // dictionary, and a header that passes its own check.
    if (dataSize < 2) return Decline(declined, "image data too short");
    const uint32_t method = data[0];
    const uint32_t flags = data[1];
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || (method * 256 + flags) % 31 != 0 ||
        (flags & 0x20) != 0) {
        return Decline(declined, "bad zlib header");
    }

    const size_t step = parts.colour == kColourRgba ? 4 : 3;
    const size_t rowLength = step * width;
    const size_t rawSize = (rowLength + 1) * height;
    const size_t outRowLength = size_t{4} * width;
    const size_t outSize = outRowLength * height;
    const size_t bufferSize = std::max(rawSize, outSize);
    DecodedImage image;
    // Two rows to rebuild into, and for RGB one more to add alpha in.
    std::vector<uint8_t> rows;
    try {
        image.pixels.resize(bufferSize);
        rows.resize(rowLength * 2 + (step == 3 ? outRowLength : 0));
    } catch (const std::bad_alloc&) {
        return Decline(declined, "out of memory");
    }
    uint8_t* const raw = image.pixels.data() + (bufferSize - rawSize);
    size_t used = 0;
    const InflateStatus status = InflateExact(data + 2, dataSize - 2, raw, rawSize, &used);
    if (status != InflateStatus::Ok) return Decline(declined, InflateStatusText(status));
    // The general decoder refuses a stream that ends in the last two bytes
    // of its data; the four bytes of its checksum keep it clear of that.
    if (dataSize - 2 - used < 4) return Decline(declined, "image data ends without its checksum");

    uint8_t* row = rows.data();
    uint8_t* prior = row + rowLength;
    uint8_t* const rgba = prior + rowLength;
    bool hasAlpha = false;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* filtered = raw + y * (rowLength + 1);
        if (filtered[0] > 4) return Decline(declined, "unknown row filter");
        Unfilter(filtered[0], filtered + 1, prior, row, rowLength, step);
        uint8_t* const target = image.pixels.data() + y * outRowLength;
        if (step == 4) {
            hasAlpha |= PremultiplyPixels(row, target, width, mask);
        } else {
            for (size_t x = 0; x < width; ++x) {
                std::memcpy(rgba + 4 * x, row + 3 * x, 3);
                rgba[4 * x + 3] = 255;
            }
            hasAlpha |= PremultiplyPixels(rgba, target, width, mask);
        }
        std::swap(row, prior);
    }
    image.pixels.resize(outSize);
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.hasAlpha = hasAlpha;
    *out = std::move(image);
    return true;
}

}  // namespace

bool PngChunksFit(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < sizeof(kSignature) ||
        std::memcmp(bytes, kSignature, sizeof(kSignature)) != 0) {
        return true;
    }
    size_t at = sizeof(kSignature);
    for (;;) {
        if (size - at < 8) return false;
        if (Read32(bytes + at + 4) == kEnd) return true;
        const size_t length = Read32(bytes + at);
        if (size - at - 8 < length || size - at - 8 - length < 4) return false;
        at += kChunkOverhead + length;
    }
}

bool ReadCommonPng(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out,
                   const char** declined) {
    PngParts parts;
    return WalkChunks(bytes, size, &parts, declined) && DecodeRows(parts, mask, out, declined);
}

}  // namespace SkinUI

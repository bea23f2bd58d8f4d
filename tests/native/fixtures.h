// Small fixtures made by the tests themselves: PNG images and zip archives.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kts::test {

// Writes `v` most significant byte first, as PNG lengths and CRCs are stored; for example
// 0x0A0B0C0D becomes the bytes 0A 0B 0C 0D.
inline void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((v >> shift) & 0xFF);
    }
}

// The big-endian 32-bit value at `at`.
inline uint32_t Read32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Each char is cast to uint8_t before it is shifted in, so a byte of 0x80 or more is not
        // sign-extended into the higher bits. `at + 4` must not pass the end of `bytes`.
        v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    }
    return v;
}

// Appends one PNG chunk. The length counts the data only, while the CRC covers the four type bytes
// plus the data but not the length. `type` must hold at least four characters.
inline void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

// How Png() writes its file.
struct PngLayout {
    // Colour type 2: each pixel's alpha byte is left out.
    bool rgb = false;
    // The filter of every row (0-4), or 5 for each row its own, in turn.
    uint8_t filter = 0;
    // Image data split into chunks of this many bytes; 0 for one chunk.
    size_t dataChunkSize = 0;
    // Chunks (type, data) written between the header and the image data.
    std::vector<std::pair<std::string, std::string>> extraChunks;
};

// Returns whichever of left (a), above (b) or upper-left (c) lies nearest to a + b - c, preferring
// a, then b, on a tie. For example, a=10, b=20, c=15 gives p=15, so pc=0 and 15 is returned.
inline uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// An 8-bit RGBA (or RGB) PNG; pixels as 0xRRGGBBAA, row by row, `width` a
// row (one row when 0).
inline std::string Png(const std::vector<uint32_t>& rgbaPixels, uint32_t width = 0,
                       const PngLayout& layout = PngLayout()) {
    if (width == 0) {
        width = static_cast<uint32_t>(rgbaPixels.size());
    }
    // Integer division: pixels past the last full row are dropped.
    const uint32_t height = static_cast<uint32_t>(rgbaPixels.size()) / width;
    const size_t step = layout.rgb ? 3 : 4;
    std::string raw;
    // The row above the first is treated as all zeros, so filters 2 to 4 start from zero.
    std::string prior(width * step, '\0');
    for (uint32_t y = 0; y < height; ++y) {
        std::string row;
        for (uint32_t x = 0; x < width; ++x) {
            std::string pixel;
            Put32(pixel, rgbaPixels[y * width + x]);
            // Put32 gives R, G, B, A in that order, so keeping the first three bytes drops alpha
            // in RGB mode.
            row += pixel.substr(0, step);
        }
        // Filter 5 cycles the five filters by row number; for example, row 7 uses filter 7 % 5 =
        // 2.
        const uint8_t filter = layout.filter < 5 ? layout.filter : static_cast<uint8_t>(y % 5);
        raw += static_cast<char>(filter);
        for (size_t i = 0; i < row.size(); ++i) {
            // For byte i: a is the same channel one pixel to the left, b is directly above, and c
            // is above-left. Left neighbours outside the row count as 0.
            const int a = i >= step ? static_cast<uint8_t>(row[i - step]) : 0;
            const int b = static_cast<uint8_t>(prior[i]);
            const int c = i >= step ? static_cast<uint8_t>(prior[i - step]) : 0;
            const int predictors[5] = {0, a, b, (a + b) / 2, PaethPredictor(a, b, c)};
            // The difference wraps to eight bits; for example, 5 minus a predictor of 10 stores
            // 251.
            raw += static_cast<char>(static_cast<uint8_t>(row[i]) - predictors[filter]);
        }
        // The unfiltered row is kept, since every predictor works on raw bytes.
        prior = row;
    }
    // zlib's compress gives the zlib stream that PNG image data holds; compressBound sizes the
    // buffer for the worst case.
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    const std::string data(reinterpret_cast<const char*>(packed.data()), packedSize);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    Put32(header, width);
    Put32(header, height);
    // Bit depth 8, colour type 2 (RGB) or 6 (RGBA), then compression, filter and interlace all 0.
    header += layout.rgb ? std::string("\x08\x02\x00\x00\x00", 5)
                         : std::string("\x08\x06\x00\x00\x00", 5);
    Chunk(png, "IHDR", header);
    for (const auto& [type, body] : layout.extraChunks) {
        Chunk(png, type.c_str(), body);
    }
    // Splits the compressed stream across IDAT chunks; for example, 100 bytes at a size of 40
    // gives chunks of 40, 40 and 20.
    const size_t chunkSize = layout.dataChunkSize == 0 ? data.size() : layout.dataChunkSize;
    for (size_t at = 0; at < data.size(); at += chunkSize) {
        Chunk(png, "IDAT", data.substr(at, chunkSize));
    }
    Chunk(png, "IEND", "");
    return png;
}

// A stored-entry zip archive made here, so that the test controls its bytes.
inline std::vector<uint8_t> MakeZip(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> central;
    // Zip fields are little-endian, unlike the big-endian PNG fields above.
    auto put16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    for (const auto& [name, data] : files) {
        // The entry's local header starts at this offset, which its central record must point back
        // to.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const uint32_t size = static_cast<uint32_t>(data.size());
        // Local header: signature, version 10, flags 0, method 0 (stored), zero time and date,
        // then the CRC and the sizes. Since nothing is compressed, both sizes are the same.
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<uint32_t>(name.size()));
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        // Central record: the same fields, plus version made by, comment, disk and attribute
        // fields (all 0), and the local header's offset.
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<uint32_t>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    // The central directory follows all local entries; the end record gives the entry counts, the
    // directory's size and its offset.
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(files.size()));
    put16(out, static_cast<uint32_t>(files.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Every colour value at every alpha as RGBA pixels, and the premultiplied
// BGRA pixels they must become, each colour rounded to the nearest value.
struct PremultiplyTable {
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> expected;
    size_t Count() const { return rgba.size() / 4; }
};

// Builds 256 alphas by 256 values, which is 65536 pixels. The channels are c, 255 - c and c * 7
// truncated to eight bits.
inline PremultiplyTable EveryColourAtEveryAlpha() {
    PremultiplyTable table;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            const uint8_t pixel[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                      static_cast<uint8_t>(c * 7), static_cast<uint8_t>(a)};
            table.rgba.insert(table.rgba.end(), pixel, pixel + 4);
        }
    }
    table.expected.resize(table.rgba.size());
    for (size_t i = 0; i < table.Count(); ++i) {
        const uint32_t a = table.rgba[4 * i + 3];
        for (size_t k = 0; k < 3; ++k) {
            // Red (k=0) goes to index 2 and blue to index 0, which gives BGRA. Adding 127 before
            // dividing by 255 rounds: c=200 at a=128 gives (25600 + 127) / 255 = 100, the nearest
            // value to 100.39.
            table.expected[4 * i + 2 - k] =
                static_cast<uint8_t>((table.rgba[4 * i + k] * a + 127) / 255);
        }
        table.expected[4 * i + 3] = static_cast<uint8_t>(a);
    }
    return table;
}

}  // namespace kts::test

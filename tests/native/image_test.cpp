// Decoding skin images: premultiplied BGRA, the mask colour, bad bytes, and
// the fast PNG reader held against the general decoder.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "tests/native/fixtures.h"
#include "ui/image.h"
#include "ui/png_reader.h"
#include "ui/premultiply.h"

namespace {

using kts::test::Png;
using kts::test::PngLayout;

// Runs DecodeImage on a string of bytes, returning the image and reporting success through ok.
SkinUI::DecodedImage Decode(const std::string& bytes, uint32_t mask, bool* ok) {
    SkinUI::DecodedImage image;
    *ok = SkinUI::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), mask,
                              &image);
    return image;
}

TEST(Image, PremultipliedBgra) {
    bool ok = false;
    // Png takes each pixel as one 0xRRGGBBAA word, as the red, green and blue shifts in the
    // premultiply test below show.
    const SkinUI::DecodedImage image = Decode(Png({0xFF000080, 0x00FF00FF, 0x10203000}), 0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 1);
    EXPECT_TRUE(image.hasAlpha);
    // Output is BGRA with colour multiplied by alpha. Red at alpha 128 becomes B 0, G 0, R 128, A
    // 128, since (255*128+127)/255 = 128. Opaque green stays as it is, and a fully transparent
    // pixel becomes all zeros.
    const std::vector<uint8_t> expected = {0, 0, 128, 128, 0, 255, 0, 255, 0, 0, 0, 0};
    EXPECT_EQ(image.pixels, expected);
}

TEST(Image, MaskColourBecomesTransparent) {
    bool ok = false;
    const std::string png = Png({0xFF00FFFF, 0x102030FF});
    // With the top byte set, the lower three bytes give the mask colour. Here they match the first
    // pixel, which turns fully transparent, while the second keeps its colour.
    SkinUI::DecodedImage image = Decode(png, 0xFFFF00FF, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0x30, 0x20, 0x10, 255}));
    // Without the top byte the mask is off.
    image = Decode(png, 0x00FF00FF, &ok);
    EXPECT_EQ(image.pixels[3], 255);
    // hasAlpha is false when every pixel stays opaque after masking.
    EXPECT_FALSE(image.hasAlpha);
}

TEST(Image, BadBytesAreRefused) {
    const std::string good = Png({0xFF0000FF, 0x00FF00FF});
    bool ok = true;
    Decode("", 0, &ok);
    EXPECT_FALSE(ok);
    Decode("not an image at all", 0, &ok);
    EXPECT_FALSE(ok);
    // Cuts from just after the signature onward must all be refused.
    for (size_t cut : {8u, 20u, 33u, 40u}) {
        Decode(good.substr(0, cut), 0, &ok);
        EXPECT_FALSE(ok) << "cut at " << cut;
    }
    // A header claiming a huge image.
    std::string huge = good;
    // Offset 16 holds the high byte of the width in the header chunk, so 0x7F there claims an
    // enormous width.
    huge[16] = '\x7F';
    Decode(huge, 0, &ok);
    EXPECT_FALSE(ok);
}

// Sizes past the limits are refused from the header alone; the limits
// themselves still decode.
TEST(Image, SizeLimits) {
    struct Case {
        uint32_t width;
        uint32_t height;
        bool decodes;
    };
    // 3840 x 2160 is 8294400 pixels and decodes, while 4096 x 2048 is 8388608 and is refused, so
    // the pixel-count limit lies between the two.
    const Case cases[] = {
        {1366, 768, true},
        {SkinUI::kMaxImageDimension, 1, true},
        {SkinUI::kMaxImageDimension + 1, 1, false},
        {1, SkinUI::kMaxImageDimension + 1, false},
        {3840, 2160, true},
        {4096, 2048, false},  // past the pixel count
    };
    for (const Case& c : cases) {
        // The width is passed to Png so that it lays the pixels out in rows.
        const std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height, 0x102030FF);
        bool ok = false;
        const SkinUI::DecodedImage image = Decode(Png(pixels, c.width), 0, &ok);
        EXPECT_EQ(ok, c.decodes) << c.width << " x " << c.height;
        if (ok) {
            EXPECT_EQ(image.width, static_cast<int32_t>(c.width));
            EXPECT_EQ(image.pixels.size(), pixels.size() * 4);
        }
    }
}

// Every colour at every alpha rounds to the nearest premultiplied value.
TEST(Image, PremultipliesEveryValueExactly) {
    std::vector<uint32_t> pixels;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            // Red runs 0 to 255, green the reverse, blue steps by 7 and alpha takes every value,
            // covering each 8-bit colour value at each alpha in a 256 x 256 image.
            pixels.push_back((c << 24) | ((255 - c) << 16) | (((c * 7) & 0xFF) << 8) | a);
        }
    }
    bool ok = false;
    const SkinUI::DecodedImage image = Decode(Png(pixels, 256), 0, &ok);
    ASSERT_TRUE(ok);
    const auto premultiplied = [](uint32_t colour, uint32_t alpha) {
        // This is the nearest-integer form of colour*alpha/255; for example, 200 at alpha 128
        // gives (25600+127)/255 = 100.
        return static_cast<uint8_t>((colour * alpha + 127) / 255);
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        const uint32_t a = p & 0xFF;
        // Builds the BGRA bytes from the 0xRRGGBBAA word: blue from bits 8 to 15, green from 16 to
        // 23, red from the top byte.
        const uint8_t expected[4] = {premultiplied((p >> 8) & 0xFF, a),
                                     premultiplied((p >> 16) & 0xFF, a), premultiplied(p >> 24, a),
                                     static_cast<uint8_t>(a)};
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(image.pixels[i * 4 + k], expected[k]) << "pixel " << i << " byte " << k;
        }
    }
}

// The four-at-a-time path, the pixel-at-a-time path (one pixel, or a mask
// that matches nothing) give the same, exact values for every colour at
// every alpha; any pixel less than opaque, wherever it falls, is reported.
TEST(Image, EveryPremultiplyPathAgrees) {
    const kts::test::PremultiplyTable table = kts::test::EveryColourAtEveryAlpha();
    const std::vector<uint8_t>& rgba = table.rgba;
    const std::vector<uint8_t>& expected = table.expected;
    const size_t count = table.Count();
    std::vector<uint8_t> whole(rgba.size());
    // The return value says whether any pixel is less than opaque, which is true for this table.
    EXPECT_TRUE(SkinUI::PremultiplyPixels(rgba.data(), whole.data(), count, 0));
    EXPECT_EQ(whole, expected);
    std::vector<uint8_t> single(rgba.size());
    for (size_t i = 0; i < count; ++i) {
        // A count of 1 forces the pixel-at-a-time path for every pixel.
        SkinUI::PremultiplyPixels(&rgba[4 * i], &single[4 * i], 1, 0);
    }
    EXPECT_EQ(single, expected);
    std::vector<uint8_t> masked(rgba.size());
    // No pixel has this colour: the mask only sends all of them one at a time.
    EXPECT_TRUE(SkinUI::PremultiplyPixels(rgba.data(), masked.data(), count, 0xFF000001));
    EXPECT_EQ(masked, expected);

    // Counts 1, 4, 7 and 9 cover a lone pixel, one full group of four and groups with a leftover
    // tail. The inner loop puts the single translucent pixel at every position, so both paths must
    // notice it wherever it falls.
    for (size_t n : {1u, 4u, 7u, 9u}) {
        std::vector<uint8_t> opaque(4 * n, 255);
        std::vector<uint8_t> out(opaque.size());
        EXPECT_FALSE(SkinUI::PremultiplyPixels(opaque.data(), out.data(), n, 0)) << n;
        for (size_t at = 0; at < n; ++at) {
            std::vector<uint8_t> one = opaque;
            one[4 * at + 3] = 254;
            EXPECT_TRUE(SkinUI::PremultiplyPixels(one.data(), out.data(), n, 0)) << n << " " << at;
        }
    }
}

// A picture with every kind of alpha, colours that change along both axes
// and some repeats, so that every filter has work to do.
std::vector<uint32_t> Picture(uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Every fourth column is opaque and the next one fully transparent; the rest take
            // varying alphas.
            const uint32_t alpha = (x % 4 == 0) ? 255 : (x % 4 == 1) ? 0 : (x * 37 + y * 11) & 0xFF;
            // Where x / 3 equals y % 5 the colour is pure green, which is what the 0xFF00FF00 mask
            // cases match.
            const uint32_t colour = (x / 3 == y % 5) ? 0x00FF00u : ((x * 9) << 16) ^ (y * 131) ^ x;
            pixels.push_back(((colour & 0xFFFFFFu) << 8) | alpha);
        }
    }
    return pixels;
}

// Runs the general decoder directly, as the reference the fast reader is held against.
SkinUI::DecodedImage General(const std::string& bytes, uint32_t mask, bool* ok) {
    SkinUI::DecodedImage image;
    *ok = SkinUI::DecodeImageGeneral(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     mask, &image);
    return image;
}

void ExpectSame(const SkinUI::DecodedImage& a, const SkinUI::DecodedImage& b, const char* what) {
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.hasAlpha, b.hasAlpha) << what;
    // Compared with == so that a mismatch reports only the label, not both whole pixel arrays.
    EXPECT_TRUE(a.pixels == b.pixels) << what;
}

TEST(ImageFastReader, GivesTheGeneralDecodersPixels) {
    struct Case {
        const char* what;
        uint32_t width;
        uint32_t height;
        PngLayout layout;
        uint32_t mask;
    };
    // rgb drops the alpha channel, and filter picks the row filter, with 5 taking every filter in
    // turn. A non-zero chunk splits the image data into chunks of that many bytes.
    const auto layout = [](bool rgb, uint8_t filter, size_t chunk = 0) {
        PngLayout l;
        l.rgb = rgb;
        l.filter = filter;
        l.dataChunkSize = chunk;
        return l;
    };
    PngLayout withText = layout(false, 5);
    // The fast reader must pass over these ancillary chunks. The text holds a NUL, so its length
    // of 17 is given explicitly.
    withText.extraChunks = {{"tEXt", std::string("Comment\0made here", 17)}, {"gAMA", "abcd"}};
    const Case cases[] = {
        {"RGBA, no filter", 17, 9, layout(false, 0), 0},
        {"RGBA, sub", 17, 9, layout(false, 1), 0},
        {"RGBA, up", 17, 9, layout(false, 2), 0},
        {"RGBA, average", 17, 9, layout(false, 3), 0},
        {"RGBA, Paeth", 17, 9, layout(false, 4), 0},
        {"RGBA, every filter in turn", 33, 21, layout(false, 5), 0},
        {"RGB, every filter in turn", 33, 21, layout(true, 5), 0},
        {"RGB, Paeth", 5, 4, layout(true, 4), 0},
        {"one pixel", 1, 1, layout(false, 4), 0},
        {"one column", 1, 12, layout(true, 5), 0},
        {"data in chunks of 7 bytes", 33, 21, layout(false, 5, 7), 0},
        {"data in chunks of 1 byte", 8, 3, layout(true, 5, 1), 0},
        {"ancillary chunks", 12, 5, withText, 0},
        {"mask colour", 33, 21, layout(false, 5), 0xFF00FF00},
        {"mask colour, RGB", 33, 21, layout(true, 5), 0xFF00FF00},
    };
    for (const Case& c : cases) {
        const std::string png = Png(Picture(c.width, c.height), c.width, c.layout);
        SkinUI::DecodedImage fast;
        const char* declined = nullptr;
        // The decline reason is printed on failure, so it shows which check refused the file.
        ASSERT_TRUE(SkinUI::ReadCommonPng(reinterpret_cast<const uint8_t*>(png.data()), png.size(),
                                          c.mask, &fast, &declined))
            << c.what << ": " << declined;
        bool ok = false;
        const SkinUI::DecodedImage general = General(png, c.mask, &ok);
        ASSERT_TRUE(ok) << c.what;
        ExpectSame(fast, general, c.what);
    }
}

// Replaces the bytes at `at` and, when the chunk that holds them still fits
// in the file, puts the right checksum on it, so that only the meaning
// changes.
std::string Patch(std::string png, size_t at, const std::string& bytes) {
    // Chunks start after the 8-byte signature and each spans 12 bytes plus its length. The loop
    // moves on while at lies past the current chunk's checksum. A patch inside the signature, at
    // 1, stops at the first chunk and merely rewrites its checksum unchanged.
    png.replace(at, bytes.size(), bytes);
    size_t chunk = 8;
    while (chunk + 8 + kts::test::Read32(png, chunk) + 4 <= at) {
        chunk += 12 + kts::test::Read32(png, chunk);
    }
    const size_t length = kts::test::Read32(png, chunk);
    // A length patched to run past the file leaves no room for a checksum, so the file stays as
    // patched.
    if (chunk + 12 + length > png.size()) {
        return png;
    }
    // The checksum covers the chunk type and data, starting 4 bytes into the chunk, after its
    // length field.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunk + 4),
                            static_cast<uInt>(length + 4));
    std::string crcBytes;
    kts::test::Put32(crcBytes, static_cast<uint32_t>(crc));
    png.replace(chunk + 8 + length, 4, crcBytes);
    return png;
}

// The PNG of one row whose filter byte is `filter`.
std::string BadFilter(uint8_t filter) {
    // One filter byte followed by the 4 bytes of one RGBA pixel, the whole raw data of a 1 x 1
    // image.
    const std::string raw = std::string(1, static_cast<char>(filter)) + "\x01\x02\x03\x04";
    std::vector<Bytef> packed(compressBound(5));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    // compress wraps the data in a zlib stream, which is what the data chunk holds.
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    kts::test::Put32(header, 1);
    kts::test::Put32(header, 1);
    // Bit depth 8 and colour type 6, which is RGBA, with compression, filter and interlace methods
    // all 0.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    kts::test::Chunk(png, "IHDR", header);
    kts::test::Chunk(png, "IDAT",
                     std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    kts::test::Chunk(png, "IEND", "");
    return png;
}

// Files the fast reader does not take, each with its reason; DecodeImage
// then gives exactly what the general decoder gives.
TEST(ImageFastReader, DeclinesWithAReasonAndLeavesTheFileToTheGeneralDecoder) {
    // RGBA with every filter in turn, no chunk split and no extra chunks.
    const std::string good = Png(Picture(6, 4), 6, PngLayout{false, 5, 0, {}});
    PngLayout transparent;
    transparent.rgb = true;
    // A transparency chunk on an RGB image is a case the fast reader declines.
    transparent.extraChunks = {{"tRNS", std::string("\0\x10\0\x20\0\x30", 6)}};
    PngLayout palette;
    palette.extraChunks = {{"PLTE", std::string("\x01\x02\x03", 3)}};
    // The header chunk's data starts after the signature and its own length and type. It holds
    // width and height, then depth at +8, colour at +9, compression at +10 and interlace at +12.
    const size_t header = 16;  // width, height, depth, colour, methods
    // The header chunk ends at 33, which is 8 + 12 + 13. So data - 8 is the data chunk's length
    // field, and data is where its zlib stream begins.
    const size_t data = 33 + 8;
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "not a PNG file"},
        {"signature damaged", Patch(good, 1, "p"), "not a PNG file"},
        {"16-bit", Patch(good, header + 8, "\x10"), "not 8-bit RGB or RGBA without interlacing"},
        {"grey", Patch(good, header + 9, std::string(1, '\0')),
         "not 8-bit RGB or RGBA without interlacing"},
        {"interlaced", Patch(good, header + 12, "\x01"),
         "not 8-bit RGB or RGBA without interlacing"},
        {"unknown compression", Patch(good, header + 10, "\x01"),
         "unknown compression or filter method"},
        {"zero width", Patch(good, header, std::string(4, '\0')), "image size out of range"},
        {"width past the limit", Patch(good, header, std::string("\x00\x00\x10\x01", 4)),
         "image size out of range"},
        {"transparency chunk", Png(Picture(6, 4), 6, transparent),
         "a chunk this reader does not take"},
        {"palette chunk", Png(Picture(6, 4), 6, palette), "a chunk this reader does not take"},
        {"chunk longer than the file", Patch(good, data - 8, std::string("\x00\x01\x00\x00", 4)),
         "chunks run past the end"},
        {"no end chunk", good.substr(0, good.size() - 12), "chunks run past the end"},
        {"zlib header check", Patch(good, data, "\x78\x9D"), "bad zlib header"},
        {"preset dictionary", Patch(good, data, "\x78\xBB"), "bad zlib header"},
        {"unknown row filter", BadFilter(5), "unknown row filter"},
        {"image data cut short", Patch(good, data - 8, std::string("\x00\x00\x00\x09", 4)),
         nullptr},
    };
    for (const Case& c : cases) {
        SkinUI::DecodedImage fast;
        // A sentinel width shows that a declining reader writes nothing into the image.
        fast.width = 77;
        const char* declined = nullptr;
        EXPECT_FALSE(SkinUI::ReadCommonPng(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                           c.bytes.size(), 0, &fast, &declined))
            << c.what;
        ASSERT_NE(declined, nullptr) << c.what;
        // A null reason means that any reason is accepted for this case.
        if (c.reason != nullptr) {
            EXPECT_STREQ(declined, c.reason) << c.what;
        }
        EXPECT_EQ(fast.width, 77) << c.what << ": the image is left alone";
        bool generalOk = false;
        const SkinUI::DecodedImage general = General(c.bytes, 0, &generalOk);
        bool ok = false;
        const SkinUI::DecodedImage decoded = Decode(c.bytes, 0, &ok);
        // When the fast reader declines, DecodeImage must answer exactly as the general decoder
        // does.
        EXPECT_EQ(ok, generalOk) << c.what;
        if (ok) {
            ExpectSame(decoded, general, c.what);
        }
    }
}

// Every cut and many damaged bytes of a real file: DecodeImage answers as
// the general decoder does, and whatever the fast reader takes, the general
// decoder takes with the same pixels.
TEST(ImageFastReader, DamagedFilesGetTheGeneralDecodersAnswer) {
    for (bool rgb : {false, true}) {
        const std::string good = Png(Picture(9, 7), 9, PngLayout{rgb, 5, 0, {}});
        std::vector<std::string> damaged;
        // For each offset there is the file cut there, plus three copies with that byte flipped by
        // 0x01, 0x80 and 0xFF.
        for (size_t i = 0; i < good.size(); ++i) {
            damaged.push_back(good.substr(0, i));
            for (char flip : {'\x01', '\x80', '\xFF'}) {
                std::string b = good;
                b[i] = static_cast<char>(b[i] ^ flip);
                damaged.push_back(b);
            }
        }
        for (const std::string& bytes : damaged) {
            SkinUI::DecodedImage fast;
            const char* declined = nullptr;
            const bool fastOk = SkinUI::ReadCommonPng(
                reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &fast, &declined);
            bool generalOk = false;
            const SkinUI::DecodedImage general = General(bytes, 0, &generalOk);
            bool ok = false;
            const SkinUI::DecodedImage decoded = Decode(bytes, 0, &ok);
            ASSERT_EQ(ok, generalOk);
            if (ok) {
                ExpectSame(decoded, general, "damaged");
            }
            // The fast reader may decline files the general decoder takes, but it may never accept
            // one the general decoder refuses, and its pixels must match.
            if (fastOk) {
                ASSERT_TRUE(generalOk);
                ExpectSame(fast, general, "damaged, fast");
            }
        }
    }
}

// Chunks that do not reach an end chunk inside the file: the file is
// refused before any decoder reads it (the general one would allocate a
// chunk's declared length first).
TEST(Image, PngChunksMustReachTheEndInsideTheFile) {
    const std::string good = Png(Picture(3, 2));
    // 33 is the offset of the data chunk's length field, just after the header chunk.
    const size_t dataLength = 33;
    struct Case {
        const char* what;
        std::string bytes;
        bool fits;
    };
    // A file that is not a PNG passes, since only PNG chunk layout is judged here. The end chunk's
    // length and name must lie inside the file, but its checksum may be cut.
    const Case cases[] = {
        {"whole file", good, true},
        {"not a PNG", "GIF89a", true},
        {"data chunk claims 1 GiB", Patch(good, dataLength, std::string("\x40\0\0\0", 4)), false},
        {"data chunk claims 4 GiB", Patch(good, dataLength, "\xFF\xFF\xFF\xFF"), false},
        {"end chunk missing", good.substr(0, good.size() - 12), false},
        {"end chunk's name cut", good.substr(0, good.size() - 6), false},
        {"end chunk's checksum cut", good.substr(0, good.size() - 2), true},
        {"checksum before the end chunk cut", good.substr(0, good.size() - 14), false},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(SkinUI::PngChunksFit(bytes, c.bytes.size()), c.fits) << c.what;
        if (!c.fits) {
            SkinUI::DecodedImage image;
            // Whatever fails the fit check is also refused by DecodeImage.
            EXPECT_FALSE(SkinUI::DecodeImage(bytes, c.bytes.size(), 0, &image)) << c.what;
        }
    }
}

}  // namespace

// Decoding skin images: premultiplied BGRA, the mask colour, bad bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "tests/native/fixtures.h"
#include "ui/image.h"

namespace {

using kts::test::Png;

SkinUI::DecodedImage Decode(const std::string& bytes, uint32_t mask, bool* ok) {
    SkinUI::DecodedImage image;
    *ok = SkinUI::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), mask,
                              &image);
    return image;
}

TEST(Image, PremultipliedBgra) {
    bool ok = false;
    const SkinUI::DecodedImage image = Decode(Png({0xFF000080, 0x00FF00FF, 0x10203000}), 0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 1);
    EXPECT_TRUE(image.hasAlpha);
    const std::vector<uint8_t> expected = {0, 0, 128, 128, 0, 255, 0, 255, 0, 0, 0, 0};
    EXPECT_EQ(image.pixels, expected);
}

TEST(Image, MaskColourBecomesTransparent) {
    bool ok = false;
    const std::string png = Png({0xFF00FFFF, 0x102030FF});
    SkinUI::DecodedImage image = Decode(png, 0xFFFF00FF, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0x30, 0x20, 0x10, 255}));
    // Without the top byte the mask is off.
    image = Decode(png, 0x00FF00FF, &ok);
    EXPECT_EQ(image.pixels[3], 255);
    EXPECT_FALSE(image.hasAlpha);
}

TEST(Image, BadBytesAreRefused) {
    const std::string good = Png({0xFF0000FF, 0x00FF00FF});
    bool ok = true;
    Decode("", 0, &ok);
    EXPECT_FALSE(ok);
    Decode("not an image at all", 0, &ok);
    EXPECT_FALSE(ok);
    for (size_t cut : {8u, 20u, 33u, 40u}) {
        Decode(good.substr(0, cut), 0, &ok);
        EXPECT_FALSE(ok) << "cut at " << cut;
    }
    // A header claiming a huge image.
    std::string huge = good;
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
    const Case cases[] = {
        {1366, 768, true},
        {SkinUI::kMaxImageDimension, 1, true},
        {SkinUI::kMaxImageDimension + 1, 1, false},
        {1, SkinUI::kMaxImageDimension + 1, false},
        {3840, 2160, true},
        {4096, 2048, false},  // past the pixel count
    };
    for (const Case& c : cases) {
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

}  // namespace

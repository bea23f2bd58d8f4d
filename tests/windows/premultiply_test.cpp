// The 32-bit build premultiplies four pixels at a time only where the
// processor has SSE2, in code built for processors without it: that way
// must give what a pixel at a time gives, for every colour and alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/cpu.h"
#include "ui/premultiply.h"

namespace {

TEST(Premultiply, FourAtATimeInThisBuildGivesWhatOneAtATimeGives) {
    ASSERT_TRUE(kts::CpuHasSse2()) << "this processor would not take the four-pixel way";
    std::vector<uint8_t> rgba;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            const uint8_t pixel[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                      static_cast<uint8_t>(c * 7), static_cast<uint8_t>(a)};
            rgba.insert(rgba.end(), pixel, pixel + 4);
        }
    }
    const size_t count = rgba.size() / 4;
    std::vector<uint8_t> expected(rgba.size());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = rgba[4 * i + 3];
        for (size_t k = 0; k < 3; ++k) {
            expected[4 * i + 2 - k] = static_cast<uint8_t>((rgba[4 * i + k] * a + 127) / 255);
        }
        expected[4 * i + 3] = static_cast<uint8_t>(a);
    }
    // Odd starts and lengths, so that the fours begin at unaligned addresses
    // and a few pixels are left for one at a time.
    for (size_t start : {0u, 1u, 3u}) {
        const size_t n = count - start - start;
        std::vector<uint8_t> out(4 * n);
        EXPECT_TRUE(SkinUI::PremultiplyPixels(&rgba[4 * start], out.data(), n, 0));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 4 * start)) << start;
    }
    std::vector<uint8_t> opaque(4 * 9, 255);
    std::vector<uint8_t> out(opaque.size());
    EXPECT_FALSE(SkinUI::PremultiplyPixels(opaque.data(), out.data(), 9, 0));
}

}  // namespace

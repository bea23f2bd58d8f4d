// The 32-bit build premultiplies four pixels at a time only where the
// processor has SSE2, in code built for processors without it: that way
// must give what a pixel at a time gives, for every colour and alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/cpu.h"
#include "tests/native/fixtures.h"
#include "ui/premultiply.h"

namespace {

TEST(Premultiply, FourAtATimeInThisBuildGivesWhatOneAtATimeGives) {
    ASSERT_TRUE(kts::CpuHasSse2()) << "this processor would not take the four-pixel way";
    const kts::test::PremultiplyTable table = kts::test::EveryColourAtEveryAlpha();
    const std::vector<uint8_t>& rgba = table.rgba;
    const size_t count = table.Count();
    // Odd starts and lengths, so that the fours begin at unaligned addresses
    // and a few pixels are left for one at a time.
    for (size_t start : {0u, 1u, 3u}) {
        const size_t n = count - start - start;
        std::vector<uint8_t> out(4 * n);
        EXPECT_TRUE(SkinUI::PremultiplyPixels(&rgba[4 * start], out.data(), n, 0));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), table.expected.begin() + 4 * start))
            << start;
    }
    std::vector<uint8_t> opaque(4 * 9, 255);
    std::vector<uint8_t> out(opaque.size());
    EXPECT_FALSE(SkinUI::PremultiplyPixels(opaque.data(), out.data(), 9, 0));
}

}  // namespace

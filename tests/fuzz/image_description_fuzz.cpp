// Reads arbitrary text as an image description and draws a small image
// with it. The first five bytes place the item (left, top, width, height as
// signed bytes) and pick the paint area and a round clip; the rest is the
// description in UTF-8. Drawing must stay inside the clip and the paint
// area and keep every pixel premultiplied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "ui/render.h"

namespace {

constexpr int32_t kWidth = 20;
constexpr int32_t kHeight = 16;

void Check(bool condition) {
    if (!condition) std::abort();
}

SkinUI::DecodedImage MakeImage() {
    SkinUI::DecodedImage image;
    image.width = 6;
    image.height = 5;
    image.hasAlpha = true;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const auto alpha = static_cast<uint8_t>(x * 50 + y * 2);
            image.pixels.push_back(static_cast<uint8_t>(alpha / 3));
            image.pixels.push_back(static_cast<uint8_t>(alpha / 2));
            image.pixels.push_back(alpha);
            image.pixels.push_back(alpha);
        }
    }
    return image;
}

uint8_t BackgroundByte(size_t i) {
    // Premultiplied: every colour byte at most its pixel's alpha.
    return i % 4 == 3 ? static_cast<uint8_t>(200 + i % 50) : static_cast<uint8_t>(i % 190);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    static const SkinUI::DecodedImage image = MakeImage();
    const auto s = [&](size_t i) { return static_cast<int32_t>(static_cast<int8_t>(data[i])); };
    const SkinUI::UiRect item{s(0), s(1), s(0) + s(2), s(1) + s(3)};
    const uint8_t flags = data[4];
    const SkinUI::ImageDescription description =
        SkinUI::ParseImageDescription(kts::Utf8ToUtf16(data + 5, size - 5));

    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BackgroundByte(i);
    const SkinUI::UiRect clip{2, 2, kWidth - 2, kHeight - 2};
    SkinUI::Canvas canvas =
        SkinUI::ClipTo(SkinUI::MakeCanvas(pixels.data(), kWidth, kHeight), clip);
    if (flags & 1) canvas = SkinUI::ClipToRound(canvas, {1, 3, 17, 13}, {flags >> 3, flags >> 4});
    const SkinUI::UiRect paint =
        (flags & 2) ? SkinUI::UiRect{5, 0, 12, 9} : SkinUI::UiRect{0, 0, kWidth, kHeight};
    SkinUI::DrawImage(canvas, image, item, paint, description);

    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
            const bool writable = clip.Contains({x, y}) && paint.Contains({x, y});
            for (size_t c = 0; c < 4; ++c) {
                Check(writable || pixels[at + c] == BackgroundByte(at + c));
            }
            for (size_t c = 0; c < 3; ++c) Check(pixels[at + c] <= pixels[at + 3]);
        }
    }
    return 0;
}

#include "ui/image.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 4096
#include <stb_image.h>

#include <memory>
#include <new>

namespace SkinUI {
namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

bool DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out) {
    if (bytes == nullptr || size == 0 || size > INT_MAX) {
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header first: a hostile size is refused before any allocation.
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels) ||
        width <= 0 || height <= 0 || width > kMaxImageDimension || height > kMaxImageDimension ||
        static_cast<int64_t>(width) * height > kMaxImagePixels) {
        return false;
    }
    const std::unique_ptr<stbi_uc, StbFree> decoded(
        stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4));
    if (decoded == nullptr) {
        return false;
    }
    const stbi_uc* rgba = decoded.get();
    DecodedImage image;
    image.width = width;
    image.height = height;
    try {
        image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool useMask = (mask & 0xFF000000u) != 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint32_t r = rgba[i];
        const uint32_t g = rgba[i + 1];
        const uint32_t b = rgba[i + 2];
        uint32_t a = rgba[i + 3];
        if (useMask && ((r << 16) | (g << 8) | b) == (mask & 0x00FFFFFFu)) {
            a = 0;
        }
        if (a < 255) {
            image.hasAlpha = true;
        }
        image.pixels[i] = static_cast<uint8_t>((b * a + 127) / 255);
        image.pixels[i + 1] = static_cast<uint8_t>((g * a + 127) / 255);
        image.pixels[i + 2] = static_cast<uint8_t>((r * a + 127) / 255);
        image.pixels[i + 3] = static_cast<uint8_t>(a);
    }
    *out = std::move(image);
    return true;
}

}  // namespace SkinUI

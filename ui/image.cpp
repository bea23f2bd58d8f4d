#include "ui/image.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 4096
// stb_image copies zero bytes from a null pointer when a PNG's first image
// data chunk is empty: harmless, but the sanitizer of the native build would
// stop there, and the code is not ours to change.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute"))), apply_to = function)
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <memory>
#include <new>

#include "ui/png_reader.h"
#include "ui/premultiply.h"

namespace SkinUI {
namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

bool DecodeImageGeneral(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out) {
    if (bytes == nullptr || size == 0 || size > INT_MAX || !PngChunksFit(bytes, size)) {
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
    DecodedImage image;
    image.width = width;
    image.height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    try {
        image.pixels.resize(count * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.hasAlpha = PremultiplyPixels(decoded.get(), image.pixels.data(), count, mask);
    *out = std::move(image);
    return true;
}

bool DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out) {
    const char* declined = nullptr;
    return ReadCommonPng(bytes, size, mask, out, &declined) ||
           DecodeImageGeneral(bytes, size, mask, out);
}

}  // namespace SkinUI

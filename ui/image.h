// Skin images decoded into premultiplied 32-bit BGRA pixels, the layout
// that both the layered-window path and alpha blending take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SkinUI {

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    // Rows top-down, four bytes a pixel: blue, green, red, alpha, with the
    // colours premultiplied by alpha.
    std::vector<uint8_t> pixels;
    bool hasAlpha = false;
};

// Images larger than this in either dimension are refused.
constexpr int32_t kMaxImageDimension = 8192;

// Decodes a PNG, JPEG or BMP file. Pixels whose colour equals `mask`
// (0x00RRGGBB, used only when its top byte is set) become transparent.
bool DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out);

}  // namespace SkinUI

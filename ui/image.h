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

// Images larger than this in either dimension, or in pixels, are refused
// before anything is decoded (the skins' largest is 1366 x 768).
constexpr int32_t kMaxImageDimension = 4096;
constexpr int64_t kMaxImagePixels = 3840 * 2160;

// Decodes a PNG, JPEG or BMP file. Pixels whose colour equals `mask`
// (0x00RRGGBB, used only when its top byte is set) become transparent.
// Never throws: an image that memory cannot hold is refused too. PNG files
// of 8-bit RGB or RGBA without interlacing take a faster reader
// (ui/png_reader.h); whatever that reader does not take goes to the general
// decoder, so both give the same result for every input.
bool DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out);

// The general decoder alone, for tests that hold the fast reader against it.
bool DecodeImageGeneral(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out);

}  // namespace SkinUI

// Reads the PNG files the skins are made of (8-bit RGB or RGBA, not
// interlaced) straight into premultiplied BGRA, with the project's own
// inflate (ui/inflate.h). Every other file, and every file it finds broken,
// it declines with the reason, and DecodeImage hands the file to the general
// decoder: this reader takes only files that decoder takes as well, and
// gives the same pixels for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/image.h"

namespace SkinUI {

// On success fills `out`; otherwise leaves it alone and points `declined`
// at a short English reason. `mask` is DecodeImage's.
bool ReadCommonPng(const uint8_t* bytes, size_t size, uint32_t mask, DecodedImage* out,
                   const char** declined);

// False for a PNG file whose chunks, read in turn, do not reach an end chunk
// inside the file; true for every other file. Every decoder refuses such a
// PNG, but the general one would first allocate each chunk's declared
// length (up to 4 GiB), so it is refused before that.
bool PngChunksFit(const uint8_t* bytes, size_t size);

}  // namespace SkinUI

// Straight RGBA pixels to the premultiplied BGRA that the frame and the
// layered window take.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SkinUI {

// Converts `count` straight RGBA pixels to premultiplied BGRA, each colour
// rounded to the nearest value, pixels of the mask colour (0x00RRGGBB, used
// only when its top byte is set) made transparent. True when any pixel
// comes out less than opaque.
bool PremultiplyPixels(const uint8_t* rgba, uint8_t* bgra, size_t count, uint32_t mask);

}  // namespace SkinUI

// The text that tells a control how to draw a skin image, read with no
// Windows. Skins come from outside: any text reads as some description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/geometry.h"

namespace SkinUI {

// An image description: a bare file name, or key='value' pairs separated
// by spaces ("file", "res", "restype", "dest", "source", "corner", "mask",
// "fade", "hole", "xtiled", "ytiled", "hsl").
struct ImageDescription {
    std::u16string file;
    std::u16string res;
    std::u16string resType;
    UiRect dest;
    UiRect source;
    UiRect corner;
    uint32_t mask = 0;
    uint8_t fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
    bool hsl = false;
};
ImageDescription ParseImageDescription(std::u16string_view text);

}  // namespace SkinUI

// Skin attribute values, read the way the skins write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/geometry.h"

namespace SkinUI {

// Skin attribute values.
UiRect ParseRectValue(std::u16string_view value);
UiSize ParseSizeValue(std::u16string_view value);
// "#AARRGGBB": the first character is skipped whatever it is.
uint32_t ParseColorValue(std::u16string_view value);
bool ParseBoolValue(std::u16string_view value);
// A decimal fraction up to the next ",", clamped to +-1000; `used` is the
// number of characters read.
float ParseFractionValue(std::u16string_view text, size_t* used);

}  // namespace SkinUI

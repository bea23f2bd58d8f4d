/*
 * Turns skin attribute text into rectangles, sizes, colours, booleans and clamped fractions. The
 * rectangle and size readers share ParseNumbers, which writes into arrays the callers have already
 * zeroed, so numbers missing at the end stay 0.
 */
#include "ui/attributes.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/text.h"

namespace SkinUI {
namespace {

// Reads up to `count` decimal numbers separated by single characters.
void ParseNumbers(std::u16string_view value, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        size_t used = 0;
        out[i] = kts::ParseDecimalPrefix(value, &used);
        // Once a number's characters reach the end of the text, the remaining slots keep what the
        // caller put there: "1,2" read as a rectangle gives {1,2,0,0}.
        if (used >= value.size()) {
            return;
        }
        value.remove_prefix(used + 1);
    }
}

}  // namespace

float ParseFractionValue(std::u16string_view text, size_t* used) {
    std::string ascii;
    for (char16_t c : text) {
        // Copying stops at the first comma or non-ASCII character, so strtod never reads past the
        // fraction, and `used` counts text characters one to one: "0.5,1" gives 0.5 with `used` 3.
        if (c > 0x7F || c == u',') {
            break;
        }
        ascii += static_cast<char>(c);
    }
    char* end = nullptr;
    const double value = std::strtod(ascii.c_str(), &end);
    *used = static_cast<size_t>(end - ascii.c_str());
    return static_cast<float>(std::clamp(value, -1000.0, 1000.0));
}

UiRect ParseRectValue(std::u16string_view value) {
    int32_t n[4] = {0, 0, 0, 0};
    ParseNumbers(value, n, 4);
    return UiRect{n[0], n[1], n[2], n[3]};
}

UiSize ParseSizeValue(std::u16string_view value) {
    int32_t n[2] = {0, 0};
    ParseNumbers(value, n, 2);
    return UiSize{n[0], n[1]};
}

uint32_t ParseColorValue(std::u16string_view value) {
    return value.empty() ? 0 : kts::ParseHex(value.substr(1));
}

// Only the exact text "true" is true; "True" or "1" is false.
bool ParseBoolValue(std::u16string_view value) { return value == u"true"; }

}  // namespace SkinUI

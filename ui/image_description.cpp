/*
 * Reads a skin image description, either a bare file name or space-separated key='value' pairs.
 * ParseImageDescription finds each pair and ApplyKey stores it in the matching field. Reading
 * stops at the first malformed pair and keeps the pairs before it; text with no valid pair becomes
 * the file name whole.
 */
#include "ui/image_description.h"

#include <algorithm>

#include "base/text.h"

namespace SkinUI {
namespace {

// Four decimal numbers l,t,r,b separated by single characters.
UiRect ParseFourNumbers(std::u16string_view value) {
    // Missing numbers stay 0: "1,2" gives {1,2,0,0}. The one character after each number is
    // skipped as the separator, whatever it is.
    int32_t n[4] = {0, 0, 0, 0};
    for (int32_t& number : n) {
        size_t used = 0;
        number = kts::ParseDecimalPrefix(value, &used);
        if (used >= value.size()) break;
        value.remove_prefix(used + 1);
    }
    return UiRect{n[0], n[1], n[2], n[3]};
}

// Keys match case-sensitively; an unknown key is ignored, and a repeated key overwrites the
// earlier value.
void ApplyKey(ImageDescription& d, std::u16string_view key, std::u16string_view value) {
    if (key == u"file") {
        d.file = value;
    } else if (key == u"res") {
        d.res = value;
    } else if (key == u"restype") {
        d.resType = value;
    } else if (key == u"dest") {
        d.dest = ParseFourNumbers(value);
    } else if (key == u"source") {
        d.source = ParseFourNumbers(value);
    } else if (key == u"corner") {
        d.corner = ParseFourNumbers(value);
    } else if (key == u"mask") {
        if (!value.empty() && value.front() == u'#') value.remove_prefix(1);
        // A given mask is always on: the decoder uses it only with the top
        // byte set, and skins write the colour as RRGGBB.
        d.mask = kts::ParseHex(value) | 0xFF000000u;
    } else if (key == u"fade") {
        // Clamped to a byte: "300" gives 255 and "-5" gives 0.
        d.fade = static_cast<uint8_t>(std::clamp(kts::ParseDecimal(value), 0, 255));
    } else if (key == u"hole") {
        // Only exactly "true" sets these flags; "True" or "1" gives false.
        d.hole = value == u"true";
    } else if (key == u"xtiled") {
        d.xtiled = value == u"true";
    } else if (key == u"ytiled") {
        d.ytiled = value == u"true";
    } else if (key == u"hsl") {
        d.hsl = value == u"true";
    }
}

}  // namespace

ImageDescription ParseImageDescription(std::u16string_view text) {
    ImageDescription description;
    bool anyPair = false;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == u' ') ++pos;
        const size_t keyStart = pos;
        while (pos < text.size() && text[pos] != u'=' && text[pos] != u' ') ++pos;
        // A key not followed by =' ends the reading: "file=a.png" without quotes has no pair, so
        // the whole text becomes the file name.
        if (pos + 1 >= text.size() || text[pos] != u'=' || text[pos + 1] != u'\'') break;
        const size_t valueStart = pos + 2;
        const size_t valueEnd = text.find(u'\'', valueStart);
        // A value without its closing quote is not a pair; reading stops.
        if (valueEnd == std::u16string_view::npos) break;
        ApplyKey(description, text.substr(keyStart, pos - keyStart),
                 text.substr(valueStart, valueEnd - valueStart));
        anyPair = true;
        pos = valueEnd + 1;
        // Eats one space after the closing quote; the loop's own skip handles any more.
        if (pos < text.size() && text[pos] == u' ') ++pos;
    }
    if (!anyPair) description.file = text;
    return description;
}

}  // namespace SkinUI

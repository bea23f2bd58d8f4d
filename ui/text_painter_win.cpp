/*
 * Draws skin text with GDI. The string is rendered white onto a zeroed off-screen DIB, the
 * brightest channel of each pixel becomes an 8-bit coverage mask, and BlendCoverage lays that mask
 * over the canvas in the requested colour. FontFor supplies the HFONT, creating each one once and
 * caching it in fonts_.
 */
#include "ui/text_painter_win.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "ui/dib_surface.h"
#include "ui/skin_state.h"

namespace SkinUI {

HFONT GdiTextPainter::FontFor(int32_t index) {
    const FontSpec* known = state_.GetFont(index);
    // Indices the skin does not define share key -1 with the default font, so unknown indices 7
    // and 9 both reuse one cached HFONT.
    const int32_t key = known != nullptr ? index : -1;
    auto it = fonts_.find(key);
    if (it != fonts_.end()) {
        return it->second.Get();
    }
    const FontSpec& font = known != nullptr ? *known : state_.DefaultFont();
    LOGFONTW lf{};
    // A negative height asks GDI for character height rather than cell height; sizes of 0 or less
    // become 1.
    lf.lfHeight = -std::max(1, font.size);
    lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = font.underline ? TRUE : FALSE;
    lf.lfItalic = font.italic ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const std::u16string face = font.name.empty() ? kts::U(kDefaultFace) : font.name;
    // lf is zero-initialised and at most LF_FACESIZE-1 characters are copied, so the face name
    // stays terminated.
    wcsncpy(lf.lfFaceName, kts::W(face), LF_FACESIZE - 1);
    return fonts_.emplace(key, kts::ScopedFont(CreateFontIndirectW(&lf))).first->second.Get();
}

void GdiTextPainter::DrawString(const Canvas& canvas, const UiRect& rect, std::u16string_view text,
                                uint32_t argb, int32_t font, uint32_t style) {
    const int32_t width = rect.Width();
    const int32_t height = rect.Height();
    if (text.empty() || width <= 0 || height <= 0 || !rect.Intersects(canvas.clip)) {
        return;
    }
    DibSurface surface;
    if (!surface.Resize(width, height)) {
        return;
    }
    // The DIB is indexed at 4 bytes per pixel; clearing it to black gives every untouched pixel
    // zero coverage.
    std::fill(surface.Pixels(),
              surface.Pixels() + static_cast<size_t>(width) * static_cast<size_t>(height) * 4,
              uint8_t{0});
    {
        kts::ScopedSelectObject selectFont(surface.Dc(), FontFor(font));
        SetBkMode(surface.Dc(), TRANSPARENT);
        SetTextColor(surface.Dc(), RGB(255, 255, 255));
        RECT local{0, 0, width, height};
        const std::u16string copy(text);
        ::DrawTextW(surface.Dc(), kts::W(copy), static_cast<int>(copy.size()), &local,
                    style | DT_NOPREFIX);
        // Flushes batched GDI calls so the text is in the DIB bits before they are read below;
        // closing the block also deselects the font first.
        GdiFlush();
    }
    // White text on black: any channel is the coverage.
    const uint8_t* pixels = surface.Pixels();
    std::vector<uint8_t> coverage(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < coverage.size(); ++i) {
        coverage[i] = std::max({pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]});
    }
    BlendCoverage(canvas, UiPoint{rect.left, rect.top}, coverage.data(), width, height, argb);
}

}  // namespace SkinUI

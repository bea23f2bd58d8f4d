// Drawing into a 32-bit pixel buffer, with no Windows: fills, skin images
// from their descriptions, and text coverage masks. Pixels are premultiplied
// BGRA, top-down, the layout of a DIB section and of UpdateLayeredWindow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/geometry.h"
#include "ui/image.h"
#include "ui/image_description.h"

namespace SkinUI {

// A view on a pixel buffer owned by someone else, with a clip rectangle and
// an optional rounded-rectangle clip.
struct Canvas {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Drawing is limited to this rectangle (already within the buffer).
    UiRect clip;
    // When roundSize has a non-zero part, drawing is also limited to the
    // rounded rectangle `round` with that corner ellipse.
    UiRect round;
    UiSize roundSize;
};

// A canvas over the whole buffer.
Canvas MakeCanvas(uint8_t* pixels, int32_t width, int32_t height);
// The canvas with its clip narrowed to `rect`.
Canvas ClipTo(const Canvas& canvas, const UiRect& rect);
// The canvas also clipped to a rounded rectangle.
Canvas ClipToRound(const Canvas& canvas, const UiRect& rect, UiSize corner);

// Fills a rectangle with an ARGB colour, blended over what is there.
void FillRect(const Canvas& canvas, const UiRect& rect, uint32_t argb);
// Draws a rectangle's border `size` pixels wide.
void FrameRect(const Canvas& canvas, const UiRect& rect, int32_t size, uint32_t argb);

// Draws an image into the control's item rectangle as the description says:
// the source part (all zeros: the whole image, cut to the image's size)
// into the item rectangle or into `dest` relative to its top-left corner
// (cut at the item rectangle's right and bottom edges); corners at their
// own size, border strips and the middle stretched or tiled, the middle left
// out with "hole"; with the image's alpha and the fade. Nothing is drawn
// unless the destination meets both the item rectangle and `paint`.
void DrawImage(const Canvas& canvas, const DecodedImage& image, const UiRect& item,
               const UiRect& paint, const ImageDescription& description);

// Blends `argb` through an 8-bit coverage mask (one byte a pixel, `maskWidth`
// by `maskHeight`, row-major) placed with its top-left corner at `origin`.
// Text is drawn this way, so that it keeps correct alpha on layered windows.
void BlendCoverage(const Canvas& canvas, UiPoint origin, const uint8_t* mask, int32_t maskWidth,
                   int32_t maskHeight, uint32_t argb);

}  // namespace SkinUI

// Software drawing into premultiplied BGRA buffers. Every routine first cuts
// its target to the buffer, the canvas clip and (for images) the paint area,
// then walks only that rectangle, so nothing is written outside the buffer.
// Images are drawn in up to nine pieces; each piece maps its destination
// columns and rows to source columns and rows once (nearest neighbour, exact
// for 1:1 copies, modulo the piece size when tiled), so no read can leave
// the image. A rounded clip gives each pixel in its corners a coverage from
// 4 x 4 samples, which scales the source like the fade does.
#include "ui/render.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace SkinUI {
namespace {

// round(x / 255) for x in [0, 255 * 255].
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

UiRect Intersect(const UiRect& a, const UiRect& b) {
    const UiRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    return r.IsEmpty() ? UiRect{} : r;
}

bool IsZero(const UiRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The part of the canvas that may be written: its clip, cut to the buffer.
UiRect Writable(const Canvas& canvas) {
    if (canvas.pixels == nullptr || canvas.width <= 0 || canvas.height <= 0) return UiRect{};
    return Intersect(canvas.clip, UiRect{0, 0, canvas.width, canvas.height});
}

uint8_t* PixelAt(const Canvas& canvas, int32_t x, int32_t y) {
    return canvas.pixels + (static_cast<size_t>(y) * static_cast<size_t>(canvas.width) + x) * 4;
}

// Source-over of a premultiplied pixel `s`, given as bytes or as scaled
// 32-bit units: opaque copies, transparent leaves the pixel alone.
template <typename Unit>
[[gnu::always_inline]] inline void Over(uint8_t* dst, const Unit* s) {
    if (s[3] == 255) {
        if constexpr (sizeof(Unit) == 1) {
            // One 4-byte move: byte by byte, each store might change the
            // source bytes still to be read.
            std::memcpy(dst, s, 4);
        } else {
            for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(s[i]);
        }
        return;
    }
    if ((s[0] | s[1] | s[2] | s[3]) == 0) return;
    const uint32_t inverse = 255 - s[3];
    for (int i = 0; i < 4; ++i) {
        // Colours above their alpha (not premultiplied) saturate, never wrap.
        dst[i] = static_cast<uint8_t>(
            std::min<uint32_t>(255, uint32_t{s[i]} + Div255(dst[i] * inverse)));
    }
}

// Source-over of a premultiplied pixel scaled by `factor` (0-255).
inline void BlendPixel(uint8_t* dst, const uint8_t* src, uint32_t factor) {
    if (factor == 255) {
        Over(dst, src);
        return;
    }
    uint32_t s[4] = {src[0], src[1], src[2], src[3]};
    for (uint32_t& c : s) c = Div255(c * factor);
    Over(dst, s);
}

// A row at full strength, with no call per pixel; most of a skin is opaque
// or transparent pixels, which Over copies or skips.
void BlendRow(uint8_t* dst, const uint8_t* src, size_t count) {
    for (const uint8_t* const end = src + count * 4; src != end; src += 4, dst += 4) {
        Over(dst, src);
    }
}

// The rounded-rectangle clip of a canvas, ready for per-pixel queries.
class RoundClip {
public:
    explicit RoundClip(const Canvas& canvas) : rect_(canvas.round) {
        // Widths in 64 bits: the rectangle may span the whole 32-bit range.
        const double width = static_cast<double>(int64_t{rect_.right} - rect_.left);
        const double height = static_cast<double>(int64_t{rect_.bottom} - rect_.top);
        rx_ = std::min(canvas.roundSize.cx / 2.0, width / 2.0);
        ry_ = std::min(canvas.roundSize.cy / 2.0, height / 2.0);
        active_ = canvas.roundSize.cx > 0 || canvas.roundSize.cy > 0;
        rounded_ = active_ && rx_ > 0 && ry_ > 0;
    }

    bool active() const { return active_; }

    // 0 outside the rounded rectangle, 255 wholly inside it.
    uint32_t Coverage(int32_t x, int32_t y) const {
        if (!rect_.Contains(UiPoint{x, y})) return 0;
        if (!rounded_) return 255;
        const double cornerRight = rect_.left + rx_;
        const double cornerLeft = rect_.right - rx_;
        const double cornerBottom = rect_.top + ry_;
        const double cornerTop = rect_.bottom - ry_;
        if ((x >= cornerRight && x + 1 <= cornerLeft) ||
            (y >= cornerBottom && y + 1 <= cornerTop)) {
            return 255;
        }
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy) {
            const double py = y + (sy + 0.5) / 4;
            const double dy = std::max({0.0, cornerBottom - py, py - cornerTop}) / ry_;
            for (int sx = 0; sx < 4; ++sx) {
                const double px = x + (sx + 0.5) / 4;
                const double dx = std::max({0.0, cornerRight - px, px - cornerLeft}) / rx_;
                if (dx * dx + dy * dy <= 1.0) ++inside;
            }
        }
        return static_cast<uint32_t>(inside * 255 / 16);
    }

private:
    UiRect rect_;
    double rx_ = 0;
    double ry_ = 0;
    bool active_ = false;
    bool rounded_ = false;
};

// Blends one premultiplied colour over `area` (already cut to the canvas).
void FillPremultiplied(const Canvas& canvas, const UiRect& area, const uint8_t colour[4]) {
    const RoundClip round(canvas);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* dst = PixelAt(canvas, area.left, y);
        for (int32_t x = area.left; x < area.right; ++x, dst += 4) {
            BlendPixel(dst, colour, round.active() ? round.Coverage(x, y) : 255);
        }
    }
}

// Source positions for the destination positions [from, to) of a piece
// that spans [dstStart, dstStart + dstLength) and takes its pixels from
// [srcStart, srcStart + srcLength).
std::vector<int32_t> MapAxis(int32_t from, int32_t to, int32_t dstStart, int32_t dstLength,
                             int32_t srcStart, int32_t srcLength, bool tiled) {
    std::vector<int32_t> map;
    map.reserve(static_cast<size_t>(to - from));
    for (int32_t d = from; d < to; ++d) {
        const int64_t k = int64_t{d} - dstStart;
        const int64_t offset =
            tiled ? k % srcLength : (2 * k + 1) * srcLength / (2 * int64_t{dstLength});
        map.push_back(static_cast<int32_t>(srcStart + offset));
    }
    return map;
}

// One row or column of the nine-slice split: a source span and where it goes.
struct Span {
    int32_t src = 0;
    int32_t srcLength = 0;
    int32_t dst = 0;
    int32_t dstLength = 0;
    bool tiled = false;
};

// Splits a source span with borders `first` and `last` over a destination
// span. Borders keep their size; when the destination is too small for
// both, they share it in proportion and the middle gets nothing.
void SplitAxis(int32_t src, int32_t srcLength, int32_t first, int32_t last, int32_t dst,
               int32_t dstLength, bool tileMiddle, Span out[3]) {
    first = std::clamp(first, 0, srcLength);
    last = std::clamp(last, 0, srcLength - first);
    int32_t dstFirst = first;
    int32_t dstLast = last;
    if (int64_t{first} + last > dstLength) {
        dstFirst = static_cast<int32_t>(int64_t{dstLength} * first / (int64_t{first} + last));
        dstLast = dstLength - dstFirst;
    }
    out[0] = Span{src, first, dst, dstFirst, false};
    out[1] = Span{src + first, srcLength - first - last, dst + dstFirst,
                  dstLength - dstFirst - dstLast, tileMiddle};
    out[2] = Span{src + srcLength - last, last, dst + dstLength - dstLast, dstLast, false};
}

void DrawPiece(const Canvas& canvas, const UiRect& area, const DecodedImage& image,
               const Span& column, const Span& row, uint32_t fade, const RoundClip& round) {
    if (column.srcLength <= 0 || row.srcLength <= 0) return;
    const UiRect piece = Intersect(
        area, UiRect{column.dst, row.dst, column.dst + column.dstLength, row.dst + row.dstLength});
    if (piece.IsEmpty()) return;
    const std::vector<int32_t> xs = MapAxis(piece.left, piece.right, column.dst, column.dstLength,
                                            column.src, column.srcLength, column.tiled);
    const std::vector<int32_t> ys =
        MapAxis(piece.top, piece.bottom, row.dst, row.dstLength, row.src, row.srcLength, row.tiled);
    const size_t stride = static_cast<size_t>(image.width) * 4;
    // Columns copied one to one at full strength, as most pieces are: whole
    // rows blended at once.
    const bool straight =
        fade == 255 && !round.active() && !column.tiled && column.srcLength == column.dstLength;
    for (int32_t y = piece.top; y < piece.bottom; ++y) {
        const uint8_t* srcRow =
            image.pixels.data() + static_cast<size_t>(ys[y - piece.top]) * stride;
        uint8_t* dst = PixelAt(canvas, piece.left, y);
        if (straight) {
            BlendRow(dst, srcRow + static_cast<size_t>(xs[0]) * 4,
                     static_cast<size_t>(piece.right - piece.left));
            continue;
        }
        for (int32_t x = piece.left; x < piece.right; ++x, dst += 4) {
            uint32_t factor = fade;
            if (round.active()) factor = Div255(factor * round.Coverage(x, y));
            if (factor != 0) {
                BlendPixel(dst, srcRow + static_cast<size_t>(xs[x - piece.left]) * 4, factor);
            }
        }
    }
}

}  // namespace

Canvas MakeCanvas(uint8_t* pixels, int32_t width, int32_t height) {
    Canvas canvas;
    canvas.pixels = pixels;
    canvas.width = std::max(0, width);
    canvas.height = std::max(0, height);
    canvas.clip = UiRect{0, 0, canvas.width, canvas.height};
    return canvas;
}

Canvas ClipTo(const Canvas& canvas, const UiRect& rect) {
    Canvas clipped = canvas;
    clipped.clip = Intersect(canvas.clip, rect);
    return clipped;
}

Canvas ClipToRound(const Canvas& canvas, const UiRect& rect, UiSize corner) {
    Canvas clipped = ClipTo(canvas, rect);
    if (corner.cx > 0 || corner.cy > 0) {
        clipped.round = rect;
        clipped.roundSize = UiSize{std::max(0, corner.cx), std::max(0, corner.cy)};
    }
    return clipped;
}

void FillRect(const Canvas& canvas, const UiRect& rect, uint32_t argb) {
    const uint32_t alpha = argb >> 24;
    if (alpha == 0) return;
    const UiRect area = Intersect(Writable(canvas), rect);
    if (area.IsEmpty()) return;
    const uint8_t colour[4] = {static_cast<uint8_t>(Div255((argb & 0xFF) * alpha)),
                               static_cast<uint8_t>(Div255(((argb >> 8) & 0xFF) * alpha)),
                               static_cast<uint8_t>(Div255(((argb >> 16) & 0xFF) * alpha)),
                               static_cast<uint8_t>(alpha)};
    FillPremultiplied(canvas, area, colour);
}

void FrameRect(const Canvas& canvas, const UiRect& rect, int32_t size, uint32_t argb) {
    if (size <= 0 || rect.IsEmpty()) return;
    // Four strips that do not overlap, so a translucent colour is blended
    // once at the corners too.
    const int32_t topEnd = Saturate(int64_t{rect.top} + size);
    const int32_t bottomStart = std::max(topEnd, Saturate(int64_t{rect.bottom} - size));
    const int32_t leftEnd = Saturate(int64_t{rect.left} + size);
    const int32_t rightStart = std::max(leftEnd, Saturate(int64_t{rect.right} - size));
    FillRect(canvas, UiRect{rect.left, rect.top, rect.right, std::min(topEnd, rect.bottom)}, argb);
    FillRect(canvas, UiRect{rect.left, bottomStart, rect.right, rect.bottom}, argb);
    FillRect(canvas, UiRect{rect.left, topEnd, std::min(leftEnd, rect.right), bottomStart}, argb);
    FillRect(canvas, UiRect{rightStart, topEnd, rect.right, bottomStart}, argb);
}

void DrawImage(const Canvas& canvas, const DecodedImage& image, const UiRect& item,
               const UiRect& paint, const ImageDescription& description) {
    if (description.fade == 0 || image.width <= 0 || image.height <= 0) return;
    const uint64_t needed =
        uint64_t{static_cast<uint32_t>(image.width)} * static_cast<uint32_t>(image.height) * 4;
    if (image.pixels.size() < needed) return;

    UiRect source{0, 0, image.width, image.height};
    if (!IsZero(description.source)) {
        source = Intersect(source, description.source);
        if (source.IsEmpty()) return;
    }

    UiRect dest = item;
    if (!IsZero(description.dest)) {
        dest = UiRect{Saturate(int64_t{item.left} + description.dest.left),
                      Saturate(int64_t{item.top} + description.dest.top),
                      std::min(item.right, Saturate(int64_t{item.left} + description.dest.right)),
                      std::min(item.bottom, Saturate(int64_t{item.top} + description.dest.bottom))};
    }
    if (dest.IsEmpty() || !dest.Intersects(item) || !dest.Intersects(paint)) return;
    const UiRect area = Intersect(Intersect(Writable(canvas), paint), dest);
    if (area.IsEmpty()) return;
    // Piece arithmetic below works in 32 bits; a destination wider than
    // that is drawn as far as the canvas reaches.
    if (int64_t{dest.right} - dest.left > std::numeric_limits<int32_t>::max() ||
        int64_t{dest.bottom} - dest.top > std::numeric_limits<int32_t>::max()) {
        return;
    }

    Span columns[3];
    Span rows[3];
    SplitAxis(source.left, source.Width(), description.corner.left, description.corner.right,
              dest.left, dest.Width(), description.xtiled, columns);
    SplitAxis(source.top, source.Height(), description.corner.top, description.corner.bottom,
              dest.top, dest.Height(), description.ytiled, rows);
    const RoundClip round(canvas);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (r == 1 && c == 1 && description.hole) continue;
            DrawPiece(canvas, area, image, columns[c], rows[r], description.fade, round);
        }
    }
}

void BlendCoverage(const Canvas& canvas, UiPoint origin, const uint8_t* mask, int32_t maskWidth,
                   int32_t maskHeight, uint32_t argb) {
    const uint32_t alpha = argb >> 24;
    if (mask == nullptr || maskWidth <= 0 || maskHeight <= 0 || alpha == 0) return;
    const UiRect area = Intersect(
        Writable(canvas), UiRect{origin.x, origin.y, Saturate(int64_t{origin.x} + maskWidth),
                                 Saturate(int64_t{origin.y} + maskHeight)});
    if (area.IsEmpty()) return;
    const RoundClip round(canvas);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const uint8_t* coverage = mask + (static_cast<size_t>(y - origin.y) * maskWidth) +
                                  static_cast<size_t>(area.left - origin.x);
        uint8_t* dst = PixelAt(canvas, area.left, y);
        for (int32_t x = area.left; x < area.right; ++x, ++coverage, dst += 4) {
            uint32_t a = Div255(alpha * *coverage);
            if (round.active()) a = Div255(a * round.Coverage(x, y));
            if (a == 0) continue;
            const uint8_t colour[4] = {static_cast<uint8_t>(Div255((argb & 0xFF) * a)),
                                       static_cast<uint8_t>(Div255(((argb >> 8) & 0xFF) * a)),
                                       static_cast<uint8_t>(Div255(((argb >> 16) & 0xFF) * a)),
                                       static_cast<uint8_t>(a)};
            BlendPixel(dst, colour, 255);
        }
    }
}

}  // namespace SkinUI

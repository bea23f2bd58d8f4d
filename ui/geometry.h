// Plain rectangles and sizes in window client coordinates, shared by the
// layout code and the window code.
#pragma once

#include <algorithm>
#include <cstdint>

namespace SkinUI {

struct UiSize {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const UiSize& a, const UiSize& b) {
        return a.cx == b.cx && a.cy == b.cy;
    }
};

struct UiPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Half-open: left and top lie inside, right and bottom just outside.
struct UiRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // Negative for an inverted rectangle; nothing clamps it.
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // An inverted rectangle, with right below left, also counts as empty.
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // For {0,0,10,10}, the point (9,9) is inside and (10,5) is not.
    bool Contains(UiPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Rectangles that only share an edge do not intersect: {0,0,5,5} and {5,0,10,5} give max(0,5)
    // = 5, not below min(5,10) = 5.
    bool Intersects(const UiRect& o) const {
        return std::max(left, o.left) < std::min(right, o.right) &&
               std::max(top, o.top) < std::min(bottom, o.bottom);
    }
    friend bool operator==(const UiRect& a, const UiRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const UiRect& a, const UiRect& b) { return !(a == b); }
};

}  // namespace SkinUI

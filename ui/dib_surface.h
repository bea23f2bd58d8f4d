// A 32-bit top-down DIB section selected into a memory DC: the frame that
// is painted and presented, and the scratch surface text is rendered on.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/win_handles.h"

namespace SkinUI {

class DibSurface {
public:
    DibSurface() = default;
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;
    ~DibSurface();

    // Makes the surface this size; its pixels are undefined after a change.
    bool Resize(int32_t width, int32_t height);
    HDC Dc() const { return dc_.Get(); }
    uint8_t* Pixels() const { return pixels_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    void Release();

    kts::ScopedMemoryDc dc_;
    kts::ScopedBitmap bitmap_;
    // The DC's own bitmap, put back before the DIB goes.
    HGDIOBJ previous_ = nullptr;
    // Owned by bitmap_.
    uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace SkinUI

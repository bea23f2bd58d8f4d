/*
 * Creates and tears down the memory DC and 32-bit DIB behind a DibSurface. Resize releases the old
 * pair before building a new one, and Release selects the DC's previous object back before either
 * handle goes.
 */
#include "ui/dib_surface.h"

namespace SkinUI {

DibSurface::~DibSurface() { Release(); }

void DibSurface::Release() {
    // Selecting the previous object back takes the DIB out of the DC before bitmap_ is reset.
    if (dc_ && previous_ != nullptr) {
        SelectObject(dc_.Get(), previous_);
    }
    previous_ = nullptr;
    bitmap_.Reset();
    dc_.Reset();
    pixels_ = nullptr;
    width_ = height_ = 0;
}

bool DibSurface::Resize(int32_t width, int32_t height) {
    // The same size with live pixels returns at once and keeps their contents; every other call
    // empties the surface first, even one that then fails.
    if (width == width_ && height == height_ && pixels_ != nullptr) {
        return true;
    }
    Release();
    if (width <= 0 || height <= 0) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the first row in memory.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_.Reset(CreateCompatibleDC(nullptr));
    bitmap_.Reset(CreateDIBSection(dc_.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Any failure releases whatever was made, leaving null pixels and a 0 x 0 size.
    if (!dc_ || !bitmap_ || bits == nullptr) {
        Release();
        return false;
    }
    previous_ = SelectObject(dc_.Get(), bitmap_.Get());
    pixels_ = static_cast<uint8_t*>(bits);
    width_ = width;
    height_ = height;
    return true;
}

}  // namespace SkinUI

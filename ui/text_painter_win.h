// Text for the skin controls, rendered by GDI into a coverage mask and
// blended into the frame, so that it keeps correct alpha on layered windows.
#pragma once

#include <windows.h>

#include <map>

#include "base/win_handles.h"
#include "ui/control.h"

namespace SkinUI {

class SkinState;

class GdiTextPainter : public ITextPainter {
public:
    // The face used when a skin names no font: present on every Chinese
    // Windows since Vista (the test prefix maps it to an installed font).
    static constexpr wchar_t kDefaultFace[] = L"Microsoft YaHei";

    explicit GdiTextPainter(const SkinState& state) : state_(state) {}

    void DrawString(const Canvas& canvas, const UiRect& rect, std::u16string_view text,
                    uint32_t argb, int32_t font, uint32_t style) override;

private:
    HFONT FontFor(int32_t index);

    const SkinState& state_;
    // Fonts by the skin's font index; -1 is the default font.
    std::map<int32_t, kts::ScopedFont> fonts_;
};

}  // namespace SkinUI

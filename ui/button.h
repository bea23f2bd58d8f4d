// The skin's button: state images and text colours for normal, hot, pushed,
// focused and disabled, and a "click" notification when activated.
#pragma once

#include "ui/control.h"

namespace SkinUI {

// State bits combine: a pressed, focused button holds kPushed | kCaptured | kFocused at once.
class CButtonUI : public CControlUI {
public:
    // State bits.
    static constexpr uint32_t kFocused = 0x01;
    // kFocused and kDisabled are recomputed from the control's flags at each paint, not set by
    // events.
    static constexpr uint32_t kDisabled = 0x02;
    static constexpr uint32_t kHot = 0x04;
    static constexpr uint32_t kPushed = 0x08;
    // Set by a press inside the button and cleared on release; while set, mouse moves update
    // kPushed.
    static constexpr uint32_t kCaptured = 0x10;

    std::u16string_view GetClass() const override { return u"ButtonUI"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    void DoEvent(TEventUI& event) override;
    bool RepaintsAlone() const override { return true; }
    // A disabled button shows the ordinary cursor.
    bool WantsHandCursor() const override { return IsEnabled(); }
    bool AcceptsFocus() const override { return true; }

    uint32_t GetState() const { return state_; }
    // Sends "click" to the window's notification receivers.
    void Activate();

    const std::u16string& GetNormalImage() const { return normalImage_; }
    const std::u16string& GetHotImage() const { return hotImage_; }
    const std::u16string& GetPushedImage() const { return pushedImage_; }

protected:
    void PaintStatusImage(PaintContext& ctx) override;
    void PaintText(PaintContext& ctx) override;

private:
    void SetState(uint32_t state);

    uint32_t state_ = 0;
    // Set once the window's default text colours have been copied into the zero text colours.
    bool colorsResolved_ = false;
    // Image descriptions; DrawImage empties one that fails to load, so from then on the fallback
    // image is drawn.
    std::u16string normalImage_;
    std::u16string hotImage_;
    std::u16string pushedImage_;
    std::u16string focusedImage_;
    std::u16string disabledImage_;
    std::u16string foreImage_;
    std::u16string hotForeImage_;
    std::u16string pushedForeImage_;
    // Zero means unset for every colour here: the hot background is not filled, and the state text
    // colours fall back to textColor_.
    uint32_t hotBkColor_ = 0;
    uint32_t hotTextColor_ = 0;
    uint32_t pushedTextColor_ = 0;
    uint32_t focusedTextColor_ = 0;
    uint32_t disabledTextColor_ = 0;
};

}  // namespace SkinUI

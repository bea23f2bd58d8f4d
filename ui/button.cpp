/*
 * Implements the button's behaviour on top of CControlUI. Mouse and key events in DoEvent change
 * the state_ bits through SetState, which invalidates only on a real change. At paint time
 * PaintStatusImage first refreshes the focused and disabled bits from the control's flags, and
 * PaintText, which DoPaint calls after it, reads the same bits to pick a colour. SetAttribute
 * stores image descriptions and colours and passes every other name to CControlUI.
 */
#include "ui/button.h"

#include "ui/attributes.h"
#include "ui/skin_state.h"

namespace SkinUI {

void CButtonUI::SetState(uint32_t state) {
    if (state_ != state) {
        state_ = state;
        Invalidate();
    }
}

// A disabled or unbound button sends nothing, whether activated by the mouse or by a key.
void CButtonUI::Activate() {
    if (manager_ != nullptr && IsEnabled()) {
        manager_->SendNotify(this, u"click");
    }
}

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.type) {
        case EventType::MouseEnter:
            if (IsEnabled()) {
                SetState(state_ | kHot);
            }
            break;
        case EventType::MouseLeave:
            // Hot is cleared even on a disabled button, so one disabled while hot does not stay
            // lit.
            SetState(state_ & ~kHot);
            break;
        case EventType::ButtonDown:
        case EventType::DoubleClick:
            // Only a press inside the rectangle counts; kCaptured makes the later moves and the
            // release belong to that press.
            if (pos_.Contains(event.pt) && IsEnabled()) {
                SetState(state_ | kPushed | kCaptured);
            }
            break;
        case EventType::MouseMove:
            if ((state_ & kCaptured) != 0) {
                // While captured, dragging out clears kPushed and dragging back sets it again, so
                // the pushed image follows the pointer.
                SetState(pos_.Contains(event.pt) ? state_ | kPushed : state_ & ~kPushed);
            }
            break;
        case EventType::ButtonUp:
            if ((state_ & kCaptured) != 0) {
                SetState(state_ & ~(kPushed | kCaptured));
                // A release outside the button clears the press without a click, so pressing and
                // then dragging away cancels.
                if (pos_.Contains(event.pt)) {
                    Activate();
                }
            }
            break;
        case EventType::KeyDown:
            // Space and Return activate without touching the state bits, so no pushed image is
            // shown.
            if (event.key == kKeySpace || event.key == kKeyReturn) {
                Activate();
            }
            break;
    }
}

void CButtonUI::PaintStatusImage(PaintContext& ctx) {
    // The enabled and focused flags can change outside DoEvent, so their bits are recomputed at
    // each paint and written back for PaintText.
    uint32_t state = state_ & ~(kFocused | kDisabled);
    if (IsFocused()) {
        state |= kFocused;
    }
    if (!IsEnabled()) {
        state |= kDisabled;
    }
    state_ = state;

    // Priority is disabled, pushed, hot, focused, then normal; a state image that is missing or
    // fails to load falls back to the normal image.
    if ((state_ & kDisabled) != 0) {
        if (!DrawImage(ctx, disabledImage_)) {
            DrawImage(ctx, normalImage_);
        }
    } else if ((state_ & kPushed) != 0) {
        if (!DrawImage(ctx, pushedImage_)) {
            DrawImage(ctx, normalImage_);
        }
        // A pushed fore image replaces foreImage_, because the return skips the final draw.
        if (DrawImage(ctx, pushedForeImage_)) {
            return;
        }
    } else if ((state_ & kHot) != 0) {
        if (!DrawImage(ctx, hotImage_)) {
            DrawImage(ctx, normalImage_);
        }
        if (DrawImage(ctx, hotForeImage_)) {
            return;
        }
        // The hot background colour is used only when there is no hot fore image. It is filled
        // over the state image, and foreImage_ is then not drawn.
        if (hotBkColor_ != 0) {
            FillRect(ctx.canvas, pos_, hotBkColor_);
            return;
        }
    } else if ((state_ & kFocused) != 0) {
        if (!DrawImage(ctx, focusedImage_)) {
            DrawImage(ctx, normalImage_);
        }
    } else {
        DrawImage(ctx, normalImage_);
    }
    DrawImage(ctx, foreImage_);
}

void CButtonUI::PaintText(PaintContext& ctx) {
    if (text_.empty() || ctx.text == nullptr) {
        return;
    }
    // Zero means unset, so only text colours still zero take the window's defaults. This happens
    // once, on the first paint with a manager.
    if (!colorsResolved_ && manager_ != nullptr) {
        colorsResolved_ = true;
        if (textColor_ == 0) {
            textColor_ = manager_->Window().defaultFontColor;
        }
        if (disabledTextColor_ == 0) {
            disabledTextColor_ = manager_->Window().disabledFontColor;
        }
    }
    uint32_t color = textColor_;
    // The state colours use the same priority as the images, and a zero pushed, hot or focused
    // colour falls back to textColor_.
    if ((state_ & kDisabled) != 0) {
        color = disabledTextColor_;
    } else if ((state_ & kPushed) != 0 && pushedTextColor_ != 0) {
        color = pushedTextColor_;
    } else if ((state_ & kHot) != 0 && hotTextColor_ != 0) {
        color = hotTextColor_;
    } else if ((state_ & kFocused) != 0 && focusedTextColor_ != 0) {
        color = focusedTextColor_;
    }
    // The text box is the button shrunk by textPadding_: pos {0,0,100,30} with padding {5,2,5,2}
    // gives {5,2,95,28}.
    const UiRect rect{pos_.left + textPadding_.left, pos_.top + textPadding_.top,
                      pos_.right - textPadding_.right, pos_.bottom - textPadding_.bottom};
    ctx.text->DrawString(ctx.canvas, rect, text_, TextColorOrDefault(color), font_,
                         kTextSingleLine | kTextVCenter | kTextCenter);
}

void CButtonUI::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"normalimage") {
        normalImage_.assign(value);
    } else if (name == u"hotimage") {
        hotImage_.assign(value);
    } else if (name == u"pushedimage") {
        pushedImage_.assign(value);
    } else if (name == u"focusedimage") {
        focusedImage_.assign(value);
    } else if (name == u"disabledimage") {
        disabledImage_.assign(value);
    } else if (name == u"foreimage") {
        foreImage_.assign(value);
    } else if (name == u"hotforeimage") {
        hotForeImage_.assign(value);
    } else if (name == u"pushedforeimage") {
        pushedForeImage_.assign(value);
    } else if (name == u"hotbkcolor") {
        hotBkColor_ = ParseColorValue(value);
    } else if (name == u"hottextcolor") {
        hotTextColor_ = ParseColorValue(value);
    } else if (name == u"pushedtextcolor") {
        pushedTextColor_ = ParseColorValue(value);
    } else if (name == u"focusedtextcolor") {
        focusedTextColor_ = ParseColorValue(value);
    } else if (name == u"disabledtextcolor") {
        disabledTextColor_ = ParseColorValue(value);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

}  // namespace SkinUI

/*
 * Holds the state skin attributes give a control and reports changes to the manager. A change that
 * only affects the look goes through Invalidate, which repaints the control's rectangle. A change
 * of size, position or visibility goes through NeedParentUpdate, so the layout is redone. SetPos
 * keeps rectangles from being inverted and invalidates both the old and the new area. DoPaint runs
 * a fixed order of paint hooks that subclasses override, and DrawImage loads images through the
 * manager and forgets descriptions that fail.
 */
#include "ui/control.h"

#include <algorithm>

#include "base/text.h"
#include "ui/attributes.h"
#include "ui/skin_state.h"

namespace SkinUI {

// Only a control bound to a manager reports its destruction, through ReapObjects.
CControlUI::~CControlUI() {
    if (manager_ != nullptr) {
        manager_->ReapObjects(this);
    }
}

void CControlUI::SetManager(SkinState* manager, CControlUI* parent, bool init) {
    manager_ = manager;
    parent_ = parent;
    // Rebinding without `init`, or with no manager, changes the links but registers no name.
    if (init && manager_ != nullptr) {
        manager_->RegisterName(this);
    }
}

void CControlUI::SetText(std::u16string_view text) {
    if (text_ != text) {
        text_.assign(text);
        Invalidate();
    }
}

void CControlUI::SetVisible(bool visible) {
    if (visible_ != visible) {
        visible_ = visible;
        NeedParentUpdate();
    }
}

void CControlUI::SetPos(const UiRect& rect) {
    UiRect fixed = rect;
    // An inverted rectangle collapses to zero width or height at its left or top: {10,10,5,20}
    // becomes {10,10,10,20}.
    if (fixed.right < fixed.left) {
        fixed.right = fixed.left;
    }
    if (fixed.bottom < fixed.top) {
        fixed.bottom = fixed.top;
    }
    // Setting the same rectangle again invalidates nothing.
    if (fixed == pos_) {
        return;
    }
    // Moved or resized: what lies where it was and where it is now is
    // composed again.
    if (manager_ != nullptr) {
        manager_->Invalidate(pos_);
        manager_->Invalidate(fixed);
    }
    pos_ = fixed;
}

// Without "pos", "width" or "height" both are 0, so the layout sizes the control along and across.
UiSize CControlUI::EstimateSize(UiSize /*available*/) const {
    return UiSize{fixedWidth_, fixedHeight_};
}

void CControlUI::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"name") {
        SetName(value);
    } else if (name == u"text") {
        SetText(value);
    } else if (name == u"pos") {
        // "pos" gives both the floating offset and the fixed size: "10,5,40,25" gives offset
        // (10,5) and size 30×20.
        const UiRect r = ParseRectValue(value);
        fixedXY_ = UiPoint{r.left, r.top};
        fixedWidth_ = r.right - r.left;
        fixedHeight_ = r.bottom - r.top;
        NeedParentUpdate();
    } else if (name == u"padding") {
        padding_ = ParseRectValue(value);
        NeedParentUpdate();
    } else if (name == u"width") {
        fixedWidth_ = std::max(0, kts::ParseDecimal(value));
        NeedParentUpdate();
    } else if (name == u"height") {
        fixedHeight_ = std::max(0, kts::ParseDecimal(value));
        NeedParentUpdate();
    } else if (name == u"minwidth") {
        // Limits only take effect at the next layout; changing them requests none.
        minWidth_ = std::max(0, kts::ParseDecimal(value));
    } else if (name == u"maxwidth") {
        maxWidth_ = std::max(0, kts::ParseDecimal(value));
    } else if (name == u"minheight") {
        minHeight_ = std::max(0, kts::ParseDecimal(value));
    } else if (name == u"maxheight") {
        maxHeight_ = std::max(0, kts::ParseDecimal(value));
    } else if (name == u"float") {
        // "true", or four fractions of the parent's size "l,t,r,b".
        floating_ = false;
        std::fill(std::begin(floatFractions_), std::end(floatFractions_), 0.0f);
        // Any other value, "false" included, leaves the control not floating with all fractions 0.
        if (value == u"true") {
            floating_ = true;
        } else if (value.find(u',') != std::u16string_view::npos) {
            floating_ = true;
            for (float& f : floatFractions_) {
                size_t used = 0;
                f = ParseFractionValue(value, &used);
                // Each fraction is read up to its comma, and the comma is skipped; min stops the
                // skip at the end, so missing fractions read as 0.
                value.remove_prefix(std::min(value.size(), used + 1));
            }
        }
        NeedParentUpdate();
    } else if (name == u"visible") {
        SetVisible(ParseBoolValue(value));
    } else if (name == u"enabled") {
        // Enabling or disabling only repaints; the layout is not redone.
        enabled_ = ParseBoolValue(value);
        Invalidate();
    } else if (name == u"mouse") {
        // Read by FindControlAt: with mouse off, this control is never the hit.
        mouseEnabled_ = ParseBoolValue(value);
    } else if (name == u"bkcolor") {
        bkColor_ = ParseColorValue(value);
    } else if (name == u"bordercolor") {
        borderColor_ = ParseColorValue(value);
    } else if (name == u"bkimage") {
        bkImage_.assign(value);
    } else if (name == u"textcolor") {
        textColor_ = ParseColorValue(value);
    } else if (name == u"font") {
        font_ = kts::ParseDecimal(value);
    } else if (name == u"bordersize") {
        borderSize_ = std::max(0, kts::ParseDecimal(value));
    } else if (name == u"borderround") {
        borderRound_ = ParseSizeValue(value);
    } else if (name == u"textpadding") {
        textPadding_ = ParseRectValue(value);
    }
}

void CControlUI::ApplyAttributeList(std::u16string_view list) {
    // Stops silently at the first malformed pair, and pairs before it stay applied. `name="ok"
    // text="OK"` sets "name" to ok, then "text" to OK. A value cannot contain a quote, and spaces
    // before "=" become part of the name.
    while (!list.empty()) {
        const size_t start = list.find_first_not_of(u' ');
        if (start == std::u16string_view::npos) {
            return;
        }
        list.remove_prefix(start);
        const size_t eq = list.find(u'=');
        if (eq == std::u16string_view::npos || eq + 1 >= list.size() || list[eq + 1] != u'"') {
            return;
        }
        const std::u16string_view name = list.substr(0, eq);
        list.remove_prefix(eq + 2);
        const size_t close = list.find(u'"');
        if (close == std::u16string_view::npos) {
            return;
        }
        SetAttribute(name, list.substr(0, close));
        list.remove_prefix(close + 1);
    }
}

CControlUI* CControlUI::FindControlAt(UiPoint point) {
    if (!visible_ || !mouseEnabled_ || !pos_.Contains(point)) {
        return nullptr;
    }
    return this;
}

void CControlUI::Invalidate() {
    // A control with an empty rectangle, not yet laid out, asks for no repaint.
    if (manager_ != nullptr && !pos_.IsEmpty()) {
        manager_->InvalidateControl(this);
    }
}

void CControlUI::NeedParentUpdate() {
    if (manager_ != nullptr) {
        manager_->NeedUpdate();
    }
}

void CControlUI::SetFocused(bool focused) {
    if (focused_ != focused) {
        focused_ = focused;
        Invalidate();
    }
}

void CControlUI::DoEvent(TEventUI& /*event*/) {}

void CControlUI::DoPaint(PaintContext& ctx) {
    if (!pos_.Intersects(ctx.paint)) {
        return;
    }
    PaintContext own = ctx;
    own.canvas = ClipTo(ctx.canvas, pos_);
    // With a round border the clip is narrowed a second time, to the rounded rectangle.
    if (borderRound_.cx > 0 || borderRound_.cy > 0) {
        own.canvas = ClipToRound(own.canvas, pos_, borderRound_);
    }
    if (manager_ != nullptr) {
        manager_->NotePainting(this, own.canvas);
    }
    // The order sets the stacking: each step paints over the last, so the border is on top.
    PaintBkColor(own);
    PaintBkImage(own);
    PaintStatusImage(own);
    PaintText(own);
    PaintBorder(own);
}

void CControlUI::PaintBkColor(PaintContext& ctx) {
    if (bkColor_ != 0) {
        FillRect(ctx.canvas, pos_, bkColor_);
    }
}

void CControlUI::PaintBkImage(PaintContext& ctx) { DrawImage(ctx, bkImage_); }

void CControlUI::PaintStatusImage(PaintContext& /*ctx*/) {}

void CControlUI::PaintText(PaintContext& /*ctx*/) {}

void CControlUI::PaintBorder(PaintContext& ctx) {
    if (borderSize_ > 0 && borderColor_ != 0) {
        FrameRect(ctx.canvas, pos_, borderSize_, borderColor_);
    }
}

bool CControlUI::DrawImage(PaintContext& ctx, std::u16string& description) {
    // The description is taken by reference so that a failed load can empty it. RepaintsAlone
    // tells the loader whether to keep the image decoded.
    if (description.empty() || manager_ == nullptr) {
        return false;
    }
    const SkinState::LoadedImage* image = manager_->LoadSkinImage(description, RepaintsAlone());
    if (image == nullptr) {
        description.clear();
        return false;
    }
    // The image is drawn over the whole control rectangle, limited to the paint area.
    SkinUI::DrawImage(ctx.canvas, *image->pixels, pos_, ctx.paint, image->description);
    return true;
}

uint32_t CControlUI::TextColorOrDefault(uint32_t color) const {
    // Zero means unset and takes the window's default font colour; 0x336699 becomes 0xFF336699.
    if (color == 0 && manager_ != nullptr) {
        color = manager_->Window().defaultFontColor;
    }
    // Skin colours are often written as #RRGGBB: text has no transparency.
    return color | 0xFF000000u;
}

std::u16string SenderName(const TNotifyUI& msg) {
    return msg.sender != nullptr ? msg.sender->GetName() : std::u16string();
}

}  // namespace SkinUI

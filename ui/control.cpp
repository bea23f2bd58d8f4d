#include "ui/control.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "ui/skin_state.h"

namespace SkinUI {
namespace {

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    // A maximum below the minimum gives way to the minimum.
    return std::max(low, std::min(value, high));
}

// Reads up to `count` decimal numbers separated by single characters.
void ParseNumbers(std::u16string_view value, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        size_t used = 0;
        out[i] = kts::ParseDecimalPrefix(value, &used);
        if (used >= value.size()) {
            return;
        }
        value.remove_prefix(used + 1);
    }
}

float ParseFraction(std::u16string_view text, size_t* used) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F || c == u',') {
            break;
        }
        ascii += static_cast<char>(c);
    }
    char* end = nullptr;
    const double value = std::strtod(ascii.c_str(), &end);
    *used = static_cast<size_t>(end - ascii.c_str());
    return static_cast<float>(std::clamp(value, -1000.0, 1000.0));
}

}  // namespace

UiRect ParseRectValue(std::u16string_view value) {
    int32_t n[4] = {0, 0, 0, 0};
    ParseNumbers(value, n, 4);
    return UiRect{n[0], n[1], n[2], n[3]};
}

UiSize ParseSizeValue(std::u16string_view value) {
    int32_t n[2] = {0, 0};
    ParseNumbers(value, n, 2);
    return UiSize{n[0], n[1]};
}

uint32_t ParseColorValue(std::u16string_view value) {
    return value.empty() ? 0 : kts::ParseHex(value.substr(1));
}

bool ParseBoolValue(std::u16string_view value) { return value == u"true"; }

CControlUI::~CControlUI() {
    if (manager_ != nullptr) {
        manager_->ReapObjects(this);
    }
}

void CControlUI::SetManager(SkinState* manager, CControlUI* parent, bool init) {
    manager_ = manager;
    parent_ = parent;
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
    if (fixed.right < fixed.left) {
        fixed.right = fixed.left;
    }
    if (fixed.bottom < fixed.top) {
        fixed.bottom = fixed.top;
    }
    if (fixed == pos_) {
        return;
    }
    Invalidate();
    pos_ = fixed;
    Invalidate();
}

UiSize CControlUI::EstimateSize(UiSize /*available*/) const {
    return UiSize{fixedWidth_, fixedHeight_};
}

void CControlUI::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"name") {
        SetName(value);
    } else if (name == u"text") {
        SetText(value);
    } else if (name == u"pos") {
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
        if (value == u"true") {
            floating_ = true;
        } else if (value.find(u',') != std::u16string_view::npos) {
            floating_ = true;
            for (float& f : floatFractions_) {
                size_t used = 0;
                f = ParseFraction(value, &used);
                value.remove_prefix(std::min(value.size(), used + 1));
            }
        }
        NeedParentUpdate();
    } else if (name == u"visible") {
        SetVisible(ParseBoolValue(value));
    } else if (name == u"enabled") {
        enabled_ = ParseBoolValue(value);
        Invalidate();
    } else if (name == u"mouse") {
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
    if (manager_ != nullptr && !pos_.IsEmpty()) {
        manager_->Invalidate(pos_);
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
    if (borderRound_.cx > 0 || borderRound_.cy > 0) {
        own.canvas = ClipToRound(own.canvas, pos_, borderRound_);
    }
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
    if (description.empty() || manager_ == nullptr) {
        return false;
    }
    const SkinState::LoadedImage* image = manager_->LoadSkinImage(description);
    if (image == nullptr) {
        description.clear();
        return false;
    }
    SkinUI::DrawImage(ctx.canvas, *image->pixels, pos_, ctx.paint, image->description);
    return true;
}

uint32_t CControlUI::TextColorOrDefault(uint32_t color) const {
    if (color == 0 && manager_ != nullptr) {
        color = manager_->Window().defaultFontColor;
    }
    // Skin colours are often written as #RRGGBB: text has no transparency.
    return color | 0xFF000000u;
}

CContainerUI::~CContainerUI() {
    // Children go first, while this container still exists for them.
    items_.clear();
}

void CContainerUI::SetManager(SkinState* manager, CControlUI* parent, bool init) {
    for (auto& item : items_) {
        item->SetManager(manager, this, init);
    }
    CControlUI::SetManager(manager, parent, init);
}

bool CContainerUI::Add(std::unique_ptr<CControlUI> control) {
    if (control == nullptr) {
        return false;
    }
    if (manager_ != nullptr) {
        manager_->InitControls(control.get(), this);
    }
    items_.push_back(std::move(control));
    NeedParentUpdate();
    return true;
}

CControlUI* CContainerUI::GetItemAt(size_t index) const {
    return index < items_.size() ? items_[index].get() : nullptr;
}

UiRect CContainerUI::WorkArea() const {
    return UiRect{pos_.left + inset_.left, pos_.top + inset_.top, pos_.right - inset_.right,
                  pos_.bottom - inset_.bottom};
}

void CContainerUI::PlaceFloating(CControlUI* child) const {
    const float* f = child->GetFloatFractions();
    const UiPoint xy = child->GetFixedXY();
    const float width = static_cast<float>(pos_.Width());
    const float height = static_cast<float>(pos_.Height());
    UiRect r;
    r.left = static_cast<int32_t>(width * f[0]) + xy.x;
    r.top = static_cast<int32_t>(height * f[1]) + xy.y;
    r.right = static_cast<int32_t>(width * f[2]) + xy.x + child->GetFixedWidth();
    r.bottom = static_cast<int32_t>(height * f[3]) + xy.y + child->GetFixedHeight();
    child->SetPos(
        UiRect{r.left + pos_.left, r.top + pos_.top, r.right + pos_.left, r.bottom + pos_.top});
}

void CContainerUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    const UiRect work = WorkArea();
    for (auto& item : items_) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            PlaceFloating(item.get());
        } else {
            item->SetPos(work);
        }
    }
}

void CContainerUI::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"inset") {
        inset_ = ParseRectValue(value);
        NeedParentUpdate();
    } else if (name == u"childpadding") {
        childPadding_ = kts::ParseDecimal(value);
        NeedParentUpdate();
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

void CContainerUI::DoPaint(PaintContext& ctx) {
    if (!pos_.Intersects(ctx.paint)) {
        return;
    }
    CControlUI::DoPaint(ctx);
    PaintContext inner = ctx;
    inner.canvas = ClipTo(ctx.canvas, WorkArea());
    PaintContext whole = ctx;
    whole.canvas = ClipTo(ctx.canvas, pos_);
    const UiRect work = WorkArea();
    for (auto& item : items_) {
        if (!item->IsVisible() || !item->GetPos().Intersects(ctx.paint)) {
            continue;
        }
        if (item->IsFloat()) {
            item->DoPaint(whole);
        } else if (item->GetPos().Intersects(work)) {
            item->DoPaint(inner);
        }
    }
}

CControlUI* CContainerUI::FindControlAt(UiPoint point) {
    if (!visible_ || !pos_.Contains(point)) {
        return nullptr;
    }
    // Later children lie on top.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (CControlUI* found = (*it)->FindControlAt(point)) {
            return found;
        }
    }
    return mouseEnabled_ ? this : nullptr;
}

namespace {

// One layout along an axis: `Along` reads a size's extent along the axis,
// `Across` the other one. Vertical and horizontal layouts differ only there.
struct Axis {
    bool vertical;
    int32_t Along(UiSize s) const { return vertical ? s.cy : s.cx; }
    int32_t Across(UiSize s) const { return vertical ? s.cx : s.cy; }
    int32_t LeadPad(const UiRect& p) const { return vertical ? p.top : p.left; }
    int32_t TrailPad(const UiRect& p) const { return vertical ? p.bottom : p.right; }
    int32_t SidePadA(const UiRect& p) const { return vertical ? p.left : p.top; }
    int32_t SidePadB(const UiRect& p) const { return vertical ? p.right : p.bottom; }
    int32_t MinAlong(const CControlUI& c) const {
        return vertical ? c.GetMinHeight() : c.GetMinWidth();
    }
    int32_t MaxAlong(const CControlUI& c) const {
        return vertical ? c.GetMaxHeight() : c.GetMaxWidth();
    }
    int32_t MinAcross(const CControlUI& c) const {
        return vertical ? c.GetMinWidth() : c.GetMinHeight();
    }
    int32_t MaxAcross(const CControlUI& c) const {
        return vertical ? c.GetMaxWidth() : c.GetMaxHeight();
    }
};

}  // namespace

template <typename PlaceFloatingFn>
static void LayOut(const Axis& axis, const UiRect& work, int32_t childPadding,
                   const std::vector<std::unique_ptr<CControlUI>>& items,
                   PlaceFloatingFn placeFloating) {
    const UiSize available{work.Width(), work.Height()};
    const int32_t room = axis.Along(available);

    // First pass: what the fixed children and all paddings take.
    int32_t adjustables = 0;
    int32_t counted = 0;
    int64_t fixedTotal = 0;
    for (const auto& item : items) {
        if (!item->IsVisible() || item->IsFloat()) {
            continue;
        }
        int32_t along = axis.Along(item->EstimateSize(available));
        if (along == 0) {
            ++adjustables;
        } else {
            along = Clamp(along, axis.MinAlong(*item), axis.MaxAlong(*item));
        }
        const UiRect& pad = item->GetPadding();
        fixedTotal += along + axis.LeadPad(pad) + axis.TrailPad(pad);
        ++counted;
    }
    if (counted > 1) {
        fixedTotal += static_cast<int64_t>(counted - 1) * childPadding;
    }
    const int32_t share =
        adjustables > 0
            ? static_cast<int32_t>(std::max<int64_t>(0, (room - fixedTotal) / adjustables))
            : 0;

    // Second pass: place the children one after the other.
    int64_t cursor = axis.vertical ? work.top : work.left;
    int64_t remaining = room;
    int64_t fixedRemaining = fixedTotal;
    int32_t adjustable = 0;
    int32_t placed = 0;
    for (const auto& item : items) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            placeFloating(item.get());
            continue;
        }
        const UiRect& pad = item->GetPadding();
        const int32_t lead = axis.LeadPad(pad);
        const int32_t trail = axis.TrailPad(pad);
        remaining -= lead;
        // What the children after this one still need: their fixed sizes,
        // paddings and the gaps between them.
        fixedRemaining -= lead + trail + (placed > 0 ? childPadding : 0);
        ++placed;
        const UiSize wanted = item->EstimateSize(available);
        int32_t along = axis.Along(wanted);
        if (along == 0) {
            ++adjustable;
            along = share;
            if (adjustable == adjustables) {
                along = static_cast<int32_t>(std::clamp<int64_t>(remaining - trail - fixedRemaining,
                                                                 0, CControlUI::kMaxExtent));
            }
            along = Clamp(along, axis.MinAlong(*item), axis.MaxAlong(*item));
        } else {
            along = Clamp(along, axis.MinAlong(*item), axis.MaxAlong(*item));
            fixedRemaining -= along;
        }
        int32_t across = axis.Across(wanted);
        if (across == 0) {
            across = axis.Across(available) - axis.SidePadA(pad) - axis.SidePadB(pad);
        }
        across = Clamp(std::max(0, across), axis.MinAcross(*item), axis.MaxAcross(*item));

        const int32_t start = static_cast<int32_t>(cursor);
        UiRect r;
        if (axis.vertical) {
            r.left = work.left + pad.left;
            r.right = r.left + across;
            r.top = start + lead;
            r.bottom = start + along + lead + trail;
        } else {
            r.top = work.top + pad.top;
            r.bottom = r.top + across;
            r.left = start + lead;
            r.right = start + along + lead + trail;
        }
        item->SetPos(r);
        cursor += static_cast<int64_t>(along) + childPadding + lead + trail;
        remaining -= static_cast<int64_t>(along) + childPadding + trail;
    }
}

void CVerticalLayoutUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    LayOut(Axis{true}, WorkArea(), childPadding_, items_,
           [this](CControlUI* child) { PlaceFloating(child); });
}

void CHorizontalLayoutUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    LayOut(Axis{false}, WorkArea(), childPadding_, items_,
           [this](CControlUI* child) { PlaceFloating(child); });
}

void CButtonUI::SetState(uint32_t state) {
    if (state_ != state) {
        state_ = state;
        Invalidate();
    }
}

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
            SetState(state_ & ~kHot);
            break;
        case EventType::ButtonDown:
        case EventType::DoubleClick:
            if (pos_.Contains(event.pt) && IsEnabled()) {
                SetState(state_ | kPushed | kCaptured);
            }
            break;
        case EventType::MouseMove:
            if ((state_ & kCaptured) != 0) {
                SetState(pos_.Contains(event.pt) ? state_ | kPushed : state_ & ~kPushed);
            }
            break;
        case EventType::ButtonUp:
            if ((state_ & kCaptured) != 0) {
                SetState(state_ & ~(kPushed | kCaptured));
                if (pos_.Contains(event.pt)) {
                    Activate();
                }
            }
            break;
        case EventType::KeyDown:
            if (event.key == kKeySpace || event.key == kKeyReturn) {
                Activate();
            }
            break;
    }
}

void CButtonUI::PaintStatusImage(PaintContext& ctx) {
    uint32_t state = state_ & ~(kFocused | kDisabled);
    if (IsFocused()) {
        state |= kFocused;
    }
    if (!IsEnabled()) {
        state |= kDisabled;
    }
    state_ = state;

    if ((state_ & kDisabled) != 0) {
        if (!DrawImage(ctx, disabledImage_)) {
            DrawImage(ctx, normalImage_);
        }
    } else if ((state_ & kPushed) != 0) {
        if (!DrawImage(ctx, pushedImage_)) {
            DrawImage(ctx, normalImage_);
        }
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
    if ((state_ & kDisabled) != 0) {
        color = disabledTextColor_;
    } else if ((state_ & kPushed) != 0 && pushedTextColor_ != 0) {
        color = pushedTextColor_;
    } else if ((state_ & kHot) != 0 && hotTextColor_ != 0) {
        color = hotTextColor_;
    } else if ((state_ & kFocused) != 0 && focusedTextColor_ != 0) {
        color = focusedTextColor_;
    }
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

std::u16string SenderName(const TNotifyUI& msg) {
    return msg.sender != nullptr ? msg.sender->GetName() : std::u16string();
}

}  // namespace SkinUI

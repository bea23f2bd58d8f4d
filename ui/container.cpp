/*
 * Lays out and paints the children that containers own. A plain CContainerUI gives every visible,
 * non-floating child the whole work area, which is its rectangle shrunk by the inset. The vertical
 * and horizontal layouts share LayOut, which uses Axis to pick coordinates and makes two passes:
 * one measures the fixed children, paddings and gaps, and one places each child in order. Floating
 * children are placed against the full rectangle by PlaceFloating. Painting clips each child, and
 * hit testing tries the children from last to first.
 */
#include "ui/container.h"

#include <algorithm>

#include "base/text.h"
#include "ui/attributes.h"
#include "ui/skin_state.h"

namespace SkinUI {
namespace {

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    // A maximum below the minimum gives way to the minimum.
    return std::max(low, std::min(value, high));
}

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

CContainerUI::~CContainerUI() {
    // Children go first, while this container still exists for them.
    items_.clear();
}

// Children are bound first, each with this container as parent, and then the container itself.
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
    // A control added to a container without a manager is bound later, when the container's own
    // SetManager runs through its items.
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

// Container 200×100 with fractions 0.5,0,0.5,0 and pos "10,5,40,25": left = 100+10 = 110, top = 5,
// right = 100+10+30 = 140, bottom = 0+5+20 = 25, then shifted by the container's origin. The full
// rectangle is used, so the inset does not apply.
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
    // Hidden children are skipped and keep their old rectangles.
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
    // Nothing is painted, children included, when the container's rectangle misses the paint area.
    if (!pos_.Intersects(ctx.paint)) {
        return;
    }
    CControlUI::DoPaint(ctx);
    // Non-floating children are clipped to the work area, floating ones only to the container, so
    // they can sit in the inset.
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

// Unlike the base, a container with mouse turned off still lets its children take the point; it
// just never returns itself.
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
        // An extent of 0 along the axis makes the child adjustable: it adds only its paddings here
        // and takes a share later.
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
    // N children are separated by N−1 gaps.
    if (counted > 1) {
        fixedTotal += static_cast<int64_t>(counted - 1) * childPadding;
    }
    // Fixed 50 and 70 with two adjustables between them, gap 10 and room 300: fixedTotal = 120+30
    // = 150 and share = 75. The share never goes below 0.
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
        // fixedRemaining loses this child's paddings and the gap before it, so it holds only what
        // the later children still need.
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
            // The last adjustable takes what is actually left instead of the share, which absorbs
            // the rounding. With room 301 in the example above, share is 75 and the last one gets
            // 301−60−85−80 = 76.
            if (adjustable == adjustables) {
                along = static_cast<int32_t>(std::clamp<int64_t>(remaining - trail - fixedRemaining,
                                                                 0, CControlUI::kMaxExtent));
            }
            // Min and max can still shrink or grow an adjustable, so the children need not fill
            // the room exactly.
            along = Clamp(along, axis.MinAlong(*item), axis.MaxAlong(*item));
        } else {
            along = Clamp(along, axis.MinAlong(*item), axis.MaxAlong(*item));
            fixedRemaining -= along;
        }
        int32_t across = axis.Across(wanted);
        if (across == 0) {
            // An extent of 0 across fills the work area less the side paddings, never below 0.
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
        // The cursor moves past this child's extent, its paddings and one gap; remaining follows
        // it, so the last adjustable sees the real space left.
        cursor += static_cast<int64_t>(along) + childPadding + lead + trail;
        remaining -= static_cast<int64_t>(along) + childPadding + trail;
    }
}

void CVerticalLayoutUI::SetPos(const UiRect& rect) {
    // The base CControlUI::SetPos is called, not CContainerUI's, so the children are not first
    // stacked on the work area; LayOut places every one.
    CControlUI::SetPos(rect);
    LayOut(Axis{true}, WorkArea(), childPadding_, items_,
           [this](CControlUI* child) { PlaceFloating(child); });
}

void CHorizontalLayoutUI::SetPos(const UiRect& rect) {
    CControlUI::SetPos(rect);
    LayOut(Axis{false}, WorkArea(), childPadding_, items_,
           [this](CControlUI* child) { PlaceFloating(child); });
}

}  // namespace SkinUI

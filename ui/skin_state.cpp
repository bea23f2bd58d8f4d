/*
 * Implements the windowless half of a paint manager: skin settings, lookup tables for fonts,
 * images and default attributes, the control tree with its name index, input routing, notification
 * fan-out and a two-level paint. Compose paints the whole tree while NotePainting records each
 * control's clip and saves the pixels under every control that repaints alone. PaintChanges later
 * copies each queued control's saved pixels back and repaints only that control. Invalidate and
 * NeedUpdate clear composed_ so the next paint composes everything, while InvalidateControl only
 * queues a control that has a backdrop. Decoded images are shared through two maps, and
 * ReapObjects drops every stored pointer to a control that goes.
 */
#include "ui/skin_state.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <new>
#include <utility>

#include "base/text.h"
#include "ui/control.h"
#include "ui/skin_resources.h"

namespace SkinUI {
namespace {

// Shared by every SkinState, so texts added through one window are seen by all; a later text for
// the same id replaces the earlier one.
std::map<int32_t, std::u16string>& MultiLanguageTexts() {
    static std::map<int32_t, std::u16string> texts;
    return texts;
}

// Whether `control` is `ancestor` or lies inside it.
bool IsWithin(const CControlUI* control, const CControlUI* ancestor) {
    // Walks up the parent chain, so a null control gives false and a control counts as within
    // itself.
    for (; control != nullptr; control = control->GetParent()) {
        if (control == ancestor) {
            return true;
        }
    }
    return false;
}

// A window whose skin gives it one size only, which its layout keeps.
bool HasFixedSize(const WindowSkin& window) {
    // Both minimum sides must be positive and equal to the maximum: min 400x300 with max 400x300
    // is fixed, while min 0x0 with max 0x0 is not.
    return window.minInfo.cx > 0 && window.minInfo.cy > 0 && window.minInfo == window.maxInfo;
}

// Copies the rows of `rect` between a frame of `width` pixels and a packed
// buffer, one way or the other.
void CopyRect(uint8_t* frame, int32_t width, const UiRect& rect, uint8_t* packed, bool toPacked) {
    // Four bytes a pixel. Rows are copied one at a time because the frame's stride is width*4
    // while the packed buffer's stride is the rect's own width*4; for example, rect.left 10 and
    // width 20 in a frame 100 wide copies 80 bytes from offset (y*100+10)*4. The rect must lie
    // within the frame.
    const size_t rowBytes = static_cast<size_t>(rect.Width()) * 4;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t* row = frame + (static_cast<size_t>(y) * static_cast<size_t>(width) +
                                static_cast<size_t>(rect.left)) *
                                   4;
        uint8_t* saved = packed + static_cast<size_t>(y - rect.top) * rowBytes;
        if (toPacked) {
            std::copy(row, row + rowBytes, saved);
        } else {
            std::copy(saved, saved + rowBytes, row);
        }
    }
}

}  // namespace

SkinState::SkinState() = default;

// Members are destroyed in reverse order of declaration, which would take backdrops_, pending_ and
// the hover, capture and focus pointers before root_; resetting root_ first keeps them alive while
// its controls reap themselves.
SkinState::~SkinState() {
    // Controls reap themselves from this manager as they go.
    root_.reset();
}

void SkinState::Invalidate(const UiRect& rect) {
    // Any area change drops the whole composition, not just rect, because saved backdrops may lie
    // under it.
    composed_ = false;
    RequestPaint(rect);
}

void SkinState::InvalidateControl(CControlUI* control) {
    // A control is queued only while the frame is composed and the control kept a backdrop;
    // otherwise its area is recomposed. Duplicates are kept out, so a control is repainted at most
    // once a paint.
    if (!composed_ || backdrops_.count(control) == 0) {
        Invalidate(control->GetPos());
        return;
    }
    if (std::find(pending_.begin(), pending_.end(), control) == pending_.end()) {
        pending_.push_back(control);
    }
    RequestPaint(control->GetPos());
}

void SkinState::NeedUpdate() {
    composed_ = false;
    RequestLayout();
}

void SkinState::SetInitSize(UiSize size) {
    window_.initSize = size;
    // Without a window the value is only stored.
    if (HasWindow()) {
        ApplyInitSize(size);
    }
}

void SkinState::SetAlpha(int32_t alpha) {
    window_.alpha = alpha;
    if (HasWindow()) {
        ApplyAlpha(alpha);
    }
}

void SkinState::AddFont(const FontSpec& font, bool isDefault) {
    // A font with an existing id is replaced in place; push_back may move every entry, so pointers
    // from GetFont last only until a new id is added. The default is kept as a copy.
    auto same = std::find_if(fonts_.begin(), fonts_.end(),
                             [&](const FontSpec& f) { return f.id == font.id; });
    if (same != fonts_.end()) {
        *same = font;
    } else {
        fonts_.push_back(font);
    }
    if (isDefault) {
        defaultFont_ = font;
    }
}

const FontSpec* SkinState::GetFont(int32_t id) const {
    auto it =
        std::find_if(fonts_.begin(), fonts_.end(), [&](const FontSpec& f) { return f.id == id; });
    return it == fonts_.end() ? nullptr : &*it;
}

// Names compare exactly, and the first spec added under a name wins.
const ImageSpec* SkinState::GetImage(std::u16string_view name) const {
    auto it = std::find_if(imageSpecs_.begin(), imageSpecs_.end(),
                           [&](const ImageSpec& i) { return i.name == name; });
    return it == imageSpecs_.end() ? nullptr : &*it;
}

void SkinState::AddDefaultAttributeList(std::u16string_view element, std::u16string_view list) {
    // Element names match ignoring case; a second list for an element replaces the first.
    for (auto& entry : defaultAttributes_) {
        if (kts::EqualsNoCase(entry.first, element)) {
            entry.second.assign(list);
            return;
        }
    }
    defaultAttributes_.emplace_back(std::u16string(element), std::u16string(list));
}

const std::u16string* SkinState::GetDefaultAttributeList(std::u16string_view element) const {
    for (const auto& entry : defaultAttributes_) {
        if (kts::EqualsNoCase(entry.first, element)) {
            return &entry.second;
        }
    }
    return nullptr;
}

void SkinState::AddMultiLanguageString(int32_t id, std::u16string_view text) {
    MultiLanguageTexts()[id] = std::u16string(text);
}

const std::u16string* SkinState::GetMultiLanguageString(int32_t id) {
    auto it = MultiLanguageTexts().find(id);
    return it == MultiLanguageTexts().end() ? nullptr : &it->second;
}

void SkinState::AttachDialog(std::unique_ptr<CControlUI> root) {
    // The old tree goes before the name index is cleared, so its controls reap their names from
    // the index as it stands. A null root leaves the manager empty, with no layout request.
    root_.reset();
    names_.clear();
    root_ = std::move(root);
    if (root_ != nullptr) {
        InitControls(root_.get(), nullptr);
        NeedUpdate();
    }
}

void SkinState::PaintChanges(const Canvas& frame, ITextPainter* text) {
    // A change of frame size counts as uncomposed: a frame composed at 400x300 and then handed in
    // at 500x300 is composed whole.
    if (!composed_ || !(composedSize_ == UiSize{frame.width, frame.height})) {
        Compose(frame, text);
        return;
    }
    // The queue is moved out first, so controls invalidated during these repaints land in a fresh
    // queue for the next paint instead of this loop; clear is needed because a moved-from vector
    // is not guaranteed to be empty.
    const std::vector<CControlUI*> pending = std::move(pending_);
    pending_.clear();
    for (CControlUI* control : pending) {
        RepaintAlone(frame, control, text);
    }
}

void SkinState::NotePainting(CControlUI* control, const Canvas& canvas) {
    // Outside Compose, for example during RepaintAlone, nothing is recorded.
    if (!composing_) {
        return;
    }
    try {
        // Every painting control is recorded with its clip, even one that keeps no backdrop,
        // because the overlap test in Compose needs them all.
        painted_.emplace_back(control, canvas.clip);
        if (!control->RepaintsAlone() || canvas.clip.IsEmpty()) {
            return;
        }
        // The canvas is stored without its pixel pointer, and RepaintAlone supplies the frame's
        // pointer again. Only the clip area is saved: a 20x10 clip takes 800 bytes.
        Backdrop& backdrop = backdrops_[control];
        backdrop.canvas = canvas;
        backdrop.canvas.pixels = nullptr;
        backdrop.pixels.resize(static_cast<size_t>(canvas.clip.Width()) *
                               static_cast<size_t>(canvas.clip.Height()) * 4);
        CopyRect(canvas.pixels, canvas.width, canvas.clip, backdrop.pixels.data(), true);
    } catch (const std::bad_alloc&) {
        // Without the whole record of what was painted, no backdrop is sure.
        backdropsLost_ = true;
    }
}

void SkinState::Compose(const Canvas& frame, ITextPainter* text) {
    // Every record from the last composition is discarded before painting starts.
    backdrops_.clear();
    painted_.clear();
    pending_.clear();
    backdropsLost_ = false;
    paintFailed_ = false;
    composing_ = true;
    PaintFrame(frame, UiRect{0, 0, frame.width, frame.height}, text);
    composing_ = false;
    if (backdropsLost_) {
        backdrops_.clear();
    }
    // A control painted after one that repaints alone, over it, would be
    // painted over by that repaint: that one recomposes instead.
    for (size_t i = 0; i < painted_.size(); ++i) {
        // For each control with a backdrop, any later clip that intersects it and does not belong
        // to one of its own descendants drops that backdrop. The check is quadratic in the number
        // of painted controls.
        const auto kept = backdrops_.find(painted_[i].first);
        if (kept == backdrops_.end()) {
            continue;
        }
        for (size_t j = i + 1; j < painted_.size(); ++j) {
            if (painted_[j].second.Intersects(painted_[i].second) &&
                !IsWithin(painted_[j].first, painted_[i].first)) {
                backdrops_.erase(kept);
                break;
            }
        }
    }
    painted_.clear();
    // shrink_to_fit frees the record's memory between compositions.
    painted_.shrink_to_fit();
    // A paint cut short by memory is tried again at the next one.
    composed_ = !paintFailed_;
    // The size is stored even after a failed paint, but composed_ stays false, so the next paint
    // still composes everything.
    composedSize_ = UiSize{frame.width, frame.height};
    if (composed_ && HasFixedSize(window_)) {
        // Only after a complete composition and only for a fixed-size window are the other images
        // released.
        ReleaseFullPaintImages();
    }
}

void SkinState::RepaintAlone(const Canvas& frame, CControlUI* control, ITextPainter* text) {
    // Skipped when no backdrop remains for the control.
    const auto kept = backdrops_.find(control);
    if (kept == backdrops_.end()) {
        return;
    }
    Canvas canvas = kept->second.canvas;
    canvas.pixels = frame.pixels;
    // The saved pixels go back first, so the control paints over what lay beneath it and not over
    // its earlier look; the stored canvas brings back the clip and rounded clip it had when
    // composed. Running out of memory here leaves the backdrop showing and, unlike PaintFrame,
    // does not force a new composition.
    CopyRect(frame.pixels, frame.width, canvas.clip, kept->second.pixels.data(), false);
    PaintContext ctx{canvas, canvas.clip, text};
    try {
        control->DoPaint(ctx);
    } catch (const std::bad_alloc&) {
    }
    if (window_.showDirty) {
        FrameRect(canvas, canvas.clip, 1, 0xFFFF0000);
    }
}

void SkinState::ReleaseFullPaintImages() {
    // Images drawn by controls that repaint alone are kept because their repaints need them. For
    // each other image, every description pointing at its pixels is erased first, so no
    // LoadedImage keeps a pointer to freed pixels.
    for (auto image = images_.begin(); image != images_.end();) {
        if (image->second.repaintedAlone) {
            ++image;
            continue;
        }
        const DecodedImage* gone = image->second.pixels.get();
        for (auto known = descriptions_.begin(); known != descriptions_.end();) {
            known = known->second.pixels == gone ? descriptions_.erase(known) : std::next(known);
        }
        image = images_.erase(image);
    }
}

void SkinState::PaintFrame(const Canvas& frame, const UiRect& dirty, ITextPainter* text) {
    const Canvas canvas = ClipTo(frame, dirty);
    // Nothing is done for a dirty rect outside the frame or for a frame with no buffer.
    if (canvas.clip.IsEmpty() || canvas.pixels == nullptr) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(canvas.clip.Width()) * 4;
    for (int32_t y = canvas.clip.top; y < canvas.clip.bottom; ++y) {
        uint8_t* row = canvas.pixels + (static_cast<size_t>(y) * static_cast<size_t>(frame.width) +
                                        static_cast<size_t>(canvas.clip.left)) *
                                           4;
        // Clears to transparent black row by row, only within the clip.
        std::fill(row, row + rowBytes, uint8_t{0});
    }
    if (root_ != nullptr) {
        PaintContext ctx{canvas, canvas.clip, text};
        try {
            root_->DoPaint(ctx);
        } catch (const std::bad_alloc&) {
            // The failure is noted so that Compose leaves composed_ false and the next paint tries
            // again.
            paintFailed_ = true;
        }
    }
    if (window_.showDirty) {
        FrameRect(canvas, canvas.clip, 1, 0xFFFF0000);
    }
}

void SkinState::InitControls(CControlUI* control, CControlUI* parent) {
    control->SetManager(this, parent, true);
}

CControlUI* SkinState::FindControl(std::u16string_view name) const {
    // A temporary string is built because the map's key type is std::u16string.
    auto it = names_.find(std::u16string(name));
    return it == names_.end() ? nullptr : it->second;
}

CControlUI* SkinState::FindControl(UiPoint point) const {
    return root_ != nullptr ? root_->FindControlAt(point) : nullptr;
}

void SkinState::RegisterName(CControlUI* control) {
    // The first control of a name is the one found by it.
    if (!control->GetName().empty()) {
        names_.emplace(control->GetName(), control);
    }
}

const SkinState::LoadedImage* SkinState::LoadSkinImage(const std::u16string& description,
                                                       bool repaintedAlone) {
    // A description seen before returns its stored entry; asking again with repaintedAlone marks
    // every kept image behind it, so the mark holds even when the first load was without it.
    auto known = descriptions_.find(description);
    if (known != descriptions_.end()) {
        if (repaintedAlone) {
            for (auto& image : images_) {
                if (image.second.pixels.get() == known->second.pixels) {
                    image.second.repaintedAlone = true;
                }
            }
        }
        return &known->second;
    }
    LoadedImage loaded;
    loaded.description = ParseImageDescription(description);
    const ImageDescription& d = loaded.description;
    // An "Image" element of the skin may give a file's mask colour.
    uint32_t mask = d.mask;
    // The declared mask applies only when the description's own mask is 0.
    if (const ImageSpec* declared = GetImage(d.file); declared != nullptr && mask == 0) {
        mask = declared->mask;
    }
    // Decoded pixels are shared by every description of the same image.
    std::u16string key = d.res.empty() ? u"file:" + d.file : u"res:" + d.resType + u":" + d.res;
    key += u"|mask:";
    for (int shift = 28; shift >= 0; shift -= 4) {
        key += u"0123456789abcdef"[(mask >> shift) & 0xF];
    }
    auto cached = images_.find(key);
    if (cached == images_.end()) {
        std::vector<uint8_t> bytes;
        bool read = false;
        if (!d.res.empty()) {
            // The resource id must parse as a positive decimal, or nothing is read.
            const int32_t id = kts::ParseDecimal(d.res);
            read =
                id > 0 && SkinResources::LoadResource(static_cast<uint32_t>(id), d.resType, bytes);
        } else if (!d.file.empty()) {
            const char* error = nullptr;
            read = SkinResources::ReadFile(d.file, bytes, &error);
        }
        auto image = std::make_unique<DecodedImage>();
        // A failure returns null before anything is stored, so a later call with the same
        // description tries again.
        if (!read || !DecodeImage(bytes.data(), bytes.size(), mask, image.get())) {
            return nullptr;
        }
        cached = images_.emplace(std::move(key), KeptImage{std::move(image), false}).first;
    }
    cached->second.repaintedAlone |= repaintedAlone;
    loaded.pixels = cached->second.pixels.get();
    // The lookup above missed, so this adds a new entry. Its address stays valid until
    // ReleaseFullPaintImages erases it, because unordered_map elements do not move.
    return &descriptions_.emplace(description, std::move(loaded)).first->second;
}

void SkinState::SetFocus(CControlUI* control) {
    // The old control sees false before the new one sees true; null only clears the focus.
    if (focus_ == control) {
        return;
    }
    if (focus_ != nullptr) {
        focus_->SetFocused(false);
    }
    focus_ = control;
    if (focus_ != nullptr) {
        focus_->SetFocused(true);
    }
}

void SkinState::OnMouseMove(UiPoint pt) {
    // While a button is held, the captured control gets every move and the hover does not change.
    if (capture_ != nullptr) {
        TEventUI event{EventType::MouseMove, pt, 0};
        capture_->DoEvent(event);
        return;
    }
    CControlUI* under = FindControl(pt);
    if (under != hover_) {
        if (hover_ != nullptr) {
            TEventUI leave{EventType::MouseLeave, pt, 0};
            hover_->DoEvent(leave);
        }
        hover_ = under;
        if (hover_ != nullptr) {
            TEventUI enter{EventType::MouseEnter, pt, 0};
            hover_->DoEvent(enter);
        }
    }
    if (hover_ != nullptr) {
        TEventUI move{EventType::MouseMove, pt, 0};
        hover_->DoEvent(move);
    }
}

void SkinState::OnMouseLeave() {
    if (hover_ != nullptr && capture_ == nullptr) {
        TEventUI leave{EventType::MouseLeave, UiPoint{-1, -1}, 0};
        // hover_ is cleared before dispatch, so a receiver calling GetHover sees none.
        CControlUI* left = hover_;
        hover_ = nullptr;
        left->DoEvent(leave);
    }
}

void SkinState::OnButtonDown(UiPoint pt, bool doubleClick) {
    CControlUI* under = FindControl(pt);
    if (under == nullptr) {
        return;
    }
    // A press on a control that does not take focus clears the focus; the pressed control takes
    // capture either way. A press on no control changes nothing.
    SetFocus(under->AcceptsFocus() ? under : nullptr);
    capture_ = under;
    TEventUI event{doubleClick ? EventType::DoubleClick : EventType::ButtonDown, pt, 0};
    under->DoEvent(event);
}

void SkinState::OnButtonUp(UiPoint pt) {
    CControlUI* target = capture_ != nullptr ? capture_ : FindControl(pt);
    // Capture is dropped before dispatch, so the receiver is no longer captured when it handles
    // the release.
    capture_ = nullptr;
    if (target != nullptr) {
        TEventUI event{EventType::ButtonUp, pt, 0};
        // The receiver may close the window: nothing is touched after this.
        target->DoEvent(event);
    }
}

void SkinState::OnCaptureLost() {
    if (capture_ != nullptr) {
        // Released far away: the control sees the button go up outside itself.
        CControlUI* target = capture_;
        capture_ = nullptr;
        TEventUI event{EventType::ButtonUp, UiPoint{INT32_MIN, INT32_MIN}, 0};
        target->DoEvent(event);
    }
}

bool SkinState::OnKeyDown(uint32_t key) {
    // A hidden or disabled focused control gets no keys, and false lets the caller handle them.
    if (focus_ == nullptr || !focus_->IsVisible() || !focus_->IsEnabled()) {
        return false;
    }
    TEventUI event{EventType::KeyDown, UiPoint{}, key};
    focus_->DoEvent(event);
    return true;
}

bool SkinState::WantsHandCursor(UiPoint pt) const {
    const CControlUI* under = FindControl(pt);
    return under != nullptr && under->WantsHandCursor();
}

void SkinState::ReapObjects(CControlUI* control) {
    backdrops_.erase(control);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), control), pending_.end());
    if (hover_ == control) {
        hover_ = nullptr;
    }
    if (capture_ == control) {
        capture_ = nullptr;
    }
    if (focus_ == control) {
        focus_ = nullptr;
    }
    // The name entry is erased only when it maps to this control, so a control of the same name
    // registered first keeps its entry.
    auto it = names_.find(control->GetName());
    if (it != names_.end() && it->second == control) {
        names_.erase(it);
    }
}

void SkinState::AddNotifier(INotifyUI* notifier) {
    // Adding a receiver twice has no effect, so one removal removes it.
    if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) {
        notifiers_.push_back(notifier);
    }
}

void SkinState::RemoveNotifier(INotifyUI* notifier) {
    notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

void SkinState::SendNotify(CControlUI* sender, std::u16string_view type, uintptr_t wParam,
                           intptr_t lParam) {
    TNotifyUI msg{std::u16string(type), sender, wParam, lParam};
    // A receiver may remove itself while being told.
    const std::vector<INotifyUI*> receivers = notifiers_;
    // Each receiver is checked against the live list before it is told, so one removed by an
    // earlier receiver is skipped; one added during the loop is not told this message.
    for (INotifyUI* receiver : receivers) {
        if (std::find(notifiers_.begin(), notifiers_.end(), receiver) != notifiers_.end()) {
            receiver->Notify(msg);
        }
    }
}

}  // namespace SkinUI

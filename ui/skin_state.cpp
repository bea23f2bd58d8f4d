#include "ui/skin_state.h"

#include <algorithm>
#include <map>

#include "ui/control.h"
#include "ui/text.h"

namespace SkinUI {
namespace {

std::map<int32_t, std::u16string>& MultiLanguageTexts() {
    static std::map<int32_t, std::u16string> texts;
    return texts;
}

}  // namespace

SkinState::SkinState() = default;

SkinState::~SkinState() {
    // Controls reap themselves from this manager as they go.
    root_.reset();
}

void SkinState::SetInitSize(UiSize size) {
    window_.initSize = size;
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

const ImageSpec* SkinState::GetImage(std::u16string_view name) const {
    auto it = std::find_if(images_.begin(), images_.end(),
                           [&](const ImageSpec& i) { return i.name == name; });
    return it == images_.end() ? nullptr : &*it;
}

void SkinState::AddDefaultAttributeList(std::u16string_view element, std::u16string_view list) {
    for (auto& entry : defaultAttributes_) {
        if (EqualsNoCase(entry.first, element)) {
            entry.second.assign(list);
            return;
        }
    }
    defaultAttributes_.emplace_back(std::u16string(element), std::u16string(list));
}

const std::u16string* SkinState::GetDefaultAttributeList(std::u16string_view element) const {
    for (const auto& entry : defaultAttributes_) {
        if (EqualsNoCase(entry.first, element)) {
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
    root_.reset();
    names_.clear();
    root_ = std::move(root);
    if (root_ != nullptr) {
        InitControls(root_.get(), nullptr);
        NeedUpdate();
    }
}

void SkinState::InitControls(CControlUI* control, CControlUI* parent) {
    control->SetManager(this, parent, true);
}

CControlUI* SkinState::FindControl(std::u16string_view name) const {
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

void SkinState::ReapObjects(CControlUI* control) {
    auto it = names_.find(control->GetName());
    if (it != names_.end() && it->second == control) {
        names_.erase(it);
    }
}

void SkinState::AddNotifier(INotifyUI* notifier) {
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
    for (INotifyUI* receiver : receivers) {
        if (std::find(notifiers_.begin(), notifiers_.end(), receiver) != notifiers_.end()) {
            receiver->Notify(msg);
        }
    }
}

}  // namespace SkinUI

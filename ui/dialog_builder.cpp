/*
 * Loads skin markup from a resource id, inline text or a file, registers its resource elements and
 * window settings with the SkinState, then builds the control tree by recursing through Parse.
 * Create stores the resource type, callback and manager in members that ReadResources,
 * ApplyWindowAttributes and Parse read, so it must run before them. Each Include element spawns
 * child builders that share the top builder's Budget through a pointer and carry depth and nesting
 * offsets, so the include, element and nesting limits hold across the whole skin. Names in
 * kControlNames map to built-in classes; other names go to the callback.
 */
#include "ui/dialog_builder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.h"
#include "ui/attributes.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/skin_resources.h"
#include "ui/skin_state.h"

namespace SkinUI {
namespace {

using Factory = std::unique_ptr<CControlUI> (*)();

// Every instantiation has the Factory signature, so kControlNames can hold one plain function
// pointer per class.
template <typename T>
std::unique_ptr<CControlUI> Make() {
    return std::make_unique<T>();
}

struct ControlName {
    std::u16string_view name;
    Factory make;
};

// The element names the framework has classes for, grouped by length so
// that a lookup compares only names of the right length.
constexpr std::array<ControlName, 5> kControlNames = {{
    {u"Button", &Make<CButtonUI>},
    {u"Control", &Make<CControlUI>},
    {u"Container", &Make<CContainerUI>},
    {u"VerticalLayout", &Make<CVerticalLayoutUI>},
    {u"HorizontalLayout", &Make<CHorizontalLayoutUI>},
}};

// Linear scan comparing names without regard to case; the first match wins, so with a duplicated
// attribute the earlier value is used, and null means the attribute is absent.
const char16_t* Attr(const CMarkupNode& node, std::u16string_view name) {
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        if (kts::EqualsNoCase(node.GetAttributeName(i), name)) {
            return node.GetAttributeValue(i);
        }
    }
    return nullptr;
}

// A missing attribute gives the fallback, while a present but empty one gives an empty view, so
// for example size="" does not fall back to 12.
std::u16string_view AttrOr(const CMarkupNode& node, std::u16string_view name,
                           std::u16string_view fallback) {
    const char16_t* value = Attr(node, name);
    return value != nullptr ? std::u16string_view(value) : fallback;
}

// The names ReadResources handles; Parse skips them at every level, so they never become controls,
// even when nested where ReadResources does not look.
bool IsResourceElement(std::u16string_view name) {
    return kts::EqualsNoCase(name, u"Image") || kts::EqualsNoCase(name, u"Font") ||
           kts::EqualsNoCase(name, u"Default") || kts::EqualsNoCase(name, u"MultiLanguage");
}

}  // namespace

// The cheap size test runs first, so EqualsNoCase only sees names of equal length; "button" (6) is
// compared only with "Button". Each call returns a new control.
std::unique_ptr<CControlUI> CreateControlByName(std::u16string_view name) {
    for (const ControlName& entry : kControlNames) {
        if (entry.name.size() == name.size() && kts::EqualsNoCase(entry.name, name)) {
            return entry.make();
        }
    }
    return nullptr;
}

std::unique_ptr<CControlUI> CDialogBuilder::Create(std::u16string_view skin,
                                                   std::u16string_view resourceType,
                                                   IDialogBuilderCallback* callback,
                                                   SkinState* manager, CControlUI* parent) {
    // Stored before loading so that Parse, and the include builders it creates, pass the same
    // resource type, callback and manager down.
    resourceType_.assign(resourceType);
    callback_ = callback;
    manager_ = manager;

    bool loaded = false;
    if (!resourceType.empty()) {
        std::vector<uint8_t> bytes;
        // An id that parses outside 1..65535, such as 0 or 70000, loads nothing; the && chain
        // stops before LoadResource or LoadFromMem when an earlier step fails.
        const int32_t id = kts::ParseDecimal(skin);
        loaded = id > 0 && id < 65536 &&
                 SkinResources::LoadResource(static_cast<uint32_t>(id), resourceType, bytes) &&
                 markup_.LoadFromMem(bytes.data(), bytes.size(), MarkupEncoding::Utf8);
    } else if (!skin.empty() && skin.front() == u'<') {
        loaded = markup_.Load(skin);
    } else {
        loaded = markup_.LoadFromFile(skin);
    }
    if (!loaded) {
        return nullptr;
    }

    const CMarkupNode root = markup_.GetRoot();
    // Resources and window settings need a manager; without one only controls are built. Include
    // builders receive manager_ too, so each included file also registers its own root's
    // resources.
    if (manager_ != nullptr) {
        ReadResources(root);
        if (kts::EqualsNoCase(root.GetName(), u"Window")) {
            ApplyWindowAttributes(root);
        }
    }
    // Level 0 stands for the root's children; an include builder's levels are offset by its
    // baseLevel_.
    return Parse(root, parent, 0);
}

// Only the root's direct children are read. An entry without its key is dropped: an image or
// Default with an empty name, or a font or text whose id is negative, -1 being the default when id
// is absent.
void CDialogBuilder::ReadResources(const CMarkupNode& root) {
    for (CMarkupNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
        const std::u16string_view name = node.GetName();
        if (kts::EqualsNoCase(name, u"Image")) {
            ImageSpec image;
            image.name = AttrOr(node, u"name", u"");
            image.resType = AttrOr(node, u"restype", u"");
            image.mask = ParseColorValue(AttrOr(node, u"mask", u""));
            if (!image.name.empty()) {
                manager_->AddImage(image);
            }
        } else if (kts::EqualsNoCase(name, u"Font")) {
            FontSpec font;
            font.id = kts::ParseDecimal(AttrOr(node, u"id", u"-1"));
            font.name = AttrOr(node, u"name", u"");
            font.size = kts::ParseDecimal(AttrOr(node, u"size", u"12"));
            font.bold = ParseBoolValue(AttrOr(node, u"bold", u""));
            font.underline = ParseBoolValue(AttrOr(node, u"underline", u""));
            font.italic = ParseBoolValue(AttrOr(node, u"italic", u""));
            if (font.id >= 0 && !font.name.empty()) {
                manager_->AddFont(font, ParseBoolValue(AttrOr(node, u"default", u"")));
            }
        } else if (kts::EqualsNoCase(name, u"Default")) {
            const std::u16string_view element = AttrOr(node, u"name", u"");
            if (!element.empty()) {
                manager_->AddDefaultAttributeList(element, AttrOr(node, u"value", u""));
            }
        } else if (kts::EqualsNoCase(name, u"MultiLanguage")) {
            const int32_t id = kts::ParseDecimal(AttrOr(node, u"id", u"-1"));
            if (id >= 0) {
                // Texts go to SkinState through a static call, not to manager_.
                SkinState::AddMultiLanguageString(id, AttrOr(node, u"value", u""));
            }
        }
    }
}

// Attributes apply in document order, so a repeated name keeps its last value, and unknown names
// are ignored. size and alpha go through manager setters; the rest are written into the WindowSkin
// that Window() returns by reference.
void CDialogBuilder::ApplyWindowAttributes(const CMarkupNode& root) {
    WindowSkin& w = manager_->Window();
    for (int i = 0; i < root.GetAttributeCount(); ++i) {
        const std::u16string_view name = root.GetAttributeName(i);
        const std::u16string_view value = root.GetAttributeValue(i);
        if (kts::EqualsNoCase(name, u"size")) {
            manager_->SetInitSize(ParseSizeValue(value));
        } else if (kts::EqualsNoCase(name, u"sizebox")) {
            w.sizeBox = ParseRectValue(value);
        } else if (kts::EqualsNoCase(name, u"caption")) {
            w.caption = ParseRectValue(value);
        } else if (kts::EqualsNoCase(name, u"roundcorner")) {
            w.roundCorner = ParseSizeValue(value);
        } else if (kts::EqualsNoCase(name, u"mininfo")) {
            w.minInfo = ParseSizeValue(value);
        } else if (kts::EqualsNoCase(name, u"maxinfo")) {
            w.maxInfo = ParseSizeValue(value);
        } else if (kts::EqualsNoCase(name, u"showdirty")) {
            w.showDirty = ParseBoolValue(value);
        } else if (kts::EqualsNoCase(name, u"alpha")) {
            manager_->SetAlpha(kts::ParseDecimal(value));
        } else if (kts::EqualsNoCase(name, u"bktrans")) {
            w.perPixelAlpha = ParseBoolValue(value);
        } else if (kts::EqualsNoCase(name, u"disabledfontcolor")) {
            w.disabledFontColor = ParseColorValue(value);
        } else if (kts::EqualsNoCase(name, u"defaultfontcolor")) {
            w.defaultFontColor = ParseColorValue(value);
        } else if (kts::EqualsNoCase(name, u"linkfontcolor")) {
            w.linkFontColor = ParseColorValue(value);
        } else if (kts::EqualsNoCase(name, u"linkhoverfontcolor")) {
            w.linkHoverFontColor = ParseColorValue(value);
        } else if (kts::EqualsNoCase(name, u"selectedcolor")) {
            w.selectedColor = ParseColorValue(value);
        }
    }
}

// Builds parentNode's children. With a container parent they are added to it; otherwise only the
// first control built is returned and later ones are released at the end of their iteration.
std::unique_ptr<CControlUI> CDialogBuilder::Parse(const CMarkupNode& parentNode, CControlUI* parent,
                                                  int level) {
    std::unique_ptr<CControlUI> first;
    // Nesting counts from the top skin: an include sitting at level 250 can still build only
    // levels 250 to 255 before 256 reaches kMaxNesting.
    if (baseLevel_ + level >= kMaxNesting) {
        return first;
    }
    CContainerUI* container = parent != nullptr ? parent->AsContainer() : nullptr;
    for (CMarkupNode node = parentNode.GetChild(); node.IsValid(); node = node.GetSibling()) {
        const std::u16string_view name = node.GetName();
        if (IsResourceElement(name)) {
            continue;
        }
        if (kts::EqualsNoCase(name, u"Include")) {
            // In a builder eight includes deep, Include elements are skipped while its other
            // elements still build.
            if (depth_ >= kMaxIncludeDepth) {
                continue;
            }
            // count defaults to 1 and is capped at 256; a zero or negative count runs no
            // iteration.
            const int32_t count =
                std::min(kts::ParseDecimal(AttrOr(node, u"count", u"1")), kMaxIncludeCount);
            const std::u16string_view source = AttrOr(node, u"source", u"").substr(0, 499);
            // Both shared budgets are checked before each copy, so a count of 256 stops early once
            // the whole skin reaches 1024 includes or 10000 elements.
            for (int32_t i = 0;
                 i < count && budget_->includes < kMaxIncludes && budget_->elements < kMaxElements;
                 ++i) {
                ++budget_->includes;
                // Each copy gets a fresh builder and markup, one more include depth, nesting that
                // starts at this level, and the same budget and parent. Its return value is not
                // used, so its controls reach the tree only through parent.
                CDialogBuilder include;
                include.depth_ = depth_ + 1;
                include.baseLevel_ = baseLevel_ + level;
                include.budget_ = budget_;
                include.Create(source, resourceType_, callback_, manager_, parent);
            }
            continue;
        }

        // Break, not continue: once the element budget is spent no later sibling can build.
        // Include elements are handled above and check the budget themselves.
        if (budget_->elements >= kMaxElements) {
            break;
        }
        // Built-in names take precedence over the callback; an element neither knows is skipped
        // together with its whole subtree.
        std::unique_ptr<CControlUI> control = CreateControlByName(name);
        if (control == nullptr && callback_ != nullptr) {
            control = callback_->CreateControl(name);
        }
        if (control == nullptr) {
            continue;
        }
        // Charged before the children are parsed, so they see the budget already reduced.
        ++budget_->elements;
        if (node.HasChildren()) {
            Parse(node, control.get(), level + 1);
        }

        // A raw pointer is kept because moving into the container empties control.
        CControlUI* made = control.get();
        if (container != nullptr) {
            // A control the container refuses gets no attributes or initialization.
            if (!container->Add(std::move(control))) {
                continue;
            }
        }
        // Defaults for this element name apply first, so the element's own attributes, set next,
        // override them.
        if (manager_ != nullptr) {
            if (const std::u16string* defaults = manager_->GetDefaultAttributeList(name)) {
                made->ApplyAttributeList(*defaults);
            }
        }
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            made->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
        }
        // Runs only after the attributes are set, and receives the parent passed to Parse.
        if (manager_ != nullptr) {
            manager_->InitControls(made, parent);
        }
        // control still owns the object only when there is no container, because it is moved only
        // into a container.
        if (container == nullptr && first == nullptr) {
            first = std::move(control);
        }
    }
    return first;
}

}  // namespace SkinUI

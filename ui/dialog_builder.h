// Builds a window's content from skin markup: the resource elements (images,
// fonts, default attribute lists, texts), the window settings of the root
// "Window" element, and the control tree.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ui/markup.h"

namespace SkinUI {

class CControlUI;
class SkinState;

class IDialogBuilderCallback {
public:
    // A control for an element name the builder does not know, or null.
    virtual std::unique_ptr<CControlUI> CreateControl(std::u16string_view className) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

class CDialogBuilder {
public:
    // Includes nest at most this deep, so that a skin including itself ends.
    static constexpr int kMaxIncludeDepth = 8;
    // Elements nested deeper than this are not built, so that hostile
    // markup cannot exhaust the stack.
    static constexpr int kMaxNesting = 256;
    // An "Include" builds its source at most this many times.
    static constexpr int32_t kMaxIncludeCount = 256;
    // A skin with its includes builds at most this many controls and expands
    // at most this many includes, so that includes of includes cannot
    // multiply a small hostile skin into an enormous tree.
    static constexpr size_t kMaxElements = 10000;
    static constexpr size_t kMaxIncludes = 1024;

    // `skin` is markup text beginning with "<", a skin file name, or, when
    // `resourceType` is not empty, the decimal id of a resource of that type.
    // Returns the first control made; null when the markup cannot be loaded
    // (GetMarkup() then holds the error) or makes no control. Controls made
    // under `parent` are added to it.
    std::unique_ptr<CControlUI> Create(std::u16string_view skin, std::u16string_view resourceType,
                                       IDialogBuilderCallback* callback, SkinState* manager,
                                       CControlUI* parent = nullptr);

    const CMarkup& GetMarkup() const { return markup_; }

private:
    std::unique_ptr<CControlUI> Parse(const CMarkupNode& node, CControlUI* parent, int level);
    void ReadResources(const CMarkupNode& root);
    void ApplyWindowAttributes(const CMarkupNode& root);

    // What the whole skin has used so far; includes share their top's.
    struct Budget {
        size_t elements = 0;
        size_t includes = 0;
    };

    CMarkup markup_;
    std::u16string resourceType_;
    IDialogBuilderCallback* callback_ = nullptr;
    SkinState* manager_ = nullptr;
    // How deep this builder's includes lie, and the nesting they start at.
    int depth_ = 0;
    int baseLevel_ = 0;
    Budget ownBudget_;
    Budget* budget_ = &ownBudget_;
};

// Creates the control class that an element name stands for, ignoring
// letter case; null for names the framework has no class for.
std::unique_ptr<CControlUI> CreateControlByName(std::u16string_view name);

}  // namespace SkinUI

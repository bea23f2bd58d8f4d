// Containers: children in order, placed one after another down a vertical
// layout or across a horizontal one, or floating at their own positions.
#pragma once

#include <memory>
#include <vector>

#include "ui/control.h"

namespace SkinUI {

class CContainerUI : public CControlUI {
public:
    ~CContainerUI() override;

    std::u16string_view GetClass() const override { return u"ContainerUI"; }
    CContainerUI* AsContainer() override { return this; }
    void SetManager(SkinState* manager, CControlUI* parent, bool init) override;

    // Takes ownership; false (and the control is destroyed) when refused.
    virtual bool Add(std::unique_ptr<CControlUI> control);
    size_t GetCount() const { return items_.size(); }
    CControlUI* GetItemAt(size_t index) const;

    const UiRect& GetInset() const { return inset_; }
    int32_t GetChildPadding() const { return childPadding_; }

    void SetPos(const UiRect& rect) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    CControlUI* FindControlAt(UiPoint point) override;
    void DoPaint(PaintContext& ctx) override;

protected:
    // A floating child's rectangle: its "pos" relative to this container.
    void PlaceFloating(CControlUI* child) const;
    UiRect WorkArea() const;

    std::vector<std::unique_ptr<CControlUI>> items_;
    UiRect inset_;
    int32_t childPadding_ = 0;
};

class CVerticalLayoutUI : public CContainerUI {
public:
    std::u16string_view GetClass() const override { return u"VerticalLayoutUI"; }
    void SetPos(const UiRect& rect) override;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    std::u16string_view GetClass() const override { return u"HorizontalLayoutUI"; }
    void SetPos(const UiRect& rect) override;
};

}  // namespace SkinUI

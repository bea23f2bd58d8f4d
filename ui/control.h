// The base of the skin controls the two windows are built from (containers
// and buttons build on it). A control holds what its skin attributes say,
// places itself, paints into a pixel buffer and follows the mouse; none of
// it needs Windows, so that all of it is tested natively.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.h"
#include "ui/render.h"

namespace SkinUI {

class CContainerUI;
class SkinState;

// Mouse and key events, delivered by the manager to the control under the
// mouse, to the control that has captured it, or to the focused control.
enum class EventType {
    MouseEnter,
    MouseLeave,
    MouseMove,
    ButtonDown,
    DoubleClick,
    ButtonUp,
    KeyDown
};

struct TEventUI {
    EventType type = EventType::MouseMove;
    UiPoint pt;
    uint32_t key = 0;
};

// Keys the controls know; the values are the virtual-key codes.
constexpr uint32_t kKeyReturn = 0x0D;
constexpr uint32_t kKeySpace = 0x20;

// Text style bits, with the values of DrawText's.
constexpr uint32_t kTextCenter = 0x01;
constexpr uint32_t kTextVCenter = 0x04;
constexpr uint32_t kTextSingleLine = 0x20;

// Draws text; the window side renders it with the system's fonts.
class ITextPainter {
public:
    virtual void DrawString(const Canvas& canvas, const UiRect& rect, std::u16string_view text,
                            uint32_t argb, int32_t font, uint32_t style) = 0;

protected:
    ~ITextPainter() = default;
};

struct PaintContext {
    Canvas canvas;
    // The area being painted.
    UiRect paint;
    ITextPainter* text = nullptr;
};

class CControlUI {
public:
    static constexpr int32_t kMaxExtent = 9999;

    CControlUI() = default;
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;
    virtual ~CControlUI();

    virtual std::u16string_view GetClass() const { return u"ControlUI"; }
    virtual CContainerUI* AsContainer() { return nullptr; }

    SkinState* GetManager() const { return manager_; }
    CControlUI* GetParent() const { return parent_; }
    // Binds the control to a manager and a parent; with `init`, its name is
    // registered so that the window can find it.
    virtual void SetManager(SkinState* manager, CControlUI* parent, bool init);

    const std::u16string& GetName() const { return name_; }
    void SetName(std::u16string_view name) { name_.assign(name); }
    const std::u16string& GetText() const { return text_; }
    void SetText(std::u16string_view text);

    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible);
    bool IsEnabled() const { return enabled_; }
    bool IsMouseEnabled() const { return mouseEnabled_; }
    bool IsFloat() const { return floating_; }

    // Where the control is, in window client coordinates.
    const UiRect& GetPos() const { return pos_; }
    virtual void SetPos(const UiRect& rect);
    // The size the control wants; 0 in a dimension lets the layout decide.
    virtual UiSize EstimateSize(UiSize available) const;

    UiPoint GetFixedXY() const { return fixedXY_; }
    int32_t GetFixedWidth() const { return fixedWidth_; }
    int32_t GetFixedHeight() const { return fixedHeight_; }
    int32_t GetMinWidth() const { return minWidth_; }
    int32_t GetMaxWidth() const { return maxWidth_; }
    int32_t GetMinHeight() const { return minHeight_; }
    int32_t GetMaxHeight() const { return maxHeight_; }
    const UiRect& GetPadding() const { return padding_; }
    // Fractions of the parent's size added to a floating control's position.
    const float* GetFloatFractions() const { return floatFractions_; }

    uint32_t GetBkColor() const { return bkColor_; }
    const std::u16string& GetBkImage() const { return bkImage_; }
    uint32_t GetTextColor() const { return textColor_; }
    int32_t GetFont() const { return font_; }
    int32_t GetBorderSize() const { return borderSize_; }
    UiSize GetBorderRound() const { return borderRound_; }

    // Sets one skin attribute; names the control does not know are ignored.
    virtual void SetAttribute(std::u16string_view name, std::u16string_view value);
    // Applies a list of name="value" pairs separated by spaces.
    void ApplyAttributeList(std::u16string_view list);

    // The topmost visible control at the point that takes the mouse.
    virtual CControlUI* FindControlAt(UiPoint point);

    void Invalidate();
    // The control's size or visibility changed: its parent lays out again.
    void NeedParentUpdate();

    // Paints the control where its rectangle meets the paint area:
    // background colour, background image, state image, text, border.
    virtual void DoPaint(PaintContext& ctx);
    virtual void DoEvent(TEventUI& event);
    // Whether the control repaints alone when its own look changes (a
    // button's states): the manager keeps what lies under it in the composed
    // frame, and the images it draws stay decoded.
    virtual bool RepaintsAlone() const { return false; }
    // Whether the cursor over the control is the hand.
    virtual bool WantsHandCursor() const { return false; }
    // Whether a click gives the control the keyboard focus.
    virtual bool AcceptsFocus() const { return false; }
    virtual void SetFocused(bool focused);
    bool IsFocused() const { return focused_; }

protected:
    virtual void PaintBkColor(PaintContext& ctx);
    virtual void PaintBkImage(PaintContext& ctx);
    virtual void PaintStatusImage(PaintContext& ctx);
    virtual void PaintText(PaintContext& ctx);
    virtual void PaintBorder(PaintContext& ctx);
    // Draws an image description; one that cannot be loaded is forgotten
    // (emptied), so that it is never looked up again. False when nothing
    // was drawn.
    bool DrawImage(PaintContext& ctx, std::u16string& description);
    uint32_t TextColorOrDefault(uint32_t color) const;

    SkinState* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
    std::u16string name_;
    std::u16string text_;
    UiRect pos_;
    UiPoint fixedXY_;
    int32_t fixedWidth_ = 0;
    int32_t fixedHeight_ = 0;
    int32_t minWidth_ = 0;
    int32_t maxWidth_ = kMaxExtent;
    int32_t minHeight_ = 0;
    int32_t maxHeight_ = kMaxExtent;
    UiRect padding_;
    bool floating_ = false;
    float floatFractions_[4] = {0, 0, 0, 0};
    bool visible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    uint32_t bkColor_ = 0;
    uint32_t borderColor_ = 0;
    std::u16string bkImage_;
    uint32_t textColor_ = 0;
    int32_t font_ = -1;
    int32_t borderSize_ = 0;
    UiSize borderRound_;
    UiRect textPadding_;
    bool focused_ = false;
};

struct TNotifyUI;

// The name of a notification's sender; empty without one.
std::u16string SenderName(const TNotifyUI& msg);

}  // namespace SkinUI

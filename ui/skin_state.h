// The part of a window's paint manager that needs no Windows: the skin's
// window settings, its fonts, images and default attribute lists, the control
// tree with its named controls, and the notification receivers. The window
// side (ui/paint_manager.h) derives from it and binds it to a window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/geometry.h"
#include "ui/image.h"
#include "ui/render.h"

namespace SkinUI {

class CControlUI;
class ITextPainter;

struct TNotifyUI {
    std::u16string type;
    CControlUI* sender = nullptr;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class INotifyUI {
public:
    virtual void Notify(TNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

struct FontSpec {
    int32_t id = -1;
    std::u16string name;
    int32_t size = 12;
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

struct ImageSpec {
    std::u16string name;
    std::u16string resType;
    uint32_t mask = 0;
};

// What the root "Window" element of a skin says about its window.
struct WindowSkin {
    UiSize initSize;
    UiRect sizeBox;
    UiRect caption;
    UiSize roundCorner;
    UiSize minInfo;
    UiSize maxInfo;
    bool showDirty = false;
    // 0 to 254: layered with that constant opacity; anything else: opaque.
    int32_t alpha = 255;
    // Painted with per-pixel alpha and presented as a layered window.
    bool perPixelAlpha = false;
    uint32_t disabledFontColor = 0xFFA7A6AA;
    uint32_t defaultFontColor = 0xFF000000;
    uint32_t linkFontColor = 0xFF0000FF;
    uint32_t linkHoverFontColor = 0xFFD3215F;
    uint32_t selectedColor = 0xFFBAE4FF;
};

class SkinState {
public:
    SkinState();
    SkinState(const SkinState&) = delete;
    SkinState& operator=(const SkinState&) = delete;
    virtual ~SkinState();

    // Hooks for the window side; natively there is no window.
    virtual bool HasWindow() const { return false; }

    // What lies in `rect` changed: the frame is composed again at the next
    // paint.
    void Invalidate(const UiRect& rect);
    // A control's own look changed: it is repainted alone from its backdrop
    // when it keeps one, else the frame is composed again.
    void InvalidateControl(CControlUI* control);
    // Lay the tree out again and compose the frame again before the next
    // paint.
    void NeedUpdate();

    const WindowSkin& Window() const { return window_; }
    WindowSkin& Window() { return window_; }
    // The skin's "size": with a window, the window is resized at once.
    void SetInitSize(UiSize size);
    void SetAlpha(int32_t alpha);

    void AddFont(const FontSpec& font, bool isDefault);
    const FontSpec* GetFont(int32_t id) const;
    const FontSpec& DefaultFont() const { return defaultFont_; }
    const std::vector<FontSpec>& Fonts() const { return fonts_; }
    void AddImage(const ImageSpec& image) { imageSpecs_.push_back(image); }
    const ImageSpec* GetImage(std::u16string_view name) const;
    // Attribute lists applied to every control of an element name first.
    void AddDefaultAttributeList(std::u16string_view element, std::u16string_view list);
    const std::u16string* GetDefaultAttributeList(std::u16string_view element) const;
    // Texts by id, shared by every window of the process.
    static void AddMultiLanguageString(int32_t id, std::u16string_view text);
    static const std::u16string* GetMultiLanguageString(int32_t id);

    // An image description read and its image loaded, once.
    struct LoadedImage {
        ImageDescription description;
        const DecodedImage* pixels = nullptr;
    };
    // Null when the image cannot be loaded; the failure is not kept, since
    // the caller forgets such a description. `repaintedAlone`: a control that
    // repaints alone draws it, so that it stays decoded (see PaintChanges).
    const LoadedImage* LoadSkinImage(const std::u16string& description,
                                     bool repaintedAlone = false);
    // The images decoded and kept now; serves the tests.
    size_t DecodedImageCount() const { return images_.size(); }

    // Routes the mouse and keys to the controls (window client coordinates).
    void OnMouseMove(UiPoint pt);
    // The mouse left the window.
    void OnMouseLeave();
    void OnButtonDown(UiPoint pt, bool doubleClick);
    void OnButtonUp(UiPoint pt);
    // The window lost the mouse capture while a button was held.
    void OnCaptureLost();
    // False when no focused control took the key.
    bool OnKeyDown(uint32_t key);
    bool WantsHandCursor(UiPoint pt) const;
    CControlUI* GetHover() const { return hover_; }
    CControlUI* GetCapture() const { return capture_; }
    CControlUI* GetFocus() const { return focus_; }
    void SetFocus(CControlUI* control);

    // Takes the tree built from the skin and binds every control to this
    // manager. A tree attached before is destroyed.
    void AttachDialog(std::unique_ptr<CControlUI> root);
    CControlUI* GetRoot() const { return root_.get(); }
    // Paints the tree into the frame where it meets `dirty`, starting from
    // transparent black so that what no control covers stays see-through.
    // Out of memory in a control (an image it loads) leaves that part
    // unpainted: nothing throws.
    void PaintFrame(const Canvas& frame, const UiRect& dirty, ITextPainter* text);
    // Brings the frame, kept by the window between paints, up to date. After
    // a change of layout or size (or of a control that cannot repaint alone)
    // the whole tree is composed, and each control that repaints alone keeps
    // its backdrop: the pixels under it, unless a control painted after it
    // overlaps it. Afterwards only the controls whose look changed are
    // painted again, each over its backdrop, so that a hover or a press needs
    // no other image than the button's own. A window that cannot change its
    // size then lets go of every other decoded image (its artwork lives on in
    // the frame alone); one that can keeps them for the next composition.
    void PaintChanges(const Canvas& frame, ITextPainter* text);
    // While composing: the control is about to paint itself with `canvas`.
    void NotePainting(CControlUI* control, const Canvas& canvas);
    // Binds a control (and its children) to this manager and a parent.
    void InitControls(CControlUI* control, CControlUI* parent);
    CControlUI* FindControl(std::u16string_view name) const;
    // The topmost visible control under the point that takes the mouse.
    CControlUI* FindControl(UiPoint point) const;
    void RegisterName(CControlUI* control);
    // A control going away: forget every reference to it.
    virtual void ReapObjects(CControlUI* control);

    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    void SendNotify(CControlUI* sender, std::u16string_view type, uintptr_t wParam = 0,
                    intptr_t lParam = 0);

protected:
    virtual void ApplyInitSize(UiSize /*size*/) {}
    virtual void ApplyAlpha(int32_t /*alpha*/) {}
    // The window side's paint of an area and its layout at the next paint.
    virtual void RequestPaint(const UiRect& /*rect*/) {}
    virtual void RequestLayout() {}

private:
    // What lay under a control that repaints alone, and how it was clipped.
    struct Backdrop {
        Canvas canvas;
        std::vector<uint8_t> pixels;
    };

    void Compose(const Canvas& frame, ITextPainter* text);
    void RepaintAlone(const Canvas& frame, CControlUI* control, ITextPainter* text);
    void ReleaseFullPaintImages();

    WindowSkin window_;
    FontSpec defaultFont_;
    std::vector<FontSpec> fonts_;
    std::vector<ImageSpec> imageSpecs_;
    std::vector<std::pair<std::u16string, std::u16string>> defaultAttributes_;
    std::unique_ptr<CControlUI> root_;
    std::unordered_map<std::u16string, CControlUI*> names_;
    std::vector<INotifyUI*> notifiers_;
    std::unordered_map<std::u16string, LoadedImage> descriptions_;
    struct KeptImage {
        std::unique_ptr<DecodedImage> pixels;
        // Drawn by a control that repaints alone.
        bool repaintedAlone = false;
    };
    std::unordered_map<std::u16string, KeptImage> images_;
    // The frame holds the whole tree as laid out now, of this size.
    bool composed_ = false;
    UiSize composedSize_;
    // While composing: the controls in the order they paint, with their
    // clips, and the backdrops taken.
    bool composing_ = false;
    bool backdropsLost_ = false;
    bool paintFailed_ = false;
    std::vector<std::pair<CControlUI*, UiRect>> painted_;
    std::unordered_map<CControlUI*, Backdrop> backdrops_;
    // Controls to repaint alone at the next paint, in the order asked.
    std::vector<CControlUI*> pending_;
    // Not owned: controls of the tree, forgotten when they go.
    CControlUI* hover_ = nullptr;
    CControlUI* capture_ = nullptr;
    CControlUI* focus_ = nullptr;
};

}  // namespace SkinUI

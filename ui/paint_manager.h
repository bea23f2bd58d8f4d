// The window side of a paint manager: binds the skin state to a window,
// lays the control tree out in the client area, paints it (layered windows
// with per-pixel alpha through UpdateLayeredWindow), sets the tracking
// sizes, and offers messages to the window's message filters before they are
// dispatched.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "base/win_handles.h"
#include "ui/dib_surface.h"
#include "ui/skin_state.h"
#include "ui/text_painter_win.h"

namespace SkinUI {

class IMessageFilterUI {
public:
    // Sees a message before it is translated and dispatched; setting
    // `handled` consumes it.
    virtual LRESULT MessageFilter(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;

protected:
    ~IMessageFilterUI() = default;
};

class CPaintManagerUI : public SkinState {
public:
    CPaintManagerUI();
    ~CPaintManagerUI() override;

    // Binds the manager to its window.
    void Init(HWND hwnd);
    HWND GetPaintWindow() const { return hwnd_; }
    bool HasWindow() const override { return hwnd_ != nullptr; }

    void AddMessageFilter(IMessageFilterUI* filter);
    void RemoveMessageFilter(IMessageFilterUI* filter);

    // The manager's own handling of a window message (painting, layout,
    // tracking sizes). True when it took the message.
    bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Offers a message to the message filters. True when one consumed it.
    bool PreMessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // For the message loop: offers a message to the manager of its window
    // (for a child window, of the nearest ancestor that has one).
    static bool TranslateMessage(const MSG* msg);
    // GetMessageW over all windows of the thread until WM_QUIT.
    static void MessageLoop();

    // Forgets the window once it is gone.
    void Unbind();

protected:
    void ApplyInitSize(UiSize size) override;
    void ApplyAlpha(int32_t alpha) override;
    void RequestPaint(const UiRect& rect) override;
    void RequestLayout() override;

private:
    void LayOut();
    void Paint();
    bool MouseMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // The window is the system's; the manager only draws into it.
    HWND hwnd_ = nullptr;
    std::vector<IMessageFilterUI*> filters_;
    bool needUpdate_ = true;
    bool firstPaint_ = true;
    bool trackingLeave_ = false;
    // The composed frame, kept between paints (SkinState::PaintChanges).
    DibSurface frame_;
    std::unique_ptr<GdiTextPainter> text_;
};

}  // namespace SkinUI

// WindowImplBase: a borderless skinned window. It builds its content from a
// skin at WM_CREATE, drags, resizes and maximises itself from the skin's
// caption, sizebox, mininfo and maxinfo, rounds its corners, answers the
// standard buttons and closes on Escape. Subclasses say which skin to load
// and override the handlers they need.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "ui/dialog_builder.h"
#include "ui/paint_manager.h"
#include "ui/window_wnd.h"

namespace SkinUI {

// Where a window's skin comes from.
enum class SkinResourceKind {
    Files = 1,           // loose files under the resource path
    ZipFile = 2,         // an archive file there, kept open
    MarkupResource = 3,  // markup in a resource of type "xml", the skin file is its id
    ZipResource = 4,     // an archive in the executable's resources
};

// A window's table of notification handlers by notification type, which
// LoopDispatch consults.
class CNotifyPump {
public:
    using Handler = void (CNotifyPump::*)(TNotifyUI& msg);

protected:
    void AddNotifyHandler(std::u16string type, Handler handler);
    // Runs the handler registered for the notification's type, if any.
    bool LoopDispatch(TNotifyUI& msg);

    ~CNotifyPump() = default;

private:
    std::map<std::u16string, Handler> handlers_;
};

// A borderless skinned window built from a skin file: the base of the
// launcher and game windows.
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    CPaintManagerUI& PaintManager() { return paintManager_; }

    void Notify(TNotifyUI& msg) override;
    LRESULT MessageFilter(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    std::unique_ptr<CControlUI> CreateControl(std::u16string_view className) override;

protected:
    UINT ClassStyle() const override { return CS_DBLCLKS; }
    LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AfterDestroy(HWND hwnd) override;

    virtual void AfterSkinLoaded() {}
    virtual void HandleButtonClick(TNotifyUI& msg);
    virtual std::u16string SkinFolderName() const { return std::u16string(); }
    virtual std::u16string SkinFileName() const = 0;
    virtual bool HandleDefaultKey(WPARAM key);
    virtual SkinResourceKind GetSkinResourceKind() const { return SkinResourceKind::Files; }
    virtual std::u16string SkinZipName() const { return std::u16string(); }
    virtual UINT SkinResourceId() const { return 0; }

    // Handlers take the message and a handled flag; one that does not handle
    // the message clears the flag and returns 0.
    virtual LRESULT HandleClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleDestroy(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleNcActivate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleNcCalcSize(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleNcPaint(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleMinMaxInfo(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleMouseWheel(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleMouseHover(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleSize(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleChar(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleCreate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleKillFocus(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleSetFocus(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleLButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleMouseMove(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LONG FrameStyle() const;

    CPaintManagerUI paintManager_;

private:
    void OnClick(TNotifyUI& msg) { HandleButtonClick(msg); }
};

}  // namespace SkinUI

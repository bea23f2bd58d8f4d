// CWindowWnd: a Win32 window owned by a C++ object. The object is tied to its
// window at WM_NCCREATE and forgets it after WM_NCDESTROY; every message goes
// to the virtual HandleWindowMessage.
#pragma once

#include <windows.h>

namespace SkinUI {

// A Win32 window owned by a C++ object: the base of every window here.
class CWindowWnd {
public:
    CWindowWnd() = default;
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return hwnd_; }

    // Registers the class once per class name, then creates the window with
    // WS_EX_LAYERED removed (a skin makes its window layered itself).
    HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x = 0, int y = 0,
                int cx = 0, int cy = 0, HMENU menu = nullptr);

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual void SetVisible(bool show = true, bool takeFocus = true);
    // Runs a modal loop until the window is gone or closed; returns the code
    // given to RequestClose.
    virtual UINT RunModal();
    virtual void RequestClose(UINT code = IDOK);
    // Over the owner, or over the nearest monitor's work area when there is
    // no owner or it is minimised; kept inside that work area.
    virtual void CenterOverOwner();
    virtual void ApplyIcon(UINT resourceId);

protected:
    virtual const wchar_t* WindowClassName() const = 0;
    // A class to superclass, or null for a plain new class.
    virtual const wchar_t* SuperclassName() const { return nullptr; }
    virtual UINT ClassStyle() const { return 0; }
    virtual LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void AfterDestroy(HWND hwnd);
    // Called for the framework's own pop-ups of class "ActiveXWnd" when their
    // parent moves or is sized.
    virtual void ParentMovedOrSized(UINT msg, WPARAM wParam, LPARAM lParam);

public:
    virtual ~CWindowWnd() = default;

protected:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SuperclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Whether a window runs on the framework's own procedures, so that its
    // user data is one of its objects.
    static bool IsOwnWindow(HWND hwnd);
    static BOOL CALLBACK NotifyIfActiveXPopup(HWND hwnd, LPARAM param);
    static void NotifyActiveXPopups(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam);
    // The object of a window; at WM_NCCREATE, ties it to the window first.
    static CWindowWnd* ObjectOf(HWND hwnd, UINT msg, LPARAM lParam, bool superclassed);
    static LRESULT Dispatch(CWindowWnd* self, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool RegisterWindowClass();
    bool RegisterSuperclass();

    // Not owned: the window belongs to the system and ends with WM_NCDESTROY.
    HWND hwnd_ = nullptr;
    // The superclassed class's procedure, for default processing.
    WNDPROC superProc_ = ::DefWindowProcW;
    // Set by a skin's "bktrans": painted with per-pixel alpha.
    bool bkTransparent_ = false;
    // The close code of the modal loop.
    UINT closeCode_ = 0;
    bool closing_ = false;
};

}  // namespace SkinUI

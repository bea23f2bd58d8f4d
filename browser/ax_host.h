// The least ActiveX host the browser page needs, written for MinGW-w64,
// which has no ATL.
//
// AtlAxWinInit registers the host window classes "AtlAxWin100" and
// "AtlAxWinLic100" and the messages "WM_ATLGETHOST" and "WM_ATLGETCONTROL"
// once per process. A window of either class creates, at WM_CREATE, the
// control named by its window text (a ProgID or a "{CLSID}"); creation fails
// with -1 when the control cannot be made. Other windows, such as a
// superclass of "AtlAxWin100" with a C++ object in GWLP_USERDATA, create an
// AxHostWindow themselves and call CreateControl.
//
// A host object belongs to one window. It takes over the window procedure
// (the previous one gets every message it does not handle), keeps itself in
// the window property "KtsAxHost" (GWLP_USERDATA stays the window's owner's),
// answers the two registered messages with an AddRef'd IUnknown, sizes the
// control with the window, and at WM_DESTROY, after the previous procedure
// has seen the message, deactivates and closes the control and releases it.
// The window's reference to the host goes at WM_NCDESTROY.
//
// The host is the control's client site, in-place site and frame, gives
// ambient properties through IDispatch and answers IDocHostUIHandler with
// the defaults a plain container gives; a derived host overrides GetHostInfo
// and adds interfaces with QueryExtraInterface.
#pragma once

#include <windows.h>
// windows.h first: the OLE headers need its types.
#include <docobj.h>
#include <mshtmhst.h>
#include <ocidl.h>

#include "base/win_handles.h"

namespace kts {

inline constexpr wchar_t kAxWinClassName[] = L"AtlAxWin100";
inline constexpr wchar_t kAxWinLicClassName[] = L"AtlAxWinLic100";

// Registers the host window classes and messages; safe to call from any
// thread, any number of times. TRUE when both classes exist afterwards.
BOOL AtlAxWinInit();
// The registered messages "WM_ATLGETHOST" and "WM_ATLGETCONTROL"; 0 before
// AtlAxWinInit.
UINT AtlGetHostMessage();
UINT AtlGetControlMessage();

// The host's own interface, as the platform's host names it.
// {B6EA2050-048A-11D1-82B9-00C04FB9942E}
inline constexpr IID kIidAxWinHostWindow = {
    0xb6ea2050, 0x048a, 0x11d1, {0x82, 0xb9, 0x00, 0xc0, 0x4f, 0xb9, 0x94, 0x2e}};
struct IAxWinHostWindow : public IUnknown {
    // Creates the control named `name` in `window` and hosts it there.
    virtual HRESULT STDMETHODCALLTYPE CreateControl(LPCOLESTR name, HWND window, IStream* init) = 0;
    // The hosted control queried for `iid`; E_NOINTERFACE without a control.
    virtual HRESULT STDMETHODCALLTYPE QueryControl(REFIID iid, void** object) = 0;
};

class AxHostWindow : public IOleClientSite,
                     public IOleInPlaceSiteEx,
                     public IOleInPlaceFrame,
                     public IDispatch,
                     public IDocHostUIHandler,
                     public IAxWinHostWindow {
public:
    AxHostWindow();
    AxHostWindow(const AxHostWindow&) = delete;
    AxHostWindow& operator=(const AxHostWindow&) = delete;

    // The window's host, or null.
    static AxHostWindow* FromWindow(HWND window);
    HWND Window() const { return window_; }
    // Gives a message to the control's in-place active object; true when the
    // control used it as an accelerator.
    bool ForwardAccelerator(MSG* msg);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override;
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override;
    HRESULT STDMETHODCALLTYPE ShowObject() override;
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL show) override;
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override;

    // IOleWindow, shared by the in-place site and the frame
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) override;

    // IOleInPlaceSite, IOleInPlaceSiteEx
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override;
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override;
    HRESULT STDMETHODCALLTYPE OnUIActivate() override;
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame,
                                               IOleInPlaceUIWindow** document, LPRECT position,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    HRESULT STDMETHODCALLTYPE Scroll(SIZE extent) override;
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL undoable) override;
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override;
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override;
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override;
    HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL noRedraw) override;
    HRESULT STDMETHODCALLTYPE RequestUIActivate() override;

    // IOleInPlaceUIWindow, IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT border) override;
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS widths) override;
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS widths) override;
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* active,
                                              LPCOLESTR name) override;
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU shared, HOLEMENU descriptor,
                                      HWND activeObject) override;
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU shared) override;
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR text) override;
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg, WORD id) override;

    // IDispatch: the ambient properties
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argError) override;

    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD id, POINT* point, IUnknown* target,
                                              IDispatch* object) override;
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD id, IOleInPlaceActiveObject* active,
                                     IOleCommandTarget* target, IOleInPlaceFrame* frame,
                                     IOleInPlaceUIWindow* document) override;
    HRESULT STDMETHODCALLTYPE HideUI() override;
    HRESULT STDMETHODCALLTYPE UpdateUI() override;
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) override;
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) override;
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                                           BOOL frameWindow) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg, const GUID* group, DWORD id) override;
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget* target, IDropTarget** replaced) override;
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override;
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD reserved, LPWSTR url, LPWSTR* translated) override;
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject* object,
                                               IDataObject** filtered) override;

    // IAxWinHostWindow. `init` is given to IPersistStreamInit::Load when not
    // null, else the control is initialised with InitNew. On failure nothing
    // is left behind and the window keeps its own procedure.
    HRESULT STDMETHODCALLTYPE CreateControl(LPCOLESTR name, HWND window, IStream* init) override;
    HRESULT STDMETHODCALLTYPE QueryControl(REFIID iid, void** object) override;

protected:
    virtual ~AxHostWindow();
    // Interfaces a derived host adds; asked before the host's own. An answer
    // must be AddRef'd through this object's AddRef.
    virtual HRESULT QueryExtraInterface(REFIID iid, void** object);

private:
    static LRESULT CALLBACK HostProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    HRESULT ActivateControl(IUnknown* control, IStream* init);
    void ReleaseControl();

    LONG refs_ = 1;
    // Not owned: the window the host lives in, until WM_NCDESTROY.
    HWND window_ = nullptr;
    // The window procedure the host took over from.
    WNDPROC previousProc_ = nullptr;
    kts::ComPtr<IUnknown> control_;
    kts::ComPtr<IOleObject> oleObject_;
    kts::ComPtr<IOleInPlaceObject> inPlaceObject_;
    // Given by the control while it is UI-active.
    kts::ComPtr<IOleInPlaceActiveObject> activeObject_;
};

}  // namespace kts

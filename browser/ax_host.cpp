/*
 * Hosts a COM or ActiveX control inside a window, acting as its client site, in-place site and
 * frame, ambient-property source and document UI handler. AtlAxWinInit registers two window
 * message ids and two global window classes; a window of either class reads its own text at
 * WM_CREATE as a CLSID string or ProgID and makes the control through AxHostWindow::CreateControl.
 * On success the host is stored as a window property and the window is subclassed with HostProc.
 * HostProc finds the host through FromWindow and passes messages to HandleMessage, which answers
 * the registered queries, resizes the control, tears it down at WM_DESTROY and gives up the
 * window's reference at WM_NCDESTROY. AtlAxWinInit must run before such windows are created,
 * because the classes and message ids exist only after it.
 */
#include "browser/ax_host.h"

#include <olectl.h>
#include <shlwapi.h>

#include <mutex>
#include <string>

#include "ui/module.h"

namespace kts {
namespace {

// Property key under which CreateControl stores the host pointer; FromWindow reads it and
// HandleMessage removes it at WM_NCDESTROY.
constexpr wchar_t kHostProperty[] = L"KtsAxHost";

// Guards the one-time registration. Its result is kept in g_initialised so that every later call
// returns the first outcome; a failure is never retried.
std::once_flag g_initOnce;
BOOL g_initialised = FALSE;
// Both ids stay 0 until AtlAxWinInit runs, which is why HandleMessage checks msg != 0 before
// comparing.
UINT g_getHostMessage = 0;
UINT g_getControlMessage = 0;

// The class procedure of both host window classes: the window text names
// the control, made at WM_CREATE.
LRESULT CALLBACK AxWinClassProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Only WM_CREATE matters here: once CreateControl succeeds, the window is subclassed and later
    // messages reach HostProc first.
    if (msg != WM_CREATE) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    const int length = GetWindowTextLengthW(window);
    // A window with no text gets no control and is created empty.
    if (length <= 0) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    // One extra unit leaves room for the terminating null GetWindowTextW writes; the resize then
    // trims to the count actually copied.
    std::wstring name(static_cast<size_t>(length) + 1, L'\0');
    name.resize(static_cast<size_t>(GetWindowTextW(window, name.data(), length + 1)));
    AxHostWindow* host = new AxHostWindow();
    // CreateControl adds the window's own reference only after it succeeds, so on failure the
    // Release below leaves no reference from this path.
    const HRESULT hr = host->CreateControl(name.c_str(), window, nullptr);
    // The window holds its own reference once the control is in place.
    host->Release();
    if (FAILED(hr)) {
        // Returning -1 from WM_CREATE makes the window creation fail.
        return -1;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

// An already registered class counts as success, so registering again, from this or another
// module, does not fail initialisation.
bool RegisterHostClass(const wchar_t* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Global: any module of the process may create host windows.
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = &AxWinClassProc;
    wc.hInstance = SkinUI::GetInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    // GetLastError is read only when RegisterClassExW returned 0, since || stops at a nonzero
    // result.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A name starting with '{' is parsed as a CLSID string; anything else is looked up as a ProgID.
// `name` must not be null, which CreateControl checks, and the CLSID stays zero when `*hr` reports
// failure.
CLSID ClassOfName(LPCOLESTR name, HRESULT* hr) {
    CLSID clsid{};
    *hr = name[0] == L'{' ? CLSIDFromString(name, &clsid) : CLSIDFromProgID(name, &clsid);
    return clsid;
}

void SetBool(VARIANT* v, bool value) {
    v->vt = VT_BOOL;
    // VT_BOOL requires VARIANT_TRUE (-1) rather than 1.
    v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

// std::call_once makes the registration thread-safe. The && chain stops at the first failure, so
// for example the licensed class is not registered when the first class fails.
BOOL AtlAxWinInit() {
    std::call_once(g_initOnce, [] {
        g_getHostMessage = RegisterWindowMessageW(L"WM_ATLGETHOST");
        g_getControlMessage = RegisterWindowMessageW(L"WM_ATLGETCONTROL");
        g_initialised = g_getHostMessage != 0 && g_getControlMessage != 0 &&
                        RegisterHostClass(kAxWinClassName) && RegisterHostClass(kAxWinLicClassName);
    });
    return g_initialised;
}

UINT AtlGetHostMessage() { return g_getHostMessage; }
UINT AtlGetControlMessage() { return g_getControlMessage; }

// ---- AxHostWindow ----------------------------------------------------------

AxHostWindow::AxHostWindow() = default;

// Releases the control if the host is destroyed without going through WM_DESTROY.
AxHostWindow::~AxHostWindow() { ReleaseControl(); }

// Returns null for a window without a host, including one whose property was removed at
// WM_NCDESTROY.
AxHostWindow* AxHostWindow::FromWindow(HWND window) {
    return static_cast<AxHostWindow*>(GetPropW(window, kHostProperty));
}

bool AxHostWindow::ForwardAccelerator(MSG* msg) {
    // S_OK means the control used the keystroke, so the caller's message loop should not translate
    // and dispatch it.
    return activeObject_ && activeObject_->TranslateAccelerator(msg) == S_OK;
}

// Consulted before the interface table in QueryInterface; this version answers no interface.
HRESULT AxHostWindow::QueryExtraInterface(REFIID /*iid*/, void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT AxHostWindow::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SUCCEEDED(QueryExtraInterface(iid, object))) {
        return S_OK;
    }
    // IOleWindow is reached through IOleInPlaceSiteEx because several bases derive from it and a
    // direct cast would be ambiguous. QISearch answers IID_IUnknown with the first entry.
    static const QITAB kTable[] = {
        QITABENT(AxHostWindow, IOleClientSite),
        QITABENT(AxHostWindow, IOleInPlaceSiteEx),
        QITABENT(AxHostWindow, IOleInPlaceSite),
        QITABENTMULTI(AxHostWindow, IOleWindow, IOleInPlaceSiteEx),
        QITABENT(AxHostWindow, IOleInPlaceFrame),
        QITABENT(AxHostWindow, IOleInPlaceUIWindow),
        QITABENT(AxHostWindow, IDispatch),
        QITABENT(AxHostWindow, IDocHostUIHandler),
        {&kIidAxWinHostWindow, OFFSETOFCLASS(IAxWinHostWindow, AxHostWindow)},
        {nullptr, 0},
    };
    return QISearch(this, kTable, iid, object);
}

ULONG AxHostWindow::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG AxHostWindow::Release() {
    // The decremented count is kept in a local so that nothing reads the member after delete.
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) {
        delete this;
    }
    return static_cast<ULONG>(refs);
}

// IOleClientSite

HRESULT AxHostWindow::SaveObject() { return E_NOTIMPL; }

HRESULT AxHostWindow::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker != nullptr) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

// There is no container, so controls that look for sibling objects get E_NOINTERFACE.
HRESULT AxHostWindow::GetContainer(IOleContainer** container) {
    if (container != nullptr) {
        *container = nullptr;
    }
    return E_NOINTERFACE;
}

HRESULT AxHostWindow::ShowObject() { return S_OK; }
HRESULT AxHostWindow::OnShowWindow(BOOL) { return S_OK; }
HRESULT AxHostWindow::RequestNewObjectLayout() { return E_NOTIMPL; }

// IOleWindow

HRESULT AxHostWindow::GetWindow(HWND* window) {
    if (window == nullptr) {
        return E_POINTER;
    }
    *window = window_;
    // window_ is null before CreateControl sets it and after WM_NCDESTROY clears it.
    return window_ != nullptr ? S_OK : E_FAIL;
}

HRESULT AxHostWindow::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// IOleInPlaceSite, IOleInPlaceSiteEx

HRESULT AxHostWindow::CanInPlaceActivate() { return window_ != nullptr ? S_OK : S_FALSE; }
HRESULT AxHostWindow::OnInPlaceActivate() { return S_OK; }
HRESULT AxHostWindow::OnUIActivate() { return S_OK; }

HRESULT AxHostWindow::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                       LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr) {
        return E_POINTER;
    }
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The caller owns the returned frame pointer, so the host takes a reference for it. There is
    // no separate document window, and both the position and the clip are the whole client area.
    AddRef();
    *document = nullptr;
    GetClientRect(window_, position);
    *clip = *position;
    if (info != nullptr) {
        info->cb = sizeof(OLEINPLACEFRAMEINFO);
        info->fMDIApp = FALSE;
        info->hwndFrame = window_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT AxHostWindow::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT AxHostWindow::OnUIDeactivate(BOOL) { return S_OK; }
HRESULT AxHostWindow::OnInPlaceDeactivate() { return S_OK; }
HRESULT AxHostWindow::DiscardUndoState() { return E_NOTIMPL; }
HRESULT AxHostWindow::DeactivateAndUndo() { return E_NOTIMPL; }

HRESULT AxHostWindow::OnPosRectChange(LPCRECT position) {
    if (position == nullptr) {
        return E_POINTER;
    }
    if (inPlaceObject_) {
        // The control's requested rectangle is accepted as given, and it also serves as the clip.
        inPlaceObject_->SetObjectRects(position, position);
    }
    return S_OK;
}

HRESULT AxHostWindow::OnInPlaceActivateEx(BOOL* noRedraw, DWORD) {
    if (noRedraw != nullptr) {
        *noRedraw = FALSE;
    }
    return S_OK;
}

HRESULT AxHostWindow::OnInPlaceDeactivateEx(BOOL) { return S_OK; }
HRESULT AxHostWindow::RequestUIActivate() { return S_OK; }

// IOleInPlaceUIWindow, IOleInPlaceFrame: no tool space, no menus.

HRESULT AxHostWindow::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
HRESULT AxHostWindow::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
HRESULT AxHostWindow::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }

// Holds a single reference to the active object for ForwardAccelerator: the previous one is
// released first, and a null argument simply clears it.
HRESULT AxHostWindow::SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) {
    activeObject_.Reset();
    if (active != nullptr) {
        active->AddRef();
        *activeObject_.Put() = active;
    }
    return S_OK;
}

HRESULT AxHostWindow::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }
HRESULT AxHostWindow::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
HRESULT AxHostWindow::RemoveMenus(HMENU) { return S_OK; }
HRESULT AxHostWindow::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT AxHostWindow::EnableModeless(BOOL) { return S_OK; }
// S_FALSE: the host has no accelerators of its own.
HRESULT AxHostWindow::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

// IDispatch: the ambient properties a container in user mode gives.

HRESULT AxHostWindow::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT AxHostWindow::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT AxHostWindow::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT AxHostWindow::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                             EXCEPINFO*, UINT*) {
    // Only property gets are answered. For example, DISPID_AMBIENT_USERMODE yields VT_BOOL
    // VARIANT_TRUE, so the control behaves as it does at run time rather than at design time. The
    // colours are GetSysColor values returned as VT_I4.
    if ((flags & DISPATCH_PROPERTYGET) == 0) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (result == nullptr) {
        return E_POINTER;
    }
    switch (id) {
        case DISPID_AMBIENT_USERMODE:
        case DISPID_AMBIENT_AUTOCLIP:
            SetBool(result, true);
            return S_OK;
        case DISPID_AMBIENT_DISPLAYASDEFAULT:
        case DISPID_AMBIENT_MESSAGEREFLECT:
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_SHOWHATCHING:
        case DISPID_AMBIENT_UIDEAD:
            SetBool(result, false);
            return S_OK;
        case DISPID_AMBIENT_LOCALEID:
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(GetUserDefaultLCID());
            return S_OK;
        case DISPID_AMBIENT_BACKCOLOR:
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(GetSysColor(COLOR_WINDOW));
            return S_OK;
        case DISPID_AMBIENT_FORECOLOR:
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(GetSysColor(COLOR_WINDOWTEXT));
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// IDocHostUIHandler: the control's own menus, keys and drop handling.

HRESULT AxHostWindow::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_FALSE; }

HRESULT AxHostWindow::GetHostInfo(DOCHOSTUIINFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    // Ors into the caller's flags, keeping what is already set, and adds only the removal of the
    // 3D border.
    info->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER;
    return S_OK;
}

HRESULT AxHostWindow::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                             IOleInPlaceUIWindow*) {
    // S_FALSE lets the control show its own menus and toolbars.
    return S_FALSE;
}

HRESULT AxHostWindow::HideUI() { return S_OK; }
HRESULT AxHostWindow::UpdateUI() { return S_OK; }
HRESULT AxHostWindow::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT AxHostWindow::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT AxHostWindow::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT AxHostWindow::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return S_FALSE; }

HRESULT AxHostWindow::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    if (key != nullptr) {
        *key = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT AxHostWindow::GetDropTarget(IDropTarget*, IDropTarget** replaced) {
    if (replaced != nullptr) {
        *replaced = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT AxHostWindow::GetExternal(IDispatch** external) {
    if (external == nullptr) {
        return E_POINTER;
    }
    *external = nullptr;
    // No external object is offered to script.
    return S_FALSE;
}

HRESULT AxHostWindow::TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) {
    if (translated != nullptr) {
        *translated = nullptr;
    }
    // S_FALSE leaves the URL unchanged.
    return S_FALSE;
}

HRESULT AxHostWindow::FilterDataObject(IDataObject*, IDataObject** filtered) {
    if (filtered != nullptr) {
        *filtered = nullptr;
    }
    // S_FALSE leaves the data object unfiltered.
    return S_FALSE;
}

// IAxWinHostWindow

HRESULT AxHostWindow::CreateControl(LPCOLESTR name, HWND window, IStream* init) {
    if (name == nullptr || !IsWindow(window)) {
        return E_INVALIDARG;
    }
    // A host serves a single window, and a window gets a single host.
    if (window_ != nullptr || FromWindow(window) != nullptr) {
        return E_UNEXPECTED;
    }
    HRESULT hr = S_OK;
    const CLSID clsid = ClassOfName(name, &hr);
    if (FAILED(hr)) {
        return hr;
    }
    kts::ComPtr<IUnknown> control;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                          control.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    // The site answers GetWindow while the control is activated.
    window_ = window;
    // On failure, ReleaseControl undoes whatever activation had reached, and window_ is cleared so
    // that the check above does not reject a later call.
    hr = ActivateControl(control.Get(), init);
    if (FAILED(hr)) {
        ReleaseControl();
        window_ = nullptr;
        return hr;
    }
    // The property must exist before subclassing, because HostProc finds the host only through it.
    if (!SetPropW(window, kHostProperty, this)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
        ReleaseControl();
        window_ = nullptr;
        // If GetLastError is 0, HRESULT_FROM_WIN32 gives S_OK, so E_FAIL is returned instead.
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The window's reference, given back at WM_NCDESTROY.
    AddRef();
    // The old procedure is kept so that HandleMessage can chain every message to it.
    previousProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProc)));
    return S_OK;
}

HRESULT AxHostWindow::ActivateControl(IUnknown* control, IStream* init) {
    // control_ is stored first so that ReleaseControl can clean up after a failure at any later
    // step.
    control->AddRef();
    *control_.Put() = control;
    HRESULT hr = control->QueryInterface(IID_IOleObject, oleObject_.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    DWORD status = 0;
    // The return value is ignored; if the call fails, status stays 0 and the site is set after the
    // state is loaded.
    oleObject_->GetMiscStatus(DVASPECT_CONTENT, &status);
    // OLEMISC_SETCLIENTSITEFIRST asks for the site before the state is loaded; otherwise the site
    // is set after loading.
    const bool siteFirst = (status & OLEMISC_SETCLIENTSITEFIRST) != 0;
    if (siteFirst && FAILED(hr = oleObject_->SetClientSite(this))) {
        return hr;
    }
    kts::ComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, persist.PutVoid()))) {
        // A stream loads saved state, and without one the control starts new; controls lacking
        // IPersistStreamInit skip this step.
        hr = init != nullptr ? persist->Load(init) : persist->InitNew();
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (!siteFirst && FAILED(hr = oleObject_->SetClientSite(this))) {
        return hr;
    }
    RECT client{};
    GetClientRect(window_, &client);
    hr = oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, window_, &client);
    if (FAILED(hr)) {
        return hr;
    }
    // The in-place object is optional: without it, WM_SIZE and OnPosRectChange do not resize the
    // control.
    control->QueryInterface(IID_IOleInPlaceObject, inPlaceObject_.PutVoid());
    return S_OK;
}

void AxHostWindow::ReleaseControl() {
    // Tears down in the reverse order of activation. Detaching the client site makes the control
    // drop its reference to this host. Calling the method again finds every pointer empty and does
    // nothing.
    activeObject_.Reset();
    if (inPlaceObject_) {
        inPlaceObject_->InPlaceDeactivate();
        inPlaceObject_.Reset();
    }
    if (oleObject_) {
        oleObject_->Close(OLECLOSE_NOSAVE);
        oleObject_->SetClientSite(nullptr);
        oleObject_.Reset();
    }
    control_.Reset();
}

HRESULT AxHostWindow::QueryControl(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    return control_ ? control_->QueryInterface(iid, object) : E_NOINTERFACE;
}

LRESULT CALLBACK AxHostWindow::HostProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    AxHostWindow* host = FromWindow(window);
    if (host == nullptr) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    return host->HandleMessage(msg, wParam, lParam);
}

LRESULT AxHostWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Copied to locals because WM_NCDESTROY clears window_ and the Release calls may delete the
    // host before these values are needed.
    const HWND window = window_;
    const WNDPROC previous = previousProc_;
    // Both queries return an AddRef'd interface pointer as the LRESULT, which the sender must
    // release. The msg != 0 check keeps WM_NULL from matching ids that are still unregistered.
    if (msg != 0 && msg == g_getHostMessage) {
        AddRef();
        return reinterpret_cast<LRESULT>(
            static_cast<IUnknown*>(static_cast<IOleClientSite*>(this)));
    }
    if (msg != 0 && msg == g_getControlMessage) {
        IUnknown* control = control_.Get();
        if (control != nullptr) {
            control->AddRef();
        }
        // Returns 0 when there is no control.
        return reinterpret_cast<LRESULT>(control);
    }
    switch (msg) {
        case WM_SIZE: {
            // The previous procedure runs first, and then the control is fitted to the new client
            // area.
            const LRESULT result = CallWindowProcW(previous, window, msg, wParam, lParam);
            if (inPlaceObject_) {
                RECT client{};
                GetClientRect(window, &client);
                inPlaceObject_->SetObjectRects(&client, &client);
            }
            return result;
        }
        case WM_DESTROY: {
            // The window's owner disconnects from the control first.
            AddRef();
            const LRESULT result = CallWindowProcW(previous, window, msg, wParam, lParam);
            ReleaseControl();
            Release();
            return result;
        }
        case WM_NCDESTROY: {
            // The property and window_ are cleared before chaining, so GetWindow now fails. The
            // Release then drops the window's reference from CreateControl, which may delete the
            // host, so no member is touched afterwards.
            RemovePropW(window, kHostProperty);
            window_ = nullptr;
            const LRESULT result = CallWindowProcW(previous, window, msg, wParam, lParam);
            Release();
            return result;
        }
        default:
            // Every other message goes unchanged to the previous procedure.
            return CallWindowProcW(previous, window, msg, wParam, lParam);
    }
}

}  // namespace kts

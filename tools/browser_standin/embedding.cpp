// The stand-in browser as an embedded OLE control: IOleObject, in-place
// activation, IPersistStreamInit, and the DWebBrowserEvents2 connection
// point.
#include <olectl.h>

#include <utility>
#include <vector>

#include "tools/browser_standin/standin.h"

namespace standin {
namespace {

// The DWebBrowserEvents2 connection point of a root browser.
class EventPointImpl final : public IConnectionPointStub, private RefCounted {
public:
    // The point keeps the browser counted and writes straight into the browser's sink list and
    // cookie counter. Every point made by FindConnectionPoint shares these, so cookies stay unique
    // across all points.
    EventPointImpl(Browser* browser, std::vector<std::pair<DWORD, ComPtr<IDispatch>>>* sinks,
                   DWORD* nextCookie)
        : browser_(Share(browser)), sinks_(sinks), nextCookie_(nextCookie) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (Is(riid, IID_IUnknown) || Is(riid, IID_IConnectionPoint)) {
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        if (iid == nullptr) {
            return E_POINTER;
        }
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (container == nullptr) {
            return E_POINTER;
        }
        return browser_->QueryInterface(IID_IConnectionPointContainer,
                                        reinterpret_cast<void**>(container));
    }
    // The sink is asked for DWebBrowserEvents2 first and then for plain IDispatch. If neither is
    // available the result is CONNECT_E_CANNOTCONNECT. Each successful Advise takes the next
    // cookie from the shared counter.
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (sink == nullptr || cookie == nullptr) {
            return E_POINTER;
        }
        ComPtr<IDispatch> dispatch;
        if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, dispatch.PutVoid())) &&
            FAILED(sink->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        *cookie = (*nextCookie_)++;
        sinks_->emplace_back(*cookie, std::move(dispatch));
        return S_OK;
    }
    // A cookie that is not in the list gives CONNECT_E_NOCONNECTION.
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        for (auto it = sinks_->begin(); it != sinks_->end(); ++it) {
            if (it->first == cookie) {
                // Released after leaving the list: the sink may call back.
                ComPtr<IDispatch> gone = std::move(it->second);
                sinks_->erase(it);
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

private:
    ~EventPointImpl() override = default;
    ComPtr<Browser> browser_;
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>>*
        sinks_;  // the browser's, kept alive by browser_
    DWORD* nextCookie_;
};

}  // namespace

// The previous site is released first, so passing null simply clears the site.
HRESULT Browser::SetClientSite(IOleClientSite* site) {
    site_.Reset();
    if (site != nullptr) {
        site->AddRef();
        *site_.Put() = site;
    }
    return S_OK;
}

// With no site this still returns S_OK, with a null pointer.
HRESULT Browser::GetClientSite(IOleClientSite** site) {
    if (site == nullptr) {
        return E_POINTER;
    }
    *site = site_.Get();
    if (*site != nullptr) {
        (*site)->AddRef();
    }
    return S_OK;
}

HRESULT Browser::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// The client site is kept; only the view, the in-place site and the advise sink are dropped.
HRESULT Browser::Close(DWORD) {
    InPlaceDeactivate();
    adviseSink_.Reset();
    return S_OK;
}

// The site passed with the verb takes precedence over the stored one. Primary, show and in-place
// activation all activate without UI activation.
HRESULT Browser::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                        LPCRECT pos) {
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
            return Activate(activeSite != nullptr ? activeSite : site_.Get(), parent, pos, false);
        case OLEIVERB_UIACTIVATE:
            return Activate(activeSite != nullptr ? activeSite : site_.Get(), parent, pos, true);
        case OLEIVERB_HIDE:
            if (view_ != nullptr) {
                ShowWindow(view_, SW_HIDE);
            }
            return S_OK;
        default:
            return OLEOBJ_S_INVALIDVERB;
    }
}

// The view window is created only on the first activation; later calls can only add UI activation.
// The site's own window, when it has one, replaces the parent argument.
HRESULT Browser::Activate(IOleClientSite* site, HWND parent, LPCRECT pos, bool uiActivate) {
    if (site == nullptr) {
        return E_INVALIDARG;
    }
    if (view_ == nullptr) {
        ComPtr<IOleInPlaceSite> inPlace;
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, inPlace.PutVoid())) ||
            inPlace->CanInPlaceActivate() != S_OK) {
            return E_FAIL;
        }
        inPlace->OnInPlaceActivate();
        HWND siteWindow = nullptr;
        if (SUCCEEDED(inPlace->GetWindow(&siteWindow)) && siteWindow != nullptr) {
            parent = siteWindow;
        }
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT position = pos != nullptr ? *pos : RECT{};
        RECT clip = position;
        OLEINPLACEFRAMEINFO info = {};
        info.cb = sizeof(info);
        // The position comes from the site's window context if that call succeeds. Failing that it
        // comes from pos, and if pos is null the earlier pos_ is used.
        if (SUCCEEDED(
                inPlace->GetWindowContext(frame.Put(), document.Put(), &position, &clip, &info))) {
            pos_ = position;
        } else if (pos != nullptr) {
            pos_ = *pos;
        }
        view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top,
                                parent, nullptr, g_module, this);
        // If the window cannot be created, the site is told of deactivation, which undoes the
        // OnInPlaceActivate above.
        if (view_ == nullptr) {
            inPlace->OnInPlaceDeactivate();
            return E_FAIL;
        }
        inPlaceSite_ = std::move(inPlace);
        if (visible_) {
            ShowWindow(view_, SW_SHOWNA);
        }
        MoveView();
    }
    if (uiActivate && inPlaceSite_) {
        inPlaceSite_->OnUIActivate();
        SetFocus(view_);
    }
    return S_OK;
}

// The window is destroyed before the site is told. The site is moved out of inPlaceSite_ first, so
// any re-entrant call sees no site.
HRESULT Browser::InPlaceDeactivate() {
    if (view_ != nullptr) {
        DestroyWindow(view_);
        view_ = nullptr;
    }
    if (inPlaceSite_) {
        const ComPtr<IOleInPlaceSite> site = std::move(inPlaceSite_);
        site->OnInPlaceDeactivate();
    }
    return S_OK;
}

HRESULT Browser::UIDeactivate() {
    if (inPlaceSite_) {
        inPlaceSite_->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

// The clip rectangle is ignored.
HRESULT Browser::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (pos == nullptr) {
        return E_POINTER;
    }
    pos_ = *pos;
    MoveView();
    return S_OK;
}

HRESULT Browser::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

HRESULT Browser::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = kClsidBrowser;
    return S_OK;
}

// Only the content aspect is accepted, and the extent is just stored for GetExtent.
HRESULT Browser::SetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    extent_ = *size;
    return S_OK;
}

HRESULT Browser::GetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    *size = extent_;
    return S_OK;
}

// Only one advise sink is held and the connection number is always 1. A second Advise replaces the
// first sink.
HRESULT Browser::Advise(IAdviseSink* sink, DWORD* connection) {
    if (sink == nullptr || connection == nullptr) {
        return E_POINTER;
    }
    adviseSink_ = Share(sink);
    *connection = 1;
    return S_OK;
}

HRESULT Browser::Unadvise(DWORD connection) {
    if (connection != 1 || !adviseSink_) {
        return OLE_E_NOCONNECTION;
    }
    adviseSink_.Reset();
    return S_OK;
}

HRESULT Browser::GetMiscStatus(DWORD, DWORD* status) {
    if (status == nullptr) {
        return E_POINTER;
    }
    *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
}

// Before activation this reports E_FAIL, with a null window.
HRESULT Browser::GetWindow(HWND* hwnd) {
    if (hwnd == nullptr) {
        return E_POINTER;
    }
    *hwnd = view_;
    return view_ != nullptr ? S_OK : E_FAIL;
}

// S_FALSE tells the container that the key was not handled.
HRESULT Browser::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT Browser::OnFrameWindowActivate(WINBOOL) { return S_OK; }
HRESULT Browser::OnDocWindowActivate(WINBOOL) { return S_OK; }
HRESULT Browser::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) { return S_OK; }
HRESULT Browser::EnableModeless(WINBOOL) { return S_OK; }

// Each request makes a new point; only DWebBrowserEvents2 is offered.
HRESULT Browser::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (point == nullptr) {
        return E_POINTER;
    }
    *point = nullptr;
    if (!Is(riid, DIID_DWebBrowserEvents2)) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = new EventPointImpl(this, &sinks_, &nextCookie_);
    return S_OK;
}

}  // namespace standin

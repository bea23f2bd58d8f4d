// The stand-in browser object: construction, its interfaces, IDispatch from
// the SHDocVw type library, and its properties.
#include <algorithm>

#include "tools/browser_standin/standin.h"

namespace standin {
namespace {

// The type library ID loaded with LoadRegTypeLib at version 1.1 in TypeInfo.
constexpr GUID kLibidShDocVw = {
    0xeab22ac0, 0x30c1, 0x11cf, {0xa7, 0xeb, 0x00, 0x00, 0xc0, 0x5b, 0xae, 0x0b}};

}  // namespace

// A null root makes the browser its own root. The root registers the window classes and creates a
// message-only worker window with this as its creation parameter.
Browser::Browser(Browser* root, Document* holder, int frameDepth)
    : root_(root != nullptr ? root : this), holder_(holder), frameDepth_(frameDepth) {
    if (IsRoot()) {
        RegisterClasses();
        worker_ = CreateWindowExW(0, kWorkerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  g_module, this);
    }
}

// The document is told to Detach before the view and worker windows are destroyed.
Browser::~Browser() {
    if (document_) {
        document_->Detach();
    }
    if (view_ != nullptr) {
        DestroyWindow(view_);
    }
    if (worker_ != nullptr) {
        DestroyWindow(worker_);
    }
}

// Besides bumping navigation_, this clears root_ and holder_, so get_Application afterwards
// answers with this browser itself.
void Browser::DetachFromRoot() {
    ++navigation_;
    root_ = nullptr;
    holder_ = nullptr;
    if (document_) {
        document_->Detach();
    }
}

// Every browser answers the IWebBrowser2 family. Only the root also answers the OLE embedding,
// connection-point and persistence interfaces. The output is cleared first, and it is AddRef'd
// only on success.
HRESULT Browser::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (Is(riid, IID_IUnknown) || Is(riid, IID_IDispatch) || Is(riid, IID_IWebBrowser) ||
        Is(riid, IID_IWebBrowserApp) || Is(riid, IID_IWebBrowser2)) {
        *out = static_cast<IWebBrowser2*>(this);
    } else if (!IsRoot()) {
        // A frame's browser is not an embeddable object.
        return E_NOINTERFACE;
    } else if (Is(riid, IID_IOleObject)) {
        *out = static_cast<IOleObject*>(this);
    } else if (Is(riid, IID_IOleWindow) || Is(riid, IID_IOleInPlaceObject)) {
        *out = static_cast<IOleInPlaceObject*>(this);
    } else if (Is(riid, IID_IOleInPlaceActiveObject)) {
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    } else if (Is(riid, IID_IConnectionPointContainer)) {
        *out = static_cast<IConnectionPointContainer*>(this);
    } else if (Is(riid, IID_IPersist) || Is(riid, IID_IPersistStreamInit)) {
        *out = static_cast<IPersistStreamInit*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// The type info is loaded on first use and cached. If loading fails, typeInfo_ stays empty and the
// next call tries again.
ITypeInfo* Browser::TypeInfo() {
    if (!typeInfo_) {
        ComPtr<ITypeLib> library;
        if (SUCCEEDED(LoadRegTypeLib(kLibidShDocVw, 1, 1, LOCALE_NEUTRAL, library.Put()))) {
            library->GetTypeInfoOfGuid(IID_IWebBrowser2, typeInfo_.Put());
        }
    }
    return typeInfo_.Get();
}

HRESULT Browser::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = TypeInfo() != nullptr ? 1 : 0;
    return S_OK;
}

HRESULT Browser::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    ITypeInfo* typeInfo = TypeInfo();
    if (typeInfo == nullptr) {
        return TYPE_E_CANTLOADLIBRARY;
    }
    // The caller receives its own reference; the cached one stays in typeInfo_.
    typeInfo->AddRef();
    *info = typeInfo;
    return S_OK;
}

HRESULT Browser::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    ITypeInfo* typeInfo = TypeInfo();
    return typeInfo != nullptr ? DispGetIDsOfNames(typeInfo, names, count, ids)
                               : TYPE_E_CANTLOADLIBRARY;
}

HRESULT Browser::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) {
    ITypeInfo* typeInfo = TypeInfo();
    // DispInvoke calls through AsBrowser's vtable as the type info describes, so the property
    // methods below answer late-bound calls.
    return typeInfo != nullptr
               ? DispInvoke(AsBrowser(), typeInfo, id, flags, params, result, exception, argError)
               : TYPE_E_CANTLOADLIBRARY;
}

// ---- properties ------------------------------------------------------------

HRESULT Browser::get_Application(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    // After DetachFromRoot, root_ is null and this browser answers for itself.
    Browser* root = root_ != nullptr ? root_ : this;
    *p = root->AsBrowser();
    root->AddRef();
    return S_OK;
}

HRESULT Browser::get_Parent(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    // A frame's parent is the document holding it. The root's parent is the same object
    // get_Application returns.
    if (!IsRoot()) {
        if (holder_ == nullptr) {
            return E_FAIL;
        }
        *p = static_cast<IHTMLDocument2*>(holder_);
        holder_->AddRef();
        return S_OK;
    }
    return get_Application(p);
}

HRESULT Browser::get_Container(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    return S_OK;
}

HRESULT Browser::get_Document(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    // With no document this still succeeds, with a null pointer.
    if (document_) {
        *p = static_cast<IHTMLDocument2*>(document_.Get());
        document_->AddRef();
    }
    return S_OK;
}

HRESULT Browser::get_TopLevelContainer(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = IsRoot() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// With no document the type is an empty string, not a null BSTR.
HRESULT Browser::get_Type(BSTR* p) { return ReturnText(document_ ? L"HTML Document" : L"", p); }

HRESULT Browser::get_Left(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.left;
    return S_OK;
}

HRESULT Browser::get_Top(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.top;
    return S_OK;
}

HRESULT Browser::get_Width(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.right - pos_.left;
    return S_OK;
}

HRESULT Browser::get_Height(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.bottom - pos_.top;
    return S_OK;
}

HRESULT Browser::put_Left(LONG v) {
    // Shifts the rectangle and keeps its width: pos_ {10,0,110,...} with put_Left(50) becomes
    // {50,0,150,...}.
    OffsetRect(&pos_, v - pos_.left, 0);
    MoveView();
    return S_OK;
}

HRESULT Browser::put_Top(LONG v) {
    OffsetRect(&pos_, 0, v - pos_.top);
    MoveView();
    return S_OK;
}

HRESULT Browser::put_Width(LONG v) {
    // Negative widths are clamped: put_Width(-5) leaves right equal to left.
    pos_.right = pos_.left + std::max<LONG>(v, 0);
    MoveView();
    return S_OK;
}

HRESULT Browser::put_Height(LONG v) {
    pos_.bottom = pos_.top + std::max<LONG>(v, 0);
    MoveView();
    return S_OK;
}

HRESULT Browser::get_LocationName(BSTR* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    if (!document_) {
        return S_OK;
    }
    const Page& page = document_->GetPage();
    // Uses the title when one is present and non-empty, and the URL otherwise. While no document
    // exists the BSTR stays null.
    return ReturnText(page.hasTitle && !page.title.empty() ? Widen(page.title) : locationUrl_, p);
}

HRESULT Browser::get_LocationURL(BSTR* p) { return ReturnText(locationUrl_, p); }

HRESULT Browser::get_Busy(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = readyState_ == READYSTATE_LOADING || readyState_ == READYSTATE_INTERACTIVE ? VARIANT_TRUE
                                                                                    : VARIANT_FALSE;
    return S_OK;
}

HRESULT Browser::get_HWND(SHANDLE_PTR* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = reinterpret_cast<SHANDLE_PTR>(view_);
    // The handle is written even when it is null, but the call then reports E_FAIL.
    return view_ != nullptr ? S_OK : E_FAIL;
}

HRESULT Browser::get_Visible(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Browser::put_Visible(VARIANT_BOOL v) {
    // Any non-zero value counts as visible and is remembered even before a view exists. SW_SHOWNA
    // shows the view without activating it.
    visible_ = v != VARIANT_FALSE;
    if (view_ != nullptr) {
        ShowWindow(view_, visible_ ? SW_SHOWNA : SW_HIDE);
    }
    return S_OK;
}

HRESULT Browser::get_ReadyState(READYSTATE* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = readyState_;
    return S_OK;
}

HRESULT Browser::get_Silent(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = silent_;
    return S_OK;
}

HRESULT Browser::put_Silent(VARIANT_BOOL v) {
    silent_ = v;
    return S_OK;
}

}  // namespace standin

/*
 * Implements the handler stored in a document's event property. It answers only IUnknown and
 * IDispatch, counts references atomically and deletes itself at zero. Invoke acts only for the
 * scroll kind and only while a page is attached.
 */
#include "browser/html_events.h"

#include "browser/web_page.h"

namespace kts {

HRESULT CHtmlEvents::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CHtmlEvents::AddRef() { return ++refs_; }

ULONG CHtmlEvents::Release() {
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

// No type information is given; the document calls the handler by DISPID.
HRESULT CHtmlEvents::GetTypeInfoCount(UINT* /*count*/) { return E_NOTIMPL; }

HRESULT CHtmlEvents::GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** /*info*/) {
    return E_NOTIMPL;
}

HRESULT CHtmlEvents::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* /*names*/, UINT /*count*/,
                                   LCID /*locale*/, DISPID* /*ids*/) {
    return E_NOTIMPL;
}

HRESULT CHtmlEvents::Invoke(DISPID /*id*/, REFIID /*iid*/, LCID /*locale*/, WORD /*flags*/,
                            DISPPARAMS* /*params*/, VARIANT* /*result*/, EXCEPINFO* /*exception*/,
                            UINT* /*argError*/) {
    // After Detach, page_ is null, so events from a document that outlives the page do nothing.
    // Exceptions from ReportScroll are swallowed, so every call returns S_OK.
    if (kind_ == kScroll && page_ != nullptr) {
        try {
            page_->ReportScroll();
        } catch (...) {
        }
    }
    return S_OK;
}
}  // namespace kts

#include "browser/event_sink.h"

namespace kts {

EventSink* EventSink::Create(REFIID eventIid, std::vector<std::pair<DISPID, Handler>> handlers) {
    return new EventSink(eventIid, std::move(handlers));
}

EventSink::EventSink(REFIID eventIid, std::vector<std::pair<DISPID, Handler>> handlers)
    : eventIid_(eventIid), handlers_(std::move(handlers)) {}

EventSink::~EventSink() = default;

HRESULT EventSink::Connect(IUnknown* control) {
    if (control == nullptr) {
        return E_POINTER;
    }
    if (point_) {
        return E_UNEXPECTED;
    }
    kts::ComPtr<IConnectionPointContainer> container;
    HRESULT hr = control->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    kts::ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(eventIid_, point.Put());
    if (FAILED(hr)) {
        return hr;
    }
    if (!point) {
        return E_FAIL;
    }
    hr = point->Advise(static_cast<IDispatch*>(this), &cookie_);
    if (FAILED(hr)) {
        return hr;
    }
    point_ = std::move(point);
    return S_OK;
}

void EventSink::Disconnect() {
    handlers_.clear();
    if (point_) {
        point_->Unadvise(cookie_);
        point_.Reset();
        cookie_ = 0;
    }
}

HRESULT EventSink::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, eventIid_)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG EventSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG EventSink::Release() {
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) {
        delete this;
    }
    return static_cast<ULONG>(refs);
}

HRESULT EventSink::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                          UINT*) {
    DISPPARAMS none{};
    DISPPARAMS& given = params != nullptr ? *params : none;
    if (given.cArgs > 0 && given.rgvarg == nullptr) {
        return E_INVALIDARG;
    }
    // A handler may disconnect the sink, which clears the table.
    AddRef();
    for (const auto& [handlerId, handler] : handlers_) {
        if (handlerId == id) {
            const Handler call = handler;
            try {
                call(given);
            } catch (...) {
                // Events are answered normally whatever their handler did.
            }
            break;
        }
    }
    Release();
    return S_OK;
}

VARIANT* EventArgument(DISPPARAMS& params, UINT count, UINT index) {
    if (params.cArgs != count || index >= count || params.rgvarg == nullptr) {
        return nullptr;
    }
    VARIANT* value = &params.rgvarg[count - 1 - index];
    while (value != nullptr && value->vt == (VT_VARIANT | VT_BYREF)) {
        value = value->pvarVal;
    }
    return value;
}

}  // namespace kts

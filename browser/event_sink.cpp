/*
 * Implements a dispatch-only event receiver and the unpacking of the browser's events. The sink
 * advises one connection point and sends each Invoke to the first handler in its table whose
 * DISPID matches or that serves every event. Connect must succeed before any event arrives.
 * Disconnect empties the table first, so a call that comes during or after unadvising finds no
 * handler. The count is interlocked and the sink deletes itself at zero. The lambdas built by
 * CreateBrowserEventSink keep only a raw pointer to their target.
 */
#include "browser/event_sink.h"

#include <exdisp.h>
#include <exdispid.h>

namespace kts {

EventSink* EventSink::Create(REFIID eventIid, std::vector<std::pair<DISPID, Handler>> handlers) {
    return new EventSink(eventIid, std::move(handlers));
}

EventSink::EventSink(REFIID eventIid, std::vector<std::pair<DISPID, Handler>> handlers)
    : eventIid_(eventIid), handlers_(std::move(handlers)) {}

EventSink::~EventSink() = default;

// Only one cookie is kept, so a second Connect while connected is refused. On any failure point_
// stays empty and the sink stays unconnected.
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
    // A FindConnectionPoint that succeeds but gives null is still taken as a failure.
    if (!point) {
        return E_FAIL;
    }
    // Advise gives the connection point its own reference to the sink. cookie_ only means
    // something once point_ is set below.
    hr = point->Advise(static_cast<IDispatch*>(this), &cookie_);
    if (FAILED(hr)) {
        return hr;
    }
    point_ = std::move(point);
    return S_OK;
}

void EventSink::Disconnect() {
    handlers_.clear();
    // Without a connection point the cookie is stale or 0, so Unadvise is skipped.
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
    // The event interface is dispatch-only, so its IID is answered with the same IDispatch
    // pointer.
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
    // A null params is treated as an event with no arguments.
    DISPPARAMS none{};
    DISPPARAMS& given = params != nullptr ? *params : none;
    if (given.cArgs > 0 && given.rgvarg == nullptr) {
        return E_INVALIDARG;
    }
    // A handler may disconnect the sink, which clears the table.
    AddRef();
    for (const auto& [handlerId, handler] : handlers_) {
        if (handlerId == id || handlerId == kEveryEvent) {
            // The copy matters because Disconnect inside the handler clears handlers_ and would
            // destroy the std::function being run. The break right after the call means the
            // cleared vector is never iterated again.
            const Handler call = handler;
            try {
                call(given);
            } catch (...) {
                // Events are answered normally whatever their handler did.
            }
            break;
        }
    }
    // This may delete the sink, so no member is touched afterwards.
    Release();
    return S_OK;
}

// DISPPARAMS holds arguments in reverse order. For count 7, index 0 is rgvarg[6] and index 6 is
// rgvarg[0]. VT_VARIANT|VT_BYREF chains are followed to the variant they point at. Other
// by-reference types are returned unchanged for the caller to check.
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

namespace {

// Gives null unless the argument is a plain VT_DISPATCH.
IDispatch* DispatchArgument(DISPPARAMS& params, UINT count, UINT index) {
    const VARIANT* value = EventArgument(params, count, index);
    return value != nullptr && value->vt == VT_DISPATCH ? value->pdispVal : nullptr;
}

// The cancel flags arrive by reference so that a handler can write its answer into them.
VARIANT_BOOL* BoolReference(VARIANT* value) {
    return value != nullptr && value->vt == (VT_BOOL | VT_BYREF) ? value->pboolVal : nullptr;
}

BSTR TextArgument(DISPPARAMS& params, UINT count, UINT index) {
    const VARIANT* value = EventArgument(params, count, index);
    return value != nullptr && value->vt == VT_BSTR ? value->bstrVal : nullptr;
}

}  // namespace

// The counts given to EventArgument are the events' declared argument counts: 2 for
// DocumentComplete, NavigateComplete2 and CommandStateChange, 7 for BeforeNavigate2 and 5 for
// NewWindow3.
EventSink* CreateBrowserEventSink(BrowserEventHandlers& target) {
    BrowserEventHandlers* const t = &target;
    std::vector<std::pair<DISPID, EventSink::Handler>> handlers = {
        {DISPID_DOCUMENTCOMPLETE,
         [t](DISPPARAMS& p) {
             t->OnDocumentComplete(DispatchArgument(p, 2, 0), EventArgument(p, 2, 1));
         }},
        {DISPID_BEFORENAVIGATE2,
         [t](DISPPARAMS& p) {
             t->OnBeforeNavigate2(DispatchArgument(p, 7, 0), EventArgument(p, 7, 1),
                                  EventArgument(p, 7, 2), EventArgument(p, 7, 3),
                                  EventArgument(p, 7, 4), EventArgument(p, 7, 5),
                                  BoolReference(EventArgument(p, 7, 6)));
         }},
        {DISPID_NAVIGATECOMPLETE2,
         [t](DISPPARAMS& p) {
             t->OnNavigateComplete2(DispatchArgument(p, 2, 0), EventArgument(p, 2, 1));
         }},
        {DISPID_NEWWINDOW3,
         [t](DISPPARAMS& p) {
             // The opened browser comes as VT_DISPATCH|VT_BYREF so that the handler can store a
             // browser into it. The flags accept VT_I4 or VT_UI4, both read through ulVal.
             VARIANT* opened = EventArgument(p, 5, 0);
             VARIANT* flags = EventArgument(p, 5, 2);
             t->OnNewWindow3(opened != nullptr && opened->vt == (VT_DISPATCH | VT_BYREF)
                                 ? opened->ppdispVal
                                 : nullptr,
                             BoolReference(EventArgument(p, 5, 1)),
                             flags != nullptr && (flags->vt == VT_I4 || flags->vt == VT_UI4)
                                 ? static_cast<DWORD>(flags->ulVal)
                                 : 0,
                             TextArgument(p, 5, 3), TextArgument(p, 5, 4));
         }},
        {DISPID_COMMANDSTATECHANGE,
         [t](DISPPARAMS& p) {
             const VARIANT* command = EventArgument(p, 2, 0);
             const VARIANT* enable = EventArgument(p, 2, 1);
             // Unlike the other events, a mistyped argument here skips the call instead of passing
             // null.
             if (command != nullptr && command->vt == VT_I4 && enable != nullptr &&
                 enable->vt == VT_BOOL) {
                 t->OnCommandStateChange(command->lVal, enable->boolVal);
             }
         }},
    };
    return EventSink::Create(DIID_DWebBrowserEvents2, std::move(handlers));
}

}  // namespace kts

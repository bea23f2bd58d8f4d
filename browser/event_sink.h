// An event sink for a control's dispatch event interface, such as the
// browser's DWebBrowserEvents2: a table of handlers by DISPID.
#pragma once

#include <windows.h>
// windows.h first: the OLE headers need its types.
#include <ocidl.h>

#include <functional>
#include <utility>
#include <vector>

#include "base/win_handles.h"

namespace kts {

// Receives a dispatch event interface of a control and calls the handler of
// each DISPID; events without a handler are answered S_OK and dropped, and
// an exception thrown by a handler is dropped too. Arguments keep the order
// of DISPPARAMS: the last declared argument first (see EventArgument).
class EventSink final : public IDispatch {
public:
    using Handler = std::function<void(DISPPARAMS& params)>;

    // A new sink with one reference, owned by the caller.
    static EventSink* Create(REFIID eventIid, std::vector<std::pair<DISPID, Handler>> handlers);

    // Advises the control's connection point for the event interface.
    HRESULT Connect(IUnknown* control);
    // Unadvises and forgets the handlers: later calls are answered and
    // dropped. Safe to call when not connected.
    void Disconnect();
    bool Connected() const { return static_cast<bool>(point_); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argError) override;

private:
    EventSink(REFIID eventIid, std::vector<std::pair<DISPID, Handler>> handlers);
    ~EventSink();

    LONG refs_ = 1;
    IID eventIid_;
    std::vector<std::pair<DISPID, Handler>> handlers_;
    kts::ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

// The argument at `index` in declaration order of an event with `count`
// declared arguments, with references followed; null when the event came
// with another number of arguments.
VARIANT* EventArgument(DISPPARAMS& params, UINT count, UINT index);

}  // namespace kts

// The one hand-written event sink: a table of handlers by DISPID for a
// control's dispatch event interface, such as the browser's
// DWebBrowserEvents2, or for a DHTML event property, whose handler is called
// whatever the DISPID. Beside it, the unpacking of the browser's events into
// their typed arguments.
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
    // The key of a handler that serves every DISPID, as a DHTML event
    // property's handler does (the document calls it with DISPID_VALUE).
    static constexpr DISPID kEveryEvent = DISPID_UNKNOWN;

    // A new sink with one reference, owned by the caller.
    static EventSink* Create(REFIID eventIid, std::vector<std::pair<DISPID, Handler>> handlers);

    // The first handler in the table for `id` (or kEveryEvent) is called.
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

// The DWebBrowserEvents2 events a page acts on, with their arguments as the
// control passes them. An argument that came with another type, or an event
// that came with another number of arguments, gives null (0 for the flags).
class BrowserEventHandlers {
public:
    virtual void OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags,
                                   VARIANT* targetFrameName, VARIANT* postData, VARIANT* headers,
                                   VARIANT_BOOL* cancel) = 0;
    virtual void OnDocumentComplete(IDispatch* pDisp, VARIANT* url) = 0;
    virtual void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* cancel, DWORD flags,
                              BSTR urlContext, BSTR url) = 0;
    // Not called when the command or the state is not of its type.
    virtual void OnCommandStateChange(long command, VARIANT_BOOL enable) = 0;
    virtual void OnNavigateComplete2(IDispatch* pDisp, VARIANT* url) = 0;

protected:
    ~BrowserEventHandlers() = default;
};

// A new sink for DWebBrowserEvents2 (one reference, the caller's) that
// unpacks each of those events and calls `target`, which must outlive its
// connection.
EventSink* CreateBrowserEventSink(BrowserEventHandlers& target);

}  // namespace kts

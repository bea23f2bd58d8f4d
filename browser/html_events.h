// The DHTML event handler a page sets on its document.
#pragma once

#include <windows.h>
// windows.h first: the OLE headers need its types.
#include <oaidl.h>

#include <atomic>

namespace kts {

class WebPage;

// A DHTML event handler stored into an event property as VT_DISPATCH. The
// document keeps a reference of its own and may outlive the page (another
// process may still hold the page's browser): the page detaches the handler
// when it goes, and later events then do nothing.
class CHtmlEvents final : public IDispatch {
public:
    // Kind 2: report the scroll position of the page's document.
    static constexpr int kScroll = 2;

    CHtmlEvents(int kind, WebPage* page) : kind_(kind), page_(page) {}
    CHtmlEvents(const CHtmlEvents&) = delete;
    CHtmlEvents& operator=(const CHtmlEvents&) = delete;

    // The page is gone. On the page's thread, as every event is.
    void Detach() { page_ = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    // Ignores the DISPID and the arguments, does what its kind says.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argError) override;

private:
    ~CHtmlEvents() = default;

    std::atomic<ULONG> refs_{1};
    const int kind_;
    // Not owned: the page this handler reports for, until it detaches.
    WebPage* page_;
};
}  // namespace kts

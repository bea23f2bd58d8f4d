/*
 * Hosts the browser control in a superclassed ATL window. At WM_CREATE, CreateControl sets up the
 * apartment, publishes the scroll-bar wish, creates the MyAxHostWindowEx host, fetches
 * IWebBrowser2 and connects the event sink, whose events land in virtual hooks that do nothing
 * here. At WM_DESTROY the sink is disconnected and the browser released before OnDestroying, and
 * the final message reaches OnNcDestroy through AfterDestroy. The host adds IOleCommandTarget in
 * QueryExtraInterface and forwards Exec and QueryStatus to the script-error helpers.
 */
#include "browser/web_browser.h"

#include "browser/script_errors.h"

namespace kts {

std::atomic<uint8_t> hostShowScrollBars{0};

// DOCHOSTUIINFO as a 32-bit process sees it.
static_assert(sizeof(DOCHOSTUIINFO) == 20);

HRESULT MyAxHostWindowEx::QueryInterface(REFIID iid, void** object) {
    return AxHostWindow::QueryInterface(iid, object);
}

ULONG MyAxHostWindowEx::AddRef() { return AxHostWindow::AddRef(); }

ULONG MyAxHostWindowEx::Release() { return AxHostWindow::Release(); }

HRESULT MyAxHostWindowEx::GetHostInfo(DOCHOSTUIINFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    info->cbSize = sizeof(DOCHOSTUIINFO);
    // The flags are ORed into what the caller passed, so bits it already set stay on, and
    // SCROLL_NO is only ever added here.
    info->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_THEME;
    if (hostShowScrollBars.load(std::memory_order_relaxed) == 0) {
        info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
    }
    return S_OK;
}

HRESULT MyAxHostWindowEx::QueryStatus(const GUID* group, ULONG /*count*/, OLECMD* /*commands*/,
                                      OLECMDTEXT* /*text*/) {
    return QueryHostCommandStatus(group);
}

HRESULT MyAxHostWindowEx::Exec(const GUID* group, DWORD id, DWORD /*option*/, VARIANT* /*in*/,
                               VARIANT* out) {
    return ExecHostCommand(group, id, out);
}

HRESULT MyAxHostWindowEx::QueryExtraInterface(REFIID iid, void** object) {
    if (IsEqualIID(iid, IID_IOleCommandTarget)) {
        *object = static_cast<IOleCommandTarget*>(this);
        AddRef();
        return S_OK;
    }
    return AxHostWindow::QueryExtraInterface(iid, object);
}

CWebBrowser::CWebBrowser(HWND ownerWindow, bool showScrollBars)
    : showScrollBars_(showScrollBars), ownerWindow_(ownerWindow) {}

CWebBrowser::~CWebBrowser() {
    // IsWindow keeps DestroyWindow from being called with a handle that no longer names a window.
    if (hwnd_ != nullptr && IsWindow(hwnd_)) {
        DestroyWindow(hwnd_);
    }
}

HWND CWebBrowser::Create(HWND parent, const RECT& rect, DWORD style) {
    return Create(parent, rect, L"", style, 0);
}

HWND CWebBrowser::Create(HWND parent, const RECT& rect, const wchar_t* name, DWORD style,
                         DWORD exStyle) {
    // The superclass must exist before the page's class is made from it.
    if (!AtlAxWinInit()) {
        // Without the ATL window classes there is no superclass to build on, so no window is made.
        return nullptr;
    }
    // Width and height come from the corners: left 10 and right 110 give a width of 100.
    return CWindowWnd::Create(parent, name, style, exStyle, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top);
}

LRESULT CWebBrowser::HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            // The base handler is not called for WM_CREATE; the value returned here decides
            // creation, and -1 makes window creation fail.
            return CreateControl(reinterpret_cast<const CREATESTRUCTW*>(lParam));
        case WM_DESTROY:
            // Events are cut off before the sink and browser references go and before OnDestroying
            // runs.
            if (browser_ && sink_) {
                sink_->Disconnect();
            }
            sink_.Reset();
            browser_.Reset();
            OnDestroying();
            break;
        case WM_TIMER:
            OnTimer(static_cast<UINT_PTR>(wParam));
            break;
        default:
            break;
    }
    return CWindowWnd::HandleWindowMessage(msg, wParam, lParam);
}

void CWebBrowser::AfterDestroy(HWND hwnd) { OnNcDestroy(hwnd); }

LRESULT CWebBrowser::CreateControl(const CREATESTRUCTW* create) {
    // The page thread's apartment; a thread that has one already keeps it,
    // and the page gives back what it took when it goes.
    apartment_.emplace();
    // This must happen before the control is created, because the control calls GetHostInfo during
    // its creation.
    hostShowScrollBars.store(showScrollBars_ ? 1 : 0, std::memory_order_relaxed);
    if (!AtlAxWinInit()) {
        return -1;
    }
    // The window holds the host's reference from here on; it goes with the
    // window's final message.
    auto* host = new MyAxHostWindowEx();
    const HRESULT created = host->CreateControl(ControlProgId(), hwnd_, nullptr);
    // This drops the creator's reference, which leaves the window's reference as the one that
    // keeps the host alive.
    host->Release();
    // FromWindow confirms that the host attached itself to this window, which the control message
    // below depends on.
    if (FAILED(created) || AxHostWindow::FromWindow(hwnd_) == nullptr) {
        return -1;
    }
    // WM_CREATE returns from HandleWindowMessage without reaching the base handler, so its default
    // processing is run here.
    DefWindowProcW(hwnd_, WM_CREATE, 0, reinterpret_cast<LPARAM>(create));

    ComPtr<IUnknown> control;
    *control.Put() =
        reinterpret_cast<IUnknown*>(::SendMessageW(hwnd_, AtlGetControlMessage(), 0, 0));
    if (!control || FAILED(control->QueryInterface(IID_IWebBrowser2, browser_.PutVoid()))) {
        browser_.Reset();
        return -1;
    }
    *sink_.Put() = CreateBrowserEventSink(*this);
    if (!sink_ || FAILED(sink_->Connect(browser_.Get()))) {
        sink_.Reset();
        browser_.Reset();
        return -1;
    }
    return OnCreated(create);
}

bool CWebBrowser::IsTopLevel(IDispatch* pDisp) const {
    // Frames raise events with their own dispatch pointer, so only the control's own IWebBrowser2
    // pointer counts as the top level.
    return pDisp != nullptr && browser_ && pDisp == static_cast<IDispatch*>(browser_.Get());
}

void CWebBrowser::OnBeforeNavigate2(IDispatch* /*pDisp*/, VARIANT* /*url*/, VARIANT* /*flags*/,
                                    VARIANT* /*targetFrameName*/, VARIANT* /*postData*/,
                                    VARIANT* /*headers*/, VARIANT_BOOL* /*cancel*/) {}
void CWebBrowser::OnDocumentComplete(IDispatch* /*pDisp*/, VARIANT* /*url*/) {}
void CWebBrowser::OnNewWindow3(IDispatch** /*ppDisp*/, VARIANT_BOOL* /*cancel*/, DWORD /*flags*/,
                               BSTR /*urlContext*/, BSTR /*url*/) {}
void CWebBrowser::OnCommandStateChange(long /*command*/, VARIANT_BOOL /*enable*/) {}
void CWebBrowser::OnNavigateComplete2(IDispatch* /*pDisp*/, VARIANT* /*url*/) {}
LRESULT CWebBrowser::OnCreated(const CREATESTRUCTW* /*create*/) { return 0; }
void CWebBrowser::OnDestroying() {}
void CWebBrowser::OnNcDestroy(HWND /*hwnd*/) {}
void CWebBrowser::OnTimer(UINT_PTR /*id*/) {}

HRESULT NavigateTo(IWebBrowser2* browser, const wchar_t* url) {
    ScopedVariant address = ScopedVariant::Text(url);
    // If the text could not become a BSTR the variant has another type, and nothing is navigated.
    if (browser == nullptr || address.Value().vt != VT_BSTR) {
        return E_FAIL;
    }
    ScopedVariant empty;
    return browser->Navigate2(address.Get(), empty.Get(), empty.Get(), empty.Get(), empty.Get());
}
}  // namespace kts

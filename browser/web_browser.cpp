#include "browser/web_browser.h"

#include <exdispid.h>

#include <optional>
#include <utility>
#include <vector>

#include "browser/page_policy.h"
#include "browser/script_errors.h"
#include "ipc/interface_handoff.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "ipc/payload.h"

namespace kts {

std::atomic<uint8_t> hostShowScrollBars{0};
std::atomic<int32_t> topNudge{-1};

namespace {

using kts::ComPtr;
using kts::ScopedBstr;
using kts::ScopedVariant;

// DOCHOSTUIINFO as a 32-bit process sees it.
static_assert(sizeof(DOCHOSTUIINFO) == 20);

IDispatch* DispatchArgument(DISPPARAMS& params, UINT count, UINT index) {
    const VARIANT* value = EventArgument(params, count, index);
    return value != nullptr && value->vt == VT_DISPATCH ? value->pdispVal : nullptr;
}

const wchar_t* TextOf(const VARIANT* value) {
    return value != nullptr && value->vt == VT_BSTR ? value->bstrVal : nullptr;
}

ComPtr<IHTMLDocument2> DocumentOf(IWebBrowser2* browser) {
    ComPtr<IHTMLDocument2> document;
    ComPtr<IDispatch> dispatch;
    if (browser != nullptr && SUCCEEDED(browser->get_Document(dispatch.Put())) && dispatch) {
        dispatch->QueryInterface(IID_IHTMLDocument2, document.PutVoid());
    }
    return document;
}

std::string ToAnsi(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

HRESULT ElementFromPointAt(IWebBrowser2* browser, long x, long y, int depth,
                           IHTMLElement** element) {
    const ComPtr<IHTMLDocument2> document = DocumentOf(browser);
    if (!document || depth > kMaxFrameDepth) {
        return E_FAIL;
    }
    ComPtr<IHTMLElement> hit;
    if (FAILED(document->elementFromPoint(x, y, hit.Put())) || !hit) {
        return E_FAIL;
    }
    ComPtr<IWebBrowser2> frame;
    if (SUCCEEDED(hit->QueryInterface(IID_IWebBrowser2, frame.PutVoid())) && frame) {
        ComPtr<IHTMLElement2> box;
        ComPtr<IHTMLRect> rect;
        long left = 0;
        long top = 0;
        if (FAILED(hit->QueryInterface(IID_IHTMLElement2, box.PutVoid())) ||
            FAILED(box->getBoundingClientRect(rect.Put())) || !rect ||
            FAILED(rect->get_left(&left)) || FAILED(rect->get_top(&top))) {
            return E_FAIL;
        }
        return ElementFromPointAt(frame.Get(), x - left, y - top, depth + 1, element);
    }
    *element = hit.Get();
    hit->AddRef();
    return S_OK;
}

}  // namespace

// ---- MyAxHostWindowEx ------------------------------------------------------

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

// ---- CHtmlEvents -------------------------------------------------------------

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
    if (kind_ == kScroll && page_ != nullptr) {
        try {
            page_->ReportScroll();
        } catch (...) {
        }
    }
    return S_OK;
}

// ---- CWebBrowser -------------------------------------------------------------

CWebBrowser::CWebBrowser(HWND ownerWindow, bool showScrollBars)
    : showScrollBars_(showScrollBars), ownerWindow_(ownerWindow) {}

CWebBrowser::~CWebBrowser() {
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
        return nullptr;
    }
    return CWindowWnd::Create(parent, name, style, exStyle, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top);
}

LRESULT CWebBrowser::HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            return CreateControl(reinterpret_cast<const CREATESTRUCTW*>(lParam));
        case WM_DESTROY:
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
    hostShowScrollBars.store(showScrollBars_ ? 1 : 0, std::memory_order_relaxed);
    if (!AtlAxWinInit()) {
        return -1;
    }
    // The window holds the host's reference from here on; it goes with the
    // window's final message.
    auto* host = new MyAxHostWindowEx();
    const HRESULT created = host->CreateControl(ControlProgId(), hwnd_, nullptr);
    host->Release();
    if (FAILED(created) || AxHostWindow::FromWindow(hwnd_) == nullptr) {
        return -1;
    }
    DefWindowProcW(hwnd_, WM_CREATE, 0, reinterpret_cast<LPARAM>(create));

    ComPtr<IUnknown> control;
    *control.Put() =
        reinterpret_cast<IUnknown*>(::SendMessageW(hwnd_, AtlGetControlMessage(), 0, 0));
    if (!control || FAILED(control->QueryInterface(IID_IWebBrowser2, browser_.PutVoid()))) {
        browser_.Reset();
        return -1;
    }
    std::vector<std::pair<DISPID, EventSink::Handler>> handlers = {
        {DISPID_DOCUMENTCOMPLETE,
         [this](DISPPARAMS& p) {
             OnDocumentComplete(DispatchArgument(p, 2, 0), EventArgument(p, 2, 1));
         }},
        {DISPID_BEFORENAVIGATE2,
         [this](DISPPARAMS& p) {
             VARIANT* cancel = EventArgument(p, 7, 6);
             OnBeforeNavigate2(
                 DispatchArgument(p, 7, 0), EventArgument(p, 7, 1), EventArgument(p, 7, 2),
                 EventArgument(p, 7, 3), EventArgument(p, 7, 4), EventArgument(p, 7, 5),
                 cancel != nullptr && cancel->vt == (VT_BOOL | VT_BYREF) ? cancel->pboolVal
                                                                         : nullptr);
         }},
        {DISPID_NAVIGATECOMPLETE2,
         [this](DISPPARAMS& p) {
             OnNavigateComplete2(DispatchArgument(p, 2, 0), EventArgument(p, 2, 1));
         }},
        {DISPID_NEWWINDOW3,
         [this](DISPPARAMS& p) {
             VARIANT* target = EventArgument(p, 5, 0);
             VARIANT* cancel = EventArgument(p, 5, 1);
             VARIANT* flags = EventArgument(p, 5, 2);
             OnNewWindow3(target != nullptr && target->vt == (VT_DISPATCH | VT_BYREF)
                              ? target->ppdispVal
                              : nullptr,
                          cancel != nullptr && cancel->vt == (VT_BOOL | VT_BYREF) ? cancel->pboolVal
                                                                                  : nullptr,
                          flags != nullptr && (flags->vt == VT_I4 || flags->vt == VT_UI4)
                              ? static_cast<DWORD>(flags->ulVal)
                              : 0,
                          const_cast<BSTR>(TextOf(EventArgument(p, 5, 3))),
                          const_cast<BSTR>(TextOf(EventArgument(p, 5, 4))));
         }},
        {DISPID_COMMANDSTATECHANGE,
         [this](DISPPARAMS& p) {
             const VARIANT* command = EventArgument(p, 2, 0);
             const VARIANT* enable = EventArgument(p, 2, 1);
             if (command != nullptr && command->vt == VT_I4 && enable != nullptr &&
                 enable->vt == VT_BOOL) {
                 OnCommandStateChange(command->lVal, enable->boolVal);
             }
         }},
    };
    *sink_.Put() = EventSink::Create(DIID_DWebBrowserEvents2, std::move(handlers));
    if (!sink_ || FAILED(sink_->Connect(browser_.Get()))) {
        sink_.Reset();
        browser_.Reset();
        return -1;
    }
    return OnCreated(create);
}

bool CWebBrowser::IsTopLevel(IDispatch* pDisp) const {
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

// ---- WebPage ---------------------------------------------------------------------

WebPage::WebPage(HWND ownerWindow, bool showScrollBars) : CWebBrowser(ownerWindow, showScrollBars) {
    *scrollSink_.Put() = new CHtmlEvents(CHtmlEvents::kScroll, this);
}

WebPage::~WebPage() {
    DetachScrollHandler();
    // A document that outlives the page may still hold the handler.
    scrollSink_->Detach();
    if (hwnd_ != nullptr && IsWindow(hwnd_)) {
        DestroyWindow(hwnd_);
    }
}

void WebPage::DetachScrollHandler() {
    if (scrollBody_) {
        VARIANT none;
        VariantInit(&none);
        none.vt = VT_NULL;
        scrollBody_->put_onscroll(none);
        scrollBody_.Reset();
    }
}

void WebPage::SetPendingAddress(std::string address) {
    const std::lock_guard<std::mutex> hold(pendingLock_);
    pendingAddress_ = std::move(address);
}

std::string WebPage::PendingAddress() const {
    const std::lock_guard<std::mutex> hold(pendingLock_);
    return pendingAddress_;
}

LRESULT WebPage::HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    const UINT command = PageCommandMessage();
    if (command == 0 || msg != command) {
        return CWebBrowser::HandleWindowMessage(msg, wParam, lParam);
    }
    const LRESULT base = CWebBrowser::HandleWindowMessage(msg, wParam, lParam);
    try {
        return HandleCommand(wParam, lParam);
    } catch (...) {
        return base;
    }
}

LRESULT WebPage::HandleCommand(WPARAM wParam, LPARAM lParam) {
    const std::optional<unsigned int> command = PageCommandOf(wParam);
    if (!command) {
        return 0;
    }
    if (*command == HTMLWND_GET_BROWSER) {
        return AnswerInterfaceRequest(browser_.Get(), IID_IWebBrowser2, lParam);
    }
    if (!browser_) {
        return 0;
    }
    switch (*command) {
        case HTMLWND_GO_BACK:
            browser_->GoBack();
            break;
        case HTMLWND_GO_FORWARD:
            browser_->GoForward();
            break;
        case HTMLWND_RELOAD: {
            ScopedBstr url;
            if (SUCCEEDED(browser_->get_LocationURL(url.Put())) && url.Get() != nullptr) {
                Navigate(url.Get());
            }
            break;
        }
        case HTMLWND_GO_HOME:
            browser_->GoHome();
            break;
        case HTMLWND_NAVIGATE_PENDING:
            Navigate(WideFromAnsi(PendingAddress()).c_str());
            break;
        default:
            break;
    }
    return 0;
}

void WebPage::Navigate(const wchar_t* url) { NavigateTo(browser_.Get(), url); }

HRESULT NavigateTo(IWebBrowser2* browser, const wchar_t* url) {
    ScopedVariant address = ScopedVariant::Text(url);
    if (browser == nullptr || address.Value().vt != VT_BSTR) {
        return E_FAIL;
    }
    ScopedVariant empty;
    return browser->Navigate2(address.Get(), empty.Get(), empty.Get(), empty.Get(), empty.Get());
}

void WebPage::RestartCaptionTimer() {
    KillTimer(hwnd_, CAPTION_TIMER_ID);
    SetTimer(hwnd_, CAPTION_TIMER_ID, kCaptionTimerPeriodMs, nullptr);
}

void WebPage::SendPageText(unsigned int kind, const wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    COPYDATASTRUCT data{};
    data.dwData = reinterpret_cast<ULONG_PTR>(hwnd_);
    data.lpData = const_cast<wchar_t*>(text);
    data.cbData = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    ::SendMessageW(OwnerWindow(), WM_COPYDATA, kind, reinterpret_cast<LPARAM>(&data));
}

void WebPage::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* /*flags*/,
                                VARIANT* /*targetFrameName*/, VARIANT* /*postData*/,
                                VARIANT* /*headers*/, VARIANT_BOOL* /*cancel*/) {
    if (!IsTopLevel(pDisp)) {
        return;
    }
    RestartCaptionTimer();
    OnTopLevelNavigation(TextOf(url));
    SendPageText(PAGE_COPYDATA_TITLE, TextOf(url));
}

void WebPage::OnNavigateComplete2(IDispatch* pDisp, VARIANT* /*url*/) {
    InjectErrorHandler(DocumentOf(browser_.Get()).Get());
    if (!IsTopLevel(pDisp)) {
        return;
    }
    RestartCaptionTimer();
    ScopedBstr location;
    if (SUCCEEDED(browser_->get_LocationURL(location.Put())) && location.Get() != nullptr &&
        location.Get()[0] != L'\0') {
        SendPageText(PAGE_COPYDATA_URL, location.Get());
    }
}

void WebPage::OnTimer(UINT_PTR id) {
    if (id != CAPTION_TIMER_ID || !browser_) {
        return;
    }
    ScopedBstr name;
    if (SUCCEEDED(browser_->get_LocationName(name.Put())) && name.Get() != nullptr) {
        SendPageText(PAGE_COPYDATA_TITLE, name.Get());
        KillTimer(hwnd_, CAPTION_TIMER_ID);
    }
}

void WebPage::OnDocumentComplete(IDispatch* pDisp, VARIANT* url) {
    if (!browser_) {
        return;
    }
    const int32_t nudge = -topNudge.load(std::memory_order_relaxed);
    topNudge.store(nudge, std::memory_order_relaxed);
    browser_->put_Top(nudge);
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (FAILED(browser_->get_ReadyState(&state)) || state != READYSTATE_COMPLETE ||
        !IsTopLevel(pDisp)) {
        return;
    }
    ::PostMessageW(OwnerWindow(), WM_START_PAGE_LOADED, 0, 0);
    browser_->put_Top(-topNudge.load(std::memory_order_relaxed));
    ScopedBstr name;
    if (SUCCEEDED(browser_->get_LocationName(name.Put())) && name.Get() != nullptr) {
        SendPageText(PAGE_COPYDATA_TITLE, name.Get());
        KillTimer(hwnd_, CAPTION_TIMER_ID);
    }
    // The owner may have destroyed the page while it handled the title.
    if (!browser_) {
        return;
    }
    const ComPtr<IHTMLDocument2> document = DocumentOf(browser_.Get());
    if (!document) {
        return;
    }
    ComPtr<IHTMLElement> body;
    ComPtr<IHTMLElement2> body2;
    if (SUCCEEDED(document->get_body(body.Put())) && body &&
        SUCCEEDED(body->QueryInterface(IID_IHTMLElement2, body2.PutVoid()))) {
        ::PostMessageW(OwnerWindow(), WM_PAGE_NOTIFY, PAGE_NOTIFY_SCROLL, 0);
        DetachScrollHandler();
        VARIANT handler;
        VariantInit(&handler);
        handler.vt = VT_DISPATCH;
        handler.pdispVal = scrollSink_.Get();
        if (SUCCEEDED(body2->put_onscroll(handler))) {
            scrollBody_ = std::move(body2);
        }
    }
    OnTopLevelDocument(document.Get(), TextOf(url));
}

void WebPage::OnNewWindow3(IDispatch** /*ppDisp*/, VARIANT_BOOL* /*cancel*/, DWORD /*flags*/,
                           BSTR /*urlContext*/, BSTR url) {
    // Cancel and the new browser stay as they are: the control goes on with
    // the request as it would.
    OpenNewWindowOutside(url);
}

void WebPage::OnCommandStateChange(long command, VARIANT_BOOL enable) {
    unsigned int kind = 0;
    if (command == CSC_NAVIGATEFORWARD) {
        kind = PAGE_NOTIFY_FORWARD_STATE;
    } else if (command == CSC_NAVIGATEBACK) {
        kind = PAGE_NOTIFY_BACK_STATE;
    } else {
        return;
    }
    ::SendMessageW(OwnerWindow(), WM_PAGE_NOTIFY, CommandStateWParam(kind, enable == VARIANT_TRUE),
                   reinterpret_cast<LPARAM>(hwnd_));
}

void WebPage::OnNcDestroy(HWND hwnd) {
    KillTimer(hwnd, CAPTION_TIMER_ID);
    PostQuitMessage(0);
}

void WebPage::OnTopLevelNavigation(const wchar_t* url) {
    ApplyNavigationPolicy(url, OwnerWindow());
}

void WebPage::OnTopLevelDocument(IHTMLDocument2* document, const wchar_t* url) {
    ReadServerPageMetadata(document, url, OwnerWindow());
}

void WebPage::ReportScroll() {
    const ComPtr<IHTMLDocument2> document = DocumentOf(browser_.Get());
    ComPtr<IHTMLElement> active;
    ComPtr<IHTMLElement2> active2;
    if (!document || FAILED(document->get_activeElement(active.Put())) || !active ||
        FAILED(active->QueryInterface(IID_IHTMLElement2, active2.PutVoid()))) {
        return;
    }
    long x = 0;
    long y = 0;
    active2->get_scrollLeft(&x);
    active2->get_scrollTop(&y);
    ::PostMessageW(
        OwnerWindow(), WM_PAGE_NOTIFY, PAGE_NOTIFY_SCROLL,
        static_cast<LPARAM>(ScrollLParam(static_cast<int32_t>(x), static_cast<int32_t>(y))));
}

void WebPage::ReportLinkAt(int x, int y) {
    std::string link;
    bool found = false;
    try {
        POINT point{x, y};
        ComPtr<IHTMLElement> element;
        ScopedBstr href;
        if (ScreenToClient(hwnd_, &point) &&
            SUCCEEDED(ElementFromPointDeep(browser_.Get(), point.x, point.y, element.Put())) &&
            element && SUCCEEDED(LinkOfElement(element.Get(), href.Put())) &&
            href.Get() != nullptr) {
            link = ToAnsi(href.Get());
            found = true;
        }
    } catch (...) {
        found = false;
    }
    if (found ? link == lastLink_ : lastLink_.empty()) {
        return;
    }
    lastLink_ = found ? link : std::string();
    COPYDATASTRUCT data{};
    data.dwData = reinterpret_cast<ULONG_PTR>(hwnd_);
    if (found) {
        data.lpData = lastLink_.data();
        data.cbData = static_cast<DWORD>(lastLink_.size() + 1);
    }
    ::SendMessageW(OwnerWindow(), WM_COPYDATA, PAGE_COPYDATA_LINK, reinterpret_cast<LPARAM>(&data));
}

// ---- hit testing ---------------------------------------------------------------

HRESULT ElementFromPointDeep(IWebBrowser2* browser, long x, long y, IHTMLElement** element) {
    if (element == nullptr) {
        return E_POINTER;
    }
    *element = nullptr;
    return ElementFromPointAt(browser, x, y, 0, element);
}

HRESULT LinkOfElement(IHTMLElement* element, BSTR* href) {
    if (href == nullptr) {
        return E_POINTER;
    }
    *href = nullptr;
    ComPtr<IHTMLElement> current;
    if (element != nullptr) {
        element->AddRef();
        *current.Put() = element;
    }
    // The chain up to the root is finite; the bound keeps a broken document
    // model that loops from hanging the page.
    for (int steps = 0; current && steps < 4096; ++steps) {
        ComPtr<IHTMLAnchorElement> anchor;
        if (SUCCEEDED(current->QueryInterface(IID_IHTMLAnchorElement, anchor.PutVoid())) &&
            anchor) {
            return SUCCEEDED(anchor->get_href(href)) && *href != nullptr ? S_OK : E_FAIL;
        }
        ComPtr<IHTMLAreaElement> area;
        if (SUCCEEDED(current->QueryInterface(IID_IHTMLAreaElement, area.PutVoid())) && area) {
            return SUCCEEDED(area->get_href(href)) && *href != nullptr ? S_OK : E_FAIL;
        }
        ComPtr<IHTMLElement> parent;
        if (FAILED(current->get_parentElement(parent.Put()))) {
            return E_FAIL;
        }
        current = std::move(parent);
    }
    return E_FAIL;
}

}  // namespace kts

#include "browser/web_page.h"

#include <utility>

#include "browser/hit_test.h"
#include "browser/page_policy.h"
#include "browser/script_errors.h"
#include "ipc/interface_handoff.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "ipc/payload.h"
#include "ipc/senders.h"

namespace kts {

std::atomic<int32_t> topNudge{-1};

namespace {

const wchar_t* TextOf(const VARIANT* value) {
    return value != nullptr && value->vt == VT_BSTR ? value->bstrVal : nullptr;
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

}  // namespace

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
        // A section goes only to the owner's process or this one: any other
        // process could otherwise have a handle duplicated into it, or into
        // a process of its choosing, and a reference made for it. A stream
        // (lParam 0) goes only to a request announced in this process.
        const DWORD requester = static_cast<DWORD>(lParam);
        DWORD ownerProcess = 0;
        GetWindowThreadProcessId(OwnerWindow(), &ownerProcess);
        if (requester != 0 && requester != GetCurrentProcessId() && requester != ownerProcess) {
            return 0;
        }
        return AnswerInterfaceRequest(GetHWND(), browser_.Get(), IID_IWebBrowser2, lParam);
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

void WebPage::RestartCaptionTimer() {
    KillTimer(hwnd_, CAPTION_TIMER_ID);
    SetTimer(hwnd_, CAPTION_TIMER_ID, kCaptionTimerPeriodMs, nullptr);
}

void WebPage::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* /*flags*/,
                                VARIANT* /*targetFrameName*/, VARIANT* /*postData*/,
                                VARIANT* /*headers*/, VARIANT_BOOL* /*cancel*/) {
    if (!IsTopLevel(pDisp)) {
        return;
    }
    RestartCaptionTimer();
    OnTopLevelNavigation(TextOf(url));
    SendPageText(OwnerWindow(), hwnd_, PAGE_COPYDATA_TITLE, TextOf(url));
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
        SendPageText(OwnerWindow(), hwnd_, PAGE_COPYDATA_URL, location.Get());
    }
}

void WebPage::OnTimer(UINT_PTR id) {
    if (id != CAPTION_TIMER_ID || !browser_) {
        return;
    }
    ScopedBstr name;
    if (SUCCEEDED(browser_->get_LocationName(name.Put())) && name.Get() != nullptr) {
        SendPageText(OwnerWindow(), hwnd_, PAGE_COPYDATA_TITLE, name.Get());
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
    PostPageLoaded(OwnerWindow());
    browser_->put_Top(-topNudge.load(std::memory_order_relaxed));
    ScopedBstr name;
    if (SUCCEEDED(browser_->get_LocationName(name.Put())) && name.Get() != nullptr) {
        SendPageText(OwnerWindow(), hwnd_, PAGE_COPYDATA_TITLE, name.Get());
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
    SendPageLink(OwnerWindow(), hwnd_, found ? &lastLink_ : nullptr);
}
}  // namespace kts

/*
 * The client's page, built on CWebBrowser: it reports navigations, titles, addresses, back and
 * forward state, scrolling and the link under a point to the owner window, and it runs page
 * commands dispatched through PageEndpoint. A caption timer, restarted at each top-level
 * navigation, asks for the page's title until it gets one. Document completion nudges the
 * control's top, reports the load, hooks a scroll handler on the body and hands the document to
 * the page policy. The pending address is guarded by a lock for another thread, and the scroll
 * sink is disconnected only in the destructor.
 */
#include "browser/web_page.h"

#include <utility>

#include "browser/hit_test.h"
#include "browser/page_policy.h"
#include "browser/script_errors.h"
#include "ipc/interface_handoff.h"
#include "ipc/messages.h"
#include "ipc/senders.h"

namespace kts {

// Starts at -1 and changes sign at each document completion, so the control's top alternates
// between 1 and -1.
std::atomic<int32_t> topNudge{-1};

namespace {

const wchar_t* TextOf(const VARIANT* value) {
    return value != nullptr && value->vt == VT_BSTR ? value->bstrVal : nullptr;
}

std::string ToAnsi(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size includes the terminating null, so 0 (the conversion failed) or 1 (empty text) both
    // give an empty string.
    if (size <= 1) {
        return std::string();
    }
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr, nullptr);
    // Drops the null the conversion wrote: "ab" gives a size of 3 and a string of 2 characters.
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

}  // namespace

WebPage::WebPage(HWND ownerWindow, bool showScrollBars) : CWebBrowser(ownerWindow, showScrollBars) {
    // The document keeps a reference of its own and may outlive the page
    // (another process may still hold the page's browser): the page takes
    // the handler's work away when it goes.
    *scrollSink_.Put() = EventSink::Create(
        IID_IDispatch, {{EventSink::kEveryEvent, [this](DISPPARAMS&) { ReportScroll(); }}});
}

WebPage::~WebPage() {
    // The handler is taken off the body first, while the sink still works, and only then is the
    // sink cut off.
    DetachScrollHandler();
    // A document that outlives the page may still hold the handler.
    scrollSink_->Disconnect();
    if (hwnd_ != nullptr && IsWindow(hwnd_)) {
        DestroyWindow(hwnd_);
    }
}

void WebPage::DetachScrollHandler() {
    if (scrollBody_) {
        VARIANT none;
        VariantInit(&none);
        none.vt = VT_NULL;
        // A VT_NULL value clears the body's onscroll handler.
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
    // The base sees every message, the page commands too.
    const LRESULT base = CWebBrowser::HandleWindowMessage(msg, wParam, lParam);
    LRESULT answer = 0;
    try {
        return PageEndpoint::Dispatch(msg, wParam, lParam, &answer) ? answer : base;
    } catch (...) {
        return base;
    }
}

LRESULT WebPage::OnGetBrowser(DWORD requesterProcessId) {
    // Only a request that this process announced is answered: see
    // AnnouncedRequest.
    return AnswerInterfaceRequest(GetHWND(), browser_.Get(), IID_IWebBrowser2,
                                  static_cast<LPARAM>(requesterProcessId));
}

void WebPage::OnGoBack() {
    if (browser_) {
        browser_->GoBack();
    }
}

void WebPage::OnGoForward() {
    if (browser_) {
        browser_->GoForward();
    }
}

void WebPage::OnReload() {
    ScopedBstr url;
    // Reload navigates to the current address again; nothing happens when no address can be read.
    if (browser_ && SUCCEEDED(browser_->get_LocationURL(url.Put())) && url.Get() != nullptr) {
        Navigate(url.Get());
    }
}

void WebPage::OnGoHome() {
    if (browser_) {
        browser_->GoHome();
    }
}

void WebPage::OnNavigatePending() {
    if (browser_) {
        // The pending address is kept as ANSI and widened just before navigating.
        Navigate(WideFromAnsi(PendingAddress()).c_str());
    }
}

void WebPage::Navigate(const wchar_t* url) { NavigateTo(browser_.Get(), url); }

void WebPage::RestartCaptionTimer() {
    // Killing the timer first makes the period count from the latest navigation.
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
    // The requested address stands in as the title until the page's real title arrives.
    SendPageText(OwnerWindow(), hwnd_, PAGE_COPYDATA_TITLE, TextOf(url));
}

void WebPage::OnNavigateComplete2(IDispatch* pDisp, VARIANT* /*url*/) {
    // This runs for frame navigations too, so the handler is put into the top document and all its
    // frames again each time.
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
    // The timer is stopped only once a title was sent; until then it keeps firing.
    if (SUCCEEDED(browser_->get_LocationName(name.Put())) && name.Get() != nullptr) {
        SendPageText(OwnerWindow(), hwnd_, PAGE_COPYDATA_TITLE, name.Get());
        KillTimer(hwnd_, CAPTION_TIMER_ID);
    }
}

void WebPage::OnDocumentComplete(IDispatch* pDisp, VARIANT* url) {
    if (!browser_) {
        return;
    }
    // With topNudge at -1 this gives 1, stores 1 and sets top to 1; the next call gives -1.
    const int32_t nudge = -topNudge.load(std::memory_order_relaxed);
    topNudge.store(nudge, std::memory_order_relaxed);
    browser_->put_Top(nudge);
    READYSTATE state = READYSTATE_UNINITIALIZED;
    // Frames and documents that are not yet complete stop after the nudge.
    if (FAILED(browser_->get_ReadyState(&state)) || state != READYSTATE_COMPLETE ||
        !IsTopLevel(pDisp)) {
        return;
    }
    PostPageLoaded(OwnerWindow());
    // Sets the top to the opposite sign: after a top of 1 it becomes -1.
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
        // A new document starts the owner's scroll position at 0, 0.
        PostPageScroll(OwnerWindow(), 0, 0);
        // The previous body's handler is removed before the new body gets it.
        DetachScrollHandler();
        VARIANT handler;
        VariantInit(&handler);
        handler.vt = VT_DISPATCH;
        handler.pdispVal = scrollSink_.Get();
        // The body is kept only when the handler was set, so DetachScrollHandler clears only a
        // handler that was placed.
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
    // Only the forward and back states are reported, and any other command is ignored.
    if (command == CSC_NAVIGATEFORWARD) {
        kind = PAGE_NOTIFY_FORWARD_STATE;
    } else if (command == CSC_NAVIGATEBACK) {
        kind = PAGE_NOTIFY_BACK_STATE;
    } else {
        return;
    }
    SendCommandState(OwnerWindow(), hwnd_, kind, enable == VARIANT_TRUE);
}

void WebPage::OnNcDestroy(HWND hwnd) {
    KillTimer(hwnd, CAPTION_TIMER_ID);
    // Ends the page thread's message loop once its window is gone.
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
    // The position is that of the active element, not the body; a failed read leaves 0.
    active2->get_scrollLeft(&x);
    active2->get_scrollTop(&y);
    PostPageScroll(OwnerWindow(), static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void WebPage::ReportLinkAt(int x, int y) {
    std::string link;
    bool found = false;
    try {
        POINT point{x, y};
        ComPtr<IHTMLElement> element;
        ScopedBstr href;
        // The incoming point is in screen coordinates and is converted to the window's client area
        // first.
        if (ScreenToClient(hwnd_, &point) &&
            SUCCEEDED(ElementFromPointDeep(browser_.Get(), point.x, point.y, element.Put())) &&
            element && SUCCEEDED(LinkOfElement(element.Get(), href.Put())) &&
            href.Get() != nullptr) {
            link = ToAnsi(href.Get());
            found = true;
        }
    } catch (...) {
        // An exception during the lookup counts as no link under the point.
        found = false;
    }
    // Only changes are sent: the same link twice, or no link twice, sends nothing, and moving off
    // a link sends null once.
    if (found ? link == lastLink_ : lastLink_.empty()) {
        return;
    }
    lastLink_ = found ? link : std::string();
    SendPageLink(OwnerWindow(), hwnd_, found ? &lastLink_ : nullptr);
}
}  // namespace kts

// The stand-in browser's navigation engine: queued loads, history, refresh
// and stop, and the DWebBrowserEvents2 events they fire.
#include <exdispid.h>
#include <mshtmhst.h>
#include <shobjidl.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/browser_standin/fetch.h"
#include "tools/browser_standin/standin.h"

namespace standin {
namespace {

// Follows VT_VARIANT|VT_BYREF chains to the innermost variant. Anything that is not a non-null
// BSTR, direct or by reference, gives an empty string, which callers reject.
std::wstring VariantText(const VARIANT* value) {
    while (value != nullptr && value->vt == (VT_VARIANT | VT_BYREF)) {
        value = value->pvarVal;
    }
    if (value == nullptr) {
        return {};
    }
    if (value->vt == VT_BSTR && value->bstrVal != nullptr) {
        return value->bstrVal;
    }
    if (value->vt == (VT_BSTR | VT_BYREF) && value->pbstrVal != nullptr &&
        *value->pbstrVal != nullptr) {
        return *value->pbstrVal;
    }
    return {};
}

std::wstring StartPage() {
    wchar_t page[2048] = {};
    // The size is in bytes and leaves the buffer's last wchar_t unused. A missing, oversized or
    // empty value falls back to about:blank, which Fetch answers with no transfer.
    DWORD size = sizeof(page) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Main",
                     L"Start Page", RRF_RT_REG_SZ, nullptr, page, &size) == ERROR_SUCCESS &&
        page[0] != L'\0') {
        return page;
    }
    return L"about:blank";
}

}  // namespace

// ---- navigation ------------------------------------------------------------

HRESULT Browser::StartNavigation(const std::wstring& url, LoadKind kind, bool now) {
    if (root_ == nullptr) {
        return E_FAIL;
    }
    // The ComPtr holds a reference to this browser while sink handlers run.
    const ComPtr<Browser> self = Share(this);
    // A handler may cancel the navigation or clear root_; either ends the call with success and
    // nothing loaded.
    if (!root_->FireBeforeNavigate2(*this, url) || root_ == nullptr) {
        return S_OK;
    }
    // Each start takes a new number, and Load drops any task whose number is no longer current, so
    // only the latest navigation, Stop or Refresh takes effect.
    const ULONG navigation = ++navigation_;
    readyState_ = READYSTATE_LOADING;
    if (now) {
        Load(navigation, url, kind);
    } else {
        root_->Post(*this, navigation, url, kind);
    }
    return S_OK;
}

// Tasks queue on this browser and run one per kRunTask message posted to the worker window, in
// order. A root target is queued without an extra reference; other targets are queued with one.
void Browser::Post(Browser& target, ULONG navigation, const std::wstring& url, LoadKind kind) {
    tasks_.push_back(
        {&target, target.IsRoot() ? ComPtr<Browser>() : Share(&target), navigation, url, kind});
    PostMessageW(worker_, kRunTask, 0, 0);
}

void Browser::RunNextTask() {
    if (tasks_.empty()) {
        return;
    }
    const ComPtr<Browser> self = Share(this);
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task.target->Load(task.navigation, task.url, task.kind);
}

void Browser::Load(ULONG navigation, const std::wstring& url, LoadKind kind) {
    // This check is repeated after every step that fires events or runs script, since a handler
    // there may navigate again, stop, or clear root_.
    if (navigation != navigation_ || root_ == nullptr) {
        return;
    }
    const ComPtr<Browser> self = Share(this);
    const FetchResult fetched = Fetch(Narrow(url));
    // A failed fetch still fires NavigateError and then continues with an empty page under the
    // final address.
    if (!fetched.ok) {
        root_->FireNavigateError(*this, url, fetched.status);
        if (navigation != navigation_ || root_ == nullptr) {
            return;
        }
    }
    const std::wstring finalUrl = Widen(fetched.finalUrl);
    if (document_) {
        document_->Detach();
    }
    document_.Reset();
    *document_.Put() = new Document(this, ParsePage(fetched.ok ? fetched.body : std::string()),
                                    finalUrl, frameDepth_);
    const ComPtr<Document> document = Share(document_.Get());
    if (IsRoot()) {
        ApplyHostInfo(*document.Get());
    }
    RECT client = {};
    if (view_ != nullptr) {
        GetClientRect(view_, &client);
    } else {
        // With no window, the view size comes from the stored position rectangle.
        client = {0, 0, pos_.right - pos_.left, pos_.bottom - pos_.top};
    }
    document->SetViewSize({client.right, client.bottom});
    locationUrl_ = finalUrl;
    readyState_ = READYSTATE_INTERACTIVE;
    if (IsRoot()) {
        if (kind == LoadKind::New) {
            // A new load drops any forward entries: with [A, B, C] at index 0, loading D gives [A,
            // D] at index 1. The emptiness check matters because resize(1) on an empty list would
            // add a blank entry.
            if (!history_.empty()) {
                history_.resize(historyIndex_ + 1);
            }
            history_.push_back(finalUrl);
            historyIndex_ = history_.size() - 1;
        }
        UpdateCommandState();
    }
    if (navigation != navigation_ || root_ == nullptr) {
        return;
    }
    if (kind != LoadKind::Refresh) {
        root_->FireUrlEvent(DISPID_NAVIGATECOMPLETE2, *this, finalUrl);
    }
    if (navigation != navigation_ || root_ == nullptr) {
        return;
    }
    document->RunScripts(root_->site_.Get());
    document->LoadFrames();
    if (navigation != navigation_ || root_ == nullptr) {
        return;
    }
    readyState_ = READYSTATE_COMPLETE;
    // The root's window is repainted whichever browser loaded, so frames redraw through it.
    if (root_->view_ != nullptr) {
        InvalidateRect(root_->view_, nullptr, TRUE);
    }
    if (kind != LoadKind::Refresh) {
        root_->FireUrlEvent(DISPID_DOCUMENTCOMPLETE, *this, finalUrl);
    }
}

void Browser::UpdateCommandState() {
    const bool back = historyIndex_ > 0;
    const bool forward = historyIndex_ + 1 < history_.size();
    // CSC_UPDATECOMMANDS fires every time; back and forward fire only when their state flips from
    // the cached value.
    FireCommandState(CSC_UPDATECOMMANDS, false);
    if (back != canGoBack_) {
        canGoBack_ = back;
        FireCommandState(CSC_NAVIGATEBACK, back);
    }
    if (forward != canGoForward_) {
        canGoForward_ = forward;
        FireCommandState(CSC_NAVIGATEFORWARD, forward);
    }
}

HRESULT Browser::NavigateVariant(VARIANT* url) {
    const std::wstring text = VariantText(url);
    if (text.empty()) {
        return E_INVALIDARG;
    }
    return StartNavigation(text, LoadKind::New, false);
}

// Only the address is used; the flags, target frame, post data and headers are ignored.
HRESULT Browser::Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    if (url == nullptr || url[0] == L'\0') {
        return E_INVALIDARG;
    }
    return StartNavigation(url, LoadKind::New, false);
}

HRESULT Browser::Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    return NavigateVariant(url);
}

HRESULT Browser::GoToHistory(int step) {
    if (!IsRoot()) {
        // A frame hands history moves to the root.
        return root_ != nullptr ? (step < 0 ? root_->GoBack() : root_->GoForward()) : E_FAIL;
    }
    // For example, with three entries at index 2, going forward fails.
    if ((step < 0 && historyIndex_ == 0) || (step > 0 && historyIndex_ + 1 >= history_.size())) {
        return E_FAIL;
    }
    const size_t target = step < 0 ? historyIndex_ - 1 : historyIndex_ + 1;
    const std::wstring url = history_[target];
    historyIndex_ = target;
    return StartNavigation(url, LoadKind::History, false);
}

HRESULT Browser::GoBack() { return GoToHistory(-1); }
HRESULT Browser::GoForward() { return GoToHistory(1); }
HRESULT Browser::GoHome() { return StartNavigation(StartPage(), LoadKind::New, false); }

HRESULT Browser::Refresh() {
    // Nothing is loaded yet, so there is nothing to reload.
    if (locationUrl_.empty()) {
        return S_OK;
    }
    ++navigation_;
    readyState_ = READYSTATE_LOADING;
    // A refresh loads the page again without BeforeNavigate2,
    // NavigateComplete2 or DocumentComplete of its own; the history stays.
    if (root_ != nullptr) {
        root_->Post(*this, navigation_, locationUrl_, LoadKind::Refresh);
    }
    return S_OK;
}

HRESULT Browser::Refresh2(VARIANT*) { return Refresh(); }

HRESULT Browser::Stop() {
    // Bumping the number makes any queued or running load stop at its next check. readyState
    // returns to complete when a document exists, else to uninitialized.
    ++navigation_;
    if (readyState_ == READYSTATE_LOADING) {
        readyState_ = document_ ? READYSTATE_COMPLETE : READYSTATE_UNINITIALIZED;
    }
    return S_OK;
}

void Browser::ApplyHostInfo(Document& document) {
    ComPtr<IDocHostUIHandler> handler;
    // Zeroed flags mean no host handler leaves the scroll bar shown.
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    if (site_ && SUCCEEDED(site_->QueryInterface(IID_IDocHostUIHandler, handler.PutVoid())) &&
        SUCCEEDED(handler->GetHostInfo(&info))) {
        document.SetHostFlags(info.dwFlags);
    }
    if (view_ != nullptr) {
        ShowScrollBar(view_, SB_VERT, (info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO) == 0);
    }
}

// ---- events ------------------------------------------------------------------

void Browser::Fire(DISPID id, DISPPARAMS& params) {
    // A copy: handlers may connect and disconnect sinks while they run.
    std::vector<ComPtr<IDispatch>> sinks;
    // sinks_ pairs each connection cookie with its sink.
    for (const auto& [cookie, sink] : sinks_) {
        sinks.push_back(Share(sink.Get()));
    }
    for (const auto& sink : sinks) {
        // Results and exception information are not requested.
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                     nullptr);
    }
}

// Arguments go into DISPPARAMS in reverse order: args[6] is the first (the browser) and args[0]
// the last (Cancel). Flags are 0, post data is empty, and the frame name and headers are empty
// strings. Returns true unless a sink set Cancel.
bool Browser::FireBeforeNavigate2(Browser& source, const std::wstring& url) {
    Bstr urlText(url);
    Bstr empty(L"");
    VARIANT urlValue, flags, frame, postData, headers;
    for (VARIANT* v : {&urlValue, &flags, &frame, &postData, &headers}) {
        VariantInit(v);
    }
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = urlText.Get();
    flags.vt = VT_I4;
    frame.vt = VT_BSTR;
    frame.bstrVal = empty.Get();
    headers.vt = VT_BSTR;
    headers.bstrVal = empty.Get();
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[7];
    args[6].vt = VT_DISPATCH;
    args[6].pdispVal = source.AsBrowser();
    VARIANT* byRef[] = {&headers, &postData, &frame, &flags, &urlValue};
    // Maps i = 0 to args[5] = the URL, and i = 4 to args[1] = the headers.
    for (int i = 0; i < 5; ++i) {
        args[5 - i].vt = VT_VARIANT | VT_BYREF;
        args[5 - i].pvarVal = byRef[4 - i];
    }
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &cancel;
    DISPPARAMS params = {args, nullptr, 7, 0};
    Fire(DISPID_BEFORENAVIGATE2, params);
    return cancel == VARIANT_FALSE;
}

// Shared by NavigateComplete2 and DocumentComplete: the browser, then the URL by reference.
void Browser::FireUrlEvent(DISPID id, Browser& source, const std::wstring& url) {
    Bstr urlText(url);
    VARIANT urlValue;
    VariantInit(&urlValue);
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = urlText.Get();
    VARIANT args[2];
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = source.AsBrowser();
    args[0].vt = VT_VARIANT | VT_BYREF;
    args[0].pvarVal = &urlValue;
    DISPPARAMS params = {args, nullptr, 2, 0};
    Fire(id, params);
}

// The order is browser, URL, frame, status code, Cancel. The status is the HTTP code, or 0 when
// there was none, and Cancel is not read afterwards.
void Browser::FireNavigateError(Browser& source, const std::wstring& url, LONG status) {
    Bstr urlText(url);
    Bstr empty(L"");
    VARIANT urlValue, frame, code;
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = urlText.Get();
    frame.vt = VT_BSTR;
    frame.bstrVal = empty.Get();
    code.vt = VT_I4;
    code.lVal = status;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[5];
    args[4].vt = VT_DISPATCH;
    args[4].pdispVal = source.AsBrowser();
    args[3].vt = VT_VARIANT | VT_BYREF;
    args[3].pvarVal = &urlValue;
    args[2].vt = VT_VARIANT | VT_BYREF;
    args[2].pvarVal = &frame;
    args[1].vt = VT_VARIANT | VT_BYREF;
    args[1].pvarVal = &code;
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &cancel;
    DISPPARAMS params = {args, nullptr, 5, 0};
    Fire(DISPID_NAVIGATEERROR, params);
}

void Browser::FireCommandState(LONG command, bool enabled) {
    VARIANT args[2];
    args[1].vt = VT_I4;
    args[1].lVal = command;
    args[0].vt = VT_BOOL;
    args[0].boolVal = enabled ? VARIANT_TRUE : VARIANT_FALSE;
    DISPPARAMS params = {args, nullptr, 2, 0};
    Fire(DISPID_COMMANDSTATECHANGE, params);
}

// NewWindow2 runs first; NewWindow3 runs only if it did not cancel, with the context address and
// URL. Both share the same window and cancel slots, so a sink of either can supply the window or
// cancel.
bool Browser::FireNewWindow(const std::wstring& url, const std::wstring& context,
                            ComPtr<IDispatch>& target) {
    IDispatch* window = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT two[2];
    two[1].vt = VT_DISPATCH | VT_BYREF;
    two[1].ppdispVal = &window;
    two[0].vt = VT_BOOL | VT_BYREF;
    two[0].pboolVal = &cancel;
    DISPPARAMS params2 = {two, nullptr, 2, 0};
    Fire(DISPID_NEWWINDOW2, params2);
    if (cancel == VARIANT_FALSE) {
        Bstr contextText(context);
        Bstr urlText(url);
        VARIANT three[5];
        three[4].vt = VT_DISPATCH | VT_BYREF;
        three[4].ppdispVal = &window;
        three[3].vt = VT_BOOL | VT_BYREF;
        three[3].pboolVal = &cancel;
        three[2].vt = VT_UI4;
        three[2].ulVal = NWMF_USERINITED | NWMF_FIRST;
        three[1].vt = VT_BSTR;
        three[1].bstrVal = contextText.Get();
        three[0].vt = VT_BSTR;
        three[0].bstrVal = urlText.Get();
        DISPPARAMS params3 = {three, nullptr, 5, 0};
        Fire(DISPID_NEWWINDOW3, params3);
    }
    // The handlers hand over a reference with ppDisp.
    *target.Put() = window;
    return cancel == VARIANT_FALSE;
}

void Browser::FollowLink(const Node& link, Document& document) {
    const std::string* href = link.Attribute("href");
    // Missing, empty and "javascript:" links are ignored; the prefix test is case-sensitive.
    if (root_ == nullptr || href == nullptr || href->empty() ||
        href->rfind("javascript:", 0) == 0) {
        return;
    }
    // Relative links resolve against the document's own address.
    const std::wstring url = Widen(ResolveUrl(Narrow(document.Url()), *href));
    const std::string* target = link.Attribute("target");
    if (target != nullptr && *target == "_blank") {
        ComPtr<IDispatch> window;
        const ComPtr<Browser> self = Share(this);
        // When the event is cancelled or no window is supplied, a _blank link does nothing.
        if (root_->FireNewWindow(url, document.Url(), window) && window) {
            ComPtr<IWebBrowser2> browser;
            if (SUCCEEDED(window->QueryInterface(IID_IWebBrowser2, browser.PutVoid()))) {
                Bstr urlText(url);
                VARIANT address;
                address.vt = VT_BSTR;
                address.bstrVal = urlText.Get();
                VARIANT empty;
                VariantInit(&empty);
                browser->Navigate2(&address, &empty, &empty, &empty, &empty);
            }
        }
        return;
    }
    // Other targets load in the browser that owns the document. _top and _parent both go to the
    // root browser, and any other name is treated as no target.
    Browser* shown = document.OwnerBrowser();
    if (target != nullptr && (*target == "_top" || *target == "_parent")) {
        shown = root_;
    }
    if (shown != nullptr) {
        shown->StartNavigation(url, LoadKind::New, false);
    }
}

}  // namespace standin

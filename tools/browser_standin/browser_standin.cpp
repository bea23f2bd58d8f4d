// A stand-in for the Internet Explorer browser control ("Shell.Explorer.2",
// CLSID {8856F961-340A-11D0-A96B-00C04FD705A2}) for the test and demo Wine
// prefix, where the real control cannot show pages. It is an in-process
// server of apartment-threaded objects; it is never part of kts.exe.
//
// What it reproduces of the real control, from the platform documentation
// of WebBrowser, DWebBrowserEvents2 and the HTML document object model:
// - Embedding: IOleObject (client site set first, DoVerb activating in place
//   with a child window of its own at the site's rectangle), IOleWindow,
//   IOleInPlaceObject (SetObjectRects moves the window),
//   IOleInPlaceActiveObject (TranslateAccelerator handles nothing),
//   IPersistStreamInit::InitNew, and IDispatch served from the SHDocVw type
//   library that Wine registers, which also lets COM marshal IWebBrowser2 to
//   other apartments and processes with the type-library marshaller.
// - Events, through the DWebBrowserEvents2 connection point, with the
//   documented arguments and in the documented order. For a top-level
//   navigation: BeforeNavigate2 (inside the Navigate2 call; Cancel stops
//   it), then from the message loop CommandStateChange (-1, then back and
//   forward when their state changed), NavigateComplete2, then for every
//   iframe in document order its own BeforeNavigate2, NavigateComplete2 and
//   DocumentComplete (nested frames first, each with the frame's browser as
//   pDisp), and DocumentComplete of the top level last. A fetch that fails
//   fires NavigateError first and shows an empty page. A click on a link
//   with target "_blank" fires NewWindow2, then NewWindow3 (flags
//   NWMF_USERINITED | NWMF_FIRST); a browser returned in ppDisp is navigated.
// - Ready states: UNINITIALIZED until the first navigation, LOADING from
//   BeforeNavigate2, INTERACTIVE from NavigateComplete2 (so a frame's
//   DocumentComplete sees the top level INTERACTIVE), COMPLETE just before
//   its DocumentComplete.
// - LocationURL changes at NavigateComplete2 (the address after redirects);
//   LocationName is the page's title, or its address when it has none, and
//   a NULL string while no page has been shown. GoBack and GoForward move
//   in the top level's history and fail at its ends; GoHome opens the
//   "Start Page" of Internet Explorer's settings (about:blank when unset);
//   Refresh loads the page again with no navigation events of its own.
// - Document model (document.cpp): title, every element with its tag name
//   and attributes (META elements among them), anchors and image-map areas
//   with absolute href and target, iframes whose elements answer for their
//   browser's IWebBrowser2, body scrolling with onscroll, elementFromPoint
//   and getBoundingClientRect in the document's client coordinates, the
//   window with execScript and frames, and a frame's document refused when
//   it comes from another site than the document holding it.
// - Host settings: before each top-level NavigateComplete2 it asks its
//   client site's IDocHostUIHandler::GetHostInfo and shows a vertical
//   scroll bar unless DOCHOSTUIFLAG_SCROLL_NO is set (frames keep theirs).
// - Script errors: a script element that contains "throw" is an error when
//   the page runs it, after NavigateComplete2. A window.onerror handler given
//   to execScript swallows it; otherwise the control asks its client site's
//   IOleCommandTarget (CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR)
//   and goes on when the answer is VARIANT_TRUE.
//
// What it does not: fire onscroll later (it runs inside the scroll-position
// change that causes it), run scripts (execScript only records the text, readable
// with IStandinInspect of standin_api.h, and script errors are counted
// there instead of showing a dialog), styles, forms, downloads, the context
// menu, new top-level windows (NewWindow3 left alone opens nothing), the
// documented interleaving of frames that load in parallel (frames load one
// after another), or the frame name in TargetFrameName. Pages are fetched
// with libcurl on the thread that owns the control, so the loop waits for
// each fetch; the page is drawn plainly: title, text, links, boxes for
// images and frames.
#include <exdispid.h>
#include <mshtmhst.h>
#include <olectl.h>
#include <shobjidl.h>
#include <windowsx.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "tools/browser_standin/standin.h"

namespace standin {
namespace {

HMODULE g_module = nullptr;
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

constexpr CLSID kClsidBrowser = {
    0x8856f961, 0x340a, 0x11d0, {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};
constexpr GUID kLibidShDocVw = {
    0xeab22ac0, 0x30c1, 0x11cf, {0xa7, 0xeb, 0x00, 0x00, 0xc0, 0x5b, 0xae, 0x0b}};
constexpr wchar_t kViewClass[] = L"StandinBrowserView";
constexpr wchar_t kWorkerClass[] = L"StandinBrowserWorker";
constexpr UINT kRunTask = WM_APP + 1;
constexpr size_t kMaxPageBytes = 8u << 20;

bool Is(REFIID riid, const IID& iid) { return IsEqualIID(riid, iid) != FALSE; }

// ---- fetching ----------------------------------------------------------

struct FetchResult {
    bool ok = false;
    long status = 0;
    std::string body;
    std::string finalUrl;
};

size_t Collect(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    // A page beyond the limit is cut there, as a truncated page.
    const size_t room = kMaxPageBytes - std::min(kMaxPageBytes, body->size());
    body->append(data, std::min(bytes, room));
    return bytes;
}

FetchResult Fetch(const std::string& url) {
    FetchResult result;
    result.finalUrl = url;
    if (url == "about:blank") {
        result.ok = true;
        return result;
    }
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return result;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr) {
        result.finalUrl = effective;
    }
    curl_easy_cleanup(curl);
    result.ok = code == CURLE_OK && result.status < 400;
    return result;
}

// ---- window classes ----------------------------------------------------

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (browser != nullptr && message != WM_NCCREATE) {
        return browser->ViewMessage(hwnd, message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    if (message == kRunTask) {
        if (auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            browser->RunNextTask();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW view = {};
        view.cbSize = sizeof(view);
        view.style = CS_DBLCLKS;
        view.lpfnWndProc = &ViewProc;
        view.hInstance = g_module;
        view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        view.lpszClassName = kViewClass;
        RegisterClassExW(&view);
        WNDCLASSEXW worker = {};
        worker.cbSize = sizeof(worker);
        worker.lpfnWndProc = &WorkerProc;
        worker.hInstance = g_module;
        worker.lpszClassName = kWorkerClass;
        RegisterClassExW(&worker);
    });
}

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
    DWORD size = sizeof(page) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Main",
                     L"Start Page", RRF_RT_REG_SZ, nullptr, page, &size) == ERROR_SUCCESS &&
        page[0] != L'\0') {
        return page;
    }
    return L"about:blank";
}

// The DWebBrowserEvents2 connection point of a root browser.
class EventPointImpl final : public IConnectionPointStub, private RefCounted {
public:
    EventPointImpl(Browser* browser, std::vector<std::pair<DWORD, ComPtr<IDispatch>>>* sinks,
                   DWORD* nextCookie)
        : browser_(Share(browser)), sinks_(sinks), nextCookie_(nextCookie) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (Is(riid, IID_IUnknown) || Is(riid, IID_IConnectionPoint)) {
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        if (iid == nullptr) {
            return E_POINTER;
        }
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (container == nullptr) {
            return E_POINTER;
        }
        return browser_->QueryInterface(IID_IConnectionPointContainer,
                                        reinterpret_cast<void**>(container));
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (sink == nullptr || cookie == nullptr) {
            return E_POINTER;
        }
        ComPtr<IDispatch> dispatch;
        if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, dispatch.PutVoid())) &&
            FAILED(sink->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        *cookie = (*nextCookie_)++;
        sinks_->emplace_back(*cookie, std::move(dispatch));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        for (auto it = sinks_->begin(); it != sinks_->end(); ++it) {
            if (it->first == cookie) {
                // Released after leaving the list: the sink may call back.
                ComPtr<IDispatch> gone = std::move(it->second);
                sinks_->erase(it);
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

private:
    ~EventPointImpl() override = default;
    ComPtr<Browser> browser_;
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>>*
        sinks_;  // the browser's, kept alive by browser_
    DWORD* nextCookie_;
};

}  // namespace

// ---- helpers of standin.h ----------------------------------------------

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                            length);
    }
    return text;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                            length, nullptr, nullptr);
    }
    return utf8;
}

HRESULT ReturnText(const std::wstring& text, BSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::wstring OriginOf(const std::wstring& url) {
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) {
        return url;
    }
    std::wstring origin = url.substr(0, url.find_first_of(L"/?#", scheme + 3));
    std::transform(origin.begin(), origin.end(), origin.begin(), [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    });
    return origin;
}

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }

// ---- the browser ---------------------------------------------------------

Browser::Browser(Browser* root, Document* holder, int frameDepth)
    : root_(root != nullptr ? root : this), holder_(holder), frameDepth_(frameDepth) {
    if (IsRoot()) {
        RegisterClasses();
        worker_ = CreateWindowExW(0, kWorkerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  g_module, this);
    }
}

Browser::~Browser() {
    if (document_) {
        document_->Detach();
    }
    if (view_ != nullptr) {
        DestroyWindow(view_);
    }
    if (worker_ != nullptr) {
        DestroyWindow(worker_);
    }
}

void Browser::DetachFromRoot() {
    ++navigation_;
    root_ = nullptr;
    holder_ = nullptr;
    if (document_) {
        document_->Detach();
    }
}

HRESULT Browser::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (Is(riid, IID_IUnknown) || Is(riid, IID_IDispatch) || Is(riid, IID_IWebBrowser) ||
        Is(riid, IID_IWebBrowserApp) || Is(riid, IID_IWebBrowser2)) {
        *out = static_cast<IWebBrowser2*>(this);
    } else if (!IsRoot()) {
        // A frame's browser is not an embeddable object.
        return E_NOINTERFACE;
    } else if (Is(riid, IID_IOleObject)) {
        *out = static_cast<IOleObject*>(this);
    } else if (Is(riid, IID_IOleWindow) || Is(riid, IID_IOleInPlaceObject)) {
        *out = static_cast<IOleInPlaceObject*>(this);
    } else if (Is(riid, IID_IOleInPlaceActiveObject)) {
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    } else if (Is(riid, IID_IConnectionPointContainer)) {
        *out = static_cast<IConnectionPointContainer*>(this);
    } else if (Is(riid, IID_IPersist) || Is(riid, IID_IPersistStreamInit)) {
        *out = static_cast<IPersistStreamInit*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ITypeInfo* Browser::TypeInfo() {
    if (!typeInfo_) {
        ComPtr<ITypeLib> library;
        if (SUCCEEDED(LoadRegTypeLib(kLibidShDocVw, 1, 1, LOCALE_NEUTRAL, library.Put()))) {
            library->GetTypeInfoOfGuid(IID_IWebBrowser2, typeInfo_.Put());
        }
    }
    return typeInfo_.Get();
}

HRESULT Browser::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = TypeInfo() != nullptr ? 1 : 0;
    return S_OK;
}

HRESULT Browser::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    ITypeInfo* typeInfo = TypeInfo();
    if (typeInfo == nullptr) {
        return TYPE_E_CANTLOADLIBRARY;
    }
    typeInfo->AddRef();
    *info = typeInfo;
    return S_OK;
}

HRESULT Browser::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    ITypeInfo* typeInfo = TypeInfo();
    return typeInfo != nullptr ? DispGetIDsOfNames(typeInfo, names, count, ids)
                               : TYPE_E_CANTLOADLIBRARY;
}

HRESULT Browser::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) {
    ITypeInfo* typeInfo = TypeInfo();
    return typeInfo != nullptr
               ? DispInvoke(AsBrowser(), typeInfo, id, flags, params, result, exception, argError)
               : TYPE_E_CANTLOADLIBRARY;
}

// ---- navigation ------------------------------------------------------------

HRESULT Browser::StartNavigation(const std::wstring& url, LoadKind kind, bool now) {
    if (root_ == nullptr) {
        return E_FAIL;
    }
    const ComPtr<Browser> self = Share(this);
    if (!root_->FireBeforeNavigate2(*this, url) || root_ == nullptr) {
        return S_OK;
    }
    const ULONG navigation = ++navigation_;
    readyState_ = READYSTATE_LOADING;
    if (now) {
        Load(navigation, url, kind);
    } else {
        root_->Post(*this, navigation, url, kind);
    }
    return S_OK;
}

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
    if (navigation != navigation_ || root_ == nullptr) {
        return;
    }
    const ComPtr<Browser> self = Share(this);
    const FetchResult fetched = Fetch(Narrow(url));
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
        client = {0, 0, pos_.right - pos_.left, pos_.bottom - pos_.top};
    }
    document->SetViewSize({client.right, client.bottom});
    locationUrl_ = finalUrl;
    readyState_ = READYSTATE_INTERACTIVE;
    if (IsRoot()) {
        if (kind == LoadKind::New) {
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
        return root_ != nullptr ? (step < 0 ? root_->GoBack() : root_->GoForward()) : E_FAIL;
    }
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
    ++navigation_;
    if (readyState_ == READYSTATE_LOADING) {
        readyState_ = document_ ? READYSTATE_COMPLETE : READYSTATE_UNINITIALIZED;
    }
    return S_OK;
}

// ---- properties ------------------------------------------------------------

HRESULT Browser::get_Application(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    Browser* root = root_ != nullptr ? root_ : this;
    *p = root->AsBrowser();
    root->AddRef();
    return S_OK;
}

HRESULT Browser::get_Parent(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    if (!IsRoot()) {
        if (holder_ == nullptr) {
            return E_FAIL;
        }
        *p = static_cast<IHTMLDocument2*>(holder_);
        holder_->AddRef();
        return S_OK;
    }
    return get_Application(p);
}

HRESULT Browser::get_Container(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    return S_OK;
}

HRESULT Browser::get_Document(IDispatch** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    if (document_) {
        *p = static_cast<IHTMLDocument2*>(document_.Get());
        document_->AddRef();
    }
    return S_OK;
}

HRESULT Browser::get_TopLevelContainer(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = IsRoot() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Browser::get_Type(BSTR* p) { return ReturnText(document_ ? L"HTML Document" : L"", p); }

HRESULT Browser::get_Left(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.left;
    return S_OK;
}

HRESULT Browser::get_Top(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.top;
    return S_OK;
}

HRESULT Browser::get_Width(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.right - pos_.left;
    return S_OK;
}

HRESULT Browser::get_Height(LONG* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = pos_.bottom - pos_.top;
    return S_OK;
}

HRESULT Browser::put_Left(LONG v) {
    OffsetRect(&pos_, v - pos_.left, 0);
    MoveView();
    return S_OK;
}

HRESULT Browser::put_Top(LONG v) {
    OffsetRect(&pos_, 0, v - pos_.top);
    MoveView();
    return S_OK;
}

HRESULT Browser::put_Width(LONG v) {
    pos_.right = pos_.left + std::max<LONG>(v, 0);
    MoveView();
    return S_OK;
}

HRESULT Browser::put_Height(LONG v) {
    pos_.bottom = pos_.top + std::max<LONG>(v, 0);
    MoveView();
    return S_OK;
}

void Browser::ApplyHostInfo(Document& document) {
    ComPtr<IDocHostUIHandler> handler;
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

void Browser::MoveView() {
    if (view_ != nullptr) {
        SetWindowPos(view_, nullptr, pos_.left, pos_.top, pos_.right - pos_.left,
                     pos_.bottom - pos_.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (document_) {
        document_->SetViewSize({pos_.right - pos_.left, pos_.bottom - pos_.top});
    }
}

HRESULT Browser::get_LocationName(BSTR* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = nullptr;
    if (!document_) {
        return S_OK;
    }
    const Page& page = document_->GetPage();
    return ReturnText(page.hasTitle && !page.title.empty() ? Widen(page.title) : locationUrl_, p);
}

HRESULT Browser::get_LocationURL(BSTR* p) { return ReturnText(locationUrl_, p); }

HRESULT Browser::get_Busy(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = readyState_ == READYSTATE_LOADING || readyState_ == READYSTATE_INTERACTIVE ? VARIANT_TRUE
                                                                                    : VARIANT_FALSE;
    return S_OK;
}

HRESULT Browser::get_HWND(SHANDLE_PTR* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = reinterpret_cast<SHANDLE_PTR>(view_);
    return view_ != nullptr ? S_OK : E_FAIL;
}

HRESULT Browser::get_Visible(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Browser::put_Visible(VARIANT_BOOL v) {
    visible_ = v != VARIANT_FALSE;
    if (view_ != nullptr) {
        ShowWindow(view_, visible_ ? SW_SHOWNA : SW_HIDE);
    }
    return S_OK;
}

HRESULT Browser::get_ReadyState(READYSTATE* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = readyState_;
    return S_OK;
}

HRESULT Browser::get_Silent(VARIANT_BOOL* p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = silent_;
    return S_OK;
}

HRESULT Browser::put_Silent(VARIANT_BOOL v) {
    silent_ = v;
    return S_OK;
}

// ---- events ------------------------------------------------------------------

void Browser::Fire(DISPID id, DISPPARAMS& params) {
    // A copy: handlers may connect and disconnect sinks while they run.
    std::vector<ComPtr<IDispatch>> sinks;
    for (const auto& [cookie, sink] : sinks_) {
        sinks.push_back(Share(sink.Get()));
    }
    for (const auto& sink : sinks) {
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                     nullptr);
    }
}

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
    if (root_ == nullptr || href == nullptr || href->empty() ||
        href->rfind("javascript:", 0) == 0) {
        return;
    }
    const std::wstring url = Widen(ResolveUrl(Narrow(document.Url()), *href));
    const std::string* target = link.Attribute("target");
    if (target != nullptr && *target == "_blank") {
        ComPtr<IDispatch> window;
        const ComPtr<Browser> self = Share(this);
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
    Browser* shown = document.OwnerBrowser();
    if (target != nullptr && (*target == "_top" || *target == "_parent")) {
        shown = root_;
    }
    if (shown != nullptr) {
        shown->StartNavigation(url, LoadKind::New, false);
    }
}

// ---- embedding -----------------------------------------------------------

HRESULT Browser::SetClientSite(IOleClientSite* site) {
    site_.Reset();
    if (site != nullptr) {
        site->AddRef();
        *site_.Put() = site;
    }
    return S_OK;
}

HRESULT Browser::GetClientSite(IOleClientSite** site) {
    if (site == nullptr) {
        return E_POINTER;
    }
    *site = site_.Get();
    if (*site != nullptr) {
        (*site)->AddRef();
    }
    return S_OK;
}

HRESULT Browser::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT Browser::Close(DWORD) {
    InPlaceDeactivate();
    adviseSink_.Reset();
    return S_OK;
}

HRESULT Browser::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                        LPCRECT pos) {
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
            return Activate(activeSite != nullptr ? activeSite : site_.Get(), parent, pos, false);
        case OLEIVERB_UIACTIVATE:
            return Activate(activeSite != nullptr ? activeSite : site_.Get(), parent, pos, true);
        case OLEIVERB_HIDE:
            if (view_ != nullptr) {
                ShowWindow(view_, SW_HIDE);
            }
            return S_OK;
        default:
            return OLEOBJ_S_INVALIDVERB;
    }
}

HRESULT Browser::Activate(IOleClientSite* site, HWND parent, LPCRECT pos, bool uiActivate) {
    if (site == nullptr) {
        return E_INVALIDARG;
    }
    if (view_ == nullptr) {
        ComPtr<IOleInPlaceSite> inPlace;
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, inPlace.PutVoid())) ||
            inPlace->CanInPlaceActivate() != S_OK) {
            return E_FAIL;
        }
        inPlace->OnInPlaceActivate();
        HWND siteWindow = nullptr;
        if (SUCCEEDED(inPlace->GetWindow(&siteWindow)) && siteWindow != nullptr) {
            parent = siteWindow;
        }
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT position = pos != nullptr ? *pos : RECT{};
        RECT clip = position;
        OLEINPLACEFRAMEINFO info = {};
        info.cb = sizeof(info);
        if (SUCCEEDED(
                inPlace->GetWindowContext(frame.Put(), document.Put(), &position, &clip, &info))) {
            pos_ = position;
        } else if (pos != nullptr) {
            pos_ = *pos;
        }
        view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top,
                                parent, nullptr, g_module, this);
        if (view_ == nullptr) {
            inPlace->OnInPlaceDeactivate();
            return E_FAIL;
        }
        inPlaceSite_ = std::move(inPlace);
        if (visible_) {
            ShowWindow(view_, SW_SHOWNA);
        }
        MoveView();
    }
    if (uiActivate && inPlaceSite_) {
        inPlaceSite_->OnUIActivate();
        SetFocus(view_);
    }
    return S_OK;
}

HRESULT Browser::InPlaceDeactivate() {
    if (view_ != nullptr) {
        DestroyWindow(view_);
        view_ = nullptr;
    }
    if (inPlaceSite_) {
        const ComPtr<IOleInPlaceSite> site = std::move(inPlaceSite_);
        site->OnInPlaceDeactivate();
    }
    return S_OK;
}

HRESULT Browser::UIDeactivate() {
    if (inPlaceSite_) {
        inPlaceSite_->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

HRESULT Browser::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (pos == nullptr) {
        return E_POINTER;
    }
    pos_ = *pos;
    MoveView();
    return S_OK;
}

HRESULT Browser::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

HRESULT Browser::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = kClsidBrowser;
    return S_OK;
}

HRESULT Browser::SetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    extent_ = *size;
    return S_OK;
}

HRESULT Browser::GetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    *size = extent_;
    return S_OK;
}

HRESULT Browser::Advise(IAdviseSink* sink, DWORD* connection) {
    if (sink == nullptr || connection == nullptr) {
        return E_POINTER;
    }
    adviseSink_ = Share(sink);
    *connection = 1;
    return S_OK;
}

HRESULT Browser::Unadvise(DWORD connection) {
    if (connection != 1 || !adviseSink_) {
        return OLE_E_NOCONNECTION;
    }
    adviseSink_.Reset();
    return S_OK;
}

HRESULT Browser::GetMiscStatus(DWORD, DWORD* status) {
    if (status == nullptr) {
        return E_POINTER;
    }
    *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
}

HRESULT Browser::GetWindow(HWND* hwnd) {
    if (hwnd == nullptr) {
        return E_POINTER;
    }
    *hwnd = view_;
    return view_ != nullptr ? S_OK : E_FAIL;
}

HRESULT Browser::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT Browser::OnFrameWindowActivate(WINBOOL) { return S_OK; }
HRESULT Browser::OnDocWindowActivate(WINBOOL) { return S_OK; }
HRESULT Browser::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) { return S_OK; }
HRESULT Browser::EnableModeless(WINBOOL) { return S_OK; }

HRESULT Browser::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (point == nullptr) {
        return E_POINTER;
    }
    *point = nullptr;
    if (!Is(riid, DIID_DWebBrowserEvents2)) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = new EventPointImpl(this, &sinks_, &nextCookie_);
    return S_OK;
}

// ---- the view ------------------------------------------------------------

LRESULT Browser::ViewMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            Paint(dc);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_LBUTTONUP: {
            const ComPtr<Browser> self = Share(this);
            Click(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (document_) {
                const int lines = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
                document_->SetScroll(document_->Scroll().x,
                                     document_->Scroll().y - lines * 3 * kLineHeight);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (view_ == hwnd) {
                view_ = nullptr;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Browser::Click(int x, int y) {
    ComPtr<Document> document = Share(document_.Get());
    while (document) {
        const POINT scroll = document->Scroll();
        const Node* node = HitTest(document->GetPage(), x + scroll.x, y + scroll.y);
        if (node == nullptr) {
            return;
        }
        if (Browser* frame = document->FrameBrowser(node)) {
            x -= node->box.left - scroll.x;
            y -= node->box.top - scroll.y;
            document = Share(frame->CurrentDocument());
            continue;
        }
        const Node* link = Closest(node, "a");
        if (link == nullptr) {
            link = Closest(node, "area");
        }
        if (link != nullptr) {
            FollowLink(*link, *document.Get());
        }
        return;
    }
}

void Browser::Paint(HDC dc) {
    RECT client;
    GetClientRect(view_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (document_) {
        PaintDocument(dc, *document_.Get(), 0, 0, client);
    }
}

void Browser::PaintDocument(HDC dc, const Document& document, int dx, int dy, const RECT& clip) {
    const kts::ScopedFont font(CreateFontW(-kTextHeight + 2, kCharWidth, 0, 0, FW_NORMAL, FALSE,
                                           FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                           FIXED_PITCH | FF_MODERN, L"Courier New"));
    const kts::ScopedSelectObject selectFont(dc, font.Get());
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetBkMode(dc, TRANSPARENT);
    const Page& page = document.GetPage();
    const POINT scroll = document.Scroll();
    dx -= scroll.x;
    dy -= scroll.y;
    if (page.hasTitle) {
        SetTextColor(dc, RGB(0, 0, 0));
        const std::wstring title = Widen(page.title);
        TextOutW(dc, dx + kMargin, dy + kMargin, title.c_str(), static_cast<int>(title.size()));
        const RECT line = {dx + kMargin, dy + kMargin + kTitleHeight - 2, dx + clip.right - kMargin,
                           dy + kMargin + kTitleHeight - 1};
        FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    }
    std::vector<const Node*> nodes = Elements(*page.body);
    nodes.insert(nodes.begin(), page.body);
    for (const Node* node : nodes) {
        const RECT box = {dx + node->box.left, dy + node->box.top, dx + node->box.right,
                          dy + node->box.bottom};
        if (node->tag == "img") {
            FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        } else if (const Browser* frame = document.FrameBrowser(node)) {
            FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            if (frame->CurrentDocument() != nullptr) {
                RECT inner = box;
                IntersectRect(&inner, &inner, &clip);
                PaintDocument(dc, *frame->CurrentDocument(), box.left, box.top, inner);
            }
        }
        for (const auto& child : node->children) {
            if (child->IsElement() || child->box.Empty()) {
                continue;
            }
            const bool link = Closest(node, "a") != nullptr;
            SetTextColor(dc, link ? RGB(0, 0, 204) : RGB(0, 0, 0));
            const std::wstring text = Widen(CollapseSpaces(child->text));
            TextOutW(dc, dx + child->box.left, dy + child->box.top, text.c_str(),
                     static_cast<int>(text.size()));
            if (link) {
                const RECT underline = {dx + child->box.left, dy + child->box.bottom - 1,
                                        dx + child->box.right, dy + child->box.bottom};
                FillRect(dc, &underline, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            }
        }
    }
    RestoreDC(dc, saved);
}

// ---- the class object ------------------------------------------------------

namespace {

class ClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (Is(riid, IID_IUnknown) || Is(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: its count is the DLL's lock count.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_locks); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_locks); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        Browser* browser = new Browser(nullptr, nullptr, 0);
        const HRESULT hr = browser->QueryInterface(riid, out);
        browser->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

ClassFactory g_factory;

}  // namespace

}  // namespace standin

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        standin::g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualCLSID(clsid, standin::kClsidBrowser)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return standin::g_factory.QueryInterface(riid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
    return standin::g_objects == 0 && standin::g_locks == 0 ? S_OK : S_FALSE;
}

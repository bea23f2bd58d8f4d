// Shared by the stand-in browser control's files: the browser object (the
// control itself and each frame's browser) and the document model over it.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/win_handles.h"
#include "standin_stubs.h"
#include "tools/browser_standin/html_page.h"
#include "tools/browser_standin/standin_api.h"

namespace standin {

using kts::ComPtr;

class Browser;
class Document;

// A BSTR owned for a scope.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text)
        : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(value_); }
    BSTR Get() const { return value_; }
    BSTR Take() { return std::exchange(value_, nullptr); }

private:
    BSTR value_ = nullptr;
};

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);
// Copies a text into a new BSTR for an out parameter.
HRESULT ReturnText(const std::wstring& text, BSTR* out);
// The scheme, host and port of an address, lower-case.
std::wstring OriginOf(const std::wstring& url);
// Live objects of the DLL, for DllCanUnloadNow.
void ObjectCreated();
void ObjectDestroyed();

// The DLL's module handle, set by DllMain.
extern HMODULE g_module;

// The control's class, "Shell.Explorer.2".
inline constexpr CLSID kClsidBrowser = {
    0x8856f961, 0x340a, 0x11d0, {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};

// The window classes of the browser's view and of its message-only worker
// window (view.cpp), and the message that has the worker run a queued load.
inline constexpr wchar_t kViewClass[] = L"StandinBrowserView";
inline constexpr wchar_t kWorkerClass[] = L"StandinBrowserWorker";
inline constexpr UINT kRunTask = WM_APP + 1;
// Registers both window classes, once.
void RegisterClasses();

// Whether an interface request asks for `iid`.
inline bool Is(REFIID riid, const IID& iid) { return IsEqualIID(riid, iid) != FALSE; }

// A second counted reference to an object.
template <typename T>
ComPtr<T> Share(T* object) {
    ComPtr<T> shared;
    if (object != nullptr) {
        object->AddRef();
        *shared.Put() = object;
    }
    return shared;
}

// Reference counting for the objects of the document model.
class RefCounted {
protected:
    RefCounted() { ObjectCreated(); }
    virtual ~RefCounted() { ObjectDestroyed(); }
    ULONG AddRefImpl() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG ReleaseImpl() {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

private:
    LONG refs_ = 1;
};

// A loaded page: its tree, its address, the browser showing it and one
// browser per iframe. Its window and elements are small objects that hold
// a reference to it.
class Document final : public IHTMLDocument2Stub, public IStandinInspect, private RefCounted {
public:
    Document(Browser* browser, Page page, std::wstring url, int frameDepth);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    // IHTMLDocument2
    HRESULT STDMETHODCALLTYPE get_all(IHTMLElementCollection** p) override;
    HRESULT STDMETHODCALLTYPE get_body(IHTMLElement** p) override;
    HRESULT STDMETHODCALLTYPE get_activeElement(IHTMLElement** p) override;
    HRESULT STDMETHODCALLTYPE get_title(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_readyState(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_parentWindow(IHTMLWindow2** p) override;
    HRESULT STDMETHODCALLTYPE get_frames(IHTMLFramesCollection2** p) override;
    HRESULT STDMETHODCALLTYPE elementFromPoint(LONG x, LONG y, IHTMLElement** elementHit) override;
    // IStandinInspect
    HRESULT STDMETHODCALLTYPE GetExecutedScripts(BSTR* scripts) override;
    HRESULT STDMETHODCALLTYPE GetScriptErrors(ScriptErrorCounts* counts) override;
    HRESULT STDMETHODCALLTYPE GetHostInfoFlags(DWORD* flags) override;

    const Page& GetPage() const { return page_; }
    const std::wstring& Url() const { return url_; }
    Browser* OwnerBrowser() const { return browser_; }
    // The browser of an iframe element, or null.
    Browser* FrameBrowser(const Node* node) const;
    const std::vector<std::pair<const Node*, ComPtr<Browser>>>& Frames() const { return frames_; }
    // Makes one browser per iframe (up to the nesting limit) and loads each.
    void LoadFrames();
    // Runs the page's scripts: the stand-in only notices those that throw.
    void RunScripts(IOleClientSite* site);
    void RecordScript(const std::wstring& code);
    void SetHostFlags(DWORD flags) {
        hostFlags_ = flags;
        hostAsked_ = true;
    }
    // Drops the links to the browser and the frames: the document is gone
    // from view, though objects handed out may still hold it.
    void Detach();

    POINT Scroll() const { return scroll_; }
    // Sets the body's scroll position within the content, firing onscroll
    // when it changed.
    void SetScroll(LONG left, LONG top);
    void SetViewSize(SIZE size) { view_ = size; }
    void SetOnScroll(const VARIANT& handler);
    HRESULT GetOnScroll(VARIANT* handler);
    HRESULT MakeElement(const Node* node, IHTMLElement** out);

private:
    ~Document() override = default;

    Browser* browser_;  // weak: the browser clears it through Detach
    Page page_;
    std::wstring url_;
    int frameDepth_;
    std::vector<std::pair<const Node*, ComPtr<Browser>>> frames_;
    std::wstring scripts_;
    bool pageHandlesErrors_ = false;
    ScriptErrorCounts errors_{};
    DWORD hostFlags_ = 0;
    bool hostAsked_ = false;
    POINT scroll_{};
    SIZE view_{};
    ComPtr<IDispatch> onscroll_;
};

// The browser object: the control itself (the root: embedding, window,
// connection point, history) or the browser of one frame, whose events go
// out through the root's connection point with the frame as pDisp.
class Browser final : public IWebBrowser2Stub,
                      public IOleObjectStub,
                      public IOleInPlaceObjectStub,
                      public IOleInPlaceActiveObjectStub,
                      public IConnectionPointContainerStub,
                      public IPersistStreamInitStub,
                      private RefCounted {
public:
    // A root browser when `root` is null, else a frame of that root shown
    // by an iframe of `holder`.
    Browser(Browser* root, Document* holder, int frameDepth);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    // IDispatch, served from the SHDocVw type library
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argError) override;
    // IWebBrowser2 and its bases
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE GoForward() override;
    HRESULT STDMETHODCALLTYPE GoHome() override;
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT* flags, VARIANT* targetFrameName,
                                       VARIANT* postData, VARIANT* headers) override;
    HRESULT STDMETHODCALLTYPE Refresh() override;
    HRESULT STDMETHODCALLTYPE Refresh2(VARIANT* level) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_Application(IDispatch** p) override;
    HRESULT STDMETHODCALLTYPE get_Parent(IDispatch** p) override;
    HRESULT STDMETHODCALLTYPE get_Container(IDispatch** p) override;
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override;
    HRESULT STDMETHODCALLTYPE get_TopLevelContainer(VARIANT_BOOL* p) override;
    HRESULT STDMETHODCALLTYPE get_Type(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_Left(LONG* p) override;
    HRESULT STDMETHODCALLTYPE put_Left(LONG v) override;
    HRESULT STDMETHODCALLTYPE get_Top(LONG* p) override;
    HRESULT STDMETHODCALLTYPE put_Top(LONG v) override;
    HRESULT STDMETHODCALLTYPE get_Width(LONG* p) override;
    HRESULT STDMETHODCALLTYPE put_Width(LONG v) override;
    HRESULT STDMETHODCALLTYPE get_Height(LONG* p) override;
    HRESULT STDMETHODCALLTYPE put_Height(LONG v) override;
    HRESULT STDMETHODCALLTYPE get_LocationName(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* p) override;
    HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL* p) override;
    HRESULT STDMETHODCALLTYPE get_HWND(SHANDLE_PTR* p) override;
    HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* p) override;
    HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL v) override;
    HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrameName,
                                        VARIANT* postData, VARIANT* headers) override;
    HRESULT STDMETHODCALLTYPE get_ReadyState(READYSTATE* p) override;
    HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL* p) override;
    HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL v) override;
    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
    HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index,
                                     HWND parent, LPCRECT pos) override;
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
    // IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* hwnd) override;
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() override;
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override;
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL activate) override;
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL activate) override;
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                                           WINBOOL frame) override;
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL enable) override;
    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
    // IPersistStreamInit
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }

    IWebBrowser2* AsBrowser() { return static_cast<IWebBrowser2*>(this); }
    // Starts a navigation of this browser: BeforeNavigate2 at once, the
    // rest from the message loop (a frame's from inside its parent's load).
    enum class LoadKind { New, History, Refresh };
    HRESULT StartNavigation(const std::wstring& url, LoadKind kind, bool now);
    // Follows a link of one of the documents shown, as a click does.
    void FollowLink(const Node& link, Document& document);
    Document* CurrentDocument() const { return document_.Get(); }
    Browser* Root() const { return root_; }
    Document* Holder() const { return holder_; }
    // Cuts a frame loose from its root when the root's document goes.
    void DetachFromRoot();
    LRESULT ViewMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void RunNextTask();

private:
    // A load waiting for the message loop. The root's own tasks hold no
    // reference to it, so that a root released with work pending goes.
    struct Task {
        Browser* target;
        ComPtr<Browser> frame;  // holds a frame's browser until it runs
        ULONG navigation;
        std::wstring url;
        LoadKind kind;
    };

    ~Browser() override;
    bool IsRoot() const { return root_ == this; }
    void Load(ULONG navigation, const std::wstring& url, LoadKind kind);
    HRESULT NavigateVariant(VARIANT* url);
    HRESULT GoToHistory(int step);
    void UpdateCommandState();
    void Post(Browser& target, ULONG navigation, const std::wstring& url, LoadKind kind);
    HRESULT Activate(IOleClientSite* site, HWND parent, LPCRECT pos, bool uiActivate);
    void MoveView();
    // Asks the host how to show a new top-level document (scroll bars).
    void ApplyHostInfo(Document& document);
    void Paint(HDC dc);
    void PaintDocument(HDC dc, const Document& document, int dx, int dy, const RECT& clip);
    void Click(int x, int y);
    ITypeInfo* TypeInfo();

    // Event firing through the root's connection point.
    void Fire(DISPID id, DISPPARAMS& params);
    bool FireBeforeNavigate2(Browser& source, const std::wstring& url);
    void FireUrlEvent(DISPID id, Browser& source, const std::wstring& url);
    void FireNavigateError(Browser& source, const std::wstring& url, LONG status);
    void FireCommandState(LONG command, bool enabled);
    bool FireNewWindow(const std::wstring& url, const std::wstring& context,
                       ComPtr<IDispatch>& target);

    Browser* root_;     // this for the root; weak for a frame (cleared by DetachFromRoot)
    Document* holder_;  // weak, frames only: the document with the iframe (cleared likewise)
    int frameDepth_;
    ComPtr<IOleClientSite> site_;
    ComPtr<IOleInPlaceSite> inPlaceSite_;
    ComPtr<IAdviseSink> adviseSink_;
    ComPtr<ITypeInfo> typeInfo_;
    ComPtr<Document> document_;
    HWND view_ = nullptr;    // owned: the control's window while in-place active
    HWND worker_ = nullptr;  // owned, root only: message-only window running queued work
    std::deque<Task> tasks_;
    RECT pos_{};
    SIZEL extent_{};
    std::wstring locationUrl_;
    READYSTATE readyState_ = READYSTATE_UNINITIALIZED;
    ULONG navigation_ = 0;
    bool visible_ = true;
    VARIANT_BOOL silent_ = VARIANT_FALSE;
    std::vector<std::wstring> history_;
    size_t historyIndex_ = 0;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>> sinks_;
    DWORD nextCookie_ = 1;
};

// The frames whose nesting goes deeper than this get no browser.
inline constexpr int kMaxFrameDepth = 8;

}  // namespace standin

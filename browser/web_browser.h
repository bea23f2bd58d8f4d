// The page window: a superclass of "AtlAxWin100" that hosts the browser
// control through MyAxHostWindowEx, turns its DWebBrowserEvents2 events into
// reports to the owner window and carries out the page commands of the
// registered message "QVB.WM_IPC_HTMLWND_COMMAND".
//
// CWindowWnd keeps the page object in GWLP_USERDATA; the host keeps itself
// in a window property and is reached with AxHostWindow::FromWindow or
// WM_ATLGETHOST. The host takes over the window procedure at WM_CREATE and
// passes every message it does not handle on to the page.
#pragma once

#include <windows.h>
// windows.h first: the OLE headers need its types.
#include <exdisp.h>
#include <mshtml.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/win_handles.h"
#include "browser/ax_host.h"
#include "ui/window_wnd.h"

namespace kts {

// The page timer that fetches the title until the document gives one.
constexpr UINT_PTR CAPTION_TIMER_ID = 1002;
constexpr UINT kCaptionTimerPeriodMs = 300;

// Shared by all page threads of the process; each access is one plain
// aligned read or write. The page created last decides the scroll bars of
// every host; each DocumentComplete of any frame negates topNudge.
extern std::atomic<uint8_t> hostShowScrollBars;
extern std::atomic<int32_t> topNudge;

// The host of one control: the platform host plus IOleCommandTarget, which
// keeps the control's script-error dialog away.
class MyAxHostWindowEx final : public AxHostWindow, public IOleCommandTarget {
public:
    MyAxHostWindowEx() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Flags NO3DBORDER and THEME, and SCROLL_NO unless hostShowScrollBars;
    // the other fields stay as the caller set them.
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override;

    HRESULT STDMETHODCALLTYPE QueryStatus(const GUID* group, ULONG count, OLECMD* commands,
                                          OLECMDTEXT* text) override;
    HRESULT STDMETHODCALLTYPE Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in,
                                   VARIANT* out) override;

protected:
    ~MyAxHostWindowEx() override = default;
    HRESULT QueryExtraInterface(REFIID iid, void** object) override;
};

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

// The generic browser window: creates the control at WM_CREATE, connects
// the event sink and calls the virtual event hooks, which do nothing here.
class CWebBrowser : public SkinUI::CWindowWnd {
public:
    static constexpr DWORD kControlStyle =
        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;

    CWebBrowser(HWND ownerWindow, bool showScrollBars);
    ~CWebBrowser() override;

    // Creates the window with the control's default style.
    HWND Create(HWND parent, const RECT& rect, DWORD style = kControlStyle);
    // Creates the window with a name, style and extended style; a pop-up
    // style makes `parent` the owner.
    HWND Create(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle);

    IWebBrowser2* Browser() const { return browser_.Get(); }
    // The IPC thread replaces the owner while the page thread reports to it.
    HWND OwnerWindow() const { return ownerWindow_.load(); }
    void SetOwnerWindow(HWND owner) { ownerWindow_.store(owner); }

protected:
    const wchar_t* WindowClassName() const override { return L"KtsWebPage"; }
    const wchar_t* SuperclassName() const override { return kAxWinClassName; }
    // The ProgID of the hosted control.
    virtual const wchar_t* ControlProgId() const { return L"Shell.Explorer.2"; }
    LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AfterDestroy(HWND hwnd) override;

    virtual void OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags,
                                   VARIANT* targetFrameName, VARIANT* postData, VARIANT* headers,
                                   VARIANT_BOOL* cancel);
    virtual void OnDocumentComplete(IDispatch* pDisp, VARIANT* url);
    virtual void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* cancel, DWORD flags,
                              BSTR urlContext, BSTR url);
    virtual void OnCommandStateChange(long command, VARIANT_BOOL enable);
    virtual void OnNavigateComplete2(IDispatch* pDisp, VARIANT* url);
    virtual LRESULT OnCreated(const CREATESTRUCTW* create);
    virtual void OnDestroying();
    virtual void OnNcDestroy(HWND hwnd);
    virtual void OnTimer(UINT_PTR id);

    // True when the event came from the top level rather than a frame.
    bool IsTopLevel(IDispatch* pDisp) const;

    // The thread's apartment from the control's creation until every COM
    // object of the page is released: declared first, so it goes last.
    std::optional<kts::ScopedOleInitialize> apartment_;
    const bool showScrollBars_;
    kts::ComPtr<IWebBrowser2> browser_;
    // Not owned: receives every report of the page.
    std::atomic<HWND> ownerWindow_;

private:
    LRESULT CreateControl(const CREATESTRUCTW* create);
    kts::ComPtr<EventSink> sink_;
};

class WebPage : public CWebBrowser {
public:
    WebPage(HWND ownerWindow, bool showScrollBars);
    ~WebPage() override;

    // The address that HTMLWND_NAVIGATE_PENDING opens (ANSI code page). The
    // IPC thread writes it while the page thread may still read the last one.
    void SetPendingAddress(std::string address);
    std::string PendingAddress() const;
    const std::string& LastLink() const { return lastLink_; }

    // The thread that runs the page's loop; its handle is closed by that
    // thread when the loop ends.
    void SetThread(HANDLE handle, DWORD id) {
        threadHandle_ = handle;
        threadId_ = id;
    }
    HANDLE ThreadHandle() const { return threadHandle_; }
    DWORD ThreadId() const { return threadId_; }

    // Reports the link under a mouse click at a screen position when it
    // differs from the one reported last.
    void ReportLinkAt(int x, int y);

    // Sends a title or address (kind PAGE_COPYDATA_TITLE or _URL) to the
    // owner; nothing for a null text.
    void SendPageText(unsigned int kind, const wchar_t* text);

protected:
    LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* targetFrameName,
                           VARIANT* postData, VARIANT* headers, VARIANT_BOOL* cancel) override;
    void OnDocumentComplete(IDispatch* pDisp, VARIANT* url) override;
    void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* cancel, DWORD flags, BSTR urlContext,
                      BSTR url) override;
    void OnCommandStateChange(long command, VARIANT_BOOL enable) override;
    void OnNavigateComplete2(IDispatch* pDisp, VARIANT* url) override;
    void OnNcDestroy(HWND hwnd) override;
    void OnTimer(UINT_PTR id) override;

    // A top-level navigation to `url` is starting: the navigation policy.
    virtual void OnTopLevelNavigation(const wchar_t* url);
    // The top-level HTML document at `url` is complete: the servers page's
    // update metadata.
    virtual void OnTopLevelDocument(IHTMLDocument2* document, const wchar_t* url);

private:
    friend class CHtmlEvents;

    LRESULT HandleCommand(WPARAM wParam, LPARAM lParam);
    void Navigate(const wchar_t* url);
    void RestartCaptionTimer();
    void ReportScroll();
    // Takes the handler off the body it was set on.
    void DetachScrollHandler();

    // The body's onscroll handler, and the body it is set on.
    kts::ComPtr<CHtmlEvents> scrollSink_;
    kts::ComPtr<IHTMLElement2> scrollBody_;
    std::string lastLink_;
    mutable std::mutex pendingLock_;
    std::string pendingAddress_;  // guarded by pendingLock_
    HANDLE threadHandle_ = nullptr;
    DWORD threadId_ = 0;
};

// Navigate2 to an address, every other argument empty.
HRESULT NavigateTo(IWebBrowser2* browser, const wchar_t* url);

// The element under a point in the browser's client coordinates, following
// frames and iframes into their own documents with the point made relative
// to each frame.
HRESULT ElementFromPointDeep(IWebBrowser2* browser, long x, long y, IHTMLElement** element);
// The address of the anchor or image-map area that is the element or holds
// it; E_FAIL when there is none.
HRESULT LinkOfElement(IHTMLElement* element, BSTR* href);

}  // namespace kts

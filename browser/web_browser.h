// The generic browser window: a superclass of "AtlAxWin100" that hosts the
// browser control through MyAxHostWindowEx and calls virtual hooks for its
// DWebBrowserEvents2 events. WebPage builds the client's page on it.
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
#include <optional>

#include "base/win_handles.h"
#include "browser/ax_host.h"
#include "browser/event_sink.h"
#include "ui/window_wnd.h"

namespace kts {

// Whether the hosts show scroll bars. Process-wide because the control asks
// its host (GetHostInfo) from inside its own creation, before the page can
// hand the host anything; the page copies its wish here just before it
// creates the control. Shared by all page threads of the process; each
// access is one plain aligned read or write. The page created last decides
// the scroll bars of every host.
extern std::atomic<uint8_t> hostShowScrollBars;

// The ActiveX host of one browser control: the platform host plus
// IOleCommandTarget, which keeps the control's script-error dialog away.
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

// The generic browser window: creates the control at WM_CREATE, connects
// the event sink and calls the virtual event hooks, which do nothing here.
// The ProgID of the browser control that pages host.
inline constexpr wchar_t kBrowserControlProgId[] = L"Shell.Explorer.2";

class CWebBrowser : public SkinUI::CWindowWnd, protected BrowserEventHandlers {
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
    virtual const wchar_t* ControlProgId() const { return kBrowserControlProgId; }
    LRESULT HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AfterDestroy(HWND hwnd) override;

    // The browser's events, which do nothing here.
    void OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* targetFrameName,
                           VARIANT* postData, VARIANT* headers, VARIANT_BOOL* cancel) override;
    void OnDocumentComplete(IDispatch* pDisp, VARIANT* url) override;
    void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* cancel, DWORD flags, BSTR urlContext,
                      BSTR url) override;
    void OnCommandStateChange(long command, VARIANT_BOOL enable) override;
    void OnNavigateComplete2(IDispatch* pDisp, VARIANT* url) override;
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

// Navigate2 to an address, every other argument empty.
HRESULT NavigateTo(IWebBrowser2* browser, const wchar_t* url);
}  // namespace kts

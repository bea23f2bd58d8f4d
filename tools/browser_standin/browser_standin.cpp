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
//
// Its files: browser.cpp (the browser object, IDispatch, properties),
// navigation.cpp (loads, history, events), embedding.cpp (the OLE control
// and the connection point), view.cpp (its windows and drawing), fetch.cpp
// (libcurl), document.cpp (the document model) and html_page.cpp (the page
// reader); this one is the DLL: its entry points and shared helpers.
#include <algorithm>
#include <atomic>
#include <string>

#include "tools/browser_standin/standin.h"

namespace standin {

HMODULE g_module = nullptr;

namespace {

std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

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

// The stand-in browser control registered in the test prefix: creation by
// ProgID, embedding, the DWebBrowserEvents2 order for a page with frames,
// ready states, history and CommandStateChange, NewWindow3 on a click, the
// document model, execScript and script errors, cross-process marshalling
// of IWebBrowser2, and hostile pages. Pages come from a small HTTP server
// in the test process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <exdisp.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ocidl.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/win_handles.h"
#include "tests/windows/page_server.h"
#include "tests/windows/service_test_support.h"
#include "tests/windows/test_support.h"
#include "tools/browser_standin/standin_api.h"

namespace {

using kts::ComPtr;
using kts::ScopedHandle;

// The class identifier that SetUp expects the ProgID Shell.Explorer.2 to resolve to; the
// new-window test also creates its second browser from it directly, without the ProgID lookup.
constexpr CLSID kClsidBrowser = {
    0x8856f961, 0x340a, 0x11d0, {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};
// Upper limit in milliseconds for each PumpUntil wait on page loads and events; the cross-process
// test passes its own longer limit of 30000.
constexpr DWORD kWaitMs = 15000;

// ---- a small HTTP server on loopback ------------------------------------

using kts::test::Pages;
using kts::test::PageServer;
using standin::ExecutedScripts;

// ---- an event sink that records what the control fires -------------------

struct Event {
    // A short tag chosen in EventLog::Invoke: before, navigated, complete, command, newwindow2,
    // newwindow3 or error. top tells whether the event's browser argument was the top-level
    // browser rather than a frame.
    std::string name;
    bool top = false;
    std::wstring text;     // the address, or the command and its state
    LONG readyState = -1;  // of the top-level browser when the event came

    // A negative readyState on either side matches any state, so an expected list may leave it
    // out. The frames test gives a state for every entry, so there the recorded state must match
    // exactly.
    bool operator==(const Event& other) const {
        return name == other.name && top == other.top && text == other.text &&
               (readyState < 0 || other.readyState < 0 || readyState == other.readyState);
    }
};

// Lets gtest print mismatching events. The wide text is narrowed by copying each wchar_t into a
// char, so only ASCII addresses print readably.
std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << e.name << (e.top ? " top " : " frame ")
               << std::string(e.text.begin(), e.text.end()) << " ready " << e.readyState;
}

// Follows VT_BYREF|VT_VARIANT indirections as far as they go. Anything that does not end in a
// non-null BSTR gives an empty string, so an address passed in another form is recorded as empty.
std::wstring Text(const VARIANT& v) {
    const VARIANT* value = &v;
    while (value->vt == (VT_VARIANT | VT_BYREF)) {
        value = value->pvarVal;
    }
    return value->vt == VT_BSTR && value->bstrVal != nullptr ? std::wstring(value->bstrVal)
                                                             : std::wstring();
}

// Sink for DWebBrowserEvents2 that turns the events of interest into Event records and then passes
// the raw arguments to an optional hook. Its reference count never frees the object: the fixture
// owns it through a unique_ptr and unadvises it before destroying it.
class EventLog final : public IDispatch {
public:
    // top is the browser whose pointer marks an event as top-level; strip is a prefix removed from
    // addresses so that expected values can be written as paths.
    explicit EventLog(IWebBrowser2* top, std::wstring strip)
        : top_(top), strip_(std::move(strip)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID_DWebBrowserEvents2)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counting only; Release never deletes, because the fixture's unique_ptr decides the lifetime.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    // Reads the top-level ready state first, so each record shows the state when the event arrived
    // rather than when the test inspects it. DISPPARAMS holds arguments in reverse order, so for
    // BeforeNavigate2 the browser is a[6], the address a[5] and Cancel a[0]. Events not listed
    // return S_OK without being recorded and without reaching the hook.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        Event e;
        READYSTATE state = READYSTATE_UNINITIALIZED;
        top_->get_ReadyState(&state);
        e.readyState = state;
        VARIANT* a = p->rgvarg;
        switch (id) {
            case DISPID_BEFORENAVIGATE2:
                e = {"before", IsTop(a[6]), Strip(Text(a[5])), state};
                break;
            case DISPID_NAVIGATECOMPLETE2:
                e = {"navigated", IsTop(a[1]), Strip(Text(a[0])), state};
                break;
            case DISPID_DOCUMENTCOMPLETE:
                e = {"complete", IsTop(a[1]), Strip(Text(a[0])), state};
                break;
            case DISPID_COMMANDSTATECHANGE:
                // CommandStateChange passes the command in a[1] and the enabled flag in a[0]. Here
                // -1 is the update-commands notice, 1 is forward and 2 is back, so "2 on" means
                // back became available. The event is always logged as top-level.
                e = {"command", true,
                     std::to_wstring(a[1].lVal) + (a[0].boolVal ? L" on" : L" off"), state};
                break;
            case DISPID_NEWWINDOW2:
                e = {"newwindow2", true, L"", state};
                break;
            case DISPID_NEWWINDOW3:
                // NewWindow3 records the flags from a[2] and the stripped target address from
                // a[0]; a[4] is the out pointer for a new browser, which a hook may fill.
                e = {"newwindow3", true, std::to_wstring(a[2].ulVal) + L" " + Strip(a[0].bstrVal),
                     state};
                break;
            case DISPID_NAVIGATEERROR:
                // NavigateError carries its browser in a[4] and the address in a[3].
                e = {"error", IsTop(a[4]), Strip(Text(a[3])), state};
                break;
            default:
                return S_OK;
        }
        // The event is logged before the hook runs, so a hook that fails an assertion or sets
        // Cancel still leaves the record in place.
        events.push_back(e);
        if (hook) {
            hook(id, p);
        }
        return S_OK;
    }

    // True if any recorded event has this name and this top flag.
    bool Has(const std::string& name, bool top) const {
        for (const Event& e : events) {
            if (e.name == name && e.top == top) {
                return true;
            }
        }
        return false;
    }
    // Counts events of one name, top-level and frame alike.
    size_t Count(const std::string& name) const {
        size_t n = 0;
        for (const Event& e : events) {
            n += e.name == name ? 1 : 0;
        }
        return n;
    }

    std::vector<Event> events;
    // Optional callback run after logging, with the raw event id and arguments. Tests use it to
    // cancel navigations, supply a new-window browser, inject scripts or keep a frame browser at
    // the moment the event fires.
    std::function<void(DISPID, DISPPARAMS*)> hook;

private:
    // Identity is by pointer: only a dispatch pointer equal to the held IWebBrowser2 pointer
    // counts as top-level, so any other interface pointer to the same object would be logged as a
    // frame.
    bool IsTop(const VARIANT& v) const { return v.vt == VT_DISPATCH && v.pdispVal == top_; }
    // Removes strip_ only when the address starts with it. For example, with strip P the address
    // P/top.html becomes /top.html, while an address on another host stays whole.
    std::wstring Strip(const std::wstring& url) const {
        return url.compare(0, strip_.size(), strip_) == 0 ? url.substr(strip_.size()) : url;
    }

    IWebBrowser2* top_;
    std::wstring strip_;
    std::atomic<LONG> refs_{1};
};

// ---- a minimal embedding site ----------------------------------------------

class Site final : public IOleClientSite,
                   public IOleInPlaceSite,
                   public IOleCommandTarget,
                   public IDocHostUIHandler {
public:
    // Client and in-place site used for embedding. It gives the control the host window and its
    // client rectangle and counts activations and deactivations. It exposes the command target and
    // UI handler only when a test switches them on, so by default the control sees a host without
    // them.
    explicit Site(HWND window) : window_(window) {}
    // The command target and UI handler are found only while answerScriptErrors or answerHostInfo
    // is set. This lets one site act as a host with or without each, since the control's behaviour
    // depends on whether this lookup succeeds.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
            *out = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite)) {
            *out = static_cast<IOleInPlaceSite*>(this);
        } else if (IsEqualIID(riid, IID_IOleCommandTarget) && answerScriptErrors) {
            *out = static_cast<IOleCommandTarget*>(this);
        } else if (IsEqualIID(riid, IID_IDocHostUIHandler) && answerHostInfo) {
            *out = static_cast<IDocHostUIHandler*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Counting only, like EventLog: the fixture's unique_ptr owns the site.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* hwnd) override {
        *hwnd = window_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
        ++activations;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // Leaves frame and document window null and gives the host's whole client area as both
    // position and clip rectangle, so the control fills the host window.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                               LPRECT pos, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO) override {
        *frame = nullptr;
        *doc = nullptr;
        GetClientRect(window_, pos);
        *clip = *pos;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
        ++deactivations;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
    // IOleCommandTarget: goes on after every script error.
    HRESULT STDMETHODCALLTYPE QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override {
        return OLECMDERR_E_UNKNOWNGROUP;
    }
    // Counts every call, whatever the group or command. For OLECMDID_SHOWSCRIPTERROR in any
    // non-null group it writes VARIANT_TRUE to out and succeeds; every other request is refused as
    // an unknown group.
    HRESULT STDMETHODCALLTYPE Exec(const GUID* group, DWORD id, DWORD, VARIANT*,
                                   VARIANT* out) override {
        ++execs;
        if (group != nullptr && id == OLECMDID_SHOWSCRIPTERROR && out != nullptr) {
            out->vt = VT_BOOL;
            out->boolVal = VARIANT_TRUE;
            return S_OK;
        }
        return OLECMDERR_E_UNKNOWNGROUP;
    }

    // IDocHostUIHandler: only the host flags matter here.
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        return S_FALSE;
    }
    // ORs the test's flags into whatever the control already set instead of replacing them, and
    // counts calls so a test can tell how many documents asked.
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        ++hostInfoCalls;
        info->dwFlags |= hostFlags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                     IOleInPlaceFrame*, IOleInPlaceUIWindow*) override {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override {
        *external = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
        *out = nullptr;
        return S_FALSE;
    }

    // Switches read by QueryInterface; a test sets them before a navigation so the next document
    // finds, or misses, the matching interface.
    bool answerScriptErrors = false;
    bool answerHostInfo = false;
    DWORD hostFlags = 0;
    // Counters that tests read as differences before and after an action.
    int hostInfoCalls = 0;
    int activations = 0;
    int deactivations = 0;
    int execs = 0;
    std::atomic<LONG> refs{1};

private:
    HWND window_;
};

// ---- the fixture -----------------------------------------------------------

class StandinBrowser : public ::testing::Test {
protected:
    // Each test gets its own OLE apartment and a fresh control created from the ProgID, checking
    // on the way that the ProgID maps to the expected class.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(L"Shell.Explorer.2", &clsid), S_OK);
        ASSERT_TRUE(IsEqualCLSID(clsid, kClsidBrowser));
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWebBrowser2,
                                   browser.PutVoid()),
                  S_OK);
        // Only the stand-in answers its inspection interface.
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(browser->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    }
    // Teardown runs in dependency order. Unadvise first so the control stops calling the log, then
    // close the object and clear its client site so it lets go of the site, then release the
    // browser. Only after that are the host window destroyed and OLE uninitialised, and no COM
    // pointer may be used afterwards.
    void TearDown() override {
        Disconnect();
        if (oleObject) {
            oleObject->Close(OLECLOSE_NOSAVE);
            oleObject->SetClientSite(nullptr);
            oleObject.Reset();
        }
        browser.Reset();
        if (host != nullptr) {
            DestroyWindow(host);
        }
        OleUninitialize();
    }

    // Creates a new log tied to the current browser and advises it on the event connection point,
    // keeping the cookie for Disconnect. It must run before the navigation whose events a test
    // checks.
    void Connect(const std::wstring& strip) {
        log = std::make_unique<EventLog>(browser.Get(), strip);
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(browser->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()),
                  S_OK);
        ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put()), S_OK);
        ASSERT_EQ(point->Advise(log.get(), &cookie), S_OK);
    }
    // Does nothing when never connected. Otherwise it expects Unadvise to succeed and then drops
    // the point, so a second call also does nothing.
    void Disconnect() {
        if (point) {
            EXPECT_EQ(point->Unadvise(cookie), S_OK);
            point.Reset();
        }
    }

    // Embeds the control in a window of its own and activates it in place.
    void Embed() {
        // The host is a plain static window of 640 by 480. Tests that click, check position or
        // read scroll bars need it, because the control's own window exists only after in-place
        // activation.
        host = CreateWindowExW(0, L"STATIC", L"standin host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                               0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host, nullptr);
        site = std::make_unique<Site>(host);
        ASSERT_EQ(browser->QueryInterface(IID_IOleObject, oleObject.PutVoid()), S_OK);
        DWORD status = 0;
        ASSERT_EQ(oleObject->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
        // The control is expected to want its client site before activation, so SetClientSite is
        // called before DoVerb.
        EXPECT_TRUE(status & OLEMISC_SETCLIENTSITEFIRST);
        ASSERT_EQ(oleObject->SetClientSite(site.get()), S_OK);
        RECT rect;
        GetClientRect(host, &rect);
        ASSERT_EQ(oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.get(), 0, host, &rect),
                  S_OK);
        ComPtr<IOleWindow> window;
        ASSERT_EQ(browser->QueryInterface(IID_IOleWindow, window.PutVoid()), S_OK);
        // view is the control's own window, a child of host; tests post mouse messages to it and
        // read its style and rectangle.
        ASSERT_EQ(window->GetWindow(&view), S_OK);
        EXPECT_EQ(GetParent(view), host);
    }

    // Starts a navigation with only the address set; the other four arguments are VT_EMPTY. The
    // address BSTR belongs to this function and is freed as soon as Navigate2 returns.
    HRESULT Go(const std::wstring& url) {
        VARIANT address;
        address.vt = VT_BSTR;
        address.bstrVal = SysAllocString(url.c_str());
        VARIANT empty;
        VariantInit(&empty);
        const HRESULT hr = browser->Navigate2(&address, &empty, &empty, &empty, &empty);
        VariantClear(&address);
        return hr;
    }

    // Waits for the top-level DocumentComplete number `count`.
    bool WaitForTopComplete(size_t count = 1) {
        // Counts over the whole log since Connect, so callers pass a running total (1, 2, 3 and so
        // on) to wait for the next page. Frame completions do not count.
        return kts::test::PumpUntil(
            [&] {
                size_t n = 0;
                for (const Event& e : log->events) {
                    n += e.name == "complete" && e.top ? 1 : 0;
                }
                return n >= count;
            },
            kWaitMs);
    }

    // Returns an empty pointer when there is no document yet or it is not an HTML document;
    // callers that dereference it at once rely on a page having completed.
    ComPtr<IHTMLDocument2> Document() {
        ComPtr<IDispatch> dispatch;
        ComPtr<IHTMLDocument2> document;
        if (SUCCEEDED(browser->get_Document(dispatch.Put())) && dispatch) {
            dispatch->QueryInterface(IID_IHTMLDocument2, document.PutVoid());
        }
        return document;
    }

    ComPtr<IWebBrowser2> browser;
    ComPtr<IOleObject> oleObject;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<Site> site;
    HWND host = nullptr;
    HWND view = nullptr;
};

// Calls any IWebBrowser2 getter that returns a BSTR through a member pointer. It returns <null>
// when the call fails or gives no string, so a missing value never equals a real address.
std::wstring BrowserText(HRESULT (STDMETHODCALLTYPE IWebBrowser2::*getter)(BSTR*),
                         IWebBrowser2* browser) {
    BSTR text = nullptr;
    if (FAILED((browser->*getter)(&text)) || text == nullptr) {
        return L"<null>";
    }
    std::wstring result(text);
    SysFreeString(text);
    return result;
}

// The text a getter left in `text` (read after the call), freed.
std::wstring Bstr(HRESULT hr, BSTR* text) {
    // The call that produced hr has already run when this body executes, so *text holds its
    // output. The string is freed and reset to nullptr so the same variable can go to the next
    // getter, as the META loop does with one BSTR.
    std::wstring result =
        SUCCEEDED(hr) && *text != nullptr ? std::wstring(*text) : std::wstring(L"<none>");
    SysFreeString(*text);
    *text = nullptr;
    return result;
}

// Four pages for the frame tests: top holds f1 and f2, and f2 nests f3. The src of f2 is relative
// and resolves against /top.html to /f2.html, which is how it appears in the events.
const std::map<std::string, std::string> kFramePages = {
    {"/top.html",
     "<title>Top</title><p>top</p><iframe src=/f1.html width=200 height=100></iframe>"
     "<iframe src=f2.html width=300 height=200></iframe>"},
    {"/f1.html", "<title>One</title>one"},
    {"/f2.html", "<title>Two</title>two<iframe src=/f3.html></iframe>"},
    {"/f3.html", "three"},
};

// With the server's base address stripped, the events hold paths. The expected order shows each
// frame completing before its next sibling starts, a nested frame completing before its parent,
// and the top level completing last, the only event recorded at READYSTATE_COMPLETE.
TEST_F(StandinBrowser, EventsOfATopLevelPageWithFramesComeInTheControlsOrder) {
    PageServer server(kFramePages);
    Connect(server.WideUrl(""));
    READYSTATE state = READYSTATE_COMPLETE;
    ASSERT_EQ(browser->get_ReadyState(&state), S_OK);
    // Before any navigation the ready state is uninitialised and LocationName gives no string.
    EXPECT_EQ(state, READYSTATE_UNINITIALIZED);
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationName, browser.Get()), L"<null>");

    ASSERT_EQ(Go(server.WideUrl("/top.html")), S_OK);
    // BeforeNavigate2 comes inside the call; the rest from the message loop.
    ASSERT_EQ(log->events.size(), 1u);
    // The control is already loading when Navigate2 returns, yet the first event recorded
    // uninitialised, because it fired inside the call before the state changed.
    ASSERT_EQ(browser->get_ReadyState(&state), S_OK);
    EXPECT_EQ(state, READYSTATE_LOADING);
    ASSERT_TRUE(WaitForTopComplete());

    const std::vector<Event> expected = {
        {"before", true, L"/top.html", READYSTATE_UNINITIALIZED},
        {"command", true, L"-1 off", READYSTATE_INTERACTIVE},
        {"navigated", true, L"/top.html", READYSTATE_INTERACTIVE},
        {"before", false, L"/f1.html", READYSTATE_INTERACTIVE},
        {"navigated", false, L"/f1.html", READYSTATE_INTERACTIVE},
        {"complete", false, L"/f1.html", READYSTATE_INTERACTIVE},
        {"before", false, L"/f2.html", READYSTATE_INTERACTIVE},
        {"navigated", false, L"/f2.html", READYSTATE_INTERACTIVE},
        {"before", false, L"/f3.html", READYSTATE_INTERACTIVE},
        {"navigated", false, L"/f3.html", READYSTATE_INTERACTIVE},
        {"complete", false, L"/f3.html", READYSTATE_INTERACTIVE},
        {"complete", false, L"/f2.html", READYSTATE_INTERACTIVE},
        {"complete", true, L"/top.html", READYSTATE_COMPLETE},
    };
    EXPECT_EQ(log->events, expected);
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationURL, browser.Get()),
              server.WideUrl("/top.html"));
    // Once loaded, LocationName is the page's title.
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationName, browser.Get()), L"Top");
}

// The hook runs inside each frame's DocumentComplete, so its checks see the frame browser at that
// moment: already complete itself, not a top-level container, and without IOleObject. The
// addresses come out in completion order: f1, f3, f2.
TEST_F(StandinBrowser, FrameEventsCarryTheFramesOwnBrowser) {
    PageServer server(kFramePages);
    Connect(server.WideUrl(""));
    std::vector<std::wstring> frameUrls;
    log->hook = [&](DISPID id, DISPPARAMS* p) {
        // Skips other events and the top level's DocumentComplete, recognised by pointer equality
        // with the fixture's browser.
        if (id != DISPID_DOCUMENTCOMPLETE || p->rgvarg[1].pdispVal == browser.Get()) {
            return;
        }
        ComPtr<IWebBrowser2> frame;
        ASSERT_EQ(p->rgvarg[1].pdispVal->QueryInterface(IID_IWebBrowser2, frame.PutVoid()), S_OK);
        frameUrls.push_back(BrowserText(&IWebBrowser2::get_LocationURL, frame.Get()));
        READYSTATE state = READYSTATE_UNINITIALIZED;
        frame->get_ReadyState(&state);
        EXPECT_EQ(state, READYSTATE_COMPLETE);
        VARIANT_BOOL topLevel = VARIANT_TRUE;
        frame->get_TopLevelContainer(&topLevel);
        EXPECT_EQ(topLevel, VARIANT_FALSE);
        // A frame's browser is no embeddable object of its own.
        ComPtr<IOleObject> ole;
        EXPECT_EQ(frame->QueryInterface(IID_IOleObject, ole.PutVoid()), E_NOINTERFACE);
    };
    ASSERT_EQ(Go(server.WideUrl("/top.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());
    const std::vector<std::wstring> expected = {
        server.WideUrl("/f1.html"), server.WideUrl("/f3.html"), server.WideUrl("/f2.html")};
    EXPECT_EQ(frameUrls, expected);
}

// Visits a, b, back and forward, recording command notices between NavigateComplete2 markers. Each
// page begins with the -1 update notice, and back (2) or forward (1) appears only when its enabled
// state flips. For example, going forward from a enables back and disables forward.
TEST_F(StandinBrowser, HistoryMovesFireCommandStateChangeOnlyWhenAStateChanges) {
    PageServer server(Pages{{"/a.html", "<title>A</title>"}, {"/b.html", "<title>B</title>"}});
    Connect(server.WideUrl(""));
    // With empty history both moves fail rather than doing nothing.
    EXPECT_EQ(browser->GoBack(), E_FAIL);
    EXPECT_EQ(browser->GoForward(), E_FAIL);
    ASSERT_EQ(Go(server.WideUrl("/a.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete(1));
    ASSERT_EQ(Go(server.WideUrl("/b.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete(2));
    ASSERT_EQ(browser->GoBack(), S_OK);
    ASSERT_TRUE(WaitForTopComplete(3));
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationURL, browser.Get()),
              server.WideUrl("/a.html"));
    ASSERT_EQ(browser->GoForward(), S_OK);
    ASSERT_TRUE(WaitForTopComplete(4));
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationURL, browser.Get()),
              server.WideUrl("/b.html"));

    std::vector<std::wstring> commands;
    for (const Event& e : log->events) {
        if (e.name == "command") {
            commands.push_back(e.text);
        } else if (e.name == "navigated") {
            commands.push_back(L"| " + e.text);
        }
    }
    const std::vector<std::wstring> expected = {
        L"-1 off", L"| /a.html",                              // first page: nothing to go back to
        L"-1 off", L"2 on",      L"| /b.html",                // back enabled
        L"-1 off", L"2 off",     L"1 on",      L"| /a.html",  // GoBack: back off, forward on
        L"-1 off", L"2 on",      L"1 off",     L"| /b.html",  // GoForward
    };
    EXPECT_EQ(commands, expected);
    // A new page after going back drops the forward entries.
    ASSERT_EQ(browser->GoBack(), S_OK);
    ASSERT_TRUE(WaitForTopComplete(5));
    ASSERT_EQ(Go(server.WideUrl("/a.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete(6));
    // Six top-level completions have happened by now: a, b, back, forward, back, then a again.
    EXPECT_EQ(browser->GoForward(), E_FAIL);
}

TEST_F(StandinBrowser, RefreshAndGoHomeLoadTheirPages) {
    PageServer server(
        Pages{{"/a.html", "<title>A</title>"}, {"/home.html", "<title>Home</title>"}});
    Connect(server.WideUrl(""));
    ASSERT_EQ(Go(server.WideUrl("/a.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());
    // Event count after the first load; Refresh must add exactly one event to it.
    const size_t before = log->events.size();
    // Changing the served page lets the wait detect the reload by its new title rather than by
    // events, since the refresh adds no navigation events.
    server.Set("/a.html", "<title>A again</title>");
    ASSERT_EQ(browser->Refresh(), S_OK);
    ASSERT_TRUE(kts::test::PumpUntil(
        [&] { return BrowserText(&IWebBrowser2::get_LocationName, browser.Get()) == L"A again"; },
        kWaitMs));
    // Only the update-commands notice: no navigation events of its own.
    ASSERT_EQ(log->events.size(), before + 1);
    EXPECT_EQ(log->events.back().name, "command");
    // Refresh adds no history entry, so there is still nothing to go forward to.
    EXPECT_EQ(browser->GoForward(), E_FAIL);

    // GoHome opens the start page of the browser settings.
    HKEY opened = nullptr;
    // Opens or creates the current user's browser settings key with read and write access; GoHome
    // is expected to follow the Start Page value there.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Main", 0,
                              nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    const kts::ScopedRegKey key(opened);
    // Buffer of 2048 characters for the old value. size goes in as the buffer's byte size and
    // comes back as the stored value's byte size, which the restore below reuses so the old value
    // is written back at its own length.
    std::wstring previous(2048, L'\0');
    DWORD size = static_cast<DWORD>(previous.size() * sizeof(wchar_t));
    const bool hadPrevious =
        RegQueryValueExW(key.Get(), L"Start Page", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(previous.data()), &size) == ERROR_SUCCESS;
    const std::wstring home = server.WideUrl("/home.html");
    ASSERT_EQ(RegSetValueExW(key.Get(), L"Start Page", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(home.c_str()),
                             static_cast<DWORD>((home.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ASSERT_EQ(browser->GoHome(), S_OK);
    // The result is kept and asserted only after the old value is restored, so a timed-out wait
    // does not leave the test's address as the start page.
    const bool loaded = WaitForTopComplete(2);
    if (hadPrevious) {
        RegSetValueExW(key.Get(), L"Start Page", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(previous.c_str()), size);
    } else {
        RegDeleteValueW(key.Get(), L"Start Page");
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationURL, browser.Get()), home);
}

// The hook sets Cancel (a[0], a VARIANT_BOOL by reference) on every BeforeNavigate2, so the first
// Go must give one before event and nothing after it.
TEST_F(StandinBrowser, BeforeNavigate2CancelStopsTheNavigation) {
    PageServer server(Pages{{"/a.html", "<title>A</title>"}});
    Connect(server.WideUrl(""));
    log->hook = [](DISPID id, DISPPARAMS* p) {
        if (id == DISPID_BEFORENAVIGATE2) {
            *p->rgvarg[0].pboolVal = VARIANT_TRUE;
        }
    };
    ASSERT_EQ(Go(server.WideUrl("/a.html")), S_OK);
    // Nothing else arrives; a later navigation that goes ahead proves the loop ran.
    log->hook = nullptr;
    // A second navigation, not cancelled, gives the loop time to deliver anything the first one
    // left queued. The counts then show two before events but only one navigated.
    ASSERT_EQ(Go(server.WideUrl("/a.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());
    EXPECT_EQ(log->Count("before"), 2u);
    EXPECT_EQ(log->Count("navigated"), 1u);
}

TEST_F(StandinBrowser, ABlankTargetClickFiresNewWindow2ThenNewWindow3) {
    PageServer server(Pages{{"/links.html",
                             "<title>L</title><a id=blank href=/new.html target=_blank>new</a><br>"
                             "<a id=same href=/same.html>same</a>"},
                            {"/new.html", "<title>N</title>"},
                            {"/same.html", "<title>S</title>"}});
    // Embedding is needed because the clicks are posted to the control's window.
    Embed();
    Connect(server.WideUrl(""));
    ASSERT_EQ(Go(server.WideUrl("/links.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());

    // The sink hands over a second browser, which the control navigates.
    ComPtr<IWebBrowser2> second;
    ASSERT_EQ(CoCreateInstance(kClsidBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IWebBrowser2,
                               second.PutVoid()),
              S_OK);
    log->hook = [&](DISPID id, DISPPARAMS* p) {
        if (id == DISPID_NEWWINDOW3) {
            // Returning a pointer through an out parameter hands a reference to the receiver,
            // hence the AddRef, while second keeps its own reference.
            second->AddRef();
            *p->rgvarg[4].ppdispVal = second.Get();
        }
    };
    // Clicks an element found by id. Its bounding rectangle is in the view's client coordinates,
    // and the button messages go 2 pixels inside its top-left corner through the message queue, so
    // they are handled while PumpUntil runs.
    auto clickOn = [&](const wchar_t* id) {
        ComPtr<IHTMLElementCollection> all;
        ASSERT_EQ(Document()->get_all(all.Put()), S_OK);
        VARIANT name;
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(id);
        VARIANT none;
        VariantInit(&none);
        ComPtr<IDispatch> item;
        ASSERT_EQ(all->item(name, none, item.Put()), S_OK);
        VariantClear(&name);
        ASSERT_TRUE(item);
        ComPtr<IHTMLElement2> element;
        ASSERT_EQ(item->QueryInterface(IID_IHTMLElement2, element.PutVoid()), S_OK);
        ComPtr<IHTMLRect> rect;
        ASSERT_EQ(element->getBoundingClientRect(rect.Put()), S_OK);
        LONG left = 0, top = 0;
        rect->get_left(&left);
        rect->get_top(&top);
        PostMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(left + 2, top + 2));
        PostMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(left + 2, top + 2));
    };
    clickOn(L"blank");
    ASSERT_TRUE(kts::test::PumpUntil([&] { return log->Has("newwindow3", true); }, kWaitMs));
    ASSERT_TRUE(kts::test::PumpUntil(
        [&] {
            return BrowserText(&IWebBrowser2::get_LocationURL, second.Get()) ==
                   server.WideUrl("/new.html");
        },
        kWaitMs));
    std::vector<std::string> names;
    // Takes the last two events; the links page already logged its load, so there are at least
    // two.
    for (size_t i = log->events.size() - 2; i < log->events.size(); ++i) {
        names.push_back(log->events[i].name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"newwindow2", "newwindow3"}));
    // The flags are NWMF_USERINITED together with NWMF_FIRST, and the address is stripped to
    // /new.html.
    EXPECT_EQ(log->events.back().text,
              std::to_wstring(NWMF_USERINITED | NWMF_FIRST) + L" /new.html");
    // The page itself stays where it was.
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationURL, browser.Get()),
              server.WideUrl("/links.html"));

    // Without the hook, a same-window link must navigate the page's own browser and fire no
    // further NewWindow3.
    log->hook = nullptr;
    clickOn(L"same");
    ASSERT_TRUE(WaitForTopComplete(2));
    EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationURL, browser.Get()),
              server.WideUrl("/same.html"));
    EXPECT_EQ(log->Count("newwindow3"), 1u);
}

// Each top value, including negative and zero, must come back from get_Top and place the view that
// far from the host's client top, without changing its height.
TEST_F(StandinBrowser, PositionPropertiesMoveTheControlsWindow) {
    Embed();
    RECT rect;
    GetClientRect(host, &rect);
    struct Case {
        LONG top;
    };
    for (const Case& c : {Case{1}, Case{-1}, Case{0}}) {
        ASSERT_EQ(browser->put_Top(c.top), S_OK);
        LONG top = 99;
        ASSERT_EQ(browser->get_Top(&top), S_OK);
        EXPECT_EQ(top, c.top);
        RECT placed;
        GetWindowRect(view, &placed);
        // GetWindowRect gives screen coordinates; mapping both corners into host client
        // coordinates makes placed.top comparable with the value set.
        MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.top, c.top);
        EXPECT_EQ(placed.bottom - placed.top, rect.bottom - rect.top);
    }
    ComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(browser->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid()), S_OK);
    // A rectangle 100 wide and 200 high (110 - 10 and 220 - 20) must show up in Width and Height.
    const RECT moved = {10, 20, 110, 220};
    ASSERT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
    LONG width = 0, height = 0;
    browser->get_Width(&width);
    browser->get_Height(&height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 200);
    ComPtr<IOleInPlaceActiveObject> active;
    ASSERT_EQ(browser->QueryInterface(IID_IOleInPlaceActiveObject, active.PutVoid()), S_OK);
    MSG msg = {view, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    // Tab is not taken as an accelerator, so S_FALSE leaves it to the host.
    EXPECT_EQ(active->TranslateAccelerator(&msg), S_FALSE);
    // Deactivating destroys the view window. The site saw exactly one activation, from Embed, and
    // one deactivation.
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(view));
    EXPECT_EQ(site->activations, 1);
    EXPECT_EQ(site->deactivations, 1);
}

TEST_F(StandinBrowser, DocumentModelAnswersTitleMetaLinksAndPoints) {
    PageServer server(
        Pages{{"/page.html",
               "<html><head><title>Servers</title><meta name=\"vezodev-md5\" content=\"abc\">"
               "<META NAME=vezodev-updateurl CONTENT=/pkg.exe></head><body>"
               "<a id=text href=t.html>text link</a><br>"
               "<a id=pic href=/pic.html><img id=img width=40 height=30></a>"
               "<img id=map usemap=#m width=100 height=40>"
               "<map name=m><area id=area1 href=/area1.html coords=0,0,50,40>"
               "<area href=/area2.html coords=50,0,100,40></map>"
               "<iframe id=frame src=/inner.html width=200 height=100></iframe></body></html>"},
              {"/inner.html", "<a id=inner href=/deep.html>deep</a>"}});
    Embed();
    Connect(server.WideUrl(""));
    ASSERT_EQ(Go(server.WideUrl("/page.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());
    const ComPtr<IHTMLDocument2> document = Document();
    ASSERT_TRUE(document);
    BSTR text = nullptr;
    // Bstr runs after get_title has filled text.
    EXPECT_EQ(Bstr(document->get_title(&text), &text), L"Servers");

    // META elements through the collection of all elements.
    ComPtr<IHTMLElementCollection> all;
    ASSERT_EQ(document->get_all(all.Put()), S_OK);
    LONG count = 0;
    ASSERT_EQ(all->get_length(&count), S_OK);
    std::vector<std::wstring> metas;
    // Visits every element by numeric index, with both arguments set to the same index, and keeps
    // only META tags, whose tag names come back in upper case. The second META is written in upper
    // case with unquoted content, yet it is expected to answer the lower-case attribute names.
    for (LONG i = 0; i < count; ++i) {
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDispatch> item;
        ASSERT_EQ(all->item(index, index, item.Put()), S_OK);
        ComPtr<IHTMLElement> element;
        ASSERT_EQ(item->QueryInterface(IID_IHTMLElement, element.PutVoid()), S_OK);
        if (Bstr(element->get_tagName(&text), &text) != L"META") {
            continue;
        }
        VARIANT name, content, missing;
        BSTR key = SysAllocString(L"name");
        BSTR contentKey = SysAllocString(L"content");
        BSTR missingKey = SysAllocString(L"absent");
        ASSERT_EQ(element->getAttribute(key, 0, &name), S_OK);
        ASSERT_EQ(element->getAttribute(contentKey, 0, &content), S_OK);
        // An attribute the element does not have still succeeds, but gives VT_NULL.
        ASSERT_EQ(element->getAttribute(missingKey, 0, &missing), S_OK);
        EXPECT_EQ(missing.vt, VT_NULL);
        metas.push_back(Text(name) + L"=" + Text(content));
        VariantClear(&name);
        VariantClear(&content);
        SysFreeString(key);
        SysFreeString(contentKey);
        SysFreeString(missingKey);
    }
    EXPECT_EQ(metas,
              (std::vector<std::wstring>{L"vezodev-md5=abc", L"vezodev-updateurl=/pkg.exe"}));
    // An index equal to the length is one past the end: the call succeeds and leaves the pointer
    // null instead of failing.
    VARIANT outOfRange;
    outOfRange.vt = VT_I4;
    outOfRange.lVal = count;
    ComPtr<IDispatch> none;
    EXPECT_EQ(all->item(outOfRange, outOfRange, none.Put()), S_OK);
    EXPECT_FALSE(none);

    // Hit tests at the centre of an element found by id, through the
    // document, the way a host finds the link under the mouse.
    auto centreOf = [&](IHTMLDocument2* doc, const wchar_t* id) {
        ComPtr<IHTMLElementCollection> elements;
        doc->get_all(elements.Put());
        VARIANT name;
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(id);
        ComPtr<IDispatch> item;
        elements->item(name, name, item.Put());
        VariantClear(&name);
        // Gives {-1, -1} when no element has the id. Otherwise it is the integer midpoint of the
        // bounding rectangle; for example, left 10 and right 111 give x 60.
        POINT centre = {-1, -1};
        ComPtr<IHTMLElement2> element;
        if (item && SUCCEEDED(item->QueryInterface(IID_IHTMLElement2, element.PutVoid()))) {
            ComPtr<IHTMLRect> rect;
            element->getBoundingClientRect(rect.Put());
            LONG l = 0, t = 0, r = 0, b = 0;
            rect->get_left(&l);
            rect->get_top(&t);
            rect->get_right(&r);
            rect->get_bottom(&b);
            centre = {(l + r) / 2, (t + b) / 2};
        }
        return centre;
    };
    // Climbs at most 10 ancestors from the element under the point and returns the first anchor's
    // or area's href. This finds the link around an image, and gives <no link> when the chain ends
    // without one.
    auto hrefAt = [&](IHTMLDocument2* doc, POINT at) -> std::wstring {
        ComPtr<IHTMLElement> element;
        // A point outside the page, like x -5, gives a failure or no element, reported as <no
        // element>.
        if (FAILED(doc->elementFromPoint(at.x, at.y, element.Put())) || !element) {
            return L"<no element>";
        }
        for (int depth = 0; element && depth < 10; ++depth) {
            ComPtr<IHTMLAnchorElement> anchor;
            ComPtr<IHTMLAreaElement> area;
            BSTR href = nullptr;
            if (SUCCEEDED(element->QueryInterface(IID_IHTMLAnchorElement, anchor.PutVoid()))) {
                return Bstr(anchor->get_href(&href), &href);
            }
            if (SUCCEEDED(element->QueryInterface(IID_IHTMLAreaElement, area.PutVoid()))) {
                return Bstr(area->get_href(&href), &href);
            }
            ComPtr<IHTMLElement> parent;
            element->get_parentElement(parent.Put());
            element = std::move(parent);
        }
        return L"<no link>";
    };
    // The map image is 100 by 40, with area1 covering x 0 to 50 and area2 covering 50 to 100. Its
    // centre is at left+50, so 25 either side is left+25 in area1 and left+75 in area2.
    const POINT map = centreOf(document.Get(), L"map");
    struct Case {
        POINT at;
        std::wstring href;
    };
    // t.html is relative and comes back resolved against the page address. The point (600, 5) hits
    // an element with no link among its ancestors.
    const Case cases[] = {
        {centreOf(document.Get(), L"text"), server.WideUrl("/t.html")},
        {centreOf(document.Get(), L"img"), server.WideUrl("/pic.html")},
        {{map.x - 25, map.y}, server.WideUrl("/area1.html")},
        {{map.x + 25, map.y}, server.WideUrl("/area2.html")},
        {{600, 5}, L"<no link>"},
        {{-5, 5}, L"<no element>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hrefAt(document.Get(), c.at), c.href) << c.at.x << "," << c.at.y;
    }

    // The iframe element answers for its browser; its document is hit at
    // the point made relative to the iframe.
    const POINT frameCentre = centreOf(document.Get(), L"frame");
    ComPtr<IHTMLElement> frameElement;
    ASSERT_EQ(document->elementFromPoint(frameCentre.x, frameCentre.y, frameElement.Put()), S_OK);
    ComPtr<IWebBrowser2> frameBrowser;
    // The element at the iframe's centre answers IWebBrowser2 for the frame, and the frame's
    // document is reached through that browser.
    ASSERT_EQ(frameElement->QueryInterface(IID_IWebBrowser2, frameBrowser.PutVoid()), S_OK);
    ComPtr<IHTMLElement2> frameElement2;
    ASSERT_EQ(frameElement->QueryInterface(IID_IHTMLElement2, frameElement2.PutVoid()), S_OK);
    ComPtr<IHTMLRect> frameRect;
    ASSERT_EQ(frameElement2->getBoundingClientRect(frameRect.Put()), S_OK);
    LONG frameLeft = 0, frameTop = 0;
    frameRect->get_left(&frameLeft);
    frameRect->get_top(&frameTop);
    ComPtr<IDispatch> innerDispatch;
    ASSERT_EQ(frameBrowser->get_Document(innerDispatch.Put()), S_OK);
    ComPtr<IHTMLDocument2> inner;
    ASSERT_EQ(innerDispatch->QueryInterface(IID_IHTMLDocument2, inner.PutVoid()), S_OK);
    const POINT link = centreOf(inner.Get(), L"inner");
    EXPECT_EQ(hrefAt(inner.Get(), link), server.WideUrl("/deep.html"));
    // The same point in the page's coordinates is the iframe, not the link.
    EXPECT_EQ(hrefAt(document.Get(), {link.x + frameLeft, link.y + frameTop}), L"<no link>");
    // A plain element, the map image at its centre, does not answer IWebBrowser2.
    ComPtr<IHTMLElement> plain;
    ASSERT_EQ(document->elementFromPoint(map.x, map.y, plain.Put()), S_OK);
    ComPtr<IWebBrowser2> notAFrame;
    EXPECT_EQ(plain->QueryInterface(IID_IWebBrowser2, notAFrame.PutVoid()), E_NOINTERFACE);
}

// A handler stored in onscroll, counting its calls.
class ScrollHandler final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        *out = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ? this : nullptr;
        return *out != nullptr ? S_OK : E_NOINTERFACE;
    }
    // Reference counting does nothing because the handler lives on the test's stack. The test
    // clears onscroll before the handler goes out of scope, so the body no longer points at it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        // Counts calls whatever the arguments; each stands for one scroll event.
        ++calls;
        return S_OK;
    }
    int calls = 0;
};

// Each case loads the page again under different host settings. The iframe in a.html checks that
// only the top-level document asks the host. The last case repeats the plain flags to show the
// scroll bar returns once the host no longer asks for none.
TEST_F(StandinBrowser, EachTopLevelDocumentAsksTheHostForItsScrollBars) {
    PageServer server(
        Pages{{"/a.html", "<title>A</title><iframe src=/b.html></iframe>"}, {"/b.html", "b"}});
    Embed();
    Connect(server.WideUrl(""));
    struct Case {
        bool answer;
        DWORD flags;
        HRESULT inspected;
        bool scrollBar;
    };
    const DWORD plain = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_THEME;
    // Without a UI handler, the inspection reports S_FALSE with no flags and the view keeps its
    // vertical scroll bar; DOCHOSTUIFLAG_SCROLL_NO removes it.
    const Case cases[] = {
        {false, 0, S_FALSE, true},
        {true, plain, S_OK, true},
        {true, plain | DOCHOSTUIFLAG_SCROLL_NO, S_OK, false},
        {true, plain, S_OK, true},
    };
    size_t completes = 0;
    for (const Case& c : cases) {
        site->answerHostInfo = c.answer;
        site->hostFlags = c.flags;
        const int callsBefore = site->hostInfoCalls;
        ASSERT_EQ(Go(server.WideUrl("/a.html")), S_OK);
        ASSERT_TRUE(WaitForTopComplete(++completes));
        // Asked once a page: the frame's document does not ask.
        EXPECT_EQ(site->hostInfoCalls - callsBefore, c.answer ? 1 : 0);
        ComPtr<standin::IStandinInspect> inspect;
        ASSERT_EQ(Document()->QueryInterface(standin::kIidInspect, inspect.PutVoid()), S_OK);
        // Starts at 1 so that matching 0 in the first case shows the call really wrote the value.
        DWORD flags = 1;
        EXPECT_EQ(inspect->GetHostInfoFlags(&flags), c.inspected);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ((GetWindowLongW(view, GWL_STYLE) & WS_VSCROLL) != 0, c.scrollBar) << c.flags;
    }
}

// 100 line breaks make the page taller than the view. maxTop is the largest scrollTop:
// scrollHeight minus the view's client height, whose top is 0.
TEST_F(StandinBrowser, BodyScrollingFiresOnScrollWithinTheContent) {
    std::string tall = "<title>tall</title>";
    for (int i = 0; i < 100; ++i) {
        tall += "line<br>";
    }
    PageServer server(Pages{{"/tall.html", tall}});
    Embed();
    Connect(server.WideUrl(""));
    ASSERT_EQ(Go(server.WideUrl("/tall.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());
    ComPtr<IHTMLElement> body;
    ASSERT_EQ(Document()->get_body(body.Put()), S_OK);
    ComPtr<IHTMLElement2> body2;
    ASSERT_EQ(body->QueryInterface(IID_IHTMLElement2, body2.PutVoid()), S_OK);
    ScrollHandler handler;
    VARIANT value;
    value.vt = VT_DISPATCH;
    value.pdispVal = &handler;
    ASSERT_EQ(body2->put_onscroll(value), S_OK);
    LONG height = 0;
    ASSERT_EQ(body2->get_scrollHeight(&height), S_OK);
    RECT client;
    GetClientRect(view, &client);
    const LONG maxTop = height - client.bottom;
    ASSERT_GT(maxTop, 0);
    struct Case {
        LONG put;
        LONG read;
        int calls;
    };
    // The cases run in order against one handler count. Putting 100 scrolls once; 100 again
    // changes nothing and fires nothing; -5 clamps to 0; a huge value clamps to maxTop; and maxTop
    // again is no change, so the count ends at 3.
    const Case cases[] = {
        {100, 100, 1}, {100, 100, 1}, {-5, 0, 2}, {1000000, maxTop, 3}, {maxTop, maxTop, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(body2->put_scrollTop(c.put), S_OK);
        LONG top = -1;
        ASSERT_EQ(body2->get_scrollTop(&top), S_OK);
        EXPECT_EQ(top, c.read) << c.put;
        EXPECT_EQ(handler.calls, c.calls) << c.put;
    }
    // The active element is the body, as a scroll handler reads it.
    ComPtr<IHTMLElement> active;
    ASSERT_EQ(Document()->get_activeElement(active.Put()), S_OK);
    ComPtr<IHTMLElement2> active2;
    ASSERT_EQ(active->QueryInterface(IID_IHTMLElement2, active2.PutVoid()), S_OK);
    LONG top = -1;
    active2->get_scrollTop(&top);
    EXPECT_EQ(top, maxTop);
    VARIANT empty;
    VariantInit(&empty);
    // Cleared before handler leaves scope, since its AddRef and Release do not keep it alive.
    ASSERT_EQ(body2->put_onscroll(empty), S_OK);
}

// Returns -1 in all three counts when the object has no inspection interface, so a missing
// interface never looks like zero errors.
standin::ScriptErrorCounts ErrorsOf(IUnknown* object) {
    standin::ScriptErrorCounts counts{-1, -1, -1};
    ComPtr<standin::IStandinInspect> inspect;
    if (SUCCEEDED(object->QueryInterface(standin::kIidInspect, inspect.PutVoid()))) {
        inspect->GetScriptErrors(&counts);
    }
    return counts;
}

// Both the top page and its frame throw while loading, so each navigation produces two script
// errors.
const std::map<std::string, std::string> kErrorPages = {
    {"/errors.html",
     "<title>E</title><script>throw new Error('x')</script><iframe src=/ferr.html></iframe>"},
    {"/ferr.html", "<script>throw 1</script>"},
};

// The three cases show the order of handling. With no page handler and no host command target the
// error ends in a dialog. A host answering OLECMDID_SHOWSCRIPTERROR lets the script continue. An
// injected onerror that returns true handles it in the page. Counts are read from the top-level
// document.
TEST_F(StandinBrowser, ScriptErrorsGoToTheWindowHandlerThenTheHostThenADialog) {
    PageServer server(kErrorPages);
    Embed();
    Connect(server.WideUrl(""));
    const std::wstring handler =
        L"function fnOnError(msg,url,lineno){return true;}window.onerror=fnOnError;";
    struct Case {
        bool inject;
        bool hostAnswers;
        standin::ScriptErrorCounts top;
    };
    const Case cases[] = {
        {false, false, {0, 0, 1}},
        {false, true, {0, 1, 0}},
        {true, false, {1, 0, 0}},
    };
    size_t completes = 0;
    for (const Case& c : cases) {
        site->answerScriptErrors = c.hostAnswers;
        const int execsBefore = site->execs;
        // The handler goes in at NavigateComplete2, before the page runs.
        log->hook = [&](DISPID id, DISPPARAMS* p) {
            // Injects into the top page and the frame alike, taking the document from the browser
            // passed in a[1].
            if (id != DISPID_NAVIGATECOMPLETE2 || !c.inject) {
                return;
            }
            ComPtr<IWebBrowser2> source;
            ComPtr<IDispatch> dispatch;
            ComPtr<IHTMLDocument2> document;
            ComPtr<IHTMLWindow2> window;
            ASSERT_EQ(p->rgvarg[1].pdispVal->QueryInterface(IID_IWebBrowser2, source.PutVoid()),
                      S_OK);
            ASSERT_EQ(source->get_Document(dispatch.Put()), S_OK);
            ASSERT_EQ(dispatch->QueryInterface(IID_IHTMLDocument2, document.PutVoid()), S_OK);
            ASSERT_EQ(document->get_parentWindow(window.Put()), S_OK);
            // execScript with the language name JavaScript installs the handler in the page's
            // window before the page's own script throws.
            BSTR code = SysAllocString(handler.c_str());
            BSTR language = SysAllocString(L"JavaScript");
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(window->execScript(code, language, &result), S_OK);
            VariantClear(&result);
            SysFreeString(code);
            SysFreeString(language);
        };
        ASSERT_EQ(Go(server.WideUrl("/errors.html")), S_OK);
        ASSERT_TRUE(WaitForTopComplete(++completes));
        const ComPtr<IHTMLDocument2> document = Document();
        const standin::ScriptErrorCounts counts = ErrorsOf(document.Get());
        EXPECT_EQ(counts.handledByPage, c.top.handledByPage);
        EXPECT_EQ(counts.continuedByHost, c.top.continuedByHost);
        EXPECT_EQ(counts.dialogs, c.top.dialogs);
        // The frame's error goes the same way as the top level's.
        EXPECT_EQ(site->execs - execsBefore, c.hostAnswers ? 2 : 0);
        ComPtr<IHTMLWindow2> window;
        ASSERT_EQ(document->get_parentWindow(window.Put()), S_OK);
        // The test expects ExecutedScripts on the top window to give the injected handler followed
        // by a newline when it was injected, and an empty string otherwise.
        EXPECT_EQ(ExecutedScripts(window.Get()), c.inject ? handler + L"\n" : L"");
    }
}

TEST_F(StandinBrowser, FramesOfAnotherSiteRefuseTheirDocument) {
    // The page names its frames by host: 127.0.0.1 for its own site,
    // localhost for another one.
    PageServer server(Pages{{"/same.html", "<title>same</title>"}, {"/other.html", "other"}});
    // The second frame's address names the same server under localhost, so the outer page is set
    // only after the server exists.
    const std::wstring other = server.WideUrl("/other.html", "localhost");
    server.Set("/outer.html", "<iframe src=/same.html></iframe><iframe src=\"" +
                                  std::string(other.begin(), other.end()) + "\"></iframe>");
    Connect(L"");
    ASSERT_EQ(Go(server.WideUrl("/outer.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());
    ComPtr<IHTMLFramesCollection2> frames;
    ASSERT_EQ(Document()->get_frames(frames.Put()), S_OK);
    LONG length = 0;
    ASSERT_EQ(frames->get_length(&length), S_OK);
    ASSERT_EQ(length, 2);
    struct Case {
        LONG index;
        HRESULT expected;
    };
    // Frame 0 is on the page's own host and gives its document. Frame 1, under the other name,
    // refuses with E_ACCESSDENIED and leaves the pointer null, although its window is still
    // reachable.
    for (const Case& c : {Case{0, S_OK}, Case{1, E_ACCESSDENIED}}) {
        VARIANT index, item;
        index.vt = VT_I4;
        index.lVal = c.index;
        ASSERT_EQ(frames->item(&index, &item), S_OK);
        ASSERT_EQ(item.vt, VT_DISPATCH);
        ComPtr<IHTMLWindow2> window;
        ASSERT_EQ(item.pdispVal->QueryInterface(IID_IHTMLWindow2, window.PutVoid()), S_OK);
        VariantClear(&item);
        ComPtr<IHTMLDocument2> document;
        EXPECT_EQ(window->get_document(document.Put()), c.expected) << c.index;
        EXPECT_EQ(static_cast<bool>(document), c.expected == S_OK);
    }
    VARIANT beyond, item;
    beyond.vt = VT_I4;
    beyond.lVal = 2;
    // Index 2 is past the two frames and fails with E_INVALIDARG, unlike the element collection,
    // which answered past the end with S_OK and a null pointer.
    EXPECT_EQ(frames->item(&beyond, &item), E_INVALIDARG);
}

// Each page must still reach top-level DocumentComplete, with LocationName falling back to the
// address when there is no title. The pages are an unterminated title, 20000 unclosed div and span
// pairs, a link of 2 << 20 (2097152) characters, a body with zero bytes, a page the server does
// not have, and a page that frames itself.
TEST_F(StandinBrowser, HostilePagesStillComplete) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) {
        deep += "<div><span>";
    }
    std::string selfFrames = "<iframe src=/self.html></iframe>";
    // The string constructor with an explicit length of 9 keeps the embedded zero bytes in the
    // binary page's body.
    const std::map<std::string, std::string> pages = {
        {"/truncated.html", "<html><head><title>Cut</ti"},
        {"/untitled.html", "<p>no title here</p>"},
        {"/deep.html", deep},
        {"/huge.html", "<title>H</title><a href=\"" + std::string(2 << 20, 'q') + "\">x</a>"},
        {"/binary.html", std::string("\0\xff\xfe<\0a\x01>\x80", 9)},
        {"/self.html", selfFrames},
    };
    PageServer server(pages);
    Connect(server.WideUrl(""));
    struct Case {
        const char* path;
        std::wstring name;  // LocationName afterwards
    };
    // An unterminated title keeps the raw text to the end of the input as the name; the unknown
    // page fires one NavigateError.
    const Case cases[] = {
        {"/truncated.html", L"Cut</ti"},
        {"/untitled.html", server.WideUrl("/untitled.html")},
        {"/deep.html", server.WideUrl("/deep.html")},
        {"/huge.html", L"H"},
        {"/binary.html", server.WideUrl("/binary.html")},
        {"/missing.html", server.WideUrl("/missing.html")},  // the error page shows nothing
        {"/self.html", server.WideUrl("/self.html")},
    };
    size_t completes = 0;
    // Each case fires one top-level BeforeNavigate2, and only the self-framing page has frames, so
    // the before count minus the seven cases is its nested loads, expected to be 8.
    for (const Case& c : cases) {
        ASSERT_EQ(Go(server.WideUrl(c.path)), S_OK);
        ASSERT_TRUE(WaitForTopComplete(++completes)) << c.path;
        EXPECT_EQ(BrowserText(&IWebBrowser2::get_LocationName, browser.Get()), c.name) << c.path;
    }
    // The missing page reported its status first.
    EXPECT_EQ(log->Count("error"), 1u);
    // A page that frames itself stops at the nesting limit.
    EXPECT_EQ(log->Count("before") - std::size(cases), 8u);
    // Navigate2 without an address is refused.
    VARIANT empty;
    // A VT_EMPTY address and a null pointer are both refused with E_INVALIDARG.
    VariantInit(&empty);
    EXPECT_EQ(browser->Navigate2(&empty, &empty, &empty, &empty, &empty), E_INVALIDARG);
    EXPECT_EQ(browser->Navigate2(nullptr, &empty, &empty, &empty, &empty), E_INVALIDARG);
}

// Keeps the first frame browser seen at DocumentComplete (f1), then navigates the top level away
// so that frame's page is gone. The kept browser must then fail navigation calls with E_FAIL. It
// still returns a document, but that document's window gives no document back.
TEST_F(StandinBrowser, AFrameBrowserKeptPastItsPageFailsQuietly) {
    PageServer server(kFramePages);
    Connect(server.WideUrl(""));
    ComPtr<IWebBrowser2> kept;
    log->hook = [&](DISPID id, DISPPARAMS* p) {
        // The !kept test stops after the first frame, so later frames do not replace it.
        if (id == DISPID_DOCUMENTCOMPLETE && p->rgvarg[1].pdispVal != browser.Get() && !kept) {
            p->rgvarg[1].pdispVal->QueryInterface(IID_IWebBrowser2, kept.PutVoid());
        }
    };
    ASSERT_EQ(Go(server.WideUrl("/top.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete(1));
    ASSERT_TRUE(kept);
    log->hook = nullptr;
    ASSERT_EQ(Go(server.WideUrl("/f1.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete(2));
    ComPtr<IDispatch> parent;
    EXPECT_EQ(kept->get_Parent(parent.Put()), E_FAIL);
    EXPECT_EQ(kept->GoBack(), E_FAIL);
    VARIANT address;
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(server.WideUrl("/f3.html").c_str());
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(kept->Navigate2(&address, &empty, &empty, &empty, &empty), E_FAIL);
    VariantClear(&address);
    ComPtr<IDispatch> document;
    ASSERT_EQ(kept->get_Document(document.Put()), S_OK);
    ComPtr<IHTMLDocument2> html;
    ASSERT_EQ(document->QueryInterface(IID_IHTMLDocument2, html.PutVoid()), S_OK);
    ComPtr<IHTMLWindow2> window;
    ASSERT_EQ(html->get_parentWindow(window.Put()), S_OK);
    ComPtr<IHTMLDocument2> again;
    EXPECT_EQ(window->get_document(again.Put()), E_FAIL);
}

// ---- across processes ------------------------------------------------------

// Reads the marshalled browser from the file named in the environment,
// calls it through the proxy and compares its address with the one given.
KTS_CHILD_MODE(StandinUnmarshal) {
    // Exit codes tell the parent what went wrong: 2 when the file is empty or COM does not start,
    // 3 when unmarshalling fails, 4 when the proxy gives another address or a state other than
    // complete, and 0 on success.
    wchar_t path[MAX_PATH] = {};
    wchar_t expected[2048] = {};
    GetEnvironmentVariableW(L"KTS_STANDIN_STREAM", path, MAX_PATH);
    GetEnvironmentVariableW(L"KTS_STANDIN_URL", expected, 2048);
    const std::string bytes = kts::test::ReadWholeFile(path);
    // An apartment-threaded COM start is needed before unmarshalling. Calls through the proxy then
    // go to the parent process, whose apartment must be pumping messages.
    if (bytes.empty() || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return 2;
    }
    int result = 3;
    {
        // The inner block releases the proxy and stream before CoUninitialize, which they must not
        // outlive.
        ComPtr<IStream> stream;
        *stream.Put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                          static_cast<UINT>(bytes.size()));
        // SHCreateMemStream copies the bytes into a new stream whose reference goes straight into
        // stream. It can return null, which the check below covers.
        ComPtr<IWebBrowser2> browser;
        if (stream &&
            SUCCEEDED(CoUnmarshalInterface(stream.Get(), IID_IWebBrowser2, browser.PutVoid()))) {
            BSTR url = nullptr;
            READYSTATE state = READYSTATE_UNINITIALIZED;
            const bool same = SUCCEEDED(browser->get_LocationURL(&url)) && url != nullptr &&
                              std::wstring(url) == expected &&
                              SUCCEEDED(browser->get_ReadyState(&state)) &&
                              state == READYSTATE_COMPLETE;
            SysFreeString(url);
            result = same ? 0 : 4;
        }
    }
    CoUninitialize();
    return result;
}

// Marshals the browser into a stream, writes the bytes to a file, and starts a child process that
// unmarshals it and reads the address and ready state through the proxy.
TEST_F(StandinBrowser, IWebBrowser2IsCalledFromAnotherProcessThroughTheTypeLibraryMarshaller) {
    PageServer server(Pages{{"/a.html", "<title>A</title>"}});
    Connect(server.WideUrl(""));
    ASSERT_EQ(Go(server.WideUrl("/a.html")), S_OK);
    ASSERT_TRUE(WaitForTopComplete());
    UINT count = 0;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(browser->QueryInterface(IID_IDispatch, dispatch.PutVoid()), S_OK);
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    // The control must report type information, which comes from its registered type library; the
    // cross-process calls rely on it.
    ASSERT_EQ(count, 1u) << "the SHDocVw type library is not registered in the prefix";

    kts::test::TempFolder folder(L"standin");
    ComPtr<IStream> stream;
    // The HGLOBAL stream frees its memory on release. MSHCTX_LOCAL with MSHLFLAGS_NORMAL gives
    // data for one unmarshal in another process on this machine.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()), S_OK);
    ASSERT_EQ(CoMarshalInterface(stream.Get(), IID_IWebBrowser2, browser.Get(), MSHCTX_LOCAL,
                                 nullptr, MSHLFLAGS_NORMAL),
              S_OK);
    HGLOBAL memory = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &memory), S_OK);
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    // The stream's size, not the HGLOBAL's, bounds the copy, since the global block can be larger
    // than what was written.
    const std::string bytes(static_cast<const char*>(GlobalLock(memory)),
                            static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    const std::wstring file = folder / L"browser.bin";
    ASSERT_TRUE(kts::test::WriteTextFile(file, bytes));
    // The child reads the file name and the expected address from the environment it inherits, so
    // both are set before it starts.
    SetEnvironmentVariableW(L"KTS_STANDIN_STREAM", file.c_str());
    SetEnvironmentVariableW(L"KTS_STANDIN_URL", server.WideUrl("/a.html").c_str());
    const kts::test::Process child = kts::test::StartChildMode(L"StandinUnmarshal");
    ASSERT_TRUE(child.handle);
    // This apartment serves the child's calls while it waits.
    ASSERT_TRUE(kts::test::PumpUntil(
        [&] { return WaitForSingleObject(child.handle.Get(), 0) == WAIT_OBJECT_0; }, 30000));
    // The pump above waits up to 30000 ms for the child to exit; its exit code must then be 0, the
    // child's success.
    EXPECT_EQ(kts::test::WaitForExit(child, 1000), 0u);
    SetEnvironmentVariableW(L"KTS_STANDIN_STREAM", nullptr);
    SetEnvironmentVariableW(L"KTS_STANDIN_URL", nullptr);
    // The marshalled reference goes back from the stream.
    LARGE_INTEGER start = {};
    // Marshalling left the position at the end of the stream, and CoReleaseMarshalData reads from
    // the current position, so the stream is rewound first.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    CoReleaseMarshalData(stream.Get());
}

}  // namespace

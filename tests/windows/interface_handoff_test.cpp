// Handing a page's COM object to another thread and to another process:
// the page command HTMLWND_GET_BROWSER, MarshalToProcess's section, and the
// requester GetPageInterface. The page's object here is a small IDispatch of
// our own, which standard marshalling carries without a type library of
// ours; the browser goes through the same code with IID_IWebBrowser2.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/win_handles.h"
#include "ipc/interface_handoff.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "ipc/payload.h"
#include "ipc/senders.h"
#include "tests/windows/test_support.h"

namespace {

using kts::ComPtr;
using kts::ScopedHandle;
using kts::ScopedMappedView;

constexpr DISPID kDispidThreadId = 1;
constexpr DISPID kDispidProcessId = 2;
// Asks a test window to run a request on its own thread; lParam: the page.
constexpr UINT kRequestHere = WM_APP + 1;

// An IDispatch whose Invoke answers the thread and process it runs in, and
// whose reference count can be watched from other threads.
class ThreadReportingObject final : public IDispatch {
public:
    LONG Refs() const { return refs_.load(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        if (result == nullptr || (id != kDispidThreadId && id != kDispidProcessId)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal =
            static_cast<LONG>(id == kDispidThreadId ? GetCurrentThreadId() : GetCurrentProcessId());
        return S_OK;
    }

private:
    std::atomic<LONG> refs_{1};
};

// Calls a DISPID of the test object; 0 on failure.
DWORD AskObject(IDispatch* object, DISPID id) {
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                              nullptr, nullptr)) ||
        result.vt != VT_I4) {
        return 0;
    }
    return static_cast<DWORD>(result.lVal);
}

// A number that a test process passes on in its environment; 0 without.
DWORD EnvironmentNumber(const wchar_t* name) {
    wchar_t text[32] = {};
    GetEnvironmentVariableW(name, text, 32);
    return static_cast<DWORD>(wcstoul(text, nullptr, 10));
}

using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

// A thread in its own single-threaded apartment with one window and a
// message loop; `handler` sees every message of the window first.
class WindowThread {
public:
    explicit WindowThread(Handler handler) : handler_(std::move(handler)) {
        ready_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this] { Run(); });
        WaitForSingleObject(ready_.Get(), 10000);
    }
    ~WindowThread() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND Window() const { return window_; }
    DWORD ThreadId() const { return threadId_; }

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            const auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WindowThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        LRESULT result = 0;
        if (self != nullptr && self->handler_(hwnd, msg, wp, lp, &result)) {
            return result;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    void Run() {
        threadId_ = GetCurrentThreadId();
        OleInitialize(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KtsHandoffTestWindow";
        RegisterClassW(&wc);  // fails harmlessly once registered
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  wc.hInstance, this);
        MSG msg{};
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here
        SetEvent(ready_.Get());
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DestroyWindow(window_);
        OleUninitialize();
    }

    Handler handler_;
    ScopedHandle ready_;  // owned: set once the window exists
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

// Runs `body` on a new thread in its own single-threaded apartment.
void InApartment(const std::function<void()>& body) {
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        body();
        CoUninitialize();
    }).join();
}

// The handles a process holds (this one by default). Wine 8 answers
// GetProcessHandleCount with 0, so under Wine they are counted in the
// system's handle list instead.
DWORD HandleCount(DWORD processId = GetCurrentProcessId()) {
    DWORD count = 0;
    const ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (process && GetProcessHandleCount(process.Get(), &count) && count != 0) {
        return count;
    }
    struct HandleEntry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    constexpr ULONG kSystemHandleInformation = 16;
    std::vector<unsigned char> buffer(1 << 16);
    ULONG needed = 0;
    while (query != nullptr && query(kSystemHandleInformation, buffer.data(),
                                     static_cast<ULONG>(buffer.size()), &needed) != 0) {
        if (buffer.size() >= (1u << 28)) {
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
    ULONG entries = 0;
    std::memcpy(&entries, buffer.data(), sizeof(entries));
    const auto* first = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
    for (ULONG i = 0; i < entries; ++i) {
        count += first[i].ownerPid == processId ? 1 : 0;
    }
    return count;
}

bool IsOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// A page that hands out its object, and an IPC window on another thread
// that hands out that page for WM_IPC_NEW_PAGE; both record what they got.
class HandoffTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(kts::PageCommandMessage(), 0u);
        object_ = new ThreadReportingObject();
        page_ = std::make_unique<WindowThread>([this](HWND window, UINT msg, WPARAM wp, LPARAM lp,
                                                      LRESULT* result) {
            if (msg == kts::PageCommandMessage()) {
                commands_.push_back({wp, lp});
                const auto command = kts::PageCommandOf(wp);
                *result = command == kts::HTMLWND_GET_BROWSER
                              ? kts::AnswerInterfaceRequest(window, pageObject_, IID_IDispatch, lp)
                              : 0;
                return true;
            }
            return RunRequestHere(msg, wp, lp, result);
        });
        ipc_ = std::make_unique<WindowThread>(
            [this](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
                if (msg == kts::WM_IPC_NEW_PAGE) {
                    newPageRequests_.push_back(static_cast<DWORD>(wp));
                    *result = reinterpret_cast<LRESULT>(newPageAnswer_);
                    return true;
                }
                return RunRequestHere(msg, wp, lp, result);
            });
        newPageAnswer_ = page_->Window();
        ASSERT_NE(page_->Window(), nullptr);
        ASSERT_NE(ipc_->Window(), nullptr);
    }
    void TearDown() override {
        ipc_.reset();
        page_.reset();
        if (object_ != nullptr) {
            object_->Release();
        }
    }

    // kRequestHere: GetPageInterface (wParam 0) or GetPageBrowser (wParam 1)
    // on this window's thread; the result is the HRESULT, and the object's
    // answer lands in requestThread_.
    bool RunRequestHere(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
        if (msg != kRequestHere) {
            return false;
        }
        const auto page = reinterpret_cast<HWND>(lp);
        if (wp == 1) {
            ComPtr<IWebBrowser2> browser;
            *result = kts::GetPageBrowser(ipc_->Window(), page, nullptr, browser.Put());
            return true;
        }
        ComPtr<IDispatch> got;
        *result =
            kts::GetPageInterface(ipc_->Window(), page, IID_IDispatch, nullptr, got.PutVoid());
        if (got) {
            requestThread_ = AskObject(got.Get(), kDispidThreadId);
        }
        return true;
    }

    // The page's section for a requester, announced and asked for as this
    // process would: for this process the announcement keeps the answer.
    HANDLE AskForSection(DWORD processId) {
        kts::AnnouncedRequest announced(page_->Window(), processId);
        const LRESULT answer = kts::SendGetBrowser(page_->Window(), processId);
        const LRESULT kept = announced.Take();
        return reinterpret_cast<HANDLE>(processId == GetCurrentProcessId() ? kept : answer);
    }

    // One section asked for and unmarshalled before anything is counted:
    // COM makes what it needs on its first use.
    void WarmUp() {
        ScopedHandle section(AskForSection(GetCurrentProcessId()));
        ASSERT_TRUE(section);
        InApartment([&] {
            ComPtr<IDispatch> got;
            EXPECT_EQ(kts::UnmarshalFromSection(section.Take(), IID_IDispatch, got.PutVoid()),
                      S_OK);
        });
        ASSERT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000));
    }

    ThreadReportingObject* object_ = nullptr;
    IDispatch* pageObject_ = nullptr;  // what the page hands out; set per test
    HWND newPageAnswer_ = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> commands_;  // page thread only, read after
    std::vector<DWORD> newPageRequests_;               // IPC thread only, read after
    std::atomic<DWORD> requestThread_{0};
    std::unique_ptr<WindowThread> page_;
    std::unique_ptr<WindowThread> ipc_;
};

TEST(PageCommandMessage, SameValueOnEveryThread) {
    const UINT expected = RegisterWindowMessageW(L"QVB.WM_IPC_HTMLWND_COMMAND");
    ASSERT_NE(expected, 0u);
    std::vector<UINT> seen(4, 0);
    std::vector<std::thread> threads;
    for (UINT& value : seen) {
        threads.emplace_back([&value] { value = kts::PageCommandMessage(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (UINT value : seen) {
        EXPECT_EQ(value, expected);
    }
}

TEST_F(HandoffTest, InProcessStreamUsedFromAnotherThread) {
    pageObject_ = object_;
    HWND used = nullptr;
    DWORD calledOn = 0;
    HRESULT hr = E_UNEXPECTED;
    InApartment([&] {
        ComPtr<IDispatch> got;
        hr = kts::GetPageInterface(ipc_->Window(), page_->Window(), IID_IDispatch, &used,
                                   got.PutVoid());
        if (got) {
            calledOn = AskObject(got.Get(), kDispidThreadId);
        }
    });
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(used, page_->Window());
    // The call went through a proxy into the page's apartment.
    EXPECT_EQ(calledOn, page_->ThreadId());
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_EQ(commands_[0].first, 0u);
    EXPECT_EQ(commands_[0].second, 0);  // the in-process way sends no process id
    EXPECT_TRUE(newPageRequests_.empty());
    EXPECT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000))
        << object_->Refs();
}

TEST_F(HandoffTest, WithoutPageTheIpcWindowOpensOne) {
    pageObject_ = object_;
    HWND used = nullptr;
    HRESULT hr = E_UNEXPECTED;
    InApartment([&] {
        ComPtr<IDispatch> got;
        hr = kts::GetPageInterface(ipc_->Window(), nullptr, IID_IDispatch, &used, got.PutVoid());
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(used, page_->Window());
    ASSERT_EQ(newPageRequests_.size(), 1u);
    EXPECT_EQ(newPageRequests_[0], GetCurrentProcessId());
}

TEST_F(HandoffTest, FailuresAnswerEFailAndHandBackNothing) {
    struct Case {
        const char* name;
        bool pageHasObject;
        HWND newPage;     // the IPC window's answer to WM_IPC_NEW_PAGE
        bool givePage;    // whether the requester names the page
        size_t commands;  // page commands that reach the page
    };
    const Case cases[] = {
        {"page without object", false, nullptr, true, 1},
        {"IPC window opens no page", true, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        commands_.clear();
        pageObject_ = c.pageHasObject ? object_ : nullptr;
        newPageAnswer_ = c.newPage;
        HWND used = nullptr;
        HRESULT hr = S_OK;
        void* got = reinterpret_cast<void*>(1);
        InApartment([&] {
            hr = kts::GetPageInterface(ipc_->Window(), c.givePage ? page_->Window() : nullptr,
                                       IID_IDispatch, &used, &got);
        });
        EXPECT_EQ(hr, E_FAIL) << c.name;
        EXPECT_EQ(used, nullptr) << c.name;
        EXPECT_EQ(got, nullptr) << c.name;
        EXPECT_EQ(commands_.size(), c.commands) << c.name;
    }
    // No IPC window: nothing to tell this process from another, nothing sent.
    commands_.clear();
    HRESULT hr = S_OK;
    InApartment([&] {
        ComPtr<IDispatch> got;
        hr = kts::GetPageInterface(nullptr, page_->Window(), IID_IDispatch, nullptr, got.PutVoid());
    });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_TRUE(commands_.empty());
    EXPECT_EQ(object_->Refs(), 1);
}

TEST_F(HandoffTest, RefusedOnTheIpcWindowsThreadBeforeSending) {
    pageObject_ = object_;
    const auto hr = static_cast<HRESULT>(
        SendMessageW(ipc_->Window(), kRequestHere, 0, reinterpret_cast<LPARAM>(page_->Window())));
    EXPECT_EQ(hr, E_FAIL);
    const auto hrNoPage = static_cast<HRESULT>(SendMessageW(ipc_->Window(), kRequestHere, 0, 0));
    EXPECT_EQ(hrNoPage, E_FAIL);
    // The browser's requester is the same code.
    const auto hrBrowser = static_cast<HRESULT>(
        SendMessageW(ipc_->Window(), kRequestHere, 1, reinterpret_cast<LPARAM>(page_->Window())));
    EXPECT_EQ(hrBrowser, E_FAIL);
    EXPECT_TRUE(commands_.empty());
    EXPECT_TRUE(newPageRequests_.empty());
}

TEST_F(HandoffTest, PageThreadUsesTheInProcessWay) {
    pageObject_ = object_;
    const auto hr = static_cast<HRESULT>(
        SendMessageW(page_->Window(), kRequestHere, 0, reinterpret_cast<LPARAM>(page_->Window())));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(requestThread_.load(), page_->ThreadId());
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_EQ(commands_[0].second, 0);
    EXPECT_EQ(object_->Refs(), 1);
}

TEST_F(HandoffTest, SectionLayoutAndHandles) {
    pageObject_ = object_;
    ASSERT_NO_FATAL_FAILURE(WarmUp());

    const DWORD before = HandleCount();
    ASSERT_GT(before, 0u);
    ScopedHandle section(AskForSection(GetCurrentProcessId()));
    ASSERT_TRUE(section);
    // Only the requester's copy of the section is left open.
    EXPECT_EQ(HandleCount(), before + 1);
    {
        ScopedMappedView view(MapViewOfFile(section.Get(), FILE_MAP_READ, 0, 0, 0));
        ASSERT_TRUE(view);
        MEMORY_BASIC_INFORMATION region{};
        ASSERT_EQ(VirtualQuery(view.Get(), &region, sizeof(region)), sizeof(region));
        const auto* bytes = static_cast<const unsigned char*>(view.Get());
        uint32_t n = 0;
        std::memcpy(&n, bytes, 4);
        EXPECT_GT(n, 16u);
        EXPECT_LE(n + 4, region.RegionSize);
        // The packet at offset 4 is an OBJREF: it starts with "MEOW".
        EXPECT_EQ(std::memcmp(bytes + 4, "MEOW", 4), 0);
    }
    HRESULT hr = E_UNEXPECTED;
    DWORD calledOn = 0;
    InApartment([&] {
        ComPtr<IDispatch> got;
        hr = kts::UnmarshalFromSection(section.Take(), IID_IDispatch, got.PutVoid());
        if (got) {
            calledOn = AskObject(got.Get(), kDispidThreadId);
        }
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(calledOn, page_->ThreadId());
    EXPECT_EQ(HandleCount(), before);
    EXPECT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000))
        << object_->Refs();
}

TEST_F(HandoffTest, ProcessThatDoesNotExistGetsNothingAndLeavesNothing) {
    pageObject_ = object_;
    ASSERT_NO_FATAL_FAILURE(WarmUp());

    // Process ids are multiples of 4; this one is far above any in use.
    const DWORD missing = 0x7FFFFFF0;
    ASSERT_EQ(ScopedHandle(OpenProcess(PROCESS_DUP_HANDLE, FALSE, missing)).Get(), nullptr);
    const DWORD before = HandleCount();
    ASSERT_GT(before, 0u);
    EXPECT_EQ(AskForSection(missing), nullptr);
    EXPECT_EQ(HandleCount(), before);
    // The packet's references were given back at once.
    EXPECT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000))
        << object_->Refs();
    EXPECT_EQ(kts::MarshalToProcess(nullptr, IID_IDispatch, GetCurrentProcessId()), nullptr);
}

// An announcement answers one request, and for a requester of this process
// it keeps the answer, whoever's message got it: a request from elsewhere
// that arrives first (here sent first) gets a value that means nothing to
// it, the requester's own then gets 0, and the requester still takes the
// answer. Taken, it gives a working proxy; never taken, the announcement
// gives its references and its handle back.
TEST_F(HandoffTest, AnAnnouncementAnswersOnceAndKeepsItsAnswer) {
    pageObject_ = object_;
    ASSERT_NO_FATAL_FAILURE(WarmUp());
    struct Case {
        const char* name;
        DWORD requester;  // 0: a stream; this process's id: a section
        bool taken;
    };
    const Case cases[] = {
        {"stream, taken", 0, true},
        {"stream, never taken", 0, false},
        {"section, taken", GetCurrentProcessId(), true},
        {"section, never taken", GetCurrentProcessId(), false},
    };
    for (const Case& c : cases) {
        const DWORD before = HandleCount();
        EXPECT_EQ(kts::SendGetBrowser(page_->Window(), c.requester), 0)
            << c.name << ": unannounced";
        DWORD calledOn = 0;
        InApartment([&] {
            kts::AnnouncedRequest announced(page_->Window(), c.requester);
            const LRESULT first = kts::SendGetBrowser(page_->Window(), c.requester);
            EXPECT_NE(first, 0) << c.name;
            EXPECT_EQ(kts::SendGetBrowser(page_->Window(), c.requester), 0) << c.name;
            if (!c.taken) {
                return;
            }
            const LRESULT kept = announced.Take();
            EXPECT_EQ(kept, first) << c.name;
            EXPECT_EQ(announced.Take(), 0) << c.name << ": taken once";
            ComPtr<IDispatch> got;
            const HRESULT hr =
                c.requester == 0 ? CoGetInterfaceAndReleaseStream(reinterpret_cast<IStream*>(kept),
                                                                  IID_IDispatch, got.PutVoid())
                                 : kts::UnmarshalFromSection(reinterpret_cast<HANDLE>(kept),
                                                             IID_IDispatch, got.PutVoid());
            EXPECT_EQ(hr, S_OK) << c.name;
            if (got) {
                calledOn = AskObject(got.Get(), kDispidThreadId);
            }
        });
        if (c.taken) {
            EXPECT_EQ(calledOn, page_->ThreadId()) << c.name;
        }
        EXPECT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000))
            << c.name << ": " << object_->Refs() << " references left";
        EXPECT_EQ(HandleCount(), before) << c.name;
    }
}

// A hostile process that knows the page sends HTMLWND_GET_BROWSER naming
// nobody (0), the page's process, the owner's (a process standing for the
// launcher) and its own, kHostileRequests times each, while a thread of the
// page's process asks for the object again and again. No process id gets an
// answer, nothing is left in either process, no reference stays on the
// object, and every request of the page's own process gets its answer.
constexpr int kHostileRequests = 10000;
constexpr int kWarmUpRequests = 10;

KTS_CHILD_MODE(handoff_hostile) {
    const auto page =
        reinterpret_cast<HWND>(static_cast<uintptr_t>(EnvironmentNumber(L"KTS_HANDOFF_PAGE")));
    const DWORD named[] = {EnvironmentNumber(L"KTS_HANDOFF_PAGE_PROCESS"),
                           EnvironmentNumber(L"KTS_HANDOFF_OWNER"), GetCurrentProcessId()};
    int answeredWithoutProcess = 0;
    for (int i = 0; i < kHostileRequests; ++i) {
        answeredWithoutProcess += kts::SendGetBrowser(page, 0) != 0 ? 1 : 0;
    }
    int answered = 0;
    for (const DWORD processId : named) {
        for (int i = 0; i < kHostileRequests; ++i) {
            answered += kts::SendGetBrowser(page, processId) != 0 ? 1 : 0;
        }
    }
    std::printf(
        "hostile: %d requests naming a process, %d answered; %d naming none, %d answered "
        "with another request's value\n",
        3 * kHostileRequests, answered, kHostileRequests, answeredWithoutProcess);
    return answered;
}

// Stands for the launcher: a process that exists until the test is done.
// It says when it has started by setting the test's "ready" event.
std::wstring IdleEventName(const wchar_t* what, DWORD testProcessId) {
    return L"kts-handoff-idle-" + std::wstring(what) + L"-" + std::to_wstring(testProcessId);
}

KTS_CHILD_MODE(handoff_idle) {
    const DWORD test = EnvironmentNumber(L"KTS_HANDOFF_PAGE_PROCESS");
    const ScopedHandle done(OpenEventW(SYNCHRONIZE, FALSE, IdleEventName(L"done", test).c_str()));
    const ScopedHandle ready(
        OpenEventW(EVENT_MODIFY_STATE, FALSE, IdleEventName(L"ready", test).c_str()));
    return done && ready && SetEvent(ready.Get()) &&
                   WaitForSingleObject(done.Get(), 300000) == WAIT_OBJECT_0
               ? 0
               : 1;
}

TEST_F(HandoffTest, HostileRequestsGetNothingAndLeaveNothing) {
    kts::test::SetTestTimeLimit(600);
    pageObject_ = object_;
    const ScopedHandle idleDone(
        CreateEventW(nullptr, TRUE, FALSE, IdleEventName(L"done", GetCurrentProcessId()).c_str()));
    const ScopedHandle idleReady(
        CreateEventW(nullptr, TRUE, FALSE, IdleEventName(L"ready", GetCurrentProcessId()).c_str()));
    SetEnvironmentVariableW(L"KTS_HANDOFF_PAGE_PROCESS",
                            std::to_wstring(GetCurrentProcessId()).c_str());
    kts::test::Process owner = kts::test::StartChildMode(L"handoff_idle");
    ASSERT_TRUE(owner.handle);
    ASSERT_EQ(WaitForSingleObject(idleReady.Get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    SetEnvironmentVariableW(L"KTS_HANDOFF_OWNER", std::to_wstring(owner.id).c_str());
    SetEnvironmentVariableW(L"KTS_HANDOFF_PAGE",
                            std::to_wstring(reinterpret_cast<uintptr_t>(page_->Window())).c_str());

    // The page's own requester: one request to warm up, then it waits while
    // the handles are counted, and asks again and again during the flood.
    const ScopedHandle warm(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const ScopedHandle looped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const ScopedHandle end(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::thread requester([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        bool first = true;
        do {
            ComPtr<IDispatch> got;
            ++asked;
            if (SUCCEEDED(kts::GetPageInterface(ipc_->Window(), page_->Window(), IID_IDispatch,
                                                nullptr, got.PutVoid())) &&
                AskObject(got.Get(), kDispidThreadId) == page_->ThreadId()) {
                ++answered;
            }
            // A few requests first, so that what COM makes on first use is
            // there before the count.
            if (first && asked >= kWarmUpRequests) {
                first = false;
                got.Reset();
                SetEvent(warm.Get());
                WaitForSingleObject(go.Get(), 300000);
            }
        } while (!stop);
        SetEvent(looped.Get());
        WaitForSingleObject(end.Get(), 300000);
        CoUninitialize();
    });
    ASSERT_EQ(WaitForSingleObject(warm.Get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000));
    const DWORD pageHandles = HandleCount();
    const DWORD ownerHandles = HandleCount(owner.id);
    const int askedBefore = asked;
    SetEvent(go.Get());

    kts::test::Process hostile = kts::test::StartChildMode(L"handoff_hostile");
    ASSERT_TRUE(hostile.handle);
    const DWORD hostileAnswered = kts::test::WaitForExit(hostile, 500000);
    // Its handle is the test's, not the page's.
    hostile.handle.Reset();
    stop = true;
    EXPECT_EQ(WaitForSingleObject(looped.Get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000));
    const DWORD pageHandlesAfter = HandleCount();
    const DWORD ownerHandlesAfter = HandleCount(owner.id);
    const LONG refsAfter = object_->Refs();
    SetEvent(end.Get());
    requester.join();
    SetEvent(idleDone.Get());
    EXPECT_EQ(kts::test::WaitForExit(owner, 30000), 0u);

    std::printf(
        "hostile hand-off: %d requests; handles in the page's process %lu -> %lu, in the "
        "owner's %lu -> %lu; references on the object 1 -> %ld; the page's own "
        "requests meanwhile: %d of %d answered\n",
        4 * kHostileRequests, static_cast<unsigned long>(pageHandles),
        static_cast<unsigned long>(pageHandlesAfter), static_cast<unsigned long>(ownerHandles),
        static_cast<unsigned long>(ownerHandlesAfter), static_cast<long>(refsAfter),
        answered.load(), asked.load());
    EXPECT_EQ(hostileAnswered, 0u) << "requests naming a process that were answered";
    EXPECT_EQ(pageHandlesAfter, pageHandles);
    EXPECT_EQ(ownerHandlesAfter, ownerHandles);
    EXPECT_EQ(refsAfter, 1);
    EXPECT_EQ(answered.load(), asked.load()) << "every own request gets its answer";
    EXPECT_GT(asked.load(), askedBefore) << "the own requests ran during the flood";
}

// Sections that another process could hand over: each is refused, nothing
// is returned, and the section is closed; a value that is no section may be
// another handle of this process and stays open.
TEST(HostileSection, RefusedAndClosed) {
    struct Case {
        const char* name;
        DWORD sectionSize;  // 0: not a section but an event
        uint32_t n;
        unsigned char fill;
    };
    const Case cases[] = {
        {"length zero", 64, 0, 0},
        {"length past the mapped view", 64, 4093, 0},
        {"largest length", 64, 0xFFFFFFFF, 0},
        {"length just past a two-page view", 4097, 8189, 0},
        {"garbled packet", 64, 60, 0xAB},
        {"zeroed packet", 64, 60, 0},
        {"a signature and nothing else", 64, 4, 'M'},
        {"not a section", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Named, so that whether any handle of it is left can be asked by
        // its name: the handle's value may be reused by a handle made
        // meanwhile.
        const std::wstring name = L"Local\\kts-hostile-section-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(&c - cases);
        HANDLE handle = nullptr;
        if (c.sectionSize == 0) {
            handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        } else {
            handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        c.sectionSize, name.c_str());
            ScopedMappedView view(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
            ASSERT_TRUE(view) << c.name;
            auto* bytes = static_cast<unsigned char*>(view.Get());
            std::memset(bytes + 4, c.fill, c.sectionSize - 4);
            if (c.fill == 'M') {
                std::memcpy(bytes + 4, "MEOW", 4);
            }
            std::memcpy(bytes, &c.n, 4);
        }
        ASSERT_NE(handle, nullptr) << c.name;
        HRESULT hr = S_OK;
        void* got = reinterpret_cast<void*>(1);
        InApartment([&] { hr = kts::UnmarshalFromSection(handle, IID_IDispatch, &got); });
        EXPECT_TRUE(FAILED(hr)) << c.name;
        EXPECT_EQ(got, nullptr) << c.name;
        if (c.sectionSize == 0) {
            EXPECT_TRUE(IsOpenHandle(handle)) << c.name << ": not a section, not ours to close";
            CloseHandle(handle);
        } else {
            const ScopedHandle left(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
            EXPECT_FALSE(left) << c.name << ": the section was not closed";
        }
    }
}

// The requester in another process: the test binary in a child mode, told
// the windows by environment variables. Two requests give two packets; the
// second proxy works after the first is released.
KTS_CHILD_MODE(handoff_requester) {
    const auto ipc =
        reinterpret_cast<HWND>(static_cast<uintptr_t>(EnvironmentNumber(L"KTS_HANDOFF_IPC")));
    const auto page =
        reinterpret_cast<HWND>(static_cast<uintptr_t>(EnvironmentNumber(L"KTS_HANDOFF_PAGE")));
    const DWORD pageThread = EnvironmentNumber(L"KTS_HANDOFF_THREAD");
    // The page's process announces the two requests first.
    if (!kts::test::WaitForGoAhead(30000)) {
        return 8;
    }
    if (FAILED(OleInitialize(nullptr))) {
        return 9;
    }
    int code = 0;
    {
        ComPtr<IDispatch> first;
        ComPtr<IDispatch> second;
        HWND used = nullptr;
        if (FAILED(kts::GetPageInterface(ipc, page, IID_IDispatch, &used, first.PutVoid()))) {
            code = 10;
        } else if (used != page) {
            code = 11;
        } else if (AskObject(first.Get(), kDispidThreadId) != pageThread ||
                   AskObject(first.Get(), kDispidProcessId) == GetCurrentProcessId()) {
            code = 12;
        } else if (FAILED(kts::GetPageInterface(ipc, nullptr, IID_IDispatch, &used,
                                                second.PutVoid()))) {
            code = 13;
        } else {
            first.Reset();
            if (AskObject(second.Get(), kDispidThreadId) != pageThread) {
                code = 14;
            }
        }
    }
    OleUninitialize();
    return code;
}

TEST_F(HandoffTest, AnotherProcessCallsThePageThroughTheProxy) {
    pageObject_ = object_;
    SetEnvironmentVariableW(L"KTS_HANDOFF_IPC",
                            std::to_wstring(reinterpret_cast<uintptr_t>(ipc_->Window())).c_str());
    SetEnvironmentVariableW(L"KTS_HANDOFF_PAGE",
                            std::to_wstring(reinterpret_cast<uintptr_t>(page_->Window())).c_str());
    SetEnvironmentVariableW(L"KTS_HANDOFF_THREAD", std::to_wstring(page_->ThreadId()).c_str());
    kts::test::Process child = kts::test::StartChildMode(L"handoff_requester");
    ASSERT_TRUE(child.handle);
    {
        const ScopedHandle announcedEvent(
            CreateEventW(nullptr, TRUE, FALSE, kts::test::GoAheadEventName(child.id).c_str()));
        const kts::AnnouncedRequest first(page_->Window(), child.id);
        const kts::AnnouncedRequest second(page_->Window(), child.id);
        SetEvent(announcedEvent.Get());
        EXPECT_EQ(kts::test::WaitForExit(child, 60000), 0u);
    }
    // Both packets were taken once each and both proxies released.
    EXPECT_TRUE(kts::test::PumpUntil([&] { return object_->Refs() == 1; }, 10000))
        << object_->Refs();
    ASSERT_EQ(commands_.size(), 2u);
    for (const auto& [wParam, lParam] : commands_) {
        EXPECT_EQ(wParam, 0u);
        EXPECT_EQ(static_cast<DWORD>(lParam), child.id);
    }
    ASSERT_EQ(newPageRequests_.size(), 1u);
    EXPECT_EQ(newPageRequests_[0], child.id);
}

}  // namespace

// The conversation of ipc/messages.h played step by step through the real
// senders and the real Dispatch of each endpoint: the launcher's side by the
// recording owner, the IPC window's and the page's by recorders of their own
// endpoints. Each row names the message, what it carries, the handler that
// was called and what it got; broken, truncated and hostile payloads call
// nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "ipc/endpoints.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"
#include "ipc/payload.h"
#include "ipc/senders.h"
#include "tests/windows/recording_owner.h"
#include "tests/windows/test_support.h"

namespace {

using kts::test::Diff;
using kts::test::RecordingOwner;

// Names for the windows of a test, so that a line reads "navigate page".
class WindowNames {
public:
    // A second Add for the same window replaces its earlier name, since the map's operator[]
    // assigns.
    void Add(HWND window, std::string name) { names_[window] = std::move(name); }
    // A null handle reads "none" before any lookup, so an open request without an owner logs "open
    // request none ...". A window that was never added reads "<unknown window>", so a stray handle
    // shows up in the diff instead of stopping the test.
    std::string operator()(HWND window) const {
        if (window == nullptr) {
            return "none";
        }
        const auto found = names_.find(window);
        return found != names_.end() ? found->second : "<unknown window>";
    }

private:
    // Keyed by handle value only; the handles are compared and never used to reach a window.
    std::map<HWND, std::string> names_;
};

// The IPC window's endpoint, recording each call. It takes open requests and
// answers a new page with `newPage`.
class RecordingIpcWindow final : private kts::IpcWindowEndpoint {
public:
    // Keeps a reference to `names`, which must outlive this recorder; the test declares its
    // WindowNames before the recorders for that reason.
    explicit RecordingIpcWindow(const WindowNames& names)
        : names_(names), window_([this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
              // Every message goes to the endpoint's inherited Dispatch, so what reaches the
              // overrides below is exactly what the production decoder makes of it. The rows
              // expect it to call no override for a malformed block.
              return Dispatch(msg, wParam, lParam, result);
          }) {}
    // The handle that senders address; the test names it "ipc".
    HWND Window() const { return window_.Window(); }

    // One line per override call, in call order; the test clears it before each row and checks it
    // after pumping.
    std::vector<std::string> lines;
    // OnNewPage answers with this handle; the test sets it to the page window so that the
    // WM_IPC_NEW_PAGE row can expect the page's handle back as the send's result.
    HWND newPage = nullptr;

private:
    // Accepts every request, which is why each open-page row through the IPC window expects the
    // answer TRUE. The address is logged in quotes so that an empty one still shows as ''.
    bool OnOpenPageRequest(HWND newOwner, std::string address) override {
        lines.push_back("open request " + names_(newOwner) + " '" + address + "'");
        return true;
    }
    // Logs the request in decimal: SendIpcOpenPage with 0x1234 reads "open page 4660".
    void OnOpenPage(uintptr_t request) override {
        lines.push_back("open page " + std::to_string(request));
    }
    // Logs the requester's process id as given, 42 in the WM_IPC_NEW_PAGE row.
    HWND OnNewPage(DWORD requesterProcessId) override {
        lines.push_back("new page for " + std::to_string(requesterProcessId));
        return newPage;
    }
    // The page is logged by name, so a close for the page window reads "close page".
    void OnClosePage(HWND page) override { lines.push_back("close " + names_(page)); }
    void OnNavigate(HWND page, std::string address) override {
        lines.push_back("navigate " + names_(page) + " '" + address + "'");
    }
    void OnReload(HWND page) override { lines.push_back("reload " + names_(page)); }
    // Both windows are named, so SetOwner(page, other) reads "set owner page other".
    void OnSetOwner(HWND page, HWND owner) override {
        lines.push_back("set owner " + names_(page) + " " + names_(owner));
    }
    // Logs the pointer as an integer and never reads through it: 0x4321 reads "page ended 17185".
    void OnPageEnded(const void* page) override {
        lines.push_back("page ended " + std::to_string(reinterpret_cast<uintptr_t>(page)));
    }

    // Declared before window_, so it is bound before window_'s handler can run.
    const WindowNames& names_;
    // Declared last, so its handler, which calls Dispatch on this object, is installed only after
    // the other members exist.
    kts::test::MessageWindow window_;
};

// A page's endpoint, recording each command; HTMLWND_GET_BROWSER answers
// `browserAnswer`.
class RecordingPage final : private kts::PageEndpoint {
public:
    // Unlike the IPC recorder it needs no WindowNames, because no page command it logs carries a
    // window.
    RecordingPage()
        : window_([this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
              return Dispatch(msg, wParam, lParam, result);
          }) {}
    // The handle that page commands are sent or posted to; the test names it "page".
    HWND Window() const { return window_.Window(); }

    // One line per command handler call, in call order, cleared before each row.
    std::vector<std::string> lines;
    // The test sets 0x5EC and expects that same value as the result of SendGetBrowser, so this
    // checks that the answer is carried back through Dispatch.
    LRESULT browserAnswer = 0;

private:
    // Logs the requester's process id, 1234 in its row, and answers browserAnswer.
    LRESULT OnGetBrowser(DWORD requesterProcessId) override {
        lines.push_back("get browser for " + std::to_string(requesterProcessId));
        return browserAnswer;
    }
    void OnGoBack() override { lines.push_back("back"); }
    void OnGoForward() override { lines.push_back("forward"); }
    void OnReload() override { lines.push_back("reload"); }
    void OnGoHome() override { lines.push_back("home"); }
    void OnNavigatePending() override { lines.push_back("navigate pending"); }

    // Every message to the page window goes through the page endpoint's Dispatch in the lambda
    // above.
    kts::test::MessageWindow window_;
};

// Which recorder a row's calls must come from; lines logged by any other recorder during that row
// are collected apart and must be empty.
enum class To { Owner, Ipc, Page };

// Sends a raw copy-data block, as any process could.
LRESULT RawCopyData(HWND to, WPARAM code, HWND tag, const void* data, DWORD size) {
    // Bypasses the typed senders so that a row can send any code, tag, pointer and size. A null
    // `tag` gives dwData 0. A code of WPARAM -1 is narrowed by the cast to 0xFFFFFFFF.
    return kts::SendCopyData(to, static_cast<unsigned int>(code), reinterpret_cast<ULONG_PTR>(tag),
                             data, size);
}

// Each row clears all logs, sends, pumps posted messages and compares what was called; the shared
// windows and settings stay the same across rows.
TEST(IpcSequence, EachMessageReachesItsHandlerDecoded) {
    // The page-command rows send to this message number, so the test stops first when it is 0.
    ASSERT_NE(kts::PageCommandMessage(), 0u);
    WindowNames names;
    RecordingOwner owner;
    RecordingIpcWindow ipc(names);
    RecordingPage page;
    const kts::ScopedWindow other(CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 1, 1,
                                                  nullptr, nullptr, nullptr, nullptr));
    // Every window must exist before it is named and before any row sends to it.
    ASSERT_TRUE(owner.Window() && ipc.Window() && page.Window() && other);
    names.Add(owner.Window(), "owner");
    names.Add(ipc.Window(), "ipc");
    names.Add(page.Window(), "page");
    names.Add(other.Get(), "other");
    // The owner judges a title or a mouse notice by whether it comes from this window, which is
    // what the "<not from the page>" and "<not the page>" rows rely on.
    owner.page = page.Window();
    // WM_IPC_NEW_PAGE then answers with the page's handle.
    ipc.newPage = page.Window();
    page.browserAnswer = 0x5EC;
    // Short aliases for the three receivers used in the rows below.
    const HWND o = owner.Window();
    const HWND i = ipc.Window();
    const HWND p = page.Window();

    const std::string link = "http://main.example/wd/servers?a=1";
    // A valid record; the broken records below are built from it, so each differs from a good
    // record in one way only.
    const kts::UpdateInfo record = *kts::MakeUpdateInfo(u"0123abcd", u"http://cdn.example/up.exe");
    // Broken records: a byte short, a byte long, a field without its end.
    std::vector<unsigned char> longRecord(sizeof(kts::UpdateInfo) + 1, 0);
    // Every unit of md5 is overwritten, so the field keeps no terminator anywhere while the
    // record's size stays right.
    kts::UpdateInfo noMd5End = record;
    for (char16_t& unit : noMd5End.md5) unit = u'a';
    // As with md5: updateUrl is filled to its end, with no terminator left.
    kts::UpdateInfo noUrlEnd = record;
    for (char16_t& unit : noUrlEnd.updateUrl) unit = u'h';
    // Four bytes with no '\0', for 8-bit addresses and links that lack their end.
    const char unterminated[] = {'h', 't', 't', 'p'};
    // Two UTF-16 units with no zero unit: 4 bytes, an even size, but no terminator.
    const char16_t wideUnterminated[] = {u'T', u'i'};
    // Three units with the terminator, 6 bytes; its row sends only 3 bytes of it, an odd size.
    const char16_t wideTitle[] = u"Ti";
    // The low 32 bits of the other window's handle, the form in which the owner travels; its row
    // sends only 3 of those 4 bytes.
    const uint32_t otherValue = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(other.Get()));
    // Eight zero bytes, twice the 4 bytes an owner takes.
    const char longOwner[8] = {};

    // One step of the conversation: what is sent, which receiver must react, the calls it must log
    // in order, and the value the send returns.
    struct Row {
        const char* what;
        To to;
        std::function<LRESULT()> send;  // a posted message answers nothing: 0
        // Expected log lines from the `to` receiver, in order; an empty list means nothing at all
        // may be called.
        std::vector<std::string> calls;
        // The send's result; posted messages and typed senders whose result is not checked give 0.
        LRESULT answer;
    };
    // In the scroll row, 0x12345 keeps its low 16 bits 0x2345 and -1 becomes 0xFFFF, which
    // together read 0xFFFF2345.
    const std::vector<Row> rows = {
        // The sequence, in its order.
        {"2 start-up -> launcher, posted: WM_OPEN_START_PAGE",
         To::Owner,
         [&] { return kts::PostOpenStartPage(o), LRESULT{0}; },
         {"open start page"},
         0},
        {"3 launcher -> IPC window: IPC_COPYDATA_OPEN_PAGE, an address",
         To::Ipc,
         [&] { return kts::SendCopyData(i, kts::IPC_COPYDATA_OPEN_PAGE, 0, "http://a/", 10); },
         {"open request none 'http://a/'"},
         TRUE},
        {"3 the same through SendOpenPage, another owner",
         To::Ipc,
         [&] { return LRESULT{kts::SendOpenPage(i, "http://a/", other.Get(), 5000)}; },
         {"open request other 'http://a/'"},
         TRUE},
        {"3 no address: lpData null, cbData 0",
         To::Ipc,
         [&] { return LRESULT{kts::SendOpenPage(i, nullptr, nullptr, 5000)}; },
         {"open request none ''"},
         TRUE},
        {"3a IPC window -> itself: WM_IPC_OPEN_PAGE with the request",
         To::Ipc,
         [&] { return kts::SendIpcOpenPage(i, 0x1234), LRESULT{0}; },
         {"open page 4660"},
         0},
        {"3b IPC window -> launcher: WM_BROWSER_WINDOW_READY",
         To::Owner,
         [&] { return kts::SendPageReady(o, 7, p, 5000), LRESULT{0}; },
         {"ready 7 page"},
         0},
        {"3b no page could be opened",
         To::Owner,
         [&] { return kts::SendPageReady(o, 0, nullptr, 5000), LRESULT{0}; },
         {"ready 0 none"},
         0},
        {"4 page -> owner: PAGE_COPYDATA_TITLE",
         To::Owner,
         [&] { return kts::SendPageText(o, p, kts::PAGE_COPYDATA_TITLE, L"Alpha"), LRESULT{0}; },
         {"title Alpha"},
         0},
        {"4 an empty title is its terminator alone",
         To::Owner,
         [&] { return kts::SendPageText(o, p, kts::PAGE_COPYDATA_TITLE, L""), LRESULT{0}; },
         {"title "},
         0},
        {"4 no title sends nothing",
         To::Owner,
         [&] { return kts::SendPageText(o, p, kts::PAGE_COPYDATA_TITLE, nullptr), LRESULT{0}; },
         {},
         0},
        {"4 PAGE_COPYDATA_URL",
         To::Owner,
         [&] { return kts::SendPageText(o, p, kts::PAGE_COPYDATA_URL, L"http://a/"), LRESULT{0}; },
         {"url http://a/"},
         0},
        {"4 PAGE_COPYDATA_LINK",
         To::Owner,
         [&] { return kts::SendPageLink(o, p, &link), LRESULT{0}; },
         {"link " + link},
         0},
        {"4 PAGE_COPYDATA_LINK, none",
         To::Owner,
         [&] { return kts::SendPageLink(o, p, nullptr), LRESULT{0}; },
         {"link <none>"},
         0},
        {"4 WM_PAGE_NOTIFY back available",
         To::Owner,
         [&] { return kts::SendCommandState(o, p, kts::PAGE_NOTIFY_BACK_STATE, true), LRESULT{0}; },
         {"notify 0 1"},
         0},
        {"4 WM_PAGE_NOTIFY forward unavailable",
         To::Owner,
         [&] {
             // The comma operator drops the sender's result and yields 0, so this row checks only
             // the call and not the answer.
             return kts::SendCommandState(o, p, kts::PAGE_NOTIFY_FORWARD_STATE, false), LRESULT{0};
         },
         {"notify 1 0"},
         0},
        {"4 WM_PAGE_NOTIFY scroll, posted, each offset cut to 16 bits",
         To::Owner,
         [&] { return kts::PostPageScroll(o, 0x12345, -1), LRESULT{0}; },
         {"notify 2 0 " + std::to_string(0xFFFF2345u)},
         0},
        {"4 WM_PAGE_NOTIFY mouse, posted",
         To::Owner,
         [&] { return kts::PostPageMouse(o, p), LRESULT{0}; },
         {"notify 3 0"},
         0},
        {"5 page -> owner, posted: WM_START_PAGE_LOADED",
         To::Owner,
         [&] { return kts::PostPageLoaded(o), LRESULT{0}; },
         {"loaded"},
         0},
        {"6 page -> owner: UPDATE_INFO_COPYDATA",
         To::Owner,
         [&] {
             // Sent raw with exactly sizeof(record) bytes; a well-formed record is answered with
             // TRUE, unlike the broken records further down.
             return kts::SendCopyData(o, kts::UPDATE_INFO_COPYDATA, 0, &record, sizeof(record));
         },
         {"update 0123abcd|http://cdn.example/up.exe"},
         TRUE},
        {"6 update worker -> launcher, posted: WM_UPDATE_JUDGED",
         To::Owner,
         [&] { return kts::PostUpdateJudged(o), LRESULT{0}; },
         {"update judged"},
         0},
        {"7 page -> launcher: WM_ENTER_GAME",
         To::Owner,
         [&] { return kts::SendEnterGame(o), LRESULT{0}; },
         {"enter game"},
         0},
        {"7 launcher -> game window, posted: WM_ENTER_GAME with the page",
         To::Owner,
         [&] { return kts::PostEnterGame(o, p), LRESULT{0}; },
         {"enter game page"},
         0},
        {"8 game window -> page, posted: HTMLWND_RELOAD",
         To::Page,
         [&] { return kts::PostPageCommand(p, kts::HTMLWND_RELOAD), LRESULT{0}; },
         {"reload"},
         0},
        {"9 page thread -> IPC window: WM_IPC_PAGE_ENDED",
         To::Ipc,
         [&] { return kts::SendPageEnded(i, reinterpret_cast<const void*>(0x4321)), LRESULT{0}; },
         {"page ended 17185"},
         0},
        // What other processes may ask of the IPC window and the pages.
        {"WM_IPC_NEW_PAGE answers the page",
         To::Ipc,
         [&] { return reinterpret_cast<LRESULT>(kts::SendNewPage(i, 42)); },
         {"new page for 42"},
         reinterpret_cast<LRESULT>(p)},
        {"WM_IPC_CLOSE_PAGE, posted",
         To::Ipc,
         [&] { return kts::PostClosePage(i, p), LRESULT{0}; },
         {"close page"},
         0},
        {"IPC_COPYDATA_NAVIGATE",
         To::Ipc,
         [&] { return kts::SendNavigate(i, p, "http://b/"), LRESULT{0}; },
         {"navigate page 'http://b/'"},
         0},
        {"IPC_COPYDATA_RELOAD",
         To::Ipc,
         [&] { return kts::SendReload(i, p), LRESULT{0}; },
         {"reload page"},
         0},
        {"IPC_COPYDATA_SET_OWNER",
         To::Ipc,
         [&] { return kts::SendSetOwner(i, p, other.Get()), LRESULT{0}; },
         {"set owner page other"},
         0},
        {"HTMLWND_GET_BROWSER with a process id",
         To::Page,
         [&] { return kts::SendGetBrowser(p, 1234); },
         {"get browser for 1234"},
         0x5EC},
        {"HTMLWND_GO_BACK, _GO_FORWARD, _GO_HOME, _NAVIGATE_PENDING",
         To::Page,
         [&] {
             // Four commands are posted in one row; they are queued, so they reach the page in
             // this order when the page window is pumped.
             for (const unsigned int c : {kts::HTMLWND_GO_BACK, kts::HTMLWND_GO_FORWARD,
                                          kts::HTMLWND_GO_HOME, kts::HTMLWND_NAVIGATE_PENDING}) {
                 kts::PostPageCommand(p, c);
             }
             // Posted commands give no answer, so the row expects 0.
             return LRESULT{0};
         },
         {"back", "forward", "home", "navigate pending"},
         0},
        {"a command's high word is not looked at: 1 and 3 reload",
         To::Page,
         [&] { return SendMessageW(p, kts::PageCommandMessage(), MAKEWPARAM(3, 1), 0); },
         {"reload"},
         0},
        // Broken, truncated and hostile payloads: nothing is called.
        {"owner: a title of an odd size",
         To::Owner,
         [&] { return RawCopyData(o, kts::PAGE_COPYDATA_TITLE, p, wideTitle, 3); },
         {},
         0},
        {"owner: a title without its terminator",
         To::Owner,
         [&] {
             // Even in size, 4 bytes, so only the missing zero unit makes it wrong.
             return RawCopyData(o, kts::PAGE_COPYDATA_TITLE, p, wideUnterminated,
                                sizeof(wideUnterminated));
         },
         {},
         0},
        {"owner: an address without data but with a size",
         To::Owner,
         [&] { return RawCopyData(o, kts::PAGE_COPYDATA_URL, p, nullptr, 6); },
         {},
         0},
        {"owner: WM_COPYDATA without a block",
         To::Owner,
         [&] { return SendMessageW(o, WM_COPYDATA, kts::PAGE_COPYDATA_TITLE, 0); },
         {},
         0},
        {"owner: a link without its terminator",
         To::Owner,
         [&] { return RawCopyData(o, kts::PAGE_COPYDATA_LINK, p, unterminated, 4); },
         {},
         0},
        {"owner: an empty link is a link, not none",
         To::Owner,
         [&] { return RawCopyData(o, kts::PAGE_COPYDATA_LINK, p, "", 1); },
         {"link "},
         0},
        {"owner: a title from a window that is not the page",
         To::Owner,
         [&] { return RawCopyData(o, kts::PAGE_COPYDATA_TITLE, other.Get(), u"T", 4); },
         {"title T <not from the page>"},
         0},
        {"owner: a record a byte short",
         To::Owner,
         [&] { return RawCopyData(o, kts::UPDATE_INFO_COPYDATA, nullptr, &record, 1123); },
         {},
         FALSE},
        {"owner: a record a byte long",
         To::Owner,
         [&] {
             // The valid record fills the first bytes and the extra last byte stays 0, so only the
             // size is wrong.
             std::memcpy(longRecord.data(), &record, sizeof(record));
             // The size is sizeof(UpdateInfo) + 1, one byte more than a record.
             return RawCopyData(o, kts::UPDATE_INFO_COPYDATA, nullptr, longRecord.data(),
                                static_cast<DWORD>(longRecord.size()));
         },
         {},
         FALSE},
        {"owner: a record whose md5 has no end",
         To::Owner,
         [&] {
             // Right size but no md5 terminator; the row expects FALSE and no call.
             return RawCopyData(o, kts::UPDATE_INFO_COPYDATA, nullptr, &noMd5End, sizeof(noMd5End));
         },
         {},
         FALSE},
        {"owner: a record whose address has no end",
         To::Owner,
         [&] {
             // Right size but no terminator in the address field; the row expects FALSE and no
             // call.
             return RawCopyData(o, kts::UPDATE_INFO_COPYDATA, nullptr, &noUrlEnd, sizeof(noUrlEnd));
         },
         {},
         FALSE},
        {"owner: a record without data",
         To::Owner,
         [&] { return RawCopyData(o, kts::UPDATE_INFO_COPYDATA, nullptr, nullptr, 0); },
         {},
         FALSE},
        {"owner: a notice of kind 7, and kind 0 with 2 in its high word",
         To::Owner,
         [&] {
             // The first send's result is dropped; only the second one's answer is checked, and
             // neither may log a call.
             SendMessageW(o, kts::WM_PAGE_NOTIFY, 7, reinterpret_cast<LPARAM>(p));
             return SendMessageW(o, kts::WM_PAGE_NOTIFY, MAKEWPARAM(0, 2),
                                 reinterpret_cast<LPARAM>(p));
         },
         {},
         0},
        {"owner: a mouse notice naming another window",
         To::Owner,
         [&] {
             // A valid notice kind naming a window other than the page: the owner still logs it,
             // but marked "<not the page>".
             return SendMessageW(o, kts::WM_PAGE_NOTIFY, kts::PAGE_NOTIFY_MOUSE,
                                 reinterpret_cast<LPARAM>(other.Get()));
         },
         {"notify 3 0 <not the page>"},
         0},
        {"owner: a copy-data code of nobody's",
         To::Owner,
         [&] { return RawCopyData(o, 3, p, u"T", 4); },
         {},
         0},
        {"IPC: an address without its terminator",
         To::Ipc,
         [&] { return RawCopyData(i, kts::IPC_COPYDATA_OPEN_PAGE, nullptr, unterminated, 4); },
         {},
         FALSE},
        {"IPC: data with a size of 0",
         To::Ipc,
         [&] { return RawCopyData(i, kts::IPC_COPYDATA_OPEN_PAGE, nullptr, unterminated, 0); },
         {},
         FALSE},
        {"IPC: navigate without its terminator",
         To::Ipc,
         [&] { return RawCopyData(i, kts::IPC_COPYDATA_NAVIGATE, p, unterminated, 4); },
         {},
         0},
        {"IPC: an owner of 3 bytes, of 8, of none",
         To::Ipc,
         [&] {
             // Three bytes, one short of an owner.
             RawCopyData(i, kts::IPC_COPYDATA_SET_OWNER, p, &otherValue, 3);
             // Eight bytes, four more than an owner.
             RawCopyData(i, kts::IPC_COPYDATA_SET_OWNER, p, longOwner, 8);
             // No data at all; none of the three sends may reach OnSetOwner.
             return RawCopyData(i, kts::IPC_COPYDATA_SET_OWNER, p, nullptr, 0);
         },
         {},
         0},
        {"IPC: codes 3, 5, 7 and the largest",
         To::Ipc,
         [&] {
             // No open-page, navigate, reload or set-owner block uses these codes; -1 reaches the
             // window as 0xFFFFFFFF after RawCopyData's cast.
             for (const WPARAM code : {WPARAM{3}, WPARAM{5}, WPARAM{7}, static_cast<WPARAM>(-1)}) {
                 // A well-formed, terminated address, so only the code is what is wrong.
                 RawCopyData(i, code, p, "http://c/", 10);
             }
             return LRESULT{0};
         },
         {},
         0},
        {"IPC: WM_COPYDATA without a block",
         To::Ipc,
         [&] { return SendMessageW(i, WM_COPYDATA, kts::IPC_COPYDATA_OPEN_PAGE, 0); },
         {},
         0},
        {"page: wParam with 1 in its high word and 0 in its low word is no command",
         To::Page,
         [&] { return SendMessageW(p, kts::PageCommandMessage(), MAKEWPARAM(0, 1), 1234); },
         {},
         0},
        {"page: commands 6 and 0xFFFF",
         To::Page,
         [&] {
             // Neither 6 nor 0xFFFF is a page command, so neither may reach a handler.
             SendMessageW(p, kts::PageCommandMessage(), 6, 0);
             return SendMessageW(p, kts::PageCommandMessage(), 0xFFFF, 0);
         },
         {},
         0},
    };

    // Clearing every log first keeps a row from seeing lines left over from the row before it.
    for (const Row& row : rows) {
        owner.seen.clear();
        owner.ready.clear();
        ipc.lines.clear();
        page.lines.clear();
        // Taken before pumping: a sent message is already handled here, while posted ones arrive
        // only in the pump below.
        const LRESULT answer = row.send();
        // Each window's posted queue is emptied so that posted rows log their calls; if a pump
        // fails, the test stops, since later rows would see leftover messages.
        for (const HWND window : {o, i, p}) {
            ASSERT_TRUE(kts::test::PumpPosted(window)) << row.what;
        }
        std::vector<std::string> calls;
        std::vector<std::string> elsewhere;
        // Ready reports are logged apart by the owner and are turned into lines here, e.g. "ready
        // 7 page", so that they compare like the others.
        for (const RecordingOwner::Ready& ready : owner.ready) {
            (row.to == To::Owner ? calls : elsewhere)
                .push_back("ready " + std::to_string(ready.echo) + " " + names(ready.page));
        }
        for (const std::string& line : owner.seen) {
            (row.to == To::Owner ? calls : elsewhere).push_back(line);
        }
        for (const std::string& line : ipc.lines) {
            (row.to == To::Ipc ? calls : elsewhere).push_back(line);
        }
        for (const std::string& line : page.lines) {
            (row.to == To::Page ? calls : elsewhere).push_back(line);
        }
        // On a mismatch, Diff shows the expected and the logged lines side by side, after the
        // row's name.
        EXPECT_EQ(calls, row.calls) << row.what << "\n" << Diff(row.calls, calls);
        // A message that reached the wrong receiver fails here even when the expected receiver
        // logged the right lines.
        EXPECT_TRUE(elsewhere.empty()) << row.what << ": other receivers were called\n"
                                       << Diff({}, elsewhere);
        // Checked last, so a wrong answer is reported together with the call mismatch of the same
        // row.
        EXPECT_EQ(answer, row.answer) << row.what;
    }
}

}  // namespace

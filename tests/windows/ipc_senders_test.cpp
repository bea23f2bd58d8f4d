// The typed senders of the conversation between the processes: what each
// one sends is what the checked readers read back (through the recording
// owner), a text goes with exactly its terminator, and a send to a window
// that does not answer, or to none, comes back within its wait.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/win_handles.h"
#include "ipc/messages.h"
#include "ipc/payload.h"
#include "ipc/senders.h"
#include "tests/windows/recording_owner.h"
#include "tests/windows/test_support.h"

namespace {

using kts::test::Diff;
using kts::test::RecordingOwner;

TEST(IpcSenders, DeliverWhatTheReadersRead) {
    RecordingOwner owner;
    const kts::ScopedWindow page(CreateWindowExW(0, L"STATIC", L"page", WS_POPUP, 0, 0, 1, 1,
                                                 nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(page);
    owner.page = page.Get();
    const HWND to = owner.Window();
    const std::string link = "http://main.example/wd/servers?a=1";
    const kts::UpdateInfo record = *kts::MakeUpdateInfo(u"0123abcd", u"http://cdn.example/up.exe");
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a title",
         [&] { kts::SendPageText(to, page.Get(), kts::PAGE_COPYDATA_TITLE, L"Alpha"); },
         {"title Alpha"}},
        {"an address",
         [&] { kts::SendPageText(to, page.Get(), kts::PAGE_COPYDATA_URL, L"http://a.example/"); },
         {"url http://a.example/"}},
        {"an empty title is its terminator alone",
         [&] { kts::SendPageText(to, page.Get(), kts::PAGE_COPYDATA_TITLE, L""); },
         {"title "}},
        {"no title sends nothing",
         [&] { kts::SendPageText(to, page.Get(), kts::PAGE_COPYDATA_TITLE, nullptr); },
         {}},
        {"a link", [&] { kts::SendPageLink(to, page.Get(), &link); }, {"link " + link}},
        {"no link is a block of none",
         [&] { kts::SendPageLink(to, page.Get(), nullptr); },
         {"link <none>"}},
        {"the update record",
         [&] { kts::SendUpdateRecord(to, record); },
         {"update 0123abcd|http://cdn.example/up.exe"}},
        {"the page loaded, posted",
         [&] {
             kts::PostPageLoaded(to);
             EXPECT_TRUE(kts::test::PumpPosted(to));
         },
         {"loaded 0 0"}},
        {"a game entered, from the page", [&] { kts::SendEnterGame(to); }, {"enter game"}},
        {"a game entered, to the game window with the page, posted",
         [&] {
             kts::PostEnterGame(to, page.Get());
             EXPECT_TRUE(kts::test::PumpPosted(to));
         },
         {"enter game page"}},
    };
    for (const Case& c : cases) {
        owner.seen.clear();
        c.send();
        EXPECT_EQ(owner.seen, c.lines) << c.what << "\n" << Diff(c.lines, owner.seen);
    }
}

TEST(IpcSenders, PageReadyCarriesTheRequestAndThePage) {
    RecordingOwner owner;
    const kts::ScopedWindow page(CreateWindowExW(0, L"STATIC", L"page", WS_POPUP, 0, 0, 1, 1,
                                                 nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(page);
    for (const HWND reported : {page.Get(), static_cast<HWND>(nullptr)}) {
        owner.ready.clear();
        kts::SendPageReady(owner.Window(), 0x1234, reported, 5000);
        ASSERT_EQ(owner.ready.size(), 1u);
        EXPECT_EQ(owner.ready[0].echo, static_cast<WPARAM>(0x1234));
        EXPECT_EQ(owner.ready[0].page, reported);
    }
}

// A receiver that never answers holds a bounded send only for its wait; a
// window that is gone answers nothing at once.
TEST(IpcSenders, BoundedSendsComeBackFromAStalledOrMissingWindow) {
    const kts::ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const kts::ScopedHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HWND stalled = nullptr;
    std::thread owner([&] {
        stalled = CreateWindowExW(0, L"STATIC", L"stalled", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
        SetEvent(made.Get());
        // Handles no message until the test lets it go.
        WaitForSingleObject(release.Get(), 60000);
        DestroyWindow(stalled);
    });
    ASSERT_EQ(WaitForSingleObject(made.Get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(kts::SendOpenPage(stalled, "http://a.example/", nullptr, 200));
    LRESULT result = 7;
    EXPECT_FALSE(
        kts::SendCopyDataWithin(stalled, kts::IPC_COPYDATA_NAVIGATE, 0, "x", 2, 200, &result));
    SetEvent(release.Get());
    owner.join();
    EXPECT_FALSE(IsWindow(stalled));
    EXPECT_FALSE(kts::SendOpenPage(stalled, "http://a.example/", nullptr, 200));
    EXPECT_FALSE(kts::SendOpenPage(nullptr, nullptr, nullptr, 200));

    RecordingOwner answering;
    EXPECT_TRUE(kts::SendCopyDataWithin(answering.Window(), kts::PAGE_COPYDATA_TITLE, 0, L"t",
                                        2 * sizeof(wchar_t), 5000, &result));
    EXPECT_EQ(result, TRUE) << "the receiver's answer comes back";
}

}  // namespace

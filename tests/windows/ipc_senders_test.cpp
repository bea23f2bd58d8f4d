// The typed senders of the conversation between the processes as they go on
// the wire: each copy-data block with its code, its dwData and exactly its
// bytes (a text with exactly its terminator), the answer to an open request
// inside the request, and a send to a window that does not answer, or to
// none, coming back within its wait. What the receiving side makes of them
// is played in ipc_sequence_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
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

using kts::test::RecordingOwner;

// What a copy-data block carried: its code, dwData, and its bytes ("<null>"
// for no data pointer).
struct Block {
    WPARAM code;
    ULONG_PTR tag;
    std::string bytes;
    bool operator==(const Block& other) const {
        return code == other.code && tag == other.tag && bytes == other.bytes;
    }
};

std::ostream& operator<<(std::ostream& out, const Block& block) {
    out << "code " << block.code << " tag " << block.tag << " " << block.bytes.size() << " bytes:";
    for (const char c : block.bytes) {
        out << " " << static_cast<int>(static_cast<unsigned char>(c));
    }
    return out;
}

// A window that keeps every copy-data block it is sent, byte for byte.
class BlockRecorder {
public:
    HWND Window() const { return window_.Window(); }
    std::vector<Block> blocks;

private:
    kts::test::MessageWindow window_{
        [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
            if (msg != WM_COPYDATA) {
                return false;
            }
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            blocks.push_back(
                Block{wParam, data->dwData,
                      data->lpData == nullptr
                          ? std::string("<null>")
                          : std::string(static_cast<const char*>(data->lpData), data->cbData)});
            *result = TRUE;
            return true;
        }};
};

std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

TEST(IpcSenders, BlocksCarryExactlyTheirBytes) {
    BlockRecorder to;
    const kts::ScopedWindow page(CreateWindowExW(0, L"STATIC", L"page", WS_POPUP, 0, 0, 1, 1,
                                                 nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(to.Window() && page);
    const HWND t = to.Window();
    const auto tag = reinterpret_cast<ULONG_PTR>(page.Get());
    const std::string link = "http://main.example/wd/servers?a=1";
    const kts::UpdateInfo record = *kts::MakeUpdateInfo(u"0123abcd", u"http://cdn.example/up.exe");
    const uint32_t ownerValue = static_cast<uint32_t>(tag);
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"a title, UTF-16 with its terminator",
         [&] { kts::SendPageText(t, page.Get(), kts::PAGE_COPYDATA_TITLE, L"Ab"); },
         {{kts::PAGE_COPYDATA_TITLE, tag, Bytes(u"Ab", 6)}}},
        {"an address",
         [&] { kts::SendPageText(t, page.Get(), kts::PAGE_COPYDATA_URL, L"h"); },
         {{kts::PAGE_COPYDATA_URL, tag, Bytes(u"h", 4)}}},
        {"no title: nothing is sent",
         [&] { kts::SendPageText(t, page.Get(), kts::PAGE_COPYDATA_TITLE, nullptr); },
         {}},
        {"a link, 8-bit with its terminator",
         [&] { kts::SendPageLink(t, page.Get(), &link); },
         {{kts::PAGE_COPYDATA_LINK, tag, link + std::string(1, '\0')}}},
        {"no link: no block at all",
         [&] { kts::SendPageLink(t, page.Get(), nullptr); },
         {{kts::PAGE_COPYDATA_LINK, tag, "<null>"}}},
        {"the update record, dwData 0",
         [&] { kts::SendUpdateRecord(t, record); },
         {{kts::UPDATE_INFO_COPYDATA, 0, Bytes(&record, sizeof(record))}}},
        {"navigate, an address with its terminator",
         [&] { kts::SendNavigate(t, page.Get(), "http://b/"); },
         {{kts::IPC_COPYDATA_NAVIGATE, tag, Bytes("http://b/", 10)}}},
        {"reload, no block",
         [&] { kts::SendReload(t, page.Get()); },
         {{kts::IPC_COPYDATA_RELOAD, tag, "<null>"}}},
        {"set owner, the owner's 32 bits",
         [&] { kts::SendSetOwner(t, page.Get(), page.Get()); },
         {{kts::IPC_COPYDATA_SET_OWNER, tag, Bytes(&ownerValue, 4)}}},
        {"open page, the owner in dwData",
         [&] { kts::SendOpenPage(t, "http://a/", page.Get(), 5000); },
         {{kts::IPC_COPYDATA_OPEN_PAGE, tag, Bytes("http://a/", 10)}}},
        {"open page without an address or an owner",
         [&] { kts::SendOpenPage(t, nullptr, nullptr, 5000); },
         {{kts::IPC_COPYDATA_OPEN_PAGE, 0, "<null>"}}},
    };
    for (const Case& c : cases) {
        to.blocks.clear();
        c.send();
        EXPECT_EQ(to.blocks, c.blocks) << c.what;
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
    const kts::UpdateInfo record = *kts::MakeUpdateInfo(u"0123abcd", u"http://cdn.example/up.exe");
    EXPECT_TRUE(kts::SendCopyDataWithin(answering.Window(), kts::UPDATE_INFO_COPYDATA, 0, &record,
                                        sizeof(record), 5000, &result));
    EXPECT_EQ(result, TRUE) << "the receiver's answer comes back";
}

}  // namespace

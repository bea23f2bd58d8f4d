// The payload readers and writers of the message protocol, with the hostile
// payloads that another process could send.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ipc/payload.h"

namespace {

using kts::ReadNarrowText;
using kts::ReadWideText;
using kts::UpdateInfo;

// Bytes of a UTF-16 text, little-endian, without adding a terminator.
std::vector<unsigned char> WideBytes(std::u16string_view text) {
    // Twice as many bytes as units, copied straight from the view, so any terminator must already
    // be inside it.
    std::vector<unsigned char> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

TEST(IpcPayload, NarrowText) {
    struct Case {
        const char* name;
        std::string bytes;  // the block, terminators included as given
        size_t size;        // cbData; may be shorter than the block
        std::optional<std::string> expected;
    };
    const std::string block("http://a/\0junk", 14);
    const Case cases[] = {
        {"terminated", std::string("abc\0", 4), 4, "abc"},
        {"only terminator", std::string("\0", 1), 1, ""},
        {"size longer than text", block, block.size(), "http://a/"},
        {"no terminator within size", block, 9, std::nullopt},
        {"size zero", block, 0, std::nullopt},
        {"size ends right at terminator", block, 10, "http://a/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadNarrowText(c.bytes.data(), c.size), c.expected) << c.name;
    }
}

TEST(IpcPayload, NullDataIsEmptyOnlyWithoutSize) {
    // Null data reads as empty text only with size 0; with any size it is refused, and the owner
    // handle and update record refuse null even with their own sizes.
    EXPECT_EQ(ReadNarrowText(nullptr, 0), std::string());
    EXPECT_EQ(ReadNarrowText(nullptr, 12), std::nullopt);
    EXPECT_EQ(ReadWideText(nullptr, 0), std::u16string());
    EXPECT_EQ(ReadWideText(nullptr, 12), std::nullopt);
    EXPECT_EQ(kts::ReadOwnerHandle(nullptr, 4), std::nullopt);
    EXPECT_EQ(kts::ReadUpdateInfo(nullptr, sizeof(UpdateInfo)), std::nullopt);
}

TEST(IpcPayload, WideText) {
    struct Case {
        const char* name;
        std::u16string_view block;
        size_t size;
        std::optional<std::u16string> expected;
    };
    // 14 units: "标题 Title" is 8, the terminator is unit 8, then "tail"; 18 bytes is 9 units with
    // the terminator, 16 stops before it, and 17 and 19 are refused for being odd even though 19
    // covers the terminator.
    const std::u16string_view title(u"标题 Title\0tail", 14);
    const Case cases[] = {
        {"terminated", title, 18, u"标题 Title"},
        {"size longer than text", title, 28, u"标题 Title"},
        {"size shorter than text", title, 16, std::nullopt},
        {"odd size, half a terminator", title, 17, std::nullopt},
        {"odd size past the terminator", title, 19, std::nullopt},
        {"empty text", std::u16string_view(u"\0", 1), 2, u""},
        {"size zero", title, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = WideBytes(c.block);
        // Keeps every size within the built bytes, so reading up to size stays inside the buffer.
        ASSERT_LE(c.size, bytes.size()) << c.name;
        EXPECT_EQ(ReadWideText(bytes.data(), c.size), c.expected) << c.name;
    }
}

TEST(IpcPayload, WideTextAtOddAddress) {
    // One leading byte puts the text at an odd address, where the reader cannot count on char16_t
    // alignment.
    std::vector<unsigned char> bytes(1, 0xEE);
    const std::vector<unsigned char> text = WideBytes(std::u16string_view(u"ok\0", 3));
    bytes.insert(bytes.end(), text.begin(), text.end());
    EXPECT_EQ(ReadWideText(bytes.data() + 1, text.size()), u"ok");
}

TEST(IpcPayload, OwnerHandle) {
    const unsigned char bytes[] = {0x34, 0x12, 0x02, 0x80, 0x99};
    // Exactly four bytes, little-endian: 34 12 02 80 gives 0x80021234; 3 or 5 bytes are refused
    // even though the first four are present.
    EXPECT_EQ(kts::ReadOwnerHandle(bytes, 4), 0x80021234u);
    EXPECT_EQ(kts::ReadOwnerHandle(bytes, 3), std::nullopt);
    EXPECT_EQ(kts::ReadOwnerHandle(bytes, 5), std::nullopt);
    EXPECT_EQ(kts::ReadOwnerHandle(bytes, 0), std::nullopt);
}

TEST(IpcPayload, UpdateInfoRoundTrip) {
    const auto record = kts::MakeUpdateInfo(u"0123456789abcdef0123456789abcdef",
                                            u"http://cdn.localhost:8080/kts/setup_2.exe");
    ASSERT_TRUE(record);
    // The address starts at byte 100 of the block, as the launcher reads it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&*record);
    EXPECT_EQ(ReadWideText(bytes + 100, 1024), u"http://cdn.localhost:8080/kts/setup_2.exe");
    // Unused units are zero, so no stale memory leaves the process.
    EXPECT_EQ(record->md5[32], 0);
    EXPECT_EQ(record->md5[49], 0);
    EXPECT_EQ(record->updateUrl[511], 0);
    const auto texts = kts::ReadUpdateInfo(bytes, sizeof(UpdateInfo));
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->md5, u"0123456789abcdef0123456789abcdef");
    EXPECT_EQ(texts->updateUrl, u"http://cdn.localhost:8080/kts/setup_2.exe");
}

TEST(IpcPayload, UpdateInfoFieldLimits) {
    struct Case {
        size_t md5Length;
        size_t urlLength;
        bool fits;
    };
    // The md5 field holds 49 units plus a terminator and the address 511 plus one; a unit more in
    // either is refused.
    const Case cases[] = {
        {0, 0, true}, {49, 511, true}, {50, 0, false}, {0, 512, false}, {49, 600, false},
    };
    for (const Case& c : cases) {
        const std::u16string md5(c.md5Length, u'm');
        const std::u16string url(c.urlLength, u'u');
        const auto record = kts::MakeUpdateInfo(md5, url);
        ASSERT_EQ(record.has_value(), c.fits) << c.md5Length << "/" << c.urlLength;
        if (record) {
            const auto texts = kts::ReadUpdateInfo(&*record, sizeof(UpdateInfo));
            ASSERT_TRUE(texts);
            EXPECT_EQ(texts->md5, md5);
            EXPECT_EQ(texts->updateUrl, url);
        }
    }
}

TEST(IpcPayload, HostileUpdateInfo) {
    UpdateInfo full;
    // Every unit is filled, so neither field holds a terminator.
    std::fill(std::begin(full.md5), std::end(full.md5), u'x');
    std::fill(std::begin(full.updateUrl), std::end(full.updateUrl), u'y');
    // No terminator in the address field: it would run past the block.
    EXPECT_EQ(kts::ReadUpdateInfo(&full, sizeof(full)), std::nullopt);
    // A md5 without terminator would run into the address field.
    full.updateUrl[3] = 0;
    EXPECT_EQ(kts::ReadUpdateInfo(&full, sizeof(full)), std::nullopt);
    // With md5[49] zero both fields end inside their own space, so the record reads: 49 x's and
    // "yyy".
    full.md5[49] = 0;
    const auto texts = kts::ReadUpdateInfo(&full, sizeof(full));
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->md5, std::u16string(49, u'x'));
    EXPECT_EQ(texts->updateUrl, u"yyy");
    // Truncated or padded blocks are refused whatever they hold.
    std::vector<unsigned char> longer(sizeof(full) + 2);
    std::memcpy(longer.data(), &full, sizeof(full));
    // Two spare bytes keep sizes above the record's inside this buffer; every size but the
    // record's own is refused.
    for (size_t size : {size_t{0}, size_t{100}, size_t{1122}, size_t{1123}, size_t{1126}}) {
        EXPECT_EQ(kts::ReadUpdateInfo(longer.data(), size), std::nullopt) << size;
    }
}

TEST(IpcPayload, PageCommands) {
    struct Case {
        uintptr_t wParam;
        std::optional<unsigned int> command;
    };
    // A low word of 1 to 5 picks a command whatever the high word; 0 is taken only when the whole
    // wParam is 0, so 0x10000 and 0x80000000 are refused.
    const Case cases[] = {
        {0, kts::HTMLWND_GET_BROWSER},
        {1, kts::HTMLWND_GO_BACK},
        {2, kts::HTMLWND_GO_FORWARD},
        {3, kts::HTMLWND_RELOAD},
        {4, kts::HTMLWND_GO_HOME},
        {5, kts::HTMLWND_NAVIGATE_PENDING},
        {6, std::nullopt},
        {0xFFFF, std::nullopt},
        {0x10003, kts::HTMLWND_RELOAD},  // high word ignored for 1 to 5
        {0x10000, std::nullopt},         // not command 0
        {0xFFFF0005, kts::HTMLWND_NAVIGATE_PENDING},
        {0x80000000, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::PageCommandOf(c.wParam), c.command) << std::hex << c.wParam;
    }
}

TEST(IpcPayload, NotifyParameters) {
    // The boolean goes in the high word and the notification in the low word: back gives 0 there,
    // forward 1.
    EXPECT_EQ(kts::CommandStateWParam(kts::PAGE_NOTIFY_BACK_STATE, true), 0x10000u);
    EXPECT_EQ(kts::CommandStateWParam(kts::PAGE_NOTIFY_FORWARD_STATE, true), 0x10001u);
    EXPECT_EQ(kts::CommandStateWParam(kts::PAGE_NOTIFY_FORWARD_STATE, false), 1u);
    struct Case {
        int32_t x, y;
        uint32_t lParam;
    };
    // x goes to the low 16 bits and y to the high 16, each cut: -1 becomes 0xFFFF, and y = 65537
    // becomes 1, so {0, 65537} gives 0x10000.
    const Case cases[] = {
        {0, 0, 0},
        {5, 300, (300u << 16) | 5u},
        {70000, 2, (2u << 16) | (70000u & 0xFFFF)},  // each cut to 16 bits
        {-1, 1, 0x1FFFFu},
        {0, 65537, 0x10000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::ScrollLParam(c.x, c.y), c.lParam) << c.x << "," << c.y;
    }
}

}  // namespace

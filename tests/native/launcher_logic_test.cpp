// What the launcher and the game window decide without Windows: the update
// request taken from a servers page record, full-window dragging around a
// drag, and the start page's address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/drag_setting.h"
#include "app/operator_urls.h"
#include "app/update_request.h"
#include "ipc/payload.h"
#include "kts_hosts.h"

namespace {

using kts::UpdateInfo;
using kts::UpdateRequestFromRecord;

// A record with the two fields written unit by unit, without the checks of
// MakeUpdateInfo, so that hostile records can be built too.
UpdateInfo Record(std::u16string_view md5, std::u16string_view url) {
    // Zeroed first, so units after a short text are terminators; at most a field's capacity is
    // copied, so a text as long as the field leaves none, and counts are units times two bytes.
    UpdateInfo info{};
    std::memcpy(info.md5, md5.data(), std::min(md5.size(), UpdateInfo::kMd5Units) * 2);
    std::memcpy(info.updateUrl, url.data(), std::min(url.size(), UpdateInfo::kUpdateUrlUnits) * 2);
    return info;
}

TEST(UpdateRequest, FromRecord) {
    struct Case {
        const char* name;
        std::u16string md5;
        std::u16string url;
        bool taken;
        std::string expectedUrl;
        std::string expectedMd5;
    };
    // The cases show the rules: the address needs 2 to 255 characters, and characters above 0xFF
    // refuse it but turn into '?' in the checksum; an empty checksum is accepted.
    const std::u16string longest(255, u'a');
    const Case cases[] = {
        {"both", u"0123456789abcdef0123456789abcdef", u"http://cdn/kts_2.exe", true,
         "http://cdn/kts_2.exe", "0123456789abcdef0123456789abcdef"},
        {"checksum only", u"abc", u"", false, "", ""},
        {"one character", u"abc", u"h", false, "", ""},
        {"two characters", u"", u"ht", true, "ht", ""},
        {"255 characters fill the buffer", u"m", longest, true, std::string(255, 'a'), "m"},
        {"256 characters do not fit", u"m", longest + u"a", false, "", ""},
        {"Latin-1 is one byte each", u"m", u"http://h/\u00e9.exe", true, "http://h/\xe9.exe", "m"},
        {"a wider character is not cut off", u"m", u"http://h/\u66f4\u65b0.exe", false, "", ""},
        {"a wide checksum character is no checksum", u"ab\u4e00", u"http://h/a.exe", true,
         "http://h/a.exe", "ab?"},
    };
    for (const Case& c : cases) {
        const UpdateInfo info = Record(c.md5, c.url);
        const auto request = UpdateRequestFromRecord(&info, sizeof(info));
        ASSERT_EQ(request.has_value(), c.taken) << c.name;
        if (request) {
            EXPECT_EQ(request->url, c.expectedUrl) << c.name;
            EXPECT_EQ(request->md5, c.expectedMd5) << c.name;
        }
    }
}

TEST(UpdateRequest, HostileBlocksStartNoCheck) {
    const UpdateInfo good = Record(u"m", u"http://h/a.exe");
    EXPECT_TRUE(UpdateRequestFromRecord(&good, sizeof(good)));
    // Only the exact record size is taken: one byte short, the md5 field alone, or null data with
    // a size are each refused.
    EXPECT_FALSE(UpdateRequestFromRecord(&good, sizeof(good) - 1)) << "short block";
    EXPECT_FALSE(UpdateRequestFromRecord(&good, 100)) << "checksum field only";
    EXPECT_FALSE(UpdateRequestFromRecord(nullptr, sizeof(good))) << "null data with a size";
    EXPECT_FALSE(UpdateRequestFromRecord(nullptr, 0));

    // An address that fills its field without a terminator.
    const UpdateInfo unterminated = Record(u"m", std::u16string(UpdateInfo::kUpdateUrlUnits, u'x'));
    EXPECT_FALSE(UpdateRequestFromRecord(&unterminated, sizeof(unterminated)));
    // A checksum without its terminator.
    const UpdateInfo md5Open = Record(std::u16string(UpdateInfo::kMd5Units, u'f'), u"http://h/a");
    EXPECT_FALSE(UpdateRequestFromRecord(&md5Open, sizeof(md5Open)));
}

// A system setting that records every write.
struct FakeSetting {
    // Starts as the user's setting; each write through the switch both changes it and is logged.
    bool value = true;
    std::vector<bool> writes;
    kts::FullDragSwitch Switch() {
        // Both callbacks capture this, so the FakeSetting must outlive the switch; below, setting
        // is declared before drag and so is destroyed after it.
        return kts::FullDragSwitch([this] { return value; },
                                   [this](bool on) {
                                       value = on;
                                       writes.push_back(on);
                                   });
    }
};

TEST(FullDragSwitch, OffDuringADragAndTheUsersValueAfter) {
    struct Case {
        const char* name;
        bool userSetting;
        std::vector<bool> buttonDownAtHitTests;
        bool restoreAtEnd;
        std::vector<bool> expectedWrites;
        bool expectedFinal;
    };
    // In the second case the first hit test with the button down writes false, later downs write
    // nothing, the first up writes true and later ups nothing. With the user's setting off nothing
    // is written; Restore inside a drag writes true back, and outside one writes nothing.
    const Case cases[] = {
        {"hovering changes nothing", true, {false, false}, false, {}, true},
        {"a drag switches off once and back on",
         true,
         {false, true, true, true, false, false},
         false,
         {false, true},
         true},
        {"two drags", true, {true, false, true, false}, false, {false, true, false, true}, true},
        {"the user's off stays off", false, {true, true, false}, false, {}, false},
        {"the program ends in a drag", true, {true, true}, true, {false, true}, true},
        {"ending without a drag writes nothing", true, {false}, true, {}, true},
    };
    for (const Case& c : cases) {
        FakeSetting setting;
        setting.value = c.userSetting;
        kts::FullDragSwitch drag = setting.Switch();
        for (const bool down : c.buttonDownAtHitTests) {
            drag.OnHitTest(down);
        }
        if (c.restoreAtEnd) {
            drag.Restore();
        }
        EXPECT_EQ(setting.writes, c.expectedWrites) << c.name;
        EXPECT_EQ(setting.value, c.expectedFinal) << c.name;
    }
}

TEST(OperatorUrls, StartPageCarriesTheChannel) {
    const std::string host = kts::kMainHost;
    // The channel is written as a signed decimal, -12 included.
    EXPECT_EQ(kts::StartPageUrl(3), "http://" + host + "/wd/kts.html?channel=3&newest=1");
    EXPECT_EQ(kts::StartPageUrl(-12), "http://" + host + "/wd/kts.html?channel=-12&newest=1");
    const std::u16string payment = kts::PaymentPageUrl();
    // Narrowed unit by unit, which keeps the text exact only while the address is ASCII.
    EXPECT_EQ(std::string(payment.begin(), payment.end()),
              "http://" + std::string(kts::kPaymentHost) + "/payment.html");
}

}  // namespace

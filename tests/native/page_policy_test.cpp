// The page's own rules without Windows: which addresses are the operator's,
// which enter a game, which page is the servers page, and the update record
// that its META elements give.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "browser/navigation_policy.h"
#include "browser/server_page.h"
#include "ipc/payload.h"
#include "kts_hosts.h"

namespace {

using kts::DocumentElement;

std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

const std::string kMain = kts::kMainDomain;
const std::string kCdn = kts::kCdnDomain;
const std::string kGame = kts::kGameDomain;

TEST(NavigationPolicy, OperatorAddresses) {
    struct Case {
        std::string address;
        bool operatorSite;
    };
    const Case cases[] = {
        {"http://www." + kMain + "/wd/kts.html", true},
        {"http://a.b.c." + kMain + "/any/path?q=1", true},
        {"HTTP://WWW." + kMain + "/X", true},
        {"http://img." + kCdn + "/a.png", true},
        {"http://s9." + kGame + "/", true},
        {"http://" + kMain + "/wd/kts.html", false},
        {"http://www." + kMain, false},
        {"http://www." + kMain + ":8080/x", false},
        {"https://www." + kMain + "/wd/kts.html", false},
        {"http://outside.example/?next=x." + kMain + "/", true},
        {"http://outside.example/page.html", false},
        {"about:blank", false},
        {"", false},
        {"ftp://www." + kMain + "/", false},
        {"http://www." + kMain + "/line\nbreak", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::IsOperatorUrl(U(c.address)), c.operatorSite) << c.address;
    }
}

// The patterns compiled once answer as the same expressions compiled at
// each call; dots in the domains match any character.
TEST(NavigationPolicy, SameAnswersAsTheExpressions) {
    const std::string domains[] = {kMain, kCdn, kGame};
    std::vector<std::string> addresses;
    for (const std::string& domain : domains) {
        std::string dotless = domain;
        for (char& c : dotless) {
            if (c == '.') c = 'X';
        }
        for (const std::string& host : {"w." + domain, "w." + dotless, domain, "." + domain}) {
            for (const std::string& tail : {"/", "/a", "", "?/", ":1/"}) {
                addresses.push_back("http://" + host + tail);
                addresses.push_back("HtTp://" + host + tail);
            }
        }
    }
    for (const std::string& address : addresses) {
        const std::wstring wide(address.begin(), address.end());
        bool expected = false;
        for (const std::string& domain : domains) {
            const std::wstring pattern =
                L"http://.*." + std::wstring(domain.begin(), domain.end()) + L"/.*";
            expected = expected || std::regex_match(wide, std::wregex(pattern, std::regex::icase));
        }
        EXPECT_EQ(kts::IsOperatorUrl(U(address)), expected) << address;
    }
}

TEST(NavigationPolicy, OverLongAddressesAreNotMatched) {
    const std::string base = "http://www." + kMain + "/";
    const std::string fits = base + std::string(kts::kMaxMatchedAddress - base.size(), 'a');
    EXPECT_TRUE(kts::IsOperatorUrl(U(fits)));
    // One more character, or a huge one, is answered without recursing.
    EXPECT_FALSE(kts::IsOperatorUrl(U(fits + "a")));
    EXPECT_FALSE(kts::IsOperatorUrl(U(base + std::string(1 << 20, 'a'))));
}

TEST(NavigationPolicy, GameEntryAddresses) {
    const std::string main = std::string("http://") + kts::kMainHost;
    const std::string entry = std::string("http://") + kts::kGameEntryHost;
    struct Case {
        std::string address;
        bool entersGame;
    };
    const Case cases[] = {
        {main + "/playgame", true},
        {main + "/playgame?server=1", true},
        {main + "/playgamex", true},
        {entry + "/redirect/quick.html?server=3", true},
        {"http://outside.example/?go=" + main + "/playgame", true},
        {main + "/PlayGame", false},
        {main + "/redirect/quick.html", false},
        {entry + "/playgame", false},
        {"https" + main.substr(4) + "/playgame", false},
        {main + "/wd/servers", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::IsGameEntryUrl(U(c.address)), c.entersGame) << c.address;
    }
}

TEST(ServerPage, Recognised) {
    const std::string servers = std::string("http://") + kts::kMainHost + "/wd/servers";
    struct Case {
        std::string address;
        bool recognised;
    };
    const Case cases[] = {
        {servers, true},
        {servers + "?tab=2", true},
        {servers + "/more", true},
        {"https" + servers.substr(4), false},
        {"http://other.example/wd/servers", false},
        {std::string("http://") + kts::kMainHost + "/wd/Servers", false},
        {std::string("http://") + kts::kMainHost + "/wd/serv", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::IsServersPageUrl(U(c.address)), c.recognised) << c.address;
    }
}

DocumentElement Meta(const char16_t* name, const char16_t* content, const char16_t* tag = u"META") {
    return DocumentElement{tag, std::u16string(name), std::u16string(content)};
}

TEST(ServerPage, RecordFromTheElements) {
    const std::u16string longUrl = u"http://cdn/" + std::u16string(500, u'a');
    struct Case {
        const char* name;
        std::vector<DocumentElement> elements;
        bool sent;
        std::u16string md5;
        std::u16string url;
    };
    const Case cases[] = {
        {"both",
         {Meta(u"vezodev-md5", u"abc"), Meta(u"vezodev-updateurl", u"http://cdn/k.exe")},
         true,
         u"abc",
         u"http://cdn/k.exe"},
        {"address only", {Meta(u"vezodev-updateurl", u"http://cdn/k.exe")}, false, u"", u""},
        {"checksum only", {Meta(u"vezodev-md5", u"abc")}, true, u"abc", u""},
        {"none", {DocumentElement{u"BODY", u"", u""}}, false, u"", u""},
        {"tag in any case",
         {Meta(u"vezodev-md5", u"abc", u"meta"), Meta(u"vezodev-updateurl", u"u1", u"Meta")},
         true,
         u"abc",
         u"u1"},
        {"name in another case is another name",
         {Meta(u"VEZODEV-MD5", u"abc"), Meta(u"vezodev-md5 ", u"x")},
         false,
         u"",
         u""},
        {"a later element wins",
         {Meta(u"vezodev-md5", u"one"), Meta(u"vezodev-updateurl", u"u1"),
          Meta(u"vezodev-md5", u"two"), Meta(u"vezodev-updateurl", u"u2")},
         true,
         u"two",
         u"u2"},
        {"a later empty checksum empties it",
         {Meta(u"vezodev-md5", u"one"), Meta(u"vezodev-md5", u"")},
         false,
         u"",
         u""},
        {"other tags with the names count for nothing",
         {Meta(u"vezodev-md5", u"abc"), Meta(u"vezodev-updateurl", u"u", u"LINK")},
         true,
         u"abc",
         u""},
        {"unreadable name or content is skipped",
         {DocumentElement{u"META", std::nullopt, u"x"}, Meta(u"vezodev-md5", u"abc"),
          DocumentElement{u"META", u"vezodev-md5", std::nullopt}},
         true,
         u"abc",
         u""},
        {"49 checksum characters fit",
         {Meta(u"vezodev-md5", std::u16string(49, u'f').c_str())},
         true,
         std::u16string(49, u'f'),
         u""},
        {"50 do not", {Meta(u"vezodev-md5", std::u16string(50, u'f').c_str())}, false, u"", u""},
        {"511 address characters fit",
         {Meta(u"vezodev-md5", u"m"),
          Meta(u"vezodev-updateurl", std::u16string(511, u'u').c_str())},
         true,
         u"m",
         std::u16string(511, u'u')},
        {"512 do not: a cut address would fetch the wrong file",
         {Meta(u"vezodev-md5", u"m"),
          Meta(u"vezodev-updateurl", std::u16string(512, u'u').c_str())},
         false,
         u"",
         u""},
        {"an address of 500 characters",
         {Meta(u"vezodev-md5", u"m"), Meta(u"vezodev-updateurl", longUrl.c_str())},
         true,
         u"m",
         longUrl},
    };
    for (const Case& c : cases) {
        const auto record = kts::ServerPageRecord(c.elements);
        ASSERT_EQ(record.has_value(), c.sent) << c.name;
        if (record) {
            // What the launcher reads back from the block.
            const auto texts = kts::ReadUpdateInfo(&*record, sizeof(*record));
            ASSERT_TRUE(texts) << c.name;
            EXPECT_EQ(texts->md5, c.md5) << c.name;
            EXPECT_EQ(texts->updateUrl, c.url) << c.name;
        }
    }
}

}  // namespace
